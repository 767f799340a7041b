// The two scene records the sample client-game module hands the renderer
// through its import slots 76 and 88: the view and one entity. A module
// builds against the module-facing headers only, so it spells out the
// layouts it relies on, word for word; a test holds them against the
// renderer's own.
#pragma once

// Include after cgame_public.h, which brings the shared types and frameInfo_t.

#define CG_REF_MAX_FRAMEINFOS 16
#define CG_REF_MAX_SURFACES 32
#define CG_REF_MAX_AREA_BYTES 32

typedef struct {
    int32_t reType;  // 0: a model
    int32_t renderfx;
    qhandle_t hModel;
    int32_t unused12;
    vec3_t lightingOrigin;
    int32_t unused28;
    vec3_t axis[3];  // forward, left, up
    int32_t nonNormalizedAxes;
    vec3_t origin;
    frameInfo_t frameInfo[CG_REF_MAX_FRAMEINFOS];
    float actionWeight;
    int32_t unused280;
    float scale;
    vec3_t oldorigin;
    int32_t skinNum;
    qhandle_t customShader;
    byte shaderRGBA[4];
    float shaderTexCoord[2];
    float shaderTime;
    int32_t entityNumber;
    byte surfaces[CG_REF_MAX_SURFACES];
    byte unused360[8];
    int *bone_tag;
    vec4_t *bone_quat;
    byte unused384[16];
    void *tiki;
    int32_t bonestart;
    int32_t morphstart;
    int32_t hasMorph;
    float radius;
    float rotation;
    int32_t unused428;
} cgRefEntity_t;

typedef struct {
    int32_t x, y, width, height;  // y from the top of the window
    float fov_x, fov_y;
    vec3_t vieworg;
    vec3_t viewaxis[3];
    int32_t time;
    int32_t rdflags;
    byte areamask[CG_REF_MAX_AREA_BYTES];
} cgRefdef_t;

// What the module reads of the GL configuration (import slot 114): the four
// strings come first, then the integers, of which it needs the video size.
typedef struct {
    char renderer_string[2048];
    char vendor_string[2048];
    char version_string[2048];
    char extensions_string[4096];
    int32_t ints[10];
    int32_t vidWidth;
    int32_t vidHeight;
    float windowAspect;
    int32_t rest[9];
} cgGlconfig_t;
