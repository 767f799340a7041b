// The common layer: start-up, the per-frame loop, errors and printing.
//
// Com_Error never returns: it unwinds to the current frame's recovery point
// by throwing EngineError, which Com_Frame and Com_Init catch. Code between
// the throw and the catch releases what it holds through destructors.
#pragma once

#include <cstdarg>
#include <exception>

#include "types.h"

#ifdef __GNUC__
#define PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define PRINTF_LIKE(f, a)
#endif

struct cvar_s;

// The one exception type of the error path. It carries nothing: the code and
// message are already recorded in the common state when it is thrown.
class EngineError : public std::exception {
public:
    explicit EngineError(int code) : code_(code) {}
    int code() const { return code_; }
    const char *what() const noexcept override { return "engine error"; }
private:
    int code_;
};

/* --------------------------------------------------- start-up and frame */
// Set by the dedicated server's entry before Com_Init: that program has no
// client, so start-up, frame and printing leave the client out whatever the
// `dedicated` cvar says. False in the client program and in tests.
extern qboolean com_dedicatedProgram;

// The core services the rest leans on, in their start-up order: command
// buffer, zone memory, commands, cvars. Com_Init's first steps; tests,
// benchmarks and fuzz targets call it alone.
void Com_InitCoreServices(void);
void Com_Init(char *commandLine);
void Com_Frame(void);
int Com_ModifyMsec(int msec);
void Com_ParseCommandLine(char *commandLine);
void Com_ApplyStartupSets(const char *match);
qboolean Com_SafeModeRequested(void);
qboolean Com_AddStartupCommands(void);
void Com_WriteConfigIfModified(void);
void Com_WriteConfigToFile(const char *filename);
void Com_CloseLogAndJournal(void);
int Com_FrameNumber(void);
int Com_FrameTime(void);  // the event time at the start of this frame
// Sets it as a frame would; tests drive client frames with it, the engine
// itself never calls it.
void Com_SetFrameTime(int time);
qboolean Com_ExecutingStartupScripts(void);
qboolean Com_FullyInitialized(void);
const char *Com_ConfigName(void);
const char *Com_VersionLine(void);
int Com_NumConsoleLines(void);
const char *Com_ConsoleLine(int index);

// Frame timers written by other subsystems and read by the com_speeds report.
extern int time_game;
extern int time_frontend;
extern int time_backend;

// Common cvars (registered by Com_Init).
extern struct cvar_s *com_developer;
extern struct cvar_s *com_dedicated;
extern struct cvar_s *com_timescale;
extern struct cvar_s *com_fixedtime;
extern struct cvar_s *com_dropsim;
extern struct cvar_s *com_speeds;
extern struct cvar_s *com_showtrace;
extern struct cvar_s *com_maxfps;
extern struct cvar_s *com_timedemo;
extern struct cvar_s *com_sv_running;
extern struct cvar_s *com_cl_running;
extern struct cvar_s *com_logfile;
extern struct cvar_s *com_viewlog;
extern struct cvar_s *com_buildScript;
extern struct cvar_s *cl_packetdelay;
extern struct cvar_s *sv_packetdelay;
extern struct cvar_s *com_version;

/* -------------------------------------------------- errors and printing */
[[noreturn]] void Com_Error(int code, const char *fmt, ...) PRINTF_LIKE(2, 3);
void Com_Printf(const char *fmt, ...) PRINTF_LIKE(1, 2);
void Com_DPrintf(const char *fmt, ...) PRINTF_LIKE(1, 2);
void Com_BeginRedirect(char *buffer, int buffersize, void (*flush)(char *));
void Com_EndRedirect(void);
void Com_CloseLog(void);
void Com_InitErrorCommands(void);  // "error", "crash", "freeze"
const char *Com_ErrorMessage(void);
qboolean Com_ErrorEntered(void);
// Forgets the error state between tests; the engine itself never calls it.
void Com_ResetErrorState(void);

// The notice of a call that is a stub by design: "STUB: <what> in <source>
// line <line>." on the standard output, not the console. A source path is
// cut to its part from "code/" on, so no build folder shows.
void Com_StubNotice(const char *what, const char *source, int line);
const char *Com_RelativeSourceName(const char *source);
// The same notice naming the calling function: "function <name>".
void Com_StubFunctionNotice(const char *function, const char *source, int line);
#define COM_STUB_FUNCTION_NOTICE() Com_StubFunctionNotice(__func__, __FILE__, __LINE__)

// The shared debug drawing: one array of debug lines and its count, one of
// debug strings and its count. The game module gets the four addresses
// through its imports and the renderer through its own, so lines either
// adds are drawn by the renderer. The line array holds g_numdebuglines
// records, a number fixed at start-up; nothing fills the strings.
extern void *com_debugLines;
extern int com_numDebugLines;
extern void *com_debugStrings;
extern int com_numDebugStrings;
// Makes the line array (registering g_numdebuglines) and empties both.
void Com_InitDebugLines(void);
// Empties both lists, as when the module that filled them goes.
void Com_ClearDebugLines(void);
