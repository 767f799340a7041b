// Rendering a scene into views over a recording GL table: what each view
// queues, the rules for entities, mirrors and portals (nested views, the
// recursion refusal, r_portalOnly, a mirror without its camera) and the
// debug-surface hook.
#include <cstring>

#include "core/cvar.h"
#include "core/files.h"
#include "renderer/scene.h"
#include "renderer/shader.h"
#include "renderer/surfaces.h"
#include "renderer/tessellation.h"
#include "renderer/views.h"
#include "renderer_harness.h"

namespace tw {
namespace {

// The mirror's blend of GL_ZERO and GL_ONE keeps the pixels already there, so the view drawn
// before it shows through. The flat shader culls neither side, which lets sprites and polygons use
// it from any direction. unsorted states no sort, so a test can damage the value after loading.
const char *kViewShaders =
    "mirror\n{\nportal\n{\nmap $whiteimage\nblendfunc GL_ZERO GL_ONE\n}\n}\n"
    "flat\n{\ncull none\n{\nmap $whiteimage\nrgbGen vertex\n}\n}\n"
    "window\n{\nportal\n{\nmap $whiteimage\nalphaGen portal 1024\n}\n}\n"
    "unsorted\n{\n{\nmap $whiteimage\n}\n}\n";

// A test builds a scene with Square, Camera and Sprite, calls Render, and reads the result back
// with Queued. Nothing here runs the queued commands; a test that wants the GL calls has to call
// R_SyncRenderThread itself. Entities get slot numbers in the order they are added, and several
// tests depend on that.
class ViewRender : public RecordingRenderer {
protected:
    void SetUp() override {
        RecordingRenderer::SetUp();
        Cvar_Set("developer", "1");  // the recursion warning is a developer print
        // The script has to be on disk before R_InitShaders, which is what picks it up.
        dir.write(std::string(BASEGAME) + "/scripts/views.shader", kViewShaders);
        R_InitShaders();
        rsc.worldLoaded = qfalse;
        // Switching frame data starts an empty command list, so Queued finds only the records of
        // the scene that follows.
        R_ToggleSmpFrame();
        re->ClearScene();
    }
    void TearDown() override {
        Cvar_Set("r_portalOnly", "0");
        Cvar_Set("r_debugSurface", "0");
        Cvar_Set("developer", "0");
        RecordingRenderer::TearDown();
    }
    // The identity axes look along +x with +y to the left and +z up. The vertical field of view
    // fits a 4:3 picture: tan(45) x 480 / 640 = 0.75, and twice the arc tangent of 0.75 is 73.74
    // degrees.
    static refdef_t View() {
        refdef_t fd{};
        fd.width = 640;
        fd.height = 480;
        fd.fov_x = 90;
        fd.fov_y = 73.74f;
        for (int k = 0; k < 3; k++) fd.viewaxis[k][k] = 1;
        fd.time = 2000;
        fd.rdflags = RDF_NOWORLDMODEL;
        return fd;
    }
    // A square at x with half size h in y and z; faces -x when `towards`
    // (the camera at the origin sees its front), +x otherwise.
    void Square(const char *shader, float x, float h, bool towards = true) {
        // Corners are (y, z) pairs, clockwise as seen from the origin: top left, top right, bottom
        // right, bottom left. Taking them backwards as 3 - i reverses the winding, which turns the
        // front to +x.
        float c[4][2] = {{h, h}, {-h, h}, {-h, -h}, {h, -h}};
        polyVert_t v[4]{};
        for (int i = 0; i < 4; i++) {
            int j = towards ? i : 3 - i;
            v[i].xyz[0] = x, v[i].xyz[1] = c[j][0], v[i].xyz[2] = c[j][1];
            memset(v[i].modulate, 255, 4);
        }
        // ASSERT leaves only this helper, not the test that called it; the failure is recorded and
        // the test goes on.
        ASSERT_EQ(re->AddPolyToScene(re->RegisterShader(shader), 4, v, 1), 1);
    }
    // The entity's origin ties it to a portal surface by its distance from that surface's plane,
    // and oldorigin is the point to look from. Equal values make a mirror, different ones a
    // portal.
    void Camera(float x, float ox) {
        refEntity_t e{};
        e.reType = RT_PORTALSURFACE;
        e.origin[0] = x;
        e.oldorigin[0] = ox;
        for (int k = 0; k < 3; k++) e.axis[k][k] = 1;
        re->AddRefEntityToScene(&e);
    }
    void Sprite(float x, int renderfx = 0) {
        refEntity_t e{};
        e.reType = RT_SPRITE;
        e.origin[0] = x;
        e.radius = 8;
        e.renderfx = renderfx;
        e.customShader = re->RegisterShader("flat");
        re->AddRefEntityToScene(&e);
    }
    // The draw-surface records queued so far, in order.
    static std::vector<drawSurfsCommand_t> Queued() {
        std::vector<drawSurfsCommand_t> out;
        const renderCommandList_t &list = backEndData[tr.smpFrame]->commands;
        // Records of other kinds have other sizes, so the walk stops at the first one instead of
        // stepping over it. The ids and records are copied out with memcpy because the list is a
        // plain byte buffer.
        for (int at = 0; at + (int)sizeof(int32_t) <= list.used;) {
            int32_t id;
            memcpy(&id, list.cmds + at, sizeof(id));
            if (id != RCMD_DRAW_SURFACES) break;
            drawSurfsCommand_t cmd;
            memcpy(&cmd, list.cmds + at, sizeof(cmd));
            out.push_back(cmd);
            at += (int)sizeof(cmd);
        }
        return out;
    }
    // Each surface begins with its type as a 32-bit integer, so reading through the surface
    // pointer gives the type.
    static int CountType(const drawSurfsCommand_t &cmd, int type) {
        int n = 0;
        for (int i = 0; i < cmd.numDrawSurfs; i++) n += *cmd.drawSurfs[i].surface == type;
        return n;
    }
    // RenderScene gets a fresh default view each time; tests that change the view call it
    // directly. The return value is what was printed meanwhile, such as the recursion warning.
    std::string Render() {
        PrintCapture capture;
        refdef_t fd = View();
        re->RenderScene(&fd);
        return capture.text();
    }
};

TEST_F(ViewRender, AZeroSizedViewAddsAndQueuesNothing) {
    Square("flat", 100, 10);
    Sprite(100);
    for (int c = 0; c < 2; c++) {
        refdef_t fd = View();
        (c ? fd.height : fd.width) = 0;
        // Taken before the call, since the refusal must also leave the view counter alone.
        const int views = R_ViewCount();
        re->RenderScene(&fd);
        EXPECT_EQ(R_NumDrawSurfs(), 0);
        EXPECT_EQ(R_ViewCount(), views);
        EXPECT_TRUE(Queued().empty());
    }
}

TEST_F(ViewRender, OneViewQueuesItsSortedSurfacesWithCopiesOfSceneAndCamera) {
    Square("flat", 100, 10);
    Sprite(100);
    Sprite(120, RF_THIRD_PERSON);  // only mirrors show it
    Camera(500, 500);              // a camera, never drawn
    refdef_t fd = View();
    fd.y = 30, fd.height = 400;
    const int views = R_ViewCount();
    re->RenderScene(&fd);
    // The counter moves by two for a single view, although only one record is queued below.
    EXPECT_EQ(R_ViewCount(), views + 2);
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    const drawSurfsCommand_t &cmd = q[0];
    ASSERT_EQ(cmd.numDrawSurfs, 2);
    EXPECT_EQ(CountType(cmd, SF_POLY), 1);
    EXPECT_EQ(CountType(cmd, SF_ENTITY), 1);
    EXPECT_LE(cmd.drawSurfs[0].sort, cmd.drawSurfs[1].sort);
    EXPECT_EQ(cmd.viewParms.zFar, 2048);  // no world
    // The refdef's y counts down from the top of the screen and the viewport's up from the bottom:
    // 480 - 430 = 50.
    EXPECT_EQ(cmd.viewParms.viewportY, 480 - (30 + 400));
    EXPECT_EQ(cmd.viewParms.viewportHeight, 400);
    EXPECT_FALSE(cmd.viewParms.isPortal);
    EXPECT_EQ(cmd.refdef.time, 2000);
    // All three entities are in the copied scene, the two that this view leaves out included.
    EXPECT_EQ(cmd.refdef.num_entities, 3);
    // the polygon is the world's, the sprite keeps its slot number
    int entity = -1;
    // Sorting decides which of the two surfaces comes first, so each is recognised by its type and
    // not by its position.
    for (int i = 0; i < 2; i++) {
        int e;
        R_DecomposeSortKey(cmd.drawSurfs[i].sort, nullptr, &e, nullptr, nullptr);
        if (*cmd.drawSurfs[i].surface == SF_POLY)
            EXPECT_EQ(e, REFENTITYNUM_WORLD);
        else
            entity = e;
    }
    EXPECT_EQ(entity, 0);
}

TEST_F(ViewRender, TheSecondSceneOfAFrameQueuesOnlyItsOwnSurfaces) {
    Sprite(100);
    Sprite(110);
    Render();
    re->ClearScene();
    Sprite(120);
    Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].numDrawSurfs, 2);
    EXPECT_EQ(q[1].numDrawSurfs, 1);
    // Both scenes share one surface array, and the second starts right after the first one's two
    // entries. Starting again at the front would overwrite surfaces that the first queued record
    // still points to.
    EXPECT_EQ(q[1].drawSurfs, q[0].drawSurfs + 2);
}

TEST_F(ViewRender, AMirrorWithItsCameraRendersTheMirroredViewFirst) {
    Square("mirror", 200, 150);
    Camera(230, 230);  // within 64 units of the plane, origin = oldorigin: a mirror
    Sprite(100, RF_FIRST_PERSON);
    Sprite(120, RF_THIRD_PERSON);
    Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    const viewParms_t &m = q[0].viewParms;
    EXPECT_TRUE(m.isPortal);
    EXPECT_TRUE(m.isMirror);
    // The eye at x = 0 is reflected in the plane x = 200: 2 x 200 - 0 = 400. Only the forward axis
    // turns round, so the view's handedness flips.
    EXPECT_NEAR(m.ori.origin[0], 400, 1e-3);
    EXPECT_NEAR(m.ori.axis[0][0], -1, 1e-5);
    EXPECT_NEAR(m.ori.axis[1][1], 1, 1e-5);
    EXPECT_NEAR(m.ori.axis[2][2], 1, 1e-5);
    EXPECT_NEAR(m.portalPlane.normal[0], -1, 1e-5);
    // With the normal along -x, points on the plane give -1 x 200 = -200.
    EXPECT_NEAR(m.portalPlane.dist, -200, 1e-3);
    EXPECT_NEAR(m.pvsOrigin[0], 230, 1e-5);
    // the mirror shows the third-person sprite and not the first-person one
    int e = -1;
    ASSERT_EQ(CountType(q[0], SF_ENTITY), 1);
    for (int i = 0; i < q[0].numDrawSurfs; i++)
        if (*q[0].drawSurfs[i].surface == SF_ENTITY) R_DecomposeSortKey(q[0].drawSurfs[i].sort, nullptr, &e, nullptr, nullptr);
    // The camera took slot 0 and the first-person sprite slot 1, which leaves slot 2 for the
    // third-person one.
    EXPECT_EQ(e, 2);
    EXPECT_FALSE(q[1].viewParms.isPortal);
    EXPECT_EQ(CountType(q[1], SF_POLY), 1);  // the mirror itself, drawn over by nothing
}

TEST_F(ViewRender, PortalOnlyQueuesJustTheNestedView) {
    Cvar_Set("r_portalOnly", "1");
    Square("mirror", 200, 150);
    Camera(200, 200);
    Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    // The mirror's view is queued as usual and the main view's own record is left out.
    ASSERT_EQ(q.size(), 1u);
    EXPECT_TRUE(q[0].viewParms.isMirror);
}

TEST_F(ViewRender, AMirrorWithoutACameraNearItsPlaneIsAPlainSurface) {
    Square("mirror", 200, 150);
    Camera(265, 265);  // 65 units off the plane
    std::string printed = Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FALSE(q[0].viewParms.isPortal);
    EXPECT_EQ(CountType(q[0], SF_POLY), 1);
    EXPECT_EQ(printed.find("recursive"), std::string::npos);
}

TEST_F(ViewRender, FacingMirrorsOpenOneViewAndRefuseTheSecondInside) {
    Square("mirror", 200, 150);
    Camera(200, 200);
    // This one stands behind the main camera and faces +x, so the reflected view, looking along -x
    // from x = 400, is the one that has it ahead.
    Square("mirror", -200, 150, false);
    Camera(-200, -200);
    std::string printed = Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_TRUE(q[0].viewParms.isMirror);
    EXPECT_FALSE(q[1].viewParms.isPortal);
    EXPECT_NE(printed.find("WARNING: recursive mirror/portal found\n"), std::string::npos) << printed;
    // the nested view still draws both mirrors, as plain surfaces
    EXPECT_EQ(CountType(q[0], SF_POLY), 2);
}

TEST_F(ViewRender, APortalLooksFromItsCameraPoint) {
    Square("window", 200, 150);
    Camera(200, 0);
    // Camera sets x only, so the sideways offset is written into the scene's own entity after it
    // was added.
    refEntity_t *cam = RE_GetRenderEntity(0);
    ASSERT_NE(cam, nullptr);
    cam->oldorigin[1] = 500;
    Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    const viewParms_t &p = q[0].viewParms;
    EXPECT_TRUE(p.isPortal);
    EXPECT_FALSE(p.isMirror);
    // 200 units in front of the portal, so 200 units behind its camera along
    // the camera's reversed forward axis
    EXPECT_NEAR(p.ori.origin[0], -200, 1e-3);
    EXPECT_NEAR(p.ori.origin[1], 500, 1e-3);
    EXPECT_NEAR(p.ori.origin[2], 0, 1e-3);
    // Visibility is taken from the camera entity's oldorigin, not from the eye worked out 200
    // units behind it.
    EXPECT_NEAR(p.pvsOrigin[1], 500, 1e-5);
}

// Whether a mirror can be skipped is judged from its own plane: the batch's
// normals are left over from whatever was drawn last.
TEST_F(ViewRender, AMirrorIsSkippedByItsPlaneAndItsPlaceNotByLeftoverNormals) {
    const struct {
        const char *name;
        float x;
        bool towards;
        bool opens;
    } cases[] = {
        {"facing the camera", 200, true, true},
        {"turned away", 200, false, false},
        {"behind the camera", -200, false, false},
    };
    for (const auto &c : cases) {
        R_ToggleSmpFrame();
        re->ClearScene();
        Square("mirror", c.x, 150, c.towards);
        // The camera lies on the plane in every case, so only the mirror's facing and place can
        // keep the view shut.
        Camera(c.x, c.x);
        // leftovers that point away from the camera
        for (int i = 0; i < SHADER_MAX_VERTEXES; i++) tess.normal[i][0] = 1, tess.normal[i][1] = tess.normal[i][2] = 0;
        Render();
        std::vector<drawSurfsCommand_t> q = Queued();
        EXPECT_EQ(q.size(), c.opens ? 2u : 1u) << c.name;
        // The size check above does not stop the test, and back() on an empty vector is undefined.
        if (!q.empty()) {
            EXPECT_FALSE(q.back().viewParms.isPortal) << c.name;
        }
    }
}

TEST_F(ViewRender, AShaderSortedAsBadAmongThePortalsIsADropError) {
    // no script can give sort 0 (it becomes opaque): a damaged record
    Square("unsorted", 200, 10);
    // Registering the name again gives the record that Square's polygon already uses, so the
    // damage reaches the queued surface.
    R_GetShaderByHandle(re->RegisterShader("unsorted"))->sort = SS_BAD;
    refdef_t fd = View();
    ExpectDrop([&] { re->RenderScene(&fd); }, "Shader 'unsorted'with sort == SS_BAD");
}

TEST_F(ViewRender, ABadModelIsDrawnWithTheDefaultShaderUnlessThirdPerson) {
    refEntity_t e{};
    e.reType = RT_MODEL;
    e.hModel = 0;
    for (int k = 0; k < 3; k++) e.axis[k][k] = 1;
    re->AddRefEntityToScene(&e);
    e.renderfx = RF_THIRD_PERSON;
    // The same local is changed and added twice, which works because the scene keeps its own copy
    // of each entity. Only the first is drawn, as this is not a mirror's view.
    re->AddRefEntityToScene(&e);
    Render();
    std::vector<drawSurfsCommand_t> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(q[0].numDrawSurfs, 1);
    int sorted;
    R_DecomposeSortKey(q[0].drawSurfs[0].sort, &sorted, nullptr, nullptr, nullptr);
    EXPECT_EQ(R_SortedShader(sorted), R_DefaultShader());
}

int debugSurfaceCalls;
void CountDebugSurface(void (*)(int, int, float *)) { debugSurfaceCalls++; }

TEST_F(ViewRender, EveryViewHandsTheDebugSurfaceToTheCollisionModelWhileAsked) {
    // The hook is shared by later tests. The checks in this body are all EXPECTs, so the restoring
    // line at the end is reached even when one fails.
    auto saved = ri.CM_DrawDebugSurface;
    ri.CM_DrawDebugSurface = CountDebugSurface;
    debugSurfaceCalls = 0;
    for (const char *on : {"0", "1"}) {
        Cvar_Set("r_debugSurface", on);
        R_ToggleSmpFrame();
        Square("mirror", 200, 150);
        Camera(200, 200);
        Render();
    }
    EXPECT_EQ(debugSurfaceCalls, 2);  // the mirror's view and the main one, while asked
    ri.CM_DrawDebugSurface = saved;
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

using ViewBackEnd = ViewRender;

TEST_F(ViewBackEnd, ABeamIsOneStripAndAFirstPersonEntityTakesTheDepthHack) {
    refEntity_t beam{};
    beam.reType = RT_BEAM;
    beam.origin[0] = beam.oldorigin[0] = 200;
    beam.origin[1] = -50, beam.oldorigin[1] = 50;
    beam.customShader = re->RegisterShader("flat");
    re->AddRefEntityToScene(&beam);
    Sprite(100, RF_FIRST_PERSON);
    Render();
    // Cleared after the front end has run, so the record holds only what executing the queued
    // commands calls.
    glRecord.Clear();
    R_SyncRenderThread();
    int strips = 0;
    std::vector<std::vector<double>> ranges;
    for (const GLCall &c : glRecord.calls) {
        if (c.name == "glBegin" && c.args[0] == GL_TRIANGLE_STRIP) strips++;
        if (c.name == "glDepthRange") ranges.push_back(c.args);
    }
    EXPECT_EQ(strips, 1);
    ASSERT_EQ(ranges.size(), 2u);  // hacked for the sprite, then back
    // Squeezing the depth range to 0 to 0.3 puts the sprite in front of most world depths. The
    // range must return to 1 or later surfaces would be squeezed as well.
    EXPECT_NEAR(ranges[0][1], 0.3, 1e-6);
    EXPECT_EQ(ranges[1][1], 1);
}

}  // namespace
}  // namespace tw
