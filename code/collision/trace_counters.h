// Per-frame counters of the collision model's work, shown and reset by the
// common frame under com_showtrace.
#pragma once

extern int c_traces;
extern int c_brush_traces;
extern int c_patch_traces;
extern int c_terrain_patch_traces;
extern int c_pointcontents;
