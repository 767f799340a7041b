// A running client on the real renderer (SDL's offscreen window) and sound
// (SDL's dummy device), with its file system in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "support/test_support.h"

namespace tw {

class ClientRunning : public CoreTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        CoreTest::SetUp();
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
        cls.state = CA_DISCONNECTED;
        memset(&clc, 0, sizeof(clc));
        CL_Shutdown();
        NET_Shutdown();
        AfterShutdown();
        StopFileSystem();
    }

    TempDir dir;
};

}  // namespace tw
