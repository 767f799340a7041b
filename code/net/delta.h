// Delta coding of the records that cross the wire in snapshots and client
// messages: entity states and player states through fixed field tables,
// user commands scrambled with a key, the client's eye information and the
// list of sounds started or stopped since the last snapshot.
//
// The field tables are the wire format: their order, bit counts and
// quantising types must match on both ends. They are exposed read-only so
// tools and tests can walk them; the coders are the only writers of bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "net/msg.h"

#define MAX_GENTITIES 1024
#define GENTITYNUM_BITS 10
#define ENTITYNUM_NONE (MAX_GENTITIES - 1)

#define NUM_FRAMEINFOS 16
#define NUM_BONE_CONTROLLERS 5
#define NUM_SURFACES 32

#define MAX_STATS 32
#define MAX_ACTIVEITEMS 8
#define MAX_AMMO 16
#define MAX_AMMO_AMOUNT 16
#define MAX_MAX_AMMO_AMOUNT 16

#define MAX_SNAPSHOT_SOUNDS 64

/* --------------------------------------------------------- the records */

typedef struct trajectory_t {
    int32_t trTime;
    vec3_t trDelta;
} trajectory_t;

typedef struct frameInfo_t {
    int32_t index;
    float time;
    float weight;
} frameInfo_t;

// One entity as networked. origin, angles, quat and bone_quat are never
// sent: the reader derives them from netorigin, netangles and bone_angles.
struct entityState {
    int32_t number;  // 0..1023, ENTITYNUM_NONE for none
    int32_t eType;
    int32_t eFlags;
    trajectory_t pos;
    vec3_t netorigin;
    vec3_t origin;
    vec3_t origin2;
    vec3_t netangles;
    vec3_t angles;
    int32_t constantLight;
    int32_t loopSound;
    float loopSoundVolume;
    float loopSoundMinDist;
    float loopSoundMaxDist;
    float loopSoundPitch;
    int32_t loopSoundFlags;
    int32_t parent;
    int32_t tag_num;
    int32_t attach_use_angles;
    vec3_t attach_offset;
    int32_t beam_entnum;
    int32_t modelindex;
    int32_t usageIndex;
    int32_t skinNum;
    int32_t wasframe;
    frameInfo_t frameInfo[NUM_FRAMEINFOS];
    float actionWeight;
    int32_t bone_tag[NUM_BONE_CONTROLLERS];
    vec3_t bone_angles[NUM_BONE_CONTROLLERS];
    quat_t bone_quat[NUM_BONE_CONTROLLERS];
    byte surfaces[NUM_SURFACES];
    int32_t clientNum;
    int32_t groundEntityNum;
    int32_t solid;
    float scale;
    float alpha;
    int32_t renderfx;
    float shader_data[2];
    float shader_time;
    quat_t quat;
    vec3_t eyeVector;
};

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

typedef struct usercmd_t {
    int32_t serverTime;
    byte unsent[2];
    uint16_t buttons;
    int16_t angles[3];
    int8_t forwardmove, rightmove, upmove;
} usercmd_t;

typedef struct usereyes_t {
    int8_t ofs[3];
    float angles[2];
} usereyes_t;

// One sound started or stopped since the last snapshot.
typedef struct snapshotSound_t {
    vec3_t origin;
    int32_t entnum;
    int32_t channel;
    int32_t sound_index;
    float volume;
    float min_dist;
    float maxDist;
    float pitch;
    qboolean stop_flag;
    qboolean streamed;
} snapshotSound_t;
static_assert(sizeof(snapshotSound_t) == 48, "a snapshot sound record is 48 bytes");

/* ------------------------------------------------------ the field tables */

// How a field is quantised on the wire.
typedef enum {
    FIELD_PLAIN = 0,     // integer in `bits` bits, or a float by value when bits is 0
    FIELD_ANGLE = 1,     // degrees in 12 or 16 bits; negative bits add a sign bit
    FIELD_ANIMTIME = 2,  // seconds in 1/100, 15 bits
    FIELD_WEIGHT = 3,    // 0..1 in 1/255, 8 bits
    FIELD_SCALE = 4,     // 1/100, 10 bits
    FIELD_ALPHA = 5,     // as a weight
    FIELD_COORD = 6,     // 1/16 unit, sign and 18 bits
    FIELD_VELOCITY = 8   // 1/8 unit, sign and 16 bits
} netFieldType_t;

typedef struct netField_t {
    const char *name;
    uint16_t offset;  // bytes into the record
    uint8_t size;     // bytes compared, copied and stored: 1 or 4
    int8_t bits;      // negative: signed; 0: a float coded by value
    uint8_t type;     // netFieldType_t
} netField_t;

#define NUM_ENTITY_FIELDS 146
#define NUM_PLAYERSTATE_FIELDS 54

const netField_t *MSG_EntityFields(int *count);
const netField_t *MSG_PlayerStateFields(int *count);

/* ------------------------------------------------------------ entities */

void MSG_GetNullEntityState(entityState *state);

// The number modulo 1024 in 10 bits; the reader gives 0..1023.
void MSG_WriteEntityNum(msg_t *msg, int number);
int MSG_ReadEntityNum(msg_t *msg);

// Writes what turns `from` into `to`: null `to` removes the entity, null
// `from` codes against the null state. Unchanged states cost nothing unless
// `force` is set. The frame time does not change the bits.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState *from, const entityState *to, qboolean force,
                          float frameTime = 0.0f);
// Reads the delta after the entity number, which the caller has read. A
// null `from` means the null state; `to` may be `from`.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState *from, entityState *to, int number);

// MSG_ReportChangeVectors_f, the "changeVectors" command, is declared in
// net/netchan.h where the common start-up finds it.

/* ---------------------------------------------------------- player state */

// A null `from` is an all-zero base; `to` may be `from` when reading.
void MSG_WriteDeltaPlayerstate(msg_t *msg, const playerState *from, const playerState *to,
                               float frameTime = 0.0f);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const playerState *from, playerState *to);

/* ---------------------------------------- user commands, eyes and sounds */

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

void MSG_WriteDeltaEyeInfo(msg_t *msg, const usereyes_t *from, const usereyes_t *to);
void MSG_ReadDeltaEyeInfo(msg_t *msg, const usereyes_t *from, usereyes_t *to);

// At most MAX_SNAPSHOT_SOUNDS records go out; the reader fills at most that
// many and sets *count to 0 for a list that claims more.
void MSG_WriteSounds(msg_t *msg, const snapshotSound_t *sounds, int count);
void MSG_ReadSounds(msg_t *msg, snapshotSound_t *sounds, int *count);
