// Bone definitions and channel lists: the small records that tie the names
// of the name tables to numbers across the skeletal system. A bone
// definition is one loaded bone of a skeletal model; a channel list maps the
// global numbers of a name table to a dense local index per animation,
// model instance or skeleton.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "tiki/skel_names.h"

enum skelJointType_t {
    JOINT_ROTATION = 0,
    JOINT_POSROT = 1,  // the root when the bone's name begins with "Bip01"
    JOINT_SHOULDER = 2,
    JOINT_ELBOW = 3,
    JOINT_WRIST = 4,
    JOINT_HOSEROT = 5,
    JOINT_AVROT = 6,
    JOINT_ZERO = 7,
    JOINT_HOSEROT_BOTH = 10,
    JOINT_HOSEROT_PARENT = 11,
};

typedef struct SkelBoneDef {
    int16_t bone;           // in skelBoneNames
    int32_t jointType;
    int16_t parent;         // in skelBoneNames, -1 for the world
    int16_t numChannels;
    int16_t numRefs;
    int16_t channels[2];    // in skelChannelNames
    int16_t refs[2];        // in skelBoneNames
    float offset[3];
    float length;           // or the weight of an averaging bone
    float vector2[3];       // bend ratio, bend maximum, spin ratio of a hose
} SkelBoneDef;

/* ------------------------------------------------- skd bone records */

// The record as stored: two 32-character names, the joint type, then
// offsets from the record's start.
enum {
    SKD_BONE_NAME = 32,
    SKD_BONE_HEADER = 84,
    SKB_BONE_RECORD = 72,
    SKB_BONE_NAME = 64,
};

// Why the record of `available` bytes cannot be read (its values, names or
// its next offset lie outside it, or its joint type is unknown); none when
// it can. TIKI_SkdBoneDef reads only records this accepts.
const char *TIKI_CheckSkdBone(const byte *record, int available);
// The bone's name, parent name and referenced bone names, as stored.
void TIKI_SkdBoneNames(const byte *record, char name[SKD_BONE_NAME], char parent[SKD_BONE_NAME],
                       char refs[2][SKD_BONE_NAME], int *numRefs);
int TIKI_SkdBoneNextOffset(const byte *record);
void TIKI_SkdBoneDef(const byte *record, SkelBoneDef *def);
void TIKI_SkbBoneDef(const char *name, const char *parentName, SkelBoneDef *def);

// Channel names of a bone: name + " rot", name + " pos", and the same
// followed by "FK".
void TIKI_RotChannelName(const char *bone, char *out, size_t size);
void TIKI_PosChannelName(const char *bone, char *out, size_t size);
void TIKI_RotFKChannelName(const char *bone, char *out, size_t size);
void TIKI_PosFKChannelName(const char *bone, char *out, size_t size);

/* -------------------------------------------------------- channel lists */

enum { CHANNEL_LIST_MAX = 200 };

class skelChannelList {
public:
    void Create();
    // The local index of `global` (-1 takes a local index of no channel);
    // -1 when the list is full or the number cannot be mapped.
    int Add(int global);
    int LocalChannel(int global) const;
    int NumChannels() const { return count; }
    int GlobalChannel(int local) const;
    const char *ChannelName(const ChannelNameTable *table, int local) const;
    bool HoldsName(const ChannelNameTable *table, const char *name) const;
    void Pack();
    void Free();
    void Clear();
    int MapSize() const { return mapSize; }

private:
    int16_t count;
    int16_t mapSize;
    int16_t *map;
    int16_t globals[CHANNEL_LIST_MAX];
};
