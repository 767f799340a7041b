// The sample game's players as others see and hear them: each wears the
// generated player model, whose animation follows its speed (idle, walk,
// run); its feet sound every few steps on the ground; a shot cracks where
// it is fired, and a shot that finds another player takes 10 health and
// scores a point, a frag (at 0 health the target counts a death and starts
// again at full). Every
// second each client is sent the scoreboard:
//
//   scores <count> (<client> <score> <ping> "<name>")...
//
// where ping is how far the player's last command trailed the level's time.
// The level hums: each "target_speaker" of the map loops its "noise" (a
// map without one hums at its first door, the door's machinery), heard
// within kSpeakerRange units of its middle.
#include "g_players.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#define PLAYER_MODEL "models/player.tik"
#define FOOTSTEP_SOUND "sound/player/footstep.wav"
#define SHOT_SOUND "sound/weapons/shot_heavy.wav"
#define DOOR_SOUND "sound/door/move.wav"
#define AMBIENT_SOUND "sound/ambient/hum.wav"

// Stat slots the client's HUD reads; the server reports frags and deaths
// from theirs to browsers. Slot 0 stays 0: the engine takes anything else
// there for a dead player.
enum { STAT_HEALTH = 4, STAT_MAX_HEALTH = 5, STAT_FRAGS = 21, STAT_DEATHS = 22 };
enum { MAX_HEALTH = 100, SHOT_DAMAGE = 10 };
// A footstep every so many units along the ground; faster than walkSpeed
// is running.
static const float kStride = 64.0f;
static const float kWalkSpeed = 40.0f, kRunSpeed = 200.0f;
// Sound channels: the body's and the weapon's.
enum { CHAN_BODY = 3, CHAN_WEAPON = 1 };
static const float kSpeakerRange = 128.0f;
#define MAX_SPEAKERS 16
#define MAX_PLAYERS 64

static const game_import_t *gp;

static struct {
    struct {
        bool inGame;
        int score;
        int ping;
        float stride;  // units walked since the last footstep
        int anim;      // the animation playing, -1 for none yet
        int animStart;  // server time it started
    } players[MAX_PLAYERS];
    int maxclients;
    int lastScores;  // level time the scoreboard was last sent
    int numSpeakers;
    vec3_t speakerOrigin[MAX_SPEAKERS];
    char speakerNoise[MAX_SPEAKERS][64];
} pl;

void Players_SetImports(const game_import_t *imports) { gp = imports; }

void Players_StartLevel(int maxclients) {
    for (auto &p : pl.players) p = {};
    pl.maxclients = maxclients < MAX_PLAYERS ? maxclients : MAX_PLAYERS;
    pl.lastScores = 0;
}

void Players_ClearSpeakers(void) { pl.numSpeakers = 0; }

void Players_NoteSpeaker(const vec3_t origin, const char *noise) {
    if (pl.numSpeakers == MAX_SPEAKERS) return;
    for (int i = 0; i < 3; i++) pl.speakerOrigin[pl.numSpeakers][i] = origin[i];
    snprintf(pl.speakerNoise[pl.numSpeakers], sizeof(pl.speakerNoise[0]), "%s", noise[0] ? noise : AMBIENT_SOUND);
    pl.numSpeakers++;
}

static void Hum(gentity_t *ent, const char *noise) {
    ent->s.loopSound = gp->SoundIndex(noise, qfalse);
    ent->s.loopSoundVolume = 1.0f;
    ent->s.loopSoundMinDist = kSpeakerRange / 2;
    ent->s.loopSoundMaxDist = kSpeakerRange;
    ent->s.loopSoundPitch = 1.0f;
}

void Players_LevelSpawned(NewEntity_t newEntity, gentity_t *firstDoor) {
    if (!pl.numSpeakers && firstDoor) Hum(firstDoor, AMBIENT_SOUND);
    for (int i = 0; i < pl.numSpeakers; i++) {
        gentity_t *ent = newEntity();
        for (int k = 0; k < 3; k++) ent->s.origin[k] = ent->s.netorigin[k] = pl.speakerOrigin[i][k];
        Hum(ent, pl.speakerNoise[i]);
        gp->LinkEntity(ent);
    }
}

/* ------------------------------------------------------------- players */

void Players_Begin(gentity_t *ent, playerState *ps) {
    const int n = ent->s.number;
    if (n < 0 || n >= pl.maxclients) return;
    pl.players[n] = {};
    pl.players[n].inGame = true;
    pl.players[n].anim = -1;
    ps->stats[STAT_HEALTH] = MAX_HEALTH;
    ps->stats[STAT_MAX_HEALTH] = MAX_HEALTH;
    if (!gp->SetModel(ent, PLAYER_MODEL)) gp->DPrintf("sample game: no %s, players are unseen\n", PLAYER_MODEL);
    ent->s.actionWeight = 1.0f;
}

void Players_Disconnect(int client) {
    if (client >= 0 && client < pl.maxclients) pl.players[client] = {};
}

static void PlayAnimation(gentity_t *ent, const char *name, int serverTime) {
    auto &p = pl.players[ent->s.number];
    if (!ent->r.tiki) return;
    const int anim = gp->Anim_NumForName(ent->r.tiki, name);
    if (anim < 0) return;
    if (anim != p.anim) {
        p.anim = anim;
        p.animStart = serverTime;
    }
    const float length = gp->Anim_Time(ent->r.tiki, anim);
    float t = (serverTime - p.animStart) * 0.001f;
    if (length > 0) t = fmodf(t, length);
    frameInfo_t &f = ent->s.frameInfo[0];
    f.index = anim;
    f.time = t;
    f.weight = 1.0f;
}

void Players_Moved(gentity_t *ent, playerState *ps, int commandTime, float moved, bool onGround, int serverTime) {
    const int n = ent->s.number;
    if (n < 0 || n >= pl.maxclients || !pl.players[n].inGame) return;
    auto &p = pl.players[n];
    p.ping = serverTime > commandTime ? serverTime - commandTime : 0;
    const float speed = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
    PlayAnimation(ent, !onGround || speed < kWalkSpeed ? "idle" : speed < kRunSpeed ? "walk" : "run", commandTime);
    if (!onGround) return;
    p.stride += moved;
    if (p.stride < kStride) return;
    p.stride = 0;
    vec3_t feet = {ps->origin[0], ps->origin[1], ps->origin[2] - 24};
    gp->Sound(&feet, n, CHAN_BODY, FOOTSTEP_SOUND, 1.0f, 64.0f, 1.0f, 1024.0f, 0);
}

void Players_Shot(gentity_t *shooter, const trace_t *tr, ClientState_t stateOf, const char *sound) {
    const int n = shooter->s.number;
    vec3_t muzzle = {shooter->s.origin[0], shooter->s.origin[1], shooter->s.origin[2]};
    gp->Sound(&muzzle, n, CHAN_WEAPON, sound ? sound : SHOT_SOUND, 1.0f, 128.0f, 1.0f, 2048.0f, 0);
    const int target = tr->entityNum;
    if (tr->fraction >= 1.0f || target < 0 || target >= pl.maxclients || target == n || !pl.players[target].inGame)
        return;
    if (n >= 0 && n < pl.maxclients) stateOf(n)->stats[STAT_FRAGS] = ++pl.players[n].score;
    pl.lastScores = -1000000;  // the board goes out at the next frame
    int &health = stateOf(target)->stats[STAT_HEALTH];
    health -= SHOT_DAMAGE;
    if (health <= 0) {
        health = MAX_HEALTH;
        stateOf(target)->stats[STAT_DEATHS]++;
    }
}

void Players_DoorMoved(gentity_t *door, bool) {
    vec3_t centre;
    for (int i = 0; i < 3; i++) centre[i] = (door->r.absmin[i] + door->r.absmax[i]) * 0.5f;
    gp->Sound(&centre, door->s.number, CHAN_BODY, DOOR_SOUND, 1.0f, 128.0f, 1.0f, 1024.0f, 0);
}

void Players_Frame(int levelTime, ClientName_t name) {
    if (levelTime - pl.lastScores < 1000) return;
    pl.lastScores = levelTime;
    char text[1000];
    int count = 0;
    for (int i = 0; i < pl.maxclients; i++) count += pl.players[i].inGame;
    int used = snprintf(text, sizeof(text), "scores %d", count);
    for (int i = 0; i < pl.maxclients && used < (int)sizeof(text); i++) {
        if (!pl.players[i].inGame) continue;
        char clean[32];
        // a name keeps to one quoted word of the command
        snprintf(clean, sizeof(clean), "%s", name(i));
        for (char *c = clean; *c; c++)
            if (*c == '"' || *c == '\\' || *c == '\n') *c = '_';
        used += snprintf(text + used, sizeof(text) - used, " %d %d %d \"%s\"", i, pl.players[i].score,
                         pl.players[i].ping, clean);
    }
    if (used < (int)sizeof(text)) gp->SendServerCommand(-1, "%s", text);
}
