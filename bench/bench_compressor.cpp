// LZO1X compression and decompression of 1 MB inputs: ours against
// liblzo2's lzo1x_1_compress and lzo1x_decompress_safe, side by side.
//
// Inputs: 0 a text of a few words repeated, 1 random bytes, 2 the engine's
// own sources (real text), 3 a map made by tools/mapgen (real binary data).
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/compressor.h"
#include "core/random.h"
#include "mapgen/mapgen.h"

namespace {

// Runs two LZO1X coders over the same four inputs and compares them pair by pair. Each input is
// made on first use and kept, so both sides of a pair see identical bytes. Both decompressors are
// fed a stream packed by liblzo2, which keeps differences between the compressors out of the
// decompression figures. main joins the results by benchmark name and input number.
typedef std::vector<unsigned char> Bytes;
const size_t kSize = 1 << 20;

// The .cpp and .h files under the source tree's code, tests and tools, in
// name order, until 1 MB.
Bytes SourceText() {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const char *dir : {"code", "tests", "tools", "fuzz"}) {
        fs::path root = fs::path(TW_SOURCE_DIR) / dir;
        if (!fs::exists(root)) continue;
        for (const auto &e : fs::recursive_directory_iterator(root)) {
            std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h")) files.push_back(e.path());
        }
    }
    // Directory iteration has no fixed order, so without the sort the text could differ between
    // machines.
    std::sort(files.begin(), files.end());
    Bytes text;
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        text.insert(text.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.size() >= kSize) break;
    }
    // Cuts off the excess of the last file, or pads with zero bytes if the sources fall short of 1
    // MB.
    text.resize(kSize);
    return text;
}

// The smallest crate hall of at least 1 MB, cut to 1 MB.
Bytes MapFile() {
    // There is no upper limit: the brush count goes 512, 768, 1024 and so on until a map is large
    // enough.
    for (int brushes = 512;; brushes += 256) {
        std::string bytes = mapgen::CrateHall(brushes, 4, true).Serialize();
        if (bytes.size() >= kSize) return Bytes(bytes.begin(), bytes.begin() + kSize);
    }
}

// The returned reference stays valid for the whole process, since the inputs live in a static
// array and a filled one isn't touched again.
const Bytes &Input(int kind) {
    static Bytes inputs[4];
    Bytes &in = inputs[kind];
    if (!in.empty()) return in;
    if (kind == 0) {
        static const char *words[] = {"seta ", "com_maxfps ", "\"85\"\n", "bind ", "mouse1 ", "+attack\n",
                                      "map ", "obj/team1 ", "the quick brown fox "};
        // A fixed seed gives the same text in each run, so results can be compared between runs.
        Rand_Seed(7);
        while (in.size() < kSize) {
            // The divisor must equal the number of words in the table.
            const char *w = words[Rand_Next() % 9];
            in.insert(in.end(), w, w + strlen(w));
        }
        in.resize(kSize);
    } else if (kind == 1) {
        Rand_Seed(8);
        in.resize(kSize);
        for (auto &b : in) b = (unsigned char)Rand_Next();
    } else if (kind == 2) {
        in = SourceText();
    } else {
        in = MapFile();
    }
    return in;
}

// Callers must have run lzo_init first.
Bytes LzoPacked(const Bytes &in) {
    static std::vector<unsigned char> wrk(LZO1X_1_MEM_COMPRESS);
    // Data that won't compress comes out slightly larger, so the buffer allows for the worst case:
    // 1,114,179 bytes for an input of 1,048,576.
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
    // Throughput counts uncompressed bytes, for decompression as well, so the rates compare
    // directly. The ratio counter is packed size over original size, so lower is better.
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
        // Holds the room in the output on entry and the bytes written on return, so it is set
        // again for each pass.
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

// The range runs each benchmark on inputs 0 to 3 and adds the number to its name, as in
// BM_CompressOurs/2. main builds its names the same way, so the two must change together.
BENCHMARK(BM_CompressLiblzo)->DenseRange(0, 3);
BENCHMARK(BM_CompressOurs)->DenseRange(0, 3);
BENCHMARK(BM_DecompressLiblzo)->DenseRange(0, 3);
BENCHMARK(BM_DecompressOurs)->DenseRange(0, 3);

int main(int argc, char **argv) {
    using tw::Goal;
    std::vector<Goal> goals;
    const char *names[] = {"repeated words", "random bytes", "1 MB of the engine's sources", "1 MB generated map"};
    // Real data comes first. The repeated words are only INFO, while the other three inputs are
    // RATIO goals with 1.2.
    for (int kind : {2, 3, 1, 0}) {
        std::string k = std::to_string(kind);
        Goal::Kind g = kind == 0 ? Goal::INFO : Goal::RATIO;
        goals.push_back({std::string("LZO1X compress, ") + names[kind] + ", vs lzo1x_1_compress", g,
                         "BM_CompressOurs/" + k, "BM_CompressLiblzo/" + k, 1.2});
        goals.push_back({std::string("LZO1X decompress, ") + names[kind] + ", vs lzo1x_decompress_safe", g,
                         "BM_DecompressOurs/" + k, "BM_DecompressLiblzo/" + k, 1.2});
    }
    return tw::RunWithGoals(argc, argv, goals);
}
