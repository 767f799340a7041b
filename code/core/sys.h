// What the engine asks of the platform layer: the clock, printing to the
// console, the error exit, file listing, directories and a few hooks. The
// network and module-loading calls of the platform are declared with the
// subsystems that use them.
#pragma once

#include "common.h"
#include "types.h"

int Sys_Milliseconds(void);
[[noreturn]] void Sys_Error(const char *error, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void Sys_Quit(void);
void Sys_Print(const char *msg);
void Sys_Init(void);
void Sys_DedicatedInit(void);
void Sys_PostInit(void);
int Sys_ReadSetting(int scope, const char *key, void *buffer, int *size);
int Sys_WriteSetting(int scope, const char *key, const void *value, int size);
int Sys_NewConfigTestA(void);
int Sys_NewConfigTestB(void);
void Sys_ShowConsole(int visLevel, qboolean quitOnClose);
sysEvent_t Sys_GetEvent(void);
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, qboolean wantsubs);
void Sys_FreeFileList(char **list);
void Sys_Mkdir(const char *path);
const char *Sys_DefaultInstallPath(void);
const char *Sys_DefaultHomePath(void);
const char *Sys_DefaultCDPath(void);
void Sys_SetPausedPriority(void);
void Sys_SetNormalPriority(void);
void Sys_Sleep(int msec);
void NET_Init(void);
// Queues a system event; callable from any thread.
void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);
