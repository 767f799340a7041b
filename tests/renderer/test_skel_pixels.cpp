// A skeletal cube drawn on a real GL window in a scene without a world: it
// covers the rectangle tests/renderer/skin_model.py projects for its near
// face, in the colour the default entity lighting gives, whether the
// shader takes the vertex-lit fast path or the generic one.
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "animgen/animgen.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "ref_harness.h"
#include "renderer/models.h"
#include "renderer/shader.h"
#include "renderer_harness.h"
#include "tiki/skeletor.h"
#include "tiki/tiki.h"

namespace tw {
namespace {

const std::string kGenerator = std::string(TEST_SOURCE_DIR) + "/../tools/skelgen/skelgen.py";

// Every matrix in the frame is filled, whatever the entity or model, so the cube keeps the shape
// the mesh file gives it and only the scale and the entity's origin decide where it lands on
// screen.
void IdentityPose(dtiki_s *, int, SkelPoseFrame *out) {
    for (SkelMat3x4 &m : out->bones) SkelMat_Identity(&m);
}
float FixedRadius(dtiki_s *, int, float) { return 30; }

// The parameter is the text of r_ignoreFastPath. BeforeStart writes the mesh, animation, texture
// and tik into the game directory, then the test body registers the model, draws it and compares
// the window with the Python prediction.
class SkelPixels : public GLRenderer, public ::testing::WithParamInterface<const char *> {
protected:
    // A failed ASSERT here returns from this function only, before the remaining files are written
    // and the cvars set.
    void BeforeStart() override {
        const std::string game = dir.path() + "/" + BASEGAME;
        const std::string command = std::string(SYSTEM_PYTHON) + " " + kGenerator + " --renderer " + game;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        dir.write(std::string(BASEGAME) + "/models/a/idle.skc",
                  animgen::WriteV14(animgen::Make({"Bip01 rot", "Bip01 pos"}, 3, true)));
        dir.write(std::string(BASEGAME) + "/models/textures/w.tga", GreyTga(0xff));
        dir.write(std::string(BASEGAME) + "/models/cube.tik",
                  "TIKI\nsetup\n{\npath models\nskelmodel cube.skd\nscale 2\nsurface cube shader textures/w.tga\n}\n"
                  "animations\n{\nidle a/idle.skc\n}\n");
        // The test compares the outside pixels with one corner pixel, so it needs a background of
        // a single colour.
        Cvar_Set("r_clear", "1");
        Cvar_Set("r_ignoreFastPath", GetParam());
    }
    // The cvar goes back to "1" whichever parameter ran.
    void TearDown() override {
        RE_FreeModels();
        TIKI_FreeSkeletorCache();
        TIKI_FreeAll();
        TIKI_FinishLoad();
        Cvar_Set("r_ignoreFastPath", "1");
        GLRenderer::TearDown();
    }
};

TEST_P(SkelPixels, ALitCubeCoversItsProjectedRectangle) {
    TIKI_InitSkeletorCache();
    ri.TIKI_GetFrame = IdentityPose;
    ri.TIKI_GetRadius = FixedRadius;
    ri.SetPose = nullptr;
    const qhandle_t h = re->RegisterTransientModel("models/cube.tik");
    ASSERT_GT(h, 0);
    dtiki_s *tiki = re->GetModelTiki(h);
    const shader_t *sh = R_GetShaderByHandle(TIKI_SurfaceShaderHandle(tiki, 0, 0));
    // The tik's path and the shader line join to this name with the extension dropped, so a match
    // shows that the surface took the white texture.
    ASSERT_STREQ(sh->name, "models/textures/w");

    refEntity_t e;
    memset(&e, 0, sizeof(e));
    e.reType = RT_MODEL;
    e.hModel = h;
    e.tiki = tiki;
    e.entityNumber = 0;
    e.scale = 1;
    // This distance must agree with the "128" handed to skin_model.py below.
    e.origin[0] = 128;
    for (int k = 0; k < 3; k++) e.axis[k][k] = 1;
    memset(e.shaderRGBA, 255, 4);
    // a first frame leaves the batch's colours as the scene's last batch
    // did; the second must not depend on them
    for (int frame = 0; frame < 2; frame++) {
        Frame([&] {
            re->ClearScene();
            re->AddRefEntityToScene(&e);
            const refdef_t fd = RH_NoWorldView(vec3_origin, 1000);
            re->RenderScene(&fd);
        });
    }
    const std::vector<unsigned char> screen = ReadScreen();

    // The predicted colour depends on the renderer's own identityLight, so the running value is
    // passed on rather than a constant.
    RunResult r = RunProgram(SYSTEM_PYTHON,
                             {std::string(TEST_SOURCE_DIR) + "/renderer/skin_model.py", "lit-cube", "128", "16",
                              std::to_string(tr.identityLight)},
                             "", "", 60000);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream out(r.output);
    double x0, y0, x1, y1;
    int colour;
    out >> x0 >> y0 >> x1 >> y1 >> colour;

    // The top-left pixel of the buffer stands for the background, so the projected rectangle must
    // not reach it.
    const unsigned char *corner = &screen[0];
    int inside = 0, wrongInside = 0, wrongOutside = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const unsigned char *p = &screen[((size_t)y * 640 + x) * 3];
            // Pixels are tested at their centres: with x0 at 200, column 202 (centre 202.5) is the
            // first to count as inside, and column 197 (centre 197.5) the last to count as
            // outside.
            const double px = x + 0.5, py = y + 0.5;
            // pixels within 1.5 of an edge are left to the rasteriser
            if (px > x0 + 1.5 && px < x1 - 1.5 && py > y0 + 1.5 && py < y1 - 1.5) {
                inside++;
                if (abs(p[0] - colour) > 2 || abs(p[1] - colour) > 2 || abs(p[2] - colour) > 2) wrongInside++;
            } else if (px < x0 - 1.5 || px > x1 + 1.5 || py < y0 - 1.5 || py > y1 + 1.5) {
                if (memcmp(p, corner, 3)) wrongOutside++;
            }
        }
    // An empty or tiny rectangle would leave wrongInside at 0 and pass unnoticed, so at least 6401
    // pixels must have been compared.
    EXPECT_GT(inside, 80 * 80);
    const unsigned char *centre = &screen[((size_t)240 * 640 + 320) * 3];
    EXPECT_EQ(wrongInside, 0) << "predicted " << colour << ", centre " << (int)centre[0] << " " << (int)centre[1] << " "
                              << (int)centre[2];
    EXPECT_EQ(wrongOutside, 0);
}

INSTANTIATE_TEST_SUITE_P(FastPathOffAndOn, SkelPixels, ::testing::Values("0", "1"));

}  // namespace
}  // namespace tw
