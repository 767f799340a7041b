// The server's save file as a player could hand it over: any bytes at all.
// A file the reader takes has a plain map name, an area count within the
// collision loader's limit and portal counts that lie inside the input;
// its header written again reads back to the same fields.
#include <cstring>

#include "fuzz_support.h"
#include "server/sv_savegame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twfuzz::InitEngine();
    (void)ready;
    svSaveFile_t save;
    const char *error = nullptr;
    if (!SV_ParseServerSave(data, (int64_t)size, &save, &error)) {
        if (!error || !error[0]) abort();
        return 0;
    }
    const svSaveHeader_t &h = save.header;
    if (h.version != SV_SAVE_VERSION || h.levelTime < 0) abort();
    if (!h.mapName[0] || strstr(h.mapName, "..") || h.mapName[0] == '/' || strchr(h.mapName, '\\')) abort();
    if (save.numAreas < 0 || save.numAreas > 4096) abort();
    const uint8_t *end = save.portals + (size_t)save.numAreas * (size_t)save.numAreas * 4;
    if (save.portals < data || end != data + size) abort();

    byte again[SV_SAVE_HEADER_BYTES + 4] = {};
    SV_WriteServerSaveHeader(&h, again);  // no portals: an empty state
    svSaveFile_t back;
    if (!SV_ParseServerSave(again, sizeof(again), &back, &error)) abort();
    if (back.header.time != h.time || back.header.levelTime != h.levelTime) abort();
    if (strcmp(back.header.mapName, h.mapName) || strcmp(back.header.comment, h.comment) ||
        strcmp(back.header.saveName, h.saveName))
        abort();
    return 0;
}
