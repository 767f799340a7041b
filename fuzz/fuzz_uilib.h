// Shared set-up of the widget-library fuzz targets: an import table whose
// slots do nothing (fonts come from the target itself), and the host state
// of an 800x600 screen.
#pragma once

#include "fuzz_support.h"
#include "uilib/library.h"

namespace twfuzz {

inline fontheader_t *uiFuzzFont;

// A font whose height and one glyph width (for every printable byte) come
// from the input's next two bytes; it is the one loadFont hands out.
inline void UIFuzzFontFrom(Input &in) {
    static fontheader_t font;
    uiFuzzFont = &font;
    font.height = (float)(in.Byte() % 40);
    const float glyph = (float)(in.Byte() % 20);
    for (int i = 0; i < 256; i++) {
        font.indirection[i] = i >= 32 ? i : -1;
        font.locations[i] = fontGlyphRect_t{};
        font.locations[i].w = glyph;
    }
}

inline void UIFuzzPrintf(const char *, ...) {}
[[noreturn]] inline void UIFuzzError(int code, const char *, ...) { Com_Error(code, "ui error"); }

inline void UIFuzzImports() {
    UIEngineImports t = {};
    t.registerShaderNoMip = [](const char *) { return 1; };
    t.registerShaderAlt = [](const char *) { return 1; };
    t.setWindow2D = [](int, int, int, int, float, float, float, float, float, float) {};
    t.setColor = [](const float *) {};
    t.setScissor = [](int, int, int, int) {};
    t.drawStretchPic = [](float, float, float, float, float, float, float, float, int) {};
    t.drawTilePic = [](float, float, float, float, int) {};
    t.loadFont = [](const char *) { return uiFuzzFont; };
    t.drawString = [](fontheader_t *, const char *, float, float, int, int) {};
    t.drawBox = [](float, float, float, float) {};
    t.startLocalSound = [](const char *) {};
    t.cvarString = [](const char *, const char *def) { return def; };
    t.findCvar = [](const char *) -> cvar_t * { return nullptr; };
    t.setCvar = [](const char *, const char *) {};
    t.addCommandText = [](const char *) {};
    t.printf = UIFuzzPrintf;
    t.error = UIFuzzError;
    t.isKeyDown = [](int) { return 0; };
    t.setUIKeyCatcher = [] {};
    t.keysForCommand = [](const char *, int *a, int *b) { *a = *b = -1; };
    uii = t;
    uid = UIHostState{0, 800, 600, 0, 0, 0, 0};
}

}  // namespace twfuzz
