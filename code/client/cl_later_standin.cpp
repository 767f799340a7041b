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

/* ------------------------------------------------------------- downloads */

static void CL_DownloadsComplete(void) {
    cls.state = CA_LOADING;
    CL_StartSubsystems();
    Com_EventLoop();
    CL_StartSubsystems();
}

// No file is ever fetched: the level loads with what is on disk.
void CL_InitDownloads(void) {
    if (Cvar_VariableIntegerValue("cl_allowDownload") & 1) CL_SEAM_NOTICE();
    CL_DownloadsComplete();
}

void CL_NextDownload(void) { CL_DownloadsComplete(); }

// A block nobody asked for is read whole, so that what follows it in the
// message still parses.
void CL_ParseDownload(msg_t *msg) {
    int block = MSG_ReadShort(msg);
    if (block == 0) {
        int size = MSG_ReadLong(msg);
        if (size == -1) {
            MSG_ReadString(msg);  // the server's reason for refusing
            return;
        }
    }
    int count = MSG_ReadShort(msg);
    if (count < 0 || count > 49152) Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", count);
    static byte data[49152];
    MSG_ReadData(msg, data, count);
    Com_Printf("Server sending download, but no download was requested\n");
    CL_AddReliableCommand("stopdl");
}

/* ----------------------------------------------------------------- demos */

void CL_Record_f(void) { CL_SEAM_NOTICE(); }
void CL_PlayDemo_f(void) { CL_SEAM_NOTICE(); }
void CL_StopRecord_f(void) { CL_SEAM_NOTICE(); }
void CL_WriteDemoMessage(msg_t *, int) {}
void CL_ReadDemoMessage(void) {}

/* --------------------------------------------------------- server browser */

void CL_LocalServers_f(void) { CL_SEAM_NOTICE(); }
void CL_GlobalServers_f(void) { CL_SEAM_NOTICE(); }
void CL_Ping_f(void) { CL_SEAM_NOTICE(); }
void CL_FastConnect_f(void) { CL_SEAM_NOTICE(); }
void CL_ServerStatus_f(void) { CL_SEAM_NOTICE(); }
void CL_ClearMotdInfo(void) {}

/* ------------------------- what the connection, parsing and input call */

// The browser's answers are dropped until the browser exists.
void CL_RequestMotd(void) { CL_SEAM_NOTICE(); }
void CL_MotdPacket(netadr_t) { CL_SEAM_NOTICE(); }
void CL_ServerInfoPacket(netadr_t, msg_t *) { CL_SEAM_NOTICE(); }
void CL_ServerStatusResponse(netadr_t, msg_t *) { CL_SEAM_NOTICE(); }
void CL_ServersResponsePacket(netadr_t, msg_t *) { CL_SEAM_NOTICE(); }

// No console to close yet.
void UI_CloseConsole(void) {}
