// Loading a skeletal model of 100 bones and 3 surfaces of 1,000 vertices
// (2,000 triangles each), with the collapse sort measured on its own so the
// parse's share shows; the same load on a heap that is never trimmed; the
// collapse sort against std::sort of the same triangles; and adding 16,000
// names to a channel name table against a std::map of the same names. The
// model comes from tools/skelgen.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "tiki/skel_model.h"

namespace {

const char *kModel = "models/bench.skd";

void Start() {
    static bool up = false;
    if (up) return;
    up = true;
    Z_InitMemory();
    Cbuf_Init();
    Cmd_Init();
    Cvar_Init();
    char tmpl[] = "/tmp/twbench.XXXXXX";
    static std::string base = mkdtemp(tmpl);
    atexit([] { std::filesystem::remove_all(base); });
    const std::string game = base + "/" + BASEGAME;
    std::filesystem::create_directories(game);
    FILE *f = fopen((game + "/default.cfg").c_str(), "w");
    fputs("// bench\n", f);
    fclose(f);
    const std::string generator = TW_SOURCE_DIR "/tools/skelgen/skelgen.py";
    const std::string command = "/usr/bin/python3 " + generator + " --bench " + game;
    if (std::system(command.c_str()) != 0) fprintf(stderr, "bench_skel: %s failed\n", command.c_str());
    Cvar_Set2("fs_basepath", base.c_str(), qtrue);
    Cvar_Set2("fs_homepath", base.c_str(), qtrue);
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
    FS_InitFilesystem();
}

/* ------------------------------------------------------------- loading */

void BM_SkelLoad(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        const int slot = TIKI_RegisterSkel(kModel, nullptr);
        if (slot < 0) {
            state.SkipWithError("the model did not load");
            break;
        }
        benchmark::DoNotOptimize(TIKI_GetSkel(slot));
        TIKI_FreeSkel(slot);
    }
}

// The same load in a child process whose heap is never trimmed and whose
// large blocks never get pages of their own, so each load reuses the pages
// the one before freed. The load above frees its two large blocks (file and
// model) back to the top of the heap, which glibc trims and grows again on
// every load unless an earlier, larger freed block has raised its
// thresholds: this is the load without that churn. A child, so the setting
// reaches no other benchmark.
void BM_SkelLoadSteadyHeap(benchmark::State &state) {
    Start();
    int ask[2], tell[2];
    if (pipe(ask) != 0 || pipe(tell) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = fork();
    if (child < 0) {
        state.SkipWithError("no child process");
        return;
    }
    if (child == 0) {
        close(ask[1]);
        close(tell[0]);
        mallopt(M_MMAP_THRESHOLD, 16 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        char c;
        while (read(ask[0], &c, 1) == 1) {
            const auto from = std::chrono::steady_clock::now();
            const int slot = TIKI_RegisterSkel(kModel, nullptr);
            if (slot >= 0) TIKI_FreeSkel(slot);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - from;
            const double seconds = slot >= 0 ? took.count() : -1;
            if (write(tell[1], &seconds, sizeof(seconds)) != (ssize_t)sizeof(seconds)) break;
        }
        _exit(0);
    }
    close(ask[0]);
    close(tell[1]);
    for (auto _ : state) {
        double seconds = -1;
        if (write(ask[1], "l", 1) != 1 || read(tell[0], &seconds, sizeof(seconds)) != (ssize_t)sizeof(seconds) ||
            seconds < 0) {
            state.SkipWithError("the model did not load in the child");
            break;
        }
        state.SetIterationTime(seconds);
    }
    close(ask[1]);  // the child reads the end and leaves
    close(tell[0]);
    waitpid(child, nullptr, 0);
}

// The loaded model's triangles as stored, put back before every sort.
struct Triangles {
    skelModelHeader_t *model = nullptr;
    std::vector<std::vector<uint16_t>> stored;
};

Triangles &Loaded() {
    static Triangles t;
    if (!t.model) {
        Start();
        // A name of its own, so the load benchmark never finds it in the cache.
        t.model = TIKI_GetSkel(TIKI_RegisterSkel("models/BENCH.skd", nullptr));
        for (skelSurface_t *s = t.model->pSurfaces; s; s = s->pNext) {
            std::vector<uint16_t> tris(s->pTriangles, s->pTriangles + 3 * s->numTriangles);
            // The file's order, with the load's own sort undone by a shuffle.
            std::mt19937 random(3);
            for (int i = s->numTriangles - 1; i > 0; i--) {
                const int j = (int)(random() % (i + 1));
                std::swap_ranges(&tris[3 * i], &tris[3 * i] + 3, &tris[3 * j]);
            }
            t.stored.push_back(tris);
        }
    }
    return t;
}

void Restore(Triangles &t) {
    size_t i = 0;
    for (skelSurface_t *s = t.model->pSurfaces; s; s = s->pNext, i++)
        memcpy(s->pTriangles, t.stored[i].data(), t.stored[i].size() * 2);
}

void BM_SkelCollapseSort(benchmark::State &state) {
    Triangles &t = Loaded();
    for (auto _ : state) {
        Restore(t);
        TIKI_SortCollapseTriangles(t.model);
        benchmark::DoNotOptimize(t.model->pSurfaces->pTriangles[0]);
    }
}

// The same triangles ordered by std::sort on the level each one collapses
// at (its highest-numbered vertex), worked out in the comparison.
void BM_StdSortTriangles(benchmark::State &state) {
    Triangles &t = Loaded();
    struct Tri {
        uint16_t v[3];
    };
    for (auto _ : state) {
        Restore(t);
        for (skelSurface_t *s = t.model->pSurfaces; s; s = s->pNext) {
            Tri *tris = reinterpret_cast<Tri *>(s->pTriangles);
            const int16_t *level = s->pCollapseIndex;
            std::sort(tris, tris + s->numTriangles, [level](const Tri &a, const Tri &b) {
                const int la = std::min({level[a.v[0]], level[a.v[1]], level[a.v[2]]});
                const int lb = std::min({level[b.v[0]], level[b.v[1]], level[b.v[2]]});
                return la > lb;
            });
        }
        benchmark::DoNotOptimize(t.model->pSurfaces->pTriangles[0]);
    }
}

/* ----------------------------------------------------------- name tables */

const std::vector<std::string> &Names() {
    static std::vector<std::string> names = [] {
        std::vector<std::string> out;
        char name[64];
        for (int i = 0; i < 16000; i++) {
            snprintf(name, sizeof(name), "Bip01 bone %d %s", i, i % 2 ? "rot" : "pos");
            out.push_back(name);
        }
        std::mt19937 random(11);
        std::shuffle(out.begin(), out.end(), random);
        return out;
    }();
    return names;
}

void BM_ChannelNameTableAdd(benchmark::State &state) {
    const auto &names = Names();
    auto table = std::make_unique<ChannelNameTable>();
    for (auto _ : state) {
        state.PauseTiming();
        memset(static_cast<void *>(table.get()), 0, sizeof(ChannelNameTable));
        state.ResumeTiming();
        for (const auto &n : names) benchmark::DoNotOptimize(table->Add(n.c_str()));
    }
}

struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const { return Q_stricmp(a.c_str(), b.c_str()) < 0; }
};

void BM_StdMapAdd(benchmark::State &state) {
    const auto &names = Names();
    for (auto _ : state) {
        std::map<std::string, int, NoCase> table;
        for (const auto &n : names) benchmark::DoNotOptimize(table.emplace(n, (int)table.size()));
    }
}

}  // namespace

BENCHMARK(BM_SkelLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkelLoadSteadyHeap)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkelCollapseSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelNameTableAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapAdd)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(argc, argv,
                            {{"collapse ordering, share of the whole load", Goal::RATIO, "BM_SkelCollapseSort",
                              "BM_SkelLoad", 0.2},
                             // 0.2 of the load is the ordering at a quarter of the rest.
                             {"collapse ordering, share of the load on a heap never trimmed", Goal::RATIO,
                              "BM_SkelCollapseSort", "BM_SkelLoadSteadyHeap/manual_time", 0.2},
                             {"collapse ordering vs std::sort of the same triangles", Goal::INFO,
                              "BM_SkelCollapseSort", "BM_StdSortTriangles", 0},
                             {"channel name table vs std::map", Goal::INFO, "BM_ChannelNameTableAdd", "BM_StdMapAdd", 0}},
                            5);
}
