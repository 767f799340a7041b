// Loaded animations and their file forms (see skel_anim.h).
//
// The readers share one shape: read the counts, check each against what
// the rest of the data can still hold (a byte of a bit-stream value takes
// at least one bit), allocate, then read the values. A refused file frees
// what was built and says why, so the cache marks the animation failed.
// The key sections, nearly all of a file (and in version 14 the frames
// before them), are decoded in one pass (anim_stream.h) and copied from the
// decoded bytes straight into their records, whose layout they share.
#include "tiki/skel_anim.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/mathlib.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/msg.h"
#include "tiki/anim_stream.h"
#include "tiki/skel_names.h"

/* -------------------------------------------------------------- records */

skelAnimData_t *SkelAnim_Alloc(int numChannels) {
    const size_t size = sizeof(skelAnimData_t) + (size_t)numChannels * sizeof(skelAnimChannel_t);
    byte *block = static_cast<byte *>(Z_TagMalloc(size, TAG_SKELETOR));
    memset(block, 0, size);
    skelAnimData_t *data = reinterpret_cast<skelAnimData_t *>(block);
    data->numChannels = (int16_t)numChannels;
    data->ary = reinterpret_cast<skelAnimChannel_t *>(block + sizeof(skelAnimData_t));
    data->dataSize = (int32_t)size;
    return data;
}

skelAnimData_t *SkelAnim_AllocFramed(int numChannels, int numFrames) {
    skelAnimData_t *data = SkelAnim_Alloc(numChannels);
    data->numFrames = numFrames;
    return data;
}

void SkelAnim_Free(skelAnimData_t *data) {
    if (!data) return;
    if (data->keyBlock) {
        Z_Free(data->keyBlock);
    } else {
        for (int i = 0; i < data->numChannels; i++) {
            if (data->ary[i].keys) Z_Free(data->ary[i].keys);
        }
    }
    if (data->frames) Z_Free(data->frames);
    data->channelList.Free();
    Z_Free(data);
}

// Frees a record being built whatever way a reader leaves.
struct AnimHolder {
    skelAnimData_t *data = nullptr;
    ~AnimHolder() { SkelAnim_Free(data); }
    skelAnimData_t *release() {
        skelAnimData_t *d = data;
        data = nullptr;
        return d;
    }
};

/* ----------------------------------------------------------- key lookup */

static const float neutralRotation[4] = {0, 0, 0, 1};
static const float neutralValue[4] = {0, 0, 0, 0};

const float *SkelAnim_KeyAt(const skelAnimChannel_t *channel, int frame) {
    const int n = channel->numKeys;
    if (n <= 0 || !channel->keys) return channel->type == CHANNEL_ROTATION ? neutralRotation : neutralValue;
    const SkelAnimKey *keys = channel->keys;
    if (channel->keyPerFrame && frame >= 0 && frame < n) return keys[frame].values;
    const SkelAnimKey *at =
        std::lower_bound(keys, keys + n, frame, [](const SkelAnimKey &k, int f) { return k.frame < f; });
    if (at == keys + n) return keys[n - 1].values;
    if (at->frame > frame) return keys[at->prev].values;  // prev checked against n at load
    return at->values;
}

const float *SkelAnim_FindKey(const skelAnimChannel_t *channel, int frame) {
    return SkelAnim_KeyAt(channel, frame);
}

/* -------------------------------------------------------- shared checks */

// Why an animation cannot be used; the cache then marks it failed.
static void Refuse(const char *path, const char *why) {
    Com_Printf("Skeletor CacheAnimSkel: anim %s cannot be used: %s\n", path, why);
}

static int64_t BitsLeft(const msg_t *msg) { return (int64_t)msg->cursize * 8 - msg->bit; }

static bool Overran(const msg_t *msg) { return msg->readcount > 0 && (size_t)msg->readcount > msg->cursize; }

static bool NameInList(const skelAnimData_t *data, const char *name) {
    return data->channelList.HoldsName(&skelChannelNames, name);
}

static const char *const morphNames[] = {
    "VISEME_Bump", "VISME_Cage_", "VISME_Earth", "VISME_Fave", "VISME_If", "VISME_New", "VISME_Ox",
    "VISME_Roar", "VISME_Size", "VISME_Though", "VISME_Told", "VISME_Wet", "BROW_frown", "BROW_R_lift",
    "BROW_lift", "BROW_worry", "EYE_blink", "EYES_Excited__", "EYES_L_squint", "EYES_narrow__", "EYES_down",
    "EYES_left", "EYES_right", "EYES_smile", "EYES_up__", "JAW_open-closed", "JAW_open-open",
    "LIPS_compressed", "MOUTH_L_smile_closed", "MOUTH_L_smile_open", "MOUTH_L_snarl_closed_",
    "MOUTH_L_snarl_open", "MOUTH_grimace", "MOUTH_smile_closed", "MOUTH_smile_open", "MOUTH_Snarl_closed",
    "MOUTH_Snarl_open",
};

static void DeriveFlags(skelAnimData_t *data) {
    data->bHasDelta = NameInList(data, "Bip01 pos") && NameInList(data, "Bip01 R Foot pos") &&
                      NameInList(data, "Bip01 L Foot pos");
    data->bHasUpper = NameInList(data, "Bip01 Spine rot") && NameInList(data, "Bip01 Spine1 rot");
    data->bHasMorph = 0;
    for (const char *name : morphNames) {
        if (NameInList(data, name)) data->bHasMorph = 1;
    }
}

// Registers a channel's name and lists it at the file's position, so the
// keys of channel i stay those of local channel i; an ignored name still
// takes its place (and its keys are still read). A name listed twice would
// shift every later channel, so the file is refused.
static bool ListChannel(skelAnimData_t *data, int index, const char *name, const char *path) {
    const int global = skelChannelNames.Add(name);
    const int local = data->channelList.Add(global);
    if (local != index) {
        Refuse(path, "a channel is listed twice or cannot be listed");
        return false;
    }
    // An ignored channel's keys were still written by its suffix.
    channelType_t type = ChannelTypeOfName(name);
    if (type == CHANNEL_NONE) {
        const size_t n = strlen(name);
        type = n >= 4 && !strcmp(name + n - 4, " rot")   ? CHANNEL_ROTATION
               : n >= 4 && !strcmp(name + n - 4, " pos") ? CHANNEL_POSITION
                                                         : CHANNEL_VALUE;
    }
    data->ary[index].type = (int16_t)type;
    return true;
}

// The channel list, one name per channel in file order from `next`
// (false: the names ran out, leaving the rest unlisted), then packed.
template <typename NextName> static bool ListChannels(skelAnimData_t *data, const char *path, NextName next) {
    data->channelList.Create();
    std::string name;
    for (int c = 0; c < data->numChannels; c++) {
        if (!next(c, &name)) break;
        if (!ListChannel(data, c, name.c_str(), path)) return false;
    }
    data->channelList.Pack();
    return true;
}

// The channel names of the bit-stream forms, one string each.
static bool ReadChannelNames(msg_t *msg, skelAnimData_t *data, const char *path) {
    const bool listed = ListChannels(data, path, [msg](int, std::string *name) {
        *name = MSG_ReadString(msg);
        return !Overran(msg);
    });
    if (!listed) return false;
    if (Overran(msg)) {
        Refuse(path, "the file ends early");
        return false;
    }
    return true;
}

// Room for a channel's keys; `cleared` when the caller does not write
// every byte of every key.
static SkelAnimKey *AllocKeys(skelAnimData_t *data, int count, bool cleared = true) {
    const size_t size = (size_t)std::max(count, 1) * sizeof(SkelAnimKey);
    SkelAnimKey *keys = static_cast<SkelAnimKey *>(Z_TagMalloc(size, TAG_SKELETOR));
    if (cleared || count == 0) memset(keys, 0, size);
    data->dataSize += (int32_t)size;
    return keys;
}

// Room for every channel's keys in one block, `counts[c]` keys for channel
// c (one cleared key for a channel without any, as a channel of its own
// gets), accounted as separate arrays would be. A pose reads a key of every
// channel of every animation it blends; in a long animation each channel's
// keys fill pages of their own, and looking up hundreds of pages a pose
// costs more than reading the keys. So keys that fill most of a large page
// go on large pages, where one page serves every channel it holds; a last
// large page they would fill less than three quarters of stays small pages.
static void AllocKeyBlock(skelAnimData_t *data, const int *counts, bool cleared) {
    if (data->numChannels <= 0) return;
    size_t keys = 0;
    for (int c = 0; c < data->numChannels; c++) keys += (size_t)std::max(counts[c], 1);
    const size_t bytes = keys * sizeof(SkelAnimKey);
    const size_t large = Sys_LargePageSize();
    size_t span = 0;
    if (large) {
        span = bytes / large * large;
        if (bytes % large >= large / 4 * 3) span += large;
    }
    // The block covers its last large page whole, so nothing the heap keeps
    // after it touches that page before the keys do.
    data->keyBlockLarge = span != 0;
    data->keyBlock = span ? Z_TagMallocOnLargePages(std::max(bytes, span), TAG_SKELETOR)
                          : Z_TagMalloc(bytes, TAG_SKELETOR);
    SkelAnimKey *next = static_cast<SkelAnimKey *>(data->keyBlock);
    for (int c = 0; c < data->numChannels; c++) {
        const size_t n = (size_t)std::max(counts[c], 1);
        data->ary[c].numKeys = (int16_t)counts[c];
        data->ary[c].keys = next;
        if (cleared || counts[c] == 0) memset(next, 0, n * sizeof(SkelAnimKey));
        data->dataSize += (int32_t)(n * sizeof(SkelAnimKey));
        next += n;
    }
}

static void AllocFrames(skelAnimData_t *data) {
    const size_t size = (size_t)std::max<int32_t>(data->numFrames, 1) * sizeof(SkelAnimFrame);
    data->frames = static_cast<SkelAnimFrame *>(Z_TagMalloc(size, TAG_SKELETOR));
    memset(data->frames, 0, size);
    data->dataSize += (int32_t)size;
}

static void ReadFrames(msg_t *msg, skelAnimData_t *data) {
    for (int f = 0; f < data->numFrames; f++) {
        SkelAnimFrame &frame = data->frames[f];
        for (int i = 0; i < 3; i++) frame.mins[i] = MSG_ReadFloat(msg);
        for (int i = 0; i < 3; i++) frame.maxs[i] = MSG_ReadFloat(msg);
        frame.radius = MSG_ReadFloat(msg);
        for (int i = 0; i < 3; i++) frame.delta[i] = MSG_ReadFloat(msg);
        frame.angleDelta = MSG_ReadFloat(msg);
    }
    for (int i = 0; i < 3; i++) data->bounds[0][i] = MSG_ReadFloat(msg);
    for (int i = 0; i < 3; i++) data->bounds[1][i] = MSG_ReadFloat(msg);
}

static void MarkKeyPerFrame(skelAnimChannel_t &channel) {
    bool each = channel.keys != nullptr;
    for (int k = 0; k < channel.numKeys && each; k++) each = channel.keys[k].frame == k;
    channel.keyPerFrame = each ? 1 : 0;
}

// The bodies' key sections, decoded at once; kept between loads.
static AnimStream &KeyStream() {
    static AnimStream stream;
    return stream;
}

// Keys are copied from the decoded bytes as they lie: the file's layout,
// low byte first, is the record's.
static_assert(std::endian::native == std::endian::little, "keys are copied as the file stores them");
static_assert(sizeof(SkelAnimKey) == 20 && offsetof(SkelAnimKey, values) == 4, "keys are stored as read");

// Keys of `values` floats each (frame, previous key, floats) into records
// with the unused floats 0; false on a previous-key index outside the keys.
static bool CopyKeys(const byte *in, int count, int values, SkelAnimKey *out) {
    const size_t stride = 4 + 4 * (size_t)values;
    bool bad = false;
    for (int k = 0; k < count; k++) {
        byte *to = reinterpret_cast<byte *>(&out[k]);
        memcpy(to, in + (size_t)k * stride, stride);
        memset(to + stride, 0, sizeof(SkelAnimKey) - stride);
        bad |= out[k].prev < 0 || out[k].prev >= count;
    }
    return !bad;
}

static int KeyValues(const skelAnimChannel_t &channel, bool raw) {
    return raw ? 4 : channel.type == CHANNEL_ROTATION ? 4 : channel.type == CHANNEL_POSITION ? 3 : 1;
}

// Whether `count` keys of `stride` bytes from byte `at` can still be in the
// file: every byte takes a bit at least.
static bool KeysFit(const AnimStream *keys, size_t at, int count, int stride) {
    if (count < 0) return false;
    const int64_t need = (int64_t)count * stride, bits = (int64_t)keys->cursize * 8;
    // A bound on the position settles nearly every count without decoding.
    return need <= bits - AnimStream_BitBound(keys, at) || need <= bits - AnimStream_BitBefore(keys, at);
}

// One channel's keys from the decoded key section at *at; `raw` reads the
// four floats as 16 bytes (the converted form), otherwise the count of
// values follows the type. Every field is whole bytes, low byte first.
static bool ReadKeys(AnimStream *keys, size_t *at, skelAnimData_t *data, int c, bool raw, const char *path) {
    skelAnimChannel_t &channel = data->ary[c];
    const int count = AnimStream_Short(keys, *at);
    *at += 2;
    const int values = KeyValues(channel, raw);
    const int stride = 4 + 4 * values;
    if (!KeysFit(keys, *at, count, stride)) {
        Refuse(path, "a key count is beyond the file");
        return false;
    }
    channel.numKeys = (int16_t)count;
    channel.keys = AllocKeys(data, count, false);
    const byte *bytes = AnimStream_Bytes(keys, *at, (size_t)count * stride);
    *at += (size_t)count * stride;
    if (!CopyKeys(bytes, count, values, channel.keys)) {
        Refuse(path, "a previous-key index is beyond the channel's keys");
        return false;
    }
    MarkKeyPerFrame(channel);
    return true;
}

enum class Spread { DONE, REFUSED, NOT_HERE };

// Every channel's keys copied straight into their records on the threads
// that decoded them, after `lead` (a spread before the keys, or none). Not
// here when a count is refused or the keys run past the data: the reading
// key by key then gives the refusal, or the 0xFF bytes the message would.
static Spread SpreadKeys(AnimStream *keys, size_t *at, skelAnimData_t *data, bool raw, const char *path,
                         const AnimSpread *lead) {
    std::vector<AnimSpread> spreads;
    spreads.reserve((size_t)data->numChannels + 1);
    if (lead) spreads.push_back(*lead);
    const size_t first = spreads.size();
    std::vector<int> counts((size_t)data->numChannels);
    size_t pos = *at;
    for (int c = 0; c < data->numChannels; c++) {
        const int count = AnimStream_Short(keys, pos);
        const int stride = 4 + 4 * KeyValues(data->ary[c], raw);
        if (!KeysFit(keys, pos + 2, count, stride) || pos + 2 + (size_t)count * stride > keys->valid)
            return Spread::NOT_HERE;
        counts[c] = count;
        pos += 2;
        spreads.push_back({pos, (size_t)count, (size_t)stride, sizeof(SkelAnimKey), nullptr});
        pos += (size_t)count * stride;
    }
    AllocKeyBlock(data, counts.data(), false);
    for (int c = 0; c < data->numChannels; c++) spreads[first + c].to = (byte *)data->ary[c].keys;
    // bit 0: a previous-key index outside the keys; bit 1: a key off its frame.
    std::unique_ptr<std::atomic<uint8_t>[]> faults(new std::atomic<uint8_t>[(size_t)data->numChannels + 1]());
    AnimStream_Spread(keys, spreads.data(), spreads.size(), [&](size_t i, size_t from, size_t n) {
        if (i < first) return;
        const skelAnimChannel_t &channel = data->ary[i - first];
        uint8_t found = 0;
        for (size_t k = from; k < from + n; k++) {
            const SkelAnimKey &key = channel.keys[k];
            if (key.prev < 0 || key.prev >= channel.numKeys) found |= 1;
            if (key.frame != (int)k) found |= 2;
        }
        if (found) faults[i - first].fetch_or(found, std::memory_order_relaxed);
    });
    for (int c = 0; c < data->numChannels; c++) {
        const uint8_t found = faults[c].load(std::memory_order_relaxed);
        if (found & 1) {
            Refuse(path, "a previous-key index is beyond the channel's keys");
            return Spread::REFUSED;
        }
        data->ary[c].keyPerFrame = found & 2 ? 0 : 1;
    }
    *at = pos;
    return Spread::DONE;
}

// Every channel's keys from byte *at of the decoded section, after `lead`.
static bool KeysFrom(AnimStream *keys, size_t *at, skelAnimData_t *data, bool raw, const char *path,
                     const AnimSpread *lead) {
    const Spread spread = SpreadKeys(keys, at, data, raw, path, lead);
    if (spread != Spread::NOT_HERE) return spread == Spread::DONE;
    if (lead) AnimStream_Spread(keys, lead, 1, nullptr);
    for (int c = 0; c < data->numChannels; c++) {
        if (!ReadKeys(keys, at, data, c, raw, path)) return false;
    }
    return true;
}

// Every channel's keys from the message's position on; the message is left
// where reading them field by field would leave it.
static bool ReadAllKeys(msg_t *msg, skelAnimData_t *data, bool raw, const char *path) {
    AnimStream &keys = KeyStream();
    AnimStream_DecodeInPieces(msg, &keys);
    size_t at = 0;
    if (!KeysFrom(&keys, &at, data, raw, path, nullptr)) return false;
    AnimStream_Seek(&keys, at, msg);
    return true;
}

// The frames, the bounds and then the keys, decoded at once. Data that ends
// inside the frames goes through the message's reads, which give what the
// float reads there give.
static bool ReadFramesAndKeys(msg_t *msg, skelAnimData_t *data, const char *path) {
    static_assert(offsetof(SkelAnimFrame, angleDelta) == 40 && offsetof(SkelAnimFrame, pChannels) >= 44,
                  "frames are stored as read");
    AnimStream &stream = KeyStream();
    AnimStream_DecodeInPieces(msg, &stream);
    const size_t frameBytes = (size_t)data->numFrames * 44;
    if (frameBytes + 24 > stream.valid) {
        ReadFrames(msg, data);
        return ReadAllKeys(msg, data, false, path);
    }
    AnimStream_Read(&stream, frameBytes, 24, reinterpret_cast<byte *>(data->bounds));
    const AnimSpread frames = {0, (size_t)data->numFrames, 44, sizeof(SkelAnimFrame),
                               reinterpret_cast<byte *>(data->frames)};
    size_t at = frameBytes + 24;
    if (!KeysFrom(&stream, &at, data, false, path, &frames)) return false;
    AnimStream_Seek(&stream, at, msg);
    return true;
}

/* ----------------------------------------------------- version 14 files */

skelAnimData_t *SkelAnim_Read(const char *path, const byte *body, size_t size) {
    msg_t msg;
    MSG_Init(&msg, const_cast<byte *>(body), size);
    msg.cursize = size;
    MSG_BeginReading(&msg);

    const int numChannels = MSG_ReadShort(&msg);
    if (numChannels < 0 || numChannels > CHANNEL_LIST_MAX) {
        Refuse(path, "the channel count is out of range");
        return nullptr;
    }
    AnimHolder held;
    held.data = SkelAnim_Alloc(numChannels);
    skelAnimData_t *data = held.data;
    data->flags = MSG_ReadLong(&msg);
    data->frameTime = MSG_ReadFloat(&msg);
    for (int i = 0; i < 3; i++) data->totalDelta[i] = MSG_ReadFloat(&msg);
    data->totalAngleDelta = MSG_ReadFloat(&msg);
    data->numFrames = MSG_ReadLong(&msg);
    if (data->numFrames < 0 || (int64_t)data->numFrames * 44 > BitsLeft(&msg)) {
        Refuse(path, "the frame count is beyond the file");
        return nullptr;
    }
    data->bHasDelta = MSG_ReadByte(&msg) > 0;
    data->bHasUpper = MSG_ReadByte(&msg) > 0;
    data->bHasMorph = MSG_ReadByte(&msg) > 0;

    if (!ReadChannelNames(&msg, data, path)) return nullptr;

    AllocFrames(data);
    if (!ReadFramesAndKeys(&msg, data, path)) return nullptr;
    if (Overran(&msg)) {
        Refuse(path, "the file ends early");
        return nullptr;
    }
    return held.release();
}

/* --------------------------------------------------- the converted form */

skelAnimData_t *SkelAnim_ReadConverted(const char *path, const byte *bytes, size_t size) {
    msg_t msg;
    MSG_Init(&msg, const_cast<byte *>(bytes), size);
    msg.cursize = size;
    MSG_BeginReading(&msg);

    const int firstCount = MSG_ReadLong(&msg);
    const int flags = MSG_ReadLong(&msg);
    const float frameTime = MSG_ReadFloat(&msg);
    vec3_t totalDelta;
    for (int i = 0; i < 3; i++) totalDelta[i] = MSG_ReadFloat(&msg);
    const float angleDelta = MSG_ReadFloat(&msg);
    const int numFrames = MSG_ReadLong(&msg);
    const int numChannels = MSG_ReadShort(&msg);
    if (numChannels < 0 || numChannels > CHANNEL_LIST_MAX || firstCount != numChannels) {
        Refuse(path, "the channel count is out of range");
        return nullptr;
    }
    if (numFrames < 0 || (int64_t)numFrames * 44 > BitsLeft(&msg)) {
        Refuse(path, "the frame count is beyond the file");
        return nullptr;
    }
    AnimHolder held;
    held.data = SkelAnim_Alloc(numChannels);
    skelAnimData_t *data = held.data;
    data->flags = flags;
    data->frameTime = frameTime;
    VectorCopy(totalDelta, data->totalDelta);
    data->totalAngleDelta = angleDelta;
    data->numFrames = numFrames;
    data->bHasDelta = MSG_ReadByte(&msg) > 0;
    data->bHasUpper = MSG_ReadByte(&msg) > 0;
    data->bHasMorph = MSG_ReadByte(&msg) > 0;
    AllocFrames(data);
    ReadFrames(&msg, data);

    if (MSG_ReadLong(&msg) != numFrames || MSG_ReadShort(&msg) != numChannels) {
        Refuse(path, "the key section does not match the header");
        return nullptr;
    }
    if (!ReadAllKeys(&msg, data, true, path)) return nullptr;
    MSG_ReadLong(&msg);  // the writer's size figure; ours is counted
    const int numNames = MSG_ReadLong(&msg);
    if (numNames != numChannels) {
        Refuse(path, "the number of channel names differs from the channel count");
        return nullptr;
    }
    if (!ReadChannelNames(&msg, data, path)) return nullptr;
    return held.release();
}

void SkelAnim_SaveConverted(const char *, const skelAnimData_t *) {}

/* ----------------------------------------------------- version 13 files */

static int32_t OldLong(const byte *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static float OldFloat(const byte *p) {
    const int32_t i = OldLong(p);
    float f;
    memcpy(&f, &i, sizeof(f));
    return f;
}

// Every channel gets one key per frame, each holding from the frame before.
static void SkelAnim_BuildOldKeys(skelAnimData_t *data, const byte *values) {
    const int frames = data->numFrames;
    const std::vector<int> counts((size_t)data->numChannels, frames);
    AllocKeyBlock(data, counts.data(), true);
    for (int c = 0; c < data->numChannels; c++) {
        skelAnimChannel_t &channel = data->ary[c];
        for (int f = 0; f < frames; f++) {
            SkelAnimKey &key = channel.keys[f];
            key.frame = (int16_t)f;
            key.prev = (int16_t)std::max(f - 1, 0);
            const byte *v = values + ((size_t)f * data->numChannels + c) * 16;
            for (int i = 0; i < 4; i++) key.values[i] = OldFloat(v + 4 * i);
            data->dataSize += 20;
        }
        MarkKeyPerFrame(channel);
    }
}

skelAnimData_t *SkelAnim_ConvertOld(const char *path, const byte *file, size_t size) {
    if (size < SKAN_OLD_HEADER) {
        Refuse(path, "the header is cut short");
        return nullptr;
    }
    const int numChannels = (int16_t)OldLong(file + 36);
    const int64_t namesAt = (uint32_t)OldLong(file + 40);
    const int numFrames = OldLong(file + 44);
    if (numFrames <= 0) return nullptr;
    // Keys are numbered in 16 bits.
    if (numFrames > 32767) {
        Refuse(path, "the frame count is out of range");
        return nullptr;
    }
    if (numChannels < 0 || numChannels > CHANNEL_LIST_MAX) {
        Refuse(path, "the channel count is out of range");
        return nullptr;
    }
    const int64_t valuesAt = SKAN_OLD_HEADER + (int64_t)SKAN_OLD_FRAME * numFrames;
    const int64_t valuesEnd = valuesAt + (int64_t)16 * numChannels * numFrames;
    if (valuesEnd > (int64_t)size || namesAt + (int64_t)SKAN_OLD_NAME * numChannels > (int64_t)size) {
        Refuse(path, "its frames, values or channel names lie beyond the file");
        return nullptr;
    }

    AnimHolder held;
    held.data = SkelAnim_Alloc(numChannels);
    skelAnimData_t *data = held.data;
    data->flags = OldLong(file + 8);
    data->frameTime = OldFloat(file + 16);
    for (int i = 0; i < 3; i++) data->totalDelta[i] = OldFloat(file + 20 + 4 * i);
    data->totalAngleDelta = OldFloat(file + 32);
    data->numFrames = numFrames;
    AllocFrames(data);
    ClearBounds(data->bounds[0], data->bounds[1]);
    for (int f = 0; f < numFrames; f++) {
        const byte *in = file + SKAN_OLD_HEADER + (size_t)SKAN_OLD_FRAME * f;
        SkelAnimFrame &frame = data->frames[f];
        for (int i = 0; i < 3; i++) frame.mins[i] = OldFloat(in + 4 * i);
        for (int i = 0; i < 3; i++) frame.maxs[i] = OldFloat(in + 12 + 4 * i);
        for (int i = 0; i < 3; i++) frame.delta[i] = OldFloat(in + 28 + 4 * i);
        frame.angleDelta = OldFloat(in + 40);
        frame.radius = 0;
        AddPointToBounds(frame.mins, data->bounds[0], data->bounds[1]);
        AddPointToBounds(frame.maxs, data->bounds[0], data->bounds[1]);
    }

    const bool listed = ListChannels(data, path, [&](int c, std::string *name) {
        const char *field = reinterpret_cast<const char *>(file + namesAt + (int64_t)SKAN_OLD_NAME * c);
        name->assign(field, strnlen(field, SKAN_OLD_NAME));
        return true;
    });
    if (!listed) return nullptr;
    SkelAnim_BuildOldKeys(data, file + valuesAt);
    DeriveFlags(data);
    return held.release();
}

/* ----------------------------------------------------- loading one file */

static void Extension(const char *path, std::string *out) {
    const char *dot = strrchr(path, '.');
    *out = dot ? dot + 1 : "";
}

skelAnimData_t *CacheAnimSkel(const char *path) {
    std::string extension;
    Extension(path, &extension);
    if (extension != "skc")
        Com_Printf("Skeletor CacheAnimSkel: %s: File extension unknown.  Attempting to open as skc file\n", path);

    skelAnimData_t *data = nullptr;
    FileBuffer file;
    const std::string converted = std::string("newanim/") + path;
    int length = FS_ReadFileEx(converted.c_str(), file.receive(), qtrue);
    if (length >= 0 && file.get()) {
        data = SkelAnim_ReadConverted(converted.c_str(), file.bytes(), (size_t)length);
    } else {
        length = FS_ReadFileEx(path, file.receive(), qfalse);
        if (length < 0 || !file.get()) {
            Com_Printf("Skeletor CacheAnimSkel: Could not open binary file %s\n", path);
            return nullptr;
        }
        const int ident = length >= 4 ? OldLong(file.bytes()) : 0;
        const int version = length >= 8 ? OldLong(file.bytes() + 4) : 0;
        if (ident == SKAN_IDENT && version == SKAN_OLD_VERSION) {
            Com_Printf("WARNING- DOWNGRADING TO OLD ANIMATION FORMAT FOR FILE: %s\n", path);
            data = SkelAnim_ConvertOld(path, file.bytes(), (size_t)length);
            if (data && Cvar_VariableIntegerValue("convertAnim")) SkelAnim_SaveConverted(path, data);
        } else if (ident == SKAN_IDENT && version == SKAN_VERSION) {
            data = SkelAnim_Read(path, file.bytes() + 8, (size_t)length - 8);
        } else {
            Com_Printf("Skeletor CacheAnimSkel: anim %s has wrong header ([ident,version] = [%i,%i] should be "
                       "[%i,%i])\n",
                       path, ident, version, SKAN_IDENT, SKAN_VERSION);
            return nullptr;
        }
    }
    file.reset();
    if (!data) return nullptr;
    if (Cvar_VariableIntegerValue("dumploadedanims")) Com_Printf("+loadanim: %s\n", path);
    Com_LoadResource((std::string("g") + path).c_str());
    return data;
}

/* ----------------------------------------------------------- path parts */

void Skel_ExtensionOfPath(const char *path, char *out, size_t size) {
    std::string extension;
    Extension(path, &extension);
    Q_strncpyz(out, extension.c_str(), size);
}

static const char *LastSeparator(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *back = strrchr(path, '\\');
    if (!slash) return back;
    if (!back) return slash;
    return slash > back ? slash : back;
}

void Skel_FileNameOfPath(const char *path, char *out, size_t size) {
    const char *sep = LastSeparator(path);
    Q_strncpyz(out, sep ? sep + 1 : path, size);
}

void Skel_PathOfFile(const char *path, char *out, size_t size) {
    const char *sep = LastSeparator(path);
    const size_t n = sep ? (size_t)(sep - path) : 0;
    const std::string folder(path, n);
    Q_strncpyz(out, folder.c_str(), size);
}
