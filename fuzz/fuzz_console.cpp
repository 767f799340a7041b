// Console input through the platform console path: the input arrives on
// standard input (a pipe here), is split into lines and handed over as
// console events by the system event queue, and the event loop puts them in
// the command buffer, which runs them. Each hand-over is whole lines within
// the pending text's bound; every byte typed arrives as a line or is cut as
// an over-long line's tail.
//
// Input: the bytes typed; a line break is added at the end so no line is
// left over for the next input.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/events.h"
#include "core/sys.h"
#include "core/zone.h"
#include "fuzz_files.h"
#include "win32/sys_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int typing = [] {
        twfuzz::ScratchGameDir();
        int fds[2];
        if (pipe(fds) != 0) abort();
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        // The console echoes each line on standard output.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
        fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
        return fds[1];
    }();
    std::string typed((const char *)data, size > 16384 ? 16384 : size);
    typed += '\n';
    size_t written = 0;
    try {
        for (int round = 0; round < 4096 && written < typed.size(); round++) {
            ssize_t n = write(typing, typed.data() + written, typed.size() - written);
            if (n > 0) written += (size_t)n;
            // What the platform hands over: whole lines, within the bound.
            sysEvent_t ev = Sys_GetEvent();
            if (ev.evType == SE_CONSOLE) {
                FUZZ_CHECK(ev.evPtr && ev.evPtrLength > 0);
                const char *text = (const char *)ev.evPtr;
                FUZZ_CHECK(strnlen(text, (size_t)ev.evPtrLength) < (size_t)ev.evPtrLength);
                FUZZ_CHECK(strlen(text) < 512);
                Sys_QueEvent(ev.evTime, ev.evType, 0, 0, ev.evPtrLength, ev.evPtr);  // back for the loop
            } else if (ev.evPtr) {
                Z_Free(ev.evPtr);
            }
            Com_EventLoop();
            Cbuf_Execute(0);
        }
        // Whatever is still waiting in the pipe or the console's lines.
        for (int round = 0; round < 256; round++) {
            Com_EventLoop();
            Cbuf_Execute(0);
        }
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    Cbuf_Init();
    return 0;
}
