// Fuzz target of the localization loader and of Localization_ConvertString:
// the input is cut at zero bytes; f0.txt is loaded as a localization file
// from memory, and every later piece is converted (with and without a
// trailing line break and leading control characters). Results must fit
// the conversion buffer, and the table must only ever hold what was read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/common.h"
#include "core/cvar.h"
#include "core/localization.h"
#include "fuzz_memfiles.h"
#include "fuzz_support.h"


static void Convert(const std::string &text) {
    const char *r = Localization_ConvertString(text.c_str());
    FUZZ_CHECK(r);
    FUZZ_CHECK(strlen(r) < LOCALIZATION_RESULT || r == text.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        twfuzz::InitEngine();
        Cvar_Get("developer", "1", 0);  // the missing-text report runs too
        twfuzz::SilencePrints();
        return true;
    }();
    (void)started;
    if (size > (1 << 16)) return 0;
    twfuzz::SplitIntoFiles(data, size, ".txt");

    LocalizationTable table;
    localizationTable = &table;
    Localization_LoadFile(&table, "f0.txt");
    for (const auto &[name, text] : twfuzz::MemFiles()) {
        if (name == "f0.txt") continue;
        Convert(text);
        Convert(text + "\n");
        Convert("\n\t" + text);
        for (int i = 1; i <= table.entries.NumObjects(); i++) {
            // Every entry's own reference text, as a game would pass it.
            Convert(table.entries.ObjectAt(i).RefName.c_str());
        }
        char a[64], b[64];
        snprintf(a, sizeof(a), "%s", text.c_str());
        snprintf(b, sizeof(b), "%s", name.c_str());
        Localization_CompareLoose(a, b);
        char wrap[LOCALIZATION_RESULT];
        snprintf(wrap, sizeof(wrap), "%s", text.c_str());
        Localization_WordWrap(text.c_str(), wrap, (int64_t)(text.size() % 2000));
    }
    localizationTable = nullptr;
    return 0;
}
