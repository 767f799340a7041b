// The hooks behind tiki_hooks.h.
#include "tiki_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/programs.h"
#include "tiki/skel_model.h"
#include "tiki/tiki_internal.h"

namespace tikitest {

// A function static is built on first use, so it is ready whatever the order of static
// construction.
std::vector<std::string> &LoadedResources() {
    static std::vector<std::string> list;
    return list;
}

// Paths in order of first registration; the position of a path is its slot.
static std::vector<std::string> &SkelSlots() {
    static std::vector<std::string> slots;
    return slots;
}

std::map<std::string, int> &FakeSkelModels() {
    static std::map<std::string, int> models;
    return models;
}

std::map<int, skelModelHeader_t *> &FakeSkelHeaders() {
    static std::map<int, skelModelHeader_t *> headers;
    return headers;
}

// Built headers and recorded resources are left alone, so a test that fills those clears them
// itself.
void ClearFakeSkelModels() {
    FakeSkelModels().clear();
    SkelSlots().clear();
}

}  // namespace tikitest

using namespace tikitest;

namespace {

void RecordResource(const char *name) { LoadedResources().push_back(name); }

// A path registered twice gets its first slot back, as a.skd does with slot 0.
int RegisterSkel(const char *path, dtiki_s *tiki) {
    if (FakeSkelModels().empty()) return TIKI_SkelCacheSource()->Register(path, tiki);
    auto it = FakeSkelModels().find(path);
    if (it == FakeSkelModels().end()) return -1;
    auto &slots = SkelSlots();
    for (size_t i = 0; i < slots.size(); i++) {
        if (slots[i] == path) return (int)i;
    }
    slots.push_back(path);
    return (int)slots.size() - 1;
}

skelModelHeader_t *GetSkel(int slot) {
    // Comes before the test for an empty table, so a built header answers even for a slot that was
    // never registered.
    auto built = FakeSkelHeaders().find(slot);
    if (built != FakeSkelHeaders().end()) return built->second;
    if (FakeSkelModels().empty()) return TIKI_SkelCacheSource()->Get(slot);
    // Static, so returned pointers outlive the call. Only numSurfaces is filled in, and slots from
    // 64 up get null.
    static skelModelHeader_t headers[64];
    if (slot < 0 || slot >= (int)SkelSlots().size() || slot >= 64) return nullptr;
    headers[slot].numSurfaces = FakeSkelModels()[SkelSlots()[slot]];
    return &headers[slot];
}

// Installed before the first test, for the whole program.
class Hooks : public ::testing::Environment {
public:
    void SetUp() override {
        // Static, so both tables outlive SetUp.
        static const loadingHooks_t loading = {.LoadResource = RecordResource, .RefreshLoadingScreen = nullptr};
        static const skelSource_t source = {RegisterSkel, GetSkel};
        Com_SetLoadingHooks(&loading);
        TIKI_SetSkelSource(&source);
    }
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const hooks = ::testing::AddGlobalTestEnvironment(new Hooks);

}  // namespace
