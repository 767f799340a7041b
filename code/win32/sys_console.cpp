// The console on a terminal. Output goes to standard output; the error line
// of a fatal error goes to standard error. Input is standard input, polled
// without blocking: bytes are gathered into the input line until a newline
// completes it, and completed lines wait in the pending text until the event
// queue asks for them. The end of input is not a quit: the program goes on
// without console input, as a server started from a script must.
//
// Standard input is polled rather than switched to non-blocking mode, since
// that mode belongs to the open file (often the shell's terminal) and would
// outlive the program.
#include "win32/sys_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/strutil.h"
#include "core/sys.h"

#define CONSOLE_LINE_CHARS 1024  // the input line's capacity
#define PENDING_CHARS 512
#define PENDING_KEEP 507         // pending text kept before its newline
#define ERROR_CHARS 80
#define APPEND_TAIL 16383        // only the end of a longer text is shown
#define ESCAPE_BYTE 27

static struct {
    bool created;
    int visLevel;
    qboolean quitOnClose;
    bool inputOpen;  // false at end of input and after a fatal error
    char errorText[ERROR_CHARS];
    char inputLine[CONSOLE_LINE_CHARS];
    int inputLength;
    bool inputOverlong;  // the rest of an overlong line is discarded
    char pending[PENDING_CHARS];
    char handOff[PENDING_CHARS];
} con = {false, 0, qfalse, true, {}, {}, 0, false, {}, {}};

/* ------------------------------------------------------------ lifecycle */

void Sys_CreateConsole(void) {
    con.created = true;
    con.visLevel = 1;
    con.inputOpen = true;
}

void Sys_DestroyConsole(void) {
    fflush(stdout);
    con.created = false;
    con.inputOpen = false;
}

void Sys_ShowConsole(int visLevel, qboolean quitOnClose) {
    con.quitOnClose = quitOnClose;
    if (visLevel == con.visLevel) return;
    if (visLevel < 0 || visLevel > 2) Sys_Error("Invalid visLevel %d sent to Sys_ShowConsole\n", visLevel);
    // A terminal cannot be hidden or minimised; the level is kept for those
    // who ask.
    con.visLevel = visLevel;
    if (con.created && visLevel == 1) fflush(stdout);
}

int Sys_ConsoleVisLevel(void) { return con.visLevel; }

/* --------------------------------------------------------------- output */

void Conbuf_AppendText(const char *text) {
    size_t len = strlen(text);
    if (len > APPEND_TAIL) text += len - APPEND_TAIL;

    // Line ends become plain newlines; a character followed by the escape
    // byte is dropped with it, so no terminal control sequence is started
    // by printed text.
    char out[2 * APPEND_TAIL + 2];
    size_t o = 0;
    for (const char *p = text; *p; p++) {
        if ((p[0] == '\n' && p[1] == '\r') || (p[0] == '\r' && p[1] == '\n')) {
            out[o++] = '\n';
            p++;
        } else if (p[0] == '\r' || p[0] == '\n') {
            out[o++] = '\n';
        } else if (p[1] == ESCAPE_BYTE) {
            p++;
        } else if (p[0] == ESCAPE_BYTE) {
            // An escape at the start has no character before it: drop it.
        } else {
            out[o++] = *p;
        }
    }
    fwrite(out, 1, o, stdout);
    fflush(stdout);
}

void Sys_SetErrorText(const char *text) {
    Q_strncpyz(con.errorText, text, sizeof(con.errorText));
    fprintf(stderr, "Sys_Error: %s\n", con.errorText);
    fflush(stderr);
    con.inputOpen = false;  // no more input after a fatal error
}

/* ---------------------------------------------------------------- input */

// Ends the input line: it joins the pending text, which keeps at most 507
// characters before the newline, and is echoed after a ']'.
static void Sys_CompleteInputLine(void) {
    con.inputLine[con.inputLength] = 0;
    if (con.inputLength && con.inputLine[con.inputLength - 1] == '\r') con.inputLine[--con.inputLength] = 0;
    size_t used = strlen(con.pending);
    if (used < PENDING_KEEP) {
        size_t room = PENDING_KEEP - used;
        strncat(con.pending, con.inputLine, room);
    }
    strcat(con.pending, "\n");
    char echo[CONSOLE_LINE_CHARS + 4];
    Com_sprintf(echo, sizeof(echo), "]%s\n", con.inputLine);
    Sys_Print(echo);
    con.inputLength = 0;
    con.inputOverlong = false;
}

static void Sys_TakeInputBytes(const char *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (bytes[i] == '\n') {
            Sys_CompleteInputLine();
        } else if (con.inputLength < CONSOLE_LINE_CHARS - 1) {
            con.inputLine[con.inputLength++] = bytes[i];
        } else {
            con.inputOverlong = true;
        }
    }
}

// Reads what standard input holds now, never waiting.
static void Sys_PollStandardInput(void) {
    while (con.inputOpen) {
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        int r = poll(&pfd, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        if (!(pfd.revents & (POLLIN | POLLHUP))) {
            con.inputOpen = false;  // not readable at all (closed or invalid)
            break;
        }
        char buf[512];
        ssize_t got = read(STDIN_FILENO, buf, sizeof(buf));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (got <= 0) {
            con.inputOpen = false;
            break;
        }
        Sys_TakeInputBytes(buf, (size_t)got);
    }
    // A last line without its newline still counts once input has ended.
    if (con.inputLength) Sys_CompleteInputLine();
}

char *Sys_ConsoleInput(void) {
    Sys_PollStandardInput();
    if (!con.pending[0]) return nullptr;
    Q_strncpyz(con.handOff, con.pending, sizeof(con.handOff));
    con.pending[0] = 0;
    return con.handOff;
}
