// Static models: the map's props (TIKI models that never animate), baked
// once at map start into model-space vertex arrays and lit by the colours
// the map stores for every vertex. Each view culls them and adds one draw
// surface per model surface; the back end copies the baked vertices.
#pragma once

#include <cstdint>

#include "renderer/views.h"
#include "renderer/world.h"

struct skelSurface_s;

#define MAX_STATIC_MODELS_SURFS 8192

// One added surface of a static model, for the back end.
typedef struct {
    int32_t surfaceType;  // SF_TIKI_STATIC
    int32_t ofsStaticData;  // vertices of the model's surfaces before it
    struct skelSurface_s *surface;
    int32_t meshNum;
} staticSurface_t;

/* ------------------------------------------------------------ map start */

// Loads, registers and bakes every static model of the world, and scales
// its colours by the overbright factor.
void R_StaticModelsPerMapStart(bspWorld_t *world);
// The path a map's model name is loaded under.
void R_StaticModelPath(const char *name, char *out, int size);
// Each RGBA colour times 1 << shift, scaled back as a whole (hue kept)
// when a channel passes 255.
void R_ScaleStaticModelColors(byte *colors, int count, int shift);

/* ------------------------------------------------------------ front end */

void R_AddStaticModelSurfaces(void);
void R_RotateForStaticModel(const staticModel_t *model, const viewParms_t *view, orientationr_t *ori);

/* ------------------------------------------------------------- back end */

// Makes static model `index` of the world current for RB_StaticMesh and
// sets its orientation; false (the world's orientation kept) for a number
// the world does not have.
bool RB_BeginStaticModel(int index, const viewParms_t *view, orientationr_t *ori);
// RB_StaticMesh, the surface routine, is in the surface table's header.
