// Stub notices: their text, on the standard output, with the source named
// from "code/" on whatever folder the build ran in.
#include <string>

#include "core/common.h"
#include "support/test_support.h"

namespace {

struct NoticeCase {
    const char *source;
    const char *shown;
};

TEST(StubNotices, NameTheSourceFromTheCodeFolderOn) {
    const NoticeCase cases[] = {
        {"/home/builder/tarnwheel/code/client/snd_standin.cpp", "code/client/snd_standin.cpp"},
        {"code/client/snd_standin.cpp", "code/client/snd_standin.cpp"},
        {"./code/core/x.cpp", "code/core/x.cpp"},
        {"/a/code/b/code/c.cpp", "code/b/code/c.cpp"},  // the first code folder is the tree's
        {"code\\win32\\win_main", "code\\win32\\win_main"},
        {"elsewhere/file.cpp", "elsewhere/file.cpp"},
        {"/src/mycode/file.cpp", "/src/mycode/file.cpp"},  // only a whole folder named code
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        Com_StubNotice("not implemented", c.source, 42);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("STUB: not implemented in ") + c.shown + " line 42.\n")
            << c.source;
    }
}

TEST(StubNotices, TheFunctionFormNamesTheCallerAndThisFile) {
    testing::internal::CaptureStdout();
    const int line = __LINE__ + 1;
    COM_STUB_FUNCTION_NOTICE();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("STUB: function TestBody in ") +
                                                          Com_RelativeSourceName(__FILE__) + " line " +
                                                          std::to_string(line) + ".\n");
}

}  // namespace
