// System services on POSIX: the clock, console output and input, the error
// and quit exits, the system event queue, file listing and directories.
//
// The console is the terminal: output goes to standard output, and lines
// typed on standard input are read without blocking and queued as console
// events. End of input is not a quit: the server keeps running.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"

#define MAX_QUED_EVENTS 256
#define MASK_QUED_EVENTS (MAX_QUED_EVENTS - 1)
#define MAX_FOUND_FILES 4096
#define MAX_CONSOLE_LINE 1024

static struct {
    bool timeBaseSet = false;
    struct timespec timeBase;

    std::mutex eventLock;  // the queue may be fed from other threads
    sysEvent_t eventQue[MAX_QUED_EVENTS];
    int eventHead = 0;
    int eventTail = 0;

    bool stdinSetUp = false;
    bool stdinClosed = false;
    std::string stdinPartial;

    int visLevel = 1;
    qboolean quitOnClose = qfalse;
    char cwd[256];
} sys;

/* ---------------------------------------------------------------- clock */

int Sys_Milliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!sys.timeBaseSet) {
        sys.timeBase = now;
        sys.timeBaseSet = true;
    }
    int64_t ms = (int64_t)(now.tv_sec - sys.timeBase.tv_sec) * 1000 +
                 (now.tv_nsec - sys.timeBase.tv_nsec) / 1000000;
    return (int32_t)ms;
}

void Sys_Sleep(int msec) {
    if (msec <= 0) return;
    struct timespec ts = {msec / 1000, (long)(msec % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

/* ------------------------------------------------------------- printing */

void Sys_Print(const char *msg) {
    fputs(msg, stdout);
    fflush(stdout);
}

[[noreturn]] void Sys_Error(const char *error, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, error);
    vsnprintf(text, sizeof(text), error, ap);
    va_end(ap);
    fflush(stdout);
    fprintf(stderr, "Sys_Error: %s\n", text);
    fflush(stderr);
    // A fatal error ends the process at once with a failure status.
    _exit(1);
}

[[noreturn]] void Sys_Quit(void) {
    fflush(stdout);
    fflush(stderr);
    exit(0);
}

/* ---------------------------------------------------------------- hooks */

static void Sys_InRestart_f(void) {}
static void Sys_NetRestart_f(void) {
    NET_Init();
}

void Sys_Init(void) {
    Cmd_AddCommand("in_restart", Sys_InRestart_f);
    Cmd_AddCommand("net_restart", Sys_NetRestart_f);
}

void Sys_DedicatedInit(void) {}
void Sys_PostInit(void) {}

static void Sys_StubNotice(const char *func, const char *file, int line) {
    printf("STUB: %s in %s line %d.\n", func, file, line);
    fflush(stdout);
}

int Sys_ReadSetting(int, const char *, void *, int *) {
    Sys_StubNotice(__func__, __FILE__, __LINE__);
    return 0;
}

int Sys_WriteSetting(int, const char *, const void *, int) {
    Sys_StubNotice(__func__, __FILE__, __LINE__);
    return 0;
}

int Sys_NewConfigTestA(void) {
    Sys_StubNotice(__func__, __FILE__, __LINE__);
    return 0;
}

int Sys_NewConfigTestB(void) {
    Sys_StubNotice(__func__, __FILE__, __LINE__);
    return 0;
}

void Sys_ShowConsole(int visLevel, qboolean quitOnClose) {
    sys.quitOnClose = quitOnClose;
    if (visLevel == sys.visLevel) return;
    if (visLevel < 0 || visLevel > 2) Sys_Error("Invalid visLevel %d sent to Sys_ShowConsole\n", visLevel);
    sys.visLevel = visLevel;  // the terminal is always visible
}

void Sys_SetPausedPriority(void) {}
void Sys_SetNormalPriority(void) {}

/* ---------------------------------------------------------- event queue */

void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr) {
    std::lock_guard<std::mutex> lock(sys.eventLock);
    sysEvent_t *ev = &sys.eventQue[sys.eventHead & MASK_QUED_EVENTS];
    if (sys.eventHead - sys.eventTail >= MAX_QUED_EVENTS) {
        Com_Printf("Sys_QueEvent: overflow\n");
        if (ev->evPtr) Z_Free(ev->evPtr);
        sys.eventTail++;
    }
    sys.eventHead++;
    if (time == 0) time = Sys_Milliseconds();
    ev->evTime = time;
    ev->evType = type;
    ev->evValue = value;
    ev->evValue2 = value2;
    ev->evPtrLength = ptrLength;
    ev->evPtr = ptr;
}

// Reads what standard input holds without blocking; returns one complete
// line, or null when none is ready.
static char *Sys_ConsoleInput(void) {
    static char line[MAX_CONSOLE_LINE];
    if (!sys.stdinSetUp) {
        sys.stdinSetUp = true;
        int flags = fcntl(STDIN_FILENO, F_GETFL, 0);
        if (flags == -1 || fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) == -1) sys.stdinClosed = true;
    }
    for (;;) {
        size_t nl = sys.stdinPartial.find('\n');
        if (nl != std::string::npos) {
            std::string text = sys.stdinPartial.substr(0, nl);
            sys.stdinPartial.erase(0, nl + 1);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            Q_strncpyz(line, text.c_str(), sizeof(line));
            return line;
        }
        if (sys.stdinClosed) {
            if (sys.stdinPartial.empty()) return nullptr;
            Q_strncpyz(line, sys.stdinPartial.c_str(), sizeof(line));
            sys.stdinPartial.clear();
            return line;
        }
        char buf[512];
        ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n > 0) {
            sys.stdinPartial.append(buf, (size_t)n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) sys.stdinClosed = true;
        if (!sys.stdinClosed) return nullptr;
    }
}

sysEvent_t Sys_GetEvent(void) {
    {
        std::lock_guard<std::mutex> lock(sys.eventLock);
        if (sys.eventHead > sys.eventTail) return sys.eventQue[(sys.eventTail++) & MASK_QUED_EVENTS];
    }

    if (char *s = Sys_ConsoleInput()) {
        size_t len = strlen(s) + 1;
        char *b = (char *)Z_Malloc(len);
        memcpy(b, s, len);
        Sys_QueEvent(0, SE_CONSOLE, 0, 0, (int)len, b);
    }

    {
        std::lock_guard<std::mutex> lock(sys.eventLock);
        if (sys.eventHead > sys.eventTail) return sys.eventQue[(sys.eventTail++) & MASK_QUED_EVENTS];
    }

    sysEvent_t ev = {};
    ev.evTime = Sys_Milliseconds();
    return ev;
}

/* ------------------------------------------------- files and directories */

void Sys_Mkdir(const char *path) { mkdir(path, 0777); }

const char *Sys_DefaultInstallPath(void) {
    if (!getcwd(sys.cwd, sizeof(sys.cwd) - 1)) sys.cwd[0] = 0;
    return sys.cwd;
}

const char *Sys_DefaultHomePath(void) { return nullptr; }
const char *Sys_DefaultCDPath(void) { return ""; }

static bool HasExtension(const char *name, const char *ext) {
    size_t nl = strlen(name), el = strlen(ext);
    return nl >= el && Q_stricmp(name + nl - el, ext) == 0;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     qboolean wantsubs) {
    std::vector<std::string> found;
    if (!extension) extension = "";
    bool dirsOnly = extension[0] == '/' && extension[1] == 0;
    if (dirsOnly) {
        extension = "";
        wantsubs = qtrue;
    }
    if (DIR *d = opendir(directory)) {
        while (struct dirent *de = readdir(d)) {
            if (found.size() >= MAX_FOUND_FILES - 1) break;
            if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
            std::string full = std::string(directory) + "/" + de->d_name;
            struct stat st;
            if (stat(full.c_str(), &st) == -1) continue;
            bool isDir = S_ISDIR(st.st_mode);
            if (filter) {
                (void)filter;  // wildcard listing arrives with the file system's filters
                continue;
            }
            if (isDir != (wantsubs != 0)) {
                if (isDir || dirsOnly) continue;
            }
            if (*extension && !HasExtension(de->d_name, extension)) continue;
            found.push_back(de->d_name);
        }
        closedir(d);
    }
    *numfiles = (int)found.size();
    if (found.empty()) return nullptr;
    std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
        return Q_stricmp(a.c_str(), b.c_str()) < 0;
    });
    char **list = (char **)Z_Malloc((found.size() + 1) * sizeof(char *));
    for (size_t i = 0; i < found.size(); i++) list[i] = CopyString(found[i].c_str());
    list[found.size()] = nullptr;
    return list;
}

void Sys_FreeFileList(char **list) {
    if (!list) return;
    for (char **p = list; *p; p++) Z_Free(*p);
    Z_Free(list);
}
