// The sound calls this engine answers only with the stub notice: the notice
// of S_IsSoundPlaying names its source inside the tree.
#include <string>

#include "client/sound/sound.h"
#include "support/test_support.h"

TEST(SoundNotices, IsSoundPlayingPrintsTheStubNoticeAndAnswersNo) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(S_IsSoundPlaying(3, "sound/weapons/fire.wav"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string prefix = "STUB: function S_IsSoundPlaying in code/client/sound/snd_notices.cpp line ";
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << out;
    const std::string rest = out.substr(prefix.size());
    ASSERT_GE(rest.size(), 3u) << out;
    EXPECT_EQ(rest.find_first_not_of("0123456789"), rest.size() - 2) << out;
    EXPECT_EQ(rest.substr(rest.size() - 2), ".\n") << out;
}
