// The scrambling both ends of a connection put over the payload of their
// sequenced messages: a running one-byte key over the bytes, seeded from the
// challenge and a sequence number and stirred by a text both sides hold (a
// reliable command the other side acknowledges). Client and server key it
// differently but step it the same way, so the step lives here once.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "net/msg.h"

// XORs bytes [start, cursize) of msg with the running key, stirred by the
// text's characters in turn (from its start again at its end; an empty text
// stirs nothing). '%' and bytes of 128 up count as '.', so texts that cannot
// be printed safely still give both sides the same key. Scrambling twice
// with the same start key and text gives the bytes back.
void Netchan_Scramble(msg_t *msg, size_t start, byte key, const char *text);
