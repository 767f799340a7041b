// The parts of the client that come later: the client-game module, file
// downloads, demos, AVI capture and the server browser. Each does the least
// the client's frame, start-up, shutdown, connection, parsing and input
// need; the console commands among them say they are missing.
#include <cstring>

#include "client/cl_local.h"
#include "client/sound/snd_client.h"
#include "client/ui/ui_client.h"
#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/events.h"

#define CL_SEAM_NOTICE()                       \
    do {                                       \
        static bool said;                      \
        if (!said) COM_STUB_FUNCTION_NOTICE(); \
        said = true;                           \
    } while (0)

/* ---------------------------------------------------- level registration */

void CL_BeginRegistration(void) {
    if (re.BeginRegistration) re.BeginRegistration(&cls.glconfig);
}

/* ------------------------------------------------------------ AVI capture */

qboolean CL_VideoRecording(void) { return qfalse; }
void CL_TakeVideoFrame(void) {}
void CL_CloseAVI(void) {}
void CL_Video_f(void) { CL_SEAM_NOTICE(); }
void CL_StopVideo_f(void) { CL_SEAM_NOTICE(); }

/* ------------------------- what the connection, parsing and input call */

// No console to close yet.
void UI_CloseConsole(void) {}
