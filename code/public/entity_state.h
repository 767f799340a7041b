// One entity's state as the game module fills it and the wire carries it.
// Modules and the engine read it by member, so its layout is fixed: every
// member is 32 bits except the surface bytes, in the order below.
#pragma once

#include "shared_types.h"

#define MAX_GENTITIES 1024
#define GENTITYNUM_BITS 10
#define ENTITYNUM_NONE (MAX_GENTITIES - 1)
#define ENTITYNUM_WORLD (MAX_GENTITIES - 2)

#define NUM_FRAMEINFOS 16
#define NUM_BONE_CONTROLLERS 5
#define NUM_SURFACES 32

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

static_assert(sizeof(entityState) == 612, "an entity state is 612 bytes");
static_assert(offsetof(entityState, pos) == 12 && offsetof(entityState, netorigin) == 28 &&
                  offsetof(entityState, origin) == 40 && offsetof(entityState, netangles) == 64 &&
                  offsetof(entityState, angles) == 76 && offsetof(entityState, constantLight) == 88,
              "entity state: position and angles");
static_assert(offsetof(entityState, attach_offset) == 128 && offsetof(entityState, modelindex) == 144 &&
                  offsetof(entityState, frameInfo) == 160 && offsetof(entityState, actionWeight) == 352,
              "entity state: attachment, model and frames");
static_assert(offsetof(entityState, bone_tag) == 356 && offsetof(entityState, bone_angles) == 376 &&
                  offsetof(entityState, bone_quat) == 436 && offsetof(entityState, surfaces) == 516,
              "entity state: bone controllers and surfaces");
static_assert(offsetof(entityState, clientNum) == 548 && offsetof(entityState, solid) == 556 &&
                  offsetof(entityState, shader_data) == 572 && offsetof(entityState, quat) == 584 &&
                  offsetof(entityState, eyeVector) == 600,
              "entity state: the closing members");
