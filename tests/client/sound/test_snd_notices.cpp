// The sound calls this engine answers only with the stub notice: the notice
// of S_IsSoundPlaying names its source inside the tree.
#include <regex>
#include <string>

#include "client/sound/sound.h"
#include "support/test_support.h"

TEST(SoundNotices, IsSoundPlayingPrintsTheStubNoticeAndAnswersNo) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(S_IsSoundPlaying(3, "sound/weapons/fire.wav"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(
        out, std::regex("STUB: function S_IsSoundPlaying in code/client/sound/snd_notices\\.cpp line [0-9]+\\.\n")))
        << out;
}
