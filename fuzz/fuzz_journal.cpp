// Journal replay: an event journal and its data journal, both from the
// input, written to a scratch game folder and replayed through the event
// loop as a run started with "journal 2" would, console lines and scripts
// read during the replay included.
//
// A journal that goes wrong is a fatal error, which ends the process, so
// each journal is cut where the engine would stop with one (a record it
// would refuse, a script record longer than the file): the fuzzer then
// explores what replaying every acceptable record does.
//
// Input: the event journal's length (16 bits), the event journal, then the
// data journal.
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/events.h"
#include "fuzz_files.h"

static uint32_t Le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The replayable part of an event journal, and how many drains it makes.
static std::string CutEvents(const uint8_t *p, size_t n, int *drains) {
    size_t at = 0, kept = 0;
    *drains = 0;
    while (n - at >= JOURNAL_RECORD_SIZE) {
        uint32_t type = Le32(p + at + 4);
        uint64_t length = (uint64_t)Le32(p + at + 16) | ((uint64_t)Le32(p + at + 20) << 32);
        size_t left = n - at - JOURNAL_RECORD_SIZE;
        if (type > SE_PACKET || length > JOURNAL_MAX_PAYLOAD || length > left) break;
        at += JOURNAL_RECORD_SIZE + (size_t)length;
        if (type == SE_NONE) {
            (*drains)++;
            kept = at;  // a drain ends at an empty event
        }
    }
    return std::string((const char *)p, kept);
}

// The complete script records of a data journal.
static std::string CutData(const uint8_t *p, size_t n) {
    size_t at = 0;
    while (n - at >= 4) {
        int32_t len = (int32_t)Le32(p + at);
        size_t body = len > 0 ? (size_t)len : 0;
        if (body > n - at - 4) break;
        at += 4 + body;
    }
    return std::string((const char *)p, at);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string game = [] {
        std::string g = twfuzz::ScratchGameDir();
        static char line[] = "set journal 2";
        Com_ParseCommandLine(line);
        return g;
    }();
    twfuzz::Input in{data, size};
    size_t eventLen = in.Short();
    if (eventLen > in.size) eventLen = in.size;
    int drains;
    std::string events = CutEvents(in.data, eventLen, &drains);
    std::string scripts = CutData(in.data + eventLen, in.size - eventLen);
    twfuzz::WriteScratchFile(game + "/" + JOURNAL_EVENT_FILE, events);
    twfuzz::WriteScratchFile(game + "/" + JOURNAL_DATA_FILE, scripts);

    int open = FS_OpenFileCount();
    try {
        Com_InitJournaling();
        for (int i = 0; i < drains && i < 64; i++) {
            Com_EventLoop();
            Cbuf_Execute(16);
        }
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    Com_ShutdownJournaling();
    Cbuf_Init();
    FUZZ_CHECK(FS_OpenFileCount() == open);
    return 0;
}
