// The client program playing a cinematic from its command line on SDL's
// offscreen video and disk audio drivers: screenshots during the video
// match ffmpeg's decode of the same file in order, the sound written is
// the file's tone, and at the end the client is back to disconnected and
// runs nextmap.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "support/test_support.h"

namespace {

using tw::Shell;

// One run of the program on a fresh file of `channels` audio channels.
void PlayAndCheck(int channels) {
    tw::TempDir dir;
    std::string base = std::string(BASEGAME) + "/";
    dir.write(base + "default.cfg", "// defaults\n");
    dir.write(base + "video/.keep", "");
    // A disconnected client with no menu up stops every sound at its next
    // frame, which would cut the last frame's sound when the video ends: the
    // map that follows puts the main menu up first (the UI needs its fonts).
    tw::WriteUIFonts(dir);
    dir.write(base + "ui/main.urc", "menu main 640 480 NONE 0\nend.\n");
    int status = 0;
    std::string roq = dir.file(base + "video/t.roq");
    std::string out = Shell("/usr/bin/ffmpeg -v error -y -nostdin -f lavfi -i testsrc=size=256x256:rate=30 -f lavfi -i "
                            "sine=frequency=440:sample_rate=22050 -t 2 -c:v roqvideo -c:a roq_dpcm -ac " +
                                std::to_string(channels) + " '" +
                                roq + "'",
                            &status);
    ASSERT_EQ(status, 0) << out;
    std::string frames = dir.file("frames.rgb");
    out = Shell("/usr/bin/ffmpeg -v error -y -nostdin -i '" + roq + "' -f rawvideo -pix_fmt rgb24 '" + frames + "'",
                &status);
    ASSERT_EQ(status, 0) << out;

    // Shots 0.4 s apart (a wait above 1 counts milliseconds; the first
    // frames' lengths hold the start-up), then the end.
    dir.write(base + "shots.cfg",
              "wait\nwait\nwait 500\nscreenshot s1\nwait 400\nscreenshot s2\nwait 400\nscreenshot s3\n");
    // The last video frame's sound is still queued when the video ends.
    dir.write(base + "after.cfg", "pushmenu main\necho nextmap-ran\nwait 1000\nquit\n");
    std::string raw = dir.file("out.raw");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    auto r = tw::RunProgram(TARNWHEEL_PATH,
                            {"+set", "fs_basepath", dir.path(), "+set", "com_maxfps", "50", "+set", "developer", "1",
                             "+set", "nextmap", "exec after.cfg", "+cinematic", "t.roq", "+exec", "shots.cfg"},
                            dir.path(), "", 30000);
    ASSERT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char *line : {"CL_PlayCinematic_f\n", "trFMV::play(), playing video/t.roq\n", "finished cinematic\n",
                             "nextmap-ran"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    EXPECT_LT(r.output.find("finished cinematic\n"), r.output.find("nextmap-ran"));

    std::string shots;
    for (const char *s : {"s1", "s2", "s3"}) shots += " '" + dir.file(base + "screenshots/" + s + ".tga") + "'";
    out = Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/cinematic_check.py '" + frames +
                    "' 256 256" + shots,
                &status);
    EXPECT_EQ(status, 0) << out;

    // The whole tone, at its pitch; the mono file's sound lasts as long as
    // its two seconds of video.
    out = Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/e2e/cinematic_sound_check.py '" + raw + "'" +
                    (channels == 1 ? " 2.0" : ""),
                &status);
    EXPECT_EQ(status, 0) << out;
}

// One run per channel count: each plays two seconds of video through the
// real program, which is slow under the sanitizers.
class CinematicProgram : public ::testing::TestWithParam<int> {};

TEST_P(CinematicProgram, PlaysFullScreenThenRunsNextmap) { PlayAndCheck(GetParam()); }

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, CinematicProgram, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 1 ? std::string("Mono") : std::string("Stereo");
                         });

}  // namespace
