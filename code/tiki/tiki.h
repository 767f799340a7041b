// The TIKI subsystem's face: every entry point the rest of the engine calls
// of it. What the TIKI code shares among its own files (definitions, the
// parser's records, the setup replay, memory helpers) is in tiki_internal.h,
// tiki_parse.h and tiki_setup.h.
#pragma once

// The TIKI tokenizer, which the localization reader uses too.
#include "tiki/tiki_script.h"

void TIKI_InitSkeletorCache(void);
