// Loaded animations and the three file forms they come from: the current
// form (ident "SKAN", version 14, a bit-stream message), the older layout
// (version 13, plain little-endian records, turned into keys on load) and
// the converted form kept under "newanim/". Every form lands in the one
// record below; the animation cache (anim_cache.h) owns the loaded records.
//
// Animation files come with downloaded models, so every count is checked
// against what the file can still hold before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "tiki/skel_bones.h"

#define SKAN_IDENT (('N' << 24) + ('A' << 16) + ('K' << 8) + 'S')
#define SKAN_VERSION 14
#define SKAN_OLD_VERSION 13
#define SKAN_OLD_HEADER 48
#define SKAN_OLD_FRAME 48
#define SKAN_OLD_NAME 32

#define ANIM_FLAG_LOOPS 0x20

typedef struct SkelAnimKey {
    int16_t frame;
    int16_t prev;  // the key whose values hold before this key's frame
    float values[4];
} SkelAnimKey;

typedef struct SkelAnimFrame {
    vec3_t mins;
    vec3_t maxs;
    float radius;
    vec3_t delta;
    float angleDelta;
    void *pChannels;  // always none
} SkelAnimFrame;

typedef struct skelAnimChannel_s {
    int16_t numKeys;
    int16_t type;  // channelType_t of the channel's name
    int16_t keyPerFrame;  // 1 when key i is for frame i, every one: found without a search
    SkelAnimKey *keys;
} skelAnimChannel_t;

typedef struct skelAnimData_s {
    int32_t flags;
    int32_t dataSize;
    byte bHasDelta;
    byte bHasMorph;
    byte bHasUpper;
    int32_t numFrames;
    vec3_t totalDelta;
    float totalAngleDelta;
    float frameTime;
    skelChannelList channelList;
    vec3_t bounds[2];
    SkelAnimFrame *frames;
    int16_t numChannels;
    skelAnimChannel_t *ary;  // numChannels, in the order of channelList
    // The one zone block holding every channel's keys, or none when each
    // channel's keys are a block of their own; `keyBlockLarge` when it was
    // asked to lie on large pages.
    void *keyBlock;
    bool keyBlockLarge;
} skelAnimData_t;

/* ------------------------------------------------------------ records */

skelAnimData_t *SkelAnim_Alloc(int numChannels);
// The variant that also sizes room for every channel's keys of every
// frame; kept for tools, nothing in the engine loads through it.
skelAnimData_t *SkelAnim_AllocFramed(int numChannels, int numFrames);
void SkelAnim_Free(skelAnimData_t *data);

// The values of a channel at a frame: the first key at or after the frame,
// or the key before it when that key starts later; the last key past the
// end. Bones and morphs both read this way. A channel without keys reads
// the neutral value (the identity rotation, a zero offset or weight).
const float *SkelAnim_KeyAt(const skelAnimChannel_t *channel, int frame);
const float *SkelAnim_FindKey(const skelAnimChannel_t *channel, int frame);

/* --------------------------------------------------------- file forms */

// The body of a version-14 file (the bytes after ident and version).
skelAnimData_t *SkelAnim_Read(const char *path, const byte *body, size_t size);
skelAnimData_t *SkelAnim_ReadConverted(const char *path, const byte *data, size_t size);
// A whole version-13 file.
skelAnimData_t *SkelAnim_ConvertOld(const char *path, const byte *data, size_t size);
// Converted files are only ever read; writing one is not offered.
void SkelAnim_SaveConverted(const char *path, const skelAnimData_t *data);

// Loads one animation file in whichever form it exists; none with a
// message when it is missing or cannot be used.
skelAnimData_t *CacheAnimSkel(const char *path);

/* --------------------------------------------------------- path parts */

// The text after the last '.', the name after the last '/' or '\\', and
// the folder before it; empty when there is none.
void Skel_ExtensionOfPath(const char *path, char *out, size_t size);
void Skel_FileNameOfPath(const char *path, char *out, size_t size);
void Skel_PathOfFile(const char *path, char *out, size_t size);
