// Fuzz target of the font file parser: the input is a font file's text.
// A text the parser accepts must leave a font whose every glyph index can
// be used on the glyph rectangles, and measuring any string with it must
// stay inside the record.
#include <cstring>
#include <string>

#include "fuzz_image.h"
#include "renderer/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitRendererImports();
    (void)ready;
    Com_ResetErrorState();
    std::string text((const char *)data, size);  // the loader ends the file's text with a zero too
    static fontheader_t font;
    std::memset(&font, 0, sizeof(font));
    for (int i = 0; i < 256; i++) font.indirection[i] = -1;
    std::strcpy(font.name, "fuzz");
    try {
        if (!R_ParseFontText(&font, text.c_str())) return 0;
    } catch (const EngineError &) {
        return 0;
    }
    for (int i = 0; i < 256; i++) FUZZ_CHECK(font.indirection[i] >= -1 && font.indirection[i] <= 255);
    FUZZ_CHECK(font.height != 0 && font.aspect != 0);
    char all[256];
    for (int i = 0; i < 255; i++) all[i] = (char)(i + 1);
    all[255] = 0;
    (void)R_GetFontStringWidth(&font, all);
    return 0;
}
