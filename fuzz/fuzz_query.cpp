// Browser queries from anyone: the query reader and parser, with reply
// builders whose texts the input sizes, so replies of every length are cut
// into packets. Every packet of a reply stays within 1350 bytes and ends
// with the reply's query id and its own number, counted from 0; "final"
// closes the last packet and no other.
//
// Input: one byte per builder (basic, info, rules, players: the length of
// its text in units of 8, pairs or one unbroken key by the low bit), then
// the datagram itself, of any length (the reader keeps 255 bytes).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "fuzz_support.h"
#include "server/sv_query.h"

namespace {

std::string texts[4];
std::vector<std::string> packets;

void Sink(masterReport_t *, const char *data, int length, uint32_t, int) {
    packets.emplace_back(data, (size_t)length);
}

void Copy(char *out, int size, const std::string &t) { Q_strncpyz(out, t.c_str(), size); }
void Basic(char *out, int size, void *) { Copy(out, size, texts[0]); }
void Info(char *out, int size, void *) { Copy(out, size, texts[1]); }
void Rules(char *out, int size, void *) { Copy(out, size, texts[2]); }
void Players(char *out, int size, void *) { Copy(out, size, texts[3]); }

std::string Text(uint8_t shape, char name) {
    const size_t length = (size_t)(shape >> 1) * 8 + (shape & 1) * 1024;
    std::string s;
    if (shape & 1) return "\\" + std::string(length, name);  // one key, nowhere to cut
    for (int i = 0; s.size() < length; i++) s += std::string("\\") + name + std::to_string(i) + "\\value";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
        static masterReport_t *rec = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        masterReport_t *r = nullptr;
        if (MasterReport_Init(&r, "127.0.0.1", 0, "vardo", "tW4x9q", "", Basic, Info, Rules, Players, nullptr))
            abort();
        r->sink = Sink;
        r->replyRefillMsec = 0;
        return r;
    }();
    twfuzz::Input in{data, size};
    const char names[4] = {'b', 'i', 'r', 'p'};
    for (int i = 0; i < 4; i++) texts[i] = Text(in.Byte(), names[i]);
    packets.clear();
    const int32_t before = rec->queryId;

    MasterReport_HandleDatagram(rec, in.data, (int)in.size, 0x7f000001, 5000);

    if (rec->queryId == before) {
        FUZZ_CHECK(packets.empty());  // an ignored query is answered by nothing
        return 0;
    }
    FUZZ_CHECK(rec->queryId == before + 1);
    FUZZ_CHECK(!packets.empty());
    for (size_t n = 0; n < packets.size(); n++) {
        const std::string &p = packets[n];
        FUZZ_CHECK(p.size() <= QUERY_PACKET_MAX);
        char tail[64];
        snprintf(tail, sizeof(tail), "\\queryid\\%d.%d", rec->queryId, (int)n);
        const size_t t = strlen(tail);
        FUZZ_CHECK(p.size() >= t && p.compare(p.size() - t, t, tail) == 0);
        // Ends with the marker as a key: an echoed "final" is a value.
        const std::string body = p.substr(0, p.size() - t);
        const bool final = body.size() >= 7 && body.compare(body.size() - 7, 7, "\\final\\") == 0;
        FUZZ_CHECK(final == (n + 1 == packets.size()));
    }
    return 0;
}
