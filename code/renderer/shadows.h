// Stencil shadows: a model surface drawn a second time with the stencil
// shadow shader becomes a shadow volume in the stencil buffer (its
// silhouette pushed away from the entity's light), and one pass after the
// view's surfaces darkens every stencilled pixel.
#pragma once

// Batches larger than this cast no shadow: the extruded copies go into
// the batch's own position array after the vertices.
#define SHADOW_MAX_VERTEXES 1023
#define SHADOW_EXTRUDE 512.0f
#define SHADOW_MAX_EDGES 32

// The batch in `tess`, of the stencil-shadow shader, into the stencil
// buffer (its counts are left to the caller).
void RB_ShadowTessEnd(void);
// Darkens the stencilled pixels of the view (with cg_shadows 2).
void RB_ShadowFinish(void);
