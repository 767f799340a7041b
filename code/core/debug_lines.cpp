// The debug-line array the game module and the renderer share. It is made
// once, at the size g_numdebuglines has at start-up, and that cvar is then
// fixed: each side bounds its additions by the cvar, so a later change
// would let them write past the array's end. It comes zeroed from the
// heap, so the pages of lines never drawn are never touched.
#include <cstdlib>

#include "core/common.h"
#include "core/cvar.h"
#include "public/debug_lines.h"

void *com_debugLines;
int com_numDebugLines;
void *com_debugStrings;
int com_numDebugStrings;

static debugline_t *debugLineArray;

void Com_InitDebugLines(void) {
    cvar_t *size = Cvar_Get("g_numdebuglines", "4096", CVAR_LATCH | CVAR_INIT);
    const int count = size->integer > 0 ? size->integer : 0;
    free(debugLineArray);
    debugLineArray = count ? (debugline_t *)calloc((size_t)count, sizeof(debugline_t)) : nullptr;
    if (count && !debugLineArray) Com_Error(ERR_FATAL, "Com_InitDebugLines: no memory for %i debug lines", count);
    com_debugLines = debugLineArray;
    Com_ClearDebugLines();
}

void Com_ClearDebugLines(void) {
    com_numDebugLines = 0;
    com_numDebugStrings = 0;
}
