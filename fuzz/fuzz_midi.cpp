// Fuzz target of the MIDI byte stream: any bytes, fed in pieces of any size
// on any channel, through the parser. Only the sixteen AUX keys may come out,
// and a key is only released after a press of it.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "public/keycodes.h"
#include "win32/client/in_midi.h"

struct Keys {
    bool held[K_LAST_KEY + 1] = {};
};

static void OnKey(void *context, int key, qboolean down) {
    Keys *keys = (Keys *)context;
    FUZZ_CHECK(key >= K_AUX1 && key < K_AUX1 + 16);
    if (!down) FUZZ_CHECK(keys->held[key]);
    keys->held[key] = down;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    twfuzz::Input in{data, size};
    int channel = in.Byte() % 17;  // 0 is no channel at all
    midiParser_t parser;
    MIDI_ParserReset(&parser);
    Keys keys;
    while (in.size) {
        size_t piece = 1 + in.Byte() % 16;
        if (piece > in.size) piece = in.size;
        MIDI_Parse(&parser, in.data, piece, channel, OnKey, &keys);
        in.data += piece;
        in.size -= piece;
    }
    return 0;
}
