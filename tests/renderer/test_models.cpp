// Model registration, freeing, bounds and the pose cache, over the
// recording GL table with TIKI models written by the skeletal generator.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mathlib.h"
#include "renderer/lod.h"
#include "renderer/models.h"
#include "animgen/animgen.h"
#include "core/files.h"
#include "renderer/shader.h"
#include "renderer/world.h"
#include "renderer_harness.h"
#include "tiki/tiki.h"

namespace tw {
namespace {

const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";

// A small model definition with two surfaces and one animation. It is written under several file
// names, so tests can get separate models with the same content.
const char *kCube =
    "TIKI\nsetup\n{\npath models\nskelmodel full.skd\nscale 2\n"
    "surface surf0 shader textures/a.tga\nsurface surf1 shader textures/b.tga\n}\n"
    "animations\n{\nidle a/idle.skc\n}\n";

// Counts the poses the renderer asks for, in place of the TIKI service.
int posesSet;
// Only counts the call and poses no bones, so tests that need real orientations must install
// another function.
void CountingSetPose(Skeletor *, const frameInfo_t *, const int *, const float (*)[4], float) { posesSet++; }

// What the client-game module is told about registered and freed models.
int registered, freed;
refEntity_t lastEffectEntity;
bool effectEntitySeen;
// Copies the entity rather than keeping the pointer, so the test can inspect it after registration
// has returned.
int CountRegistered(dtiki_s *, refEntity_t *ent) {
    registered++;
    effectEntitySeen = ent != nullptr;
    if (ent) lastEffectEntity = *ent;
    return 0;
}
void CountFreed(dtiki_s *) { freed++; }

// Fixture that builds model files in the temporary game directory and replaces three renderer
// callbacks with counters. Tests register models through re or the RE_ functions, then read the
// counters, the captured messages and the model table.
class Models : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        const std::string game = dir.path() + "/" + BASEGAME;
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " " + game;
        // If the generator fails, the assertion ends SetUp and the test body is skipped, though
        // TearDown still runs.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        dir.write(std::string(BASEGAME) + "/models/a/idle.skc",
                  animgen::WriteV14(animgen::Make({"Bip01 rot", "Bip01 pos"}, 3, true)));
        dir.write(std::string(BASEGAME) + "/models/cube.tik", kCube);
        dir.write(std::string(BASEGAME) + "/models/textures/a.tga", GreyTga(0x40));
        dir.write(std::string(BASEGAME) + "/models/textures/b.tga", GreyTga(0x40));
        levelPrinted.clear();
        // Messages now collect in levelPrinted with their print level in front, as in
        // "4:RE_RegisterModel...", so tests can check the level too.
        ri.Printf = LevelPrintf;
        dir.write(std::string(BASEGAME) + "/models/other.tik", kCube);
        Cvar_Set("developer", "1");
        TIKI_InitSkeletorCache();
        // The counters are globals shared by the tests and must start from zero in each one.
        posesSet = registered = freed = 0;
        effectEntitySeen = false;
        ri.SetPose = CountingSetPose;
        ri.CG_ModelRegistered = CountRegistered;
        ri.CG_ModelFreed = CountFreed;
    }
    void TearDown() override {
        // Models are freed first because they refer to TIKI data, which the calls after this
        // release.
        RE_FreeModels();
        TIKI_FreeSkeletorCache();
        TIKI_FreeAll();
        TIKI_FinishLoad();
        RecordingRenderer::TearDown();
    }
    // Builds a zeroed entity for a registered model. The number selects its entry in the pose
    // cache, and the scale must be set because zero would collapse the model.
    refEntity_t Entity(qhandle_t h, int number) {
        refEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        ent.hModel = h;
        ent.tiki = RE_GetModelTiki(h);
        ent.entityNumber = number;
        ent.scale = 1;
        return ent;
    }
};

/* -------------------------------------------------------- registration */

TEST_F(Models, OneHandlePerNameAndAFailedNameStaysFailed) {
    const qhandle_t a = re->RegisterTransientModel("models/cube.tik");
    ASSERT_GT(a, 0) << levelPrinted;
    EXPECT_EQ(re->RegisterTransientModel("models/cube.tik"), a);
    // The second request found the existing entry, so the client-game callback ran only once.
    EXPECT_EQ(registered, 1);
    ASSERT_NE(RE_GetModelTiki(a), nullptr);

    // The failed name stays in the table. That is why the same name still gives 0 below, even once
    // its file exists.
    EXPECT_EQ(re->RegisterTransientModel("models/missing.tik"), 0);
    EXPECT_NE(levelPrinted.find("4:RE_RegisterModel: Registration failed for 'models/missing.tik'\n"),
              std::string::npos);
    // written afterwards, the name still reads as failed until freed
    dir.write(std::string(BASEGAME) + "/models/missing.tik", kCube);
    EXPECT_EQ(re->RegisterTransientModel("models/missing.tik"), 0);
    EXPECT_EQ(re->RegisterTransientModel("models/x.md3"), 0);
}

TEST_F(Models, NamesThatCannotBeModels) {
    struct Case {
        const char *name;
        const char *message;
    } cases[] = {
        {nullptr, "0:RE_RegisterModel: NULL name\n"},
        {"", "0:RE_RegisterModel: NULL name\n"},
    };
    for (const Case &c : cases) {
        levelPrinted.clear();
        EXPECT_EQ(RE_RegisterModel(c.name, qtrue, qtrue), 0);
        EXPECT_EQ(levelPrinted, c.message);
    }
    PrintCapture capture;
    // 7 + 117 + 4 = 128 characters, which need 129 bytes with the terminator.
    const std::string longName = "models/" + std::string(117, 'x') + ".tik";  // 128 characters
    ASSERT_EQ(longName.size(), 128u);
    EXPECT_EQ(RE_RegisterModel(longName.c_str(), qtrue, qtrue), 0);
    EXPECT_NE(capture.text().find("Model name exceeds MAX_MODEL_NAME\n"), std::string::npos);
}

TEST_F(Models, SurfaceShadersAreRegisteredIntoTheModel) {
    const qhandle_t h = re->RegisterPersistentModel("models/cube.tik");
    ASSERT_GT(h, 0);
    dtiki_s *tiki = RE_GetModelTiki(h);
    // Shader handles are stored per surface number, so the names are resolved to numbers first.
    const int s0 = TIKI_Surface_NameToNum(tiki, "surf0"), s1 = TIKI_Surface_NameToNum(tiki, "surf1");
    ASSERT_GE(s0, 0);
    ASSERT_GE(s1, 0);
    const shader_t *a = R_GetShaderByHandle(TIKI_SurfaceShaderHandle(tiki, s0, 0));
    const shader_t *b = R_GetShaderByHandle(TIKI_SurfaceShaderHandle(tiki, s1, 0));
    EXPECT_NE(TIKI_SurfaceShaderHandle(tiki, s0, 0), 0);
    EXPECT_STREQ(a->name, "models/textures/a");  // the setup's path applies
    EXPECT_STREQ(b->name, "models/textures/b");
}

TEST_F(Models, TheTableRefusesTheThousandAndTwentyFifthModel) {
    char name[32];
    // Begins at the current count, so entries already taken are not counted twice. None of these
    // names can load, yet each one uses up an entry.
    for (int i = rmt.numModels; i < MAX_MODELS; i++) {
        snprintf(name, sizeof(name), "m%d.none", i);
        RE_RegisterModel(name, qfalse, qfalse);  // failed names fill entries too
    }
    // Drops the messages from the failed names, so the exact comparison below sees only the
    // full-table error.
    levelPrinted.clear();
    EXPECT_EQ(re->RegisterTransientModel("models/cube.tik"), 0);
    EXPECT_EQ(levelPrinted, "3:RE_RegisterModel: R_AllocModel() failed for 'models/cube.tik'\n");
}

TEST_F(Models, SpritesTakeTheirShadersImageSize) {
    std::string tga = GreyTga(0x40);
    // Byte 12 of a TGA header is the low byte of the image width.
    tga[12] = 8;  // 8 wide, 2 high
    // The wider image needs data for 16 pixels. The 72 bytes added would cover that even at four
    // bytes per pixel.
    tga += std::string(6 * 12, '\x40');
    dir.write(std::string(BASEGAME) + "/sprites/s.tga", tga);
    const qhandle_t h = re->RegisterTransientModel("sprites/s.spr");
    ASSERT_GT(h, 0) << levelPrinted;
    EXPECT_EQ(rmt.models[h].type, MOD_SPRITE);
    const sprite_t *spr = (const sprite_t *)rmt.models[h].data;
    EXPECT_EQ(spr->width, 8);
    EXPECT_EQ(spr->height, 2);
    EXPECT_FLOAT_EQ(spr->originX, 4);
    vec3_t mins, maxs;
    re->ModelBounds(h, mins, maxs);
    const float s = spr->scale;
    EXPECT_FLOAT_EQ(s, 1);  // an implicit shader's sprite scale
    // The sprite is centred on its origin, so its box runs from -4 to 4 in x and -1 to 1 in y,
    // with no depth.
    EXPECT_FLOAT_EQ(mins[0], -4 * s);
    EXPECT_FLOAT_EQ(maxs[1], 1 * s);
    EXPECT_FLOAT_EQ(maxs[2], 0);
    // The radius is half the width, 4, not the half diagonal of about 4.12.
    EXPECT_FLOAT_EQ(re->ModelRadius(h), 4 * s);
    EXPECT_EQ(re->GetModelTiki(h), nullptr);
}

/* ------------------------------------------------------------- freeing */

TEST_F(Models, OnlyTransientModelsAreFreedOneByOne) {
    const qhandle_t kept = re->RegisterPersistentModel("models/cube.tik");
    // The second file has the same content but another name, so it gets its own entry and can be
    // freed separately.
    const qhandle_t transient = re->RegisterTransientModel("models/other.tik");
    ASSERT_GT(kept, 0);
    ASSERT_GT(transient, 0);
    // Freeing a persistent model through the transient call must do nothing, so the callback count
    // stays at zero.
    re->FreeTransientModel(kept);
    EXPECT_NE(RE_GetModelTiki(kept), nullptr);
    EXPECT_EQ(freed, 0);
    re->FreeTransientModel(transient);
    EXPECT_EQ(RE_GetModelTiki(transient), nullptr);
    EXPECT_EQ(freed, 1);
    // handles below the table and the bad model itself are left alone
    for (qhandle_t h : {0, -1, -5000, 1024}) re->FreeTransientModel(h);
    EXPECT_STREQ(rmt.models[0].name, "** BAD MODEL **");
}

TEST_F(Models, FreeingEveryModelKeepsTheBadModelAtHandleZero) {
    ASSERT_GT(re->RegisterPersistentModel("models/cube.tik"), 0);
    re->FreeModels();
    // One model was registered, so one callback is expected; the bad model does not cause one.
    EXPECT_EQ(freed, 1);
    EXPECT_STREQ(rmt.models[0].name, "** BAD MODEL **");
    // the next model must not be handed handle 0, which reads as failure
    const qhandle_t again = re->RegisterTransientModel("models/other.tik");
    EXPECT_GT(again, 0);
    EXPECT_NE(RE_GetModelTiki(again), nullptr);
}

TEST_F(Models, EffectModelsRunTheirInitWithAnEntity) {
    const vec3_t origin = {1, 2, 3};
    // Registration passes the callback a temporary entity carrying the given origin. Scale 1 and
    // alpha 255 are filled in by the renderer, as the caller supplies neither.
    const qhandle_t h = re->RegisterEffectModel("models/cube.tik", origin, nullptr);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(effectEntitySeen);
    EXPECT_EQ(registered, 1);
    EXPECT_FLOAT_EQ(lastEffectEntity.origin[2], 3);
    EXPECT_FLOAT_EQ(lastEffectEntity.scale, 1);
    EXPECT_EQ(lastEffectEntity.shaderRGBA[3], 255);
    re->FreeTransientModel(h);  // effect models are not transient
    EXPECT_NE(RE_GetModelTiki(h), nullptr);
}

/* -------------------------------------------------------------- bounds */

TEST_F(Models, BoundsAndRadiusByModelType) {
    const qhandle_t h = re->RegisterTransientModel("models/cube.tik");
    ASSERT_GT(h, 0);
    vec3_t mins, maxs, tmins, tmaxs;
    re->ModelBounds(h, mins, maxs);
    // The expected box comes straight from the TIKI code at scale 1, so this checks that the
    // renderer passes it on unchanged.
    TIKI_CalculateBounds(RE_GetModelTiki(h), 1, tmins, tmaxs);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(mins[i], tmins[i]);
        EXPECT_FLOAT_EQ(maxs[i], tmaxs[i]);
    }
    EXPECT_FLOAT_EQ(re->ModelRadius(h), TIKI_GlobalRadius(RE_GetModelTiki(h)));
    // mins and maxs still hold the cube's box here, so the zeros must really be written for a bad
    // handle.
    for (qhandle_t bad : {0, -1, 1024}) {
        re->ModelBounds(bad, mins, maxs);
        EXPECT_EQ(mins[0], 0);
        EXPECT_EQ(maxs[2], 0);
        EXPECT_EQ(re->ModelRadius(bad), 0);
        EXPECT_EQ(re->GetModelTiki(bad), nullptr);
    }

    // A hand-made brush model lets the radius be checked without loading a map.
    brushModel_t brush{};
    VectorSet(brush.bounds[0], -3, -4, -12);
    VectorSet(brush.bounds[1], 1, 2, 2);
    model_t *mod = R_AllocModel();
    strcpy(mod->name, "*1");
    mod->type = MOD_BRUSH;
    mod->data = &brush;
    // The radius takes the larger magnitude on each axis: 3, 4 and 12, so sqrt(9 + 16 + 144) = 13.
    EXPECT_FLOAT_EQ(re->ModelRadius(mod->index), 13);  // corner (-3, -4, -12)
    re->ModelBounds(mod->index, mins, maxs);
    EXPECT_EQ(mins[2], -12);
    EXPECT_EQ(maxs[1], 2);
    // The entry points at a local variable, so it is cleared before TearDown goes on to free the
    // models.
    memset(mod, 0, sizeof(*mod));
}

/* ---------------------------------------------------------- pose cache */

TEST_F(Models, AnEntityIsPosedOncePerFrameNumber) {
    const qhandle_t h = re->RegisterTransientModel("models/cube.tik");
    ASSERT_GT(h, 0);
    refEntity_t ent = Entity(h, 5);
    re->SetFrameNumber(10);
    re->TIKI_Orientation(&ent, 0);
    re->TIKI_Orientation(&ent, 0);
    // The ground test shares the cached pose with the orientation calls, so three requests in
    // frame 10 cost one pose.
    re->TIKI_IsOnGround(&ent, 0, 1);
    EXPECT_EQ(posesSet, 1);
    re->SetFrameNumber(11);
    re->TIKI_Orientation(&ent, 0);
    EXPECT_EQ(posesSet, 2);
    // a forced pose poses now, and counts as this frame's
    re->ForceUpdatePose(&ent);
    // The forced pose raised the count to 3 and marked frame 11 as done, so this request adds
    // nothing.
    re->TIKI_Orientation(&ent, 0);
    EXPECT_EQ(posesSet, 3);
    // another entity has its own entry
    refEntity_t other = Entity(h, 6);
    re->TIKI_Orientation(&other, 0);
    EXPECT_EQ(posesSet, 4);
}

TEST_F(Models, TheEntityWithNoNumberIsPosedAtEveryRequest) {
    const qhandle_t h = re->RegisterTransientModel("models/cube.tik");
    ASSERT_GT(h, 0);
    refEntity_t ent = Entity(h, ENTITYNUM_NONE_RENDER);
    re->SetFrameNumber(3);
    // Entities sharing this number cannot be told apart, so a cached pose might belong to another
    // one. Three requests therefore give three poses.
    for (int i = 0; i < 3; i++) re->TIKI_Orientation(&ent, 0);
    EXPECT_EQ(posesSet, 3);
}

TEST_F(Models, OrientationComesFromThePosedTag) {
    const qhandle_t h = re->RegisterTransientModel("models/cube.tik");
    ASSERT_GT(h, 0);
    // Replaces the counting stub, which would leave no posed bones to read a tag from.
    ri.SetPose = TIKI_SetSkeletorPose;  // the real pose
    refEntity_t ent = Entity(h, 7);
    ent.scale = 2;
    re->SetFrameNumber(1);
    const orientation_t o = re->TIKI_Orientation(&ent, 0);
    vec3_t origin, axis[3];
    // Reads the tag directly with the same entity number and scale. It must follow the
    // TIKI_Orientation call, which sets the pose being read.
    TIKI_TagOrientation(ent.tiki, 7, 0, 2, origin, axis);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(o.origin[i], origin[i]);
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(o.axis[i][j], axis[i][j]);
    }
}

/* ------------------------------------------------------- level of detail */

TEST_F(Models, TheMetricHalvesWithDistanceAndStaysFiniteAtTheViewer) {
    viewParms_t *v = R_CurrentView();
    VectorClear(v->ori.origin);
    v->fovX = 90;
    const vec3_t near = {100, 0, 0}, far = {200, 0, 0}, eye = {0, 0, 0};
    EXPECT_FLOAT_EQ(R_LodMetric(far, 10), R_LodMetric(near, 10) / 2);
    EXPECT_FLOAT_EQ(R_LodMetric(near, -10), R_LodMetric(near, 10));
    // Radius 10 at distance 100 with a field of view of 90 gives 10 * 1.111 / 100, about 0.111.
    EXPECT_FLOAT_EQ(R_LodMetric(near, 10), 10 * (100.0f / 90) / 100);
    const float atEye = R_LodMetric(eye, 10);
    EXPECT_TRUE(std::isfinite(atEye));
    // At the viewer the distance is zero, so LOD_MIN_DISTANCE takes its place and avoids a
    // division by zero.
    EXPECT_FLOAT_EQ(atEye, 10 * (100.0f / 90) / LOD_MIN_DISTANCE);
    v->fovX = 45;
    // Halving the field of view doubles the metric, to about 0.222.
    EXPECT_FLOAT_EQ(R_LodMetric(near, 10), 10 * (100.0f / 45) / 100);
}

TEST_F(Models, TheCurveAtBelowAndBetweenItsMetrics) {
    // metrics 1.0 (full) to 0.2; points (x, y): (0, 100) (0.25, 80)
    // (0.5, 60) (0.75, 40) (1, 20), one straight line of detail
    float lod[LOD_RECORD_FLOATS] = {1.0f, 0.2f, 0, 100, 0.25f, 80, 0.5f, 60, 0.75f, 40, 1, 20};
    // Here d = -0.8 and hh = 1.25. They turn a curve over x into one over the metric, since x =
    // (metric - r0) / d.
    const float r0 = lod[0], r1 = lod[1], d = r1 - r0, hh = r0 / (r0 - r1);
    // Appends three floats for each of the four line pieces, from index 12: intercept, slope and
    // the metric where the piece starts. For the first piece k = -80, giving 0, 100 and 1.0, so
    // detail is 100 times the metric. The pieces start at metrics 1.0, 0.8, 0.6 and 0.4.
    for (int s = 0; s < 4; s++) {
        const float xs = lod[2 + 2 * s], ys = lod[3 + 2 * s], k = (lod[5 + 2 * s] - ys) / (lod[4 + 2 * s] - xs);
        lod[12 + 3 * s] = (hh - xs) * k + ys;
        lod[13 + 3 * s] = k / d;
        lod[14 + 3 * s] = d * xs + r0;
    }
    Cvar_Set("r_lodcap", "1");
    Cvar_Set("r_lodscale", "1");
    Cvar_Set("r_uselod", "1");
    struct Case {
        float metric;
        int detail;
    } cases[] = {
        {1.0f, 100}, {5.0f, 100},  // at and above the high metric
        {0.2f, 20},  {0.05f, 20},  // at and below the low metric
        {0.605f, 60}, {0.905f, 90}, {0.305f, 30},  // values x.5 between points
    };
    // The result is truncated: metric 0.605 gives 60.5 and so 60. Aiming at halves keeps small
    // float errors from tipping the value across a whole number.
    for (const Case &c : cases) EXPECT_EQ(R_CalcLod(lod, c.metric, qfalse), c.detail) << c.metric;
    // The cap is a fraction of the metric range: 0.2 + 0.8 * 0.50625 = 0.605.
    Cvar_Set("r_lodcap", "0.50625");  // caps detail at metric 0.605
    EXPECT_EQ(R_CalcLod(lod, 5.0f, qfalse), 60);
    Cvar_Set("r_lodviewmodelcap", "0.25625");  // metric 0.405
    // A view model takes its detail from its own cap, not from the metric passed. Metric 0 would
    // otherwise give the minimum of 20.
    EXPECT_EQ(R_CalcLod(lod, 0.0f, qtrue), 40);
    Cvar_Set("r_uselod", "0");
    // With level of detail off, neither the low metric nor the cap still in force reduces the
    // detail from 100.
    EXPECT_EQ(R_CalcLod(lod, 0.05f, qfalse), 100);
}

}  // namespace
}  // namespace tw
