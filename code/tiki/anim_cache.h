// The animation cache: every animation file loaded once for the process,
// however many definitions name it. Rows never move, so definitions keep
// 16-bit row numbers; a sorted index of row numbers gives binary search by
// file name (case-insensitive). Reference counts tell which rows a level
// no longer needs.
#pragma once

#include "core/types.h"
#include "tiki/skel_anim.h"

#define ANIM_CACHE_ROWS 4095
#define ANIM_CACHE_NAME 100

void SkeletorCache_Init(void);
// Found or not; the position of the match, or where the name would go.
qboolean SkeletorCache_FindFilename(const char *name, int *position);
qboolean SkeletorCache_Add(const char *name, qboolean loadNow, int position);
// The row at a sorted position (-1 beyond the count).
int SkeletorCache_RowAt(int position);
// The row's data, loading it on first use; none for -1, a free row or a
// failed load.
skelAnimData_t *SkeletorCache_GetData(int row);
const char *SkeletorCache_RowName(int row);
int SkeletorCache_RefCount(int row);
void SkeletorCache_AddRef(int row);
void SkeletorCache_Release(int row);
void SkeletorCache_Remove(int position);
void SkeletorCache_ClearUnused(void);
int SkeletorCache_Count(void);
// Drops every row, in use or not (tests and shutdown).
void SkeletorCache_Clear(void);
void SkeletorCache_AnimList_f(void);
