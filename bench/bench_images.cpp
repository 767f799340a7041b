// Image work of the renderer beside plain baselines: the CPU side of
// R_CreateImage (resample, light scaling, mips) on a 1000 x 700 picture over
// a GL table that does nothing, beside a plain resample-and-mip loop; the
// TGA and JPEG decoders beside memcpy and libjpeg called directly (to RGBA); and how
// many GL calls the state cache lets through for 100,000 stage words.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "ref_harness.h"
#include "renderer/render_local.h"

// Pairs each renderer routine with a baseline that gets the same generated input, so their times
// can be compared within one run. Setup starts the engine core and points the GL table at stubs
// that add to one shared counter, so renderer code runs without a driver; it must come before any
// call into the renderer. Picture, TGAFile, JPEGFile and StageWords build their input from fixed
// seeds or plain formulas, before the timed loops start. The state benchmarks also read the
// counter back as GL calls per word. The main function prints that count once by itself, then
// hands the pairs to the goal runner.
static int glCalls;

// A GL table whose every entry only counts.
template <typename F>
struct Count;
// Matching on the function pointer type gives each stub the exact return type, parameters and
// calling convention of its table entry, so its address can be assigned without a cast.
template <typename R, typename... A>
struct Count<R(APIENTRY *)(A...)> {
    static R APIENTRY Call(A...) {
        glCalls++;
        // Entries that return something yield a zero value; void ones fall off the end.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

static void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    RH_InitCore();
    // Static because the redirect is still active when this function returns, so the buffer has to
    // outlive the call.
    static char sink[4096];
    Com_BeginRedirect(sink, sizeof(sink), [](char *) {});
    RH_FillImports(&ri);
// Only the entry's name is used: its type comes from the table field itself, so the list's return
// type and parameters are ignored.
#define COUNTER(ret, fn, params) glt.fn = Count<decltype(glt.fn)>::Call;
    GL_ENTRY_LIST(COUNTER)
    GL_EXTENSION_LIST(COUNTER)
#undef COUNTER
    R_Register();
    Cvar_Set("r_picmip", "0");
    // No driver is there to report limits, so they are filled in by hand. 2048 is above both sides
    // of the 1000 x 700 picture.
    glConfig.maxTextureSize = 2048;
    glConfig.colorBits = 24;
    R_SetColorMappings();
}

static std::vector<unsigned char> Picture(int w, int h) {
    std::mt19937 gen(3);
    std::vector<unsigned char> p((size_t)w * h * 4);
    for (auto &b : p) b = (unsigned char)gen();
    // Alpha is every fourth byte from offset 3; forcing it to 255 makes the noise fully opaque.
    for (size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    return p;
}

/* ---------------------------------------------------------- uploads */

static void BM_CreateImage(benchmark::State &state) {
    Setup();
    std::vector<unsigned char> pic = Picture(1000, 700);
    for (auto _ : state) {
        // Forget the image made by the previous pass, so neither the image count nor the hash
        // chains grow with the number of iterations.
        tr.numImages = 0;
        memset(tr.hashTable, 0, sizeof(tr.hashTable));
        image_t *image = R_CreateImage("bench", pic.data(), 1000, 700, qtrue, 0, qfalse, 0, 0, 0, GL_REPEAT, GL_REPEAT);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_CreateImage);

// The same steps written plainly: nearest-texel resampling, then a box mip
// chain, with no tables or cache.
static void BM_PlainResampleAndMip(benchmark::State &state) {
    std::vector<unsigned char> pic = Picture(1000, 700);
    std::vector<unsigned char> out(1024 * 512 * 4);
    for (auto _ : state) {
        for (int y = 0; y < 512; y++)
            for (int x = 0; x < 1024; x++)
                memcpy(&out[((size_t)y * 1024 + x) * 4], &pic[((size_t)(y * 700 / 512) * 1000 + x * 1000 / 1024) * 4], 4);
        // Each level is written over the one before it in the same buffer. That works because a
        // destination texel never lies beyond the source texels still to be read. The chain runs
        // from 1024 x 512 down to 2 x 1 and ends at 1 x 1.
        for (int w = 1024, h = 512; w > 1 || h > 1;) {
            int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
            for (int y = 0; y < nh; y++)
                for (int x = 0; x < nw; x++)
                    for (int c = 0; c < 4; c++) {
                        // A side already at 1 has no second texel, so the first is read twice and
                        // the sum still holds four samples. At 2 x 1, y2 is 0 and both rows are
                        // the same.
                        int x2 = w > 1 ? 2 * x + 1 : 0, y2 = h > 1 ? 2 * y + 1 : 0;
                        int sum = out[((size_t)(2 * y) * w + 2 * x) * 4 + c] + out[((size_t)(2 * y) * w + x2) * 4 + c] +
                                  out[((size_t)y2 * w + 2 * x) * 4 + c] + out[((size_t)y2 * w + x2) * 4 + c];
                        out[((size_t)y * nw + x) * 4 + c] = (unsigned char)(sum >> 2);
                    }
            w = nw, h = nh;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainResampleAndMip);

/* ----------------------------------------------------------- decoders */

static std::vector<unsigned char> TGAFile(int w, int h) {
    std::vector<unsigned char> f(18 + (size_t)w * h * 4);
    // An 18-byte header for uncompressed true colour, with sizes stored low byte first: 1024
    // becomes 0 then 4. The bytes left at zero mean no id field and no colour map.
    f[2] = 2, f[12] = (unsigned char)(w & 255), f[13] = (unsigned char)(w >> 8);
    f[14] = (unsigned char)(h & 255), f[15] = (unsigned char)(h >> 8), f[16] = 32;
    std::vector<unsigned char> pic = Picture(w, h);
    memcpy(&f[18], pic.data(), pic.size());
    return f;
}

static std::vector<unsigned char> JPEGFile(int w, int h) {
    // BM_DecodeJPG has no Setup call of its own and relies on this one.
    Setup();
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &rgb[((size_t)y * w + x) * 3];
            p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x ^ y);
        }
    byte *out;
    int n = R_EncodeJPG(rgb.data(), w, h, 90, &out);
    std::vector<unsigned char> file(out, out + n);
    // The encoder's buffer belongs to the caller and is released with free, unlike decoded
    // pictures, which go back through ri.Free.
    free(out);
    return file;
}

static void BM_DecodeTGA(benchmark::State &state) {
    Setup();
    std::vector<unsigned char> file = TGAFile(1024, 1024);
    for (auto _ : state) {
        byte *pic;
        int w, h;
        R_DecodeTGA(file.data(), (int)file.size(), "bench", &pic, &w, &h);
        // Released on every pass, so the figure includes the allocation as well as the decoding.
        ri.Free(pic);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_DecodeTGA);

static void BM_Memcpy(benchmark::State &state) {
    std::vector<unsigned char> file = TGAFile(1024, 1024), out(file.size());
    for (auto _ : state) {
        memcpy(out.data(), file.data(), file.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}
BENCHMARK(BM_Memcpy);

static void BM_DecodeJPG(benchmark::State &state) {
    std::vector<unsigned char> file = JPEGFile(1024, 768);
    for (auto _ : state) {
        byte *pic;
        int w, h;
        R_DecodeJPG(file.data(), (int)file.size(), "bench", &pic, &w, &h);
        ri.Free(pic);
    }
    // Counts decoded RGBA bytes, not the compressed size, as the libjpeg baseline does.
    state.SetBytesProcessed((int64_t)state.iterations() * 1024 * 768 * 4);
}
BENCHMARK(BM_DecodeJPG);

static void BM_LibjpegDirect(benchmark::State &state) {
    std::vector<unsigned char> file = JPEGFile(1024, 768);
    std::vector<unsigned char> out(1024 * 768 * 4);  // reused
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // Has to sit between reading the header, which sets the default output colour space, and
        // starting the decompression, which acts on it. This libjpeg-turbo format writes four
        // bytes per pixel, so no conversion pass is needed.
        cinfo.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // output_scanline advances as rows are read, so the row pointer is worked out afresh
            // for each call.
            JSAMPROW row = &out[(size_t)cinfo.output_scanline * 1024 * 4];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 1024 * 768 * 4);
}
BENCHMARK(BM_LibjpegDirect);

/* -------------------------------------------------------- state cache */

// Stage words as shaders would hand them: runs of the same word with
// changes between opaque, blended, alpha-tested and depth-equal passes.
static std::vector<uint32_t> StageWords() {
    // 0x100 fills three of the eight slots, so it is drawn most often.
    static const uint32_t kinds[] = {0x100, 0x100, 0x165, 0x10000100, 0x20022, 0x100, 0x565, 0x40000100};
    std::mt19937 gen(11);
    std::vector<uint32_t> words;
    while (words.size() < 100000) {
        uint32_t w = kinds[gen() % 8];
        // Runs are 1 to 6 words long, and the last is cut short so the total is exactly 100,000.
        // Neighbouring runs may draw the same word and merge.
        for (unsigned n = gen() % 6 + 1; n-- && words.size() < 100000;) words.push_back(w);
    }
    return words;
}

static void BM_GLState(benchmark::State &state) {
    Setup();
    std::vector<uint32_t> words = StageWords();
    for (auto _ : state) {
        // Both resets make every pass start alike, so the count left after the loop is that of one
        // pass, whatever the number of iterations.
        glCalls = 0;
        glState.glStateBits = 0;
        for (uint32_t w : words) GL_State(w);
    }
    state.counters["issued_per_word"] = (double)glCalls / (double)words.size();
}
BENCHMARK(BM_GLState);

static void BM_GLStateUncached(benchmark::State &state) {
    Setup();
    std::vector<uint32_t> words = StageWords();
    for (auto _ : state) {
        glCalls = 0;
        for (uint32_t w : words) {
            // Inverts the requested word within the mask: for 0x100 the remembered state becomes
            // 0x70021eff, which disagrees with the request in every masked bit.
            glState.glStateBits = ~w & 0x70021fffu;  // every group differs: the calls an uncached set issues
            GL_State(w);
        }
    }
    state.counters["issued_per_word"] = (double)glCalls / (double)words.size();
}
BENCHMARK(BM_GLStateUncached);

int main(int argc, char **argv) {
    Setup();
    std::vector<uint32_t> words = StageWords();
    // Same start as a BM_GLState pass over the same seeded words, so this count agrees with that
    // benchmark's issued_per_word.
    glCalls = 0;
    glState.glStateBits = 0;
    for (uint32_t w : words) GL_State(w);
    printf("GL_State: %d GL calls issued for %zu requested stage words (%.3f per word)\n", glCalls, words.size(),
           (double)glCalls / (double)words.size());
    return tw::RunWithGoals(argc, argv,
                            {{"image creation vs a plain resample and mip", tw::Goal::INFO, "BM_CreateImage",
                              "BM_PlainResampleAndMip", 0},
                             {"TGA decode vs memcpy", tw::Goal::INFO, "BM_DecodeTGA", "BM_Memcpy", 0},
                             {"JPEG decode vs libjpeg straight to RGBA", tw::Goal::RATIO, "BM_DecodeJPG",
                              "BM_LibjpegDirect", 1.3},
                             {"GL_State vs uncached", tw::Goal::INFO, "BM_GLState", "BM_GLStateUncached", 0}},
                            5);
}
