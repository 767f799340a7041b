// Debug polygons the collision model's debug display hands back while
// r_debugSurface is set: each is filled in its colour, then outlined in white
// so neighbouring surfaces stay apart.
#include "renderer/render_local.h"
#include "renderer/shader.h"

// the back end's polygon-mode state bit
#define GLS_POLYMODE_LINE 0x00001000u

/* -------------------------------------------------------------- polygon */

void R_DebugSurfacePolygon(int color, int numPoints, float *points) {
    if (numPoints < 3 || !points) return;
    GL_Bind(tr.whiteImage);
    GL_State(GLS_DEPTHMASK_TRUE);
    glt.Color3f((float)(color & 1), (float)((color >> 1) & 1), (float)((color >> 2) & 1));
    glt.Begin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) glt.Vertex3fv(points + 3 * i);
    glt.End();

    // the outline is drawn in front of the fill
    GL_State(GLS_POLYMODE_LINE);
    glt.DepthRange(0, 0);
    glt.Color3f(1, 1, 1);
    glt.Begin(GL_POLYGON);
    for (int i = 0; i < numPoints; i++) glt.Vertex3fv(points + 3 * i);
    glt.End();
    glt.DepthRange(0, 1);
}
