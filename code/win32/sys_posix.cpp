// System services on POSIX: the clock, console echo, the error and quit
// exits, the system part of start-up, path defaults, file listing and the
// hooks this platform keeps as stubs.
//
// The millisecond clock is the monotonic clock, so a changed wall clock never
// moves frame time. A fatal error prints and ends the process at once with a
// failure status: there is no window to wait for.
#include "win32/sys_posix.h"

#include <dirent.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/filter.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "win32/input.h"
#include "win32/sys_console.h"

#define MAX_FOUND_FILES 4096
#define LOW_MEMORY_BYTES (96u * 1024u * 1024u)
// The source name the stub notices carry, as the callers' logs expect it.
#define STUB_SOURCE "code\\win32\\win_main"

int appMinimized;

static struct {
    qboolean timeBaseSet;
    uint32_t timeBase;
    char cmdline[MAX_CMDLINE];
    char cwd[256];
    char userName[1024];
} sys;

/* ---------------------------------------------------------------- clock */

int Sys_RawMilliseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    return (int)(uint32_t)ms;
}

int Sys_Milliseconds(void) {
    uint32_t now = (uint32_t)Sys_RawMilliseconds();
    if (!sys.timeBaseSet) {
        sys.timeBase = now;
        sys.timeBaseSet = qtrue;
    }
    return (int)(now - sys.timeBase);  // wraps with the 32-bit counter
}

void Sys_Sleep(int msec) {
    if (msec <= 0) return;
    struct timespec ts = {msec / 1000, (long)(msec % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

/* --------------------------------------------------------- command line */

char *Sys_CopyCommandLine(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1) line += ' ';
        // An argument with a space was one argument, and an empty one was
        // typed as "": keep each one token.
        bool quote = (!argv[i][0] || strchr(argv[i], ' ') != nullptr) && argv[i][0] != '+';
        if (quote) line += '"';
        line += argv[i];
        if (quote) line += '"';
    }
    Q_strncpyz(sys.cmdline, line.c_str(), sizeof(sys.cmdline));
    return sys.cmdline;
}

/* ------------------------------------------------------- exits, printing */

void Sys_Print(const char *msg) { Conbuf_AppendText(msg); }

[[noreturn]] void Sys_Error(const char *error, ...) {
    char text[4096];
    va_list ap;
    va_start(ap, error);
    vsnprintf(text, sizeof(text), error, ap);
    va_end(ap);

    Conbuf_AppendText(text);
    Conbuf_AppendText("\n");
    Sys_SetErrorText(text);
    Sys_ShowConsole(1, qtrue);
    IN_Shutdown();
    fflush(stdout);
    fflush(stderr);
    // Nothing waits for the operator: the process ends now, and says it failed.
    _exit(1);
}

[[noreturn]] void Sys_Quit(void) {
    IN_Shutdown();
    Sys_DestroyConsole();
    fflush(stdout);
    fflush(stderr);
    exit(0);
}

/* ------------------------------------------------------------- start-up */

static void Sys_InRestart_f(void) {
    IN_Shutdown();
    IN_Init();
}

static void Sys_NetRestart_f(void) { NET_Restart(); }

static const char *Sys_CpuName(int id) {
    switch (id) {
        case 0: return "generic";
        case 16: return "Alpha AXP";
        case 32: return "x86 (pre-Pentium)";
        case 33: return "x86 (P5/PPro, non-MMX)";
        case 34: return "x86 (P5/Pentium2, MMX)";
        case 35: return "Intel Pentium III";
        case 48: return "AMD w/ 3DNow!";
        default: return nullptr;
    }
}

static int Sys_CpuIdForName(const char *name) {
    static const struct {
        const char *name;
        int id;
    } forced[] = {{"generic", 0}, {"x87", 33}, {"mmx", 34}, {"3dnow", 48}, {"PentiumIII", 35}, {"axp", 16}};
    for (const auto &f : forced)
        if (!Q_stricmp(name, f.name)) return f.id;
    Com_Printf("WARNING: unknown sys_cpustring '%s'\n", name);
    return 0;
}

static void Sys_DetectCpu(void) {
    cvar_t *cpu = Cvar_Get("sys_cpustring", "detect", 0);
    int id;
    if (!Q_stricmp(cpu->string, "detect")) {
        Com_Printf("...detecting CPU, found ");
        id = Sys_GetProcessorId();
        const char *name = Sys_CpuName(id);
        if (!name) Com_Error(ERR_FATAL, "Unknown cpu type %d\n", id);
        Cvar_Set("sys_cpustring", name);
    } else {
        Com_Printf("...forcing CPU type to ");
        id = Sys_CpuIdForName(cpu->string);
    }
    Cvar_SetValue("sys_cpuid", (float)id);
    Com_Printf("%s\n", cpu->string);
}

void Sys_Init(void) {
    // The 1 ms timer period of the multimedia clock has no counterpart here:
    // the monotonic clock always has millisecond resolution.
    Cmd_AddCommand("in_restart", Sys_InRestart_f);
    Cmd_AddCommand("net_restart", Sys_NetRestart_f);

    struct utsname os;
    if (uname(&os) != 0) Sys_Error("Couldn't get OS info");
    char arch[sizeof(os.sysname)];
    Q_strncpyz(arch, os.sysname, sizeof(arch));
    Cvar_Set("arch", Q_strlwr(arch));

    // No instance handle or window procedure exists; the cvars keep their
    // names and format for what reads them.
    Cvar_Get("win_hinstance", va("%zu", (size_t)0), CVAR_ROM);
    Cvar_Get("win_wndproc", va("%zu", (size_t)0), CVAR_ROM);

    Sys_DetectCpu();
    Cvar_Set("username", Sys_GetCurrentUser());
    IN_Init();
}

void Sys_DedicatedInit(void) {}
void Sys_PostInit(void) {}

/* ---------------------------------------------------------------- stubs */

static void Sys_StubNotice(const char *reason, int line) { Com_StubNotice(reason, STUB_SOURCE, line); }

int Sys_ReadSetting(int, const char *, void *, int *) {
    Sys_StubNotice("not implemented", __LINE__);
    return 0;
}

int Sys_WriteSetting(int, const char *, const void *, int) {
    Sys_StubNotice("not implemented", __LINE__);
    return 0;
}

int Sys_NewConfigTestA(void) {
    Sys_StubNotice("wtf", __LINE__);
    return 0;
}

int Sys_NewConfigTestB(void) {
    Sys_StubNotice("wtf", __LINE__);
    return 0;
}

void Sys_BeginProfiling(void) {}
void Sys_PumpEvents(void) {}
int Sys_UIQueryStub(void) { return 0; }
void Sys_UIHookStub(void) {}

// A batch policy is this platform's "below normal": the scheduler favours
// other work, and an unprivileged process may switch back.
void Sys_SetPausedPriority(void) {
    struct sched_param param = {};
    sched_setscheduler(0, SCHED_BATCH, &param);
}

void Sys_SetNormalPriority(void) {
    struct sched_param param = {};
    sched_setscheduler(0, SCHED_OTHER, &param);
}

/* ---------------------------------------------------- paths, user, machine */

const char *Sys_Cwd(void) {
    if (!getcwd(sys.cwd, sizeof(sys.cwd) - 1)) sys.cwd[0] = 0;
    sys.cwd[sizeof(sys.cwd) - 1] = 0;
    return sys.cwd;
}

const char *Sys_DefaultInstallPath(void) { return Sys_Cwd(); }
const char *Sys_DefaultHomePath(void) { return nullptr; }
const char *Sys_DefaultCDPath(void) { return ""; }

const char *Sys_GetCurrentUser(void) {
    sys.userName[0] = 0;
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_name)
        Q_strncpyz(sys.userName, found->pw_name, sizeof(sys.userName));
    if (!sys.userName[0]) Q_strncpyz(sys.userName, "player", sizeof(sys.userName));
    return sys.userName;
}

int Sys_GetProcessorId(void) { return 0; }  // "generic": no detection here

qboolean Sys_LowPhysicalMemory(void) {
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return qfalse;
    return (uint64_t)pages * (uint64_t)pageSize <= LOW_MEMORY_BYTES ? qtrue : qfalse;
}

/* ------------------------------------------------------ streamed files */

void Sys_BeginStreamedFile(fileHandle_t, int) {}
void Sys_EndStreamedFile(fileHandle_t) {}
int Sys_StreamedRead(void *buffer, int size, int count, fileHandle_t f) { return FS_Read(buffer, size * count, f); }

/* ------------------------------------------------- files and directories */

int Sys_Mkdir(const char *path) { return mkdir(path, 0777) == 0 ? 0 : -1; }

static bool Sys_IsDirectory(const char *dir, const struct dirent *de) {
    if (de->d_type == DT_DIR) return true;
    if (de->d_type != DT_UNKNOWN && de->d_type != DT_LNK) return false;
    std::string full = std::string(dir) + "/" + de->d_name;
    struct stat st;
    return stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory of its own, not a link to one: the filtered walk recurses only
// into these, so a link that points back up the tree cannot loop it.
static bool Sys_IsRealDirectory(const char *dir, const struct dirent *de) {
    if (de->d_type == DT_DIR) return true;
    if (de->d_type != DT_UNKNOWN) return false;
    std::string full = std::string(dir) + "/" + de->d_name;
    struct stat st;
    return lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows matched "*ext" without regard to case; so do we.
static bool Sys_HasSuffix(const char *name, const char *ext) {
    size_t nl = strlen(name), el = strlen(ext);
    return nl >= el && Q_stricmp(name + nl - el, ext) == 0;
}

// Collects, depth first, every path under base/subdirs that passes the
// filter; paths are relative to base, with '/' separators, as the search
// path names pk3 entries, so the file system can merge both kinds.
static void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list,
                                  int *numfiles) {
    if (*numfiles >= MAX_FOUND_FILES - 1) return;
    char search[MAX_OSPATH * 2];
    if (*subdirs)
        Com_sprintf(search, sizeof(search), "%s/%s", basedir, subdirs);
    else
        Com_sprintf(search, sizeof(search), "%s", basedir);
    DIR *d = opendir(search);
    if (!d) return;
    while (struct dirent *de = readdir(d)) {
        if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
        if (Sys_IsRealDirectory(search, de)) {
            char newsubdirs[MAX_OSPATH * 2];
            if (*subdirs)
                Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s/%s", subdirs, de->d_name);
            else
                Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s", de->d_name);
            Sys_ListFilteredFiles(basedir, newsubdirs, filter, list, numfiles);
        }
        if (*numfiles >= MAX_FOUND_FILES - 1) break;
        char filename[MAX_OSPATH * 2];
        if (*subdirs)
            Com_sprintf(filename, sizeof(filename), "%s/%s", subdirs, de->d_name);
        else
            Com_sprintf(filename, sizeof(filename), "%s", de->d_name);
        if (!Com_FilterPath(filter, filename, qfalse)) continue;
        list[(*numfiles)++] = CopyString(filename);
    }
    closedir(d);
}

// Descending order by repeated adjacent swaps; names of which one is a
// prefix of the other keep the order they were found in.
static void Sys_SortFileList(char **list, int count) {
    bool swapped;
    do {
        swapped = false;
        for (int i = 1; i < count; i++) {
            const signed char *a = (const signed char *)list[i - 1];
            const signed char *b = (const signed char *)list[i];
            while (*a && *b && *a == *b) {
                a++;
                b++;
            }
            if (*a && *b && *b > *a) {
                char *t = list[i - 1];
                list[i - 1] = list[i];
                list[i] = t;
                swapped = true;
            }
        }
    } while (swapped);
}

static char **Sys_CopyFileList(char **found, int count) {
    char **list = (char **)Z_Malloc((size_t)(count + 1) * sizeof(char *));
    for (int i = 0; i < count; i++) list[i] = found[i];
    list[count] = nullptr;
    return list;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles,
                     qboolean wantsubs) {
    static char *found[MAX_FOUND_FILES];
    int count = 0;

    if (filter) {
        Sys_ListFilteredFiles(directory, "", filter, found, &count);
        *numfiles = count;
        if (!count) return nullptr;
        return Sys_CopyFileList(found, count);
    }

    if (!extension) extension = "";
    bool wantDirs = false;
    if (extension[0] == '/' && extension[1] == 0) {
        extension = "";
        wantDirs = true;
    }

    if (DIR *d = opendir(directory)) {
        while (struct dirent *de = readdir(d)) {
            if (*extension && !Sys_HasSuffix(de->d_name, extension)) continue;
            bool isDir = Sys_IsDirectory(directory, de);
            if (wantsubs ? !isDir : isDir != wantDirs) continue;
            found[count++] = CopyString(de->d_name);
            if (count >= MAX_FOUND_FILES - 1) break;
        }
        closedir(d);
    }

    *numfiles = count;
    if (!count) return nullptr;
    char **list = Sys_CopyFileList(found, count);
    Sys_SortFileList(list, count);
    return list;
}

void Sys_FreeFileList(char **list) {
    if (!list) return;
    for (char **p = list; *p; p++) Z_Free(*p);
    Z_Free(list);
}
