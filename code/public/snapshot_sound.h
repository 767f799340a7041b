// One sound started or stopped since the last snapshot: the record the wire
// carries and the client-game module receives.
#pragma once

#include "shared_types.h"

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
