// Loading WAV files: what is refused and why, resampling to the output
// rate, the 1024-sample buffers, and the pool of sound memory with its
// least-recently-used page-out.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"
#include "core/cmd.h"
#include "core/cvar.h"

using sndtest::SoundTest;

namespace {

class WavTest : public SoundTest {
protected:
    // The file's own samples, as Python's wave module reads them.
    std::vector<int16_t> SourceSamples(const std::string &rel) {
        std::string out = dir.file("source.bin");
        EXPECT_TRUE(sndtest::RunPython("wav_samples.py", {GamePathOnDisk(rel), out}));
        std::ifstream f(out, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
    static std::string List() {
        tw::PrintCapture capture;
        Cmd_ExecuteString("s_list");
        return capture.text();
    }
    static bool Resident(const std::string &name) {
        return List().find(name + "[resident ]") != std::string::npos;
    }
};

/* ----------------------------------------------------------- refusals */

TEST_F(WavTest, BrokenFilesAreRefusedWithAReason) {
    PythonWavs();
    StartSound();
    struct Case {
        const char *file, *reason;
    } cases[] = {
        {"no_riff", "Missing RIFF/WAVE chunks\n"},
        {"wrong_type", "Missing RIFF/WAVE chunks\n"},
        {"no_fmt", "Missing fmt chunk\n"},
        {"tag3", "Microsoft PCM format only\n"},
        {"no_data", "Missing data chunk\n"},
        {"negative_length", "Missing data chunk\n"},
        {"data_past_end", "wav/data_past_end.wav: data chunk runs past the end of the file\n"},
        {"bits4", "wav/bits4.wav: 4 bits per sample, only 8 and 16 can be played\n"},
        {"bits24", "wav/bits24.wav: 24 bits per sample, only 8 and 16 can be played\n"},
        {"rate0", "wav/rate0.wav: bad sample rate 0\n"},
        {"short_fmt", "wav/short_fmt.wav: fmt chunk is too short\n"},
        {"fmt_past_end", "wav/fmt_past_end.wav: fmt chunk is too short\n"},
        {"stereo", "wav/stereo.wav is a stereo wav file\n"},
    };
    for (const auto &c : cases) {
        std::string name = std::string("wav/") + c.file + ".wav";
        tw::PrintCapture capture;
        EXPECT_EQ(S_RegisterSound(name.c_str(), 0, 0), 0) << name;
        EXPECT_EQ(capture.text(), c.reason + ("^3WARNING: could not find " + name + " - using default\n"));
    }
    // Nothing refused took memory.
    EXPECT_EQ(sndtest::ChainLength(0), 0);
    EXPECT_EQ(SND_TotalUsedBytes(), 0);
}

TEST_F(WavTest, OddChunksArePaddedToEven) {
    PythonWavs();
    StartSound();
    int a = S_RegisterSound("wav/odd_padding.wav", 0, 0);
    int b = S_RegisterSound("wav/mono16.wav", 0, 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(sndtest::StoredSamples(a), sndtest::StoredSamples(b));
    EXPECT_EQ(sndtest::StoredSamples(a).size(), 300u);
}

TEST_F(WavTest, EightBitAndOtherRatesLoadWithDeveloperWarnings) {
    PythonWavs();
    SoxTone("wav/fast.wav", 44100, 16, 1000);
    Cvar_Set("developer", "1");
    StartSound();
    struct Case {
        const char *file, *warning;
    } cases[] = {
        {"wav/mono8.wav", "^3WARNING: wav/mono8.wav is a 8 bit wav file\n"},
        {"wav/fast.wav", "^3WARNING: wav/fast.wav is not a 22kHz wav file\n"},
    };
    for (const auto &c : cases) {
        tw::PrintCapture capture;
        EXPECT_GT(S_RegisterSound(c.file, 0, 0), 0);
        EXPECT_EQ(capture.text(), c.warning);
    }
}

/* ---------------------------------------------------------- resampling */

TEST_F(WavTest, SoundsAreResampledToTheOutputRate) {
    struct Case {
        int rate, bits, samples;
        int length;  // stored samples
        int num, den;  // stored sample i is source sample i * num / den
    } cases[] = {
        {22050, 16, 3000, 3000, 1, 1},
        {44100, 16, 3001, 1500, 2, 1},  // every second sample
        {11025, 16, 1500, 3000, 1, 2},  // each sample twice
        {22050, 8, 2000, 2000, 1, 1},
        {44100, 8, 2000, 1000, 2, 1},
    };
    StartSound();
    for (const auto &c : cases) {
        std::string name = "rs/" + std::to_string(c.rate) + "_" + std::to_string(c.bits) + ".wav";
        SoxTone(name, c.rate, c.bits, c.samples, 1234);
        std::vector<int16_t> source = SourceSamples(name);
        ASSERT_EQ((int)source.size(), c.samples);
        int h = S_RegisterSound(name.c_str(), 0, 0);
        ASSERT_GT(h, 0) << name;
        std::vector<int16_t> stored = sndtest::StoredSamples(h);
        ASSERT_EQ((int)stored.size(), c.length) << name;
        for (int i = 0; i < c.length; i++) ASSERT_EQ(stored[i], source[(int64_t)i * c.num / c.den]) << name << " " << i;
    }
}

TEST_F(WavTest, EightBitSilenceIsStoredAsZeros) {
    PythonWavs();
    StartSound();
    int h = S_RegisterSound("wav/silence8.wav", 0, 0);
    ASSERT_GT(h, 0);
    std::vector<int16_t> stored = sndtest::StoredSamples(h);
    ASSERT_EQ(stored.size(), 2000u);
    for (int16_t s : stored) ASSERT_EQ(s, 0);
}

TEST_F(WavTest, SamplesFillBuffersOf1024) {
    PythonWavs();
    StartSound();
    struct Case {
        const char *file;
        int buffers;
    } cases[] = {{"wav/ramp100.wav", 1}, {"wav/ramp1024.wav", 1}, {"wav/ramp1025.wav", 2}};
    int used = 0;
    for (const auto &c : cases) {
        int h = S_RegisterSound(c.file, 0, 0);
        ASSERT_GT(h, 0);
        EXPECT_EQ(sndtest::ChainLength(h), c.buffers) << c.file;
        used += c.buffers;
    }
    EXPECT_EQ(SND_TotalUsedBytes(), used * 2064);
}

// At a step of 2 a 32-bit read position passes 2^31 after 4194304 output
// samples; past that point the samples must still be the right ones.
TEST_F(WavTest, LongSoundsKeepTheirReadPosition) {
    const int samples = 2 * 4194304 + 4000;
    SoxTone("long/fast.wav", 44100, 16, samples, 97);
    Cvar_Set("com_soundMegs", "3");
    StartSound();
    std::vector<int16_t> source = SourceSamples("long/fast.wav");
    int h = S_RegisterSound("long/fast.wav", 0, 0);
    ASSERT_GT(h, 0);
    std::vector<int16_t> stored = sndtest::StoredSamples(h);
    ASSERT_EQ((int)stored.size(), samples / 2);
    for (int i = 4194304 - 1000; i < samples / 2; i++) ASSERT_EQ(stored[i], source[2 * (size_t)i]) << i;
}

// A long game pages sounds in and out for ever: the count of bytes handed
// out passes 2 GiB and must still read right, in the report too.
TEST_F(WavTest, TheTotalHandedOutPassesTwoGibibytes) {
    StartSound();
    const int64_t rounds = ((int64_t)1 << 31) / 2064 + 1000;
    for (int64_t i = 0; i < rounds; i++) {
        sndBuffer *b = SND_malloc();
        ASSERT_NE(b, nullptr);
        SND_free(b);
    }
    const int64_t expected = rounds * 2064;
    ASSERT_GT(expected, (int64_t)INT32_MAX);
    EXPECT_EQ(SND_TotalUsedBytes(), expected);
    tw::PrintCapture capture;
    S_DisplayFreeMemory();
    EXPECT_NE(capture.text().find(", " + std::to_string(expected) + " total used\n"), std::string::npos)
        << capture.text();
}

/* ------------------------------------------------------------- the pool */

class PoolTest : public WavTest {
protected:
    // 600 buffers each: two fit in a pool of 1536, three do not.
    static constexpr int kSamples = 600 * 1024;
    void SetUp() override {
        WavTest::SetUp();
        for (const char *n : {"a", "b", "c", "d"}) SoxTone(std::string("pool/") + n + ".wav", 22050, 16, kSamples, 300);
        SoxTone("pool/huge.wav", 22050, 16, 1537 * 1024, 300);
        Cvar_Set("com_soundMegs", "1");
        Cvar_Set("developer", "1");
    }
    int LoadAt(const char *name, int now) {
        sndtest::SetClock(now);
        return S_RegisterSound(name, 0, 0);
    }
};

TEST_F(PoolTest, TheSoundUsedLongestAgoIsPagedOut) {
    StartSound();
    int a = LoadAt("pool/a.wav", 1000);
    int b = LoadAt("pool/b.wav", 2000);
    tw::PrintCapture capture;
    int c = LoadAt("pool/c.wav", 3000);
    EXPECT_GT(c, 0);
    EXPECT_NE(capture.text().find("S_FreeOldestSound: freeing sound pool/a.wav\n"), std::string::npos)
        << capture.text();
    EXPECT_FALSE(Resident("pool/a.wav"));
    EXPECT_TRUE(Resident("pool/b.wav"));
    EXPECT_TRUE(Resident("pool/c.wav"));
    EXPECT_EQ(S_SfxAt(a)->soundData, nullptr);
    EXPECT_NE(S_SfxAt(b)->soundData, nullptr);
    // Playing it again brings it back (b is now the oldest).
    sndtest::SetClock(4000);
    S_StartLocalSound(a, 0);
    EXPECT_TRUE(Resident("pool/a.wav"));
    EXPECT_FALSE(Resident("pool/b.wav"));
    EXPECT_EQ(sndtest::StoredSamples(a).size(), (size_t)kSamples);
}

TEST_F(PoolTest, APlayingSoundIsNeverPagedOut) {
    StartSound();
    int a = LoadAt("pool/a.wav", 1000);
    LoadAt("pool/b.wav", 2000);
    sndtest::SetClock(2500);
    S_StartLocalSound(a, 0);
    S_SfxAt(a)->lastTimeUsed = 1;  // the oldest by far, but a channel plays it
    UpdateAt(2000, 2600);
    LoadAt("pool/c.wav", 3000);
    EXPECT_TRUE(Resident("pool/a.wav"));
    EXPECT_FALSE(Resident("pool/b.wav"));
    // The channel goes on playing a's own samples.
    std::vector<int16_t> stored = sndtest::StoredSamples(a);
    ASSERT_EQ(stored.size(), (size_t)kSamples);
    UpdateAt(6000, 2650);
    int start = 1000 + 1102;
    int t = 3000 + 2000;
    int16_t got = sndtest::OutputSample16(2 * (t & 16383));
    EXPECT_EQ(got, (int)(((int64_t)stored[t - start] * 204 * 127) >> 16));
}

TEST_F(PoolTest, ASoundLargerThanThePoolFailsInsteadOfSpinning) {
    StartSound();
    int freeBefore = SND_FreeBytes();
    tw::PrintCapture capture;
    EXPECT_EQ(LoadAt("pool/huge.wav", 1000), 0);
    EXPECT_NE(capture.text().find("^3WARNING: pool/huge.wav does not fit in sound memory\n"), std::string::npos)
        << capture.text();
    EXPECT_NE(capture.text().find("^3WARNING: could not find pool/huge.wav - using default\n"), std::string::npos);
    EXPECT_EQ(SND_FreeBytes(), freeBefore);
    // The pool still works.
    EXPECT_GT(LoadAt("pool/a.wav", 2000), 0);
}

// A clock that moves on every reading: a long load then outlives its own
// "used now" stamp, and must still not page itself out.
static int tickingNow = 1000;
static int TickingClock(void) { return tickingNow++; }

TEST_F(PoolTest, ALoadNeverPagesItselfOut) {
    StartSound();
    LoadAt("pool/a.wav", 1000);
    S_SetClock(TickingClock);
    tickingNow = 5000;
    tw::PrintCapture capture;
    EXPECT_EQ(S_RegisterSound("pool/huge.wav", 0, 0), 0);
    EXPECT_NE(capture.text().find("S_FreeOldestSound: freeing sound pool/a.wav\n"), std::string::npos);
    EXPECT_EQ(capture.text().find("freeing sound pool/huge.wav"), std::string::npos) << capture.text();
    EXPECT_NE(capture.text().find("^3WARNING: pool/huge.wav does not fit in sound memory\n"), std::string::npos);
    EXPECT_EQ(SND_FreeBytes(), 1536 * 2064);
}

TEST_F(PoolTest, SoundZeroGoesOnlyWhenNoOtherSoundCan) {
    SoxTone("sound/feedback/hit.wav", 22050, 16, kSamples, 300);
    StartSound();  // the default sound is handle 0 and takes 600 buffers
    ASSERT_NE(S_SfxAt(0)->soundData, nullptr);
    LoadAt("pool/a.wav", 1000);
    LoadAt("pool/b.wav", 2000);  // a goes, though sound 0 is older
    EXPECT_TRUE(Resident("sound/feedback/hit.wav"));
    EXPECT_FALSE(Resident("pool/a.wav"));
    // Now b is playing and no other sound of 1 and up can go: sound 0 does.
    sndtest::SetClock(2500);
    S_StartLocalSound(2, 0);
    LoadAt("pool/c.wav", 3000);
    EXPECT_FALSE(Resident("sound/feedback/hit.wav"));
    EXPECT_TRUE(Resident("pool/b.wav"));
    EXPECT_TRUE(Resident("pool/c.wav"));
    // And when nothing at all can go, the load fails.
    S_StartLocalSound(3, 0);
    EXPECT_EQ(LoadAt("pool/d.wav", 4000), 0);
    EXPECT_TRUE(Resident("pool/b.wav"));
    EXPECT_TRUE(Resident("pool/c.wav"));
}

}  // namespace
