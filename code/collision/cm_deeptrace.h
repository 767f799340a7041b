// Hit-location traces: a segment against a skeletal character's body, as
// 19 locations of one or two spheres placed on named bones. The bone
// places come from the game module (its export EntityTagOrientation) and
// the debug circles go back to it (its export DebugCircle); the server
// hands both over once the module is loaded.
#pragma once

#include "core/types.h"
#include "public/game_public.h"
#include "public/trace.h"

#define HITLOC_COUNT 19
// What a trace through the grown bounds that touches no sphere reports.
#define HITLOC_MISS_ENTITY 1023
#define HITLOC_MISS_LOCATION (-2)
// How far the bounds grow before the spheres are tried.
#define HITLOC_BOUNDS_GROWTH 40.0f

typedef orientation_t (*CM_TagOrientation_t)(gentity_t *ent, int tag);
typedef void (*CM_DebugCircle_t)(const float *centre, float radius, float r, float g, float b, float alpha,
                                 qboolean horizontal);

// Null hooks: no bone places (nothing but the bounds can be hit) and no
// debug drawing.
void CM_SetDeepTraceHooks(CM_TagOrientation_t tagOrientation, CM_DebugCircle_t debugCircle);

// Fills `result` with the trace of the point segment start..end (world
// coordinates) against `ent`: a miss of the grown bounds or of every
// sphere gives fraction 1, endpos the end, entity 1023 and location -2; a
// hit names the entity's number and the location.
void CM_DeepTrace(trace_t *result, const vec3_t start, const vec3_t end, int mask, gentity_t *ent);
// The form for a running trace over many entities: traces into a record
// of its own and replaces `running` only with a hit nearer than it holds.
// Returns whether it did.
qboolean CM_DeepTraceClip(trace_t *running, const vec3_t start, const vec3_t end, int mask, gentity_t *ent);

// Whether the model names any bone of the table: only such models are
// worth a hit-location trace (any other would never be hit by one).
qboolean CM_HasHitLocations(const struct dtiki_s *tiki);

// The sphere test in the entity's frame: fills `result->fraction` (within
// 0..1) on a hit. A zero-length segment is a position test.
qboolean CM_TraceThroughHitSphere(trace_t *result, float radius, const vec3_t centre, const vec3_t start,
                                  const vec3_t end);

// The table for the game module: the bone name of a location and its
// first or second sphere (radius and offset, 3 floats). Outside 0..18:
// no name, radius 8 and a zero offset.
const char *CM_GetHitLocationInfo(int location, float *radius, float *offset);
const char *CM_GetHitLocationInfoSecondary(int location, float *radius, float *offset);
