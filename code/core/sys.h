// What the engine asks of the platform layer, all of it: the program's
// start, the clock, the console, the error exit, files and folders, the
// module loader, the sockets, the system event queue and a few hooks. The
// platform (code/win32/) implements it; no other folder includes a platform
// header, so a port replaces code/win32/ and nothing else.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common.h"
#include "types.h"

struct game_import_s;
struct game_export_s;
struct clientGameImport_s;
struct clientGameExport_s;

// --- the program's start ---
#define MAX_CMDLINE 2048

// Joins the program's arguments into the one command line the common layer
// splits at '+', cut to MAX_CMDLINE - 1 characters; the buffer lives for the
// whole process.
char *Sys_CopyCommandLine(int argc, char **argv);

// --- start-up, exits and printing ---
void Sys_Init(void);
void Sys_DedicatedInit(void);
void Sys_PostInit(void);
[[noreturn]] void Sys_Error(const char *error, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void Sys_Quit(void);
void Sys_Print(const char *msg);

// --- the console ---
// On this platform the terminal the program runs in. Lines typed on it are
// collected without blocking and handed on as console events.
void Sys_CreateConsole(void);
void Sys_DestroyConsole(void);
void Sys_ShowConsole(int visLevel, qboolean quitOnClose);
// The lines typed since the last call, each ended by a newline, or null.
char *Sys_ConsoleInput(void);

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
// Memory pages: for each of `pages` pages from the page-aligned `start`, sets
// bit i % 64 of touched[i / 64] when page i may hold something other than
// zeros, that is when it is mapped in or swapped out. A page of private
// memory that starts zero (zero-initialised static storage, anonymous maps)
// whose bit is clear was never written and still reads as zeros. False when the platform cannot
// tell; every bit is then set.
enum { SYS_PAGE_SIZE = 4096 };
qboolean Sys_PagesTouched(const void *start, size_t pages, uint64_t *touched);
// Large pages: their size, 0 where memory cannot be backed by them. The
// advice covers the whole large pages inside a range: those of them not yet
// touched are then backed by large pages when first touched, where the
// system can spare them. False when the range holds no whole large page or
// the platform has none; the memory is usable either way.
size_t Sys_LargePageSize(void);
qboolean Sys_PreferLargePages(void *start, size_t size);

// --- files and directories ---
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter,
                     int *numfiles, qboolean wantsubs);
void Sys_FreeFileList(char **list);
// 0 when the directory was made, -1 otherwise (also when it exists).
int Sys_Mkdir(const char *path);
// Waits msec milliseconds, taking every datagram that arrives meanwhile into
// the system event queue at once (while it has room), so the socket's
// buffer does not fill during the wait.
void Sys_WaitEvents(int msec);
// The same, until Sys_RawMilliseconds reaches the given value (at once when
// it has).
void Sys_WaitEventsUntil(int rawMilliseconds);

// Opens an existing regular file for reading, checked without blocking (a
// FIFO or a device gives null at once, errno EINVAL), or returns null.
FILE *Sys_FOpenRegular(const char *osPath);
// Opens an existing regular file for reading, or returns null. When the
// exact name is missing, the components after the first caselessFrom
// characters of the path are matched whatever their case, as game data made
// on a caseless file system expects.
FILE *Sys_FOpenCaseless(const char *osPath, size_t caselessFrom);
// Forgets the folder listings kept for caseless opens.
void Sys_ForgetFolderNames(void);

// --- the module loader ---
// Loads the game module "gamex86_64.dll" and hands it the import table; its
// export table, or null when it lacks "GetGameAPI". No loadable file on any
// path is fatal.
struct game_export_s *Sys_GetGameAPI(struct game_import_s *import);
void Sys_UnloadGame(void);
// The same for the client-game module "cgamex86_64.dll".
struct clientGameExport_s *Sys_GetCGameAPI(struct clientGameImport_s *import);
void Sys_UnloadCGame(void);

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

// --- sockets ---
// The calls beyond those the network code uses (declared in net/net.h).
void NET_Init(void);
// Opens or closes the sockets as the cvars say; a changed latched cvar
// reopens them.
void NET_Config(qboolean enable);
void NET_Restart(void);
void NET_Shutdown(void);
// Prints each local IPv4 address kept when the sockets opened.
void Sys_ShowIP(void);
// The Winsock-style name ("WSAECONNREFUSED") of the last socket error.
const char *NET_ErrorString(void);

// --- plain datagram sockets ---
// UDP sockets of the services beside the game protocol (master reporting
// and its queries), apart from the engine's own socket. Addresses are IPv4
// in host order (127.0.0.1 is 0x7f000001), ports in host order. Sockets are
// non-blocking; every call on a socket of -1 fails.
int Sys_PlainSocketOpen(void);  // the socket, or -1
void Sys_PlainSocketClose(int sock);
// Binds to the address and port (0 lets the system choose); false when taken.
qboolean Sys_PlainSocketBind(int sock, uint32_t address, int port);
// The address and port the socket is bound to; false when unbound.
qboolean Sys_PlainSocketName(int sock, uint32_t *address, int *port);
// Sends one datagram; false when it could not be handed to the system.
qboolean Sys_PlainSocketSend(int sock, const void *data, int length, uint32_t address, int port);
// Takes one waiting datagram, cut to size bytes: its length, or -1 when
// none waits or the read failed.
int Sys_PlainSocketReceive(int sock, void *buffer, int size, uint32_t *address, int *port);
// True when a datagram waits; never waits itself.
qboolean Sys_PlainSocketReadable(int sock);
