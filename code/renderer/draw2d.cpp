// The immediate 2D calls of the export table: pictures, tiles, triangles,
// boxes, line loops, the 2D colour, the scissor and the 2D window.
//
// These draw at once instead of queueing a command, so each first syncs the
// render thread: then the main thread owns the context and everything
// queued before is already on the screen. Textured calls go through the
// vertex stream and a shader's stages; boxes and lines are plain GL.
#include <cstring>

#include "renderer/fonts.h"
#include "renderer/shader.h"
#include "renderer/tessellation.h"

/* -------------------------------------------------------------- helpers */

static shader_t *ShaderOf(qhandle_t handle) { return handle == 0 ? R_DefaultShader() : R_GetShaderByHandle(handle); }

// The 2D colour back into the stream, undoing the identity light scaling
// RE_SetColor applied, so the stream's own scaling gives the same bytes.
static void StreamColor2D(void) {
    float light = tr.identityLightByte ? (float)tr.identityLightByte : 255.0f;
    RB_StreamColor4f(backEnd.color2D[0] / light, backEnd.color2D[1] / light, backEnd.color2D[2] / light,
                     backEnd.color2D[3] / 255.0f);
}

// Four vertices (x, y), (x + w, y), (x, y + h), (x + w, y + h) with their
// coordinates, drawn as one strip.
static void DrawQuad(shader_t *shader, float x, float y, float w, float h, const float st[4][2]) {
    const float xy[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    StreamColor2D();
    RB_StreamBegin(shader);
    for (int i = 0; i < 4; i++) {
        RB_StreamTexCoord2fv(st[i]);
        RB_StreamVertex2f(xy[i][0], xy[i][1]);
    }
    RB_StreamEndStripSurface();
}

static void SizeFromImage(shader_t *shader, float *w, float *h) {
    if (*w > 0) return;
    image_t *image = R_ShaderSizeImage(shader);
    *w = (float)image->width;
    *h = (float)image->height;
}

/* ------------------------------------------------------------- pictures */

// The colour and scissor touch GL too, so they sync like every other 2D
// call: with the render thread running the main thread holds no context.
static void RE_SetColor(const float *rgba) {
    static const float white[4] = {1, 1, 1, 1};
    if (!rgba) rgba = white;
    R_SyncRenderThread();
    for (int i = 0; i < 3; i++) backEnd.color2D[i] = (byte)(int)(tr.identityLightByte * rgba[i]);
    backEnd.color2D[3] = (byte)(int)(rgba[3] * 255);
    glt.Color4ubv(backEnd.color2D);
}

static void RE_Scissor(int x, int y, int w, int h) {
    R_SyncRenderThread();
    glt.Enable(GL_SCISSOR_TEST);
    glt.Scissor(x, y, w, h);
}

static void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                          qhandle_t handle) {
    R_SyncRenderThread();
    shader_t *shader = ShaderOf(handle);
    SizeFromImage(shader, &w, &h);
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s1, t2}, {s2, t2}};
    DrawQuad(shader, x, y, w, h, st);
}

static void TileAt(float x, float y, float w, float h, qhandle_t handle, int dx, int dy) {
    R_SyncRenderThread();
    shader_t *shader = ShaderOf(handle);
    SizeFromImage(shader, &w, &h);
    image_t *image = R_ShaderSizeImage(shader);
    float W = (float)image->uploadWidth, H = (float)image->uploadHeight;
    const float st[4][2] = {{x / W, y / H}, {(x + w) / W, y / H}, {x / W, (y + h) / H}, {(x + w) / W, (y + h) / H}};
    DrawQuad(shader, x + (float)dx, y + (float)dy, w, h, st);
}

static void RE_TilePic(float x, float y, float w, float h, qhandle_t handle) { TileAt(x, y, w, h, handle, 0, 0); }

static void RE_TilePicOffset(float x, float y, float w, float h, qhandle_t handle, int dx, int dy) {
    TileAt(x, y, w, h, handle, dx, dy);
}

static void RE_DrawTrianglePic(const vec2_t points[3], const vec2_t texCoords[3], qhandle_t handle) {
    R_SyncRenderThread();
    shader_t *shader = ShaderOf(handle);
    StreamColor2D();
    RB_StreamBegin(shader);
    for (int i = 0; i < 3; i++) {
        RB_StreamTexCoord2fv(texCoords[i]);
        RB_StreamVertex2f(points[i][0], points[i][1]);
    }
    RB_StreamEndStripSurface();
}

/* --------------------------------------------------------- boxes, lines */

static void DrawBoxWithState(float x, float y, float w, float h, uint32_t state) {
    R_SyncRenderThread();
    glt.Color4ubv(backEnd.color2D);
    glt.Disable(GL_TEXTURE_2D);
    GL_State(state);
    glt.Begin(GL_QUADS);
    glt.Vertex2f(x, y);
    glt.Vertex2f(x + w, y);
    glt.Vertex2f(x + w, y + h);
    glt.Vertex2f(x, y + h);
    glt.End();
    glt.Enable(GL_TEXTURE_2D);
}

static void RE_DrawBox(float x, float y, float w, float h) { DrawBoxWithState(x, y, w, h, 0x465); }
static void RE_DrawAdditiveBox(float x, float y, float w, float h) { DrawBoxWithState(x, y, w, h, 0x422); }

static void RE_DrawLineLoop(const vec2_t *points, int count, int stippleFactor, int stippleMask) {
    R_SyncRenderThread();
    glt.Disable(GL_TEXTURE_2D);
    if (stippleFactor) {
        glt.Enable(GL_LINE_STIPPLE);
        glt.LineStipple(stippleFactor, (GLushort)stippleMask);
    }
    glt.Begin(GL_LINE_LOOP);
    for (int i = 0; i < count; i++) glt.Vertex2f((float)(int)points[i][0], (float)(int)points[i][1]);
    glt.End();
    glt.Enable(GL_TEXTURE_2D);
    if (stippleFactor) glt.Disable(GL_LINE_STIPPLE);
}

/* --------------------------------------------------------------- window */

static void RE_Set2DWindow(int x, int y, int w, int h, float left, float right, float bottom, float top, float n,
                           float f) {
    R_SyncRenderThread();
    glt.Viewport(x, y, w, h);
    glt.Scissor(x, y, w, h);
    glt.MatrixMode(GL_PROJECTION);
    glt.LoadIdentity();
    glt.Ortho(left, right, bottom, top, n, f);
    glt.MatrixMode(GL_MODELVIEW);
    glt.LoadIdentity();
    GL_State(0x465);
    glt.Enable(GL_BLEND);
    glt.Disable(GL_CULL_FACE);
    glState.faceCulling = 2;  // the cache must know culling is off now
    glt.Disable(GL_CLIP_PLANE0);
    if (r_reset_tc_array->integer) glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (!backEnd.projection2D) {
        backEnd.projection2D = qtrue;
        backEnd.refdefTime = ri.Milliseconds();
        backEnd.floatTime = backEnd.refdefTime * 0.001f;
    }
}

/* -------------------------------------------------------------- exports */

void R_Fill2DExports(refexport_t *re) {
    re->SetColor = RE_SetColor;
    re->Set2DWindow = RE_Set2DWindow;
    re->DrawStretchPic = RE_StretchPic;
    re->DrawTilePic = RE_TilePic;
    re->DrawTilePicOffset = RE_TilePicOffset;
    re->DrawTrianglePic = RE_DrawTrianglePic;
    re->DrawBox = RE_DrawBox;
    re->AddBox = RE_DrawAdditiveBox;
    re->Scissor = RE_Scissor;
    re->DrawLineLoop = RE_DrawLineLoop;
    re->DrawString = R_DrawString;
    re->GetFontHeight = R_GetFontHeight;
    re->GetFontStringWidth = R_GetFontStringWidth;
    re->LoadFont = LoadFont;
    re->GetShaderWidth = RE_GetShaderWidth;
    re->GetShaderHeight = RE_GetShaderHeight;
}
