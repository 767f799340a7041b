// The mixer's edges: exact sample counts, clamping on transfer, the test
// tone, silent and sample-less channels, failed locks, continuity across
// updates, silencing, and that an update never touches the heap.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/alloc_counter.h"
#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"
#include "core/cvar.h"

using sndtest::OutputLayout;
using sndtest::OutputSample16;
using sndtest::SoundTest;

namespace {

// Mix volume x full channel volume, as the default s_volume gives it.
int Mixed(int sample) { return (int)(((int64_t)sample * 204 * 127) >> 8 >> 8); }

class MixerTest : public SoundTest {
protected:
    int Register(const std::string &name) {
        int h = S_RegisterSound(name.c_str(), 0, 0);
        EXPECT_GT(h, 0) << name;
        return h;
    }
    static int Pairs() { return dma.samples / 2; }
    static int Left(int t) { return OutputSample16(2 * (t & (Pairs() - 1))); }
    static int Right(int t) { return OutputSample16(2 * (t & (Pairs() - 1)) + 1); }
};

TEST_F(MixerTest, ASoundAddsExactlyItsOwnSamples) {
    PythonWavs();
    // 1024 ends exactly with its only buffer, 1025 one sample into a second.
    for (int n : {100, 1024, 1025}) {
        S_Shutdown();
        StartSound();
        int h = Register("wav/ramp" + std::to_string(n) + ".wav");
        S_StartLocalSound(h, 0);
        UpdateAt(200, 1000);  // sound time 100; painting starts 1102 samples ahead
        UpdateAt(1000, 1030);
        std::vector<int16_t> stored = sndtest::StoredSamples(h);
        ASSERT_EQ((int)stored.size(), n);
        int touched = 0;
        for (int t = 0; t < Pairs(); t++) {
            bool inside = t >= 1202 && t < 1202 + n;
            int expected = inside ? Mixed(stored[t - 1202]) : 0;
            ASSERT_EQ(Left(t), expected) << n << ": " << t;
            ASSERT_EQ(Right(t), expected) << n << ": " << t;
            touched += Left(t) != 0;
        }
        EXPECT_EQ(touched, n);
    }
}

// A shorter lead puts the paint position before a channel's start: the
// channel waits for it rather than reading before its first sample.
TEST_F(MixerTest, AChannelStartingAheadOfThePaintPositionWaits) {
    SoxTone("sound/a.wav", 22050, 16, 20000, 300);
    StartSound();
    int h = Register("sound/a.wav");
    S_StartLocalSound(h, 0);
    UpdateAt(200, 1000);  // starts at 1202
    Cvar_Set("s_mixPreStep", "0.01");
    UpdateAt(400, 1030);  // paints from 200 + 220
    std::vector<int16_t> stored = sndtest::StoredSamples(h);
    for (int t = 420; t < 4610; t++) ASSERT_EQ(Left(t), t < 1202 ? 0 : Mixed(stored[t - 1202])) << t;
}

TEST_F(MixerTest, TransferClampsToTheOutputRange) {
    struct Case {
        int32_t value;
        int out16;
        int out8;
    } cases[] = {
        {40000 * 256, 32767, 255},   {-40000 * 256, -32768, 0},   {0x800000, 32767, 255},
        {0x7FFFFF, 32767, 255},      {-0x800000, -32768, 0},      {-0x800001, -32768, 0},
        {0, 0, 128},                 {1000 * 256, 1000, 131},     {-1000 * 256, -1000, 124},
        {INT32_MAX, 32767, 255},     {INT32_MIN, -32768, 0},
    };
    for (int bits : {16, 8}) {
        for (const auto &c : cases) {
            sndtest::SetLayout({2, bits, 22050, 32768, 1});
            S_Shutdown();
            StartSound();
            // The raw ring is the first thing a pass copies in.
            for (auto &s : s_rawsamples) s = {c.value, c.value};
            s_rawend = 1 << 20;
            UpdateAt(200, 1000);
            int got = bits == 16 ? OutputSample16(2 * 2000) : sndtest::OutputBytes()[2 * 2000];
            EXPECT_EQ(got, bits == 16 ? c.out16 : c.out8) << bits << " bits, value " << c.value;
        }
    }
}

TEST_F(MixerTest, TestSoundReplacesTheMixWithASine) {
    Cvar_Set("s_testsound", "1");
    StartSound();
    UpdateAt(0, 1000);  // sound time 0 is the last update's: nothing is mixed
    for (uint8_t b : sndtest::OutputBytes()) ASSERT_EQ(b, 0);
    UpdateAt(200, 1020);
    UpdateAt(20000, 1060);
    int painted = 0;
    for (int t = 1202; t < 10000 + 4410; t++) {
        if (t >= 100 + 4410 && t < 10000 + 1102) continue;  // not painted by either update
        int expected = (int)(std::sin((double)t * 0.1) * 20000 * 256) >> 8;
        ASSERT_EQ(Left(t), expected) << t;
        ASSERT_EQ(Right(t), expected) << t;
        painted++;
    }
    EXPECT_EQ(painted, 3308 * 2);
}

TEST_F(MixerTest, SilentAndSampleLessChannelsPaintNothing) {
    SoxTone("sound/a.wav", 22050, 16, 20000);
    StartSound();
    int h = Register("sound/a.wav");
    vec3_t far = {0, 0, 1330};
    vec3_t here = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_StartSound(far, 3, 0, h);
    S_Respatialize(0, here, axis);
    S_StartLocalSound(0, 0);  // the default sound: no file, so no samples
    for (int i = 1; i < 6; i++) UpdateAt(3000 * i, 1000 + 40 * i);
    for (uint8_t b : sndtest::OutputBytes()) ASSERT_EQ(b, 0);
    // The sample-less channel ended at once; the silent one plays on.
    int left = 0;
    for (const channel_t &ch : s_channels) left += ch.thesfx != nullptr;
    EXPECT_EQ(left, 1);
}

TEST_F(MixerTest, AFailedLockPaintsNothing) {
    SoxTone("sound/a.wav", 22050, 16, 20000);
    StartSound();
    S_StartLocalSound(Register("sound/a.wav"), 0);
    sndtest::SetLockFails(true);
    UpdateAt(0, 1000);
    UpdateAt(3000, 1040);
    for (uint8_t b : sndtest::OutputBytes()) ASSERT_EQ(b, 0);
    sndtest::SetLockFails(false);
    UpdateAt(6000, 1080);
    EXPECT_NE(Left(3000 + 1102), 0);
}

// Painting restarts a fixed lead ahead of the play position at every
// update; a playing sound must still come out as one unbroken stream.
TEST_F(MixerTest, APlayingSoundStaysContinuousAcrossUpdates) {
    SoxTone("sound/long.wav", 22050, 16, 40000, 523);
    StartSound();
    int h = Register("sound/long.wav");
    S_StartLocalSound(h, 0);
    std::vector<int16_t> stored = sndtest::StoredSamples(h);
    int position = 0, now = 1000;
    // Frame-paced updates with jitter (between 70 and 15 frames a second).
    const int steps[] = {734, 1290, 380, 1200, 901, 640, 333, 1177, 640, 1500};
    UpdateAt(0, now);
    for (int round = 0; round < 2; round++)
        for (int s : steps) {
            position += 2 * s;
            now += s * 1000 / 22050 + 1;
            UpdateAt(position % 32768, now);
        }
    int soundtime = position / 2;
    int start = -1;
    for (const channel_t &ch : s_channels)
        if (ch.thesfx) start = ch.startSample;
    ASSERT_EQ(start, 734 + 1102);  // the first update that mixed
    // The last 12000 samples before the end of the final mix all come from
    // the sound, in order, whatever update painted them.
    for (int t = soundtime + 4410 - 12000; t < soundtime + 4410; t++) {
        ASSERT_EQ(Left(t), Mixed(stored[t - start])) << t;
        ASSERT_EQ(Right(t), Mixed(stored[t - start])) << t;
    }
}

TEST_F(MixerTest, ClearingFillsTheBufferWithSilenceAndStopsChannels) {
    struct Case {
        int bits;
        uint8_t silence;
    } cases[] = {{16, 0}, {8, 0x80}};
    for (const auto &c : cases) {
        sndtest::SetLayout({2, c.bits, 22050, 32768, 1});
        SoxTone("sound/a.wav", 22050, 16, 20000);
        S_Shutdown();
        StartSound();
        S_StartLocalSound(Register("sound/a.wav"), 0);
        UpdateAt(200, 1000);
        S_ClearSoundBuffer();
        for (uint8_t b : sndtest::OutputBytes()) ASSERT_EQ(b, c.silence) << c.bits;
        for (const channel_t &ch : s_channels) EXPECT_EQ(ch.thesfx, nullptr);
    }
}

TEST_F(MixerTest, ClearingBeforeStartUpTouchesNothing) {
    S_ClearSoundBuffer();
    S_StopAllSounds(qtrue);
    S_Update();
    EXPECT_TRUE(sndtest::OutputBytes().empty());
}

/* ---------------------------------------------------- the loop step */

// The loop channels are rebuilt from loop records each frame; here one is
// set by hand, as the looping sounds will set it.
class LoopMixTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
        PythonWavs();
        // Each update mixes exactly one 4096-sample pass from the play position.
        Cvar_Set("s_mixPreStep", "0");
        Cvar_Set("s_mixahead", "0.18576");
        StartSound();
    }
    channel_t *Loop(const char *file, int volume) {
        int h = Register(file);
        numLoopChannels = 1;
        channel_t *ch = &loop_channels[0];
        *ch = {};
        ch->thesfx = S_SfxAt(h);
        ch->leftvol = ch->rightvol = volume;
        ch->master_vol = 127;
        ch->dopplerScale = ch->oldDopplerScale = 1.0f;
        return ch;
    }
};

TEST_F(LoopMixTest, AShortLoopFillsAPassSeamlessly) {
    Loop("wav/mono16.wav", 127);
    std::vector<int16_t> stored = sndtest::StoredSamples(1);
    ASSERT_EQ(stored.size(), 300u);
    UpdateAt(2, 1000);  // sound time 1: pass 1 .. 4097, thirteen repeats and a part
    for (int t = 1; t < 4097; t++) ASSERT_EQ(Left(t), Mixed(stored[t % 300])) << t;
    EXPECT_EQ(Left(0), 0);
    EXPECT_EQ(Left(4097), 0);
}

TEST_F(LoopMixTest, DopplerAveragesWithoutOverflow) {
    // Two full-scale samples per output sample at full channel volume: the
    // sum times both volumes passes 2^31.
    channel_t *ch = Loop("wav/loud.wav", 255);
    ch->doppler = qtrue;
    ch->dopplerScale = 2.0f;
    UpdateAt(2, 1000);
    int expected = (int)((int64_t)204 * 255 * 65534 / 512 >> 8);
    EXPECT_EQ(expected, 26009);
    for (int t = 1; t < 4097; t++) {
        ASSERT_EQ(Left(t), expected) << t;
        ASSERT_EQ(Right(t), expected) << t;
    }
}

/* ---------------------------------------------------- long sessions */

// Sample times start over once the painted time passes 0x40000000: the
// wrap counter goes back to 0 and every sound stops.
TEST_F(MixerTest, SampleTimesStartOverAfterAbout13Hours) {
    SoxTone("sound/a.wav", 22050, 16, 22050);
    StartSound();
    int h = Register("sound/a.wav");
    int now = 1000, wraps = 0;
    bool started = false;
    while (wraps < 70000) {
        UpdateAt(16000, now += 30);
        if (!started && s_paintedtime > 0x40000000 - 20000) {
            S_StartLocalSound(h, 0);
            UpdateAt(20000, now += 30);
            ASSERT_EQ(s_channels[MAX_CHANNELS - 1].thesfx, S_SfxAt(h));
            started = true;
        }
        int before = s_soundtime;
        UpdateAt(0, now += 30);
        wraps++;
        if (s_soundtime < before) break;
    }
    ASSERT_TRUE(started);
    EXPECT_LT(wraps, 70000) << "the sample times never started over";
    EXPECT_EQ(s_soundtime, 0);
    EXPECT_EQ(s_paintedtime, 4410);  // mixed from the new start
    for (const channel_t &c : s_channels) EXPECT_EQ(c.thesfx, nullptr);
    // And mixing goes on from there.
    S_StartLocalSound(h, 0);
    UpdateAt(6000, now += 30);
    EXPECT_NE(Left(3000 + 1102 + 100), 0);  // the sine starts at 0
}

TEST_F(MixerTest, AbsurdSettingsStillMixWithinTheBuffer) {
    SoxTone("sound/a.wav", 22050, 16, 30000);
    struct Case {
        const char *cvar, *value;
        bool heard;
    } cases[] = {
        // The lead is also a term of the mix-ahead, so either sign mixes nothing.
        {"s_mixPreStep", "1e30", false}, {"s_mixPreStep", "-1e30", false}, {"s_mixahead", "1e30", true},
        {"s_mixahead", "-5", false},     {"s_volume", "1e30", true},      {"s_volume", "-1e30", true},
    };
    for (const auto &c : cases) {
        S_Shutdown();
        Cvar_Set("s_mixPreStep", "0.05");
        Cvar_Set("s_mixahead", "0.2");
        Cvar_Set("s_volume", "0.8");
        StartSound();
        Cvar_Set(c.cvar, c.value);
        S_StartLocalSound(Register("sound/a.wav"), 0);
        UpdateAt(2000, 1000);
        UpdateAt(9000, 1040);
        EXPECT_LE(s_paintedtime, 4500 + 16384) << c.cvar << " " << c.value;
        int loud = 0;
        for (int t = 0; t < Pairs(); t++) loud += Left(t) != 0;
        EXPECT_EQ(loud > 0, c.heard) << c.cvar << " " << c.value;
    }
}

TEST_F(MixerTest, AnUpdateAllocatesNothing) {
    for (int i = 0; i < 8; i++) SoxTone("sound/s" + std::to_string(i) + ".wav", 22050, 16, 30000, 200 + 50 * i);
    StartSound();
    for (int i = 0; i < 8; i++) S_StartLocalSound(Register("sound/s" + std::to_string(i) + ".wav"), i);
    UpdateAt(200, 1000);
    sndtest::AllocationCounter counter;
    for (int i = 1; i <= 40; i++) UpdateAt((1500 * i) % 32768, 1000 + 35 * i);
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(MixerTest, TheAllocationCounterSeesAllocations) {
    sndtest::AllocationCounter counter;
    std::vector<int> *v = new std::vector<int>(10);
    void *p = malloc(16);
    EXPECT_GE(counter.count(), 2);
    free(p);
    delete v;
}

// A stream that starts (or starts again after running dry) between two
// updates lands at the paint position: every sample of it is heard, in
// order, from the first one on, however far the lead runs ahead of play.
TEST_F(MixerTest, ARawStreamStartsWhereTheMixerPaintsNext) {
    StartSound();
    UpdateAt(200, 1000);  // sound time 100; painted from 1202 on
    int start = s_paintedtime;
    ASSERT_GT(start, s_soundtime + 1000);
    std::vector<int16_t> stream(2 * 1500);
    for (int i = 0; i < 1500; i++) {
        stream[2 * i] = (int16_t)(i * 13 + 100);
        stream[2 * i + 1] = (int16_t)-(i * 13 + 100);
    }
    s_rawend = 0;
    S_RawSamples(1500, 22050, 2, 2, (const byte *)stream.data(), 1.0f);
    EXPECT_EQ(s_rawend, start + 1500);
    for (int pos = 1000; pos <= 4000; pos += 1000) UpdateAt(pos, 1000 + pos / 30);
    ASSERT_GE(s_paintedtime, start + 1500);
    for (int i = 0; i < 1500; i++) {
        ASSERT_EQ(Left(start + i), stream[2 * i]) << i;
        ASSERT_EQ(Right(start + i), stream[2 * i + 1]) << i;
    }
    EXPECT_EQ(Left(start - 1), 0);
    EXPECT_EQ(Left(start + 1500), 0);
}

// A stream stopped while its tail was painted ahead of play leaves that
// tail in the raw ring; a stream started next must not bring it back: what
// lies before the new stream's first sample is painted as silence, as it is
// when no stream follows.
TEST_F(MixerTest, AStoppedStreamsTailIsNotHeardBeforeTheNextStream) {
    StartSound();
    UpdateAt(200, 1000);
    const int first = s_paintedtime;
    std::vector<int16_t> loud(2 * 8000, 12000);
    s_rawend = 0;
    S_RawSamples(8000, 22050, 2, 2, (const byte *)loud.data(), 1.0f);
    UpdateAt(1000, 1030);  // paints the first of it ahead of play
    const int start = s_paintedtime;
    ASSERT_GT(start, first + 100) << "part of the loud stream is painted";
    ASSERT_LT(start, first + 8000) << "the loud stream is still queued past the paint position";
    S_StopBackgroundTrack();  // the ring is let go
    std::vector<int16_t> quiet(2 * 1500, 7);
    S_RawSamples(1500, 22050, 2, 2, (const byte *)quiet.data(), 1.0f);
    ASSERT_EQ(s_rawend, start + 1500);
    UpdateAt(2000, 1060);  // paints again from below the new stream's start
    ASSERT_LT(s_soundtime, first);
    for (int t = first; t < start; t++) ASSERT_EQ(Left(t), 0) << "the stopped stream at " << t;
    EXPECT_EQ(Left(start), 7);
}

}  // namespace
