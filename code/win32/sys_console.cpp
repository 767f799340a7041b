// The console on a terminal. Output goes to standard output; the error line
// of a fatal error goes to standard error. Input is standard input, polled
// without blocking: bytes are gathered into the input line until a newline
// completes it, and finished lines are handed to the event queue in the
// pending text, as many at once as fit in it; the rest wait for the next
// poll, since a piped script delivers many lines together. The end of input
// is not a quit: the program goes on without console input, as a server
// started from a script must.
//
// Standard input is polled rather than switched to non-blocking mode, since
// that mode belongs to the open file (often the shell's terminal) and would
// outlive the program.
#include "win32/sys_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "core/strutil.h"
#include "core/sys.h"

#define CONSOLE_LINE_CHARS 1024  // the input line's capacity
#define PENDING_CHARS 512
#define PENDING_KEEP 507         // pending text kept before its newline
#define ERROR_CHARS 80
#define APPEND_TAIL 16383        // only the end of a longer text is shown
#define ESCAPE_BYTE 27
#define MAX_WAITING_LINES 64

static struct {
    bool created;
    int visLevel;
    qboolean quitOnClose;
    bool inputOpen;  // false at end of input and after a fatal error
    char errorText[ERROR_CHARS];
    char inputLine[CONSOLE_LINE_CHARS];
    int inputLength;
    std::deque<std::string> lines;  // finished lines not yet handed over
    char pending[PENDING_CHARS];
    char handOff[PENDING_CHARS];
    bool errorShown;
} con = {false, 0, qfalse, true, {}, {}, 0, {}, {}, {}, false};

/* ------------------------------------------------------------ lifecycle */

void Sys_CreateConsole(void) {
    // A program started with standard input, output or error closed would
    // hand that number to its next socket, and the console would then read
    // datagrams as commands. /dev/null holds the place instead.
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held != -1 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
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
    snprintf(con.errorText, sizeof(con.errorText), "%s", text);
    // A terminal's error line has room for the whole text.
    fprintf(stderr, "Sys_Error: %s\n", text);
    fflush(stderr);
    con.inputOpen = false;  // no more input after a fatal error
    con.errorShown = true;
}

/* ---------------------------------------------------------------- input */

// Splits bytes into lines; a line longer than the input line is cut there
// and the rest of it, up to its newline, is discarded.
static void Sys_TakeInputBytes(const char *bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (bytes[i] == '\n') {
            if (con.inputLength && con.inputLine[con.inputLength - 1] == '\r') con.inputLength--;
            con.lines.emplace_back(con.inputLine, (size_t)con.inputLength);
            con.inputLength = 0;
        } else if (con.inputLength < CONSOLE_LINE_CHARS - 1) {
            con.inputLine[con.inputLength++] = bytes[i];
        }
    }
}

// Reads what standard input holds now, never waiting, and never more than a
// bounded number of lines ahead: the rest stays in the pipe.
static void Sys_PollStandardInput(void) {
    while (con.inputOpen && con.lines.size() < MAX_WAITING_LINES) {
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
    if (!con.inputOpen && con.inputLength) Sys_TakeInputBytes("\n", 1);
}

// Moves one finished line into the pending text, which keeps at most 507
// characters before its newline, and echoes it after a ']'.
static void Sys_PendLine(const std::string &line) {
    size_t used = strlen(con.pending);
    if (used < PENDING_KEEP) strncat(con.pending, line.c_str(), PENDING_KEEP - used);
    strcat(con.pending, "\n");
    char echo[CONSOLE_LINE_CHARS + 4];
    Com_sprintf(echo, sizeof(echo), "]%s\n", line.c_str());
    Sys_Print(echo);
}

char *Sys_ConsoleInput(void) {
    if (con.errorShown) return nullptr;
    Sys_PollStandardInput();
    // A line that arrived together with others waits for the next call
    // rather than being cut by the pending text's limit.
    while (!con.lines.empty()) {
        size_t used = strlen(con.pending);
        if (used && used + con.lines.front().size() > PENDING_KEEP) break;
        Sys_PendLine(con.lines.front());
        con.lines.pop_front();
    }
    if (!con.pending[0]) return nullptr;
    Q_strncpyz(con.handOff, con.pending, sizeof(con.handOff));
    con.pending[0] = 0;
    return con.handOff;
}
