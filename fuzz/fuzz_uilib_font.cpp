// Fuzz target of the UI font measures and justified printing: the input
// builds a font record (glyph indexes of any value, widths and heights that
// may be zero, negative, huge or not numbers) and then a text, as a server
// could send. Every measure must stay finite and in range, every printed
// line must be a piece of the text, and nothing may read outside the
// record.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_uilib.h"
#include "uilib/fonts.h"

namespace {

std::vector<std::string> printed;

float Float(twfuzz::Input &in) {
    static const float specials[] = {0, -0.0f, NAN, INFINITY, -INFINITY, 1e30f, -1.0f / 256, 8.0f / 256};
    uint8_t pick = in.Byte();
    if (pick < 8) return specials[pick];
    uint32_t bits = (uint32_t)in.Short() | ((uint32_t)in.Short() << 16);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return pick < 64 ? f : (float)(pick % 32) / 256.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    twfuzz::UIFuzzImports();
    uii.drawString = [](fontheader_t *, const char *text, float, float, int, int) { printed.push_back(text); };
    twfuzz::Input in{data, size};

    static fontheader_t font;
    std::memset(&font, 0, sizeof(font));
    // A few glyph runs: each byte pair sets a character's index.
    for (int i = 0; i < 256; i++) font.indirection[i] = (i & 1) ? -1 : i / 2;
    int runs = in.Byte() % 64;
    for (int r = 0; r < runs; r++) {
        uint8_t ch = in.Byte();
        uint8_t kind = in.Byte();
        font.indirection[ch] = kind < 200 ? kind : (kind & 1 ? -(int32_t)in.Short() * 4096 : (int32_t)in.Short() + 256);
    }
    int widths = in.Byte() % 64;
    for (int r = 0; r < widths; r++) font.locations[in.Byte()].w = Float(in);
    for (int i = 0; i < 256; i++)
        if (font.locations[i].w == 0 && (i % 3)) font.locations[i].w = (float)(i % 13) / 256.0f;
    font.height = Float(in);
    twfuzz::uiFuzzFont = &font;
    uid.screenHeight = in.Byte() * 8;
    int horizontal = in.Byte() % 3, vertical = in.Byte() % 3, length = (int)(in.Byte()) - 2;

    std::string text(reinterpret_cast<const char *>(in.data), in.size);
    text = text.c_str();  // up to the first zero byte, as a C string

    try {
        UIFont f("fuzz");
        int w = UIFont::getWidth(&font, text.c_str(), -1);
        FUZZ_CHECK(w >= 0);
        int wl = f.getStringWidth(text.c_str(), length < -1 ? -1 : length);
        FUZZ_CHECK(wl >= 0);
        // One character measures the same both ways (a negative width
        // counts as 0 in a line).
        for (unsigned char c : text) {
            if (c == '\n') continue;
            char one[2] = {(char)c, 0};
            int cw = f.getCharWidth(c), gw = UIFont::getWidth(&font, one, -1);
            FUZZ_CHECK(cw >= 0 ? cw == gw : gw == 0);
        }
        long long lines = 1;
        for (char c : text) lines += c == '\n';
        long long expected = (long long)f.getHeight(false) * lines;
        if (expected > INT32_MAX) expected = INT32_MAX;
        if (expected < INT32_MIN) expected = INT32_MIN;
        FUZZ_CHECK(f.getTextHeight(text.c_str(), -1, false) == expected);
        (void)f.getHeight(true);

        printed.clear();
        const float scale[2] = {1.25f, 1.25f};
        f.printJustified(UIRect2D(10, 20, 300, 200), horizontal, vertical, text.c_str(), (in.size & 1) ? scale : nullptr);
        if (horizontal == 1 && vertical == 0) {
            FUZZ_CHECK(printed.size() == 1 && printed[0] == text);
        } else {
            size_t pos = 0;
            for (const std::string &line : printed) {
                FUZZ_CHECK(!line.empty() && line.size() <= 2047 && line.find('\n') == std::string::npos);
                size_t at = text.find(line, pos);
                FUZZ_CHECK(at != std::string::npos);
                pos = at + line.size();
            }
        }
    } catch (const EngineError &) {
        Com_ResetErrorState();
    }
    return 0;
}
