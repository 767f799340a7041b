// The client program capturing a demo it plays: "video cap" then
// "stopvideo" during `tarnwheel +demo`, checked by ffprobe (the streams
// and their counted frames against the counts the client printed) and by
// the strict RIFF walker. The demo is recorded first by the same program
// on the sample map; while demo playback or the client-game module that
// recording needs are missing, the test is skipped and says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "e2e/e2e_util.h"

namespace fs = std::filesystem;

namespace {

using tw::Shell;

TEST(CaptureProgram, VideoDuringDemoPlaybackIsAWellFormedAvi) {
    tw::ServerDir dir;
    const std::string base = std::string(BASEGAME) + "/";
    tw::CopyBuiltGame(dir, {"maps/sample.bsp", "gamex86_64.dll", "cgamex86_64.dll"});
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    auto run = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"+set", "fs_basepath", dir.path(),  "+set", "developer", "1",
                                         "+set", "net_ip",      "127.0.0.1", "+set", "net_port",  "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tw::RunProgram(TARNWHEEL_PATH, args, dir.path(), "", 30000);
    };

    tw::RunResult probe = run({"+demo", "none", "+quit"});
    if (probe.output.find("STUB: function CL_PlayDemo_f") != std::string::npos)
        GTEST_SKIP() << "demo playback is a seam (code/client/cl_later_standin.cpp) until the demos are built";

    dir.write(base + "rec.cfg", "wait 3000\nrecord capdemo\nwait 2000\nstoprecord\nquit\n");
    tw::RunResult rec = run({"+devmap", "sample", "+exec", "rec.cfg"});
    bool recorded = false;
    for (const auto &e : fs::recursive_directory_iterator(dir.path()))
        recorded |= e.path().filename().string().rfind("capdemo", 0) == 0;
    if (!recorded) GTEST_SKIP() << "no demo could be recorded on the sample map yet:\n" << rec.output;

    dir.write(base + "cap.cfg", "wait\nwait\nvideo cap\nwait 1000\nstopvideo\nquit\n");
    tw::RunResult play = run({"+set", "cl_aviFrameRate", "25", "+demo", "capdemo", "+exec", "cap.cfg"});
    ASSERT_FALSE(play.timedOut) << play.output;
    int video = -1, audio = -1;
    size_t at = play.output.find("Wrote ");
    ASSERT_NE(at, std::string::npos) << play.output;
    ASSERT_EQ(sscanf(play.output.c_str() + at, "Wrote %d:%d frames to videos/cap.avi", &video, &audio), 2)
        << play.output;

    const std::string avi = dir.file(base + "videos/cap.avi");
    EXPECT_FALSE(fs::exists(avi + ".index.dat"));
    int status = 0;
    std::string out = Shell(
        "/usr/bin/ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,width,height,sample_rate,channels,nb_read_frames -of compact '" +
            avi + "'",
        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("codec_name=mjpeg"), std::string::npos) << out;
    // ffprobe says N/A where it read no frame at all
    const std::string counted = video == 0 ? "nb_read_frames=N/A" : "nb_read_frames=" + std::to_string(video);
    EXPECT_NE(out.find("codec_name=mjpeg|width=640|height=480|" + counted), std::string::npos) << out;
    EXPECT_NE(out.find("codec_name=pcm_s16le|sample_rate=22050|channels=2"), std::string::npos) << out;
    out = Shell(std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/client/avi_check.py '" + avi +
                    "' video=" + std::to_string(video) + " audio=" + std::to_string(audio) + " streams=2",
                &status);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
