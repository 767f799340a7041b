// The renderer as the engine's other subsystems see it: the entry
// `GetRefAPI`, its two tables of function pointers and the GL configuration
// record it reports, plus the few direct calls other subsystems make. The
// tables are plain structs whose slot order is an interface shared with the
// client and the client-game module, so nothing here may be reordered.
#pragma once

#include "core/types.h"
#include "public/entity_state.h"

// Draws one polygon filled with colour (bit 0 red, bit 1 green, bit 2
// blue), then its outline in white; points holds numPoints x 3 floats.
void R_DebugSurfacePolygon(int color, int numPoints, float *points);

/* ------------------------------------------------------- scene records */

// What the client-game module hands the renderer each frame. The layouts
// are an interface with compiled modules: fields are never moved, and the
// words marked unused are kept so the offsets stay.

#define REF_MAX_FRAMEINFOS 16
#define REF_MAX_SURFACES 32

// reType
#define RT_MODEL 0
#define RT_SPRITE 1
#define RT_BEAM 2
#define RT_PORTALSURFACE 3

// renderfx bits the renderer reads
#define RF_THIRD_PERSON 0x1
#define RF_FIRST_PERSON 0x2
#define RF_CUSTOMSHADERPASS 0x10000
#define RF_LIGHTING_ORIGIN 0x80000

// refEntity_t surfaces[] flags
#define MDL_SURFACE_SKINOFFSET_BIT0 0x1
#define MDL_SURFACE_SKINOFFSET_BIT1 0x2
#define MDL_SURFACE_NODRAW 0x4
#define MDL_SURFACE_CROSSFADE_SKINS 0x40

// entityNumber of an entity with no game entity (no cached pose)
#define ENTITYNUM_NONE_RENDER 1023

// rdflags
#define RDF_NOWORLDMODEL 0x1

typedef struct refEntity_s {
    int32_t reType;
    int32_t renderfx;
    qhandle_t hModel;
    int32_t unused12;
    vec3_t lightingOrigin;
    int32_t unused28;
    vec3_t axis[3];  // forward, left, up
    int32_t nonNormalizedAxes;
    vec3_t origin;
    frameInfo_t frameInfo[REF_MAX_FRAMEINFOS];
    float actionWeight;
    int32_t unused280;
    float scale;
    vec3_t oldorigin;  // beam end; a portal's camera point
    int32_t skinNum;   // a portal's camera roll in degrees
    qhandle_t customShader;
    byte shaderRGBA[4];
    float shaderTexCoord[2];
    float shaderTime;
    int32_t entityNumber;
    byte surfaces[REF_MAX_SURFACES];
    byte unused360[8];
    int *bone_tag;
    vec4_t *bone_quat;
    byte unused384[16];
    struct dtiki_s *tiki;
    int32_t bonestart;  // set by the renderer
    int32_t morphstart;
    int32_t hasMorph;
    float radius;    // sprite
    float rotation;  // sprite, degrees
    int32_t unused428;
} refEntity_t;

typedef struct polyVert_s {
    vec3_t xyz;
    float st[2];
    byte modulate[4];
} polyVert_t;

#define REF_MAX_MAP_AREA_BYTES 32

typedef struct refdef_s {
    int32_t x, y, width, height;  // y from the top of the window
    float fov_x, fov_y;
    vec3_t vieworg;
    vec3_t viewaxis[3];
    int32_t time;  // milliseconds
    int32_t rdflags;
    byte areamask[REF_MAX_MAP_AREA_BYTES];  // set bits are not visible
} refdef_t;

/* ---------------------------------------------------------------- tables */

#define REF_API_VERSION 14

// Records of the renderer's scene calls, passed through the tables by
// pointer only.
struct refEntity_s;
struct refdef_s;
struct polyVert_s;
struct markFragment_s;
struct orientation_s;
struct dtiki_s;
struct skelAnimFrame_s;

// What the driver reported when the window opened; copied whole to the
// client and on to the client-game module, so its layout is fixed.
typedef struct {
    char renderer_string[2048];
    char vendor_string[2048];
    char version_string[2048];
    char extensions_string[4096];
    int32_t maxTextureSize;
    int32_t maxActiveTextures;
    int32_t colorBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t driverType;    // 0 system library, 1 stand-alone, 2 3Dfx
    int32_t hardwareType;  // 0 generic, 1 voodoo, 2 riva128, 3 rage pro, 4 permedia2
    int32_t deviceSupportsGamma;
    int32_t textureCompression;
    int32_t textureEnvAddAvailable;
    int32_t vidWidth;  // 0: no window yet
    int32_t vidHeight;
    float windowAspect;
    int32_t displayFrequency;
    int32_t isFullscreen;
    int32_t stereoEnabled;
    int32_t smpActive;
    int32_t reserved[5];
} glconfig_t;

// Engine services the client hands the renderer (53 slots).
typedef struct {
    void (*Printf)(int printLevel, const char *fmt, ...);
    void (*Error)(int errorLevel, const char *fmt, ...);  // does not return
    int (*Milliseconds)(void);
    void *unused3;
    void (*LevelFree)(void);
    void *(*LevelAlloc)(int size);
    void *(*TempMalloc)(int size);
    void (*TempFree)(void *ptr);
    void *(*Malloc)(int size);
    void (*Free)(void *ptr);
    void (*FreeAll)(void);
    struct cvar_s *(*Cvar_Get)(const char *name, const char *value, int flags);
    void (*Cvar_Set)(const char *name, const char *value);
    void (*Cvar_SetDefault)(const char *name, const char *value);
    void (*Cmd_AddCommand)(const char *name, void (*cmd)(void));
    void (*Cmd_RemoveCommand)(const char *name);
    int (*Cmd_Argc)(void);
    const char *(*Cmd_Argv)(int i);
    void (*Cmd_ExecuteText)(int exec_when, const char *text);
    void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));
    int (*FS_OpenFile)(const char *qpath, fileHandle_t *file, qboolean uniqueFILE);
    int (*FS_Read)(void *buffer, int len, fileHandle_t f);
    void (*FS_CloseFile)(fileHandle_t f);
    int (*FS_Seek)(fileHandle_t f, long offset, int origin);
    int (*FS_FileIsInPAK)(const char *name, int *checksum);
    int (*FS_ReadFile)(const char *name, void **buf);
    int (*FS_ReadFileEx)(const char *name, void **buf, qboolean quiet);
    void (*FS_FreeFile)(void *buf);
    char **(*FS_ListFiles)(const char *name, const char *extension, int *numfilesfound);
    void (*FS_FreeFileList)(char **filelist);
    int (*FS_WriteFile)(const char *qpath, const void *buffer, int size);
    qboolean (*FS_FileExists)(const char *file);
    void *CM_BoxTrace;
    void *CM_TerrainSquareType;
    void *CM_EntityString;
    void *CM_MapTime;
    void *CG_Export16;
    void *CG_Export17;
    void *CG_Export18;
    int (*CG_ModelRegistered)(struct dtiki_s *tiki, struct refEntity_s *ent);
    void (*CG_ModelFreed)(struct dtiki_s *tiki);
    void *SetRendererInfo;
    void **DebugLines;
    int *numDebugLines;
    void **DebugStrings;
    int *numDebugStrings;
    void (*TIKI_TagOrientation)(struct dtiki_s *tiki, int entnum, int tag, float scale, vec3_t origin,
                                vec3_t axis[3]);
    qboolean (*TIKI_IsOnGround)(struct dtiki_s *tiki, int entnum, int tag, float height);
    void (*SetPose)(class Skeletor *skel, const frameInfo_t *frames, const int *tags, const float (*quats)[4],
                    float actionWeight);
    void *(*TIKI_Alloc)(int size);
    float (*TIKI_GetRadius)(struct dtiki_s *tiki, int entnum, float scale);
    float (*TIKI_GetCentroidRadius)(struct dtiki_s *tiki, int entnum, float scale, vec3_t centre);
    void (*TIKI_GetFrame)(struct dtiki_s *tiki, int entnum, struct SkelPoseFrame *out);
} refimport_t;

// What the renderer offers back (66 slots; 8, 30 and 53 stay null).
typedef struct {
    void (*Shutdown)(qboolean destroyWindow);
    void (*BeginRegistration)(glconfig_t *config);
    qhandle_t (*RegisterPersistentModel)(const char *name);
    qhandle_t (*RegisterEffectModel)(const char *name, const vec3_t origin, const vec3_t *axis);
    qhandle_t (*RegisterTransientModel)(const char *name);
    void (*FreeTransientModel)(qhandle_t model);
    qhandle_t (*RegisterShader)(const char *name);
    qhandle_t (*RegisterShaderNoMip)(const char *name);
    void *slot8;
    void (*EndRegistration)(void);
    void (*FreeModels)(void);
    void (*SetWorldVisData)(const byte *vis);
    void (*LoadWorld)(const char *name);
    void (*Stub13)(void);
    int (*Stub14)(void);
    void (*ClearScene)(void);
    void (*AddRefEntityToScene)(const struct refEntity_s *ent);
    void (*Stub17)(void);
    int (*AddPolyToScene)(qhandle_t shader, int numVerts, const struct polyVert_s *verts, int numPolys);
    void (*Stub19)(void);
    void (*AddLightToScene)(const vec3_t origin, float intensity, float r, float g, float b, int type);
    void (*RenderScene)(const struct refdef_s *fd);
    struct refEntity_s *(*GetRenderEntity)(int entityNumber);
    void (*SavePerformanceCounters)(void);
    void (*SetColor)(const float *rgba);
    void (*Set2DWindow)(int x, int y, int w, int h, float left, float right, float bottom, float top,
                        float n, float f);
    void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                           qhandle_t shader);
    void (*DrawTilePic)(float x, float y, float w, float h, qhandle_t shader);
    void (*DrawTilePicOffset)(float x, float y, float w, float h, qhandle_t shader, int offsetX, int offsetY);
    void (*DrawTrianglePic)(const vec2_t points[3], const vec2_t texCoords[3], qhandle_t shader);
    void *slot30;
    // Null data draws the frame of the last call again, with no upload.
    void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, int client, const byte *data);
    void (*DebugLine)(const vec3_t start, const vec3_t end, float r, float g, float b, float alpha);
    void (*DrawBox)(float x, float y, float w, float h);
    void (*AddBox)(float x, float y, float w, float h);
    void (*BeginFrame)(int stereoFrame);
    void (*Scissor)(int x, int y, int w, int h);
    void (*DrawLineLoop)(const vec2_t *points, int count, int stippleFactor, int stippleMask);
    void (*EndFrame)(int *frontEndMsec, int *backEndMsec);
    int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
                         vec3_t pointBuffer, int maxFragments, struct markFragment_s *fragmentBuffer);
    int (*Stub40)(void);
    void (*Stub41)(void);
    void (*Stub42)(void);
    void (*Stub43)(void);
    int (*Stub44)(void);
    void (*ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);
    float (*ModelRadius)(qhandle_t model);
    struct dtiki_s *(*GetModelTiki)(qhandle_t model);
    void (*DrawString)(const void *font, const char *text, float x, float y, int maxLen, qboolean virtualScreen);
    float (*GetFontHeight)(const void *font);
    float (*GetFontStringWidth)(const void *font, const char *text);
    void *(*LoadFont)(const char *name);
    void (*Stub52)(void);
    void *slot53;
    void (*Stub54)(void);
    void (*Stub55)(void);
    float (*Noise)(float x, float y, float z, float t);
    int (*SetMode)(int mode);
    void (*Stub58)(void);
    int (*GetShaderWidth)(qhandle_t shader);
    int (*GetShaderHeight)(qhandle_t shader);
    int (*Stub61)(void);
    void (*ForceUpdatePose)(struct refEntity_s *model);
    struct orientation_s (*TIKI_Orientation)(struct refEntity_s *model, int tagNum);
    qboolean (*TIKI_IsOnGround)(struct refEntity_s *model, int tagNum, float threshold);
    void (*SetFrameNumber)(int frameNumber);
} refexport_t;

// Returns the export table, or null when apiVersion is not REF_API_VERSION.
refexport_t *GetRefAPI(int apiVersion, refimport_t *rimp);

// Whether an image of exactly this name is loaded (the client UI asks).
qboolean R_ImageExists(const char *name);

// The size of video mode `mode` (-1: the r_custom* cvars); 0 when there is
// none. The platform asks when it opens the window.
qboolean R_GetModeInfo(int *width, int *height, float *windowAspect, int mode);
