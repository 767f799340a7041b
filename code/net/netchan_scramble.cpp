// The running-key scrambling of sequenced messages (see netchan_scramble.h).
//
// The key is a chain through every byte, so the loop cannot be split; what
// can go is the per-byte work on the text, which is cleaned once up front.
#include "net/netchan_scramble.h"

#include <cstring>

// The text as it stirs the key: '%' and bytes of 128 up made '.'. Returns
// its length, or -1 when it does not fit the room.
static int StirringText(const char *text, byte *out, size_t room) {
    size_t len = 0;
    for (; text[len]; len++) {
        if (len == room) return -1;
        unsigned c = (unsigned char)text[len];
        out[len] = (byte)((c >= 128 || c == '%') ? '.' : c);
    }
    return (int)len;
}

void Netchan_Scramble(msg_t *msg, size_t start, byte key, const char *text) {
    byte stir[MSG_MAX_STRING];
    int len = StirringText(text, stir, sizeof(stir));
    byte *data = msg->data;
    const size_t end = msg->cursize;

    if (len == 0) {  // an empty text never changes the key
        for (size_t i = start; i < end; i++) data[i] ^= key;
        return;
    }
    if (len > 0) {
        size_t j = 0;
        for (size_t i = start; i < end; i++) {
            key ^= (byte)(stir[j] << (i & 1));
            data[i] ^= key;
            if (++j == (size_t)len) j = 0;
        }
        return;
    }

    // A text longer than any command: stirred straight from the text.
    size_t index = 0;
    for (size_t i = start; i < end; i++) {
        if (!text[index]) index = 0;
        unsigned c = (unsigned char)text[index++];
        if (c >= 128 || c == '%') c = '.';
        key ^= (byte)(c << (i & 1));
        data[i] ^= key;
    }
}
