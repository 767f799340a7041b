// The scene lists: limits of a frame, scenes as windows into them, and the
// checks on what the client-game module hands in.
#include <cstring>

#include "renderer/scene.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// Feeds entities, lights and polygons through `re` into the current frame's lists and reads back
// what the renderer kept. Three places show it: rsc.counters holds what the frame has taken so
// far, rsc.lists[tr.smpFrame] the stored records, and rsc.refdef the part that the latest
// RenderScene claimed. Each test counts from zero after SetUp takes a new frame, so the exact
// numbers depend on nothing being added before it. The limits and cvars changed here are global
// and are put back in TearDown or in the test itself. A second, short fixture at the end checks
// the GL calls of the debug polygon.
class Scene : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        // Comes before any add: the lists are indexed by tr.smpFrame, and the tests expect their
        // first record in slot 0.
        R_ToggleSmpFrame();
        rsc.worldLoaded = qfalse;
        Cvar_Set("developer", "1");  // the scene's warnings are developer prints
        // The overflow test lowers these limits, so they are kept for TearDown to restore.
        savedPolys = tr.maxPolys;
        savedVerts = tr.maxPolyVerts;
    }
    void TearDown() override {
        tr.maxPolys = savedPolys;
        tr.maxPolyVerts = savedVerts;
        Cvar_Set("developer", "0");
        RecordingRenderer::TearDown();
    }
    // The number is the entity's identity in these tests: GetRenderEntity looks it up, and a
    // scene's order is read from it.
    static refEntity_t Entity(int number, int reType = RT_SPRITE) {
        refEntity_t e{};
        e.reType = reType;
        e.entityNumber = number;
        e.radius = 8;
        return e;
    }
    // RDF_NOWORLDMODEL lets RenderScene run with no world loaded. The time is in milliseconds, and
    // the scene's floatTime is in seconds.
    static refdef_t View() {
        refdef_t fd{};
        fd.x = 10;
        fd.y = 20;
        fd.width = 320;
        fd.height = 200;
        fd.fov_x = fd.fov_y = 90;
        fd.time = 1500;
        fd.rdflags = RDF_NOWORLDMODEL;
        return fd;
    }
    // Numbers the corners through the whole batch, so a copy taken from the wrong offset shows: in
    // Fan(2, 4) the second polygon starts at x = 4 and ends at modulate 7.
    static std::vector<polyVert_t> Fan(int polys, int verts) {
        std::vector<polyVert_t> v((size_t)polys * verts);
        for (size_t i = 0; i < v.size(); i++) {
            v[i].xyz[0] = (float)i;
            v[i].modulate[0] = (byte)i;
        }
        return v;
    }
    int savedPolys = 0, savedVerts = 0;
};

// The module that calls `re` fills these records by its own compiled layout. A field added,
// resized or moved shifts the numbers here and would make the two sides read different fields.
TEST_F(Scene, RecordLayoutsMatchCompiledModules) {
    EXPECT_EQ(sizeof(refEntity_t), 432u);
    EXPECT_EQ(offsetof(refEntity_t, oldorigin), 288u);
    EXPECT_EQ(offsetof(refEntity_t, customShader), 304u);
    EXPECT_EQ(offsetof(refEntity_t, surfaces), 328u);
    EXPECT_EQ(offsetof(refEntity_t, bone_quat), 376u);
    EXPECT_EQ(offsetof(refEntity_t, rotation), 424u);
    EXPECT_EQ(sizeof(trRefEntity_t), 512u);
    EXPECT_EQ(offsetof(trRefEntity_t, lightingCalculated), 440u);
    EXPECT_EQ(offsetof(trRefEntity_t, ambientLightInt), 468u);
    EXPECT_EQ(offsetof(refdef_t, time), 72u);
    EXPECT_EQ(offsetof(polyVert_t, modulate), 20u);
}

// Numbers 0 to 1022 are offered and 0 to 1021 are kept: the 1023rd add is refused without an
// error, and looking it up gives null.
TEST_F(Scene, TheLastEntitySlotStaysFree) {
    for (int i = 0; i < 1023; i++) {
        refEntity_t e = Entity(i);
        re->AddRefEntityToScene(&e);
    }
    refdef_t fd = View();
    re->RenderScene(&fd);
    ASSERT_EQ(rsc.refdef.num_entities, 1022);
    EXPECT_EQ(rsc.refdef.entities[1021].e.entityNumber, 1021);
    EXPECT_NE(re->GetRenderEntity(1021), nullptr);
    EXPECT_EQ(re->GetRenderEntity(1022), nullptr);
}

TEST_F(Scene, AddingAnEntityClearsItsLighting) {
    // Plants a stale flag in the slot the next add will fill. Slots are reused, so an add that
    // left the flag alone would light the new entity with old values.
    rsc.lists[tr.smpFrame].entities[0].lightingCalculated = qtrue;
    refEntity_t e = Entity(7, RT_MODEL);
    e.scale = 2;
    re->AddRefEntityToScene(&e);
    trRefEntity_t *copy = &rsc.lists[tr.smpFrame].entities[0];
    EXPECT_FALSE(copy->lightingCalculated);
    EXPECT_EQ(memcmp(&copy->e, &e, sizeof(e)), 0);
    EXPECT_EQ(re->GetRenderEntity(7), &copy->e);
}

// Both ends are tried, since a check against the upper bound alone would let -1 through. The count
// staying 0 shows that the type is checked before a slot is taken.
TEST_F(Scene, ABadEntityTypeIsADropError) {
    for (int type : {-1, 4}) {
        refEntity_t e = Entity(1, type);
        EXPECT_ANY_THROW(re->AddRefEntityToScene(&e)) << type;
    }
    EXPECT_EQ(rsc.counters.numEntities, 0);
}

TEST_F(Scene, LightsBeyondThirtyTwoOrWithoutIntensityAreIgnored) {
    vec3_t at = {1, 2, 3};
    re->AddLightToScene(at, 0, 1, 1, 1, 0);
    re->AddLightToScene(at, -5, 1, 1, 1, 0);
    EXPECT_EQ(rsc.counters.numDlights, 0);
    // Intensities run from 100 to 132. The 32nd light, with 131, must still be in the last slot,
    // so the 33rd is dropped and overwrites nothing.
    for (int i = 0; i < 33; i++) re->AddLightToScene(at, 100 + i, 0.5f, 0.25f, 1, DLIGHT_ADDITIVE);
    EXPECT_EQ(rsc.counters.numDlights, 32);
    const dlight_t &last = rsc.lists[tr.smpFrame].dlights[31];
    EXPECT_EQ(last.radius, 131);
    EXPECT_EQ(last.color[1], 0.25f);
    EXPECT_EQ(last.type, DLIGHT_ADDITIVE);
    EXPECT_EQ(last.origin[2], 3);
}

// The light is still counted in the frame. It is RenderScene that leaves it out, by the cvar's
// value at that moment.
TEST_F(Scene, VertexLightingKeepsLightsOutOfTheScene) {
    vec3_t at = {0, 0, 0};
    re->AddLightToScene(at, 100, 1, 1, 1, 0);
    Cvar_Set("r_vertexLight", "1");
    refdef_t fd = View();
    re->RenderScene(&fd);
    Cvar_Set("r_vertexLight", "0");
    EXPECT_EQ(rsc.counters.numDlights, 1);
    EXPECT_EQ(rsc.refdef.num_dlights, 0);
}

TEST_F(Scene, TwoScenesInOneFrameEachTakeWhatWasAddedSince) {
    vec3_t at = {0, 0, 0};
    refEntity_t a = Entity(1), b = Entity(2), c = Entity(3);
    re->AddRefEntityToScene(&a);
    re->AddLightToScene(at, 50, 1, 0, 0, 0);
    refdef_t fd = View();
    re->RenderScene(&fd);
    EXPECT_EQ(rsc.refdef.num_entities, 1);
    EXPECT_EQ(rsc.refdef.num_dlights, 1);

    // Moves the start of the next scene past what is already stored. The records stay in the
    // frame, which is why entity 1 can still be found below.
    re->ClearScene();
    re->AddRefEntityToScene(&b);
    re->AddRefEntityToScene(&c);
    fd.time = 2500;
    re->RenderScene(&fd);
    ASSERT_EQ(rsc.refdef.num_entities, 2);
    EXPECT_EQ(rsc.refdef.entities[0].e.entityNumber, 2);
    EXPECT_EQ(rsc.refdef.num_dlights, 0);
    EXPECT_FLOAT_EQ(rsc.refdef.floatTime, 2.5f);
    // the frame's lookup still sees the first scene's entity
    EXPECT_NE(re->GetRenderEntity(1), nullptr);

    // entities added and cleared before a scene belong to none
    re->AddRefEntityToScene(&a);
    // No scene was drawn since the last add, so this entity falls between two windows and the next
    // scene is empty.
    re->ClearScene();
    re->RenderScene(&fd);
    EXPECT_EQ(rsc.refdef.num_entities, 0);
    EXPECT_EQ(rsc.sceneCount >= 3, true);
}

TEST_F(Scene, TheWorldIsNeededUnlessTheViewHasNone) {
    refdef_t fd = View();
    fd.rdflags = 0;
    EXPECT_ANY_THROW(re->RenderScene(&fd));
    rsc.worldLoaded = qtrue;
    // The first view brings a mask that differs from the held one and is marked modified; the same
    // mask again is not.
    fd.areamask[3] = 0x10;
    re->RenderScene(&fd);
    EXPECT_TRUE(rsc.refdef.areamaskModified);
    re->RenderScene(&fd);
    EXPECT_FALSE(rsc.refdef.areamaskModified);
    // a view without the world keeps the mask it had
    fd.rdflags = RDF_NOWORLDMODEL;
    fd.areamask[3] = 0;
    re->RenderScene(&fd);
    EXPECT_FALSE(rsc.refdef.areamaskModified);
    EXPECT_EQ(rsc.refdef.areamask[3], 0x10);
}

TEST_F(Scene, PolygonsAreCopiedIntoTheFrame) {
    std::vector<polyVert_t> v = Fan(2, 4);
    EXPECT_EQ(re->AddPolyToScene(5, 4, v.data(), 2), 1);
    ASSERT_EQ(rsc.counters.numPolys, 2);
    EXPECT_EQ(rsc.counters.numPolyVerts, 8);
    // Polygons lie one after another in the frame's array, each pointing at its own run of
    // corners.
    srfPoly_t *second = &((srfPoly_t *)backEndData[tr.smpFrame]->polys)[1];
    EXPECT_EQ(second->surfaceType, SF_POLY);
    EXPECT_EQ(second->hShader, 5);
    EXPECT_EQ(second->fogIndex, 0);
    EXPECT_EQ(second->verts[0].xyz[0], 4);
    EXPECT_EQ(second->verts[3].modulate[0], 7);
}

// The result 0 means that not all were added, not that none were: two of the three polygons stay
// in the frame.
TEST_F(Scene, APolygonBatchThatOverflowsKeepsWhatFitted) {
    tr.maxPolys = 2;
    std::vector<polyVert_t> v = Fan(3, 3);
    PrintCapture capture;
    EXPECT_EQ(re->AddPolyToScene(5, 3, v.data(), 3), 0);
    EXPECT_EQ(rsc.counters.numPolys, 2);
    EXPECT_NE(capture.text().find("WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached"),
              std::string::npos);

    // the vertex limit is checked before a polygon is taken
    R_ToggleSmpFrame();
    tr.maxPolys = savedPolys;
    // Two triangles use 6 of the 7 vertices; the third would need 9 and is refused whole, leaving
    // no partly copied corners in the count.
    tr.maxPolyVerts = 7;
    EXPECT_EQ(re->AddPolyToScene(5, 3, v.data(), 3), 0);
    EXPECT_EQ(rsc.counters.numPolys, 2);
    EXPECT_EQ(rsc.counters.numPolyVerts, 6);
}

TEST_F(Scene, PolygonsNeedAShaderAndThreeCorners) {
    std::vector<polyVert_t> v = Fan(1, 4);
    EXPECT_EQ(re->AddPolyToScene(0, 4, v.data(), 1), 0);
    // Negative counts matter because they would lower a sum compared with the limit and so pass
    // it, then run the vertex counter backwards.
    for (int count : {2, 1, 0, -1, -100000}) {
        PrintCapture capture;
        EXPECT_EQ(re->AddPolyToScene(5, count, v.data(), 1), 0) << count;
        EXPECT_NE(capture.text().find("WARNING: RE_AddPolyToScene"), std::string::npos) << count;
    }
    EXPECT_EQ(rsc.counters.numPolys, 0);
    EXPECT_EQ(rsc.counters.numPolyVerts, 0);
}

TEST_F(Scene, ThatBoardGetsAWhiteFirstCorner) {
    std::vector<polyVert_t> v = Fan(1, 3);
    // Fan gives corner 0 a modulate of 0, so 255 can only come from this hardware type's rule;
    // corner 1 keeps its 1.
    glConfig.hardwareType = 3;
    re->AddPolyToScene(5, 3, v.data(), 1);
    glConfig.hardwareType = 0;
    srfPoly_t *p = (srfPoly_t *)backEndData[tr.smpFrame]->polys;
    EXPECT_EQ(p->verts[0].modulate[0], 255);
    EXPECT_EQ(p->verts[0].modulate[3], 255);
    EXPECT_EQ(p->verts[1].modulate[0], 1);
}

TEST_F(Scene, NothingIsAddedWhileTheRendererIsNotRegistered) {
    tr.registered = qfalse;
    refEntity_t e = Entity(1);
    vec3_t at = {0, 0, 0};
    std::vector<polyVert_t> v = Fan(1, 3);
    re->AddRefEntityToScene(&e);
    re->AddLightToScene(at, 10, 1, 1, 1, 0);
    EXPECT_EQ(re->AddPolyToScene(5, 3, v.data(), 1), 0);
    tr.registered = qtrue;
    // One sum is enough: counters that start at zero and only grow add up to 0 only if none moved.
    EXPECT_EQ(rsc.counters.numEntities + rsc.counters.numDlights + rsc.counters.numPolys, 0);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

using DebugPolygon = RecordingRenderer;

// Colour 5 is binary 101, which turns the first and third channels on and gives (1, 0, 1). The
// four corners are sent twice, once for the fill and once for the outline, hence 8 vertices in 2
// glBegin calls.
TEST_F(DebugPolygon, FillsInItsColourThenOutlinesInWhite) {
    float points[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    R_DebugSurfacePolygon(5, 4, &points[0][0]);
    std::vector<std::vector<double>> colours;
    for (const GLCall &c : glRecord.calls)
        if (c.name == "glColor3f") colours.push_back(c.args);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0], (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(colours[1], (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(glRecord.Count("glBegin"), 2);
    EXPECT_EQ(glRecord.Count("glVertex3fv"), 8);
    EXPECT_EQ(glRecord.Count("glPolygonMode"), 1);

    // nothing to draw below three corners
    glRecord.Clear();
    R_DebugSurfacePolygon(1, 2, &points[0][0]);
    EXPECT_EQ(glRecord.Count("glBegin"), 0);
}

}  // namespace
}  // namespace tw
