// Turning a parse context into a definition: one TAG_TIKI block sized by a
// first pass and filled by a second, the animations looked up or loaded
// through the animation cache, aliases sorted for binary search.
//
// Both passes walk the same parts in the same order; the fill still checks
// every placement against the size it was given, so a pass that ever
// disagreed refuses the definition instead of writing past the block.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "core/alias.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "tiki/anim_cache.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

/* ---------------------------------------------- memory of the subsystem */

void *TIKI_Alloc(size_t size) { return Z_TagMalloc(size, TAG_TIKI); }

void TIKI_Free(void *ptr) { Z_Free(ptr); }

/* ------------------------------------------------------------ placement */

static size_t Round8(size_t n) { return (n + 7) & ~(size_t)7; }

// Hands out 8-byte aligned parts of a block; with no block it only counts.
struct Placer {
    char *base = nullptr;
    size_t size = 0;
    size_t used = 0;
    bool overflowed = false;

    void *take(size_t n) {
        n = Round8(n);
        if (!base) {
            used += n;
            return nullptr;
        }
        if (overflowed || n > size - used) {
            overflowed = true;
            return nullptr;
        }
        void *at = base + used;
        used += n;
        return at;
    }
    char *text(const char *s) {
        const size_t n = strlen(s) + 1;
        char *at = static_cast<char *>(take(n));
        if (at) memcpy(at, s, n);
        return at;
    }
};

template <typename Source>
static TikiCommand *PlaceCommands(Placer &p, Source *const *cmds, int count, bool framed) {
    TikiCommand *out = static_cast<TikiCommand *>(p.take(sizeof(TikiCommand) * count));
    for (int i = 0; i < count; i++) {
        const Source *in = cmds[i];
        char **args = static_cast<char **>(p.take(sizeof(char *) * in->num_args));
        for (int a = 0; a < in->num_args; a++) {
            char *arg = p.text(in->args[a]);
            if (args) args[a] = arg;
        }
        if (!out) continue;
        out[i].num_args = in->num_args;
        out[i].args = args;
        out[i].frame_num = 0;
        if constexpr (requires { in->frame_num; }) {
            if (framed) out[i].frame_num = in->frame_num;
        }
    }
    return out;
}

// The parts every definition holds besides its animation entries.
static void PlaceFixedParts(Placer &p, const TikiLoadContext *c, dtikianim_t *tiki) {
    char *name = p.text(c->path);
    TikiCommand *server = PlaceCommands(p, c->loadserverinitcmds, c->numserverinitcmds, false);
    TikiCommand *client = PlaceCommands(p, c->loadclientinitcmds, c->numclientinitcmds, false);
    TikiAnimEntry **entries = static_cast<TikiAnimEntry **>(p.take(sizeof(TikiAnimEntry *) * c->numanims));
    int16_t *rows = static_cast<int16_t *>(p.take(sizeof(int16_t) * c->numanims));
    unsigned char *stream = static_cast<unsigned char *>(p.take(c->modelBuf.cursize));
    char *headmodels = p.text(c->headmodels);
    char *headskins = p.text(c->headskins);
    if (!tiki) return;
    tiki->name = name;
    tiki->server_initcmds = server;
    tiki->client_initcmds = client;
    tiki->animdefs = entries;
    tiki->m_aliases = rows;
    tiki->modelData = stream;
    if (stream) memcpy(stream, c->modelData, c->modelBuf.cursize);
    tiki->modelDataSize = c->modelBuf.cursize;
    tiki->headmodels = headmodels;
    tiki->headskins = headskins;
}

static TikiAnimEntry *PlaceEntry(Placer &p, const TikiLoadAnim *in) {
    TikiAnimEntry *entry = static_cast<TikiAnimEntry *>(p.take(sizeof(TikiAnimEntry)));
    TikiCommand *client = PlaceCommands(p, in->loadclientcmds, in->num_client_cmds, true);
    TikiCommand *server = PlaceCommands(p, in->loadservercmds, in->num_server_cmds, true);
    if (!entry) return nullptr;
    memset(entry, 0, sizeof(*entry));
    Q_strncpyz(entry->alias, in->alias, sizeof(entry->alias));
    entry->weight = in->weight;
    entry->blendtime = in->blendtime;
    entry->flags = in->flags;
    entry->num_client_cmds = in->num_client_cmds;
    entry->client_cmds = client;
    entry->num_server_cmds = in->num_server_cmds;
    entry->server_cmds = server;
    return entry;
}

/* ------------------------------------------------------- the definition */

size_t TIKI_DefinitionSize(TikiLoadContext *context) {
    Placer p;
    p.take(sizeof(dtikianim_t));
    PlaceFixedParts(p, context, nullptr);
    for (int i = 0; i < context->numanims; i++) PlaceEntry(p, context->loadanims[i]);
    return p.used;
}

static bool AliasBefore(const char *a, const char *b) { return Q_stricmp(a, b) < 0; }

// The cache row of an animation file, added (and loaded unless animations
// load on first use) when it is not there yet; -1 when it cannot be.
static int AnimationRow(const char *file) {
    int position;
    if (!SkeletorCache_FindFilename(file, &position)) {
        const qboolean loadNow = Cvar_VariableIntegerValue("low_anim_memory") ? qfalse : qtrue;
        if (!SkeletorCache_Add(file, loadNow, position)) return -1;
    }
    return SkeletorCache_RowAt(position);
}

// Random variants lose their trailing digits, so run1 and run12 answer to
// run.
static void CutRandomDigits(TikiAnimEntry *entry) {
    size_t n = strlen(entry->alias);
    if (!n || entry->alias[n - 1] < '0' || entry->alias[n - 1] > '9') {
        Com_DPrintf("TIKI_InitTiki: Random animation name '%s' should end with a number\n", entry->alias);
        return;
    }
    while (n > 0 && entry->alias[n - 1] >= '0' && entry->alias[n - 1] <= '9') entry->alias[--n] = 0;
}

static void Tick(char stage, const char *name) {
    char text[TIKI_MAXPATH + 2];
    snprintf(text, sizeof(text), "%c%s", stage, name);
    Com_LoadResource(text);
}

dtikianim_t *TIKI_InitTiki(TikiLoadContext *context, size_t blockSize) {
    TikiLoadContext *c = context;
    if (blockSize < sizeof(dtikianim_t)) return nullptr;
    char *block = static_cast<char *>(TIKI_Alloc(blockSize));
    memset(block, 0, blockSize);
    Placer p;
    p.base = block;
    p.size = blockSize;
    dtikianim_t *tiki = static_cast<dtikianim_t *>(p.take(sizeof(dtikianim_t)));
    ClearBounds(tiki->mins, tiki->maxs);
    tiki->num_client_initcmds = c->numclientinitcmds;
    tiki->num_server_initcmds = c->numserverinitcmds;
    tiki->bIsCharacter = c->bIsCharacter;
    PlaceFixedParts(p, c, tiki);

    std::sort(c->loadanims, c->loadanims + c->numanims,
              [](const TikiLoadAnim *a, const TikiLoadAnim *b) { return AliasBefore(a->alias, b->alias); });
    Tick('e', c->path);

    bool foundIdle = false;
    std::vector<TikiAnimEntry *> entries;
    std::vector<int16_t> rows;
    for (int i = 0; i < c->numanims; i++) {
        const TikiLoadAnim *in = c->loadanims[i];
        // Its entry is placed either way: the sizing pass counted it.
        TikiAnimEntry *entry = PlaceEntry(p, in);
        const int row = AnimationRow(in->name);
        if (row < 0) {
            // Left out of the sorted array, so searches for the others hold.
            Com_DPrintf("TIKI_InitTiki: Failed to load animation '%s' at %s\n", in->name, in->location);
            continue;
        }
        SkeletorCache_AddRef(row);
        if (!entry) continue;
        if (!Q_stricmp(entry->alias, "idle")) {
            if (const skelAnimData_t *data = SkeletorCache_GetData(row)) {
                VectorCopy(data->bounds[0], tiki->mins);
                VectorCopy(data->bounds[1], tiki->maxs);
            }
            foundIdle = true;
        }
        if (entry->flags & TAF_RANDOM) CutRandomDigits(entry);
        entries.push_back(entry);
        rows.push_back((int16_t)row);
    }
    if (p.overflowed) {
        Com_Printf("TIKI_InitTiki: %s does not fit the block it was sized for\n", c->path);
        for (int16_t row : rows) SkeletorCache_Release(row);
        TIKI_Free(block);
        return nullptr;
    }
    if (!foundIdle) Com_DPrintf("TIKI_InitTiki: no 'idle' animation found, model bounds not set for %s\n", c->path);

    // Cutting digits can move a random family apart (walk1, walk10,
    // walk1_fast, walk2): sort again so the family stands together and
    // the array stays in alias order.
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return AliasBefore(entries[a]->alias, entries[b]->alias); });
    tiki->num_anims = (int32_t)entries.size();
    for (size_t i = 0; i < order.size(); i++) {
        tiki->animdefs[i] = entries[order[i]];
        tiki->m_aliases[i] = rows[order[i]];
    }
    Tick('h', c->path);

    if (!(Cvar_VariableIntegerValue("low_anim_memory") && TIKI_LevelLoading())) TIKI_FixAllFrameNums(tiki);
    return tiki;
}

/* -------------------------------------------------------- frame numbers */

void TIKI_FixFrameNum(dtikianim_t *tiki, const skelAnimData_s *anim, TikiCommand *cmd, const char *alias) {
    const int frames = anim->numFrames;
    if (cmd->frame_num >= TIKI_FRAME_LAST && cmd->frame_num < frames) {
        if (cmd->frame_num == TIKI_FRAME_END || cmd->frame_num == TIKI_FRAME_LAST) cmd->frame_num = frames - 1;
        return;
    }
    Com_DPrintf("TIKI_FixFrameNum: illegal frame number %d (total: %d) in anim '%s' in '%s'\n", cmd->frame_num,
                frames, alias, tiki->name);
    cmd->frame_num = 0;
}

void TIKI_FixAllFrameNums(dtikianim_t *tiki) {
    for (int i = 0; i < tiki->num_anims; i++) {
        TikiAnimEntry *entry = tiki->animdefs[i];
        const skelAnimData_t *data = SkeletorCache_GetData(tiki->m_aliases[i]);
        if (!data) continue;
        for (int k = 0; k < entry->num_server_cmds; k++)
            TIKI_FixFrameNum(tiki, data, &entry->server_cmds[k], entry->alias);
        for (int k = 0; k < entry->num_client_cmds; k++)
            TIKI_FixFrameNum(tiki, data, &entry->client_cmds[k], entry->alias);
    }
}

/* -------------------------------------------------------- model aliases */

AliasList *TIKI_GetAliasList(dtiki_s *tiki, qboolean create) {
    if (!tiki || !tiki->a) return nullptr;
    if (!tiki->a->alias_list && create) tiki->a->alias_list = AliasList_New(tiki->a->name);
    return tiki->a->alias_list;
}

/* ------------------------------------------------------------ releasing */

void TIKI_ReleaseAnims(dtikianim_t *tiki) {
    for (int i = 0; i < tiki->num_anims; i++) {
        if (tiki->m_aliases[i] >= 0) SkeletorCache_Release(tiki->m_aliases[i]);
    }
}

void TIKI_FreeDefinition(dtikianim_t *tiki) {
    if (!tiki) return;
    Alias_ListDelete(tiki->alias_list);
    TIKI_ReleaseAnims(tiki);
    TIKI_Free(tiki);
}
