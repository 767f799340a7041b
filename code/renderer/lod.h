// Level of detail: the screen-size metric of a bounding sphere and the
// detail count a mesh's curve gives for it.
#pragma once

#include "renderer/render_local.h"

// Floats of a mesh's detail record: the metric range (high, low), five
// curve points (x, y), then intercept, slope and start of each of the four
// segments between them.
#define LOD_RECORD_FLOATS 24

// |radius| x (100 / fovX) / distance from the viewer; the distance is
// taken as at least LOD_MIN_DISTANCE so a sphere at the eye stays finite.
#define LOD_MIN_DISTANCE 1.0f
float R_LodMetric(const vec3_t origin, float radius);

// The curve's detail count at `metric`, capped by r_lodcap (r_lodviewmodelcap
// for a view model) and scaled by r_lodscale; full detail with r_uselod 0.
int R_CalcLod(const float lod[LOD_RECORD_FLOATS], float metric, qboolean viewModel);

struct skelModelHeader_s;

// The LOD editing tool on one mesh: with lod_save 1, saves the mesh's
// record beside it ("<mesh>.lod", lod_save back to 0); on a new lod_mesh,
// loads the record into the lod_ sliders; then writes the sliders' curve
// back into the record and returns its detail count at `metric`. 0 for a
// mesh without a record.
int R_LodTool(struct skelModelHeader_s *mesh, float metric);
