// The RoQ decoder against ffmpeg's own decode of files ffmpeg's encoder
// made (frames bit for bit after the colour formula, samples byte for
// byte), and against hand-built files for what ffmpeg never writes and
// for the faults a downloaded file may hold.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/cl_cin_roq.h"
#include "core/common.h"
#include "core/cvar.h"
#include "support/test_support.h"

namespace {

/* ------------------------------------------------------------- helpers */

struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    static int Read(void *ctx, uint8_t *dst, int len) {
        auto *f = static_cast<MemoryFile *>(ctx);
        size_t n = std::min((size_t)len, f->bytes.size() - f->pos);
        memcpy(dst, f->bytes.data() + f->pos, n);
        f->pos += n;
        return (int)n;
    }
};

struct SampleLog {
    std::vector<int16_t> samples;
    std::vector<int> channels;
    static void Take(void *ctx, int count, int rate, int channels, const int16_t *data) {
        auto *log = static_cast<SampleLog *>(ctx);
        EXPECT_EQ(rate, 22050);
        log->channels.push_back(channels);
        log->samples.insert(log->samples.end(), data, data + count * channels);
    }
};

// ffmpeg decodes RoQ to full-range yuvj444p; plain yuv444p would squeeze
// the range and no pixel would match.
// Decodes a whole file: every frame (xsize x ysize RGBA rows) and the samples.
struct Decoded {
    bool opened = false;
    int xsize = 0, ysize = 0, fps = 0;
    std::vector<std::vector<uint32_t>> frames;
    SampleLog audio;
};

Decoded DecodeAll(const std::vector<uint8_t> &bytes) {
    Decoded out;
    MemoryFile file{bytes};
    static roqDecoder_t dec;
    dec.samples = SampleLog::Take;
    dec.samplesCtx = &out.audio;
    out.opened = ROQ_Open(&dec, MemoryFile::Read, &file);
    out.fps = dec.fps;
    int seen = 0;
    for (int steps = 0; out.opened && steps < 100000; steps++) {
        int status = ROQ_Step(&dec);
        if (dec.numQuads > seen) {
            seen = dec.numQuads;
            out.xsize = dec.xsize;
            out.ysize = dec.ysize;
            std::vector<uint32_t> frame;
            const uint32_t *f = ROQ_Frame(&dec);
            for (int y = 0; y < dec.ysize; y++) frame.insert(frame.end(), f + y * dec.stride, f + y * dec.stride + dec.xsize);
            out.frames.push_back(frame);
        }
        if (status != ROQ_PLAYING) break;
    }
    return out;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

// The colour formula written out on its own, from doubles, per pixel.
uint32_t ReferenceRgba(int y, int u, int v) {
    auto clamp = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
    int yt = y * 64 + (y >> 2);
    double tu = 2.0 * u - 255, tv = 2.0 * v - 255;
    int r = clamp((yt + (int)(tv * 45.364 + 32)) >> 6);
    int g = clamp((yt + (int)(-11.51248 * tu) + (int)(32 - tv * 23.35248)) >> 6);
    int b = clamp((yt + (int)(tu * 57.204 + 32)) >> 6);
    return (uint32_t)r | ((uint32_t)g << 8) | ((uint32_t)b << 16) | 0xff000000u;
}

tw::RunResult Ffmpeg(const tw::TempDir &dir, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-v", "error", "-y", "-nostdin"};
    all.insert(all.end(), args.begin(), args.end());
    return tw::RunProgram("/usr/bin/ffmpeg", all, dir.path(), "", 60000);
}

// Encodes the test picture and a 440 Hz tone with ffmpeg's RoQ encoder.
std::string EncodeWithFfmpeg(const tw::TempDir &dir, int channels, int side) {
    std::string name = "t" + std::to_string(channels) + ".roq";
    std::string size = std::to_string(side) + "x" + std::to_string(side);
    auto r = Ffmpeg(dir, {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=22050", "-t", "2", "-c:v", "roqvideo", "-c:a",
                          "roq_dpcm", "-ac", std::to_string(channels), name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return dir.file(name);
}

/* ------------------------------------------------------------- against ffmpeg */

struct FfmpegCase {
    int channels;
    int side;
};

class RoqAgainstFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(RoqAgainstFfmpeg, FramesAndSamplesEqualFfmpegsDecode) {
    tw::TempDir dir;
    const FfmpegCase c = GetParam();
    std::string roq = EncodeWithFfmpeg(dir, c.channels, c.side);
    auto r = Ffmpeg(dir, {"-i", roq, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                          "yuvj444p", "frames.yuv", "-map", "0:a", "-f", "s16le", "audio.pcm"});
    ASSERT_EQ(r.exitCode, 0) << r.output;

    Decoded ours = DecodeAll(ReadFile(roq));
    ASSERT_TRUE(ours.opened);
    EXPECT_EQ(ours.fps, 30);
    ASSERT_EQ(ours.xsize, c.side);
    ASSERT_EQ(ours.ysize, c.side);

    std::vector<uint8_t> yuv = ReadFile(dir.file("frames.yuv"));
    size_t plane = (size_t)c.side * c.side;
    ASSERT_EQ(yuv.size() % (plane * 3), 0u);
    size_t frames = yuv.size() / (plane * 3);
    ASSERT_GE(frames, 50u);
    ASSERT_EQ(ours.frames.size(), frames);
    for (size_t f = 0; f < frames; f++) {
        const uint8_t *Y = yuv.data() + f * plane * 3, *U = Y + plane, *V = U + plane;
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < plane; i++) {
            if (ours.frames[f][i] != ReferenceRgba(Y[i], U[i], V[i]) && !wrong++) first = i;
        }
        ASSERT_EQ(wrong, 0u) << "frame " << f << ", first at pixel " << first;
    }

    std::vector<uint8_t> pcm = ReadFile(dir.file("audio.pcm"));
    ASSERT_GT(pcm.size(), 22050u * 2 * c.channels);  // about two seconds
    ASSERT_EQ(ours.audio.samples.size() * 2, pcm.size());
    EXPECT_EQ(memcmp(ours.audio.samples.data(), pcm.data(), pcm.size()), 0);
    for (int ch : ours.audio.channels) EXPECT_EQ(ch, c.channels);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, RoqAgainstFfmpeg,
                         ::testing::Values(FfmpegCase{1, 256}, FfmpegCase{2, 256}, FfmpegCase{1, 160}));

/* ------------------------------------------------------------- our writer's files */

// tools/roqwrite writes what ffmpeg never does, each file beside the
// frames it must decode to, drawn by the writer from its own blocks.
class RoqWriterFiles : public ::testing::TestWithParam<const char *> {};

TEST_P(RoqWriterFiles, DecodeToTheWritersFrames) {
    tw::TempDir dir;
    auto r = tw::RunProgram(SYSTEM_PYTHON, {std::string(TEST_SOURCE_DIR) + "/../tools/roqwrite/roqwrite.py", dir.path()},
                            dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string name = GetParam();
    Decoded d = DecodeAll(ReadFile(dir.file(name + ".roq")));
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.fps, 30);  // fps0 included: 0 means 30
    std::vector<uint8_t> want = ReadFile(dir.file(name + ".rgba"));
    size_t frameBytes = (size_t)d.xsize * d.ysize * 4;
    ASSERT_GT(frameBytes, 0u);
    ASSERT_EQ(d.frames.size(), want.size() / frameBytes);
    for (size_t f = 0; f < d.frames.size(); f++) {
        ASSERT_EQ(memcmp(d.frames[f].data(), want.data() + f * frameBytes, frameBytes), 0) << name << " frame " << f;
    }
    if (name == std::string("chunks")) {
        EXPECT_EQ(d.audio.samples.size(), 29u);  // the mono chunk inside the packet
    }
}

INSTANTIATE_TEST_SUITE_P(Family, RoqWriterFiles, ::testing::Values("allcodes", "fps0", "chunks", "edge", "wide"));

// Where both readers agree (no low-byte-only codebook argument, no wide
// frame), ffmpeg decodes our writer's codes to the same frames.
TEST(RoqWriterFilesInFfmpeg, AllCodesAndEdgeMotionMatchFfmpeg) {
    tw::TempDir dir;
    auto r = tw::RunProgram(SYSTEM_PYTHON, {std::string(TEST_SOURCE_DIR) + "/../tools/roqwrite/roqwrite.py", dir.path()},
                            dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (std::string name : {"allcodes", "edge"}) {
        auto f = Ffmpeg(dir, {"-i", name + ".roq", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuvj444p",
                              name + ".yuv"});
        ASSERT_EQ(f.exitCode, 0) << f.output;
        Decoded d = DecodeAll(ReadFile(dir.file(name + ".roq")));
        std::vector<uint8_t> yuv = ReadFile(dir.file(name + ".yuv"));
        size_t plane = (size_t)d.xsize * d.ysize;
        ASSERT_EQ(d.frames.size(), yuv.size() / (plane * 3)) << name;
        for (size_t i = 0; i < d.frames.size(); i++) {
            const uint8_t *Y = yuv.data() + i * plane * 3, *U = Y + plane, *V = U + plane;
            for (size_t p = 0; p < plane; p++) {
                ASSERT_EQ(d.frames[i][p], ReferenceRgba(Y[p], U[p], V[p])) << name << " frame " << i << " pixel " << p;
            }
        }
    }
}

/* ------------------------------------------------------------- hand-built files */

// Builds a RoQ file: header, then chunks; the first chunk's header sits in
// the file header.
struct RoqBuilder {
    std::vector<uint8_t> bytes;
    explicit RoqBuilder(int fps = 30) {
        bytes = {0x84, 0x10, 0xff, 0xff, 0xff, 0xff, (uint8_t)fps, (uint8_t)(fps >> 8)};
    }
    RoqBuilder &Chunk(int id, const std::vector<uint8_t> &body, int arg = 0, int size = -1) {
        if (size < 0) size = (int)body.size();
        uint8_t h[8] = {(uint8_t)id, (uint8_t)(id >> 8), (uint8_t)size, (uint8_t)(size >> 8), (uint8_t)(size >> 16),
                        0, (uint8_t)arg, (uint8_t)(arg >> 8)};
        bytes.insert(bytes.end(), h, h + 8);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    RoqBuilder &Info(int w, int h) {
        return Chunk(ROQ_QUAD_INFO, {(uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 8, 0, 4, 0});
    }
};

// A codebook of n 2x2 cells, cell i all luma i*8+k, and one 4x4 cell per 2x2.
std::vector<uint8_t> Codebook(int n) {
    std::vector<uint8_t> b;
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 4; k++) b.push_back((uint8_t)(i * 8 + k));
        b.push_back(128);
        b.push_back(128);
    }
    for (int i = 0; i < n; i++) b.insert(b.end(), {(uint8_t)i, (uint8_t)i, (uint8_t)i, (uint8_t)i});
    return b;
}

uint32_t Grey(int y) { return ReferenceRgba(y, 128, 128); }

// Codebook colours over every luma value and a lattice of chroma pairs,
// against roq_colour.py working the rule out with numpy.
TEST(RoqDecoder, ColoursMatchTheRuleOverALattice) {
    tw::TempDir dir;
    tw::RunResult r = tw::RunProgram(SYSTEM_PYTHON, {std::string(TEST_SOURCE_DIR) + "/client/roq_colour.py",
                                                     dir.file("colours.bin")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    FILE *f = fopen(dir.file("colours.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> expected(256 * 52 * 52 * 4);
    ASSERT_EQ(fread(expected.data(), 1, expected.size(), f), expected.size());
    fclose(f);
    size_t at = 0;
    for (int y = 0; y < 256; y++)
        for (int u = 0; u < 256; u += 5)
            for (int v = 0; v < 256; v += 5, at += 4) {
                const uint32_t pixel = ROQ_YuvToRgba(y, u, v);
                ASSERT_EQ(memcmp(&pixel, &expected[at], 4), 0) << "y " << y << " u " << u << " v " << v;
            }
}

// Every luma and chroma combination, per pixel and as whole 2x2 cells,
// against the formula worked out from doubles with a clamp per channel.
TEST(RoqDecoder, EveryColourEqualsTheFormulaPerPixelAndPerCell) {
    for (int u = 0; u < 256; u++)
        for (int v = 0; v < 256; v++) {
            for (int y = 0; y < 256; y++)
                ASSERT_EQ(ROQ_YuvToRgba(y, u, v), ReferenceRgba(y, u, v)) << "y " << y << " u " << u << " v " << v;
            // Lumas at the ends and in a spread the four pixels do not share.
            for (int y = 0; y < 256; y += 4) {
                const uint8_t cell[6] = {(uint8_t)y, (uint8_t)(255 - y), (uint8_t)(y * 7), (uint8_t)(y + 3),
                                         (uint8_t)u, (uint8_t)v};
                uint32_t out[4];
                ROQ_CellToRgba(cell, out);
                for (int k = 0; k < 4; k++)
                    ASSERT_EQ(out[k], ReferenceRgba(cell[k], u, v)) << "cell y " << (int)cell[k] << " u " << u
                                                                    << " v " << v;
            }
        }
}

TEST(RoqDecoder, RefusesBrokenHeadersAndFrameSizes) {
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        bool opens;
        size_t frames;
    } cases[] = {
        {"foreign id", {0x85, 0x10, 0, 0, 0, 0, 30, 0, 0x01, 0x10, 8, 0, 0, 0, 0, 0}, false, 0},
        {"first chunk over 65536", RoqBuilder().Chunk(ROQ_QUAD_INFO, {}, 0, 65537).bytes, false, 0},
        {"first chunk a nested file id", RoqBuilder().Chunk(ROQ_FILE_ID, {}).bytes, false, 0},
        {"short header", {0x84, 0x10, 0, 0}, false, 0},
        {"width 0", RoqBuilder().Info(0, 16).Chunk(ROQ_QUAD_VQ, {0, 0}).bytes, true, 0},
        {"height 2049", RoqBuilder().Info(16, 2049).Chunk(ROQ_QUAD_VQ, {0, 0}).bytes, true, 0},
        {"2048 a side plays", RoqBuilder().Info(2048, 16).Chunk(ROQ_QUAD_VQ, {0, 0}).bytes, true, 1},
        {"later chunk over 65536",
         RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_VQ, {0, 0}).Chunk(ROQ_QUAD_VQ, {}, 0, 70000).bytes, true, 1},
        {"unknown chunk ends", RoqBuilder().Info(16, 16).Chunk(0x1099, {}).Chunk(ROQ_QUAD_VQ, {0, 0}).bytes, true, 0},
        {"chunk cut by the file's end", RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_VQ, {0, 0}, 0, 40).bytes, true, 0},
    };
    for (const Case &c : cases) {
        Decoded d = DecodeAll(c.file);
        EXPECT_EQ(d.opened, c.opens) << c.what;
        EXPECT_EQ(d.frames.size(), c.frames) << c.what;
    }
}

// A broken header behind a chunk ends the file, and says why to developers;
// a whole file ends without a word.
TEST(RoqDecoder, ABrokenNextHeaderTellsDevelopers) {
    cvar_t *saved = com_developer;
    com_developer = Cvar_Get("developer", "0", 0);
    Cvar_Set("developer", "1");
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
        bool told;
    } cases[] = {
        {"over 65536", RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_VQ, {0, 0}).Chunk(ROQ_QUAD_VQ, {}, 0, 65537).bytes,
         true},
        {"a nested file id", RoqBuilder().Info(16, 16).Chunk(ROQ_FILE_ID, {}).bytes, true},
        {"65536 exactly", RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_VQ, {}, 0, 65536).bytes, false},
        {"a whole file", RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_VQ, {0, 0}).bytes, false},
    };
    for (const Case &c : cases) {
        tw::PrintCapture cap;
        DecodeAll(c.file);
        EXPECT_EQ(cap.text().find("roq_size>65536||roq_id==0x1084\n") != std::string::npos, c.told)
            << c.what << "\n" << cap.text();
    }
    Cvar_Set("developer", "0");
    com_developer = saved;
}

TEST(RoqDecoder, FrameRateZeroMeansThirty) {
    EXPECT_EQ(DecodeAll(RoqBuilder(0).Info(16, 16).bytes).fps, 30);
    EXPECT_EQ(DecodeAll(RoqBuilder(15).Info(16, 16).bytes).fps, 15);
}

// Codes 2 bits from the top of little-endian words.
std::vector<uint8_t> Codes(const std::vector<int> &codes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < codes.size(); i += 8) {
        unsigned w = 0;
        for (size_t k = 0; k < 8; k++) w = (w << 2) | (i + k < codes.size() ? codes[i + k] : 0);
        out.push_back((uint8_t)w);
        out.push_back((uint8_t)(w >> 8));
    }
    return out;
}

TEST(RoqDecoder, EveryQuadCodeAndMotion) {
    // One 16x16 frame. First frame: 8x8 blocks: TL vq 2x-scaled cell 1, TR split
    // into 4x4 blocks (vq cell 2, four 2x2 cells 0..3, leave, leave), BL and BR
    // cell 3 scaled. Second frame (other buffer, copied from the first): TL
    // motion from BR (m: 8 - x = 8, 8 - y = 8 -> x = 0, y = 0), rest left.
    std::vector<uint8_t> f1;
    {
        auto w = Codes({2, 3, 2, 3, 0, 0, 2, 2});
        f1 = {w[0], w[1], 1, 2, 0, 1, 2, 3, 3, 3};
    }
    std::vector<uint8_t> f2;
    {
        auto w = Codes({1, 0, 0, 0});
        f2 = {w[0], w[1], 0x00};
    }
    auto file = RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_CODEBOOK, Codebook(4), 0x0404)
                    .Chunk(ROQ_QUAD_VQ, f1).Chunk(ROQ_QUAD_VQ, f2).bytes;
    Decoded d = DecodeAll(file);
    ASSERT_EQ(d.frames.size(), 2u);
    auto at = [&](int f, int x, int y) { return d.frames[f][y * 16 + x]; };
    // 2x2 cell i pixel k has luma i*8+k; a 4x4 cell i repeats cell i in each quadrant.
    EXPECT_EQ(at(0, 0, 0), Grey(8));
    EXPECT_EQ(at(0, 1, 1), Grey(8));      // doubled: pixel 0 of quadrant 0
    EXPECT_EQ(at(0, 2, 0), Grey(9));
    EXPECT_EQ(at(0, 8, 0), Grey(16));     // TR split: 4x4 vq of cell 2
    EXPECT_EQ(at(0, 9, 1), Grey(19));
    EXPECT_EQ(at(0, 12, 0), Grey(0));     // four 2x2 cells 0..3
    EXPECT_EQ(at(0, 14, 0), Grey(8));
    EXPECT_EQ(at(0, 12, 2), Grey(16));
    EXPECT_EQ(at(0, 15, 3), Grey(27));
    EXPECT_EQ(at(0, 8, 4), 0u);           // left: never drawn
    EXPECT_EQ(at(0, 0, 8), Grey(24));
    EXPECT_EQ(at(1, 0, 0), at(0, 8, 8));  // motion by (8, 8)
    EXPECT_EQ(at(1, 7, 7), at(0, 15, 15));
    EXPECT_EQ(at(1, 8, 0), at(0, 8, 0));  // left: the copy of the first frame
}

TEST(RoqDecoder, MotionLeavingTheFrameIsSkippedAndShortChunksStop) {
    std::vector<uint8_t> fill = Codes({2, 2, 2, 2});
    fill.insert(fill.end(), {1, 1, 1, 1});
    // Motion byte 0xff: (8 - 15, 8 - 15) = (-7, -7) from the top-left block.
    std::vector<uint8_t> motion = Codes({1, 1});
    motion.insert(motion.end(), {0xff, 0x00});
    // A split whose four 2x2 data bytes are cut after two.
    std::vector<uint8_t> cut = Codes({3, 3});
    cut.insert(cut.end(), {2, 2});
    auto file = RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_CODEBOOK, Codebook(4), 0x0404)
                    .Chunk(ROQ_QUAD_VQ, fill).Chunk(ROQ_QUAD_VQ, motion).Chunk(ROQ_QUAD_VQ, cut).bytes;
    Decoded d = DecodeAll(file);
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_EQ(d.frames[1], d.frames[0]);  // both sources leave the frame
    EXPECT_EQ(d.frames[2][0], Grey(16));  // the bytes there were used
    EXPECT_EQ(d.frames[2][2], Grey(16));
    EXPECT_EQ(d.frames[2][2 * 16], d.frames[0][2 * 16]);  // the rest left
}

TEST(RoqDecoder, SidesNotMultiplesOf16StayInTheirBuffers) {
    // 17 x 17: four macro blocks, all filled; ASan would catch a write past.
    std::vector<uint8_t> body;
    for (int pair = 0; pair < 2; pair++) {  // one code word serves two macro blocks
        auto w = Codes({2, 2, 2, 2, 2, 2, 2, 2});
        body.insert(body.end(), w.begin(), w.end());
        body.insert(body.end(), {3, 3, 3, 3, 3, 3, 3, 3});
    }
    Decoded d = DecodeAll(RoqBuilder().Info(17, 17).Chunk(ROQ_QUAD_CODEBOOK, Codebook(4), 0x0404)
                              .Chunk(ROQ_QUAD_VQ, body).bytes);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0][16 * 17 + 16], Grey(24));
}

TEST(RoqDecoder, CodebookCounts) {
    // Argument 0 means 256 of each; a low byte of 0 with a high byte means no
    // 4x4 cells; cells past the chunk's end are not read.
    struct Case {
        int arg;
        int cells2, cells4;  // in the body
        bool fourFourSet;
    } cases[] = {{0, 256, 256, true}, {0x0100, 1, 1, false}, {0x0101, 1, 1, true}, {0x0202, 1, 0, false}};
    for (const Case &c : cases) {
        std::vector<uint8_t> book;
        for (int i = 0; i < c.cells2; i++) book.insert(book.end(), {200, 200, 200, 200, 128, 128});
        for (int i = 0; i < c.cells4; i++) book.insert(book.end(), {0, 0, 0, 0});
        std::vector<uint8_t> vq = Codes({2});
        vq.push_back(0);
        Decoded d = DecodeAll(RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_CODEBOOK, book, c.arg)
                                  .Chunk(ROQ_QUAD_VQ, vq).bytes);
        ASSERT_EQ(d.frames.size(), 1u) << c.arg;
        EXPECT_EQ(d.frames[0][0] == Grey(200), c.fourFourSet) << c.arg;
    }
}

TEST(RoqDecoder, PacketsAndHangsAndStills) {
    // A packet counting two chunks; hang and still chunks in between decode nothing.
    auto file = RoqBuilder().Info(16, 16).Chunk(ROQ_QUAD_CODEBOOK, Codebook(4), 0x0404)
                    .Chunk(ROQ_PACKET, {}, 2).Chunk(ROQ_QUAD_JPEG, {1, 2, 3}).Chunk(ROQ_QUAD_HANG, {})
                    .Chunk(ROQ_QUAD_VQ, Codes({0})).bytes;
    MemoryFile mf{file};
    roqDecoder_t dec;
    ASSERT_TRUE(ROQ_Open(&dec, MemoryFile::Read, &mf));
    EXPECT_EQ(ROQ_Step(&dec), ROQ_PLAYING);  // info
    EXPECT_EQ(ROQ_Step(&dec), ROQ_PLAYING);  // codebook
    EXPECT_EQ(ROQ_Step(&dec), ROQ_PLAYING);  // packet, still, hang in one step
    EXPECT_EQ(dec.next.id, ROQ_QUAD_VQ);
    EXPECT_EQ(ROQ_Step(&dec), ROQ_EOF);      // the last chunk, then the end
    EXPECT_EQ(dec.numQuads, 1);

    // A packet whose counted chunk is cut by the file's end decodes nothing of it.
    auto cut = RoqBuilder().Info(16, 16).Chunk(ROQ_PACKET, {}, 1).Chunk(ROQ_QUAD_VQ, {0, 0}, 0, 600).bytes;
    EXPECT_TRUE(DecodeAll(cut).frames.empty());
}

TEST(RoqDecoder, MonoQueuesEachValueOnceAndStereoAlternates) {
    // DPCM: i*i, negative from 128.
    auto file = RoqBuilder().Chunk(ROQ_SOUND_MONO, {1, 2, 128 + 3}, 100)
                    .Chunk(ROQ_SOUND_STEREO, {1, 2, 128 + 1, 128 + 2}, 0x0102).bytes;
    Decoded d = DecodeAll(file);
    EXPECT_EQ(d.audio.channels, (std::vector<int>{1, 2}));
    EXPECT_EQ(d.audio.samples, (std::vector<int16_t>{101, 105, 96, 256 + 1, 512 + 4, 256, 512}));

    // Silent decodes no audio.
    MemoryFile mf{file};
    roqDecoder_t dec;
    SampleLog log;
    dec.samples = SampleLog::Take;
    dec.samplesCtx = &log;
    dec.silent = true;
    ASSERT_TRUE(ROQ_Open(&dec, MemoryFile::Read, &mf));
    while (ROQ_Step(&dec) == ROQ_PLAYING) {
    }
    EXPECT_TRUE(log.samples.empty());
}

TEST(RoqDecoder, DrawSizeAndResampling) {
    int w, h;
    EXPECT_FALSE(ROQ_DrawSize(512, 512, false, &w, &h));
    EXPECT_EQ(w, 512);
    EXPECT_FALSE(ROQ_DrawSize(256, 256, true, &w, &h));
    EXPECT_TRUE(ROQ_DrawSize(256, 128, true, &w, &h));
    EXPECT_EQ(h, 128);
    EXPECT_FALSE(ROQ_DrawSize(512, 512, true, &w, &h));
    EXPECT_EQ(w, 256);

    std::vector<uint32_t> out(256 * 256);
    // 512 x 512 averages 2x2 blocks (per byte).
    std::vector<uint32_t> big(512 * 512);
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) big[y * 512 + x] = (uint32_t)((x & 1) * 100 + (y & 1) * 20) | 0xff000000u;
    ROQ_Resample256(big.data(), 512, 512, 512, out.data());
    EXPECT_EQ(out[0], 60u | 0xff000000u);
    // 512 x 256 averages horizontal pairs.
    ROQ_Resample256(big.data(), 512, 256, 512, out.data());
    EXPECT_EQ(out[0], 50u | 0xff000000u);
    // Under 256 a side stretches: 64 x 32 -> each pixel 4 wide, 8 high.
    std::vector<uint32_t> small(64 * 32);
    for (int i = 0; i < 64 * 32; i++) small[i] = (uint32_t)i;
    ROQ_Resample256(small.data(), 64, 32, 64, out.data());
    EXPECT_EQ(out[3], 0u);
    EXPECT_EQ(out[4], 1u);
    EXPECT_EQ(out[255 * 256 + 255], (uint32_t)(31 * 64 + 63));
    EXPECT_EQ(out[8 * 256], 64u);
}

}  // namespace
