// Box, capsule and point traces, sight traces and position tests.
//
// A trace walks the node tree, splitting the move at each plane with a small
// epsilon so that a box near a plane is tried on both sides, and clips
// against every brush, patch and terrain patch of the leafs it reaches, each
// once per trace (check counts). Results stop 0.125 units short of a surface
// so the next move does not start inside it.
#include "collision/clipmap.h"

#include <cmath>
#include <cstring>

#include "core/common.h"

// Finds whether and where a moving or resting shape meets the world or one model. The box calls
// fill a traceWork_t in CM_SetupTrace; a shape whose start equals its end then goes to the overlap
// tests, and a moving one to CM_ClipLeaf, directly for a model and through the node tree for the
// world. The transformed calls turn the move into the model's frame and hand it to the box calls.
// The capsule in sphere and the stamps in cm are shared between traces, so one trace must finish
// before the next starts, and sphere.use must be false in between.
traceSphere_t sphere;

/* ------------------------------------------------------- position tests */

static void CM_TestBoxInBrush(traceWork_t *tw, const cBrush_t *brush) {
    // The resting shape overlaps the brush unless some side has it wholly in front. Start equals
    // end here, so tw->bounds is just the box itself. Touching counts as overlap, both in the
    // bounds test and in the side test.
    if (!brush->numSides) return;
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > brush->bounds[1][i] || tw->bounds[1][i] < brush->bounds[0][i])
            return;
    }
    // The first six sides are the bounds, which the test above covered.
    for (int i = 6; i < brush->numSides; i++) {
        const cplane_t *plane = brush->sides[i].plane;
        float d1;
        // Instead of testing eight corners, the plane is moved out by the reach of the box and the
        // centre is tested. signbits picks the corner lying furthest against the normal: for
        // normal (1,0,0), dist 64 and a half width of 16 that corner gives -16, so the centre is
        // clear only beyond 80.
        if (!sphere.use) {
            const float dist =
                plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
            d1 = DotProduct(tw->start, plane->normal) - dist;
        } else {
            // Of the capsule's two end spheres only the one lying further against the normal can
            // decide, so startp becomes that sphere's centre and the plane moves out by the radius
            // alone.
            vec3_t startp;
            if (DotProduct(plane->normal, sphere.offset) > 0)
                VectorSubtract(tw->start, sphere.offset, startp);
            else
                VectorAdd(tw->start, sphere.offset, startp);
            d1 = DotProduct(startp, plane->normal) - (plane->dist + sphere.radius);
        }
        if (d1 > 0) return;
    }
    tw->trace.startsolid = tw->trace.allsolid = qtrue;
    tw->trace.fraction = 0;
    tw->trace.contents = brush->contents;
}

void CM_TestInLeaf(traceWork_t *tw, const cLeaf_t *leaf) {
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
        if (b->checkCount == cm.checkCount) continue;
        // Stamped before the contents test, so a brush the mask rejects is not looked at again in
        // the next leaf that lists it.
        b->checkCount = cm.checkCount;
        if (!(b->contents & tw->contents)) continue;
        CM_TestBoxInBrush(tw, b);
        if (tw->trace.allsolid) return;
    }
    // The cvar pointer may still be null, which counts as curves being on.
    if (!(cm_noCurves && cm_noCurves->integer)) {
        for (int k = 0; k < leaf->numLeafSurfaces; k++) {
            cPatch_t *patch = cm.surfaces[cm.leafSurfaces[leaf->firstLeafSurface + k]];
            // A leaf surface can have a null entry here, so the pointer is tested before its stamp
            // is read.
            if (!patch || patch->checkCount == cm.checkCount) continue;
            patch->checkCount = cm.checkCount;
            if (!(patch->contents & tw->contents)) continue;
            if (CM_PositionTestInPatch(tw, patch->collide)) {
                tw->trace.startsolid = tw->trace.allsolid = qtrue;
                tw->trace.fraction = 0;
                return;
            }
        }
    }
    for (int k = 0; k < leaf->numTerrainPatches; k++) {
        cTerrain_t *terrain = cm.terrainIndexes[leaf->firstTerrainPatch + k];
        if (terrain->checkCount == cm.checkCount) continue;
        terrain->checkCount = cm.checkCount;
        if (CM_PositionTestInTerrain(tw, &terrain->tc)) {
            tw->trace.startsolid = tw->trace.allsolid = qtrue;
            tw->trace.fraction = 0;
            return;
        }
    }
}

static void CM_PositionTest(traceWork_t *tw) {
    int leafs[MAX_POSITION_LEAFS];
    leafList_t ll;
    // The box is grown by a unit so brushes it only touches are tested too.
    for (int i = 0; i < 3; i++) {
        ll.bounds[0][i] = tw->start[i] + tw->size[0][i] - 1;
        ll.bounds[1][i] = tw->start[i] + tw->size[1][i] + 1;
    }
    ll.count = 0;
    ll.maxcount = MAX_POSITION_LEAFS;
    ll.list = leafs;
    ll.storeLeafs = CM_StoreLeafs;
    ll.lastLeaf = 0;
    ll.overflowed = qfalse;

    cm.checkCount++;
    CM_BoxLeafnums_r(&ll, 0);
    // The tests need a count of their own: a record stamped under the value used while gathering
    // leafs would otherwise be skipped as already done.
    cm.checkCount++;
    for (int i = 0; i < ll.count; i++) {
        CM_TestInLeaf(tw, &cm.leafs[leafs[i]]);
        if (tw->trace.allsolid) break;
    }
}

/* ----------------- clipping a move against brushes, patches and terrain */

static void CM_RecordHit(traceWork_t *tw, float fraction, const cBrush_t *brush,
                         const cBrushSide_t *side) {
    // Overwrites the earlier hit without comparing, so callers must first check that the new
    // fraction is smaller. The plane is copied by value; the surface data come from the side that
    // was hit, the contents from the whole brush.
    tw->trace.fraction = fraction;
    tw->trace.plane = *side->plane;
    tw->trace.surfaceFlags = side->surfaceFlags;
    tw->trace.shaderNum = side->shaderNum;
    tw->trace.contents = brush->contents;
}

// A point through a fence brush: it passes wherever the fence's mask is clear.
static void CM_TracePointThroughFence(traceWork_t *tw, const cBrush_t *brush) {
    // enterFrac holds the latest entry into the brush and leaveFrac the earliest exit. Unlike the
    // solid path, this one never sets startsolid or allsolid, so a point may start inside a fence
    // brush and move on.
    float enterFrac = -1, leaveFrac = 1, leaveHit = 1;
    const cBrushSide_t *leadside = nullptr, *leaveside = nullptr;
    for (int i = 0; i < brush->numSides; i++) {
        const cBrushSide_t *side = &brush->sides[i];
        const cplane_t *plane = side->plane;
        const float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
        const float d1 = DotProduct(tw->start, plane->normal) - dist;
        const float d2 = DotProduct(tw->end, plane->normal) - dist;
        switch (CM_ClipToPlane(d1, d2, &enterFrac, &leaveFrac)) {
        case CLIP_MISSES: return;
        case CLIP_ENTERS: leadside = side; break;
        case CLIP_LEAVES:
            leaveside = side;
            // Places the stop just outside the face being left, by the clip epsilon. With d1 = -8,
            // d2 = 8 and an epsilon of 0.125 this is -8.125 / -16, about 0.508, slightly past the
            // crossing at 0.5. A move that ends nearer to the face than the epsilon gets a value
            // above 1 and is not stopped.
            leaveHit = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
            break;
        case CLIP_KEEPS: break;
        }
    }
    if (enterFrac <= leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
        const float f = enterFrac < 0 ? 0 : enterFrac;
        // When the mask is clear at the entry point, control falls through to the back face test,
        // since the point may still be stopped on its way out.
        if (CM_FenceMaskBlocks(tw, brush, leadside, f)) {
            CM_RecordHit(tw, f, brush, leadside);
            return;
        }
    }
    // A fence that is solid from behind stops a point on its way out.
    if (leaveside && leaveHit < 1 && (leaveside->surfaceFlags & SURF_FENCE_BACKFACE) &&
        leaveHit < tw->trace.fraction && CM_FenceMaskBlocks(tw, brush, leaveside, leaveFrac))
        CM_RecordHit(tw, leaveHit, brush, leaveside);
}

static void CM_TraceThroughBrush(traceWork_t *tw, const cBrush_t *brush) {
    c_brush_traces++;
    if (!brush->numSides) return;
    // Only points can slip through a fence. A box or capsule falls through to the code below and
    // meets the brush as a solid.
    if (tw->isPoint && (brush->contents & CONTENTS_FENCE)) {
        CM_TracePointThroughFence(tw, brush);
        return;
    }

    float enterFrac = -1, leaveFrac = 1;
    const cBrushSide_t *leadside = nullptr;
    bool getout = false, startout = false;
    for (int i = 0; i < brush->numSides; i++) {
        const cBrushSide_t *side = &brush->sides[i];
        const cplane_t *plane = side->plane;
        // The reach of a capsule is the part of its half axis along the normal plus the radius.
        // With an offset of (0,0,20) and a radius of 16, a floor plane moves out by 36 and a
        // vertical wall by 16.
        float dist;
        if (!sphere.use)
            dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
        else
            dist = plane->dist + fabsf(DotProduct(plane->normal, sphere.offset)) + sphere.radius;
        const float d1 = DotProduct(tw->start, plane->normal) - dist;
        const float d2 = DotProduct(tw->end, plane->normal) - dist;
        // startout means that the start is in front of at least one side, getout the same for the
        // end. A point is inside a convex brush only when it is in front of none of them.
        if (d2 > 0) getout = true;
        if (d1 > 0) startout = true;
        const planeClip_t clip = CM_ClipToPlane(d1, d2, &enterFrac, &leaveFrac);
        if (clip == CLIP_MISSES) return;
        if (clip == CLIP_ENTERS) leadside = side;
    }
    // A shape that starts inside but ends outside gets startsolid alone and keeps its fraction, so
    // it can move out of the brush. Only when both ends are inside is the move held at 0.
    if (!startout) {
        tw->trace.startsolid = qtrue;
        if (!getout) {
            tw->trace.allsolid = qtrue;
            tw->trace.fraction = 0;
        }
        return;
    }
    // If the move leaves through one side before it enters through another, say leaving at 0.4 and
    // entering at 0.6, it passes the brush by. An enterFrac still at -1 means that no side was
    // entered, so leadside would be null. The last test keeps the nearest hit.
    if (enterFrac <= leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction)
        CM_RecordHit(tw, enterFrac < 0 ? 0 : enterFrac, brush, leadside);
}

static void CM_TraceToPatch(traceWork_t *tw, const cPatch_t *patch) {
    c_patch_traces++;
    // The fraction is the sign of a nearer hit: only when the patch lowered it are the surface
    // fields replaced. On a tie the data of the earlier hit stay.
    const float oldFrac = tw->trace.fraction;
    CM_TraceThroughPatch(tw, patch->collide);
    if (tw->trace.fraction < oldFrac) {
        tw->trace.surfaceFlags = patch->surfaceFlags;
        tw->trace.shaderNum = patch->shaderNum;
        tw->trace.contents = patch->contents;
    }
}

static void CM_TraceToTerrain(traceWork_t *tw, const cTerrain_t *terrain) {
    c_terrain_patch_traces++;
    const float oldFrac = tw->trace.fraction;
    CM_TraceThroughTerrain(tw, &terrain->tc);
    if (tw->trace.fraction < oldFrac) {
        tw->trace.surfaceFlags = terrain->surfaceFlags;
        tw->trace.shaderNum = terrain->shaderNum;
        tw->trace.contents = terrain->contents;
    }
}

// Runs the clipper of every record of a leaf once per trace; a sight test
// stops at the first record that blocks, a trace at a fraction of 0.
template <bool sight>
static bool CM_ClipLeaf(traceWork_t *tw, const cLeaf_t *leaf) {
    // A sight test needs all three conditions, because a move that starts in a brush and leaves it
    // sets startsolid while the fraction stays 1. A plain trace must go on after a hit, as a later
    // record may be nearer; only at 0 can nothing be nearer.
    auto blocked = [tw] {
        if (sight)
            return tw->trace.allsolid || tw->trace.startsolid || tw->trace.fraction < 1;
        return tw->trace.fraction == 0;
    };
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
        if (b->checkCount == cm.checkCount) continue;
        b->checkCount = cm.checkCount;
        if (!(b->contents & tw->contents)) continue;
        CM_TraceThroughBrush(tw, b);
        if (blocked()) return false;
    }
    if (!(cm_noCurves && cm_noCurves->integer)) {
        for (int k = 0; k < leaf->numLeafSurfaces; k++) {
            cPatch_t *patch = cm.surfaces[cm.leafSurfaces[leaf->firstLeafSurface + k]];
            if (!patch || patch->checkCount == cm.checkCount) continue;
            patch->checkCount = cm.checkCount;
            if (!(patch->contents & tw->contents)) continue;
            CM_TraceToPatch(tw, patch);
            if (blocked()) return false;
        }
    }
    for (int k = 0; k < leaf->numTerrainPatches; k++) {
        cTerrain_t *terrain = cm.terrainIndexes[leaf->firstTerrainPatch + k];
        if (terrain->checkCount == cm.checkCount) continue;
        terrain->checkCount = cm.checkCount;
        CM_TraceToTerrain(tw, terrain);
        if (blocked()) return false;
    }
    return true;
}

// The result can be dropped: once the fraction is 0, the tree walk returns from every further node
// by its own fraction test.
void CM_TraceThroughLeaf(traceWork_t *tw, const cLeaf_t *leaf) { CM_ClipLeaf<false>(tw, leaf); }

static qboolean CM_SightThroughLeaf(traceWork_t *tw, const cLeaf_t *leaf) {
    return CM_ClipLeaf<true>(tw, leaf) ? qtrue : qfalse;
}

/* ------------------------------------------------ walking the node tree */

// Where a move from p1 to p2 crosses a node plane, widened by the box's
// extent along the plane; false when it stays on one side (side out).
static bool CM_SplitMove(const traceWork_t *tw, const cNode_t *node, const vec3_t p1,
                         const vec3_t p2, int *side, float *frac, float *frac2) {
    const cplane_t *plane = node->plane;
    float t1, t2, offset;
    // On an axial plane the distance is a single coordinate, and the box reaches exactly its half
    // size along that axis.
    if (plane->type < 3) {
        t1 = p1[plane->type] - plane->dist;
        t2 = p2[plane->type] - plane->dist;
        offset = tw->extents[plane->type];
    } else {
        t1 = DotProduct(plane->normal, p1) - plane->dist;
        t2 = DotProduct(plane->normal, p2) - plane->dist;
        // Boxes and capsules use a fixed, generous reach for sloping planes, which costs extra
        // leaf visits but does not change what is hit, since the leafs clip the real shape.
        offset = tw->isPoint ? 0 : 2048;
    }
    // The extra unit keeps moves that run close to the plane on the two-sided path. When this
    // function returns false, frac and frac2 are left unset.
    if (t1 >= offset + 1 && t2 >= offset + 1) {
        *side = 0;
        return false;
    }
    if (t1 < -offset - 1 && t2 < -offset - 1) {
        *side = 1;
        return false;
    }
    // side is the child holding the start. The near part ends at frac and the far part begins at
    // frac2, so the two overlap by the width of the box. With t1 = 100, t2 = -100 and a reach of
    // 16, the near part runs to about 0.58 and the far part starts at about 0.42. Equal distances
    // would divide by zero, so both children then get the whole move.
    if (t1 < t2) {
        const float idist = 1.0f / (t1 - t2);
        *side = 1;
        *frac2 = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
        *frac = (t1 - offset + SURFACE_CLIP_EPSILON) * idist;
    } else if (t1 > t2) {
        const float idist = 1.0f / (t1 - t2);
        *side = 0;
        *frac2 = (t1 - offset - SURFACE_CLIP_EPSILON) * idist;
        *frac = (t1 + offset + SURFACE_CLIP_EPSILON) * idist;
    } else {
        *side = 0;
        *frac = 1;
        *frac2 = 0;
    }
    // Near a sloping plane the raw values go far out of range: t1 = 10, t2 = -10 and a reach of
    // 2048 give about 103 and -102, which become 1 and 0, so both sides see the full piece.
    if (*frac < 0) *frac = 0;
    if (*frac > 1) *frac = 1;
    if (*frac2 < 0) *frac2 = 0;
    if (*frac2 > 1) *frac2 = 1;
    return true;
}

// p1f and p2f are the positions of p1 and p2 as fractions of the whole move, which makes them
// comparable with trace.fraction. The pieces only steer the walk: leafs clip the full move from
// tw->start to tw->end, so cutting it up does not affect the accuracy of a hit.
static void CM_TraceThroughTree(traceWork_t *tw, int num, float p1f, float p2f, const vec3_t p1,
                                const vec3_t p2) {
    for (;;) {
        if (p1f >= tw->trace.fraction) return;  // something nearer was already hit
        if (num < 0) {
            // Negative child numbers are leafs, shifted by one so that leaf 0 can be told from
            // node 0: -1 is leaf 0 and -5 is leaf 4.
            CM_TraceThroughLeaf(tw, &cm.leafs[-1 - num]);
            return;
        }
        const cNode_t *node = &cm.nodes[num];
        int side;
        float frac, frac2;
        if (!CM_SplitMove(tw, node, p1, p2, &side, &frac, &frac2)) {
            num = node->children[side];
            continue;
        }
        vec3_t mid;
        for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
        // The near child goes first, so that a hit there lets the far call return at once. For a
        // piece from 0.5 to 1 with frac 0.4, the near part ends at 0.5 + 0.4 * 0.5 = 0.7.
        CM_TraceThroughTree(tw, node->children[side], p1f, p1f + frac * (p2f - p1f), p1, mid);

        vec3_t mid2;
        for (int i = 0; i < 3; i++) mid2[i] = p1[i] + frac2 * (p2[i] - p1[i]);
        CM_TraceThroughTree(tw, node->children[side ^ 1], p1f + frac2 * (p2f - p1f), p2f, mid2,
                            p2);
        return;
    }
}

static qboolean CM_SightThroughTree(traceWork_t *tw, int num, const vec3_t p1, const vec3_t p2) {
    for (;;) {
        // No fractions are carried here, because any hit ends the walk and its distance does not
        // matter. qtrue means that nothing blocked this piece.
        if (num < 0) return CM_SightThroughLeaf(tw, &cm.leafs[-1 - num]);
        const cNode_t *node = &cm.nodes[num];
        int side;
        float frac, frac2;
        if (!CM_SplitMove(tw, node, p1, p2, &side, &frac, &frac2)) {
            num = node->children[side];
            continue;
        }
        vec3_t mid;
        for (int i = 0; i < 3; i++) mid[i] = p1[i] + frac * (p2[i] - p1[i]);
        if (!CM_SightThroughTree(tw, node->children[side], p1, mid)) return qfalse;
        vec3_t mid2;
        for (int i = 0; i < 3; i++) mid2[i] = p1[i] + frac2 * (p2[i] - p1[i]);
        return CM_SightThroughTree(tw, node->children[side ^ 1], mid2, p2);
    }
}

/* --------------------------------------------------- setting up a trace */

// Steps shared by traces and sight traces: centre the box, set the capsule,
// the corner offsets and the swept bounds.
static void CM_SetupTrace(traceWork_t *tw, const vec3_t start, const vec3_t end, const vec3_t mins,
                          const vec3_t maxs, int brushmask, int cylinder) {
    memset(tw, 0, sizeof(*tw));
    tw->trace.fraction = 1;
    tw->contents = brushmask;

    // Moving the box's centre to the origin makes it symmetric, so size[0] is the negative of
    // size[1]. Mins z 0 and maxs z 72 give an offset of 36, sizes of -36 and 36, and a start and
    // end raised by 36.
    for (int i = 0; i < 3; i++) {
        const float offset = (mins[i] + maxs[i]) * 0.5f;
        tw->size[0][i] = mins[i] - offset;
        tw->size[1][i] = maxs[i] - offset;
        tw->start[i] = start[i] + offset;
        tw->end[i] = end[i] + offset;
    }
    // A capsule that is already on was set by CM_TransformTrace and may be tilted, so it must not
    // be replaced by this upright one. Half sizes of 16 and 36 give a radius of 16 and end spheres
    // 20 above and below the centre.
    if (cylinder && !sphere.use) {
        sphere.use = qtrue;
        sphere.radius = tw->size[1][0] < tw->size[1][2] ? tw->size[1][0] : tw->size[1][2];
        VectorSet(sphere.offset, 0, 0, tw->size[1][2] - sphere.radius);
    }
    // Bits 0, 1 and 2 of the index choose the maximum on x, y and z, to match plane signbits,
    // where a set bit marks a negative normal component. Index 5 is thus the corner (max, min,
    // max).
    for (int i = 0; i < 8; i++) {
        tw->offsets[i][0] = tw->size[(i & 1) ? 1 : 0][0];
        tw->offsets[i][1] = tw->size[(i & 2) ? 1 : 0][1];
        tw->offsets[i][2] = tw->size[(i & 4) ? 1 : 0][2];
    }
    tw->maxOffset = tw->size[1][0] + tw->size[1][1] + tw->size[1][2];
    // The bounds enclose the box over the whole move; without movement they shrink to the box at
    // the start.
    for (int i = 0; i < 3; i++) {
        if (tw->start[i] < tw->end[i]) {
            tw->bounds[0][i] = tw->start[i] + tw->size[0][i];
            tw->bounds[1][i] = tw->end[i] + tw->size[1][i];
        } else {
            tw->bounds[0][i] = tw->end[i] + tw->size[0][i];
            tw->bounds[1][i] = tw->start[i] + tw->size[1][i];
        }
    }
}

static void CM_SetupMove(traceWork_t *tw) {
    // As the box is centred, a zero size[0] means that size[1] is zero too. Position tests do not
    // come through here and keep the cleared isPoint.
    if (tw->size[0][0] == 0 && tw->size[0][1] == 0 && tw->size[0][2] == 0) {
        tw->isPoint = qtrue;
        VectorClear(tw->extents);
    } else {
        tw->isPoint = qfalse;
        VectorCopy(tw->size[1], tw->extents);
    }
}

void CM_SetupTraceWork(traceWork_t *tw, const vec3_t start, const vec3_t end, const vec3_t mins,
                       const vec3_t maxs, int brushmask) {
    // This prepares the work only. A caller that goes on to clip leafs must raise cm.checkCount
    // itself, or records stamped by the previous trace are skipped.
    CM_SetupTrace(tw, start, end, mins, maxs, brushmask, 0);
    tw->trace.location = -1;
    CM_SetupMove(tw);
}

/* --------------------------------------------------------- public calls */

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipHandle_t model, int brushmask, int cylinder) {
    const cModel_t *cmod = CM_ClipHandleToModel(model);
    cm.checkCount++;
    c_traces++;

    traceWork_t tw;
    CM_SetupTrace(&tw, start, end, mins, maxs, brushmask, cylinder);
    tw.trace.location = -1;

    // Without movement there is no direction to clip along, so the shape is tested for overlap
    // instead. Handle 0 is the world; another model has its records in one leaf and needs no tree.
    // With no nodes loaded the move stays free, at fraction 1.
    if (VectorCompare(start, end)) {
        if (model)
            CM_TestInLeaf(&tw, &cmod->leaf);
        else if (cm.numNodes)
            CM_PositionTest(&tw);
    } else {
        CM_SetupMove(&tw);
        if (model)
            CM_TraceThroughLeaf(&tw, &cmod->leaf);
        else if (cm.numNodes)
            CM_TraceThroughTree(&tw, 0, 0, 1, tw.start, tw.end);
    }

    // The end position is worked out from the caller's own points, not the centred ones in tw. An
    // unhindered move copies end, so that it arrives exactly and without rounding.
    if (tw.trace.fraction == 1) {
        VectorCopy(end, tw.trace.endpos);
    } else {
        for (int i = 0; i < 3; i++)
            tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
    }
    *results = tw.trace;
    sphere.use = qfalse;
}

qboolean CM_BoxSightTrace(const vec3_t start, const vec3_t end, const vec3_t mins,
                          const vec3_t maxs, clipHandle_t model, int brushmask, int cylinder) {
    const cModel_t *cmod = CM_ClipHandleToModel(model);
    // With no nodes loaded the answer is blocked, even for a model, whereas CM_BoxTrace reports a
    // free move in that case.
    if (!cm.numNodes) return qfalse;
    cm.checkCount++;
    c_traces++;

    traceWork_t tw;
    CM_SetupTrace(&tw, start, end, mins, maxs, brushmask, cylinder);

    qboolean clear;
    if (VectorCompare(start, end)) {
        if (model)
            CM_TestInLeaf(&tw, &cmod->leaf);
        else
            CM_PositionTest(&tw);
        clear = tw.trace.startsolid ? qfalse : qtrue;
    } else {
        CM_SetupMove(&tw);
        clear = model ? CM_SightThroughLeaf(&tw, &cmod->leaf)
                      : CM_SightThroughTree(&tw, 0, tw.start, tw.end);
    }
    sphere.use = qfalse;
    return clear;
}

// Clears the shared capsule when a transformed call leaves, by an error too:
// the capsule is set before the model is resolved, and a stale one would
// turn the next plain trace into a capsule trace.
struct CapsuleOffOnExit {
    // Turning off use is enough, as radius and offset are both written again whenever the capsule
    // is next set.
    ~CapsuleOffOnExit() { sphere.use = qfalse; }
};

// Moves a trace into the frame of a model at origin turned by angles; sets
// the capsule for it. Returns true when the model is turned.
static bool CM_TransformTrace(const vec3_t start, const vec3_t end, const vec3_t mins,
                              const vec3_t maxs, const vec3_t origin, const vec3_t angles,
                              int cylinder, vec3_t localStart, vec3_t localEnd, vec3_t size[2]) {
    // The box is centred before the turn, so that the turn is about the model's origin and moves
    // the box's true middle. The sizes handed on are symmetric, so CM_SetupTrace finds an offset
    // of 0 and shifts nothing a second time.
    for (int i = 0; i < 3; i++) {
        const float offset = (mins[i] + maxs[i]) * 0.5f;
        size[0][i] = mins[i] - offset;
        size[1][i] = maxs[i] - offset;
        localStart[i] = start[i] + offset - origin[i];
        localEnd[i] = end[i] + offset - origin[i];
    }
    const float radius = size[1][0] < size[1][2] ? size[1][0] : size[1][2];
    const float h = size[1][2] - radius;
    sphere.use = cylinder ? qtrue : qfalse;
    sphere.radius = radius;

    if (!(angles[0] || angles[1] || angles[2])) {
        VectorSet(sphere.offset, 0, 0, h);
        return false;
    }
    vec3_t forward, left, up, temp;
    AngleVectorsLeft(angles, forward, left, up);
    // Dot products with the model's axes give the point's coordinates in the model's frame. The
    // copy is needed because the result overwrites its own input.
    VectorCopy(localStart, temp);
    VectorSet(localStart, DotProduct(temp, forward), DotProduct(temp, left), DotProduct(temp, up));
    VectorCopy(localEnd, temp);
    VectorSet(localEnd, DotProduct(temp, forward), DotProduct(temp, left), DotProduct(temp, up));
    // The capsule stays upright in the world, so its axis has to be tilted in the model's frame:
    // the z parts of the three axes are the world's up direction seen from the model. For a turn
    // about z alone this is (0, 0, h) again.
    VectorSet(sphere.offset, h * forward[2], h * left[2], h * up[2]);
    return true;
}

void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end,
                            const vec3_t mins, const vec3_t maxs, clipHandle_t model,
                            int brushmask, const vec3_t origin, const vec3_t angles,
                            int cylinder) {
    vec3_t localStart, localEnd, size[2];
    // Declared ahead of the transform, which may switch the capsule on, so that it covers every
    // exit after that.
    CapsuleOffOnExit capsuleOff;
    const bool rotated = CM_TransformTrace(start, end, mins, maxs, origin, angles, cylinder,
                                           localStart, localEnd, size);
    trace_t trace;
    CM_BoxTrace(&trace, localStart, localEnd, size[0], size[1], model, brushmask, cylinder);
    sphere.use = qfalse;

    if (rotated && trace.fraction != 1.0f) {
        vec3_t negated, forward, left, up, n;
        VectorNegate(angles, negated);
        AngleVectorsLeft(negated, forward, left, up);
        VectorCopy(trace.plane.normal, n);
        VectorSet(trace.plane.normal, DotProduct(n, forward), DotProduct(n, left),
                  DotProduct(n, up));
    }
    // Turning and shifting leave the fraction along the move unchanged, so it can be applied to
    // the world start and end. This replaces the end position that CM_BoxTrace computed in the
    // model's frame.
    for (int i = 0; i < 3; i++) trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
    *results = trace;
}

qboolean CM_TransformedBoxSightTrace(const vec3_t start, const vec3_t end, const vec3_t mins,
                                     const vec3_t maxs, clipHandle_t model, int brushmask,
                                     const vec3_t origin, const vec3_t angles, int cylinder) {
    vec3_t localStart, localEnd, size[2];
    CapsuleOffOnExit capsuleOff;
    // Whether the model is turned does not matter here, as a sight test returns no plane that
    // would have to be turned back.
    CM_TransformTrace(start, end, mins, maxs, origin, angles, cylinder, localStart, localEnd, size);
    return CM_BoxSightTrace(localStart, localEnd, size[0], size[1], model, brushmask, cylinder);
}
