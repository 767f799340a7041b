// The TIKI model registry's face: every entry point the rest of the engine
// calls of it.
#pragma once

#include "core/types.h"

struct dtiki_s;

void TIKI_InitSkeletorCache(void);
void TIKI_FreeSkeletorCache(void);
// Model instances by full name; none when the model cannot be built.
struct dtiki_s *TIKI_RegisterModel(const char *path);
struct dtiki_s *TIKI_RegisterTikiFlag(const char *path, qboolean use);
void TIKI_FreeAll(void);
void TIKI_FinishLoad(void);
