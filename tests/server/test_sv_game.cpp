// The server's loading of the game module through the platform's loader:
// the import table reaches the module, and a module without the entry point
// or of another interface version is refused with a drop error and left
// unloaded, so the next load starts clean.
#include <gtest/gtest.h>

#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "server/server.h"
#include "support/test_support.h"

namespace {

// Installs a module as the base game's in a scratch base path.
void UseModule(const tw::TempDir &dir, const std::string &fixtureDir) {
    tw::CopyBuiltGame(dir, {"gamex86_64.dll"}, fixtureDir);
    tw::InitCoreServices();
    Cvar_Set("fs_basepath", dir.path().c_str());
    Cvar_Set("fs_game", "Tarnwheel");
}

using tw::DropError;

}  // namespace

TEST(GameProgs, ModuleStartsWithTheEngineImportsAndShutsDown) {
    tw::TempDir dir;
    UseModule(dir, "Tarnwheel");
    tw::PrintCapture cap;
    SV_InitGameProgs();
    SV_ShutdownGameProgs();
    std::string out = cap.text();
    size_t init = out.find("sample game: Init 0 ");
    size_t shutdown = out.find("sample game: Shutdown\n");
    size_t unload = out.find("------ Unloading Game ------\n");
    ASSERT_NE(init, std::string::npos) << out;
    ASSERT_NE(shutdown, std::string::npos) << out;
    ASSERT_NE(unload, std::string::npos) << out;
    EXPECT_LT(init, shutdown);
    EXPECT_LT(shutdown, unload);
}

TEST(GameProgs, OtherVersionOrMissingEntryIsADropErrorAndTheModuleIsGone) {
    tw::TempDir dir;
    UseModule(dir, "sample_game_v11");
    {
        tw::PrintCapture cap;
        EXPECT_EQ(DropError(SV_InitGameProgs), "game is version 11, not 12");
        EXPECT_EQ(cap.text().find("sample game: Init"), std::string::npos) << "an old module is never started";
    }
    Com_ResetErrorState();
    UseModule(dir, "sample_game_noentry");
    EXPECT_EQ(DropError(SV_InitGameProgs), "failed to load game DLL");
    Com_ResetErrorState();
    // Neither refused module stayed loaded: loading again is no fatal error.
    UseModule(dir, "Tarnwheel");
    tw::PrintCapture cap;
    SV_InitGameProgs();
    EXPECT_NE(cap.text().find("sample game: Init 0 "), std::string::npos);
    SV_ShutdownGameProgs();
}
