// Shared set-up of the server tests: a scratch base folder with generated
// maps, the server's cvars and commands, and a game module of the test's own
// standing in for the library. The module records every export the server
// calls, in order, and keeps a small entity array the tests link and move.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "mapgen/mapgen.h"
#include "server/server.h"
#include "server/sv_local.h"
#include "support/test_support.h"

namespace game_double {

constexpr int kEntities = 64;

// What the module was asked, one line per call ("SetMap room$spawn").
extern std::vector<std::string> calls;
extern gentity_t entities[kEntities];
extern game_export_t exports;
// Hooks a test sets to act inside a call; reset for every test.
extern std::function<void()> onSpawn;
extern std::function<void(int)> onRunFrame;
extern std::function<const char *(int)> onClientConnect;
// The next call of that name leaves this error text behind.
extern std::string failIn;
extern std::string failText;

void Reset();
game_export_t *Load(game_import_t *import);
void Unload();
// Calls whose line begins with prefix.
std::vector<std::string> CallsStartingWith(const std::string &prefix);
int CountCalls(const std::string &prefix);

}  // namespace game_double

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes maps/<name>.bsp into the base folder.
    void WriteMap(const std::string &name, const mapgen::Bsp &bsp);
    // SV_SpawnServer with its flags, as the map commands will call it.
    void Spawn(const std::string &map, bool loadgame = false, bool restart = false);
    // Puts a client into a slot in the given state with a remote address.
    client_t *Occupy(int slot, int state, netadrtype_t type = NA_IP);
    // The reliable commands queued for a client since its slot was taken.
    std::vector<std::string> Commands(const client_t *cl, int since = 0);
    // Links the double's entity n with a box at origin (solid box type).
    gentity_t *LinkBox(int n, const vec3_t origin, const vec3_t mins, const vec3_t maxs);

    tw::TempDir base_;
};

inline void V(vec3_t v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}
