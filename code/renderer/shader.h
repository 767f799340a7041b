// The shader records: what a registered shader is (stages, texture
// bundles, waves, deforms, texture modifications, colour and alpha
// generators) and the calls of the shader manager that finds, makes and
// hands them out.
//
// The records are shared by the script parser and registration (which
// fill them) and the back end's stage iterators and calculations (which
// read them), so they live here rather than in either module. Numbers
// stored in them are the script language's codes; the enums below name
// them. Changes here are additive only: the back end is written against
// this layout.
#pragma once

#include <cstdint>

#include "renderer/render_local.h"
#include "renderer/views.h"

/* ---------------------------------------------------------------- limits */

#define MAX_SHADERS 16384
#define MAX_SHADER_STAGES 8
#define NUM_TEXTURE_BUNDLES 2
#define MAX_IMAGE_ANIMATIONS 8
#define TR_MAX_TEXMODS 4
#define MAX_SHADER_DEFORMS 3
#define SHADER_HASH_SIZE 8192
#define MAX_SHADER_FILES 4096


/* ---------------------------------------------------------------- codes */

// Lightmap indexes below 0 (0 and up name a world lightmap).
enum {
    LIGHTMAP_2D = -4,          // pictures and UI
    LIGHTMAP_BY_VERTEX = -3,   // lit by vertex colours
    LIGHTMAP_WHITEIMAGE = -2,  // white image under the texture
    LIGHTMAP_NONE = -1         // lit by the light grid
};

typedef enum {
    GF_NONE = 0,
    GF_SIN = 1,
    GF_SQUARE = 2,
    GF_TRIANGLE = 3,
    GF_SAWTOOTH = 4,
    GF_INVERSE_SAWTOOTH = 5,
    GF_NOISE = 6
} genFunc_t;

typedef enum {
    CGEN_BAD = 0,
    CGEN_IDENTITY_LIGHTING = 1,
    CGEN_IDENTITY = 2,
    CGEN_ENTITY = 3,
    CGEN_ONE_MINUS_ENTITY = 4,
    CGEN_EXACT_VERTEX = 5,
    CGEN_VERTEX = 6,
    CGEN_ONE_MINUS_VERTEX = 7,
    CGEN_WAVEFORM = 8,
    CGEN_MULTIPLY_BY_WAVEFORM = 9,  // wave times the constant colour
    CGEN_LIGHTING_GRID = 10,
    CGEN_LIGHTING_SPHERICAL = 11,
    CGEN_CONST = 12,
    CGEN_13 = 13,
    CGEN_2D_COLOR = 14,  // the back end's current 2D colour
    CGEN_15 = 15         // counts as spherical lighting
} colorGen_t;

typedef enum {
    AGEN_IDENTITY = 0,  // not set
    AGEN_SKIP = 1,
    AGEN_ENTITY = 2,
    AGEN_ONE_MINUS_ENTITY = 3,
    AGEN_VERTEX = 4,
    AGEN_ONE_MINUS_VERTEX = 5,
    AGEN_LIGHTING_SPECULAR = 6,
    AGEN_WAVEFORM = 7,
    AGEN_PORTAL = 8,
    AGEN_DOT = 10,
    AGEN_ONE_MINUS_DOT = 11,
    AGEN_CONST = 12,
    AGEN_GLOBAL = 13,  // the back end's current 2D alpha
    AGEN_SKYALPHA = 14,
    AGEN_ONE_MINUS_SKYALPHA = 15,
    AGEN_SCOORD = 16,
    AGEN_TCOORD = 17,
    AGEN_DIST_FADE = 18,
    AGEN_ONE_MINUS_DIST_FADE = 19,
    AGEN_DOT_VIEW = 20,
    AGEN_ONE_MINUS_DOT_VIEW = 21
} alphaGen_t;

typedef enum {
    TCGEN_BAD = 0,
    TCGEN_IDENTITY = 1,  // all zero
    TCGEN_LIGHTMAP = 2,
    TCGEN_TEXTURE = 3,
    TCGEN_ENVIRONMENT_MAPPED = 4,
    TCGEN_VECTOR = 5,
    TCGEN_ENVIRONMENT_MODEL = 6,
    TCGEN_SUN_REFLECTION = 7,
    TCGEN_FOG = 8
} texCoordGen_t;

typedef enum {
    TMOD_NONE = 0,  // ends a bundle's list
    TMOD_TRANSFORM = 1,
    TMOD_TURBULENT = 2,
    TMOD_SCROLL = 3,
    TMOD_SCALE = 4,
    TMOD_STRETCH = 5,
    TMOD_ROTATE = 6,
    TMOD_ENTITY_TRANSLATE = 7
} texMod_t;

typedef enum {
    DEFORM_NONE = 0,
    DEFORM_WAVE = 1,
    DEFORM_NORMALS = 2,
    DEFORM_BULGE = 3,
    DEFORM_MOVE = 4,
    DEFORM_AUTOSPRITE = 5,
    DEFORM_AUTOSPRITE2 = 6,
    DEFORM_LIGHTGLOW = 7,
    DEFORM_FLAP_S = 8,
    DEFORM_FLAP_T = 9
} deform_t;

// Sort values, floats as the shader keeps them (so they compare with its
// sort without conversions); any other number a script gives is kept.
constexpr float SS_BAD = 0;
constexpr float SS_PORTAL = 1;
constexpr float SS_PORTALSKY = 2;
constexpr float SS_ENVIRONMENT = 3;  // sky
constexpr float SS_OPAQUE = 4;
constexpr float SS_DECAL = 5;
constexpr float SS_SEE_THROUGH = 6;
constexpr float SS_BANNER = 7;
constexpr float SS_UNDERWATER = 8;
constexpr float SS_BLEND0 = 9;   // first blended
constexpr float SS_BLEND1 = 10;  // additive
constexpr float SS_STENCIL_SHADOW = 14;
constexpr float SS_NEAREST = 16;

typedef enum { CT_FRONT_SIDED = 0, CT_BACK_SIDED = 1, CT_TWO_SIDED = 2 } cullType_t;

typedef enum { FP_NONE = 0, FP_EQUAL = 1, FP_LE = 2 } fogPass_t;

typedef enum {
    SPRITE_PARALLEL = 0,
    SPRITE_PARALLEL_ORIENTED = 1,
    SPRITE_ORIENTED = 2,
    SPRITE_PARALLEL_UPRIGHT = 3
} spriteOrientation_t;

// Multitexture modes: the GL texture environments.
#define GL_MODULATE_MODE 0x2100
#define GL_DECAL_MODE 0x2101
#define GL_ADD_MODE 0x104

// Stage state bits (the back end's GL state word).
#define GLS_SRCBLEND_ZERO 0x1
#define GLS_SRCBLEND_ONE 0x2
#define GLS_SRCBLEND_DST_COLOR 0x3
#define GLS_SRCBLEND_ONE_MINUS_DST_COLOR 0x4
#define GLS_SRCBLEND_SRC_ALPHA 0x5
#define GLS_SRCBLEND_ONE_MINUS_SRC_ALPHA 0x6
#define GLS_SRCBLEND_DST_ALPHA 0x7
#define GLS_SRCBLEND_ONE_MINUS_DST_ALPHA 0x8
#define GLS_SRCBLEND_ALPHA_SATURATE 0x9
#define GLS_SRCBLEND_BITS 0xF
#define GLS_DSTBLEND_ZERO 0x10
#define GLS_DSTBLEND_ONE 0x20
#define GLS_DSTBLEND_SRC_COLOR 0x30
#define GLS_DSTBLEND_ONE_MINUS_SRC_COLOR 0x40
#define GLS_DSTBLEND_SRC_ALPHA 0x50
#define GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA 0x60
#define GLS_DSTBLEND_DST_ALPHA 0x70
#define GLS_DSTBLEND_ONE_MINUS_DST_ALPHA 0x80
#define GLS_DSTBLEND_BITS 0xF0
#define GLS_DEPTHMASK_TRUE 0x100
#define GLS_DEPTHTEST_DISABLE 0x400
#define GLS_DEPTHFUNC_EQUAL 0x20000
#define GLS_ATEST_GT_0 0x10000000
#define GLS_ATEST_LT_80 0x20000000
#define GLS_ATEST_GE_80 0x40000000
#define GLS_ATEST_BITS 0x70000000

// Surface and content flags the shader manager itself tests.
#define SURF_HINT 0x100
#define CONTENTS_FOG 0x40

/* --------------------------------------------------------------- records */

typedef struct {
    int32_t func;  // genFunc_t
    float base;
    float amplitude;
    float phase;
    float frequency;
} waveForm_t;

typedef struct {
    int32_t type;  // texMod_t
    waveForm_t wave;
    float matrix[2][2];
    float translate[2];
    float scale[2];
    float scroll[2];
    float rotateSpeed;
} texModInfo_t;

typedef struct {
    image_t *image[MAX_IMAGE_ANIMATIONS];
    int32_t numImageAnimations;
    float imageAnimationSpeed;  // frames per second
    int32_t tcGen;              // texCoordGen_t
    vec3_t tcGenVectors[2];
    int32_t numTexMods;
    texModInfo_t *texMods;
    int32_t isLightmap;
} textureBundle_t;

typedef struct {
    int32_t active;
    textureBundle_t bundle[NUM_TEXTURE_BUNDLES];
    int32_t multitextureEnv;  // 0, GL_MODULATE_MODE or GL_ADD_MODE
    waveForm_t rgbWave;
    int32_t rgbGen;  // colorGen_t
    waveForm_t alphaWave;
    int32_t alphaGen;  // alphaGen_t
    uint32_t stateBits;
    int32_t noMipMaps;
    int32_t noPicMip;
    int32_t force32bit;
    float alphaMin;  // range of the dot, view-dot and coordinate generators
    float alphaMax;
    byte constantColor[4];
    byte alphaConstMax;  // coordinate alpha, defaults 255 and 0
    byte alphaConstMin;
    // A stage vector no script keyword sets; the specular alpha reads it.
    vec3_t specOrigin;
} shaderStage_t;

typedef struct {
    int32_t deformation;  // deform_t
    vec3_t moveVector;
    waveForm_t deformationWave;
    float deformationSpread;
    // bulge width, height, speed; flap minimum and maximum in the first two
    float bulgeWidth;
    float bulgeHeight;
    float bulgeSpeed;
} deformStage_t;

// A fog volume's colour and the depth at which it becomes opaque.
typedef struct {
    vec3_t color;
    float depthForOpaque;
} fogParms_t;

struct shader_s;
// Draws the batch in `tess` through the shader's stages.
typedef void (*stageIterator_t)(void);

typedef struct shader_s {
    char name[RENDER_PATH];
    int32_t lightmapIndex;
    int32_t index;        // the handle: registration order
    int32_t sortedIndex;  // into the sort key
    float sort;           // SS_*, or a script's own number
    int32_t defaultShader;
    int32_t explicitlyDefined;
    int32_t surfaceFlags;
    int32_t contentFlags;
    int32_t entityMergable;
    int32_t isSky;
    float cloudHeight;
    image_t *farBox[6];
    image_t *nearBox[6];
    int32_t spriteOrientation;  // spriteOrientation_t
    float spriteScale;
    int32_t isPortalSky;
    float fadeStart;  // distance fade, both 256 by default
    float fadeEnd;
    float portalRange;
    int32_t cullType;  // cullType_t
    int32_t polygonOffset;
    int32_t fogPass;  // fogPass_t
    int32_t needsNormal;
    int32_t needsST1;
    int32_t needsST2;
    int32_t needsColor;
    int32_t numDeforms;
    deformStage_t deforms[MAX_SHADER_DEFORMS];
    int32_t numUnfoggedPasses;  // active stages
    shaderStage_t *unfoggedStages[MAX_SHADER_STAGES];
    int32_t needsLGrid;
    int32_t needsLSpherical;
    int32_t flags;  // bit 0: noMerge
    stageIterator_t optimalStageIteratorFunc;
    float clampTime;
    float timeOffset;
    struct shader_s *next;  // older variant of the same name
    fogParms_t fogParms;    // "fogparms"; zero without it
} shader_t;

#define SHADER_NOMERGE 1


/* ----------------------------------------------------- stage iterators */

// Chosen per shader when it is finished, called by the back end's batch.
// The sky iterator is in sky.cpp.
void RB_StageIteratorGeneric(void);
void RB_StageIteratorLightmappedMultitexture(void);
void RB_StageIteratorVertexLitTexturedUnfogged(void);
void RB_StageIteratorSky(void);

/* ------------------------------------------------------- shader manager */

// Reads every script, enters its names and makes the internal shaders.
void R_InitShaders(void);
// Empties every variant chain and re-creates the internal, static and
// flare shaders (also at every registration sequence).
void R_SetupShaders(void);
// Never null: a shader that cannot be made is the default shader.
shader_t *R_FindShader(const char *name, int lightmapIndex, qboolean mipRawImage, qboolean picmip,
                       qboolean wrapx, qboolean wrapy);
shader_t *R_GetShaderByHandle(qhandle_t hShader);
qhandle_t RE_RegisterShader(const char *name);
qhandle_t RE_RegisterShaderNoMip(const char *name);
void R_ShaderList_f(void);
// Replaces the script text with these texts, joined as files listed in
// this order would be, and enters their shader names.
void R_SetShaderText(const char *const *texts, const int *lengths, int count);
// Calls fn with the name of every shader that has script text, in the
// order the names were entered.
void R_ForEachShaderName(void (*fn)(const char *name));
// Frees the joined text and its records (not called at shutdown).
void R_FreeShaderText(void);

shader_t *R_DefaultShader(void);
shader_t *R_ShadowShader(void);
shader_t *R_FlareShader(void);
int R_NumShaders(void);
shader_t *R_SortedShader(int sortedIndex);

// The world's lightmaps, for lightmap indexes 0 and up; the world loader
// hands them over (none until then).
void R_SetShaderLightmaps(image_t **lightmaps, int count);

// The name hash of the shader text (8192 buckets).
int R_ShaderNameHash(const char *name);

/* --------------------------------------------------------- script parser */

// A shader under construction: the record, its eight stages, a block of
// texture modifications per stage (shared by the stage's two bundles while
// parsing) and the shader-wide flags the stages copy as they begin.
typedef struct {
    shader_t shader;
    shaderStage_t stages[MAX_SHADER_STAGES];
    texModInfo_t texMods[MAX_SHADER_STAGES][TR_MAX_TEXMODS];
    int32_t noMipMaps;
    int32_t noPicMip;
    int32_t force32bit;
    // set by "z7map_sun"
    int32_t hasSun;
    vec3_t sunLight;
    vec3_t sunDirection;
} shaderBuild_t;

// Clears the record for a new shader of this name and lightmap index.
void R_ClearShaderBuild(shaderBuild_t *build, const char *name, int lightmapIndex);
// Parses the body that follows a shader's name in the script text; false
// when the shader must become the default one. Warnings go to the
// developer print.
qboolean R_ParseShader(const char **text, shaderBuild_t *build);
// The image a stage's "$lightmap" takes for this lightmap index.
image_t *R_ShaderLightmapImage(int lightmapIndex);

// Makes the sky's cloud coordinates for a cloud height (kept per height).
void R_InitSkyTexCoords(float cloudLayerHeight);
