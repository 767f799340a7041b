// One server frame of the sample game module on the sample map with 1, 16
// and 64 players moving: each player's user command (run, turn, blocked by
// walls, boxes and each other) and the module's frame. The figure is each
// frame's time against the 1-player frame in the same run; a frame that
// grows much faster than the player count would show traces or links that
// look at every player for every player.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_ratio.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "server/server.h"
#include "server/sv_local.h"

namespace {

constexpr int kMaxPlayers = 64;

// The built sample data and module, through the real loader.
void StartServer() {
    static bool started = false;
    if (started) return;
    started = true;
    Com_InitCoreServices();
    Cvar_Set("fs_basepath", TW_BUILD_DIR);
    Cvar_Set("fs_homepath", TW_BUILD_DIR);
    FS_InitFilesystem();
    SV_Init();
    Cvar_Set("sv_maxclients", "64");
    Cvar_Get("g_gametype", "1", CVAR_SERVERINFO | CVAR_LATCH);
    Cvar_Set("g_gametype", "1");
    SV_SpawnServer("sample", qfalse, qfalse, qfalse);
    if (!ge) {
        fprintf(stderr, "bench_server_frame: the sample map did not start\n");
        return;
    }
    for (int i = 0; i < kMaxPlayers; i++) {
        client_t *cl = &svs.clients[i];
        cl->state = CS_CONNECTED;
        ge->ClientConnect(i, qtrue);
        usercmd_t cmd{};
        cmd.serverTime = svs.time;
        SV_ClientEnterWorld(cl, &cmd);
    }
}

// Players stand on a grid in both rooms, clear of each other and the walls.
void PlacePlayers(int count) {
    for (int i = 0; i < kMaxPlayers; i++) {
        gentity_t *ent = SV_GameEntityForNum(i);
        playerState &ps = ((gclient_t *)SV_GameClientForNum(i))->ps;
        if (i >= count) {
            SV_UnlinkEntity(ent);
            continue;
        }
        // Room A (x 0..256) takes a 6 x 6 grid, room B (x 288..544) the rest in
        // four columns, short of its boxes at x 464..496.
        const bool roomA = i < 36;
        const int cell = roomA ? i : i - 36, columns = roomA ? 6 : 4;
        ps.origin[0] = (roomA ? 36.0f : 324.0f) + 32 * (cell % columns);
        ps.origin[1] = 36.0f + 32 * (cell / columns);
        ps.origin[2] = 24.125f;
        SV_LinkEntity(ent);
    }
}

void BM_ServerFrame(benchmark::State &state) {
    StartServer();
    if (!ge) {
        state.SkipWithError("no server");
        return;
    }
    const int players = (int)state.range(0);
    PlacePlayers(players);
    usercmd_t cmd{};
    cmd.forwardmove = 127;
    int frame = 0;
    for (auto _ : state) {
        svs.time += 50;
        for (int i = 0; i < players; i++) {
            gentity_t *ent = SV_GameEntityForNum(i);
            cmd.serverTime = svs.time;
            cmd.angles[1] = (int16_t)(i * 4096 + frame * 512);  // each turns its own way
            ge->ClientThink(ent, &cmd, nullptr);
        }
        ge->RunFrame(svs.time, 50);
        frame++;
    }
    state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_ServerFrame)->Arg(1)->Arg(16)->Arg(64);

}  // namespace

int main(int argc, char **argv) {
    return tw::RunWithRatios(argc, argv,
                             {{"BM_ServerFrame/16", "BM_ServerFrame/1"}, {"BM_ServerFrame/64", "BM_ServerFrame/1"}});
}
