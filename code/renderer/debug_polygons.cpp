// Debug polygons the collision model's debug display hands back while
// r_debugSurface is set: each view asks for them, and each is filled in its
// colour, then outlined in white so neighbouring surfaces stay apart. Both
// passes add (blend one/one) so overlapping surfaces show through.
#include "renderer/render_local.h"
#include "renderer/shader.h"

// the back end's state bits: polygon mode, and blend one/one
#define GLS_POLYMODE_LINE 0x00001000u
#define GLS_BLEND_ONE_ONE 0x00000022u

/* ----------------------------------------------------------------- view */

void R_DebugGraphics(void) {
    if (!r_debugSurface || !r_debugSurface->integer || !ri.CM_DrawDebugSurface) return;
    // drawn straight to GL, after what the back end has queued
    R_SyncRenderThread();
    GL_Bind(tr.whiteImage);
    GL_SetCullMode(0);
    ri.CM_DrawDebugSurface(R_DebugSurfacePolygon);
}

/* -------------------------------------------------------------- polygon */

void R_DebugSurfacePolygon(int color, int numPoints, float *points) {
    if (numPoints < 3 || !points) return;
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEPTHMASK_TRUE | GLS_BLEND_ONE_ONE);
    glt.Color3f((float)(color & 1), (float)((color >> 1) & 1), (float)((color >> 2) & 1));
    glt.Begin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) glt.Vertex3fv(points + 3 * i);
    glt.End();

    // the outline is drawn in front of the fill
    GL_State(GLS_DEPTHMASK_TRUE | GLS_POLYMODE_LINE | GLS_BLEND_ONE_ONE);
    glt.DepthRange(0, 0);
    glt.Color3f(1, 1, 1);
    glt.Begin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) glt.Vertex3fv(points + 3 * i);
    glt.End();
    glt.DepthRange(0, 1);
}
