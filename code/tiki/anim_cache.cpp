// The animation cache (see anim_cache.h). Positions past the count hold -1
// in the index, so the listing's check for stray entries sees only real
// damage, never the leftovers of a removal. Rows are taken in order and the
// rows past the highest one ever taken are free without being marked, so a
// start-up that caches few animations never touches the rest of the table.
#include "tiki/anim_cache.h"

#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"

/* ---------------------------------------------------------------- state */

struct AnimCacheRow {
    // Holds at most 99 characters and the terminator; SkeletorCache_Add refuses anything longer,
    // so a stored name is never cut short.
    char name[ANIM_CACHE_NAME];
    // Null until loaded, either by SkeletorCache_Add with loadNow set or by the first
    // SkeletorCache_GetData.
    skelAnimData_t *data;
    int refCount;
    int position;  // -1: a free row
};

// For every p below count, rows[index[p]].position equals p. Adding and removing must update both
// sides together.
static struct {
    bool initialized;
    AnimCacheRow rows[ANIM_CACHE_ROWS];
    int16_t index[ANIM_CACHE_ROWS];
    int count;
    int rowsUsed;  // rows from here on are free and unmarked
} animCache;

/* ------------------------------------------------------ private helpers */

static void EnsureInit(void) {
    if (animCache.initialized) return;
    for (int row = 0; row < animCache.rowsUsed; row++) {
        AnimCacheRow &r = animCache.rows[row];
        r.name[0] = 0;
        r.data = nullptr;
        r.refCount = 0;
        r.position = -1;
    }
    animCache.rowsUsed = 0;
    for (int16_t &i : animCache.index) i = -1;
    animCache.count = 0;
    animCache.initialized = true;
}

static AnimCacheRow *Row(int row) {
    EnsureInit();
    // The rowsUsed test has to come before the position test: a row never taken still has position
    // 0 from static storage and would otherwise pass as occupied.
    if (row < 0 || row >= animCache.rowsUsed || animCache.rows[row].position < 0) return nullptr;
    return &animCache.rows[row];
}

/* --------------------------------------------------------- public calls */

void SkeletorCache_Init(void) {
    animCache.initialized = false;
    EnsureInit();
}

qboolean SkeletorCache_FindFilename(const char *name, int *position) {
    EnsureInit();
    int low = 0, high = animCache.count - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int cmp = Q_stricmp(name, animCache.rows[animCache.index[mid]].name);
        if (!cmp) {
            if (position) *position = mid;
            return qtrue;
        }
        if (cmp < 0) high = mid - 1;
        else low = mid + 1;
    }
    // With a, c, e cached, a search for d tries position 1, then 2, and ends with low at 2, where
    // d belongs and e now stands.
    if (position) *position = low;
    return qfalse;
}

qboolean SkeletorCache_Add(const char *name, qboolean loadNow, int position) {
    EnsureInit();
    if (animCache.count >= ANIM_CACHE_ROWS) {
        Com_Printf("Skeletor CacheData, Cache full, can't load %s\n", name);
        return qfalse;
    }
    if (strlen(name) >= ANIM_CACHE_NAME) {
        Com_Printf("^~^~^ SkeletorCache: File name over %i characters will be ignored.\n(%s)\n", ANIM_CACHE_NAME - 1,
                   name);
        return qfalse;
    }
    // A position equal to the count appends. The sort order is not checked here, so the position
    // must come from SkeletorCache_FindFilename with no add or removal in between.
    if (position < 0 || position > animCache.count) return qfalse;
    skelAnimData_t *data = nullptr;
    // Loading comes before any change to the table, so a failed load leaves the cache as it was.
    if (loadNow) {
        data = CacheAnimSkel(name);
        if (!data) return qfalse;
    }
    // Takes the lowest freed row before extending rowsUsed. The count test above guarantees that a
    // row is free, so the search cannot end past the table.
    int row = 0;
    while (row < animCache.rowsUsed && animCache.rows[row].position >= 0) row++;
    if (row == animCache.rowsUsed) animCache.rowsUsed++;
    // Runs from the top down so each entry is copied before it is overwritten: with count 3 and
    // position 1, slot 3 takes slot 2, then slot 2 takes slot 1.
    for (int p = animCache.count; p > position; p--) {
        animCache.index[p] = animCache.index[p - 1];
        animCache.rows[animCache.index[p]].position = p;
    }
    animCache.index[position] = (int16_t)row;
    AnimCacheRow &r = animCache.rows[row];
    Q_strncpyz(r.name, name, sizeof(r.name));
    r.data = data;
    r.refCount = 0;
    r.position = position;
    animCache.count++;
    return qtrue;
}

int SkeletorCache_RowAt(int position) {
    EnsureInit();
    if (position < 0 || position >= animCache.count) return -1;
    return animCache.index[position];
}

skelAnimData_t *SkeletorCache_GetData(int row) {
    AnimCacheRow *r = Row(row);
    if (!r) return nullptr;
    // A failed load leaves the pointer null, so the next call tries again.
    if (!r->data) r->data = CacheAnimSkel(r->name);
    return r->data;
}

const char *SkeletorCache_RowName(int row) {
    AnimCacheRow *r = Row(row);
    return r ? r->name : nullptr;
}

int SkeletorCache_RefCount(int row) {
    AnimCacheRow *r = Row(row);
    return r ? r->refCount : 0;
}

void SkeletorCache_AddRef(int row) {
    if (AnimCacheRow *r = Row(row)) r->refCount++;
}

void SkeletorCache_Release(int row) {
    AnimCacheRow *r = Row(row);
    if (r && r->refCount > 0) r->refCount--;
}

void SkeletorCache_Remove(int position) {
    EnsureInit();
    if (position < 0 || position >= animCache.count) return;
    AnimCacheRow &r = animCache.rows[animCache.index[position]];
    // Lowered first, so the closing loop reads no further than the old last entry: removing
    // position 1 of 4 copies slots 2 and 3 down, then marks slot 3 with -1.
    animCache.count--;
    if (Cvar_VariableIntegerValue("dumploadedanims")) Com_Printf("-loadanim: %s\n", r.name);
    SkelAnim_Free(r.data);
    r.data = nullptr;
    r.name[0] = 0;
    r.refCount = 0;
    // From here a later add may take this row for another name, so row numbers held for it no
    // longer apply.
    r.position = -1;
    for (int p = position; p < animCache.count; p++) {
        animCache.index[p] = animCache.index[p + 1];
        animCache.rows[animCache.index[p]].position = p;
    }
    animCache.index[animCache.count] = -1;
}

void SkeletorCache_ClearUnused(void) {
    EnsureInit();
    // Goes downwards because a removal shifts only the entries above it, which have already been
    // visited; going upwards would skip the entry that moves into the gap.
    for (int p = animCache.count - 1; p >= 0; p--) {
        if (animCache.rows[animCache.index[p]].refCount == 0) SkeletorCache_Remove(p);
    }
}

int SkeletorCache_Count(void) {
    EnsureInit();
    return animCache.count;
}

void SkeletorCache_Clear(void) {
    EnsureInit();
    while (animCache.count > 0) SkeletorCache_Remove(animCache.count - 1);
}

void SkeletorCache_AnimList_f(void) {
    EnsureInit();
    Com_Printf("\nanimlist:\n");
    for (int p = 0; p < animCache.count; p++) {
        const AnimCacheRow &r = animCache.rows[animCache.index[p]];
        if (!r.data) Com_Printf("*** NOT CACHED: ");
        if (r.name[0]) Com_Printf("%s\n", r.name);
        else Com_Printf("*** EMPTY PATH ERROR\n");
    }
    for (int p = animCache.count; p < ANIM_CACHE_ROWS; p++) {
        const int row = animCache.index[p];
        if (row >= 0 && animCache.rows[row].name[0]) Com_Printf("*** CORRUPTED ENTRY\n");
    }
}
