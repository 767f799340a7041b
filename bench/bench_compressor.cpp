// LZO1X compression and decompression of 1 MB inputs: ours against
// liblzo2's lzo1x_1_compress and lzo1x_decompress_safe, side by side.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstring>
#include <vector>

#include "core/compressor.h"
#include "core/random.h"
#include "bench_ratio.h"

namespace {

typedef std::vector<unsigned char> Bytes;
const size_t kSize = 1 << 20;

const Bytes &Input(int kind) {
    static Bytes text, random;
    if (text.empty()) {
        static const char *words[] = {"seta ", "com_maxfps ", "\"85\"\n", "bind ", "mouse1 ", "+attack\n",
                                      "map ", "obj/team1 ", "the quick brown fox "};
        Rand_Seed(7);
        while (text.size() < kSize) {
            const char *w = words[Rand_Next() % 9];
            text.insert(text.end(), w, w + strlen(w));
        }
        text.resize(kSize);
        random.resize(kSize);
        for (auto &b : random) b = (unsigned char)Rand_Next();
    }
    return kind == 0 ? text : random;
}

Bytes LzoPacked(const Bytes &in) {
    static std::vector<unsigned char> wrk(LZO1X_1_MEM_COMPRESS);
    Bytes out(in.size() + in.size() / 16 + 67);
    lzo_uint len = 0;
    lzo1x_1_compress(in.data(), in.size(), out.data(), &len, wrk.data());
    out.resize(len);
    return out;
}

void BM_CompressOurs(benchmark::State &state) {
    const Bytes &in = Input((int)state.range(0));
    Bytes out(in.size() + in.size() / 16 + 67);
    size_t len = 0;
    for (auto _ : state) {
        g_lz77.Compress(in.data(), in.size(), out.data(), &len);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.counters["ratio"] = (double)len / (double)in.size();
}

void BM_CompressLiblzo(benchmark::State &state) {
    lzo_init();
    const Bytes &in = Input((int)state.range(0));
    Bytes out(in.size() + in.size() / 16 + 67);
    std::vector<unsigned char> wrk(LZO1X_1_MEM_COMPRESS);
    lzo_uint len = 0;
    for (auto _ : state) {
        lzo1x_1_compress(in.data(), in.size(), out.data(), &len, wrk.data());
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.counters["ratio"] = (double)len / (double)in.size();
}

void BM_DecompressOurs(benchmark::State &state) {
    lzo_init();
    const Bytes &in = Input((int)state.range(0));
    Bytes packed = LzoPacked(in);
    Bytes out(in.size());
    for (auto _ : state) {
        size_t len = out.size();
        g_lz77.Decompress(packed.data(), packed.size(), out.data(), &len);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_DecompressLiblzo(benchmark::State &state) {
    lzo_init();
    const Bytes &in = Input((int)state.range(0));
    Bytes packed = LzoPacked(in);
    Bytes out(in.size());
    for (auto _ : state) {
        lzo_uint len = out.size();
        lzo1x_decompress_safe(packed.data(), packed.size(), out.data(), &len, nullptr);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

}  // namespace

// Argument 0: text-like input, 1: random input.
BENCHMARK(BM_CompressLiblzo)->Arg(0)->Arg(1);
BENCHMARK(BM_CompressOurs)->Arg(0)->Arg(1);
BENCHMARK(BM_DecompressLiblzo)->Arg(0)->Arg(1);
BENCHMARK(BM_DecompressOurs)->Arg(0)->Arg(1);

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv,
                             {{"BM_CompressOurs/0", "BM_CompressLiblzo/0"},
                              {"BM_CompressOurs/1", "BM_CompressLiblzo/1"},
                              {"BM_DecompressOurs/0", "BM_DecompressLiblzo/0"},
                              {"BM_DecompressOurs/1", "BM_DecompressLiblzo/1"}});
}
