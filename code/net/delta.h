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
#include "public/entity_state.h"
#include "public/player_state.h"
#include "public/snapshot_sound.h"
#include "public/usercmd.h"

#define MAX_SNAPSHOT_SOUNDS 64

/* --------------------------------------------------------- the records */

// The sound record is public/snapshot_sound.h.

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
