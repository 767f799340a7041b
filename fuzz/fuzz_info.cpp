// Info strings and address strings from outside (user info, server info,
// command arguments). An info string of either size (taken whole from the
// input, so it may be malformed or over-long) gets sets, removes and reads
// in the order the input gives, then every pair is walked; it never grows
// past its buffer, and a value that was set reads back. Address strings
// parse, or fail, and what parses prints and parses back to itself. Host
// names are kept out (each would be a name look-up): a text that is not
// "localhost" starts with a digit.
//
// Input: a flags byte (bit 0: the big form), the info string's length
// byte (in units of 8), the string, then operations: kind byte, key and
// value as zero-terminated texts.
#include <cstring>
#include <string>

#include "core/strutil.h"
#include "fuzz_support.h"
#include "net/net.h"

static std::string Text(twfuzz::Input &in) {
    std::string s;
    while (in.size) {
        char c = (char)in.Byte();
        if (!c) break;
        s += c;
    }
    return s;
}

static bool Clean(const std::string &s) { return s.find_first_of("\\;\"") == std::string::npos; }

static void CheckAddress(std::string text) {
    if (text.empty()) return;
    if (text != "localhost" && (text[0] < '0' || text[0] > '9')) text.insert(text.begin(), '1');
    netadr_t a;
    if (!NET_StringToAdr(text.c_str(), &a)) {
        FUZZ_CHECK(a.type == NA_BAD);
        return;
    }
    std::string printed = NET_AdrToString(a);
    if (a.type != NA_IP) return;  // loopback prints as a name, IPX as its own form
    netadr_t again;
    FUZZ_CHECK(NET_StringToAdr(printed.c_str(), &again));
    FUZZ_CHECK(NET_CompareAdr(a, again));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
        static bool ready = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)ready;
    twfuzz::Input in{data, size};
    bool big = in.Byte() & 1;
    const size_t room = big ? BIG_INFO_STRING : MAX_INFO_STRING;
    size_t initial = (size_t)in.Byte() * 8;
    if (initial > in.size) initial = in.size;
    static char info[BIG_INFO_STRING + 64];
    memset(info, 0, sizeof(info));
    memcpy(info, in.data, initial < sizeof(info) - 1 ? initial : sizeof(info) - 1);
    in.data += initial;
    in.size -= initial;

    try {
        for (int op = 0; in.size && op < 64; op++) {
            int kind = in.Byte() % 4;
            std::string key = Text(in), value = Text(in);
            size_t before = strlen(info);
            switch (kind) {
            case 0: {
                std::string old = Info_ValueForKey(info, key.c_str());
                // Read back only from a string of pairs: text before the first
                // backslash would join the new value.
                bool wellFormed = !info[0] || info[0] == '\\';
                if (big)
                    Info_SetValueForKey_Big(info, key.c_str(), value.c_str());
                else
                    Info_SetValueForKey(info, key.c_str(), value.c_str());
                if (!big && wellFormed && Clean(key) && Clean(value) && !value.empty()) {
                    std::string now = Info_ValueForKey(info, key.c_str());
                    FUZZ_CHECK(now == value || now == old);
                }
                break;
            }
            case 1:
                if (big)
                    Info_RemoveKey_Big(info, key.c_str());
                else
                    Info_RemoveKey(info, key.c_str());
                FUZZ_CHECK(strlen(info) <= before);
                break;
            case 2: Info_ValueForKey(info, key.c_str()); break;
            default: CheckAddress(key); CheckAddress(value); break;
            }
            FUZZ_CHECK(strlen(info) < room || strlen(info) <= before);
        }
        Info_Validate(info);
        char k[MAX_INFO_KEY], v[MAX_INFO_VALUE];
        const char *cursor = info;
        for (int n = 0; *cursor && n < 4096; n++) {
            const char *was = cursor;
            Info_NextPair(&cursor, k, v);
            FUZZ_CHECK(cursor > was);
            FUZZ_CHECK(strlen(k) < sizeof(k) && strlen(v) < sizeof(v));
        }
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    return 0;
}
