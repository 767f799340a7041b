// Loading animations and definitions. A version-14 animation of 100
// channels and 1,000 frames (a key per channel per frame) against the same
// animation stored as a version-13 file, both read through the file system
// into a loaded record; and a whole definition of 500 animations (parse
// and TIKI_InitTiki, its animations already in the cache) against the parse
// of the same file alone, so InitTiki's share shows. The version-14 body is
// also decoded on one thread, for the look-ups' speed alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "animgen/animgen.h"
#include "bench_ratio.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "net/msg.h"
#include "tiki/anim_cache.h"
#include "tiki/anim_stream.h"
#include "tiki/skel_anim.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

namespace {

const char *kTiki = "models/bench_anims.tik";

void Save(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void Start() {
    static bool up = false;
    if (up) return;
    up = true;
    Com_InitCoreServices();
    char tmpl[] = "/tmp/twbench.XXXXXX";
    static std::string base = mkdtemp(tmpl);
    atexit([] { std::filesystem::remove_all(base); });
    const std::string game = base + "/" + BASEGAME;
    Save(game + "/default.cfg", "// bench\n");

    std::vector<std::string> names;
    for (int i = 0; i < 50; i++) {
        names.push_back("bone" + std::to_string(i) + " rot");
        names.push_back("bone" + std::to_string(i) + " pos");
    }
    const animgen::Anim big = animgen::Make(names, 1000, false);
    Save(game + "/anims/big14.skc", animgen::WriteV14(big));
    Save(game + "/anims/big13.skc", animgen::WriteV13(big));

    const animgen::Anim small = animgen::Make({"Bip01 rot", "Bip01 pos"}, 10, true);
    const std::string smallBytes = animgen::WriteV14(small);
    std::string tik = "TIKI\nanimations\n{\nidle anims/a0.skc\n";
    for (int i = 0; i < 500; i++) {
        const std::string n = std::to_string(i);
        Save(game + "/anims/a" + n + ".skc", smallBytes);
        tik += "anim" + n + " anims/a" + n + ".skc" + (i % 5 ? "" : " random") + "\n{\nserver\n{\nend x" + n +
               "\n}\n}\n";
    }
    Save(game + "/" + kTiki, tik + "}\n");

    Cvar_Set2("fs_basepath", base.c_str(), qtrue);
    Cvar_Set2("fs_homepath", base.c_str(), qtrue);
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});
    FS_InitFilesystem();
}

void LoadAnim(benchmark::State &state, const char *path) {
    Start();
    for (auto _ : state) {
        skelAnimData_t *a = CacheAnimSkel(path);
        if (!a || a->numFrames != 1000 || a->numChannels != 100) state.SkipWithError("the animation did not load");
        SkelAnim_Free(a);
    }
}

void BM_LoadVersion14(benchmark::State &state) { LoadAnim(state, "anims/big14.skc"); }
void BM_LoadVersion13(benchmark::State &state) { LoadAnim(state, "anims/big13.skc"); }

// The big version-14 body decoded whole on the calling thread alone: the
// look-ups' own speed, apart from the workers and the copies.
void BM_DecodeOneThread(benchmark::State &state) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; i++) {
        names.push_back("bone" + std::to_string(i) + " rot");
        names.push_back("bone" + std::to_string(i) + " pos");
    }
    static std::string body = animgen::WriteV14(animgen::Make(names, 1000, false)).substr(8);
    msg_t msg;
    MSG_Init(&msg, (byte *)body.data(), body.size());
    msg.cursize = body.size();
    MSG_BeginReading(&msg);
    AnimStream s;
    AnimStream_SetThreadedBytes(SIZE_MAX);
    for (auto _ : state) AnimStream_DecodeInPieces(&msg, &s);
    AnimStream_SetThreadedBytes(256 * 1024);
    state.SetBytesProcessed(state.iterations() * (int64_t)s.length);
}

void BM_DefinitionParseOnly(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        auto c = std::make_unique<TikiLoadContext>();
        qboolean ok = TIKI_ParseFile(c.get(), kTiki);
        if (!ok || c->numanims != 501) state.SkipWithError("the file did not parse");
        c->tikiFile.Close();
        TIKI_FreeTempStorage();
    }
}

void BM_DefinitionLoad(benchmark::State &state) {
    Start();
    TIKI_FreeDefinition(TIKI_LoadTIKIfile(kTiki));  // the animations stay cached
    for (auto _ : state) {
        dtikianim_t *d = TIKI_LoadTIKIfile(kTiki);
        if (!d || d->num_anims != 501) state.SkipWithError("the definition did not load");
        TIKI_FreeDefinition(d);
    }
}

}  // namespace

// Wall time: long version-14 bodies are decoded on worker threads, whose
// time the main thread's CPU time leaves out.
BENCHMARK(BM_LoadVersion14)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadVersion13)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefinitionParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefinitionLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    using tw::Goal;
    return tw::RunWithGoals(
        argc, argv,
        {{"version-14 animation, 100 channels x 1000 frames, vs the same as version 13", Goal::RATIO,
          "BM_LoadVersion14/real_time", "BM_LoadVersion13/real_time", 2.0},
         {"definition of 500 animations, parse and InitTiki, vs the parse alone", Goal::INFO, "BM_DefinitionLoad",
          "BM_DefinitionParseOnly", 0}});
}
