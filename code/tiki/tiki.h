// The TIKI subsystem's face: every entry point the rest of the engine calls
// of it. What the TIKI code shares among its own files (definitions, the
// parser's records, the setup replay, memory helpers) is in tiki_internal.h,
// tiki_parse.h and tiki_setup.h.
#pragma once

// The TIKI tokenizer, which the localization reader uses too.
#include "tiki/tiki_script.h"

#include "core/types.h"

struct dtiki_s;

void TIKI_InitSkeletorCache(void);
void TIKI_FreeSkeletorCache(void);
// Model instances by full name; none when the model cannot be built.
struct dtiki_s *TIKI_RegisterModel(const char *path);
struct dtiki_s *TIKI_RegisterTikiFlag(const char *path, qboolean use);
void TIKI_FreeAll(void);
void TIKI_FinishLoad(void);
// Zeroes the per-frame counters of the pose cache; the renderer calls it
// at the start of every scene.
void TIKI_ResetFrameCounters(void);
// The "animlist" console listing of the animation cache.
void SkeletorCache_AnimList_f(void);
