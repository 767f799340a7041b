// The animation writers behind animgen.h. Bit-stream bodies go through the
// engine's message writer, so a fault shared by writer and reader can only
// show against the independent Python reader the tests run.
#include "animgen/animgen.h"

#include <cstring>

#include "net/msg.h"

namespace animgen {

/* ---------------------------------------------------------- descriptions */

static int ValueCount(const std::string &name) {
    // The suffix with its leading space decides how many values a key holds: "Bip01 rot" gives 4,
    // a name ending in " pos" gives 3, everything else 1. The suffix alone, with nothing before
    // it, also gives 1.
    const size_t n = name.size();
    if (n > 4 && name.compare(n - 4, 4, " rot") == 0) return 4;
    if (n > 4 && name.compare(n - 4, 4, " pos") == 0) return 3;
    return 1;
}

// Builds a single frame with a cube of bounds around the origin and one key per channel at frame
// 0. Rotations get the identity quaternion (0, 0, 0, 1), other channels zeros.
Anim Still(const std::vector<std::string> &channelNames, float half) {
    Anim a;
    Frame fr{};
    for (int i = 0; i < 3; i++) {
        fr.mins[i] = -half;
        fr.maxs[i] = half;
        a.bounds[i] = -half;
        a.bounds[3 + i] = half;
    }
    // The distance from the centre to a corner of the cube: half = 16 gives about 27.7.
    fr.radius = half * __builtin_sqrtf(3.0f);
    a.frames.push_back(fr);
    for (const std::string &name : channelNames) {
        Channel ch;
        ch.name = name;
        Key k{};
        if (ValueCount(name) == 4) k.values[3] = 1;
        ch.keys.push_back(k);
        a.channels.push_back(ch);
    }
    return a;
}

// Takes bounds and channels from Still, then gives every channel one key per frame. Rotations
// other than "Bip01 rot" swing about the y axis; the remaining channels keep their resting values.
Anim Swing(const std::vector<std::string> &channelNames, float half, int numFrames, float degrees, float frameTime) {
    Anim a = Still(channelNames, half);
    a.frameTime = frameTime;
    a.frames.assign(numFrames < 1 ? 1 : numFrames, a.frames[0]);
    int swinging = 0;
    for (Channel &ch : a.channels) {
        const bool rotation = ValueCount(ch.name) == 4 && ch.name != "Bip01 rot";
        // swinging++ runs for swinging channels alone, so they alternate in direction whatever
        // other channels lie between them.
        const float sign = rotation && swinging++ % 2 ? -1.0f : 1.0f;
        ch.keys.clear();
        for (int f = 0; f < (int)a.frames.size(); f++) {
            Key k{};
            k.frame = f;
            // Here key index and frame number are the same; the first key refers to itself.
            k.prev = f ? f - 1 : 0;
            if (ValueCount(ch.name) == 4) k.values[3] = 1;
            if (rotation) {
                // One full sine wave over the frames: with 8 frames and 30 degrees, frame 2 is at
                // 30, frame 4 at 0 and frame 6 at -30. The step from the last frame back to frame
                // 0 continues the wave.
                const float angle = sign * degrees * __builtin_sinf(6.2831853f * (float)f / (float)a.frames.size());
                // A quaternion takes half the angle, in radians, hence 360 and not 180.
                const float halfAngle = angle * 3.14159265f / 360.0f;
                k.values[1] = __builtin_sinf(halfAngle);
                k.values[3] = __builtin_cosf(halfAngle);
            }
            ch.keys.push_back(k);
        }
    }
    return a;
}

// Derives the contents from frame, axis and channel numbers, so equal arguments give equal
// animations. With numFrames 0 the channels exist but have no keys.
Anim Make(const std::vector<std::string> &channelNames, int numFrames, bool sparse) {
    Anim a;
    a.flags = 0x20;
    a.frameTime = 0.05f;
    a.totalDelta[0] = 1.5f;
    a.totalDelta[1] = -2.0f;
    a.totalDelta[3] = 0.25f;
    for (int f = 0; f < numFrames; f++) {
        Frame fr{};
        for (int i = 0; i < 3; i++) {
            fr.mins[i] = -(float)(f + i + 1);
            fr.maxs[i] = (float)(f + 2 * i + 1);
            fr.delta[i] = 0.5f * (float)i;
        }
        fr.radius = (float)f + 0.5f;
        fr.angleDelta = 0.125f * (float)f;
        a.frames.push_back(fr);
    }
    a.bounds[0] = a.bounds[1] = a.bounds[2] = -(float)numFrames;
    a.bounds[3] = a.bounds[4] = a.bounds[5] = (float)numFrames * 2;
    for (size_t c = 0; c < channelNames.size(); c++) {
        Channel ch;
        ch.name = channelNames[c];
        const int values = ValueCount(ch.name);
        for (int f = 0; f < numFrames; f++) {
            // Sparse channels keep every third frame and the last: 8 frames leave keys at 0, 3, 6
            // and 7.
            if (sparse && f % 3 != 0 && f != numFrames - 1) continue;
            Key k{};
            k.frame = f;
            // An index into the channel's keys, not a frame number. Those four sparse keys get 0,
            // 0, 1 and 2.
            k.prev = ch.keys.empty() ? 0 : (int)ch.keys.size() - 1;
            // Channel 2, value 1, frame 3 gives 2 + 0.25 + 0.03 = 2.28. Rotations are overwritten
            // below.
            for (int v = 0; v < values; v++) k.values[v] = (float)c + 0.25f * (float)v + 0.01f * (float)f;
            if (values == 4) {
                // A unit quaternion turning about z by an angle of the frame.
                const float half = 0.01f * (float)(f + (int)c);
                // The sine and cosine of one angle keep the length at 1. The turn is twice half:
                // frame 10 of channel 0 turns by 0.2 radians.
                k.values[0] = k.values[1] = 0;
                k.values[2] = __builtin_sinf(half);
                k.values[3] = __builtin_cosf(half);
            }
            ch.keys.push_back(k);
        }
        a.channels.push_back(ch);
    }
    return a;
}

// Gives the value held at a frame, without blending. Keys must be in ascending frame order with
// valid prev indexes. With keys at 0, 3, 6 and 7, frame 4 stops at the key for 6 and follows prev
// back to the one for 3. Past the last key that key holds; without keys the result is zeros.
void ValuesAt(const Channel &channel, int frame, float out[4]) {
    memset(out, 0, 4 * sizeof(float));
    const Key *chosen = nullptr;
    for (const Key &k : channel.keys) {
        if (k.frame >= frame) {
            chosen = k.frame > frame ? &channel.keys[k.prev] : &k;
            break;
        }
    }
    if (!chosen && !channel.keys.empty()) chosen = &channel.keys.back();
    if (chosen) memcpy(out, chosen->values, 4 * sizeof(float));
}

/* --------------------------------------------------------- bit streams */

struct Stream {
    // The message writes into this storage, so the vector must not be resized or the Stream copied
    // while msg is in use.
    std::vector<unsigned char> buffer;
    msg_t msg;
    explicit Stream(size_t capacity) : buffer(capacity + 64) {
        MSG_Init(&msg, buffer.data(), buffer.size());
    }
    std::string bytes() const { return std::string((const char *)buffer.data(), msg.cursize); }
};

// Frames count 44 bytes each, the 11 floats WriteFrames stores. 10 frames and 2 channels with 10
// keys each give 4 * (1024 + 440 + 480 + 160) = 8416.
static size_t Capacity(const Anim &a) {
    size_t keys = 0;
    for (const Channel &c : a.channels) keys += c.keys.size();
    // A byte's code is at most a few bytes long; be generous.
    return 4 * (1024 + a.frames.size() * 44 + keys * 24 + a.channels.size() * 80);
}

// Both bit-stream formats use this order, so a change here alters both. The overall bounds follow
// once, after the last frame.
static void WriteFrames(msg_t *m, const Anim &a) {
    for (const Frame &f : a.frames) {
        for (float v : f.mins) MSG_WriteFloat(m, v);
        for (float v : f.maxs) MSG_WriteFloat(m, v);
        MSG_WriteFloat(m, f.radius);
        for (float v : f.delta) MSG_WriteFloat(m, v);
        MSG_WriteFloat(m, f.angleDelta);
    }
    for (float v : a.bounds) MSG_WriteFloat(m, v);
}

static void WriteHeader(msg_t *m, const Anim &a) {
    MSG_WriteLong(m, a.flags);
    MSG_WriteFloat(m, a.frameTime);
    for (float v : a.totalDelta) MSG_WriteFloat(m, v);
    MSG_WriteLong(m, (int)a.frames.size());
}

// Only the body is a bit stream; the tag and version are put in front as plain bytes.
std::string WriteV14(const Anim &a) {
    Stream s(Capacity(a));
    msg_t *m = &s.msg;
    MSG_WriteShort(m, (int)a.channels.size());
    WriteHeader(m, a);
    MSG_WriteByte(m, a.hasDelta);
    MSG_WriteByte(m, a.hasUpper);
    MSG_WriteByte(m, a.hasMorph);
    // Names come before keys because a key's length depends on its channel's name, and a reader
    // needs that to find the next key.
    for (const Channel &c : a.channels) MSG_WriteString(m, c.name.c_str());
    WriteFrames(m, a);
    for (const Channel &c : a.channels) {
        MSG_WriteShort(m, (int)c.keys.size());
        const int values = ValueCount(c.name);
        for (const Key &k : c.keys) {
            MSG_WriteShort(m, k.frame);
            MSG_WriteShort(m, k.prev);
            for (int v = 0; v < values; v++) MSG_WriteFloat(m, k.values[v]);
        }
    }
    std::string out("SKAN", 4);
    const int32_t version = 14;
    out.append((const char *)&version, 4);
    return out + s.bytes();
}

// Unlike WriteV14 this has no tag or version, repeats the channel and frame counts between
// sections, and puts the names last.
std::string WriteConverted(const Anim &a) {
    Stream s(Capacity(a));
    msg_t *m = &s.msg;
    MSG_WriteLong(m, (int)a.channels.size());
    WriteHeader(m, a);
    MSG_WriteShort(m, (int)a.channels.size());
    MSG_WriteByte(m, a.hasDelta);
    MSG_WriteByte(m, a.hasUpper);
    MSG_WriteByte(m, a.hasMorph);
    WriteFrames(m, a);
    MSG_WriteLong(m, (int)a.frames.size());
    MSG_WriteShort(m, (int)a.channels.size());
    int size = 0;
    for (const Channel &c : a.channels) {
        MSG_WriteShort(m, (int)c.keys.size());
        for (const Key &k : c.keys) {
            MSG_WriteShort(m, k.frame);
            MSG_WriteShort(m, k.prev);
            // All four values are stored whatever the channel type, so a reader can step over keys
            // without knowing the names.
            MSG_WriteData(m, k.values, 16);
            // Two shorts and 16 bytes of values make 20. The sum leaves out the key counts: 3
            // channels of 10 keys give 600.
            size += 20;
        }
    }
    MSG_WriteLong(m, size);
    MSG_WriteLong(m, (int)a.channels.size());
    for (const Channel &c : a.channels) MSG_WriteString(m, c.name.c_str());
    return s.bytes();
}

/* ------------------------------------------------------- version 13 */

static void Put32(std::string &out, const void *v) { out.append((const char *)v, 4); }
// The fixed-width parameter guarantees the four bytes Put32 reads, which are stored in the host's
// byte order.
static void PutInt(std::string &out, int32_t v) { Put32(out, &v); }
static void PutFloat(std::string &out, float v) { Put32(out, &v); }

// Writes plain bytes without the message writer, and stores every channel at every frame instead
// of keys.
std::string WriteV13(const Anim &a) {
    const int frames = (int)a.frames.size(), channels = (int)a.channels.size();
    std::string out("SKAN", 4);
    PutInt(out, 13);
    PutInt(out, a.flags);
    PutInt(out, 0);
    PutFloat(out, a.frameTime);
    for (int i = 0; i < 3; i++) PutFloat(out, a.totalDelta[i]);
    PutFloat(out, a.totalDelta[3]);
    PutInt(out, channels);
    // The header is 12 fields of 4 bytes, a frame 12 floats, and a channel 16 bytes per frame. 10
    // frames and 2 channels put the names at 48 + 480 + 320 = 848. Any change to the layout must
    // change this sum too.
    const int namesAt = 48 + 48 * frames + 16 * channels * frames;
    PutInt(out, namesAt);
    PutInt(out, frames);
    for (const Frame &f : a.frames) {
        for (float v : f.mins) PutFloat(out, v);
        for (float v : f.maxs) PutFloat(out, v);
        // The frame's radius is not written; this zero and the one at the end keep each frame at
        // 48 bytes.
        PutFloat(out, 0);
        for (float v : f.delta) PutFloat(out, v);
        PutFloat(out, f.angleDelta);
        PutFloat(out, 0);
    }
    for (int f = 0; f < frames; f++) {
        for (const Channel &c : a.channels) {
            float v[4];
            // Fills the gaps between sparse keys and zeroes the unused values, so every channel
            // takes four floats.
            ValuesAt(c, f, v);
            for (float x : v) PutFloat(out, x);
        }
    }
    for (const Channel &c : a.channels) {
        // Cutting at 31 leaves at least one zero byte to end the name in its 32-byte field.
        std::string name = c.name.substr(0, 31);
        name.resize(32, '\0');
        out += name;
    }
    return out;
}

}  // namespace animgen
