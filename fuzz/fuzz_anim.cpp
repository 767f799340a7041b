// Fuzz target of the animation file readers, all three forms: the first
// byte picks where the rest is served from (odd: the converted file under
// "newanim/", even: the plain path, whose header picks version 13 or 14),
// and with its second bit set, bodies of a few kilobytes are decoded on the
// worker threads, as long ones are.
// The file goes in through the animation cache; a loaded record must hold
// counts within their bounds and keys whose previous-key indices stay in
// their channel, and every key lookup must land in its channel's keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common.h"
#include "fuzz_memfiles.h"
#include "fuzz_support.h"
#include "tiki/anim_cache.h"
#include "tiki/anim_stream.h"
#include "tiki/skel_anim.h"

static void CheckAnim(const skelAnimData_t *a) {
    FUZZ_CHECK(a->numChannels >= 0 && a->numChannels <= CHANNEL_LIST_MAX);
    FUZZ_CHECK(a->numFrames >= 0);
    FUZZ_CHECK(a->channelList.NumChannels() == a->numChannels);
    for (int c = 0; c < a->numChannels; c++) {
        const skelAnimChannel_t &ch = a->ary[c];
        FUZZ_CHECK(ch.numKeys >= 0);
        for (int k = 0; k < ch.numKeys; k++) FUZZ_CHECK(ch.keys[k].prev >= 0 && ch.keys[k].prev < ch.numKeys);
        for (int f : {-1, 0, 1, a->numFrames / 2, a->numFrames, 40000}) {
            const float *v = SkelAnim_KeyAt(&ch, f);
            if (ch.numKeys) FUZZ_CHECK(v >= ch.keys[0].values && v <= ch.keys[ch.numKeys - 1].values);
        }
    }
    for (int f = 0; f < a->numFrames; f++) (void)a->frames[f].radius;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)started;
    if (size < 1 || size > (1 << 18)) return 0;
    auto &files = twfuzz::MemFiles();
    files.clear();
    const char *path = "anims/f.skc";
    files[(data[0] & 1) ? "newanim/anims/f.skc" : path] = std::string((const char *)data + 1, size - 1);
    AnimStream_SetThreadedBytes((data[0] & 2) ? 2048 : 256 * 1024);

    int at;
    if (!SkeletorCache_FindFilename(path, &at) && SkeletorCache_Add(path, qtrue, at)) {
        skelAnimData_t *a = SkeletorCache_GetData(SkeletorCache_RowAt(at));
        FUZZ_CHECK(a != nullptr);
        CheckAnim(a);
    }
    SkeletorCache_ClearUnused();
    FUZZ_CHECK(SkeletorCache_Count() == 0);
    return 0;
}
