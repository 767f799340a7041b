// Start-up, the two tables and shutdown of the renderer. `GetRefAPI` is the
// one door in: it keeps a private copy of the engine's services, brings the
// renderer up (cvars, command lists, the window, images) and hands back the
// export table. Shutdown keeps the window unless asked, so a restart of the
// renderer without a video restart reuses it.
#include <cstdio>
#include <cmath>
#include <cstring>

#include "core/programs.h"
#include "core/sys.h"
#include "renderer/fonts.h"
#include "renderer/marks.h"
#include "renderer/models.h"
#include "renderer/render_local.h"
#include "renderer/scene.h"
#include "renderer/shader.h"
#include "renderer/tessellation.h"
#include "renderer/views.h"
#include "renderer/world.h"

// Holds the renderer's shared records and fixes the order in which they come to life. GetRefAPI
// copies the engine's services first, since all later steps call through ri, and R_Init then
// clears the records, registers cvars, sizes the back end buffers from them and only then touches
// OpenGL. RE_BeginRegistration sets tr.registered, which RE_Shutdown reads to decide how much
// there is to undo. glConfig outlives a restart, and its width tells InitOpenGL whether a window
// already exists.
trGlobals_t tr;
refimport_t ri;
glconfig_t glConfig;
// The second entry stays null unless r_smp is set, so code that switches buffers has to allow for
// one.
backEndData_t *backEndData[2];

// The five wave tables of shader waves, filled once.
float r_sinTable[1024], r_squareTable[1024], r_sawToothTable[1024], r_inverseSawToothTable[1024],
    r_triangleTable[1024];

static refexport_t re;

/* -------------------------------------------------------- export stubs */

static void RE_StubVoid(void) {}
// Gives unused export slots something callable, where the memset in GetRefAPI would leave null.
static int RE_StubZero(void) { return 0; }

/* ------------------------------------------------------------- GL state */

void GL_CheckErrors(void) {
    // Reading the error also clears it in OpenGL, so it is consumed even when r_ignoreGLErrors
    // makes the function return.
    int err = glt.GetError();
    if (err == GL_NO_ERROR || r_ignoreGLErrors->integer) return;
    char s[64];
    switch (err) {
    case GL_INVALID_ENUM: strcpy(s, "GL_INVALID_ENUM"); break;
    case GL_INVALID_VALUE: strcpy(s, "GL_INVALID_VALUE"); break;
    case GL_INVALID_OPERATION: strcpy(s, "GL_INVALID_OPERATION"); break;
    case GL_STACK_OVERFLOW: strcpy(s, "GL_STACK_OVERFLOW"); break;
    case GL_STACK_UNDERFLOW: strcpy(s, "GL_STACK_UNDERFLOW"); break;
    case GL_OUT_OF_MEMORY: strcpy(s, "GL_OUT_OF_MEMORY"); break;
    default: snprintf(s, sizeof(s), "%i", err); break;
    }
    ri.Error(ERR_FATAL, "GL_CheckErrors: %s", s);
}

void GL_SetDefaultState(void) {
    glt.ClearDepth(1.0);
    glt.CullFace(GL_FRONT);
    glt.Color4f(1, 1, 1, 1);

    // Unit 1 is set up first and unit 0 selected last, because the texture calls that follow act
    // on the selected unit. The result is texturing on for unit 0 and off for unit 1.
    if (glt.ActiveTextureARB) {
        GL_SelectTexture(1);
        GL_SetTextureFilter(r_textureMode->string);
        GL_TexEnv(GL_MODULATE);
        glt.Disable(GL_TEXTURE_2D);
        GL_SelectTexture(0);
    }
    glt.Enable(GL_TEXTURE_2D);
    GL_SetTextureFilter(r_textureMode->string);
    GL_TexEnv(GL_MODULATE);

    glt.ShadeModel(GL_SMOOTH);
    glt.DepthFunc(GL_LEQUAL);
    glt.EnableClientState(GL_VERTEX_ARRAY);

    // the cache starts from what the calls below set
    glState.glStateBits = 0x400 | 0x100;  // depth test off, depth writes on

    // The state bits above were assigned directly, without GL_State, so these calls have to bring
    // the driver to the same state. Changing one side alone would leave the cache wrong.
    glt.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glt.DepthMask(GL_TRUE);
    glt.Disable(GL_DEPTH_TEST);
    glt.Enable(GL_SCISSOR_TEST);
    glt.Disable(GL_CULL_FACE);
    glt.Disable(GL_BLEND);
}

static void InitOpenGL(void) {
    // A width of 0 means no window yet. After a shutdown that kept the window, glConfig still
    // holds its size and this block is skipped.
    if (glConfig.vidWidth == 0) {
        GLimp_Init();
        GLint max = 0;
        glt.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
        glConfig.maxTextureSize = max > 0 ? max : 0;
    }
    // Runs on a reused window too, because RE_Shutdown takes the command buffers down even when
    // the window stays.
    R_InitCommandBuffers();
    GfxInfo_f();
    GL_SetDefaultState();
}

/* ------------------------------------------------------------ start-up */

static void R_InitWaveTables(void) {
    for (int i = 0; i < 1024; i++) {
        // Dividing by 1023 puts the last entry at a full 360 degrees, so the first and last
        // entries are both about 0.
        r_sinTable[i] = (float)sin(i * 360.0 / 1023.0 * M_PI / 180.0);
        r_squareTable[i] = i < 512 ? 1.0f : -1.0f;
        r_sawToothTable[i] = i / 1024.0f;
        r_inverseSawToothTable[i] = 1.0f - i / 1024.0f;
        // Later quarters are built from earlier ones, so the loop has to run upward: entry 256 is
        // 1 - 0 = 1, entry 512 is 0 and entry 768 is -1.
        if (i < 256)
            r_triangleTable[i] = i / 256.0f;
        else if (i < 512)
            r_triangleTable[i] = 1.0f - r_triangleTable[i - 256];
        else
            r_triangleTable[i] = -r_triangleTable[i - 512];
    }
}

static backEndData_t *R_AllocBackEndData(void) {
    // Header and records share one block, so one Free releases both. At the minimum limits the
    // records take (600 + 3000 + 1024) * 24 = 110976 bytes, and polyVerts starts 600 * 24 = 14400
    // bytes after polys.
    size_t records = (size_t)(tr.maxPolys + tr.maxPolyVerts + tr.maxTerMarks) * 24;
    byte *block = (byte *)ri.Malloc((int)(sizeof(backEndData_t) + records));
    backEndData_t *data = (backEndData_t *)block;
    memset(data, 0, sizeof(*data));
    data->polys = block + sizeof(backEndData_t);
    data->polyVerts = data->polys + (size_t)tr.maxPolys * 24;
    return data;
}

void R_Init(void) {
    ri.Printf(0, "----- R_Init -----\n");

    // a restart begins with a clean renderer but keeps its window
    glconfig_t keep = glConfig;
    memset(&tr, 0, sizeof(tr));
    memset(&backEnd, 0, sizeof(backEnd));
    memset(&glState, 0, sizeof(glState));
    glConfig = keep;
    // The memset left 0 here; -1 keeps the record from starting out as cull type 0.
    glState.faceCulling = -1;

    R_InitWaveTables();
    R_InitFogTable();
    R_NoiseInit();
    RB_InitTessellation();
    R_Register();

    // Needs the pointers R_Register just filled, and has to precede R_AllocBackEndData, which
    // sizes its block from these limits. An r_maxpolys of 200 becomes 600, while 5000 is kept.
    tr.maxPolys = r_maxpolys->integer < 600 ? 600 : r_maxpolys->integer;
    tr.maxPolyVerts = r_maxpolyverts->integer < 3000 ? 3000 : r_maxpolyverts->integer;
    tr.maxTerMarks = r_maxtermarks->integer < 1024 ? 1024 : r_maxtermarks->integer;
    backEndData[0] = R_AllocBackEndData();
    backEndData[1] = r_smp->integer ? R_AllocBackEndData() : nullptr;
    R_ToggleSmpFrame();

    InitOpenGL();
    R_InitImages();
    R_InitShaders();
    R_InitFonts();
    R_ModelInit();

    int err = glt.GetError();
    if (err != GL_NO_ERROR) ri.Printf(0, "glGetError() = 0x%x\n", err);
    ri.Printf(0, "----- finished R_Init -----\n");
}

/* -------------------------------------------------------- registration */

void RE_BeginRegistration(glconfig_t *config) {
    Com_LoadResource("*123");
    com_client.SetScreenReady(qfalse);  // no screen update draws during registration
    // The render thread has to be done with its list before level memory is freed below.
    R_SyncRenderThread();
    ri.LevelFree();
    R_SetupShaders();
    *config = glConfig;
    tr.registrationSequence++;
    tr.viewCluster = -1;
    R_ClearFlares();
    RE_ClearScene();
    // From now on RE_Shutdown will sync the thread and delete the textures.
    tr.registered = qtrue;
    com_client.SetScreenReady(qtrue);
    Com_LoadResource("*124");
}

// Drawing every image once makes the driver upload them now, not at their
// first use in play; short of memory, that is left to the driver.
void RE_EndRegistration(void) {
    // RB_ShowImages draws directly and not through the command queue, so the render thread has to
    // be idle first.
    R_SyncRenderThread();
    if (!Sys_LowPhysicalMemory()) RB_ShowImages();
}

int RE_SetVidMode(int) { return 0; }

/* ------------------------------------------------------------ shutdown */

void RE_Shutdown(qboolean destroyWindow) {
    ri.Printf(0, "RE_Shutdown( %i )\n", destroyWindow);
    static const char *const commands[] = {"modellist", "screenshotJPEG", "screenshot", "imagelist", "shaderlist",
                                           "skinlist",  "gfxinfo",        "modelist",   "shaderstate"};
    for (const char *name : commands) ri.Cmd_RemoveCommand(name);

    // The thread is synced before its buffers go, and textures are deleted last. Without a
    // registration, the buffers are still shut down if a second processor is in use.
    if (tr.registered) {
        R_SyncRenderThread();
        R_ShutdownCommandBuffers();
        R_DeleteTextures();
    } else if (glConfig.smpActive) {
        R_ShutdownCommandBuffers();
    }
    // Iterating by reference lets the assignment clear the global pointers themselves, so a second
    // shutdown finds nothing to free.
    for (backEndData_t *&data : backEndData) {
        if (data) ri.Free(data);
        data = nullptr;
    }
    if (destroyWindow) GLimp_Shutdown();
    tr.registered = qfalse;
}

/* --------------------------------------------------------------- entry */

refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp) {
    // Copied before the version check, because the mismatch message is itself printed through ri.
    ri = *rimp;
    memset(&re, 0, sizeof(re));
    if (apiVersion != REF_API_VERSION) {
        ri.Printf(0, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
        return nullptr;
    }
    R_Init();

    re.Shutdown = RE_Shutdown;
    re.BeginRegistration = RE_BeginRegistration;
    re.EndRegistration = RE_EndRegistration;
    re.Stub13 = RE_StubVoid;
    re.Stub14 = RE_StubZero;
    re.Stub17 = RE_StubVoid;
    re.Stub19 = RE_StubVoid;
    re.SavePerformanceCounters = RE_SavePerformanceCounters;
    re.DrawStretchRaw = Draw_StretchRaw;
    re.BeginFrame = RE_BeginFrame;
    re.EndFrame = RE_EndFrame;
    re.Stub40 = RE_StubZero;
    re.Stub41 = RE_StubVoid;
    re.Stub42 = RE_StubVoid;
    re.Stub43 = RE_StubVoid;
    re.Stub44 = RE_StubZero;
    re.Stub52 = RE_StubVoid;
    re.Stub54 = RE_StubVoid;
    re.Stub55 = RE_StubVoid;
    re.Noise = R_Noise;
    re.SetMode = RE_SetVidMode;
    re.Stub58 = RE_StubVoid;
    re.Stub61 = RE_StubZero;
    re.RegisterShader = RE_RegisterShader;
    re.RegisterShaderNoMip = RE_RegisterShaderNoMip;
    re.SetWorldVisData = RE_SetWorldVisData;
    re.LoadWorld = RE_LoadWorldMap;
    re.ClearScene = RE_ClearScene;
    re.AddRefEntityToScene = RE_AddRefEntityToScene;
    re.AddPolyToScene = RE_AddPolyToScene;
    re.AddLightToScene = RE_AddDynamicLightToScene;
    re.RenderScene = RE_RenderScene;
    re.GetRenderEntity = RE_GetRenderEntity;
    re.DebugLine = R_DebugLine;
    re.MarkFragments = R_MarkFragments;
    // These two fill further slots of the same table, so they have to run after the memset above.
    R_FillModelExports(&re);
    R_Fill2DExports(&re);
    return &re;
}
