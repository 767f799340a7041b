// MIDI input: the n-th ALSA raw MIDI node (midiCxDy) is read as a plain
// byte stream by a thread of ours, and its note messages on the chosen
// channel become AUX key events through the locked system event queue. No
// MIDI library is needed: a raw node delivers the wire bytes as they come.
//
// Only the sixteen AUX keys exist, so only notes 60 to 75 give events. A
// release is only queued for a key the stream pressed, so a stray note-off
// never reaches the key system.
#include "win32/client/in_midi.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "public/keycodes.h"
#include "win32/client/win_local.h"

#define MIDI_FIRST_NOTE 60
#define MIDI_NOTE_KEYS 16

struct midiDevice_t {
    int card, device;
    std::string node;  // file name in the folder
};

static struct {
    std::string folder = "/dev/snd";
    std::vector<midiDevice_t> devices;  // at most MIDI_MAX_DEVICES
    int numDevices;                     // all found, recorded or not
    int fd = -1;
    int stop[2] = {-1, -1};  // a pipe whose write end wakes the reader
    std::thread reader;
    std::atomic<int> channel{1};
} midi;

/* ---------------------------------------------------------------- parser */

void MIDI_ParserReset(midiParser_t *p) { memset(p, 0, sizeof(*p)); }

// Data bytes after a status byte; -1 for system exclusive, which runs to
// its end byte.
static int DataBytes(int status) {
    switch (status & 0xF0) {
        case 0xC0:
        case 0xD0: return 1;
        case 0xF0: break;
        default: return 2;
    }
    switch (status) {
        case 0xF0: return -1;
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        default: return 0;
    }
}

static void NoteMessage(midiParser_t *p, int channel, midiKeyFn key, void *context) {
    int type = p->status & 0xF0;
    if (type != 0x80 && type != 0x90) return;
    if ((p->status & 0x0F) + 1 != channel) return;
    int note = p->data[0] - MIDI_FIRST_NOTE;
    if (note < 0 || note >= MIDI_NOTE_KEYS) return;
    unsigned bit = 1u << note;
    if (type == 0x90 && p->data[1] > 0) {
        p->held |= bit;
        key(context, K_AUX1 + note, qtrue);
    } else if (p->held & bit) {
        p->held &= ~bit;
        key(context, K_AUX1 + note, qfalse);
    }
}

void MIDI_Parse(midiParser_t *p, const byte *bytes, size_t len, int channel, midiKeyFn key, void *context) {
    for (size_t i = 0; i < len; i++) {
        int b = bytes[i];
        if (b >= 0xF8) continue;  // real-time bytes may fall anywhere
        if (b & 0x80) {
            if (b == 0xF7) {
                p->status = 0;  // end of system exclusive
                continue;
            }
            p->status = b;
            p->need = DataBytes(b);
            p->count = 0;
            if (p->need == 0) p->status = 0;
            continue;
        }
        if (!p->status || p->need < 0) continue;  // no status, or inside exclusive data
        p->data[p->count++] = b;
        if (p->count < p->need) continue;
        p->count = 0;
        if (p->status >= 0xF0) {
            p->status = 0;  // system messages set no running status
            continue;
        }
        NoteMessage(p, channel, key, context);
    }
}

/* ---------------------------------------------------------------- device */

void MIDI_SetDeviceFolder(const char *folder) { midi.folder = folder; }
void MIDI_SetChannel(int channel) { midi.channel.store(channel, std::memory_order_relaxed); }

static void MIDI_ListDevices(void) {
    midi.devices.clear();
    midi.numDevices = 0;
    std::vector<midiDevice_t> found;
    if (DIR *dir = opendir(midi.folder.c_str())) {
        while (struct dirent *e = readdir(dir)) {
            midiDevice_t d;
            char tail;
            if (sscanf(e->d_name, "midiC%dD%d%c", &d.card, &d.device, &tail) != 2) continue;
            d.node = e->d_name;
            found.push_back(d);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const midiDevice_t &a, const midiDevice_t &b) {
        return a.card != b.card ? a.card < b.card : a.device < b.device;
    });
    midi.numDevices = (int)found.size();
    if (found.size() > MIDI_MAX_DEVICES) found.resize(MIDI_MAX_DEVICES);
    midi.devices = found;
}

static void QueueMidiKey(void *, int key, qboolean down) {
    Sys_QueEvent(g_wv.sysMsgTime.load(std::memory_order_relaxed), SE_KEY, key, down, 0, nullptr);
}

static void MIDI_Read(int fd, int stop) {
    midiParser_t parser;
    MIDI_ParserReset(&parser);
    byte buf[256];
    for (;;) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        ssize_t got = read(fd, buf, sizeof(buf));
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return;  // the device went away
        MIDI_Parse(&parser, buf, (size_t)got, midi.channel.load(std::memory_order_relaxed), QueueMidiKey, nullptr);
    }
}

void IN_StartupMIDI(void) {
    if (!Cvar_VariableIntegerValue("in_midi")) return;
    MIDI_ListDevices();
    MIDI_SetChannel(Cvar_VariableIntegerValue("in_midichannel"));
    int number = Cvar_VariableIntegerValue("in_mididevice");
    bool listed = number >= 0 && number < (int)midi.devices.size();
    std::string path = listed ? midi.folder + "/" + midi.devices[number].node : "";
    int fd = listed ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0 || pipe2(midi.stop, O_CLOEXEC) != 0) {
        if (fd >= 0) close(fd);
        Com_Printf("WARNING: could not open MIDI device %d: '%s'\n", number,
                   listed ? midi.devices[number].node.c_str() : "");
        return;
    }
    midi.fd = fd;
    midi.reader = std::thread(MIDI_Read, midi.fd, midi.stop[0]);
}

void IN_ShutdownMIDI(void) {
    if (midi.reader.joinable()) {
        char wake = 0;
        if (write(midi.stop[1], &wake, 1) != 1) Com_DPrintf("MIDI: could not wake the reader\n");
        midi.reader.join();
    }
    for (int *fd : {&midi.fd, &midi.stop[0], &midi.stop[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    midi.devices.clear();
    midi.numDevices = 0;
}

void MIDI_Info_f(void) {
    int current = Cvar_VariableIntegerValue("in_mididevice");
    Com_Printf("\nMIDI control:       %s\n", Cvar_VariableIntegerValue("in_midi") ? "enabled" : "disabled");
    Com_Printf("port:               %d\n", Cvar_VariableIntegerValue("in_midiport"));
    Com_Printf("channel:            %d\n", Cvar_VariableIntegerValue("in_midichannel"));
    Com_Printf("current device:     %d\n", current);
    Com_Printf("number of devices:  %d\n", midi.numDevices);
    for (int i = 0; i < (int)midi.devices.size(); i++) {
        Com_Printf("%s", i == current ? "***" : "...");
        Com_Printf("device %2d:       %s\n", i, midi.devices[i].node.c_str());
        // Raw nodes carry no maker's numbers.
        Com_Printf("...manufacturer ID: 0x%hx\n", (unsigned short)0);
        Com_Printf("...product ID:      0x%hx\n", (unsigned short)0);
        Com_Printf("\n");
    }
}
