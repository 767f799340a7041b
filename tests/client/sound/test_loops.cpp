// Looping sounds, the raw sample ring and the background track: one record
// per anonymous loop of a frame, merging by sound, doppler around the
// listener, the ring's resampling and refusals, and music files read a
// piece per update.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/files.h"

using sndtest::SoundTest;

namespace {

class LoopTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        for (int i = 0; i < 3; i++) SoxTone("sound/l" + std::to_string(i) + ".wav", 22050, 16, 300);
    }
    void Start() {
        StartSound();
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(S_RegisterSound(("sound/l" + std::to_string(i) + ".wav").c_str(), 0, 0), i + 1);
        Listen();
    }
    static void Listen(float x = 0) {
        vec3_t origin = {x, 0, 0};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        S_Respatialize(0, origin, axis);
    }
    static void Add(int handle, float x = 0, float vx = 0) {
        vec3_t origin = {x, 0, 0}, velocity = {vx, 0, 0};
        S_AddLoopingSound(origin, velocity, handle);
    }
};

/* ------------------------------------------------------------- loops */

TEST_F(LoopTest, EveryLoopOfAFrameIsHeard) {
    Start();
    Add(1);
    Add(2);
    Add(3);
    Listen();
    ASSERT_EQ(numLoopChannels, 3);
    int left, right;
    vec3_t here = {0, 0, 0};
    S_SpatializeOrigin(here, 127, &left, &right);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(loop_channels[i].thesfx, S_SfxAt(i + 1)) << i;
        EXPECT_EQ(loop_channels[i].leftvol, left) << i;
        EXPECT_EQ(loop_channels[i].rightvol, right) << i;
    }
    // The next frame clears and adds again: no record is left over.
    S_ClearLoopingSounds(qfalse);
    Add(2);
    Listen();
    ASSERT_EQ(numLoopChannels, 1);
    EXPECT_EQ(loop_channels[0].thesfx, S_SfxAt(2));
}

TEST_F(LoopTest, LoopsOfOneSoundMergeCappedAt255) {
    Start();
    // Each copy adds what one at the listener gets (master volume 127).
    int one, right;
    vec3_t here = {0, 0, 0};
    S_SpatializeOrigin(here, 127, &one, &right);
    ASSERT_EQ(one, right);
    ASSERT_GT(one, 0);
    struct Case {
        int copies, expect;
    } cases[] = {{1, one}, {2, 2 * one}, {3, std::min(3 * one, 255)}, {40, 255}};
    for (const auto &c : cases) {
        S_ClearLoopingSounds(qfalse);
        for (int i = 0; i < c.copies; i++) Add(1);
        Listen();
        ASSERT_EQ(numLoopChannels, 1) << c.copies;
        EXPECT_EQ(loop_channels[0].leftvol, c.expect) << c.copies;
        EXPECT_EQ(loop_channels[0].rightvol, c.expect) << c.copies;
    }
}

TEST_F(LoopTest, AnonymousLoopsLeaveEntityPositionsAlone) {
    Start();
    vec3_t where = {5, 6, 7};
    S_UpdateEntityPosition(0, where);
    Add(1, 300);
    Add(2, 400);
    Listen();
    EXPECT_EQ(loopSounds[0].origin[0], 5);
    EXPECT_EQ(loopSounds[1].origin[0], 0);
}

TEST_F(LoopTest, DopplerAroundTheListener) {
    Start();
    struct Case {
        const char *name;
        float x, vx;
        bool doppler;
    } cases[] = {
        {"at the listener", 0, 500, false},
        {"still", 100, 0, false},
        {"fast away", 100, 1000, true},  // 1100^2 / (100 x 100^2) = 1.21
        {"slow", 100, 5, false},
    };
    for (const auto &c : cases) {
        S_ClearLoopingSounds(qfalse);
        Add(1, c.x, c.vx);
        Listen();
        ASSERT_EQ(numLoopChannels, 1) << c.name;
        EXPECT_EQ(loop_channels[0].doppler, c.doppler ? qtrue : qfalse) << c.name;
        EXPECT_TRUE(std::isfinite(loop_channels[0].dopplerScale)) << c.name;
        if (c.doppler) {
            EXPECT_NEAR(loop_channels[0].dopplerScale, 1.21f, 1e-4) << c.name;
        }
    }
}

TEST_F(LoopTest, ClearingNeverUsedRecordsIsSafe) {
    Start();
    S_ClearLoopingSounds(qfalse);
    S_ClearLoopingSoundsAll();
    EXPECT_EQ(numLoopChannels, 0);
}

TEST_F(LoopTest, AShortLoopFillsAPassSeamlessly) {
    Start();
    Add(1);
    Listen();
    UpdateAt(0, 1000);
    UpdateAt(8192, 1200);  // paints from sound time 4096 on, 4096 and more frames
    std::vector<int16_t> src = sndtest::StoredSamples(1);
    ASSERT_EQ(src.size(), 300u);
    auto left = [](int t) { return sndtest::OutputSample16((2 * t) & 32767); };
    // Every frame the loop's own sample at its place in the loop, across
    // each wrap of the 300-sample sound and across the pass.
    int one, right;
    vec3_t here = {0, 0, 0};
    S_SpatializeOrigin(here, 127, &one, &right);
    int64_t vol = one * (int64_t)(0.8f * 255);
    // Back from the end of the paint: every frame the loop's own sample at
    // its place, over many wraps of the 300-sample sound.
    int run = 0;
    for (int t = s_paintedtime - 1; t > s_paintedtime - 16384; t--, run++) {
        int expect = (int)(((src[t % 300] * vol) >> 8) >> 8);
        if (left(t) != expect) break;
    }
    EXPECT_GE(run, 3300) << "painted up to " << s_paintedtime;  // the whole paint of this update
}

/* ------------------------------------------------------------ raw ring */

TEST_F(LoopTest, RawSamplesResampleEveryLayout) {
    Start();
    const int n = 64;
    std::vector<int16_t> s16(2 * n);
    std::vector<uint8_t> s8(2 * n);
    for (int i = 0; i < 2 * n; i++) {
        s16[i] = (int16_t)(i * 301 - 15000);
        s8[i] = (uint8_t)(i * 3 + 7);
    }
    for (int rate : {11025, 22050, 44100})
        for (int width : {1, 2})
            for (int channels : {1, 2}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, width " + std::to_string(width) + ", " +
                             std::to_string(channels) + " channels");
                s_rawend = s_soundtime;
                const byte *data = width == 2 ? (const byte *)s16.data() : s8.data();
                S_RawSamples(n, rate, width, channels, data, 0.5f);
                int expectCount = rate == 11025 ? 2 * n : rate == 22050 ? n : n / 2;
                ASSERT_EQ(s_rawend - s_soundtime, expectCount);
                for (int k = 0; k < expectCount; k++) {
                    int src = (int)((double)k * rate / 22050);
                    int l, r;
                    if (width == 2) {
                        l = channels == 2 ? s16[2 * src] : s16[src];
                        r = channels == 2 ? s16[2 * src + 1] : s16[src];
                        l *= 128;
                        r *= 128;
                    } else {
                        l = ((channels == 2 ? s8[2 * src] : s8[src]) - 128) * 128 * 256;
                        r = ((channels == 2 ? s8[2 * src + 1] : s8[src]) - 128) * 128 * 256;
                    }
                    const portable_samplepair_t &p = s_rawsamples[(s_soundtime + k) & (MAX_RAW_SAMPLES - 1)];
                    ASSERT_EQ(p.left, l) << "sample " << k;
                    ASSERT_EQ(p.right, r) << "sample " << k;
                }
            }
}

TEST_F(LoopTest, RawSamplesRefuseWhatTheyCannotRead) {
    Start();
    int16_t data[8] = {1000, 2000, 3000, 4000};
    struct Case {
        int n, rate, width, channels;
    } cases[] = {{4, 0, 2, 1}, {4, -5, 2, 1}, {4, 22050, 3, 1}, {4, 22050, 2, 0}, {4, 22050, 2, 6}, {-1, 22050, 2, 1}};
    for (const auto &c : cases) {
        s_rawend = s_soundtime;
        S_RawSamples(c.n, c.rate, c.width, c.channels, (const byte *)data, 1.0f);
        EXPECT_EQ(s_rawend, s_soundtime) << c.rate << " " << c.width << " " << c.channels;
    }
    // A huge volume saturates instead of wrapping round; NaN is silence.
    struct Volume {
        float volume;
        int32_t left;
    } volumes[] = {{1.0e6f, INT32_MAX}, {1.0e30f, INT32_MAX}, {-1.0e30f, INT32_MIN}, {NAN, 0}, {0.5f, 1000 * 128}};
    for (const auto &v : volumes) {
        s_rawend = s_soundtime;
        S_RawSamples(1, 22050, 2, 1, (const byte *)data, v.volume);
        EXPECT_EQ(s_rawsamples[s_soundtime & (MAX_RAW_SAMPLES - 1)].left, v.left) << v.volume;
    }
}

TEST_F(LoopTest, RawRingMessages) {
    Start();
    Cvar_Set("developer", "1");
    std::vector<int16_t> data(2 * 20000);
    tw::PrintCapture capture;
    s_rawend = s_soundtime - 5;
    S_RawSamples(20000, 22050, 2, 2, (const byte *)data.data(), 1.0f);
    EXPECT_NE(capture.text().find("S_RawSamples: resetting minimum: " + std::to_string(s_soundtime - 5) + " < " +
                                  std::to_string(s_soundtime) + "\n"),
              std::string::npos)
        << capture.text();
    EXPECT_NE(capture.text().find("S_RawSamples: overflowed " + std::to_string(s_soundtime + 20000) + " > "),
              std::string::npos)
        << capture.text();
}

/* ---------------------------------------------------- background track */

// A WAV of the given format fields, with an optional chunk after "fmt ".
std::string Wav(int tag, int channels, int rate, int bits, int frames, const std::string &between = "") {
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)((v >> (8 * i)) & 0xFF);
        return s;
    };
    int width = bits / 8 > 0 ? bits / 8 : 1;
    std::string data(frames * width * (channels > 0 ? channels : 1), '\0');
    for (size_t i = 0; i + 1 < data.size(); i += 2) data[i + 1] = 0x20;
    std::string fmt = "fmt " + le(16, 4) + le(tag, 2) + le(channels, 2) + le(rate, 4) +
                      le(rate * width * channels, 4) + le(width * channels, 2) + le(bits, 2);
    std::string body = "WAVE" + fmt + between + "data" + le((uint32_t)data.size(), 4) + data;
    return "RIFF" + le((uint32_t)body.size(), 4) + body;
}

TEST_F(LoopTest, MusicFilesThatAreRefused) {
    struct Case {
        const char *name;
        std::string file;
        const char *message;
    } cases[] = {
        {"m/chunk.wav", Wav(1, 2, 22050, 16, 100, std::string("LIST") + std::string("\4\0\0\0abcd", 8)),
         "No data chunk in m/chunk.wav\n"},
        {"m/float.wav", Wav(3, 2, 22050, 32, 100), "Not a microsoft PCM format wav: m/float.wav\n"},
        {"m/nochan.wav", Wav(1, 0, 22050, 16, 100), "not playable"},
        {"m/bits4.wav", Wav(1, 2, 22050, 4, 100), "not playable"},
        {"m/rate0.wav", Wav(1, 2, 0, 16, 100), "not playable"},
    };
    for (const auto &c : cases) dir.write(std::string(BASEGAME) + "/" + c.name, c.file);
    // A chunk length beyond 0x0FFFFFFF counts as no chunk.
    std::string huge = Wav(1, 2, 22050, 16, 10);
    huge.replace(huge.find("data") + 4, 4, std::string("\0\0\0\x10", 4));
    dir.write(std::string(BASEGAME) + "/m/huge.wav", huge);
    Start();
    for (const auto &c : cases) {
        tw::PrintCapture capture;
        S_StartBackgroundTrack(c.name, c.name);
        EXPECT_NE(capture.text().find(c.message), std::string::npos) << c.name << ": " << capture.text();
        EXPECT_EQ(S_BackgroundTrackName(), nullptr) << c.name;
    }
    tw::PrintCapture capture;
    S_StartBackgroundTrack("m/huge", "");
    EXPECT_NE(capture.text().find("No data chunk in m/huge.wav\n"), std::string::npos) << capture.text();
    S_StartBackgroundTrack("m/missing", "");
    EXPECT_NE(capture.text().find("^3WARNING: couldn't open music file m/missing.wav\n"), std::string::npos);
}

TEST_F(LoopTest, MusicOnceThenSilenceLoopForever) {
    dir.write(std::string(BASEGAME) + "/m/one.wav", Wav(1, 2, 22050, 16, 3000));
    dir.write(std::string(BASEGAME) + "/m/mono.wav", Wav(1, 1, 11025, 16, 3000));
    Start();
    Cvar_Set("s_musicvolume", "1");
    Cmd_ExecuteString("music m/one");
    ASSERT_NE(S_BackgroundTrackName(), nullptr);
    int pos = 0, now = 1000;
    for (int i = 0; i < 10; i++) UpdateAt(pos += 2048, now += 46);
    EXPECT_EQ(S_BackgroundTrackName(), nullptr) << "one argument plays once";

    tw::PrintCapture capture;
    Cmd_ExecuteString("music m/one m/mono");
    for (int i = 0; i < 40; i++) UpdateAt(pos += 2048, now += 46);
    ASSERT_NE(S_BackgroundTrackName(), nullptr) << "the loop goes on";
    EXPECT_STREQ(S_BackgroundTrackName(), "m/mono");
    EXPECT_NE(capture.text().find("^3WARNING: music file m/mono.wav is not 22k stereo\n"), std::string::npos)
        << capture.text();
    EXPECT_GE(s_rawend, s_soundtime);
    Cmd_ExecuteString("s_stop");
    EXPECT_EQ(S_BackgroundTrackName(), nullptr);
    EXPECT_EQ(s_rawend, 0);
}

TEST_F(LoopTest, TheSmoothedVolumeApproachesTwoThirds) {
    dir.write(std::string(BASEGAME) + "/m/long.wav", Wav(1, 2, 22050, 16, 200000));
    Start();
    // The smoothed level lasts the program's whole run, so an earlier
    // track's is let fall to silence first, where a fresh program starts:
    // a quarter of it an update, at a setting of 0, reaches 0 in float.
    Cvar_Set("s_musicvolume", "0");
    S_StartBackgroundTrack("m/long", "");
    for (int i = 0, pos = 0; i < 100; i++) UpdateAt(pos += 64, 1000 + i);
    S_StopBackgroundTrack();
    S_Shutdown();
    Start();
    Cvar_Set("s_musicvolume", "0.75");
    S_StartBackgroundTrack("m/long", "");
    int pos = 0, now = 1000;
    float v = 0;
    for (int i = 0; i < 12; i++) {
        s_rawend = 0;  // room for a read every update
        UpdateAt(pos += 64, now += 3);
        v = (2 * 0.75f + v) / 4;
        // Samples are 0x2000 per channel: the ring holds 0x2000 x trunc(v x 256).
        int16_t sample = 0x2000;
        EXPECT_EQ(s_rawsamples[(s_rawend - 1) & (MAX_RAW_SAMPLES - 1)].left, sample * (int)(v * 256)) << i;
    }
    EXPECT_NEAR(v, 0.5f, 1e-3);
}

// One long frame, the play position carried well past what the last update
// painted: the track must go on where it was heard, not jump ahead. The
// track is a stereo ramp (left = frame + 1, right = 1) so left / right in
// the ring names the file frame whatever the smoothed volume.
TEST_F(LoopTest, ALongFrameDelaysTheMusicButSkipsNone) {
    const int frames = 12000;
    std::string wav = Wav(1, 2, 22050, 16, frames);
    size_t data = wav.size() - (size_t)frames * 4;
    for (int k = 0; k < frames; k++) {
        int16_t pair[2] = {(int16_t)(k + 1), 1};
        memcpy(&wav[data + 4 * (size_t)k], pair, 4);
    }
    dir.write(std::string(BASEGAME) + "/m/ramp.wav", wav);
    Start();
    Cvar_Set("s_musicvolume", "1");
    Cvar_Set("s_mixPreStep", "0");  // painting starts at the play position
    S_StartBackgroundTrackOnce("m/ramp");

    // Each update paints [sound time, painted time); the device plays it
    // until the next update's sound time.
    struct Painted {
        int from, to;
        std::vector<int> frame;  // per sample time from `from`, 0 = silence
    };
    std::vector<Painted> updates;
    const int steps[] = {1024, 1024, 6000};  // then 1024 until the end
    int played = 0, now = 1000;
    for (int i = 0; i < 40; i++) {
        int step = i < 3 ? steps[i] : 1024;
        played += step;
        now += step * 1000 / 22050;
        UpdateAt((played % 16384) * 2, now);
        Painted p{s_soundtime, s_paintedtime, {}};
        for (int t = p.from; t < p.to; t++) {
            const portable_samplepair_t &pair = s_rawsamples[t & (MAX_RAW_SAMPLES - 1)];
            p.frame.push_back(t < s_rawend && pair.right ? pair.left / pair.right : 0);
        }
        updates.push_back(p);
    }
    std::vector<int> heard;
    for (size_t i = 0; i < updates.size(); i++) {
        int until = i + 1 < updates.size() ? std::min(updates[i].to, updates[i + 1].from) : updates[i].to;
        for (int t = updates[i].from; t < until; t++)
            if (int f = updates[i].frame[(size_t)(t - updates[i].from)]) heard.push_back(f);
    }
    ASSERT_EQ(heard.size(), (size_t)frames) << "every frame of the track is heard once";
    for (int k = 0; k < frames; k++) ASSERT_EQ(heard[(size_t)k], k + 1) << "in order, at " << k;
}

TEST_F(LoopTest, TinySlowTracksNeverHang) {
    // One sample at 1 Hz: the room in the ring is never worth a sample.
    dir.write(std::string(BASEGAME) + "/m/slow.wav", Wav(1, 1, 1, 16, 1));
    dir.write(std::string(BASEGAME) + "/m/empty.wav", Wav(1, 2, 22050, 16, 0));
    Start();
    Cvar_Set("s_musicvolume", "1");
    for (const char *name : {"m/slow", "m/empty"}) {
        S_StartBackgroundTrack(name, name);
        int pos = 0, now = 1000;
        for (int i = 0; i < 5; i++) UpdateAt(pos += 2048, now += 46);
        S_StopBackgroundTrack();
    }
    // Reaching here is the check: the update used to spin for ever.
    EXPECT_EQ(S_BackgroundTrackName(), nullptr);
}

}  // namespace
