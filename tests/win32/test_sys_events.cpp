// The system event queue and the console input that feeds it: the ring's
// overflow, console lines typed on standard input, the empty event,
// producers on other threads and the wait until a time.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/sys.h"
#include "core/zone.h"
#include "support/test_support.h"
#include "win32/sys_console.h"

namespace {

// Replaces standard input with a pipe the test writes to.
class FakeStdin {
public:
    FakeStdin() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        writeEnd_ = fds[1];
        // The console reads the new pipe as a program starting on it would,
        // whatever an earlier test's input left (its end, a line unread).
        Sys_CreateConsole();
        while (Sys_ConsoleInput()) {
        }
    }
    ~FakeStdin() { Close(); }
    void Type(const std::string &text) {
        ssize_t n = write(writeEnd_, text.data(), text.size());
        EXPECT_EQ(n, (ssize_t)text.size());
    }
    void Close() {
        if (writeEnd_ >= 0) close(writeEnd_);
        writeEnd_ = -1;
    }
private:
    int writeEnd_ = -1;
};

// Takes events until the queue gives the empty one.
std::vector<sysEvent_t> Drain() {
    std::vector<sysEvent_t> out;
    for (;;) {
        sysEvent_t ev = Sys_GetEvent();
        if (ev.evType == SE_NONE) return out;
        out.push_back(ev);
    }
}

}  // namespace

/* ------------------------------------------------------------------ ring */

TEST(SysEventQueue, OverflowDropsTheOldestAndFreesItsPayload) {
    tw::InitCoreServices();
    size_t blocksBefore = Z_TagBlocks(TAG_GENERAL);
    std::string printed;
    {
        tw::PrintCapture cap;
        for (int i = 0; i < 257; i++) Sys_QueEvent(1000 + i, SE_KEY, i, 1, 4, Z_Malloc(4));
        printed = cap.text();
    }
    EXPECT_EQ(printed, "Sys_QueEvent: overflow\n");
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), blocksBefore + 256) << "the lost event's payload must be freed";

    std::vector<sysEvent_t> got = Drain();
    ASSERT_EQ(got.size(), 256u);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(got[i].evValue, i + 1);
        EXPECT_EQ(got[i].evTime, 1000 + i + 1);
        Z_Free(got[i].evPtr);
    }
    EXPECT_EQ(Z_TagBlocks(TAG_GENERAL), blocksBefore);
}

TEST(SysEventQueue, ZeroTimeIsStampedWithTheClock) {
    tw::InitCoreServices();
    int before = Sys_Milliseconds();
    usleep(30 * 1000);
    Sys_QueEvent(0, SE_CHAR, 'a', 0, 0, nullptr);
    Sys_QueEvent(77, SE_MOUSE, -3, 4, 0, nullptr);
    int after = Sys_Milliseconds();
    std::vector<sysEvent_t> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(got[0].evTime, before + 30);
    EXPECT_LE(got[0].evTime, after);
    EXPECT_EQ(got[0].evType, SE_CHAR);
    EXPECT_EQ(got[1].evTime, 77);
    EXPECT_EQ(got[1].evValue, -3);
    EXPECT_EQ(got[1].evValue2, 4);
}

TEST(SysEventQueue, EmptyQueueGivesNoneWithTheRawClock) {
    tw::InitCoreServices();
    Sys_GetEvent();  // the first poll sets up the message coder, which takes a while
    Sys_Milliseconds();
    usleep(20 * 1000);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint32_t now = (uint32_t)((int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    sysEvent_t ev = Sys_GetEvent();
    EXPECT_EQ(ev.evType, SE_NONE);
    EXPECT_EQ(ev.evValue, 0);
    EXPECT_EQ(ev.evPtr, nullptr);
    EXPECT_LE((uint32_t)ev.evTime - now, 5u) << "not the based clock " << Sys_Milliseconds();
}

// The frame's wait ends once the raw clock has reached the due value, never
// before, and a due value already past (also across the counter's wrap)
// returns at once.
TEST(SysEventQueue, WaitingUntilATimeEndsWhenTheClockReachesIt) {
    for (int ahead : {1, 3, 7}) {
        const int due = Sys_RawMilliseconds() + ahead;
        Sys_WaitEventsUntil(due);
        EXPECT_GE((int32_t)((uint32_t)Sys_RawMilliseconds() - (uint32_t)due), 0) << ahead;
    }
    const auto t0 = std::chrono::steady_clock::now();
    Sys_WaitEventsUntil(Sys_RawMilliseconds() - 5);
    Sys_WaitEventsUntil((int)((uint32_t)Sys_RawMilliseconds() + 0x80000000u));  // half the range: the past
    Sys_WaitEvents(0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              100);
}

TEST(SysEventQueue, ProducersOnOtherThreadsLoseNothing) {
    tw::InitCoreServices();
    Sys_GetEvent();  // the first poll sets up the message coder, which takes a while
    const int threads = 4, each = 500;
    // Producers stay well below the ring's size, so any loss is a race.
    std::atomic<int> queued{0}, takenSoFar{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; t++) {
        producers.emplace_back([t, &queued, &takenSoFar] {
            for (int i = 0; i < each; i++) {
                while (queued.load() - takenSoFar.load() > 128) std::this_thread::yield();
                queued++;
                Sys_QueEvent(1, SE_KEY, t * each + i, 1, 0, nullptr);
            }
        });
    }
    std::vector<int> seen(threads * each, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (takenSoFar.load() < threads * each && std::chrono::steady_clock::now() < deadline) {
        sysEvent_t ev = Sys_GetEvent();
        if (ev.evType != SE_KEY) continue;
        ASSERT_GE(ev.evValue, 0);
        ASSERT_LT(ev.evValue, threads * each);
        seen[ev.evValue]++;
        takenSoFar++;
    }
    for (auto &p : producers) p.join();
    EXPECT_EQ(takenSoFar.load(), threads * each);
    for (int v : seen) EXPECT_EQ(v, 1);
}

/* -------------------------------------------------------- console lines */

TEST(SysConsoleInput, TypedLineBecomesOneConsoleEventWithoutItsNewline) {
    tw::InitCoreServices();
    FakeStdin in;
    Sys_CreateConsole();
    in.Type("map dm1\n");  // seven characters and the newline
    testing::internal::CaptureStdout();
    std::vector<sysEvent_t> got = Drain();
    std::string echoed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].evType, SE_CONSOLE);
    EXPECT_STREQ((const char *)got[0].evPtr, "map dm1");
    EXPECT_EQ(got[0].evPtrLength, 9);
    EXPECT_EQ(echoed, "]map dm1\n");
    Z_Free(got[0].evPtr);
    EXPECT_TRUE(Drain().empty()) << "a line is delivered once";
}

TEST(SysConsoleInput, LinesTypedBetweenPollsArriveTogether) {
    tw::InitCoreServices();
    FakeStdin in;
    in.Type("echo one\r\necho two\n");
    const char *text = Sys_ConsoleInput();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "echo one\necho two\n");
    EXPECT_EQ(Sys_ConsoleInput(), nullptr);
}

TEST(SysConsoleInput, LinesThatDoNotFitTogetherWaitForTheNextPoll) {
    tw::InitCoreServices();
    FakeStdin in;
    in.Type(std::string(300, 'a') + "\n" + std::string(300, 'b') + "\n");
    const char *text = Sys_ConsoleInput();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(300, 'a') + "\n");
    text = Sys_ConsoleInput();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(300, 'b') + "\n") << "no line of a burst may be lost";
}

TEST(SysConsoleInput, ScriptPipedInBulkArrivesWhole) {
    tw::InitCoreServices();
    FakeStdin in;
    std::string script;
    for (int i = 0; i < 200; i++) script += "echo line " + std::to_string(i) + "\n";
    in.Type(script);
    in.Close();
    std::string got;
    for (int polls = 0; polls < 1000; polls++) {
        const char *text = Sys_ConsoleInput();
        if (!text) break;
        EXPECT_LE(strlen(text), 508u);
        got += text;
    }
    EXPECT_EQ(got, script);
}

TEST(SysConsoleInput, OverlongLineIsCutAtTheInputLine) {
    tw::InitCoreServices();
    FakeStdin in;
    in.Type(std::string(5000, 'q') + "\necho next\n");
    std::string first = Sys_ConsoleInput();
    EXPECT_EQ(first, std::string(507, 'q') + "\n");
    EXPECT_STREQ(Sys_ConsoleInput(), "echo next\n") << "the rest of the long line must not leak into the next";
}

TEST(SysConsoleInput, EndOfInputIsNoQuitAndKeepsTheLastLine) {
    tw::InitCoreServices();
    FakeStdin in;
    in.Type("status");
    EXPECT_EQ(Sys_ConsoleInput(), nullptr) << "an unfinished line waits";
    in.Close();
    const char *text = Sys_ConsoleInput();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "status\n");
    for (int i = 0; i < 3; i++) EXPECT_EQ(Sys_ConsoleInput(), nullptr);
    EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);
}

TEST(SysConsoleInput, NoInputAfterAFatalErrorText) {
    // The error text shuts the console's input for good: a child process
    // shows it, so the tests after this one still have input.
    tw::InitCoreServices();
    EXPECT_EXIT(
        {
            FakeStdin in;
            Sys_SetErrorText("something broke");
            in.Type("quit\n");
            exit(Sys_ConsoleInput() == nullptr ? 0 : 2);
        },
        testing::ExitedWithCode(0), "^Sys_Error: something broke\n$");
}

/* --------------------------------------------------------------- output */

TEST(SysConsoleOutput, LineEndsAndEscapesAreTamed) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain\n", "plain\n"},
        {"dos\r\nunix\nmac\rpair\n\r", "dos\nunix\nmac\npair\n"},
        {"red\x1b[31mtext", "re[31mtext"},   // the character before the escape goes with it
        {"\x1b[2Jclear", "[2Jclear"},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        Conbuf_AppendText(c.in.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
    testing::internal::CaptureStdout();
    std::string big = std::string(20000, 'h') + "TAIL";
    Conbuf_AppendText(big.c_str());
    std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown.size(), 16383u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "TAIL");
}

TEST(SysConsole, ClosedStandardInputIsNeverTakenByASocket) {
    tw::InitCoreServices();
    close(STDIN_FILENO);
    Sys_CreateConsole();
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_GT(s, 2) << "the socket took the console's number";
    close(s);
    EXPECT_EQ(Sys_ConsoleInput(), nullptr);
}

TEST(SysConsole, VisibilityLevelsAreKept) {
    Sys_CreateConsole();
    EXPECT_EQ(Sys_ConsoleVisLevel(), 1);
    Sys_ShowConsole(0, qfalse);
    EXPECT_EQ(Sys_ConsoleVisLevel(), 0);
    Sys_ShowConsole(2, qtrue);
    EXPECT_EQ(Sys_ConsoleVisLevel(), 2);
}
