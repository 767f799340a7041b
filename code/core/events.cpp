// Event loop. The journal and the full dispatch are not built yet: this
// takes the platform's events and runs console lines, which is all the
// dedicated console needs.
#include "core/events.h"

#include "core/cmd.h"
#include "core/sys.h"
#include "core/zone.h"

static struct {
    int lastTime = 0;
} ev;

void Com_InitJournaling(void) {}
void Com_CloseJournal(void) {}

sysEvent_t Com_GetEvent(void) { return Sys_GetEvent(); }

int Com_EventLoop(void) {
    for (;;) {
        sysEvent_t e = Com_GetEvent();
        if (e.evType == SE_NONE) {
            ev.lastTime = e.evTime;
            return e.evTime;
        }
        if (e.evType == SE_CONSOLE && e.evPtr) {
            Cbuf_AddText((const char *)e.evPtr);
            Cbuf_AddText("\n");
        }
        if (e.evPtr) Z_Free(e.evPtr);
    }
}

int Com_Milliseconds(void) {
    sysEvent_t e;
    do {
        e = Com_GetEvent();
        if (e.evType != SE_NONE) {
            // Keep the event for the loop: only console lines exist yet.
            Sys_QueEvent(e.evTime, e.evType, e.evValue, e.evValue2, e.evPtrLength, e.evPtr);
            e.evType = SE_NONE;
            e.evTime = Sys_Milliseconds();
        }
    } while (e.evType != SE_NONE);
    return e.evTime;
}
