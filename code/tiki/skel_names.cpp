// Bone and channel name tables. Names are kept by number, with a list of
// the numbers in name order (without regard to case) for binary search, so
// a number becomes its name in one step and an insertion shifts only the
// numbers after it, which is fine for tables filled at load time.
#include "tiki/skel_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "core/common.h"
#include "core/strutil.h"

// Turns bone and channel names into small numbers and back, and sorts out the names that nothing
// should use. Both tables are globals without a constructor, so they start zero-filled, which is a
// valid empty table. Add puts a name through the ignore rule and then through Lookup, which gives
// either the existing entry or the place to insert. NumberOf uses the same search but changes
// nothing. ChannelTypeOfName applies the ignore rule too, but reads the type from the name's
// ending and touches no table.
ChannelNameTable skelBoneNames;
ChannelNameTable skelChannelNames;

/* ------------------------------------------------------- the ignore rule */

// Channels the animations carry but no skeleton should drive: helper bones,
// fixed positions of the biped's limbs, and facial sliders of the exporter.
static const char *const ignoredNames[] = {
    "Bip01 Spine pos", "Bip01 Spine1 pos", "Bip01 Spine2 pos", "Bip01 Neck pos", "Bip01 Head pos",
    "helmet bone pos", "helmet bone rot", "Bip01 R Clavicle pos", "Bip01 R UpperArm pos",
    "Bip01 R Forearm pos", "Bip01 R Hand pos", "Bip01 R Finger0 pos", "Bip01 R Finger01 pos",
    "Bip01 R Finger02 pos", "Bip01 R Finger1 pos", "Bip01 R Finger11 pos", "Bip01 R Finger12 pos",
    "Bip01 R Finger2 pos", "Bip01 R Finger21 pos", "Bip01 R Finger22 pos", "Bip01 R Finger3 pos",
    "Bip01 R Finger31 pos", "Bip01 R Finger32 pos", "Bip01 R Finger4 pos", "Bip01 R Finger41 pos",
    "Bip01 R Finger42 pos", "Bip01 L Clavicle pos", "Bip01 L UpperArm pos", "Bip01 L Forearm pos",
    "Bip01 L Hand pos", "Bip01 L Finger0 pos", "Bip01 L Finger01 pos", "Bip01 L Finger02 pos",
    "Bip01 L Finger1 pos", "Bip01 L Finger11 pos", "Bip01 L Finger12 pos", "Bip01 L Finger2 pos",
    "Bip01 L Finger21 pos", "Bip01 L Finger22 pos", "Bip01 L Finger3 pos", "Bip01 L Finger31 pos",
    "Bip01 L Finger32 pos", "Bip01 L Finger4 pos", "Bip01 L Finger41 pos", "Bip01 L Finger42 pos",
    "Bip01 L Toe0 pos", "Bip01 R Toe0 pos", "buckle bone pos", "buckle bone rot",
    "belt attachments bone pos", "belt attachments bone rot", "backpack bone pos", "backpack bone rot",
    "helper Lelbow pos", "helper Lelbow rot", "helper Lshoulder pos", "helper Lshoulder rot",
    "helper Lshoulder01 pos", "helper Lshoulder01 rot", "helper Rshoulder pos", "helper Rshoulder rot",
    "helper Lshoulder02 pos", "helper Lshoulder02 rot", "helper Relbow pos", "helper Relbow rot",
    "helper Lankle pos", "helper Lankle rot", "helper Lknee pos", "helper Lknee rot",
    "helper Rankle pos", "helper Rankle rot", "helper Rknee pos", "helper Rknee rot",
    "helper Lhip pos", "helper Lhip rot", "helper Lhip01 pos", "helper Lhip01 rot",
    "helper Rhip pos", "helper Rhip rot", "helper Rhip01 pos", "helper Rhip01 rot",
    "target_left_hand pos", "target_left_hand rot", "target_right_hand pos", "target_right_hand rot",
    "JAW open-closed pos", "JAW open-closed rot", "BROW_worry$", "EYES_down$", "EYES_Excited_$",
    "EYES_L_squint$", "EYES_left$", "EYES_right$", "EYES_smile$", "EYES_up_$", "JAW_open-open$",
    "MOUTH_L_smile_open$", "VISEME_Eat$",
};

// An exact match against the list comes first, then a pattern for spare bipeds. By the pattern
// "Bip02 Head rot" is ignored, while "Bip01 Head rot" and "Bip02 Footsteps" are kept.
bool ChannelNameIgnored(const char *name) {
    // Every bone and channel of every load is tested: search a sorted copy.
    static const auto sorted = [] {
        std::array<const char *, std::size(ignoredNames)> list;
        std::copy(std::begin(ignoredNames), std::end(ignoredNames), list.begin());
        // The search below has to use this same comparison; with another order it could miss names
        // that are in the list.
        std::sort(list.begin(), list.end(), [](const char *a, const char *b) { return Q_stricmp(a, b) < 0; });
        return list;
    }();
    if (std::binary_search(sorted.begin(), sorted.end(), name,
                           [](const char *a, const char *b) { return Q_stricmp(a, b) < 0; }))
        return true;
    // Every biped but the first is an exporter's spare; footstep markers
    // named after one still count.
    return Q_stristr(name, "Bip0") && !Q_stristr(name, "Bip01") && !Q_stristr(name, "Footsteps");
}

channelType_t ChannelTypeOfName(const char *name) {
    if (!name || !name[0] || ChannelNameIgnored(name)) return CHANNEL_NONE;
    const size_t length = strlen(name);
    // Shorter names cannot hold a suffix, and name + length - 4 would point before the string.
    if (length < 4) return CHANNEL_VALUE;
    // Unlike the table lookups, the suffix test minds case: a name ending in " ROT" comes out as
    // CHANNEL_VALUE.
    if (!strcmp(name + length - 4, " rot")) return CHANNEL_ROTATION;
    if (!strcmp(name + length - 4, " pos")) return CHANNEL_POSITION;
    return CHANNEL_VALUE;
}

/* -------------------------------------------------------------- lookups */

bool ChannelNameTable::Lookup(const char *name, int *position) const {
    // Entries before low sort before the name and entries after high sort after it, so when the
    // range runs empty low is the place to insert. With "arm" and "leg" in the table, "hand" moves
    // low to 1, then high to 0, and the position is 1. An empty table skips the loop and gives 0.
    int low = 0, high = count - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = Q_stricmp(name, names[sorted[middle]]);
        if (order == 0) {
            *position = middle;
            return true;
        }
        if (order < 0) high = middle - 1;
        else low = middle + 1;
    }
    *position = low;
    return false;
}

int ChannelNameTable::NumberOf(const char *name) const {
    int position;
    return Lookup(name, &position) ? sorted[position] : -1;
}

const char *ChannelNameTable::NameOf(int number) const {
    // The pointer leads into the table itself and stays good, since entries are neither moved nor
    // removed.
    if (number < 0 || number >= count) return nullptr;
    return names[number];
}

/* ------------------------------------------------------------- additions */

int ChannelNameTable::Add(const char *name) {
    if (ChannelNameIgnored(name)) return -1;
    int position;
    // Comes before the checks for length and room, so a known name still gets its number when the
    // table is full.
    if (Lookup(name, &position)) return sorted[position];
    // Refused rather than cut short: two long names alike in their first 67 characters would
    // otherwise share one number.
    if (strlen(name) >= CHANNEL_NAME_LENGTH) {
        Com_DPrintf("Channel name %s is longer than %i characters, not added.\n", name, CHANNEL_NAME_LENGTH - 1);
        return -1;
    }
    if (count >= CHANNEL_NAMES_MAX) {
        Com_Printf("==========================================================================\n");
        Com_Printf("Skeletor channel name table, contents (in order of addition):\n");
        for (int i = 0; i < count; i++) Com_Printf("%s\n", NameOf(i));
        Com_Printf("==========================================================================\n");
        Com_DPrintf("Channel name table already has %i channels, can't add any more.", CHANNEL_NAMES_MAX);
        return -1;
    }
    const int number = count;
    // With count 5 and position 2, the numbers at 2 to 4 move to 3 to 5. The ranges overlap, hence
    // memmove.
    memmove(&sorted[position + 1], &sorted[position], (count - position) * sizeof(sorted[0]));
    sorted[position] = (int16_t)number;
    Q_strncpyz(names[number], name, sizeof(names[number]));
    count++;
    return number;
}

void ChannelNameTable::Dump() const {
    std::string text;
    for (int i = 0; i < count; i++) {
        text += 'c';
        text += std::to_string(sorted[i]);
        text += ':';
        text += names[sorted[i]];
        text += '\n';
    }
    Com_DPrintf("ChannelNameTable contents:\n%s", text.c_str());
}
