// The immediate vertex stream the 2D calls build their quads with: a
// current colour and texture coordinate, one call per vertex, and strip
// closers that turn the vertices since a mark into triangles of `tess`.
//
// The stream writes into the batch directly, so it checks the batch's room
// itself: a vertex that would not fit is dropped (with one warning per
// batch) rather than written past the buffer, and a strip whose triangles
// would not fit is dropped whole.
#include <cstring>

#include "renderer/shader.h"
#include "renderer/tessellation.h"

static struct {
    byte color[4];
    float st[2];
    int stripMark;
    bool warned;  // this batch already reported a dropped vertex
} vs;

/* ---------------------------------------------------------------- state */

void RB_StreamBegin(shader_t *shader) {
    RB_BeginSurface(shader);
    vs.stripMark = 0;
    vs.warned = false;
}

void RB_StreamColor4f(float r, float g, float b, float a) {
    vs.color[0] = (byte)(int)(tr.identityLightByte * r);
    vs.color[1] = (byte)(int)(tr.identityLightByte * g);
    vs.color[2] = (byte)(int)(tr.identityLightByte * b);
    vs.color[3] = (byte)(int)(a * 255);
}

void RB_StreamColor3f(float r, float g, float b) { RB_StreamColor4f(r, g, b, 1); }
void RB_StreamColor3fv(const float *rgb) { RB_StreamColor4f(rgb[0], rgb[1], rgb[2], 1); }
void RB_StreamColor4ubv(const byte *rgba) { memcpy(vs.color, rgba, 4); }
void RB_StreamTexCoord2f(float s, float t) { vs.st[0] = s, vs.st[1] = t; }
void RB_StreamTexCoord2fv(const float *st) { vs.st[0] = st[0], vs.st[1] = st[1]; }

/* ------------------------------------------------------------- vertices */

void RB_StreamVertex3f(float x, float y, float z) {
    int n = tess.numVertexes;
    // the last slot holds the overrun mark and is never written
    if (n >= SHADER_MAX_VERTEXES - 1) {
        if (!vs.warned) ri.Printf(3, "WARNING: vertex stream full, vertices dropped\n");
        vs.warned = true;
        return;
    }
    tess.xyz[n][0] = x, tess.xyz[n][1] = y, tess.xyz[n][2] = z, tess.xyz[n][3] = 1;
    tess.texCoords[n][0][0] = vs.st[0], tess.texCoords[n][0][1] = vs.st[1];
    memcpy(tess.vertexColors[n], vs.color, 4);
    tess.numVertexes = n + 1;
    tess.vertexColorsValid = qtrue;
}

void RB_StreamVertex3fv(const float *xyz) { RB_StreamVertex3f(xyz[0], xyz[1], xyz[2]); }
void RB_StreamVertex2f(float x, float y) { RB_StreamVertex3f(x, y, 0); }

/* --------------------------------------------------------------- strips */

// Even triangles keep the order of the strip, odd ones swap their first two
// vertices so every triangle faces the same way.
static int WriteStrip(int first, int last, int at) {
    int triangles = last - first - 2;
    for (int k = 0; k < triangles; k++) {
        int odd = k & 1;
        tess.indexes[at++] = (uint32_t)(first + k + odd);
        tess.indexes[at++] = (uint32_t)(first + k + 1 - odd);
        tess.indexes[at++] = (uint32_t)(first + k + 2);
    }
    return at;
}

void RB_StreamMarkStrip(void) { vs.stripMark = tess.numVertexes; }

int RB_StreamEndStrip(void) {
    int count = tess.numVertexes - vs.stripMark;
    if (count < 3) {
        tess.numVertexes = vs.stripMark;
        return 0;
    }
    int triangles = count - 2;
    if (tess.numIndexes + 3 * triangles >= SHADER_MAX_INDEXES) {
        ri.Printf(3, "WARNING: vertex stream full, strip dropped\n");
        tess.numVertexes = vs.stripMark;
        return 0;
    }
    tess.numIndexes = WriteStrip(vs.stripMark, tess.numVertexes, tess.numIndexes);
    vs.stripMark = tess.numVertexes;
    return triangles;
}

void RB_StreamEndStripSurface(void) {
    if (tess.numVertexes >= 3) tess.numIndexes = WriteStrip(0, tess.numVertexes, 0);
    RB_EndSurface();
}

/* ---------------------------------------------------------- image sizes */

image_t *R_ShaderSizeImage(shader_t *shader) {
    if (shader && shader->unfoggedStages[0] && shader->unfoggedStages[0]->bundle[0].image[0])
        return shader->unfoggedStages[0]->bundle[0].image[0];
    return tr.defaultImage;
}

static shader_t *ShaderOfHandle(qhandle_t handle) {
    return handle == 0 ? R_DefaultShader() : R_GetShaderByHandle(handle);
}

int RE_GetShaderWidth(qhandle_t handle) { return R_ShaderSizeImage(ShaderOfHandle(handle))->width; }
int RE_GetShaderHeight(qhandle_t handle) { return R_ShaderSizeImage(ShaderOfHandle(handle))->height; }
