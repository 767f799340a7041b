// The null client of the dedicated server: only the client's names that the
// shared code and the server-side programs use (the platform's input start
// and stop, the frame loop's input frame, the client's state record), and
// the client's entry table, which keeps the common layer's "nothing here"
// entries but the HUD reset. The dedicated server has no client, so packets
// always go to the server, an unknown console command is dropped silently
// and no loading progress is drawn.
#include "client/client.h"
#include "core/hud_elements.h"
#include "core/programs.h"
#include "win32/input.h"

/* --------------------------------------------------------------- client */

// All zero here; the server side's event benchmarks still set its time.
clientStatic_t cls;

// The game module still places HUD elements; nobody draws them here.
void CL_ClearHudDrawState(void) { Com_ResetHudDrawElements(); }

void CL_InstallEntries(void) {
    clientEntries_t entries = {};  // the common layer fills what stays null
    entries.ClearHudDrawState = CL_ClearHudDrawState;
    Com_SetClientEntries(&entries);
}

/* ----------------------------------------------------------------- input */

void IN_Init(void) {}
void IN_Frame(void) {}
void IN_Shutdown(void) {}
