// Writes animation files in all three forms the engine reads (version 14,
// version 13 and the converted form) from one description, for the tests,
// the fuzz seeds and the benchmarks. A description holds keys per channel;
// the version-13 writer, which stores every channel at every frame, takes
// each frame's values by its own plain scan of the keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace animgen {

struct Key {
    int frame;
    int prev;
    float values[4];
};

struct Channel {
    std::string name;
    std::vector<Key> keys;
};

struct Frame {
    float mins[3], maxs[3], radius, delta[3], angleDelta;
};

struct Anim {
    int32_t flags = 0;
    float frameTime = 0.05f;
    float totalDelta[4] = {0, 0, 0, 0};
    bool hasDelta = false, hasUpper = false, hasMorph = false;
    std::vector<Frame> frames;
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    std::vector<Channel> channels;
};

// An animation whose every value follows a formula of its channel, frame
// and component; `sparse` keeps a key every third frame only (with each
// key's previous-key index naming the key before it).
Anim Make(const std::vector<std::string> &channelNames, int numFrames, bool sparse);
// One frame holding every channel still: rotations the identity, positions
// zero; every frame's box and the animation's bounds are +-half, the
// frame's radius the box's corner distance.
Anim Still(const std::vector<std::string> &channelNames, float half);
// A looping swing: numFrames frames, every rotation channel but the root's
// ("Bip01 rot") turning about its y axis by degrees x sin(2 pi frame /
// numFrames), every other one the opposite way (legs in step); the root
// and positions still; boxes as Still's.
Anim Swing(const std::vector<std::string> &channelNames, float half, int numFrames, float degrees, float frameTime);
// The values a channel holds at a frame, by a straight scan of its keys.
void ValuesAt(const Channel &channel, int frame, float out[4]);

std::string WriteV14(const Anim &anim);
std::string WriteV13(const Anim &anim);
std::string WriteConverted(const Anim &anim);

}  // namespace animgen
