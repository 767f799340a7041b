// The render command records the front end queues and the back end runs,
// and the front end's scene they carry.
#pragma once

#include "renderer/render_images.h"
#include "renderer/renderer.h"
#include "renderer/views.h"

#define MAX_RENDER_COMMANDS 0x40000

// Scene flags of the view definition the back end tests.
#define RDF_HYPERSPACE 4

typedef enum {
    RCMD_END = 0,
    RCMD_SET_COLOR,
    RCMD_STRETCH_PIC,
    RCMD_DRAW_SURFACES,
    RCMD_DRAW_BUFFER,
    RCMD_SWAP_BUFFERS,
    RCMD_SCREENSHOT
} renderCommand_t;

typedef struct {
    // 4 bytes past the end are kept for the swap record alone, so a full
    // list still shows its frame
    byte cmds[MAX_RENDER_COMMANDS + 4];
    int used;
} renderCommandList_t;

// The front end's current scene.
typedef struct trRefdef_s {
    int x, y, width, height;
    float fov_x, fov_y;
    vec3_t vieworg;
    vec3_t viewaxis[3];
    int time;
    int rdflags;
    byte areamask[REF_MAX_MAP_AREA_BYTES];
    qboolean areamaskModified;
    float floatTime;  // seconds

    int numDrawSurfs;
    struct drawSurf_s *drawSurfs;
    int num_entities;
    struct trRefEntity_s *entities;
    int num_dlights;
    struct dlight_s *dlights;
    int numPolys;
    struct srfPoly_s *polys;
} trRefdef_t;

// Records are laid end to end at any multiple of 4 bytes, so none may ask
// for more alignment than that.
#pragma pack(push, 4)
typedef struct {
    int32_t commandId;
    float color[4];
} setColorCommand_t;

typedef struct {
    int32_t commandId;
    struct shader_s *shader;
    float x, y, w, h;
    float s1, t1, s2, t2;
} stretchPicCommand_t;

// One view's sorted surfaces, with copies of its scene and camera: the
// front end moves on to the next scene before the back end draws this one.
typedef struct {
    int32_t commandId;
    struct drawSurf_s *drawSurfs;
    int32_t numDrawSurfs;
    trRefdef_t refdef;
    viewParms_t viewParms;
} drawSurfsCommand_t;

typedef struct {
    int32_t commandId;
    int32_t buffer;
} drawBufferCommand_t;

typedef struct {
    int32_t commandId;
} swapBuffersCommand_t;

// Each request carries its own name: two shots in one frame keep theirs.
typedef struct {
    int32_t commandId;
    int32_t x, y, width, height;
    int32_t jpeg;
    char fileName[RENDER_PATH];
} screenshotCommand_t;
#pragma pack(pop)

typedef struct {
    renderCommandList_t commands;
    byte *polys;      // records of the scene, sized by the r_max* cvars
    byte *polyVerts;
} backEndData_t;
