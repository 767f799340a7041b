// Alias lists: named lists of sound and animation aliases.
//
// Additions only push an entry on the list's chain and mark the list dirty;
// the first lookup after a run of additions sorts once into an array by
// alias name and drops duplicates, keeping the entry added last. Lookups by
// prefix pick among the matching entries in proportion to their weights.
//
// Modules keep entry pointers they got from lookups (sound parameters,
// subtitles), so an entry that a sort drops as a duplicate is not freed
// then: it is retired, still readable, and freed with the rest of its list
// when the list is cleared or deleted. The list records are read by the
// modules by offset, so the retired entries are kept here, beside them.
#include "core/alias.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/common.h"
#include "core/parse.h"
#include "core/random.h"
#include "core/strutil.h"
#include "core/zone.h"

// State shared by the functions below. The retired map is keyed by the list's address, so a list's
// record must be erased before its block is freed: a later list at the same address would
// otherwise inherit entries that are not its own.
static struct {
    AliasList *global = nullptr;
    // Entries dropped by a sort while modules may still hold them.
    std::unordered_map<AliasList *, std::vector<AliasListNode *>> retired;
} alias;

// The position of a name is its channel number, so "voice" is 4 and "menu" is 9. Those numbers are
// stored in entries that modules read, so reordering this table changes what they mean. Position 0
// is also the fallback for an unknown name in the alias parameters.
static const char *const channelNames[] = {
    "auto", "body", "item", "weaponidle", "voice", "local", "weapon", "dialog_secondary", "dialog", "menu",
};
static const int numChannels = (int)(sizeof(channelNames) / sizeof(channelNames[0]));

/* -------------------------------------------------------------- helpers */

static void *Alias_Alloc(size_t size) {
    void *p = Z_TagMalloc(size, TAG_TIKI);
    memset(p, 0, size);
    return p;
}

static char *Alias_CopyText(const char *text) {
    size_t len = strlen(text);
    char *copy = (char *)Z_TagMalloc(len + 1, TAG_TIKI);
    memcpy(copy, text, len + 1);
    return copy;
}

// The entry owns its subtitle copy, so that goes first, while the pointer to it can still be read.
// Unlinking the entry from the chain, the sorted array or the retired record is the caller's job.
static void Alias_FreeNode(AliasListNode *node) {
    if (node->subtitle) Z_Free(node->subtitle);
    Z_Free(node);
}

// Cuts the entry out of the chain but keeps its block. Clearing next matters because the old link
// would point into a chain that the sort is rebuilding.
static void Alias_Retire(AliasList *list, AliasListNode *node) {
    node->next = nullptr;
    alias.retired[list].push_back(node);
}

// Lower-cases into a MAX_ALIAS_NAME_LEN buffer; false when it does not fit.
static bool Alias_LowerName(const char *in, char *out) {
    size_t len = strlen(in);
    if (len >= MAX_ALIAS_NAME_LEN) return false;
    // The loop runs to i == len so that the terminator is copied too. The cast to unsigned char
    // keeps bytes above 127 within the range tolower accepts.
    for (size_t i = 0; i <= len; i++) out[i] = (char)tolower((unsigned char)in[i]);
    return true;
}

// The decimal number at the start of a token (no hex, no inf or nan), as a
// decimal reader would take it; 0 when there is none.
static float Alias_DecimalFloat(const char *s) {
    char buf[64];
    size_t n = 0;
    const char *p = s;
    auto take = [&](void) {
        if (n < sizeof(buf) - 1) buf[n++] = *p;
        p++;
    };
    if (*p == '+' || *p == '-') take();
    while (isdigit((unsigned char)*p)) take();
    if (*p == '.') {
        take();
        while (isdigit((unsigned char)*p)) take();
    }
    // An exponent counts only when a digit follows the e, directly or after one sign. "2e3" is
    // 2000, while "2em" stops before the e and gives 2.
    if ((*p == 'e' || *p == 'E') &&
        (isdigit((unsigned char)p[1]) || ((p[1] == '+' || p[1] == '-') && isdigit((unsigned char)p[2])))) {
        take();
        if (*p == '+' || *p == '-') take();
        while (isdigit((unsigned char)*p)) take();
    }
    buf[n] = '\0';
    return (float)strtod(buf, nullptr);
}

// Must apply the same test as the range search, whose total weight covers exactly the entries that
// pass it. Reading aliasName[len] is in bounds because the first len characters have just matched
// and len is below the name size.
static bool Alias_IsCandidate(const AliasListNode *node, const char *prefix, size_t len) {
    return strncmp(node->aliasName, prefix, len) == 0 && node->aliasName[len] != '_';
}

// Compares without regard to case. Null and unknown names both give -1, which callers must replace
// before storing a channel.
int S_ChannelNameToNum(const char *name) {
    if (!name) return -1;
    for (int i = 0; i < numChannels; i++)
        if (!Q_stricmp(name, channelNames[i])) return i;
    return -1;
}

const char *S_ChannelNumToName(int num) {
    if (num < 0 || num >= numChannels) return nullptr;
    return channelNames[num];
}

float randomFloat(void) { return (float)Rand_Next() / 32768.0f; }

// Takes one token and moves the caller's cursor past it, so successive calls read successive
// values. A missing token is reported and read as 0.
float getTokenFloat(const char **parameters, const char *name, AliasListNode *node) {
    const char *token = COM_GetToken(parameters, qtrue);
    if (!token[0]) {
        Com_Printf("ERROR getTokenFloat: %s value is hosed or wasn't found for %s\n", name, node->aliasName);
        return 0;
    }
    float value = Alias_DecimalFloat(token);
    if (value < 0) Com_Printf("ERROR getTokenFloat: %s value out of range in %s alias\n", name, node->aliasName);
    return value;
}

/* ------------------------------------------------------------- one list */

AliasList *AliasList_New(const char *name) {
    AliasList *list = (AliasList *)Alias_Alloc(sizeof(AliasList));
    if (name) Q_strncpyz(list->name, name, sizeof(list->name));
    return list;
}

AliasListNode *AliasListNode_New(void) {
    AliasListNode *node = (AliasListNode *)Alias_Alloc(sizeof(AliasListNode));
    // A weight of 1 makes entries without a "weight" parameter equally likely in a random choice;
    // the zero fill alone would mean they are not picked.
    node->weight = 1.0f;
    return node;
}

// Reads keyword and value pairs until the text runs out, writing straight into the entry. Values
// set before an early return stay set, and a later keyword overrides an earlier one.
void Alias_ListAddParms(AliasListNode *node, const char *parameters) {
    const char *p = parameters;
    const char *who = node->aliasName;
    for (;;) {
        const char *token = COM_GetToken(&p, qtrue);
        if (!token[0]) return;

        if (!Q_stricmp(token, "weight")) {
            token = COM_GetToken(&p, qtrue);
            if (!token[0]) return;
            float v = Alias_DecimalFloat(token);
            // A negative weight is reported and the previous one kept. The random choice adds
            // weights into a running sum, which has to be non-decreasing for its comparison to
            // work.
            if (v < 0) Com_Printf("Weight value out of range in %s alias\n", who);
            else node->weight = v;
        } else if (!Q_stricmp(token, "soundparms")) {
            // These values are positional: six numbers, then the channel, then the streaming word.
            // The order of the calls is the order of the text format, so they cannot be
            // rearranged.
            node->volume = getTokenFloat(&p, "volume", node);
            node->volumeMod = getTokenFloat(&p, "volumeMod", node);
            node->pitch = getTokenFloat(&p, "pitch", node);
            node->pitchMod = getTokenFloat(&p, "pitchMod", node);
            node->dist = getTokenFloat(&p, "dist", node);
            node->maxDist = getTokenFloat(&p, "maxDist", node);

            token = COM_GetToken(&p, qtrue);
            if (!token[0]) return;
            int channel = S_ChannelNameToNum(token);
            if (channel < 0) {
                Com_Printf("%s is not avalid channel on %s alias.\n", token, who);
                channel = 0;
            }
            node->channel = channel;

            token = COM_GetToken(&p, qtrue);
            if (!token[0]) {
                Com_Printf("ERROR: defaulting %s to not streamed - please setup alias properly.\n", who);
                return;
            }
            if (!Q_stricmp(token, "streamed")) node->streamed = 1;
            else if (!Q_stricmp(token, "loaded")) node->streamed = 0;
            else Com_Printf("ERROR: Expecting streamed or loaded in ubersound and got %s on alias %s\n", token, who);
        } else if (!Q_stricmp(token, "subtitle")) {
            token = COM_GetToken(&p, qtrue);
            if (!token[0]) {
                Com_Printf("NULL subtitle on %s alias.\n", who);
                return;
            }
            // A repeated subtitle replaces the earlier one, whose copy must be freed here because
            // the entry holds the only pointer this code frees it through.
            if (node->subtitle) Z_Free(node->subtitle);
            node->subtitle = Alias_CopyText(token);
        } else if (!Q_stricmp(token, "pitch") || !Q_stricmp(token, "pitchmod") || !Q_stricmp(token, "volumemod")) {
            // The keyword is classified before the next read, since token is then reused for the
            // value.
            bool isPitch = !Q_stricmp(token, "pitch"), isPitchMod = !Q_stricmp(token, "pitchmod");
            token = COM_GetToken(&p, qtrue);
            if (!token[0]) return;
            float v = Alias_DecimalFloat(token);
            if (isPitch) {
                if (v < 0) Com_Printf("Pitch value out of range in %s alias\n", who);
                else node->pitch = v;
            } else if (isPitchMod) {
                if (v < 0) Com_Printf("PitchMod value out of range in %s alias\n", who);
                else node->pitchMod = v;
            } else {
                if (v < 0) Com_Printf("volumeMod value out of range in %s alias\n", who);
                else node->volumeMod = v;
            }
        } else if (!Q_stricmp(token, "dist")) {
            token = COM_GetToken(&p, qtrue);
            if (!token[0]) {
                Com_Printf("\n\n BAD DISTANCE\n\n");
                return;
            }
            float v = Alias_DecimalFloat(token);
            if (v < 0) Com_Printf("dist value out of range in %s alias\n", who);
            else node->dist = v;
        } else if (!Q_stricmp(token, "channel")) {
            token = COM_GetToken(&p, qtrue);
            if (!token[0]) {
                Com_Printf("\n\n BAD DISTANCE\n\n");
                return;
            }
            int channel = S_ChannelNameToNum(token);
            if (channel < 0) {
                Com_Printf("%s is not a valid channel on %s alias.\n", token, who);
                channel = 0;
            }
            node->channel = channel;
        } else {
            Com_Printf("Unknown parameter for %s alias\n", who);
        }
    }
}

// A repeat found here is not an error: the call returns true and leaves the list alone. Only a
// null list gives false. An accepted entry is pushed on the head, which makes the sorted array
// stale until the next sort.
qboolean Alias_ListAdd(AliasList *list, const char *aliasName, const char *name, const char *parameters) {
    if (!list) return qfalse;

    if (list->dirty) {
        // Only an exact repeat is caught here; other spellings wait for the sort.
        for (AliasListNode *n = list->head; n; n = n->next) {
            if (!strcmp(n->aliasName, aliasName)) {
                Com_Printf("DUPLICATE ALIASES: %s and %s\n", n->aliasName, aliasName);
                return qtrue;
            }
        }
    } else {
        // The list is clean here, so this lookup is a plain binary search and costs no sort. It
        // lower-cases the name, so a repeat in other capitals is found too, and the entry already
        // present stays.
        AliasListNode *existing = Alias_ListFindNode(list, aliasName);
        if (existing) {
            if (strcmp(existing->realName, name))
                Com_DPrintf("Duplicate Aliases for %s in list %s.\n", aliasName, list->name);
            return qtrue;
        }
    }

    AliasListNode *node = AliasListNode_New();
    Q_strncpyz(node->aliasName, aliasName, sizeof(node->aliasName));
    // Covers the whole array, not just the text; the bytes after the name are zero from the
    // allocation and stay zero. Lookups lower-case their argument and compare with strcmp, so
    // stored names must be lower-case.
    for (char &c : node->aliasName) c = (char)tolower((unsigned char)c);
    Q_strncpyz(node->realName, name, sizeof(node->realName));
    node->flag = 0;
    Alias_ListAddParms(node, parameters);

    node->next = list->head;
    list->head = node;
    list->count++;
    list->dirty = 1;
    return qtrue;
}

// Does nothing on a clean list, so lookups can call it freely. It rebuilds both the array and the
// chain from the old chain, and returns with count equal to the number of distinct names.
void Alias_ListSort(AliasList *list) {
    if (!list || !list->dirty) return;

    // A stable sort of the chain in its order puts, among equal names, the
    // entry added last first: that is the one kept.
    std::vector<AliasListNode *> order;
    // Pointers are gathered first because the loop below rewrites the next links while it walks
    // the entries.
    order.reserve((size_t)list->count);
    for (AliasListNode *n = list->head; n; n = n->next) order.push_back(n);
    std::stable_sort(order.begin(), order.end(), [](const AliasListNode *a, const AliasListNode *b) {
        return strcmp(a->aliasName, b->aliasName) < 0;
    });

    if (list->sorted) Z_Free(list->sorted);
    // Sized for all entries before duplicates are dropped; slots from count onward stay null and
    // are not to be read.
    list->sorted = order.empty() ? nullptr : (AliasListNode **)Alias_Alloc(order.size() * sizeof(AliasListNode *));
    list->head = nullptr;

    int kept = 0;
    AliasListNode *previous = nullptr;
    for (AliasListNode *n : order) {
        // Equal names are adjacent after the sort, so comparing with the last kept entry is
        // enough. If "step1" and then "STEP1" are added in one run, both are stored as "step1";
        // the second comes first here and is kept, and the first is retired.
        if (previous && !strcmp(n->aliasName, previous->aliasName)) {
            if (strcmp(n->realName, previous->realName))
                Com_DPrintf("Duplicate Aliases for %s in list %s  Last: %p.\n", n->aliasName, list->name,
                            (void *)previous);
            Alias_Retire(list, n);
            continue;
        }
        list->sorted[kept++] = n;
        // Pushing on the head leaves the chain in reverse name order. Later additions still go in
        // front of it, so on the next sort a new entry precedes an old one of the same name.
        n->next = list->head;
        list->head = n;
        previous = n;
    }
    list->count = kept;
    list->dirty = 0;
}

AliasListNode *Alias_ListFindNode(AliasList *list, const char *aliasName) {
    if (!list || !aliasName) return nullptr;
    Alias_ListSort(list);
    char lowered[MAX_ALIAS_NAME_LEN];
    if (!Alias_LowerName(aliasName, lowered)) return nullptr;

    // On an empty list hi starts at -1, so the loop is skipped and the null array is not touched.
    int lo = 0, hi = list->count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strcmp(list->sorted[mid]->aliasName, lowered);
        if (c == 0) return list->sorted[mid];
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

const char *Alias_ListFind(AliasList *list, const char *aliasName) {
    AliasListNode *node = Alias_ListFindNode(list, aliasName);
    return node ? node->realName : nullptr;
}

// Finds any entry with the prefix by binary search, then walks out both ways, since matching names
// are adjacent in sorted order. The outputs are the outermost candidates and the sum of the
// candidates' weights.
void Alias_ListFindRandomRange(AliasList *list, const char *aliasName, int *minIndex, int *maxIndex,
                               float *totalWeight) {
    *minIndex = -1;
    *maxIndex = -1;
    *totalWeight = 0;
    // An empty prefix would match every entry, so it is treated as no match.
    if (!list || !aliasName || !aliasName[0]) return;
    char prefix[MAX_ALIAS_NAME_LEN];
    if (!Alias_LowerName(aliasName, prefix)) return;
    Alias_ListSort(list);
    const size_t len = strlen(prefix);

    int found = -1;
    int lo = 0, hi = list->count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = strncmp(list->sorted[mid]->aliasName, prefix, len);
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    if (found < 0) return;

    int taken = 0;
    float total = 0;
    auto consider = [&](int i) {
        const AliasListNode *n = list->sorted[i];
        // A name that continues with '_' right after the prefix is a different alias group. With
        // "step", "step1", "step_dirt" and "stepx", the prefix "step" gives indexes 0 to 3 but
        // three candidates, so users of the range must test each entry again.
        if (n->aliasName[len] == '_' || taken >= MAX_ALIAS_CANDIDATES) return;
        taken++;
        total += n->weight;
        if (*minIndex < 0 || i < *minIndex) *minIndex = i;
        if (i > *maxIndex) *maxIndex = i;
    };
    // The downward walk takes the starting entry itself and the upward one begins after it, so no
    // weight is added twice.
    for (int i = found; i >= 0 && !strncmp(list->sorted[i]->aliasName, prefix, len); i--) consider(i);
    for (int i = found + 1; i < list->count && !strncmp(list->sorted[i]->aliasName, prefix, len); i++) consider(i);
    *totalWeight = total;
}

// Draws a point between 0 and the total weight and returns the entry whose share contains it. *ret
// is written only on success, so a caller must check the returned name first.
const char *Alias_ListFindRandom(AliasList *list, const char *aliasName, AliasListNode **ret) {
    if (!aliasName || !aliasName[0]) return nullptr;
    int first, last;
    float total;
    Alias_ListFindRandomRange(list, aliasName, &first, &last, &total);
    if (first < 0) return nullptr;

    char prefix[MAX_ALIAS_NAME_LEN];
    Alias_LowerName(aliasName, prefix);  // fits: the range search took it
    const size_t len = strlen(prefix);

    const float r = randomFloat() * total;
    float sum = 0;
    for (int i = first; i <= last; i++) {
        AliasListNode *n = list->sorted[i];
        if (!Alias_IsCandidate(n, prefix, len)) continue;
        sum += n->weight;
        // With weights 1 and 3 and a draw of 0.5, r is 2: the sum 1 does not exceed it, the sum 4
        // does, so the second entry is taken. The strict comparison keeps an entry of weight 0
        // from being chosen.
        if (r < sum) {
            if (ret) *ret = n;
            return n->realName;
        }
    }
    return nullptr;
}

// Runs the search only for its side effect: a dirty list gets sorted now instead of at the first
// real lookup. The results are dropped.
void Alias_ListPrepareName(AliasList *list, const char *aliasName) {
    int first, last;
    float total;
    Alias_ListFindRandomRange(list, aliasName, &first, &last, &total);
}

void Alias_ListDump(AliasList *list) {
    if (!list) return;
    Alias_ListSort(list);
    Com_DPrintf("Alias List: %s\n", list->name);
    Com_DPrintf("Alias Name / Weight / Real Name\n");
    for (int i = 0; i < list->count; i++)
        Com_DPrintf("%32s %3.2f %s\n", list->sorted[i]->aliasName, list->sorted[i]->weight, list->sorted[i]->realName);
    Com_DPrintf("%d total aliases\n", list->count);
}

// Frees the array, the chained entries and the retired ones, which are in no chain. Every entry
// pointer obtained from this list is dangling afterwards, but the list record and its name remain
// usable.
void Alias_ListClear(AliasList *list) {
    if (!list) return;
    if (list->sorted) Z_Free(list->sorted);
    for (AliasListNode *n = list->head, *next; n; n = next) {
        // The link is read before the entry holding it is freed.
        next = n->next;
        Alias_FreeNode(n);
    }
    auto retired = alias.retired.find(list);
    if (retired != alias.retired.end()) {
        for (AliasListNode *n : retired->second) Alias_FreeNode(n);
        alias.retired.erase(retired);
    }
    list->sorted = nullptr;
    list->head = nullptr;
    list->count = 0;
    list->dirty = 0;
}

void Alias_ListDelete(AliasList *list) {
    if (!list) return;
    Alias_ListClear(list);
    // Forgetting the pointer lets the next use of the global list create a new one instead of
    // touching a freed block.
    if (list == alias.global) alias.global = nullptr;
    Z_Free(list);
}

/* ------------------------------------------------------ the global list */

static AliasList *Alias_Global(void) {
    if (!alias.global) alias.global = AliasList_New("Global");
    return alias.global;
}

qboolean Alias_Add(const char *aliasName, const char *name, const char *parameters) {
    return Alias_ListAdd(Alias_Global(), aliasName, name, parameters);
}

void Alias_Clear(void) { Alias_ListClear(Alias_Global()); }

void Alias_Dump(void) { Alias_ListDump(Alias_Global()); }

const char *Alias_Find(const char *aliasName) { return Alias_ListFind(Alias_Global(), aliasName); }

const char *Alias_FindRandom(const char *aliasName, AliasListNode **ret) {
    return Alias_ListFindRandom(Alias_Global(), aliasName, ret);
}

// Returns the pointer as it is, without creating the list as the wrappers above do.
AliasList *Alias_GetGlobalList(void) { return alias.global; }

void Alias_Dump_f(void) { Alias_Dump(); }
