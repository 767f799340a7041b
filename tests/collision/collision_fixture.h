// Shared set-up of the collision tests: core services, loading generated
// maps from memory, and catching the loader's drop errors with their text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "collision/clipmap.h"
#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "mapgen/mapgen.h"
#include "support/test_support.h"

using tw::DropError;

class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        tw::InitCoreServices();
        CM_ClearMap();
    }
    void TearDown() override {
        tw::StopFileSystem();
        Com_ResetErrorState();
    }

    // Starts the file system on a base folder of its own (with the
    // default.cfg it insists on); maps go under <base>/Tarnwheel/maps/.
    void StartFileSystem() {
        tw::StartFileSystemIn(base_);
    }
    void WriteMap(const std::string &qpath, const std::string &bytes) {
        ASSERT_TRUE(mapgen::WriteFile(base_.file(std::string(BASEGAME) + "/" + qpath), bytes));
    }
    std::string ReadBaseFile(const std::string &qpath) {
        return base_.read(std::string(BASEGAME) + "/" + qpath);
    }

    int Load(const mapgen::Bsp &bsp, const char *name = "maps/test.bsp", bool client = false) {
        return LoadBytes(bsp.Serialize(), name, client);
    }
    int LoadBytes(const std::string &bytes, const char *name = "maps/test.bsp",
                  bool client = false) {
        int checksum = -1;
        CM_LoadMapFromBuffer(name, bytes.data(), (int)bytes.size(), client ? qtrue : qfalse,
                             &checksum);
        return checksum;
    }

    // Runs f, which must raise a drop error; returns the error text.

    tw::TempDir base_;
};

inline void V(vec3_t v, float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}
