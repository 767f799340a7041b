// Leafs, clusters, areas, area portals, visibility rows and point contents.
//
// Areas are joined by portal reference counts (doors open and close them);
// after every change the areas are flooded from scratch into groups, so
// "are these two areas connected" is one comparison of flood numbers.
#include "collision/clipmap.h"

#include <cstring>

#include "core/common.h"
#include "core/files.h"

/* --------------------------------------------------- leafs and clusters */

int CM_LeafCluster(int leafnum) {
    // Com_Error with ERR_DROP does not return, so the read below runs only with a valid index. The
    // cluster itself may be -1, which callers must expect.
    if (leafnum < 0 || leafnum >= cm.numLeafs) Com_Error(ERR_DROP, "CM_LeafCluster: bad number");
    return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum) {
    if (leafnum < 0 || leafnum >= cm.numLeafs) Com_Error(ERR_DROP, "CM_LeafArea: bad number");
    return cm.leafs[leafnum].area;
}

// Child numbers from 0 up are nodes; negative ones are leafs stored as -1 - leaf, so leaf 0 is -1
// and leaf 5 is -6. The walk ends at the first negative number.
int CM_PointLeafnum_r(const vec3_t p, int num) {
    while (num >= 0) {
        const cNode_t *node = &cm.nodes[num];
        const cplane_t *plane = node->plane;
        // Types 0 to 2 are planes across the x, y or z axis, where the dot product comes down to
        // one coordinate.
        const float d = plane->type < 3 ? p[plane->type] - plane->dist
                                        : DotProduct(plane->normal, p) - plane->dist;
        // A point exactly on the plane has d equal to 0 and goes to the front child.
        num = d < 0 ? node->children[1] : node->children[0];
    }
    c_pointcontents++;
    return -1 - num;
}

int CM_PointLeafnum(const vec3_t p) {
    // Without nodes there is no tree to walk, and the walk would read node 0; leaf 0 stands in as
    // the answer.
    if (!cm.numNodes) return 0;
    return CM_PointLeafnum_r(p, 0);
}

int CM_AreaForPoint(const vec3_t p) { return CM_LeafArea(CM_PointLeafnum(p)); }

/* ------------------------------------------- boxes to leafs and brushes */

void CM_StoreLeafs(leafList_t *ll, int nodenum) {
    const int leafNum = -1 - nodenum;
    // Done before the test for a full list, so lastLeaf still follows the walk after the list has
    // overflowed. Leafs without a cluster are listed but never become lastLeaf.
    if (cm.leafs[leafNum].cluster != -1) ll->lastLeaf = leafNum;
    if (ll->count >= ll->maxcount) {
        ll->overflowed = qtrue;
        return;
    }
    ll->list[ll->count++] = leafNum;
}

// Has the same signature as CM_StoreLeafs() so that one tree walk serves both; here the list
// really holds brush pointers.
static void CM_StoreBrushes(leafList_t *ll, int nodenum) {
    const cLeaf_t *leaf = &cm.leafs[-1 - nodenum];
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        cBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
        // A brush can lie in several leafs. The stamp of the current query lets it through once,
        // which keeps the list free of duplicates.
        if (b->checkCount == cm.checkCount) continue;
        // Stamped before the bounds test, so a brush that fails it is not tested again in the next
        // leaf.
        b->checkCount = cm.checkCount;
        int i;
        for (i = 0; i < 3; i++) {
            // Touching is not overlapping here: a brush that starts at x = 64 is left out for a
            // box that ends at 64.
            if (b->bounds[0][i] >= ll->bounds[1][i] || b->bounds[1][i] <= ll->bounds[0][i]) break;
        }
        if (i != 3) continue;
        if (ll->count >= ll->maxcount) {
            ll->overflowed = qtrue;
            return;
        }
        ((cBrush_t **)ll->list)[ll->count++] = b;
    }
}

// Recurses into the front child only when the box straddles a plane and loops for everything else,
// so the stack grows only at such splits.
void CM_BoxLeafnums_r(leafList_t *ll, int nodenum) {
    for (;;) {
        if (nodenum < 0) {
            ll->storeLeafs(ll, nodenum);
            return;
        }
        const cNode_t *node = &cm.nodes[nodenum];
        // Most of a map's splits are axial: their test is two compares, done
        // here without the call.
        const cplane_t *plane = node->plane;
        int s;
        if (plane->type < 3) {
            // 1 is all in front, 2 all behind, 3 both. For a plane at 64, a box from 64 to 96
            // gives 1, from 0 to 64 gives 2, and from 32 to 96 gives 3.
            s = plane->dist <= ll->bounds[0][plane->type] ? 1 : plane->dist >= ll->bounds[1][plane->type] ? 2 : 3;
        } else {
            s = BoxOnPlaneSide(ll->bounds[0], ll->bounds[1], plane);
        }
        if (s == 1) {
            nodenum = node->children[0];
        } else if (s == 2) {
            nodenum = node->children[1];
        } else {
            CM_BoxLeafnums_r(ll, node->children[0]);
            nodenum = node->children[1];
        }
    }
}

// The count never exceeds listsize and the overflow flag is not handed back, so a result equal to
// listsize may mean that leafs were left out.
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf) {
    cm.checkCount++;
    leafList_t ll;
    VectorCopy(mins, ll.bounds[0]);
    VectorCopy(maxs, ll.bounds[1]);
    ll.count = 0;
    ll.maxcount = listsize;
    ll.list = list;
    ll.storeLeafs = CM_StoreLeafs;
    // Stays 0 when no leaf reached has a cluster.
    ll.lastLeaf = 0;
    ll.overflowed = qfalse;
    if (cm.numNodes) CM_BoxLeafnums_r(&ll, 0);
    if (lastLeaf) *lastLeaf = ll.lastLeaf;
    return ll.count;
}

int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, cBrush_t **list, int listsize) {
    // A new number makes every brush stamp out of date at once; without it, brushes found by the
    // previous query would be skipped.
    cm.checkCount++;
    leafList_t ll;
    VectorCopy(mins, ll.bounds[0]);
    VectorCopy(maxs, ll.bounds[1]);
    ll.count = 0;
    ll.maxcount = listsize;
    // The list travels as int * only to fit leafList_t; CM_StoreBrushes() casts it back, and
    // listsize counts pointers, not ints.
    ll.list = (int *)(void *)list;
    ll.storeLeafs = CM_StoreBrushes;
    ll.lastLeaf = 0;
    ll.overflowed = qfalse;
    if (cm.numNodes) CM_BoxLeafnums_r(&ll, 0);
    return ll.count;
}

// Touching boxes do intersect here, and so do boxes apart by up to SURFACE_CLIP_EPSILON, unlike
// the strict test in CM_StoreBrushes().
qboolean CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2,
                            const vec3_t maxs2) {
    for (int i = 0; i < 3; i++) {
        if (maxs[i] < mins2[i] - SURFACE_CLIP_EPSILON || mins[i] > maxs2[i] + SURFACE_CLIP_EPSILON)
            return qfalse;
    }
    return qtrue;
}

qboolean CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point) {
    for (int i = 0; i < 3; i++) {
        if (maxs[i] < point[i] - SURFACE_CLIP_EPSILON || mins[i] > point[i] + SURFACE_CLIP_EPSILON)
            return qfalse;
    }
    return qtrue;
}

/* ------------------------------------------------------- point contents */

static const cLeaf_t *CM_ContentsLeaf(const vec3_t p, clipHandle_t model) {
    // A submodel keeps its brushes in one leaf of its own, so no tree walk is needed; handle 0
    // means the world.
    if (model) return &CM_ClipHandleToModel(model)->leaf;
    return &cm.leafs[CM_PointLeafnum_r(p, 0)];
}

static qboolean CM_PointInsideBrush(const vec3_t p, const cBrush_t *b) {
    for (int i = 0; i < b->numSides; i++) {
        const cplane_t *plane = b->sides[i].plane;
        // A brush is convex, so being in front of a single side puts the point outside. A point
        // exactly on a side counts as inside.
        if (DotProduct(p, plane->normal) > plane->dist) return qfalse;
    }
    return qtrue;
}

int CM_PointContents(const vec3_t p, clipHandle_t model) {
    if (!cm.numNodes) return 0;
    const cLeaf_t *leaf = CM_ContentsLeaf(p, model);
    // Brushes may overlap, so the flags of all that hold the point are combined.
    int contents = 0;
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const cBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
        // The box test is cheap and spares most brushes the test against every side.
        if (!CM_BoundsIntersectPoint(b->bounds[0], b->bounds[1], p)) continue;
        if (CM_PointInsideBrush(p, b)) contents |= b->contents;
    }
    return contents;
}

// Stops at the first brush in the leaf's order that holds the point, even if others overlap there;
// -1 means none does.
int CM_PointBrushNum(const vec3_t p, clipHandle_t model) {
    if (!cm.numNodes) return 0;
    const cLeaf_t *leaf = CM_ContentsLeaf(p, model);
    for (int k = 0; k < leaf->numLeafBrushes; k++) {
        const int brushnum = cm.leafBrushes[leaf->firstLeafBrush + k];
        if (CM_PointInsideBrush(p, &cm.brushes[brushnum])) return brushnum;
    }
    return -1;
}

int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin,
                                const vec3_t angles) {
    vec3_t local;
    VectorSubtract(p, origin, local);
    // The temporary box model stays axis-aligned, so its angles are ignored; with zero angles the
    // rotation would change nothing.
    if (model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2])) {
        vec3_t forward, right, up, temp;
        AngleVectors(angles, forward, right, up);
        // The copy is needed because local is overwritten one coordinate at a time while all three
        // old values are still in use.
        VectorCopy(local, temp);
        local[0] = DotProduct(temp, forward);
        // Model y points left while AngleVectors gives right, hence the minus. At yaw 90, an
        // offset of (0, 10, 0) becomes (10, 0, 0).
        local[1] = -DotProduct(temp, right);
        local[2] = DotProduct(temp, up);
    }
    return CM_PointContents(local, model);
}

/* ----------------------------------------------------------- visibility */

byte *CM_ClusterPVS(int cluster) {
    if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) return cm.visibility;
    // Each cluster has one row of clusterBytes: with 16 bytes a row, cluster 3 starts at byte 48.
    return cm.visibility + cluster * cm.clusterBytes;
}

qboolean CM_LeafInPVS(int leaf1, int leaf2) {
    const int cluster1 = CM_LeafCluster(leaf1);
    const int cluster2 = CM_LeafCluster(leaf2);
    // A leaf outside every cluster (inside solid) is seen from nowhere.
    if (cluster2 < 0) return qfalse;
    const byte *row = CM_ClusterPVS(cluster1);
    if ((cluster2 >> 3) >= cm.clusterBytes) return qfalse;
    // One bit per cluster: cluster 19 is bit 3 of byte 2.
    if (!(row[cluster2 >> 3] & (1 << (cluster2 & 7)))) return qfalse;
    // The visibility rows are fixed with the map, so closed doors count only through this area
    // test.
    return CM_AreasConnected(CM_LeafArea(leaf1), CM_LeafArea(leaf2));
}

qboolean CM_InPVS(const vec3_t p1, const vec3_t p2) {
    return CM_LeafInPVS(CM_PointLeafnum(p1), CM_PointLeafnum(p2));
}

/* ---------------------------------------------------- areas and portals */

static void FloodArea_r(int areaNum, int floodNum) {
    cArea_t *area = &cm.areas[areaNum];
    // Meeting an area of the same group ends the recursion on loops. Another number from the same
    // pass means the portal counts are not the same both ways.
    if (area->floodValid == cm.floodValid) {
        if (area->floodNum == floodNum) return;
        Com_Error(ERR_DROP, "FloodArea_r: reflooded");
    }
    area->floodNum = floodNum;
    area->floodValid = cm.floodValid;
    const int *con = cm.areaPortals + areaNum * cm.numAreas;
    for (int i = 0; i < cm.numAreas; i++) {
        if (con[i] > 0) FloodArea_r(i, floodNum);
    }
}

void CM_FloodAreaConnections(void) {
    // Raising the pass number makes all old marks stale without clearing them.
    cm.floodValid++;
    int floodNum = 0;
    for (int i = 0; i < cm.numAreas; i++) {
        if (cm.areas[i].floodValid == cm.floodValid) continue;
        floodNum++;
        FloodArea_r(i, floodNum);
    }
}

qboolean CM_AreasConnected(int area1, int area2) {
    if (cm_noAreas && cm_noAreas->integer) return qtrue;
    // A negative area connects to nothing, not even to itself, while one past the end is an error.
    if (area1 < 0 || area2 < 0) return qfalse;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas) Com_Error(ERR_DROP, "area >= cm.numAreas");
    return cm.areas[area1].floodNum == cm.areas[area2].floodNum;
}

void CM_AdjustAreaPortalState(int area1, int area2, qboolean open) {
    if (area1 < 0 || area2 < 0) return;
    if (area1 >= cm.numAreas || area2 >= cm.numAreas)
        Com_Error(ERR_DROP, "CM_ChangeAreaPortalState: bad area number");
    // The counts form a square table, and both directions are kept equal because the flood follows
    // rows only.
    int &forward = cm.areaPortals[area1 * cm.numAreas + area2];
    int &backward = cm.areaPortals[area2 * cm.numAreas + area1];
    if (open) {
        forward++;
        backward++;
    } else {
        // Two open portals between the same areas count 2; closing one leaves 1, and the areas
        // stay connected.
        forward--;
        backward--;
        if (backward < 0) Com_Error(ERR_DROP, "CM_AdjustAreaPortalState: negative reference count");
    }
    CM_FloodAreaConnections();
}

void CM_ResetAreaPortals(void) {
    // With all counts at 0, the flood below gives each area a group of its own.
    if (cm.areaPortals) memset(cm.areaPortals, 0, sizeof(int) * cm.numAreas * cm.numAreas);
    CM_FloodAreaConnections();
}

// Area bits are only added to the buffer, so the caller clears it first; the result is the number
// of bytes the mask takes.
int CM_WriteAreaBits(byte *buffer, int area) {
    // A snapshot's mask holds 256 areas; the areas past it cannot be named.
    int bytes = (cm.numAreas + 7) >> 3;
    if (bytes > MAX_MAP_AREA_BYTES) bytes = MAX_MAP_AREA_BYTES;
    if ((cm_noAreas && cm_noAreas->integer) || area == -1) {
        memset(buffer, 0xFF, bytes);
        return bytes;
    }
    // An area out of range adds no bits, but the length is still returned.
    if (area < 0 || area >= cm.numAreas) return bytes;
    const int floodnum = cm.areas[area].floodNum;
    // The last byte may be partly used: 10 areas take 2 bytes, and the loop stops at area 10
    // instead of 16.
    const int limit = bytes * 8 < cm.numAreas ? bytes * 8 : cm.numAreas;
    for (int i = 0; i < limit; i++) {
        if (cm.areas[i].floodNum == floodnum) buffer[i >> 3] |= 1 << (i & 7);
    }
    return bytes;
}

// The area count goes first so that the reader can compare it before it takes the table.
void CM_WritePortalState(fileHandle_t f) {
    const int32_t numAreas = cm.numAreas;
    FS_Write(&numAreas, sizeof(numAreas), f);
    if (numAreas) FS_Write(cm.areaPortals, (int)(numAreas * numAreas * sizeof(int32_t)), f);
}

void CM_ReadPortalState(fileHandle_t f) {
    int32_t numAreas = 0;
    FS_Read(&numAreas, sizeof(numAreas), f);
    // The table in memory is sized for the loaded map, so a different count must stop here, before
    // the read.
    if (numAreas != cm.numAreas) Com_Error(ERR_DROP, "numareaportals differs from save game");
    if (numAreas) FS_Read(cm.areaPortals, (int)(numAreas * numAreas * sizeof(int32_t)), f);
    // Flood numbers are not saved; they are rebuilt from the counts just read.
    CM_FloodAreaConnections();
}
