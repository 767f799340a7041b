// Download commands and block acknowledgements from a connected client of a
// spawned server that references one pk3 of three blocks: any names, any
// block numbers, in any order and repeated, between the server messages
// that carry the blocks. Nothing may be read or sent from outside the
// window or the file, and nothing served but the referenced file.
//
// Input: a rate byte, then operations of one byte each (with what follows):
//   0 "download" of a name: a byte below 200 picks one of a list, otherwise
//     a length byte and that many bytes of name;
//   1 "nextdl": an even byte acknowledges the block the server waits for,
//     an odd one is followed by a 16-bit block number;
//   2 "stopdl";  3 "donedl";
//   4 a server message: a byte of 20-millisecond steps of time first.
#include <cstring>
#include <string>

#include <zlib.h>

#include "core/files.h"
#include "fuzz_server.h"

namespace {

constexpr int kPayload = 5000;  // three blocks: 2048, 2048 and 904 bytes

void Put16(std::string &out, int v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
void Put32(std::string &out, uint32_t v) {
    Put16(out, (int)(v & 0xFFFF));
    Put16(out, (int)(v >> 16));
}

// One stored member, as plain as a zip gets.
std::string StoredZip(const std::string &name, const std::string &data) {
    const uint32_t crc = (uint32_t)crc32(0, (const Bytef *)data.data(), (uInt)data.size());
    std::string zip;
    Put32(zip, 0x04034b50);
    Put16(zip, 20), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, crc), Put32(zip, (uint32_t)data.size()), Put32(zip, (uint32_t)data.size());
    Put16(zip, (int)name.size()), Put16(zip, 0);
    zip += name + data;
    const uint32_t directory = (uint32_t)zip.size();
    Put32(zip, 0x02014b50);
    Put16(zip, 20), Put16(zip, 20), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, crc), Put32(zip, (uint32_t)data.size()), Put32(zip, (uint32_t)data.size());
    Put16(zip, (int)name.size()), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, 0), Put32(zip, 0);
    zip += name;
    const uint32_t directorySize = (uint32_t)zip.size() - directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0), Put16(zip, 0), Put16(zip, 1), Put16(zip, 1);
    Put32(zip, directorySize), Put32(zip, directory), Put16(zip, 0);
    return zip;
}

int64_t pakSize;

void WritePak(const std::string &game) {
    std::string payload(kPayload, 0);
    for (int i = 0; i < kPayload; i++) payload[i] = (char)(i * 37 + 1);
    const std::string zip = StoredZip("data/extra.txt", payload);
    pakSize = (int64_t)zip.size();
    mapgen::WriteFile(game + "/extra.pk3", zip);
}

bool Ready() {
    twfuzz::SpawnServer(WritePak);
    // Read once, the pk3 is referenced and may be downloaded.
    void *buffer = nullptr;
    if (FS_ReadFile("data/extra.txt", &buffer) != kPayload) abort();
    FS_FreeFile(buffer);
    Cvar_Set("sv_allowDownload", "1");
    return true;
}

const char *const kNames[] = {
    "extra.pk3", "EXTRA.PK3", "extra", "Tarnwheel/extra.pk3", "../extra.pk3", "/extra.pk3", "\\extra.pk3",
    "c:extra.pk3", "pak0.pk3", "other.pk3", "", "extra.pk3 extra.pk3", "default.cfg", "maps/room.bsp",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = Ready();
    (void)ready;
    static byte buffer[MAX_MSGLEN];
    // Every input starts at the same server time: one input moves it by at
    // most 1.3 million, and a clock carried over would pass INT_MAX (a
    // running server restarts its map long before that).
    static const int startTime = svs.time;
    svs.time = startTime;

    twfuzz::Input in{data, size};
    twfuzz::FreeAllSlots();
    client_t *cl = &svs.clients[1];
    netadr_t adr = {};
    adr.type = NA_LOOPBACK;
    Netchan_Setup(NS_SERVER, &cl->netchan, adr, 7);
    SV_Netchan_ClearQueue(cl);
    cl->state = CS_CONNECTED;
    cl->gentity = SV_GameEntityForNum(1);
    // The rates a client can have: its user info is held to 1000..90000,
    // a local client gets 99999.
    static const int rates[] = {0, 1000, 5000, 25000, 90000, 99999};
    cl->rate = rates[in.Byte() % 6];
    cl->snapshotMsec = 50;

    for (int op = 0; in.size && op < 256 && cl->state == CS_CONNECTED; op++) {
        std::string command;
        switch (in.Byte() % 5) {
        case 0: {
            const int pick = in.Byte();
            std::string name;
            if (pick < 200) {
                name = kNames[pick % (sizeof(kNames) / sizeof(kNames[0]))];
            } else {
                for (int n = in.Byte() % 64; n > 0 && in.size; n--) name += (char)(in.Byte() | 1);
            }
            command = "download " + name;
            break;
        }
        case 1: {
            const int mode = in.Byte();
            const int block = (mode & 1) ? (int16_t)in.Short() : cl->downloadClientBlock;
            command = "nextdl " + std::to_string(block);
            break;
        }
        case 2:
            command = "stopdl";
            break;
        case 3:
            command = "donedl";
            break;
        default: {
            svs.time += 20 * in.Byte();
            msg_t msg;
            MSG_Init(&msg, buffer, sizeof(buffer));
            SV_WriteDownloadToClient(cl, &msg);
            FUZZ_CHECK(msg.cursize <= msg.maxsize && !msg.overflowed);
            break;
        }
        }
        if (!command.empty()) SV_RunClientCommand(cl, command.c_str(), qtrue);

        // The window never runs past what was read, nor behind what was
        // acknowledged; nothing is open without a name.
        FUZZ_CHECK(cl->downloadClientBlock <= cl->downloadCurrentBlock);
        FUZZ_CHECK(cl->downloadCurrentBlock - cl->downloadClientBlock <= MAX_DOWNLOAD_WINDOW);
        FUZZ_CHECK(cl->downloadCount <= cl->downloadSize || !cl->download);
        FUZZ_CHECK(cl->downloadName[0] || !cl->download);
        if (cl->download) FUZZ_CHECK(cl->downloadSize == pakSize);
    }
    SV_EndDownload(cl);
    return 0;
}
