// RoQ decoding beside libavcodec's: a 512 x 512 file of 30 frames made by
// ffmpeg's encoder and played ten times over, decoded whole from memory by
// our decoder and by libavcodec's RoQ decoder in this process (fed the
// codebook and picture chunks of each frame as one packet, as ffmpeg's
// demuxer does), in the same run; `ffmpeg -benchmark` (whose start-up
// flatters us) is shown for information. And the colour conversion of
// codebook pixels beside a plain loop of three table lookups, the least any
// table-driven conversion could cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench_ratio.h"
#include "client/cl_cin_roq.h"

namespace {

constexpr int ENCODED = 30;  // ffmpeg encodes these at a few frames a second
constexpr int PASSES = 10;  // so they are played over again, chunks and all
constexpr int FRAMES = ENCODED * PASSES;

struct Fixture {
    std::string dir, path;
    std::vector<uint8_t> bytes;
};

const Fixture &File() {
    static Fixture f = [] {
        Fixture f;
        char tmpl[] = "/tmp/bench_roq.XXXXXX";
        f.dir = mkdtemp(tmpl);
        f.path = f.dir + "/t.roq";
        std::string cmd = "/usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=512x512:rate=30 -frames:v " +
                          std::to_string(ENCODED) + " -c:v roqvideo -an '" + f.path + "'";
        if (system(cmd.c_str()) != 0) return f;
        FILE *in = fopen(f.path.c_str(), "rb");
        if (!in) return f;
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0) f.bytes.insert(f.bytes.end(), buf, buf + n);
        fclose(in);
        // The chunks behind the quad information again and again: the
        // first frame is all codebook, so each pass decodes as the first.
        if (f.bytes.size() < 16) return f;
        size_t tail = 16 + (f.bytes[10] | f.bytes[11] << 8 | f.bytes[12] << 16);
        if (tail > f.bytes.size()) return f;
        std::vector<uint8_t> chunks(f.bytes.begin() + (long)tail, f.bytes.end());
        for (int i = 1; i < PASSES; i++) f.bytes.insert(f.bytes.end(), chunks.begin(), chunks.end());
        FILE *out = fopen(f.path.c_str(), "wb");
        if (!out || fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) f.bytes.clear();
        if (out) fclose(out);
        return f;
    }();
    return f;
}

struct Memory {
    const std::vector<uint8_t> *bytes;
    size_t pos;
};

int ReadMemory(void *ctx, uint8_t *dst, int len) {
    Memory *m = static_cast<Memory *>(ctx);
    size_t n = std::min((size_t)len, m->bytes->size() - m->pos);
    memcpy(dst, m->bytes->data() + m->pos, n);
    m->pos += n;
    return (int)n;
}

void BM_RoqDecode(benchmark::State &state) {
    const Fixture &f = File();
    if (f.bytes.empty()) {
        state.SkipWithError("ffmpeg made no RoQ file");
        return;
    }
    int frames = 0;
    for (auto _ : state) {
        auto dec = std::make_unique<roqDecoder_t>();
        Memory m{&f.bytes, 0};
        ROQ_Open(dec.get(), ReadMemory, &m);
        while (ROQ_Step(dec.get()) != ROQ_EOF) {
        }
        frames = dec->numQuads;
        benchmark::DoNotOptimize(ROQ_Frame(dec.get()));
    }
    if (frames != FRAMES) state.SkipWithError("the decoder did not reach every frame");
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsIterationInvariantRate);
}

// The file's frames as libavcodec wants them: each picture chunk with the
// codebook chunk before it, headers and all, in one packet.
const std::vector<std::vector<uint8_t>> &Packets() {
    static std::vector<std::vector<uint8_t>> packets = [] {
        std::vector<std::vector<uint8_t>> out;
        const std::vector<uint8_t> &b = File().bytes;
        std::vector<uint8_t> pending;
        for (size_t at = 8; at + 8 <= b.size();) {
            const int id = b[at] | b[at + 1] << 8;
            const size_t size = b[at + 2] | b[at + 3] << 8 | b[at + 4] << 16 | (size_t)b[at + 5] << 24;
            if (at + 8 + size > b.size()) break;
            if (id == 0x1002) pending.assign(b.begin() + (long)at, b.begin() + (long)(at + 8 + size));
            if (id == 0x1011) {
                pending.insert(pending.end(), b.begin() + (long)at, b.begin() + (long)(at + 8 + size));
                out.push_back(pending);
                pending.clear();
            }
            at += 8 + size;
        }
        return out;
    }();
    return packets;
}

void BM_LibavcodecDecode(benchmark::State &state) {
    const auto &packets = Packets();
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_ROQ);
    if (!codec || packets.empty()) {
        state.SkipWithError("no RoQ decoder in libavcodec, or no frames");
        return;
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int frames = 0;
    for (auto _ : state) {
        AVCodecContext *ctx = avcodec_alloc_context3(codec);
        ctx->width = ctx->height = 512;
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            state.SkipWithError("libavcodec would not open its RoQ decoder");
            avcodec_free_context(&ctx);
            break;
        }
        frames = 0;
        for (const auto &p : packets) {
            pkt->data = const_cast<uint8_t *>(p.data());
            pkt->size = (int)p.size();
            if (avcodec_send_packet(ctx, pkt) < 0) break;
            while (avcodec_receive_frame(ctx, frame) == 0) frames++;
        }
        benchmark::DoNotOptimize(frame->data[0]);
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    if (frames != FRAMES) state.SkipWithError("libavcodec did not decode every frame");
    state.counters["fps"] = benchmark::Counter((double)frames, benchmark::Counter::kIsIterationInvariantRate);
}

// ffmpeg's own real time for the decode, start-up included, read from its
// "-benchmark" line.
void BM_FfmpegDecode(benchmark::State &state) {
    const Fixture &f = File();
    if (f.bytes.empty()) {
        state.SkipWithError("ffmpeg made no RoQ file");
        return;
    }
    std::string cmd =
        "/usr/bin/ffmpeg -nostdin -hide_banner -nostats -benchmark -threads 1 -i '" + f.path + "' -f null - 2>&1";
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        char line[512];
        double rtime = -1;
        while (p && fgets(line, sizeof line, p)) {
            const char *r = strstr(line, "rtime=");
            if (r) rtime = atof(r + 6);
        }
        if (p) pclose(p);
        if (rtime <= 0) {
            state.SkipWithError("no -benchmark line from ffmpeg");
            return;
        }
        state.SetIterationTime(rtime);
    }
    state.counters["fps"] = benchmark::Counter((double)FRAMES, benchmark::Counter::kIsIterationInvariantRate);
}

/* ---------------------------------------------------- colour conversion */

constexpr int PIXELS = 1 << 16;

struct Yuv {
    std::vector<uint8_t> y, u, v;
    Yuv() : y(PIXELS), u(PIXELS), v(PIXELS) {
        uint32_t s = 12345;
        for (int i = 0; i < PIXELS; i++) {
            s = s * 1103515245 + 12345;
            y[i] = (uint8_t)(s >> 8), u[i] = (uint8_t)(s >> 16), v[i] = (uint8_t)(s >> 24);
        }
    }
};

const Yuv &Input() {
    static Yuv in;
    return in;
}

void BM_RoqColour(benchmark::State &state) {
    const Yuv &in = Input();
    std::vector<uint32_t> out(PIXELS);
    for (auto _ : state) {
        for (int i = 0; i < PIXELS; i++) out[i] = ROQ_YuvToRgba(in.y[i], in.u[i], in.v[i]);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ThreeTableLookup(benchmark::State &state) {
    const Yuv &in = Input();
    std::vector<uint32_t> out(PIXELS);
    uint32_t ty[256], tu[256], tv[256];
    for (int c = 0; c < 256; c++) ty[c] = c * 0x010101u, tu[c] = (uint32_t)c << 16, tv[c] = 0xFF000000u | c;
    for (auto _ : state) {
        for (int i = 0; i < PIXELS; i++) out[i] = ty[in.y[i]] + tu[in.u[i]] + tv[in.v[i]];
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_RoqDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavcodecDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDecode)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoqColour);
BENCHMARK(BM_ThreeTableLookup);

}  // namespace

int main(int argc, char **argv) {
    using tw::Goal;
    int missed = tw::RunWithGoals(
        argc, argv,
        {{"decoding 300 frames of a 512x512 RoQ file vs libavcodec's RoQ decoder in this process", Goal::RATIO,
          "BM_RoqDecode", "BM_LibavcodecDecode", 1.5},
         {"decoding 300 frames of a 512x512 RoQ file vs ffmpeg -benchmark (its start-up flatters us)",
          Goal::INFO, "BM_RoqDecode", "BM_FfmpegDecode/iterations:5/manual_time", 0},
         {"RoQ colour conversion of 65536 pixels vs a plain three-table lookup loop", Goal::RATIO, "BM_RoqColour",
          "BM_ThreeTableLookup", 1.5}});
    std::string dir = File().dir;
    if (!dir.empty()) system(("rm -rf '" + dir + "'").c_str());
    return missed;
}
