// The debug-line array the game module and the renderer share. It is made
// once, at the size g_numdebuglines has at start-up, and that cvar is then
// fixed: each side bounds its additions by the cvar, so a later change
// would let them write past the array's end.
#include <vector>

#include "core/common.h"
#include "core/cvar.h"
#include "public/debug_lines.h"

void *com_debugLines;
int com_numDebugLines;
void *com_debugStrings;
int com_numDebugStrings;

static std::vector<debugline_t> debugLineArray;

void Com_InitDebugLines(void) {
    cvar_t *size = Cvar_Get("g_numdebuglines", "4096", CVAR_LATCH | CVAR_INIT);
    const int count = size->integer > 0 ? size->integer : 0;
    debugLineArray.assign((size_t)count, debugline_t{});
    com_debugLines = count ? debugLineArray.data() : nullptr;
    Com_ClearDebugLines();
}

void Com_ClearDebugLines(void) {
    com_numDebugLines = 0;
    com_numDebugStrings = 0;
}
