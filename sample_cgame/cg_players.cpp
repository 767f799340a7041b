// Players, sounds, music and the HUD of the sample client-game module.
//
// A model entity whose model is skeletal is drawn posed by its entity
// state's animation slots, turned by its yaw only. The sounds each snapshot
// carries start where the server placed them; an entity with a loop sound
// is heard only while the listener is within the loop's maximum distance.
// The music ("sound/music/theme.wav", looped) starts with the module while
// the cvar "cg_music" is set. The HUD, at the bottom left of the window in
// the module's font "hud-32": the player state's health over its maximum
// (stats 4 and 5) and its frags (stat 21). The scoreboard rows come from the game's "scores"
// command: "scores <count> (<client> <score> <ping> <name>)...".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame_public.h"
// after the public header, whose types they use
#include "cg_scene.h"
#include "cg_players.h"

#define CS_SOUNDS 1076
#define MAX_SOUNDS 512
#define MAX_SCORES 64
#define STAT_HEALTH 4
#define STAT_MAX_HEALTH 5
#define STAT_FRAGS 21
#define HUD_FONT "hud-32"
#define MUSIC_TRACK "sound/music/theme.wav"

typedef void (*StartSound_t)(const vec3_t origin, int entityNum, int channel, sfxHandle_t sfx);
typedef void (*ClearLoops_t)(void);
typedef void (*AddLoop_t)(const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
typedef void (*Respatialize_t)(int entityNum, const vec3_t origin, vec3_t axis[3]);
typedef sfxHandle_t (*RegisterSound_t)(const char *name, int streamed);
typedef void *(*GetModelTiki_t)(qhandle_t model);
typedef void *(*LoadFont_t)(const char *name);
typedef void (*DrawString_t)(const void *font, const char *text, float x, float y, int maxLen, qboolean virtualScreen);
typedef void (*SetColor_t)(const float *rgba);
typedef void (*DrawBox_t)(float x, float y, float w, float h);
typedef void (*GetGlconfig_t)(cgGlconfig_t *out);
typedef void (*ModelBounds_t)(qhandle_t model, vec3_t mins, vec3_t maxs);

static const clientGameImport_t *ci;
static ConfigString_t configString;

static struct {
    sfxHandle_t sounds[MAX_SOUNDS];
    bool registered[MAX_SOUNDS];
    void *font;
    struct {
        int client, score, ping;
        char name[32];
    } rows[MAX_SCORES];
    int numRows;
    bool showScores;  // "+scores" is held
} cgp;

void CGP_Init(const clientGameImport_t *imports, ConfigString_t strings) {
    ci = imports;
    configString = strings;
    memset(&cgp, 0, sizeof(cgp));
    if (ci->R_Draw2D[2]) cgp.font = ((LoadFont_t)ci->R_Draw2D[2])(HUD_FONT);
    if (ci->Cvar_Get("cg_music", "1", 0)->integer && ci->Cmd_Stuff)
        ci->Cmd_Stuff("music " MUSIC_TRACK " " MUSIC_TRACK "\n");
    if (ci->AddCommand) {
        ci->AddCommand("+scores");
        ci->AddCommand("-scores");
    }
}

typedef void (*ShowScoreboard_t)(const char *menuName);
typedef void (*HideScoreboard_t)(void);

bool CGP_ConsoleCommand(const char *cmd) {
    if (!strcmp(cmd, "+scores")) {
        cgp.showScores = true;
        if (ci->UI_Scoreboard[0]) ((ShowScoreboard_t)ci->UI_Scoreboard[0])(nullptr);
        return true;
    }
    if (!strcmp(cmd, "-scores")) {
        cgp.showScores = false;
        if (ci->UI_Scoreboard[1]) ((HideScoreboard_t)ci->UI_Scoreboard[1])();
        return true;
    }
    return false;
}

/* ------------------------------------------------------------- players */

void CGP_PoseEntity(const entityState *e, cgRefEntity_t *ent) {
    GetModelTiki_t tiki = (GetModelTiki_t)ci->tiki[0];
    ent->tiki = tiki ? tiki(ent->hModel) : nullptr;
    if (!ent->tiki) return;
    const float yaw = e->angles[1] * (float)M_PI / 180.0f;
    const vec3_t axis[3] = {{cosf(yaw), sinf(yaw), 0}, {-sinf(yaw), cosf(yaw), 0}, {0, 0, 1}};
    memcpy(ent->axis, axis, sizeof(axis));
    static_assert(sizeof(ent->frameInfo) <= sizeof(e->frameInfo), "the entity state holds every slot drawn");
    memcpy(ent->frameInfo, e->frameInfo, sizeof(ent->frameInfo));
    ent->actionWeight = e->actionWeight;
    ent->bone_tag = const_cast<int *>(e->bone_tag);
    ent->bone_quat = const_cast<vec4_t *>(e->bone_quat);
}

/* -------------------------------------------------------------- sounds */

static sfxHandle_t Sound(int index) {
    if (index <= 0 || index >= MAX_SOUNDS) return 0;
    if (!cgp.registered[index]) {
        // The string is the name with the streamed flag's digit after it.
        char name[MAX_QPATH];
        snprintf(name, sizeof(name), "%s", configString(CS_SOUNDS + index));
        const size_t length = strlen(name);
        const int streamed = length > 1 && name[length - 1] == '1';
        if (length > 1) name[length - 1] = 0;
        RegisterSound_t reg = (RegisterSound_t)ci->sound[7];
        cgp.sounds[index] = length > 1 && reg ? reg(name, streamed) : 0;
        cgp.registered[index] = true;
    }
    return cgp.sounds[index];
}

void CGP_SnapshotSounds(const cgSnapshot_t *s) {
    StartSound_t start = (StartSound_t)ci->sound[0];
    if (!start) return;
    const int count = s->number_of_sounds < CG_MAX_SNAPSHOT_SOUNDS ? s->number_of_sounds : CG_MAX_SNAPSHOT_SOUNDS;
    for (int i = 0; i < count; i++) {
        const cgSnapshotSound_t &snd = s->sounds[i];
        if (snd.stop_flag) continue;
        const sfxHandle_t sfx = Sound(snd.sound_index);
        if (sfx) start(snd.origin, snd.entnum, snd.channel, sfx);
    }
}

// Where an entity's sound comes from: the middle of its model (a door's
// origin is the world's, its model where it stands).
static void SoundOrigin(const entityState *e, qhandle_t model, vec3_t out) {
    vec3_t mins = {0, 0, 0}, maxs = {0, 0, 0};
    if (model && ci->R_ModelBounds) ((ModelBounds_t)ci->R_ModelBounds)(model, mins, maxs);
    for (int k = 0; k < 3; k++) out[k] = e->origin[k] + (mins[k] + maxs[k]) * 0.5f;
}

static void AddLoops(const cgSnapshot_t *s, const vec3_t vieworg, const qhandle_t *models, int numModels,
                     ClearLoops_t clear, AddLoop_t add) {
    clear();
    static const vec3_t still = {0, 0, 0};
    for (int i = 0; i < s->numEntities; i++) {
        const entityState *e = &s->entities[i];
        if (e->loopSound <= 0) continue;
        vec3_t origin;
        SoundOrigin(e, e->modelindex > 0 && e->modelindex < numModels ? models[e->modelindex] : 0, origin);
        float d2 = 0;
        for (int k = 0; k < 3; k++) d2 += (origin[k] - vieworg[k]) * (origin[k] - vieworg[k]);
        if (e->loopSoundMaxDist > 0 && d2 > e->loopSoundMaxDist * e->loopSoundMaxDist) continue;
        const sfxHandle_t sfx = Sound(e->loopSound);
        if (sfx) add(origin, still, sfx);
    }
}

void CGP_UpdateSound(const cgSnapshot_t *s, const vec3_t vieworg, vec3_t axis[3], const qhandle_t *models,
                     int numModels) {
    Respatialize_t listener = (Respatialize_t)ci->sound[5];
    ClearLoops_t clear = (ClearLoops_t)ci->sound[3];
    AddLoop_t add = (AddLoop_t)ci->sound[4];
    // The listener is placed last: placing it turns this frame's loops
    // into the mixer's channels.
    if (clear && add) AddLoops(s, vieworg, models, numModels, clear, add);
    if (listener) listener(s->ps.clientNum, vieworg, axis);
}

/* ---------------------------------------------------------- scoreboard */

void CGP_ParseScores(void) {
    int count = atoi(ci->Argv(1));
    if (count < 0) count = 0;
    if (count > MAX_SCORES) count = MAX_SCORES;
    if (ci->Argc() < 2 + 4 * count) return;  // a cut command changes nothing
    for (int i = 0; i < count; i++) {
        cgp.rows[i].client = atoi(ci->Argv(2 + 4 * i));
        cgp.rows[i].score = atoi(ci->Argv(3 + 4 * i));
        cgp.rows[i].ping = atoi(ci->Argv(4 + 4 * i));
        snprintf(cgp.rows[i].name, sizeof(cgp.rows[i].name), "%s", ci->Argv(5 + 4 * i));
    }
    cgp.numRows = count;
}

int CGP_ScoreRows(SetScoreBoardItem_t set, int first) {
    for (int i = 0; i < cgp.numRows; i++) {
        char score[16], ping[16];
        snprintf(score, sizeof(score), "%d", cgp.rows[i].score);
        snprintf(ping, sizeof(ping), "%d", cgp.rows[i].ping);
        set(first + i, cgp.rows[i].name, score, ping, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    return first + cgp.numRows;
}

/* ----------------------------------------------------------------- HUD */

// The board, drawn by the module while "+scores" is held: a title line,
// then a line per player: name, score, ping.
static void DrawScores(SetColor_t setColor, DrawString_t draw, DrawBox_t box, const cgGlconfig_t &gl) {
    static const float back[4] = {0, 0, 0.2f, 0.8f}, title[4] = {1, 1, 0.5f, 1}, white[4] = {1, 1, 1, 1};
    const float x = (float)gl.vidWidth * 0.15f, y = (float)gl.vidHeight * 0.15f;
    setColor(back);
    box(x - 8, y - 8, (float)gl.vidWidth * 0.7f + 16, 40.0f * (float)(cgp.numRows + 1) + 16);
    char line[96];
    setColor(title);
    snprintf(line, sizeof(line), "%-12s %5s %5s", "NAME", "SCORE", "PING");
    draw(cgp.font, line, x, y, -1, qfalse);
    setColor(white);
    for (int i = 0; i < cgp.numRows; i++) {
        snprintf(line, sizeof(line), "%-12.12s %5d %5d", cgp.rows[i].name, cgp.rows[i].score, cgp.rows[i].ping);
        draw(cgp.font, line, x, y + 40.0f * (float)(i + 1), -1, qfalse);
    }
}

void CGP_DrawHud(const cgSnapshot_t *s, bool haveSnapshot) {
    SetColor_t setColor = (SetColor_t)ci->R_Draw2D[0];
    DrawString_t draw = (DrawString_t)ci->R_Draw2D[3];
    DrawBox_t box = (DrawBox_t)ci->R_DrawBox;
    if (!haveSnapshot || !cgp.font || !setColor || !draw || !box || !ci->GetGlconfig) return;
    static cgGlconfig_t gl;
    ((GetGlconfig_t)ci->GetGlconfig)(&gl);
    char text[64];
    snprintf(text, sizeof(text), "HEALTH %d/%d  FRAGS %d", s->ps.stats[STAT_HEALTH], s->ps.stats[STAT_MAX_HEALTH],
             s->ps.stats[STAT_FRAGS]);
    const float x = 16, y = (float)gl.vidHeight - 56;
    static const float back[4] = {0, 0, 0, 0.75f}, white[4] = {1, 1, 1, 1};
    setColor(back);
    box(x - 8, y - 4, 24.0f * (float)strlen(text) + 16, 40);
    setColor(white);
    draw(cgp.font, text, x, y, -1, qfalse);
    if (cgp.showScores) DrawScores(setColor, draw, box, gl);
    setColor(nullptr);
}
