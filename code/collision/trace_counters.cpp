// Definitions of the collision work counters (see trace_counters.h).
#include "collision/trace_counters.h"

int c_traces;
int c_brush_traces;
int c_patch_traces;
int c_terrain_patch_traces;
int c_pointcontents;
