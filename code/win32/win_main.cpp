// Program entry: copies the command line, starts the common layer and runs
// frames forever.
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"

#define MAX_CMDLINE 2048

static char sys_cmdline[MAX_CMDLINE];

// Joins argv back into one command line; the common layer splits it at '+'.
static void Sys_BuildCommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1) line += ' ';
        bool quote = strchr(argv[i], ' ') != nullptr && argv[i][0] != '+';
        if (quote) line += '"';
        line += argv[i];
        if (quote) line += '"';
    }
    strncpy(sys_cmdline, line.c_str(), MAX_CMDLINE - 1);
    sys_cmdline[MAX_CMDLINE - 1] = 0;
}

int main(int argc, char **argv) {
    Sys_BuildCommandLine(argc, argv);
    Sys_Milliseconds();
    Com_Init(sys_cmdline);
    for (;;) {
        if (com_dedicated && com_dedicated->integer) Sys_Sleep(5);
        Com_Frame();
    }
}
