// The collision model through the file system: maps read with FS_ReadFile,
// the temporary memory they use returned on every path, and the portal
// state of a save game written and read back.
#include <cstring>

#include "collision_fixture.h"
#include "core/alias.h"

TEST_F(CollisionTest, LoadsMapsThroughTheFileSystem) {
    const mapgen::Bsp bsp = mapgen::TwoRooms();
    WriteMap("maps/two.bsp", bsp.Serialize());
    WriteMap("maps/empty.bsp", "");
    StartFileSystem();

    int checksum = 0;
    CM_LoadMap("maps/two.bsp", qfalse, &checksum);
    EXPECT_EQ(checksum, bsp.checksum);
    EXPECT_STREQ(cm.name, "maps/two.bsp");
    EXPECT_EQ(cm.numSubModels, 2);
    EXPECT_EQ(CM_NumClusters(), 3);

    EXPECT_EQ(DropError([] { CM_LoadMap("maps/missing.bsp", qfalse, nullptr); }),
              "Couldn't load maps/missing.bsp");
    EXPECT_EQ(DropError([] { CM_LoadMap("maps/empty.bsp", qfalse, nullptr); }),
              "Couldn't load maps/empty.bsp");
}

TEST_F(CollisionTest, TemporaryMemoryIsReturnedWhateverHappens) {
    WriteMap("maps/good.bsp", mapgen::FeatureRoom().Serialize());
    WriteMap("maps/bad.bsp", mapgen::MakeBroken(mapgen::Fault::TerrainIndexOutOfRange));
    WriteMap("maps/badnodes.bsp", mapgen::MakeBroken(mapgen::Fault::NodeCycle));
    StartFileSystem();
    CM_LoadMap("maps/good.bsp", qfalse, nullptr);  // registers the cvars once
    const size_t temp = Z_TagBytes(TAG_TEMP), general = Z_TagBytes(TAG_GENERAL);
    CM_LoadMap("maps/good.bsp", qfalse, nullptr);
    EXPECT_EQ(Z_TagBytes(TAG_TEMP), temp);
    EXPECT_EQ(Z_TagBytes(TAG_GENERAL), general);
    // A refusal late in the file (the last lump) and one in the middle: the
    // file, the lump copies and the subdivisions list all go back.
    for (const char *name : {"maps/bad.bsp", "maps/badnodes.bsp"}) {
        EXPECT_NE(DropError([&] { CM_LoadMap(name, qfalse, nullptr); }), "(no error)");
        EXPECT_EQ(Z_TagBytes(TAG_TEMP), temp) << name;
    }
}

TEST_F(CollisionTest, LoadingEmptiesTheGlobalAliasList) {
    Alias_Add("door_open", "sound/door/open.wav", "");
    ASSERT_NE(Alias_Find("door_open"), nullptr);
    Load(mapgen::BoxRoom());
    EXPECT_EQ(Alias_Find("door_open"), nullptr);
}

TEST_F(CollisionTest, PortalStateInASaveGame) {
    StartFileSystem();
    Load(mapgen::TwoRooms());
    CM_AdjustAreaPortalState(0, 1, qtrue);
    CM_AdjustAreaPortalState(0, 1, qtrue);

    fileHandle_t f = FS_FOpenFileWrite("save/portals.sav");
    ASSERT_NE(f, 0);
    CM_WritePortalState(f);
    FS_FCloseFile(f);
    // The area count, then the counts row by row, as int32.
    const int32_t expected[] = {2, 0, 2, 2, 0};
    const std::string bytes = ReadBaseFile("save/portals.sav");
    ASSERT_EQ(bytes.size(), sizeof(expected));
    EXPECT_EQ(memcmp(bytes.data(), expected, sizeof(expected)), 0);

    CM_ResetAreaPortals();
    EXPECT_FALSE(CM_AreasConnected(0, 1));
    ASSERT_GT(FS_FOpenFileRead("save/portals.sav", &f, qfalse, qtrue), 0);
    CM_ReadPortalState(f);
    FS_FCloseFile(f);
    EXPECT_TRUE(CM_AreasConnected(0, 1));  // flooded again after reading
    EXPECT_EQ(cm.areaPortals[1], 2);

    // The same save on a map of one area is refused.
    Load(mapgen::BoxRoom());
    ASSERT_GT(FS_FOpenFileRead("save/portals.sav", &f, qfalse, qtrue), 0);
    EXPECT_EQ(DropError([&] { CM_ReadPortalState(f); }), "numareaportals differs from save game");
    FS_FCloseFile(f);
}
