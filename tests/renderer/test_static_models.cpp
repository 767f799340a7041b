// Static models over the recording GL table: the path and colour rules of
// the map start, the bake of the skeletal generator's cube (and of copies
// with a bad bone and a vertex without weights), the surfaces a view adds
// and the back end's copy into the batch. The rview picture of the static
// room is checked against tests/renderer/world_picture.py.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "animgen/animgen.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "mapgen/drawing.h"
#include "renderer/models.h"
#include "renderer/static_models.h"
#include "renderer/surfaces.h"
#include "renderer/tessellation.h"
#include "renderer/views.h"
#include "renderer/world.h"
#include "renderer_harness.h"
#include "tiki/skel_model.h"
#include "tiki/tiki.h"

namespace tw {
namespace {

const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";

// The generator's cube: corner i at (+-16, +-16, +-16) by its bits (x, y, z).
void CubeCorner(int i, float out[3]) {
    for (int k = 0; k < 3; k++) out[k] = (i & (1 << k)) ? 16.0f : -16.0f;
}

// Where the cube file's vertex records lie: the 148-byte header, the
// 100-byte surface header and 12 triangles of 3 ints, then 48 bytes a
// vertex (28 fixed, one 20-byte weight).
constexpr size_t kCubeVerts = 148 + 100 + 12 * 12;
constexpr size_t kVertexSize = 48;

// The cube's one still frame, as the build writes it with animgen --still.
std::string CubeAnimation() { return animgen::WriteV14(animgen::Still({"Bip01 rot", "Bip01 pos"}, 16)); }

void PutInt(std::vector<unsigned char> *data, size_t at, int32_t v) { memcpy(data->data() + at, &v, 4); }

class StaticModels : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        const std::string game = dir.path() + "/" + BASEGAME;
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " --static-cube " + game;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        dir.write(std::string(BASEGAME) + "/models/staticcube.skc", CubeAnimation());
        Cvar_Set("developer", "1");
        TIKI_InitSkeletorCache();
    }
    void TearDown() override {
        R_ForgetWorld();
        RE_FreeModels();
        TIKI_FreeSkeletorCache();
        TIKI_FreeAll();
        TIKI_FinishLoad();
        RecordingRenderer::TearDown();
    }
    // The box room with these static models; returns what the load printed.
    std::string Load(const std::vector<mapgen::StaticModelDef> &models, const std::vector<mapgen::Rgb> &colors,
                     const std::string &name = "static.bsp") {
        mapgen::Bsp bsp = mapgen::DrawnBoxRoom();
        std::vector<int16_t> indexes;
        for (size_t i = 0; i < models.size() && i < 32767; i++) indexes.push_back((int16_t)i);
        mapgen::SetStaticModels(&bsp, models, colors, indexes);
        for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write(std::string(BASEGAME) + "/" + path, tga);
        dir.write(std::string(BASEGAME) + "/maps/" + name, bsp.Serialize());
        PrintCapture capture;
        EXPECT_EQ(DropError([&] { RE_LoadWorldMap(("maps/" + name).c_str()); }), "(no error)");
        return capture.text();
    }
    static mapgen::StaticModelDef Cube(float x, float y, float z, const char *name = "staticcube.tik") {
        return {name, {x, y, z}, {0, 0, 0}, 1, 0, 8};
    }
    // A view from `eye` along +x whose frustum holds everything; `planes`
    // replaces its planes.
    void Look(const vec3_t eye, const cplane_t *planes = nullptr) {
        viewParms_t *view = R_CurrentView();
        memset(view, 0, sizeof(*view));
        VectorCopy(eye, view->pvsOrigin);
        VectorCopy(eye, view->ori.origin);
        AxisClear(view->ori.axis);
        view->world.modelMatrix[0] = view->world.modelMatrix[5] = view->world.modelMatrix[10] =
            view->world.modelMatrix[15] = 1;
        view->fovX = 90;
        for (int i = 0; i < 4; i++) {
            if (planes) {
                view->frustum[i] = planes[i];
            } else {
                VectorSet(view->frustum[i].normal, i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f);
                view->frustum[i].dist = -1e6f;
            }
            SetPlaneSignbits(&view->frustum[i]);
            view->frustum[i].type = 3;  // not axial: the general box test
        }
        R_ClearDrawSurfs();
    }
    std::vector<const staticSurface_t *> Added() {
        std::vector<const staticSurface_t *> out;
        for (int i = 0; i < R_NumDrawSurfs(); i++)
            if (*R_DrawSurfs()[i].surface == SF_TIKI_STATIC) out.push_back((const staticSurface_t *)R_DrawSurfs()[i].surface);
        return out;
    }
    // A copy of the cube's files under another name, patched.
    std::vector<unsigned char> CubeBytes() {
        return ReadFile(dir.path() + "/" + BASEGAME + "/models/staticcube.skd");
    }
    const skelSurface_t *FirstSurface(const staticModel_t &m, int mesh = 0) {
        const skelModelHeader_t *model = TIKI_GetMesh(m.tiki, mesh);
        return model ? model->pSurfaces : nullptr;
    }
};

/* ---------------------------------------------------------- map start */

TEST(StaticModelRules, PathsGetTheModelsFolderOnceAndSingleSlashes) {
    const struct {
        const char *name, *path;
    } cases[] = {
        {"models/x.tik", "models/x.tik"},  {"MODELS/x.tik", "MODELS/x.tik"}, {"x.tik", "models/x.tik"},
        {"a//b.tik", "models/a/b.tik"},    {"models//a///b.tik", "models/a/b.tik"},
        {"/x.tik", "models/x.tik"},
    };
    for (const auto &c : cases) {
        char out[256];
        R_StaticModelPath(c.name, out, sizeof(out));
        EXPECT_STREQ(out, c.path) << c.name;
    }
    // a path that does not fit is cut, never overrun
    char small[8];
    R_StaticModelPath("abcdefghij.tik", small, sizeof(small));
    EXPECT_STREQ(small, "models/");
}

TEST(StaticModelRules, OverbrightColoursKeepTheirHueWhenTheyPass255) {
    const struct {
        byte in[4];
        int shift;
        byte out[4];
    } cases[] = {
        {{200, 100, 50, 255}, 1, {255, 127, 63, 255}},
        {{100, 50, 20, 7}, 1, {200, 100, 40, 7}},
        {{200, 100, 50, 255}, 0, {200, 100, 50, 255}},
        {{64, 32, 255, 255}, 2, {64, 32, 255, 255}},
        {{0, 0, 0, 0}, 2, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        byte color[4];
        memcpy(color, c.in, 4);
        R_ScaleStaticModelColors(color, 1, c.shift);
        EXPECT_EQ(std::vector<int>(color, color + 4), std::vector<int>(c.out, c.out + 4))
            << (int)c.in[0] << " " << (int)c.in[1] << " " << (int)c.in[2] << " shift " << c.shift;
    }
}

TEST_F(StaticModels, TheMapStartScalesTheMapsColoursByTheOverbrightFactor) {
    const int saved = tr.overbrightBits;
    tr.overbrightBits = 1;
    Load({Cube(0, 0, 64)}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{200, 100, 50}));
    tr.overbrightBits = saved;
    ASSERT_NE(r_world, nullptr);
    ASSERT_EQ(r_world->numStaticModelData, 8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(std::vector<int>(r_world->staticModelData + i * 4, r_world->staticModelData + i * 4 + 4),
                  (std::vector<int>{255, 127, 63, 255}));
}

TEST_F(StaticModels, TheCubeLoadsRegistersItsShaderAndBakesItsBindPose) {
    // the generator's script, read as the renderer reads scripts/*.shader
    const std::vector<unsigned char> script = ReadFile(dir.path() + "/" + BASEGAME + "/scripts/staticcube.shader");
    const char *texts[1] = {(const char *)script.data()};
    const int lengths[1] = {(int)script.size()};
    R_SetShaderText(texts, lengths, 1);
    const std::string printed = Load({{"staticcube.tik", {10, 20, 30}, {0, 90, 0}, 2, 0, 8}},
                                     std::vector<mapgen::Rgb>(8, mapgen::Rgb{255, 0, 0}));
    ASSERT_NE(r_world, nullptr);
    const staticModel_t &m = r_world->staticModels[0];
    ASSERT_NE(m.tiki, nullptr) << printed;
    EXPECT_EQ(printed.find("Warning"), std::string::npos) << printed;
    EXPECT_STREQ(R_GetShaderByHandle(TIKI_SurfaceShaderHandle(m.tiki, 0, 0))->name, "staticcube");
    // the axis comes from the angles: yaw 90 turns forward to +y
    EXPECT_NEAR(m.axis[0][1], 1, 1e-6);
    EXPECT_NEAR(m.axis[1][0], -1, 1e-6);
    const skelSurface_t *surf = FirstSurface(m);
    ASSERT_NE(surf, nullptr);
    ASSERT_NE(surf->pStaticXyz, nullptr);
    const float *xyz = (const float *)surf->pStaticXyz, *normal = (const float *)surf->pStaticNormal;
    const float *st = (const float *)surf->pStaticTexCoords;
    // one 48-byte block a vertex: positions, normals, then coordinates
    EXPECT_EQ((const char *)surf->pStaticNormal - (const char *)surf->pStaticXyz, 8 * 16);
    EXPECT_EQ((const char *)surf->pStaticTexCoords - (const char *)surf->pStaticXyz, 8 * 32);
    for (int i = 0; i < 8; i++) {
        float c[3];
        CubeCorner(i, c);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(xyz[i * 4 + k], c[k]) << "vertex " << i;
            EXPECT_NEAR(normal[i * 4 + k], c[k] / std::sqrt(3.0f * 256), 1e-6) << "vertex " << i;
        }
        EXPECT_EQ((std::vector<float>(st + i * 4, st + i * 4 + 4)),
                  (std::vector<float>{c[0] > 0 ? 1.0f : 0.0f, c[1] > 0 ? 1.0f : 0.0f, c[0] > 0 ? 1.0f : 0.0f,
                                      c[1] > 0 ? 1.0f : 0.0f}));
    }
}

// Vertex 7 of the first mesh has no weight and vertex 3 names bone 99;
// the second mesh (the same cube) has vertex 5 on bone 77, which its
// bone table cannot translate. All three bake at the origin; the rest stay
// on their corners.
TEST_F(StaticModels, AVertexWithoutAWeightOrWithABadBoneBakesAtTheOrigin) {
    std::vector<unsigned char> first = CubeBytes(), second = CubeBytes();
    ASSERT_EQ(first.size(), 1048u);
    PutInt(&first, kCubeVerts + 7 * kVertexSize + 20, 0);
    PutInt(&first, kCubeVerts + 3 * kVertexSize + 28, 99);
    PutInt(&second, kCubeVerts + 5 * kVertexSize + 28, 77);
    WriteFile(dir.path() + "/" + BASEGAME + "/models/faultA.skd", first);
    WriteFile(dir.path() + "/" + BASEGAME + "/models/faultB.skd", second);
    dir.write(std::string(BASEGAME) + "/models/fault.tik",
              "TIKI\nsetup\n{\nskelmodel models/faultA.skd\nskelmodel models/faultB.skd\n"
              "surface cube shader staticcube\n}\nanimations\n{\nidle models/staticcube.skc\n}\n");
    Load({Cube(0, 0, 64, "fault.tik")}, std::vector<mapgen::Rgb>(16, mapgen::Rgb{1, 2, 3}));
    const staticModel_t &m = r_world->staticModels[0];
    ASSERT_NE(m.tiki, nullptr);
    ASSERT_EQ(TIKI_NumMeshes(m.tiki), 2);
    for (int mesh = 0; mesh < 2; mesh++) {
        const skelSurface_t *surf = FirstSurface(m, mesh);
        ASSERT_NE(surf, nullptr);
        ASSERT_NE(surf->pStaticXyz, nullptr) << "mesh " << mesh;
        const float *xyz = (const float *)surf->pStaticXyz;
        for (int i = 0; i < 8; i++) {
            const bool bad = mesh == 0 ? (i == 7 || i == 3) : i == 5;
            float c[3];
            CubeCorner(i, c);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(xyz[i * 4 + k], bad ? 0.0f : c[k]) << "mesh " << mesh << " vertex " << i;
        }
    }
}

TEST_F(StaticModels, AMissingModelWarnsAndAddsNothing) {
    const std::string printed = Load({Cube(0, 0, 64, "nosuch.tik")}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}));
    EXPECT_NE(printed.find("^~^~^: Warning: Cannot Load Static Model models/nosuch.tik\n"), std::string::npos)
        << printed;
    EXPECT_EQ(r_world->staticModels[0].tiki, nullptr);
    const vec3_t eye = {0, 0, 64};
    Look(eye);
    R_AddStaticModelSurfaces();
    EXPECT_TRUE(Added().empty());
}

TEST_F(StaticModels, FreeingTheModelsFreesTheBakedBlocks) {
    // a first round leaves what the TIKI code keeps for good (name tables)
    Load({Cube(0, 0, 64)}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}), "first.bsp");
    R_ForgetWorld();
    TIKI_FreeAll();
    const size_t before = Z_TagBytes(TAG_TIKI), blocks = Z_TagBlocks(TAG_TIKI);
    Load({Cube(0, 0, 64)}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}));
    const void *baked = FirstSurface(r_world->staticModels[0])->pStaticXyz;
    ASSERT_NE(baked, nullptr);
    // a second map with the same model keeps the block the first baked
    Load({Cube(0, 0, 96)}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}), "again.bsp");
    EXPECT_EQ(FirstSurface(r_world->staticModels[0])->pStaticXyz, baked);
    R_ForgetWorld();
    TIKI_FreeAll();
    EXPECT_EQ(Z_TagBytes(TAG_TIKI), before);
    EXPECT_EQ(Z_TagBlocks(TAG_TIKI), blocks);
}

/* ---------------------------------------------------------- the view */

TEST_F(StaticModels, AViewAddsEachSurfaceOnceWithTheStaticFlagAndTheModelsNumber) {
    Load({Cube(64, 0, 64), Cube(128, 0, 64)}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}));
    const vec3_t eye = {0, 0, 64};
    Look(eye);
    R_AddStaticModelSurfaces();
    const auto added = Added();
    ASSERT_EQ(added.size(), 2u);
    for (int i = 0; i < 2; i++) {
        int entity;
        qboolean isStatic;
        R_DecomposeSortKey(R_DrawSurfs()[i].sort, nullptr, &entity, &isStatic, nullptr);
        EXPECT_EQ(entity, i);
        EXPECT_TRUE(isStatic);
        EXPECT_EQ(added[i]->ofsStaticData, 0);
        EXPECT_EQ(added[i]->meshNum, 0);
        EXPECT_TRUE(r_world->staticModels[i].visible);
    }
    // the flag is the producer's own: later surfaces are not static
    R_AddDrawSurf((int32_t *)added[0], R_DefaultShader(), 0);
    qboolean isStatic;
    R_DecomposeSortKey(R_DrawSurfs()[2].sort, nullptr, nullptr, &isStatic, nullptr);
    EXPECT_FALSE(isStatic);
}

TEST_F(StaticModels, AModelOutsideTheFrustumAddsNothing) {
    Load({Cube(0, 0, 64), Cube(-200, 0, 64)}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}));
    // four planes keeping x > 100 only
    cplane_t planes[4];
    for (cplane_t &p : planes) {
        memset(&p, 0, sizeof(p));
        VectorSet(p.normal, 1, 0, 0);
        p.dist = 100;
    }
    const vec3_t eye = {0, 0, 64};
    Look(eye, planes);
    R_AddStaticModelSurfaces();
    EXPECT_TRUE(Added().empty());
    EXPECT_FALSE(r_world->staticModels[0].visible);
    EXPECT_FALSE(r_world->staticModels[1].visible);
}

TEST_F(StaticModels, The8193rdSurfaceOfAFrameIsSkippedWithItsMessage) {
    std::vector<mapgen::StaticModelDef> models(MAX_STATIC_MODELS_SURFS + 1, Cube(0, 0, 64));
    Load(models, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}));
    ASSERT_EQ(r_world->numStaticModels, MAX_STATIC_MODELS_SURFS + 1);
    const vec3_t eye = {-100, 0, 64};
    tr.staticModelSurfs = 0;
    Look(eye);
    PrintCapture capture;
    R_AddStaticModelSurfaces();
    EXPECT_EQ(Added().size(), (size_t)MAX_STATIC_MODELS_SURFS);
    EXPECT_EQ(capture.text(), "^~^~^ ERROR: MAX_STATIC_MODELS_SURFS exceeded - surface of 'models/staticcube.tik' skipped\n");
    EXPECT_FALSE(r_world->staticModels[MAX_STATIC_MODELS_SURFS].visible);
}

// The matrix carries the map's scale (the baked vertices are unscaled);
// the viewer's local position uses the plain axes.
TEST_F(StaticModels, TheOrientationScalesTheMatrixOnly) {
    Load({{"staticcube.tik", {100, 0, 0}, {0, 90, 0}, 2, 0, 8}}, std::vector<mapgen::Rgb>(8, mapgen::Rgb{}));
    const vec3_t eye = {100, -50, 0};
    Look(eye);
    orientationr_t ori;
    R_RotateForStaticModel(&r_world->staticModels[0], R_CurrentView(), &ori);
    // yaw 90: forward is +y, scaled by 2 in the matrix's first row
    EXPECT_NEAR(ori.modelMatrix[0], 0, 1e-5);
    EXPECT_NEAR(ori.modelMatrix[1], 2, 1e-5);
    EXPECT_NEAR(ori.modelMatrix[4], -2, 1e-5);
    EXPECT_FLOAT_EQ(ori.modelMatrix[12], 100);
    // the eye 50 units behind along the model's forward axis
    EXPECT_NEAR(ori.viewOrigin[0], -50, 1e-4);
    EXPECT_NEAR(ori.viewOrigin[1], 0, 1e-4);
    EXPECT_NEAR(r_world->staticModels[0].cullRadius, 16 * std::sqrt(3.0f) * 2, 1e-3);
}

/* ---------------------------------------------------------- back end */

// A map run of 4 colours for the 8 vertices: the rest are white, and no
// colour of another model is read.
TEST_F(StaticModels, TheBackEndCopiesTheBakedVerticesAndTheModelsOwnColours) {
    std::vector<mapgen::Rgb> colors;
    for (int i = 0; i < 12; i++) colors.push_back({(uint8_t)(i * 10), (uint8_t)(i * 10 + 1), (uint8_t)(i * 10 + 2)});
    Load({{"staticcube.tik", {128, 0, 64}, {0, 0, 0}, 1, 3 * 3, 4}, Cube(0, 0, 0)}, colors);
    const vec3_t eye = {0, 0, 64};
    Look(eye);
    R_AddStaticModelSurfaces();
    ASSERT_EQ(Added().size(), 2u);
    orientationr_t ori;
    ASSERT_TRUE(RB_BeginStaticModel(0, R_CurrentView(), &ori));
    EXPECT_FALSE(RB_BeginStaticModel(2, R_CurrentView(), &ori));
    ASSERT_TRUE(RB_BeginStaticModel(0, R_CurrentView(), &ori));
    // the model matrix carries the origin
    EXPECT_FLOAT_EQ(ori.modelMatrix[12], 128);
    EXPECT_FLOAT_EQ(ori.viewOrigin[0], -128);
    RB_BeginSurface(R_DefaultShader());
    tess.numVertexes = 5;  // a batch already holding vertices
    tess.vertexColorsValid = qfalse;
    rb_surfaceTable[SF_TIKI_STATIC]((void *)Added()[0]);
    ASSERT_EQ(tess.numVertexes, 13);
    ASSERT_EQ(tess.numIndexes, 36);
    EXPECT_TRUE(tess.vertexColorsValid);
    for (int i = 0; i < 36; i++) {
        EXPECT_GE(tess.indexes[i], 5u);
        EXPECT_LT(tess.indexes[i], 13u);
    }
    for (int i = 0; i < 8; i++) {
        float c[3];
        CubeCorner(i, c);
        EXPECT_EQ((std::vector<float>(tess.xyz[5 + i], tess.xyz[5 + i] + 3)), (std::vector<float>(c, c + 3)));
        const std::vector<int> want = i < 4 ? std::vector<int>{(3 + i) * 10, (3 + i) * 10 + 1, (3 + i) * 10 + 2, 255}
                                            : std::vector<int>{255, 255, 255, 255};
        EXPECT_EQ(std::vector<int>(tess.vertexColors[5 + i], tess.vertexColors[5 + i] + 4), want) << "vertex " << i;
    }
    tess.numIndexes = tess.numVertexes = 0;
}

/* ---------------------------------------------------------- the picture */

// rview's picture of the static room from (0, 0, 128) along +x: the box
// room with the cube's near face in its map colour, red, as
// world_picture.py works it out (edges masked).
TEST(StaticModelPicture, TheBakedCubeIsRedInTheBoxRoom) {
    TempDir dir;
    const mapgen::Bsp bsp = mapgen::DrawnStaticRoom();
    dir.write("Tarnwheel/maps/staticroom.bsp", bsp.Serialize());
    for (const auto &[path, tga] : mapgen::ShaderImages(bsp)) dir.write("Tarnwheel/" + path, tga);
    dir.write("Tarnwheel/default.cfg", "// defaults\n");
    const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " --static-cube " + dir.file("Tarnwheel");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    dir.write("Tarnwheel/models/staticcube.skc", CubeAnimation());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    RunResult r = RunProgram(RVIEW_PATH,
                             {"-map", "maps/staticroom.bsp", "-camera", "0", "0", "128", "0", "0", "+set",
                              "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set", "r_ignorehwgamma",
                              "1", "+set", "rv_frames", "3", "+screenshot", "+quit"},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string shot = dir.file("Tarnwheel/screenshots/shot0000.tga");
    RunResult m = RunProgram(SYSTEM_PYTHON,
                             {std::string(TEST_SOURCE_DIR) + "/renderer/world_picture.py", "predict", "cube", "255",
                              shot, dir.file("expected.png"), dir.file("actual.png")},
                             "", "", 60000);
    ASSERT_EQ(m.exitCode, 0) << m.output;
    EXPECT_LT(std::stoi(m.output), 640 * 480 / 50) << "the mask is the edges only";
    RunResult compare = RunProgram("/usr/bin/compare",
                                   {"-metric", "AE", "-fuzz", "2%", dir.file("actual.png"), dir.file("expected.png"),
                                    "null:"},
                                   "", "", 60000);
    EXPECT_EQ(compare.output, "0") << compare.output;
    // and the cube is there at all: the middle pixel is red
    const std::vector<unsigned char> tga = ReadFile(shot);
    ASSERT_EQ(tga.size(), 18u + 640 * 480 * 3);
    const unsigned char *p = &tga[18 + ((size_t)240 * 640 + 320) * 3];
    EXPECT_EQ((std::vector<int>{p[2], p[1], p[0]}), (std::vector<int>{255, 0, 0}));
}

}  // namespace
}  // namespace tw
