// Lighting of scene entities: an ambient colour, a directed colour and a
// light direction per entity, from the map's light grid and the scene's
// dynamic lights. Models are lit from these three values, never per world
// vertex, so the work is once per entity per scene.
#pragma once

#include "renderer/scene.h"

// The loaded world's light grid: 8 bytes per cell, x fastest, then y,
// then z: ambient rgb, directed rgb, longitude, latitude (0-255 a turn).
typedef struct {
    vec3_t origin;
    vec3_t inverseSize;
    int bounds[3];  // cells per axis
    const byte *data;
    vec3_t sunDirection;  // the light direction when there is no grid
} lightGrid_t;

extern lightGrid_t rlg;

void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent);
void R_SetupEntityLightingGrid(trRefEntity_t *ent);
void R_TransformDlights(int count, dlight_t *dl, const vec3_t origin, const vec3_t axis[3]);
// 0 without a grid; otherwise 1 with the grid's lighting at the point.
int R_LightForPoint(const vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
