// The definition-file tokenizer on hostile text: tokens, lines, numbers,
// vectors, quoted strings, comments, "$define" macros with arithmetic and
// "$name$" uses, marks and put-back tokens, in an order the input picks.
// Every fault must be a drop error, and every token must fit its bound.
//
// Input: a seed byte for the order of calls, then the text.
#include <cstring>

#include "fuzz_support.h"
#include "objects/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
        static bool ready = [] {
        twfuzz::InitEngine();
        twfuzz::SilencePrints();
        return true;
    }();
    (void)ready;
    twfuzz::Input in{data, size};
    uint32_t seed = in.Byte() * 2654435761u + 1;
    auto pick = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 16) % (uint32_t)n);
    };
    Script script;
    script.LoadFile("fuzz.txt", (int)in.size, (const char *)in.data);
    scriptmarker_t mark;
    bool marked = false;
    try {
        for (int step = 0; step < 4096 && !script.EndOfFile(); step++) {
            int crossline = pick(4) != 0;
            vec3_t v;
            switch (pick(12)) {
            case 0: script.GetLine(crossline); break;
            case 1: script.GetInteger(crossline); break;
            case 2: script.GetFloat(crossline); break;
            case 3: script.GetVector(crossline, v); break;
            case 4: script.GetBoolean(crossline); break;
            case 5: script.GetRestOfLine(); break;
            case 6: script.UnGetToken(); break;
            case 7:
                script.MarkPosition(&mark);
                marked = true;
                break;
            case 8:
                if (marked && pick(8) == 0) script.RestorePosition(&mark);
                break;
            case 9: script.TokenAvailable(crossline); script.AtString(); script.AtAssignment(); break;
            default: {
                const char *token = script.GetToken(crossline);
                FUZZ_CHECK(strlen(token) < SCRIPT_MAXTOKEN);
            }
            }
            FUZZ_CHECK(strlen(script.Token()) < SCRIPT_MAXTOKEN);
            FUZZ_CHECK(script.GetLineNumber() >= 1);
        }
        script.Rewind();
        script.CountLines();
    } catch (const EngineError &) {
    }
    Com_ResetErrorState();
    return 0;
}
