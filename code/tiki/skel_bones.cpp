// Bone definitions from both generations of skeletal model files, and the
// channel lists. The joint types are described once, as a table of what each
// type reads (channels, referenced bones, 4-byte values), so the record
// checker and the converter cannot disagree on a record's extent.
#include "tiki/skel_bones.h"

#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/strutil.h"
#include "tiki/tiki_internal.h"

/* ------------------------------------------------------------ joint types */

struct JointShape {
    // Counts zero-terminated names lying back to back at the record's channel offset. SkelBoneDef
    // holds two, so no row may ask for more.
    int channels;
    int refs;
    int values;  // 4-byte values of the values block
};

static const JointShape *ShapeOf(int type) {
    // Rows are indexed by the stored joint type, so they must keep the order of skelJointType_t
    // from 0 to 7. Types 10 and 11 borrow the hose row, while 8, 9 and negative numbers have no
    // shape and make the record unreadable.
    static const JointShape shapes[] = {
        {1, 0, 3},   // rotation: offset
        {2, 0, 0},   // position and rotation
        {0, 0, 7},   // shoulder: 4 unused, offset
        {0, 1, 3},   // elbow: vector
        {2, 1, 3},   // wrist: vector
        {0, 1, 10},  // hose: bend ratio, bend maximum, spin ratio, offset, 3 unused, hose type
        {0, 2, 4},   // average: weight, offset
        {0, 0, 0},   // zero
    };
    if (type >= 0 && type <= JOINT_ZERO) return &shapes[type];
    if (type == JOINT_HOSEROT_BOTH || type == JOINT_HOSEROT_PARENT) return &shapes[JOINT_HOSEROT];
    return nullptr;
}

/* ------------------------------------------------- skd bone records */

// Zero-terminated names one after another from `at`; false when one runs
// out of the record or is longer than a bone name.
static bool NamesInside(int at, int names, int available, const byte *record) {
    for (int i = 0; i < names; i++) {
        // Tested again for each name, because the step past one terminator can land exactly on the
        // end of the record. With 100 bytes available, a name whose terminator is byte 99 moves
        // `at` to 100, and a second name is then refused before memchr gets an empty range.
        if (at < SKD_BONE_HEADER || at >= available) return false;
        const void *end = memchr(record + at, 0, available - at);
        if (!end) return false;
        const int length = (int)(static_cast<const byte *>(end) - (record + at));
        if (length >= CHANNEL_NAME_LENGTH) return false;
        at += length + 1;
    }
    return true;
}

const char *TIKI_CheckSkdBone(const byte *record, int available) {
    // Comes first because the joint type and all the offsets read below lie within these 84 bytes.
    if (available < SKD_BONE_HEADER) return "bone record runs past the end of the file";
    const JointShape *shape = ShapeOf(LittleLongAt(record + 64));
    if (!shape) return "unknown joint type";
    const int ofsValues = LittleLongAt(record + 68), ofsChannels = LittleLongAt(record + 72), ofsRefs = LittleLongAt(record + 76);
    // The offset is compared with `available` before the subtraction, so the difference cannot go
    // negative, and dividing avoids multiplying file values. A wrist needs 3 values: with 100
    // bytes available, offset 88 leaves 12 / 4 = 3 and passes, while 89 leaves 11 / 4 = 2 and
    // fails.
    if (shape->values &&
        (ofsValues < SKD_BONE_HEADER || ofsValues > available || (available - ofsValues) / 4 < shape->values))
        return "joint values lie outside the file";
    if (shape->channels && !NamesInside(ofsChannels, shape->channels, available, record))
        return "channel names lie outside the file";
    if (shape->refs && !NamesInside(ofsRefs, shape->refs, available, record))
        return "referenced bone names lie outside the file";
    return nullptr;
}

// Relative to this record's start. It is not range-checked here, so a caller must test where it
// lands before reading the next record.
int TIKI_SkdBoneNextOffset(const byte *record) { return LittleLongAt(record + 80); }

static void FieldName(char *out, const byte *field, size_t size) {
    memcpy(out, field, size);
    // A stored name may fill its whole field without a terminator. The last byte is given up for
    // one, so a 32-character name keeps 31.
    out[size - 1] = '\0';
}

void TIKI_SkdBoneNames(const byte *record, char name[SKD_BONE_NAME], char parent[SKD_BONE_NAME],
                       char refs[2][SKD_BONE_NAME], int *numRefs) {
    FieldName(name, record, SKD_BONE_NAME);
    FieldName(parent, record + SKD_BONE_NAME, SKD_BONE_NAME);
    // Used without a null test: the record must already have passed TIKI_CheckSkdBone, which
    // refuses types without a shape.
    const JointShape *shape = ShapeOf(LittleLongAt(record + 64));
    *numRefs = shape->refs;
    if (!shape->refs) return;
    const char *p = reinterpret_cast<const char *>(record + LittleLongAt(record + 76));
    for (int i = 0; i < shape->refs; i++) {
        Q_strncpyz(refs[i], p, SKD_BONE_NAME);
        // Steps by the stored name's length, not the copy's, so a name cut to fit `refs` still
        // leads to the start of the next one.
        p += strlen(p) + 1;
    }
}

static void ChannelNotAdded(SkelBoneDef *def, const char *channel) {
    Com_DPrintf("Channel named %s not added. (Bone will not work without it)\n", channel);
    // The model still loads; the bone just becomes a zero joint. Its channel count and the
    // channels that were added stay as they are.
    def->jointType = JOINT_ZERO;
}

void TIKI_SkdBoneDef(const byte *record, SkelBoneDef *def) {
    memset(def, 0, sizeof(*def));
    char name[SKD_BONE_NAME], parent[SKD_BONE_NAME], refs[2][SKD_BONE_NAME];
    int numRefs;
    TIKI_SkdBoneNames(record, name, parent, refs, &numRefs);
    // Kept apart from def->jointType, which may change below to a hose variant or to JOINT_ZERO.
    // The shape and the final switch must follow the layout actually in the record.
    const int stored = LittleLongAt(record + 64);
    const JointShape *shape = ShapeOf(stored);
    // Offsets of parts a joint type does not have are never checked, so
    // they are not even turned into addresses.
    const byte *values = shape->values ? record + LittleLongAt(record + 68) : record;

    def->bone = (int16_t)skelBoneNames.Add(name);
    def->jointType = stored;
    if (stored == JOINT_HOSEROT) {
        // Byte 36 is the tenth and last value of a hose record. Any number other than 1 or 2
        // leaves the plain hose type.
        const int hoseType = LittleLongAt(values + 36);
        if (hoseType == 1) def->jointType = JOINT_HOSEROT_PARENT;
        else if (hoseType == 2) def->jointType = JOINT_HOSEROT_BOTH;
    }

    const char *channel = reinterpret_cast<const char *>(shape->channels ? record + LittleLongAt(record + 72) : record);
    def->numChannels = (int16_t)shape->channels;
    for (int i = 0; i < shape->channels; i++) {
        def->channels[i] = (int16_t)skelChannelNames.Add(channel);
        // The loop goes on after a failure so that a second channel still gets its slot; the
        // failed slot keeps its negative number.
        if (def->channels[i] < 0) ChannelNotAdded(def, channel);
        channel += strlen(channel) + 1;
    }
    def->numRefs = (int16_t)numRefs;
    for (int i = 0; i < numRefs; i++) def->refs[i] = (int16_t)skelBoneNames.Add(refs[i]);
    // The world is no bone and gets no entry in the name table; -1 stands for it.
    def->parent = strcmp(parent, "worldbone") ? (int16_t)skelBoneNames.Add(parent) : -1;

    // `at` counts 4-byte values, not bytes: vec(4, ...) reads bytes 16 to 27 of the values block.
    auto vec = [values](int at, float *out) {
        for (int i = 0; i < 3; i++) out[i] = LittleFloatAt(values + 4 * (at + i));
    };
    switch (stored) {
    case JOINT_ROTATION: vec(0, def->offset); break;
    case JOINT_SHOULDER: vec(4, def->offset); break;
    case JOINT_ELBOW:
    case JOINT_WRIST: {
        float v[3];
        vec(0, v);
        // Only the vector's length is kept, not its direction: (3, 4, 0) gives 5.
        def->length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        break;
    }
    case JOINT_HOSEROT:
    case JOINT_HOSEROT_BOTH:
    case JOINT_HOSEROT_PARENT:
        vec(0, def->vector2);
        vec(3, def->offset);
        break;
    case JOINT_AVROT:
        def->length = LittleFloatAt(values);
        vec(1, def->offset);
        break;
    default: break;
    }
}

/* ------------------------------------------------------ skb bones */

static void Suffixed(const char *bone, const char *suffix, char *out, size_t size) {
    Com_sprintf(out, (int)size, "%s%s", bone, suffix);
}

void TIKI_RotChannelName(const char *bone, char *out, size_t size) { Suffixed(bone, " rot", out, size); }
void TIKI_PosChannelName(const char *bone, char *out, size_t size) { Suffixed(bone, " pos", out, size); }
void TIKI_RotFKChannelName(const char *bone, char *out, size_t size) { Suffixed(bone, " rotFK", out, size); }
void TIKI_PosFKChannelName(const char *bone, char *out, size_t size) { Suffixed(bone, " posFK", out, size); }

// These bones carry no joint type of their own, so each becomes a position-and-rotation joint,
// with rotation in channel 0 and position in channel 1. Offset, length and references stay zero
// from the memset.
void TIKI_SkbBoneDef(const char *name, const char *parentName, SkelBoneDef *def) {
    memset(def, 0, sizeof(*def));
    def->bone = (int16_t)skelBoneNames.Add(name);
    def->parent = strcmp(parentName, "worldbone") ? (int16_t)skelBoneNames.Add(parentName) : -1;
    def->jointType = JOINT_POSROT;
    def->numChannels = 2;
    // The 8 extra bytes hold the four-character suffix and the terminator after a name of full
    // length.
    char channel[CHANNEL_NAME_LENGTH + 8];
    TIKI_RotChannelName(name, channel, sizeof(channel));
    def->channels[0] = (int16_t)skelChannelNames.Add(channel);
    if (def->channels[0] < 0) ChannelNotAdded(def, channel);
    TIKI_PosChannelName(name, channel, sizeof(channel));
    def->channels[1] = (int16_t)skelChannelNames.Add(channel);
    if (def->channels[1] < 0) ChannelNotAdded(def, channel);
}

/* -------------------------------------------------------- channel lists */

void skelChannelList::Create() {
    // Any earlier map is overwritten without being freed, so a list in use must go through Free
    // first. `globals` needs no clearing, as `count` bounds every read of it.
    count = 0;
    map = static_cast<int16_t *>(TIKI_Alloc(CHANNEL_NAMES_MAX * sizeof(int16_t)));
    for (int i = 0; i < CHANNEL_NAMES_MAX; i++) map[i] = -1;
    mapSize = CHANNEL_NAMES_MAX;
}

int skelChannelList::Add(int global) {
    // A global of -1 skips both the search and the map, so each such call takes a fresh local
    // index, whereas adding the same real channel twice returns the first index.
    if (global != -1) {
        const int local = LocalChannel(global);
        if (local >= 0) return local;
        // A packed list or a number no table gives cannot be mapped.
        if (global < 0 || !map || global >= mapSize) {
            Com_DPrintf("skelChannelList: channel %i cannot be added\n", global);
            return -1;
        }
    }
    // Tested before anything is stored, so a refused channel leaves the list unchanged.
    if (count >= CHANNEL_LIST_MAX) {
        Com_DPrintf("skelChannelList: more than %i channels\n", CHANNEL_LIST_MAX);
        return -1;
    }
    // Both directions are written together and must agree: adding global 57 to a list of 3 gives
    // local 3, with globals[3] = 57 and map[57] = 3.
    const int local = count++;
    globals[local] = (int16_t)global;
    if (global != -1) map[global] = (int16_t)local;
    return local;
}

int skelChannelList::LocalChannel(int global) const {
    // A packed map ends at its highest used global, so a larger number simply reads as not in the
    // list.
    if (!map || global < 0 || global >= mapSize) return -1;
    return map[global];
}

int skelChannelList::GlobalChannel(int local) const {
    if (local < 0 || local >= count) return -1;
    // Can itself be -1, for an index that was taken without a channel.
    return globals[local];
}

const char *skelChannelList::ChannelName(const ChannelNameTable *table, int local) const {
    if (local < 0 || local >= count) return nullptr;
    return table->NameOf(globals[local]);
}

bool skelChannelList::HoldsName(const ChannelNameTable *table, const char *name) const {
    const int global = table->NumberOf(name);
    return global >= 0 && LocalChannel(global) >= 0;
}

// Cuts the map after its highest used entry; gaps below stay, so lookups work unchanged. With
// globals 3 and 7 held, 8 entries remain. Afterwards Add refuses new globals from 8 up but can
// still fill a gap such as 5.
void skelChannelList::Pack() {
    int last = -1;
    for (int i = 0; map && i < mapSize; i++) {
        if (map[i] != -1) last = i;
    }
    // Nothing is mapped, or there is no map at all. `count` is left alone, since entries added
    // with -1 may still exist; lookups by global then fail on the null map.
    if (last < 0) {
        if (map) TIKI_Free(map);
        map = nullptr;
        mapSize = -1;
        return;
    }
    int16_t *packed = static_cast<int16_t *>(TIKI_Alloc((last + 1) * sizeof(int16_t)));
    memcpy(packed, map, (last + 1) * sizeof(int16_t));
    TIKI_Free(map);
    map = packed;
    mapSize = (int16_t)(last + 1);
}

void skelChannelList::Free() {
    if (map) TIKI_Free(map);
    // Nulling the pointer makes a second Free harmless and lets lookups answer -1 until Create is
    // called again.
    map = nullptr;
    mapSize = 0;
    count = 0;
}

void skelChannelList::Clear() {
    // The map keeps its allocation and size for refilling. On a packed list that is the shortened
    // size, so globals beyond it stay refused until Free and Create.
    for (int i = 0; map && i < mapSize; i++) map[i] = -1;
    count = 0;
}
