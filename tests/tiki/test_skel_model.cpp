// Skeletal model files of both generations and their cache, loaded from the
// files tools/skelgen writes (its opening note gives the formula every
// field follows), so each good model is checked field by field against
// values worked out here, and each broken one is refused with a message
// naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tiki/skel_model.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"
#include "tiki/tiki_setup.h"
#include "tiki_fixture.h"
#include "tiki_hooks.h"

namespace {

using tikitest::TikiTest;

// Loads generated model files through the skeletal model cache and compares the result with values
// computed here, then tests the triangle sort on surfaces built in memory. The fixture runs the
// generator before each test and empties the cache after it, since slots belong to the whole
// process. Tests register a path, get the model from its slot and walk its surfaces, bones and
// blocks with the Check and Expect helpers. Broken files must print a message and leave no slot
// taken. The sort is compared with a Python script and with WalkTheRule, a plain walk through the
// levels.
const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";

class SkelModelTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        tikitest::ClearFakeSkelModels();
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " " + Game();
        // A fatal failure here makes the framework skip the test body, so no test runs on missing
        // files.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void TearDown() override {
        // Slots outlive a test unless they are freed here, and tests such as FreeingSlots expect
        // to start at slot 0.
        SkelCache_FreeAll();
        TikiTest::TearDown();
    }
    std::string Game() const { return dir_.path() + "/" + BASEGAME; }

    // Returns null after a failed load, with the printed messages in the failure text. Callers
    // assert on the pointer before they read through it.
    skelModelHeader_t *Load(const char *path) {
        const int slot = TIKI_RegisterSkel(path, nullptr);
        EXPECT_GE(slot, 0) << path << "\n" << Printed();
        return slot >= 0 ? TIKI_GetSkel(slot) : nullptr;
    }
};

// Collects the surfaces by following pNext until null, so their order is that of the list.
std::vector<skelSurface_t *> Surfaces(const skelModelHeader_t *model) {
    std::vector<skelSurface_t *> out;
    for (skelSurface_t *s = model->pSurfaces; s; s = s->pNext) out.push_back(s);
    return out;
}

// Copies the bytes, so p needs neither the alignment of T nor an actual T object behind it.
template <typename T>
T At(const byte *p) {
    T v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Every vertex record of a surface against the generator's formula.
void CheckVertices(const skelSurface_t *s, int surface, int numBones, bool morphs) {
    // Vertex records vary in length, so v can only move on by walking each one. Vertex 5 with
    // morphs has 1 + 5 % 2 = 2 weights and 5 % 3 = 2 morphs, while vertex 6 has one weight and no
    // morph.
    const byte *v = s->pVerts;
    for (int i = 0; i < s->numVerts; i++) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_FLOAT_EQ(At<float>(v), surface + 0.5f);
        EXPECT_FLOAT_EQ(At<float>(v + 4), i * 0.25f);
        EXPECT_FLOAT_EQ(At<float>(v + 8), -1.0f);
        EXPECT_FLOAT_EQ(At<float>(v + 12), i / 8.0f);
        EXPECT_FLOAT_EQ(At<float>(v + 16), surface / 4.0f);
        const int weights = At<int32_t>(v + 20), numMorphs = At<int32_t>(v + 24);
        // Both counts are asserted because they bound the loops below; a wrong count would send
        // the reads into other data.
        ASSERT_EQ(weights, 1 + i % 2);
        ASSERT_EQ(numMorphs, morphs ? i % 3 : 0);
        // Morphs come straight after the fixed part and the weights after the morphs, so p runs on
        // from one loop into the next.
        const byte *p = v + SKEL_VERTEX_FIXED;
        for (int k = 0; k < numMorphs; k++, p += SKEL_MORPH_SIZE) {
            EXPECT_EQ(At<int32_t>(p), k);
            EXPECT_FLOAT_EQ(At<float>(p + 8), (float)i);
        }
        for (int j = 0; j < weights; j++, p += SKEL_WEIGHT_SIZE) {
            // Bone numbers wrap: with 3 bones, the second weight of vertex 5 belongs to bone (5 +
            // 1) % 3 = 0.
            EXPECT_EQ(At<int32_t>(p), (i + j) % numBones);
            EXPECT_FLOAT_EQ(At<float>(p + 4), 0.5f);
            EXPECT_FLOAT_EQ(At<float>(p + 8), (float)i);
            EXPECT_FLOAT_EQ(At<float>(p + 12), (float)j);
            EXPECT_FLOAT_EQ(At<float>(p + 16), (float)surface);
        }
        // The bytes walked must match the size that TIKI_VertexSize works out from the same
        // record. Stopping at a mismatch keeps the next round from starting in the middle of a
        // record.
        ASSERT_EQ(p - v, TIKI_VertexSize(v));
        v = p;
    }
}

void CheckCollapse(const skelSurface_t *s, bool index, bool flat) {
    // The generator's map is a chain: each vertex collapses into the one before it, and vertex 0
    // into itself.
    for (int i = 0; i < s->numVerts; i++) EXPECT_EQ(s->pCollapse[i], i > 0 ? i - 1 : 0) << i;
    // A model without collapse indexes must have a null pointer here. With flat set, the block
    // exists but holds zeros, where it otherwise holds each vertex's own number.
    if (!index) {
        EXPECT_EQ(s->pCollapseIndex, nullptr);
        return;
    }
    ASSERT_NE(s->pCollapseIndex, nullptr);
    for (int i = 0; i < s->numVerts; i++) EXPECT_EQ(s->pCollapseIndex[i], flat ? 0 : i) << i;
}

std::multiset<std::vector<int>> TriangleSet(const skelSurface_t *s) {
    // Ignores the order of the triangles but keeps how often each occurs and the order of its
    // corners. A triangle lost, doubled or turned round by the sort would therefore show.
    std::multiset<std::vector<int>> out;
    for (int t = 0; t < s->numTriangles; t++)
        out.insert({s->pTriangles[3 * t], s->pTriangles[3 * t + 1], s->pTriangles[3 * t + 2]});
    return out;
}

std::multiset<std::vector<int>> ExpectedTriangles(int verts, int tris) {
    std::multiset<std::vector<int>> out;
    // Corners are three neighbouring vertices, wrapped at the end: with 4 vertices, triangle 2 is
    // 2, 3, 0. If there are more triangles than vertices, they repeat.
    for (int t = 0; t < tris; t++) out.insert({t % verts, (t + 1) % verts, (t + 2) % verts});
    return out;
}

// After the collapse sort, at every level the triangles still whole come
// first: once one has collapsed, none after it is whole.
void CheckCollapseOrder(const skelSurface_t *s) {
    // m[v] is the vertex that v has become at the current level. It starts as v itself, before
    // anything has collapsed.
    std::vector<int> m(s->numVerts);
    for (int v = 0; v < s->numVerts; v++) m[v] = v;
    for (int level = s->numVerts - 1; level >= 1; level--) {
        // Must run upwards, because a vertex takes the new value of the one it collapses into. In
        // a chain of 5 at level 3, m[3] becomes 2 and m[4] then follows it to 2; running
        // downwards, m[4] would pick up the old 3.
        for (int v = level; v < s->numVerts; v++) m[v] = m[s->pCollapse[v]];
        bool collapsed = false;
        for (int t = 0; t < s->numTriangles; t++) {
            const uint16_t *tri = s->pTriangles + 3 * t;
            // A triangle is whole while its three corners are still three different vertices; two
            // corners that meet leave it without area.
            const bool whole = m[tri[0]] != m[tri[1]] && m[tri[1]] != m[tri[2]] && m[tri[0]] != m[tri[2]];
            ASSERT_FALSE(whole && collapsed) << "level " << level << " triangle " << t;
            collapsed = collapsed || !whole;
        }
    }
}

// The derived values of a curve, worked out here.
void ExpectCurve(const lodControl_t *lod, const std::vector<float> &given) {
    ASSERT_NE(lod, nullptr);
    for (int i = 0; i < 12; i++) EXPECT_FLOAT_EQ(lod->values[i], given[i]) << i;
    // The first two values are the ends of a range and the next ten are five x, y points. For
    // kCurve, d is 0.5 - 1.5 = -1 and h is 1.5 / 1 = 1.5. Equal range ends would divide by zero.
    const double r0 = given[0], r1 = given[1], d = r1 - r0, h = r0 / (r0 - r1);
    for (int s = 0; s < 4; s++) {
        // Each pair of neighbouring points makes one line with slope k. Over r = r0 + d * x, its
        // height is the first derived value plus the second times r, and the third is the r where
        // it starts. Segment 0 of kCurve has slope -1, giving -0.5, 1 and 1.5; at r = 1.5 the
        // height is -0.5 + 1.5 = 1, the first point's y.
        const double xs = given[2 + 2 * s], ys = given[3 + 2 * s], k = (given[5 + 2 * s] - ys) / (given[4 + 2 * s] - xs);
        // Compared with a tolerance because the expected value is worked out in double precision.
        EXPECT_NEAR(lod->values[12 + 3 * s], (h - xs) * k + ys, 1e-4) << s;
        EXPECT_NEAR(lod->values[13 + 3 * s], k / d, 1e-4) << s;
        EXPECT_NEAR(lod->values[14 + 3 * s], d * xs + r0, 1e-4) << s;
    }
}

// Range ends 1.5 and 0.5, then points at x = 0, 0.25, 0.5, 0.75 and 1. The x values differ, so
// each slope has a divisor other than zero.
const std::vector<float> kCurve = {1.5f, 0.5f, 0.0f, 1.0f, 0.25f, 0.75f, 0.5f, 0.5f, 0.75f, 0.25f, 1.0f, 0.125f};
// The default curve of the generator's LOD indices 10, 9, ... 1: index 1 is
// 9, and the highest index from 9 down whose value is at most index 3's is 9.
const std::vector<float> kDefaultCurve = {1.0f, 0.2f, 0.0f, 1.0f, 0.5f, 9.0f, 0.8f, 9.0f, 0.95f, 9.0f, 1.0f, 1.0f};

/* ----------------------------------------------------- good models */

TEST_F(SkelModelTest, TheCurrentGenerationLoadsFieldByField) {
    skelModelHeader_t *model = Load("models/full.skd");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->version, 6);
    EXPECT_STREQ(model->name, "models/full.skd");
    EXPECT_EQ(model->numSurfaces, 3);
    // The indices run down from 10 to 1, so reading them backwards or from the wrong place gives
    // other numbers. The default curve checked at the end is derived from them.
    for (int i = 0; i < 10; i++) EXPECT_EQ(model->lodIndex[i], 10 - i);
    const auto surfaces = Surfaces(model);
    ASSERT_EQ(surfaces.size(), 3u);
    // Each surface has its own counts, so a surface read in the wrong order fails on its sizes.
    const int verts[] = {4, 5, 6}, tris[] = {2, 3, 4};
    for (int s = 0; s < 3; s++) {
        SCOPED_TRACE("surface " + std::to_string(s));
        const skelSurface_t *surface = surfaces[s];
        EXPECT_EQ(surface->ident, 0x53555246 + s);
        EXPECT_EQ(std::string(surface->name), "surf" + std::to_string(s));
        ASSERT_EQ(surface->numVerts, verts[s]);
        ASSERT_EQ(surface->numTriangles, tris[s]);
        // Loading leaves the three static blocks null; FreeingSlots shows one being filled in
        // afterwards.
        EXPECT_EQ(surface->pStaticXyz, nullptr);
        EXPECT_EQ(surface->pStaticNormal, nullptr);
        EXPECT_EQ(surface->pStaticTexCoords, nullptr);
        CheckVertices(surface, s, 12, true);
        CheckCollapse(surface, true, false);
        // Loading sorts the triangles of this generation, so they are compared as a set first and
        // their order is checked on its own.
        EXPECT_EQ(TriangleSet(surface), ExpectedTriangles(verts[s], tris[s]));
        CheckCollapseOrder(surface);
    }

    ASSERT_EQ(model->numBones, 12);
    // Expected bones in file order. A null parent means a root. The four hose rows end as types 5,
    // 11, 10 and 10, and each parent or reference named here belongs to an earlier row.
    const struct {
        const char *name, *parent;
        int joint;
        std::vector<const char *> channels, refs;
    } bones[] = {
        {"Bip01", nullptr, 1, {"Bip01 rot", "Bip01 pos"}, {}},
        {"spine", "Bip01", 0, {"spine rot"}, {}},
        {"shoulder", "spine", 2, {}, {}},
        {"elbow", "shoulder", 3, {}, {"shoulder"}},
        {"wrist", "elbow", 4, {"wrist rot", "wrist pos"}, {"shoulder"}},
        {"hose", "spine", 5, {}, {"spine"}},
        {"hose parent", "spine", 11, {}, {"spine"}},
        {"hose both", "spine", 10, {}, {"spine"}},
        {"hose stored", "spine", 10, {}, {"elbow"}},
        {"average", "spine", 6, {}, {"spine", "elbow"}},
        {"zero", "Bip01", 7, {}, {}},
        {"helmet bone", "Bip01", 7, {}, {}},  // its only channel is ignored
    };
    for (int b = 0; b < 12; b++) {
        SCOPED_TRACE(bones[b].name);
        const SkelBoneDef &def = model->pBones[b];
        EXPECT_STREQ(skelBoneNames.NameOf(def.bone), bones[b].name);
        if (bones[b].parent) {
            EXPECT_STREQ(skelBoneNames.NameOf(def.parent), bones[b].parent);
        } else {
            EXPECT_EQ(def.parent, -1);
        }
        EXPECT_EQ(def.jointType, bones[b].joint);
        // The last bone's channel name is refused and its type becomes 7, so its channel count and
        // names are left out of the comparison.
        if (b != 11) {
            ASSERT_EQ(def.numChannels, (int)bones[b].channels.size());
            for (size_t c = 0; c < bones[b].channels.size(); c++)
                EXPECT_STREQ(skelChannelNames.NameOf(def.channels[c]), bones[b].channels[c]);
        }
        ASSERT_EQ(def.numRefs, (int)bones[b].refs.size());
        for (size_t r = 0; r < bones[b].refs.size(); r++)
            EXPECT_STREQ(skelBoneNames.NameOf(def.refs[r]), bones[b].refs[r]);
    }
    // Samples from the different value layouts: offsets for types 0 and 2, lengths for 3 and 4,
    // both vectors of a hose bone, and the stored length and offset of the averaging bone.
    EXPECT_FLOAT_EQ(model->pBones[1].offset[2], 3.0f);
    EXPECT_FLOAT_EQ(model->pBones[2].offset[0], 4.0f);
    EXPECT_FLOAT_EQ(model->pBones[3].length, 5.0f);
    EXPECT_FLOAT_EQ(model->pBones[4].length, 2.0f);
    EXPECT_FLOAT_EQ(model->pBones[6].vector2[1], 0.2f);
    EXPECT_FLOAT_EQ(model->pBones[6].offset[1], 8.0f);
    EXPECT_FLOAT_EQ(model->pBones[9].length, 0.25f);
    EXPECT_FLOAT_EQ(model->pBones[9].offset[1], 2.0f);

    ASSERT_EQ(model->numBoxes, 3);
    // Three boxes of four integers each, numbered straight through, so box 1 holds 4 to 7.
    for (int i = 0; i < 12; i++) EXPECT_EQ(model->pBoxes[i], i);
    ASSERT_EQ(model->numMorphTargets, 2);
    EXPECT_STREQ(model->pMorphTargets, "smile");
    // Names are packed back to back: "smile" and its terminator take 6 bytes, so the second name
    // starts at 6.
    EXPECT_STREQ(model->pMorphTargets + 6, "frown");
    ExpectCurve(model->pLOD, kDefaultCurve);
    // The load is recorded under the model's path with an "l" in front, as the latest entry.
    EXPECT_EQ(tikitest::LoadedResources().back(), "lmodels/full.skd");
}

TEST_F(SkelModelTest, VersionFiveReadsAsSix) {
    skelModelHeader_t *model = Load("models/v5.skd");
    ASSERT_NE(model, nullptr);
    // The header keeps the number stored in the file, although the content is checked by the same
    // helpers as version 6. Having no morph targets shows as a zero count together with a null
    // pointer.
    EXPECT_EQ(model->version, 5);
    ASSERT_EQ(model->numSurfaces, 1);
    CheckVertices(model->pSurfaces, 0, 12, true);
    CheckCollapse(model->pSurfaces, true, false);
    EXPECT_EQ(model->numMorphTargets, 0);
    EXPECT_EQ(model->pMorphTargets, nullptr);
    EXPECT_EQ(model->numBoxes, 3);
}

TEST_F(SkelModelTest, TheOlderGenerationGainsMorphCounts) {
    // Version 3 has no collapse index, no boxes and zero LOD indices; version 4 has all three.
    // Both are checked with the vertex layout of the current generation, where each record carries
    // a morph count, here zero.
    const struct {
        const char *path;
        int version, surfaces;
        bool index;
    } cases[] = {{"models/old3.skb", 3, 2, false}, {"models/old4.skb", 4, 3, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        skelModelHeader_t *model = Load(c.path);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->version, c.version);
        EXPECT_STREQ(model->name, c.path);
        const auto surfaces = Surfaces(model);
        ASSERT_EQ((int)surfaces.size(), c.surfaces);
        for (int s = 0; s < c.surfaces; s++) {
            CheckVertices(surfaces[s], s, 3, false);
            CheckCollapse(surfaces[s], c.index, false);
            // No reordering for the older generation: triangles stay as stored.
            for (int t = 0; t < surfaces[s]->numTriangles; t++) {
                const int v = surfaces[s]->numVerts;
                EXPECT_EQ(surfaces[s]->pTriangles[3 * t], t % v);
                EXPECT_EQ(surfaces[s]->pTriangles[3 * t + 2], (t + 2) % v);
            }
        }
        ASSERT_EQ(model->numBones, 3);
        for (int b = 0; b < 3; b++) {
            const SkelBoneDef &def = model->pBones[b];
            const std::string name = "bone" + std::to_string(b);
            EXPECT_EQ(skelBoneNames.NameOf(def.bone), name);
            // The bones form a chain: bone 2 hangs from bone 1, bone 1 from bone 0, and bone 0 is
            // a root. The parent is held as a number of the shared name table, not as the index
            // stored in the file.
            EXPECT_EQ(def.parent, b ? skelBoneNames.NumberOf(("bone" + std::to_string(b - 1)).c_str()) : -1);
            EXPECT_EQ(def.jointType, 1);
            EXPECT_EQ(skelChannelNames.NameOf(def.channels[0]), name + " rot");
            EXPECT_EQ(skelChannelNames.NameOf(def.channels[1]), name + " pos");
        }
        EXPECT_EQ(model->pLOD, nullptr);
        EXPECT_EQ(model->numMorphTargets, 0);
        EXPECT_EQ(model->numBoxes, c.version == 4 ? 3 : 0);
        for (int i = 0; i < 10; i++) EXPECT_EQ(model->lodIndex[i], c.version == 4 ? 10 - i : 0);
    }
}

TEST_F(SkelModelTest, CurvesFromLodFilesAndTheDefault) {
    // One model has a usable curve file of its own. The other three have one that is rejected with
    // a message, and they still load, with the default curve. Two equal points would put a zero
    // under one of the divisions in ExpectCurve.
    const struct {
        const char *path;
        std::vector<float> curve;
        const char *message;
    } cases[] = {
        {"models/curve.skd", kCurve, nullptr},
        {"models/shortlod.skd", kDefaultCurve, "models/shortlod.lod is shorter than 96 bytes"},
        {"models/samepoint.skd", kDefaultCurve, "models/samepoint.lod has a curve with two equal points"},
        {"models/samerange.skd", kDefaultCurve, "models/samerange.lod has a curve with two equal points"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        skelModelHeader_t *model = Load(c.path);
        ASSERT_NE(model, nullptr);
        ExpectCurve(model->pLOD, c.curve);
        if (c.message) {
            EXPECT_NE(Printed().find(c.message), std::string::npos);
        }
    }
    // With all collapse indexes equal there are no separate levels, and the model gets no curve at
    // all, not even the default.
    skelModelHeader_t *flat = Load("models/flat.skd");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->pLOD, nullptr);
    CheckCollapse(flat->pSurfaces, true, true);
}

TEST_F(SkelModelTest, ASavedLodFileReadsBackInPython) {
    lodControl_t lod;
    // Halves are exact in binary, so no value is rounded when stored. The 24 floats run from -3 to
    // 8.5 and are all different, which would show a swapped or shifted field.
    for (int i = 0; i < SKEL_LOD_FLOATS; i++) lod.values[i] = i * 0.5f - 3.0f;
    SaveLODFile("models/saved.lod", &lod);
    const std::string path = dir_.path() + "/" + BASEGAME + "/models/saved.lod";
    ASSERT_TRUE(std::filesystem::exists(path)) << Printed();
    // The reader is a separate Python program, so a mistake shared by this library's own writing
    // and reading could not hide.
    const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " --read-lod " + path;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<float> read;
    float v;
    while (fscanf(p, "%f", &v) == 1) read.push_back(v);
    // The loop above ends at the first text that is not a number, or at the end of the output. The
    // exit status tells a complete run from a script that failed halfway.
    EXPECT_EQ(pclose(p), 0);
    ASSERT_EQ(read.size(), (size_t)SKEL_LOD_FLOATS);
    for (int i = 0; i < SKEL_LOD_FLOATS; i++) EXPECT_FLOAT_EQ(read[i], lod.values[i]) << i;
}

TEST_F(SkelModelTest, ALongSurfaceNameStaysInItsField) {
    skelModelHeader_t *model = Load("models/longname.skd");
    ASSERT_NE(model, nullptr);
    // 63 characters and the terminator make 64 bytes. The comparison builds a string from the
    // field, so a missing terminator would add whatever follows to the name.
    EXPECT_EQ(std::string(model->pSurfaces->name), std::string(63, 'n'));
}

TEST_F(SkelModelTest, CorruptBoxesAndMorphNamesAreDropped) {
    // Damage to these two blocks does not refuse the model. The bad block is dropped with its
    // count at zero and its pointer null, and each file shows that the other block survives.
    skelModelHeader_t *model = Load("models/noboxes.skd");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numBoxes, 0);
    EXPECT_EQ(model->pBoxes, nullptr);
    EXPECT_EQ(model->numMorphTargets, 2);
    EXPECT_NE(Printed().find("^~^~^ Box data is corrupted for 'models/noboxes.skd'\n"), std::string::npos);
    model = Load("models/nomorphs.skd");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numMorphTargets, 0);
    EXPECT_EQ(model->pMorphTargets, nullptr);
    EXPECT_EQ(model->numBoxes, 3);
    EXPECT_NE(Printed().find("^~^~^ Morph targets data is corrupted for 'models/nomorphs.skd'\n"), std::string::npos);
}

/* ------------------------------------------------- limits and faults */

TEST_F(SkelModelTest, LimitsOfSurfacesAndBones) {
    // Pairs on both sides of each limit: 1000 vertices, 2000 triangles and 100 bones are accepted,
    // and one more of any is refused with the actual count in the message.
    const struct {
        const char *path;
        const char *message;  // none: it loads
    } cases[] = {
        {"models/limit.skd", nullptr},
        {"models/limit.skb", nullptr},
        {"models/bones100.skd", nullptr},
        {"models/oververts.skd", "TIKI_LoadSKD: models/oververts.skd has more than 1000 verts on a surface (1001)"},
        {"models/overtris.skd", "TIKI_LoadSKD: models/overtris.skd has more than 2000 triangles on a surface (2001)"},
        {"models/oververts.skb", "TIKI_LoadSKB: models/oververts.skb has more than 1000 verts on a surface (1001)"},
        {"models/overtris.skb", "TIKI_LoadSKB: models/overtris.skb has more than 2000 triangles on a surface (2001)"},
        {"models/broken/bones101.skd", "TIKI_LoadSKD: models/broken/bones101.skd has more than 100 bones (101)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const int slot = TIKI_RegisterSkel(c.path, nullptr);
        if (!c.message) {
            ASSERT_GE(slot, 0) << Printed();
            const skelModelHeader_t *model = TIKI_GetSkel(slot);
            // Versions 3 and 4 keep their triangles in stored order, so the order check applies to
            // later versions only.
            if (model->version > 4) {
                for (const skelSurface_t *s = model->pSurfaces; s; s = s->pNext) CheckCollapseOrder(s);
            }
        } else {
            EXPECT_EQ(slot, -1);
            EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
        }
    }
    // This path is already in the cache from the loop above, so registering it again returns the
    // same slot.
    skelModelHeader_t *limit = TIKI_GetSkel(TIKI_RegisterSkel("models/limit.skd", nullptr));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->pSurfaces->numVerts, 1000);
    // With 1000 vertices the formula repeats after 1000 triangles, so each of them must be found
    // twice. This is where a plain set would miss a lost copy.
    EXPECT_EQ(TriangleSet(limit->pSurfaces), ExpectedTriangles(1000, 2000));
    EXPECT_EQ(TIKI_GetSkel(TIKI_RegisterSkel("models/bones100.skd", nullptr))->numBones, 100);
}

TEST_F(SkelModelTest, BrokenFilesAreRefusedWithTheirNames) {
    // Each row names one damaged file and the part of the message that identifies the damage.
    // Bones may name only earlier bones as parent or reference, hence the rows for later, missing
    // and own parents.
    const struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"tiny.skd", "TIKI_LoadSKD: Tried to load 'models/broken/tiny.skd' as a skeletal base frame (File has invalid header)"},
        {"short.skd", "corrupted (file shorter than its header)"},
        {"ident.skd", "Tried to load 'models/broken/ident.skd' as a skeletal base frame (File has invalid header)"},
        {"version.skd", "TIKI_LoadSKD: models/broken/version.skd has wrong version (7 should be 6)\n"},
        {"nosurfaces.skd", "^~^~^ TIKI_LoadSKD: models/broken/nosurfaces.skd has no surfaces\n"},
        {"negsurfaces.skd", "^~^~^ TIKI_LoadSKD: models/broken/negsurfaces.skd has no surfaces\n"},
        {"surfaceout.skd", "corrupted (header outside the file of surface 0)"},
        {"surfacesneg.skd", "corrupted (header outside the file of surface 0)"},
        {"negverts.skd", "corrupted (negative count on surface 0)"},
        {"negtris.skd", "corrupted (negative count on surface 0)"},
        {"trianglesout.skd", "corrupted (triangles outside the file on surface 0)"},
        {"trianglesneg.skd", "corrupted (triangles outside the file on surface 0)"},
        {"trianglevertex.skd", "corrupted (triangle vertex out of range on surface 0)"},
        {"trianglenegvertex.skd", "corrupted (triangle vertex out of range on surface 0)"},
        {"vertsout.skd", "corrupted (vertices outside the file on surface 0)"},
        {"weights.skd", "corrupted (vertices outside the file on surface 0)"},
        {"negweights.skd", "corrupted (negative weight or morph count on surface 0)"},
        {"morphs.skd", "corrupted (vertices outside the file on surface 0)"},
        {"collapseout.skd", "corrupted (collapse map outside the file on surface 0)"},
        {"collapsevalue.skd", "corrupted (collapse vertex out of range on surface 0)"},
        {"collapseneg.skd", "corrupted (collapse vertex out of range on surface 0)"},
        {"cindexout.skd", "corrupted (collapse index outside the file on surface 0)"},
        {"nextsurface.skd", "corrupted (header outside the file of surface 1)"},
        {"nextsurfaceneg.skd", "corrupted (header outside the file of surface 2)"},
        {"repeat.skd", "corrupted (surfaces overlap at surface 7)"},
        {"truncated.skd", "corrupted (triangles outside the file on surface 1)"},
        {"bonesout.skd", "corrupted (bone 0: bone record runs past the end of the file)"},
        {"negbones.skd", "corrupted (negative bone count)"},
        {"bonevalues.skd", "corrupted (bone 1: joint values lie outside the file)"},
        {"bonechannels.skd", "corrupted (bone 1: channel names lie outside the file)"},
        {"channelend.skd", "corrupted (bone 1: channel names lie outside the file)"},
        {"bonerefs.skd", "corrupted (bone 3: referenced bone names lie outside the file)"},
        {"bonenext.skd", "corrupted (bone 1: bone record runs past the end of the file)"},
        {"jointtype.skd", "corrupted (bone 1: unknown joint type)"},
        {"laterparent.skd", "models/broken/laterparent.skd bone spine has parent wrist, not an earlier bone"},
        {"missingparent.skd", "models/broken/missingparent.skd bone spine has parent nobody, not an earlier bone"},
        {"laterref.skd", "models/broken/laterref.skd bone elbow refers to wrist, not an earlier bone"},
        {"ident.skb", "TIKI_LoadSKB: Tried to load 'models/broken/ident.skb' as a skeletal base frame"},
        {"version.skb", "TIKI_LoadSKB: models/broken/version.skb has wrong version (5 should be 3 or 4)\n"},
        {"laterparent.skb", "TIKI_LoadSKB: models/broken/laterparent.skb bone 1 has parent 2, not an earlier bone"},
        {"selfparent.skb", "models/broken/selfparent.skb bone 2 has parent 2, not an earlier bone"},
        {"negparent.skb", "models/broken/negparent.skb bone 3 has parent -2, not an earlier bone"},
        {"bonesout.skb", "TIKI_LoadSKB: models/broken/bonesout.skb is corrupted (bones outside the file)"},
        {"trianglevertex.skb", "corrupted (triangle vertex out of range on surface 0)"},
        {"weights.skb", "corrupted (vertices outside the file on surface 0)"},
        {"short.skb", "corrupted (file shorter than its header)"},
    };
    for (const auto &c : cases) {
        const std::string path = std::string("models/broken/") + c.file;
        SCOPED_TRACE(path);
        // Printed text adds up over the loop. Searching only what comes after this position keeps
        // an earlier file's message from satisfying a later row.
        const int before = (int)Printed().size();
        EXPECT_EQ(TIKI_RegisterSkel(path.c_str(), nullptr), -1);
        const std::string printed = Printed().substr(before);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // The row's text often leaves out the path, so this checks separately that the message
        // says which file was refused.
        EXPECT_NE(printed.find(path), std::string::npos) << printed;
    }
    // A refused file must give back any slot it took: nothing counts as loaded, and the slots that
    // were touched are empty.
    EXPECT_EQ(SkelCache_NumLoaded(), 0);
    for (int i = 0; i < SkelCache_HighestSlot(); i++) EXPECT_EQ(TIKI_GetSkel(i), nullptr);
}

/* ------------------------------------------------------------- the cache */

TEST_F(SkelModelTest, NamesDecideTheSlot) {
    const int full = TIKI_RegisterSkel("models/full.skd", nullptr);
    ASSERT_GE(full, 0);
    // The same path again returns the same slot without a second load.
    EXPECT_EQ(TIKI_RegisterSkel("models/full.skd", nullptr), full);
    // Names are compared with case, so this spelling counts as another model and takes a second
    // slot.
    const int other = TIKI_RegisterSkel("models/FULL.skd", nullptr);
    ASSERT_GE(other, 0);
    EXPECT_NE(other, full);
    EXPECT_EQ(SkelCache_NumLoaded(), 2);
    EXPECT_EQ(SkelCache_FindName("models/full.skd"), full);
    // The reverse lookup, from a model's address to its slot.
    EXPECT_EQ(SkelCache_IndexOfData(TIKI_GetSkel(other)), other);
    EXPECT_GT(SkelCache_DataSize(full), sizeof(skelModelHeader_t));

    // A dot in a folder name, an extension in capitals, one with an extra letter, no extension,
    // and a missing file. None of them takes a slot, as the unchanged count below shows.
    const struct {
        const char *path;
    } refused[] = {{"models/x.y/model.skd"}, {"models/full.SKD"}, {"models/full.skdx"}, {"models/full"},
                   {"models/missing.skd"}};
    for (const auto &c : refused) EXPECT_EQ(TIKI_RegisterSkel(c.path, nullptr), -1) << c.path;
    EXPECT_NE(Printed().find("Tiki:LoadAnim Couldn't load models/missing.skd\n"), std::string::npos);
    EXPECT_EQ(SkelCache_NumLoaded(), 2);
}

// A path longer than any fixed name field still finds its own slot again.
TEST_F(SkelModelTest, ALongPathIsLoadedOnce) {
    // The whole path comes to 134 characters: 7 for "models/", 120 for the folder and 7 for
    // "/v5.skd".
    const std::string folder = "models/" + std::string(120, 'd');
    std::filesystem::create_directories(Game() + "/" + folder);
    std::filesystem::copy_file(Game() + "/models/v5.skd", Game() + "/" + folder + "/v5.skd");
    const std::string path = folder + "/v5.skd";
    const int slot = TIKI_RegisterSkel(path.c_str(), nullptr);
    ASSERT_GE(slot, 0);
    // If the cache kept a shortened name, the full path would not match it and each round would
    // load the model again into another slot.
    for (int i = 0; i < 3; i++) EXPECT_EQ(TIKI_RegisterSkel(path.c_str(), nullptr), slot);
    EXPECT_EQ(SkelCache_NumLoaded(), 1);
}

// Long paths alike but for their last characters keep apart, and each
// finds its own slot again after the other was freed and reloaded.
TEST_F(SkelModelTest, LongPathsDifferingAtTheEndKeepTheirOwnSlots) {
    // The paths share their first 208 characters. "a.skd" and "ab.skd" agree on one more, so a
    // comparison cut short anywhere before that would mix them up.
    const std::string folder = "models/" + std::string(200, 'e');
    std::filesystem::create_directories(Game() + "/" + folder);
    for (const char *name : {"a.skd", "b.skd", "ab.skd"})
        std::filesystem::copy_file(Game() + "/models/v5.skd", Game() + "/" + folder + "/" + name);
    const std::string a = folder + "/a.skd", b = folder + "/b.skd", ab = folder + "/ab.skd";
    const int sa = TIKI_RegisterSkel(a.c_str(), nullptr);
    const int sb = TIKI_RegisterSkel(b.c_str(), nullptr);
    const int sab = TIKI_RegisterSkel(ab.c_str(), nullptr);
    ASSERT_GE(sa, 0);
    ASSERT_GE(sb, 0);
    ASSERT_GE(sab, 0);
    EXPECT_NE(sa, sb);
    EXPECT_NE(sa, sab);
    EXPECT_NE(sb, sab);
    EXPECT_EQ(SkelCache_FindName(a.c_str()), sa);
    EXPECT_EQ(SkelCache_FindName(b.c_str()), sb);
    EXPECT_EQ(SkelCache_FindName(ab.c_str()), sab);
    // A name that is merely the beginning of a held one must not match.
    EXPECT_EQ(SkelCache_FindName((folder + "/a.sk").c_str()), -1);
    // Emptying the first slot must not end the search early: the names in later slots still have
    // to be found past the gap.
    TIKI_FreeSkel(sa);
    EXPECT_EQ(SkelCache_FindName(a.c_str()), -1);
    EXPECT_EQ(SkelCache_FindName(ab.c_str()), sab);
    // Registered before a on purpose. This path is still held and must return its own slot,
    // leaving the free one for a.
    EXPECT_EQ(TIKI_RegisterSkel(b.c_str(), nullptr), sb);
    EXPECT_EQ(TIKI_RegisterSkel(a.c_str(), nullptr), sa) << "the freed slot is the first free one";
    EXPECT_EQ(SkelCache_NumLoaded(), 3);
}

TEST_F(SkelModelTest, FreeingSlots) {
    const int a = TIKI_RegisterSkel("models/full.skd", nullptr);
    const int b = TIKI_RegisterSkel("models/v5.skd", nullptr);
    // The exact numbers matter below: handle 2 is then the first one past the slots in use.
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    TIKI_FreeSkel(a);
    EXPECT_EQ(TIKI_GetSkel(a), nullptr);
    EXPECT_EQ(SkelCache_NumLoaded(), 1);
    EXPECT_EQ(SkelCache_DataSize(a), 0u);
    // Freeing an empty slot is reported and changes nothing else. The name in the message is blank
    // because the slot no longer has one.
    TIKI_FreeSkel(a);
    EXPECT_NE(Printed().find("TIKI_FreeSkel: NULL pointer for \n"), std::string::npos);
    TIKI_FreeSkel(2);
    TIKI_FreeSkel(-1);
    EXPECT_NE(Printed().find("TIKI_FreeSkel: handle 2 out of range\n"), std::string::npos);
    EXPECT_NE(Printed().find("TIKI_FreeSkel: handle -1 out of range\n"), std::string::npos);
    // The freed slot is the first free one again.
    EXPECT_EQ(TIKI_RegisterSkel("models/old4.skb", nullptr), a);
    // One past the highest slot used, not the number of models. Refilling slot 0 leaves it at 2.
    EXPECT_EQ(SkelCache_HighestSlot(), 2);
    EXPECT_EQ(SkelCache_NumLoaded(), 2);
    // A renderer's block in a surface goes with the model.
    TIKI_GetSkel(b)->pSurfaces->pStaticXyz = TIKI_Alloc(64);
    TIKI_FreeSkel(b);
    EXPECT_EQ(SkelCache_NumLoaded(), 1);
}

TEST_F(SkelModelTest, AFullCacheRefusesMore) {
    // One file more than there are slots, so the last registration fails for lack of room and not
    // for lack of a file.
    for (int i = 0; i <= SKEL_CACHE_SLOTS; i++)
        std::filesystem::copy_file(Game() + "/models/v5.skd", Game() + "/models/c" + std::to_string(i) + ".skd");
    for (int i = 0; i < SKEL_CACHE_SLOTS; i++)
        ASSERT_EQ(TIKI_RegisterSkel(("models/c" + std::to_string(i) + ".skd").c_str(), nullptr), i);
    EXPECT_EQ(TIKI_RegisterSkel("models/c1024.skd", nullptr), -1);
    EXPECT_NE(Printed().find("TIKI_RegisterSkel: No free spots open in skel cache for models/c1024.skd\n"),
              std::string::npos);
    // A path already held is found before a free slot is looked for, so a full cache still serves
    // its own models.
    EXPECT_EQ(TIKI_RegisterSkel("models/c7.skd", nullptr), 7);
    EXPECT_EQ(SkelCache_NumLoaded(), SKEL_CACHE_SLOTS);
}

// A model definition's setup registers its skeletal models through the
// cache and counts their surfaces.
TEST_F(SkelModelTest, ASetupRegistersItsModels) {
    // Three skelmodel lines but two different files. The repeated one shows how the setup treats a
    // model that is already in the cache.
    Write("models/t.tik", "TIKI\nsetup\n{\npath models\nskelmodel full.skd\nskelmodel old3.skb\n"
                          "skelmodel full.skd\n}\nanimations\n{\nidle i.skc\n}\n");
    auto context = std::make_unique<TikiLoadContext>();
    ASSERT_TRUE(TIKI_ParseFile(context.get(), "models/t.tik"));
    TikiSetupState setup;
    TikiSetupSurface surfaces[TIKI_MAX_SETUP_SURFACES];
    int32_t numSurfaces = 0;
    EXPECT_TRUE(TIKI_BeginLoadSetup(&setup, "models/t.tik", surfaces, &numSurfaces, context->modelData,
                                    context->modelBuf.cursize, nullptr));
    context->tikiFile.Close();
    TIKI_FreeTempStorage();
    ASSERT_EQ(setup.numskels, 3);
    EXPECT_EQ(setup.skelIndex_ld[0], SkelCache_FindName("models/full.skd"));
    EXPECT_EQ(setup.skelIndex_ld[1], SkelCache_FindName("models/old3.skb"));
    // The repeated line keeps its own place in the setup but shares the slot of the first.
    EXPECT_EQ(setup.skelIndex_ld[2], setup.skelIndex_ld[0]);
    // Surfaces are counted per line, not per model: 3 for full.skd, 2 for old3.skb and 3 again for
    // full.skd.
    EXPECT_EQ(setup.numSurfacesSetUp, 3 + 2 + 3);
    EXPECT_EQ(SkelCache_NumLoaded(), 2);
}

// The collapse sort's order, triangle for triangle, against collapse_order.py
// working the rule out on random surfaces: collapse maps pointing up and
// down, runs of equal collapse indexes, triangles broken as stored.
TEST(CollapseSort, OrderMatchesTheRuleOnRandomSurfaces) {
    // The first case has a single triangle, which cannot change places; it checks the smallest
    // surface. A runs value of 0 gives each vertex its own collapse index.
    struct Case {
        int verts, tris;
        bool downOnly;  // every vertex collapses to an earlier one, as tools write
        int runs;       // 1 in `runs` neighbours share a collapse index
    } cases[] = {{3, 1, true, 0}, {8, 12, true, 2}, {60, 110, true, 0}, {60, 110, false, 3},
                 {200, 390, true, 4}, {200, 390, false, 0}, {400, 800, true, 2}};
    uint32_t seed = 12345;
    auto rnd = [&](int n) {
        // A fixed seed makes each run use the same surfaces, so a failing case can be repeated.
        // The unsigned product wraps at 32 bits, and the shift drops the low bits, which repeat
        // soonest in this kind of generator.
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    std::vector<std::vector<uint16_t>> tris, sorted;
    std::string input;
    for (const Case &c : cases) {
        std::vector<int16_t> collapse(c.verts), index(c.verts);
        std::vector<uint16_t> t(3 * (size_t)c.tris);
        for (int v = 0; v < c.verts; v++) {
            // rnd(v) gives 0 to v - 1, an earlier vertex. Vertex 0 has none and gets 0 directly,
            // as rnd(0) would divide by zero.
            collapse[v] = (int16_t)(c.downOnly ? (v ? rnd(v) : 0) : rnd(c.verts));
            // The tests before rnd keep vertex 0 from reading an entry before the array and a runs
            // value of 0 from reaching the division. A sharing vertex copies its neighbour's
            // index, so runs can grow longer than two.
            index[v] = (int16_t)(v && c.runs && rnd(c.runs) == 0 ? index[v - 1] : v);
        }
        for (auto &x : t) x = (uint16_t)rnd(c.verts);
        for (int k = 0; k < c.tris; k += 7) t[3 * k + 1] = t[3 * k];  // broken as stored
        // The script's input is built before the sort, which reorders t in place. One line per
        // surface: counts, collapse map, collapse indexes, then corners.
        input += std::to_string(c.verts) + " " + std::to_string(c.tris);
        for (int16_t x : collapse) input += " " + std::to_string(x);
        for (int16_t x : index) input += " " + std::to_string(x);
        for (uint16_t x : t) input += " " + std::to_string(x);
        input += "\n";
        // Zeroing the surface leaves pNext null, which ends the list after this one.
        skelSurface_t surface = {};
        surface.numVerts = c.verts;
        surface.numTriangles = c.tris;
        surface.pTriangles = t.data();
        surface.pCollapse = collapse.data();
        surface.pCollapseIndex = index.data();
        skelModelHeader_t model = {};
        model.pSurfaces = &surface;
        // Keeps a copy of the unsorted triangles, so the last check can tell whether the sort
        // moved anything.
        tris.push_back(t);
        TIKI_SortCollapseTriangles(&model);
        sorted.push_back(t);
    }
    tw::TempDir dir;
    const std::string in = dir.path() + "/surfaces.txt", out = dir.path() + "/order.txt";
    FILE *f = fopen(in.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(input.c_str(), f);
    // Closing writes out buffered text; the script would otherwise read an incomplete file.
    fclose(f);
    const std::string command =
        std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/tiki/collapse_order.py < " + in + " > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    FILE *r = fopen(out.c_str(), "r");
    ASSERT_NE(r, nullptr);
    // The script's answers follow in the order of the cases, three corners per triangle. A missing
    // number stops the test, since later cases would then be read from the wrong place.
    for (size_t c = 0; c < sorted.size(); c++) {
        std::vector<uint16_t> expected(sorted[c].size());
        for (auto &x : expected) {
            int v;
            ASSERT_EQ(fscanf(r, "%d", &v), 1) << "case " << c;
            x = (uint16_t)v;
        }
        EXPECT_EQ(sorted[c], expected) << "case " << c;
        // Guards against a sort that does nothing and a script that agrees with it. A single
        // triangle is exempt, because it has nowhere to go.
        if (sorted[c].size() > 3) {
            EXPECT_NE(sorted[c], tris[c]) << "case " << c << " left every triangle in place";
        }
    }
    fclose(r);
}

// The rule walked directly: every level's whole pass over the active
// triangles, as slow as it reads.
std::vector<uint16_t> WalkTheRule(int verts, const std::vector<int16_t> &collapse, const std::vector<int16_t> &index,
                                  std::vector<uint16_t> tris) {
    if (verts <= 2) return tris;
    std::vector<int> m(verts);
    for (int v = 0; v < verts; v++) m[v] = v;
    // Triangles from active onwards have already collapsed at a higher level and are not looked at
    // again.
    int active = (int)tris.size() / 3;
    // Vertices with equal collapse indexes go in one step. With indexes 0 1 2 2 2, n slides from 4
    // down to 2, and vertices 2, 3 and 4 are mapped together; with all indexes equal it slides
    // down to 1.
    for (int n = verts - 1; n > 1; n--) {
        while (n > 1 && index[n] == index[n - 1]) n--;
        for (int v = n; v < verts; v++) m[v] = m[collapse[v]];
        // The step is inside the body because t must stay put after a swap: the triangle just
        // brought in from the end has not been tested yet.
        for (int t = 0; t < active;) {
            const int a = m[tris[3 * t]], b = m[tris[3 * t + 1]], c = m[tris[3 * t + 2]];
            if (a != b && b != c && a != c) {
                t++;
                continue;
            }
            // Lowered first, so it names the last active triangle, which changes places with the
            // broken one. The first triangle to break ends up last in the array, the next one just
            // before it.
            active--;
            std::swap_ranges(&tris[3 * t], &tris[3 * t] + 3, &tris[3 * active]);
        }
    }
    return tris;
}

// The sort run on one surface of these maps; the triangles it leaves.
std::vector<uint16_t> SortOneSurface(int verts, std::vector<int16_t> &collapse, std::vector<int16_t> &index,
                                     std::vector<uint16_t> tris) {
    // The triangles come in by value, so the caller still has the unsorted ones for comparison.
    // The maps are the caller's own vectors, used in place.
    skelSurface_t surface = {};
    surface.numVerts = verts;
    surface.numTriangles = (int)tris.size() / 3;
    surface.pTriangles = tris.data();
    surface.pCollapse = collapse.data();
    surface.pCollapseIndex = index.data();
    skelModelHeader_t model = {};
    model.pSurfaces = &surface;
    TIKI_SortCollapseTriangles(&model);
    return tris;
}

// The sort against the direct walk on collapse trees of every shape (long
// chains, stars, heaps, near and random parents, a first vertex pointing
// anywhere), maps that also point up or at themselves, collapse indexes that
// are strict, in runs, all equal (only the last level, 1, is walked) or
// going down, and triangles in strips, at random, broken as stored or with
// all three corners one vertex.
TEST(CollapseSort, OrderMatchesADirectWalkOnEveryShape) {
    // The loops below combine each tree with each index rule and each corner rule, for every size.
    // The numbers in a failure message are positions in these lists.
    enum Tree { CHAIN, STAR, HEAP, NEAR, RANDOM, ROOTED_ANYWHERE, ANY, UPWARDS };
    enum Index { STRICT, RUNS, FLAT, FALLING };
    enum Corners { STRIP, SCATTERED, BROKEN };
    uint32_t seed = 777;
    auto rnd = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    struct Size {
        int verts, tris;
    } sizes[] = {{3, 1}, {4, 6}, {9, 20}, {57, 120}, {300, 640}};
    int cases = 0, moved = 0;
    for (const Size &size : sizes)
        for (int tree = CHAIN; tree <= UPWARDS; tree++)
            for (int idx = STRICT; idx <= FALLING; idx++)
                for (int corners = STRIP; corners <= BROKEN; corners++) {
                    const int V = size.verts, T = size.tris;
                    std::vector<int16_t> collapse(V), index(V);
                    for (int v = 0; v < V; v++) {
                        const int up = v ? v : 1;
                        int to = 0;
                        switch (tree) {
                        case CHAIN: to = v ? v - 1 : 0; break;
                        case STAR: to = 0; break;
                        // The parent in a binary heap: vertices 5 and 6 both collapse into 2.
                        case HEAP: to = v ? (v - 1) / 2 : 0; break;
                        // One to three places back, but not below 0: vertex 5 goes to 2, 3 or 4,
                        // and vertex 1 can only reach 0.
                        case NEAR: to = v ? v - 1 - rnd(std::min(v, 3)) : 0; break;
                        case RANDOM: to = v ? rnd(up) : 0; break;
                        // Vertex 0 may point at a later vertex that leads back to it, so following
                        // this map can run in a circle.
                        case ROOTED_ANYWHERE: to = v ? rnd(up) : rnd(V); break;
                        case ANY: to = rnd(V); break;
                        // About one vertex in three points at itself and the others at the next
                        // one up, the last wrapping round to 0.
                        case UPWARDS: to = rnd(3) ? (v + 1) % V : v; break;
                        }
                        collapse[v] = (int16_t)to;
                        switch (idx) {
                        case STRICT: index[v] = (int16_t)v; break;
                        case RUNS: index[v] = (int16_t)(v && rnd(3) == 0 ? index[v - 1] : v); break;
                        // The value itself does not matter; the walk only compares neighbours for
                        // equality.
                        case FLAT: index[v] = 5; break;
                        // Halving makes pairs on the way down: 9 vertices get 9 9 8 8 7 7 6 6 5.
                        // This shows that the rule needs equal neighbours, not rising indexes.
                        case FALLING: index[v] = (int16_t)(V - v / 2); break;
                        }
                    }
                    std::vector<uint16_t> t(3 * (size_t)T);
                    for (int k = 0; k < T; k++) {
                        for (int c = 0; c < 3; c++)
                            t[3 * k + c] = (uint16_t)(corners == STRIP ? (k + c) % V : rnd(V));
                        // Every fifth triangle starts with two equal corners: the third repeats
                        // the first when k is even and the second when k is odd, so different
                        // pairs are covered.
                        if (corners == BROKEN && k % 5 == 0) t[3 * k + 2] = t[3 * k + (k % 2)];
                        if (corners == BROKEN && k % 11 == 0) t[3 * k + 1] = t[3 * k + 2] = t[3 * k];
                    }
                    const std::vector<uint16_t> sorted = SortOneSurface(V, collapse, index, t);
                    // The walk gets the maps after the sort has used them, so a sort that altered
                    // them would not go unnoticed by design of the test alone; both sides are
                    // meant to see the same maps.
                    ASSERT_EQ(sorted, WalkTheRule(V, collapse, index, t))
                        << "verts " << V << " tree " << tree << " index " << idx << " corners " << corners;
                    cases++;
                    moved += sorted != t;
                }
    // The table is worth its time only if most cases reorder something.
    EXPECT_EQ(cases, 5 * 8 * 4 * 3);
    // The table has 480 cases, so more than 240 must come out in a new order. Surfaces with one
    // triangle cannot add to this number.
    EXPECT_GT(moved, cases / 2);
}

// Two surfaces of one model at the loader's limits, sorted in one call, so
// storage kept from a larger surface serves a smaller one after it.
TEST(CollapseSort, OrderMatchesADirectWalkAtTheLimitsAcrossSurfaces) {
    uint32_t seed = 4242;
    auto rnd = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % (uint32_t)n);
    };
    // Large, small, large: what the sort keeps from the first surface must not leak into the 37
    // vertices of the second, nor the small size into the third.
    const int counts[][2] = {{1000, 2000}, {37, 70}, {1000, 2000}};
    std::vector<std::vector<int16_t>> collapse(3), index(3);
    std::vector<std::vector<uint16_t>> tris(3), expected(3);
    // All containers get their full size before the loop. The surfaces hold pointers into them and
    // to each other, which growing a vector could leave dangling.
    std::vector<skelSurface_t> surfaces(3);
    for (int s = 0; s < 3; s++) {
        const int V = counts[s][0], T = counts[s][1];
        collapse[s].resize(V);
        index[s].resize(V);
        for (int v = 0; v < V; v++) {
            // The third surface is a chain with triangles in strips, while the first two have
            // random earlier parents and random corners. The two large surfaces therefore need
            // different orders.
            collapse[s][v] = (int16_t)(v == 0 ? 0 : s == 2 ? v - 1 : rnd(v));
            index[s][v] = (int16_t)(v && rnd(4) == 0 ? index[s][v - 1] : v);
        }
        tris[s].resize(3 * (size_t)T);
        for (int k = 0; k < 3 * T; k++) tris[s][k] = (uint16_t)(s == 2 ? (k / 3 + k % 3) % V : rnd(V));
        // Worked out before the sort, which overwrites tris[s] through the surface's pointer.
        expected[s] = WalkTheRule(V, collapse[s], index[s], tris[s]);
        surfaces[s] = {};
        surfaces[s].numVerts = V;
        surfaces[s].numTriangles = T;
        surfaces[s].pTriangles = tris[s].data();
        surfaces[s].pCollapse = collapse[s].data();
        surfaces[s].pCollapseIndex = index[s].data();
        // Links the previous surface to this one. The last keeps the null pointer from its
        // zeroing, which ends the list.
        if (s) surfaces[s - 1].pNext = &surfaces[s];
    }
    skelModelHeader_t model = {};
    model.pSurfaces = &surfaces[0];
    TIKI_SortCollapseTriangles(&model);
    for (int s = 0; s < 3; s++) EXPECT_EQ(tris[s], expected[s]) << "surface " << s;
}

// A surface with more vertices than the layout's 16-bit table holds takes
// the general walk, and still gets the rule's order.
TEST(CollapseSort, OrderMatchesADirectWalkOnASurfaceOfMoreThan32767Vertices) {
    const int V = 33000, T = 300;
    std::vector<int16_t> collapse(V), index(V);
    for (int v = 0; v < V; v++) {
        // The remainder keeps the stored parent within 16 signed bits although vertex numbers go
        // up to 32999. Vertex 5 gives 5 - 1 - 2 = 2, and vertex 32500 gives 32498 % 32000 = 498.
        collapse[v] = (int16_t)(v ? (v - 1 - v % 3 * (v > 3)) % 32000 : 0);  // each below its vertex
        // Runs of 64 vertices share an index, which leaves the slow walk about 500 levels in place
        // of 33000.
        index[v] = (int16_t)(v / 64);
    }
    std::vector<uint16_t> tris(3 * (size_t)T);
    // Corners come from the last 900 vertices, so many lie above 32767 and still fit the unsigned
    // 16-bit corner. Triangle 0 is 32999, 32996, 32993.
    for (int k = 0; k < T; k++)
        for (int c = 0; c < 3; c++) tris[3 * k + c] = (uint16_t)(V - 1 - (k * 7 + c * 3) % 900);
    const std::vector<uint16_t> sorted = SortOneSurface(V, collapse, index, tris);
    EXPECT_EQ(sorted, WalkTheRule(V, collapse, index, tris));
    // Shows that this surface really gives the sort something to move, so the match above is not
    // between two untouched lists.
    EXPECT_NE(sorted, tris);
}

}  // namespace
