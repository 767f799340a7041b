// The registry and skeleton slots over generated model files: one instance
// per full name, keys without values dropped, failures never remembered,
// everything gone after a level's free, skeletons replaced when an entity
// shows another model, entity numbers and long names refused; and the
// model queries over the same instances.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstdlib>
#include <string>

#include "anim_fixture.h"
#include "core/alias.h"
#include "core/zone.h"
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"
#include "tiki/tiki_internal.h"
#include "tiki_hooks.h"

namespace {

using namespace tikitest;

const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";

const char *kModel =
    "TIKI\nsetup\n{\npath models\nskelmodel full.skd\nskelmodel head.skd\nscale 2\norgin 0 0 10\n"
    "case headmodel h1\n{\nsurface helmet shader blue.tga\n}\n}\n"
    "animations\n{\nidle a/idle.skc\n}\n";

class RegistryTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        ClearFakeSkelModels();
        TIKI_InitSkeletorCache();
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " " + Game();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Write("models/a/idle.skc", animgen::WriteV14(animgen::Make({"Bip01 rot", "Bip01 pos"}, 3, true)));
        Write("models/m.tik", kModel);
        Write("models/other.tik", kModel);
    }
    void TearDown() override {
        TIKI_FreeSkeletorCache();
        TIKI_FreeAll();
        TIKI_FinishLoad();
        AnimTest::TearDown();
    }
    std::string Game() const { return dir_.path() + "/" + BASEGAME; }
};

/* -------------------------------------------------------------- registry */

TEST_F(RegistryTest, OneInstancePerFullNameOneDefinitionPerPath) {
    dtiki_s *plain = TIKI_RegisterModel("models/m.tik");
    ASSERT_NE(plain, nullptr) << Printed();
    EXPECT_EQ(TIKI_RegisterModel("models/m.tik"), plain);
    EXPECT_EQ(TIKI_FindTiki("models/m.tik"), plain);

    dtiki_s *head = TIKI_RegisterModel("headmodel|h1|models/m.tik");
    ASSERT_NE(head, nullptr);
    EXPECT_NE(head, plain);
    EXPECT_STREQ(head->name, "headmodel|h1|models/m.tik");
    EXPECT_EQ(head->a, plain->a);
    EXPECT_EQ(TIKI_FindTikiAnim("models/m.tik"), plain->a);

    // A key with no value after it is dropped from the full name.
    EXPECT_EQ(TIKI_RegisterModel("headmodel|models/m.tik"), plain);
}

TEST_F(RegistryTest, FailuresAreNotRememberedAndNothingOutlivesTheLevel) {
    EXPECT_EQ(TIKI_RegisterModel("models/missing.tik"), nullptr);
    EXPECT_EQ(TIKI_FindTiki("models/missing.tik"), nullptr);
    Write("models/missing.tik", kModel);
    EXPECT_NE(TIKI_RegisterModel("models/missing.tik"), nullptr);

    ASSERT_NE(TIKI_RegisterModel("models/m.tik"), nullptr);
    TIKI_FreeAll();
    EXPECT_EQ(TIKI_FindTikiAnim("models/m.tik"), nullptr);
    EXPECT_EQ(TIKI_FindTiki("models/m.tik"), nullptr);
    EXPECT_TRUE(TIKI_LevelLoading());
    TIKI_FinishLoad();
    EXPECT_FALSE(TIKI_LevelLoading());
    EXPECT_NE(TIKI_RegisterModel("models/m.tik"), nullptr);
}

// A model's aliases live on its definition: every instance of the
// definition shares the list, made on first use and named after the file,
// and the level's free takes it with the definition.
TEST_F(RegistryTest, TheAliasListBelongsToTheDefinitionAndGoesWithIt) {
    dtiki_s *plain = TIKI_RegisterModel("models/m.tik");
    dtiki_s *head = TIKI_RegisterModel("headmodel|h1|models/m.tik");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(head, plain);
    EXPECT_EQ(TIKI_GetAliasList(nullptr, qtrue), nullptr);
    EXPECT_EQ(TIKI_GetAliasList(plain, qfalse), nullptr) << "none before the first alias";

    // Alone, the level's free of a model takes this many zone blocks.
    const size_t before = Z_TagBlocks(TAG_TIKI);
    TIKI_FreeAll();
    const size_t freedAlone = before - Z_TagBlocks(TAG_TIKI);
    TIKI_FinishLoad();

    plain = TIKI_RegisterModel("models/m.tik");
    head = TIKI_RegisterModel("headmodel|h1|models/m.tik");
    AliasList *list = TIKI_GetAliasList(plain, qtrue);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(TIKI_GetAliasList(head, qfalse), list) << "one list per definition";
    EXPECT_STREQ(list->name, "models/m.tik");
    EXPECT_TRUE(Alias_ListAdd(list, "step1", "a.wav", ""));
    EXPECT_TRUE(Alias_ListAdd(list, "step2", "b.wav", ""));
    EXPECT_STREQ(Alias_ListFind(list, "step2"), "b.wav");  // sorted: the list, two entries, the array
    EXPECT_EQ(Alias_Find("step2"), nullptr) << "the global list is another";
    const size_t withList = Z_TagBlocks(TAG_TIKI);
    TIKI_FreeAll();
    EXPECT_EQ(withList - Z_TagBlocks(TAG_TIKI), freedAlone + 4) << "the list and its blocks go too";
}

TEST_F(RegistryTest, PrecacheHintAndListings) {
    ASSERT_NE(TIKI_RegisterTikiFlag("models/m.tik", qtrue), nullptr);
    EXPECT_TRUE(PrintedHas("^~^~^ Add the following line to the *_precache.scr map script:\ncache models/m.tik\n"));
    ASSERT_NE(TIKI_RegisterTikiFlag("headmodel|h1|models/m.tik", qtrue), nullptr);
    ASSERT_NE(TIKI_RegisterModel("models/other.tik"), nullptr);
    capture_.reset();
    capture_ = std::make_unique<tw::PrintCapture>();
    TIKI_TikiAnimList_f();
    TIKI_TikiList_f();
    EXPECT_EQ(Printed(), "\ntikianimlist:\nmodels/m.tik\nmodels/other.tik\n"
                         "\ntikilist:\nheadmodel|h1|models/m.tik\nmodels/m.tik\nmodels/other.tik\n");
}

TEST_F(RegistryTest, NamesBeyondTheBuffersAreRefused) {
    const std::string longPath = "models/" + std::string(1100, 'x') + ".tik";
    EXPECT_EQ(TIKI_RegisterModel(longPath.c_str()), nullptr);
    EXPECT_TRUE(PrintedHas("TIKI_RegisterModel: name too long"));
    // Parameters that push the full name past the limit.
    const std::string longParams = "k|" + std::string(1020, 'v') + "|models/m.tik";
    EXPECT_EQ(TIKI_RegisterModel(longParams.c_str()), nullptr);
    EXPECT_EQ(TIKI_RegisterTikiAnim(longPath.c_str()), nullptr);
}

TEST_F(RegistryTest, ShaderHandlesAreCleared) {
    dtiki_s *m = TIKI_RegisterModel("models/m.tik");
    ASSERT_NE(m, nullptr);
    ASSERT_GT(m->num_surfaces, 0);
    for (int i = 0; i < m->num_surfaces; i++) m->surfaces[i].hShader[0] = m->surfaces[i].hShader[3] = 7;
    TIKI_ClearShaderHandles();
    for (int i = 0; i < m->num_surfaces; i++) {
        EXPECT_EQ(m->surfaces[i].hShader[0], 0);
        EXPECT_EQ(m->surfaces[i].hShader[3], 0);
    }
}

/* -------------------------------------------------------- skeleton slots */

TEST_F(RegistryTest, SlotsKeepTheSkeletonOfTheModelTheEntityShows) {
    dtiki_s *a = TIKI_RegisterModel("models/m.tik");
    dtiki_s *b = TIKI_RegisterModel("models/other.tik");
    ASSERT_TRUE(a && b);
    Skeletor *first = TIKI_GetSkeletor(a, 5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Tiki(), a);
    EXPECT_EQ(TIKI_GetSkeletor(a, 5), first);
    Skeletor *second = TIKI_GetSkeletor(b, 5);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Tiki(), b);  // the first was deleted (the sanitizers see a leak otherwise)

    // 1023 is the instance's own scratch skeleton, never a slot.
    Skeletor *scratch = TIKI_GetSkeletor(a, TIKI_SCRATCH_SKELETOR);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch, a->skeletor);
    EXPECT_EQ(TIKI_GetSkeletor(a, TIKI_SCRATCH_SKELETOR), scratch);
    TIKI_FreeSkeletor(TIKI_SCRATCH_SKELETOR);
    EXPECT_EQ(a->skeletor, scratch);

    for (int bad : {-1, 1024, 1 << 30}) EXPECT_EQ(TIKI_GetSkeletor(a, bad), nullptr) << bad;
    TIKI_FreeSkeletor(-1);
    TIKI_FreeSkeletor(5000);
    EXPECT_EQ(TIKI_GetSkeletor(nullptr, 5), nullptr);
}

// Freeing the cache frees every slot's skeleton, the highest ones too: the
// same slot then makes a new one. The freed block is taken first, so a
// skeleton kept would show as the same address.
TEST_F(RegistryTest, FreeingTheCacheFreesTheHighestSlotsToo) {
    dtiki_s *a = TIKI_RegisterModel("models/m.tik");
    ASSERT_NE(a, nullptr);
    for (int slot : {0, 700, TIKI_SCRATCH_SKELETOR - 1}) {
        SCOPED_TRACE(slot);
        Skeletor *first = TIKI_GetSkeletor(a, slot);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(TIKI_GetSkeletor(a, slot), first);
        TIKI_FreeSkeletorCache();
        std::unique_ptr<Skeletor> reuse(new Skeletor(a));
        Skeletor *again = TIKI_GetSkeletor(a, slot);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, first);
        EXPECT_EQ(again->Tiki(), a);
        TIKI_FreeSkeletorCache();
    }
}

/* --------------------------------------------------------------- queries */

TEST_F(RegistryTest, SurfaceAndTagQueriesCheckTheirNumbers) {
    dtiki_s *m = TIKI_RegisterModel("models/m.tik");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(TIKI_Name(m), "models/m.tik");
    EXPECT_EQ(TIKI_NumAnims(m), 1);
    const int n = TIKI_NumSurfaces(m);
    ASSERT_GT(n, 1);
    EXPECT_STREQ(TIKI_Surface_NumToName(m, 1), m->surfaces[1].name);
    EXPECT_EQ(TIKI_Surface_NameToNum(m, "SURF1"), 1);
    EXPECT_EQ(TIKI_Surface_NameToNum(m, "nosuch"), -1);
    EXPECT_EQ(TIKI_Surface_NumToName(m, n), nullptr);
    EXPECT_TRUE(PrintedHas("TIKI_Surface_NumToName: Surface " + std::to_string(n) +
                           " out of range for models/m.tik.\n"));
    EXPECT_EQ(TIKI_Surface_NumToName(m, -1), nullptr);

    EXPECT_EQ(TIKI_NumTags(m), 12);
    EXPECT_EQ(TIKI_Tag_NameToNum(m, TIKI_Tag_NumToName(m, 3)), 3);
    EXPECT_EQ(TIKI_Tag_NumToName(m, 12), nullptr);
    EXPECT_EQ(TIKI_Tag_NumToName(m, -1), nullptr);
    // A bone another model has, this one not.
    skelBoneNames.Add("tail of another model");
    EXPECT_EQ(TIKI_Tag_NameToNum(m, "tail of another model"), -1);

    const dtiki_s *none = nullptr;
    EXPECT_EQ(TIKI_Name(none), nullptr);
    EXPECT_EQ(TIKI_NumAnims(none), 0);
    EXPECT_EQ(TIKI_NumSurfaces(none), 0);
}

TEST_F(RegistryTest, BoundsRadiusAndOrientationCarryTheInstanceScale) {
    dtiki_s *m = TIKI_RegisterModel("models/m.tik");
    ASSERT_NE(m, nullptr);
    ASSERT_FLOAT_EQ(m->load_scale, 2.0f);
    vec3_t mins, maxs;
    TIKI_CalculateBounds(m, 3.0f, mins, maxs);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(mins[i], m->a->mins[i] * 6.0f);
        EXPECT_FLOAT_EQ(maxs[i], m->a->maxs[i] * 6.0f);
    }
    EXPECT_FLOAT_EQ(TIKI_GlobalRadius(m), m->radius);

    // A bone at the skeleton's origin (an unknown tag stays at the
    // identity): offset (0, 0, 10), instance scale 2, scale 1.
    vec3_t origin, axis[3];
    TIKI_TagOrientation(m, 3, -1, 1.0f, origin, axis);
    EXPECT_FLOAT_EQ(origin[0], 0.0f);
    EXPECT_FLOAT_EQ(origin[1], 0.0f);
    EXPECT_FLOAT_EQ(origin[2], 20.0f);
    EXPECT_FLOAT_EQ(axis[0][0], 1.0f);
    EXPECT_FLOAT_EQ(axis[2][2], 1.0f);
    TIKI_TagOrientation(m, 3, -1, 0.5f, origin, axis);
    EXPECT_FLOAT_EQ(origin[2], 10.0f);

    Skeletor *skel = TIKI_GetSkeletor(m, 3);
    EXPECT_FLOAT_EQ(TIKI_GetRadius(m, 3, 1.5f), skel->GetRadius() * 3.0f);
    vec3_t centre;
    EXPECT_FLOAT_EQ(TIKI_GetCentroidRadius(m, 3, 1.0f, centre), skel->GetRadius() * 2.0f);
    EXPECT_FALSE(TIKI_IsOnGround(m, 3, -1, -5.0f));  // the origin is not below -5
    EXPECT_TRUE(TIKI_IsOnGround(m, 3, -1, 5.0f));
    EXPECT_FALSE(TIKI_IsOnGround(m, 2000, 0, 5.0f));
    const SkelMat3x4 bad = TIKI_TagTransform(m, -4, 0);
    EXPECT_FLOAT_EQ(bad.axis[1][1], 1.0f);
    EXPECT_FLOAT_EQ(bad.origin[2], 0.0f);
}

TEST_F(RegistryTest, HeadListsByLineIntoASizedBuffer) {
    dtikianim_t def{};
    char models[] = "a\nbb\nlast";
    def.headmodels = models;
    def.headskins = nullptr;
    EXPECT_EQ(TIKI_NumHeadModels(&def), 2);
    EXPECT_EQ(TIKI_NumHeadSkins(&def), 0);
    struct Case {
        int n;
        size_t size;
        const char *want;
    } cases[] = {{0, 8, "a"}, {1, 8, "bb"}, {2, 8, ""}, {3, 8, ""}, {-1, 8, ""}, {1, 2, "b"}};
    for (const Case &c : cases) {
        char out[8] = "junk";
        TIKI_GetHeadModel(&def, c.n, out, c.size);
        EXPECT_STREQ(out, c.want) << c.n << " " << c.size;
    }
    char out[8] = "junk";
    TIKI_GetHeadSkin(&def, 0, out, sizeof(out));
    EXPECT_STREQ(out, "");
    TIKI_GetHeadModel(nullptr, 0, out, sizeof(out));
    EXPECT_STREQ(out, "");
}

}  // namespace

// A tag's matrix is in the model's frame, not its parent's: each bone's
// matrix is its own (rotation, offset) composed with its parent's. A hip
// 49 units up with a head bone 1 unit over the hip puts the head at 50,
// and the instance's scale and origin offset apply to that.
TEST_F(RegistryTest, ATagIsPlacedInTheModelsFrameThroughItsParent) {
    const std::string tools = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen";
    const std::string script =
        "import sys; sys.path.insert(0, '" + tools + "'); import skelgen; "
        "d = skelgen.model(name='models/two.skd', surfaces=((3, 1),), bones=["
        "('Hips', 'worldbone', 0, [0.0, 0.0, 49.0], ['Hips rot'], []), "
        "('Head', 'Hips', 0, [0.0, 0.0, 1.0], ['Head rot'], [])])[0]; "
        "skelgen.write('" + Game() + "/models/two.skd', d)";
    const std::string command = std::string(SYSTEM_PYTHON) + " -c \"" + script + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Write("models/still.skc", animgen::WriteV14(animgen::Still({"Hips rot", "Head rot"}, 8)));
    Write("models/two.tik",
          "TIKI\nsetup\n{\npath models\nskelmodel two.skd\nscale 2\norgin 0 0 5\n}\n"
          "animations\n{\nidle still.skc\n}\n");
    dtiki_s *m = TIKI_RegisterModel("models/two.tik");
    ASSERT_NE(m, nullptr) << Printed();
    const int hips = TIKI_Tag_NameToNum(m, "Hips"), head = TIKI_Tag_NameToNum(m, "Head");
    ASSERT_GE(hips, 0);
    ASSERT_GE(head, 0);
    const SkelMat3x4 hipMatrix = TIKI_TagTransform(m, 4, hips), headMatrix = TIKI_TagTransform(m, 4, head);
    const float hipAt[3] = {0, 0, 49}, headAt[3] = {0, 0, 50};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(hipMatrix.origin[i], hipAt[i]) << i;
        EXPECT_FLOAT_EQ(headMatrix.origin[i], headAt[i]) << i;
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(headMatrix.axis[i][j], i == j ? 1.0f : 0.0f) << i << j;
    }
    // (50 + 5) x scale 1.5 x the instance's 2.
    vec3_t origin, axis[3];
    TIKI_TagOrientation(m, 4, head, 1.5f, origin, axis);
    EXPECT_FLOAT_EQ(origin[0], 0.0f);
    EXPECT_FLOAT_EQ(origin[2], 165.0f);
    EXPECT_FLOAT_EQ(axis[2][2], 1.0f);
}
