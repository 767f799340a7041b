// Configstrings, indices and user info.
//
// The configstring table is the server's half of what every client mirrors:
// a change goes out at once to clients in the world, waits as a flag for
// clients still loading, and reaches everyone else in the next gamestate.
// Index lookups scan a range up to its first empty entry, so names live
// packed at the front of their range; model entries count their users, and
// the last user gone empties the entry.
//
// Every index that reaches a table here is checked first: the module calls
// most of these with numbers of its own.
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "server/sv_local.h"
#include "tiki/tiki.h"

// Texts this long or longer go out in pieces of one character less.
#define MAX_CONFIGSTRING_COMMAND 2024
#define MODEL_USAGE_WRAP 65534

static struct {
    int modelUsers[MAX_MODELS];
    int modelUsageSerial;
} cfg;

/* ------------------------------------------------------- private helpers */

static bool ValidConfigstring(int index) { return index >= 0 && index < MAX_CONFIGSTRINGS; }

static bool ValidClientSlot(int index) {
    return index >= 0 && index < sv_maxclients->integer && index < svs.numClients;
}

static bool HidesServerinfo(const client_t *cl) {
    return cl->gentity && (cl->gentity->r.svFlags & SVF_NOSERVERINFO);
}

/* --------------------------------------------------------- configstrings */

void SV_SetConfigstring(int index, const char *val) {
    if (!ValidConfigstring(index)) Com_Error(ERR_DROP, "SV_SetConfigstring: bad index %i\n", index);
    if (!val) val = "";
    if (sv.configstrings[index] && !strcmp(val, sv.configstrings[index])) return;

    // The text may be the old entry itself (a module handing back what it
    // read), so copy before freeing.
    char *copy = CopyString(val);
    if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
    sv.configstrings[index] = copy;
    sv.configstringsHeld = qtrue;

    if (sv.state != SERVER_GAME && !sv.restarting) return;
    for (int i = 0; i < svs.numClients && i < sv_maxclients->integer; i++) {
        client_t *cl = &svs.clients[i];
        if (cl->state == CS_ACTIVE) {
            if (index == CS_SERVERINFO && HidesServerinfo(cl)) continue;
            SV_QueueConfigstring(cl, index);
        } else if (cl->state == CS_PRIMED) {
            cl->configstringChanged[index] = 1;
        }
    }
}

char *SV_GetConfigstring(int index) {
    if (!ValidConfigstring(index)) Com_Error(ERR_DROP, "SV_GetConfigstring: bad index %i\n", index);
    const char *entry = sv.configstrings[index];
    if (!entry) return nullptr;
    const size_t len = strlen(entry) + 1;
    char *copy = (char *)Z_TempMalloc(len);
    memcpy(copy, entry, len);
    return copy;
}

void SV_QueueConfigstring(client_t *client, int index) {
    if (!ValidConfigstring(index)) Com_Error(ERR_DROP, "SV_QueueConfigstring: bad index %i\n", index);
    const char *text = sv.configstrings[index] ? sv.configstrings[index] : "";
    const int len = (int)strlen(text);
    if (len < MAX_CONFIGSTRING_COMMAND) {
        SV_AddServerCommand(client, va("cs %i \"%s\"\n", index, text));
        return;
    }
    const int piece = MAX_CONFIGSTRING_COMMAND - 1;
    char buf[MAX_CONFIGSTRING_COMMAND];
    for (int start = 0; start < len; start += piece) {
        const int remaining = len - start;
        const char *op = start == 0                              ? "bcs0"
                         : remaining >= MAX_CONFIGSTRING_COMMAND ? "bcs1"
                                                                 : "bcs2";
        const int n = remaining < piece ? remaining : piece;
        memcpy(buf, text + start, (size_t)n);
        buf[n] = 0;
        SV_AddServerCommand(client, va("%s %i \"%s\"\n", op, index, buf));
    }
}

void SV_FlushChangedConfigstrings(client_t *client) {
    for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
        if (!client->configstringChanged[index]) continue;
        if (index == CS_SERVERINFO && HidesServerinfo(client)) continue;
        SV_QueueConfigstring(client, index);
        client->configstringChanged[index] = 0;
    }
}

void SV_SetConfigstring1652(int index, const char *val) {
    if (index < 0 || CS_1652 + index >= MAX_CONFIGSTRINGS)
        Com_Error(ERR_DROP, "SV_SetConfigstring1652: bad index %i\n", index);
    SV_SetConfigstring(CS_1652 + index, val);
}

/* --------------------------------------------------------------- indices */

int SV_FindIndex(const char *name, int start, int max, qboolean create) {
    if (!name || !name[0]) return 0;
    if (start < 0 || start >= MAX_CONFIGSTRINGS)
        Com_Error(ERR_DROP, "SV_FindIndex: bad start index %i\n", start);
    if (max < 0 || start + max >= MAX_CONFIGSTRINGS)
        Com_Error(ERR_DROP, "SV_FindIndex: bad max index %i\n", max);

    int i;
    for (i = 1; i < max; i++) {
        const char *entry = sv.configstrings[start + i];
        if (!entry || !entry[0]) break;
        if (!strcmp(entry, name)) return i;
    }
    if (!create) return 0;
    if (i == max)
        Com_Error(ERR_DROP, "SV_FindIndex: overflow  max%d create%d  name %s", max, create, name);
    SV_SetConfigstring(start + i, name);
    return i;
}

int SV_Index1588(const char *name) { return SV_FindIndex(name, CS_1588, MAX_1588, qtrue); }

int SV_ItemIndex(const char *name) { return SV_FindIndex(name, CS_ITEMS, MAX_ITEMS, qtrue); }

int SV_SoundIndex(const char *name, qboolean streamed) {
    if (!name || !name[0]) return 0;
    char key[MAX_STRING_CHARS];
    if (snprintf(key, sizeof(key), "%s%d", name, streamed) >= (int)sizeof(key)) {
        Com_Printf("^3WARNING: SV_SoundIndex: sound name too long: %.64s...\n", name);
        return 0;
    }
    return SV_FindIndex(key, CS_SOUNDS, MAX_SOUNDS, qtrue);
}

/* ---------------------------------------------------------------- models */

void SV_ClearModelUserCount(void) { memset(cfg.modelUsers, 0, sizeof(cfg.modelUsers)); }

int SV_ModelIndexUsers(int index) {
    return index >= 0 && index < MAX_MODELS ? cfg.modelUsers[index] : 0;
}

struct dtiki_s *SV_ModelIndex(const char *name) {
    const int index = SV_FindIndex(name, CS_MODELS, MAX_MODELS, qtrue);
    cfg.modelUsers[index]++;
    // "*N" names a brush model of the map, never a TIKI file.
    if (name && name[0] == '*') return nullptr;
    return TIKI_RegisterModel(name);
}

qboolean SV_SetModel(gentity_t *ent, const char *name) {
    if (!name) name = "";
    if (++cfg.modelUsageSerial > MODEL_USAGE_WRAP) cfg.modelUsageSerial = 1;
    ent->s.usageIndex = cfg.modelUsageSerial;

    struct dtiki_s *tiki = nullptr;
    int index = 0;
    if (name[0]) {
        tiki = SV_RegisterTiki(name);
        if (!tiki) return qfalse;
        index = SV_FindIndex(name, CS_MODELS, MAX_MODELS, qtrue);
        if (!index) return qfalse;
        if (index == ent->s.modelindex) return qtrue;
    }

    // The entity's old index came from the module's memory: count it down
    // only when it names a model entry.
    const int old = ent->s.modelindex;
    if (ent->r.tiki && old > 0 && old < MAX_MODELS) {
        if (cfg.modelUsers[old] > 0 && --cfg.modelUsers[old] == 0)
            SV_SetConfigstring(CS_MODELS + old, "");
        ent->s.modelindex = 0;
    }

    ent->r.tiki = tiki;
    ent->r.bmodel = qfalse;
    if (tiki) {
        ent->s.modelindex = index;
        cfg.modelUsers[index]++;
    }
    return qtrue;
}

void SV_ClearModel(gentity_t *ent) { SV_SetModel(ent, ""); }

/* ------------------------------------------------------------- user info */

void SV_SetUserinfo(int index, const char *val) {
    if (!ValidClientSlot(index)) Com_Error(ERR_DROP, "SV_SetUserinfo: bad index %i\n", index);
    if (!val) val = "";
    client_t *cl = &svs.clients[index];
    Q_strncpyz(cl->userinfo, val, sizeof(cl->userinfo));
    Q_strncpyz(cl->name, Info_ValueForKey(val, "name"), sizeof(cl->name));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize) {
    if (bufferSize <= 0) Com_Error(ERR_DROP, "SV_GetUserinfo: bufferSize == %i", bufferSize);
    if (!ValidClientSlot(index)) Com_Error(ERR_DROP, "SV_GetUserinfo: bad index %i\n", index);
    Q_strncpyz(buffer, svs.clients[index].userinfo, (size_t)bufferSize);
}

void SV_GetServerinfo(char *buffer, int bufferSize) {
    if (bufferSize <= 0) Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", bufferSize);
    Q_strncpyz(buffer, Cvar_InfoString(CVAR_SERVERINFO), (size_t)bufferSize);
}
