// The RoQ video decoder: chunk stream, codebooks, the quad tree with motion,
// the colour tables and DPCM audio.
//
// It holds no client state: bytes come in through a read callback, frames
// go out as RGBA buffers the caller reads, samples go out through a sink.
// The cinematic player sits on top and owns files, clocks and drawing.
// RoQ files arrive in downloaded archives, so nothing in them is trusted:
// every size is checked against what was actually read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

/* ------------------------------------------------------------- chunks */

enum {
    ROQ_FILE_ID = 0x1084,
    ROQ_QUAD_INFO = 0x1001,
    ROQ_QUAD_CODEBOOK = 0x1002,
    ROQ_QUAD_VQ = 0x1011,
    ROQ_QUAD_JPEG = 0x1012,
    ROQ_QUAD_HANG = 0x1013,
    ROQ_SOUND_MONO = 0x1020,
    ROQ_SOUND_STEREO = 0x1021,
    ROQ_PACKET = 0x1030,
};

constexpr int ROQ_MAX_CHUNK = 65536;  // largest chunk body accepted
constexpr int ROQ_MAX_SIDE = 2048;    // largest frame side accepted
constexpr int ROQ_SAMPLE_RATE = 22050;

struct roqChunk_t {
    int32_t id = 0;
    int32_t size = 0;  // 24 bits
    int32_t arg = 0;   // 16 bits
};

enum roqStatus_t { ROQ_PLAYING = 1, ROQ_EOF = 2 };

// Returns the number of bytes placed in dst (short at the file's end).
typedef int (*roqRead_t)(void *ctx, uint8_t *dst, int len);

// Decoded audio: count frames of 16-bit samples, interleaved by channels.
typedef void (*roqSamples_t)(void *ctx, int count, int rate, int channels, const int16_t *data);

/* ------------------------------------------------------------- decoder */

struct roqDecoder_t {
    roqRead_t read = nullptr;
    void *readCtx = nullptr;
    roqSamples_t samples = nullptr;
    void *samplesCtx = nullptr;
    bool silent = false;

    int32_t fps = 30;        // from the header, 0 read as 30
    roqChunk_t next;         // header of the chunk the next step decodes
    int32_t status = ROQ_EOF;
    int32_t numQuads = -1;   // frames decoded; -1 before the quad information

    int32_t xsize = 0, ysize = 0;    // frame size
    int32_t stride = 0;              // pixels per buffer row (whole blocks)
    int32_t rows = 0;                // buffer rows (whole blocks)
    std::vector<uint32_t> frames[2]; // RGBA pixels, by frame parity
    int32_t current = 0;             // buffer of the last decoded frame

    uint32_t cells2[256][4];   // 2x2 cells, RGBA pixels in reading order
    uint32_t cells4[256][16];  // 4x4 cells built of 2x2 cells

    std::vector<uint8_t> chunk;        // one chunk body plus the next header
    std::vector<int16_t> audio;        // one chunk of decoded samples
};

// The colour terms of each byte value, worked out when the engine is built.
struct roqColourTables_t {
    int32_t yy[256];  // luma term
    int32_t vr[256];  // red from V
    int32_t ug[256];  // green from U
    int32_t vg[256];  // green from V
    int32_t ub[256];  // blue from U
};

constexpr roqColourTables_t ROQ_MakeColourTables() {
    roqColourTables_t t{};
    for (int c = 0; c < 256; c++) {
        const double d = 2.0 * c - 255.0;
        t.yy[c] = c * 64 + (c >> 2);
        t.vr[c] = (int32_t)(d * 45.364 + 32);
        t.ug[c] = (int32_t)(-11.51248 * d);
        t.vg[c] = (int32_t)(32 - d * 23.35248);
        t.ub[c] = (int32_t)(d * 57.204 + 32);
    }
    return t;
}

inline constexpr roqColourTables_t roqColour = ROQ_MakeColourTables();

// The same terms laid out as four 16-bit lanes (R, G, B, A) per byte value,
// so one pixel is three lane-wise adds, an arithmetic shift and one
// saturating pack, which clamps each channel to 0..255 on its own. No lane
// sum leaves 16 bits (the widest, blue, spans -14555..31002). The alpha lane
// of the luma table shifts down to 255.
struct roqColourLanes_t {
    alignas(16) int16_t y[256][4];  // luma in R, G and B
    alignas(16) int16_t u[256][4];  // green and blue from U
    alignas(16) int16_t v[256][4];  // red and green from V
};

constexpr roqColourLanes_t ROQ_MakeColourLanes(const roqColourTables_t &t) {
    roqColourLanes_t l{};
    for (int c = 0; c < 256; c++) {
        const int16_t yy = (int16_t)t.yy[c];
        l.y[c][0] = l.y[c][1] = l.y[c][2] = yy;
        l.y[c][3] = 255 << 6;
        l.u[c][1] = (int16_t)t.ug[c];
        l.u[c][2] = (int16_t)t.ub[c];
        l.v[c][0] = (int16_t)t.vr[c];
        l.v[c][1] = (int16_t)t.vg[c];
    }
    return l;
}

inline constexpr roqColourLanes_t roqColourLanes = ROQ_MakeColourLanes(roqColour);

inline __m128i ROQ_Lanes(const int16_t (&lanes)[4]) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lanes));
}

// Colour of one luma byte with the chroma pair of its cell: bytes R, G, B,
// 255. Inline and without branches: codebooks convert thousands a frame,
// in colours too varied for branches to be foreseen.
inline uint32_t ROQ_YuvToRgba(int y, int u, int v) {
    __m128i s = _mm_add_epi16(ROQ_Lanes(roqColourLanes.y[y]), ROQ_Lanes(roqColourLanes.u[u]));
    s = _mm_srai_epi16(_mm_add_epi16(s, ROQ_Lanes(roqColourLanes.v[v])), 6);
    return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(s, s));
}

// A codebook's 2x2 cell (four luma bytes, then U and V) as its four pixels
// in reading order: the chroma pair is summed once and the four pixels are
// packed and stored together. The same bytes as four ROQ_YuvToRgba calls.
inline void ROQ_CellToRgba(const uint8_t cell[6], uint32_t out[4]) {
    const __m128i uv = _mm_add_epi16(ROQ_Lanes(roqColourLanes.u[cell[4]]), ROQ_Lanes(roqColourLanes.v[cell[5]]));
    const __m128i chroma = _mm_unpacklo_epi64(uv, uv);
    const __m128i top = _mm_unpacklo_epi64(ROQ_Lanes(roqColourLanes.y[cell[0]]), ROQ_Lanes(roqColourLanes.y[cell[1]]));
    const __m128i bottom =
        _mm_unpacklo_epi64(ROQ_Lanes(roqColourLanes.y[cell[2]]), ROQ_Lanes(roqColourLanes.y[cell[3]]));
    const __m128i a = _mm_srai_epi16(_mm_add_epi16(top, chroma), 6);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(bottom, chroma), 6);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
}

// Reads the 16-byte file header. False (status end of file) when the id is
// not a RoQ file's or the first chunk cannot be a chunk.
bool ROQ_Open(roqDecoder_t *dec, roqRead_t read, void *readCtx);

// Decodes the next chunk (and the chunks a packet counts). Returns the status.
int ROQ_Step(roqDecoder_t *dec);

// The last decoded frame, stride pixels a row, or null before the first.
const uint32_t *ROQ_Frame(const roqDecoder_t *dec);

// Sizes the frame as a draw of at most 256 a side (small-texture hardware)
// would: true when the draw is not 256 x 256 and so only approximates.
bool ROQ_DrawSize(int xsize, int ysize, bool limit256, int *drawWidth, int *drawHeight);

// Resamples a frame into 256 x 256 RGBA: 512 x 512 averages 2x2 blocks,
// 512 x 256 horizontal pairs, any other size picks pixels at a fractional step.
void ROQ_Resample256(const uint32_t *frame, int xsize, int ysize, int stride, uint32_t *out);
