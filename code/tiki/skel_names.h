// The two process-wide name tables of the skeletal system: bone names and
// animation channel names, each name numbered once, in the order first met,
// for the life of the process. Loaded models and animations keep the
// numbers, so nothing is ever removed or renumbered.
#pragma once

#include <cstdint>

#include "core/types.h"

enum {
    CHANNEL_NAMES_MAX = 16384,
    // A 63-character bone name followed by " rot" or " pos", so a bone's
    // rotation and position channels never run into one entry.
    CHANNEL_NAME_LENGTH = 68,
};

enum channelType_t {
    CHANNEL_ROTATION = 0,
    CHANNEL_POSITION = 1,
    CHANNEL_NONE = 2,
    CHANNEL_VALUE = 3,
};

class ChannelNameTable {
public:
    // Found or not; the position of the match, or where the name would go.
    bool Lookup(const char *name, int *position) const;
    int NumberOf(const char *name) const;
    // None when the number is not in the table.
    const char *NameOf(int number) const;
    // The name's number, adding it when absent; -1 when the name is
    // ignored, too long for an entry, or the table is full.
    int Add(const char *name);
    void Dump() const;
    int Count() const { return count; }

private:
    // Names are stored by number and the sorted order is a list of numbers,
    // so an insertion shifts 2-byte numbers rather than whole entries.
    int16_t count;
    int16_t sorted[CHANNEL_NAMES_MAX];
    char names[CHANNEL_NAMES_MAX][CHANNEL_NAME_LENGTH];
};

extern ChannelNameTable skelBoneNames;
extern ChannelNameTable skelChannelNames;

channelType_t ChannelTypeOfName(const char *name);
bool ChannelNameIgnored(const char *name);
