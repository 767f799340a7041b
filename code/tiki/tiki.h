// The TIKI model registry's face: every entry point the rest of the engine
// calls of it.
#pragma once

void TIKI_InitSkeletorCache(void);
