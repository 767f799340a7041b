// The sky iterator: the world's sky surfaces are clipped against the six
// box sides only to find which parts of the box show; the box and the cloud
// layers are then drawn over just those parts, at the far depth.
//
// Cloud coordinates depend only on the cloud height, so they are kept per
// height rather than in one set the last parsed shader overwrites, and are
// made with their own far distance so parsing a shader mid-frame never
// touches the view being built.
#include <cmath>
#include <cstring>

#include "renderer/shader.h"
#include "renderer/sky.h"
#include "renderer/tessellation.h"

/* ---------------------------------------------------------------- state */

#define SKY_CLOUD_SLOTS 8
// Only the stored params depend on this distance. In the cloud coordinates it cancels out, because
// p shrinks as the side vector grows.
#define SKY_CLOUD_ZFAR 1024.0f
#define SKY_SPHERE_RADIUS 4096.0f

// The ranges are rebuilt for each sky batch, with s at [0] and t at [1] and the box edges at -1
// and 1. The cloud tables outlast the batch.
static struct {
    float mins[6][2];
    float maxs[6][2];
    int polygonsAdded;
    skyClouds_t clouds[SKY_CLOUD_SLOTS];
    int numClouds;
    int nextCloud;  // the slot a new height takes once all are used
} sky;

/* ---------------------------------------------------------- side tables */

// Indexed by clip depth.
static const float s_clipNormals[6][3] = {{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1}};
// A component by number 1..3, negative for minus it; indexed by side.
static const int s_vecToSt[6][3] = {{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3}};
// Undoes s_vecToSt, so the two must change together. Side 0 reads s as -y/x and t as z/x; its row
// here puts the depth in x, -s in y and t in z.
static const int s_stToVec[6][3] = {{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3}};
// The far-box image of each side (images are in "rt bk lf ft up dn" order).
static const int s_sideImage[6] = {0, 2, 1, 3, 4, 5};

// Numbers start at 1 because zero has no sign: -2 gives -v[1], and a k of 0 would read before the
// array.
static float Component(const float *v, int k) { return k > 0 ? v[k - 1] : -v[-k - 1]; }

/* --------------------------------------------------------- side vectors */

void R_SkySideVector(float s, float t, int side, float zFar, float clampMin, float clampMax, vec3_t out, float st[2]) {
    // Keeps the corners inside the far distance: a zFar of 1750 gives a half side of 1000 and
    // corners about 1732 away.
    const float size = zFar / 1.75f;
    const float b[3] = {s * size, t * size, size};
    for (int j = 0; j < 3; j++) out[j] = Component(b, s_stToVec[side][j]);
    if (!st) return;
    float u = (s + 1) * 0.5f, v = (t + 1) * 0.5f;
    u = u < clampMin ? clampMin : u > clampMax ? clampMax : u;
    v = v < clampMin ? clampMin : v > clampMax ? clampMax : v;
    st[0] = u;
    // t grows upwards while the image coordinate grows downwards, so the top edge, t = 1, gets 0
    // before any clamping shows.
    st[1] = 1.0f - v;
}

/* ------------------------------------------------------ polygon clipping */

void R_SkyClearRanges(void) {
    for (int i = 0; i < 6; i++) {
        // The range starts inside out, so the first point sets both ends and a side no polygon
        // reaches fails the test in SideSteps.
        sky.mins[i][0] = sky.mins[i][1] = 9999;
        sky.maxs[i][0] = sky.maxs[i][1] = -9999;
    }
    sky.polygonsAdded = 0;
}

void R_SkyRange(int side, float mins[2], float maxs[2]) {
    mins[0] = sky.mins[side][0];
    mins[1] = sky.mins[side][1];
    maxs[0] = sky.maxs[side][0];
    maxs[1] = sky.maxs[side][1];
}

int R_SkyPolygonsAdded(void) { return sky.polygonsAdded; }

static void AddSkyPolygon(int numPoints, const vec3_t *points) {
    float sum[3] = {0, 0, 0};
    for (int i = 0; i < numPoints; i++)
        for (int j = 0; j < 3; j++) sum[j] += points[i][j];
    // After clipping the polygon belongs to one side, and the largest part of its summed points
    // tells which: a sum of (5, -9, 2) picks side 3. Ties fall through to the z sides.
    const float ax = fabsf(sum[0]), ay = fabsf(sum[1]), az = fabsf(sum[2]);
    int side;
    if (ax > ay && ax > az)
        side = sum[0] < 0 ? 1 : 0;
    else if (ay > ax && ay > az)
        side = sum[1] < 0 ? 3 : 2;
    else
        side = sum[2] < 0 ? 5 : 4;
    sky.polygonsAdded++;

    for (int i = 0; i < numPoints; i++) {
        const float depth = Component(points[i], s_vecToSt[side][2]);
        if (depth < 0.001f) continue;  // at the viewer: no direction to widen by
        // Dividing by depth projects the point onto the side: (100, -50, 25) on side 0 gives s =
        // 0.5 and t = 0.25.
        const float s = Component(points[i], s_vecToSt[side][0]) / depth;
        const float t = Component(points[i], s_vecToSt[side][1]) / depth;
        if (s < sky.mins[side][0]) sky.mins[side][0] = s;
        if (t < sky.mins[side][1]) sky.mins[side][1] = t;
        if (s > sky.maxs[side][0]) sky.maxs[side][0] = s;
        if (t > sky.maxs[side][1]) sky.maxs[side][1] = t;
    }
}

// Points are relative to the viewer, and each level cuts by one of six planes through the viewer
// along the box's edges. What is left after the sixth lies within a single side, as AddSkyPolygon
// needs. Start with depth 0.
void R_SkyClipPolygon(int numPoints, const vec3_t *points, int depth) {
    // Cutting a convex polygon gives a piece at most one point more than it had, so the spare two
    // keep the arrays below large enough.
    if (numPoints > SKY_MAX_CLIP_VERTS - 2) ri.Error(ERR_DROP, "ClipSkyPolygon: MAX_CLIP_VERTS");
    if (depth == 6) {
        AddSkyPolygon(numPoints, points);
        return;
    }
    const float *norm = s_clipNormals[depth];
    float dists[SKY_MAX_CLIP_VERTS];
    int sides[SKY_MAX_CLIP_VERTS];
    bool front = false, back = false;
    for (int i = 0; i < numPoints; i++) {
        const float d = points[i][0] * norm[0] + points[i][1] * norm[1] + points[i][2] * norm[2];
        dists[i] = d;
        if (d > 0.1f) {
            front = true;
            sides[i] = 0;
        } else if (d < -0.1f) {
            back = true;
            sides[i] = 1;
        } else {
            sides[i] = 2;
        }
    }
    // Points close to the plane count for neither side, so a polygon that only touches it passes
    // on whole.
    if (!front || !back) {
        R_SkyClipPolygon(numPoints, points, depth + 1);
        return;
    }

    vec3_t newPoints[2][SKY_MAX_CLIP_VERTS];
    int count[2] = {0, 0};
    for (int i = 0; i < numPoints; i++) {
        const int next = (i + 1) % numPoints;
        const float *p = points[i];
        // A point on the plane has side 2 and goes into both pieces.
        if (sides[i] != 1) memcpy(newPoints[0][count[0]++], p, sizeof(vec3_t));
        if (sides[i] != 0) memcpy(newPoints[1][count[1]++], p, sizeof(vec3_t));
        // A new point is needed only where the edge crosses from one side to the other; an end on
        // the plane is already in both pieces.
        if (sides[i] == 2 || sides[next] == 2 || sides[next] == sides[i]) continue;
        // The distances have opposite signs here, so the divisor is never zero. Distances of 3 and
        // -1 cut the edge at 3/4 of its length.
        const float frac = dists[i] / (dists[i] - dists[next]);
        for (int j = 0; j < 3; j++) {
            const float e = p[j] + frac * (points[next][j] - p[j]);
            newPoints[0][count[0]][j] = e;
            newPoints[1][count[1]][j] = e;
        }
        count[0]++;
        count[1]++;
    }
    R_SkyClipPolygon(count[0], newPoints[0], depth + 1);
    R_SkyClipPolygon(count[1], newPoints[1], depth + 1);
}

/* ------------------------------------------------------------- clouds */

static void MakeClouds(skyClouds_t *c, float height) {
    c->height = height;
    const float R = SKY_SPHERE_RADIUS, h = height;
    for (int side = 0; side < 6; side++) {
        for (int t = 0; t < SKY_GRID; t++) {
            for (int s = 0; s < SKY_GRID; s++) {
                vec3_t v;
                R_SkySideVector((s - SKY_HALF) / (float)SKY_HALF, (t - SKY_HALF) / (float)SKY_HALF, side,
                                SKY_CLOUD_ZFAR, 0, 1, v, nullptr);
                const double x = v[0], y = v[1], z = v[2];
                // Finds the p at which v * p meets a sphere of radius R + h whose centre lies R
                // below the viewer, by the quadratic formula with the positive root. Straight up
                // it reduces to p = h / z.
                const double root = z * z * R * R + 2 * x * x * R * h + x * x * h * h + 2 * y * y * R * h +
                                    y * y * h * h + 2 * z * z * R * h + z * z * h * h;
                const double p = (2 * sqrt(root) - 2 * z * R) / (2 * (x * x + y * y + z * z));
                // Adding R to z measures the hit from the sphere's centre, so after normalising q
                // is the direction from there.
                double q[3] = {x * p, y * p, z * p + R};
                const double len = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                for (double &e : q) e /= len;
                for (int k = 0; k < 2; k++) {
                    // Rounding can leave a component just past 1, where acos would give NaN.
                    const double a = q[k] < -1 ? -1 : q[k] > 1 ? 1 : q[k];
                    // The coordinates are angles in radians from the x and y axes; straight
                    // overhead both are about 1.57.
                    c->texCoords[side][t][s][k] = (float)acos(a);
                }
                c->params[side][t][s] = (float)p;
            }
        }
    }
}

// The pointer leads into the cache and holds its height only until the slot is reused. With all
// eight slots taken, the ninth height replaces the first, the tenth the second, and so on.
const skyClouds_t *R_SkyClouds(float cloudHeight) {
    if (cloudHeight == 0) cloudHeight = 512;
    for (int i = 0; i < sky.numClouds; i++)
        if (sky.clouds[i].height == cloudHeight) return &sky.clouds[i];
    int slot;
    if (sky.numClouds < SKY_CLOUD_SLOTS) {
        slot = sky.numClouds++;
    } else {
        slot = sky.nextCloud;
        sky.nextCloud = (sky.nextCloud + 1) % SKY_CLOUD_SLOTS;
    }
    MakeClouds(&sky.clouds[slot], cloudHeight);
    return &sky.clouds[slot];
}

// Makes the table ahead of drawing; the pointer is not needed, since R_SkyBuildClouds looks the
// height up again.
void R_InitSkyTexCoords(float cloudLayerHeight) { R_SkyClouds(cloudLayerHeight); }

/* ------------------------------------------------------ the box's grid */

// A side's visible range in subdivision steps; false when nothing shows.
static bool SideSteps(int side, int smin[2], int smax[2]) {
    float mins[2], maxs[2];
    for (int k = 0; k < 2; k++) {
        // Rounds outwards to whole grid steps so the drawn part covers all that shows: with 4
        // steps per half, a minimum of 0.3 becomes 0.25 and a maximum of 0.3 becomes 0.5.
        mins[k] = floorf(sky.mins[side][k] * SKY_HALF) / SKY_HALF;
        maxs[k] = ceilf(sky.maxs[side][k] * SKY_HALF) / SKY_HALF;
        if (mins[k] >= maxs[k]) return false;
    }
    for (int k = 0; k < 2; k++) {
        int lo = (int)(mins[k] * SKY_HALF), hi = (int)(maxs[k] * SKY_HALF);
        // The clipping tolerance can push a range slightly past the box edge; the clamp keeps the
        // steps inside the side and the cloud table.
        smin[k] = lo < -SKY_HALF ? -SKY_HALF : lo > SKY_HALF ? SKY_HALF : lo;
        smax[k] = hi < -SKY_HALF ? -SKY_HALF : hi > SKY_HALF ? SKY_HALF : hi;
    }
    return true;
}

bool R_SkyBuildClouds(float cloudHeight, int numStages, const vec3_t viewOrigin, float zFar) {
    // Empties the batch even when there are no clouds, so the sky surfaces' own triangles must
    // have been clipped before this call.
    tess.numVertexes = 0;
    tess.numIndexes = 0;
    if (cloudHeight == 0 || numStages <= 0) return false;
    const skyClouds_t *clouds = R_SkyClouds(cloudHeight);
    for (int side = 0; side < 5; side++) {  // no clouds below the horizon
        int smin[2], smax[2];
        if (!SideSteps(side, smin, smax)) continue;
        const int first = tess.numVertexes;
        // Both ends count: steps -2 to 3 make 6 columns of points and 5 quads across.
        const int cols = smax[0] - smin[0] + 1;
        for (int t = smin[1]; t <= smax[1]; t++) {
            for (int s = smin[0]; s <= smax[0]; s++) {
                if (tess.numVertexes >= SHADER_MAX_VERTEXES)
                    ri.Error(ERR_DROP, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()\n");
                vec3_t p;
                R_SkySideVector(s / (float)SKY_HALF, t / (float)SKY_HALF, side, zFar, 1 / 256.0f, 255 / 256.0f, p,
                                nullptr);
                float *xyz = tess.xyz[tess.numVertexes];
                // Side vectors start at the viewer, so the origin is added to put the vertices in
                // the same space as the surfaces that were clipped.
                for (int j = 0; j < 3; j++) xyz[j] = p[j] + viewOrigin[j];
                xyz[3] = 1;
                // Steps run from -SKY_HALF while the table starts at 0, the same shift MakeClouds
                // uses.
                const float *st = clouds->texCoords[side][t + SKY_HALF][s + SKY_HALF];
                tess.texCoords[tess.numVertexes][0][0] = st[0];
                tess.texCoords[tess.numVertexes][0][1] = st[1];
                tess.numVertexes++;
            }
        }
        const int rows = smax[1] - smin[1] + 1;
        for (int r = 0; r + 1 < rows; r++) {
            for (int c = 0; c + 1 < cols; c++) {
                // Here a is a grid point and b the one a row further. With 6 columns from vertex
                // 0, row 1 and column 2 give a = 8 and b = 14, and the triangles 8, 14, 9 and 14,
                // 15, 9.
                const uint32_t a = first + r * cols + c, b = first + (r + 1) * cols + c;
                const uint32_t quad[6] = {a, b, a + 1, b, b + 1, a + 1};
                for (uint32_t q : quad) tess.indexes[tess.numIndexes++] = q;
            }
        }
    }
    return tess.numIndexes > 0;
}

/* ------------------------------------------------------------- drawing */

static void DrawSkyBox(const shader_t *shader, float zFar) {
    for (int side = 0; side < 6; side++) {
        int smin[2], smax[2];
        if (!SideSteps(side, smin, smax)) continue;
        GL_Bind(shader->farBox[s_sideImage[side]]);
        // Each strip spans rows t and t + 1, so the last row starts none; the columns below run to
        // the last one inclusive.
        for (int t = smin[1]; t < smax[1]; t++) {
            glt.Begin(GL_TRIANGLE_STRIP);
            for (int s = smin[0]; s <= smax[0]; s++) {
                for (int row = t; row <= t + 1; row++) {
                    vec3_t p;
                    float st[2];
                    R_SkySideVector(s / (float)SKY_HALF, row / (float)SKY_HALF, side, zFar, 0, 1, p, st);
                    glt.TexCoord2fv(st);
                    glt.Vertex3fv(p);
                }
            }
            glt.End();
        }
    }
}

// The order matters: the batch's triangles are clipped first, since building the clouds overwrites
// them, and the box is drawn before the clouds that lie over it.
void RB_StageIteratorSky(void) {
    if (r_fastsky->integer) return;
    const float *origin = backEnd.viewParms.ori.origin;
    const float zFar = backEnd.viewParms.zFar;

    R_SkyClearRanges();
    for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
        vec3_t p[3];
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++) p[k][j] = tess.xyz[tess.indexes[i + k]][j] - origin[j];
        R_SkyClipPolygon(3, p, 0);
    }

    // A range of 0 to 0 puts the sky in front of everything, for inspection; 1 to 1 puts it at the
    // far end, behind the scene.
    if (r_showsky->integer)
        glt.DepthRange(0, 0);
    else
        glt.DepthRange(1, 1);

    shader_t *shader = tess.shader;
    if (shader->farBox[0] && shader->farBox[0] != tr.defaultImage) {
        const float c = tr.identityLight;
        glt.Color3f(c, c, c);
        glt.PushMatrix();
        GL_State(0);
        // DrawSkyBox places its vertices around zero, so the matrix moves the box to the viewer.
        // The clouds carry the origin in their vertices and are drawn after the pop.
        glt.Translatef(origin[0], origin[1], origin[2]);
        glt.DisableClientState(GL_COLOR_ARRAY);
        glt.DisableClientState(GL_TEXTURE_COORD_ARRAY);
        DrawSkyBox(shader, zFar);
        glt.PopMatrix();
    }

    if (R_SkyBuildClouds(shader->cloudHeight, shader->numUnfoggedPasses, origin, zFar)) RB_StageIteratorGeneric();

    // Without the full range back, later surfaces would all land at the sky's single depth.
    glt.DepthRange(0, 1);
    backEnd.skyRenderedThisView = qtrue;
}
