// What the renderer's own modules share: the global records (`tr` for the
// front end, `backEnd` and `glState` for the back end), the cvars and the
// calls between modules; with the image records (render_images.h) and the
// render commands (render_commands.h). Nothing outside
// code/renderer/ includes this; the rest of the engine sees renderer.h.
#pragma once

#include <atomic>
#include <cstddef>

#include "core/cvar.h"
#include "renderer/render_commands.h"
#include "renderer/render_images.h"
#include "renderer/renderer.h"
#include "renderer/views.h"
#include "win32/client/glimp.h"

/* ------------------------------------------------------------ statistics */

typedef struct {
    int c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
    int c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
    int c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
    int c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
    int c_leafs;
    int c_dlightSurfaces, c_dlightSurfacesCulled;
} frontEndCounters_t;

typedef struct {
    int c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
    float c_overDraw;
    int c_dlightVertexes, c_dlightIndexes;
    int c_flareAdds, c_flareTests, c_flareRenders;
    int msec;
} backEndCounters_t;

/* ------------------------------------------------------- global records */

typedef struct {
    qboolean registered;
    int frameCount;
    int frameSceneNum;
    int staticModelSurfs;
    int registrationSequence;
    int viewCluster;
    int smpFrame;
    int frontEndMsec;
    float zFar;  // of the last view, for r_speeds 5
    frontEndCounters_t pc;

    // images
    image_t images[MAX_DRAWIMAGES];
    int numImages;
    image_t *hashTable[IMAGE_HASH_SIZE];
    image_t *defaultImage, *whiteImage, *identityLightImage, *dlightImage;
    image_t *scratchImage[NUM_SCRATCH_IMAGES];
    skin_t *skins[MAX_SKINS];
    int numSkins;

    // colour mappings
    int overbrightBits;
    int mapOverBrightBits;
    int mapOverBrightShift;
    float identityLight;
    int identityLightByte;
    byte gammaTable[256];
    byte intensityTable[256];
    float fogTable[256];

    int maxPolys, maxPolyVerts, maxTerMarks;
    char world[RENDER_PATH];  // base name of the loaded map
} trGlobals_t;

typedef struct {
    int currenttextures[2];
    int currenttmu;
    qboolean finishCalled;
    int texEnv[2];
    int faceCulling;
    uint32_t glStateBits;
} glstate_t;

typedef struct {
    int smpFrame;
    qboolean projection2D;
    qboolean isHyperspace;
    qboolean skyRenderedThisView;
    byte color2D[4];
    float floatTime;
    int refdefTime;
    qboolean mirror;  // the view being drawn is a mirror
    trRefdef_t refdef;        // of the view being drawn
    viewParms_t viewParms;
    orientationr_t ori;       // of the entity being drawn
    backEndCounters_t pc;
    backEndCounters_t savedPc;
} backEndState_t;

extern trGlobals_t tr;
extern backEndState_t backEnd;
extern glstate_t glState;
extern backEndData_t *backEndData[2];
// Set by the render thread while it executes a list.
extern std::atomic<bool> renderThreadActive;
extern float r_sinTable[1024], r_squareTable[1024], r_sawToothTable[1024], r_inverseSawToothTable[1024],
    r_triangleTable[1024];

/* ---------------------------------------------------------------- cvars */

#define RENDER_CVARS(X)                                                              \
    X(r_glDriver) X(r_allowExtensions) X(r_ext_compressed_textures) X(r_ext_gamma_control) \
    X(r_ext_multitexture) X(r_ext_compiled_vertex_array) X(r_ext_texture_env_add)    \
    X(r_ext_texture_env_combine) X(r_ext_aniso_filter) X(r_forceClampToEdge) X(r_picmip) \
    X(r_roundImagesDown) X(r_textureDetails) X(r_texturebits) X(r_colorbits) X(r_stereo) \
    X(r_stencilbits) X(r_depthbits) X(r_overBrightBits) X(r_ignorehwgamma) X(r_mode)  \
    X(r_fullscreen) X(r_customwidth) X(r_customheight) X(r_customaspect) X(r_vertexLight) \
    X(r_smp) X(r_ignoreFastPath) X(r_subdivisions) X(r_geForce3WorkAround)            \
    X(r_reset_tc_array) X(r_flares) X(r_ignoreGLErrors) X(r_fastsky) X(r_drawSun)     \
    X(r_dlightBacks) X(r_finish) X(r_textureMode) X(r_swapInterval) X(r_gamma)        \
    X(r_facePlaneCull) X(r_primitives) X(r_lodscale) X(r_lodcap) X(r_lodviewmodelcap) \
    X(r_fastentlight) X(r_entlight_errbound) X(r_entlight_cubelevel)                  \
    X(r_entlight_cubefraction) X(r_entlight_maxcalc) X(r_stipplelines)                \
    X(r_light_int_scale) X(r_light_nolight) X(r_lightcoronasize) X(r_debuglines_depthmask) \
    X(vss_smoothsmokelight) X(r_sse) X(ter_minMarkRadius) X(ter_fastMarks)            \
    X(r_colorMipLevels) X(r_displayRefresh) X(r_mapOverBrightBits) X(r_intensity)     \
    X(g_numdebuglines) X(r_loadjpg) X(r_loadftx) X(r_fullbright) X(r_singleShader)    \
    X(r_fastdlights) X(r_lodCurveError) X(r_znear) X(r_ambientScale) X(r_directedScale) \
    X(r_debugSort) X(r_nocurves) X(r_drawworld) X(r_portalOnly) X(r_flareSize)        \
    X(r_flareFade) X(r_showSmp) X(r_skipBackEnd) X(r_measureOverdraw) X(r_norefresh)  \
    X(r_drawentities) X(r_drawentitypoly) X(r_drawstaticmodels) X(r_drawstaticmodelpoly) \
    X(r_drawbrushes) X(r_drawbrushmodels) X(r_drawterrain) X(r_drawsprites)           \
    X(r_drawspherelights) X(r_staticlod) X(r_ignore) X(r_nocull) X(r_showcull)        \
    X(r_novis) X(r_showcluster) X(r_speeds) X(r_verbose) X(r_logFile) X(r_debugSurface) \
    X(r_nobind) X(r_showtris) X(r_showsky) X(r_shownormals) X(r_showhbox)             \
    X(r_showstaticbboxes) X(r_clear) X(r_offsetfactor) X(r_offsetunits) X(r_drawBuffer) \
    X(r_lockpvs) X(r_noportals) X(r_entlightmap) X(r_entlight_scale) X(r_light_lines) \
    X(r_light_sun_line) X(r_light_showgrid) X(r_farplane) X(r_farplane_color)         \
    X(r_farplane_nocull) X(r_farplane_nofog) X(r_skyportal) X(r_skyportal_origin)     \
    X(r_showImages) X(r_showlod) X(r_showstaticlod) X(r_uselod) X(r_useglfog)         \
    X(r_lerpmodels) X(r_printShaders) X(r_lightmap) X(r_drawstaticdecals) X(cg_shadows) \
    X(r_maxpolys) X(r_maxpolyverts) X(r_maxtermarks) X(r_showportal) X(sys_cpuid)     \
    X(r_precacheimages) X(fps)

#define RENDER_CVAR_EXTERN(name) extern cvar_t *name;
RENDER_CVARS(RENDER_CVAR_EXTERN)
#undef RENDER_CVAR_EXTERN

/* ----------------------------------------------------- calls between modules */

// start-up and tables
void R_Init(void);
void GL_SetDefaultState(void);
void GL_CheckErrors(void);
void RE_Shutdown(qboolean destroyWindow);
void RE_BeginRegistration(glconfig_t *config);
void RE_EndRegistration(void);
int RE_SetVidMode(int mode);

// cvars and commands
void R_Register(void);
void R_CheckCvarRange(cvar_t *cv, float minVal, float maxVal, qboolean shouldBeIntegral);
void GfxInfo_f(void);
void R_ModeList_f(void);

// command queue and frame bracket
void *R_GetCommandBuffer(int bytes);
void R_IssueRenderCommands(qboolean runPerformanceCounters);
void R_SyncRenderThread(void);
void R_InitCommandBuffers(void);
void R_ShutdownCommandBuffers(void);
void R_PerformanceCounters(void);
void R_QueueSetColor(const float *rgba);
void R_QueueStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                       qhandle_t shader);
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void RE_SavePerformanceCounters(void);
// Queues a screenshot request; one asked for outside the frame bracket waits
// for the next frame's swap. False when it was dropped.
qboolean R_QueueScreenshot(const screenshotCommand_t *shot);

// back end
void RB_ExecuteRenderCommands(const void *data);
void RB_RenderThread(void);
void GL_Bind(image_t *image);
void GL_BindTwoUnits(image_t *image0, image_t *image1);
void GL_SelectTexture(int unit);
void GL_SetCullMode(int cullType);
void GL_TexEnv(int env);
void GL_State(uint32_t stateBits);
void RB_Begin2D(void);
void RB_ShowImages(void);
void Draw_StretchRaw(int x, int y, int w, int h, int cols, int rows, int client, const byte *data);
// GL_CLAMP, or GL_CLAMP_TO_EDGE with r_forceClampToEdge (GL_CLAMP blends
// in the border colour on some drivers).
int GL_ClampMode(void);
void RE_UploadScratchImage(int w, int h, int cols, int rows, const byte *data, int client, qboolean dirty);

// images
int R_ImageHash(const char *name);
image_t *R_CreateImage(const char *name, const byte *pic, int width, int height, qboolean mipmap,
                       int unused1, qboolean allowPicmip, int unused2, int unused3, int unused4,
                       int wrapClampModeX, int wrapClampModeY);
image_t *R_FindImageFile(const char *name, qboolean mipmap, qboolean allowPicmip, int force,
                         int wrapClampModeX, int wrapClampModeY);
void R_LoadImagePixels(const char *name, byte **pic, int *width, int *height);
void R_SetColorMappings(void);
void R_ColorShiftLightingBytes(const byte in[3], byte out[3]);
void GL_SetTextureFilter(const char *name);
void R_InitImages(void);
void R_DeleteTextures(void);
void R_InitFogTable(void);
float R_FogDensity(float s, float t);
void R_ApplyGammaTable(byte *buffer, int length);
int R_CountFrameTexels(void);
void R_ImageList_f(void);
void R_SkinList_f(void);
qhandle_t RE_RegisterSkin(const char *name);
// the CPU side of an upload, for tests and benchmarks
void R_ResampleTexture(const unsigned *in, int inwidth, int inheight, unsigned *out, int outwidth, int outheight);
void R_MipMap(byte *in, int width, int height);
// The current texture filters for mipmapped images.
extern int gl_filter_min, gl_filter_max;

// image files: each loader reads the file and decodes it; the decoders
// work on bytes in memory and are what the fuzz targets drive
void LoadTGA(const char *name, byte **pic, int *width, int *height);
void LoadBMP(const char *name, byte **pic, int *width, int *height);
void LoadPCXImage(const char *name, byte **pic, int *width, int *height);
void LoadJPG(const char *name, byte **pic, int *width, int *height);
void R_DecodeTGA(const byte *data, int length, const char *name, byte **pic, int *width, int *height);
void R_DecodeBMP(const byte *data, int length, const char *name, byte **pic, int *width, int *height);
void R_DecodePCX(const byte *data, int length, const char *name, byte **pic, int *width, int *height);
void R_DecodeJPG(const byte *data, int length, const char *name, byte **pic, int *width, int *height);
// JPEG writing for screenshots; returns the file's length in `out`
int R_EncodeJPG(const byte *rgb, int width, int height, int quality, byte **out);

// noise
void R_NoiseInit(void);
float R_Noise(float x, float y, float z, float t);
float R_NoiseLattice(int x, int y, int z, int t);

// screenshots
void R_ScreenShot_f(void);
void R_ScreenShotJPEG_f(void);
const void *RB_TakeScreenshotCmd(const void *data);
void R_ScreenshotFilename(int number, char *fileName);
void R_ScreenshotFilenameJPEG(int number, char *fileName);

// what the renderer's other files offer its start-up and back end
void R_InitShaders(void);
void R_ModelInit(void);
void R_ModelList_f(void);
void R_ShaderList_f(void);
void R_ClearFlares(void);
void RE_ClearScene(void);
void R_ToggleSmpFrame(void);
const void *RB_StretchPicCmd(const void *data);
const void *RB_DrawSurfsCmd(const void *data);
// Queues one view's sorted surfaces with the current scene and view.
void R_QueueDrawSurfaces(struct drawSurf_s *drawSurfs, int numDrawSurfs);
void RB_EndSurface(void);
