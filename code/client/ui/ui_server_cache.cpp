// The server cache file. Each entry is written field by field,
// little-endian, 180 bytes, so the file does not depend on how a compiler
// lays the entry out; the bytes match the entry as it lies in memory on
// x86, so files written by earlier builds read the same. The file is
// outside input like any other: counts are checked against the lists, a
// short file is refused whole, and every name is ended within its field.

#include "client/ui/ui_server_cache.h"

#include <cstring>

#include "client/cl_browser.h"
#include "core/common.h"
#include "core/files.h"

/* ------------------------------------------------------ private helpers */

namespace {

struct Writer {
    std::vector<byte> *out;
    void u8(byte b) { out->push_back(b); }
    void u16(uint16_t v) {
        u8((byte)(v & 0xff));
        u8((byte)(v >> 8));
    }
    void i32(int32_t v) {
        const uint32_t u = (uint32_t)v;
        for (int shift = 0; shift < 32; shift += 8) u8((byte)(u >> shift));
    }
    void bytes(const void *p, size_t n) {
        const byte *b = (const byte *)p;
        out->insert(out->end(), b, b + n);
    }
};

struct Reader {
    const byte *p;
    byte u8() { return *p++; }
    uint16_t u16() {
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    int32_t i32() {
        const uint32_t u = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        p += 4;
        return (int32_t)u;
    }
    void bytes(void *to, size_t n) {
        memcpy(to, p, n);
        p += n;
    }
    // A name field, ended within itself.
    void text(char *to, size_t n) {
        bytes(to, n);
        to[n - 1] = '\0';
    }
};

}  // namespace

static_assert(4 + 4 + 10 + 2 + 4 * 32 + 8 * 4 == SERVER_CACHE_ENTRY, "an entry is 180 bytes in the file");
static_assert((MAX_GLOBAL_SERVERS + 2 * MAX_OTHER_SERVERS) * SERVER_CACHE_ENTRY == SERVER_CACHE_ARRAYS,
              "the size check is the three arrays' bytes");

static void WriteEntry(Writer &w, const serverInfo_t &s) {
    w.i32((int32_t)s.adr.type);
    w.bytes(s.adr.ip, sizeof(s.adr.ip));
    w.bytes(s.adr.ipx, sizeof(s.adr.ipx));
    w.u16(s.adr.port);
    w.bytes(s.hostName, sizeof(s.hostName));
    w.bytes(s.mapName, sizeof(s.mapName));
    w.bytes(s.game, sizeof(s.game));
    w.bytes(s.unused, sizeof(s.unused));
    for (int32_t v : {s.netType, s.gameType, s.clients, s.maxClients, s.minPing, s.maxPing, s.ping, s.visible})
        w.i32(v);
}

static void ReadEntry(Reader &r, serverInfo_t *s) {
    const int32_t type = r.i32();
    s->adr.type = type >= NA_BOT && type <= NA_BROADCAST_IPX ? (netadrtype_t)type : NA_BAD;
    r.bytes(s->adr.ip, sizeof(s->adr.ip));
    r.bytes(s->adr.ipx, sizeof(s->adr.ipx));
    s->adr.port = r.u16();
    r.text(s->hostName, sizeof(s->hostName));
    r.text(s->mapName, sizeof(s->mapName));
    r.text(s->game, sizeof(s->game));
    r.text(s->unused, sizeof(s->unused));
    for (int32_t *v : {&s->netType, &s->gameType, &s->clients, &s->maxClients, &s->minPing, &s->maxPing, &s->ping,
                       &s->visible})
        *v = r.i32();
}

static void EmptyLists(void) {
    clb.numglobalservers = 0;
    clb.nummplayerservers = 0;
    clb.numfavoriteservers = 0;
    clb.numGlobalServerAddresses = 0;
}

// A list still waiting on its master holds nothing yet.
static int32_t SavedCount(int32_t count) { return count > 0 ? count : 0; }

/* ------------------------------------------------------- the file bytes */

std::vector<byte> UI_PackServerCache(void) {
    std::vector<byte> out;
    out.reserve(SERVER_CACHE_SIZE);
    Writer w{&out};
    w.i32(SavedCount(clb.numglobalservers));
    w.i32(SavedCount(clb.nummplayerservers));
    w.i32(SavedCount(clb.numfavoriteservers));
    w.i32(SERVER_CACHE_ARRAYS);
    for (const serverInfo_t &s : clb.globalServers) WriteEntry(w, s);
    for (const serverInfo_t &s : clb.mplayerServers) WriteEntry(w, s);
    for (const serverInfo_t &s : clb.favoriteServers) WriteEntry(w, s);
    return out;
}

bool UI_UnpackServerCache(const byte *data, int length) {
    EmptyLists();
    if (!data || length < SERVER_CACHE_SIZE) return false;
    Reader r{data};
    const int32_t global = r.i32(), mplayer = r.i32(), favorites = r.i32(), check = r.i32();
    if (check != SERVER_CACHE_ARRAYS) return false;
    if (global < 0 || global > MAX_GLOBAL_SERVERS || mplayer < 0 || mplayer > MAX_OTHER_SERVERS || favorites < 0 ||
        favorites > MAX_OTHER_SERVERS)
        return false;
    for (serverInfo_t &s : clb.globalServers) ReadEntry(r, &s);
    for (serverInfo_t &s : clb.mplayerServers) ReadEntry(r, &s);
    for (serverInfo_t &s : clb.favoriteServers) ReadEntry(r, &s);
    clb.numglobalservers = global;
    clb.nummplayerservers = mplayer;
    clb.numfavoriteservers = favorites;
    return true;
}

/* ------------------------------------------------------------ the file */

void UI_LoadServerCache(void) {
    EmptyLists();
    fileHandle_t f = 0;
    const int length = FS_SV_FOpenFileRead(SERVER_CACHE_FILE, &f);
    if (!f) return;
    std::vector<byte> data;
    if (length >= SERVER_CACHE_SIZE) {
        data.resize(SERVER_CACHE_SIZE);
        if (FS_Read(data.data(), SERVER_CACHE_SIZE, f) != SERVER_CACHE_SIZE) data.clear();
    }
    FS_FCloseFile(f);
    UI_UnpackServerCache(data.data(), (int)data.size());
}

void UI_SaveServerCache(void) {
    const std::vector<byte> data = UI_PackServerCache();
    fileHandle_t f = FS_SV_FOpenFileWrite(SERVER_CACHE_FILE);
    if (!f) return;
    FS_Write(data.data(), (int)data.size(), f);
    FS_FCloseFile(f);
}
