// Operator commands of the server console. Only the ones an operator needs
// to bring a map up and look at it are here so far: the map commands and
// "status"; the rest come with the save games and the client records.
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "server/server.h"
#include "server/sv_local.h"

/* --------------------------------------------------------- map commands */

// "map", "devmap", "spmap", "spdevmap": start a map by name.
void SV_Map_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("USAGE: map <map>\n");
        return;
    }
    const char *cmd = Cmd_Argv(0);
    char text[MAX_QPATH];
    const char *mapdir = Cvar_VariableString("mapdir");
    if (com_developer && com_developer->integer && mapdir[0])
        Com_sprintf(text, sizeof(text), "%s/%s", mapdir, Cmd_Argv(1));
    else
        Q_strncpyz(text, Cmd_Argv(1), sizeof(text));
    for (char *p = text; *p; p++)
        if (*p == '\\') *p = '/';
    char mapname[MAX_QPATH];
    Q_strncpyz(mapname, text, sizeof(mapname));
    if (char *dollar = strchr(mapname, '$')) *dollar = 0;

    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "maps/%s.bsp", mapname);
    if (FS_ReadFileEx(path, nullptr, qtrue) == -1) {
        Com_Printf("Can't find map %s\n", path);
        return;
    }

    if (!Q_stricmpn(cmd, "sp", 2)) {
        Cvar_Set("g_gametype", "0");
        Cvar_Set("sv_maxclients", "1");
    }
    cvar_t *gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
    Cvar_Get("sv_maxclients", "1", CVAR_SERVERINFO | CVAR_LATCH);
    if (!Q_stricmpn(mapname, "dm/", 3) && gametype->integer == 4) {
        Com_Printf("Can't load regular dm map in objective game type\n");
        return;
    }
    if (!Q_stricmpn(mapname, "obj/", 4) && gametype->integer != 4) {
        Com_Printf("Can't load objective map in non-objective game type\n");
        return;
    }
    if (!(com_developer && com_developer->integer)) {
        const char *cheats = svs.numClients == 1 ? "1" : strstr(cmd, "devmap") ? " 1" : "0";
        Cvar_Set2("cheats", cheats, qtrue);
    }
    Cvar_SaveGameRestart();
    SV_SpawnServer(text, qfalse, qfalse, qfalse);
    if (!gametype->integer) svs.autosavePending = 1;
}

/* ------------------------------------------------------------- status */

static void PadTo(const char *text, int width) {
    Com_Printf("%s", text);
    for (int n = (int)strlen(text); n < width; n++) Com_Printf(" ");
}

void SV_Status_f(void) {
    if (!sv_running || !sv_running->integer) {
        Com_Printf("Server is not running.\n");
        return;
    }
    Com_Printf("map: %s\n", Cvar_VariableString("mapname"));
    Com_Printf("num score ping name            lastmsg address               qport rate\n");
    Com_Printf("--- ----- ---- --------------- ------- --------------------- ----- -----\n");
    for (int i = 0; i < svs.numClients; i++) {
        const client_t *cl = &svs.clients[i];
        if (cl->state == CS_FREE) continue;
        Com_Printf("%3i %5i ", i, 0);
        if (cl->state == CS_CONNECTED) Com_Printf("CNCT ");
        else if (cl->state == CS_ZOMBIE) Com_Printf("ZMBI ");
        else Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);
        Com_Printf("%s^7", cl->name);
        for (int n = (int)strlen(cl->name); n < 16; n++) Com_Printf(" ");
        Com_Printf("%7i ", svs.time - cl->lastPacketTime);
        PadTo(NET_AdrToString(cl->netchan.remoteAddress), 22);
        Com_Printf("%5i", cl->netchan.qport);
        Com_Printf(" %5i", cl->rate);
        Com_Printf("\n");
    }
    Com_Printf("\n");
}
