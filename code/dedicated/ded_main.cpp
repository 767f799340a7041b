// Program entry of the dedicated server: the same start-up as the client's
// entry, then a frame loop that starts a frame every 5 ms at most, so an
// idle server never spins a processor. Between frames it waits on the
// sockets rather than sleeping blind, taking datagrams as they come: a
// burst no longer overflows the socket's buffer while the loop sleeps. The
// console (the terminal) is its only interface and is never hidden.
#include "core/common.h"
#include "core/localization.h"
#include "core/sys.h"
#include "win32/input.h"

int main(int argc, char **argv) {
    char *commandLine = Sys_CopyCommandLine(argc, argv);
    Sys_CreateConsole();
    Sys_Milliseconds();  // the clock takes its base now

    com_dedicatedProgram = qtrue;
    Com_Init(commandLine);
    Localization_Init();
    Com_Printf("Working directory: %s\n", Sys_Cwd());

    const int frameMsec = 5;
    int frameStart = Sys_Milliseconds();
    for (;;) {
        Sys_WaitEvents(frameMsec - (Sys_Milliseconds() - frameStart));
        frameStart = Sys_Milliseconds();
        IN_Frame();
        Com_Frame();
    }
}
