// The client's side of the common layer's hooks: its entry table and clock,
// the UI's loading progress and the sound buffer clear of blocking file
// operations.
#include "client/cl_entries.h"

#include "core/files.h"

void CL_InstallEntries(void) {
    CL_SetEntries();
    UI_InstallLoadingHooks();
    FS_SetSoundClearHook(S_ClearSoundBuffer);
}
