// Program entry of the dedicated server: the same start-up as the client's
// entry, then a frame loop that always sleeps 5 ms so an idle server never
// spins a processor. The console (the terminal) is its only interface and is
// never hidden.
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

    for (;;) {
        Sys_Sleep(5);
        IN_Frame();
        Com_Frame();
    }
}
