// The loading screen: the menu shown while a map loads, and the bar on it.
// The engine cannot know how long a map takes, so the first load of a map
// records every step that reports itself (UI_LoadResource) with its cost
// into "maps/<map>.min"; later loads read that file and move the bar by
// the recorded cost of each step as it comes.
//
// The file comes through the search path (downloaded archives included),
// so the reader trusts nothing in it: counts, the name-byte total and
// every copied name are checked against what was allocated, and a text the
// tokenizer would fault on (its faults are drop errors, which would end the
// load) is refused before it is tokenized. Anything refused is recorded
// anew. A step's cost is the monotonic clock in nanoseconds, at least 1.

#include "client/ui/ui_loading.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cl_ui.h"
#include "client/sound/snd_client.h"
#include "client/ui/ui.h"
#include "client/ui/ui_client.h"
#include "client/ui/ui_local.h"
#include "client/ui/ui_view3d.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "objects/event_queue.h"
#include "objects/script.h"
#include "renderer/renderer.h"
#include "server/server.h"
#include "tiki/tiki.h"
#include "uilib/uilib.h"

/* ---------------------------------------------------------------- state */

#define LOADING_REDRAW_MS 333u
#define LOADING_MAP_NAME 64

typedef std::chrono::steady_clock loadClock;

// One recorded step; its name follows the record in the same block.
struct loadRecord_t {
    loadRecord_t *next;
    int weight;
    char *name;
};

static struct {
    bool loadingUp;
    bool waitingForContinue;
    char mapName[LOADING_MAP_NAME];
    str menuName;
    SafePtr<Menu> menu;
    str mapInfoPath;
    unsigned lastRedrawTime;

    // Replay: one zone block of names (pointers), weights, then the names.
    void *replayBlock;
    char **names;
    int *weights;
    int entryCount;
    int64_t totalWeight;
    int64_t loadedWeight;

    // Recording: newest first.
    loadRecord_t *records;
    int recordCount;
    loadClock::time_point recordMark;
} ld;

/* ------------------------------------------------------ private helpers */

static void PassToWidget(const char *widget, const char *event) {
    if (Menu *m = ld.menu.get()) m->passEventToWidget(widget, new Event(event));
}

static void FreeRecords(void) {
    while (ld.records) {
        loadRecord_t *next = ld.records->next;
        Z_Free(ld.records);
        ld.records = next;
    }
    ld.recordCount = 0;
}

static void RestartMeter(void) { ld.recordMark = loadClock::now(); }

// Nanoseconds since the mark, as a positive int: a step of more than two
// seconds counts as two.
static int MeterWeight(void) {
    const int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(loadClock::now() - ld.recordMark).count();
    return (int)std::clamp<int64_t>(ns, 1, INT_MAX);
}

static void Record(const char *name) {
    const size_t len = strlen(name);
    if (len > MAPINFO_MAX_NAME) return;
    const int weight = MeterWeight();
    auto *rec = (loadRecord_t *)Z_Malloc(sizeof(loadRecord_t) + len + 1);
    rec->name = (char *)(rec + 1);
    memcpy(rec->name, name, len + 1);
    rec->weight = weight;
    rec->next = ld.records;
    ld.records = rec;
    ld.recordCount++;
}

static void Redraw(unsigned interval) {
    if (cls.loadState < LOADING_BLACK || cls.loadState > LOADING_RECORD) return;
    const unsigned now = (unsigned)Sys_Milliseconds();
    if (now - ld.lastRedrawTime < interval) return;
    ld.lastRedrawTime = now;
    Sys_PumpEvents();
    SCR_UpdateScreen();
}

static bool ServerRunning(void) { return com_sv_running && com_sv_running->integer; }

static int MaxClients(void) { return Cvar_Get("sv_maxclients", "1", 0)->integer; }

/* ------------------------------------------------ already-loaded steps */

// Steps whose resource is already in memory cost nothing on this load.
static bool AlreadyLoaded(const char *name) {
    const char *path = name + 1;
    switch (name[0]) {
    case 'a':
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'h':
        return TIKI_FindTikiAnim(path) != nullptr;
    case 'g': {
        int position = 0;
        return SkeletorCache_FindFilename(path, &position) != qfalse;
    }
    case 'k':
        return S_IsSoundRegistered(path) != qfalse;
    case 'n':
        return R_ImageExists(path) != qfalse;
    default:
        return false;
    }
}

/* -------------------------------------------------------- the tokenizer */

// Whether the tokenizer can read every token of the text without a fault:
// no line as long as its token buffer, every quoted string closed on its
// own line, no line joined to the next by a backslash, and no token
// starting with '$' (a macro, which it would look up and fail on).
static bool TokenizerCanRead(const char *text, int length) {
    const char *p = text, *end = text + length;
    int lineLength = 0;
    for (const char *q = text; q < end; q++) {
        lineLength = *q == '\n' ? 0 : lineLength + 1;
        if (lineLength >= SCRIPT_MAXTOKEN - 1) return false;
    }
    auto atComment = [&](const char *at) {
        return *at == ';' || *at == '#' || (*at == '/' && at + 1 < end && at[1] == '/');
    };
    while (p < end) {
        if ((signed char)*p < '!') {
            p++;
        } else if (atComment(p)) {
            while (p < end && *p != '\n') p++;
        } else if (*p == '"') {
            for (p++;; p++) {
                if (p >= end || *p == '\n') return false;
                if (*p == '"') break;
                if (*p == '\\' && p + 1 < end) {
                    if (p[1] == '\n') return false;
                    p++;
                }
            }
            p++;
        } else if (*p == '$') {
            return false;
        } else {
            while (p < end && (signed char)*p >= '!' && !atComment(p)) {
                if (*p == '\\' && p + 1 < end) {
                    if (p[1] == '\n') return false;
                    p++;
                }
                p++;
            }
        }
    }
    return true;
}

// A whole token that is a decimal integer from low to high.
static bool TokenNumber(const char *token, int64_t low, int64_t high, int64_t *out) {
    if (!*token) return false;
    errno = 0;
    char *stop = nullptr;
    const long long v = strtoll(token, &stop, 10);
    if (errno || *stop || v < low || v > high) return false;
    *out = v;
    return true;
}

// Whether a name reads back from the file as the same single token.
static bool NeedsQuotes(const char *name) {
    if (!*name || *name == '$') return true;
    for (const char *p = name; *p; p++) {
        if ((signed char)*p < '!' || *p == '"' || *p == '\\' || *p == ';' || *p == '#') return true;
        if (p[0] == '/' && p[1] == '/') return true;
    }
    return false;
}

static void AppendName(std::string *out, const char *name) {
    if (!NeedsQuotes(name)) {
        *out += name;
        return;
    }
    *out += '"';
    for (const char *p = name; *p; p++) {
        if (*p == '"' || *p == '\\') {
            *out += '\\';
            *out += *p;
        } else if (*p == '\n') {
            *out += "\\n";
        } else {
            *out += *p;
        }
    }
    *out += '"';
}

/* ----------------------------------------------------------- the reader */

// Header and entries; fills the replay table. Every name is checked
// against the room left before it is copied.
static bool ParseMapInfo(Script &script, int length) {
    int64_t count = 0, total = 0;
    if (!script.TokenAvailable(qfalse) || !TokenNumber(script.GetToken(qfalse), INT_MIN, INT_MAX, &count))
        return false;
    if (!script.TokenAvailable(qfalse) || !TokenNumber(script.GetToken(qfalse), INT_MIN, INT_MAX, &total))
        return false;
    while (script.TokenAvailable(qfalse)) script.GetToken(qfalse);
    // Every name stands in the file with its line end, so neither the
    // count nor the total can pass the length; a file with no entries is
    // no recording (every one holds "*end").
    if (count < 1 || total < count || total > length) return false;

    const size_t tables = (size_t)count * (sizeof(char *) + sizeof(int));
    ld.replayBlock = Z_Malloc(tables + (size_t)total);
    ld.names = (char **)ld.replayBlock;
    ld.weights = (int *)(ld.names + count);
    char *area = (char *)ld.replayBlock + tables;
    ld.entryCount = (int)count;
    ld.totalWeight = 0;
    ld.loadedWeight = 0;

    int64_t used = 0;
    for (int i = 0; i < count; i++) {
        if (!script.TokenAvailable(qtrue)) return false;
        const char *name = script.GetToken(qtrue);
        const int64_t size = (int64_t)strlen(name) + 1;
        if (size > total - used) return false;
        memcpy(area + used, name, (size_t)size);
        ld.names[i] = area + used;
        used += size;
        if (i > 0 && strcmp(ld.names[i - 1], ld.names[i]) > 0) return false;

        int64_t weight = 0;
        if (!script.TokenAvailable(qtrue) || !TokenNumber(script.GetToken(qtrue), 0, INT_MAX, &weight))
            return false;
        if (AlreadyLoaded(ld.names[i])) weight = 0;
        ld.weights[i] = (int)weight;
        ld.totalWeight += weight;
    }
    return used == total;
}

bool UI_ReadMapInfoText(const char *text, int length) {
    UI_FreeMapInfo();
    if (!text || length <= 0 || !TokenizerCanRead(text, length)) return false;
    Script script;
    script.UseBuffer(text, length, ld.mapInfoPath.c_str());
    int64_t version = 0;
    if (!script.TokenAvailable(qfalse) || !TokenNumber(script.GetToken(qfalse), INT_MIN, INT_MAX, &version))
        return false;
    if (version != MAPINFO_VERSION) {
        Com_Printf("Expecting version %d map info file.  Map info is version %d.\n", MAPINFO_VERSION, (int)version);
        return false;
    }
    // Each header line's numbers stand on it.
    if (script.TokenAvailable(qfalse) || !script.TokenAvailable(qtrue)) return false;
    if (ParseMapInfo(script, length)) return true;
    UI_FreeMapInfo();
    return false;
}

bool UI_ReadMapInfo(const char *) {
    FileBuffer file;
    const int length = FS_ReadFile(ld.mapInfoPath.c_str(), file.receive());
    if (length <= 0 || !file.get()) return false;
    return UI_ReadMapInfoText((const char *)file.get(), length);
}

/* ----------------------------------------------------------- the writer */

std::string UI_FormatMapInfo(mapInfoEntry_t *entries, int count) {
    std::stable_sort(entries, entries + count,
                     [](const mapInfoEntry_t &a, const mapInfoEntry_t &b) { return strcmp(a.name, b.name) < 0; });
    int64_t total = 0;
    for (int i = 0; i < count; i++) total += (int64_t)strlen(entries[i].name) + 1;
    std::string out = va("%d\n%d %d\n", MAPINFO_VERSION, count, (int)total);
    for (int i = 0; i < count; i++) {
        AppendName(&out, entries[i].name);
        out += va("\n%d\n", entries[i].weight);
    }
    return out;
}

static void WriteRecording(void) {
    std::vector<mapInfoEntry_t> entries;
    entries.reserve((size_t)ld.recordCount);
    for (loadRecord_t *r = ld.records; r; r = r->next) entries.push_back({r->name, r->weight});
    // Oldest first, so steps of one name keep the order they came in.
    std::reverse(entries.begin(), entries.end());
    const std::string text = UI_FormatMapInfo(entries.data(), (int)entries.size());
    fileHandle_t f = FS_FOpenFileWrite(ld.mapInfoPath.c_str());
    if (f) {
        FS_Write(text.data(), (int)text.size(), f);
        FS_FCloseFile(f);
    }
    FreeRecords();
}

static void AccountReplay(void) {
    const bool debug = Cvar_VariableIntegerValue("ui_debugload") != 0;
    if (debug) Com_Printf("Following resources not accounted for on load:\n");
    for (int i = 0; i < ld.entryCount; i++) {
        if (!ld.weights[i]) continue;
        if (debug) Com_Printf("%s\n", ld.names[i]);
        ld.weights[i] = 0;
    }
    ld.loadedWeight = ld.totalWeight;
}

void UI_WriteMapInfo(void) {
    if (cls.loadState == LOADING_OFF) return;
    UI_LoadResource("*end");
    if (cls.loadState == LOADING_RECORD)
        WriteRecording();
    else if (cls.loadState == LOADING_REPLAY)
        AccountReplay();
    UI_FreeMapInfo();
    cls.loadState = LOADING_OFF;
}

/* ------------------------------------------------------ the replay table */

// The first entry of that name still to be met: a recording may hold one
// name more than once, and each entry counts once.
static int FindUnmet(const char *name) {
    char **first = std::lower_bound(ld.names, ld.names + ld.entryCount, name,
                                    [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    for (int i = (int)(first - ld.names); i < ld.entryCount && !strcmp(ld.names[i], name); i++)
        if (ld.weights[i]) return i;
    return -1;
}

int UI_MapInfoCount(void) { return ld.entryCount; }
const char *UI_MapInfoName(int index) { return index >= 0 && index < ld.entryCount ? ld.names[index] : nullptr; }
int UI_MapInfoWeight(int index) { return index >= 0 && index < ld.entryCount ? ld.weights[index] : 0; }
int64_t UI_MapInfoTotalWeight(void) { return ld.totalWeight; }
int64_t UI_MapInfoLoadedWeight(void) { return ld.loadedWeight; }

void UI_FreeMapInfo(void) {
    if (ld.replayBlock) Z_Free(ld.replayBlock);
    ld.replayBlock = nullptr;
    ld.names = nullptr;
    ld.weights = nullptr;
    ld.entryCount = 0;
    ld.totalWeight = 0;
    ld.loadedWeight = 0;
}

/* ------------------------------------------------------------- the ticks */

void UI_LoadResource(const char *name) {
    if (!name || cls.loadState == LOADING_OFF) return;
    if (cls.loadState == LOADING_RECORD) {
        Record(name);
        RestartMeter();
    } else if (cls.loadState == LOADING_REPLAY) {
        const int i = FindUnmet(name);
        if (i >= 0) {
            ld.loadedWeight += ld.weights[i];
            ld.weights[i] = 0;
        }
        // A table of nothing but met steps has no bar to move.
        if (ld.totalWeight > 0) Cvar_SetValue("loadingbar", (float)((double)ld.loadedWeight / ld.totalWeight));
    }
    Redraw(LOADING_REDRAW_MS);
}

void UI_RefreshLoadingScreen(void) {
    if (cls.loadState != LOADING_RECORD) return;
    RestartMeter();
    Redraw(0);
}

void UI_InstallLoadingHooks(void) {
    static const loadingHooks_t hooks = {.LoadResource = UI_LoadResource,
                                         .RefreshLoadingScreen = UI_RefreshLoadingScreen};
    Com_SetLoadingHooks(&hooks);
}

/* ---------------------------------------------------- begin and the end */

bool UI_LoadingScreenUp(void) { return ld.loadingUp; }
const char *UI_LoadingMenuName(void) { return ld.menuName.c_str(); }
bool UI_WaitingForContinue(void) { return ld.waitingForContinue; }
int UI_RecordedStepCount(void) { return ld.recordCount; }

void UI_BeginLoad(const char *mapname) {
    if (!mapname) mapname = "";
    if (cls.loadState != LOADING_OFF) {
        FreeRecords();
        UI_FreeMapInfo();
        cls.loadState = LOADING_OFF;
    }
    ld.loadingUp = true;
    ld.waitingForContinue = false;
    Q_strncpyz(ld.mapName, mapname, sizeof(ld.mapName));

    if (str::Icmp(ld.menuName.c_str(), ld.mapName)) {
        ld.menuName = ld.mapName;
        ld.menu = menuManager.findMenu(ld.menuName);
    }
    if (!ld.menu) {
        ld.menuName = "loading_default";
        ld.menu = menuManager.findMenu(ld.menuName);
    }
    UI_ForceMenuOff(qtrue);
    UI_DeactivateFloats();

    if (ld.menu) {
        if (!Cvar_VariableIntegerValue("developer") && UI_ConsoleShown()) UI_CloseConsole();
        PassToWidget("continuebutton", "disable");
        ld.mapInfoPath = str("maps/") + ld.mapName + ".min";
        if (UI_ReadMapInfo(ld.mapInfoPath.c_str())) {
            cls.loadState = LOADING_REPLAY;
            PassToWidget("loadingflasher", "disable");
            PassToWidget("loadingbar", "enable");
            PassToWidget("loadingbar_border", "enable");
            ld.loadedWeight = 0;
            Cvar_Set("loadingbar", "0");
        } else {
            cls.loadState = LOADING_RECORD;
            PassToWidget("loadingflasher", "enable");
            PassToWidget("loadingbar", "disable");
            PassToWidget("loadingbar_border", "disable");
            RestartMeter();
            FreeRecords();
        }
    } else {
        cls.loadState = LOADING_BLACK;
    }

    Events_ProcessPending();
    ld.lastRedrawTime = (unsigned)Sys_Milliseconds();
    if (ServerRunning()) SCR_UpdateScreen();
}

void UI_FinishLoadingScreen(void) {
    SV_Unpause();
    UI_ForceMenuOff(qtrue);
    ld.menu = nullptr;
    ld.menuName = "";
    ld.loadingUp = false;
    ld.waitingForContinue = false;
    if (View3D *view = uiLayer.view3d.get()) {
        view->setShow(true);
        uWinMan.activateControl(view);
    }
}

void UI_EndLoad(void) {
    SV_ServerLoaded();
    S_FadeSound(0);
    if (SV_TakeLoadedSaveGame()) {
        Com_DPrintf("Loading Previous Sound State.\n");
        S_StopAllSounds(qfalse);
    }
    if (!ld.loadingUp) return;

    UI_WriteMapInfo();
    if (ServerRunning() && MaxClients() > 1) SV_Heartbeat_f();
    uWinMan.showCursor(true);

    Menu *menu = ld.menu.get();
    if (menu && menu == menuManager.currentMenu() && menu->findWidget("continuebutton") && ServerRunning() &&
        MaxClients() <= 1) {
        // Single play: the level waits, paused, for the continue button
        // ("finishloadingscreen").
        ld.waitingForContinue = true;
        PassToWidget("continuebutton", "enable");
        PassToWidget("loadingflasher", "disable");
        PassToWidget("loadingbar", "disable");
        PassToWidget("loadingbar_border", "disable");
        PassToWidget("continuebutton", "activate");
        SV_MenuPause();
        return;
    }
    UI_FinishLoadingScreen();
}
