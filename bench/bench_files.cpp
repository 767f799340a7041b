// Opening a file by name through the search path against minizip on the
// archive that holds it, in the same run: its indexed unzGoToFilePos after a
// hash index of every entry's position is built (the fair baseline), and its
// linear unzLocateFile, shown for information. The search path holds five
// archives of 1,000 to 20,000 entries in all; the engine's hashed lookup
// should stay flat as the count grows, where unzLocateFile walks the
// central directory.
#include <benchmark/benchmark.h>

#include <minizip/unzip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"

namespace {

constexpr int kArchives = 5;

struct SearchPath {
    std::string base;
    std::vector<std::string> names;   // every entry, spread over the archives
    std::vector<unzFile> archives;    // minizip's handles on the same files
    std::vector<int> archiveOf;       // which archive holds names[i]
    std::vector<unz_file_pos> pos;    // where names[i] sits in its archive
};

std::string MakeArchives(int total) {
    static std::vector<std::string> made;
    if (made.empty()) atexit([] {
        for (const std::string &d : made) std::filesystem::remove_all(d);
    });
    char tmpl[] = "/tmp/twbench.XXXXXX";
    std::string base = mkdtemp(tmpl);
    made.push_back(base);
    std::string game = base + "/" + BASEGAME;
    std::filesystem::create_directories(game);
    FILE *f = fopen((game + "/default.cfg").c_str(), "w");
    fputs("// bench\n", f);
    fclose(f);
    std::string cmd = std::string("/usr/bin/python3 -c \"import sys, zipfile\n"
                                  "game, total, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                                  "for a in range(n):\n"
                                  "    with zipfile.ZipFile('%s/pak%d.pk3' % (game, a), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                  "        for i in range(a, total, n):\n"
                                  "            z.writestr('textures/set%02d/image%05d.tga' % (i % 40, i), 'x' * 64)\n\" ") +
                      game + " " + std::to_string(total) + " " + std::to_string(kArchives);
    if (std::system(cmd.c_str()) != 0) abort();
    return base;
}

// One search path per entry count, built once; the file system is started
// on the one asked for.
SearchPath &Use(int total) {
    static std::map<int, SearchPath> made;
    static int current = -1;
    static bool coreUp = false;
    if (!coreUp) {
        Com_InitCoreServices();
        coreUp = true;
    }
    SearchPath &sp = made[total];
    if (sp.base.empty()) {
        sp.base = MakeArchives(total);
        for (int a = 0; a < kArchives; a++)
            sp.archives.push_back(unzOpen((sp.base + "/" + BASEGAME + "/pak" + std::to_string(a) + ".pk3").c_str()));
        for (int i = 0; i < total; i++) {
            char name[64];
            snprintf(name, sizeof(name), "textures/set%02d/image%05d.tga", i % 40, i);
            sp.names.push_back(name);
            sp.archiveOf.push_back(i % kArchives);
        }
        // The index: every entry's position, by name, read once.
        std::unordered_map<std::string, unz_file_pos> index;
        for (unzFile z : sp.archives) {
            for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
                char name[256];
                unz_file_pos at;
                unz_file_info info;
                unzGetCurrentFileInfo(z, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
                unzGetFilePos(z, &at);
                index[name] = at;
            }
        }
        for (const std::string &n : sp.names) sp.pos.push_back(index.at(n));
    }
    if (current != total) {
        if (FS_IsUp()) FS_Shutdown(qtrue);
        Cvar_Set2("fs_basepath", sp.base.c_str(), qtrue);
        Cvar_Set2("fs_homepath", sp.base.c_str(), qtrue);
        static char quiet[4096];
        Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});  // keep start-up quiet
        FS_InitFilesystem();
        Com_EndRedirect();
        current = total;
    }
    return sp;
}

// A fixed pseudo-random walk over the entries, the same for both.
inline size_t Next(size_t i, size_t n) { return (i * 7919 + 104729) % n; }

void BM_EngineOpen(benchmark::State &state) {
    SearchPath &sp = Use((int)state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        i = Next(i, sp.names.size());
        fileHandle_t f;
        int len = FS_FOpenFileRead(sp.names[i].c_str(), &f, qfalse, qtrue);
        benchmark::DoNotOptimize(len);
        FS_FCloseFile(f);
    }
}

void BM_MinizipLocate(benchmark::State &state) {
    SearchPath &sp = Use((int)state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        i = Next(i, sp.names.size());
        unzFile z = sp.archives[sp.archiveOf[i]];
        int r = unzLocateFile(z, sp.names[i].c_str(), 2);
        benchmark::DoNotOptimize(r);
        unzOpenCurrentFile(z);
        unzCloseCurrentFile(z);
    }
}

// The hash lookup of the entry's position and minizip's seek to it.
void BM_MinizipIndexed(benchmark::State &state) {
    SearchPath &sp = Use((int)state.range(0));
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < sp.names.size(); i++) byName[sp.names[i]] = i;
    size_t i = 0;
    for (auto _ : state) {
        i = Next(i, sp.names.size());
        const size_t at = byName.find(sp.names[i])->second;
        unzFile z = sp.archives[sp.archiveOf[at]];
        unz_file_pos pos = sp.pos[at];
        int r = unzGoToFilePos(z, &pos);
        benchmark::DoNotOptimize(r);
        unzOpenCurrentFile(z);
        unzCloseCurrentFile(z);
    }
}

}  // namespace

// Each engine figure follows its minizip baselines at the same entry count.
BENCHMARK(BM_MinizipLocate)->Arg(1000);
BENCHMARK(BM_MinizipIndexed)->Arg(1000);
BENCHMARK(BM_EngineOpen)->Arg(1000);
BENCHMARK(BM_MinizipLocate)->Arg(5000);
BENCHMARK(BM_MinizipIndexed)->Arg(5000);
BENCHMARK(BM_EngineOpen)->Arg(5000);
BENCHMARK(BM_MinizipLocate)->Arg(20000);
BENCHMARK(BM_MinizipIndexed)->Arg(20000);
BENCHMARK(BM_EngineOpen)->Arg(20000);

int main(int argc, char **argv) {
    std::vector<tw::Goal> goals;
    for (const char *n : {"1000", "5000", "20000"}) {
        goals.push_back({std::string("open by name, ") + n + " entries, vs minizip's indexed unzGoToFilePos",
                         tw::Goal::INFO, std::string("BM_EngineOpen/") + n, std::string("BM_MinizipIndexed/") + n, 0});
        goals.push_back({std::string("open by name, ") + n + " entries, vs minizip's linear unzLocateFile",
                         tw::Goal::INFO, std::string("BM_EngineOpen/") + n, std::string("BM_MinizipLocate/") + n, 0});
    }
    return tw::RunWithGoals(argc, argv, goals, 5);
}
