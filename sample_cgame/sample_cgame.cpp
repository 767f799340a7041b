// The sample client-game module: the least a client game needs to run on
// this engine, written against the module-facing headers alone, as a first
// read for a mod author and as the engine's tests' view of a game.
//
// Each draw call takes every snapshot that arrived since the last one, runs
// the server commands each carries ("cs" changes, "print" and "chat" shown on
// the console and in the HUD boxes, and the engine's own "disconnect"), and draws the newest from the player's eyes: the world
// and every other entity that has a model. It answers the eye position and
// angles of the user commands, scales the mouse by 1 and takes no key.
// It keeps a scoreboard (titles, a row per player, the map), set every
// frame. Other players' models, the sounds and the HUD are cg_players.cpp's.
// There is no prediction and there are no effects.
//
// The 2-D pass draws one mark so that tests can see it ran: while the cvar
// "cg_mark2d" is set, a magenta 32x32 box at (8, 8) of the 2-D window.
//
// The snapshot log. When the cvar "cg_snapshotlog" names a file (an OS
// path), the module appends one line per snapshot it takes, flushed at once,
// so that tests can follow a game from outside:
//
//   snapshot <number> <serverTime> origin <x> <y> <z> angles <pitch> <yaw> <roll> entities <count> [<num>:<x>,<y>,<z>]...
//
// <number> is the snapshot's message number, <serverTime> its server time in
// milliseconds, origin and angles the player's, and each entity its number
// and origin; floats with two decimals, entities in snapshot order, fields
// separated by single blanks. A snapshot the module already logged before a
// reload (vid_restart) is not logged again.
//
// Everything reaches the engine through `cgi`, the import table it was
// handed; the engine reaches the module through `cge`, the table returned.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame_public.h"
// after the public header, whose types it uses
#include "cg_scene.h"
#include "cg_players.h"

/* -------------------------------------------------------------- records */

#define CS_SERVERINFO 0
#define CS_MODELS 32
#define MAX_MODELS 1044

typedef qhandle_t (*RegisterModel_t)(const char *name);
typedef void (*RenderScene_t)(const cgRefdef_t *fd);
typedef void (*AddEntity_t)(const cgRefEntity_t *ent);
typedef void (*LoadWorld_t)(const char *name);
typedef void (*GetGlconfig_t)(cgGlconfig_t *out);
typedef void (*SetColor_t)(const float *rgba);
typedef void (*DrawBox_t)(float x, float y, float w, float h);
typedef void (*DeleteScoreBoardItems_t)(int count);

static clientGameImport_t cgi;
static clientGameExport_t cge;

static struct {
    int processedSnapshot;  // newest snapshot number taken
    int serverCommand;      // newest server command run
    bool haveSnapshot;
    cgSnapshot_t snap;  // the newest snapshot taken
    cgGameState_t gameState;
    qhandle_t models[MAX_MODELS];
    cvar_t *logName;
    cvar_t *mark2d;
    FILE *log;
} cg;

/* -------------------------------------------------------------- helpers */

static const char *ConfigString(int index) {
    return cg.gameState.stringData + cg.gameState.stringOffsets[index];
}

static void RegisterModel(int index) {
    const char *name = ConfigString(CS_MODELS + index);
    RegisterModel_t reg = (RegisterModel_t)cgi.R_RegisterModel[0];
    cg.models[index] = name[0] && reg ? reg(name) : 0;
}

static void RegisterModels(void) {
    for (int i = 1; i < MAX_MODELS; i++) RegisterModel(i);
}

// The log is opened on first use, so a name set after the start is kept.
static FILE *SnapshotLog(void) {
    if (cg.log || !cg.logName || !cg.logName->string[0]) return cg.log;
    cg.log = fopen(cg.logName->string, "a");
    if (!cg.log) cgi.Printf("sample cgame: cannot open snapshot log \"%s\"\n", cg.logName->string);
    return cg.log;
}

static void LogSnapshot(const cgSnapshot_t *s) {
    FILE *f = SnapshotLog();
    if (!f) return;
    fprintf(f, "snapshot %d %d origin %.2f %.2f %.2f angles %.2f %.2f %.2f entities %d", cg.processedSnapshot,
            s->serverTime, s->ps.origin[0], s->ps.origin[1], s->ps.origin[2], s->ps.viewangles[0],
            s->ps.viewangles[1], s->ps.viewangles[2], s->numEntities);
    for (int i = 0; i < s->numEntities; i++) {
        const entityState *e = &s->entities[i];
        fprintf(f, " %d:%.2f,%.2f,%.2f", e->number, e->origin[0], e->origin[1], e->origin[2]);
    }
    fputc('\n', f);
    fflush(f);
}

/* ------------------------------------------------------ server commands */

// Kind bytes the client's console routing reads at the head of a printed
// line: the game message box, and the chat console with the chat box.
#define HUD_GAME_MESSAGE 1
#define HUD_CHAT 4

// A server's text goes out once, behind its kind byte: the client's routing
// puts it in the HUD box of its kind (the game messages' box, or the chat
// console and the chat box), and on the console where the UI has no such
// box or "ui_gmboxspam" asks for it there too; the terminal shows it always.
static void ShowText(const char *text, int kind) { cgi.Printf("%c%s", kind, text); }

static void ServerCommand(int number) {
    if (!cgi.GetServerCommand(number)) return;
    const char *cmd = cgi.Argv(0);
    if (!strcmp(cmd, "cs")) {
        // The engine has rebuilt its gamestate already.
        cgi.GetGameState(&cg.gameState);
        int index = atoi(cgi.Argv(1));
        if (index > CS_MODELS && index < CS_MODELS + MAX_MODELS) RegisterModel(index - CS_MODELS);
    } else if (!strcmp(cmd, "print") || !strcmp(cmd, "chat")) {
        ShowText(cgi.Argv(1), !strcmp(cmd, "chat") ? HUD_CHAT : HUD_GAME_MESSAGE);
    } else if (!strcmp(cmd, "scores")) {
        CGP_ParseScores();
    }
}

static void RunServerCommands(int upTo) {
    while (cg.serverCommand < upTo) ServerCommand(++cg.serverCommand);
}

/* ------------------------------------------------------------ snapshots */

static void TakeSnapshots(void) {
    int number, serverTime;
    cgi.GetCurrentSnapshotNumber(&number, &serverTime);
    // A snapshot too old for the engine's ring is skipped, not waited for.
    while (cg.processedSnapshot < number) {
        static cgSnapshot_t s;
        if (!cgi.GetSnapshot(++cg.processedSnapshot, &s)) continue;
        RunServerCommands(s.serverCommandSequence);
        LogSnapshot(&s);
        CGP_SnapshotSounds(&s);
        memcpy(&cg.snap, &s, sizeof(s));
        cg.haveSnapshot = true;
    }
}

/* -------------------------------------------------------------- drawing */

static void AnglesToAxis(const vec3_t angles, vec3_t axis[3]) {
    const float d = (float)M_PI / 180.0f;
    float sp = sinf(angles[0] * d), cp = cosf(angles[0] * d);
    float sy = sinf(angles[1] * d), cy = cosf(angles[1] * d);
    float sr = sinf(angles[2] * d), cr = cosf(angles[2] * d);
    axis[0][0] = cp * cy;
    axis[0][1] = cp * sy;
    axis[0][2] = -sp;
    // left is the negated right vector
    axis[1][0] = -(-sr * sp * cy + cr * sy);
    axis[1][1] = -(-sr * sp * sy - cr * cy);
    axis[1][2] = -(-sr * cp);
    axis[2][0] = cr * sp * cy + sr * sy;
    axis[2][1] = cr * sp * sy - sr * cy;
    axis[2][2] = cr * cp;
}

static void DrawView(int serverTime) {
    RenderScene_t render = (RenderScene_t)cgi.R_RenderScene;
    AddEntity_t add = (AddEntity_t)cgi.R_AddRefEntityToScene;
    if (!cg.haveSnapshot || !render || !cgi.R_ClearScene || !cgi.GetGlconfig) return;
    static cgGlconfig_t gl;
    ((GetGlconfig_t)cgi.GetGlconfig)(&gl);
    if (gl.vidWidth <= 0 || gl.vidHeight <= 0) return;

    cgi.R_ClearScene();
    const cgSnapshot_t *s = &cg.snap;
    for (int i = 0; add && i < s->numEntities; i++) {
        const entityState *e = &s->entities[i];
        if (e->number == s->ps.clientNum) continue;  // the player sees from inside
        if (e->modelindex <= 0 || e->modelindex >= MAX_MODELS || !cg.models[e->modelindex]) continue;
        cgRefEntity_t ent;
        memset(&ent, 0, sizeof(ent));
        ent.hModel = cg.models[e->modelindex];
        ent.entityNumber = e->number;
        ent.scale = 1.0f;
        ent.shaderRGBA[0] = ent.shaderRGBA[1] = ent.shaderRGBA[2] = ent.shaderRGBA[3] = 255;
        memcpy(ent.origin, e->origin, sizeof(vec3_t));
        memcpy(ent.oldorigin, e->origin, sizeof(vec3_t));
        memcpy(ent.lightingOrigin, e->origin, sizeof(vec3_t));
        AnglesToAxis(e->angles, ent.axis);
        CGP_PoseEntity(e, &ent);
        add(&ent);
    }

    cgRefdef_t fd;
    memset(&fd, 0, sizeof(fd));
    fd.width = gl.vidWidth;
    fd.height = gl.vidHeight;
    fd.fov_x = 90.0f;
    fd.fov_y = atanf((float)fd.height / (float)fd.width) * 360.0f / (float)M_PI;
    memcpy(fd.vieworg, s->ps.origin, sizeof(vec3_t));
    fd.vieworg[2] += (float)s->ps.viewheight;
    AnglesToAxis(s->ps.viewangles, fd.viewaxis);
    fd.time = serverTime;
    memcpy(fd.areamask, s->areamask, sizeof(fd.areamask));
    CGP_UpdateSound(s, fd.vieworg, fd.viewaxis, cg.models, MAX_MODELS);
    render(&fd);
}

/* ----------------------------------------------------------- scoreboard */

static const struct {
    const char *title;
    float width;  // 640-wide units
} scoreColumns[] = {{"Name", 224}, {"Score", 112}, {"Ping", 112}};

static void SetScoreboard(void) {
    SetScoreBoardItem_t set = (SetScoreBoardItem_t)cgi.UI_Scoreboard[2];
    DeleteScoreBoardItems_t trim = (DeleteScoreBoardItems_t)cgi.UI_Scoreboard[3];
    if (!set || !trim) return;
    static const float titleText[4] = {1, 1, 0.5f, 1}, titleBack[4] = {0.2f, 0.2f, 0.3f, 1};
    set(0, "Name", "Score", "Ping", nullptr, nullptr, nullptr, nullptr, nullptr, titleText, titleBack, 1);
    int row = CGP_ScoreRows(set, 1);
    if (row == 1) {
        // no board from the game yet: the player alone
        char name[32], ping[16];
        snprintf(name, sizeof(name), "player %d", cg.haveSnapshot ? cg.snap.ps.clientNum : 0);
        snprintf(ping, sizeof(ping), "%d", cg.haveSnapshot ? cg.snap.ping : 0);
        set(row++, name, "0", ping, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    const char *info = ConfigString(CS_SERVERINFO);
    const char *key = strstr(info, "\\mapname\\");
    char map[64] = "";
    if (key) snprintf(map, sizeof(map), "%.*s", (int)strcspn(key + 9, "\\"), key + 9);
    set(row, "map", map, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    trim(row + 1);
}

static const char *CG_GetScoreboardColumn(int column, float *width) {
    if (column < 0 || column >= (int)(sizeof(scoreColumns) / sizeof(scoreColumns[0]))) return nullptr;
    *width = scoreColumns[column].width;
    return scoreColumns[column].title;
}

static void CG_GetScoreboardFontColor(float *r, float *g, float *b, float *a) {
    *r = *g = *b = 1;
    *a = 1;
}

static void CG_GetScoreboardBackColor(float *r, float *g, float *b, float *a) {
    *r = *g = *b = 0;
    *a = 0.5f;
}

static int CG_GetScoreboardLayout(void) { return 0; }

static void CG_GetScoreboardPosition(float *x, float *y, float *w, float *h) {
    *x = 96;
    *y = 64;
    *w = 448;
    *h = 320;
}

/* -------------------------------------------------------------- exports */

static void CG_Init(clientGameImport_t *imported, int serverMessageNum, int serverCommandSequence, int) {
    cgi = *imported;
    memset(&cg, 0, sizeof(cg));
    // What came before this start was taken by an earlier one, or by nobody.
    cg.processedSnapshot = serverMessageNum;
    cg.serverCommand = serverCommandSequence;
    cg.logName = cgi.Cvar_Get("cg_snapshotlog", "", 0);
    cg.mark2d = cgi.Cvar_Get("cg_mark2d", "0", 0);
    cgi.GetGameState(&cg.gameState);

    char mapname[MAX_QPATH];
    const char *info = ConfigString(CS_SERVERINFO);
    const char *key = strstr(info, "\\mapname\\");
    mapname[0] = 0;
    if (key) {
        key += strlen("\\mapname\\");
        size_t len = strcspn(key, "\\");
        if (len > sizeof(mapname) - 12) len = sizeof(mapname) - 12;
        snprintf(mapname, sizeof(mapname), "maps/%.*s.bsp", (int)len, key);
    }
    if (mapname[0] && cgi.R_LoadWorldMap) ((LoadWorld_t)cgi.R_LoadWorldMap)(mapname);
    RegisterModels();
    CGP_Init(&cgi, ConfigString);
}

static void CG_Shutdown(void) {
    if (cg.log) fclose(cg.log);
    cg.log = nullptr;
}

static void CG_DrawActiveFrame(int serverTime, int, int, qboolean) {
    TakeSnapshots();
    DrawView(serverTime);
    SetScoreboard();
}

static void CG_Draw2D(void) {
    CGP_DrawHud(&cg.snap, cg.haveSnapshot);
    SetColor_t setColor = (SetColor_t)cgi.R_Draw2D[0];
    DrawBox_t box = (DrawBox_t)cgi.R_DrawBox;
    if (!cg.mark2d || !cg.mark2d->integer || !setColor || !box) return;
    static const float magenta[4] = {1, 0, 1, 1};
    setColor(magenta);
    box(8, 8, 32, 32);
    setColor(nullptr);
}

static qboolean CG_ConsoleCommand(void) { return CGP_ConsoleCommand(cgi.Argv(0)) ? qtrue : qfalse; }
static void CG_Nothing(void) {}
static void CG_NothingWith(int) {}

static void CG_EyePosition(vec3_t out) {
    out[0] = 0;
    out[1] = 0;
    out[2] = cg.haveSnapshot ? (float)cg.snap.ps.viewheight : 0.0f;
}

static void CG_EyeAngles(float out[2]) {
    out[0] = cg.haveSnapshot ? cg.snap.ps.viewangles[0] : 0.0f;
    out[1] = cg.haveSnapshot ? cg.snap.ps.viewangles[1] : 0.0f;
}

static float CG_SensitivityScale(void) { return 1.0f; }
static int CG_Zero(void) { return 0; }
static int CG_ModelRegistered(struct dtiki_s *, struct refEntity_s *) { return 0; }
static void CG_ModelFreed(struct dtiki_s *) {}
static int CG_CheckCaptureKey(int) { return 0; }

// The import table is still empty here; CG_Init is handed it filled.
extern "C" __attribute__((visibility("default"))) clientGameExport_t *GetCGameAPI(clientGameImport_t *) {
    cge.CG_Init = CG_Init;
    cge.CG_Shutdown = CG_Shutdown;
    cge.CG_DrawActiveFrame = CG_DrawActiveFrame;
    cge.CG_ConsoleCommand = CG_ConsoleCommand;
    cge.CG_GetRendererConfig = CG_Nothing;
    cge.CG_Draw2D = CG_Draw2D;
    cge.CG_EyePosition = CG_EyePosition;
    cge.CG_EyeAngles = CG_EyeAngles;
    cge.CG_SensitivityScale = CG_SensitivityScale;
    cge.CG_ParseCGMessage = CG_Nothing;
    cge.CG_RefreshHudDrawElements = CG_Nothing;
    cge.CG_HudDrawShader = CG_NothingWith;
    cge.CG_HudDrawFont = CG_NothingWith;
    cge.CG_GetHudBoxOffset = CG_Zero;
    cge.CG_Renderer36 = CG_Zero;
    cge.CG_Renderer37 = CG_Zero;
    cge.CG_Renderer38 = CG_Nothing;
    cge.CG_ModelRegistered = CG_ModelRegistered;
    cge.CG_ModelFreed = CG_ModelFreed;
    cge.CG_CheckCaptureKey = CG_CheckCaptureKey;
    cge.CG_GetScoreboardColumn = CG_GetScoreboardColumn;
    cge.CG_GetScoreboardFontColor = CG_GetScoreboardFontColor;
    cge.CG_GetScoreboardBackColor = CG_GetScoreboardBackColor;
    cge.CG_GetScoreboardLayout = CG_GetScoreboardLayout;
    cge.CG_GetScoreboardPosition = CG_GetScoreboardPosition;
    return &cge;
}
