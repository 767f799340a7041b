// Fuzz target of the skin files (RE_RegisterSkin): the input is the text of
// "models/fuzz.skin", lines of "surface,shader" pairs with or without
// blanks around the comma. A skin keeps at most 32 surfaces, each name
// held within its field, lower case and never a tag; asked again, the name
// gives the same handle. The skins go after each input, so the table
// starts empty every time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_shaders.h"
#include "renderer/render_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (StartShaders(), twfuzz::ServeMap("models/fuzz.skin"), true);
    (void)started;
    twfuzz::servedMap.assign((const char *)data, size);
    const qhandle_t handle = RE_RegisterSkin("models/fuzz.skin");
    FUZZ_CHECK(handle >= 0 && handle < tr.numSkins);
    if (handle) {
        const skin_t *skin = tr.skins[handle];
        FUZZ_CHECK(skin->numSurfaces >= 1 && skin->numSurfaces <= MAX_SKIN_SURFACES);
        for (int i = 0; i < skin->numSurfaces; i++) {
            const char *surface = skin->surfaces[i].name;
            const size_t length = strnlen(surface, RENDER_PATH);
            FUZZ_CHECK(length < RENDER_PATH);
            for (size_t c = 0; c < length; c++) FUZZ_CHECK(surface[c] < 'A' || surface[c] > 'Z');
            FUZZ_CHECK(!strstr(surface, "tag_"));
        }
    }
    FUZZ_CHECK(RE_RegisterSkin("MODELS/FUZZ.SKIN") == handle);
    R_SkinList_f();
    for (int i = 1; i < tr.numSkins; i++) {
        ri.Free(tr.skins[i]);
        tr.skins[i] = nullptr;
    }
    tr.numSkins = 0;
    return 0;
}
