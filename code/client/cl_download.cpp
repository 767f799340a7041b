// Downloads from the server: after a gamestate the client fetches the pk3
// files the server references and it lacks, one at a time, over the game
// connection. Each block is acknowledged with "nextdl"; the file grows as
// "<name>.tmp" under the home path and takes its own name only once it is
// whole, so a cut transfer never looks like a pk3 to the next start. When
// the last file is in, the file system restarts and "donedl" asks the server
// for a fresh gamestate.
//
// Blocks are the server's word: the byte count is checked before anything
// is read, the size announced in block 0 is checked against what arrived,
// and a block nobody asked for is read whole so the rest of the message
// still parses.
#include <cstring>

#include "client/cl_local.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/events.h"
#include "core/files.h"
#include "core/strutil.h"

static constexpr int MAX_DOWNLOAD_CHUNK = 49152;
static constexpr int MAX_MISSING_LIST = 1024;

/* ------------------------------------------------------------ finishing */

void CL_DownloadsComplete(void) {
    if (clc.downloadRestart) {
        clc.downloadRestart = qfalse;
        // The new pk3 joins the search path; the server answers "donedl"
        // with a gamestate, which comes back through CL_InitDownloads.
        FS_Restart(clc.checksumFeed);
        CL_AddReliableCommand("donedl");
        return;
    }
    cls.state = CA_LOADING;
    CL_StartSubsystems();
    Com_EventLoop();
    CL_StartSubsystems();
}

/* ------------------------------------------------------------- starting */

void CL_BeginDownload(const char *localName, const char *remoteName) {
    Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n",
                localName, remoteName);
    Q_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
    Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
    Q_strncpyz(clc.downloadRemoteName, remoteName, sizeof(clc.downloadRemoteName));
    Cvar_Set("cl_downloadName", remoteName);
    Cvar_Set("cl_downloadSize", "0");
    Cvar_Set("cl_downloadCount", "0");
    Cvar_Set("cl_downloadTime", va("%i", cls.realtime));
    clc.downloadBlock = 0;
    clc.downloadCount = 0;
    clc.downloadSize = 0;
    CL_AddReliableCommand(va("download %s", remoteName));
}

// The list is "@remote@local" pairs; the first pair leaves it.
void CL_NextDownload(void) {
    char *s = clc.downloadList;
    if (*s == '@') s++;
    char *remote = s;
    char *local = *s ? strchr(s, '@') : nullptr;
    if (!local) {
        clc.downloadList[0] = 0;
        CL_DownloadsComplete();
        return;
    }
    *local++ = 0;
    char *rest = strchr(local, '@');
    if (rest) *rest++ = 0;

    int allow = Cvar_VariableIntegerValue("cl_allowDownload");
    if (allow & 4) Com_Error(ERR_DROP, "UDP Downloads are disabled on your client. (cl_allowDownload is %d)", allow);

    char localName[MAX_OSPATH], remoteName[MAX_OSPATH];
    Q_strncpyz(localName, local, sizeof(localName));
    Q_strncpyz(remoteName, remote, sizeof(remoteName));
    // What follows the pair moves to the front, leading at-sign included.
    if (rest) {
        memmove(clc.downloadList + 1, rest, strlen(rest) + 1);
        clc.downloadList[0] = '@';
    } else {
        clc.downloadList[0] = 0;
    }
    CL_BeginDownload(localName, remoteName);
    clc.downloadRestart = qtrue;
}

void CL_InitDownloads(void) {
    if (Cvar_VariableIntegerValue("cl_allowDownload") & 1) {
        if (FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), qtrue)) {
            Com_Printf("Need paks: %s\n", clc.downloadList);
            if (clc.downloadList[0]) {
                cls.state = CA_CONNECTED;
                CL_NextDownload();
                return;
            }
        }
    } else {
        char missing[MAX_MISSING_LIST];
        if (FS_ComparePaks(missing, sizeof(missing), qfalse))
            Com_Printf("\nWARNING: You are missing some files referenced by the server:\n%sYou might not be able to "
                       "join the game\nGo to the setting menu to turn on autodownload, or get the file "
                       "elsewhere\n\n",
                       missing);
    }
    CL_DownloadsComplete();
}

/* --------------------------------------------------------------- blocks */

// The temporary file's OS path under the home path, for removing it.
static const char *HomeOSPath(const char *name) {
    return va("%s/%s", Cvar_VariableString("fs_homepath"), name);
}

static void EndFile(void) {
    FS_FCloseFile(clc.download);
    clc.download = 0;
    if (clc.downloadCount == clc.downloadSize) {
        FS_SV_Rename(clc.downloadTempName, clc.downloadName);
    } else {
        // Renamed, a cut transfer would be taken for the whole pk3.
        Com_Printf("Download of %s ended after %d of %d bytes; the file is deleted\n", clc.downloadRemoteName,
                   clc.downloadCount, clc.downloadSize);
        FS_Remove(HomeOSPath(clc.downloadTempName));
    }
    clc.downloadTempName[0] = 0;
    clc.downloadName[0] = 0;
    Cvar_Set("cl_downloadName", "");
    // The server must see the last acknowledgement before the next load.
    CL_WritePacket();
    CL_WritePacket();
    CL_NextDownload();
}

void CL_ParseDownload(msg_t *msg) {
    static byte data[MAX_DOWNLOAD_CHUNK];
    int block = MSG_ReadShort(msg);
    int size = 0;
    const char *refusal = nullptr;
    int count = 0;
    if (block == 0) {
        size = MSG_ReadLong(msg);
        // The server refuses a file with size -1 and its reason.
        if (size == -1) refusal = MSG_ReadString(msg);
    }
    if (!refusal) {
        count = MSG_ReadShort(msg);
        if (count < 0 || count > MAX_DOWNLOAD_CHUNK)
            Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", count);
        MSG_ReadData(msg, data, count);
    }
    // A block cut off by the message's end would write what never came.
    if (msg->readcount > (int32_t)msg->cursize)
        Com_Error(ERR_DROP, "CL_ParseServerMessage: read past end of server message");

    if (!clc.downloadTempName[0]) {
        Com_Printf("Server sending download, but no download was requested\n");
        CL_AddReliableCommand("stopdl");
        return;
    }
    // Without the file the level cannot load: the server's reason is the
    // player's error.
    if (refusal) Com_Error(ERR_DROP, "%s", refusal);
    if (block == 0) {
        clc.downloadSize = size;
        Cvar_Set("cl_downloadSize", va("%i", size));
    }
    if (block != clc.downloadBlock) {
        Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock, block);
        return;
    }

    if (!clc.download) {
        clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
        if (!clc.download) {
            Com_Printf("Could not create %s\n", clc.downloadTempName);
            CL_AddReliableCommand("stopdl");
            clc.downloadTempName[0] = 0;
            clc.downloadName[0] = 0;
            Cvar_Set("cl_downloadName", "");
            CL_NextDownload();
            return;
        }
    }
    if (count > 0) FS_Write(data, count, clc.download);
    CL_AddReliableCommand(va("nextdl %d", clc.downloadBlock));
    clc.downloadBlock++;
    clc.downloadCount += count;
    Cvar_Set("cl_downloadCount", va("%i", clc.downloadCount));

    if (count == 0) EndFile();
}
