// What the animation tests share: writing generated animations into the
// game directory, the animation cache emptied around each test, and the
// loaded record printed the way the independent reader (anim_file.py)
// prints a file.
#pragma once

#include <cstdio>
#include <string>

#include "animgen/animgen.h"
#include "net/huffman.h"
#include "tiki/anim_cache.h"
#include "tiki/skel_anim.h"
#include "tiki/skel_names.h"
#include "tiki_fixture.h"

namespace tikitest {

// Gives each animation test an empty animation cache and turns loaded records into text that can
// be compared. The cache is cleared after the base fixture is set up and again before it is torn
// down, so no row outlives the game directory it was loaded from. Dump writes a whole record in a
// fixed order through G and ValueCount, and HuffmanCodes writes the code table an outside reader
// needs to decode the same file.
class AnimTest : public TikiTest {
protected:
    void SetUp() override {
        TikiTest::SetUp();
        SkeletorCache_Clear();
    }
    void TearDown() override {
        SkeletorCache_Clear();
        TikiTest::TearDown();
    }
    bool PrintedHas(const std::string &text) { return Printed().find(text) != std::string::npos; }
};

inline std::string G(float f) {
    // Nine significant digits tell any two different floats apart, so equal text means equal
    // values.
    char text[64];
    snprintf(text, sizeof(text), "%.9g", f);
    return text;
}

inline int ValueCount(const skelAnimChannel_t &c) {
    return c.type == CHANNEL_ROTATION ? 4 : c.type == CHANNEL_POSITION ? 3 : 1;
}

inline std::string Dump(const skelAnimData_t *a) {
    std::string out;
    char line[512];
    snprintf(line, sizeof(line), "channels %d flags %d frametime %s delta %s %s %s %s frames %d delta %d upper %d morph %d\n",
             a->numChannels, a->flags, G(a->frameTime).c_str(), G(a->totalDelta[0]).c_str(),
             G(a->totalDelta[1]).c_str(), G(a->totalDelta[2]).c_str(), G(a->totalAngleDelta).c_str(), a->numFrames,
             a->bHasDelta, a->bHasUpper, a->bHasMorph);
    out += line;
    for (int c = 0; c < a->numChannels; c++) {
        // A channel without a name prints as "-", which keeps one line for each channel.
        const char *name = a->channelList.ChannelName(&skelChannelNames, c);
        out += std::string("name ") + (name ? name : "-") + "\n";
    }
    for (int f = 0; f < a->numFrames; f++) {
        const SkelAnimFrame &fr = a->frames[f];
        out += "frame " + std::to_string(f);
        for (float v : fr.mins) out += " " + G(v);
        for (float v : fr.maxs) out += " " + G(v);
        out += " " + G(fr.radius);
        for (float v : fr.delta) out += " " + G(v);
        out += " " + G(fr.angleDelta) + "\n";
    }
    out += "bounds";
    for (int i = 0; i < 6; i++) out += " " + G(a->bounds[i / 3][i % 3]);
    out += "\n";
    for (int c = 0; c < a->numChannels; c++) {
        const skelAnimChannel_t &ch = a->ary[c];
        out += "keys " + std::to_string(c) + " " + std::to_string(ch.numKeys) + "\n";
        for (int k = 0; k < ch.numKeys; k++) {
            out += "key " + std::to_string(ch.keys[k].frame) + " " + std::to_string(ch.keys[k].prev);
            for (int v = 0; v < ValueCount(ch); v++) out += " " + G(ch.keys[k].values[v]);
            out += "\n";
        }
    }
    return out;
}

// The code of every byte in the fixed tree, root first, one "symbol bits"
// line each.
inline std::string HuffmanCodes() {
    if (!msgHuff.initialized) MSG_InitHuffman();
    std::string codes;
    for (int sym = 0; sym < 256; sym++) {
        std::string bits;
        // The climb goes from leaf to root, so each bit is put in front of those already found. A
        // leaf that is the left child of the root's right child gives "0" first, then "10".
        for (const HuffNode *n = msgHuff.decompressor.leafOf[sym]; n->parent; n = n->parent)
            bits.insert(bits.begin(), n->parent->right == n ? '1' : '0');
        codes += std::to_string(sym) + " " + bits + "\n";
    }
    return codes;
}

}  // namespace tikitest
