// Skeletal model surfaces over the recording GL table: the front end's
// draw surfaces and caches, and the skinning in `tess` against
// tests/renderer/skin_model.py, which reads the same skd files itself.
// Poses come from a table the test fills, in place of the TIKI service.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "animgen/animgen.h"
#include "core/cvar.h"
#include "core/files.h"
#include "renderer/lod.h"
#include "renderer/models.h"
#include "renderer/shader.h"
#include "renderer/skel_surfaces.h"
#include "renderer/surfaces.h"
#include "renderer/tessellation.h"
#include "renderer/views.h"
#include "renderer_harness.h"
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"

namespace tw {
namespace {

const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";
const std::string kSkinModel = std::string(TEST_SOURCE_DIR) + "/renderer/skin_model.py";

// Both arguments are whole lines that end in a newline, as they are pasted in unchanged. The fixed
// scale of 2 is the load scale, which the skinning test multiplies into the scale it gives the
// Python model.
std::string Tik(const std::string &meshes, const std::string &surfaces) {
    return "TIKI\nsetup\n{\npath models\n" + meshes + "scale 2\n" + surfaces + "}\nanimations\n{\nidle a/idle.skc\n}\n";
}

// The pose handed out for every entity: one matrix per model bone.
std::vector<SkelMat3x4> pose;
// The entity number and model are ignored, so entities share one pose. Bones past the end of the
// table are left as the caller had them, which is why a test's table should cover all the bones of
// its model.
void TablePose(dtiki_s *, int, SkelPoseFrame *out) {
    for (size_t b = 0; b < pose.size() && b < CHANNEL_LIST_MAX; b++) out->bones[b] = pose[b];
}
float FixedRadius(dtiki_s *, int, float) { return 20; }

SkelMat3x4 Identity() {
    SkelMat3x4 m;
    SkelMat_Identity(&m);
    return m;
}

// Turned by `degrees` about z, moved by (x, y, z).
SkelMat3x4 Turned(float degrees, float x, float y, float z) {
    // Rows of the matrix are the images of the axes: at 90 degrees row 0 becomes (0, 1, 0) and row
    // 1 (-1, 0, 0), while row 2 stays on z.
    SkelMat3x4 m = Identity();
    const float a = degrees * (float)M_PI / 180, c = std::cos(a), s = std::sin(a);
    m.axis[0][0] = c, m.axis[0][1] = s;
    m.axis[1][0] = -s, m.axis[1][1] = c;
    m.origin[0] = x, m.origin[1] = y, m.origin[2] = z;
    return m;
}

// Writes twelve numbers for a bone, the origin and then the axis row by row, with a semicolon
// between bones. The stream's default six significant digits turn cos 30 into 0.866025, an error
// far below the tolerances used on the results.
std::string PoseText() {
    std::ostringstream out;
    for (size_t b = 0; b < pose.size(); b++) {
        const SkelMat3x4 &m = pose[b];
        if (b) out << ";";
        out << m.origin[0] << " " << m.origin[1] << " " << m.origin[2];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) out << " " << m.axis[i][j];
    }
    return out.str();
}

// One queued draw surface with its sort key already turned back into a shader. The pointer is the
// address of the surface's ident field, so it can be compared with a surface in the loaded mesh
// and read as the surface type.
struct Drawn {
    int32_t *surface;
    shader_t *shader;
};

// The tests follow the renderer's own order. Entity registers a tik and fills in an entity, Add
// runs the front end, which takes bones and morphs from the frame caches and queues surfaces, and
// Skin runs the back end, which reads those caches and writes vertices into tess. The pose table
// must be filled before Add, and Skin must come before another Add resets the counters and reuses
// the caches.
class SkelSurfaces : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        game = dir.path() + "/" + BASEGAME;
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " --renderer " + game;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        dir.write(std::string(BASEGAME) + "/models/a/idle.skc",
                  animgen::WriteV14(animgen::Make({"Bip01 rot", "Bip01 pos"}, 3, true)));
        // Three lines for the same surface give it three skins, numbered from 0 in this order: a
        // is skin 0, b is 1 and c is 2.
        const std::string skins =
            "surface cube shader textures/a.tga\nsurface cube shader textures/b.tga\n"
            "surface cube shader textures/c.tga\n";
        for (const char *image : {"a", "b", "c"}) Write(std::string("textures/") + image + ".tga", GreyTga(0x40));
        // This one lies outside models, because it is registered by its own name,
        // "textures/custom", and not through a tik's path.
        dir.write(std::string(BASEGAME) + "/textures/custom.tga", GreyTga(0x40));
        Write("cube.tik", Tik("skelmodel cube.skd\n", skins));
        Write("morph.tik", Tik("skelmodel cubemorph.skd\n", skins));
        Write("two.tik", Tik("skelmodel cube.skd\nskelmodel second.skd\n", skins));
        Write("many.tik", Tik("skelmodel many.skd\n", "surface all shader textures/a.tga\n"));
        Write("badbone.tik", Tik("skelmodel badbone.skd\n", skins));
        Write("badtriangle.tik", Tik("skelmodel broken/trianglevertex.skd\n", skins));
        const std::string command2 = std::string(SYSTEM_PYTHON) + " " + kGenerator + " " + game;
        ASSERT_EQ(std::system(command2.c_str()), 0) << command2;
        // Messages from the setup are dropped here, so a test that searches levelPrinted sees only
        // what its own registration and drawing printed.
        levelPrinted.clear();
        ri.Printf = LevelPrintf;
        ri.TIKI_GetFrame = TablePose;
        ri.TIKI_GetRadius = FixedRadius;
        ri.SetPose = nullptr;
        TIKI_InitSkeletorCache();
        // Three matrices cover two.tik, which has three bones; cube.tik uses the first two.
        pose.assign(3, Identity());
        // No view is rendered in these tests, so the orientation that R_AddSkelSurfaces works
        // under is set to the world axes by hand.
        R_CurrentOrientation()->axis[0][0] = R_CurrentOrientation()->axis[1][1] = R_CurrentOrientation()->axis[2][2] =
            1;
    }
    // The cvars are put back here and not at the end of the tests that change them, since a failed
    // ASSERT leaves a test early but still runs TearDown.
    void TearDown() override {
        Cvar_Set("cg_shadows", "1");
        Cvar_Set("lod_tool", "0");
        RE_FreeModels();
        TIKI_FreeSkeletorCache();
        TIKI_FreeAll();
        TIKI_FinishLoad();
        RecordingRenderer::TearDown();
    }
    void Write(const std::string &name, const std::string &text) {
        dir.write(std::string(BASEGAME) + "/models/" + name, text);
    }
    // Registration is checked with EXPECT because ASSERT cannot be used in a function that returns
    // a value. A test can change any field of the copy it gets before passing it to Add.
    trRefEntity_t Entity(const char *tik) {
        trRefEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        ent.e.hModel = RE_RegisterModel(tik, qfalse, qfalse);
        EXPECT_GT(ent.e.hModel, 0) << tik << levelPrinted;
        ent.e.tiki = RE_GetModelTiki(ent.e.hModel);
        ent.e.entityNumber = 5;
        ent.e.scale = 1;
        ent.e.axis[0][0] = ent.e.axis[1][1] = ent.e.axis[2][2] = 1;
        // An entity counts as lit from the start; without this flag it would cast no stencil
        // shadow, which one of the shadow cases checks.
        ent.lightingCalculated = qtrue;
        return ent;
    }
    // The entity's draw surfaces in the order they were queued, the
    // scene's caches started afresh unless `keepCounters`.
    std::vector<Drawn> Add(trRefEntity_t *ent, bool keepCounters = false) {
        // A reset makes the next entity's bones start at 0. Tests that fill part of a cache
        // beforehand, or add two entities to one scene, pass true to keep what has been taken.
        if (!keepCounters) TIKI_ResetFrameCounters();
        R_ClearDrawSurfs();
        R_SetDrawSurfEntity(0, qfalse);
        R_AddSkelSurfaces(ent);
        std::vector<Drawn> out;
        for (int i = 0; i < R_NumDrawSurfs(); i++) {
            int sorted;
            // Only the sorted shader index is wanted, so the other parts of the key are passed as
            // null.
            R_DecomposeSortKey(R_DrawSurfs()[i].sort, &sorted, nullptr, nullptr, nullptr);
            out.push_back({R_DrawSurfs()[i].surface, R_SortedShader(sorted)});
        }
        return out;
    }
    // Skins one surface the way the draw loop does.
    void Skin(trRefEntity_t *ent, const Drawn &d) {
        // RB_SkelMesh has no entity argument and reads this global instead. It is cleared
        // afterwards so that it does not keep pointing at an entity local to a test.
        rb_currentEntity = ent;
        RB_BeginSurface(d.shader);
        RB_SkelMesh(d.surface);
        rb_currentEntity = nullptr;
    }
    std::string Path(const char *skd) const { return game + "/models/" + skd; }
    std::string game;
};

/* ------------------------------------------------------------- skinning */

TEST_F(SkelSurfaces, SkinningMatchesTheFormula) {
    // The mesh list repeats the skelmodel lines of the tik in the same order, so one index picks
    // the same mesh in the loaded model and in the Python model.
    struct Case {
        const char *what;
        const char *tik;
        std::vector<std::string> meshes;
        int mesh;  // whose first surface is compared
        std::vector<SkelMat3x4> pose;
        float entityScale;
        std::vector<int> morphs;  // written into the entity's morph stretch
    } cases[] = {
        {"an identity pose gives offset x scale x load scale",
         "models/cube.tik",
         {"cube.skd"},
         0,
         {Identity(), Identity()},
         1.5f,
         {}},
        {"two weights give the weighted sum",
         "models/cube.tik",
         {"cube.skd"},
         0,
         {Turned(30, 1, 2, 3), Turned(90, 0, 0, 10)},
         1,
         {}},
        {"a second mesh maps its bones through the channel list",
         "models/two.tik",
         {"cube.skd", "second.skd"},
         1,
         {Turned(0, 4, 0, 0), Turned(45, 0, 0, 20), Turned(-60, 0, 7, 0)},
         1,
         {}},
        {"morphs add to the first weight's offset",
         "models/morph.tik",
         {"cubemorph.skd"},
         0,
         {Turned(20, 0, 0, 0), Turned(90, 0, 0, 10)},
         1,
         {50, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The pose has to be in place before Add, because the front end copies the bones into the
        // cache and skinning reads only the copy.
        pose = c.pose;
        trRefEntity_t ent = Entity(c.tik);
        ent.e.scale = c.entityScale;
        const std::vector<Drawn> drawn = Add(&ent);
        ASSERT_FALSE(drawn.empty()) << levelPrinted;
        EXPECT_EQ(ent.e.hasMorph, c.morphs.empty() ? qfalse : qtrue);
        // The weights can only be written between Add and Skin: Add decides where the entity's
        // stretch starts, and skinning reads it.
        for (size_t m = 0; m < c.morphs.size(); m++) R_SkelMorphCache()[ent.e.morphstart + m] = c.morphs[m];

        // the compared mesh's first surface
        const skelModelHeader_t *mesh = TIKI_GetMesh(ent.e.tiki, c.mesh);
        ASSERT_NE(mesh, nullptr);
        const Drawn *d = nullptr;
        // A model with two meshes queues surfaces of both, so the one to compare is found by
        // address and not by its place in the list.
        for (const Drawn &x : drawn)
            if (x.surface == &mesh->pSurfaces->ident) d = &x;
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(*d->surface, SF_TIKI_SKEL);
        Skin(&ent, *d);
        // The cube shares its corners between faces: 8 vertices, and 6 faces of 2 triangles make
        // 36 indexes.
        ASSERT_EQ(tess.numVertexes, 8);
        ASSERT_EQ(tess.numIndexes, 36);

        std::string meshes, morphs;
        for (const std::string &m : c.meshes) meshes += (meshes.empty() ? "" : ",") + Path(m.c_str());
        for (int w : c.morphs) morphs += (morphs.empty() ? "" : ",") + std::to_string(w);
        // The scale handed over is the entity's times the tik's 2, so the first case passes 1.5 x
        // 2 = 3. Morph weights go as a comma list, empty when the case has none.
        RunResult r = RunProgram(
            SYSTEM_PYTHON,
            {kSkinModel, meshes, std::to_string(c.mesh), "0", std::to_string(c.entityScale * 2), PoseText(), morphs},
            "", "", 60000);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream expected(r.output);
        // The model prints six numbers for a vertex, position then normal, and after the eight
        // vertices the twelve triangles. Both parts are read from the same stream, so this loop
        // must consume exactly 48 numbers before the triangles begin.
        for (int v = 0; v < 8; v++) {
            float want[6];
            for (float &x : want) expected >> x;
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(tess.xyz[v][k], want[k], 1e-3) << "vertex " << v << " axis " << k;
                EXPECT_NEAR(tess.normal[v][k], want[3 + k], 1e-4) << "normal of vertex " << v;
            }
            // The texture coordinates follow the low two bits of the vertex number: vertex 5
            // (binary 101) has (1, 0) and vertex 6 (binary 110) has (0, 1).
            EXPECT_FLOAT_EQ(tess.texCoords[v][0][0], (float)(v & 1));
            EXPECT_FLOAT_EQ(tess.texCoords[v][0][1], (float)(v >> 1 & 1));
        }
        // the file's triangles, which the loader may reorder but not change
        std::multiset<std::vector<uint32_t>> want, got;
        // The multiset ignores the order of triangles and still counts duplicates. The three
        // indexes within a triangle are compared in order, so a flipped or rotated triangle would
        // not match.
        for (int t = 0; t < 12; t++) {
            std::vector<uint32_t> tri(3);
            for (uint32_t &i : tri) expected >> i;
            want.insert(tri);
            got.insert({tess.indexes[3 * t], tess.indexes[3 * t + 1], tess.indexes[3 * t + 2]});
        }
        EXPECT_EQ(got, want);
        RE_FreeModels();
    }
}

TEST_F(SkelSurfaces, ASecondSurfaceIsIndexedAfterTheFirst) {
    trRefEntity_t ent = Entity("models/cube.tik");
    const std::vector<Drawn> drawn = Add(&ent);
    ASSERT_EQ(drawn.size(), 1u);
    rb_currentEntity = &ent;
    // The batch is opened once by hand, because calling Skin twice would begin a new batch and
    // lose the first copy.
    RB_BeginSurface(drawn[0].shader);
    RB_SkelMesh(drawn[0].surface);
    RB_SkelMesh(drawn[0].surface);
    rb_currentEntity = nullptr;
    EXPECT_EQ(tess.numVertexes, 16);
    EXPECT_EQ(tess.numIndexes, 72);
    // The first copy fills indexes 0 to 35. Index 36 is the file's first index, 0, plus the 8
    // vertices already in the batch.
    EXPECT_EQ(tess.indexes[36], 8u);
    EXPECT_FLOAT_EQ(tess.xyz[8][0], tess.xyz[0][0]);
}

TEST_F(SkelSurfaces, AWeightOnABoneTheMeshLacksRefusesTheSurface) {
    trRefEntity_t ent = Entity("models/badbone.tik");
    const std::vector<Drawn> drawn = Add(&ent);
    // The front end still queues the surface; the refusal comes at skinning time, and it must
    // leave no partial vertices or indexes in the batch.
    ASSERT_EQ(drawn.size(), 1u);
    Skin(&ent, drawn[0]);
    EXPECT_EQ(tess.numVertexes, 0);
    EXPECT_EQ(tess.numIndexes, 0);
    EXPECT_NE(levelPrinted.find("1:RB_SkelMesh: surface 'cube' of 'models/badbone.tik' is weighted to a bone its "
                                "mesh does not have\n"),
              std::string::npos)
        << levelPrinted;
    // the loader itself refuses a triangle naming a vertex the surface lacks
    EXPECT_EQ(RE_RegisterModel("models/badtriangle.tik", qfalse, qfalse), 0);
}

TEST_F(SkelSurfaces, BothIteratorsLightALightingGridStageAlike) {
    trRefEntity_t ent = Entity("models/cube.tik");
    const std::vector<Drawn> drawn = Add(&ent);
    ASSERT_EQ(drawn.size(), 1u);
    shader_t *sh = drawn[0].shader;
    // The comparison is only about this kind of stage, so the test stops if the texture's default
    // shader is built with another one.
    ASSERT_EQ(sh->unfoggedStages[0]->rgbGen, CGEN_LIGHTING_GRID);
    tessEntity_t lit{};
    lit.lightDir[2] = 1;  // straight down onto the cube's upper corners
    for (int k = 0; k < 3; k++) lit.ambientLight[k] = 40, lit.directedLight[k] = 100 + 50 * k;
    const byte ambient[4] = {40, 40, 40, 255};
    // The packed ambient value is filled by copying bytes, which keeps the red, green, blue, alpha
    // order in memory on any byte order.
    memcpy(&lit.ambientLightInt, ambient, 4);

    std::vector<std::vector<byte>> colours;
    for (void (*iterator)(void) : {RB_StageIteratorGeneric, RB_StageIteratorVertexLitTexturedUnfogged}) {
        Skin(&ent, drawn[0]);
        // Both runs start from the same stain. A colour that an iterator failed to write would
        // stay 0x11 and miss the values checked below.
        memset(tess.colors, 0x11, sizeof(tess.colors));  // what an earlier batch left
        rb_entity = &lit;
        iterator();
        rb_entity = nullptr;
        // The range ends at the first byte of vertex 8, so it holds 8 vertices of 4 bytes, 32 in
        // all.
        colours.emplace_back(&tess.colors[0][0], &tess.colors[8][0]);
    }
    EXPECT_EQ(colours[0], colours[1]) << "r_ignoreFastPath changes the speed, not the picture";
    // a lower corner faces away from the light, an upper one takes 1 / sqrt(3) of it
    for (int k = 0; k < 4; k++) EXPECT_EQ(colours[0][k], ambient[k]);
    const float incoming = 1 / std::sqrt(3.0f);
    // Offset 16 is vertex 4, an upper corner, whose normal makes 1 / sqrt(3) = 0.577 with the
    // light. The sums 97.7, 126.6 and 155.5 are cut, not rounded, to 97, 126 and 155.
    for (int k = 0; k < 3; k++) EXPECT_EQ(colours[0][4 * 4 + k], (byte)(int)(40 + incoming * (100 + 50 * k)));
}

/* -------------------------------------------------------- surface rules */

TEST_F(SkelSurfaces, FlagsSkinsAndCustomShadersPickTheShaders) {
    const qhandle_t custom = RE_RegisterShader("textures/custom");
    ASSERT_GT(custom, 0);
    // Without 0x40 the low two flag bits are added to skinNum: 1 + 1 gives c, while 2 + 1 is past
    // the last skin and falls back to a. With 0x40 the expected pair is the skin named by the bits
    // and the one after it, with skinNum left out: bits 1 give b and c though skinNum is 1, and
    // bits 2 give c and then a.
    struct Case {
        const char *what;
        int flags, skinNum, renderfx;
        bool customShader;
        std::vector<std::string> shaders;  // "custom" or a texture letter
    } cases[] = {
        {"skin 0", 0, 0, 0, false, {"a"}},
        {"flag bits 0x3 add to skinNum", 0x1, 1, 0, false, {"c"}},
        {"a skin past the last is skin 0", 0x2, 1, 0, false, {"a"}},
        {"0x4 hides", 0x4, 0, 0, true, {}},
        {"0x40 blends two skins", 0x40 | 0x1, 1, 0, false, {"b", "c"}},
        {"0x40 from bit 0x2", 0x40 | 0x2, 0, 0, false, {"c", "a"}},
        {"customShader replaces", 0x1, 0, 0, true, {"custom"}},
        {"with 0x10000 it overlays", 0x1, 0, RF_CUSTOMSHADERPASS, true, {"b", "custom"}},
        {"a personal model keeps only the overlay", 0, 0, RF_THIRD_PERSON | RF_CUSTOMSHADERPASS, true, {"custom"}},
        {"a personal model alone adds nothing", 0, 0, RF_THIRD_PERSON, false, {}},
    };
    trRefEntity_t ent = Entity("models/cube.tik");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cube has a single surface, so the first flag byte is the only one that matters here.
        ent.e.surfaces[0] = (byte)c.flags;
        ent.e.skinNum = c.skinNum;
        ent.e.renderfx = c.renderfx;
        ent.e.customShader = c.customShader ? custom : 0;
        const std::vector<Drawn> drawn = Add(&ent);
        ASSERT_EQ(drawn.size(), c.shaders.size());
        for (size_t i = 0; i < drawn.size(); i++) {
            // Skins take the tik's path in front of their name, while the custom shader was
            // registered without one.
            const std::string want = c.shaders[i] == "custom" ? "textures/custom" : "models/textures/" + c.shaders[i];
            EXPECT_EQ(drawn[i].shader->name, want) << i;
        }
    }
}

TEST_F(SkelSurfaces, SurfacesPastTheThirtyTwoFlagsHaveFlagZero) {
    trRefEntity_t ent = Entity("models/many.tik");
    // The whole array is set to hide, so a surface can only be drawn if its flags do not come from
    // the array.
    memset(ent.e.surfaces, MDL_SURFACE_NODRAW, sizeof(ent.e.surfaces));
    const std::vector<Drawn> drawn = Add(&ent);
    ASSERT_EQ(drawn.size(), 2u) << "surfaces 32 and 33 have no flag byte to hide them";
    const skelModelHeader_t *mesh = TIKI_GetMesh(ent.e.tiki, 0);
    const skelSurface_t *s = mesh->pSurfaces;
    // Thirty-two steps from surface 0 end at surface 32, the first without a flag byte.
    for (int i = 0; i < 32; i++) s = s->pNext;
    EXPECT_EQ(drawn[0].surface, &s->ident);
    EXPECT_EQ(drawn[1].surface, &s->pNext->ident);
}

TEST_F(SkelSurfaces, StencilShadowsAddEachSurfaceOnceMoreWithTheShadowShader) {
    // A shadow needs all of these at once: cg_shadows at 2, at least 4 stencil bits, an entity
    // that is lit, and one that is not a first-person model. The third-person flag hides the
    // normal surface but not the shadow.
    struct Case {
        const char *what;
        const char *shadows;
        int stencilBits, renderfx;
        bool lit, cast;
    } cases[] = {
        {"cg_shadows 2 with 8 stencil bits", "2", 8, 0, true, true},
        {"4 stencil bits are enough", "2", 4, 0, true, true},
        {"3 are not", "2", 3, 0, true, false},
        {"cg_shadows 1", "1", 8, 0, true, false},
        {"a first-person model", "2", 8, RF_FIRST_PERSON, true, false},
        {"an unlit entity", "2", 8, 0, false, false},
        {"a personal model casts though it is not drawn", "2", 8, RF_THIRD_PERSON, true, true},
    };
    // glConfig is shared by the whole program, so the real stencil depth is kept and put back
    // after the cases.
    const int saved = glConfig.stencilBits;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Cvar_Set("cg_shadows", c.shadows);
        glConfig.stencilBits = c.stencilBits;
        trRefEntity_t ent = Entity("models/cube.tik");
        ent.e.renderfx = c.renderfx;
        ent.lightingCalculated = c.lit ? qtrue : qfalse;
        const std::vector<Drawn> drawn = Add(&ent);
        const bool personal = c.renderfx & RF_THIRD_PERSON;
        // The two parts are counted separately: a personal model that casts gives 0 + 1, an
        // ordinary one 1 + 1.
        ASSERT_EQ(drawn.size(), (personal ? 0u : 1u) + (c.cast ? 1u : 0u));
        if (c.cast) {
            // The shadow is queued after the visible surface and reuses its geometry, so only the
            // shader differs between the two entries.
            EXPECT_EQ(drawn.back().shader, R_ShadowShader());
            EXPECT_EQ(drawn.back().surface, drawn.front().surface);
        }
    }
    glConfig.stencilBits = saved;
}

/* --------------------------------------------------------------- caches */

TEST_F(SkelSurfaces, AFullBoneCacheSkipsTheEntityAndLaterOnesThatFitAreDrawn) {
    trRefEntity_t two = Entity("models/two.tik"), cube = Entity("models/cube.tik");
    ASSERT_EQ(TIKI_NumTags(two.e.tiki), 3);
    ASSERT_EQ(TIKI_NumTags(cube.e.tiki), 2);
    TIKI_ResetFrameCounters();
    // Two bones stay free: too few for two.tik, which needs three, and exactly enough for
    // cube.tik.
    ASSERT_EQ(TIKI_TakeFrameBones(TIKI_MAX_FRAME_BONES - 2), 0);
    EXPECT_TRUE(Add(&two, true).empty());
    EXPECT_NE(levelPrinted.find("1:R_AddSkelSurfaces: too many skeleton models visible on 'models/two.tik'\n"),
              std::string::npos)
        << levelPrinted;
    EXPECT_EQ(Add(&cube, true).size(), 1u);
    // The cube starts where the filled part ended, which shows that the refused entity took
    // nothing, and it then fills the cache to the last bone.
    EXPECT_EQ(cube.e.bonestart, TIKI_MAX_FRAME_BONES - 2);
    EXPECT_EQ(TIKI_FrameBonesInUse(), TIKI_MAX_FRAME_BONES);
}

TEST_F(SkelSurfaces, BonesAreCopiedOncePerEntityIntoTheirOwnStretch) {
    pose = {Turned(0, 1, 2, 3), Turned(90, 4, 5, 6)};
    trRefEntity_t a = Entity("models/cube.tik"), b = Entity("models/cube.tik");
    TIKI_ResetFrameCounters();
    Add(&a, true);
    Add(&b, true);
    EXPECT_EQ(a.e.bonestart, 0);
    EXPECT_EQ(b.e.bonestart, 2);
    // Each cube takes two bones, so b's second bone is entry 3 of the cache. Its values are those
    // of pose[1]: origin z is 6, and row 0 of the 90 degree turn has sin 90 = 1 in its second
    // place. The rows are four floats wide here, with the last one zero.
    const skelBoneCache_t &bone = R_SkelBoneCache()[b.e.bonestart + 1];
    EXPECT_FLOAT_EQ(bone.origin[2], 6);
    EXPECT_NEAR(bone.axis[0][1], 1, 1e-6);  // turned 90 degrees
    EXPECT_EQ(bone.axis[0][3], 0);
}

TEST_F(SkelSurfaces, AnEntityWhoseMorphsDoNotFitIsDrawnWithoutThem) {
    trRefEntity_t ent = Entity("models/morph.tik");
    TIKI_ResetFrameCounters();
    // Morph room is all or nothing: with one place left for two morphs the entity loses both, but
    // it keeps its bones and its surface.
    TIKI_TakeFrameMorphs(SKEL_MORPH_CACHE - 1);  // room for one of its two
    const std::vector<Drawn> drawn = Add(&ent, true);
    EXPECT_EQ(drawn.size(), 1u);
    EXPECT_EQ(ent.e.hasMorph, qfalse);
    EXPECT_EQ(TIKI_FrameMorphStart(), SKEL_MORPH_CACHE - 1) << "nothing was taken";
    EXPECT_NE(levelPrinted.find("1:R_AddSkelSurfaces: too many morphs visible on 'models/morph.tik'\n"),
              std::string::npos);
    // where they fit, they are taken
    TIKI_ResetFrameCounters();
    TIKI_TakeFrameMorphs(SKEL_MORPH_CACHE - 2);
    // The same entity is added again, so hasMorph has to be set anew by the front end and not
    // remain false from the refused pass.
    Add(&ent, true);
    EXPECT_EQ(ent.e.hasMorph, qtrue);
    EXPECT_EQ(ent.e.morphstart, SKEL_MORPH_CACHE - 2);
    EXPECT_EQ(TIKI_FrameMorphStart(), SKEL_MORPH_CACHE);
}

TEST_F(SkelSurfaces, AnEntityOutsideTheViewAddsNothingUnlessTheLodToolIsOn) {
    viewParms_t *v = R_CurrentView();
    // one plane: everything with x below 100 is outside
    for (cplane_t &p : v->frustum) {
        memset(&p, 0, sizeof(p));
        p.normal[0] = 1;
        p.dist = -1000;
    }
    v->frustum[0].dist = 100;
    trRefEntity_t ent = Entity("models/cube.tik");
    EXPECT_TRUE(Add(&ent).empty());
    EXPECT_EQ(TIKI_FrameBonesInUse(), 0) << "a culled entity takes no bones";
    // With the tool on, the same entity in the same view is drawn.
    Cvar_Set("lod_tool", "1");
    EXPECT_EQ(Add(&ent).size(), 1u);
    // The current view is shared state, so the planes are emptied before later tests use it.
    memset(v->frustum, 0, sizeof(v->frustum));
}

/* ------------------------------------------------------- level of detail */

TEST_F(SkelSurfaces, LodSaveWritesTheRecordBesideTheMesh) {
    trRefEntity_t ent = Entity("models/cube.tik");
    skelModelHeader_t *mesh = TIKI_GetMesh(ent.e.tiki, 0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->pLOD, nullptr);
    Cvar_Set("lod_tool", "1");
    Cvar_Set("lod_tikiname", "MODELS/CUBE.TIK");  // compared without case
    Cvar_Set("lod_mesh", "5");  // limited to the model's last mesh
    // This works as a one-shot request: the front end saves and puts it back to 0, so the second
    // save further down has to set it again.
    Cvar_Set("lod_save", "1");
    EXPECT_TRUE(Add(&ent).empty()) << "the tool's mesh stops the model's surfaces";
    EXPECT_EQ(Cvar_VariableIntegerValue("lod_mesh"), 0);
    EXPECT_EQ(Cvar_VariableIntegerValue("lod_save"), 0);
    const std::string saved = game + "/models/cube.lod";
    // The file is read back by the Python generator, so its layout is checked by a reader separate
    // from the renderer's own code.
    RunResult r = RunProgram(SYSTEM_PYTHON, {kGenerator, "--read-lod", saved}, "", "", 60000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // the file holds the record as it was before the tool wrote its sliders
    // back; the next save holds what the tool made of it
    std::istringstream values(r.output);
    float first;
    values >> first;
    EXPECT_TRUE(std::isfinite(first));
    Cvar_Set("lod_save", "1");
    Add(&ent);
    r = RunProgram(SYSTEM_PYTHON, {kGenerator, "--read-lod", saved}, "", "", 60000);
    std::istringstream again(r.output);
    // By the second save the record in memory already holds what the tool made of it, so the file
    // and mesh->pLOD must agree in all SKEL_LOD_FLOATS values.
    for (int i = 0; i < SKEL_LOD_FLOATS; i++) {
        float v;
        again >> v;
        EXPECT_FLOAT_EQ(v, mesh->pLOD->values[i]) << i;
    }
    // TearDown does not touch this cvar, so the test clears it itself.
    Cvar_Set("lod_tikiname", "");
}

}  // namespace
}  // namespace tw
