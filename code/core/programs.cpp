// The programs' entry tables and the loading hook, with their "nothing
// here" defaults.
#include "core/programs.h"

namespace {

// These stubs are matched to table slots by signature, not by role, so one stub can serve several
// entries: NoShutdown also fills ClearButtons, for instance.
void NoInit(void) {}
void NoServerShutdown(const char *) {}
void NoFrame(int) {}
qboolean NoCommand(void) { return qfalse; }
void NoPacket(const netadr_t *, msg_t *) {}
void NoShutdown(void) {}
void NoDisconnect(qboolean) {}
void NoMapLoading(qboolean, const char *) {}
void NoKey(int, qboolean, unsigned) {}
void NoChar(int) {}
void NoMotion(int, int, int) {}
void NoForward(const char *) {}
void NoBindings(fileHandle_t) {}
// Answers null rather than an empty text, so a caller must test the result before using it as a
// string.
const char *NoKeyName(int) { return nullptr; }
// Leaves both key slots unwritten; a caller that reads them afterwards must have set them
// beforehand.
void NoKeysForCommand(const char *, int *, int *) {}
void NoGraph(float, int) {}
int NoSound(int, const char *) { return 0; }
// With no UI there is nothing left to start, so this stub answers yes.
qboolean StartupDone(void) { return qtrue; }

// Each field needs a stub here: Fill takes its replacements from this table, so a field left out
// would stay null in com_server and crash when called.
constexpr serverEntries_t noServer = {.Init = NoInit,
                                  .Shutdown = NoServerShutdown,
                                  .Frame = NoFrame,
                                  .SetFrameNumber = NoFrame,
                                  .GameCommand = NoCommand,
                                  .PacketEvent = NoPacket,
                                  .ClearSvsTimeFixups = NoShutdown};

constexpr clientEntries_t noClient = {.Init = NoInit,
                                  .Shutdown = NoShutdown,
                                  .Frame = NoFrame,
                                  .SetFrameNumber = NoFrame,
                                  .Disconnect = NoDisconnect,
                                  .FlushMemory = NoShutdown,
                                  .MapLoading = NoMapLoading,
                                  .ClearButtons = NoShutdown,
                                  .KeyEvent = NoKey,
                                  .CharEvent = NoChar,
                                  .MouseEvent = NoMotion,
                                  .JoystickEvent = NoMotion,
                                  .PacketEvent = NoPacket,
                                  .GameCommand = NoCommand,
                                  .ForwardCommandToServer = NoForward,
                                  .KeyInit = NoInit,
                                  .WriteBindings = NoBindings,
                                  .KeynumToString = NoKeyName,
                                  .GetKeysForCommand = NoKeysForCommand,
                                  .ClearHudDrawState = NoShutdown,
                                  .HudDrawShaderChanged = NoChar,
                                  .HudDrawFontChanged = NoChar,
                                  .HudDrawRestored = NoShutdown,
                                  .DebugGraph = NoGraph,
                                  .SetScreenReady = NoDisconnect,
                                  .IsSoundPlaying = NoSound,
                                  .PrintConsole = NoForward,
                                  .UIStartupDone = StartupDone};

constexpr loadingHooks_t noLoading = {NoForward, NoShutdown};

// Starts with the stubs, so progress can be reported before any hooks are installed.
loadingHooks_t loading = noLoading;

// A table's entries are all function pointers: each null one takes the
// default's.
template <typename Table>
void Fill(Table *table, const Table *entries, const Table &defaults) {
    // Checks the size only. A pointer-sized field of another kind would pass, so the tables must
    // hold nothing but function pointers.
    static_assert(sizeof(Table) % sizeof(void (*)(void)) == 0);
    typedef void (*entry_t)(void);
    *table = entries ? *entries : defaults;
    // Views the table as an array of one generic pointer type, used here to test and copy entries,
    // not to call them.
    entry_t *to = reinterpret_cast<entry_t *>(table);
    const entry_t *from = reinterpret_cast<const entry_t *>(&defaults);
    // With only Frame set in a server table, the other six of its seven entries come from the
    // defaults, not from what was installed earlier.
    for (size_t i = 0; i < sizeof(Table) / sizeof(entry_t); i++) {
        if (!to[i]) to[i] = from[i];
    }
}

}  // namespace

serverEntries_t com_server = noServer;
clientEntries_t com_client = noClient;

// The table is copied, so the caller's may be temporary. Passing null puts all the stubs back.
void Com_SetServerEntries(const serverEntries_t *entries) { Fill(&com_server, entries, noServer); }
void Com_SetClientEntries(const clientEntries_t *entries) { Fill(&com_client, entries, noClient); }
void Com_SetLoadingHooks(const loadingHooks_t *hooks) { Fill(&loading, hooks, noLoading); }

// No null test is needed, because Fill leaves no entry empty.
void Com_LoadResource(const char *name) { loading.LoadResource(name); }
void Com_RefreshLoadingScreen(void) { loading.RefreshLoadingScreen(); }
