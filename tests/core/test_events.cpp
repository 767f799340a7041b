// The event loop and the journal: the pushed-event ring, dispatch of
// console lines and packets, loopback draining, journal recording in its
// 32-byte record layout, replay, and corrupt journals ending in a clear
// fatal error rather than a read past the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/msg.h"
#include "net/net.h"
#include "support/test_support.h"

namespace {

// One journal record as the file holds it.
struct Record {
    int32_t time, type, value, value2;
    uint64_t length;
    std::string payload;
};

void PutLE(std::string &out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out += (char)(v >> (8 * i));
}

uint64_t GetLE(const std::string &in, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)(unsigned char)in[at + i] << (8 * i);
    return v;
}

std::string Encode(const std::vector<Record> &records) {
    std::string out;
    for (const Record &r : records) {
        PutLE(out, (uint32_t)r.time, 4);
        PutLE(out, (uint32_t)r.type, 4);
        PutLE(out, (uint32_t)r.value, 4);
        PutLE(out, (uint32_t)r.value2, 4);
        PutLE(out, r.length, 8);
        PutLE(out, 0, 8);
        out += r.payload;
    }
    return out;
}

std::vector<Record> Decode(const std::string &file) {
    std::vector<Record> out;
    size_t at = 0;
    while (at + 32 <= file.size()) {
        Record r;
        r.time = (int32_t)GetLE(file, at, 4);
        r.type = (int32_t)GetLE(file, at + 4, 4);
        r.value = (int32_t)GetLE(file, at + 8, 4);
        r.value2 = (int32_t)GetLE(file, at + 12, 4);
        r.length = GetLE(file, at + 16, 8);
        at += 32;
        r.payload = file.substr(at, (size_t)r.length);
        at += (size_t)r.length;
        out.push_back(r);
    }
    EXPECT_EQ(at, file.size()) << "trailing bytes";
    return out;
}

char *ZoneText(const char *s) {
    size_t len = strlen(s) + 1;
    char *p = (char *)Z_Malloc(len);
    memcpy(p, s, len);
    return p;
}

// A console line as the platform queues it: the text and its terminator.
void QueueConsole(const char *text, int time = 0) {
    Sys_QueEvent(time, SE_CONSOLE, 0, 0, (int)strlen(text) + 1, ZoneText(text));
}

class EventsTest : public ::testing::Test {
protected:
    tw::TempDir base, home;
    char commandLine[256] = "";

    void SetUp() override {
        tw::InitCoreServices();
        Com_ResetErrorState();
        Cvar_Set("fs_basepath", base.path().c_str());
        Cvar_Set("fs_homepath", home.path().c_str());
        base.write(std::string(BASEGAME) + "/default.cfg", "// defaults\n");
    }

    void TearDown() override {
        Com_CloseLogAndJournal();  // a shutdown of the file system leaves its files open
        Com_ShutdownJournaling();  // and replay, with its data file, outlives the log's close
        tw::ForgetCommandLine();   // the line lives in this fixture
        // A test may leave events unread (a replay never asks the platform).
        for (sysEvent_t e = Com_GetEvent(); e.evType != SE_NONE; e = Com_GetEvent()) Z_Free(e.evPtr);
        for (sysEvent_t e = Com_GetSystemEvent(); e.evType != SE_NONE; e = Com_GetSystemEvent()) Z_Free(e.evPtr);
        tw::StopFileSystem();
    }

    std::string HomeFile(const std::string &rel) const { return std::string(BASEGAME) + "/" + rel; }

    // Starts the file system and the journal as start-up does, with the
    // given command line.
    std::string StartJournal(const char *line) {
        strncpy(commandLine, line, sizeof(commandLine) - 1);
        Com_ParseCommandLine(commandLine);
        FS_InitFilesystem();
        tw::PrintCapture cap;
        Com_InitJournaling();
        return cap.text();
    }

    // Replay reads through the search path, which holds the base folder.
    void WriteJournal(const std::vector<Record> &records, const std::string &data = "") {
        WriteJournalBytes(Encode(records), data);
    }
    void WriteJournalBytes(const std::string &events, const std::string &data = "") {
        base.write(HomeFile(JOURNAL_EVENT_FILE), events);
        base.write(HomeFile(JOURNAL_DATA_FILE), data);
    }

    static std::string Execute() {
        tw::PrintCapture cap;
        Cbuf_Execute(0);
        return cap.text();
    }
};

// A death test's child prints its fatal message on stdout; send that to
// stderr, where the death test looks.
#define EXPECT_FATAL(statement, regex)              \
    EXPECT_EXIT(                                    \
        {                                           \
            dup2(2, 1);                             \
            statement;                              \
        },                                          \
        ::testing::ExitedWithCode(1), regex)

/* ------------------------------------------------ the pushed-event ring */

TEST_F(EventsTest, PushedEventsComeFirstAndOverflowDropsTheOldestOnce) {
    Sys_QueEvent(100, SE_KEY, 7, 1, 0, nullptr);  // a real event waiting
    tw::PrintCapture cap;
    for (int i = 0; i < 1026; i++) {
        sysEvent_t e{};
        e.evType = SE_CHAR;
        e.evValue = i;
        e.evPtr = ZoneText("payload");
        e.evPtrLength = 8;
        Com_PushEvent(&e);
    }
    std::string text = cap.text();
    EXPECT_EQ(text, "WARNING: Com_PushEvent overflow\n");  // once for the two overflows
    for (int i = 2; i < 1026; i++) {
        sysEvent_t e = Com_GetEvent();
        ASSERT_EQ(e.evType, SE_CHAR);
        ASSERT_EQ(e.evValue, i);
        Z_Free(e.evPtr);
    }
    sysEvent_t real = Com_GetEvent();
    EXPECT_EQ(real.evType, SE_KEY);
    EXPECT_EQ(real.evValue, 7);
    EXPECT_EQ(Com_GetEvent().evType, SE_NONE);
}

TEST_F(EventsTest, MillisecondsKeepsTheEventsItPasses) {
    QueueConsole("echo one", 50);
    Sys_QueEvent(60, SE_MOUSE, 3, -4, 0, nullptr);
    int before = Sys_RawMilliseconds();
    int now = Com_Milliseconds();
    EXPECT_GE(now - before, 0);
    sysEvent_t e = Com_GetEvent();
    EXPECT_EQ(e.evType, SE_CONSOLE);
    EXPECT_STREQ((const char *)e.evPtr, "echo one");
    Z_Free(e.evPtr);
    e = Com_GetEvent();
    EXPECT_EQ(e.evType, SE_MOUSE);
    EXPECT_EQ(e.evValue2, -4);
}

TEST_F(EventsTest, SecondSourceDropsItsOldestEventOnOverflow) {
    tw::PrintCapture cap;
    for (int i = 0; i < 258; i++) Com_QueueEvent(i + 1, SE_CHAR, i, 0, 6, ZoneText("extra"));
    EXPECT_EQ(cap.text(), "Com_QueueEvent: overflow\nCom_QueueEvent: overflow\n");
    for (int i = 2; i < 258; i++) {
        sysEvent_t e = Com_GetSystemEvent();
        ASSERT_EQ(e.evValue, i);
        EXPECT_EQ(e.evTime, i + 1);
        Z_Free(e.evPtr);
    }
    Com_QueueEvent(0, SE_KEY, 1, 1, 0, nullptr);  // a zero time is stamped now
    sysEvent_t e = Com_GetSystemEvent();
    EXPECT_EQ(e.evType, SE_KEY);
    EXPECT_GE(e.evTime, 0);
    EXPECT_EQ(Com_GetSystemEvent().evType, SE_NONE);
}

/* ------------------------------------------------------------- dispatch */

TEST_F(EventsTest, ConsoleLinesGoToTheCommandBuffer) {
    QueueConsole("echo hello", 0);
    Sys_QueEvent(0, SE_KEY, 13, 1, 0, nullptr);
    Sys_QueEvent(0, SE_CHAR, 'a', 0, 0, nullptr);
    Sys_QueEvent(0, SE_JOYSTICK_AXIS, 1, 100, 0, nullptr);
    QueueConsole("echo second", 0);
    Com_EventLoop();
    EXPECT_EQ(Execute(), "hello \nsecond \n");
}

TEST_F(EventsTest, BadEventTypeIsFatal) {
    // The stored bytes of a type no producer would queue.
    sysEvent_t e{};
    const int32_t bad = 9;
    memcpy(&e.evType, &bad, sizeof(bad));
    // Pushed in the dying child only, so it is not left for the next test.
    EXPECT_FATAL(
        {
            Com_PushEvent(&e);
            Com_EventLoop();
        },
        "Com_EventLoop: bad event type 9");
}

// A packet event's payload: the sender's 20-byte address, then the data.
void QueuePacket(size_t dataLength) {
    size_t len = sizeof(netadr_t) + dataLength;
    byte *p = (byte *)Z_Malloc(len);
    netadr_t from{};
    from.type = NA_IP;
    from.ip[0] = 127;
    from.ip[3] = 1;
    memcpy(p, &from, sizeof(from));
    memset(p + sizeof(from), 0xab, dataLength);
    Sys_QueEvent(0, SE_PACKET, 0, 0, (int)len, p);
}

TEST_F(EventsTest, PacketsAreBoundedAndDropSimulationDropsThemAll) {
    Cvar_Set("developer", "1");
    com_developer = Cvar_Get("developer", "1", 0);
    com_dropsim = Cvar_Get("com_dropsim", "0", CVAR_CHEAT);
    struct Case {
        const char *dropsim;
        size_t length;
        int events;
        const char *printed;
    } cases[] = {
        {"0", 12, 3, ""},          // handed to the client's handler
        {"0", MAX_MSGLEN, 1, ""},  // the largest that fits
        {"0", MAX_MSGLEN + 1, 2, "Com_EventLoop: oversize packet\n"},
        {"1", MAX_MSGLEN + 1, 50, ""},  // all fifty dropped before anything looks at them
    };
    for (const Case &c : cases) {
        Cvar_Set("com_dropsim", c.dropsim);
        for (int i = 0; i < c.events; i++) QueuePacket(c.length);
        tw::PrintCapture cap;
        Com_EventLoop();
        std::string expected;
        for (int i = 0; i < c.events && *c.printed; i++) expected += c.printed;
        EXPECT_EQ(cap.text(), expected) << c.dropsim << " " << c.length;
    }
    // A payload too short to hold the address is refused, not read past.
    Cvar_Set("com_dropsim", "0");
    Sys_QueEvent(0, SE_PACKET, 0, 0, 3, ZoneText("ab"));
    tw::PrintCapture cap;
    Com_EventLoop();
    EXPECT_EQ(cap.text(), "Com_EventLoop: packet event without an address\n");
}

TEST_F(EventsTest, LoopbackPacketsForTheServerAreDiscardedWhileNoServerRuns) {
    com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
    netadr_t loop{};
    loop.type = NA_LOOPBACK;
    const char data[] = "to the server";
    NET_SendPacket(NS_CLIENT, sizeof(data), data, loop);
    Com_EventLoop();
    byte buf[64];
    msg_t msg;
    MSG_Init(&msg, buf, sizeof(buf));
    netadr_t from;
    EXPECT_FALSE(NET_GetLoopPacket(NS_SERVER, &from, &msg));
}

/* -------------------------------------------------------------- journal */

TEST_F(EventsTest, RecordingWritesEveryEventInThe32ByteLayout) {
    EXPECT_EQ(StartJournal("+set journal 1"), "Journaling events\n");
    QueueConsole("echo hi", 1234);
    Sys_QueEvent(1300, SE_KEY, 65, 1, 0, nullptr);
    int t1 = Com_EventLoop();
    int t2 = Com_EventLoop();
    Com_CloseJournal();

    std::vector<Record> recs = Decode(home.read(HomeFile(JOURNAL_EVENT_FILE)));
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].time, 1234);
    EXPECT_EQ(recs[0].type, SE_CONSOLE);
    EXPECT_EQ(recs[0].length, 8u);
    EXPECT_EQ(recs[0].payload, std::string("echo hi", 8));
    EXPECT_EQ(recs[1].type, SE_KEY);
    EXPECT_EQ(recs[1].value, 65);
    EXPECT_EQ(recs[1].value2, 1);
    EXPECT_EQ(recs[2].type, SE_NONE);
    EXPECT_EQ(recs[2].time, t1);
    EXPECT_EQ(recs[3].type, SE_NONE);
    EXPECT_EQ(recs[3].time, t2);
    EXPECT_EQ(Execute(), "hi \n");
}

TEST_F(EventsTest, ReplayGivesBackTheRecordedEventsAndTimes) {
    WriteJournal({{500, SE_CONSOLE, 0, 0, 14, std::string("echo replayed", 14)},
                  {510, SE_KEY, 32, 1, 0, ""},
                  {600, SE_NONE, 0, 0, 0, ""},
                  {700, SE_NONE, 0, 0, 0, ""},
                  {705, SE_CONSOLE, 0, 0, 10, "echo hello"},  // not terminated in the file
                  {800, SE_NONE, 0, 0, 0, ""}});
    QueueConsole("echo ignored", 1);  // the platform is not asked
    EXPECT_EQ(StartJournal("+set journal 2"), "Replaying journaled events\n");
    EXPECT_EQ(Com_EventLoop(), 600);
    EXPECT_EQ(Execute(), "replayed \n");
    EXPECT_EQ(Com_Milliseconds(), 700);
    EXPECT_EQ(Com_EventLoop(), 800);
    std::string out = Execute();
    EXPECT_EQ(out, "hello \n");  // the ten bytes, terminated on reading
    EXPECT_EQ(out.find("ignored"), std::string::npos);
    EXPECT_FATAL(Com_EventLoop(), "Error reading from journal file");  // the journal has ended
}

// Corrupt journals end in a fatal error naming the journal; none reads or
// allocates past what the file holds.
TEST_F(EventsTest, CorruptJournalsAreFatal) {
    struct Case {
        const char *name;
        std::string file;
        const char *message;
    };
    std::string truncated = Encode({{1, SE_NONE, 0, 0, 0, ""}}).substr(0, 20);
    std::string huge = Encode({{1, SE_CONSOLE, 0, 0, 1ull << 40, ""}});
    std::string pastEnd = Encode({{1, SE_PACKET, 0, 0, 100, ""}}) + std::string(10, 'x');
    std::string justOver = Encode({{1, SE_CONSOLE, 0, 0, JOURNAL_MAX_PAYLOAD + 1, ""}});
    std::string negative = Encode({{1, SE_CONSOLE, 0, 0, 0xffffffffffffffffull, ""}});
    std::string badType = Encode({{1, 9, 0, 0, 0, ""}});
    const Case cases[] = {
        {"bad type", badType, "Error reading from journal file: bad event type 9"},
        {"truncated record", truncated, "Error reading from journal file"},
        {"huge length", huge, "Error reading from journal file: corrupt payload length 1099511627776"},
        {"length past the end", pastEnd, "corrupt payload length 100 \\(10 bytes left\\)"},
        {"length over the ceiling", justOver, "corrupt payload length 1048577"},
        {"all bits set", negative, "corrupt payload length 18446744073709551615"},
        {"empty file", "", "Error reading from journal file"},
    };
    for (const Case &c : cases) {
        WriteJournalBytes(c.file);
        EXPECT_FATAL(
            {
                StartJournal("+set journal 2");
                Com_EventLoop();
            },
            c.message)
            << c.name;
    }
}

TEST_F(EventsTest, ReplayedPacketShorterThanItsAddressIsRefused) {
    WriteJournal({{1, SE_PACKET, 0, 0, 4, "abcd"}, {2, SE_NONE, 0, 0, 0, ""}});
    StartJournal("+set journal 2");
    tw::PrintCapture cap;
    EXPECT_EQ(Com_EventLoop(), 2);
    EXPECT_EQ(cap.text(), "Com_EventLoop: packet event without an address\n");
}

TEST_F(EventsTest, JournalThatCannotBeOpenedIsSwitchedOff) {
    // A home path below a regular file can hold no journal.
    home.write("blocker", "x");
    Cvar_Set("fs_homepath", home.file("blocker/home").c_str());
    std::string out = StartJournal("+set journal 1");
    EXPECT_NE(out.find("Journaling events\n"), std::string::npos);
    EXPECT_NE(out.find("Couldn't open journal files\n"), std::string::npos);
    EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);
    QueueConsole("echo on", 0);
    Com_EventLoop();  // the run goes on without a journal
    EXPECT_EQ(Execute(), "on \n");
}

TEST_F(EventsTest, ReplayWithoutJournalFilesIsSwitchedOff) {
    EXPECT_EQ(StartJournal("+set journal 2"), "Replaying journaled events\nCouldn't open journal files\n");
    EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);
    QueueConsole("echo on", 0);
    Com_EventLoop();  // events come from the platform again
    EXPECT_EQ(Execute(), "on \n");
}

TEST_F(EventsTest, JournalOffByDefault) {
    EXPECT_EQ(StartJournal(""), "");
    EXPECT_EQ(Cvar_VariableIntegerValue("journal"), 0);
    Com_EventLoop();
    EXPECT_FALSE(FS_HomeFileExists(JOURNAL_EVENT_FILE));
}

/* --- end to end: the real dedicated server records a run, then replays it */

// The run's console output without what only the live run shows: the
// console's echo of typed lines, the journal's own line, the start-up
// time measured on the wall clock, and the socket lines (parallel runs may
// have taken the first port tried, so each run may bind another one).
std::string Comparable(const std::string &output) {
    std::string out, line;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] == ']') continue;
        if (line == "Journaling events" || line == "Replaying journaled events") continue;
        if (line.rfind("Opening IP socket: ", 0) == 0 || line.rfind("WARNING: UDP_OpenSocket: bind: ", 0) == 0)
            continue;
        if (line.rfind("--- Common Initialization Complete ---", 0) == 0) line = "--- Common Initialization Complete ---";
        out += line + "\n";
    }
    return out;
}

TEST(JournalEndToEnd, ARecordedRunReplaysToTheSameConsoleOutput) {
    tw::TempDir base;
    base.write("Tarnwheel/default.cfg", "echo default script read\n");
    base.write("Tarnwheel/autoexec.cfg", "set greeting \"echo recorded greeting\"\n");
    base.write("Tarnwheel/extra.cfg", "echo extra script read\n");
    const std::vector<std::string> args = {"+set", "journal", "1", "+set", "fs_basepath", base.path(),
                                           "+set", "net_ip", "127.0.0.1"};
    tw::RunResult live = tw::RunProgram(TARNDED_PATH, args, base.path(),
                                        "echo typed line\nvstr greeting\nexec extra.cfg\n"
                                        "echo after the script\nset greeting \"echo typed greeting\"\nvstr greeting\nquit\n");
    ASSERT_EQ(live.exitCode, 0) << live.output;
    ASSERT_NE(live.output.find("Journaling events"), std::string::npos) << live.output;
    for (const char *said : {"default script read", "typed line", "recorded greeting", "extra script read",
                             "after the script", "typed greeting"})
        EXPECT_NE(live.output.find(said), std::string::npos) << said << "\n" << live.output;

    // The replay reads its scripts from the journal: what is on disk now
    // must not matter, and no input is typed.
    base.write("Tarnwheel/default.cfg", "echo changed default\n");
    base.write("Tarnwheel/extra.cfg", "echo changed extra\n");
    base.write("Tarnwheel/autoexec.cfg", "set greeting \"echo changed greeting\"\n");
    std::vector<std::string> replayArgs = args;
    replayArgs[2] = "2";
    tw::RunResult replay = tw::RunProgram(TARNDED_PATH, replayArgs, base.path(), "");
    ASSERT_EQ(replay.exitCode, 0) << replay.output;
    EXPECT_NE(replay.output.find("Replaying journaled events"), std::string::npos) << replay.output;
    EXPECT_EQ(replay.output.find("changed"), std::string::npos) << replay.output;
    EXPECT_EQ(Comparable(replay.output), Comparable(live.output));
}

}  // namespace
