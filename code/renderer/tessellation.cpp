// The tessellation buffer, its batch bracket and the stage iterators.
//
// A batch is one shader's vertices and indexes; the iterator the shader
// chose turns its stages into GL draws. Every producer makes room through
// `RB_CheckOverflow` before it writes, so the buffer is never overrun; the
// marks in the last slots stay as a last check and are cleared when they
// fire, so one bad batch does not fail every later one.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "renderer/shader.h"
#include "renderer/tessellation.h"

// State bits the stage records do not name.
#ifndef GLS_POLYMODE_LINE
#define GLS_POLYMODE_LINE 0x1000u
#endif
#ifndef GLS_COMBINER
#define GLS_COMBINER 0x4000u  // the stage's two bundles go through the combiner
#endif

// The one batch being built. Producers append after numVertexes and numIndexes, RB_EndSurface
// draws it, and colors and texcoords are scratch arrays that the stage code refills while drawing.
// Keep texcoords apart from texCoords, which holds the coordinates the producers wrote.
shaderCommands_t tess;
// R_DrawStripElements adds to the strip counts here; the glDrawElements paths leave them alone.
tessCounters_t tessCounters;
float rb_batchTimeOffset;
// Null when there is no entity. The entity colour and alpha generators and the entity texmod then
// do nothing, so whatever the arrays held before stays.
tessEntity_t *rb_entity;
tessView_t rb_view;
// Entry l belongs to bit l of tess.dlightBits, so the order of the lights must not change between
// setting a batch's bits and drawing it.
tessDlight_t rb_dlights[TESS_MAX_DLIGHTS];
int rb_numDlights;
tessFog_t rb_fog;
// Expected in 0 to 1, as the sky alpha generators multiply it by 255 and cut to a byte: 0.5 gives
// 127, and the one-minus form gives 127 too.
float rb_skyAlpha;

/* -------------------------------------------------------- batch bracket */

void RB_InitTessellation(void) {
    // Clearing the whole struct also zeroes the marks in the last index and vertex slots, which
    // RB_EndSurface takes as untouched when they read 0.
    memset(&tess, 0, sizeof(tess));
    // Opaque white for each vertex, which the lightmapped iterator uses as its colour array so
    // that the textures come through unchanged.
    memset(tess.constantColor255, 255, sizeof(tess.constantColor255));
    memset(&rb_view, 0, sizeof(rb_view));
    // With the axes zeroed and the diagonal set to 1, the view starts as the identity, so quad
    // stamps made before a real view is set still get a unit normal, (-1, 0, 0).
    for (int i = 0; i < 3; i++) rb_view.axis[i][i] = 1;
    rb_entity = nullptr;
    rb_numDlights = 0;
}

// Opens an empty batch. The shader must not be null, since its fields are read at once. The arrays
// keep their old contents; what is valid is told by the two counts alone. dlightBits is cleared
// too, so a producer that wants lights has to set its bits after this call, and again after an
// overflow has restarted the batch.
void RB_BeginSurface(shader_t *shader) {
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.dlightBits = 0;
    tess.shader = shader;
    tess.xstages = shader->unfoggedStages;
    tess.numPasses = shader->numUnfoggedPasses;
    tess.currentStageIteratorFunc = shader->optimalStageIteratorFunc;
    tess.vertexColorsValid = r_vertexLight->integer != 0;
    tess.shaderTime = backEnd.floatTime - shader->timeOffset;
    // A clampTime of 0 means no clamp. With floatTime 10, timeOffset 2 and clampTime 5, the
    // shader's time is 8 and is held at 5, so an animation stops on its last state.
    if (shader->clampTime != 0 && tess.shaderTime >= shader->clampTime) tess.shaderTime = shader->clampTime;
}

static void DrawTris(void);
static void DrawNormals(void);

// Closes and draws the batch. It may be called on an empty batch, and because the index count is
// zeroed after drawing, a second call in a row does nothing. numVertexes is left as it was;
// RB_BeginSurface resets it.
void RB_EndSurface(void) {
    if (tess.numIndexes == 0) return;
    // the marks: a producer that wrote past the end; cleared before the
    // error so the next batch starts clean
    if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) {
        tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
        tess.numIndexes = 0;
        ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
    }
    // Only the x of the last vertex serves as the mark. RB_CheckOverflow keeps the count below
    // SHADER_MAX_VERTEXES, so a producer that asks for room first does not reach this slot.
    if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) {
        tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
        tess.numIndexes = 0;
        ri.Error(ERR_DROP, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
    }
    shader_t *shader = tess.shader;
    // Shadow batches go to their own end routine and return before the counters, the shader's
    // iterator and the debug overlays.
    if (shader == R_ShadowShader()) {
        RB_ShadowTessEnd();
        tess.numIndexes = 0;
        return;
    }
    // A debugging cut: with r_debugSort at 3, a shader whose sort is 4 is not drawn, while sort 3
    // and below still are. Zero turns the cut off.
    if (r_debugSort->integer && r_debugSort->integer < shader->sort) return;

    backEnd.pc.c_shaders++;
    backEnd.pc.c_vertexes += tess.numVertexes;
    backEnd.pc.c_indexes += tess.numIndexes;
    // Counts indexes as often as the passes send them: 6 indexes in a 2-pass shader add 12 here
    // but 6 to c_indexes.
    backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;
    tess.currentStageIteratorFunc();

    // The overlays redraw the same vertices and indexes, so they must come after the iterator and
    // before the index count is zeroed.
    if (r_showtris->integer) DrawTris();
    if (r_shownormals->integer) DrawNormals();
    tess.numIndexes = 0;
    GLimp_LogComment("----------\n");
}

// Makes room for the given number of further vertexes and indexes, drawing the current batch and
// reopening it with the same shader if they don't fit. Callers must read numVertexes and
// numIndexes after this call, because a flush sets both back to 0 and index values based on the
// old count would point at the wrong vertices.
void RB_CheckOverflow(int verts, int indexes) {
    // Strictly less than, so the last slot of both arrays stays unused for the marks.
    if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES) return;
    RB_EndSurface();
    // A request this large would not fit even an empty batch, so flushing can't help and it is an
    // error. The pending batch has already been drawn by then.
    if (verts >= SHADER_MAX_VERTEXES)
        ri.Error(ERR_DROP, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
    if (indexes >= SHADER_MAX_INDEXES)
        ri.Error(ERR_DROP, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
    RB_BeginSurface(tess.shader);
}

/* ----------------------------------------------------------- quad stamp */

void RB_AddQuadStampExt(const float origin[3], const float left[3], const float up[3], const byte color[4], float s1,
                        float t1, float s2, float t2) {
    // The same limits as RB_CheckOverflow tests, done inline so the usual quad costs no call. The
    // counts are read below it, since a flush resets them.
    if (tess.numVertexes >= SHADER_MAX_VERTEXES - 4 || tess.numIndexes + 6 > SHADER_MAX_INDEXES - 1)
        RB_CheckOverflow(4, 6);
    int v = tess.numVertexes;
    int n = tess.numIndexes;
    // Both triangles share the edge 1-3, and the second lists it as 3, 1. That is the order
    // R_DrawStripElements looks for, so a quad goes out as one strip, 0 1 3 2, instead of two.
    static const int order[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; i++) tess.indexes[n + i] = (uint32_t)(v + order[i]);
    // Corners run around the quad: +left+up, -left+up, -left-up, +left-up. left and up are half
    // extents, so a left vector of length 8 makes a quad 16 wide.
    static const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; k++) {
        for (int j = 0; j < 3; j++) {
            tess.xyz[v + k][j] = origin[j] + signs[k][0] * left[j] + signs[k][1] * up[j];
            // The normal points back against the view's first axis, so the stamp faces the viewer
            // whatever its left and up are.
            tess.normal[v + k][j] = -rb_view.axis[0][j];
        }
        memcpy(tess.vertexColors[v + k], color, 4);
    }
    const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    // Both coordinate sets get the same values, so a stage that reads the lightmap set still finds
    // valid ones.
    for (int k = 0; k < 4; k++)
        for (int b = 0; b < 2; b++) tess.texCoords[v + k][b][0] = st[k][0], tess.texCoords[v + k][b][1] = st[k][1];
    tess.numVertexes += 4;
    tess.numIndexes += 6;
}

void RB_AddQuadStamp(const float origin[3], const float left[3], const float up[3], const byte color[4]) {
    RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

/* ----------------------------------------------------------- submission */

static void ArrayElementOf(uint32_t i) { glt.ArrayElement((GLint)i); }

// Everything a vertex carries, sent one call at a time.
static void ImmediateElementOf(uint32_t i) {
    // Reads the computed arrays in tess directly instead of the GL array pointers, so
    // ComputeColors and ComputeTexCoords must have filled them for this batch.
    glt.Color4ubv(tess.colors[i]);
    // DrawMultitextured draws while unit 1 is still selected, which is how a two-texture draw is
    // told from a plain one here.
    if (glState.currenttmu) {
        glt.MultiTexCoord2fARB(GL_TEXTURE0_ARB, tess.texcoords[0][i][0], tess.texcoords[0][i][1]);
        glt.MultiTexCoord2fARB(GL_TEXTURE1_ARB, tess.texcoords[1][i][0], tess.texcoords[1][i][1]);
    } else {
        glt.TexCoord2f(tess.texcoords[0][i][0], tess.texcoords[0][i][1]);
    }
    glt.Vertex3fv(tess.xyz[i]);
}

// Turns a triangle list into strips as it goes. A triangle joins the running strip if its first
// two indexes are the edge that GL would reuse, in the order GL would use it; otherwise the strip
// ends and a new one begins. The test is by position, so a neighbour listed from another corner
// starts a new strip. A list that is not empty must hold at least three indexes.
static void R_DrawStripElements(int numIndexes, const uint32_t *indexes, void (*element)(uint32_t)) {
    if (numIndexes <= 0) return;
    glt.Begin(GL_TRIANGLE_STRIP);
    element(indexes[0]), element(indexes[1]), element(indexes[2]);
    tessCounters.c_stripBegins++;
    tessCounters.c_stripVertexes += 3;
    uint32_t last[3] = {indexes[0], indexes[1], indexes[2]};
    bool odd = true;
    for (int i = 3; i + 2 < numIndexes; i += 3) {
        const uint32_t *t = &indexes[i];
        // GL flips the winding of alternate strip triangles, so the shared edge alternates too.
        // For a strip v0 v1 v2 v3 v4 the triangles are (v0 v1 v2), (v2 v1 v3) and (v2 v3 v4): the
        // second must start with the last triangle's third and second index, the third with its
        // first and third.
        bool continues = odd ? (t[0] == last[2] && t[1] == last[1]) : (t[0] == last[0] && t[1] == last[2]);
        if (continues) {
            element(t[2]);
            tessCounters.c_stripVertexes++;
            odd = !odd;
        } else {
            glt.End();
            glt.Begin(GL_TRIANGLE_STRIP);
            tessCounters.c_stripBegins++;
            element(t[0]), element(t[1]), element(t[2]);
            tessCounters.c_stripVertexes += 3;
            odd = true;
        }
        // Kept as the triangle was listed, not as sent to GL, because the next test compares
        // positions within the list.
        last[0] = t[0], last[1] = t[1], last[2] = t[2];
    }
    glt.End();
}

// Sends the indexes in the way r_primitives picks. With 0, glDrawElements is used if the lock
// extension is there and strips of glArrayElement if not; 1, 2 and 3 force strips, glDrawElements
// and immediate calls. Other values draw nothing. Except for 3, the array pointers must be set up
// first.
void R_DrawElements(int numIndexes, const uint32_t *indexes) {
    switch (r_primitives->integer) {
    case 0:
        if (glt.LockArraysEXT)
            glt.DrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes);
        else
            R_DrawStripElements(numIndexes, indexes, ArrayElementOf);
        break;
    case 1: R_DrawStripElements(numIndexes, indexes, ArrayElementOf); break;
    case 2: glt.DrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes); break;
    case 3: R_DrawStripElements(numIndexes, indexes, ImmediateElementOf); break;
    default: break;
    }
}

void R_BindAnimatedImage(textureBundle_t *bundle) {
    if (bundle->numImageAnimations <= 1) {
        GL_Bind(bundle->image[0]);
        return;
    }
    // Fixed point with 10 fraction bits. At time 1.3 and speed 8 this is 10649; shifted down by 10
    // it is frame 10, and with 4 images that wraps to image 2.
    int index = (int)(tess.shaderTime * bundle->imageAnimationSpeed * 1024);
    // A shader's time can be negative when its offset lies ahead of the clock. The remainder would
    // then be negative and index before the array.
    if (index < 0) index = 0;
    index = (index >> 10) % bundle->numImageAnimations;
    GL_Bind(bundle->image[index]);
}

static void LockArrays(void) {
    // Locking is optional: without the extension this does nothing and the draws still work. The
    // lock covers the vertices present now, so none may be added before UnlockArrays.
    if (!glt.LockArraysEXT) return;
    glt.LockArraysEXT(0, tess.numVertexes);
    GLimp_LogComment("glLockArraysEXT\n");
}

static void UnlockArrays(void) {
    if (!glt.UnlockArraysEXT) return;
    glt.UnlockArraysEXT();
    GLimp_LogComment("glUnlockArraysEXT\n");
}

static void LogIterator(const char *name) {
    // Tested first so that the string is not built when logging is off. A long shader name is cut
    // to fit the buffer.
    if (!r_logFile->integer) return;
    char line[512];
    snprintf(line, sizeof(line), "--- %s( %s ) ---\n", name, tess.shader->name);
    GLimp_LogComment(line);
}

/* ------------------------------------------------------- dynamic lights */

static void ProjectDlightTexture(void) {
    // Static because they are sized for a full batch, which is a lot for the stack. GL reads them
    // during the draw, so reusing them for the next light is fine once R_DrawElements has
    // returned.
    static float texCoords[SHADER_MAX_VERTEXES][2];
    static byte colors[SHADER_MAX_VERTEXES][4];
    static byte clipBits[SHADER_MAX_VERTEXES];
    static uint32_t hit[SHADER_MAX_INDEXES];
    for (int l = 0; l < rb_numDlights; l++) {
        if (!(tess.dlightBits & (1 << l))) continue;
        const tessDlight_t *dl = &rb_dlights[l];
        float radius = dl->radius;
        float R = 1.75f * radius;
        for (int i = 0; i < tess.numVertexes; i++) {
            float d[3];
            // The vector from vertex to light; transformed has to be in the same space as the
            // batch's positions.
            for (int j = 0; j < 3; j++) d[j] = dl->transformed[j] - tess.xyz[i][j];
            const float *n = tess.normal[i];
            float ax = fabsf(n[0]), ay = fabsf(n[1]), az = fabsf(n[2]);
            float a, b;
            // Projects along the largest component of the normal, using the other two axes as
            // texture coordinates, so the light image is stretched least. On ties x wins over y
            // and z, and y over z. The batch needs valid normals for this.
            if (ax >= ay && ax >= az)
                a = d[1], b = d[2];
            else if (ay >= az)
                a = d[0], b = d[2];
            else
                a = d[0], b = d[1];
            // The image is centred on the light and spans one radius in total. With radius 200, an
            // offset of 50 gives 0.75, and one of 120 gives 1.1, which is off the edge and sets
            // clip bit 2.
            float s = 0.5f + a / radius, t = 0.5f + b / radius;
            int clip = 0;
            if (s < 0) clip |= 1;
            if (s > 1) clip |= 2;
            if (t < 0) clip |= 4;
            if (t > 1) clip |= 8;
            texCoords[i][0] = s, texCoords[i][1] = t;
            // Distance from the light to the vertex's plane, positive in front. Beyond R on either
            // side the vertex goes black and gets a clip bit for that side.
            float dn = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
            float modulate;
            if (dn > R) {
                clip |= 16, modulate = 0;
            } else if (dn < -R) {
                clip |= 32, modulate = 0;
            } else {
                float dz = fabsf(d[2]);
                modulate = dz < R * 0.5f ? 1.0f : 2.0f * (R - dz) / radius;
            }
            clipBits[i] = (byte)clip;
            for (int j = 0; j < 3; j++) colors[i][j] = (byte)(int)(dl->color[j] * 255 * modulate);
            colors[i][3] = 255;
        }
        int numHit = 0;
        for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
            uint32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
            // Drops a triangle only if its three corners are outside the same side. Corners
            // outside different sides may still have the light between them, so such a triangle is
            // kept.
            if (clipBits[a] & clipBits[b] & clipBits[c]) continue;
            hit[numHit++] = a, hit[numHit++] = b, hit[numHit++] = c;
        }
        if (!numHit) continue;
        glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        glt.TexCoordPointer(2, GL_FLOAT, 0, texCoords);
        glt.EnableClientState(GL_COLOR_ARRAY);
        glt.ColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        GL_Bind(tr.dlightImage);
        // additive lights add, the others modulate what is there
        GL_State((dl->additive ? GLS_SRCBLEND_ONE : GLS_SRCBLEND_DST_COLOR) | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
        R_DrawElements(numHit, hit);
        backEnd.pc.c_dlightVertexes += tess.numVertexes;
        backEnd.pc.c_dlightIndexes += numHit;
    }
}

/* ------------------------------------------------------------------ fog */

static void RB_FogPass(void) {
    // The fog colour replaces the stage colours in tess.colors, which is why this runs after the
    // shader's own draws.
    for (int i = 0; i < tess.numVertexes; i++) memcpy(tess.colors[i], rb_fog.color, 4);
    glt.EnableClientState(GL_COLOR_ARRAY);
    glt.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
    glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    glt.TexCoordPointer(2, GL_FLOAT, 0, tess.texcoords[0]);
    // The pointer is already set, but GL reads the coordinates at the draw, so filling them here
    // is in time.
    RB_CalcFogTexCoords(tess.texcoords[0]);
    GL_Bind(tr.whiteImage);  // no fog image is made: fog volumes never reach a batch
    uint32_t state = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
    // For FP_EQUAL, fog touches just the pixels whose depth matches this surface, leaving out the
    // holes where an alpha test wrote nothing.
    if (tess.shader->fogPass == FP_EQUAL) state |= GLS_DEPTHFUNC_EQUAL;
    GL_State(state);
    R_DrawElements(tess.numIndexes, tess.indexes);
}

/* ------------------------------------------------------ stage iterators */

static void SetIteratorCulling(void) {
    GL_SetCullMode(tess.shader->cullType);
    // Whoever calls this must turn GL_POLYGON_OFFSET_FILL off again after drawing, as
    // RB_StageIteratorGeneric does; otherwise the offset carries over into later batches.
    if (tess.shader->polygonOffset) {
        glt.Enable(GL_POLYGON_OFFSET_FILL);
        glt.PolygonOffset(r_offsetfactor->value, r_offsetunits->value);
    }
}

// Draws one stage with both of its bundles in a single pass. Unit 0 is set up first, then unit 1,
// which stays selected for the draw. Unit 1 is then switched off and unit 0 selected again, the
// state the rest of the stage code relies on.
static void DrawMultitextured(shaderStage_t *stage) {
    GL_State(stage->stateBits);
    if (rb_view.isPortal) glt.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);

    GL_SelectTexture(0);
    glt.TexCoordPointer(2, GL_FLOAT, 0, tess.texcoords[0]);
    R_BindAnimatedImage(&stage->bundle[0]);

    bool combine = (stage->stateBits & GLS_COMBINER) != 0;
    if (combine) {
        if (stage->multitextureEnv == GL_ADD_MODE) {
            glt.TexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_ADD);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE0_ARB);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_ZERO);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_ONE_MINUS_SRC_COLOR);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_TEXTURE1_ARB);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, GL_SRC_COLOR);
            glt.TexEnvf(GL_TEXTURE_ENV, 0x8583 /* source 3 */, GL_ZERO);
            glt.TexEnvf(GL_TEXTURE_ENV, 0x8593 /* operand 3 */, GL_ONE_MINUS_SRC_COLOR);
        } else if (stage->multitextureEnv == GL_MODULATE_MODE) {
            glt.TexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE0_ARB);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_TEXTURE1_ARB);
            glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
        } else {
            ri.Printf(3, "Unknown MT mode for: %s\n", tess.shader->name);
        }
    }

    GL_SelectTexture(1);
    glt.Enable(GL_TEXTURE_2D);
    glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The lightmap view: replace mode drops unit 0's result and shows the lightmap by itself. It
    // is tested before the combiner, so it wins over that as well.
    if (r_lightmap->integer && stage->bundle[1].isLightmap) {
        GL_TexEnv(GL_REPLACE);
    } else if (combine) {
        GL_TexEnv(GL_COMBINE_ARB);
        // Interpolate gives source0 * source2 + source1 * (1 - source2). Here that blends the
        // vertex colour over unit 0's result by the vertex alpha: alpha 255 shows the vertex
        // colour, alpha 0 the textures.
        glt.TexEnvf(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_INTERPOLATE_ARB);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE1_RGB_ARB, GL_PREVIOUS_ARB);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_SOURCE2_RGB_ARB, GL_PRIMARY_COLOR_ARB);
        glt.TexEnvf(GL_TEXTURE_ENV, GL_OPERAND2_RGB_ARB, GL_SRC_ALPHA);
    } else {
        GL_TexEnv(stage->multitextureEnv);
    }
    glt.TexCoordPointer(2, GL_FLOAT, 0, tess.texcoords[1]);
    // A nonzero dlightMap takes the place of the stage's own lightmap, picking the image by its
    // offset from tr.identityLightImage.
    if (tess.dlightMap && stage->bundle[1].isLightmap)
        GL_Bind(tr.identityLightImage + tess.dlightMap);
    else
        R_BindAnimatedImage(&stage->bundle[1]);

    R_DrawElements(tess.numIndexes, tess.indexes);
    glt.Disable(GL_TEXTURE_2D);
    glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTexture(0);
}

// Runs the shader's stages in order up to the first null one. perStage says that the array
// pointers have to be set again for each stage; if false, the caller has set them already. Colours
// and coordinates are worked out anew for each stage into the same arrays, so a stage must be
// drawn before the next is computed.
static void IterateStages(bool perStage) {
    for (int i = 0; i < TESS_MAX_STAGES; i++) {
        shaderStage_t *stage = tess.xstages[i];
        if (!stage) break;
        ComputeColors(stage);
        ComputeTexCoords(stage);
        if (perStage) {
            glt.EnableClientState(GL_COLOR_ARRAY);
            glt.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
        }
        if (stage->bundle[1].image[0]) {
            DrawMultitextured(stage);
            continue;
        }
        uint32_t state = stage->stateBits;
        // 2D drawing goes in order of submission, so depth must not hide it.
        if (backEnd.projection2D) state |= GLS_DEPTHTEST_DISABLE;
        if (perStage) glt.TexCoordPointer(2, GL_FLOAT, 0, tess.texcoords[0]);
        GL_State(state);
        if (tess.dlightMap && stage->bundle[0].isLightmap)
            GL_Bind(tr.identityLightImage + tess.dlightMap);
        else
            R_BindAnimatedImage(&stage->bundle[0]);
        R_DrawElements(tess.numIndexes, tess.indexes);
        // Ends after the lightmap stage so that later stages don't draw over what r_lightmap is
        // meant to show.
        if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap)) break;
    }
}

// The iterator that handles any list of stages. The order matters: time first, as the generators
// use it, then the deform, then array setup and the lock, then the stages, and last the dynamic
// lights, which lie on top of what the stages drew.
void RB_StageIteratorGeneric(void) {
    shader_t *shader = tess.shader;
    tess.shaderTime = backEnd.floatTime;
    // For a SHADER_NOMERGE shader the clock counts from the batch's own offset instead of the
    // global time.
    if (shader->flags & SHADER_NOMERGE) tess.shaderTime -= rb_batchTimeOffset;
    // Comes before the lock and before the stages read positions and normals, so whatever it
    // changes reaches all the passes.
    RB_DeformTessGeometry();
    LogIterator("RB_StageIteratorGeneric");
    SetIteratorCulling();

    // True if colours or coordinates change between draws or a second unit is used. A single plain
    // stage can set its pointers once.
    bool perStage = tess.numPasses > 1 || (tess.xstages[0] && tess.xstages[0]->bundle[1].image[0]);
    if (perStage) {
        // These arrays are off while locking so that the lock takes in the positions alone; the
        // stages rewrite the others between draws, which locked arrays don't allow. They are
        // switched on again right after.
        glt.DisableClientState(GL_COLOR_ARRAY);
        glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        glt.EnableClientState(GL_COLOR_ARRAY);
        glt.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
        glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
        glt.TexCoordPointer(2, GL_FLOAT, 0, tess.texcoords[0]);
    }
    // Stride 16: each position takes four floats, of which GL reads three.
    glt.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
    LockArrays();
    if (perStage) {
        glt.EnableClientState(GL_COLOR_ARRAY);
        glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    IterateStages(perStage);

    // Lights are projected as an extra pass only when no dlightMap stands in for the lightmap, and
    // not for shaders with a sort above 4.
    if (tess.dlightBits && !tess.dlightMap && shader->sort <= 4) ProjectDlightTexture();
    UnlockArrays();
    if (shader->polygonOffset) glt.Disable(GL_POLYGON_OFFSET_FILL);
}

// Fast path for a texture times a lightmap in one pass. It skips the deform, colour and coordinate
// generators and reads the producers' texCoords directly, so a shader may use it only if its first
// stage needs none of them. Both bundles of that stage must have an image.
void RB_StageIteratorLightmappedMultitexture(void) {
    shader_t *shader = tess.shader;
    LogIterator("RB_StageIteratorLightmappedMultitexture");
    GL_SetCullMode(shader->cullType);
    GL_State(GLS_DEPTHMASK_TRUE);

    glt.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
    glt.EnableClientState(GL_COLOR_ARRAY);
    glt.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.constantColor255);

    GL_SelectTexture(0);
    glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    R_BindAnimatedImage(&tess.xstages[0]->bundle[0]);
    // The two sets are interleaved per vertex, 8 bytes apart with stride 16: this is the texture
    // pair, and unit 1 below starts at the lightmap pair.
    glt.TexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);

    GL_SelectTexture(1);
    glt.Enable(GL_TEXTURE_2D);
    GL_TexEnv(r_lightmap->integer ? GL_REPLACE : GL_MODULATE);
    R_BindAnimatedImage(&tess.xstages[0]->bundle[1]);
    glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    glt.TexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][1]);

    LockArrays();
    R_DrawElements(tess.numIndexes, tess.indexes);
    // Unit 1 goes off before the light and fog passes, which set up unit 0 alone and would
    // otherwise still be multiplied by the lightmap.
    glt.Disable(GL_TEXTURE_2D);
    glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL_SelectTexture(0);

    if (tess.dlightBits && shader->sort <= 4) ProjectDlightTexture();
    if (tess.fogNum && shader->fogPass) RB_FogPass();
    UnlockArrays();
}

// Fast path for a single texture lit per vertex. It draws the first stage alone, with colours from
// RB_CalcDiffuseColor and the producers' own texture coordinates; deforms and texmods are not
// applied.
void RB_StageIteratorVertexLitTexturedUnfogged(void) {
    shader_t *shader = tess.shader;
    RB_CalcDiffuseColor(tess.colors);
    LogIterator("RB_StageIteratorVertexLitTexturedUnfogged");
    GL_SetCullMode(shader->cullType);

    glt.EnableClientState(GL_COLOR_ARRAY);
    glt.EnableClientState(GL_TEXTURE_COORD_ARRAY);
    glt.ColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.colors);
    glt.TexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);
    glt.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
    LockArrays();

    R_BindAnimatedImage(&tess.xstages[0]->bundle[0]);
    GL_State(tess.xstages[0]->stateBits);
    R_DrawElements(tess.numIndexes, tess.indexes);

    if (tess.dlightBits && shader->sort <= 4) ProjectDlightTexture();
    if (tess.fogNum && shader->fogPass) RB_FogPass();
    UnlockArrays();
}

/* ------------------------------------------------------- debug overlays */

static void DrawTris(void) {
    GL_Bind(tr.whiteImage);
    glt.Color4f(1, 1, 1, 1);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    // Pins the lines to the nearest depth so the surfaces don't hide them. The normal range must
    // be put back at the end, or later batches would be drawn in front of everything.
    glt.DepthRange(0, 0);
    // With the colour array off, the constant white set above applies to the whole batch.
    glt.DisableClientState(GL_COLOR_ARRAY);
    glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    glt.VertexPointer(3, GL_FLOAT, 16, tess.xyz);
    LockArrays();
    R_DrawElements(tess.numIndexes, tess.indexes);
    UnlockArrays();
    glt.DepthRange(0, 1);
}

static void DrawNormals(void) {
    GL_Bind(tr.whiteImage);
    glt.Color4f(1, 1, 1, 1);
    glt.DepthRange(0, 0);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
    glt.Begin(GL_LINES);
    for (int i = 0; i < tess.numVertexes; i++) {
        float end[3];
        // Lines are twice the normal's length, so 2 units for a unit normal; another length shows
        // a normal that isn't normalized.
        for (int j = 0; j < 3; j++) end[j] = tess.xyz[i][j] + 2 * tess.normal[i][j];
        glt.Vertex3fv(tess.xyz[i]);
        glt.Vertex3fv(end);
    }
    glt.End();
    glt.DepthRange(0, 1);
}

/* --------------------------------------------------- colours and coords */

static void FillColors(const byte c[4]) {
    for (int i = 0; i < tess.numVertexes; i++) memcpy(tess.colors[i], c, 4);
}

// Without valid vertex colours the generator's colours would be whatever
// the last batch left: warn as ever, then light as identity does.
static bool VertexColorsUsable(void) {
    if (tess.vertexColorsValid) return true;
    ri.Printf(3, "Vertex color specified for shader '%s', but vertex colors are not valid for this model\n",
              tess.shader->name);
    // A false result means the colours are already filled, so the caller must not copy the vertex
    // colours over them.
    byte c[4];
    memset(c, tr.identityLightByte, 4);
    FillColors(c);
    return false;
}

// Fills tess.colors for one stage in two steps: rgbGen first, then alphaGen. Many of the colour
// generators write all four bytes, so the alpha step has to come second to have the last word. A
// generator that writes nothing leaves the colours of the stage or batch before it.
void ComputeColors(shaderStage_t *stage) {
    byte c[4];
    switch (stage->rgbGen) {
    case CGEN_IDENTITY_LIGHTING: memset(c, tr.identityLightByte, 4), FillColors(c); break;
    case CGEN_IDENTITY: memset(c, 255, 4), FillColors(c); break;
    case CGEN_ENTITY:
        if (rb_entity) FillColors(rb_entity->shaderRGBA);
        break;
    case CGEN_ONE_MINUS_ENTITY:
        if (rb_entity) {
            for (int j = 0; j < 4; j++) c[j] = (byte)(255 - rb_entity->shaderRGBA[j]);
            FillColors(c);
        }
        break;
    case CGEN_EXACT_VERTEX:
        if (VertexColorsUsable()) memcpy(tess.colors, tess.vertexColors, (size_t)tess.numVertexes * 4);
        break;
    case CGEN_VERTEX:
        if (!VertexColorsUsable()) break;
        if (tr.identityLight == 1) {
            memcpy(tess.colors, tess.vertexColors, (size_t)tess.numVertexes * 4);
        } else {
            for (int i = 0; i < tess.numVertexes; i++) {
                // Only the colour is scaled by identityLight; alpha is opacity, not light, and is
                // copied as it is. At 0.5 a value of 200 becomes 100.
                for (int j = 0; j < 3; j++) tess.colors[i][j] = (byte)(tess.vertexColors[i][j] * tr.identityLight);
                tess.colors[i][3] = tess.vertexColors[i][3];
            }
        }
        break;
    case CGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < tess.numVertexes; i++) {
            for (int j = 0; j < 3; j++) {
                int v = 255 - tess.vertexColors[i][j];
                tess.colors[i][j] = (byte)(tr.identityLight == 1 ? v : (int)(v * tr.identityLight));
            }
        }
        break;
    case CGEN_WAVEFORM: RB_CalcWaveColor(&stage->rgbWave, tess.colors, nullptr); break;
    case CGEN_MULTIPLY_BY_WAVEFORM: RB_CalcWaveColor(&stage->rgbWave, tess.colors, stage->constantColor); break;
    // the vertex-lit fast path's own colours: r_ignoreFastPath changes
    // the speed, not the picture
    case CGEN_LIGHTING_GRID: RB_CalcDiffuseColor(tess.colors); break;
    case CGEN_LIGHTING_SPHERICAL: break;
    case CGEN_CONST: FillColors(stage->constantColor); break;
    case CGEN_2D_COLOR: FillColors(backEnd.color2D); break;
    // These values leave the colours untouched, unlike unlisted ones, which get the identity
    // light.
    case 15:
    case 16:
    case 17:
    case 18:
    case 19: break;
    default: memset(c, tr.identityLightByte, 4), FillColors(c); break;
    }

    switch (stage->alphaGen) {
    case AGEN_IDENTITY:
        // CGEN_IDENTITY has already written 255 into alpha, so the loop below can be skipped for
        // it.
        if (stage->rgbGen == CGEN_IDENTITY || stage->rgbGen == CGEN_LIGHTING_GRID ||
            stage->rgbGen == CGEN_LIGHTING_SPHERICAL)
            break;
        if (stage->rgbGen == CGEN_VERTEX && tr.identityLight == 1) break;
        for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = 255;
        break;
    case AGEN_ENTITY:
        if (rb_entity)
            for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = rb_entity->shaderRGBA[3];
        break;
    case AGEN_ONE_MINUS_ENTITY:
        if (rb_entity)
            for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = (byte)(255 - rb_entity->shaderRGBA[3]);
        break;
    case AGEN_VERTEX:
        // With CGEN_VERTEX the colour step has set the alpha already, either from the vertex or
        // from the fallback fill.
        if (stage->rgbGen != CGEN_VERTEX)
            for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = tess.vertexColors[i][3];
        break;
    case AGEN_ONE_MINUS_VERTEX:
        for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = (byte)(255 - tess.vertexColors[i][3]);
        break;
    case AGEN_LIGHTING_SPECULAR: RB_CalcSpecularAlpha(stage->specOrigin, tess.colors); break;
    case AGEN_WAVEFORM: RB_CalcWaveAlpha(&stage->alphaWave, tess.colors); break;
    case AGEN_PORTAL:
        for (int i = 0; i < tess.numVertexes; i++) {
            float d[3];
            for (int j = 0; j < 3; j++) d[j] = tess.xyz[i][j] - rb_view.viewOrigin[j];
            float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / tess.shader->portalRange;
            // Written as a negated test so that it also catches NaN, which 0 / 0 gives when the
            // range is 0 and the vertex is at the viewer. Otherwise alpha grows with distance: 64
            // away with a range of 256 is 0.25, so 63, and at the full range and beyond it is 255.
            if (!(len >= 0)) len = 0;
            if (len > 1) len = 1;
            tess.colors[i][3] = (byte)(len * 255);
        }
        break;
    case AGEN_CONST:
        for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = stage->constantColor[3];
        break;
    case AGEN_GLOBAL:
        for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = backEnd.color2D[3];
        break;
    case AGEN_SKYALPHA:
        for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = (byte)(rb_skyAlpha * 255);
        break;
    case AGEN_ONE_MINUS_SKYALPHA:
        for (int i = 0; i < tess.numVertexes; i++) tess.colors[i][3] = (byte)((1 - rb_skyAlpha) * 255);
        break;
    default: break;
    }
}

// Fills tess.texcoords for both bundles of a stage: tcGen makes the base coordinates, then the
// texmods change them in place. It needs the batch's final positions, since some generators read
// them.
void ComputeTexCoords(shaderStage_t *stage) {
    for (int b = 0; b < 2; b++) {
        textureBundle_t *bundle = &stage->bundle[b];
        float(*st)[2] = tess.texcoords[b];
        switch (bundle->tcGen) {
        // Leaves the whole function, not just this bundle: a bad first bundle means the second is
        // not computed either.
        case TCGEN_BAD: return;
        case TCGEN_IDENTITY: memset(st, 0, sizeof(float) * 2 * (size_t)tess.numVertexes); break;
        case TCGEN_LIGHTMAP:
            for (int i = 0; i < tess.numVertexes; i++) st[i][0] = tess.texCoords[i][1][0], st[i][1] = tess.texCoords[i][1][1];
            break;
        case TCGEN_TEXTURE:
            for (int i = 0; i < tess.numVertexes; i++) st[i][0] = tess.texCoords[i][0][0], st[i][1] = tess.texCoords[i][0][1];
            break;
        case TCGEN_ENVIRONMENT_MAPPED: RB_CalcEnvironmentTexCoords(st); break;
        case TCGEN_VECTOR:
            for (int i = 0; i < tess.numVertexes; i++) {
                const float *v = tess.xyz[i];
                const float *a = bundle->tcGenVectors[0], *c = bundle->tcGenVectors[1];
                // Plain dot products of the position with two vectors. With (0.01, 0, 0) as the
                // first, a vertex at x = 250 gets s = 2.5.
                st[i][0] = v[0] * a[0] + v[1] * a[1] + v[2] * a[2];
                st[i][1] = v[0] * c[0] + v[1] * c[1] + v[2] * c[2];
            }
            break;
        case TCGEN_FOG: RB_CalcFogTexCoords(st); break;
        default: break;  // environmentmodel, sunreflection: left as they are
        }
        // Mods run in the listed order on each other's result, so the order matters: 0.5 scaled by
        // 2 then moved by 0.25 is 1.25, the other way round it is 1.5.
        for (int m = 0; m < bundle->numTexMods && m < 4; m++) {
            texModInfo_t *tm = &bundle->texMods[m];
            switch (tm->type) {
            // Ends the list: m becomes 4, which fails the loop's test.
            case TMOD_NONE: m = 4; break;
            case TMOD_TRANSFORM: RB_CalcTransformTexCoords(tm->matrix, tm->translate, st); break;
            case TMOD_TURBULENT: RB_CalcTurbulentTexCoords(&tm->wave, st); break;
            case TMOD_SCROLL: RB_CalcScrollTexCoords(tm->scroll, st); break;
            case TMOD_SCALE: RB_CalcScaleTexCoords(tm->scale, st); break;
            case TMOD_STRETCH: RB_CalcStretchTexCoords(&tm->wave, st); break;
            case TMOD_ROTATE: RB_CalcRotateTexCoords(tm->rotateSpeed, st); break;
            case TMOD_ENTITY_TRANSLATE:
                // Uses the scroll code with the entity's pair as the scroll values, so one shader
                // can move differently on each entity.
                if (rb_entity) RB_CalcScrollTexCoords(rb_entity->shaderTexCoord, st);
                break;
            default:
                ri.Error(ERR_DROP, "ERROR: unknown texmod '%d' in shader '%s'\n", tm->type, tess.shader->name);
            }
        }
    }
}
