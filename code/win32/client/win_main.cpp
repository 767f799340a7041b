// Program entry of the client: copies the command line, opens the console,
// starts the common layer and runs frames forever. The process ends only
// through Sys_Quit or Sys_Error, from inside a frame.
#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/localization.h"
#include "core/sys.h"
#include "server/server.h"
#include "win32/input.h"
#include "win32/sys_posix.h"

/* ---------------------------------------------------------------- entry */

int main(int argc, char **argv) {
    char *commandLine = Sys_CopyCommandLine(argc, argv);
    Sys_CreateConsole();
    Sys_Milliseconds();  // the clock takes its base now

    SV_InstallEntries();
    CL_InstallEntries();
    Com_Init(commandLine);
    Localization_Init();
    Com_Printf("Working directory: %s\n", Sys_Cwd());
    if (!com_dedicated->integer && !com_viewlog->integer) Sys_ShowConsole(0, qfalse);

    // The first frame, which runs the command line, starts at once.
    for (;;) {
        IN_Frame();
        Com_Frame();
        // Read each pass, so setting `dedicated` at run time takes effect now.
        if (appMinimized || com_dedicated->integer) Sys_Sleep(5);
    }
}
