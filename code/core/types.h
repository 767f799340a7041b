// Basic types and limits shared by every module of the engine.
//
// Everything here is plain data: fixed-width integers for anything that
// crosses a file or the wire, the vector types of the math library and the
// few enumerations every subsystem names (error codes, memory tags, event
// types). Function declarations live in the header of the module that owns
// them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char byte;
typedef int qboolean;
enum { qfalse = 0, qtrue = 1 };

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef vec_t quat_t[4];

typedef int32_t fileHandle_t;
typedef int32_t qhandle_t;
typedef int32_t clipHandle_t;
typedef int32_t sfxHandle_t;

#define MAX_STRING_CHARS 1024   // max length of a string passed to Cmd_TokenizeString
#define MAX_STRING_TOKENS 1024  // max tokens resulting from Cmd_TokenizeString
#define MAX_TOKEN_CHARS 1024    // max length of an individual token
#define MAX_INFO_STRING 1350
#define BIG_INFO_STRING 8192
#define MAX_QPATH 64
#define MAX_OSPATH 256
#define MAX_CVAR_VALUE_STRING 256

// Error codes of Com_Error.
typedef enum {
    ERR_FATAL = 0,
    ERR_DROP = 1,
    ERR_SERVERDISCONNECT = 2,
    ERR_DISCONNECT = 3
} errorParm_t;

// Zone memory owners; tag 0 is refused, tag 1 keeps a list but has no pool.
typedef enum {
    TAG_FREE = 0,
    TAG_CONST = 1,
    TAG_GENERAL = 2,
    TAG_BOTLIB,
    TAG_RENDERER,
    TAG_GAME,
    TAG_CGAME,
    TAG_CLIENT,
    TAG_TIKI,
    TAG_STRINGS_AND_COMMANDS,
    TAG_SOUND,
    TAG_STATIC,
    TAG_STATIC_RENDERER,
    TAG_SKELETOR,
    TAG_TEMP,
    TAG_EXE,
    TAG_NUM_TOTAL_TAGS
} memtag_t;

// System events, queued by the platform and dispatched by the event loop.
typedef enum {
    SE_NONE = 0,
    SE_KEY,
    SE_CHAR,
    SE_MOUSE,
    SE_JOYSTICK_AXIS,
    SE_CONSOLE,
    SE_PACKET
} sysEventType_t;

typedef struct {
    int32_t evTime;
    sysEventType_t evType;
    int32_t evValue, evValue2;
    int32_t evPtrLength;  // bytes of data pointed to by evPtr, for journaling
    void *evPtr;          // zone memory; freed by the consumer
} sysEvent_t;

// How Cbuf_ExecuteText runs its text.
typedef enum {
    EXEC_NOW = 0,
    EXEC_INSERT = 1,
    EXEC_APPEND = 2
} cbufExec_t;
