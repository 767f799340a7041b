// The back end: executes render command lists and is, with a few synced
// front-end calls, the only code that talks to GL. It caches the GL state it
// has set (bound textures, active unit, texture environments, culling and one
// word of blend, depth, polygon and alpha-test state) so that redundant
// changes issue no GL call.
#include <cstdio>
#include <cstring>

#include "renderer/render_local.h"
#include "renderer/tessellation.h"

// Walks a packed list of render commands and turns each record into GL calls.
// RB_ExecuteRenderCommands passes its pointer to the handler for the record's id, and the handler
// returns the address of the next record. Picture commands gather in the shared tess batch, which
// is drawn when the shader changes, the buffers are swapped or the list ends. The cinematic entry
// points bypass the list: they synchronise with the render thread first and then use GL at once.
// Nearly all drawing goes through the small setters at the top, which compare each request with
// glState.
backEndState_t backEnd;
// Mirror of what GL currently holds. Code that changes one of these settings directly must also
// update this record, or a later setter will find its request already cached and skip a call that
// was needed.
glstate_t glState;

/* ---------------------------------------------------------- GL state cache */

int GL_ClampMode(void) { return r_forceClampToEdge->integer ? GL_CLAMP_TO_EDGE : GL_CLAMP; }

// Binds to whichever unit GL_SelectTexture chose last. A null image is replaced by the default
// image, so the lookup below always has a texture number to read.
void GL_Bind(image_t *image) {
    if (!image) {
        ri.Printf(1, "GL_Bind: NULL image\n");
        image = tr.defaultImage;
    }
    // The substitution comes before the cache lookup, so the cache records the texture really
    // bound and not the one asked for.
    if (r_nobind->integer && tr.dlightImage) image = tr.dlightImage;
    int texnum = image->texnum;
    if (glState.currenttextures[glState.currenttmu] != texnum) {
        image->frameUsed = tr.frameCount;
        glState.currenttextures[glState.currenttmu] = texnum;
        glt.BindTexture(GL_TEXTURE_2D, texnum);
    }
}

// Only units 0 and 1 are accepted. The server-side and client-side selectors move together, so
// binds, environments and texture coordinate arrays all refer to the same unit.
void GL_SelectTexture(int unit) {
    if (glState.currenttmu == unit) return;
    if (unit == 0) {
        glt.ActiveTextureARB(GL_TEXTURE0_ARB);
        GLimp_LogComment("glActiveTextureARB( GL_TEXTURE0_ARB )\n");
        glt.ClientActiveTextureARB(GL_TEXTURE0_ARB);
        GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE0_ARB )\n");
    } else if (unit == 1) {
        glt.ActiveTextureARB(GL_TEXTURE1_ARB);
        GLimp_LogComment("glActiveTextureARB( GL_TEXTURE1_ARB )\n");
        glt.ClientActiveTextureARB(GL_TEXTURE1_ARB);
        GLimp_LogComment("glClientActiveTextureARB( GL_TEXTURE1_ARB )\n");
    } else {
        ri.Error(ERR_DROP, "GL_SelectTexture: unit = %i", unit);
    }
    glState.currenttmu = unit;
}

// Unit 1 goes first, so when both textures change, unit 0 is left active. When only unit 1
// changes, unit 1 stays active, and when neither does, the selection is untouched; callers should
// select a unit before relying on it.
void GL_BindTwoUnits(image_t *image0, image_t *image1) {
    if (glState.currenttextures[1] != image1->texnum) {
        GL_SelectTexture(1);
        GL_Bind(image1);
    }
    if (glState.currenttextures[0] != image0->texnum) {
        GL_SelectTexture(0);
        GL_Bind(image0);
    }
}

// Type 2 draws both sides, type 1 culls back faces and any other value culls front faces.
void GL_SetCullMode(int cullType) {
    if (glState.faceCulling == cullType) return;
    glState.faceCulling = cullType;
    if (cullType == 2) {
        glt.Disable(GL_CULL_FACE);
        return;
    }
    glt.Enable(GL_CULL_FACE);
    bool back = cullType == 1;
    // A mirrored view reverses the winding of every triangle, so the culled side is swapped: type
    // 1 culls GL_FRONT there.
    if (backEnd.mirror) back = !back;
    glt.CullFace(back ? GL_BACK : GL_FRONT);
}

// The environment is cached per unit, since GL keeps one for each; the same mode may have to be
// sent once for unit 0 and again for unit 1.
void GL_TexEnv(int env) {
    if (env == glState.texEnv[glState.currenttmu]) return;
    switch (env) {
    case GL_MODULATE:
    case GL_REPLACE:
    case GL_DECAL:
    case GL_ADD:
    case GL_COMBINE_ARB:
    case 0x8503:  // four-operand combine
        break;
    default:
        // refused before it reaches the cache, so a repeat is refused too
        ri.Error(ERR_DROP, "GL_TexEnv: invalid env '%d' passed\n", env);
    }
    glState.texEnv[glState.currenttmu] = env;
    glt.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)env);
}

#define GLS_POLYMODE_LINE 0x00001000u

void GL_State(uint32_t stateBits) {
    // The XOR leaves a bit set only where the request differs from the cached word, so each block
    // below runs only for a group that changed.
    uint32_t diff = stateBits ^ glState.glStateBits;
    if (!diff) return;

    if (diff & GLS_DEPTHFUNC_EQUAL) glt.DepthFunc(stateBits & GLS_DEPTHFUNC_EQUAL ? GL_EQUAL : GL_LEQUAL);

    if (diff & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
        // Blending is off only when both factor fields are zero. If just one is set, the other
        // fails its range check below, because zero is not a valid factor code.
        if (stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
            static const GLenum src[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                         GL_SRC_ALPHA_SATURATE};
            static const GLenum dst[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
            // Factor codes start at 1, hence the minus one on lookup. For 0x465, s is 5 and d is
            // 6, which select GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA, the usual transparency
            // blend.
            uint32_t s = stateBits & GLS_SRCBLEND_BITS, d = (stateBits & GLS_DSTBLEND_BITS) >> 4;
            if (s < 1 || s > 9) ri.Error(ERR_DROP, "GL_State: invalid src blend state bits\n");
            if (d < 1 || d > 8) ri.Error(ERR_DROP, "GL_State: invalid dst blend state bits\n");
            glt.Enable(GL_BLEND);
            glt.BlendFunc(src[s - 1], dst[d - 1]);
        } else {
            glt.Disable(GL_BLEND);
        }
    }
    if (diff & GLS_DEPTHMASK_TRUE) glt.DepthMask(stateBits & GLS_DEPTHMASK_TRUE ? GL_TRUE : GL_FALSE);
    if (diff & GLS_POLYMODE_LINE) glt.PolygonMode(GL_FRONT_AND_BACK, stateBits & GLS_POLYMODE_LINE ? GL_LINE : GL_FILL);
    // This bit has the opposite sense to the depth mask bit: setting it turns the feature off.
    if (diff & GLS_DEPTHTEST_DISABLE) {
        if (stateBits & GLS_DEPTHTEST_DISABLE)
            glt.Disable(GL_DEPTH_TEST);
        else
            glt.Enable(GL_DEPTH_TEST);
    }
    // The two 0.5 tests complement each other: an alpha of exactly 0.5 passes GEQUAL and fails
    // LESS, so no value passes both.
    if (diff & GLS_ATEST_BITS) {
        switch (stateBits & GLS_ATEST_BITS) {
        case 0: glt.Disable(GL_ALPHA_TEST); break;
        case 0x10000000u: glt.Enable(GL_ALPHA_TEST), glt.AlphaFunc(GL_GREATER, 0.0f); break;
        case 0x20000000u: glt.Enable(GL_ALPHA_TEST), glt.AlphaFunc(GL_LESS, 0.5f); break;
        case 0x40000000u: glt.Enable(GL_ALPHA_TEST), glt.AlphaFunc(GL_GEQUAL, 0.5f); break;
        default: break;  // a combination leaves GL as it was
        }
    }
    glState.glStateBits = stateBits;
}

/* ------------------------------------------------------------------ 2D */

void RB_Begin2D(void) {
    // Picture commands test this flag to avoid repeating the set-up; RB_SwapBuffers clears it.
    backEnd.projection2D = qtrue;
    glt.Viewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    glt.Scissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
    glt.MatrixMode(GL_PROJECTION);
    glt.LoadIdentity();
    // Bottom is given as the height and top as 0, so one unit is one pixel, the origin is the
    // upper left corner and y grows downwards.
    glt.Ortho(0, glConfig.vidWidth, glConfig.vidHeight, 0, 0, 1);
    glt.MatrixMode(GL_MODELVIEW);
    glt.LoadIdentity();
    GL_State(0x465);
    glt.Disable(GL_CULL_FACE);
    glState.faceCulling = 2;  // the cache must know culling is off now
    // A clip plane left enabled by an earlier view would cut into the pictures as well.
    glt.Disable(GL_CLIP_PLANE0);
    // Shader time for 2D comes from the real clock: 2500 ms becomes a floatTime of 2.5 seconds.
    backEnd.refdefTime = ri.Milliseconds();
    backEnd.floatTime = backEnd.refdefTime * 0.001f;
}

// Draws at once with the current colour and bound texture, outside the tess batch. Corners run
// from the upper left through upper right and lower right to lower left.
static void RB_Quad(float x, float y, float w, float h, float s1, float t1, float s2, float t2) {
    glt.Begin(GL_QUADS);
    glt.TexCoord2f(s1, t1);
    glt.Vertex2f(x, y);
    glt.TexCoord2f(s2, t1);
    glt.Vertex2f(x + w, y);
    glt.TexCoord2f(s2, t2);
    glt.Vertex2f(x + w, y + h);
    glt.TexCoord2f(s1, t2);
    glt.Vertex2f(x, y + h);
    glt.End();
}

/* --------------------------------------------------------- cinematics */

static qboolean IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Binds the scratch image and brings its texture to the frame's pixels:
// a new texture when the size changed, else the pixels replaced in place.
// The texture's size is the upload size: a scratch image made at 16 x 16
// may have been uploaded smaller (picmip), and a frame of its creation size
// must not be written into it in place.
static void RB_UploadCinematic(image_t *image, int cols, int rows, const byte *data, qboolean dirty) {
    // The bind must come first, because the uploads and parameters below act on the bound texture.
    GL_Bind(image);
    // A size change uploads the pixels even when dirty is false, since the old storage cannot hold
    // the new frame.
    if (cols != image->uploadWidth || rows != image->uploadHeight) {
        image->width = image->uploadWidth = cols;
        image->height = image->uploadHeight = rows;
        glt.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        // Only level 0 is supplied, so the minifying filter must not be a mipmap one, or GL would
        // treat the texture as incomplete. These settings belong to the texture object and last
        // until the next size change.
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLfloat)GL_ClampMode());
        glt.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLfloat)GL_ClampMode());
    } else if (dirty) {
        glt.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
}

void Draw_StretchRaw(int x, int y, int w, int h, int cols, int rows, int, const byte *data) {
    if (!tr.registered) return;
    R_SyncRenderThread();
    // Waiting for earlier GL work keeps it out of the upload time reported under r_speeds.
    glt.Finish();
    int start = r_speeds->integer ? ri.Milliseconds() : 0;
    if (!IsPowerOfTwo(cols) || !IsPowerOfTwo(rows))
        ri.Error(ERR_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);

    // No pixels: the frame already uploaded is drawn again as it stands.
    if (data)
        RB_UploadCinematic(tr.scratchImage[0], cols, rows, data, qtrue);
    else
        GL_Bind(tr.scratchImage[0]);
    if (r_speeds->integer)
        ri.Printf(0, "qglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);

    RB_Begin2D();
    glt.Color4f(tr.identityLight, tr.identityLight, tr.identityLight, 1);
    // Coordinates are inset by half a texel so that linear filtering does not reach past the
    // picture's edge. With 256 columns, s runs from 0.5/256 to 255.5/256.
    RB_Quad((float)x, (float)y, (float)w, (float)h, 0.5f / cols, 0.5f / rows, (cols - 0.5f) / cols,
            (rows - 0.5f) / rows);
}

// Uploads without drawing; client is the index of the scratch image, and one out of range is
// ignored.
void RE_UploadScratchImage(int, int, int cols, int rows, const byte *data, int client, qboolean dirty) {
    if (!tr.registered) return;
    if (client < 0 || client >= NUM_SCRATCH_IMAGES) return;
    R_SyncRenderThread();
    if (!IsPowerOfTwo(cols) || !IsPowerOfTwo(rows))
        ri.Error(ERR_DROP, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
    RB_UploadCinematic(tr.scratchImage[client], cols, rows, data, dirty);
}

/* ---------------------------------------------------------- image grid */

void RB_ShowImages(void) {
    if (!backEnd.projection2D) RB_Begin2D();
    glt.Clear(GL_COLOR_BUFFER_BIT);
    glt.Finish();
    int start = ri.Milliseconds();
    glt.Color4f(1, 1, 1, 1);
    for (int i = 0; i < tr.numImages; i++) {
        image_t *image = &tr.images[i];
        // An unnamed slot is skipped but still keeps its cell, since the position comes from the
        // index.
        if (!image->imgName[0]) continue;
        // The grid has 20 columns and 15 rows. At 640 x 480 a cell is 32 x 32 pixels, so image 21
        // lands at (32, 32).
        float w = (float)(glConfig.vidWidth / 20);
        float h = (float)(glConfig.vidHeight / 15);
        float x = (float)(i % 20) * w;
        float y = (float)(i / 20) * h;
        // Mode 2 shows relative sizes: an image 256 texels wide fills half the width of its cell.
        if (r_showImages->integer == 2) {
            w *= image->uploadWidth / 512.0f;
            h *= image->uploadHeight / 512.0f;
        }
        GL_Bind(image);
        RB_Quad(x, y, w, h, 0, 0, 1, 1);
    }
    glt.Finish();
    ri.Printf(0, "%i msec to draw all images\n", ri.Milliseconds() - start);
}

/* ----------------------------------------------------------- commands */

static const void *RB_SetColor(const void *data) {
    const setColorCommand_t *cmd = (const setColorCommand_t *)data;
    // Components are expected in 0 to 1, and the cast truncates, so 0.5 becomes 127. The colour
    // stays in force for all later pictures until another command replaces it.
    for (int i = 0; i < 4; i++) backEnd.color2D[i] = (byte)(cmd->color[i] * 255);
    return cmd + 1;
}

// The shader of the batch the pictures opened; none when none is open.
static shader_t *rb_pictureBatch;

// Pictures of one shader in a row share one batch, opened with no fog and
// no entity; a picture of another shader draws the open batch first.
const void *RB_StretchPicCmd(const void *data) {
    const stretchPicCommand_t *cmd = (const stretchPicCommand_t *)data;
    if (!backEnd.projection2D) RB_Begin2D();
    // A new batch is needed if the shader differs, if other drawing has since taken over tess, or
    // if the batch has been drawn and holds no indexes.
    if (cmd->shader != rb_pictureBatch || tess.shader != rb_pictureBatch || !tess.numIndexes) {
        RB_EndSurface();
        rb_entity = nullptr;
        RB_BeginSurface(cmd->shader);
        tess.fogNum = 0;
        rb_pictureBatch = cmd->shader;
    }
    // Room is requested before the counts are read, so that v and n reflect any change this call
    // makes to the batch.
    RB_CheckOverflow(4, 6);
    const int v = tess.numVertexes, n = tess.numIndexes;
    static const int order[6] = {3, 0, 2, 2, 0, 1};
    // Two triangles share the diagonal from corner 0 to corner 2. With v at 8 the indexes are 11,
    // 8, 10 and 10, 8, 9.
    for (int i = 0; i < 6; i++) tess.indexes[n + i] = (uint32_t)(v + order[i]);
    const float xy[4][2] = {{cmd->x, cmd->y}, {cmd->x + cmd->w, cmd->y}, {cmd->x + cmd->w, cmd->y + cmd->h},
                            {cmd->x, cmd->y + cmd->h}};
    const float st[4][2] = {{cmd->s1, cmd->t1}, {cmd->s2, cmd->t1}, {cmd->s2, cmd->t2}, {cmd->s1, cmd->t2}};
    for (int k = 0; k < 4; k++) {
        tess.xyz[v + k][0] = xy[k][0];
        tess.xyz[v + k][1] = xy[k][1];
        tess.xyz[v + k][2] = 0;
        tess.xyz[v + k][3] = 1;
        tess.texCoords[v + k][0][0] = st[k][0];
        tess.texCoords[v + k][0][1] = st[k][1];
        // Colour is stored per vertex, so pictures of different colours can share one batch.
        memcpy(tess.vertexColors[v + k], backEnd.color2D, 4);
    }
    tess.numVertexes += 4;
    tess.numIndexes += 6;
    return cmd + 1;
}

static const void *RB_DrawBuffer(const void *data) {
    const drawBufferCommand_t *cmd = (const drawBufferCommand_t *)data;
    glState.finishCalled = qfalse;  // a new frame starts here
    glt.DrawBuffer(cmd->buffer);
    if (r_clear->integer) {
        glt.ClearColor(1, 0, 0.5f, 1);
        glt.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    return cmd + 1;
}

static const void *RB_SwapBuffers(const void *data) {
    const swapBuffersCommand_t *cmd = (const swapBuffersCommand_t *)data;
    // Whatever is still batched belongs to this frame and must be drawn before the swap.
    RB_EndSurface();
    if (r_showImages->integer) RB_ShowImages();
    if (r_measureOverdraw->integer) {
        int size = glConfig.vidWidth * glConfig.vidHeight;
        byte *stencil = (byte *)ri.TempMalloc(size);
        // Rows must be packed tightly to fit the buffer of one byte per pixel. With GL's default
        // alignment of 4, a width of 1366 would take 1368 bytes per row and overrun it.
        glt.PixelStorei(GL_PACK_ALIGNMENT, 1);
        glt.ReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
        long sum = 0;
        for (int i = 0; i < size; i++) sum += stencil[i];
        backEnd.pc.c_overDraw += sum;
        ri.TempFree(stencil);
    }
    // Skipped when a finish was already recorded since RB_DrawBuffer cleared the flag.
    if (!glState.finishCalled) glt.Finish();
    GLimp_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
    GLimp_EndFrame();
    backEnd.projection2D = qfalse;
    return cmd + 1;
}

void RB_ExecuteRenderCommands(const void *data) {
    int start = ri.Milliseconds();
    // Index 1 is used only when r_smp is on and the list is not the one in the first back-end
    // buffer; otherwise it is 0.
    backEnd.smpFrame = (r_smp->integer && data != backEndData[0]->commands.cmds) ? 1 : 0;
    for (;;) {
        int32_t id;
        // Each record begins with a 32-bit id, which is read before the record's type is known.
        memcpy(&id, data, sizeof(id));
        switch (id) {
        case RCMD_SET_COLOR: data = RB_SetColor(data); break;
        case RCMD_STRETCH_PIC: data = RB_StretchPicCmd(data); break;
        case RCMD_DRAW_SURFACES: data = RB_DrawSurfsCmd(data); break;
        case RCMD_DRAW_BUFFER: data = RB_DrawBuffer(data); break;
        case RCMD_SWAP_BUFFERS: data = RB_SwapBuffers(data); break;
        case RCMD_SCREENSHOT: data = RB_TakeScreenshotCmd(data); break;
        default:  // the end record, or an id no handler knows
            // queued pictures reach the screen before anything drawn at once
            if (rb_pictureBatch && tess.shader == rb_pictureBatch) RB_EndSurface();
            // Forgetting the batch makes the first picture of the next list open a new one.
            rb_pictureBatch = nullptr;
            backEnd.pc.msec = ri.Milliseconds() - start;
            return;
        }
    }
}
