// Errors and printing.
//
// Com_Printf feeds the console hook, the terminal and the console log, or a
// caller's buffer while output is redirected. Com_Error records the error,
// escalates repeated or nested ones, takes the server and client down as far
// as its code asks, then either ends the process or throws EngineError to
// the frame's recovery point.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"

#define MAXPRINTMSG 4096

// Far enough in the past that the first error never counts as quick.
#define NO_PREVIOUS_ERROR (-100000)

static struct {
    char errorMessage[MAXPRINTMSG];
    qboolean errorEntered;
    int lastErrorTime = NO_PREVIOUS_ERROR;
    int errorCount;

    char *rdBuffer;
    int rdBufferSize;
    void (*rdFlush)(char *);

    fileHandle_t logfile;
    qboolean openingLog;
} pr;

/* ------------------------------------------------------------ printing */

static void Com_WriteToLog(const char *msg) {
    if (!com_logfile || !com_logfile->integer) return;
    if (!pr.logfile && FS_Initialized() && !pr.openingLog) {
        pr.openingLog = qtrue;
        pr.logfile = FS_FOpenTextFileWrite("zconsole.log");
        if (pr.logfile) {
            time_t now = time(nullptr);
            char stamp[64];
            struct tm tmv;
            localtime_r(&now, &tmv);
            // The calendar form of asctime: the day of the month is padded
            // with a blank, not a zero.
            strftime(stamp, sizeof(stamp), "%a %b %e %H:%M:%S %Y\n", &tmv);
            Com_Printf("logfile opened on %s\n", stamp);
            if (com_logfile->integer > 1) FS_ForceFlush(pr.logfile);
        } else {
            Com_Printf("Opening zconsole.log failed!\n");
            Cvar_Set("logfile", "0");
        }
        pr.openingLog = qfalse;
    }
    if (pr.logfile && FS_Initialized()) FS_Write(msg, (int)strlen(msg), pr.logfile);
}

static void Com_Deliver(const char *msg) {
    if (pr.rdBuffer) {
        size_t used = strlen(pr.rdBuffer), len = strlen(msg);
        if ((int)(used + len) > pr.rdBufferSize - 1) {
            pr.rdFlush(pr.rdBuffer);
            *pr.rdBuffer = 0;
        }
        Q_strcat(pr.rdBuffer, pr.rdBufferSize, msg);
        return;
    }
    // The dedicated program has no client console to feed.
    if (!com_dedicatedProgram && com_dedicated && !com_dedicated->integer) com_client.PrintConsole(msg);
    Sys_Print(msg);
    Com_WriteToLog(msg);
}

void Com_Printf(const char *fmt, ...) {
    char msg[MAXPRINTMSG];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    Com_Deliver(msg);
}

void Com_DPrintf(const char *fmt, ...) {
    if (!com_developer || !com_developer->integer) return;
    char msg[MAXPRINTMSG];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    Com_Printf("%s", msg);
}

void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(char *)) {
    if (!buffer || !buffersize || !flush) return;
    pr.rdBuffer = buffer;
    pr.rdBufferSize = buffersize;
    pr.rdFlush = flush;
    *pr.rdBuffer = 0;
}

void Com_EndRedirect(void) {
    if (pr.rdFlush) pr.rdFlush(pr.rdBuffer);
    pr.rdBuffer = nullptr;
    pr.rdBufferSize = 0;
    pr.rdFlush = nullptr;
}

void Com_CloseLog(void) {
    if (pr.logfile) {
        FS_FCloseFile(pr.logfile);
        pr.logfile = 0;
    }
}

/* -------------------------------------------------------------- errors */

[[noreturn]] void Com_Error(int code, const char *fmt, ...) {
    // Guard first: recording the error sets cvars, and a failure in there
    // must end as a recursive error, not recurse.
    if (pr.errorEntered) Sys_Error("recursive error after: %s", pr.errorMessage);
    pr.errorEntered = qtrue;

    Cvar_Set("com_errorCode", va("%i", code));

    if (code < ERR_FATAL || code > ERR_DISCONNECT) code = ERR_FATAL;
    if (com_buildScript && com_buildScript->integer) code = ERR_FATAL;

    int now = Sys_Milliseconds();
    if (now - pr.lastErrorTime < 100) {
        if (++pr.errorCount > 3) code = ERR_FATAL;
    } else {
        pr.errorCount = 0;
    }
    pr.lastErrorTime = now;

    va_list ap;
    va_start(ap, fmt);
    vsnprintf(pr.errorMessage, sizeof(pr.errorMessage), fmt, ap);
    va_end(ap);

    if (code != ERR_DISCONNECT) {
        Cvar_Set("com_errorMessage", pr.errorMessage);
        if (code == ERR_DROP) {
            Com_Printf("********************\nERROR: %s\n********************\n", pr.errorMessage);
            com_server.Shutdown(va("Server crashed: %s", pr.errorMessage));
        } else if (code != ERR_SERVERDISCONNECT) {
            com_client.Shutdown();
            com_server.Shutdown(va("Server fatal crashed: %s", pr.errorMessage));
            Com_CloseLogAndJournal();
            Sys_Error("%s", pr.errorMessage);
        }
    }

    com_client.Disconnect(qtrue);
    com_client.FlushMemory();
    FS_PureServerSetLoadedPaks("", "");
    pr.errorEntered = qfalse;
    throw EngineError(code);
}

const char *Com_ErrorMessage(void) { return pr.errorMessage; }
qboolean Com_ErrorEntered(void) { return pr.errorEntered; }

void Com_ResetErrorState(void) {
    pr.errorEntered = qfalse;
    pr.lastErrorTime = NO_PREVIOUS_ERROR;
    pr.errorCount = 0;
}

/* ------------------------------------------------- developer commands */

static void Com_Error_f(void) {
    if (Cmd_Argc() > 1) Com_Error(ERR_DROP, "Testing drop error");
    Com_Error(ERR_FATAL, "Testing fatal error");
}

static void Com_Crash_f(void) { abort(); }

static void Com_Freeze_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("freeze <seconds>\n");
        return;
    }
    float s = (float)atof(Cmd_Argv(1));
    int start = Com_Milliseconds();
    while ((float)(Com_Milliseconds() - start) * 0.001f <= s) {
    }
}

void Com_InitErrorCommands(void) {
    Cmd_AddCommand("error", Com_Error_f);
    Cmd_AddCommand("crash", Com_Crash_f);
    Cmd_AddCommand("freeze", Com_Freeze_f);
}

/* --------------------------------------------------------- stub notices */

const char *Com_RelativeSourceName(const char *source) {
    if (!strncmp(source, "code/", 5)) return source;
    const char *inside = strstr(source, "/code/");
    return inside ? inside + 1 : source;
}

void Com_StubNotice(const char *what, const char *source, int line) {
    printf("STUB: %s in %s line %d.\n", what, Com_RelativeSourceName(source), line);
    fflush(stdout);
}

void Com_StubFunctionNotice(const char *function, const char *source, int line) {
    printf("STUB: function %s in %s line %d.\n", function, Com_RelativeSourceName(source), line);
    fflush(stdout);
}
