// MIDI notes as keys: the byte-stream parser, and the reader of an ALSA raw
// MIDI device node that feeds it from a thread of its own.
#pragma once

#include "core/types.h"

#define MIDI_MAX_DEVICES 8  // devices recorded for "midiinfo"

/* ---------------------------------------------------------------- parser */

typedef struct {
    int status;      // running status, 0 for none
    int need;        // data bytes the status takes
    int count;       // data bytes taken so far
    int data[2];
    unsigned held;   // AUX keys pressed and not yet released, bit per key
} midiParser_t;

typedef void (*midiKeyFn)(void *context, int key, qboolean down);

void MIDI_ParserReset(midiParser_t *p);
// Feeds bytes of the stream. A note message on `channel` (1-16) within the
// sixteen AUX keys calls key: a note-on with velocity above 0 presses, a
// note-on with velocity 0 or a note-off releases a pressed key.
void MIDI_Parse(midiParser_t *p, const byte *bytes, size_t len, int channel, midiKeyFn key, void *context);

/* ---------------------------------------------------------------- device */

// The folder searched for "midiC<card>D<device>" nodes ("/dev/snd" unless a
// test points it elsewhere).
void MIDI_SetDeviceFolder(const char *folder);
// Lists the devices and opens the one `in_mididevice` names, when `in_midi`
// is set; the reader thread queues the notes as key events.
void IN_StartupMIDI(void);
void IN_ShutdownMIDI(void);
// The channel the reader listens on, copied from `in_midichannel` on the
// main thread.
void MIDI_SetChannel(int channel);
void MIDI_Info_f(void);
