// Seams for what the connection, parsing and input code calls of parts not
// built yet: the client-game module (its message parser, eye information and
// mouse scale), the keys' down state, the server browser's answers and the
// client UI layer's loading screen and console. Each does the least its
// caller needs; answers the client cannot use yet are dropped with a notice.
#include "client/cl_local.h"
#include "core/common.h"

#define STUB_ONCE()                                   \
    do {                                              \
        static bool told = false;                     \
        if (!told) COM_STUB_FUNCTION_NOTICE();        \
        told = true;                                  \
    } while (0)

/* ------------------------------------------------ client-game module */

// The module never loads yet, so the parser refuses its messages before
// this is reached.
void CL_CGameParseServerMessage(void) { STUB_ONCE(); }
qboolean CL_GetEyeInfo(vec3_t, float[2]) { return qfalse; }
float CL_MouseSensitivityScale(void) { return -1; }

/* ---------------------------------------------------------------- keys */

// Keys have no down state until key events are handled.
qboolean Key_IsDown(int) { return qfalse; }
qboolean Key_AnyDown(void) { return qfalse; }

/* ------------------------------------------------------ server browser */

void CL_RequestMotd(void) { STUB_ONCE(); }
void CL_MotdPacket(netadr_t) { STUB_ONCE(); }
void CL_ServerInfoPacket(netadr_t, msg_t *) { STUB_ONCE(); }
void CL_ServerStatusResponse(netadr_t, msg_t *) { STUB_ONCE(); }
void CL_ServersResponsePacket(netadr_t, msg_t *) { STUB_ONCE(); }

/* ------------------------------------------------------ client UI layer */

void UI_CloseConsole(void) {}
void UI_BeginLoad(const char *) { STUB_ONCE(); }
void UI_ClearState(void) {}
