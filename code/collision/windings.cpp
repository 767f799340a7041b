// Windings: convex polygons in 3-D space for the patch collision builder.
//
// Each winding is one zeroed zone block holding its point count and points,
// so a copy is one allocation and a free is one call. A freed block is
// marked before it goes back, which turns a second free into a clear fatal
// error instead of a corrupted heap. Points within the caller's epsilon of a
// plane count as on it; a clip that leaves no point in front leaves nothing,
// even when every point lies on the plane, so a plane a facet lies flat in
// never passes for one of its bounds.
#include "collision/windings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/zone.h"

/* ------------------------------------------------------ private helpers */

static size_t WindingBytes(int points) { return sizeof(winding_t) + sizeof(vec3_t) * (size_t)points; }

// Side of every point of w against the plane, with the counts per side.
static void ClassifyPoints(const winding_t *w, const vec3_t normal, vec_t dist, vec_t epsilon,
                           vec_t *dists, int *sides, int counts[3]) {
    // The three counts let callers settle the uncut cases before they build anything. The SIDE_
    // values index counts, so the three used here must stay within 0 to 2.
    counts[0] = counts[1] = counts[2] = 0;
    for (int i = 0; i < w->numPoints; i++) {
        const vec_t d = DotProduct(w->p[i], normal) - dist;
        dists[i] = d;
        sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
        counts[sides[i]]++;
    }
    // The first point's entry is repeated past the end, so the edge loops can read sides[i + 1]
    // for the last point without wrapping. This takes one slot more than the winding has points.
    sides[w->numPoints] = sides[0];
    dists[w->numPoints] = dists[0];
}

// The point where the edge p1-p2 crosses the plane; axial planes give their
// own coordinate exactly, so clipped edges stay on the grid.
static void CrossingPoint(const vec3_t p1, const vec3_t p2, vec_t d1, vec_t d2,
                          const vec3_t normal, vec_t dist, vec3_t mid) {
    // Callers come here only when the ends lie strictly on opposite sides, so d1 - d2 cannot be
    // zero. With d1 = 6 and d2 = -2, t is 0.75, three quarters of the way to p2.
    const vec_t t = d1 / (d1 - d2);
    for (int j = 0; j < 3; j++) {
        // With a normal of (0, 0, -1) and dist -64 the plane is z = 64, hence the negated dist in
        // the second case.
        if (normal[j] == 1)
            mid[j] = dist;
        else if (normal[j] == -1)
            mid[j] = -dist;
        else
            mid[j] = p1[j] + t * (p2[j] - p1[j]);
    }
}

static void AddPoint(winding_t *w, int maxPoints, const vec3_t p) {
    // Two separate limits: maxPoints is the room allocated in w, while MAX_POINTS_ON_WINDING is
    // what the fixed stack arrays of the clipping functions can take.
    if (w->numPoints >= maxPoints) Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
    if (w->numPoints >= MAX_POINTS_ON_WINDING)
        Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    VectorCopy(p, w->p[w->numPoints]);
    w->numPoints++;
}

/* ----------------------------------------------------------- allocation */

winding_t *AllocWinding(int points) {
    // The argument is only a capacity and is not stored. The count starts at zero, so the caller
    // must set numPoints or grow it through AddPoint.
    winding_t *w = (winding_t *)Z_Malloc(WindingBytes(points));
    memset(w, 0, WindingBytes(points));
    return w;
}

// Takes ownership of w, which must not be null because its count is read first.
void FreeWinding(winding_t *w) {
    if ((unsigned)w->numPoints == WINDING_FREED)
        Com_Error(ERR_FATAL, "FreeWinding: freed a freed winding");
    w->numPoints = (int)WINDING_FREED;
    Z_Free(w);
}

// The copy is sized by the points in use, so spare room in the source is not carried over and
// nothing can be appended to the result.
winding_t *CopyWinding(const winding_t *w) {
    winding_t *c = AllocWinding(w->numPoints);
    memcpy(c, w, WindingBytes(w->numPoints));
    return c;
}

// Reversing the order turns the polygon to face the other way: WindingPlane on the result gives
// the opposite normal. The source stays with the caller.
winding_t *ReverseWinding(const winding_t *w) {
    winding_t *c = AllocWinding(w->numPoints);
    for (int i = 0; i < w->numPoints; i++) VectorCopy(w->p[w->numPoints - 1 - i], c->p[i]);
    c->numPoints = w->numPoints;
    return c;
}

/* --------------------------------------------------- making and cutting */

winding_t *BaseWindingForPlane(const vec3_t normal, vec_t dist) {
    // Finds the normal's largest component; on a tie the earlier axis stays. The start value is
    // below any absolute value, so axis remains -1 only when no component compares as a number.
    int axis = -1;
    vec_t best = -WINDING_WORLD_EXTENT;
    for (int i = 0; i < 3; i++) {
        const vec_t v = fabsf(normal[i]);
        if (v > best) {
            best = v;
            axis = i;
        }
    }
    if (axis == -1) Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");

    // The helper axis is z unless the normal leans mostly along z, then x. That keeps it well away
    // from parallel to the normal, so the projection below leaves a vector long enough to
    // normalize.
    vec3_t up = {0, 0, 0};
    if (axis == 2)
        up[0] = 1;
    else
        up[2] = 1;
    // Removes the part of up that runs along the normal. For normal (0.6, 0, 0.8), up is (1, 0, 0)
    // and v is 0.6, giving (0.64, 0, -0.48), which normalizes to (0.8, 0, -0.6), perpendicular to
    // the normal. This needs a unit normal, as does org below.
    const vec_t v = DotProduct(up, normal);
    VectorMultiplyAdd(up, -v, normal, up);
    VectorNormalize(up);

    vec3_t org, right;
    VectorScale(normal, dist, org);
    CrossProduct(up, normal, right);
    VectorScale(up, WINDING_WORLD_EXTENT, up);
    VectorScale(right, WINDING_WORLD_EXTENT, right);

    // The corners run clockwise seen from the side the normal points to. WindingPlane relies on
    // that order to give back the same normal.
    winding_t *w = AllocWinding(4);
    for (int i = 0; i < 3; i++) {
        w->p[0][i] = org[i] - right[i] + up[i];
        w->p[1][i] = org[i] + right[i] + up[i];
        w->p[2][i] = org[i] + right[i] - up[i];
        w->p[3][i] = org[i] - right[i] - up[i];
    }
    w->numPoints = 4;
    return w;
}

// Keeps the part in front of the plane and owns *inout throughout: the block is left as it is,
// replaced by a new one, or freed and set to null. Other pointers to the old block must not be
// used afterwards.
void ClipWinding(winding_t **inout, const vec3_t normal, vec_t dist, vec_t epsilon) {
    winding_t *in = *inout;
    vec_t dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3];
    // Must come before the classification, which writes into the fixed arrays above.
    if (in->numPoints > MAX_POINTS_ON_WINDING)
        Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    ClassifyPoints(in, normal, dist, epsilon, dists, sides, counts);

    if (!counts[SIDE_FRONT]) {
        FreeWinding(in);
        *inout = nullptr;
        return;
    }
    if (!counts[SIDE_BACK]) return;

    // A plane cuts a convex polygon at most twice and at least one point is lost, so the result
    // grows by one point at most. The rest is slack for shapes that rounding has left slightly
    // non-convex.
    const int maxPoints = in->numPoints + 4;
    winding_t *out = AllocWinding(maxPoints);
    // With sides front, front, back, back, the loop emits p0, p1, the crossing of edge 1-2 and the
    // crossing of edge 3-0: four points in the original order.
    for (int i = 0; i < in->numPoints; i++) {
        const float *p1 = in->p[i];
        // A point on the plane is itself the cut, so an edge that starts or ends there gets no
        // computed crossing; adding one would give a near duplicate.
        if (sides[i] == SIDE_ON) {
            AddPoint(out, maxPoints, p1);
            continue;
        }
        if (sides[i] == SIDE_FRONT) AddPoint(out, maxPoints, p1);
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;
        vec3_t mid;
        CrossingPoint(p1, in->p[(i + 1) % in->numPoints], dists[i], dists[i + 1], normal, dist,
                      mid);
        AddPoint(out, maxPoints, mid);
    }
    // Freed only now, since p1 pointed into this block during the loop.
    FreeWinding(in);
    *inout = out;
}

// Unlike ClipWinding, this leaves the input alone. The caller still owns it, and also owns
// whichever of the two results are not null.
void SplitWinding(const winding_t *in, const vec3_t normal, vec_t dist, vec_t epsilon,
                  winding_t **front, winding_t **back) {
    vec_t dists[MAX_POINTS_ON_WINDING + 4];
    int sides[MAX_POINTS_ON_WINDING + 4];
    int counts[3];
    if (in->numPoints > MAX_POINTS_ON_WINDING)
        Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    ClassifyPoints(in, normal, dist, epsilon, dists, sides, counts);

    *front = *back = nullptr;
    // Tested first, so a winding lying wholly on the plane is returned as the back piece with no
    // front.
    if (!counts[SIDE_FRONT]) {
        *back = CopyWinding(in);
        return;
    }
    if (!counts[SIDE_BACK]) {
        *front = CopyWinding(in);
        return;
    }

    const int maxPoints = in->numPoints + 4;
    winding_t *f = AllocWinding(maxPoints), *b = AllocWinding(maxPoints);
    *front = f;
    *back = b;
    for (int i = 0; i < in->numPoints; i++) {
        const float *p1 = in->p[i];
        if (sides[i] == SIDE_ON) {
            AddPoint(f, maxPoints, p1);
            AddPoint(b, maxPoints, p1);
            continue;
        }
        // Points on the plane and computed crossings go to both pieces, so the two share identical
        // vertices along the cut and no gap opens between them.
        AddPoint(sides[i] == SIDE_FRONT ? f : b, maxPoints, p1);
        if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i]) continue;
        vec3_t mid;
        CrossingPoint(p1, in->p[(i + 1) % in->numPoints], dists[i], dists[i + 1], normal, dist,
                      mid);
        AddPoint(f, maxPoints, mid);
        AddPoint(b, maxPoints, mid);
    }
}

// Consumes the input and returns a separate block even when nothing was cut, or null when no point
// is more than 0.1 in front.
winding_t *ClipWindingFront(winding_t *in, const vec3_t normal, vec_t dist) {
    winding_t *front, *back;
    SplitWinding(in, normal, dist, 0.1f, &front, &back);
    FreeWinding(in);
    if (back) FreeWinding(back);
    return front;
}

/* ------------------------------------------------------------- measures */

void WindingBounds(const winding_t *w, vec3_t mins, vec3_t maxs) {
    // The box starts inside out so that the first point sets both ends. An empty winding leaves
    // mins greater than maxs.
    for (int i = 0; i < 3; i++) {
        mins[i] = WINDING_WORLD_EXTENT;
        maxs[i] = -WINDING_WORLD_EXTENT;
    }
    for (int i = 0; i < w->numPoints; i++) {
        for (int j = 0; j < 3; j++) {
            if (w->p[i][j] < mins[j]) mins[j] = w->p[i][j];
            if (w->p[i][j] > maxs[j]) maxs[j] = w->p[i][j];
        }
    }
}

// Sums a fan of triangles around the first point, which is right for convex polygons only. A 64 by
// 64 square gives 2048 + 2048 = 4096; fewer than three points give 0.
vec_t WindingArea(const winding_t *w) {
    vec_t total = 0;
    for (int i = 2; i < w->numPoints; i++) {
        vec3_t d1, d2, cross;
        VectorSubtract(w->p[i - 1], w->p[0], d1);
        VectorSubtract(w->p[i], w->p[0], d2);
        CrossProduct(d1, d2, cross);
        total += 0.5f * VectorLength(cross);
    }
    return total;
}

// This is the mean of the vertices, not the centre of area, so extra points along one edge pull it
// that way. An empty winding yields the origin.
void WindingCenter(const winding_t *w, vec3_t center) {
    VectorClear(center);
    for (int i = 0; i < w->numPoints; i++) VectorAdd(w->p[i], center, center);
    if (w->numPoints) VectorScale(center, 1.0f / w->numPoints, center);
}

// Uses only the first three points, which must exist and not lie on one line. The order v2 x v1
// suits clockwise windings: (0,0,0), (0,64,0), (64,64,0) give the normal (0, 0, 1).
void WindingPlane(const winding_t *w, vec3_t normal, vec_t *dist) {
    vec3_t v1, v2;
    VectorSubtract(w->p[1], w->p[0], v1);
    VectorSubtract(w->p[2], w->p[0], v2);
    CrossProduct(v2, v1, normal);
    VectorNormalize(normal);
    *dist = DotProduct(w->p[0], normal);
}

// Points within 0.1 of the plane have no say, so a winding touching it from the front is still
// SIDE_FRONT. An empty winding counts as SIDE_ON.
int WindingOnPlaneSide(const winding_t *w, const vec3_t normal, vec_t dist) {
    bool front = false, back = false;
    for (int i = 0; i < w->numPoints; i++) {
        const vec_t d = DotProduct(w->p[i], normal) - dist;
        if (d < -0.1f) {
            if (front) return SIDE_CROSS;
            back = true;
        } else if (d > 0.1f) {
            if (back) return SIDE_CROSS;
            front = true;
        }
    }
    if (back) return SIDE_BACK;
    if (front) return SIDE_FRONT;
    return SIDE_ON;
}

/* ------------------------------------------------------------ reshaping */

void RemoveColinearPoints(winding_t *w) {
    vec3_t kept[MAX_POINTS_ON_WINDING];
    int n = 0;
    if (w->numPoints > MAX_POINTS_ON_WINDING)
        Com_Error(ERR_DROP, "RemoveColinearPoints: MAX_POINTS_ON_WINDING");
    // Survivors are gathered in kept because the loop still needs the original neighbours. A point
    // is judged against those even if they are dropped themselves.
    for (int i = 0; i < w->numPoints; i++) {
        const int next = (i + 1) % w->numPoints;
        const int prev = (i + w->numPoints - 1) % w->numPoints;
        vec3_t v1, v2;
        VectorSubtract(w->p[i], w->p[prev], v1);
        VectorSubtract(w->p[next], w->p[i], v2);
        VectorNormalize(v1);
        VectorNormalize(v2);
        // The directions are unit vectors, so the dot product is the cosine of the turn: a point
        // where the edge bends by less than about 2.6 degrees is dropped.
        if (DotProduct(v1, v2) < 0.999f) VectorCopy(w->p[i], kept[n++]);
    }
    if (n == w->numPoints) return;
    memcpy(w->p, kept, sizeof(vec3_t) * n);
    w->numPoints = n;
}

// The hull is rebuilt from all points in plane coordinates (a monotone
// chain), keeping the winding order of the given normal.
void AddWindingToHull(const winding_t *w, winding_t **hull, const vec3_t normal) {
    // A null *hull starts a new hull. The function replaces and frees the old hull but leaves w to
    // its caller.
    const int existing = *hull ? (*hull)->numPoints : 0;
    const int total = existing + w->numPoints;
    if (total == 0) return;

    vec3_t axisU, axisV;
    MakePerpendicularVectors(normal, axisU, axisV);
    struct Pt {
        vec_t u, v;
        const float *p;
    };
    // Each Pt keeps a pointer to its source point, so the old hull and w must stay allocated until
    // the result has been copied out.
    Pt *pts = (Pt *)Z_TempMalloc(sizeof(Pt) * total);
    // The first pass adds at most total points and the second at most total - 1, so this size
    // cannot overflow.
    Pt *chain = (Pt *)Z_TempMalloc(sizeof(Pt) * (2 * total + 1));
    int n = 0;
    for (int i = 0; i < existing; i++) pts[n++] = {0, 0, (*hull)->p[i]};
    for (int i = 0; i < w->numPoints; i++) pts[n++] = {0, 0, w->p[i]};
    for (int i = 0; i < n; i++) {
        pts[i].u = DotProduct(pts[i].p, axisU);
        pts[i].v = DotProduct(pts[i].p, axisV);
    }
    // Insertion sort: hulls are small.
    for (int i = 1; i < n; i++) {
        // Orders by u, then by v. Both passes below depend on this order.
        const Pt key = pts[i];
        int j = i - 1;
        while (j >= 0 && (pts[j].u > key.u || (pts[j].u == key.u && pts[j].v > key.v))) {
            pts[j + 1] = pts[j];
            j--;
        }
        pts[j + 1] = key;
    }
    // A middle point within 0.1 of the line through its neighbours is on
    // the hull's edge and is dropped.
    auto keepsTurn = [](const Pt &o, const Pt &a, const Pt &b) {
        // The cross product is len times the distance of a from the line o-b. For o (0, 0), b (10,
        // 0) and a (5, -0.05) it is 0.5 against a limit of 1, so a goes. Repeated points give 0
        // and go too.
        const vec_t cross = (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
        const vec_t len = sqrtf((b.u - o.u) * (b.u - o.u) + (b.v - o.v) * (b.v - o.v));
        return cross > 0.1f * len;
    };
    int k = 0;
    for (int i = 0; i < n; i++) {
        while (k >= 2 && !keepsTurn(chain[k - 2], chain[k - 1], pts[i])) k--;
        chain[k++] = pts[i];
    }
    // The way back starts at n - 2 because the chain already ends in the last sorted point. The
    // lower bound stops this pass from removing that point or anything before it.
    for (int i = n - 2, lower = k + 1; i >= 0; i--) {
        while (k >= lower && !keepsTurn(chain[k - 2], chain[k - 1], pts[i])) k--;
        chain[k++] = pts[i];
    }
    // A single input point leaves k at 1 and has no repeat to remove.
    if (k > 1) k--;  // the last point repeats the first

    if (k > MAX_POINTS_ON_WINDING) {
        // Released before the error is raised, as the frees at the end would not be reached.
        Z_TempFree(pts);
        Z_TempFree(chain);
        Com_Error(ERR_DROP, "AddWindingToHull: MAX_POINTS_ON_WINDING");
    }
    // The chain runs counter-clockwise about axisU x axisV; windings run the
    // other way about their normal.
    vec3_t chainNormal;
    // Tests which way the two axes turn about the normal, so the result does not depend on the
    // handedness of the pair.
    CrossProduct(axisU, axisV, chainNormal);
    const bool reverse = DotProduct(chainNormal, normal) > 0;
    winding_t *out = AllocWinding(k);
    // Copies the source coordinates instead of rebuilding them from u and v, so hull points keep
    // their exact values.
    for (int i = 0; i < k; i++) VectorCopy(chain[reverse ? k - 1 - i : i].p, out->p[i]);
    out->numPoints = k;
    Z_TempFree(pts);
    Z_TempFree(chain);
    // Only now is the old hull free to go, since chain entries may point into it.
    if (*hull) FreeWinding(*hull);
    *hull = out;
}

/* ------------------------------------------------ checking and printing */

void CheckWinding(const winding_t *w) {
    if (w->numPoints < 3) Com_Error(ERR_DROP, "CheckWinding: %i points", w->numPoints);
    // Rejecting slivers first also keeps the plane computed below from resting on a polygon with
    // almost no area.
    const vec_t area = WindingArea(w);
    if (area < 1) Com_Error(ERR_DROP, "CheckWinding: %f area", area);

    vec3_t facenormal;
    vec_t facedist;
    WindingPlane(w, facenormal, &facedist);
    for (int i = 0; i < w->numPoints; i++) {
        const float *p1 = w->p[i];
        for (int j = 0; j < 3; j++) {
            if (p1[j] > WINDING_WORLD_EXTENT || p1[j] < -WINDING_WORLD_EXTENT)
                Com_Error(ERR_DROP, "CheckFace: BUGUS_RANGE: %f", p1[j]);
        }
        if (fabsf(DotProduct(p1, facenormal) - facedist) > 0.1f)
            Com_Error(ERR_DROP, "CheckWinding: point off plane");

        const float *p2 = w->p[(i + 1) % w->numPoints];
        vec3_t dir, edgenormal;
        VectorSubtract(p2, p1, dir);
        // Has to precede the normalize below, which needs an edge with a usable direction.
        if (VectorLength(dir) < 0.1f) Com_Error(ERR_DROP, "CheckWinding: degenerate edge");
        // For a clockwise winding this points out of the polygon, so another vertex more than 0.1
        // beyond the edge means the shape is not convex.
        CrossProduct(facenormal, dir, edgenormal);
        VectorNormalize(edgenormal);
        const vec_t edgedist = DotProduct(p1, edgenormal) + 0.1f;
        for (int j = 0; j < w->numPoints; j++) {
            if (j == i) continue;
            if (DotProduct(w->p[j], edgenormal) > edgedist)
                Com_Error(ERR_DROP, "CheckWinding: non-convex");
        }
    }
}

void PrintWinding(const winding_t *w) {
    // One decimal is printed, so points closer than the 0.1 tolerance can look identical.
    for (int i = 0; i < w->numPoints; i++)
        printf("(%5.1f, %5.1f, %5.1f)\n", w->p[i][0], w->p[i][1], w->p[i][2]);
}
