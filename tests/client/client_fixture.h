// A running client on the real renderer (SDL's offscreen window) and sound
// (SDL's dummy device), with its file system in a folder of its own; and
// the client's state cleared for tests that start no client.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "client/ui/ui_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "support/test_support.h"

namespace tw {

// The core services up, no error pending, and the client's connection and
// level state empty, for tests of client parts that need no running client.
inline void ClearClientState() {
    InitCoreServices();
    Com_ResetErrorState();
    memset(&clc, 0, sizeof(clc));
    CL_ClearState();
}

// The client as the program starts it, and shut down at the end of the
// test as the program ends it.
class ClientStarted : public CoreTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        CoreTest::SetUp();
        // The client starts from what a program holds before its client
        // first starts: a shutdown leaves the renderer and UI marked as
        // started, since it only comes at the program's end.
        memset(&cls, 0, sizeof(cls));
        StartFileSystemIn(dir);
        com_timescale = Cvar_Get("timescale", "1", 0);
        com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
        Cvar_Set("net_ip", "127.0.0.1");
        Cvar_Set("net_port", "0");
        BeforeInit();
        CL_Init();
    }
    virtual void BeforeInit() {}
    virtual void AfterShutdown() {}
    void TearDown() override {
        // A level load the test left unfinished ends here: the loading
        // screen outlives the client's shutdown, which only comes at the
        // program's end, and would hold back the next client's menus.
        if (UI_LoadingScreenUp()) UI_FinishLoadingScreen();
        CL_Shutdown();
        NET_Shutdown();
        AfterShutdown();
        StopFileSystem();
    }

    TempDir dir;
};

// A started client that is disconnected, without a word to any server,
// before it shuts down.
class ClientRunning : public ClientStarted {
protected:
    // The sample client-game module, for tests that load a level: without
    // a module the start is a fatal error.
    void InstallSampleModule() const {
        // the module loads the level's world, so the sample map comes too
        CopyBuiltGame(dir, {"cgamex86_64.dll", "maps/sample.bsp"});
    }
    void TearDown() override {
        // Nothing is sent on the way out; what a test left open is closed.
        cls.state = CA_DISCONNECTED;
        CL_Disconnect(qtrue);
        ClientStarted::TearDown();
    }
};

}  // namespace tw
