// What the sample game shows and plays of its players beside moving them:
// the player model and its animation, health, the score and the
// scoreboard, footsteps, the shot's and the door's sounds, and the level's
// ambient hum. sample_game.cpp calls these at the moments named.
#pragma once

#include "game_public.h"

// The game's entity as this file needs it: a new one, linked by the caller.
typedef gentity_t *(*NewEntity_t)(void);
// A client's name, as the game keeps it.
typedef const char *(*ClientName_t)(int client);
// A client's player state.
typedef playerState *(*ClientState_t)(int client);

void Players_SetImports(const game_import_t *imports);
// At every map start: forgets the last level's players and speakers.
void Players_StartLevel(int maxclients);
void Players_ClearSpeakers(void);
// A "target_speaker" of the map text: its origin and "noise".
void Players_NoteSpeaker(const vec3_t origin, const char *noise);
// The map is spawned (or a level read back): each speaker takes an entity;
// a map without one hums at its first door (null: none).
void Players_LevelSpawned(NewEntity_t newEntity, gentity_t *firstDoor);

void Players_Begin(gentity_t *ent, playerState *ps);
void Players_Disconnect(int client);
// After a user command moved the player `moved` units along the ground.
void Players_Moved(gentity_t *ent, playerState *ps, int commandTime, float moved, bool onGround, int serverTime);
// A shot of client `shooter` that stopped at `tr`, sounding `sound` (null:
// the heavy shot's).
void Players_Shot(gentity_t *shooter, const trace_t *tr, ClientState_t stateOf, const char *sound);
void Players_DoorMoved(gentity_t *door, bool opening);
// Each server frame: the scoreboard goes to every client once a second.
void Players_Frame(int levelTime, ClientName_t name);
