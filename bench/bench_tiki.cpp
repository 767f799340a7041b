// Parsing a TIKI file of 4,000 animations, each with client and server
// frame commands, against the engine's plain text tokenizer (COM_Parse)
// reading the same bytes, side by side. Both load the file through the file
// system on every pass; the TIKI tokenizer alone is measured too, so the
// parser's own share shows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/parse.h"
#include "core/zone.h"
#include "tiki/tiki_parse.h"
#include "tiki/tiki_script.h"

namespace {

const char *kPath = "models/bench.tik";

std::string MakeTiki() {
    std::string t = "TIKI\nsetup\n{\nscale 1.2\npath models/human\nskelmodel body.skd\n"
                    "surface body shader body.tga\ncase headmodel h1 h2\n{\nsurface helmet flags nodraw\n}\n}\n"
                    "init\n{\nserver\n{\nclassname Soldier\n}\n}\nanimations\n{\n";
    for (int i = 0; i < 4000; i++) {
        std::string n = std::to_string(i);
        t += "anim" + n + " anims/anim" + n + ".skc crossblend 0.3" + (i % 3 ? "" : " random") + "\n{\n";
        t += "\tclient\n\t{\n\t\tstart sound step" + n + ".wav 0.8\n\t\t12 tagspawn \"Bip01 R Hand\" fx/muzzle.tik\n"
             "\t\tend stopsound\n\t}\n";
        t += "\tserver\n\t{\n\t\tentry footstep \"left foot\" " + n + "\n\t}\n}\n";
    }
    return t + "}\n";
}

// Starts the core services and the file system on a scratch folder that
// holds the file; once per process.
void Start() {
    static bool up = false;
    if (up) return;
    up = true;
    Com_InitCoreServices();
    char tmpl[] = "/tmp/twbench.XXXXXX";
    static std::string base = mkdtemp(tmpl);
    atexit([] { std::filesystem::remove_all(base); });
    std::string game = base + "/" + BASEGAME;
    std::filesystem::create_directories(game + "/models");
    FILE *f = fopen((game + "/default.cfg").c_str(), "w");
    fputs("// bench\n", f);
    fclose(f);
    f = fopen((game + "/" + kPath).c_str(), "w");
    std::string text = MakeTiki();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    Cvar_Set2("fs_basepath", base.c_str(), qtrue);
    Cvar_Set2("fs_homepath", base.c_str(), qtrue);
    static char quiet[4096];
    Com_BeginRedirect(quiet, sizeof(quiet), [](char *) {});  // keep start-up and the parser quiet
    FS_InitFilesystem();
}

void BM_TikiParse(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        auto c = std::make_unique<TikiLoadContext>();
        qboolean ok = TIKI_ParseFile(c.get(), kPath);
        benchmark::DoNotOptimize(ok);
        if (!ok || c->numanims != 4000) state.SkipWithError("the file did not parse");
        c->tikiFile.Close();
        TIKI_FreeTempStorage();
    }
}

void BM_TikiScriptTokens(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        TikiScript s;
        s.LoadFile(kPath, qfalse);
        int n = 0;
        while (s.TokenAvailable(qtrue)) {
            s.GetToken(qtrue);
            n++;
        }
        benchmark::DoNotOptimize(n);
    }
}

void BM_ComParseTokens(benchmark::State &state) {
    Start();
    for (auto _ : state) {
        void *buffer = nullptr;
        FS_ReadFile(kPath, &buffer);
        const char *p = static_cast<const char *>(buffer);
        int n = 0;
        while (p) {
            const char *t = COM_Parse(&p);
            if (!t[0] && !p) break;
            n++;
        }
        benchmark::DoNotOptimize(n);
        FS_FreeFile(buffer);
    }
}

}  // namespace

BENCHMARK(BM_ComParseTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TikiScriptTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TikiParse)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv,
                             {{"BM_TikiParse", "BM_ComParseTokens"}, {"BM_TikiScriptTokens", "BM_ComParseTokens"}});
}
