// The sound calls the client program answers before its sound system runs:
// the stub notice of S_IsSoundPlaying names the source inside the tree.
#include <regex>
#include <string>

#include "client/sound/sound.h"
#include "support/test_support.h"

TEST(SoundStandin, IsSoundPlayingPrintsTheStubNoticeAndAnswersNo) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(S_IsSoundPlaying(3, "sound/weapons/fire.wav"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex("STUB: function S_IsSoundPlaying in code/client/snd_standin\\.cpp line [0-9]+\\.\n")))
        << out;
}
