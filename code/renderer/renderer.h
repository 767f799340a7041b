// The renderer's face: every call the engine's other subsystems make of it. Only the debug
// polygon call exists yet: the collision model draws its debug patch
// through it, handed in as a function so the dedicated server links no
// renderer.
#pragma once

// Draws one polygon filled with colour (bit 0 red, bit 1 green, bit 2
// blue), then its outline in white; points holds numPoints x 3 floats.
void R_DebugSurfacePolygon(int color, int numPoints, float *points);
