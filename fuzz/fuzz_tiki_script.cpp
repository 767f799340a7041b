// Fuzz target of the TIKI tokenizer: the input is up to eight files cut at
// zero bytes (includes among them served from memory), and f0.tik is read
// with a mix of reads chosen by a generator seeded from the input. Tokens
// and lines must stay within their buffers, the cursor within the text,
// every loop must end, and the current-tokenizer pointer must never
// outlive its tokenizer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/common.h"
#include "fuzz_memfiles.h"
#include "fuzz_support.h"
#include "tiki/tiki_script.h"


static void CheckState(const TikiScript &s) {
    FUZZ_CHECK(strlen(s.token) < TIKI_MAXTOKEN);
    FUZZ_CHECK(s.position >= s.buffer && s.position <= s.end);
    FUZZ_CHECK(s.macroCount >= 0 && s.macroCount <= TIKI_MAXMACROS);
    FUZZ_CHECK(s.markCount >= 0 && s.markCount <= TIKI_MAXMARKS);
    FUZZ_CHECK(s.includeDepth <= TIKI_MAX_INCLUDE_DEPTH);
    if (s.include) CheckState(*s.include);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)started;
    if (size > (1 << 16)) return 0;
    twfuzz::SplitIntoFiles(data, size, ".tik");

    uint32_t seed = 2166136261u;
    for (size_t i = 0; i < size; i++) seed = (seed ^ data[i]) * 16777619u;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };

    {
        TikiScript s;
        if (!s.LoadFile("f0.tik", qfalse)) return 0;
        // Every step reads, or leaves a read-ready token that the next read
        // takes, so the bound is only a guard.
        for (int step = 0; step < 200000 && s.TokenAvailable(qtrue); step++) {
            const char *t = "";
            switch (next() % 10) {
            case 0: t = s.GetLine(qtrue); break;
            case 1: t = s.GetToken(qfalse); if (!*t) t = s.GetToken(qtrue); break;
            case 2: s.MarkPosition(); t = s.GetToken(qtrue); if (next() & 1) s.RestorePosition(); break;
            case 3: t = s.GetToken(qtrue); s.UnGetToken(); t = s.GetToken(qtrue); break;
            case 4: t = s.ReadQuotedString(qtrue); if (!*t) t = s.GetToken(qtrue); break;
            case 5: s.GetFloat(qtrue); break;
            case 6: s.AtString(qtrue); t = s.GetToken(qtrue); break;
            default: t = s.GetToken(qtrue); break;
            }
            FUZZ_CHECK(strlen(t) < TIKI_MAXTOKEN);
            CheckState(s);
        }
        s.CountLines();
        CheckState(s);
    }
    FUZZ_CHECK(TikiScript::currentScript == nullptr);
    return 0;
}
