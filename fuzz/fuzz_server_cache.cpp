// The server cache reader over hostile bytes: counts, size check and
// entries as the file holds them. A file taken must leave every count
// within its list and every name ended within its field, and write back
// the header it was read from.
#include <cstring>
#include <vector>

#include "client/cl_browser.h"
#include "client/ui/ui_server_cache.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (twfuzz::InitEngine(), twfuzz::SilencePrints(), true);
    (void)ready;
    // Small inputs are the header and a few entries; the rest are zeros,
    // so the fuzzer reaches the full-size reader from short inputs.
    std::vector<byte> file(data, data + size);
    if (size >= 1 && size < SERVER_CACHE_SIZE && (data[0] & 1)) file.resize(SERVER_CACHE_SIZE);
    memset(&clb, 0, sizeof(clb));
    const bool taken = UI_UnpackServerCache(file.data(), (int)file.size());
    FUZZ_CHECK(clb.numglobalservers >= 0 && clb.numglobalservers <= MAX_GLOBAL_SERVERS);
    FUZZ_CHECK(clb.nummplayerservers >= 0 && clb.nummplayerservers <= MAX_OTHER_SERVERS);
    FUZZ_CHECK(clb.numfavoriteservers >= 0 && clb.numfavoriteservers <= MAX_OTHER_SERVERS);
    if (!taken) {
        FUZZ_CHECK(!clb.numglobalservers && !clb.nummplayerservers && !clb.numfavoriteservers);
        return 0;
    }
    for (const serverInfo_t &s : clb.favoriteServers) {
        FUZZ_CHECK(memchr(s.hostName, 0, sizeof(s.hostName)));
        FUZZ_CHECK(memchr(s.unused, 0, sizeof(s.unused)));
    }
    const std::vector<byte> again = UI_PackServerCache();
    FUZZ_CHECK(again.size() == (size_t)SERVER_CACHE_SIZE);
    FUZZ_CHECK(!memcmp(again.data(), file.data(), SERVER_CACHE_HEADER));
    return 0;
}
