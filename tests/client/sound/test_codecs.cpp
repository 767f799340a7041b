// The sample codecs, directly and through their painters: mu-law by its
// formula and known codes, ADPCM against a decoder written apart in Python
// and round-tripping a sox sweep, the wavelet pyramid reconstructing what
// it took apart, and each compressed sound painted as its decoded samples.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"

using sndtest::SoundTest;

namespace {

/* -------------------------------------------------------------- mu-law */

TEST(MuLaw, EveryCodeDecodesByTheFormula) {
    const int16_t *table = S_MuLawTable();
    for (int u = 0; u < 256; u++) {
        // The code's bits are stored inverted, so both fields are flipped back first. For 0x4E the
        // mantissa is 1 and the exponent 3, so t = 17 << 6 = 1088 and the value is 1088 - 132 =
        // 956; 0xCE has the top bit set and gives -956.
        int mantissa = (~u) & 15, exponent = ((u >> 4) & 7) ^ 7;
        int t = (mantissa | 16) << (exponent + 3);
        int expect = (u & 0x80) ? 132 - t : t - 132;
        ASSERT_EQ(table[u], expect) << u;
        ASSERT_EQ(S_MuLawDecode((byte)u), expect) << u;
    }
}

// Zero does not survive: the smallest magnitude is 16 << 3 = 128, which less the bias of 132
// leaves -4 for 0x7F and 4 for 0xFF.
TEST(MuLaw, KnownCodes) {
    struct Case {
        int16_t value;
        int code, decoded;
    } cases[] = {{0, 0x7F, -4}, {1000, 0x4E, 956}, {-1000, 0xCE, -956}, {32767, 0x00, 31612}, {-32768, 0x80, -31612}};
    for (const auto &c : cases) {
        EXPECT_EQ(S_MuLawEncode(c.value), c.code) << c.value;
        EXPECT_EQ(S_MuLawDecode((byte)c.code), c.decoded) << c.value;
    }
    EXPECT_EQ(S_MuLawDecode(0xFF), 4);
    // Every value comes back within the code's step (under 1/16 of it, plus the bias).
    for (int x = -32768; x <= 32767; x += 7) {
        int back = S_MuLawDecode(S_MuLawEncode((int16_t)x));
        ASSERT_LE(std::abs(back - x), std::abs(x) / 16 + 140) << x;
    }
}

/* --------------------------------------------------------------- ADPCM */

TEST(Adpcm, SignWithoutMagnitudeFromRestStaysAtRest) {
    // Both nibbles are 8, a sign bit over a zero magnitude. The smallest IMA step is 7 and 7 >> 3
    // adds nothing, while the index steps down from 0 and has to be held there.
    byte codes[1] = {0x88};
    adpcm_state_t state = {0, 0};
    int16_t out[2];
    S_AdpcmDecode(codes, 2, out, &state);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(state.sample, 0);
    EXPECT_EQ(state.index, 0);
}

TEST(Adpcm, DecodesAsAnIndependentDecoder) {
    tw::TempDir dir;
    // A fixed seed gives the same codes on each run, so a mismatch can be reproduced.
    std::mt19937 rng(43);
    // The starts include both ends of the sample range and the top step index, 88, so that random
    // codes also press against the clamps.
    struct Case {
        int16_t sample;
        int8_t index;
    } starts[] = {{0, 0}, {-32768, 88}, {32767, 40}, {1234, 10}};
    for (const auto &st : starts) {
        std::vector<byte> codes(2048);
        for (auto &b : codes) b = (byte)rng();
        std::string path = dir.file("codes.bin");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it.
        std::ofstream(path, std::ios::binary).write((const char *)codes.data(), (std::streamsize)codes.size());
        std::string text;
        // Each byte holds two codes, so 2048 bytes make 4096 samples.
        ASSERT_TRUE(sndtest::RunPython("ima_adpcm.py",
                                       {path, "4096", std::to_string(st.sample), std::to_string(st.index)}, &text));
        adpcm_state_t state = {st.sample, st.index};
        std::vector<int16_t> ours(4096);
        S_AdpcmDecode(codes.data(), 4096, ours.data(), &state);
        std::istringstream in(text);
        for (int i = 0; i < 4096; i++) {
            int v;
            ASSERT_TRUE(in >> v) << "python gave " << i << " samples";
            ASSERT_EQ(ours[i], v) << "sample " << i << " from (" << st.sample << ", " << (int)st.index << ")";
        }
    }
}

TEST(Adpcm, ASweepRoundTripsAboveTheNoiseFloor) {
    tw::TempDir dir;
    std::string raw = dir.file("sweep.raw");
    // Raw output has no header, so the file's bytes can be copied straight into int16_t; one
    // second at 22050 Hz must give 22050 samples.
    std::string cmd = "sox -q -n -r 22050 -c 1 -b 16 -e signed -t raw '" + raw + "' synth 1 sine 100-8000 vol 0.7";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<int16_t> in(bytes.size() / 2);
    memcpy(in.data(), bytes.data(), in.size() * 2);
    ASSERT_EQ(in.size(), 22050u);

    // Two samples share a byte, and the + 1 leaves room for the last half-filled byte of an odd
    // count.
    std::vector<byte> codes((in.size() + 1) / 2);
    adpcm_state_t enc = {0, 0}, dec = {0, 0};
    S_AdpcmEncode(in.data(), (int)in.size(), codes.data(), &enc);
    std::vector<int16_t> out(in.size());
    S_AdpcmDecode(codes.data(), (int)in.size(), out.data(), &dec);
    // The encoder has to follow the decoder's rebuilt sample, not the input. If the two states
    // parted, the error would build up, and a chunk started from the encoder's state would decode
    // wrongly.
    EXPECT_EQ(enc.sample, dec.sample);
    EXPECT_EQ(enc.index, dec.index);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < in.size(); i++) {
        signal += (double)in[i] * in[i];
        noise += (double)(in[i] - out[i]) * (in[i] - out[i]);
    }
    // This is a ratio of powers, so 20 dB means the noise carries less than a hundredth of the
    // signal's power.
    double snr = 10 * log10(signal / noise);
    EXPECT_GT(snr, 20.0) << snr;
}

/* ------------------------------------------------------------- wavelet */

TEST(Wavelet, InverseUndoesForward) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-30000, 30000);
    // The lengths start at the shortest that is transformed and include ones that are no power of
    // two, and an odd one.
    for (int n : {4, 6, 16, 100, 1001, 2048, 4096}) {
        std::vector<float> data(n), orig;
        for (auto &v : data) v = value(rng);
        orig = data;
        S_Daub4Forward(data.data(), n);
        // Without this check, a forward and an inverse pass that both did nothing would pass the
        // comparison below.
        double moved = 0;
        for (int i = 0; i < n; i++) moved += std::fabs(data[i] - orig[i]);
        EXPECT_GT(moved, 1.0) << n << ": the forward pass changed nothing";
        S_Daub4Inverse(data.data(), n);
        for (int i = 0; i < n; i++) ASSERT_NEAR(data[i], orig[i], 0.05) << n << " at " << i;
    }
    // Below four values there is nothing to transform.
    float three[3] = {1, 2, 3};
    S_Daub4Forward(three, 3);
    EXPECT_EQ(three[2], 3);
}

/* ------------------------------------------------------------ painters */

class CodecPaint : public SoundTest {
protected:
    // A registered sound of n fresh buffers that the test fills by hand.
    std::vector<sndBuffer *> Compressed(int method, int length, int n) {
        // A short real file is registered only to get a valid sfx_t; its buffers are then given
        // back and replaced by the test's own chain.
        SoxTone("sound/c.wav", 22050, 16, 10);
        StartSound();
        sfxHandle_t h = S_RegisterSound("sound/c.wav", 0, 0);
        sfx_t *sfx = S_SfxAt(h);
        for (sndBuffer *b = sfx->soundData; b;) {
            // The link is read before the buffer is freed, since the buffer may not be touched
            // afterwards.
            sndBuffer *next = b->next;
            SND_free(b);
            b = next;
        }
        std::vector<sndBuffer *> chain;
        for (int i = 0; i < n; i++) {
            chain.push_back(SND_malloc());
            EXPECT_NE(chain.back(), nullptr);
            // Clearing also sets next to null, which ends the chain at the last buffer. The caller
            // fills in size or adpcm as its method needs; n must be at least 1.
            memset(chain.back(), 0, sizeof(sndBuffer));
        }
        for (size_t i = 0; i + 1 < chain.size(); i++) chain[i]->next = chain[i + 1];
        sfx->soundData = chain[0];
        sfx->soundCompressed = qtrue;
        sfx->soundCompressionMethod = method;
        sfx->soundLength = length;
        handle = h;
        return chain;
    }
    // Plays the sound at the listener and returns the left channel of the
    // first `frames` painted frames from its start.
    std::vector<int> Paint(int frames) {
        vec3_t here = {0, 0, 0};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        S_Respatialize(0, here, axis);
        S_StartLocalSound(handle, 0);
        UpdateAt(0, 1000);
        int position = 0, now = 1000, start = -1;
        // Updates of 1024 frames, as a frame-paced client makes them, until
        // the whole sound is painted (the play position stays within the ring).
        for (int i = 0; i < 40; i++) {
            // The position counts samples of both channels, so 2048 is 1024 frames, about 46 ms at
            // 22050 Hz.
            UpdateAt(position += 2048, now += 46);
            // The start is read again after each update while a channel carries the sound; once
            // none does, the last value read is kept.
            for (const channel_t &ch : s_channels)
                if (ch.thesfx == S_SfxAt(handle)) start = ch.startSample;
            if (start >= 0 && s_paintedtime >= start + frames) break;
        }
        EXPECT_GE(start, 0);
        EXPECT_GE(s_paintedtime, start + frames);
        EXPECT_LT(s_paintedtime - start, 16384) << "the ring wrapped over the start";
        std::vector<int> left;
        // Frame t has its left sample at 2t in a ring of 32768 samples, or 16384 frames. Frame
        // 16384 lands on index 0 again, hence the check on the span above.
        for (int t = start; t < start + frames; t++) left.push_back(sndtest::OutputSample16((2 * t) & 32767));
        return left;
    }
    // Repeats the mixer's integer arithmetic, so the comparisons can be exact. The volume is 127 *
    // 204 = 25908: a sample of 956 gives 377, and -956 gives -378 because the shifts round down. A
    // change to the mixer's scaling must be made here too.
    static int Mixed(int sample) {
        int64_t vol = 127 * (int64_t)(0.8f * 255);
        return (int)(((sample * vol) >> 8) >> 8);
    }
    sfxHandle_t handle = 0;
};

TEST_F(CodecPaint, MuLawPaintsEachByteUsingTheLastChunksCount) {
    // Two chunks: 2048 bytes, then only 300: the sound wraps after 2348.
    auto chain = Compressed(SND_METHOD_MULAW, 2348, 2);
    sndBuffer *a = chain[0], *b = chain[1];
    byte *ab = (byte *)a->sndChunk, *bb = (byte *)b->sndChunk;
    // The factor 5 is odd, so the bytes run through all 256 codes, eight times over.
    for (int i = 0; i < 2048; i++) ab[i] = (byte)(i * 5);
    for (int i = 0; i < 2048; i++) bb[i] = i < 300 ? (byte)(i * 3 + 1) : 0x80;  // loud filler past the count
    a->size = 2048;
    b->size = 300;
    std::vector<int> left = Paint(2348);
    ASSERT_EQ(left.size(), 2348u);
    for (int i = 0; i < 2348; i++) {
        int code = i < 2048 ? ab[i] : bb[i - 2048];
        ASSERT_EQ(left[i], Mixed(S_MuLawDecode((byte)code))) << "frame " << i;
    }
}

TEST_F(CodecPaint, AdpcmPaintsItsDecodedChunks) {
    std::mt19937 rng(5);
    std::vector<int16_t> src(5000);
    for (size_t i = 0; i < src.size(); i++) src[i] = (int16_t)(9000 * sin(i * 0.05) + (int)(rng() % 200));
    auto chain = Compressed(SND_METHOD_ADPCM, (int)src.size(), 2);
    sndBuffer *a = chain[0], *b = chain[1];
    adpcm_state_t st = {0, 0};
    // The state is stored before encoding because S_AdpcmEncode advances st. Each chunk keeps the
    // state it starts from, so the second one takes what the first 4096 samples left behind.
    a->adpcm = st;
    S_AdpcmEncode(src.data(), 4096, (byte *)a->sndChunk, &st);
    b->adpcm = st;
    S_AdpcmEncode(src.data() + 4096, (int)src.size() - 4096, (byte *)b->sndChunk, &st);
    // The second chunk holds only 904 samples but is decoded in full, so the buffer needs room for
    // 8192; the tail comes from zeroed codes and is not compared.
    std::vector<int16_t> decoded(8192);
    // Decoding works on copies, since it advances the state and the painter still needs the stored
    // ones.
    adpcm_state_t da = a->adpcm, db = b->adpcm;
    S_AdpcmDecode((byte *)a->sndChunk, 4096, decoded.data(), &da);
    S_AdpcmDecode((byte *)b->sndChunk, 4096, decoded.data() + 4096, &db);
    std::vector<int> left = Paint((int)src.size());
    for (size_t i = 0; i < src.size(); i++) ASSERT_EQ(left[i], Mixed(decoded[i])) << "frame " << i;
}

TEST_F(CodecPaint, WaveletPaintsItsInverseUsingTheLastChunksCount) {
    std::vector<int16_t> src(2048 + 500);
    for (size_t i = 0; i < src.size(); i++) src[i] = (int16_t)(12000 * sin(i * 0.02));
    auto chain = Compressed(SND_METHOD_DAUB4, (int)src.size(), 2);
    sndBuffer *a = chain[0], *b = chain[1];
    S_WaveletEncode(src.data(), 2048, (byte *)a->sndChunk);
    // The transform depends on its length, so the short chunk is encoded, painted and decoded with
    // the same count of 500.
    S_WaveletEncode(src.data() + 2048, 500, (byte *)b->sndChunk);
    a->size = 2048;
    b->size = 500;
    std::vector<int16_t> decoded(src.size());
    // The expected samples come from the codec itself, so the frame comparison tests the painter's
    // walk over the chunks; the codec's own error is bounded separately at the end.
    S_WaveletDecode((byte *)a->sndChunk, 2048, decoded.data());
    S_WaveletDecode((byte *)b->sndChunk, 500, decoded.data() + 2048);
    std::vector<int> left = Paint((int)src.size());
    for (size_t i = 0; i < src.size(); i++) ASSERT_EQ(left[i], Mixed(decoded[i])) << "frame " << i;
    // The coded form is lossy, but it is still the sound.
    double err = 0;
    for (size_t i = 0; i < src.size(); i++) err = std::max(err, (double)std::abs(decoded[i] - src[i]));
    // The bound is a sixth of the sine's peak of 12000.
    EXPECT_LT(err, 2000) << err;
}

}  // namespace
