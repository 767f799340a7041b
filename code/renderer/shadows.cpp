// Stencil shadows. A shadow batch is a closed mesh in its entity's space:
// every vertex gets a copy pushed SHADOW_EXTRUDE units away from the
// entity's light, and each silhouette edge (an edge of a triangle facing
// the light whose neighbour across it does not) becomes a quad from the
// edge to its copy. The quads are drawn twice into the stencil buffer
// only, counting up on the faces turned to the viewer and down on the
// others, so a pixel stays non-zero where the scene lies inside a volume.
// The finish pass multiplies those pixels by a grey.
//
// The finish quad is drawn under its own orthographic set-up: a quad at a
// fixed depth under the view's projection would fall behind the near
// plane once r_znear is large.
#include <cstring>

#include "renderer/render_local.h"
#include "renderer/shader.h"
#include "renderer/shadows.h"
#include "renderer/tessellation.h"

/* ---------------------------------------------------------------- state */

typedef struct {
    int other;  // the edge's far vertex
    int facing;  // its triangle faces the light
} shadowEdge_t;

static struct {
    shadowEdge_t edges[SHADOW_MAX_VERTEXES][SHADOW_MAX_EDGES];
    int numEdges[SHADOW_MAX_VERTEXES];
} sd;

/* ---------------------------------------------------------------- edges */

static void AddEdge(int i, int j, int facing) {
    const int c = sd.numEdges[i];
    if (c == SHADOW_MAX_EDGES) return;  // further edges of this vertex are dropped
    sd.edges[i][c].other = j;
    sd.edges[i][c].facing = facing;
    sd.numEdges[i]++;
}

static void RenderShadowEdges(void) {
    const int n = tess.numVertexes;
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < sd.numEdges[i]; k++) {
            if (!sd.edges[i][k].facing) continue;
            const int j = sd.edges[i][k].other;
            // an edge both of whose triangles face the light is inside
            int back = 0;
            for (int m = 0; m < sd.numEdges[j]; m++)
                if (sd.edges[j][m].other == i && sd.edges[j][m].facing) back++;
            if (back) continue;
            glt.Begin(GL_TRIANGLE_STRIP);
            glt.Vertex3fv(tess.xyz[i]);
            glt.Vertex3fv(tess.xyz[i + n]);
            glt.Vertex3fv(tess.xyz[j]);
            glt.Vertex3fv(tess.xyz[j + n]);
            glt.End();
        }
    }
}

/* ---------------------------------------------------------------- batch */

void RB_ShadowTessEnd(void) {
    const int n = tess.numVertexes;
    if (n > SHADOW_MAX_VERTEXES || glConfig.stencilBits < 4 || !rb_entity) return;
    // triangles are outside input (model files): one that names a vertex
    // past the batch casts nothing
    for (int i = 0; i < tess.numIndexes; i++)
        if (tess.indexes[i] >= (uint32_t)n) return;
    const float *light = rb_entity->lightDir;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) tess.xyz[i + n][k] = tess.xyz[i][k] - light[k] * SHADOW_EXTRUDE;

    memset(sd.numEdges, 0, sizeof(int) * (size_t)n);
    for (int t = 0; t + 2 < tess.numIndexes; t += 3) {
        const int a = (int)tess.indexes[t], b = (int)tess.indexes[t + 1], c = (int)tess.indexes[t + 2];
        float d1[3], d2[3], normal[3];
        for (int k = 0; k < 3; k++) {
            d1[k] = tess.xyz[b][k] - tess.xyz[a][k];
            d2[k] = tess.xyz[c][k] - tess.xyz[a][k];
        }
        normal[0] = d1[1] * d2[2] - d1[2] * d2[1];
        normal[1] = d1[2] * d2[0] - d1[0] * d2[2];
        normal[2] = d1[0] * d2[1] - d1[1] * d2[0];
        const int facing = normal[0] * light[0] + normal[1] * light[1] + normal[2] * light[2] > 0;
        AddEdge(a, b, facing);
        AddEdge(b, c, facing);
        AddEdge(c, a, facing);
    }

    GL_Bind(tr.whiteImage);
    glt.Enable(GL_CULL_FACE);
    GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
    glt.Color3f(0.2f, 0.2f, 0.2f);
    glt.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glt.Enable(GL_STENCIL_TEST);
    glt.StencilFunc(GL_ALWAYS, 1, 255);

    // a mirror reverses which faces turn to the viewer
    const bool mirror = backEnd.viewParms.isMirror != 0;
    glt.CullFace(mirror ? GL_FRONT : GL_BACK);
    glt.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    RenderShadowEdges();
    glt.CullFace(mirror ? GL_BACK : GL_FRONT);
    glt.StencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    RenderShadowEdges();
    // the cull mode was set behind the cache's back
    glState.faceCulling = -1;

    glt.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // left on, the decrement would count down under every later surface
    // of the view and erase shadows beneath them; the finish turns it on
    glt.Disable(GL_STENCIL_TEST);
}

/* --------------------------------------------------------------- finish */

void RB_ShadowFinish(void) {
    if (cg_shadows->integer != 2 || glConfig.stencilBits < 4) return;
    glt.Enable(GL_STENCIL_TEST);
    glt.StencilFunc(GL_NOTEQUAL, 0, 255);
    glt.Disable(GL_CLIP_PLANE0);
    GL_SetCullMode(CT_TWO_SIDED);
    GL_Bind(tr.whiteImage);

    glt.MatrixMode(GL_PROJECTION);
    glt.PushMatrix();
    glt.LoadIdentity();
    glt.Ortho(-100, 100, -100, 100, -1, 1);
    glt.MatrixMode(GL_MODELVIEW);
    glt.PushMatrix();
    glt.LoadIdentity();

    glt.Color3f(0.6f, 0.6f, 0.6f);
    GL_State(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO | GLS_DEPTHMASK_TRUE | GLS_DEPTHTEST_DISABLE);
    glt.Begin(GL_QUADS);
    glt.Vertex3f(-100, 100, 0);
    glt.Vertex3f(100, 100, 0);
    glt.Vertex3f(100, -100, 0);
    glt.Vertex3f(-100, -100, 0);
    glt.End();

    glt.PopMatrix();
    glt.MatrixMode(GL_PROJECTION);
    glt.PopMatrix();
    glt.MatrixMode(GL_MODELVIEW);
    glt.Color4f(1, 1, 1, 1);
    glt.Disable(GL_STENCIL_TEST);
}
