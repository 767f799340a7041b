// The back end's batch of surfaces and what draws it: the one tessellation
// buffer `tess`, the bracket that begins and ends a batch, the stage
// iterators that turn a shader's stages into GL draws, the calculations
// they run on the batch (waves, deforms, colour and coordinate generators)
// and the immediate vertex stream the 2D calls write through.
//
// Everything here runs on the back end's thread, or on the main thread
// after a sync; nothing locks.
#pragma once

#include <cstdint>

#include "renderer/shader.h"

/* --------------------------------------------------------------- limits */

#define SHADER_MAX_VERTEXES 2048
#define SHADER_MAX_INDEXES (6 * SHADER_MAX_VERTEXES)
#define TESS_MAX_STAGES 8

/* ------------------------------------------------------------ the batch */

typedef float tessVec4_t[4];
typedef float tessVec2_t[2];

typedef struct shaderCommands_s {
    uint32_t indexes[SHADER_MAX_INDEXES];
    alignas(16) tessVec4_t xyz[SHADER_MAX_VERTEXES];  // handed to GL with stride 16
    alignas(16) tessVec4_t normal[SHADER_MAX_VERTEXES];
    tessVec2_t texCoords[SHADER_MAX_VERTEXES][2];  // [0] texture, [1] lightmap
    byte vertexColors[SHADER_MAX_VERTEXES][4];
    int vertexDlightBits[SHADER_MAX_VERTEXES];

    byte colors[SHADER_MAX_VERTEXES][4];              // the current stage's colours
    tessVec2_t texcoords[2][SHADER_MAX_VERTEXES];     // and its two bundles' coordinates
    byte constantColor255[SHADER_MAX_VERTEXES][4];

    shader_t *shader;
    float shaderTime;
    int fogNum;
    int dlightBits;
    int dlightMap;

    int numIndexes;
    int numVertexes;

    int numPasses;
    void (*currentStageIteratorFunc)(void);
    shaderStage_t **xstages;
    int unused;
    int vertexColorsValid;
} shaderCommands_t;

extern shaderCommands_t tess;

// Counters of the strip builder, beside the back end's own.
typedef struct {
    int c_stripBegins;
    int c_stripVertexes;
} tessCounters_t;
extern tessCounters_t tessCounters;

// Set by the draw loop: subtracted from the scene time for noMerge shaders.
extern float rb_batchTimeOffset;

// What the calculations read of the entity being drawn, in its own space;
// null while no entity is current (2D, or before the scene sets one).
typedef struct {
    byte shaderRGBA[4];
    float shaderTexCoord[2];
    float origin[3];
    float axis[3][3];
    qboolean nonNormalizedAxes;
    qboolean isWorld;
    float lightDir[3];
    float ambientLight[3];
    float directedLight[3];
    int ambientLightInt;  // four bytes, packed
    float modelMatrix[16];
} tessEntity_t;
extern tessEntity_t *rb_entity;

// The viewer as the calculations see it: origin in the current entity's
// space, axes in the world's.
typedef struct {
    float viewOrigin[3];
    float worldOrigin[3];
    float axis[3][3];
    qboolean isMirror;
    qboolean isPortal;
} tessView_t;
extern tessView_t rb_view;

// The scene's dynamic lights, their origins already in the current
// entity's space; bit n of tess.dlightBits is light n.
#define TESS_MAX_DLIGHTS 32
typedef struct {
    float transformed[3];
    float radius;
    float color[3];
    qboolean additive;
} tessDlight_t;
extern tessDlight_t rb_dlights[TESS_MAX_DLIGHTS];
extern int rb_numDlights;

// The batch's fog volume, read by the fog pass and fog coordinates.
typedef struct {
    byte color[4];
    float tcScale;
    qboolean hasSurface;
    float surface[4];  // normal and distance, in the world
} tessFog_t;
extern tessFog_t rb_fog;
// Starts at 0 and nothing changes it.
extern float rb_skyAlpha;

void RB_InitTessellation(void);
void RB_BeginSurface(shader_t *shader);
void RB_EndSurface(void);
// Ends and restarts the batch when `verts` more vertices or `indexes` more
// indexes would not fit; a surface larger than a whole batch is a drop error.
void RB_CheckOverflow(int verts, int indexes);

void R_DrawElements(int numIndexes, const uint32_t *indexes);
void R_BindAnimatedImage(textureBundle_t *bundle);
// The colours and coordinates one stage draws with, into tess.colors and
// tess.texcoords.
void ComputeColors(shaderStage_t *stage);
void ComputeTexCoords(shaderStage_t *stage);

// Four vertices and two triangles at origin spanning +-left and +-up.
void RB_AddQuadStampExt(const float origin[3], const float left[3], const float up[3], const byte color[4], float s1,
                        float t1, float s2, float t2);
void RB_AddQuadStamp(const float origin[3], const float left[3], const float up[3], const byte color[4]);

/* --------------------------------------------------------- calculations */

float *TableForFunc(int func);
float EvalWaveForm(const waveForm_t *wf);
float EvalWaveFormClamped(const waveForm_t *wf);
void RB_DeformTessGeometry(void);

void RB_CalcWaveColor(const waveForm_t *wf, byte (*colors)[4], const byte *constantColor);
void RB_CalcWaveAlpha(const waveForm_t *wf, byte (*colors)[4]);
void RB_CalcDiffuseColor(byte (*colors)[4]);
void RB_CalcSpecularAlpha(const float lightOrigin[3], byte (*colors)[4]);
void RB_CalcEnvironmentTexCoords(float (*st)[2]);
void RB_CalcFogTexCoords(float (*st)[2]);
void RB_CalcTransformTexCoords(const float matrix[2][2], const float translate[2], float (*st)[2]);
void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float (*st)[2]);
void RB_CalcScrollTexCoords(const float speed[2], float (*st)[2]);
void RB_CalcScaleTexCoords(const float scale[2], float (*st)[2]);
void RB_CalcStretchTexCoords(const waveForm_t *wf, float (*st)[2]);
void RB_CalcRotateTexCoords(float degsPerSecond, float (*st)[2]);
void GlobalVectorToLocal(const float world[3], float local[3]);

/* -------------------------------------------------------- vertex stream */

void RB_StreamBegin(shader_t *shader);
void RB_StreamColor4f(float r, float g, float b, float a);
void RB_StreamColor3f(float r, float g, float b);
void RB_StreamColor3fv(const float *rgb);
void RB_StreamColor4ubv(const byte *rgba);
void RB_StreamTexCoord2f(float s, float t);
void RB_StreamTexCoord2fv(const float *st);
void RB_StreamVertex3f(float x, float y, float z);
void RB_StreamVertex3fv(const float *xyz);
void RB_StreamVertex2f(float x, float y);
void RB_StreamMarkStrip(void);
// Returns the number of triangles the strip added.
int RB_StreamEndStrip(void);
void RB_StreamEndStripSurface(void);

// The shader a handle names: 0 and unknown handles give the default shader.
int RE_GetShaderWidth(qhandle_t handle);
int RE_GetShaderHeight(qhandle_t handle);
// The image a 2D call sizes itself by: the first stage's first image, or
// the default image for a shader without one.
image_t *R_ShaderSizeImage(shader_t *shader);

/* -------------------------------------------------------------- exports */

// Fill the export slots of the 2D calls, the fonts and the image sizes.
void R_Fill2DExports(refexport_t *re);

/* -------------------------------------------------------------- shadows */

// The stencil-shadow batch, drawn by the shadow code (shadows.h).
void RB_ShadowTessEnd(void);
