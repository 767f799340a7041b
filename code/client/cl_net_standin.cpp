// The client's connection, channel, server-message parsing and user
// commands: not built yet. Without them the client never leaves the
// disconnected state on its own, so every packet is a stranger's and every
// per-frame step has nothing to do; the console commands say they are
// missing.
#include "client/cl_local.h"
#include "core/common.h"

#define CL_SEAM_NOTICE()                       \
    do {                                       \
        static bool said;                      \
        if (!said) COM_STUB_FUNCTION_NOTICE(); \
        said = true;                           \
    } while (0)

/* ------------------------------------------------------------ connection */

void CL_CheckForResend(void) {}
void CL_CheckTimeout(void) {}
void CL_CheckUserinfo(void) {}
void CL_PacketEvent(netadr_t, msg_t *) {}
void CL_ConnectionlessPacket(netadr_t, msg_t *) {}
void CL_DisconnectPacket(netadr_t) {}

void CL_Connect_f(void) { CL_SEAM_NOTICE(); }
void CL_MenuConnect_f(void) { CL_SEAM_NOTICE(); }
void CL_Reconnect_f(void) { CL_SEAM_NOTICE(); }
void CL_Disconnect_f(void) { CL_SEAM_NOTICE(); }
void CL_ForwardToServer_f(void) { CL_SEAM_NOTICE(); }
void CL_Configstrings_f(void) { CL_SEAM_NOTICE(); }
void CL_Clientinfo_f(void) { CL_SEAM_NOTICE(); }
void CL_Rcon_f(void) { CL_SEAM_NOTICE(); }

/* --------------------------------------------------------------- channel */

void CL_Netchan_Encode(msg_t *) { CL_SEAM_NOTICE(); }
void CL_Netchan_Decode(msg_t *) { CL_SEAM_NOTICE(); }
void CL_Netchan_Transmit(netchan_t *, msg_t *) { CL_SEAM_NOTICE(); }
void CL_Netchan_TransmitNextFragment(netchan_t *) { CL_SEAM_NOTICE(); }
qboolean CL_Netchan_Process(netchan_t *, msg_t *) {
    CL_SEAM_NOTICE();
    return qfalse;
}

/* --------------------------------------------------------------- parsing */

void CL_ParseServerMessage(msg_t *) { CL_SEAM_NOTICE(); }
void CL_SystemInfoChanged(void) { CL_SEAM_NOTICE(); }

/* --------------------------------------------------------- user commands */

void CL_InitInput(void) {}
void CL_ShutdownInput(void) {}
void CL_SendCmd(void) {}
void CL_WritePacket(void) {}
usercmd_t CL_CreateCmd(void) {
    CL_SEAM_NOTICE();
    return usercmd_t{};
}
void IN_KeyDown(kbutton_t *) { CL_SEAM_NOTICE(); }
void IN_KeyUp(kbutton_t *) { CL_SEAM_NOTICE(); }
float CL_KeyState(kbutton_t *) {
    CL_SEAM_NOTICE();
    return 0.0f;
}
void CL_ClearButtons(void) {}
void CL_MouseEvent(int, int, int) {}
void CL_JoystickEvent(int, int, int) {}
