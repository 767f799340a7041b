// What the engine asks of the platform layer: the clock, printing to the
// console, the error exit, file listing, directories, the system event queue
// and a few hooks. The game-module loader is declared in win32/sys_module.h
// and the sockets in win32/net_posix.h.
#pragma once

#include "common.h"
#include "types.h"

// --- start-up, exits and printing ---
void Sys_Init(void);
void Sys_DedicatedInit(void);
void Sys_PostInit(void);
[[noreturn]] void Sys_Error(const char *error, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void Sys_Quit(void);
void Sys_Print(const char *msg);
void Sys_ShowConsole(int visLevel, qboolean quitOnClose);

// --- clock ---
// Milliseconds since the first call, which returns 0.
int Sys_Milliseconds(void);
// The system's own millisecond counter (32 bits, wrapping), no base taken.
int Sys_RawMilliseconds(void);
void Sys_Sleep(int msec);

// --- settings and new-configuration hooks (stubs on this platform) ---
int Sys_ReadSetting(int scope, const char *key, void *buffer, int *size);
int Sys_WriteSetting(int scope, const char *key, const void *value, int size);
int Sys_NewConfigTestA(void);
int Sys_NewConfigTestB(void);

// --- paths, users, machine ---
const char *Sys_Cwd(void);
const char *Sys_DefaultInstallPath(void);
const char *Sys_DefaultHomePath(void);
const char *Sys_DefaultCDPath(void);
const char *Sys_GetCurrentUser(void);
int Sys_GetProcessorId(void);
qboolean Sys_LowPhysicalMemory(void);

// --- files and directories ---
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, qboolean wantsubs);
void Sys_FreeFileList(char **list);
// 0 when the directory was made, -1 otherwise (also when it exists).
int Sys_Mkdir(const char *path);

// --- streamed music files ---
void Sys_BeginStreamedFile(fileHandle_t f, int readAhead);
void Sys_EndStreamedFile(fileHandle_t f);
int Sys_StreamedRead(void *buffer, int size, int count, fileHandle_t f);

// --- hooks ---
void Sys_SetPausedPriority(void);
void Sys_SetNormalPriority(void);
void Sys_BeginProfiling(void);
void Sys_PumpEvents(void);
int Sys_UIQueryStub(void);
void Sys_UIHookStub(void);

// --- system event queue ---
// Queues a system event; callable from any thread. A time of 0 is stamped
// with Sys_Milliseconds. The payload is zone memory owned by the consumer.
void Sys_QueEvent(int time, sysEventType_t type, int value, int value2, int ptrLength, void *ptr);
sysEvent_t Sys_GetEvent(void);

// --- sockets (win32/net_posix.cpp) ---
void NET_Init(void);
