// The wrapped functions behind tiki_hooks.h.
#include "tiki_hooks.h"

#include <vector>

#include "tiki/skel_model.h"
#include "tiki/tiki_internal.h"

namespace tikitest {

std::vector<std::string> &LoadedResources() {
    static std::vector<std::string> list;
    return list;
}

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

void ClearFakeSkelModels() {
    FakeSkelModels().clear();
    SkelSlots().clear();
}

}  // namespace tikitest

using namespace tikitest;

// The mangled names of UI_LoadResource(const char *),
// TIKI_RegisterSkel(const char *, dtiki_s *) and TIKI_GetSkel(int).
extern "C" {
void __real__Z15UI_LoadResourcePKc(const char *name);
int __real__Z17TIKI_RegisterSkelPKcP7dtiki_s(const char *path, dtiki_s *tiki);
skelModelHeader_t *__real__Z12TIKI_GetSkeli(int slot);

void __wrap__Z15UI_LoadResourcePKc(const char *name) {
    LoadedResources().push_back(name);
    __real__Z15UI_LoadResourcePKc(name);
}

int __wrap__Z17TIKI_RegisterSkelPKcP7dtiki_s(const char *path, dtiki_s *tiki) {
    if (FakeSkelModels().empty()) return __real__Z17TIKI_RegisterSkelPKcP7dtiki_s(path, tiki);
    auto it = FakeSkelModels().find(path);
    if (it == FakeSkelModels().end()) return -1;
    auto &slots = SkelSlots();
    for (size_t i = 0; i < slots.size(); i++) {
        if (slots[i] == path) return (int)i;
    }
    slots.push_back(path);
    return (int)slots.size() - 1;
}

skelModelHeader_t *__wrap__Z12TIKI_GetSkeli(int slot) {
    auto built = FakeSkelHeaders().find(slot);
    if (built != FakeSkelHeaders().end()) return built->second;
    if (FakeSkelModels().empty()) return __real__Z12TIKI_GetSkeli(slot);
    static skelModelHeader_t headers[64];
    if (slot < 0 || slot >= (int)SkelSlots().size() || slot >= 64) return nullptr;
    headers[slot].numSurfaces = FakeSkelModels()[SkelSlots()[slot]];
    return &headers[slot];
}
}
