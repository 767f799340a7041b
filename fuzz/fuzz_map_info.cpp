// The map information reader over hostile text: whatever the header, the
// names and the weights say, the reader must stay inside its block, and a
// table it keeps must be sorted, hold the names it declared, and come back
// the same through the writer.
#include <cstring>
#include <string>
#include <vector>

#include "client/ui/ui_loading.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (twfuzz::InitEngine(), twfuzz::SilencePrints(), true);
    (void)ready;
    if (size > 1 << 16) return 0;
    if (!UI_ReadMapInfoText((const char *)data, (int)size)) {
        FUZZ_CHECK(UI_MapInfoCount() == 0);
        return 0;
    }
    const int count = UI_MapInfoCount();
    FUZZ_CHECK(count >= 1);
    std::vector<std::string> names;
    std::vector<mapInfoEntry_t> entries;
    int64_t total = 0;
    for (int i = 0; i < count; i++) {
        names.push_back(UI_MapInfoName(i));
        FUZZ_CHECK(UI_MapInfoWeight(i) >= 0);
        total += UI_MapInfoWeight(i);
        if (i) FUZZ_CHECK(strcmp(UI_MapInfoName(i - 1), UI_MapInfoName(i)) <= 0);
    }
    FUZZ_CHECK(total == UI_MapInfoTotalWeight());
    for (int i = 0; i < count; i++) entries.push_back({names[(size_t)i].c_str(), UI_MapInfoWeight(i)});

    const std::string text = UI_FormatMapInfo(entries.data(), count);
    FUZZ_CHECK(UI_ReadMapInfoText(text.c_str(), (int)text.size()));
    FUZZ_CHECK(UI_MapInfoCount() == count);
    for (int i = 0; i < count; i++) {
        FUZZ_CHECK(names[(size_t)i] == UI_MapInfoName(i));
        FUZZ_CHECK(entries[(size_t)i].weight == UI_MapInfoWeight(i));
    }
    UI_FreeMapInfo();
    return 0;
}
