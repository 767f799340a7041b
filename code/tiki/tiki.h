// The TIKI model registry's entry points called by the common layer.
#pragma once

void TIKI_InitSkeletorCache(void);
