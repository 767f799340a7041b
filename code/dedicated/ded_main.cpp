// Program entry of the dedicated server: the same start-up as the client's
// entry, then a frame loop that waits 5 ms after each frame, so an idle
// server never spins a processor and the first frame (which runs the command
// line) starts at once. The wait is on the sockets rather than a blind
// sleep, taking datagrams as they come: a burst no longer overflows the
// socket's buffer while the loop waits. The console (the terminal) is its
// only interface and is never hidden.
#include "client/client.h"
#include "core/common.h"
#include "core/localization.h"
#include "core/sys.h"
#include "server/server.h"
#include "win32/input.h"

int main(int argc, char **argv) {
    char *commandLine = Sys_CopyCommandLine(argc, argv);
    Sys_CreateConsole();
    Sys_Milliseconds();  // the clock takes its base now

    com_dedicatedProgram = qtrue;
    SV_InstallEntries();
    CL_InstallEntries();
    Com_Init(commandLine);
    Localization_Init();
    Com_Printf("Working directory: %s\n", Sys_Cwd());

    for (;;) {
        IN_Frame();
        Com_Frame();
        Sys_WaitEvents(5);
    }
}
