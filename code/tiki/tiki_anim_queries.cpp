// Animation and frame-command queries over a model instance. Entries are
// sorted by alias (case-insensitive), so names are found by binary search
// and the variants of a random name sit next to each other.
#include "tiki/tiki_anim_queries.h"

#include "core/alias.h"
#include <cstring>

#include "core/common.h"
#include "core/mathlib.h"
#include "core/strutil.h"
#include "tiki/anim_cache.h"
#include "tiki/skeletor.h"
#include "tiki/tiki_internal.h"
#include "tiki/tiki_parse.h"

/* -------------------------------------------------------------- lookups */

static const TikiAnimEntry *Entry(const dtiki_s *tiki, int num) {
    // The one range check behind the queries by number: callers may pass any num and only test the
    // result for null. A valid num runs from 0 to num_anims - 1.
    if (!tiki || !tiki->a || !tiki->a->animdefs || num < 0 || num >= tiki->a->num_anims) return nullptr;
    return tiki->a->animdefs[num];
}

// The loaded data; none for an unknown number or a failed load.
static const skelAnimData_t *Data(const dtiki_s *tiki, int num) {
    // m_aliases runs parallel to animdefs, so the range check in Entry covers this index too. What
    // it holds is the animation's row in the cache, not its number in this model.
    if (!Entry(tiki, num) || !tiki->a->m_aliases) return nullptr;
    return SkeletorCache_GetData(tiki->a->m_aliases[num]);
}

// An empty alias sorts below every name.
static int CompareAlias(const char *alias, const char *name) {
    // Decided before the names are compared, so an empty alias does not even match an empty name.
    if (!alias[0]) return -1;
    return Q_stricmp(alias, name);
}

/* ------------------------------------------------------- random choices */

// The first candidate whose weight exceeds what is left of the draw. When
// every weight is 0, or rounding lands the draw on the total, the first
// candidate is taken so the choice is always one of them.
static int Choose(const float *weights, int count) {
    // Each candidate owns a stretch of the total as long as its weight. With weights 1 and 3 and a
    // draw of 0.5, r starts at 2: 1 is not above 2, r drops to 1, and 3 is above 1, so index 1 is
    // chosen. A weight of 0 is never above r and is passed over, unless the fallback at the end
    // takes it.
    float total = 0;
    for (int i = 0; i < count; i++) total += weights[i];
    float r = randomFloat() * total;
    for (int i = 0; i < count; i++) {
        if (weights[i] > r) return i;
        r -= weights[i];
    }
    return 0;
}

int TIKI_NumAnims(const dtiki_s *tiki) { return tiki && tiki->a ? tiki->a->num_anims : 0; }

const char *TIKI_Anim_NameForNum(const dtiki_s *tiki, int num) {
    const TikiAnimEntry *e = Entry(tiki, num);
    return e ? e->alias : nullptr;
}

int TIKI_Anim_NumForName(dtiki_s *tiki, const char *name) {
    if (!tiki || !tiki->a || !tiki->a->animdefs || !name) return -1;
    TikiAnimEntry **defs = tiki->a->animdefs;
    int lo = 0, hi = tiki->a->num_anims - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = CompareAlias(defs[mid]->alias, name);
        // With several equal aliases the search may land on any of them, not on the first.
        if (c == 0) {
            found = mid;
            break;
        }
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    if (found < 0) return -1;
    // Only the entry the search landed on is asked whether the name is random; otherwise its
    // number is the answer and no mark is touched.
    if (!(defs[found]->flags & TAF_RANDOM)) return found;

    // Equal aliases are neighbours in the sorted array, so widening both ways from the hit finds
    // the whole family.
    int first = found, last = found;
    while (first > 0 && !CompareAlias(defs[first - 1]->alias, name)) first--;
    while (last + 1 < tiki->a->num_anims && !CompareAlias(defs[last + 1]->alias, name)) last++;
    // Keeps the loop below inside weights. A family at 10 to 29 is cut to 10 to 25, so its last
    // four variants are never drawn.
    if (last - first + 1 > TIKI_MAX_RANDOM_CANDIDATES) last = first + TIKI_MAX_RANDOM_CANDIDATES - 1;

    float weights[TIKI_MAX_RANDOM_CANDIDATES];
    const int count = last - first + 1;
    for (int i = 0; i < count; i++) {
        TikiAnimEntry *e = defs[first + i];
        // A variant marked by the previous draw weighs nothing in this one, and its mark is
        // cleared in the same pass, so it sits out a single draw. If it is the only variant, all
        // weights are 0 and Choose takes it again.
        weights[i] = e->justPlayed ? 0.0f : e->weight;
        e->justPlayed = 0;
    }
    const int chosen = first + Choose(weights, count);
    // Set after the loop, which would otherwise clear the new mark at once. These marks live in
    // the definition, so instances sharing it share them too.
    if (defs[chosen]->flags & TAF_NOREPEAT) defs[chosen]->justPlayed = 1;
    return chosen;
}

int TIKI_Anim_Random(dtiki_s *tiki, const char *prefix) {
    if (!tiki || !tiki->a || !tiki->a->animdefs || !prefix || !prefix[0]) return -1;
    const size_t len = strlen(prefix);
    int nums[TIKI_MAX_RANDOM_CANDIDATES];
    float weights[TIKI_MAX_RANDOM_CANDIDATES];
    int count = 0;
    for (int i = 0; i < tiki->a->num_anims; i++) {
        const TikiAnimEntry *e = tiki->a->animdefs[i];
        // Only the first len characters count, so the prefix "run" accepts run, run1 and runfast
        // alike.
        const int c = Q_stricmpn(e->alias, prefix, (int)len);
        // Aliases are in order, so once one sorts above the prefix no later one can match.
        if (c > 0) break;
        // Reading alias[len] is in bounds because the first len characters matched, leaving at
        // least the terminator there. With the prefix "walk", walk_fast is skipped while walk1
        // stays.
        if (c < 0 || e->alias[len] == '_') continue;
        if (count == TIKI_MAX_RANDOM_CANDIDATES) break;
        nums[count] = i;
        // The plain weight is used: unlike TIKI_Anim_NumForName, this draw neither looks at
        // justPlayed nor sets it.
        weights[count] = e->weight;
        count++;
    }
    if (!count) return -1;
    // Choose answers a place among the candidates; nums turns it back into an animation number,
    // since skipped entries leave gaps.
    return nums[Choose(weights, count)];
}

/* ------------------------------------------------------ flags and times */

int TIKI_Anim_Flags(const dtiki_s *tiki, int num) {
    const TikiAnimEntry *e = Entry(tiki, num);
    return e ? e->flags : 0;
}

int TIKI_Anim_FlagsSkel(const dtiki_s *tiki, int num) {
    const skelAnimData_t *d = Data(tiki, num);
    if (!d) return 0;
    int flags = d->flags;
    // These properties are separate fields in the loaded data and are merged into the answer only,
    // leaving the shared data unchanged.
    if (d->bHasDelta) flags |= 0x40;
    if (d->bHasMorph) flags |= 0x80;
    if (d->bHasUpper) flags |= 0x100;
    return flags;
}

qboolean TIKI_Anim_HasDelta(const dtiki_s *tiki, int num) {
    const skelAnimData_t *d = Data(tiki, num);
    return d && d->bHasDelta ? qtrue : qfalse;
}

float TIKI_Anim_CrossblendTime(const dtiki_s *tiki, int num) {
    const TikiAnimEntry *e = Entry(tiki, num);
    // Comes from the definition's entry, so it is known even when the animation's data is not
    // loaded.
    return e ? e->blendtime : 0.0f;
}

float TIKI_Anim_Frametime(const dtiki_s *tiki, int num) {
    const skelAnimData_t *d = Data(tiki, num);
    return d ? d->frameTime : 0.0f;
}

int TIKI_Anim_NumFrames(const dtiki_s *tiki, int num) {
    const skelAnimData_t *d = Data(tiki, num);
    return d ? d->numFrames : 0;
}

float TIKI_Anim_Time(const dtiki_s *tiki, int num) {
    const skelAnimData_t *d = Data(tiki, num);
    if (!d) return 0.0f;
    // A loop also spends a frame time going from the last frame back to the first. Ten frames of
    // 0.05 last 0.5 when looping, but 0.45 otherwise, for the nine steps between them.
    if (d->flags & ANIM_FLAG_LOOPS) return d->frameTime * (float)d->numFrames;
    return d->frameTime * (float)(d->numFrames - 1);
}

/* ------------------------------------------------------------- movement */

void TIKI_Anim_AbsoluteDelta(const dtiki_s *tiki, int num, vec3_t out) {
    const skelAnimData_t *d = Data(tiki, num);
    if (!d) {
        VectorClear(out);
        return;
    }
    // The cached data is unscaled, so this instance's scale is applied to the result on each call.
    // Data answers null for a null tiki, which makes the dereference valid here.
    VectorScale(d->totalDelta, tiki->load_scale, out);
}

void TIKI_Anim_DeltaOverTime(const dtiki_s *tiki, int num, float t1, float t2, vec3_t out) {
    const skelAnimData_t *d = Data(tiki, num);
    if (!d) {
        Com_DPrintf("Skeletor GetDeltaOverTime: Couldn't find animation with index %i\n", num);
        VectorClear(out);
        return;
    }
    SkelAnim_DeltaOverTime(d, t1, t2, out);
    VectorScale(out, tiki->load_scale, out);
}

/* ------------------------------------------------------- frame commands */

qboolean TIKI_Anim_HasClientCommands(const dtiki_s *tiki, int num) {
    const TikiAnimEntry *e = Entry(tiki, num);
    return e && e->num_client_cmds > 0 ? qtrue : qfalse;
}

qboolean TIKI_Anim_HasServerCommands(const dtiki_s *tiki, int num) {
    const TikiAnimEntry *e = Entry(tiki, num);
    return e && e->num_server_cmds > 0 ? qtrue : qfalse;
}

static bool Append(TikiCmdList *list, const TikiCommand *cmd) {
    if (list->num_cmds >= TIKI_MAX_COMMANDS) return false;
    list->cmds[list->num_cmds].num_args = cmd->num_args;
    // Only the pointer is copied, so the list must not be used after the definition is freed.
    list->cmds[list->num_cmds].args = cmd->args;
    list->num_cmds++;
    return true;
}

static qboolean FrameCommands(const dtiki_s *tiki, int num, int frame, TikiCmdList *list, bool client) {
    // Emptied before the lookup, so an unknown number leaves no commands from an earlier call.
    list->num_cmds = 0;
    const TikiAnimEntry *e = Entry(tiki, num);
    if (!e) return qfalse;
    const int count = client ? e->num_client_cmds : e->num_server_cmds;
    const TikiCommand *cmds = client ? e->client_cmds : e->server_cmds;
    bool matched = false;
    for (int i = 0; i < count; i++) {
        const int f = cmds[i].frame_num;
        // Commands for every frame fire only on real frames, 0 and up. A negative frame picks just
        // the commands stored with that same number.
        if (f != frame && !(f == TIKI_FRAME_EVERY && frame >= 0)) continue;
        if (!Append(list, &cmds[i])) {
            Com_Printf("TIKI_Frame_Commands_Client: Too many cmds for anim %d frame %d for %s.\n", num, frame,
                       tiki->a->name);
            // The commands gathered before the list filled up stay in it.
            return qfalse;
        }
        matched = true;
    }
    return matched ? qtrue : qfalse;
}

qboolean TIKI_Frame_Commands_Client(const dtiki_s *tiki, int num, int frame, TikiCmdList *list) {
    return FrameCommands(tiki, num, frame, list, true);
}

qboolean TIKI_Frame_Commands_Server(const dtiki_s *tiki, int num, int frame, TikiCmdList *list) {
    return FrameCommands(tiki, num, frame, list, false);
}

// Client commands here carry their time in milliseconds.
qboolean TIKI_Frame_Commands_ClientTime(const dtiki_s *tiki, int num, float start, float end, TikiCmdList *list) {
    list->num_cmds = 0;
    const TikiAnimEntry *e = Entry(tiki, num);
    // Here qfalse means only that the list overflowed; an unknown number or an empty window is
    // qtrue with no commands, unlike in FrameCommands.
    if (!e) return qtrue;
    for (int i = 0; i < e->num_client_cmds; i++) {
        const float t = (float)e->client_cmds[i].frame_num / 1000.0f;
        // Both ends belong to the window: a command at 1500 gives t = 1.5 and is taken for 1.0 to
        // 1.5.
        if (t < start || t > end) continue;
        if (!Append(list, &e->client_cmds[i])) {
            Com_Printf("TIKI_Frame_Commands_Client: Too many cmds for anim %d times %f %f for %s.\n", num, start,
                       end, tiki->a->name);
            return qfalse;
        }
    }
    return qtrue;
}
