// The sound output through SDL's audio, run on SDL's dummy and disk drivers:
// the layout it reports, the play position's pace, and the bytes painted
// between BeginPainting and Submit arriving in order in the disk driver's
// file.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/cvar.h"
#include "support/test_support.h"
#include "win32/client/snddma.h"
#include "win32/client/snddma_ring.h"

namespace {

using Clock = std::chrono::steady_clock;

class SndDma : public tw::CoreTest {
protected:
    void TearDown() override { SNDDMA_Shutdown(); }
    void UseDriver(const char *driver) { setenv("SDL_AUDIODRIVER", driver, 1); }
    // Frames the play position moved in `seconds`, read often enough that
    // its wrap (every 16384 frames) is never missed.
    double FramesPlayedIn(double seconds) {
        long total = 0;
        int last = SNDDMA_GetDMAPos();
        auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            int now = SNDDMA_GetDMAPos();
            total += (now - last) & (dma.samples - 1);
            last = now;
        }
        return total / 2.0;
    }
};

std::string Shell(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

double StatField(const std::string &stat, const std::string &field) {
    size_t at = stat.find(field);
    if (at == std::string::npos) return NAN;
    return atof(stat.c_str() + stat.find(':', at) + 1);
}

/* ---------------------------------------------------------- set-up */

TEST_F(SndDma, PositionIsZeroBeforeInitAndAfterShutdown) {
    EXPECT_EQ(SNDDMA_GetDMAPos(), 0);
    UseDriver("dummy");
    ASSERT_TRUE(SNDDMA_Init());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(SNDDMA_GetDMAPos(), 0);
    SNDDMA_Shutdown();
    EXPECT_EQ(SNDDMA_GetDMAPos(), 0);
    EXPECT_EQ(dma.samples, 0);
    EXPECT_EQ(dma.buffer, nullptr);
}

TEST_F(SndDma, ReportsTheLayoutTheMixerPaints) {
    UseDriver("dummy");
    Cvar_Set("developer", "1");
    tw::PrintCapture capture;
    ASSERT_TRUE(SNDDMA_Init());
    EXPECT_EQ(dma.channels, 2);
    EXPECT_EQ(dma.samplebits, 16);
    EXPECT_EQ(dma.speed, 22050);
    EXPECT_EQ(dma.samples, 32768);
    EXPECT_EQ(dma.submission_chunk, 1);
    EXPECT_EQ(dma.buffer, nullptr);
    EXPECT_EQ(capture.text(),
              "Initializing DirectSound\nok\n...setting DSSCL_PRIORITY coop level: ok\n"
              "...creating secondary buffer: locked hardware.  ok\nCompleted successfully\n");
    SNDDMA_Shutdown();
    EXPECT_NE(capture.text().find("Shutting down sound system\nDestroying DS buffers\n"
                                  "...setting NORMAL coop level\n...stopping and releasing sound buffer\n"
                                  "...releasing DS object\n"),
              std::string::npos)
        << capture.text();
}

TEST_F(SndDma, AFailingDriverLeavesSoundOffWithSdlsReason) {
    UseDriver("no_such_driver");
    tw::PrintCapture capture;
    EXPECT_FALSE(SNDDMA_Init());
    std::string text = capture.text();
    EXPECT_EQ(text.rfind("Initializing DirectSound\nfailed: ", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Initializing DirectSound\nfailed: \n").size()) << "no SDL reason: " << text;
    EXPECT_EQ(SNDDMA_GetDMAPos(), 0);
    EXPECT_EQ(dma.samples, 0);
    // A failed start leaves nothing behind: the next one works.
    UseDriver("dummy");
    EXPECT_TRUE(SNDDMA_Init());
}

TEST_F(SndDma, RestartsCleanly) {
    UseDriver("dummy");
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(SNDDMA_Init()) << "start " << i;
        SNDDMA_BeginPainting();
        ASSERT_NE(dma.buffer, nullptr);
        dma.buffer[0] = 1;
        SNDDMA_Submit();
        SNDDMA_Activate();
        SNDDMA_Shutdown();
    }
}

/* ------------------------------------------------------------- pace */

TEST_F(SndDma, PlayPositionAdvancesAtTheOutputRate) {
    UseDriver("dummy");
    ASSERT_TRUE(SNDDMA_Init());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the start-up burst
    double frames = FramesPlayedIn(1.0);
    EXPECT_GT(frames, 22050 * 0.85);
    EXPECT_LT(frames, 22050 * 1.15);
    // The position counts samples of both channels: always even.
    EXPECT_EQ(SNDDMA_GetDMAPos() & 1, 0);
}

TEST_F(SndDma, ActivateKeepsThePaceAndPaintingDoesNotStopIt) {
    UseDriver("dummy");
    ASSERT_TRUE(SNDDMA_Init());
    SNDDMA_Activate();
    SNDDMA_BeginPainting();
    SNDDMA_Submit();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double frames = FramesPlayedIn(0.5);
    EXPECT_GT(frames, 11025 * 0.8);
    EXPECT_LT(frames, 11025 * 1.2);
}

/* ----------------------------------------------------- what comes out */

class SndDmaDisk : public SndDma {
protected:
    void SetUp() override {
        SndDma::SetUp();
        file = dir.file("out.raw");
        UseDriver("disk");
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    }
    std::vector<uint8_t> Played() {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    tw::TempDir dir;
    std::string file;
};

TEST_F(SndDmaDisk, APaintedToneComesOut) {
    ASSERT_TRUE(SNDDMA_Init());
    SNDDMA_BeginPainting();
    ASSERT_NE(dma.buffer, nullptr);
    int16_t *s = (int16_t *)dma.buffer;
    for (int f = 0; f < dma.samples / 2; f++) {
        s[2 * f] = s[2 * f + 1] = (int16_t)lrint(10000 * sin(2 * M_PI * 1000.0 * f / 22050));
    }
    SNDDMA_Submit();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    SNDDMA_Shutdown();

    std::string stat = Shell("sox -t raw -r 22050 -e signed -b 16 -c 2 '" + file + "' -n remix 1 stat 2>&1");
    EXPECT_NEAR(StatField(stat, "Rough   frequency"), 1000, 60) << stat;
    EXPECT_GT(StatField(stat, "RMS     amplitude"), 0.1) << stat;
    EXPECT_GT(StatField(stat, "Length (seconds)"), 0.3) << stat;
}

TEST_F(SndDmaDisk, TheRingPlaysInOrderAndWraps) {
    // Every byte of the ring distinct by position: from the play position
    // at painting on, the file must be the ring in order, wrapping after
    // its 65536 bytes; before it, the silence the ring started with.
    ASSERT_TRUE(SNDDMA_Init());
    SNDDMA_BeginPainting();
    ASSERT_NE(dma.buffer, nullptr);
    const size_t start = (size_t)SNDDMA_GetDMAPos() * 2;
    const int bytes = dma.samples * 2;
    for (int i = 0; i < bytes; i++) dma.buffer[i] = (uint8_t)(i * 7 + (i >> 8));
    SNDDMA_Submit();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // about 88 KB
    SNDDMA_Shutdown();

    // SDL writes silence of its own while the device is still paused, before
    // the first callback: the first painted byte that is not 0 tells how
    // much (whole frames).
    auto pattern = [](size_t at) { return (uint8_t)(at * 7 + (at >> 8)); };
    std::vector<uint8_t> played = Played();
    size_t firstLoud = start;
    while (pattern(firstLoud % bytes) == 0) firstLoud++;
    size_t found = 0;
    while (found < played.size() && played[found] == 0) found++;
    ASSERT_GE(found, firstLoud) << "painted bytes came out too early";
    size_t lead = found - firstLoud;
    EXPECT_EQ(lead % 4, 0u) << "silence of part of a frame";
    ASSERT_GT(played.size(), lead + start + bytes) << "the ring never wrapped";
    size_t wrong = 0;
    for (size_t i = lead; i < played.size(); i++) {
        size_t k = i - lead;
        int at = (int)(k % bytes);
        uint8_t expect = k < start ? 0 : pattern(at);
        if (played[i] != expect) wrong++;
    }
    EXPECT_EQ(wrong, 0u) << "of " << played.size() << ", painted at byte " << start << ", after " << lead
                         << " bytes of SDL's silence";
}

TEST_F(SndDmaDisk, PositionMatchesWhatTheDeviceTook) {
    ASSERT_TRUE(SNDDMA_Init());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    SNDDMA_BeginPainting();  // holds the device: the position stands still
    int pos = SNDDMA_GetDMAPos();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(SNDDMA_GetDMAPos(), pos);
    SNDDMA_Submit();
    SNDDMA_Shutdown();
    // Everything the callback handed over by then is in the file (SDL's
    // own silence before the first callback comes on top).
    EXPECT_GE(Played().size(), (size_t)pos * 2) << "position " << pos;
    EXPECT_GT(pos, 0);
}

/* --------------------------------------------------------- ring copy */

struct RingCase {
    const char *name;
    int cursor, len, expectCursor;
};

TEST(SndDmaRing, CopiesAcrossTheEnd) {
    const int size = 64;
    std::vector<uint8_t> ring(size);
    for (int i = 0; i < size; i++) ring[i] = (uint8_t)i;
    const RingCase cases[] = {
        {"from the start", 0, 16, 16},      {"up to the end", 48, 16, 0}, {"across the end", 60, 8, 4},
        {"the whole ring", 5, 64, 5},       {"more than the ring", 10, 150, 32}, {"nothing", 7, 0, 7},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> out(c.len + 1, 0xEE);
        EXPECT_EQ(SNDDMA_RingCopy(out.data(), c.len, ring.data(), size, c.cursor), c.expectCursor) << c.name;
        for (int i = 0; i < c.len; i++) ASSERT_EQ(out[i], (c.cursor + i) % size) << c.name << " byte " << i;
        EXPECT_EQ(out[c.len], 0xEE) << c.name << ": wrote past its length";
    }
}

}  // namespace
