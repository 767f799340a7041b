// The server's side of the game module: loading it with the engine's import
// table, checking the export table it returns, and the small engine calls
// that exist only to serve it.
//
// The module is trusted to be a game, not to be bug-free: every entity,
// client number, index and length it hands in through an import is checked
// here before the engine uses it, so a module bug ends in a drop error
// naming the import rather than in engine memory quietly overwritten.
// The model imports are in sv_game_models.cpp, the traces in sv_trace.cpp;
// the debug lines the module draws live in the engine's shared array.
//
// The module is loaded through the platform's loader; tests stand a module
// of their own in for the library through SV_SetGameModuleLoader.
//
// A drop error raised under a call into the module (its own error import,
// or a check of an import it called) shuts the server down, game included,
// before the error unwinds through the module's frames: every call into
// the module holds an SV_GameCall, and the library is closed only when the
// outermost one ends.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "collision/collision.h"
#include "core/alias.h"
#include "core/checksum.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/files.h"
#include "core/filter.h"
#include "core/localization.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "public/game_public.h"
#include "server/server.h"
#include "server/sv_local.h"
#include "tiki/tiki.h"

// Builds the import table, passes it to the loader and keeps the export table it gets back in ge,
// which is null whenever no module is loaded. Start-up keeps a strict order: fill the imports,
// load, compare both versions, hook the deep traces, run Init, then look for a reported error. The
// module declares its entity and client arrays through SV_LocateGameData, and the base, stride and
// count stored in sv then serve the checks and lookups that follow. Most imports are thin wrappers
// that check their arguments and forward to an engine function.
game_export_t *ge;

// One static record, so the import table keeps its address for as long as a module may use it. The
// load and unload pointers start as the platform's and change only through SV_SetGameModuleLoader.
static struct {
    game_import_t imports;
    SV_GameLoader_t load = Sys_GetGameAPI;
    void (*unload)(void) = Sys_UnloadGame;
    int callDepth;       // calls into the module under way
    bool unloadPending;  // shut down under a call: close when it ends
} svg;

/* ---------------------------------------------- checks of module input */

static int EntityIndex(const gentity_t *ent) {
    // Before SV_LocateGameData has run there is no array to compare with. The stride test also
    // keeps the divisions below from dividing by zero.
    if (!ent || !sv.gentities || sv.gentitySize <= 0) return -1;
    ptrdiff_t offset = (const byte *)ent - (const byte *)sv.gentities;
    // The pointer must fall on the start of a record. With a stride of 1000 bytes, offset 3000 is
    // entity 3, while 3004 points inside that entity and is refused.
    if (offset < 0 || offset % sv.gentitySize) return -1;
    ptrdiff_t index = offset / sv.gentitySize;
    // A whole slot past the declared count is refused too: with 200 entities declared, 199 is the
    // last index returned.
    return index < sv.num_entities ? (int)index : -1;
}

// An entity the module names must be one of its declared entities, and
// carry its own index as its number.
gentity_t *SV_CheckGameEntity(gentity_t *ent, const char *import) {
    int index = EntityIndex(ent);
    // This test must come first, since the number below is read through the pointer.
    if (index < 0) Com_Error(ERR_DROP, "%s: entity outside the game's entities", import);
    // SV_SvEntityForGentity finds the engine's record by s.number, so a wrong number here would
    // pair this entity with another one's record.
    if (ent->s.number != index)
        Com_Error(ERR_DROP, "%s: entity %i carries number %i", import, index, ent->s.number);
    return ent;
}

static void CheckEntityNum(int num, const char *import) {
    // The bound is the engine's fixed limit, not sv.num_entities, so a number beyond the declared
    // entities still passes. Game_ClipToEntity needs a declared entity and makes its own tighter
    // test.
    if (num < 0 || num >= MAX_GENTITIES) Com_Error(ERR_DROP, "%s: bad entity number %i", import, num);
}

static void CheckClientNum(int client, const char *import) {
    // Here -1 is an error. Only SV_GameSendServerCommand, which does its own test, takes it to
    // mean a broadcast.
    if (client < 0 || client >= svs.numClients) Com_Error(ERR_DROP, "%s: bad clientNum %i", import, client);
}

static void CheckString(const char *s, const char *import) {
    if (!s) Com_Error(ERR_DROP, "%s: NULL string", import);
}

/* ------------------------------------------------------ loading, unloading */

void SV_SetGameModuleLoader(SV_GameLoader_t load, void (*unload)(void)) {
    // Each pointer falls back by itself, so passing two nulls brings the platform's pair back.
    // They are read when used and not remembered per module, so change them only while no module
    // is loaded.
    svg.load = load ? load : Sys_GetGameAPI;
    svg.unload = unload ? unload : Sys_UnloadGame;
}

// A count and not a flag, because calls can nest: the module calls an import, and the engine may
// enter the module again before that import returns.
SV_GameCall::SV_GameCall() { svg.callDepth++; }

SV_GameCall::~SV_GameCall() {
    // With two calls nested, the inner one ending takes the depth from 2 to 1 and the library
    // stays. The outer one takes it to 0, and only then is a postponed unload carried out. Being a
    // destructor, this also runs when an error unwinds the stack.
    if (--svg.callDepth == 0 && svg.unloadPending) {
        // Cleared so that the calls into a module loaded later do not close it as they end.
        svg.unloadPending = false;
        svg.unload();
    }
}

static void FillImports(game_import_t *gi);

void SV_InitGameProgs(void) {
    game_import_t *gi = &svg.imports;
    // The loader is given the finished table, so the module can call any import as soon as it
    // runs.
    FillImports(gi);

    ge = svg.load(gi);
    // ge is null here, so a later SV_ShutdownGameProgs returns at once and nothing is unloaded.
    if (!ge) Com_Error(ERR_DROP, "failed to load game DLL");
    if (ge->apiversion != GAME_API_VERSION) {
        // Copied first, because the shutdown below clears ge and may close the library that holds
        // the export table.
        int version = ge->apiversion;
        // Since the version differs, this skips the module's own Shutdown and only unhooks and
        // unloads it.
        SV_ShutdownGameProgs();
        Com_Error(ERR_DROP, "game is version %i, not %i", version, GAME_API_VERSION);
    }
    // A module of the right interface but another record layout would read
    // and write the engine's entity fields at the wrong places.
    if (ge->layoutVersion != GAME_LAYOUT_VERSION) {
        int layout = (int)ge->layoutVersion;
        ge->apiversion = 0;  // never started, so it is not shut down either
        SV_ShutdownGameProgs();
        Com_Error(ERR_DROP, "game entity layout is version %i, not %i", layout, GAME_LAYOUT_VERSION);
    }
    // The table is passed on only once both versions match, and before Init, which may already be
    // calling imports.
    SV_HookDeepTraces(ge);
    {
        // The block ends the guard before the error check below. If that check raises an error and
        // no outer call is under way, the shutdown can then close the library at once.
        SV_GameCall call;
        ge->Init(svs.startTime, Com_Milliseconds());
    }
    SV_GameErrorCheck();
    // SV_ShutdownGameProgs leaves these pointers alone, so a client slot may still hold one into
    // the previous module's entities.
    for (int i = 0; i < svs.numClients; i++) svs.clients[i].gentity = nullptr;
}

void SV_ShutdownGameProgs(void) {
    // Makes repeated calls harmless, since ge is null after the first.
    if (!ge) return;
    // In a table of another version, Shutdown may not be where this code expects it, and a refused
    // module has not been started anyway.
    if (ge->apiversion == GAME_API_VERSION) {
        SV_GameCall call;
        ge->Shutdown();
    }
    SV_HookDeepTraces(nullptr);
    Com_ClearDebugLines();  // what the module drew goes with it
    ge = nullptr;
    // The arrays belong to the module and go away with it. With the base null, EntityIndex answers
    // -1 for every pointer.
    sv.gentities = nullptr;
    sv.num_entities = 0;
    sv.gameClients = nullptr;
    // The guard around Shutdown above has already ended, so a depth left here belongs to an outer
    // call. If the module raises an error during SV_GameCommand the depth is 1, and closing the
    // library now would remove the code that the unwinding still has to pass through.
    if (svg.callDepth)
        svg.unloadPending = true;
    else
        svg.unload();
}

// A module reports a failed call by leaving its text behind.
void SV_GameErrorCheck(void) {
    // The version is compared before errorMessage is read, because the field's place in the table
    // is known only for the matching version.
    if (!ge || ge->apiversion != GAME_API_VERSION || !ge->errorMessage) return;
    const char *message = ge->errorMessage;
    // Taken out of the table before the error is raised, or the next check would report the same
    // text again.
    ge->errorMessage = nullptr;
    // Passed as an argument and not as the format, so percent signs in the module's text are
    // printed as they are.
    Com_Error(ERR_DROP, "%s", message);
}

// The entries are set by SV_InitGameProgs; the const keeps callers from changing what the module
// sees.
const game_import_t *SV_GameImports(void) { return &svg.imports; }

/* ------------------------------------- the common layer's calls through */

void SV_SetFrameNumber(int frameNumber) {
    // The common layer can call this through its entry table when no game is loaded.
    if (!ge) return;
    SV_GameCall call;
    ge->SetFrameNumber(frameNumber);
}

// A console command nobody else knows goes to the game once it runs.
qboolean SV_GameCommand(void) {
    // ge is already set while Init runs, so the server's state is tested as well. Without a
    // running game the answer is qfalse and the module is not asked.
    if (sv.state != SERVER_GAME || !ge) return qfalse;
    SV_GameCall call;
    return ge->ConsoleCommand();
}

/* ----------------------------------------------------- the module's entities */

void SV_LocateGameData(gentity_t *gEnts, int numGEntities, int sizeofGEntity, gclient_t *clients,
                       int sizeofGameClient) {
    // All the checks come before the first store, so a refused call leaves the previous arrays,
    // sizes and count in place.
    if (numGEntities < 0 || numGEntities > MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_LocateGameData: bad entity count %i", numGEntities);
    if (numGEntities && !gEnts) Com_Error(ERR_DROP, "SV_LocateGameData: NULL entities");
    // The module may add fields of its own after the shared ones, so a record may be larger than
    // gentity_t but not smaller, and must keep its alignment. If gentity_t took 800 bytes with an
    // alignment of 8, 808 would pass and 804 would not.
    if (sizeofGEntity < (int)sizeof(gentity_t) || sizeofGEntity % (int)alignof(gentity_t))
        Com_Error(ERR_DROP, "SV_LocateGameData: bad entity size %i", sizeofGEntity);
    // The client array may be null, and its size is then not looked at.
    if (clients && sizeofGameClient < (int)sizeof(gclient_t))
        Com_Error(ERR_DROP, "SV_LocateGameData: bad client size %i", sizeofGameClient);
    // Only the address is kept. The module owns the memory and has to leave it in place until it
    // declares another array or is shut down.
    sv.gentities = gEnts;
    sv.gentitySize = sizeofGEntity;
    sv.num_entities = numGEntities;
    sv.gameClients = clients;
    sv.gameClientSize = sizeofGameClient;
}

gentity_t *SV_GameEntityForNum(int num) {
    // Steps by the module's record size, since indexing a gentity_t pointer would land inside the
    // wrong record when the module's are larger. There is no range check, so the caller must pass
    // a declared number.
    return (gentity_t *)((byte *)sv.gentities + (ptrdiff_t)sv.gentitySize * num);
}

void *SV_GameClientForNum(int num) {
    // The same stepping over the client array, again with the range left to the caller; it also
    // needs a client array to have been declared.
    return (byte *)sv.gameClients + (ptrdiff_t)sv.gameClientSize * num;
}

svEntity_t *SV_SvEntityForGentity(const gentity_t *gEnt) {
    // Guards the index into svEntities. It looks only at the number and not at whether the pointer
    // lies in the module's array, which is why imports go through SV_CheckGameEntity first.
    if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES)
        Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
    return &sv.svEntities[gEnt->s.number];
}

gentity_t *SV_GameEntityForSvEntity(const svEntity_t *svEnt) {
    // Both arrays share one numbering, so the position of the engine's record is the number of the
    // module's entity.
    return SV_GameEntityForNum((int)(svEnt - sv.svEntities));
}

// Model instances the module registers are precached for the level.
struct dtiki_s *SV_RegisterTiki(const char *path) { return TIKI_RegisterTikiFlag(path, qtrue); }

/* ------------------------------------------------ entities in the world */

void SV_SetBrushModel(gentity_t *ent, const char *name) {
    SV_CheckGameEntity(ent, "SV_SetBrushModel");
    if (!name) Com_Error(ERR_DROP, "SV_SetBrushModel: NULL");
    if (name[0] != '*') Com_Error(ERR_DROP, "SV_SetBrushModel: %s isn't a brush model", name);
    // atoi gives 0 for text that is no number, so "*abc" fails the lower bound below just as "*0"
    // does. "*3" gives 3 and passes if the map has at least four inline models.
    int model = atoi(name + 1);
    if (model < 1 || model >= CM_NumInlineModels())
        Com_Error(ERR_DROP, "SV_SetBrushModel: no inline model %s", name);
    ent->s.modelindex = model;
    CM_ModelBounds(CM_InlineModel(model), ent->r.mins, ent->r.maxs);
    ent->r.bmodel = qtrue;
    // -1 sets every contents bit, so the entity matches any nonzero contents mask. Contents the
    // module has already chosen are kept.
    if (!ent->r.contents) ent->r.contents = -1;
    // Linking comes last, so that the entity enters the world with its new bounds and contents.
    SV_LinkEntity(ent);
}

void SV_AdjustAreaPortalState(gentity_t *ent, qboolean open) {
    // The pointer and its number are both checked before the number picks the engine's record,
    // which holds the areas.
    svEntity_t *svEnt = SV_SvEntityForGentity(SV_CheckGameEntity(ent, "SV_AdjustAreaPortalState"));
    // Without a second area there is no pair to connect or to cut off, so the call does nothing.
    if (svEnt->areanum2 == -1) return;
    CM_AdjustAreaPortalState(svEnt->areanum, svEnt->areanum2, open);
}

// The engine's own link and unlink functions do not get their entity from the module alone, so the
// check sits in these wrappers and not in them.
static void Game_LinkEntity(gentity_t *ent) { SV_LinkEntity(SV_CheckGameEntity(ent, "SV_LinkEntity")); }
static void Game_UnlinkEntity(gentity_t *ent) { SV_UnlinkEntity(SV_CheckGameEntity(ent, "SV_UnlinkEntity")); }

static int Game_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxcount) {
    // A null list is accepted only together with a maxcount of 0, when there is no room to write
    // anything.
    if (!mins || !maxs || maxcount < 0 || (maxcount && !list))
        Com_Error(ERR_DROP, "SV_AreaEntities: bad arguments (maxcount %i)", maxcount);
    return SV_AreaEntities(mins, maxs, list, maxcount);
}

static qboolean Game_SetModel(gentity_t *ent, const char *name) {
    CheckString(name, "SV_SetModel");
    return SV_SetModel(SV_CheckGameEntity(ent, "SV_SetModel"), name);
}

static void Game_ClearModel(gentity_t *ent) { SV_ClearModel(SV_CheckGameEntity(ent, "SV_ClearModel")); }

static void Game_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                       int passEntityNum, int contentmask, qboolean cylinder, qboolean tracedeep) {
    // The result and both end points are required, while mins and maxs are handed on as they come,
    // null included.
    if (!results || !start || !end) Com_Error(ERR_DROP, "SV_Trace: NULL argument");
    CheckEntityNum(passEntityNum, "SV_Trace");
    SV_Trace(results, start, mins, maxs, end, passEntityNum, contentmask, cylinder, tracedeep);
}

static qboolean Game_SightTrace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                                int passEntityNum, int passEntityNum2, int contentmask, qboolean cylinder) {
    if (!start || !end) Com_Error(ERR_DROP, "SV_SightTrace: NULL argument");
    CheckEntityNum(passEntityNum, "SV_SightTrace");
    // Two entities can be named here, and each number has to be in range by itself.
    CheckEntityNum(passEntityNum2, "SV_SightTrace");
    return SV_SightTrace(start, mins, maxs, end, passEntityNum, passEntityNum2, contentmask, cylinder);
}

static qboolean Game_SightTraceEntity(gentity_t *ent, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                                      const vec3_t end, int contentmask, qboolean cylinder) {
    if (!start || !end) Com_Error(ERR_DROP, "SV_SightTraceEntity: NULL argument");
    return SV_SightTraceEntity(SV_CheckGameEntity(ent, "SV_SightTraceEntity"), start, mins, maxs, end, contentmask,
                               cylinder);
}

static void Game_ClipToEntity(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                              const vec3_t end, int entityNum, int contentmask) {
    if (!results || !start || !end) Com_Error(ERR_DROP, "SV_ClipToEntity: NULL argument");
    // The number must be one of the declared entities: one between the count and MAX_GENTITIES
    // would address memory past the module's array.
    if (entityNum < 0 || entityNum >= sv.num_entities)
        Com_Error(ERR_DROP, "SV_ClipToEntity: bad entity number %i", entityNum);
    SV_ClipToEntity(results, start, mins, maxs, end, entityNum, contentmask);
}

static int Game_PointContents(const vec3_t point, int passEntityNum) {
    if (!point) Com_Error(ERR_DROP, "SV_PointContents: NULL point");
    CheckEntityNum(passEntityNum, "SV_PointContents");
    return SV_PointContents(point, passEntityNum);
}

static int Game_PointBrushnum(const vec3_t point, clipHandle_t model) {
    if (!point) Com_Error(ERR_DROP, "CM_PointBrushNum: NULL point");
    // Unlike SV_SetBrushModel, this accepts model 0.
    if (model < 0 || model >= CM_NumInlineModels()) Com_Error(ERR_DROP, "CM_PointBrushNum: bad model %i", model);
    return CM_PointBrushNum(point, model);
}

static void Game_ModelBoundsFromName(const char *name, vec3_t mins, vec3_t maxs) {
    CheckString(name, "CM_ModelBoundsFromName");
    if (!mins || !maxs) Com_Error(ERR_DROP, "CM_ModelBoundsFromName: NULL bounds");
    CM_ModelBoundsFromName(name, mins, maxs);
}

/* ------------------------------------------------------- the game's flags */

void SV_StoreSquaredRange(int range) { sv.squaredRange = range ? (range + 32) * (range + 32) : 0; }
void SV_StoreGameFlag(qboolean flag) { sv.gameFlag = flag; }

/* ------------------------------------------------- commands to clients */

// Texts that do not fit the command buffer are cut, with a warning, since a
// command cut short is still better than one never sent.
void SV_GameSendServerCommand(int clientNum, const char *fmt, ...) {
    // -1 is let through as the broadcast number; every other value must be a client slot.
    if (clientNum < -1 || clientNum >= svs.numClients)
        Com_Error(ERR_DROP, "SV_GameSendServerCommand: bad clientNum %i", clientNum);
    CheckString(fmt, "SV_GameSendServerCommand");
    char message[MAX_STRING_CHARS / 2];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the length the whole text needs, without the terminator, even when it had
    // to cut it. For a buffer of 512 bytes, 511 still fits and 512 means that one character was
    // lost.
    int length = vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    // The cast keeps the comparison signed. A negative error result would otherwise become a huge
    // unsigned number and look like a cut text.
    if (length >= (int)sizeof(message)) Com_DPrintf("SV_GameSendServerCommand: command cut to %zu characters\n", sizeof(message) - 1);
    // A broadcast goes the way the server's own do, printed on a dedicated
    // console.
    if (clientNum == -1) SV_SendServerCommand(nullptr, "%s", message);
    else SV_SendServerCommand(&svs.clients[clientNum], "%s", message);
}

static void Game_DropClient(int clientNum, const char *reason) {
    CheckClientNum(clientNum, "SV_GameDropClient");
    // The reason is optional, and a null one is sent on as an empty text.
    SV_DropClient(&svs.clients[clientNum], reason ? reason : "");
}

// The menu and mouse calls leave the client check to SV_GameSendServerCommand, so -1 reaches all
// clients here as well. The inner quotes keep the command and its arguments together as one
// argument of stufftext.
static void Game_Popmenu(int client, int i) { SV_GameSendServerCommand(client, "stufftext \"popmenu %i\"\n", i); }
static void Game_Showmenu(int client, const char *name, qboolean force) {
    CheckString(name, "SV_ShowMenu");
    SV_GameSendServerCommand(client, "stufftext \"showmenu %s %i\"\n", name, force);
}
static void Game_Hidemenu(int client, const char *name, qboolean force) {
    CheckString(name, "SV_HideMenu");
    SV_GameSendServerCommand(client, "stufftext \"hidemenu %s %i\"\n", name, force);
}
static void Game_Pushmenu(int client, const char *name) {
    CheckString(name, "SV_PushMenu");
    SV_GameSendServerCommand(client, "stufftext \"pushmenu %s\"\n", name);
}
static void Game_HideMouse(int client) { SV_GameSendServerCommand(client, "stufftext \"ui_hidemouse\"\n"); }
static void Game_ShowMouse(int client) { SV_GameSendServerCommand(client, "stufftext \"ui_showmouse\"\n"); }

// Centre and location prints go out with the client's next snapshot.
static void StorePrint(gentity_t *ent, const char *what, const char *fmt, va_list ap, client_t **out) {
    *out = nullptr;
    // Bad input is ignored here, not raised as an error, and the caller can tell because *out
    // stays null.
    if (!ent || !fmt) return;
    int num = ent->s.number;
    // The entity number doubles as the client slot, so only entities numbered below numClients can
    // be printed to.
    if (num < 0 || num >= svs.numClients) return;
    char text[2048];
    vsnprintf(text, sizeof(text), fmt, ap);
    // A text of 300 characters is logged and cut to 255. The copy further down is bounded by the
    // size of the client's field as well.
    if (strlen(text) > 256) {
        Com_DPrintf("%s text exceeds buffer size\n", what);
        text[255] = 0;
    }
    client_t *cl = &svs.clients[num];
    // Both kinds of print share this one field, so a second print before the snapshot replaces the
    // first.
    Q_strncpyz(cl->centerPrintText, text, sizeof(cl->centerPrintText));
    *out = cl;
}

void SV_Centerprint(gentity_t *ent, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    client_t *cl;
    StorePrint(ent, "Centerprint", fmt, ap, &cl);
    va_end(ap);
}

void SV_Locationprint(gentity_t *ent, int x, int y, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    client_t *cl;
    StorePrint(ent, "Locationprint", fmt, ap, &cl);
    va_end(ap);
    // Nothing was stored, so the position and the flag must stay as they are.
    if (!cl) return;
    cl->locationX = x;
    cl->locationY = y;
    // Marks the stored text as one that has a position, which a centre print does not set.
    cl->locationPrint = 1;
}

/* ------------------------------------------ configstrings and user info */

static void Game_SetConfigstring(int index, const char *value) {
    CheckString(value, "SV_SetConfigstring");
    SV_SetConfigstring(index, value);
}

static void Game_SetUserinfo(int client, const char *userinfo) {
    CheckString(userinfo, "SV_SetUserinfo");
    SV_SetUserinfo(client, userinfo);
}

static void Game_GetUserinfo(int client, char *buffer, int bufferSize) {
    // Only the buffer is checked here; the client number and the size go on to SV_GetUserinfo
    // unchanged.
    if (!buffer) Com_Error(ERR_DROP, "SV_GetUserinfo: NULL buffer");
    SV_GetUserinfo(client, buffer, bufferSize);
}

static void Game_SetConfigstring1652(int index, const char *value) {
    CheckString(value, "SV_SetConfigstring1652");
    SV_SetConfigstring1652(index, value);
}

static int Game_Index1588(const char *name) {
    // The check names the import in its error, as in the other lookups by name below.
    CheckString(name, "SV_Index1588");
    return SV_Index1588(name);
}
static int Game_ItemIndex(const char *name) {
    CheckString(name, "SV_ItemIndex");
    return SV_ItemIndex(name);
}
static int Game_SoundIndex(const char *name, qboolean streamed) {
    CheckString(name, "SV_SoundIndex");
    return SV_SoundIndex(name, streamed);
}
static struct dtiki_s *Game_ModelIndex(const char *name) {
    CheckString(name, "SV_ModelIndex");
    return SV_ModelIndex(name);
}
static struct dtiki_s *Game_RegisterTiki(const char *name) {
    CheckString(name, "SV_RegisterTiki");
    return SV_RegisterTiki(name);
}

/* ---------------------------------------------------- common services */

static void *Game_Malloc(int size) {
    // Must come before the cast, which would turn -1 into an enormous size.
    if (size < 0) Com_Error(ERR_DROP, "SV_Malloc: negative size %i", size);
    return Z_TagMalloc((size_t)size, TAG_GAME);
}

static void Game_Free(void *ptr) {
    // Null is accepted and ignored, as with the standard free.
    if (ptr) Z_Free(ptr);
}

static void Game_AddCommand(const char *name, void (*handler)(void)) {
    CheckString(name, "Cmd_AddCommand");
    Cmd_AddCommand(name, handler);
}

static void Game_SendConsoleCommand(const char *text) {
    CheckString(text, "Cbuf_AddText");
    Cbuf_AddText(text);
}

static unsigned short Game_CalcCRC(const byte *start, int count) {
    // An empty block may come with a null start, since there are no bytes to read.
    if (count < 0 || (count && !start)) Com_Error(ERR_DROP, "CRC_Block: bad buffer of %i bytes", count);
    return CRC_Block(start, count);
}

// Answers 0 for every key name, without looking at it.
static int Game_Key_Stub(const char *) { return 0; }

// Looks the client's function up in com_client at each call, so the import table need not be
// filled again if the client's entries change.
static void GameDebugGraph(float value, int color) { com_client.DebugGraph(value, color); }

static int GameIsSoundPlaying(int channelNumber, const char *name) {
    return com_client.IsSoundPlaying(channelNumber, name);
}

static const char *Game_KeynumToString(int keynum) {
    // A dedicated server does not ask the client and answers null, so the module has to expect
    // that. If the cvar does not exist yet, the server counts as not dedicated.
    return com_dedicated && com_dedicated->integer ? nullptr : com_client.KeynumToString(keynum);
}

static void Game_GetKeysForCommand(const char *command, int *key1, int *key2) {
    if (!command || !key1 || !key2) Com_Error(ERR_DROP, "SV_Key_GetKeysForCommand: NULL argument");
    *key1 = *key2 = 0;
    // Both keys were set to 0 above, so on a dedicated server the module reads zeros and not
    // whatever its variables held.
    if (!(com_dedicated && com_dedicated->integer)) com_client.GetKeysForCommand(command, key1, key2);
}

static void Game_AddSvsTimeFixup(int *value) {
    if (!value) Com_Error(ERR_DROP, "SV_AddSvsTimeFixup: NULL value");
    SV_AddSvsTimeFixup(value);
}

static qboolean Game_SanitizeName(const char *name, char *out) {
    if (!name || !out) Com_Error(ERR_DROP, "Com_CleanName: NULL argument");
    return Com_CleanName(name, out);
}

static int Game_Alias_Add(const char *alias, const char *name, const char *parameters) {
    if (!alias || !name) Com_Error(ERR_DROP, "Alias_Add: NULL argument");
    // The parameters are optional, and a null becomes an empty text for Alias_Add.
    return Alias_Add(alias, name, parameters ? parameters : "");
}

static const char *Game_Alias_FindRandom(const char *alias, void **node) {
    CheckString(alias, "Alias_FindRandom");
    // The module sees the list node only as an untyped pointer, and the cast gives it back its
    // engine type.
    return Alias_FindRandom(alias, (AliasListNode **)node);
}

static const char *Game_MapTime(void) { return CM_MapTime(); }

/* ------------------------------------------------------------ the table */

static void FillImports(game_import_t *gi) {
    *gi = game_import_t{};
    // The table has just been cleared, so an import that is not set stays null and does not keep a
    // value from an earlier load.
    gi->Printf = Com_Printf;
    gi->DPrintf = Com_DPrintf;
    gi->DPrintf2 = Com_DPrintf;
    // Called from the module, this raises the error while the module's frames are on the stack,
    // the case that SV_GameCall and unloadPending exist for.
    gi->Error = Com_Error;
    gi->Milliseconds = Sys_Milliseconds;
    gi->LV_ConvertString = Localization_ConvertString;
    gi->Malloc = Game_Malloc;
    gi->Free = Game_Free;
    gi->Cvar_Get = Cvar_Get;
    gi->Cvar_Set = Cvar_Set;
    gi->Cvar_Set2 = Cvar_Set2;
    gi->NextCvar = Cvar_NextVar;
    gi->Argc = Cmd_Argc;
    gi->Argv = Cmd_Argv;
    gi->Args = Cmd_Args;
    gi->AddCommand = Game_AddCommand;
    gi->FS_ReadFile = FS_ReadFileEx;
    gi->FS_FreeFile = FS_FreeFile;
    gi->FS_WriteFile = FS_WriteFile;
    gi->FS_FOpenFileWrite = FS_FOpenFileWrite;
    gi->FS_FOpenFileAppend = FS_FOpenFileAppend;
    gi->FS_PrepFileWrite = FS_PrepareGamePath;
    gi->FS_Write = FS_Write;
    gi->FS_Read = FS_Read;
    gi->FS_FCloseFile = FS_FCloseFile;
    gi->FS_Tell = FS_FTell;
    gi->FS_Seek = FS_Seek;
    gi->FS_Flush = FS_ForceFlush;
    gi->FsFileNewer = FS_FileNewer;
    gi->FS_CanonicalFilename = FS_CanonicalFilename;
    gi->FS_ListFiles = FS_ListFiles;
    gi->FS_FreeFileList = FS_FreeFileList;
    gi->GetArchiveFileName = Com_SaveGameFileName;
    gi->SendConsoleCommand = Game_SendConsoleCommand;
    gi->DebugGraph = GameDebugGraph;
    gi->SendServerCommand = SV_GameSendServerCommand;
    gi->DropClient = Game_DropClient;
    gi->SetConfigstring = Game_SetConfigstring;
    gi->GetConfigstring = SV_GetConfigstring;
    gi->SetUserinfo = Game_SetUserinfo;
    gi->GetUserinfo = Game_GetUserinfo;
    // Needs no wrapper because it checks its entity itself; the same holds for
    // SV_AdjustAreaPortalState below.
    gi->SetBrushModel = SV_SetBrushModel;
    gi->ModelBoundsFromName = Game_ModelBoundsFromName;
    gi->SightTraceEntity = Game_SightTraceEntity;
    gi->SightTrace = Game_SightTrace;
    gi->Trace = Game_Trace;
    gi->GetShader = SV_GetShaderPointer;
    gi->PointContents = Game_PointContents;
    gi->PointBrushnum = Game_PointBrushnum;
    gi->AdjustAreaPortalState = SV_AdjustAreaPortalState;
    gi->AreaForPoint = CM_AreaForPoint;
    gi->AreasConnected = CM_AreasConnected;
    gi->InPVS = CM_InPVS;
    gi->LinkEntity = Game_LinkEntity;
    gi->UnlinkEntity = Game_UnlinkEntity;
    gi->AreaEntities = Game_AreaEntities;
    gi->ClipToEntity = Game_ClipToEntity;
    gi->Index1588 = Game_Index1588;
    gi->ItemIndex = Game_ItemIndex;
    gi->SoundIndex = Game_SoundIndex;
    gi->ModelIndex = Game_ModelIndex;
    // Registers a model by path with the precache flag, whereas ModelIndex above goes through
    // SV_ModelIndex.
    gi->ModelTiki = Game_RegisterTiki;
    gi->SetConfigstring1652 = Game_SetConfigstring1652;
    gi->GameDir = FS_GetCurrentGameDir;
    gi->SetModel = Game_SetModel;
    gi->ClearModel = Game_ClearModel;
    gi->GlobalAlias_Add = Game_Alias_Add;
    gi->GlobalAlias_FindRandom = Game_Alias_FindRandom;
    gi->GlobalAlias_Dump = Alias_Dump;
    gi->GlobalAlias_Clear = Alias_Clear;
    gi->Centerprintf = SV_Centerprint;
    gi->Locationprintf = SV_Locationprint;
    gi->S_IsSoundPlaying = GameIsSoundPlaying;
    gi->CalcCRC = Game_CalcCRC;
    // These four are addresses of the engine's own variables and not copies, so both sides see the
    // same arrays and counts as they change.
    gi->DebugLines = &com_debugLines;
    gi->numDebugLines = &com_numDebugLines;
    gi->DebugStrings = &com_debugStrings;
    gi->numDebugStrings = &com_numDebugStrings;
    gi->LocateGameData = SV_LocateGameData;
    // Only stores a value in sv: the range plus 32, squared. A range of 1000 is kept as 1032 times
    // 1032, or 1065024, and 0 stays 0.
    gi->SetFarPlane = SV_StoreSquaredRange;
    gi->SetSkyPortal = SV_StoreGameFlag;
    gi->Popmenu = Game_Popmenu;
    gi->Showmenu = Game_Showmenu;
    gi->Hidemenu = Game_Hidemenu;
    gi->Pushmenu = Game_Pushmenu;
    gi->HideMouseCursor = Game_HideMouse;
    gi->ShowMouseCursor = Game_ShowMouse;
    gi->MapTime = Game_MapTime;
    gi->LoadResource = Com_LoadResource;
    gi->ClearResource = Com_RefreshLoadingScreen;
    gi->Key_StringToKeynum = Game_Key_Stub;
    gi->Key_KeynumToBindString = Game_KeynumToString;
    gi->Key_GetKeysForCommand = Game_GetKeysForCommand;
    // The names on the two sides differ: a call to ArchiveLevel runs the function for the HUD draw
    // elements.
    gi->ArchiveLevel = SV_ArchiveHudDrawElements;
    gi->AddSvsTimeFixup = Game_AddSvsTimeFixup;
    gi->GetHitLocationInfo = SV_GetHitLocationInfo;
    gi->GetHitLocationInfoSecondary = SV_GetHitLocationInfoSecondary;
    gi->HudDrawShader = SV_HudDrawShader;
    gi->HudDrawAlign = SV_HudDrawAlign;
    gi->HudDrawRect = SV_HudDrawRect;
    gi->HudDrawVirtualSize = SV_HudDrawVirtualScreen;
    gi->HudDrawColor = SV_HudDrawColor;
    gi->HudDrawAlpha = SV_HudDrawAlpha;
    gi->HudDrawString = SV_HudDrawString;
    gi->HudDrawFont = SV_HudDrawFont;
    gi->SanitizeName = Game_SanitizeName;
    // The module gets the cvar itself and not its value, so it sees later changes without asking
    // again.
    gi->fsDebug = Cvar_Get("fs_debug", "0", 0);
    gi->Sound = SV_StartSound;
    gi->StopSound = SV_StopSound;
    // The remaining entries are filled by these two calls. They must follow the clearing at the
    // top, which would wipe them.
    SV_FillClientGameMessageImports(gi);
    SV_FillGameModelImports(gi);
}
