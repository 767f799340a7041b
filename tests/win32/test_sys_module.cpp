// Game-module loading against real shared objects: the sample game module
// and one without its entry point, copied into scratch install folders. The
// paths are tried in their fixed order with one line per failed path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "public/game_public.h"
#include "support/test_support.h"

using tw::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the game-module loader on real modules copied into scratch folders and checks both the
// result and the exact lines it prints. Tests pass through Install, to lay out files, and
// SetPaths, to point the path cvars at them, then call the loader inside a PrintCapture and
// compare its lines with those built by Failed and Loaded. The loaded module is state of the whole
// process: a second load while one is held ends the program, so a test that loads successfully
// must call Sys_UnloadGame before the next load.
const std::string kBuildDir = fs::path(TARNDED_PATH).parent_path().string();
// Built from kBuildDir during static initialization, which runs in order of definition within a
// file, so kBuildDir must stay above it.
const std::string kGoodModule = kBuildDir + "/Tarnwheel/gamex86_64.dll";
const std::string kNoEntryModule = kBuildDir + "/sample_game_noentry/gamex86_64.dll";

// The copy gets the file name the loader looks for, whatever folder the module came from.
// Overwriting matters when a folder already holds a module, as copy_file would otherwise throw.
void Install(const std::string &module, const std::string &dir) {
    fs::create_directories(dir);
    fs::copy_file(module, dir + "/gamex86_64.dll", fs::copy_options::overwrite_existing);
}

// Sets all four cvars on each call so that no value from an earlier test survives. An empty root
// is a real setting here: the loader passes over it without printing a line.
void SetPaths(const std::string &base, const std::string &home, const std::string &cd, const std::string &game) {
    tw::InitCoreServices();
    Cvar_Set("fs_basepath", base.c_str());
    Cvar_Set("fs_homepath", home.c_str());
    Cvar_Set("fs_cdpath", cd.c_str());
    Cvar_Set("fs_game", game.c_str());
}

// Text after the last newline is dropped, so "a\nb\n" and "a\nb\nc" both give {"a", "b"}. A
// message printed without its newline would therefore go unnoticed by the comparisons.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// The default 2 is the code printed for a path with no file on it, the only kind of failure these
// tests set up.
std::string Failed(const std::string &path, int code = 2) {
    return "Sys_GetGameAPI(" + path + ") failed: \"" + std::to_string(code) + "\"";
}

// This line says only that the file was opened. It is printed for a module without an entry point
// as well, before that module is unloaded again.
std::string Loaded(const std::string &path) { return "Sys_GetGameAPI(" + path + "): succeeded ..."; }

// Entries not set here stay null, so a sample module that starts calling another engine function
// needs it added first. Printf must be Com_Printf for the module's own output to land in the
// PrintCapture.
game_import_t SampleImports() {
    game_import_t gi = {};
    gi.Printf = Com_Printf;
    gi.DPrintf = Com_DPrintf;
    gi.DPrintf2 = Com_DPrintf;
    gi.Error = Com_Error;
    gi.Milliseconds = Sys_Milliseconds;
    return gi;
}

}  // namespace

TEST(ModuleLoader, PathsAreTriedInOrderAndTheFirstLoadableWins) {
    TempDir t;
    std::string base = t.file("base"), home = t.file("home"), cd = t.file("cd");
    struct Case {
        const char *name;
        // Most cases also install a module further down the search order, so a loader that tried
        // the folders in another order would succeed at the wrong path and print different lines.
        std::vector<std::string> installAt;  // where the good module is put
        std::vector<std::string> expect;
    } cases[] = {
        {"game dir under base", {base + "/mymod"}, {Loaded(base + "/mymod/gamex86_64.dll")}},
        {"game dir under home",
         {home + "/mymod", base + "/Tarnwheel"},
         {Failed(base + "/mymod/gamex86_64.dll"), Loaded(home + "/mymod/gamex86_64.dll")}},
        {"game dir under cd",
         {cd + "/mymod", base + "/Tarnwheel"},
         {Failed(base + "/mymod/gamex86_64.dll"), Failed(home + "/mymod/gamex86_64.dll"),
          Loaded(cd + "/mymod/gamex86_64.dll")}},
        {"base game under home",
         {home + "/Tarnwheel", cd + "/Tarnwheel"},
         {Failed(base + "/mymod/gamex86_64.dll"), Failed(home + "/mymod/gamex86_64.dll"),
          Failed(cd + "/mymod/gamex86_64.dll"), Failed(base + "/Tarnwheel/gamex86_64.dll"),
          Loaded(home + "/Tarnwheel/gamex86_64.dll")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case installed; a leftover base/mymod would win every later
        // case at the first path.
        fs::remove_all(base);
        fs::remove_all(home);
        fs::remove_all(cd);
        for (const auto &dir : c.installAt) Install(kGoodModule, dir);
        SetPaths(base, home, cd, "mymod");
        // Starts after SetPaths, so only what the loader prints is compared.
        tw::PrintCapture cap;
        game_import_t gi = SampleImports();
        game_export_t *ge = Sys_GetGameAPI(&gi);
        ASSERT_NE(ge, nullptr);
        EXPECT_EQ(ge->apiversion, GAME_API_VERSION);
        EXPECT_EQ(Lines(cap.text()), c.expect);
        Sys_UnloadGame();
    }
}

TEST(ModuleLoader, EmptyHomeAndCdPathsAreSkippedSilently) {
    TempDir t;
    std::string base = t.file("base");
    Install(kGoodModule, base + "/Tarnwheel");
    SetPaths(base, "", "", "mymod");
    tw::PrintCapture cap;
    game_import_t gi = SampleImports();
    game_export_t *ge = Sys_GetGameAPI(&gi);
    ASSERT_NE(ge, nullptr);
    // Exactly two lines, one per game folder under base: the empty home and cd roots add no
    // failure lines of their own.
    EXPECT_EQ(Lines(cap.text()), (std::vector<std::string>{Failed(base + "/mymod/gamex86_64.dll"),
                                                           Loaded(base + "/Tarnwheel/gamex86_64.dll")}));
    // The module got the engine's import table: its start greets through it.
    ge->Init(5, 6);
    EXPECT_NE(cap.text().find("sample game: Init 5 6\n"), std::string::npos);
    Sys_UnloadGame();
}

TEST(ModuleLoader, EmptyBasePathIsSkippedToo) {
    TempDir t;
    std::string home = t.file("home");
    Install(kGoodModule, home + "/Tarnwheel");
    SetPaths("", home, "", "mymod");
    tw::PrintCapture cap;
    game_import_t gi = SampleImports();
    ASSERT_NE(Sys_GetGameAPI(&gi), nullptr);
    EXPECT_EQ(Lines(cap.text()), (std::vector<std::string>{Failed(home + "/mymod/gamex86_64.dll"),
                                                           Loaded(home + "/Tarnwheel/gamex86_64.dll")}));
    Sys_UnloadGame();
}

TEST(ModuleLoader, ModuleWithoutEntryPointIsUnloadedAndGivesNull) {
    TempDir t;
    std::string base = t.file("base");
    Install(kNoEntryModule, base + "/Tarnwheel");
    SetPaths(base, "", "", "Tarnwheel");
    game_import_t gi = SampleImports();
    {
        tw::PrintCapture cap;
        // The file opens, so the search ends there; the missing entry point then leads to the
        // unload banner and a null result, not to a fatal error.
        EXPECT_EQ(Sys_GetGameAPI(&gi), nullptr);
        EXPECT_EQ(Lines(cap.text()), (std::vector<std::string>{Loaded(base + "/Tarnwheel/gamex86_64.dll"),
                                                               "------ Unloading Game ------"}));
    }
    // It was forgotten, so loading again is no load-twice error.
    Install(kGoodModule, base + "/Tarnwheel2");
    Cvar_Set("fs_game", "Tarnwheel2");
    game_export_t *ge = Sys_GetGameAPI(&gi);
    ASSERT_NE(ge, nullptr);
    Sys_UnloadGame();
}

TEST(ModuleLoader, UnloadersPrintTheirBannerEvenWithNothingLoaded) {
    tw::InitCoreServices();
    tw::PrintCapture cap;
    Sys_UnloadGame();
    Sys_UnloadCGame();
    EXPECT_EQ(cap.text(), "------ Unloading Game ------\n------ Unloading ClientGame ------\n");
}

TEST(ModuleLoader, GameDirectoryLeavingTheInstallIsRefused) {
    TempDir t;
    std::string base = t.file("install");
    // A module outside the install that an unchecked game directory would reach.
    Install(kGoodModule, t.file("outside"));
    // This folder lies inside the install, yet "sub/dir" must be refused too: a separator in the
    // name is enough, even when the path does not leave the root.
    Install(kGoodModule, t.file("install/sub/dir"));
    // The base game gets the module without an entry point, so the result tells which one was
    // reached: a good module through the refused directory would give a non-null pointer.
    Install(kNoEntryModule, base + "/Tarnwheel");
    for (const char *game : {"../outside", "..", "sub/dir", "sub\\dir", "/tmp", "x/../../outside"}) {
        SCOPED_TRACE(game);
        SetPaths(base, "", "", game);
        tw::PrintCapture cap;
        game_import_t gi = SampleImports();
        EXPECT_EQ(Sys_GetGameAPI(&gi), nullptr) << "only the base game directory may be searched";
        std::vector<std::string> lines = Lines(cap.text());
        // The refusal, the base game's load line and the unload banner. A failure line for the
        // refused directory would make four.
        ASSERT_EQ(lines.size(), 3u) << cap.text();
        EXPECT_EQ(lines[0], std::string("Sys_GetGameAPI: refusing game directory \"") + game + "\"");
        EXPECT_EQ(lines[1], Loaded(base + "/Tarnwheel/gamex86_64.dll"));
    }
}

// The child sends its standard output to standard error, where the death
// test's pattern looks.
TEST(ModuleLoaderDeathTest, NoLoadableFileIsFatalAfterOneLinePerPath) {
    TempDir t;
    std::string base = t.file("base"), home = t.file("home");
    // With cd empty, two roots times two game folders give the four failure lines below. In the
    // pattern, [^\n]* cannot cross a line end, so those lines must follow each other directly.
    SetPaths(base, home, "", "mymod");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            game_import_t gi = SampleImports();
            Sys_GetGameAPI(&gi);
        },
        testing::ExitedWithCode(1),
        "base/mymod/gamex86_64.dll\\) failed: \"2\"\n"
        "Sys_GetGameAPI\\([^\n]*home/mymod/gamex86_64.dll\\) failed: \"2\"\n"
        "Sys_GetGameAPI\\([^\n]*base/Tarnwheel/gamex86_64.dll\\) failed: \"2\"\n"
        "Sys_GetGameAPI\\([^\n]*home/Tarnwheel/gamex86_64.dll\\) failed: \"2\"\n"
        "[^S]*Sys_Error: Couldn't load game");
}

TEST(ModuleLoaderDeathTest, LoadingTwiceWithoutUnloadIsFatal) {
    TempDir t;
    std::string base = t.file("base");
    Install(kGoodModule, base + "/Tarnwheel");
    SetPaths(base, "", "", "Tarnwheel");
    game_import_t gi = SampleImports();
    // Loaded in the parent, outside EXPECT_EXIT, so that the child dies on its own second call.
    // The parent still holds the module afterwards and has to unload it.
    ASSERT_NE(Sys_GetGameAPI(&gi), nullptr);
    EXPECT_EXIT(Sys_GetGameAPI(&gi), testing::ExitedWithCode(1), "Sys_GetGameAPI without calling Sys_UnloadGame");
    Sys_UnloadGame();
}

TEST(ModuleLoaderDeathTest, ClientGameLoaderIsTheTwinWithItsOwnNames) {
    TempDir t;
    std::string base = t.file("base");
    Install(kGoodModule, base + "/Tarnwheel");  // a game module is no client-game module
    SetPaths(base, "", "", "Tarnwheel");
    // The [^S]* in the pattern allows no capital S before Sys_Error, so no further Sys_GetCGameAPI
    // line may come between the failed base game path and the fatal error.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Sys_GetCGameAPI(nullptr);
        },
        testing::ExitedWithCode(1),
        "Sys_GetCGameAPI\\([^\n]*base/Tarnwheel/cgamex86_64.dll\\) failed: \"2\"\n[^S]*Sys_Error: Couldn't load game");
}
