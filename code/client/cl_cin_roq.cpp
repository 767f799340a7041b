// The RoQ video decoder (see cl_cin_roq.h): one record per open file, the
// colour and DPCM tables shared and built once.
//
// Frames alternate between two buffers by parity, as the encoder assumes: a
// block left alone keeps the picture of two frames back, and motion copies
// from the other buffer (the frame before). Buffers are sized in whole
// 16x16 blocks so a frame side that is no multiple of 16 stays inside them.
#include "client/cl_cin_roq.h"

#include <algorithm>
#include <cstring>

#include "core/common.h"

static struct {
    bool built = false;
    int16_t dpcm[256];    // i*i, negated at 128 + i
} roq;

/* ------------------------------------------------------------- tables */

static void BuildTables() {
    if (roq.built) return;
    for (int i = 0; i < 128; i++) {
        roq.dpcm[i] = (int16_t)(i * i);
        roq.dpcm[128 + i] = (int16_t)(-(i * i));
    }
    roq.built = true;
}

/* ------------------------------------------------------------- chunk headers */

static roqChunk_t ParseChunk(const uint8_t *p) {
    roqChunk_t c;
    c.id = p[0] | (p[1] << 8);
    c.size = p[2] | (p[3] << 8) | (p[4] << 16);
    c.arg = p[6] | (p[7] << 8);
    return c;
}

// Every header, the file header's first one included, is held to the
// largest chunk; a nested file id means the stream is broken.
static bool ChunkAcceptable(const roqChunk_t &c) { return c.size <= ROQ_MAX_CHUNK && c.id != ROQ_FILE_ID; }

bool ROQ_Open(roqDecoder_t *dec, roqRead_t read, void *readCtx) {
    BuildTables();
    dec->read = read;
    dec->readCtx = readCtx;
    dec->status = ROQ_EOF;
    dec->numQuads = -1;
    dec->xsize = dec->ysize = dec->stride = dec->rows = 0;
    dec->frames[0].clear();
    dec->frames[1].clear();
    dec->current = 0;
    memset(dec->cells2, 0, sizeof(dec->cells2));
    memset(dec->cells4, 0, sizeof(dec->cells4));
    dec->chunk.assign(ROQ_MAX_CHUNK + 8, 0);

    uint8_t header[16];
    if (read(readCtx, header, 16) != 16) return false;
    if ((header[0] | (header[1] << 8)) != ROQ_FILE_ID) return false;
    dec->fps = header[6] | (header[7] << 8);
    if (dec->fps == 0) dec->fps = 30;
    dec->next = ParseChunk(header + 8);
    if (!ChunkAcceptable(dec->next)) return false;
    dec->status = ROQ_PLAYING;
    return true;
}

/* ------------------------------------------------------------- quad information */

static bool QuadInfo(roqDecoder_t *dec, const uint8_t *data, int size) {
    if (dec->numQuads > 0) return true;  // only before the first frame
    if (size < 4) return false;
    int xsize = data[0] | (data[1] << 8);
    int ysize = data[2] | (data[3] << 8);
    if (xsize <= 0 || ysize <= 0 || xsize > ROQ_MAX_SIDE || ysize > ROQ_MAX_SIDE) return false;
    dec->xsize = xsize;
    dec->ysize = ysize;
    dec->stride = (xsize + 15) & ~15;
    dec->rows = (ysize + 15) & ~15;
    for (auto &f : dec->frames) f.assign((size_t)dec->stride * dec->rows, 0);
    dec->current = 0;
    dec->numQuads = 0;
    return true;
}

/* ------------------------------------------------------------- codebook */

static void Codebook(roqDecoder_t *dec, const uint8_t *data, int size, int arg) {
    int count2 = (arg >> 8) & 0xff;
    int count4 = arg & 0xff;
    if (arg == 0) count2 = count4 = 256;
    else if (count2 == 0) count2 = 256;
    const uint8_t *end = data + size;
    for (int i = 0; i < count2 && end - data >= 6; i++, data += 6) ROQ_CellToRgba(data, dec->cells2[i]);
    for (int i = 0; i < count4 && end - data >= 4; i++, data += 4) {
        // Quadrant q of the 4x4 cell holds 2x2 cell data[q].
        for (int q = 0; q < 4; q++) {
            const uint32_t *cell = dec->cells2[data[q]];
            int ox = (q & 1) * 2, oy = (q >> 1) * 2;
            for (int k = 0; k < 4; k++) dec->cells4[i][(oy + (k >> 1)) * 4 + ox + (k & 1)] = cell[k];
        }
    }
}

/* ------------------------------------------------------------- quad tree */

namespace {

// The code and data cursor of one video chunk, bounded by the chunk.
struct QuadReader {
    const uint8_t *p, *end;
    uint32_t word = 0;
    int left = 0;  // codes left in word
    bool Code(int *code) {
        if (!left) {
            if (end - p < 2) return false;
            word = p[0] | (p[1] << 8);
            p += 2;
            left = 8;
        }
        left--;
        *code = (word >> (left * 2)) & 3;
        return true;
    }
    bool Byte(int *b) {
        if (p >= end) return false;
        *b = *p++;
        return true;
    }
};

struct FrameTarget {
    uint32_t *dst;
    const uint32_t *src;
    int stride, xsize, ysize;
    int mx, my;  // motion offsets of the chunk's argument
    bool doubled;
};

}  // namespace

static void Motion(const FrameTarget &t, int x, int y, int size, int m) {
    int dx = 8 - (m >> 4) - t.mx;
    int dy = 8 - (m & 15) - t.my;
    if (t.doubled) {
        dx *= 2;
        dy *= 2;
    }
    int sx = x + dx, sy = y + dy;
    if (sx < 0 || sy < 0 || sx > t.xsize - size || sy > t.ysize - size) return;  // source leaves the frame
    for (int row = 0; row < size; row++)
        memcpy(t.dst + (size_t)(y + row) * t.stride + x, t.src + (size_t)(sy + row) * t.stride + sx, size * 4);
}

static void Cell2(const FrameTarget &t, int x, int y, const uint32_t *cell) {
    uint32_t *d = t.dst + (size_t)y * t.stride + x;
    d[0] = cell[0];
    d[1] = cell[1];
    d[t.stride] = cell[2];
    d[t.stride + 1] = cell[3];
}

static void Cell4(const FrameTarget &t, int x, int y, const uint32_t *cell) {
    for (int row = 0; row < 4; row++) memcpy(t.dst + (size_t)(y + row) * t.stride + x, cell + row * 4, 16);
}

static void Cell4Doubled(const FrameTarget &t, int x, int y, const uint32_t *cell) {
    for (int row = 0; row < 8; row++) {
        uint32_t *d = t.dst + (size_t)(y + row) * t.stride + x;
        const uint32_t *s = cell + (row >> 1) * 4;
        for (int col = 0; col < 8; col++) d[col] = s[col >> 1];
    }
}

// One 4x4 block; false when the chunk ran out.
static bool Block4(roqDecoder_t *dec, QuadReader &in, const FrameTarget &t, int x, int y) {
    int code, b;
    if (!in.Code(&code)) return false;
    switch (code) {
    case 0: return true;
    case 1:
        if (!in.Byte(&b)) return false;
        Motion(t, x, y, 4, b);
        return true;
    case 2:
        if (!in.Byte(&b)) return false;
        Cell4(t, x, y, dec->cells4[b]);
        return true;
    default:
        for (int q = 0; q < 4; q++) {
            if (!in.Byte(&b)) return false;
            Cell2(t, x + (q & 1) * 2, y + (q >> 1) * 2, dec->cells2[b]);
        }
        return true;
    }
}

static bool Block8(roqDecoder_t *dec, QuadReader &in, const FrameTarget &t, int x, int y) {
    int code, b;
    if (!in.Code(&code)) return false;
    switch (code) {
    case 0: return true;
    case 1:
        if (!in.Byte(&b)) return false;
        Motion(t, x, y, 8, b);
        return true;
    case 2:
        if (!in.Byte(&b)) return false;
        Cell4Doubled(t, x, y, dec->cells4[b]);
        return true;
    default:
        for (int q = 0; q < 4; q++)
            if (!Block4(dec, in, t, x + (q & 1) * 4, y + (q >> 1) * 4)) return false;
        return true;
    }
}

static void VideoFrame(roqDecoder_t *dec, const uint8_t *data, int size, int arg) {
    if (dec->numQuads < 0) return;  // no frame size yet
    int target = dec->numQuads & 1;
    FrameTarget t;
    t.dst = dec->frames[target].data();
    t.src = dec->frames[target ^ 1].data();
    t.stride = dec->stride;
    t.xsize = dec->xsize;
    t.ysize = dec->ysize;
    t.mx = (int8_t)(arg >> 8);
    t.my = (int8_t)(arg & 0xff);
    t.doubled = dec->xsize == 4 * dec->ysize;

    QuadReader in{data, data + size};
    bool more = true;
    for (int y = 0; y < dec->ysize && more; y += 16)
        for (int x = 0; x < dec->xsize && more; x += 16)
            for (int q = 0; q < 4 && more; q++) more = Block8(dec, in, t, x + (q & 1) * 8, y + (q >> 1) * 8);

    if (dec->numQuads == 0) dec->frames[target ^ 1] = dec->frames[target];
    dec->current = target;
    dec->numQuads++;
}

const uint32_t *ROQ_Frame(const roqDecoder_t *dec) {
    if (dec->numQuads <= 0) return nullptr;
    return dec->frames[dec->current].data();
}

/* ------------------------------------------------------------- audio */

// Mono values go out once each, as one channel: the count is the chunk's.
static void Audio(roqDecoder_t *dec, const uint8_t *data, int size, int arg, bool stereo) {
    if (dec->silent || !dec->samples || size <= 0) return;
    dec->audio.resize(size);
    if (stereo) {
        int16_t left = (int16_t)(arg & 0xff00), right = (int16_t)((arg & 0xff) << 8);
        int count = size / 2;
        for (int i = 0; i < count; i++) {
            left = (int16_t)(left + roq.dpcm[data[2 * i]]);
            right = (int16_t)(right + roq.dpcm[data[2 * i + 1]]);
            dec->audio[2 * i] = left;
            dec->audio[2 * i + 1] = right;
        }
        if (count) dec->samples(dec->samplesCtx, count, ROQ_SAMPLE_RATE, 2, dec->audio.data());
    } else {
        int16_t value = (int16_t)arg;
        for (int i = 0; i < size; i++) {
            value = (int16_t)(value + roq.dpcm[data[i]]);
            dec->audio[i] = value;
        }
        dec->samples(dec->samplesCtx, size, ROQ_SAMPLE_RATE, 1, dec->audio.data());
    }
}

/* ------------------------------------------------------------- stepping */

// Reads and handles the chunk whose header is dec->next, then takes the
// following header from behind it. Returns the packet count of a packet
// chunk (0 otherwise); sets end of file on any fault.
static int DecodeChunk(roqDecoder_t *dec) {
    roqChunk_t c = dec->next;
    // Hang and packet chunks carry no body.
    int body = (c.id == ROQ_QUAD_HANG || c.id == ROQ_PACKET) ? 0 : c.size;
    int got = dec->read(dec->readCtx, dec->chunk.data(), body + 8);
    if (got < body) {  // the file ends inside the chunk
        dec->status = ROQ_EOF;
        return 0;
    }
    const uint8_t *data = dec->chunk.data();
    int packets = 0;
    switch (c.id) {
    case ROQ_QUAD_INFO:
        if (!QuadInfo(dec, data, body)) dec->status = ROQ_EOF;
        break;
    case ROQ_QUAD_CODEBOOK: Codebook(dec, data, body, c.arg); break;
    case ROQ_QUAD_VQ: VideoFrame(dec, data, body, c.arg); break;
    case ROQ_QUAD_JPEG:
    case ROQ_QUAD_HANG: break;
    case ROQ_SOUND_MONO: Audio(dec, data, body, c.arg, false); break;
    case ROQ_SOUND_STEREO: Audio(dec, data, body, c.arg, true); break;
    case ROQ_PACKET: packets = c.arg; break;
    default: dec->status = ROQ_EOF; break;
    }
    if (dec->status != ROQ_PLAYING) return 0;
    if (got < body + 8) {  // last chunk of the file
        dec->status = ROQ_EOF;
        return 0;
    }
    dec->next = ParseChunk(data + body);
    if (!ChunkAcceptable(dec->next)) {
        Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
        dec->status = ROQ_EOF;
        return 0;
    }
    return packets;
}

int ROQ_Step(roqDecoder_t *dec) {
    if (dec->status != ROQ_PLAYING) return dec->status;
    // A packet's chunks are each read in full before they are decoded.
    int packets = DecodeChunk(dec);
    while (packets-- > 0 && dec->status == ROQ_PLAYING) DecodeChunk(dec);
    return dec->status;
}

/* ------------------------------------------------------------- drawing help */

bool ROQ_DrawSize(int xsize, int ysize, bool limit256, int *drawWidth, int *drawHeight) {
    *drawWidth = xsize;
    *drawHeight = ysize;
    if (!limit256) return false;
    if (*drawWidth > 256) *drawWidth = 256;
    if (*drawHeight > 256) *drawHeight = 256;
    return *drawWidth != 256 || *drawHeight != 256;
}

static uint32_t Average(uint32_t a, uint32_t b) {
    uint8_t pa[4], pb[4], out[4];
    memcpy(pa, &a, 4);
    memcpy(pb, &b, 4);
    for (int k = 0; k < 4; k++) out[k] = (uint8_t)((pa[k] + pb[k]) >> 1);
    uint32_t r;
    memcpy(&r, out, 4);
    return r;
}

static uint32_t Average4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint8_t p[4][4], out[4];
    memcpy(p[0], &a, 4);
    memcpy(p[1], &b, 4);
    memcpy(p[2], &c, 4);
    memcpy(p[3], &d, 4);
    for (int k = 0; k < 4; k++) out[k] = (uint8_t)((p[0][k] + p[1][k] + p[2][k] + p[3][k]) >> 2);
    uint32_t r;
    memcpy(&r, out, 4);
    return r;
}

void ROQ_Resample256(const uint32_t *frame, int xsize, int ysize, int stride, uint32_t *out) {
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            uint32_t *o = out + y * 256 + x;
            if (xsize == 512 && ysize == 512) {
                const uint32_t *s = frame + (size_t)(2 * y) * stride + 2 * x;
                *o = Average4(s[0], s[1], s[stride], s[stride + 1]);
            } else if (xsize == 512 && ysize == 256) {
                const uint32_t *s = frame + (size_t)y * stride + 2 * x;
                *o = Average(s[0], s[1]);
            } else {
                // A fractional step, so frames under 256 a side stretch.
                int sx = x * xsize / 256, sy = y * ysize / 256;
                *o = frame[(size_t)sy * stride + sx];
            }
        }
    }
}
