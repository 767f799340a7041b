// The running-key scrambling of sequenced messages (see netchan_scramble.h).
#include "net/netchan_scramble.h"

void Netchan_Scramble(msg_t *msg, size_t start, byte key, const char *text) {
    size_t index = 0;
    for (size_t i = start; i < msg->cursize; i++) {
        if (!text[index]) index = 0;
        unsigned c = (unsigned char)text[index];
        // Never past the terminator: an empty text stays at its end.
        if (c) index++;
        if (c >= 128 || c == '%') c = '.';
        key ^= (byte)(c << (i & 1));
        msg->data[i] ^= key;
    }
}
