// World sectors: the tree over the map, linking with leafs, clusters and
// areas, and box queries checked against a walk over every entity.
#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "core/cmd.h"
#include "server/server_fixture.h"

namespace {

// A hall of nx by ny rooms, 256 units square and 128 high, each its own
// area and cluster, with a pillar at every inner corner so the tree splits
// between rooms. World bounds: x in [-16, 256 nx + 16], y likewise.
mapgen::Bsp ManyRooms(int nx, int ny) {
    mapgen::MapBuilder b;
    b.AddShader("textures/rooms/wall", mapgen::kContentsSolid);
    const float w = 256.0f * nx, h = 256.0f * ny;
    // These six brushes form a closed shell 16 units thick around the hall: floor, ceiling, then
    // the four side walls, which overlap at the corners so that no gap is left.
    b.AddBrush({-16, -16, -16}, {w + 16, h + 16, 0}, 0);
    b.AddBrush({-16, -16, 128}, {w + 16, h + 16, 144}, 0);
    b.AddBrush({-16, -16, 0}, {0, h + 16, 128}, 0);
    b.AddBrush({w, -16, 0}, {w + 16, h + 16, 128}, 0);
    b.AddBrush({0, -16, 0}, {w, 0, 128}, 0);
    b.AddBrush({0, h, 0}, {w, h + 16, 128}, 0);
    // Starting at 1 leaves out the outer walls, so pillars stand only where four rooms meet. For 6
    // by 5 rooms that makes 5 * 4 = 20 pillars, each 16 units wide and centred on the corner.
    for (int i = 1; i < nx; i++)
        for (int j = 1; j < ny; j++)
            b.AddBrush({256.0f * i - 8, 256.0f * j - 8, 0}, {256.0f * i + 8, 256.0f * j + 8, 128}, 0);
    for (int i = 0; i < nx; i++)
        for (int j = 0; j < ny; j++) {
            // Rooms are numbered along x first: with nx = 6, room (1, 0) is 1 and room (0, 1) is
            // 6. The same number serves as area and cluster, and the linking test below relies on
            // that.
            const int n = j * nx + i;
            b.AddRegion({256.0f * i, 256.0f * j, 0}, {256.0f * i + 256, 256.0f * j + 256, 128}, n, n);
        }
    return b.Build();
}

// Compares with strict signs, so boxes that share just a face or a corner count as touching. It
// reads the bounds the last link stored, hence callers check r.linked first.
bool Touches(const gentity_t *e, const vec3_t mins, const vec3_t maxs) {
    for (int i = 0; i < 3; i++) {
        if (e->r.absmin[i] > maxs[i] || e->r.absmax[i] < mins[i]) return false;
    }
    return true;
}

// The list has one slot more than there are entities, so a full answer can't reach its end.
// Turning it into a set drops order and duplicates; tests that care about either read the array
// themselves.
std::set<int> Query(const vec3_t mins, const vec3_t maxs) {
    int list[game_double::kEntities + 1];
    const int n = SV_AreaEntities(mins, maxs, list, game_double::kEntities + 1);
    return std::set<int>(list, list + n);
}

// Finds the parent by searching every node for one that has this node as a child, then counts one
// step up from there. The root is nobody's child and gives 0, a leaf of the full tree 4.
int Depth(const worldSector_t *node) {
    int d = 0;
    for (int i = 0; i < SV_NumWorldSectors(); i++) {
        const worldSector_t *p = SV_WorldSector(i);
        if (p->children[0] == node || p->children[1] == node) return 1 + Depth(p);
    }
    return d;
}

}  // namespace

class WorldTest : public ServerTest {
protected:
    // Both maps are written before a test body runs, so Spawn can load them by name.
    void SetUp() override {
        ServerTest::SetUp();
        WriteMap("rooms", ManyRooms(6, 5));
        WriteMap("corridor", mapgen::Corridor(24));
    }
};

/* -------------------------------------------------------------- the tree */

// Rebuilds the expected tree from the world bounds, independently.
static void ExpectNode(const worldSector_t *node, vec3_t mins, vec3_t maxs, int depth, int *seen) {
    (*seen)++;
    // Four splits end at the leafs, which have axis -1 and no children. A full tree therefore has
    // 1 + 2 + 4 + 8 + 16 = 31 nodes.
    if (depth == 4) {
        EXPECT_EQ(node->axis, -1);
        EXPECT_EQ(node->children[0], nullptr);
        return;
    }
    // Equal sides split on y, as only a strictly longer x side picks axis 0. The hall of rooms is
    // about 1568 by 1312, so x is halved first, at 768, and then y, at 640, in both halves.
    const int axis = (maxs[0] - mins[0]) > (maxs[1] - mins[1]) ? 0 : 1;
    const float dist = (mins[axis] + maxs[axis]) / 2;
    // A failed ASSERT leaves only this call; the callers go on with their other child.
    ASSERT_EQ(node->axis, axis) << "depth " << depth;
    EXPECT_FLOAT_EQ(node->dist, dist) << "depth " << depth;
    vec3_t upperMins, lowerMaxs;
    // The bounds are arrays passed by pointer, so each half needs a copy of the one corner that
    // changes. Writing into mins or maxs would spoil the box for the second child and for the
    // caller.
    VectorCopy(mins, upperMins);
    VectorCopy(maxs, lowerMaxs);
    // Child 0 is the upper side of the plane and child 1 the lower one. Both halves include the
    // plane itself.
    upperMins[axis] = dist;
    lowerMaxs[axis] = dist;
    ExpectNode(node->children[0], upperMins, maxs, depth + 1, seen);
    ExpectNode(node->children[1], mins, lowerMaxs, depth + 1, seen);
}

TEST_F(WorldTest, TreeHalvesTheLongerHorizontalSideFourTimes) {
    for (const char *map : {"rooms", "corridor", "room"}) {
        Spawn(map);
        EXPECT_EQ(SV_NumWorldSectors(), 31) << map;
        vec3_t mins, maxs;
        CM_ModelBounds(CM_InlineModel(0), mins, maxs);
        int seen = 0;
        // The expected tree starts from the bounds of inline model 0, the world. Counting the
        // nodes on the way down shows that the walk meets as many as the server says it has.
        ExpectNode(SV_WorldSector(0), mins, maxs, 0, &seen);
        EXPECT_EQ(seen, 31) << map;
    }
}

/* --------------------------------------------------------------- linking */

TEST_F(WorldTest, LinkingWorksOutBoundsAreasAndClusters) {
    Spawn("rooms");
    vec3_t o, mins, maxs;
    V(mins, -16, -16, 0);
    V(maxs, 16, 16, 56);

    // Inside one room.
    V(o, 128 + 256, 128, 8);
    // The origin is (384, 128, 8), the middle of room (1, 0), whose area and cluster are both 0 *
    // 6 + 1 = 1.
    gentity_t *one = LinkBox(1, o, mins, maxs);
    const svEntity_t *sv1 = &sv.svEntities[1];
    EXPECT_TRUE(one->r.linked);
    EXPECT_EQ(one->r.linkcount, 1);
    // Linking grows the bounds by one unit on every side: x starts at 384 - 16 - 1 = 367 and z
    // ends at 8 + 56 + 1 = 65.
    EXPECT_FLOAT_EQ(one->r.absmin[0], o[0] - 17);
    EXPECT_FLOAT_EQ(one->r.absmax[2], o[2] + 57);
    EXPECT_EQ(sv1->areanum, 1);
    // -1 stands for no second area, as the box lies wholly in one.
    EXPECT_EQ(sv1->areanum2, -1);
    EXPECT_EQ(one->r.areanum, 1);
    // One cluster, listed once for every leaf of the room the box touches.
    ASSERT_GE(sv1->numClusters, 1);
    for (int i = 0; i < sv1->numClusters; i++) EXPECT_EQ(sv1->clusternums[i], 1);
    // The cluster list had room for all leafs, so lastCluster stays 0. The corridor test below
    // covers a list that fills up.
    EXPECT_EQ(sv1->lastCluster, 0);
    // The packed size comes from the box the entity was given, not from the bounds grown by one.
    EXPECT_EQ(one->s.solid, BoundingBoxToInteger(mins, maxs));

    // Across the line between two rooms, clear of the pillars.
    V(o, 256, 128, 8);
    // With the growth the box covers x 239 to 273, across the line at 256, and y 111 to 145. The
    // nearest pillar begins at y 248, so the box lies in rooms 0 and 1 alone.
    gentity_t *two = LinkBox(2, o, mins, maxs);
    const svEntity_t *sv2 = &sv.svEntities[2];
    // Which of the two areas comes first depends on the order the leafs are visited, so they are
    // compared as a set. The entity's own areanum has to repeat whichever was first.
    EXPECT_EQ(std::set<int>({sv2->areanum, sv2->areanum2}), std::set<int>({0, 1}));
    EXPECT_GE(sv2->numClusters, 2);
    EXPECT_EQ(two->r.areanum, sv2->areanum);

    // Linking again unlinks first and counts again.
    SV_LinkEntity(one);
    EXPECT_EQ(one->r.linkcount, 2);
    EXPECT_EQ(Query(one->r.absmin, one->r.absmax).count(1), 1u);
}

TEST_F(WorldTest, AnEntityTouchingManyClustersListsSixteenAndTheLastLeafs) {
    Spawn("corridor");
    vec3_t o, mins, maxs;
    V(o, 0, 32, 32);
    V(mins, 10, -8, -8);
    // The box runs from x 10 to 64 * 20 - 10 = 1270, ten units short of both ends of a stretch of
    // twenty 64-unit steps. That is more clusters than the sixteen a record lists.
    V(maxs, 64 * 20 - 10, 8, 8);
    gentity_t *ent = LinkBox(3, o, mins, maxs);
    const svEntity_t *rec = &sv.svEntities[3];
    ASSERT_TRUE(ent->r.linked);
    EXPECT_EQ(rec->numClusters, 16);

    int leafs[128], lastLeaf = 0;
    // Asks for the leafs again with the linked bounds and room for 128, far beyond what the record
    // keeps. This gives the full set of clusters and the last leaf to compare with.
    const int n = CM_BoxLeafnums(ent->r.absmin, ent->r.absmax, leafs, 128, &lastLeaf);
    std::set<int> clusters;
    // Leafs without a cluster report -1 and must not count as one.
    for (int i = 0; i < n; i++)
        if (CM_LeafCluster(leafs[i]) != -1) clusters.insert(CM_LeafCluster(leafs[i]));
    EXPECT_GE(clusters.size(), 20u);
    EXPECT_EQ(rec->lastCluster, CM_LeafCluster(lastLeaf));
    // The last cluster must lie away from the first one listed, or a record that merely repeated
    // its first entry would pass too.
    EXPECT_NE(rec->lastCluster, rec->clusternums[0]);
}

TEST_F(WorldTest, PackedBoxFollowsTheSolidType) {
    Spawn("room");
    vec3_t o = {0, 0, 64}, mins = {-15, -15, -20}, maxs = {15, 15, 30};
    // For SOLID_BBOX the lowest contents bit decides: 0x100000 gives 0, while 0x100001 and 1 give
    // the packed box. SOLID_BSP gives 0xFFFFFF for 1 and -1 but 0 for 0x100001. The unknown type 7
    // comes back as its own number.
    struct Case {
        int solidType;
        int contents;
        int solid;  // -1: the packed box
    } cases[] = {
        {SOLID_NOT, 1, 0},          {SOLID_TRIGGER, 1, 0},        {SOLID_BBOX, 0, 0},
        {SOLID_BBOX, 0x100000, 0},  {SOLID_BBOX, 0x100001, -1},   {SOLID_BBOX, 1, -1},
        {SOLID_BSP, 0x100001, 0},   {SOLID_BSP, -1, 0xFFFFFF},    {SOLID_BSP, 1, 0xFFFFFF},
        {7, 1, 7},
    };
    for (const Case &c : cases) {
        // Every case reuses entity 4, so a link that left s.solid alone would show the value of
        // the case before. The 0 expected after two packed boxes, for instance, has to be written
        // anew.
        gentity_t *e = SV_GameEntityForNum(4);
        VectorCopy(o, e->s.origin);
        VectorCopy(mins, e->r.mins);
        VectorCopy(maxs, e->r.maxs);
        e->r.solidType = c.solidType;
        e->r.contents = c.contents;
        SV_LinkEntity(e);
        EXPECT_EQ(e->s.solid, c.solid == -1 ? BoundingBoxToInteger(mins, maxs) : c.solid)
            << c.solidType << " " << c.contents;
    }
}

TEST_F(WorldTest, TurnedEntitiesTakeTheRotatedBox) {
    Spawn("room");
    gentity_t *e = SV_GameEntityForNum(5);
    V(e->s.origin, 10, 20, 100);
    V(e->r.mins, -10, -20, -5);
    V(e->r.maxs, 10, 20, 5);
    // The angles and the three axis vectors describe the same quarter turn about z: the entity's x
    // axis points along world y, and its y axis along minus x.
    V(e->r.currentAngles, 0, 90, 0);
    V(e->r.axis[0], 0, 1, 0);
    V(e->r.axis[1], -1, 0, 0);
    V(e->r.axis[2], 0, 0, 1);
    e->r.solidType = SOLID_BBOX;
    SV_LinkEntity(e);
    // The turn swaps the half sizes 10 and 20, and the growth by one follows: 20 + 1 = 21 along x,
    // 10 + 1 = 11 along y, and 5 + 1 = 6 along z, which the turn leaves alone.
    const float expectMin[3] = {10 - 21, 20 - 11, 100 - 6};
    const float expectMax[3] = {10 + 21, 20 + 11, 100 + 6};
    for (int i = 0; i < 3; i++) {
        // The small tolerance allows for rounding in the rotation.
        EXPECT_NEAR(e->r.absmin[i], expectMin[i], 1e-4) << i;
        EXPECT_NEAR(e->r.absmax[i], expectMax[i], 1e-4) << i;
    }
}

TEST_F(WorldTest, SectorOfAnEntityIsTheDeepestThatHoldsAllOfIt) {
    Spawn("rooms");
    const worldSector_t *root = SV_WorldSector(0);
    const int axis = root->axis;
    vec3_t o = {700, 600, 8}, mins = {-8, -8, 0}, maxs = {8, 8, 16};

    // absmax on the plane exactly: it crosses, so it stays at the root.
    o[axis] = root->dist - maxs[axis] - 1;
    // With the root plane at x 768 the origin is 768 - 8 - 1 = 759, and the growth by one brings
    // absmax to 759 + 8 + 1 = 768. Touching the plane is enough to keep the entity here.
    LinkBox(6, o, mins, maxs);
    EXPECT_EQ(sv.svEntities[6].worldSector, root);
    // A little below: it goes down the lower side, to a leaf.
    o[axis] -= 0.5f;
    // Now absmax is 767.5, strictly below the plane. The box spans y 591 to 609, clear of the
    // further splits near y 640, x 376 and y 312, so it sinks through all four levels.
    LinkBox(7, o, mins, maxs);
    EXPECT_NE(sv.svEntities[7].worldSector, root);
    EXPECT_EQ(sv.svEntities[7].worldSector->axis, -1);
    EXPECT_EQ(Depth(sv.svEntities[7].worldSector), 4);
    // absmin on the plane exactly: crossing again.
    o[axis] = root->dist - mins[axis] + 1;
    // The origin is 768 + 8 + 1 = 777, which puts absmin at 768. The rule is the same from the
    // upper side.
    LinkBox(8, o, mins, maxs);
    EXPECT_EQ(sv.svEntities[8].worldSector, root);
}

TEST_F(WorldTest, UnlinkingTakesTheEntityOutOrOnlyClearsItsFlag) {
    Spawn("room");
    vec3_t o = {0, 0, 64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
    gentity_t *e = LinkBox(10, o, mins, maxs);
    LinkBox(11, o, mins, maxs);
    SV_UnlinkEntity(e);
    EXPECT_FALSE(e->r.linked);
    EXPECT_EQ(Query(mins, maxs).size(), 0u) << "the query box is at the origin, far below";
    vec3_t qmin = {-1, -1, 60}, qmax = {1, 1, 70};
    EXPECT_EQ(Query(qmin, qmax), std::set<int>({11}));

    tw::PrintCapture cap;
    gentity_t *never = SV_GameEntityForNum(12);
    // The flag is set by hand while the record names no sector. Unlinking must clear the flag and
    // stop there, without looking through a list.
    never->r.linked = qtrue;
    SV_UnlinkEntity(never);
    EXPECT_FALSE(never->r.linked);
    EXPECT_EQ(cap.text(), "") << "nothing to take out, nothing to say";

    // A record that names a node not listing it is reported.
    sv.svEntities[12].worldSector = const_cast<worldSector_t *>(SV_WorldSector(3));
    SV_UnlinkEntity(never);
    // By now r.linked is already false, so it is the record's worldSector, not the flag, that
    // makes unlinking search. The sector is cleared even though the search fails, and the captured
    // text was empty before, so this is the one message.
    EXPECT_EQ(cap.text(), "WARNING: SV_UnlinkEntity: not found in worldSector\n");
    EXPECT_EQ(sv.svEntities[12].worldSector, nullptr);
}

// Entities sharing a sector leave it from the head, the middle and the
// tail; the rest stay listed in the order they were linked (newest first),
// and those relinked go to the front.
TEST_F(WorldTest, UnlinkingAnywhereInASectorKeepsTheOthersInOrder) {
    Spawn("room");
    vec3_t o = {0, 0, 64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
    std::vector<int> expected;  // newest first
    // All forty boxes are the same, so they land in one sector and the order of the query's answer
    // is the order of that sector's list.
    for (int n = 20; n < 60; n++) {
        LinkBox(n, o, mins, maxs);
        expected.insert(expected.begin(), n);
    }
    // Reads the raw array rather than calling Query, whose set would sort the numbers and hide the
    // order. The 64 slots are more than the 40 entities.
    auto listed = [&] {
        int list[64];
        vec3_t qmin = {-1, -1, 60}, qmax = {1, 1, 70};
        int count = SV_AreaEntities(qmin, qmax, list, 64);
        return std::vector<int>(list, list + count);
    };
    ASSERT_EQ(listed(), expected);
    for (int n : {59, 20, 40, 41, 21, 58}) {  // head, tail, middle, its neighbour, new tail, new head
        SV_UnlinkEntity(SV_GameEntityForNum(n));
        expected.erase(std::find(expected.begin(), expected.end(), n));
        EXPECT_EQ(listed(), expected) << "after unlinking " << n;
    }
    for (int n : {30, 22}) {
        SV_LinkEntity(SV_GameEntityForNum(n));  // relinking unlinks first
        expected.erase(std::find(expected.begin(), expected.end(), n));
        expected.insert(expected.begin(), n);
        EXPECT_EQ(listed(), expected) << "after relinking " << n;
    }
    while (!expected.empty()) {
        // The entry is unlinked before it is erased, so both lines compute the same index from the
        // same size. With one entity left the index is 0, which empties the list.
        SV_UnlinkEntity(SV_GameEntityForNum(expected[expected.size() / 2]));
        expected.erase(expected.begin() + (long)(expected.size() / 2));
    }
    EXPECT_TRUE(listed().empty());
}

/* ----------------------------------------------------------------- query */

TEST_F(WorldTest, QueryTouchingTheGrownBoundsFindsTheEntity) {
    Spawn("room");
    vec3_t o = {50, 50, 64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
    LinkBox(13, o, mins, maxs);
    vec3_t qmin = {59, 59, 73}, qmax = {70, 70, 80};  // absmax is (59, 59, 73)
    EXPECT_EQ(Query(qmin, qmax), std::set<int>({13}));
    // The boxes now miss by 0.01 on x while y and z still touch; being apart on one axis is
    // enough.
    qmin[0] = 59.01f;
    EXPECT_TRUE(Query(qmin, qmax).empty());
}

TEST_F(WorldTest, AFullListEndsTheQueryWithAWarning) {
    Spawn("room");
    vec3_t o = {0, 0, 64}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
    LinkBox(14, o, mins, maxs);
    LinkBox(15, o, mins, maxs);
    // The -1 entries are markers: the second one must survive a call that is told the list holds
    // one.
    int list[2] = {-1, -1};
    tw::PrintCapture cap;
    vec3_t qmin = {-100, -100, 0}, qmax = {100, 100, 100};
    // Both entities match, but the result is the number written, not the number found.
    EXPECT_EQ(SV_AreaEntities(qmin, qmax, list, 1), 1);
    EXPECT_EQ(cap.text(), "SV_AreaEntities: MAXCOUNT\n");
    EXPECT_EQ(list[1], -1) << "nothing written past the list";
    // A list exactly as long as the answer returns both entities.
    EXPECT_EQ(SV_AreaEntities(qmin, qmax, list, 2), 2);
}

// Random boxes on a map of thirty rooms: the tree's answer must be exactly
// the entities a walk over all of them finds, through links, moves and
// unlinks.
TEST_F(WorldTest, RandomQueriesMatchAWalkOverEveryEntity) {
    Spawn("rooms");
    // The fixed seed repeats the same run, so the round and query in a failure message can be
    // found again.
    std::mt19937 rng(19);
    vec3_t wmins, wmaxs;
    CM_ModelBounds(CM_InlineModel(0), wmins, wmaxs);
    auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    auto randomBox = [&](vec3_t mins, vec3_t maxs, float largest) {
        for (int i = 0; i < 3; i++) {
            const float size = uniform(0, largest);
            mins[i] = uniform(wmins[i] - 64, wmaxs[i] + 64 - size);
            maxs[i] = mins[i] + size;
        }
    };
    const int n = game_double::kEntities;
    int checked = 0;
    for (int round = 0; round < 40; round++) {
        // Move, link or unlink a third of the entities.
        for (int e = 1; e < n; e++) {
            // Two of three entities keep their place and link state from the round before. Of
            // those picked, one in four is unlinked, which may hit an entity that isn't linked at
            // all.
            if (rng() % 3) continue;
            gentity_t *ent = SV_GameEntityForNum(e);
            if (rng() % 4 == 0) {
                SV_UnlinkEntity(ent);
                continue;
            }
            // With the origin at zero, the random mins and maxs are world coordinates as they
            // stand.
            vec3_t mins, maxs, origin = {0, 0, 0};
            // One pick in five may be up to 900 units long, so boxes that cross split planes and
            // stay at inner nodes are mixed with small ones that sink to the leafs.
            randomBox(mins, maxs, rng() % 5 == 0 ? 900.0f : 80.0f);
            LinkBox(e, origin, mins, maxs);
        }
        for (int q = 0; q < 50; q++) {
            vec3_t mins, maxs;
            randomBox(mins, maxs, q % 10 == 0 ? 1500.0f : 200.0f);
            std::set<int> expected;
            for (int e = 1; e < n; e++) {
                const gentity_t *ent = SV_GameEntityForNum(e);
                if (ent->r.linked && Touches(ent, mins, maxs)) expected.insert(e);
            }
            int list[n + 1];
            const int count = SV_AreaEntities(mins, maxs, list, n + 1);
            const std::set<int> got(list, list + count);
            // The set would swallow an entity listed twice, so its size is compared with the raw
            // count first.
            ASSERT_EQ((size_t)count, got.size()) << "an entity was listed twice";
            ASSERT_EQ(got, expected) << "round " << round << " query " << q;
            checked += count;
        }
    }
    // Without this floor, queries that all came back empty would pass as well.
    EXPECT_GT(checked, 1000) << "the queries found something";
}

TEST_F(WorldTest, SectorListCountsEveryNode) {
    Spawn("rooms");
    vec3_t o = {100, 100, 10}, mins = {-4, -4, 0}, maxs = {4, 4, 4};
    LinkBox(16, o, mins, maxs);
    LinkBox(17, o, mins, maxs);
    tw::PrintCapture cap;
    Cmd_ExecuteString("sectorlist");
    const std::string out = cap.text();
    int lines = 0;
    for (char ch : out) lines += ch == '\n';
    // The command prints 64 sectors, 0 to 63, though the tree of this map uses 31; unused ones
    // show 0 entities.
    EXPECT_EQ(lines, 64);
    // The nodes lie in one array, so the distance from node 0 is the number the command prints.
    // Both entities have the same box and thus the same node.
    const int node = (int)(sv.svEntities[16].worldSector - SV_WorldSector(0));
    EXPECT_NE(out.find(va("sector %i: 2 entities\n", node)), std::string::npos) << out;
    EXPECT_NE(out.find("sector 63: 0 entities\n"), std::string::npos);
}

TEST_F(WorldTest, ARestartRebuildsTheTreeAndEntitiesLinkAgainQuietly) {
    // Before any map there is no tree: linking leaves the entity out.
    tw::ExpectInFreshProcess([] {
        // The tree outlives a single test in the process, so only a fresh process has none yet. An
        // empty string returned from here means success.
        gentity_t early = {};
        early.s.number = 20;
        early.r.solidType = SOLID_BBOX;
        SV_LinkEntity(&early);
        return early.r.linked ? std::string("linked before any map") : std::string();
    });

    Spawn("rooms");
    vec3_t o = {300, 300, 10}, mins = {-4, -4, 0}, maxs = {4, 4, 4};
    gentity_t *e = LinkBox(21, o, mins, maxs);
    ASSERT_TRUE(e->r.linked);
    Spawn("rooms", false, true);
    EXPECT_EQ(sv.svEntities[21].worldSector, nullptr) << "the old tree's links are gone";
    tw::PrintCapture cap;
    SV_LinkEntity(e);
    // Had the record kept its old sector, linking would first unlink it from a list that no longer
    // holds it, and print the warning.
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(Query(e->r.absmin, e->r.absmax), std::set<int>({21}));
}

// A restart unlinks every slot ever linked, the highest ones too, and the
// next restart those linked since.
TEST_F(WorldTest, ARestartUnlinksTheHighestSlots) {
    Spawn("rooms");
    vec3_t o = {300, 300, 10}, mins = {-4, -4, 0}, maxs = {4, 4, 4};
    const int slots[] = {1, 40, game_double::kEntities - 1};  // the last the fixture's module has
    // All slots get the same box, so they share one sector list, and clearing just its head would
    // leave the others with stale pointers.
    for (int n : slots) ASSERT_TRUE(LinkBox(n, o, mins, maxs)->r.linked) << n;
    Spawn("rooms", false, true);
    for (int n : slots) {
        EXPECT_EQ(sv.svEntities[n].worldSector, nullptr) << n;
        EXPECT_EQ(sv.svEntities[n].nextEntityInWorldSector, nullptr) << n;
        EXPECT_EQ(sv.svEntities[n].linkToThis, nullptr) << n;
    }
    LinkBox(7, o, mins, maxs);
    LinkBox(game_double::kEntities - 1, o, mins, maxs);
    Spawn("rooms", false, true);
    for (int n : {7, game_double::kEntities - 1}) EXPECT_EQ(sv.svEntities[n].worldSector, nullptr) << n;
    tw::PrintCapture cap;
    LinkBox(game_double::kEntities - 1, o, mins, maxs);
    EXPECT_EQ(cap.text(), "");
    // The query box is a single point inside the entity's box. The other slots linked before the
    // restarts must not show up.
    EXPECT_EQ(Query(o, o), std::set<int>({game_double::kEntities - 1}));
}

// Entities moved at random again and again, across sector lines and from
// room to room: after every move each sector lists exactly the entities
// that name it, newest link first, with every back link right, and a box
// query finds what a scan of all bounds finds.
TEST_F(WorldTest, RelinkingAtRandomKeepsEverySectorListExact) {
    Spawn("rooms");
    constexpr int kCount = 60;
    std::mt19937 rng(6123);
    vec3_t wmins, wmaxs;
    CM_ModelBounds(CM_InlineModel(0), wmins, wmaxs);
    // Holds the time of each entity's latest link, or -1 while it is unlinked. Indexed by entity
    // number, so slot 0 stays unused.
    std::vector<int> linkedAt(kCount + 1, -1);
    int clock = 0;
    auto move = [&](int e) {
        vec3_t o, mins, maxs;
        for (int i = 0; i < 3; i++) o[i] = wmins[i] + (float)(rng() % (unsigned)(wmaxs[i] - wmins[i]));
        // The half size runs from 4 to 63, so boxes are 8 to 126 units wide before the growth.
        const float half = (float)(4 + rng() % 60);
        V(mins, -half, -half, 0);
        V(maxs, half, half, 2 * half);
        LinkBox(e, o, mins, maxs);
        linkedAt[e] = clock++;
    };
    for (int e = 1; e <= kCount; e++) move(e);
    for (int step = 0; step < 400; step++) {
        const int e = 1 + (int)(rng() % kCount);
        // True at steps 5, 22, 39 and so on, 24 times in 400. The entity picked may already be
        // unlinked.
        if (step % 17 == 5) {
            SV_UnlinkEntity(SV_GameEntityForNum(e));
            linkedAt[e] = -1;
        } else {
            move(e);
        }
        int listed = 0;
        for (int s = 0; s < SV_NumWorldSectors(); s++) {
            const worldSector_t *node = SV_WorldSector(s);
            // Holds the address of the pointer that leads to the next record: the sector's head at
            // first, then the previous record's next field. Every linkToThis must equal it, since
            // unlinking writes through it.
            svEntity_t *const *link = &node->entities;
            int newest = INT_MAX;
            for (const svEntity_t *ent = node->entities; ent; ent = ent->nextEntityInWorldSector) {
                const int n = (int)(ent - sv.svEntities);
                ASSERT_EQ(ent->worldSector, node) << "step " << step << " entity " << n;
                ASSERT_EQ(ent->linkToThis, link) << "step " << step << " entity " << n;
                ASSERT_GE(linkedAt[n], 0) << "step " << step << ": unlinked entity " << n << " still listed";
                ASSERT_LT(linkedAt[n], newest) << "step " << step << ": not newest first";
                newest = linkedAt[n];
                link = &ent->nextEntityInWorldSector;
                listed++;
            }
        }
        int linked = 0;
        for (int n = 1; n <= kCount; n++) linked += linkedAt[n] >= 0;
        // Each listed record was found in the sector it names, so equal totals mean that no linked
        // entity is missing from the lists.
        ASSERT_EQ(listed, linked) << "step " << step;

        vec3_t qmins, qmaxs;
        for (int i = 0; i < 3; i++) {
            qmins[i] = wmins[i] + (float)(rng() % (unsigned)(wmaxs[i] - wmins[i]));
            qmaxs[i] = qmins[i] + 256;
        }
        std::set<int> scan;
        for (int n = 1; n <= kCount; n++) {
            const gentity_t *g = SV_GameEntityForNum(n);
            if (!g->r.linked) continue;
            bool apart = false;
            for (int i = 0; i < 3; i++) apart |= g->r.absmin[i] > qmaxs[i] || g->r.absmax[i] < qmins[i];
            if (!apart) scan.insert(n);
        }
        ASSERT_EQ(Query(qmins, qmaxs), scan) << "step " << step;
    }
}
