// The state of the player a client controls, as the game module fills it
// and the wire carries it. The members after damage_angles belong to the
// game and never cross the wire.
#pragma once

#include "shared_types.h"

#define MAX_STATS 32
#define MAX_ACTIVEITEMS 8
#define MAX_AMMO 16
#define MAX_AMMO_AMOUNT 16
#define MAX_MAX_AMMO_AMOUNT 16

// The client's own player. The members after damage_angles belong to the
// game and never cross the wire; a reader takes them from its base.
struct playerState {
    int32_t commandTime;
    int32_t pm_type;
    int32_t bobCycle;
    int32_t pm_flags;
    int32_t pm_time;
    vec3_t origin;
    vec3_t velocity;
    int32_t gravity;
    int32_t speed;
    int32_t delta_angles[3];
    int32_t groundEntityNum;
    int32_t feetfalling;
    int32_t clientNum;
    vec3_t viewangles;
    int32_t viewheight;
    float fLeanAngle;
    int32_t iViewModelAnim;
    int32_t iViewModelAnimChanged;
    int32_t stats[MAX_STATS];
    int32_t activeItems[MAX_ACTIVEITEMS];
    int32_t ammo_name_index[MAX_AMMO];
    int32_t ammo_amount[MAX_AMMO_AMOUNT];
    int32_t max_ammo_amount[MAX_MAX_AMMO_AMOUNT];
    int32_t current_music_mood;
    int32_t fallback_music_mood;
    float music_volume;
    float music_volume_fade_time;
    int32_t reverb_type;
    float reverb_level;
    vec4_t blend;
    float fov;
    vec3_t camera_origin;
    vec3_t camera_angles;
    float camera_time;
    vec3_t camera_offset;
    vec3_t camera_posofs;
    int32_t camera_flags;
    vec3_t damage_angles;
    int32_t unsent[28];
};

static_assert(sizeof(playerState) == 680, "the player state is 680 bytes");
static_assert(offsetof(playerState, origin) == 20 && offsetof(playerState, viewangles) == 76 &&
                  offsetof(playerState, stats) == 104 && offsetof(playerState, blend) == 480,
              "player state: movement, view and the item arrays");
static_assert(offsetof(playerState, camera_origin) == 500 && offsetof(playerState, camera_flags) == 552 &&
                  offsetof(playerState, damage_angles) == 556 && offsetof(playerState, unsent) == 568,
              "player state: camera and the game's own members");
