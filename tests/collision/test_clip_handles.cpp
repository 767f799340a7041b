// Clip handles, inline models, the temporary box model and the map queries.
#include <cstring>

#include "collision_fixture.h"

// Checks how clip handles resolve to collision models, then the box model, model bounds, entity
// text and visibility data that a loaded map offers. Most tests build a map in memory, load it
// through the fixture and compare the query results with the global cm or with the generated map.
// Handles below the model count name the map's own models, and BOX_MODEL_HANDLE names a hull that
// CM_TempBoxModel reshapes on each call. Refused input raises a drop error, whose text DropError
// returns for comparison.
TEST_F(CollisionTest, ClipHandlesAndTheirErrors) {
    Load(mapgen::TwoRooms());
    EXPECT_EQ(CM_InlineModel(0), 0);
    EXPECT_EQ(CM_InlineModel(1), 1);
    EXPECT_EQ(CM_NumInlineModels(), 2);
    EXPECT_EQ(CM_ClipHandleToModel(1), &cm.cmodels[1]);
    EXPECT_NE(CM_ClipHandleToModel(BOX_MODEL_HANDLE), nullptr);

    // The two rooms hold 2 models. Handles below 0 or from 1024 up get the short message; those
    // inside the range but without a model get the limits too, so 5 reports 2 < 5 < 1024.
    struct {
        int handle;
        const char *message;
    } bad[] = {
        {-1, "CM_ClipHandleToModel: bad handle -1"},
        {2000, "CM_ClipHandleToModel: bad handle 2000"},
        {1024, "CM_ClipHandleToModel: bad handle 1024"},
        {5, "CM_ClipHandleToModel: bad handle 2 < 5 < 1024"},
        {1022, "CM_ClipHandleToModel: bad handle 2 < 1022 < 1024"},
    };
    for (const auto &c : bad)
        EXPECT_EQ(DropError([&] { CM_ClipHandleToModel(c.handle); }), c.message) << c.handle;
    for (int index : {-1, 2, 1023})
        EXPECT_EQ(DropError([&] { CM_InlineModel(index); }), "CM_InlineModel: bad number");
}

// SetUp clears the map, so the first call finds none loaded. Clearing again after a load must
// bring the same error back.
TEST_F(CollisionTest, TempBoxModelNeedsALoadedMap) {
    vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 8};
    EXPECT_EQ(DropError([&] { CM_TempBoxModel(mins, maxs, 1); }), "CM_TempBoxModel: no map loaded");
    Load(mapgen::BoxRoom());
    EXPECT_EQ(CM_TempBoxModel(mins, maxs, 1), BOX_MODEL_HANDLE);
    CM_ClearMap();
    EXPECT_EQ(DropError([&] { CM_TempBoxModel(mins, maxs, 1); }), "CM_TempBoxModel: no map loaded");
}

TEST_F(CollisionTest, FullModelTableHidesTheBoxModel) {
    mapgen::Bsp bsp = mapgen::TwoRooms();
    // Entries 2 to 1023 become copies of the door, so the last handle must resolve to the map's
    // own model.
    bsp.models.resize(1024, bsp.models[1]);
    Load(bsp);
    EXPECT_EQ(CM_InlineModel(1023), 1023);
    EXPECT_EQ(CM_ClipHandleToModel(1023), &cm.cmodels[1023]);
}

TEST_F(CollisionTest, ModelBoundsFromName) {
    const mapgen::Bsp bsp = mapgen::TwoRooms();
    Load(bsp);
    vec3_t mins, maxs;
    CM_ModelBoundsFromName("*0", mins, maxs);
    // Loaded bounds are one unit wider on each side than those in the file, so a minimum of -16
    // reads back as -17.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(mins[i], bsp.models[0].mins[i] - 1);
        EXPECT_EQ(maxs[i], bsp.models[0].maxs[i] + 1);
    }
    EXPECT_EQ(mins[0], -17);  // the shell is 16 thick around x = 0
    CM_ModelBoundsFromName("*1", mins, maxs);
    // The door's file bounds of 256 and 144 move out by the same unit, to 255 and 145.
    EXPECT_EQ(mins[0], 255);
    EXPECT_EQ(maxs[1], 145);
    CM_ModelBounds(1, mins, maxs);
    EXPECT_EQ(maxs[2], 129);

    // Null and a name without the star are refused by name. "*7" gets as far as the index lookup,
    // which fails because the map has 2 models.
    EXPECT_EQ(DropError([&] { CM_ModelBoundsFromName(nullptr, mins, maxs); }),
              "SV_SetBrushModel: NULL");
    EXPECT_EQ(DropError([&] { CM_ModelBoundsFromName("door", mins, maxs); }),
              "SV_SetBrushModel: door isn't a brush model");
    EXPECT_EQ(DropError([&] { CM_ModelBoundsFromName("*7", mins, maxs); }),
              "CM_InlineModel: bad number");
}

TEST_F(CollisionTest, BoxHullPlanesAndSides) {
    Load(mapgen::BoxRoom());
    vec3_t mins = {-1, -2, -3}, maxs = {4, 5, 6};
    EXPECT_EQ(CM_TempBoxModel(mins, maxs, 0x42), BOX_MODEL_HANDLE);
    // The hull's planes and brush sit just past the map's own entries, and the counts do not
    // include them, so the counts serve as their indexes.
    const cplane_t *planes = &cm.planes[cm.numPlanes];
    // Per axis: +axis at maxs, -axis at -maxs, +axis at mins, -axis at -mins.
    const float dists[12] = {4, -4, -1, 1, 5, -5, -2, 2, 6, -6, -3, 3};
    // Four planes per axis, odd ones facing the negative way with the distance negated. For i = 5
    // the axis is 1, the normal -1, the distance -5 from a maximum of 5, the type 4 and the sign
    // bits 2.
    for (int i = 0; i < 12; i++) {
        const int axis = i / 4;
        const float sign = (i & 1) ? -1.0f : 1.0f;
        EXPECT_EQ(planes[i].dist, dists[i]) << i;
        EXPECT_EQ(planes[i].normal[axis], sign) << i;
        EXPECT_EQ(planes[i].type, (i & 1) ? 3 + axis : axis) << i;
        EXPECT_EQ(planes[i].signbits, (i & 1) ? 1 << axis : 0) << i;
    }
    // Sides +x, -x, +y, -y, +z, -z.
    const cBrush_t *brush = &cm.brushes[cm.numBrushes];
    ASSERT_EQ(brush->numSides, 6);
    EXPECT_EQ(brush->contents, 0x42);
    EXPECT_EQ(brush->shaderNum, 0);
    // Two sides per axis here, so side 3 is axis 1 facing the negative way.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(brush->sides[i].plane->normal[i / 2], (i & 1) ? -1.0f : 1.0f) << i;
        EXPECT_EQ(brush->sides[i].sideEquation, nullptr);
    }
    EXPECT_EQ(brush->bounds[0][2], -3);
    EXPECT_EQ(brush->bounds[1][1], 5);
    // The box model's leaf lists that one brush through the spare entry.
    const cModel_t *box = CM_ClipHandleToModel(BOX_MODEL_HANDLE);
    ASSERT_EQ(box->leaf.numLeafBrushes, 1);
    EXPECT_EQ(cm.leafBrushes[box->leaf.firstLeafBrush], cm.numBrushes);
}

TEST_F(CollisionTest, MapTime) {
    // Null is expected where the text does not open with a brace as its very first character: two
    // leading spaces are enough. The key is found whether it comes before or after the classname.
    struct {
        const char *entities;
        const char *expected;  // null: no answer
    } cases[] = {
        {"{\n\"classname\" \"worldspawn\"\n\"map_time\" \"1234\"\n}\n", "1234"},
        {"{ \"map_time\" \"99\" \"classname\" \"worldspawn\" }", "99"},
        {"{\n\"classname\" \"worldspawn\"\n}\n{ \"map_time\" \"5\" }", ""},
        {"{ \"Map_Time\" \"5\" }", ""},
        {"{ \"map_time\" }", ""},
        {"{ \"map_time\"", ""},
        {"  { \"map_time\" \"5\" }", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        mapgen::Bsp bsp = mapgen::BoxRoom();
        bsp.entities = c.entities;
        // The raw lump replaces the serialized text, so the lookup has to cope with entity data
        // that ends without a zero byte, even in the middle of an entity.
        bsp.rawLumps[mapgen::LUMP_ENTITIES] = c.entities;  // no terminator in the file
        Load(bsp);
        const char *t = CM_MapTime();
        if (!c.expected) {
            EXPECT_EQ(t, nullptr) << c.entities;
        } else {
            ASSERT_NE(t, nullptr) << c.entities;
            EXPECT_STREQ(t, c.expected) << c.entities;
        }
    }
}

TEST_F(CollisionTest, SizesReport) {
    const mapgen::Bsp bsp = mapgen::FeatureRoom();
    Load(bsp);
    // Starts after the load, so the comparison covers only what the report prints.
    tw::PrintCapture capture;
    CM_PrintBSPFileSizes();
    char expected[256];
    // Each leaf brush entry counts as 4 bytes, so 10 entries would report 40.
    snprintf(expected, sizeof(expected),
             "     2   sideequations              64\n%6u   leafbrushes           %7zu\n",
             (unsigned)bsp.leafBrushes.size(), bsp.leafBrushes.size() * 4);
    EXPECT_EQ(capture.text(), expected);
}

TEST_F(CollisionTest, VisibilityQueries) {
    Load(mapgen::TwoRooms());
    EXPECT_EQ(CM_NumClusters(), 3);
    ASSERT_NE(CM_VisibilityData(), nullptr);
    // The query hands out the map's own visibility pointer, not a copy.
    EXPECT_EQ(CM_VisibilityData(), cm.visibility);
}
