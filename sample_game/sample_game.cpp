// The sample game module: the least a game needs to run on this engine,
// written against the module-facing headers alone, as a first read for a
// game author.
//
// It spawns the map's entities from the entity text (the world, spawn
// points, doors as inline models with their area portals, box props), puts
// a player entity in the world for each client that enters, moves it by its
// user commands with the engine's traces (walk, fall, stop at walls, step up
// stairs), answers "say" and "door" (which opens or closes every door), and
// saves a level as its entities (class, origin, angles, a door's state) and
// its HUD. "dummy" stands a target character in front of the player and
// "shoot" fires at what the player faces, naming the body part hit: the
// target's skeleton is posed here by hand, as a game would pose it from
// its animations. There are no other rules: nobody is hurt, nothing scores.
//
// Everything reaches the engine through `gi`, the import table it was
// handed; the engine reaches the game through `ge`, the table returned.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game_public.h"
#include "g_players.h"

// An old module for the server's version check is built from this file too.
#ifndef SAMPLE_GAME_VERSION
#define SAMPLE_GAME_VERSION GAME_API_VERSION
#endif

/* ------------------------------------------------------------- records */

// Contents the engine's collision model knows, as far as a player cares.
enum { CONTENTS_SOLID = 0x1, CONTENTS_PLAYERCLIP = 0x10000, CONTENTS_BODY = 0x2000000 };
#define MASK_PLAYERSOLID (CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY)
#define MASK_SHOT (CONTENTS_SOLID | CONTENTS_BODY)

// Movement, in units and seconds.
#define RUN_SPEED 256.0f
#define GRAVITY 800.0f
#define STEP_HEIGHT 18.0f
// The eye over the player's origin, and how far a shot reaches.
#define VIEW_HEIGHT 26.0f
#define SHOT_RANGE 4096.0f

// The game's client record: the engine reads the player state at its head.
struct gclient_t_sample {
    gclient_t engine;
    char name[32];
    qboolean onGround;
};

// The game's entity: the engine's part first, then the game's own.
struct gentity_t_sample {
    gentity_t engine;
    const char *classname;
    gclient_t_sample *client;
    qboolean inuse;
    // A door: how far it has risen, which way it moves (1 up, -1 down,
    // 0 still) and the contents it blocks with when closed.
    float doorLift;
    int doorMove;
    int doorContents;
};

static game_import_t gi;
static game_export_t ge;

// Slots from the level's entity count up are always zero: a level clears
// only the slots the one before it took, so a map start writes no more of
// the table than it uses.
static gentity_t_sample levelEntities[MAX_GENTITIES];

static struct {
    gclient_t_sample *clients;
    int maxclients;
    int numEntities;  // players take the first maxclients numbers
    int levelTime;
    int frames;
    // Where players enter, in the order the map lists them.
    int numSpawns;
    vec3_t spawnOrigin[64];
    float spawnYaw[64];
    // The level file being saved or loaded by the archive calls.
    fileHandle_t saveFile;
    const char *loadCursor, *loadEnd;
    bool loadBroken;  // a value was missing or not a number
} level;

// A player's box fits a 32-unit doorway with a unit to spare.
static const vec3_t kPlayerMins = {-15, -15, -24};
static const vec3_t kPlayerMaxs = {15, 15, 32};

static void UpdateEntityCount(void) {
    gi.LocateGameData(&levelEntities[0].engine, level.numEntities, sizeof(gentity_t_sample),
                      &level.clients[0].engine, sizeof(gclient_t_sample));
}

static gentity_t_sample *NewEntity(void) {
    if (level.numEntities >= ENTITYNUM_WORLD) gi.Error(ERR_DROP, "sample game: no free entities");
    gentity_t_sample *ent = &levelEntities[level.numEntities];
    *ent = gentity_t_sample{};
    ent->engine.s.number = level.numEntities++;
    ent->engine.r.ownerNum = ENTITYNUM_NONE;
    ent->inuse = qtrue;
    UpdateEntityCount();
    return ent;
}

/* ------------------------------------------------- start and shutdown */

static void G_Init(int startTime, int currentTime) {
    gi.Printf("sample game: Init %d %d\n", startTime, currentTime);
}

static void ForgetShot(void);

// Each map starts from empty records: the players' slots first, as many as
// the server has, then whatever the map spawns.
static void StartLevel(int levelTime) {
    ForgetShot();
    if (level.clients) gi.Free(level.clients);
    for (int i = 0; i < level.numEntities; i++) levelEntities[i] = gentity_t_sample{};
    level = {};
    level.levelTime = levelTime;
    level.maxclients = gi.Cvar_Get("sv_maxclients", "1", 0)->integer;
    if (level.maxclients < 1) level.maxclients = 1;
    level.clients = (gclient_t_sample *)gi.Malloc(level.maxclients * (int)sizeof(gclient_t_sample));
    memset(level.clients, 0, level.maxclients * sizeof(gclient_t_sample));
    level.numEntities = level.maxclients;
    for (int i = 0; i < level.maxclients; i++) levelEntities[i].engine.s.number = i;
    UpdateEntityCount();
    Players_StartLevel(level.maxclients);
}

static void G_Shutdown(void) {
    gi.Printf("sample game: Shutdown\n");
    if (!level.clients) return;
    gi.LocateGameData(nullptr, 0, sizeof(gentity_t_sample), nullptr, 0);
    gi.Free(level.clients);
    level.clients = nullptr;
}

static void G_Cleanup(qboolean) {}
static void G_Precache(void) {}
static void G_SetMap(const char *) {}
static void G_Restart(void) {}
static void G_SetTime(int, int levelTime) { level.levelTime = levelTime; }

/* ---------------------------------------------- spawning the entities */

// One entity of the map text: its key and value pairs.
struct SpawnVars {
    int count;
    char keys[32][256];
    char values[32][256];

    const char *Get(const char *key, const char *fallback = "") const {
        for (int i = 0; i < count; i++)
            if (!strcmp(keys[i], key)) return values[i];
        return fallback;
    }
};

// The next token of the map text: a brace or a quoted string.
static bool NextToken(const char **text, char *out, int size) {
    const char *p = *text;
    while (*p && *p != '{' && *p != '}' && *p != '"') p++;
    if (!*p) return false;
    int n = 0;
    if (*p == '"') {
        for (p++; *p && *p != '"'; p++)
            if (n < size - 1) out[n++] = *p;
        if (*p) p++;
    } else {
        out[n++] = *p++;
    }
    out[n] = 0;
    *text = p;
    return true;
}

static bool ParseEntity(const char **text, SpawnVars *vars) {
    char token[256];
    vars->count = 0;
    if (!NextToken(text, token, sizeof(token))) return false;
    if (strcmp(token, "{")) gi.Error(ERR_DROP, "sample game: entity text without '{'");
    while (NextToken(text, token, sizeof(token)) && strcmp(token, "}")) {
        char value[256];
        if (!NextToken(text, value, sizeof(value))) gi.Error(ERR_DROP, "sample game: key without a value");
        if (vars->count == 32) continue;
        snprintf(vars->keys[vars->count], sizeof(vars->keys[0]), "%s", token);
        snprintf(vars->values[vars->count], sizeof(vars->values[0]), "%s", value);
        vars->count++;
    }
    return true;
}

static void ReadVector(const char *text, vec3_t v) {
    v[0] = v[1] = v[2] = 0;
    sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]);
}

static void SetOrigin(gentity_t *ent, const vec3_t origin) {
    for (int i = 0; i < 3; i++) ent->s.origin[i] = ent->s.netorigin[i] = origin[i];
}

static void SpawnWorld(const SpawnVars &vars) {
    gi.SetConfigstring(2, vars.Get("message", "Tarnwheel"));  // the level's title
}

static void SpawnPoint(const SpawnVars &vars) {
    if (level.numSpawns == 64) return;
    ReadVector(vars.Get("origin"), level.spawnOrigin[level.numSpawns]);
    level.spawnYaw[level.numSpawns] = (float)atof(vars.Get("angle", "0"));
    level.numSpawns++;
}

// A door is an inline model of the map. Area portals start closed, so a
// closed door leaves its portal alone. Opened, it stops blocking at once,
// opens the portal, so each room sees into the other, and rises into the
// wall above its doorway, where it leaves the world. Closed, it blocks
// again at once, closes the portal and comes down.
#define DOOR_LIFT 128.0f
#define DOOR_SPEED 256.0f  // units a second

static void SpawnDoor(const SpawnVars &vars) {
    gentity_t_sample *door = NewEntity();
    door->classname = "func_door";
    door->engine.r.solidType = SOLID_BSP;
    gi.SetBrushModel(&door->engine, vars.Get("model"));
    door->doorContents = door->engine.r.contents;
}

static bool DoorOpen(const gentity_t_sample *door) { return door->doorMove > 0 || !door->engine.r.linked; }

static void PlaceDoor(gentity_t_sample *door, float lift) {
    door->doorLift = lift;
    const vec3_t origin = {0, 0, lift};
    SetOrigin(&door->engine, origin);
}

static void ToggleDoors(void) {
    for (int i = level.maxclients; i < level.numEntities; i++) {
        gentity_t_sample *door = &levelEntities[i];
        if (!door->inuse || strcmp(door->classname, "func_door")) continue;
        const bool open = !DoorOpen(door);
        // The portal is adjusted while the door is linked where it closes,
        // since the engine finds the door's two areas from its link.
        const float lift = door->doorLift;
        PlaceDoor(door, 0);
        gi.LinkEntity(&door->engine);
        gi.AdjustAreaPortalState(&door->engine, open);
        PlaceDoor(door, lift);
        door->engine.r.contents = open ? 0 : door->doorContents;
        door->doorMove = open ? 1 : -1;
        gi.LinkEntity(&door->engine);
        Players_DoorMoved(&door->engine, open);
    }
}

static void MoveDoors(int msec) {
    for (int i = level.maxclients; i < level.numEntities; i++) {
        gentity_t_sample *door = &levelEntities[i];
        if (!door->inuse || strcmp(door->classname, "func_door") || !door->doorMove) continue;
        float lift = door->doorLift + door->doorMove * DOOR_SPEED * (float)msec / 1000.0f;
        if (lift >= DOOR_LIFT || lift <= 0) {
            lift = lift >= DOOR_LIFT ? DOOR_LIFT : 0;
            if (door->doorMove > 0) gi.UnlinkEntity(&door->engine);
            door->doorMove = 0;
        }
        PlaceDoor(door, lift);
        if (door->engine.r.linked) gi.LinkEntity(&door->engine);
    }
}

// A prop is a solid box standing in the world.
static void SpawnProp(const SpawnVars &vars) {
    gentity_t_sample *prop = NewEntity();
    vec3_t origin;
    ReadVector(vars.Get("origin"), origin);
    prop->classname = "prop_box";
    SetOrigin(&prop->engine, origin);
    ReadVector(vars.Get("mins", "-16 -16 -16"), prop->engine.r.mins);
    ReadVector(vars.Get("maxs", "16 16 16"), prop->engine.r.maxs);
    prop->engine.r.contents = CONTENTS_SOLID;
    prop->engine.r.solidType = SOLID_BBOX;
    gi.LinkEntity(&prop->engine);
}

// A speaker is noted here and given its entity once the map is spawned.
static void SpawnSpeaker(const SpawnVars &vars) {
    vec3_t origin;
    ReadVector(vars.Get("origin"), origin);
    Players_NoteSpeaker(origin, vars.Get("noise"));
}

static gentity_t *FirstDoor(void) {
    for (int i = level.maxclients; i < level.numEntities; i++)
        if (levelEntities[i].inuse && !strcmp(levelEntities[i].classname, "func_door")) return &levelEntities[i].engine;
    return nullptr;
}

static gentity_t *NewSpeaker(void) {
    gentity_t_sample *speaker = NewEntity();
    speaker->classname = "target_speaker";
    return &speaker->engine;
}

static void G_SpawnEntities(char *entities, int levelTime) {
    StartLevel(levelTime);
    Players_ClearSpeakers();
    const char *text = entities;
    SpawnVars vars;
    while (ParseEntity(&text, &vars)) {
        const char *classname = vars.Get("classname");
        if (!strcmp(classname, "worldspawn"))
            SpawnWorld(vars);
        else if (!strcmp(classname, "info_player_deathmatch") || !strcmp(classname, "info_player_start"))
            SpawnPoint(vars);
        else if (!strcmp(classname, "func_door"))
            SpawnDoor(vars);
        else if (!strcmp(classname, "prop_box"))
            SpawnProp(vars);
        else if (!strcmp(classname, "target_speaker"))
            SpawnSpeaker(vars);
        else
            gi.DPrintf("sample game: no spawn function for %s\n", classname);
    }
    Players_LevelSpawned(NewSpeaker, FirstDoor());
    gi.Printf("sample game: %d entities, %d spawn points\n", level.numEntities, level.numSpawns);
}

/* -------------------------------------------------------------- clients */

// The value of key in an info string "\key\value\key\value".
static void InfoValue(const char *info, const char *key, char *out, int size) {
    out[0] = 0;
    size_t keyLength = strlen(key);
    const char *p = info;
    while (*p == '\\') {
        const char *k = p + 1;
        const char *v = strchr(k, '\\');
        if (!v) return;
        const char *end = strchr(v + 1, '\\');
        if (!end) end = v + strlen(v);
        if ((size_t)(v - k) == keyLength && !strncmp(k, key, keyLength)) {
            snprintf(out, size, "%.*s", (int)(end - v - 1), v + 1);
            return;
        }
        p = end;
    }
}

static void Trace(trace_t *tr, int self, const vec3_t start, const vec3_t end) {
    gi.Trace(tr, start, kPlayerMins, kPlayerMaxs, end, self, MASK_PLAYERSOLID, qfalse, qfalse);
}

static gentity_t_sample *GameEntity(gentity_t *ent) { return (gentity_t_sample *)ent; }
static playerState *ClientState(int client) { return &level.clients[client].engine.ps; }

// The player's name from the user info, or "player<slot>" without one.
static void TakeName(int clientNum, const char *userinfo) {
    gclient_t_sample *client = &level.clients[clientNum];
    InfoValue(userinfo, "name", client->name, sizeof(client->name));
    if (!client->name[0]) snprintf(client->name, sizeof(client->name), "player%d", clientNum);
}

// The engine calls ClientUserinfoChanged only when the info changes later,
// so the name the client came with is read here.
static char *G_ClientConnect(int clientNum, qboolean) {
    gclient_t_sample *client = &level.clients[clientNum];
    *client = gclient_t_sample{};
    char userinfo[MAX_INFO_STRING];
    userinfo[0] = 0;
    gi.GetUserinfo(clientNum, userinfo, sizeof(userinfo));
    TakeName(clientNum, userinfo);
    return nullptr;
}

static void G_ClientUserinfoChanged(gentity_t *ent, char *userinfo) { TakeName(ent->s.number, userinfo); }

static void AddShotAliases(void);

// Each client enters at its own spawn point, on in turn.
static void G_ClientBegin(gentity_t *ent, usercmd_t *cmd) {
    int n = ent->s.number;
    gentity_t_sample *player = GameEntity(ent);
    gclient_t_sample *client = &level.clients[n];
    player->classname = "player";
    player->client = client;
    player->inuse = qtrue;
    // The model first: the box and contents below are the player's, not the model's.
    Players_Begin(ent, &client->engine.ps);
    ent->r.solidType = SOLID_BBOX;
    ent->r.contents = CONTENTS_BODY;
    // Owned by nobody: an owner of 0 would make every player the first
    // one's, and traces pass through what shares the mover's owner.
    ent->r.ownerNum = ENTITYNUM_NONE;
    for (int i = 0; i < 3; i++) {
        ent->r.mins[i] = kPlayerMins[i];
        ent->r.maxs[i] = kPlayerMaxs[i];
    }
    playerState &ps = client->engine.ps;
    ps.clientNum = n;
    ps.viewheight = (int)VIEW_HEIGHT;  // the view sits at the eye the shots leave from
    ps.commandTime = cmd ? cmd->serverTime : level.levelTime;
    if (level.numSpawns) {
        int spawn = n % level.numSpawns;
        for (int i = 0; i < 3; i++) ps.origin[i] = level.spawnOrigin[spawn][i];
        ps.viewangles[1] = level.spawnYaw[spawn];
    }
    // Spawn points sit at standing height over the floor; the box is set
    // down from a step above, so it starts just clear of the floor, not in it.
    trace_t tr;
    vec3_t above = {ps.origin[0], ps.origin[1], ps.origin[2] + STEP_HEIGHT};
    vec3_t below = {ps.origin[0], ps.origin[1], ps.origin[2] - STEP_HEIGHT};
    Trace(&tr, n, above, below);
    if (!tr.allsolid)
        for (int i = 0; i < 3; i++) ps.origin[i] = tr.endpos[i];
    SetOrigin(ent, ps.origin);
    gi.LinkEntity(ent);

    // A caption on the player's screen, kept with the level when it is saved.
    gi.HudDrawFont(0, "verdana-14");
    gi.HudDrawString(0, "Tarnwheel sample game");
    gi.HudDrawRect(0, 8, 8, 256, 16);
    gi.HudDrawAlpha(0, 1.0f);
    gi.SendServerCommand(-1, "print \"%s entered the game\n\"", client->name);
    AddShotAliases();
}

static void G_ClientDisconnect(gentity_t *ent) {
    Players_Disconnect(ent->s.number);
    gi.UnlinkEntity(ent);
    GameEntity(ent)->inuse = qfalse;
    GameEntity(ent)->client = nullptr;
}

static void SpawnDummy(gentity_t *player);
static void Shoot(gentity_t *player);

static void G_ClientCommand(gentity_t *ent) {
    const char *cmd = gi.Argv(0);
    if (!strcmp(cmd, "say")) {
        gi.SendServerCommand(-1, "print \"%s: %s\n\"", level.clients[ent->s.number].name, gi.Args());
        return;
    }
    if (!strcmp(cmd, "door")) {
        ToggleDoors();
        return;
    }
    if (!strcmp(cmd, "dummy")) {
        SpawnDummy(ent);
        return;
    }
    if (!strcmp(cmd, "shoot")) {
        Shoot(ent);
        return;
    }
    gi.SendServerCommand(ent->s.number, "print \"unknown command %s\n\"", cmd);
}

/* ------------------------------------------------- targets and shots */

// The target's model: a skeleton whose bones carry the engine's hit
// locations. Without the file the target is a plain box.
#define DUMMY_MODEL "models/dummy.tik"

// The target's standing pose, in its own frame (x forward, z up, feet at
// 0): the trunk's bones upright along the target's axes, the limbs' first
// axis pointing down.
struct PosedBone {
    const char *name;
    float origin[3];
    bool limb;
};

static const PosedBone kStandingPose[] = {
    {"Bip01 Head", {0, 0, 50}, false},         {"Bip01 Neck", {0, 0, 46}, false},
    {"Bip01 Spine2", {0, 0, 38}, false},       {"Bip01 Spine1", {0, 0, 32}, false},
    {"Bip01 Spine", {0, 0, 27}, false},        {"Bip01 Pelvis", {0, 0, 24}, false},
    {"Bip01 R UpperArm", {0, -12, 44}, true},  {"Bip01 L UpperArm", {0, 12, 44}, true},
    {"Bip01 R Forearm", {0, -12, 32}, true},   {"Bip01 L Forearm", {0, 12, 32}, true},
    {"Bip01 R Hand", {0, -12, 22}, true},      {"Bip01 L Hand", {0, 12, 22}, true},
    {"Bip01 R Thigh", {0, -6, 24}, true},      {"Bip01 L Thigh", {0, 6, 24}, true},
    {"Bip01 R Calf", {0, -6, 12}, true},       {"Bip01 L Calf", {0, 6, 12}, true},
    {"Bip01 R Foot", {0, -6, 2}, true},        {"Bip01 L Foot", {0, 6, 2}, true},
};

// Export: where a bone of an entity's skeleton is, in the entity's frame.
// Bones the pose does not know sit at the origin.
static void G_EntityTagOrientation(orientation_t *out, gentity_t *ent, int tag) {
    *out = orientation_t{};
    for (int i = 0; i < 3; i++) out->axis[i][i] = 1;
    const char *name = ent && ent->r.tiki ? gi.Tag_NameForNum(ent->r.tiki, tag) : nullptr;
    if (!name) return;
    // A player's origin is the middle of its box, the pose's feet under it.
    const float feet = ent->s.number < level.maxclients ? kPlayerMins[2] : 0.0f;
    for (const PosedBone &bone : kStandingPose) {
        if (strcmp(bone.name, name)) continue;
        for (int i = 0; i < 3; i++) out->origin[i] = bone.origin[i];
        out->origin[2] += feet;
        if (bone.limb) {
            const orientation_t down = {{0, 0, 0}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}};
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) out->axis[i][j] = down.axis[i][j];
        }
        return;
    }
}

// Export: the engine's debug circles of hit-location traces, told to the
// console (a game with a renderer at hand would draw them).
static void G_DebugCircle(const float *centre, float radius, float r, float g, float b, float, qboolean) {
    gi.DPrintf("sample game: circle at %.1f %.1f %.1f radius %.1f colour %.1f %.1f %.1f\n", centre[0], centre[1],
               centre[2], radius, r, g, b);
}

static void Forward(const float *angles, vec3_t forward) {
    const float pitch = angles[0] * (float)M_PI / 180.0f, yaw = angles[1] * (float)M_PI / 180.0f;
    forward[0] = cosf(pitch) * cosf(yaw);
    forward[1] = cosf(pitch) * sinf(yaw);
    forward[2] = -sinf(pitch);
}

// "dummy [distance]": a target stands that far (128 by default) in front
// of the player, on the player's floor, facing back at the player.
static void SpawnDummy(gentity_t *player) {
    const playerState &ps = level.clients[player->s.number].engine.ps;
    const char *arg = gi.Argc() > 1 ? gi.Argv(1) : "128";
    const float distance = (float)atof(arg);
    const float yaw = ps.viewangles[1] * (float)M_PI / 180.0f;
    gentity_t_sample *dummy = NewEntity();
    dummy->classname = "dummy";
    gentity_t *ent = &dummy->engine;
    const vec3_t origin = {ps.origin[0] + cosf(yaw) * distance, ps.origin[1] + sinf(yaw) * distance,
                           ps.origin[2] + kPlayerMins[2]};
    SetOrigin(ent, origin);
    ent->s.angles[1] = ps.viewangles[1] + 180.0f;
    const vec3_t mins = {-15, -15, 0}, maxs = {15, 15, 56};
    for (int i = 0; i < 3; i++) {
        ent->r.mins[i] = mins[i];
        ent->r.maxs[i] = maxs[i];
    }
    ent->r.contents = CONTENTS_BODY;
    ent->r.solidType = SOLID_BBOX;
    if (!gi.SetModel(ent, DUMMY_MODEL)) gi.DPrintf("sample game: no %s, the target is a box\n", DUMMY_MODEL);
    gi.LinkEntity(ent);
    gi.SendServerCommand(player->s.number, "print \"dummy %d at %.1f %.1f %.1f\n\"", ent->s.number, origin[0],
                         origin[1], origin[2]);
}

/* -------------------------------------------------- the shot's trace */

// With sv_deeptracedebug set, the last shot is drawn in the engine's shared
// debug lines: yellow from the eye to where it stopped, with a cross there.
// The game owns the lines' lifetime: it empties them every frame and draws
// the shot again, so the trace stays on screen until the next shot.
static struct {
    bool fired;
    vec3_t start, end;
} lastShot;

static void AddDebugLine(const vec3_t from, const vec3_t to) {
    if (!gi.DebugLines || !*gi.DebugLines || !gi.numDebugLines) return;
    if (*gi.numDebugLines >= gi.Cvar_Get("g_numdebuglines", "4096", CVAR_LATCH)->integer) return;
    debugline_t &line = ((debugline_t *)*gi.DebugLines)[(*gi.numDebugLines)++];
    for (int i = 0; i < 3; i++) {
        line.start[i] = from[i];
        line.end[i] = to[i];
    }
    line.color[0] = line.color[1] = 1.0f;
    line.color[2] = 0.0f;
    line.alpha = 1.0f;
    line.width = 3.0f;
    line.factor = 1;
    line.pattern = 0xFFFF;
}

static void DrawLastShot(void) {
    if (!gi.numDebugLines) return;
    *gi.numDebugLines = 0;
    if (!lastShot.fired || !gi.Cvar_Get("sv_deeptracedebug", "0", 0)->integer) return;
    AddDebugLine(lastShot.start, lastShot.end);
    for (int axis = 0; axis < 3; axis++) {
        vec3_t a, b;
        for (int i = 0; i < 3; i++) a[i] = b[i] = lastShot.end[i];
        a[axis] -= 8.0f;
        b[axis] += 8.0f;
        AddDebugLine(a, b);
    }
}

static void ForgetShot(void) { lastShot = {}; }

static void RememberShot(const vec3_t start, const vec3_t end) {
    lastShot.fired = true;
    for (int i = 0; i < 3; i++) {
        lastShot.start[i] = start[i];
        lastShot.end[i] = end[i];
    }
    DrawLastShot();
}

/* ------------------------------------------------------- shot sounds */

// The player model's aliases for the sound of a shot, the heavy one picked
// three times as often as the light one. Without the model there are none.
#define PLAYER_MODEL "models/player.tik"

static void AddShotAliases(void) {
    dtiki_s *tiki = gi.ModelTiki(PLAYER_MODEL);
    if (!tiki || gi.Alias_FindRandom(tiki, "shot", nullptr)) return;  // added by an earlier player
    gi.Alias_Add(tiki, "shot1", "sound/weapons/shot_light.wav", "weight 1");
    gi.Alias_Add(tiki, "shot2", "sound/weapons/shot_heavy.wav", "weight 3");
}

// Tells the shooter which sound the shot's alias picked, and answers it.
static const char *ShotSound(int client) {
    dtiki_s *tiki = gi.ModelTiki(PLAYER_MODEL);
    const char *sound = tiki ? gi.Alias_FindRandom(tiki, "shot", nullptr) : nullptr;
    if (sound) gi.SendServerCommand(client, "print \"shot sound %s\n\"", sound);
    return sound;
}

// "shoot": from the eye along the view, through hit locations. The reply
// names what stopped the shot, where, and the body part of a character.
static void Shoot(gentity_t *player) {
    const playerState &ps = level.clients[player->s.number].engine.ps;
    vec3_t start = {ps.origin[0], ps.origin[1], ps.origin[2] + VIEW_HEIGHT}, forward, end;
    Forward(ps.viewangles, forward);
    for (int i = 0; i < 3; i++) end[i] = start[i] + forward[i] * SHOT_RANGE;
    trace_t tr;
    gi.Trace(&tr, start, nullptr, nullptr, end, player->s.number, MASK_SHOT, qfalse, qtrue);
    const int client = player->s.number;
    Players_Shot(player, &tr, ClientState, ShotSound(client));
    RememberShot(start, tr.endpos);
    if (tr.fraction == 1.0f) {
        gi.SendServerCommand(client, "print \"shot hit nothing\n\"");
        return;
    }
    if (tr.entityNum == ENTITYNUM_WORLD) {
        gi.SendServerCommand(client, "print \"shot hit the world at %.2f %.2f %.2f\n\"", tr.endpos[0],
                             tr.endpos[1], tr.endpos[2]);
        return;
    }
    if (tr.location >= 0) {
        float radius;
        vec3_t offset;
        const char *bone = gi.GetHitLocationInfo(tr.location, &radius, offset);
        gi.SendServerCommand(client, "print \"shot hit entity %d location %d (%s) at %.2f %.2f %.2f\n\"",
                             tr.entityNum, tr.location, bone ? bone : "?", tr.endpos[0], tr.endpos[1], tr.endpos[2]);
        return;
    }
    gi.SendServerCommand(client, "print \"shot hit entity %d at %.2f %.2f %.2f\n\"", tr.entityNum, tr.endpos[0],
                         tr.endpos[1], tr.endpos[2]);
}

/* ------------------------------------------------------------ movement */

// Moves the box by velocity for dt, sliding along what it hits; true when
// nothing was in the way.
static bool SlideMove(int self, vec3_t origin, vec3_t velocity, float dt) {
    bool clear = true;
    for (int bump = 0; bump < 4 && dt > 0; bump++) {
        vec3_t end;
        for (int i = 0; i < 3; i++) end[i] = origin[i] + velocity[i] * dt;
        trace_t tr;
        gi.Trace(&tr, origin, kPlayerMins, kPlayerMaxs, end, self, MASK_PLAYERSOLID, qfalse, qfalse);
        if (tr.allsolid) {
            velocity[2] = 0;
            return false;
        }
        for (int i = 0; i < 3; i++) origin[i] = tr.endpos[i];
        if (tr.fraction == 1.0f) break;
        clear = false;
        dt -= dt * tr.fraction;
        // Keep only the part of the velocity along the surface.
        float into = velocity[0] * tr.plane.normal[0] + velocity[1] * tr.plane.normal[1] +
                     velocity[2] * tr.plane.normal[2];
        for (int i = 0; i < 3; i++) velocity[i] -= into * tr.plane.normal[i];
    }
    return clear;
}

// A blocked move is tried again a step higher, then set down; the higher
// one is kept when it went farther, which is how a player climbs stairs.
static void StepSlideMove(int self, vec3_t origin, vec3_t velocity, float dt, bool onGround) {
    vec3_t start = {origin[0], origin[1], origin[2]};
    vec3_t startVelocity = {velocity[0], velocity[1], velocity[2]};
    if (SlideMove(self, origin, velocity, dt) || !onGround) return;

    trace_t tr;
    vec3_t up = {start[0], start[1], start[2] + STEP_HEIGHT};
    Trace(&tr, self, start, up);
    if (tr.allsolid) return;
    vec3_t stepped = {tr.endpos[0], tr.endpos[1], tr.endpos[2]};
    vec3_t steppedVelocity = {startVelocity[0], startVelocity[1], startVelocity[2]};
    SlideMove(self, stepped, steppedVelocity, dt);
    vec3_t down = {stepped[0], stepped[1], start[2]};
    Trace(&tr, self, stepped, down);
    float flat = (origin[0] - start[0]) * (origin[0] - start[0]) + (origin[1] - start[1]) * (origin[1] - start[1]);
    float high = (tr.endpos[0] - start[0]) * (tr.endpos[0] - start[0]) +
                 (tr.endpos[1] - start[1]) * (tr.endpos[1] - start[1]);
    if (tr.allsolid || high <= flat) return;
    for (int i = 0; i < 3; i++) origin[i] = tr.endpos[i];
    velocity[0] = steppedVelocity[0];
    velocity[1] = steppedVelocity[1];
}

static bool OnGround(int self, const vec3_t origin) {
    vec3_t below = {origin[0], origin[1], origin[2] - 0.25f};
    trace_t tr;
    Trace(&tr, self, origin, below);
    return tr.fraction < 1.0f && tr.plane.normal[2] > 0.7f;
}

// One user command: the view turns to the command's angles, the feet run
// where it faces, gravity pulls while nothing is underfoot.
static void G_ClientThink(gentity_t *ent, usercmd_t *cmd, usereyes_t *) {
    gclient_t_sample *client = &level.clients[ent->s.number];
    playerState &ps = client->engine.ps;
    int msec = cmd->serverTime - ps.commandTime;
    if (msec > 200) msec = 200;
    ps.commandTime = cmd->serverTime;
    if (msec <= 0) return;
    float dt = msec * 0.001f;

    for (int i = 0; i < 3; i++) ps.viewangles[i] = cmd->angles[i] * (360.0f / 65536.0f);
    float yaw = ps.viewangles[1] * (float)M_PI / 180.0f;
    float forward = cmd->forwardmove / 127.0f * RUN_SPEED;
    float right = cmd->rightmove / 127.0f * RUN_SPEED;
    ps.velocity[0] = cosf(yaw) * forward + sinf(yaw) * right;
    ps.velocity[1] = sinf(yaw) * forward - cosf(yaw) * right;

    int self = ent->s.number;
    const vec3_t from = {ps.origin[0], ps.origin[1], ps.origin[2]};
    bool onGround = OnGround(self, ps.origin);
    if (!onGround) ps.velocity[2] -= GRAVITY * dt;
    else if (ps.velocity[2] < 0) ps.velocity[2] = 0;
    StepSlideMove(self, ps.origin, ps.velocity, dt, onGround);
    client->onGround = OnGround(self, ps.origin);
    if (client->onGround && ps.velocity[2] < 0) ps.velocity[2] = 0;
    ps.groundEntityNum = client->onGround ? ENTITYNUM_WORLD : ENTITYNUM_NONE;

    SetOrigin(ent, ps.origin);
    for (int i = 0; i < 3; i++) ent->s.angles[i] = ps.viewangles[i];
    const float moved = hypotf(ps.origin[0] - from[0], ps.origin[1] - from[1]);
    Players_Moved(ent, &ps, cmd->serverTime, moved, client->onGround, level.levelTime);
    gi.LinkEntity(ent);
}

/* ---------------------------------------------------------- the frame */

static const char *ClientName(int client) { return level.clients[client].name; }

static void G_RunFrame(int levelTime, int) {
    if (levelTime > level.levelTime) MoveDoors(levelTime - level.levelTime);
    level.levelTime = levelTime;
    level.frames++;
    DrawLastShot();
    Players_Frame(levelTime, ClientName);
}

static void G_ServerSpawned(void) {}
static void G_PostSpawnDedicated(void) {}
static qboolean G_AllowPaused(void) { return qfalse; }
// "sample_fault" raises an error from inside the game, for the tests of
// the engine's side: "error" through the game's own error call, "import"
// through an engine call handed a client that does not exist.
static qboolean G_ConsoleCommand(void) {
    if (strcmp(gi.Argv(0), "sample_fault")) return qfalse;
    if (!strcmp(gi.Argv(1), "import")) gi.DropClient(-1, "sample fault");
    gi.Error(ERR_DROP, "sample game: fault asked for");
    return qtrue;
}

/* ------------------------------------------------------ saved levels */

// A level file is the archived values one after another, as text lines:
// the spawn points, the entities past the players' slots, then the HUD the
// engine archives through ArchiveLevel. Players are not kept: they enter
// again when their clients come back.
static const char *NextLine(const char *p) {
    const char *next = (const char *)memchr(p, '\n', level.loadEnd - p);
    return next ? next + 1 : level.loadEnd;
}

// A number is read from one line only, however the file ends.
static bool LineText(char *out, int size) {
    if (level.loadCursor >= level.loadEnd) return false;
    const char *next = NextLine(level.loadCursor);
    int n = (int)(next - level.loadCursor);
    if (n >= size) n = size - 1;
    memcpy(out, level.loadCursor, n);
    out[n] = 0;
    level.loadCursor = next;
    return true;
}

static void G_ArchiveInteger(int *i) {
    if (level.saveFile) {
        char line[32];
        int n = snprintf(line, sizeof(line), "%d\n", *i);
        gi.FS_Write(line, n, level.saveFile);
    } else if (level.loadCursor) {
        char line[32], *end;
        *i = 0;
        if (!LineText(line, sizeof(line))) {
            level.loadBroken = true;
            return;
        }
        long value = strtol(line, &end, 10);
        if (end == line || value < INT32_MIN || value > INT32_MAX) level.loadBroken = true;
        else *i = (int)value;
    }
}

static void G_ArchiveFloat(float *f) {
    if (level.saveFile) {
        char line[64];
        int n = snprintf(line, sizeof(line), "%.9g\n", *f);
        gi.FS_Write(line, n, level.saveFile);
    } else if (level.loadCursor) {
        char line[64], *end;
        *f = 0;
        if (!LineText(line, sizeof(line))) {
            level.loadBroken = true;
            return;
        }
        float value = strtof(line, &end);
        if (end == line || !std::isfinite(value)) level.loadBroken = true;
        else *f = value;
    }
}

// Strings are written with their length first, so any text comes back.
static void G_ArchiveString(char *s) {
    if (level.saveFile) {
        char line[32];
        int length = (int)strlen(s);
        int n = snprintf(line, sizeof(line), "%d\n", length);
        gi.FS_Write(line, n, level.saveFile);
        gi.FS_Write(s, length, level.saveFile);
        gi.FS_Write("\n", 1, level.saveFile);
    } else if (level.loadCursor) {
        int length = 0;
        G_ArchiveInteger(&length);
        if (length < 0 || length > level.loadEnd - level.loadCursor) {
            level.loadBroken = true;
            length = 0;
        }
        if (length >= MAX_STRING_CHARS * 2) length = MAX_STRING_CHARS * 2 - 1;
        memcpy(s, level.loadCursor, length);
        s[length] = 0;
        level.loadCursor += length;
        if (level.loadCursor < level.loadEnd) level.loadCursor++;
    }
}

static void ArchiveVector(vec3_t v) {
    for (int i = 0; i < 3; i++) G_ArchiveFloat(&v[i]);
}

// Kinds of entity a level file may hold, by the number written for each.
enum { SAVED_DOOR = 1, SAVED_PROP = 2 };

static void WriteEntities(void) {
    int numSpawns = level.numSpawns;
    G_ArchiveInteger(&numSpawns);
    for (int i = 0; i < numSpawns; i++) {
        ArchiveVector(level.spawnOrigin[i]);
        G_ArchiveFloat(&level.spawnYaw[i]);
    }
    int count = 0;
    // Targets are for the moment only: a saved level leaves them out.
    auto saved = [](const gentity_t_sample *ent) {
        return ent->inuse && strcmp(ent->classname, "dummy") && strcmp(ent->classname, "target_speaker");
    };
    for (int i = level.maxclients; i < level.numEntities; i++) count += saved(&levelEntities[i]);
    G_ArchiveInteger(&count);
    for (int i = level.maxclients; i < level.numEntities; i++) {
        gentity_t_sample *ent = &levelEntities[i];
        if (!saved(ent)) continue;
        int kind = strcmp(ent->classname, "func_door") ? SAVED_PROP : SAVED_DOOR;
        G_ArchiveInteger(&kind);
        ArchiveVector(ent->engine.s.origin);
        ArchiveVector(ent->engine.s.angles);
        if (kind == SAVED_DOOR) {
            int open = DoorOpen(ent);
            G_ArchiveInteger(&ent->engine.s.modelindex);
            G_ArchiveInteger(&open);
        } else {
            ArchiveVector(ent->engine.r.mins);
            ArchiveVector(ent->engine.r.maxs);
        }
    }
}

// Counts and kinds are checked before anything is spawned from them. The
// portal state is the server file's, so an open door only leaves the world.
static bool ReadEntities(void) {
    int numSpawns = 0;
    G_ArchiveInteger(&numSpawns);
    if (level.loadBroken || numSpawns < 0 || numSpawns > 64) return false;
    for (int i = 0; i < numSpawns; i++) {
        ArchiveVector(level.spawnOrigin[i]);
        G_ArchiveFloat(&level.spawnYaw[i]);
    }
    level.numSpawns = numSpawns;
    int count = 0;
    G_ArchiveInteger(&count);
    if (level.loadBroken || count < 0 || count > ENTITYNUM_WORLD - level.maxclients) return false;
    for (int i = 0; i < count && !level.loadBroken; i++) {
        int kind = 0;
        vec3_t origin, angles;
        G_ArchiveInteger(&kind);
        ArchiveVector(origin);
        ArchiveVector(angles);
        if (level.loadBroken || (kind != SAVED_DOOR && kind != SAVED_PROP)) return false;
        gentity_t_sample *ent = NewEntity();
        SetOrigin(&ent->engine, origin);
        for (int k = 0; k < 3; k++) ent->engine.s.angles[k] = angles[k];
        if (kind == SAVED_DOOR) {
            int model = 0, open = 0;
            G_ArchiveInteger(&model);
            G_ArchiveInteger(&open);
            if (level.loadBroken || model < 1) return false;
            char name[16];
            snprintf(name, sizeof(name), "*%d", model);
            ent->classname = "func_door";
            ent->engine.r.solidType = SOLID_BSP;
            gi.SetBrushModel(&ent->engine, name);  // an unknown model is the engine's drop error
            ent->doorContents = ent->engine.r.contents;
            ent->doorLift = origin[2];
            if (open) {
                PlaceDoor(ent, DOOR_LIFT);
                gi.UnlinkEntity(&ent->engine);
            }
        } else {
            ent->classname = "prop_box";
            ArchiveVector(ent->engine.r.mins);
            ArchiveVector(ent->engine.r.maxs);
            ent->engine.r.contents = CONTENTS_SOLID;
            ent->engine.r.solidType = SOLID_BBOX;
            gi.LinkEntity(&ent->engine);
        }
    }
    return !level.loadBroken;
}

static void G_WriteLevel(const char *filename, qboolean) {
    level.saveFile = gi.FS_FOpenFileWrite(filename);
    if (!level.saveFile) return;
    WriteEntities();
    gi.ArchiveLevel(qfalse);
    gi.FS_FCloseFile(level.saveFile);
    level.saveFile = 0;
}

// The level starts from empty records, as a map does, and is filled from
// the file; a file that breaks off or holds nonsense is refused.
static qboolean G_ReadLevel(const char *filename) {
    void *buffer;
    int length = gi.FS_ReadFile(filename, &buffer, qtrue);
    if (length < 0) return qfalse;
    StartLevel(level.levelTime);
    level.loadCursor = (const char *)buffer;
    level.loadEnd = level.loadCursor + length;
    level.loadBroken = false;
    bool ok = false;
    try {
        ok = ReadEntities();
        if (ok) gi.ArchiveLevel(qtrue);
        ok = ok && !level.loadBroken;
    } catch (...) {
        level.loadCursor = level.loadEnd = nullptr;
        gi.FS_FreeFile(buffer);
        throw;
    }
    level.loadCursor = level.loadEnd = nullptr;
    gi.FS_FreeFile(buffer);
    if (ok) Players_LevelSpawned(NewSpeaker, FirstDoor());
    if (!ok) gi.Printf("sample game: %s is not a level this game wrote\n", filename);
    return ok ? qtrue : qfalse;
}

static qboolean G_LevelArchiveValid(const char *filename) {
    void *buffer;
    int length = gi.FS_ReadFile(filename, &buffer, qtrue);
    if (length < 0) return qfalse;
    gi.FS_FreeFile(buffer);
    return qtrue;
}

static void G_ArchivePersistant(const char *, qboolean) {}
static void G_SetFrameNumber(int) {}
static void G_SoundCallback(int, int, const char *) {}

/* ------------------------------------------------------ the entry point */

extern "C" __attribute__((visibility("default"))) game_export_t *GetGameAPI(game_import_t *import) {
    gi = *import;
    Players_SetImports(&gi);
    ge.apiversion = SAMPLE_GAME_VERSION;
    ge.layoutVersion = GAME_LAYOUT_VERSION;
    ge.Init = G_Init;
    ge.Shutdown = G_Shutdown;
    ge.Cleanup = G_Cleanup;
    ge.Precache = G_Precache;
    ge.SetMap = G_SetMap;
    ge.Restart = G_Restart;
    ge.SetTime = G_SetTime;
    ge.SpawnEntities = G_SpawnEntities;
    ge.ClientConnect = G_ClientConnect;
    ge.ClientBegin = G_ClientBegin;
    ge.ClientUserinfoChanged = G_ClientUserinfoChanged;
    ge.ClientDisconnect = G_ClientDisconnect;
    ge.ClientCommand = G_ClientCommand;
    ge.ClientThink = G_ClientThink;
    ge.RunFrame = G_RunFrame;
    ge.ServerSpawned = G_ServerSpawned;
    ge.PostSpawnDedicated = G_PostSpawnDedicated;
    ge.AllowPaused = G_AllowPaused;
    ge.ConsoleCommand = G_ConsoleCommand;
    ge.ArchivePersistant = G_ArchivePersistant;
    ge.WriteLevel = G_WriteLevel;
    ge.ReadLevel = G_ReadLevel;
    ge.LevelArchiveValid = G_LevelArchiveValid;
    ge.ArchiveInteger = G_ArchiveInteger;
    ge.ArchiveFloat = G_ArchiveFloat;
    ge.ArchiveString = G_ArchiveString;
    ge.SetFrameNumber = G_SetFrameNumber;
    ge.SoundCallback = G_SoundCallback;
    ge.EntityTagOrientation = G_EntityTagOrientation;
    ge.DebugCircle = G_DebugCircle;
    return &ge;
}
