// File downloads to clients: a connecting client that lacks a pk3 the
// server references fetches it inside its ordinary server messages, block
// by block, steered by the client commands "download", "nextdl" and
// "stopdl".
//
// Only referenced pk3 files that are not base files may leave, and only
// from the home or base folder, never through the search path: the name
// comes from the client, so the server serves nothing it did not itself
// name to the client, and no name that could climb out of those folders.
// A file that cannot be read to its end, or is too large for the size
// field, is refused rather than sent short. Blocks are read ahead into a window of eight; as many
// go out per snapshot as the client's rate allows, and unacknowledged ones
// are sent again after a second.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "server/sv_local.h"

static constexpr int svc_download = 6;
static constexpr int DOWNLOAD_BLOCK = 2048;
static constexpr int RESEND_MSEC = 1000;
// The folders whose base pk3 files are never sent.
static const char *const kBaseFolders[] = {BASEGAME, "demo"};

/* ------------------------------------------------------------ deciding */

static bool EndsInPk3(const char *name) {
    const size_t n = strlen(name);
    return n >= 4 && !Q_stricmp(name + n - 4, ".pk3");
}

// The referenced pk3 the name asks for (without its extension) into out, or
// false when the server does not reference it.
static bool ReferencedPak(const char *name, char *out, size_t outSize) {
    if (!EndsInPk3(name)) return false;
    Q_strncpyz(out, name, outSize);
    out[strlen(out) - 4] = 0;
    char names[MAX_STRING_CHARS * 4];
    Q_strncpyz(names, FS_ReferencedPakNames(), sizeof(names));
    for (char *tok = strtok(names, " "); tok; tok = strtok(nullptr, " "))
        if (!FS_FilenameCompare(tok, out)) return true;
    return false;
}

// A name that could reach past the game's folders is refused before
// anything is looked up or opened, whatever the list of referenced files.
static bool UnsafeName(const char *name) {
    return strstr(name, "..") || name[0] == '/' || name[0] == '\\' || strchr(name, ':');
}

static bool IsBasePak(const char *pak) {
    for (const char *dir : kBaseFolders)
        if (FS_IsBasePak(pak, dir)) return true;
    return false;
}

static void Refuse(client_t *cl, msg_t *msg, const char *reason) {
    MSG_WriteByte(msg, svc_download);
    MSG_WriteShort(msg, 0);
    MSG_WriteLong(msg, -1);
    char text[1024];
    Q_strncpyz(text, reason, sizeof(text));
    MSG_WriteString(msg, text);
    cl->downloadName[0] = 0;
}

// Opens the file or writes the refusal; true when the transfer may begin.
static bool BeginTransfer(client_t *cl, msg_t *msg) {
    const int slot = (int)(cl - svs.clients);
    const char *name = cl->downloadName;
    const int allow = Cvar_VariableIntegerValue("sv_allowDownload");
    char pak[MAX_QPATH * 4];
    if (UnsafeName(name)) {
        Com_Printf("clientDownload: %d : \"%s\" is not a name a download may have.\n", slot, name);
        Refuse(cl, msg, va("Cannot download \"%s\": the name reaches outside the game's folders.", name));
        return false;
    }
    if (!ReferencedPak(name, pak, sizeof(pak))) {
        Com_Printf("clientDownload: %d : \"%s\" is not referenced and cannot be downloaded.\n", slot, name);
        Refuse(cl, msg, va("File \"%s\" is not referenced and cannot be downloaded.", name));
        return false;
    }
    if (IsBasePak(pak)) {
        Com_Printf("clientDownload: %d : \"%s\" is a base pk3 file and is never sent.\n", slot, name);
        Refuse(cl, msg,
               va("Cannot autodownload base pk3 file \"%s\": you will need to get this file elsewhere.", name));
        return false;
    }
    if (!(allow & 1) || (allow & 4)) {
        Com_Printf("clientDownload: %d : \"%s\" download disabled", slot, name);
        if (Cvar_VariableIntegerValue("sv_pure"))
            Refuse(cl, msg,
                   va("Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                      "You will need to get this file elsewhere before you can connect to this pure server.\n",
                      name));
        else
            Refuse(cl, msg,
                   va("Could not download \"%s\" because autodownloading is disabled on the server.\n\n"
                      "The server you are connecting to is not a pure server, set autodownload to No in your "
                      "settings and you might be able to join the game anyway.\n",
                      name));
        return false;
    }
    FS_SV_FOpenFileRead(name, &cl->download);
    // The length is taken whole: the size goes out in a 32-bit field.
    const int64_t size = cl->download ? FS_FileLength64(cl->download) : 0;
    if (size <= 0 || size > INT32_MAX) {
        if (cl->download) FS_FCloseFile(cl->download);
        cl->download = 0;
        if (size > INT32_MAX) {
            Com_Printf("clientDownload: %d : \"%s\" is 2 GiB or more and cannot be sent\n", slot, name);
            Refuse(cl, msg, va("File \"%s\" is too large to download (2 GiB or more).\n", name));
        } else {
            Com_Printf("clientDownload: %d : \"%s\" file not found on server\n", slot, name);
            Refuse(cl, msg, va("File \"%s\" not found on server for autodownloading.\n", name));
        }
        return false;
    }
    cl->downloadSize = size;
    Com_Printf("clientDownload: %d : beginning \"%s\"\n", slot, name);
    cl->downloadCurrentBlock = cl->downloadClientBlock = cl->downloadXmitBlock = 0;
    cl->downloadCount = 0;
    cl->downloadEOF = qfalse;
    return true;
}

/* ------------------------------------------------------------- sending */

static int BlocksThisMessage(client_t *cl) {
    int rate = cl->rate;
    cvar_t *maxRate = Cvar_FindVar("sv_maxRate");
    if (maxRate && maxRate->integer) {
        if (maxRate->integer < 1000) Cvar_Set("sv_MaxRate", "1000");
        rate = std::min(rate, maxRate->integer);
    }
    if (!rate) return 1;
    const int blocks = (rate * cl->snapshotMsec / 1000 + DOWNLOAD_BLOCK) / DOWNLOAD_BLOCK;
    return blocks < 0 ? 1 : blocks;
}

void SV_WriteDownloadToClient(client_t *cl, msg_t *msg) {
    if (!cl->downloadName[0]) return;
    if (!cl->download && !BeginTransfer(cl, msg)) return;

    // Read ahead into the window.
    while (cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW &&
           cl->downloadCount < cl->downloadSize) {
        const int cur = cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW;
        if (!cl->downloadBlocks[cur]) cl->downloadBlocks[cur] = (byte *)Z_TagMalloc(DOWNLOAD_BLOCK, TAG_GENERAL);
        const int want = (int)std::min<int64_t>(DOWNLOAD_BLOCK, cl->downloadSize - cl->downloadCount);
        const int got = FS_Read(cl->downloadBlocks[cur], want, cl->download);
        if (got != want) {
            // Ending the file here would hand the client a short file as a
            // whole one: the transfer fails instead.
            const int slot = (int)(cl - svs.clients);
            Com_Printf("clientDownload: %d : \"%s\" could not be read to its end\n", slot, cl->downloadName);
            Refuse(cl, msg, va("File \"%s\" could not be read on the server; the download was ended.\n",
                               cl->downloadName));
            SV_EndDownload(cl);
            return;
        }
        cl->downloadBlockSize[cur] = got;
        cl->downloadCount += got;
        cl->downloadCurrentBlock++;
    }
    if (cl->downloadCount == cl->downloadSize && !cl->downloadEOF &&
        cl->downloadCurrentBlock - cl->downloadClientBlock < MAX_DOWNLOAD_WINDOW) {
        cl->downloadBlockSize[cl->downloadCurrentBlock % MAX_DOWNLOAD_WINDOW] = 0;
        cl->downloadCurrentBlock++;
        cl->downloadEOF = qtrue;
    }

    const int blocks = BlocksThisMessage(cl);
    for (int i = 0; i < blocks; i++) {
        if (cl->downloadClientBlock == cl->downloadCurrentBlock) return;  // all acknowledged
        if (cl->downloadXmitBlock == cl->downloadCurrentBlock) {
            // All sent: wait for the acknowledgements, then send again.
            if (svs.time - cl->downloadSendTime <= RESEND_MSEC) return;
            cl->downloadXmitBlock = cl->downloadClientBlock;
        }
        const int cur = cl->downloadXmitBlock % MAX_DOWNLOAD_WINDOW;
        MSG_WriteByte(msg, svc_download);
        MSG_WriteShort(msg, cl->downloadXmitBlock);
        if (cl->downloadXmitBlock == 0) MSG_WriteLong(msg, (int)cl->downloadSize);
        const int size = (int)cl->downloadBlockSize[cur];
        MSG_WriteShort(msg, size);
        if (size) MSG_WriteData(msg, cl->downloadBlocks[cur], (size_t)size);
        Com_DPrintf("clientDownload: %d : writing block %d\n", (int)(cl - svs.clients), cl->downloadXmitBlock);
        cl->downloadXmitBlock++;
        cl->downloadSendTime = svs.time;
    }
}

/* ------------------------------------------------- the client's commands */

// Writes only what a download set: the slots of clients that never came
// stay untouched pages when the server shuts down.
void SV_EndDownload(client_t *cl) {
    if (cl->download) {
        FS_FCloseFile(cl->download);
        cl->download = 0;
    }
    if (cl->downloadName[0]) cl->downloadName[0] = 0;
    for (int i = 0; i < MAX_DOWNLOAD_WINDOW; i++) {
        if (!cl->downloadBlocks[i]) continue;
        Z_Free(cl->downloadBlocks[i]);
        cl->downloadBlocks[i] = nullptr;
    }
}

// "download <file>"
void SV_BeginDownload_f(client_t *cl) {
    SV_EndDownload(cl);
    Q_strncpyz(cl->downloadName, Cmd_Argv(1), sizeof(cl->downloadName));
}

// "nextdl <block>": the client has the block.
void SV_NextDownload_f(client_t *cl) {
    const int block = atoi(Cmd_Argv(1));
    const int slot = (int)(cl - svs.clients);
    if (block != cl->downloadClientBlock) {
        SV_DropClient(cl, "broken download");
        return;
    }
    Com_DPrintf("clientDownload: %d : client acknowledge of block %d\n", slot, block);
    if (cl->downloadBlockSize[block % MAX_DOWNLOAD_WINDOW] == 0) {
        Com_Printf("clientDownload: %d : file \"%s\" completed\n", slot, cl->downloadName);
        SV_EndDownload(cl);
        return;
    }
    cl->downloadSendTime = svs.time;
    cl->downloadClientBlock++;
}

// "stopdl"
void SV_StopDownload_f(client_t *cl) {
    if (cl->downloadName[0])
        Com_DPrintf("clientDownload: %d : file \"%s\" aborted\n", (int)(cl - svs.clients), cl->downloadName);
    SV_EndDownload(cl);
}
