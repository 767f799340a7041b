// The client program with its sound system, run for real in a scratch base
// folder: start-up through the program's output stand-in, "play", "s_list"
// and "s_info" from the command line, and the ways start-up can decline.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/test_support.h"

namespace {

class SoundProgram : public testing::Test {
protected:
    void SetUp() override { dir.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n"); }
    void Sox(const std::string &rel, const std::string &format) {
        std::string path = dir.file(std::string(BASEGAME) + "/" + rel);
        // The tone lasts half a second, so the rate decides the sample count: 22050 Hz in mono
        // gives 11025 samples.
        std::string cmd = "mkdir -p \"$(dirname '" + path + "')\" && sox -q " + format + " '" + path + "' synth 0.5 sine 440";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    tw::RunResult Run(const std::vector<std::string> &args) {
        std::vector<std::string> full = {"+set", "fs_basepath", dir.path(), "+set", "developer", "1"};
        full.insert(full.end(), args.begin(), args.end());
        // The quit goes last, after the caller's commands, so the program ends by itself with code
        // 0 and does not run into the time limit.
        full.push_back("+quit");
        auto r = tw::RunProgram(TARNWHEEL_PATH, full, dir.path(), "", 20000);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r;
    }
    tw::TempDir dir;
};

void ExpectAll(const std::string &text, const std::vector<std::string> &parts) {
    for (const auto &p : parts) EXPECT_NE(text.find(p), std::string::npos) << "missing \"" << p << "\" in\n" << text;
}

TEST_F(SoundProgram, PlaysAToneAndListsIt) {
    Sox("test/tone440.wav", "-n -r 22050 -c 1 -b 16");
    auto r = Run({"+s_info", "+play", "test/tone440", "+s_list"});
    // The 11025 in the s_list line and in the total is the tone's 0.5 s at 22050 Hz. With equal
    // totals, nothing else is resident.
    ExpectAll(r.output, {"\n------- sound initialization -------\n", "Sound memory manager started\n",
                         "    1 stereo\n", "32768 samples\n", "   16 samplebits\n", "22050 speed\n",
                         "No background file.\n", " 11025[16bit] : test/tone440.wav[resident ]\n",
                         "Total resident: 11025\n", " bytes free sound buffer memory, "});
    // A failed load would fall back to the default sound and the program would still exit with 0,
    // so the warning's absence is checked too.
    EXPECT_EQ(r.output.find("could not find test/tone440.wav"), std::string::npos) << r.output;
}

TEST_F(SoundProgram, AStereoFileIsRefused) {
    Sox("test/both.wav", "-n -r 22050 -c 2 -b 16");
    auto r = Run({"+play", "test/both"});
    ExpectAll(r.output, {"test/both.wav is a stereo wav file\n",
                         "^3WARNING: could not find test/both.wav - using default\n"});
}

TEST_F(SoundProgram, InitSoundZeroDoesNotStart) {
    auto r = Run({"+set", "s_initsound", "0", "+s_info"});
    // The command line's sets come before start-up, its commands after.
    ExpectAll(r.output, {"\n------- sound initialization -------\nnot initializing.\n"
                         "------------------------------------\n"});
    EXPECT_EQ(r.output.find("Sound memory manager started"), std::string::npos) << r.output;
    // With sound declined, s_info is not registered as a command, so the command line's use of it
    // must be reported as unknown.
    EXPECT_NE(r.output.find("Unknown command \"s_info"), std::string::npos) << r.output;
}

}  // namespace
