// The client program's sound heard through SDL's disk audio driver: what it
// plays is written to a file (s16le, stereo, 22050 Hz), checked against the
// sound that was played by a numpy reader and sox.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/test_support.h"

namespace {

class SoundOutput : public testing::Test {
protected:
    void SetUp() override {
        base = std::string(BASEGAME) + "/";
        dir.write(base + "default.cfg", "// defaults\n");
        // A disconnected client without a menu up stops every sound at its
        // next frame: the main menu is put up first (see Run). The first
        // frames draw it for the first time, long enough for the mixer to
        // pass a track queued before them, so the sound starts after them.
        tw::WriteUIFonts(dir);
        dir.write(base + "ui/main.urc", "menu main 640 480 NONE 0\nend.\n");
        // Time for the sound to play out: "wait 1500" holds the rest of the
        // script 1.5 s, counted from the third frame (the first one's
        // length is the whole start-up).
        dir.write(base + "hold.cfg", "wait\nwait\nwait 1500\nquit\n");
        raw = dir.file("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    }
    void Sox(const std::string &rel, const std::string &args) {
        std::string path = dir.file(base + rel);
        std::string cmd = "mkdir -p \"$(dirname '" + path + "')\" && sox -q -n -r 22050 -c 1 -b 16 '" + path + "' " + args;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    }
    tw::RunResult Run(const std::vector<std::string> &args) {
        std::vector<std::string> full = {"+set", "fs_basepath", dir.path(), "+set", "com_maxfps", "50",
                                         "+pushmenu", "main", "+wait", "+wait"};
        full.insert(full.end(), args.begin(), args.end());
        full.insert(full.end(), {"+exec", "hold.cfg"});
        auto r = tw::RunProgram(TARNWHEEL_PATH, full, dir.path(), "", 30000);
        EXPECT_FALSE(r.timedOut) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r;
    }
    // Runs a checker of this folder; its output is returned, its exit code
    // must be 0.
    std::string Check(const std::string &args, const char *script = "sound_check.py") {
        std::string cmd = std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/" + script + " " + args + " 2>&1";
        std::string out;
        FILE *p = popen(cmd.c_str(), "r");
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << cmd << "\n" << out;
        return out;
    }
    tw::TempDir dir;
    std::string base, raw;
};

// "play" at the default volume: channel volume 127, master 0.8 x 255 = 204.
const double kPlayScale = 204.0 * 127.0 / 65536.0;

std::string Scale(double s) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.17g", s);
    return buf;
}

TEST_F(SoundOutput, PlayWritesTheSoundToTheDevice) {
    struct Tone {
        const char *name, *sox;
    } tones[] = {
        {"sine", "synth 0.3 sine 600 vol 0.5"},
        {"square", "synth 0.1 square 150 vol 0.9"},
    };
    for (const auto &t : tones) {
        SCOPED_TRACE(t.name);
        std::string rel = std::string("test/") + t.name + ".wav";
        Sox(rel, t.sox);
        Run({"+play", std::string("test/") + t.name});
        std::string out = Check("'" + raw + "' '" + dir.file(base + rel) + "' " + Scale(kPlayScale));
        EXPECT_NE(out.find("onset "), std::string::npos) << out;
    }
}

// The background track is mixed at s_musicvolume (0.25 by default) smoothed
// towards two thirds of it: 42/256 of the file's samples; s_volume does not
// apply to it.
TEST_F(SoundOutput, MusicPlaysTheIntroThenLoops) {
    Sox("m/intro.wav", "synth 0.3 sine 500 vol 0.5");
    Sox("m/loop.wav", "synth 0.2 sine 800 vol 0.5");
    Run({"+set", "s_volume", "0.3", "+music", "m/intro", "m/loop"});
    int peak = (int)(0.5 * 32767 + 0.5);
    std::string out = Check("'" + raw + "' 500 800 " + std::to_string(peak), "music_check.py");
    EXPECT_NE(out.find("settled peak"), std::string::npos) << out;
}

TEST_F(SoundOutput, MusicWithOneNamePlaysOnce) {
    Sox("m/one.wav", "synth 0.3 sine 500 vol 0.5");
    Run({"+music", "m/one"});
    Check("'" + raw + "' 500 0 16384", "music_check.py");
}

TEST_F(SoundOutput, ASlowMonoTrackPlaysAndTheClientGoesOn) {
    std::string path = dir.file(base + "m/slow.wav");
    std::string cmd = "mkdir -p '" + dir.file(base + "m") + "' && sox -q -n -r 11025 -c 1 -b 16 '" + path +
                      "' synth 0.5 sine 400 vol 0.5";
    ASSERT_EQ(system(cmd.c_str()), 0);
    auto r = Run({"+music", "m/slow", "m/slow", "+echo", "still-running"});
    EXPECT_NE(r.output.find("^3WARNING: music file m/slow.wav is not 22k stereo\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("still-running"), std::string::npos) << r.output;
    std::string out = Check("'" + raw + "' 400 400 16384", "music_check.py");
    EXPECT_NE(out.find("settled peak"), std::string::npos) << out;
}

// The test sound replaces the mix with sin(t x 0.1) x 20000: 22050 x 0.1 /
// 2 pi = 350.9 Hz on both channels.
TEST_F(SoundOutput, TheTestSoundIsASine) {
    Run({"+set", "s_testsound", "1"});
    std::string out = Check("'" + raw + "' 350.9 20000", "tone_check.py");
    EXPECT_NE(out.find("peak "), std::string::npos) << out;
}

TEST_F(SoundOutput, SilenceWithoutAnything) {
    Run({});
    std::string cmd = "sox -t raw -r 22050 -e signed -b 16 -c 2 '" + raw + "' -n stat 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    size_t at = out.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(atof(out.c_str() + at + 18), 0.0) << out;
    at = out.find("Length (seconds):");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_GT(atof(out.c_str() + at + 17), 0.5) << "the device played " << out;
}

}  // namespace
