// A level file as a player could hand it over, read by the real sample game
// module on the sample map: the module's own entity records first, then the
// HUD the server imports through the module's archive calls. A file it
// takes holds no more entities than the world has room for, and written
// again it reads back to the same level.
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "fuzz_support.h"
#include "server/server.h"
#include "server/sv_local.h"

namespace {

const char *const kLevel = "save/fuzz.sav";

// The built module, entered through its real entry type: the engine's
// generic loader calls every kind of module through one pointer type, which
// the sanitizers of this build refuse.
void *module;
game_export_t *LoadModule(game_import_t *import) {
    if (!module) module = dlopen(TW_BUILD_DIR "/" BASEGAME "/gamex86_64.dll", RTLD_NOW | RTLD_LOCAL);
    if (!module) abort();
    auto entry = (game_export_t * (*)(game_import_t *)) dlsym(module, "GetGameAPI");
    if (!entry) abort();
    return entry(import);
}
void KeepModule(void) {}

void Spawn() {
    SV_SpawnServer("sample", qfalse, qfalse, qfalse);
    if (!ge) abort();  // the built module and map must be there
}

bool StartSample() {
    twfuzz::InitEngine();
    Cvar_Set("fs_basepath", TW_BUILD_DIR);
    // Saves are read back from where they are written: the build's folder.
    Cvar_Set("fs_homepath", TW_BUILD_DIR);
    FS_InitFilesystem();
    SV_Init();
    Cvar_Set("sv_maxclients", "1");
    SV_SetGameModuleLoader(LoadModule, KeepModule);
    twfuzz::SilencePrints();
    Spawn();
    return true;
}

void Put(const uint8_t *data, size_t size) {
    fileHandle_t f = FS_FOpenFileWrite(kLevel);
    if (!f) abort();
    FS_Write(data, (int)size, f);
    FS_FCloseFile(f);
}

bool Read() {
    try {
        return ge->ReadLevel(kLevel);
    } catch (const EngineError &) {
        // A drop error shuts the server down, as in a frame; the next
        // input gets the map again.
        Com_ResetErrorState();
        Spawn();
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = StartSample();
    (void)ready;
    if (size > 1 << 20) return 0;
    Put(data, size);
    if (!Read()) return 0;
    const int count = sv.num_entities;
    if (count < 1 || count > ENTITYNUM_WORLD) abort();
    ge->WriteLevel(kLevel, qfalse);
    if (!Read() || sv.num_entities != count) abort();
    return 0;
}
