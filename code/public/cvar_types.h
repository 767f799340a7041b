// The console variable as modules see it: the flags, the engine's record
// (whose pointer the cvar imports hand out and modules read directly) and a
// module's own mirror of one.
#pragma once

#include "shared_types.h"

#define CVAR_ARCHIVE 0x1
#define CVAR_USERINFO 0x2
#define CVAR_SERVERINFO 0x4
#define CVAR_SYSTEMINFO 0x8
#define CVAR_INIT 0x10
#define CVAR_LATCH 0x20
#define CVAR_ROM 0x40
#define CVAR_USER_CREATED 0x80
#define CVAR_TEMP 0x100
#define CVAR_CHEAT 0x200
#define CVAR_NORESTART 0x400
#define CVAR_SERVER_CREATED 0x800
#define CVAR_SAVEGAME 0x4000

typedef struct cvar_s {
    char *name;
    char *string;
    char *resetString;
    char *latchedString;  // null unless a LATCH set is waiting
    int32_t flags;
    int32_t modified;
    int32_t modificationCount;
    float value;
    int32_t integer;
    struct cvar_s *next;
    struct cvar_s *hashNext;
} cvar_t;

// Module-side mirror of a cvar (no caller in the engine).
typedef struct {
    int32_t handle;
    int32_t modificationCount;
    float value;
    int32_t integer;
    char string[MAX_CVAR_VALUE_STRING];
    char latchedString[MAX_CVAR_VALUE_STRING];
} vmCvar_t;

static_assert(offsetof(cvar_t, flags) == 4 * sizeof(char *) &&
                  offsetof(cvar_t, value) == 4 * sizeof(char *) + 12 &&
                  offsetof(cvar_t, integer) == 4 * sizeof(char *) + 16,
              "cvar members sit where modules read them");
static_assert(sizeof(vmCvar_t) == 16 + 2 * MAX_CVAR_VALUE_STRING && offsetof(vmCvar_t, string) == 16,
              "a module's cvar mirror is 528 bytes");
