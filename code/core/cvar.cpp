// Console variables.
//
// Every cvar is one record of a fixed array, so a pointer handed out stays
// valid for the life of the process; subsystems read ->value or ->integer
// each frame without a lookup. Names are found through 256 buckets of an
// 8-bit name hash; a 32-bit hash kept beside each record lets a chain be
// walked with integer compares, so a lookup costs about the same with 20
// cvars or a full registry.
//
// Only "cvar_restart" deletes cvars (user-created ones). A deleted record
// whose pointer went out through this header may still be read by its
// holder, so it keeps its name, reads as the empty string and comes back to
// life when that name is created again; it is never given to another name.
// A record whose pointer never left this file goes back to a free list and
// is reused by any new name.
#include "core/cvar.h"

#include <sys/types.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/zone.h"

/* ---------------------------------------------------------------- types */

#define CVAR_HASH_SIZE 256
#define MAX_SET_TEXT 1024  // joined "set" value, terminator included

typedef enum {
    RECORD_UNUSED = 0,  // never taken, or on the free list
    RECORD_LIVE,
    RECORD_DELETED      // deleted, name kept for the holders of its pointer
} recordState_t;

static struct {
    cvar_t records[MAX_CVARS];
    uint32_t fullHash[MAX_CVARS];
    uint8_t state[MAX_CVARS];
    bool handedOut[MAX_CVARS];         // the pointer left this file
    int numIndexes;                    // records ever taken
    cvar_t *list;                      // newest first
    cvar_t *buckets[CVAR_HASH_SIZE];
    cvar_t *deletedBuckets[CVAR_HASH_SIZE];
    cvar_t *freeList;                  // linked through hashNext
    char infoString[MAX_INFO_STRING];
    char bigInfoString[BIG_INFO_STRING];
} cv;

int cvar_modifiedFlags;
cvar_t *sv_cheats;

/* ------------------------------------------------------ private helpers */

static int RecordIndex(const cvar_t *var) { return (int)(var - cv.records); }

static cvar_t *HandOut(cvar_t *var) {
    if (var) cv.handedOut[RecordIndex(var)] = true;
    return var;
}

static char FoldCase(signed char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : (char)c;
}

// The bucket is the 8-bit sum of each lower-case character times (119 + i);
// the 32-bit hash beside it only speeds up the walk of a chain.
static int HashName(const char *name, uint32_t *full) {
    int sum = 0;
    uint32_t h = 2166136261u;
    for (int i = 0; name[i]; i++) {
        signed char c = (signed char)name[i];
        signed char lower = (c >= 'A' && c <= 'Z') ? (signed char)(c - 'A' + 'a') : c;
        sum += lower * (119 + i);
        h = (h ^ (unsigned char)FoldCase(c)) * 16777619u;
    }
    *full = h;
    return sum & (CVAR_HASH_SIZE - 1);
}

static bool ValidName(const char *name) {
    return name && !strchr(name, '\\') && !strchr(name, '"') && !strchr(name, ';');
}

// Decimal only: "0x10", "inf" and "nan" are not numbers here.
static float ParseValue(const char *s) {
    const char *p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    if (*p == '+' || *p == '-') p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
    if (!(*p >= '0' && *p <= '9') && !(*p == '.' && p[1] >= '0' && p[1] <= '9')) return 0.0f;
    return strtof(s, nullptr);
}

static int32_t ParseInteger(const char *s) {
    long v = strtol(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

static void ParseNumbers(cvar_t *var) {
    var->value = ParseValue(var->string);
    var->integer = ParseInteger(var->string);
}

static cvar_t *FindVar(const char *name) {
    uint32_t full;
    int bucket = HashName(name, &full);
    for (cvar_t *var = cv.buckets[bucket]; var; var = var->hashNext) {
        if (cv.fullHash[RecordIndex(var)] == full && !Q_stricmp(name, var->name)) return var;
    }
    return nullptr;
}

static bool DeveloperIs2(void) {
    cvar_t *dev = FindVar("developer");
    return dev && dev->integer == 2;
}

static void ReplaceString(char **slot, const char *text) {
    char *copy = CopyString(text);
    if (*slot) Z_Free(*slot);
    *slot = copy;
}

static void UnlinkFromChain(cvar_t **chain, cvar_t *var) {
    for (; *chain; chain = &(*chain)->hashNext) {
        if (*chain == var) {
            *chain = var->hashNext;
            break;
        }
    }
    var->hashNext = nullptr;
}

// A record for a new cvar of this name: the deleted record of the same
// name, a free record, or the next never-used one.
static cvar_t *TakeRecord(const char *name, int bucket, uint32_t full) {
    for (cvar_t *var = cv.deletedBuckets[bucket]; var; var = var->hashNext) {
        if (cv.fullHash[RecordIndex(var)] == full && !Q_stricmp(name, var->name)) {
            UnlinkFromChain(&cv.deletedBuckets[bucket], var);
            return var;
        }
    }
    if (cv.freeList) {
        cvar_t *var = cv.freeList;
        cv.freeList = var->hashNext;
        var->hashNext = nullptr;
        return var;
    }
    if (cv.numIndexes >= MAX_CVARS) Com_Error(ERR_FATAL, "MAX_CVARS");
    return &cv.records[cv.numIndexes++];
}

// Takes a user-created cvar out of the registry (the caller has already
// unlinked it from the list).
static void DeleteVar(cvar_t *var) {
    int index = RecordIndex(var);
    uint32_t full;
    int bucket = HashName(var->name, &full);
    UnlinkFromChain(&cv.buckets[bucket], var);
    cvar_modifiedFlags |= var->flags;

    if (var->latchedString) Z_Free(var->latchedString);
    Z_Free(var->string);
    Z_Free(var->resetString);
    var->latchedString = nullptr;
    var->next = nullptr;

    if (cv.handedOut[index]) {
        // Holders still read it: an empty value, and a change they can see.
        var->string = CopyString("");
        var->resetString = CopyString("");
        var->flags = 0;
        var->modified = 1;
        var->modificationCount++;
        ParseNumbers(var);
        var->hashNext = cv.deletedBuckets[bucket];
        cv.deletedBuckets[bucket] = var;
        cv.state[index] = RECORD_DELETED;
        return;
    }
    Z_Free(var->name);
    memset(var, 0, sizeof(*var));
    var->hashNext = cv.freeList;
    cv.freeList = var;
    cv.state[index] = RECORD_UNUSED;
}

/* ------------------------------------------------------ find and create */

static cvar_t *Set2(const char *name, const char *value, qboolean force);

static cvar_t *Get(const char *name, const char *value, int flags) {
    if (!name || !value) Com_Error(ERR_FATAL, "Cvar_Get: NULL parameter");
    if (!ValidName(name)) {
        Com_Printf("invalid cvar name string: %s\n", name);
        name = "BADNAME";
    }
    if ((flags & CVAR_ARCHIVE) && (flags & CVAR_SAVEGAME))
        Com_Error(ERR_FATAL, "Cvar_Get: cvar flagged with both CVAR_ARCHIVE and CVAR_SAVEGAME");

    if (cvar_t *var = FindVar(name)) {
        if ((var->flags & CVAR_USER_CREATED) && !(flags & CVAR_USER_CREATED) && value[0]) {
            var->flags &= ~CVAR_USER_CREATED;
            ReplaceString(&var->resetString, value);
            cvar_modifiedFlags |= flags;
        }
        var->flags |= flags;
        if (!var->resetString[0]) {
            ReplaceString(&var->resetString, value);
        } else if (value[0] && strcmp(var->resetString, value) && DeveloperIs2()) {
            Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", name,
                        var->resetString, value);
        }
        if (var->latchedString) {
            char *latched = var->latchedString;
            var->latchedString = nullptr;
            Set2(var->name, latched, qtrue);
            Z_Free(latched);
        }
        return var;
    }

    uint32_t full;
    int bucket = HashName(name, &full);
    cvar_t *var = TakeRecord(name, bucket, full);
    int index = RecordIndex(var);
    bool revived = cv.state[index] == RECORD_DELETED;

    ReplaceString(&var->name, name);
    ReplaceString(&var->string, value);
    ReplaceString(&var->resetString, value);
    var->latchedString = nullptr;
    var->modified = 1;
    // A revived record counts on, so its holders see the change.
    var->modificationCount = revived ? var->modificationCount + 1 : 1;
    ParseNumbers(var);
    var->flags = flags;
    cv.fullHash[index] = full;
    cv.state[index] = RECORD_LIVE;

    var->next = cv.list;
    cv.list = var;
    var->hashNext = cv.buckets[bucket];
    cv.buckets[bucket] = var;
    cvar_modifiedFlags |= flags;
    return var;
}

cvar_t *Cvar_Get(const char *name, const char *value, int flags) { return HandOut(Get(name, value, flags)); }

cvar_t *Cvar_FindVar(const char *name) { return HandOut(FindVar(name)); }

/* ------------------------------------------------------------------ set */

static cvar_t *Set2(const char *name, const char *value, qboolean force) {
    if (DeveloperIs2()) Com_DPrintf("Cvar_Set2: %s %s\n", name, value ? value : "");
    if (!ValidName(name)) {
        Com_Printf("invalid cvar name string: %s\n", name);
        name = "BADNAME";
    }

    cvar_t *var = FindVar(name);
    if (!var) {
        if (!value) return nullptr;
        int flags = (force || Com_ExecutingStartupScripts()) ? 0 : CVAR_USER_CREATED;
        return Get(name, value, flags);
    }
    if (!value) value = var->resetString;

    if ((var->flags & CVAR_LATCH) && var->latchedString) {
        if (!strcmp(value, var->latchedString)) return var;
    } else if (!strcmp(value, var->string)) {
        return var;
    }

    cvar_modifiedFlags |= var->flags;

    if (!force) {
        if (var->flags & CVAR_ROM) {
            Com_Printf("%s is read only.\n", name);
            return var;
        }
        if (var->flags & CVAR_INIT) {
            Com_Printf("%s is write protected.\n", name);
            return var;
        }
        if (var->flags & CVAR_LATCH) {
            if (var->latchedString) {
                if (!strcmp(value, var->latchedString)) return var;
                Z_Free(var->latchedString);
                var->latchedString = nullptr;
            } else if (!strcmp(value, var->string)) {
                return var;
            }
            Com_Printf("%s will be changed upon restarting.\n", name);
            var->latchedString = CopyString(value);
            var->modified = 1;
            var->modificationCount++;
            return var;
        }
        if ((var->flags & CVAR_CHEAT) && sv_cheats && !sv_cheats->integer) {
            Com_Printf("%s is cheat protected.\n", name);
            return var;
        }
    } else if (var->latchedString) {
        Z_Free(var->latchedString);
        var->latchedString = nullptr;
    }

    if (!strcmp(value, var->string)) return var;
    var->modified = 1;
    var->modificationCount++;
    ReplaceString(&var->string, value);
    ParseNumbers(var);
    return var;
}

cvar_t *Cvar_Set2(const char *name, const char *value, qboolean force) {
    return HandOut(Set2(name, value, force));
}

cvar_t *Cvar_Set(const char *name, const char *value) { return HandOut(Set2(name, value, qtrue)); }

cvar_t *Cvar_SetLatched(const char *name, const char *value) { return HandOut(Set2(name, value, qfalse)); }

void Cvar_Reset(const char *name) { Set2(name, nullptr, qfalse); }

void Cvar_ForceReset(const char *name) { Set2(name, nullptr, qtrue); }

// "%i" for integral values; the range test keeps the conversion defined.
static void FormatValue(char *buf, int size, float value) {
    if (std::fabs(value) < 2147483648.0f && std::floor(value) == value)
        Com_sprintf(buf, size, "%i", (int)value);
    else
        Com_sprintf(buf, size, "%f", value);
}

void Cvar_SetValue(const char *name, float value) {
    char text[32];
    FormatValue(text, sizeof(text), value);
    Set2(name, text, qtrue);
}

void Cvar_SetDefault(cvar_t *var, const char *value) {
    if (!strcmp(var->resetString, value)) return;
    var->flags |= CVAR_USER_CREATED;
    ReplaceString(&var->resetString, value);
}

/* -------------------------------------------------------------- queries */

float Cvar_VariableValue(const char *name) {
    cvar_t *var = FindVar(name);
    return var ? var->value : 0.0f;
}

int Cvar_VariableIntegerValue(const char *name) {
    cvar_t *var = FindVar(name);
    return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *name) {
    cvar_t *var = FindVar(name);
    return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *name, char *buffer, int bufsize) {
    cvar_t *var = FindVar(name);
    Q_strncpyz(buffer, var ? var->string : "", bufsize);
}

int Cvar_Flags(const char *name) {
    cvar_t *var = FindVar(name);
    return var ? var->flags : -1;
}

cvar_t *Cvar_NextVar(cvar_t *var) { return HandOut(var ? var->next : cv.list); }

cvar_t *Cvar_CompleteVariable(const char *partial) {
    int len = (int)strlen(partial);
    if (!len) return nullptr;
    if (cvar_t *var = FindVar(partial)) return HandOut(var);
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (!Q_stricmpn(partial, var->name, len)) return HandOut(var);
    }
    return nullptr;
}

cvar_t *Cvar_CompleteVariableNth(const char *partial, int n) {
    int len = (int)strlen(partial);
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (!Q_stricmpn(partial, var->name, len) && n-- == 0) return HandOut(var);
    }
    return nullptr;
}

void Cvar_ForEachName(void (*callback)(const char *name)) {
    for (cvar_t *var = cv.list; var; var = var->next) callback(var->name);
}

/* --------------------------------------------------------- info strings */

const char *Cvar_InfoString(int bit) {
    cv.infoString[0] = 0;
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (var->flags & bit) Info_SetValueForKey(cv.infoString, var->name, var->string);
    }
    return cv.infoString;
}

void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize) {
    Q_strncpyz(buff, Cvar_InfoString(bit), buffsize);
}

const char *Cvar_InfoString_Big(int bit) {
    cv.bigInfoString[0] = 0;
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (var->flags & bit) Info_SetValueForKey_Big(cv.bigInfoString, var->name, var->string);
    }
    return cv.bigInfoString;
}

/* -------------------------------------------------------------- archive */

// The file is run again at the next start, so each line must read back as
// exactly one "seta" with the same name and value. Inside the quotes a ';'
// is harmless; a double quote or a line break would end the value early and
// run the rest as a command, so those characters are not written.
static bool NameWritable(const char *name) {
    for (; *name; name++) {
        if ((signed char)*name <= ' ') return false;
    }
    return true;
}

void Cvar_WriteVariables(fileHandle_t f) {
    char value[MAX_STRING_CHARS];
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (!(var->flags & CVAR_ARCHIVE)) continue;
        const char *source = var->latchedString ? var->latchedString : var->string;
        if (strlen(source) + strlen(var->name) + 10 > MAX_STRING_CHARS) {
            Com_Printf("^3WARNING: value of variable \"%s\" too long to write to file\n", var->name);
            continue;
        }
        if (!NameWritable(var->name)) {
            Com_Printf("^3WARNING: name of variable \"%s\" cannot be written to file\n", var->name);
            continue;
        }
        int len = 0;
        bool dropped = false;
        for (const char *s = source; *s; s++) {
            if (*s == '"' || *s == '\n' || *s == '\r') {
                dropped = true;
                continue;
            }
            value[len++] = *s;
        }
        value[len] = 0;
        if (dropped)
            Com_Printf("^3WARNING: value of variable \"%s\" holds a double quote or a line break, written without them\n",
                       var->name);
        FS_Printf(f, "seta %s \"%s\"\n", var->name, value);
    }
}

/* --------------------------------------------------------------- resets */

void Cvar_SetCheatState(void) {
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (!(var->flags & CVAR_CHEAT)) continue;
        if (var->latchedString) {
            Z_Free(var->latchedString);
            var->latchedString = nullptr;
        }
        if (strcmp(var->resetString, var->string)) Set2(var->name, var->resetString, qtrue);
    }
}

void Cvar_SaveGameRestart(void) {
    for (cvar_t *var = cv.list; var; var = var->next) {
        if (!(var->flags & CVAR_SAVEGAME)) continue;
        if (var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)) continue;
        Set2(var->name, var->resetString, qtrue);
    }
    com_server.ClearSvsTimeFixups();
}

/* --------------------------------------------------------------- mirror */

void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags) {
    cvar_t *var = Cvar_Get(varName, defaultValue, flags);
    if (!vmCvar) return;
    vmCvar->handle = RecordIndex(var);
    vmCvar->modificationCount = -1;
    Cvar_Update(vmCvar);
}

void Cvar_Update(vmCvar_t *vmCvar) {
    int handle = vmCvar->handle;
    if (handle < 0 || handle >= cv.numIndexes || cv.state[handle] == RECORD_UNUSED)
        Com_Error(ERR_DROP, "Cvar_Update: handle out of range");
    cvar_t *var = &cv.records[handle];
    if (var->modificationCount == vmCvar->modificationCount) return;

    const char *latched = var->latchedString ? var->latchedString : var->string;
    if (strlen(var->string) + 1 > MAX_CVAR_VALUE_STRING)
        Com_Error(ERR_DROP, "Cvar_Update: src %s length %zd exceeds MAX_CVAR_VALUE_STRING", var->string,
                  (ssize_t)strlen(var->string));
    if (strlen(latched) + 1 > MAX_CVAR_VALUE_STRING)
        Com_Error(ERR_DROP, "Cvar_Update: latched src %s length %zd exceeds MAX_CVAR_VALUE_STRING", latched,
                  (ssize_t)strlen(latched));
    Q_strncpyz(vmCvar->string, var->string, sizeof(vmCvar->string));
    Q_strncpyz(vmCvar->latchedString, latched, sizeof(vmCvar->latchedString));
    vmCvar->value = var->value;
    vmCvar->integer = var->integer;
    vmCvar->modificationCount = var->modificationCount;
}

/* ------------------------------------------------------------- commands */

qboolean Cvar_Command(void) {
    cvar_t *var = FindVar(Cmd_Argv(0));
    if (!var) return qfalse;

    if (Cmd_Argc() == 1) {
        Com_Printf("\"%s\" is:\"%s\"", var->name, var->string);
        if (!(var->flags & CVAR_ROM)) {
            if (Q_stricmp(var->string, var->resetString))
                Com_Printf(" default:\"%s\"", var->resetString);
            else
                Com_Printf(", the default");
        }
        Com_Printf("\n");
        if (var->latchedString) Com_Printf("latched: \"%s\"\n", var->latchedString);
        return qtrue;
    }
    Set2(var->name, Cmd_Argv(1), qfalse);
    return qtrue;
}

// The value of "set": tokens from the third on, joined by single blanks,
// while their lengths add up to less than 1022; the joined text is cut to
// fit its 1024 bytes.
static void JoinSetValue(char *out) {
    int len = 0, sum = 0;
    out[0] = 0;
    for (int i = 2; i < Cmd_Argc(); i++) {
        const char *token = Cmd_Argv(i);
        int tokenLen = (int)strlen(token);
        if (sum + tokenLen >= MAX_SET_TEXT - 2) break;
        if (i > 2 && len < MAX_SET_TEXT - 1) out[len++] = ' ';
        for (const char *s = token; *s && len < MAX_SET_TEXT - 1; s++) out[len++] = *s;
        out[len] = 0;
        sum += tokenLen;
    }
}

static void Cvar_Set_f(void) {
    if (Cmd_Argc() < 3) {
        Com_Printf("usage: set <variable> <value>\n");
        return;
    }
    char value[MAX_SET_TEXT];
    JoinSetValue(value);
    Set2(Cmd_Argv(1), value, qfalse);
}

// "seta", "sets" and "setu": a set that also gives the cvar a flag.
static void SetWithFlag(const char *usage, int flag) {
    if (Cmd_Argc() != 3) {
        Com_Printf("%s", usage);
        return;
    }
    Set2(Cmd_Argv(1), Cmd_Argv(2), qfalse);
    if (cvar_t *var = FindVar(Cmd_Argv(1))) var->flags |= flag;
}

static void Cvar_SetA_f(void) { SetWithFlag("usage: seta <variable> <value>\n", CVAR_ARCHIVE); }

static void Cvar_SetS_f(void) { SetWithFlag("usage: sets <variable> <value>\n", CVAR_SERVERINFO); }

static void Cvar_SetU_f(void) { SetWithFlag("usage: setu <variable> <value>\n", CVAR_USERINFO); }

static void Cvar_Toggle_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: toggle <variable>\n");
        return;
    }
    // The integer reading: a float value out of int range cannot be cast.
    int v = Cvar_VariableIntegerValue(Cmd_Argv(1));
    Set2(Cmd_Argv(1), v ? "0" : "1", qfalse);
}

static void Cvar_Reset_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: reset <variable>\n");
        return;
    }
    Cvar_Reset(Cmd_Argv(1));
}

// An existing cvar is set unforced like every console set, so read-only,
// write-protected, latched and cheat-protected cvars keep their protection.
// An unknown one has nothing to protect and is created forced.
static void Cvar_Add_f(void) {
    if (Cmd_Argc() != 3) {
        Com_Printf("usage: add <variable> <amount>\n");
        return;
    }
    cvar_t *var = FindVar(Cmd_Argv(1));
    if (!var) {
        Set2(Cmd_Argv(1), Cmd_Argv(2), qtrue);
        return;
    }
    char text[64];
    Com_sprintf(text, sizeof(text), "%f", var->value + (float)atof(Cmd_Argv(2)));
    Set2(var->name, text, qfalse);
}

static void Cvar_List_f(void) {
    static const struct {
        int flag;
        char letter;
    } columns[] = {
        {CVAR_SERVERINFO, 'S'}, {CVAR_USERINFO, 'U'}, {CVAR_ROM, 'R'}, {CVAR_INIT, 'I'},
        {CVAR_ARCHIVE, 'A'},    {CVAR_LATCH, 'L'},    {CVAR_CHEAT, 'C'},
    };
    const char *filter = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
    int total = 0;
    for (cvar_t *var = cv.list; var; var = var->next) {
        total++;
        if (filter && !Com_FilterPath(filter, var->name, qfalse)) continue;
        char flags[sizeof(columns) / sizeof(columns[0]) + 1];
        for (size_t i = 0; i < sizeof(columns) / sizeof(columns[0]); i++)
            flags[i] = (var->flags & columns[i].flag) ? columns[i].letter : ' ';
        flags[sizeof(flags) - 1] = 0;
        Com_Printf("%s %s \"%s\"\n", flags, var->name, var->string);
    }
    Com_Printf("\n%i total cvars\n", total);
    Com_Printf("%i cvar indexes\n", cv.numIndexes);
}

static void Cvar_Restart_f(void) {
    cvar_t **link = &cv.list;
    while (cvar_t *var = *link) {
        if (var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)) {
            link = &var->next;
            continue;
        }
        if (var->flags & CVAR_USER_CREATED) {
            *link = var->next;
            DeleteVar(var);
            continue;
        }
        Set2(var->name, var->resetString, qtrue);
        link = &var->next;
    }
}

void Cvar_Init(void) {
    sv_cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);
    Cmd_AddCommand("toggle", Cvar_Toggle_f);
    Cmd_AddCommand("set", Cvar_Set_f);
    Cmd_AddCommand("seta", Cvar_SetA_f);
    Cmd_AddCommand("sets", Cvar_SetS_f);
    Cmd_AddCommand("setu", Cvar_SetU_f);
    Cmd_AddCommand("reset", Cvar_Reset_f);
    Cmd_AddCommand("add", Cvar_Add_f);
    Cmd_AddCommand("cvarlist", Cvar_List_f);
    Cmd_AddCommand("cvar_restart", Cvar_Restart_f);
}
