// The client program's own start-up and shutdown, with its key file in the
// home folder: what a player's run prints, and the guid Python's hashlib
// computes from the same key.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/files.h"
#include "support/test_support.h"

namespace {

using tw::PythonMd5;

tw::RunResult RunClient(const tw::TempDir &dir, std::vector<std::string> args) {
    dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    std::vector<std::string> full = {"+set", "fs_basepath", dir.path(), "+set", "fs_homepath", dir.path(),
                                     "+set", "net_ip",      "127.0.0.1"};
    full.insert(full.end(), args.begin(), args.end());
    return tw::RunProgram(TARNWHEEL_PATH, full, dir.path(), "", 30000);
}

TEST(ClientProgram, StartsAndShutsDownInOrder) {
    tw::TempDir dir;
    auto r = RunClient(dir, {"+quit"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const char *steps[] = {"----- Client Initialization -----\n", "----- Initializing Renderer ----\n",
                           "------- sound initialization -------\n", "----- Client Initialization Complete ----- ",
                           "----- CL_Shutdown -----\n", "RE_Shutdown( 1 )\n", "-----------------------\n"};
    size_t at = 0;
    for (const char *step : steps) {
        size_t found = r.output.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << r.output;
        at = found;
    }
}

TEST(ClientProgram, TheGuidComesFromTheKeyInTheHomeFolder) {
    tw::TempDir dir;
    std::string key;
    for (int i = 0; i < 2048; i++) key.push_back((char)((i * 7919 + 13) >> 3));
    dir.write("zkey", key);
    auto r = RunClient(dir, {"+cl_guid", "+quit"});
    std::string expected = "\"cl_guid\" is:\"" + PythonMd5(dir.file("zkey")) + "\"";
    EXPECT_NE(r.output.find(expected), std::string::npos) << expected << "\n" << r.output;

    dir.write("zkey", key + "x");  // one byte too many: no guid
    r = RunClient(dir, {"+cl_guid", "+quit"});
    EXPECT_NE(r.output.find("\"cl_guid\" is:\"\"\n"), std::string::npos) << r.output;
}

// Bindings given on the command line, written by "writeconfig" and read
// back by a second run through its command buffer.
TEST(ClientProgram, WriteconfigKeepsTheBindingsForTheNextRun) {
    tw::TempDir dir;
    auto r = RunClient(dir, {"+bind", "F1", "echo", "f1", "+bind", "0x82", "weapprev", "+bind", "MWHEELUP", "weapnext",
                             "+writeconfig", "keys.cfg", "+quit"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string written = dir.read(std::string(BASEGAME) + "/configs/keys.cfg");
    EXPECT_NE(written.find("unbindall\nbind 0x82 \"weapprev\"\nbind F1 \"echo f1\"\nbind MWHEELUP \"weapnext\"\n"),
              std::string::npos)
        << written;
    r = RunClient(dir, {"+exec", "configs/keys.cfg", "+bindlist", "+quit"});
    EXPECT_NE(r.output.find("0x82 \"weapprev\"\nF1 \"echo f1\"\nMWHEELUP \"weapnext\"\n"), std::string::npos)
        << r.output;
}

}  // namespace

// A player's start in a window on the offscreen driver: the GL start-up in
// its order, down to the extensions, and "gfxinfo" naming Mesa's software
// driver.
TEST(ClientProgram, TheGameWindowStartsOnMesaAndGfxinfoNamesTheDriver) {
    tw::TempDir dir;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto r = RunClient(dir, {"+set", "r_fullscreen", "0", "+set", "r_mode", "3", "+gfxinfo", "+quit"});
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const char *lines[] = {"Initializing OpenGL subsystem\n",
                           "...initializing QGL\n",
                           "...setting mode 3:",
                           "...GLW_ChoosePFD(",
                           "...hardware acceleration found\n",
                           "Initializing OpenGL extensions\n",
                           "...using GL_ARB_multitexture\n",
                           "...using GL_EXT_compiled_vertex_array\n",
                           "GL_RENDERER: "};
    size_t at = 0;
    for (const char *line : lines) {
        size_t found = r.output.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.output;
        at = found;
    }
    EXPECT_NE(r.output.substr(at, r.output.find('\n', at) - at).find("llvmpipe"), std::string::npos) << r.output;
}
