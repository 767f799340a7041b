// Console variables: named text values with cached numbers, defaults,
// latching and flags. Records live in a static array and are never moved,
// so callers keep the pointer Cvar_Get returns. A user-created cvar deleted
// by "cvar_restart" keeps its record for whoever holds it: it reads as the
// empty string and comes back, in the same record, when its name is created
// again.
#pragma once

#include "public/cvar_types.h"
#include "types.h"

#define MAX_CVARS 1024

extern int cvar_modifiedFlags;
extern cvar_t *sv_cheats;

void Cvar_Init(void);
cvar_t *Cvar_Get(const char *name, const char *value, int flags);
cvar_t *Cvar_Set2(const char *name, const char *value, qboolean force);
cvar_t *Cvar_Set(const char *name, const char *value);
cvar_t *Cvar_SetLatched(const char *name, const char *value);
void Cvar_Reset(const char *name);
void Cvar_ForceReset(const char *name);
void Cvar_SetValue(const char *name, float value);
void Cvar_SetDefault(cvar_t *var, const char *value);
cvar_t *Cvar_FindVar(const char *name);
float Cvar_VariableValue(const char *name);
int Cvar_VariableIntegerValue(const char *name);
const char *Cvar_VariableString(const char *name);
void Cvar_VariableStringBuffer(const char *name, char *buffer, int bufsize);
int Cvar_Flags(const char *name);
cvar_t *Cvar_NextVar(cvar_t *var);
cvar_t *Cvar_CompleteVariable(const char *partial);
cvar_t *Cvar_CompleteVariableNth(const char *partial, int n);
void Cvar_ForEachName(void (*callback)(const char *name));
qboolean Cvar_Command(void);
const char *Cvar_InfoString(int bit);
void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize);
const char *Cvar_InfoString_Big(int bit);
void Cvar_WriteVariables(fileHandle_t f);
void Cvar_SetCheatState(void);
void Cvar_SaveGameRestart(void);
void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags);
void Cvar_Update(vmCvar_t *vmCvar);
