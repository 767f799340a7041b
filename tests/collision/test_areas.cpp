// Leafs, clusters, areas, portals, visibility rows and point contents in the
// generated rooms (coordinates in tools/mapgen/mapgen.h).
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "collision_fixture.h"
#include "core/cvar.h"
#include "core/mathlib.h"

namespace {

int LeafAt(float x, float y, float z) {
    vec3_t p = {x, y, z};
    return CM_PointLeafnum(p);
}

}  // namespace

TEST_F(CollisionTest, PointsFindTheirLeafsClustersAndAreas) {
    Load(mapgen::TwoRooms());
    struct {
        float p[3];
        int cluster, area;
    } cases[] = {
        {{128, 128, 64}, 0, 0},    // room A
        {{416, 128, 64}, 1, 1},    // room B
        {{272, 128, 64}, 2, 0},    // the doorway
        {{272, 50, 64}, -1, -1},   // inside the dividing wall
        {{-8, 128, 64}, -1, -1},   // inside the outer wall
        {{256, 128, 64}, 2, 0},    // on the plane x = 256: the front side, the doorway
        {{255.5f, 128, 64}, 0, 0}, // just behind it: room A
        {{288, 128, 64}, 1, 1},    // on x = 288: room B is in front
    };
    for (const auto &c : cases) {
        const int leaf = LeafAt(c.p[0], c.p[1], c.p[2]);
        EXPECT_EQ(CM_LeafCluster(leaf), c.cluster) << c.p[0] << " " << c.p[1];
        EXPECT_EQ(CM_LeafArea(leaf), c.area) << c.p[0] << " " << c.p[1];
        vec3_t p = {c.p[0], c.p[1], c.p[2]};
        EXPECT_EQ(CM_AreaForPoint(p), c.area);
    }
    EXPECT_EQ(DropError([] { CM_LeafCluster(cm.numLeafs); }), "CM_LeafCluster: bad number");
    EXPECT_EQ(DropError([] { CM_LeafArea(-1); }), "CM_LeafArea: bad number");
}

TEST_F(CollisionTest, EveryPointLookupCounts) {
    Load(mapgen::BoxRoom());
    c_pointcontents = 0;
    vec3_t p = {0, 0, 64};
    CM_PointLeafnum(p);
    CM_PointContents(p, 0);
    CM_AreaForPoint(p);
    EXPECT_EQ(c_pointcontents, 3);
}

TEST_F(CollisionTest, MapWithoutNodesAnswersZero) {
    vec3_t p = {1, 2, 3};
    EXPECT_EQ(CM_PointLeafnum(p), 0);
    EXPECT_EQ(CM_PointContents(p, 0), 0);
    EXPECT_EQ(CM_PointBrushNum(p, 0), 0);
}

TEST_F(CollisionTest, VisibilityRowsAndAreaConnections) {
    Load(mapgen::TwoRooms());
    // Rows: A sees A and the doorway (0b101), B sees B and the doorway
    // (0b110), the doorway sees all (0b111); other clusters get row 0.
    EXPECT_EQ(CM_ClusterPVS(0)[0], 0x05);
    EXPECT_EQ(CM_ClusterPVS(1)[0], 0x06);
    EXPECT_EQ(CM_ClusterPVS(2)[0], 0x07);
    EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));
    EXPECT_EQ(CM_ClusterPVS(3), CM_ClusterPVS(0));

    const int a = LeafAt(128, 128, 64), b = LeafAt(416, 128, 64), door = LeafAt(272, 128, 64);
    const int wall = LeafAt(272, 50, 64);
    vec3_t pa = {128, 128, 64}, pb = {416, 128, 64}, pd = {272, 128, 64};
    struct {
        int from, to;
        bool closed, open;  // with the portal between areas 0 and 1 closed, open
    } cases[] = {
        {a, a, true, true},       {a, door, true, true},  {door, a, true, true},
        {a, b, false, false},     // not in A's row whatever the doors do
        {door, b, false, true},   // in the doorway's row, but area 1 is cut off
        {b, door, false, true},   {wall, a, false, false}, // a solid leaf sees row 0 only
        {a, wall, false, false},  // a leaf without a cluster is seen from nowhere
    };
    for (const auto &c : cases) EXPECT_EQ(CM_LeafInPVS(c.from, c.to), c.closed) << c.from << "-" << c.to;
    EXPECT_FALSE(CM_InPVS(pd, pb));
    CM_AdjustAreaPortalState(0, 1, qtrue);
    for (const auto &c : cases) EXPECT_EQ(CM_LeafInPVS(c.from, c.to), c.open) << c.from << "-" << c.to;
    EXPECT_TRUE(CM_InPVS(pd, pb));
    EXPECT_FALSE(CM_InPVS(pa, pb));
}

TEST_F(CollisionTest, PortalReferenceCounts) {
    Load(mapgen::TwoRooms());
    EXPECT_TRUE(CM_AreasConnected(0, 0));
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    CM_AdjustAreaPortalState(0, 1, qtrue);
    CM_AdjustAreaPortalState(1, 0, qtrue);
    EXPECT_EQ(cm.areaPortals[0 * 2 + 1], 2);
    EXPECT_EQ(cm.areaPortals[1 * 2 + 0], 2);
    CM_AdjustAreaPortalState(0, 1, qfalse);
    EXPECT_TRUE(CM_AreasConnected(1, 0));
    CM_AdjustAreaPortalState(0, 1, qfalse);
    EXPECT_FALSE(CM_AreasConnected(1, 0));
    EXPECT_EQ(DropError([] { CM_AdjustAreaPortalState(0, 1, qfalse); }),
              "CM_AdjustAreaPortalState: negative reference count");

    // Negative areas are ignored by portal changes and never connected.
    CM_AdjustAreaPortalState(-1, 1, qtrue);
    EXPECT_FALSE(CM_AreasConnected(-1, 0));
    EXPECT_FALSE(CM_AreasConnected(0, -1));
    EXPECT_EQ(DropError([] { CM_AdjustAreaPortalState(0, 2, qtrue); }),
              "CM_ChangeAreaPortalState: bad area number");
    EXPECT_EQ(DropError([] { CM_AreasConnected(0, 2); }), "area >= cm.numAreas");

    CM_ResetAreaPortals();
    EXPECT_EQ(cm.areaPortals[1], 0);
    EXPECT_FALSE(CM_AreasConnected(0, 1));
}

TEST_F(CollisionTest, NoAreasCheatConnectsEverything) {
    Load(mapgen::TwoRooms());
    Cvar_Set("cm_noAreas", "1");
    EXPECT_TRUE(CM_AreasConnected(-1, 1));
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    byte bits[MAX_MAP_AREA_BYTES] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 0), 1);
    EXPECT_EQ(bits[0], 0xFF);
    Cvar_Set("cm_noAreas", "0");
}

TEST_F(CollisionTest, AreaBits) {
    Load(mapgen::TwoRooms());
    byte bits[4] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, 0), 1);
    EXPECT_EQ(bits[0], 0x01);
    memset(bits, 0, sizeof(bits));
    EXPECT_EQ(CM_WriteAreaBits(bits, 1), 1);
    EXPECT_EQ(bits[0], 0x02);
    CM_AdjustAreaPortalState(0, 1, qtrue);
    memset(bits, 0, sizeof(bits));
    CM_WriteAreaBits(bits, 1);
    EXPECT_EQ(bits[0], 0x03);
    memset(bits, 0, sizeof(bits));
    CM_WriteAreaBits(bits, -1);
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[1], 0x00);  // only the bytes the areas occupy
    // An area the map does not have sets nothing.
    memset(bits, 0, sizeof(bits));
    EXPECT_EQ(CM_WriteAreaBits(bits, 7), 1);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(CM_WriteAreaBits(bits, -5), 1);
    EXPECT_EQ(bits[0], 0);
    // Bits are only set: the caller clears the buffer.
    bits[0] = 0x80;
    CM_AdjustAreaPortalState(0, 1, qfalse);
    CM_WriteAreaBits(bits, 0);
    EXPECT_EQ(bits[0], 0x81);
}

// A map of more than 256 areas: the mask of a snapshot holds 32 bytes, and
// the bits past it are never written.
TEST_F(CollisionTest, AreaBitsStayInsideTheSnapshotMask) {
    Load(mapgen::Corridor(300));
    ASSERT_EQ(cm.numAreas, 300);
    for (int area : {5, 299, -1}) {
        byte buffer[MAX_MAP_AREA_BYTES + 16];
        memset(buffer, 0, MAX_MAP_AREA_BYTES);
        memset(buffer + MAX_MAP_AREA_BYTES, 0xCC, 16);
        EXPECT_EQ(CM_WriteAreaBits(buffer, area), MAX_MAP_AREA_BYTES);
        for (int i = 0; i < 16; i++) ASSERT_EQ(buffer[MAX_MAP_AREA_BYTES + i], 0xCC) << area;
        if (area == 5) {
            EXPECT_EQ(buffer[0], 0x20);
        }
        if (area == -1) {
            for (int i = 0; i < MAX_MAP_AREA_BYTES; i++) EXPECT_EQ(buffer[i], 0xFF);
        }
    }
    // Joining areas 255 and 256 shows 255's bit; 256 lies past the mask.
    CM_AdjustAreaPortalState(255, 256, qtrue);
    byte buffer[MAX_MAP_AREA_BYTES + 1] = {};
    CM_WriteAreaBits(buffer, 256);
    EXPECT_EQ(buffer[31], 0x80);
    EXPECT_EQ(buffer[32], 0);
}

TEST_F(CollisionTest, BoxLeafLists) {
    Load(mapgen::Corridor(5));
    // A box along the corridor's five cells, above the floor.
    vec3_t mins = {8, 8, 8}, maxs = {312, 56, 56};
    int list[16];
    int last = -1;
    const int count = CM_BoxLeafnums(mins, maxs, list, 16, &last);
    ASSERT_GE(count, 5);
    int clustersSeen = 0;
    for (int i = 0; i < count; i++) clustersSeen |= 1 << (CM_LeafCluster(list[i]) + 1);
    EXPECT_EQ(clustersSeen & 0x3E, 0x3E);  // clusters 0 to 4 all reached
    EXPECT_NE(CM_LeafCluster(last), -1);

    // A list of two: two stored, the walk goes on, lastLeaf is the last
    // leaf with a cluster that was reached.
    leafList_t ll;
    int small[2];
    VectorCopy(mins, ll.bounds[0]);
    VectorCopy(maxs, ll.bounds[1]);
    ll.count = 0;
    ll.maxcount = 2;
    ll.list = small;
    ll.overflowed = qfalse;
    ll.lastLeaf = 0;
    ll.storeLeafs = CM_StoreLeafs;
    CM_BoxLeafnums_r(&ll, 0);
    EXPECT_EQ(ll.count, 2);
    EXPECT_TRUE(ll.overflowed);
    EXPECT_EQ(ll.lastLeaf, last);
    EXPECT_EQ(CM_BoxLeafnums(mins, maxs, small, 2, &last), 2);
}

TEST_F(CollisionTest, BoxBrushesAndBoundsTests) {
    Load(mapgen::BoxRoom());
    cBrush_t *list[16];
    // A box over the water's corner touches the water and the floor.
    vec3_t mins = {200, 200, -8}, maxs = {210, 210, 8};
    const int count = CM_BoxBrushes(mins, maxs, list, 16);
    ASSERT_EQ(count, 2);
    int contents = list[0]->contents | list[1]->contents;
    EXPECT_EQ(contents, mapgen::kContentsSolid | mapgen::kContentsWater);
    EXPECT_EQ(CM_BoxBrushes(mins, maxs, list, 1), 1);

    vec3_t a0 = {0, 0, 0}, a1 = {10, 10, 10}, b0 = {10.1f, 0, 0}, b1 = {20, 10, 10};
    vec3_t c0 = {10.2f, 0, 0};
    EXPECT_TRUE(CM_BoundsIntersect(a0, a1, b0, b1));   // within the 0.125 tolerance
    EXPECT_FALSE(CM_BoundsIntersect(a0, a1, c0, b1));
    vec3_t p = {10.1f, 5, 5}, q = {10.2f, 5, 5};
    EXPECT_TRUE(CM_BoundsIntersectPoint(a0, a1, p));
    EXPECT_FALSE(CM_BoundsIntersectPoint(a0, a1, q));
}

TEST_F(CollisionTest, PointContentsTable) {
    Load(mapgen::Stairs());
    struct {
        float p[3];
        int contents;
        int brush;  // -1 none, else the brush (in file order) holding the point
    } cases[] = {
        {{100, 64, 100}, 0, -1},                          // open air
        {{100, 64, -8}, mapgen::kContentsSolid, 0},       // in the floor
        {{100, 64, 0}, mapgen::kContentsSolid, 0},        // on the floor's face: inside
        {{140, 64, 8}, mapgen::kContentsSolid, 6},        // step 0
        {{300, 64, 60}, mapgen::kContentsSolid, 9},       // step 3
        {{16, 64, 16}, mapgen::kContentsSolid, 10},       // under the wedge's slope
        {{40, 64, 40}, 0, -1},                            // in its bounds, above the slope
        {{32, 64, 32}, mapgen::kContentsSolid, 10},       // on the slope
    };
    for (const auto &c : cases) {
        vec3_t p = {c.p[0], c.p[1], c.p[2]};
        EXPECT_EQ(CM_PointContents(p, 0), c.contents) << p[0] << " " << p[2];
        EXPECT_EQ(CM_PointBrushNum(p, 0), c.brush) << p[0] << " " << p[2];
    }
}

TEST_F(CollisionTest, PointContentsOfModelsAndTransformed) {
    Load(mapgen::TwoRooms());
    vec3_t inDoor = {272, 128, 64}, zero = {0, 0, 0};
    EXPECT_EQ(CM_PointContents(inDoor, 0), 0);  // the world has only the doorway there
    EXPECT_EQ(CM_PointContents(inDoor, 1), mapgen::kContentsDoor);
    EXPECT_EQ(CM_TransformedPointContents(inDoor, 1, zero, zero), mapgen::kContentsDoor);
    // The door moved 64 up the y axis.
    vec3_t moved = {0, 64, 0}, above = {272, 192, 64};
    EXPECT_EQ(CM_TransformedPointContents(inDoor, 1, moved, zero), 0);
    EXPECT_EQ(CM_TransformedPointContents(above, 1, moved, zero), mapgen::kContentsDoor);
    // Turned by yaw 90 about the origin, the door lies at x in [-144, -112],
    // y in [256, 288].
    vec3_t yaw90 = {0, 90, 0}, turned = {-128, 272, 64};
    EXPECT_EQ(CM_TransformedPointContents(turned, 1, zero, yaw90), mapgen::kContentsDoor);
    EXPECT_EQ(CM_TransformedPointContents(inDoor, 1, zero, yaw90), 0);
    // The box model ignores angles.
    vec3_t bmins = {-4, -4, -4}, bmaxs = {4, 4, 4}, p = {10, 2, 0}, origin = {8, 0, 0};
    const clipHandle_t box = CM_TempBoxModel(bmins, bmaxs, 0x77);
    EXPECT_EQ(CM_TransformedPointContents(p, box, origin, yaw90), 0x77);
}

namespace {

// The walk the box lister stands for, plane by plane through the general
// box-and-plane test: leafs in the order reached, and the last reached
// that has a cluster.
void ReferenceBoxLeafs(int nodenum, const vec3_t mins, const vec3_t maxs, std::vector<int> &out, int &last) {
    if (nodenum < 0) {
        const int leaf = -1 - nodenum;
        if (cm.leafs[leaf].cluster != -1) last = leaf;
        out.push_back(leaf);
        return;
    }
    const cNode_t &node = cm.nodes[nodenum];
    const int s = BoxOnPlaneSide(mins, maxs, node.plane);
    if (s == 1) {
        ReferenceBoxLeafs(node.children[0], mins, maxs, out, last);
    } else if (s == 2) {
        ReferenceBoxLeafs(node.children[1], mins, maxs, out, last);
    } else {
        ReferenceBoxLeafs(node.children[0], mins, maxs, out, last);
        ReferenceBoxLeafs(node.children[1], mins, maxs, out, last);
    }
}

}  // namespace

// Boxes on a grid of 8 units, so that many touch a split exactly, listed
// with room for all and with room for a few: the leafs, their order, the
// count and the last leaf are the general walk's. Then with the splits
// turned off the axes, which takes the lister off its axial path.
TEST_F(CollisionTest, BoxLeafListsFollowTheGeneralPlaneTest) {
    Load(mapgen::TwoRooms());
    std::mt19937 rng(6123);
    auto check = [&](const char *what) {
        for (int n = 0; n < 600; n++) {
            vec3_t mins, maxs;
            for (int i = 0; i < 3; i++) {
                mins[i] = (float)(8 * (int)(rng() % 72) - 32);
                maxs[i] = mins[i] + (float)(8 * (1 + rng() % 12));
            }
            std::vector<int> want;
            int wantLast = 0;
            if (cm.numNodes) ReferenceBoxLeafs(0, mins, maxs, want, wantLast);
            for (int room : {128, 3}) {
                int list[128], last = -1;
                const int count = CM_BoxLeafnums(mins, maxs, list, room, &last);
                const size_t kept = std::min(want.size(), (size_t)room);
                ASSERT_EQ((size_t)count, kept) << what << " box " << n;
                EXPECT_EQ(std::vector<int>(list, list + count), std::vector<int>(want.begin(), want.begin() + (long)kept))
                    << what << " box " << n;
                EXPECT_EQ(last, wantLast) << what << " box " << n;
            }
        }
    };
    check("axial");
    int tilted = 0;
    for (int i = 0; i < cm.numPlanes; i++) {
        cplane_t *p = &cm.planes[i];
        if (p->type >= 3 || i % 3) continue;
        p->normal[(p->type + 1) % 3] = i % 2 ? 0.25f : -0.25f;
        VectorNormalize(p->normal);
        p->type = 3;
        SetPlaneSignbits(p);
        tilted++;
    }
    ASSERT_GT(tilted, 0);
    check("tilted");
}
