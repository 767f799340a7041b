// Basic types and limits shared by every module of the engine.
//
// Everything here is plain data: the types the game modules share (from
// public/shared_types.h) and the few enumerations every subsystem of the
// engine names (memory tags, event types, buffer execution). Function
// declarations live in the header of the module that owns them.
#pragma once

#include <cstddef>
#include <cstdint>

// The plain types modules share: integers, vectors, limits, error codes.
#include "public/shared_types.h"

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
