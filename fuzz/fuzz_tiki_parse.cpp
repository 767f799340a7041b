// Fuzz target of the TIKI parser with setup-stream replay: the input is up
// to eight files cut at zero bytes, served from memory; f0.tik goes through
// the whole load, and the setup stream it compiled is replayed without a
// parameter map and with one built from the file's own head models. The
// last file's bytes are also replayed as a raw stream, as a corrupt stored
// definition would be. Counts must stay within their arrays, texts within
// their fields, and every replay must end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/common.h"
#include "fuzz_memfiles.h"
#include "fuzz_support.h"
#include "tiki/anim_cache.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"
#include "tiki/tiki_setup.h"


static void Replay(const byte *data, size_t length, const TikiParameters *params) {
    TikiSetupState setup;
    TikiSetupSurface surfaces[TIKI_MAX_SETUP_SURFACES];
    int32_t count = -1;
    TIKI_BeginLoadSetup(&setup, "f0.tik", surfaces, &count, data, length, params);
    FUZZ_CHECK(count >= 0 && count <= TIKI_MAX_SETUP_SURFACES);
    FUZZ_CHECK(setup.numskels >= 0 && setup.numskels <= TIKI_MAX_SKELMODELS);
    for (int i = 0; i < count; i++) {
        FUZZ_CHECK(strlen(surfaces[i].name) < sizeof(surfaces[i].name));
        FUZZ_CHECK(surfaces[i].numskins >= 0 && surfaces[i].numskins <= TIKI_MAX_SURFACE_SKINS);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)started;
    if (size > (1 << 16)) return 0;
    twfuzz::SplitIntoFiles(data, size, ".tik");

    dtikianim_t *tiki = TIKI_LoadTIKIfile("f0.tik");
    if (tiki) {
        FUZZ_CHECK(tiki->modelDataSize <= TIKI_SETUP_STREAM);
        FUZZ_CHECK(tiki->num_anims >= 0 && tiki->num_anims <= TIKI_MAX_ANIMS);
        FUZZ_CHECK(strlen(tiki->headmodels) < TIKI_MAX_LIST && strlen(tiki->headskins) < TIKI_MAX_LIST);
        Replay(tiki->modelData, tiki->modelDataSize, nullptr);
        TikiParameters params;
        const char *nl = strchr(tiki->headmodels, '\n');
        if (nl) params[str("headmodel")] = str(std::string(tiki->headmodels, (size_t)(nl - tiki->headmodels)).c_str());
        params[str("headskin")] = str(tiki->headskins);
        Replay(tiki->modelData, tiki->modelDataSize, &params);
        TIKI_FreeDefinition(tiki);
    }
    SkeletorCache_ClearUnused();
    FUZZ_CHECK(TikiScript::currentScript == nullptr);

    // The last file as a stored stream.
    const auto &files = twfuzz::MemFiles();
    const std::string &last = files.rbegin()->second;
    Replay(reinterpret_cast<const byte *>(last.data()), last.size(), nullptr);
    return 0;
}
