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

/* ------------------------------------------------------ client-game module */

// There is no client-game module to load yet, so every start ends where a
// missing module ends: the drop error, after the steps that come before
// the load.
void CL_InitCGame(void) {
    const char *mapname = Info_ValueForKey(cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO_INDEX],
                                           "mapname");
    Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", mapname);
    S_BeginRegistration();
    CL_ShutdownCGame();
    cls.state = CA_LOADING;
    Com_Error(ERR_DROP, "CL_InitCGameImport failed");
}

void CL_ShutdownCGame(void) { cls.cgameStarted = 0; }
qboolean CL_GameCommand(void) { return qfalse; }
void CL_CG_VideoModeChanged(void) {}
int CL_CG_Export16(void) { return 0; }
int CL_CG_Export17(void) { return 0; }
void CL_CG_Export18(void) {}
int CL_CG_ModelRegistered(struct dtiki_s *, struct refEntity_s *) { return 0; }
void CL_CG_ModelFreed(struct dtiki_s *) {}
// Without a module no key is taken and nothing of the level is drawn.
qboolean CL_CGameKeyEvent(int, qboolean, unsigned) { return qfalse; }
void CL_CGameRendering(int) {}

void CL_HudDrawShaderChanged(int) {}
void CL_HudDrawFontChanged(int) {}
void CL_HudDrawRestored(void) {}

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

// The module never loads yet, so the parser refuses its messages before
// this is reached.
void CL_CGameParseServerMessage(void) { CL_SEAM_NOTICE(); }
// Without a module the eyes are all zero and the mouse is not scaled.
qboolean CL_GetEyeInfo(vec3_t, float[2]) { return qfalse; }
float CL_MouseSensitivityScale(void) { return -1; }

// No console to close yet.
void UI_CloseConsole(void) {}
