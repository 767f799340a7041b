// Loading maps: the lumps that reach `cm`, the same-map shortcut, maps
// without visibility or terrain, patches, and the broken files the loader
// must refuse with a drop error instead of reading outside its buffers.
#include <cstring>

#include "collision_fixture.h"
#include "core/cvar.h"

using mapgen::Fault;

TEST_F(CollisionTest, BoxRoomLumpsReachTheClipMap) {
    const mapgen::Bsp bsp = mapgen::BoxRoom();
    const int checksum = Load(bsp);
    EXPECT_EQ(checksum, bsp.checksum);
    EXPECT_STREQ(cm.name, "maps/test.bsp");
    EXPECT_EQ(cm.numShaders, 3);
    EXPECT_STREQ(cm.shaders[1].name, "textures/room/floor");
    EXPECT_EQ(cm.shaders[1].surfaceFlags, mapgen::kSurfSlick);
    EXPECT_EQ(cm.shaders[2].contentFlags, mapgen::kContentsWater);
    EXPECT_EQ(cm.numPlanes, (int)bsp.planes.size());
    EXPECT_EQ(cm.numBrushes, 7);
    EXPECT_EQ(cm.numNodes, (int)bsp.nodes.size());
    EXPECT_EQ(cm.numLeafs, (int)bsp.leafs.size());
    EXPECT_EQ(cm.numSubModels, 1);
    EXPECT_EQ(cm.numAreas, 1);
    EXPECT_EQ(cm.numClusters, 1);
    EXPECT_TRUE(cm.vised);
    EXPECT_EQ(cm.numTerrain, 0);
    EXPECT_EQ(cm.numTerrainIndexes, 0);
    EXPECT_EQ(cm.numEntityChars, (int)bsp.entities.size() + 1);
    EXPECT_STREQ(CM_EntityString(), bsp.entities.c_str());

    // Brush bounds come from the first six sides; contents from the shader.
    const cBrush_t &water = cm.brushes[6];
    EXPECT_EQ(water.contents, mapgen::kContentsWater);
    const float waterBounds[2][3] = {{128, 128, 0}, {256, 256, 64}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(water.bounds[0][i], waterBounds[0][i]);
        EXPECT_EQ(water.bounds[1][i], waterBounds[1][i]);
    }
    EXPECT_EQ(water.sides[0].surfaceFlags, 0);
    EXPECT_EQ(cm.brushes[0].sides[5].surfaceFlags, mapgen::kSurfSlick);  // the floor
}

// The box room has no terrain and no static models: those lumps are empty,
// which is a normal map, not a zero-size allocation to warn about.
TEST_F(CollisionTest, EmptyLumpsAllocateNothingAndSayNothing) {
    Cvar_Set("developer", "1");
    std::string printed;
    {
        tw::PrintCapture capture;
        Load(mapgen::BoxRoom());
        printed = capture.text();
    }
    Cvar_Set("developer", "0");
    EXPECT_EQ(cm.numTerrain, 0);
    EXPECT_EQ(printed.find("zero size"), std::string::npos) << printed;
}

TEST_F(CollisionTest, PlaneTypesAndSignBits) {
    struct Case {
        float n[3];
        int type;
        int signbits;
    } cases[] = {
        {{1, 0, 0}, 0, 0}, {{0, 1, 0}, 1, 0},  {{0, 0, 1}, 2, 0},
        {{-1, 0, 0}, 3, 1}, {{0, -1, 0}, 3, 2}, {{0, 0, -1}, 3, 4},
        {{0.6f, -0.8f, 0}, 3, 2}, {{-0.6f, 0, -0.8f}, 3, 5}, {{0, 0, 0}, 4, 0},
    };
    mapgen::Bsp bsp = mapgen::BoxRoom();
    const size_t first = bsp.planes.size();
    for (const Case &c : cases) bsp.planes.push_back({{c.n[0], c.n[1], c.n[2]}, 7});
    Load(bsp);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const cplane_t &p = cm.planes[first + i];
        EXPECT_EQ(p.type, cases[i].type) << i;
        EXPECT_EQ(p.signbits, cases[i].signbits) << i;
        EXPECT_EQ(p.dist, 7);
    }
}

TEST_F(CollisionTest, RegistersItsCvars) {
    Load(mapgen::BoxRoom());
    struct {
        const char *name;
        const char *value;
        int flags;
    } cvars[] = {
        {"cm_noAreas", "0", CVAR_CHEAT},
        {"cm_noCurves", "0", CVAR_CHEAT},
        {"cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT},
        {"cm_FCMcacheall", "0", CVAR_CHEAT},
        {"cm_FCMdebug", "0", CVAR_CHEAT},
        {"cm_ter_usesphere", "1", CVAR_CHEAT},
    };
    for (const auto &c : cvars) {
        EXPECT_STREQ(Cvar_VariableString(c.name), c.value) << c.name;
        EXPECT_EQ(Cvar_Flags(c.name) & c.flags, c.flags) << c.name;
    }
}

TEST_F(CollisionTest, ClientLoadOfTheServersMapReadsNothing) {
    const mapgen::Bsp bsp = mapgen::BoxRoom();
    const int checksum = Load(bsp, "maps/room.bsp");
    // The client's request for the same map does not even look at the bytes.
    EXPECT_EQ(LoadBytes("not a map", "maps/room.bsp", true), checksum);
    EXPECT_EQ(cm.numBrushes, 7);
    // A second server load of the same name reads the file again.
    EXPECT_NE(DropError([&] { LoadBytes("not a map", "maps/room.bsp"); }), "(no error)");
}

TEST_F(CollisionTest, ClientLoadLeavesTheNameEmpty) {
    const mapgen::Bsp bsp = mapgen::TwoRooms();
    EXPECT_EQ(Load(bsp, "maps/two.bsp", true), bsp.checksum);
    EXPECT_STREQ(cm.name, "");
    EXPECT_EQ(cm.numSubModels, 2);
    // So the next client load of the same name is read again.
    EXPECT_NE(DropError([&] { LoadBytes("not a map", "maps/two.bsp", true); }), "(no error)");
}

TEST_F(CollisionTest, FailedLoadIsNotTakenForTheLoadedMap) {
    Load(mapgen::BoxRoom(), "maps/room.bsp");
    DropError([&] { LoadBytes(mapgen::MakeBroken(Fault::NoNodes), "maps/room.bsp"); });
    EXPECT_STREQ(cm.name, "");
    // The client's request must read the map again rather than trust the ruin.
    const mapgen::Bsp bsp = mapgen::BoxRoom();
    EXPECT_EQ(Load(bsp, "maps/room.bsp", true), bsp.checksum);
    EXPECT_EQ(cm.numBrushes, 7);
}

TEST_F(CollisionTest, NullOrEmptyNameIsRefused) {
    const std::string bytes = mapgen::BoxRoom().Serialize();
    EXPECT_EQ(DropError([&] { CM_LoadMapFromBuffer(nullptr, bytes.data(), (int)bytes.size(),
                                                   qfalse, nullptr); }),
              "CM_LoadMap: NULL name");
    EXPECT_EQ(DropError([&] { CM_LoadMap("", qfalse, nullptr); }), "CM_LoadMap: NULL name");
}

TEST_F(CollisionTest, MapWithoutVisibilitySeesEverything) {
    Load(mapgen::Stairs());
    EXPECT_FALSE(cm.vised);
    EXPECT_EQ(cm.numClusters, 1);
    EXPECT_EQ(cm.clusterBytes, 32);  // one more cluster than the largest, rounded up to 32
    for (int cluster : {-1, 0, 5}) {
        const byte *row = CM_ClusterPVS(cluster);
        for (int i = 0; i < 32; i++) ASSERT_EQ(row[i], 0xFF) << cluster;
    }
    EXPECT_EQ(CM_VisibilityData(), nullptr);
}

TEST_F(CollisionTest, PatchesWithAndWithoutCollision) {
    const mapgen::Bsp bsp = mapgen::FeatureRoom();
    Load(bsp);
    ASSERT_EQ(cm.numSurfaces, 2);
    ASSERT_NE(cm.surfaces[0], nullptr);
    EXPECT_EQ(cm.surfaces[0]->shaderNum, 3);
    EXPECT_EQ(cm.surfaces[0]->contents, mapgen::kContentsSolid);
    EXPECT_EQ(cm.surfaces[0]->subdivisions, 16);  // the shader's 4 is raised to 16
    EXPECT_NE(cm.surfaces[0]->collide, nullptr);
    EXPECT_EQ(cm.surfaces[1], nullptr);  // water contents have none of the patch bits
    EXPECT_EQ(cm.numTerrain, 1);
    EXPECT_GT(cm.numTerrainIndexes, 0);
    EXPECT_EQ(cm.numSideEquations, 2);
    EXPECT_EQ(cm.sideEquations[1].sEq[0], 1.0f / 64);
}

TEST_F(CollisionTest, PatchVertexLimit) {
    // 31 x 33 = 1023 control points pass; 33 x 33 = 1089 do not.
    struct {
        int width, height;
        bool loads;
    } cases[] = {{31, 33, true}, {33, 33, false}, {3, 3, true}};
    for (const auto &c : cases) {
        mapgen::MapBuilder b;
        b.AddShader("textures/wall", mapgen::kContentsSolid);
        b.AddBrush({-64, -64, -16}, {64, 64, 0}, 0);
        b.AddRegion({-64, -64, 0}, {64, 64, 64}, 0, 0);
        mapgen::PatchDef p;
        p.width = c.width;
        p.height = c.height;
        for (int j = 0; j < c.height; j++)
            for (int i = 0; i < c.width; i++) p.points.push_back({(float)i, (float)j, 8});
        b.AddPatch(p);
        const mapgen::Bsp bsp = b.Build();
        if (c.loads) {
            Load(bsp);
            EXPECT_NE(cm.surfaces[0], nullptr);
        } else {
            EXPECT_EQ(DropError([&] { Load(bsp); }), "ParseMesh: MAX_PATCH_VERTS");
        }
    }
}

TEST_F(CollisionTest, InlineModelsGetLeafsOfTheirOwn) {
    const mapgen::Bsp bsp = mapgen::TwoRooms();
    Load(bsp);
    ASSERT_EQ(cm.numSubModels, 2);
    const cModel_t &door = cm.cmodels[1];
    EXPECT_EQ(door.leaf.cluster, 0);
    EXPECT_EQ(door.leaf.area, 0);
    ASSERT_EQ(door.leaf.numLeafBrushes, 1);
    EXPECT_EQ(cm.leafBrushes[door.leaf.firstLeafBrush], bsp.models[1].firstBrush);
    EXPECT_EQ(door.leaf.numLeafSurfaces, 0);
    EXPECT_EQ(door.leaf.numTerrainPatches, 0);
    // Bounds spread by one unit each way.
    EXPECT_EQ(door.mins[0], 255);
    EXPECT_EQ(door.maxs[0], 289);
    EXPECT_EQ(door.mins[1], 111);
    EXPECT_EQ(door.maxs[2], 129);
    // The world's own leaf stays empty: it is reached through the tree.
    EXPECT_EQ(cm.cmodels[0].leaf.numLeafBrushes, 0);
}

// Each broken file is the feature room (or the two rooms) with one fault.
TEST_F(CollisionTest, BrokenMapsAreRefused) {
    struct Case {
        Fault fault;
        const char *message;  // the error text must contain this
    } cases[] = {
        {Fault::ShortHeader, "CM_LoadMap: maps/test.bsp is too short for a map header"},
        {Fault::WrongVersion, "CM_LoadMap: maps/test.bsp has wrong version number (18 should be 19)"},
        {Fault::LumpPastEnd, "CM_LoadLump: lump 1 of maps/test.bsp runs past the end of the file"},
        {Fault::LumpNegativeOffset, "CM_LoadLump: Error seeking to lump."},
        {Fault::FunnyShaderLump, "CM_LoadMap: funny lump size in maps/test.bsp"},
        {Fault::NoShaders, "Map with no shaders"},
        {Fault::NoPlanes, "Map with no planes"},
        {Fault::NoLeafs, "Map with no leafs"},
        {Fault::NoNodes, "Map has no nodes"},
        {Fault::NoModels, "Map with no models"},
        {Fault::TooManyModels, "MAX_SUBMODELS exceeded"},
        {Fault::NodePlaneOutOfRange, "node 0 has bad planeNum"},
        {Fault::NodeChildNodeOutOfRange, "node 0 has bad child"},
        {Fault::NodeChildLeafOutOfRange, "node 0 has bad child"},
        {Fault::NodeCycle, "node 1 has bad child 0"},
        {Fault::TreeTooDeep, "node 1024 has a child deeper than 1024"},
        {Fault::BrushSidePlaneOutOfRange, "brush side 3 has bad planeNum 1048576"},
        {Fault::BrushSideShaderOutOfRange, "CMod_LoadBrushSides: bad shaderNum: -1"},
        {Fault::BrushSideEquationOutOfRange, "brush side 3 has bad equationNum 7"},
        {Fault::BrushShaderOutOfRange, "CMod_LoadBrushes: bad shaderNum: 5"},
        {Fault::BrushSidesOutOfRange, "has bad sides"},
        {Fault::BrushTooFewSides, "brush 0 has bad sides 0 + 3"},
        {Fault::LeafBrushOutOfRange, "leaf brush 0 names brush 7 of 7"},
        {Fault::LeafSurfaceOutOfRange, "leaf surface 0 names surface 2 of 2"},
        {Fault::LeafBrushListOutOfRange, "leaf 0 brush list lies outside the leaf brushes"},
        {Fault::LeafSurfaceListOutOfRange, "leaf 0 surface list lies outside the leaf surfaces"},
        {Fault::LeafTerrainListOutOfRange, "leaf 0 terrain list lies outside the terrain indexes"},
        {Fault::LeafClusterBad, "leaf 0 has bad cluster -2"},
        {Fault::LeafAreaHuge, "leaf 0 has bad area 100000"},
        {Fault::LeafAreaBelowMinusOne, "leaf 0 has bad area -7"},
        {Fault::VisRowsPastLump, "bad visibility rows (1 clusters of 1000 bytes)"},
        {Fault::VisShortHeader, "visibility lump too short"},
        {Fault::VisClusterNotInRows, "has cluster 1 of 1 visible"},
        {Fault::ModelBrushesOutOfRange, "model 1 lists brushes or surfaces it lacks"},
        {Fault::PatchTooBig, "ParseMesh: MAX_PATCH_VERTS"},
        {Fault::PatchVertsOutOfRange, "patch 0 vertexes lie outside the vertex lump"},
        {Fault::PatchShaderOutOfRange, "surface 0 has bad shaderNum 99"},
        {Fault::TerrainShaderOutOfRange, "terrain patch 0 has bad shader 99"},
        {Fault::TerrainIndexOutOfRange, "terrain index 0 names patch 5 of 1"},
        {Fault::TerrainIndexOddLump, "CMod_LoadTerrainIndexes: funny lump size"},
    };
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), mapgen::AllFaults().size());
    // The sound maps the faults are made from load.
    Load(mapgen::FeatureRoom());
    Load(mapgen::TwoRooms());
    for (const Case &c : cases) {
        const std::string bytes = mapgen::MakeBroken(c.fault);
        const std::string message = DropError([&] { LoadBytes(bytes); });
        EXPECT_NE(message.find(c.message), std::string::npos)
            << mapgen::FaultName(c.fault) << ": " << message;
        EXPECT_STREQ(cm.name, "") << mapgen::FaultName(c.fault);
    }
}

// Whatever lump the fault is in, what was read before it is dropped: no map
// stays loaded, so queries find no world instead of a tree whose brushes or
// leafs never came, and no temporary lump copy stays behind.
TEST_F(CollisionTest, ARefusedMapLeavesNoMapLoaded) {
    const vec3_t inRoom = {64, 64, 64}, far = {200, 150, -40};
    const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
    for (Fault fault : mapgen::AllFaults()) {
        ASSERT_EQ(DropError([&] { Load(mapgen::FeatureRoom()); }), "(no error)");
        ASSERT_GT(cm.numNodes, 0);
        const size_t tempBlocks = Z_TagBlocks(TAG_TEMP);
        const std::string bytes = mapgen::MakeBroken(fault);
        ASSERT_NE(DropError([&] { LoadBytes(bytes); }), "(no error)") << mapgen::FaultName(fault);
        EXPECT_EQ(Z_TagBlocks(TAG_TEMP), tempBlocks) << mapgen::FaultName(fault);
        EXPECT_EQ(cm.numNodes, 0) << mapgen::FaultName(fault);
        EXPECT_EQ(cm.numLeafs, 0) << mapgen::FaultName(fault);
        EXPECT_EQ(cm.numBrushes, 0) << mapgen::FaultName(fault);
        EXPECT_EQ(cm.numSubModels, 0) << mapgen::FaultName(fault);
        EXPECT_EQ(CM_PointContents(inRoom, 0), 0) << mapgen::FaultName(fault);
        EXPECT_EQ(CM_PointBrushNum(inRoom, 0), 0) << mapgen::FaultName(fault);
        // With no map there is no world model to trace against.
        EXPECT_EQ(DropError([&] {
                      trace_t tr;
                      CM_BoxTrace(&tr, inRoom, far, mins, maxs, 0, -1, 0);
                  }),
                  "CM_ClipHandleToModel: bad handle 0 < 0 < 1024")
            << mapgen::FaultName(fault);
        Z_ClearStatic();
    }
}

// A cluster count at the int limit is refused by the row check, not
// overflowed on the way to it (the sanitizer build traps the overflow).
TEST_F(CollisionTest, AClusterCountAtTheIntLimitIsRefused) {
    struct Case {
        int32_t numClusters, clusterBytes;
        const char *message;
    } cases[] = {
        {0x7FFFFFFF, 1, "bad visibility rows (2147483647 clusters of 1 bytes)"},
        {0x7FFFFFFF, 0x10000000, "bad visibility rows (2147483647 clusters of 268435456 bytes)"},
        {0x7FFFFFF9, 0x7FFFFFFF, "bad visibility rows (2147483641 clusters of 2147483647 bytes)"},
        {-1, 1, "bad visibility rows (-1 clusters of 1 bytes)"},
        {1, -1, "bad visibility rows (1 clusters of -1 bytes)"},
    };
    for (const Case &c : cases) {
        mapgen::Bsp bsp = mapgen::FeatureRoom();
        bsp.hasVisibility = true;
        bsp.numClusters = c.numClusters;
        bsp.clusterBytes = c.clusterBytes;
        bsp.visRows.assign(16, 0xFF);
        const std::string message = DropError([&] { Load(bsp); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(CollisionTest, ManyAreasSizeTheirTableFromTheFile) {
    // 300 areas load (a 300 x 300 portal table); an area number that no
    // leaf count could justify is refused before anything is allocated.
    Load(mapgen::Corridor(300));
    EXPECT_EQ(cm.numAreas, 300);
    mapgen::Bsp bsp = mapgen::Corridor(3);
    bsp.leafs[1].area = 0x7FFFFFFF;
    EXPECT_NE(DropError([&] { Load(bsp); }).find("has bad area 2147483647"), std::string::npos);
}

// Truncations and byte flips of sound maps either load or end in a drop
// error; the sanitizer build checks that nothing is read out of bounds.
TEST_F(CollisionTest, CorruptedMapsNeverReadOutsideTheirBuffers) {
    const std::string maps[] = {mapgen::FeatureRoom().Serialize(), mapgen::TwoRooms().Serialize()};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    int refused = 0, loaded = 0;
    for (const std::string &good : maps) {
        for (size_t len = 0; len < good.size(); len += 97) {
            try {
                LoadBytes(good.substr(0, len));
                loaded++;
            } catch (const EngineError &) {
                refused++;
            }
            Com_ResetErrorState();
        }
        for (int round = 0; round < 400; round++) {
            std::string bad = good;
            for (int k = 0; k < 4; k++) bad[(next() >> 8) % bad.size()] = (char)(next() >> 16);
            try {
                LoadBytes(bad);
                loaded++;
                // A map that loads must answer queries and traces safely.
                trace_t tr;
                vec3_t a = {0, 0, 64}, b = {200, 150, -40}, mins = {-8, -8, -8}, maxs = {8, 8, 8};
                CM_BoxTrace(&tr, a, b, mins, maxs, 0, -1, 0);
                CM_PointContents(b, 0);
                byte areabits[MAX_MAP_AREA_BYTES] = {};
                CM_WriteAreaBits(areabits, CM_AreaForPoint(a));
            } catch (const EngineError &) {
                refused++;
            }
            Com_ResetErrorState();
            Z_ClearStatic();
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

TEST_F(CollisionTest, DrawingSurfacesLoadWithoutCollision) {
    mapgen::MapBuilder b;
    b.AddShader("textures/wall", mapgen::kContentsSolid);
    b.AddBrush({-64, -64, -16}, {64, 64, 0}, 0);
    b.AddRegion({-64, -64, 0}, {64, 64, 64}, 0, 0);
    mapgen::Surface face;  // a planar face on the floor
    std::vector<mapgen::DrawVert> verts(4);
    verts[0].xyz = {-64, -64, 0};
    verts[1].xyz = {64, -64, 0};
    verts[2].xyz = {64, 64, 0};
    verts[3].xyz = {-64, 64, 0};
    b.AddDrawSurface(face, verts, {0, 1, 2, 0, 2, 3});
    const mapgen::Bsp bsp = b.Build();
    ASSERT_EQ(bsp.surfaces.size(), 1u);
    EXPECT_EQ(bsp.surfaces[0].numVerts, 4);
    EXPECT_EQ(bsp.surfaces[0].numIndexes, 6);
    EXPECT_EQ(bsp.drawIndexes.size(), 6u);
    EXPECT_FALSE(bsp.leafSurfaces.empty());
    Load(bsp);
    EXPECT_EQ(cm.numSurfaces, 1);
    EXPECT_EQ(cm.surfaces[0], nullptr);
    EXPECT_EQ(cm.numLeafSurfaces, (int)bsp.leafSurfaces.size());
}
