// The shipped sample map as the real renderer draws it (Mesa's llvmpipe
// through rview): pictures from known cameras against the ones
// tests/renderer/sample_picture.py works out from the map generator's
// description alone, and the map loading without complaint.
#include <sstream>

#include "core/files.h"
#include "renderer_harness.h"
#include "support/test_support.h"

namespace tw {
namespace {

// The build's generated sample data: the map, its images, sky script and box.
void CopySampleData(const TempDir &dir) {
    CopyBuiltGame(dir, {"maps/sample.bsp", "textures/sample", "scripts/sample.shader", "env"});
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
}

RunResult DrawSample(const TempDir &dir, const std::vector<std::string> &camera, bool door) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::vector<std::string> args = {"-map", "maps/sample.bsp", "-camera"};
    args.insert(args.end(), camera.begin(), camera.end());
    if (door) args.insert(args.end(), {"-model", "*1", "0", "0", "0"});
    args.insert(args.end(), {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(), "+set",
                             "r_ignorehwgamma", "1", "+set", "rv_frames", "3", "+screenshot", "+quit"});
    return RunProgram(RVIEW_PATH, args, dir.path(), "", 60000);
}

TEST(SampleMap, LoadsWithItsLightGridAndNoWarning) {
    TempDir dir;
    CopySampleData(dir);
    RunResult r = DrawSample(dir, {"128", "128", "64", "0", "0"}, false);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("light grid mismatch"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("couldn't find"), std::string::npos) << r.output;
}

// Cameras a player could stand at: room A toward the closed door under the
// vault, room B's corner up at its sky, and the doorway back into room A.
TEST(SampleMap, PicturesFromKnownCamerasMatchTheModel) {
    const struct {
        const char *name;
        std::vector<std::string> camera;
        bool door;
    } cases[] = {
        {"room A toward the door", {"24", "128", "80", "-15", "0"}, true},
        {"room B up at the sky", {"520", "24", "60", "-35", "135"}, false},
        {"the doorway back into room A", {"272", "128", "64", "-10", "180"}, false},
        {"room A's corner along the vault", {"16", "16", "40", "-25", "45"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CopySampleData(dir);
        RunResult r = DrawSample(dir, c.camera, c.door);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> model = {std::string(TEST_SOURCE_DIR) + "/renderer/sample_picture.py",
                                          SAMPLE_DESCRIPTION};
        model.insert(model.end(), c.camera.begin(), c.camera.end());
        model.insert(model.end(), {c.door ? "door" : "nodoor", dir.file(std::string(BASEGAME) + "/screenshots/shot0000.tga"),
                                   dir.file("expected.png")});
        RunResult m = RunProgram(SYSTEM_PYTHON, model, "", "", 60000);
        ASSERT_EQ(m.exitCode, 0) << m.output;
        std::istringstream in(m.output);
        long within = 0, total = 0;
        in >> within >> total;
        ASSERT_EQ(total, 640 * 480) << m.output;
        EXPECT_GE(within * 100, total * 95) << within << " of " << total << " pixels within tolerance";
    }
}

}  // namespace
}  // namespace tw
