// Seams for the client's own state calls (reliable-command queue, level
// clearing, pause test) and for the downloads, demos and cinematics, which
// the client's state and start-up work replaces; each does the least the
// connection, parsing and input code needs and says nothing.
#include <cstring>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"

void CL_AddReliableCommand(const char *cmd) {
    // Commands the server has not acknowledged must still fit the ring.
    if (clc.reliableSequence - clc.reliableAcknowledge >= CL_MAX_RELIABLE_COMMANDS)
        Com_Error(ERR_DROP, "Client command overflow");
    clc.reliableSequence++;
    Q_strncpyz(clc.reliableCommands[clc.reliableSequence & (CL_MAX_RELIABLE_COMMANDS - 1)], cmd,
               sizeof(clc.reliableCommands[0]));
}

void CL_ClearState(void) { memset(&cl, 0, sizeof(cl)); }

qboolean CL_CheckPaused(void) {
    cvar_t *paused = Cvar_FindVar("paused");
    return (paused && (paused->integer || paused->modified)) ? qtrue : qfalse;
}

// No download is ever needed yet: a block is read whole and dropped.
void CL_InitDownloads(void) {}
void CL_ParseDownload(msg_t *msg) {
    int block = MSG_ReadShort(msg);
    (void)block;
    int size = MSG_ReadShort(msg);
    if (size < 0 || size > MAX_MSGLEN) Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", size);
    static byte data[MAX_MSGLEN];
    MSG_ReadData(msg, data, size);
}

// No demo records and no cinematic plays yet.
void CL_StopRecord_f(void) {}
void CL_WriteDemoMessage(msg_t *, int) {}
void SCR_StopCinematic(void) {}
