// Plain types that both the engine and the game modules build with: the
// integer and vector types, the string and path limits, the error codes and
// the plane of the collision model. Nothing here needs the engine's code;
// everything in code/public/ includes only its own folder, so a module
// builds with that folder alone on its include path.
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

// Error codes of Com_Error and the module's Error import.
typedef enum {
    ERR_FATAL = 0,
    ERR_DROP = 1,
    ERR_SERVERDISCONNECT = 2,
    ERR_DISCONNECT = 3
} errorParm_t;

// Plane of the collision model and the bounds tests.
typedef struct cplane_s {
    vec3_t normal;
    float dist;
    byte type;      // 0, 1, 2 for a normal of +1 on x, y, z; 3 other; 4 zero
    byte signbits;  // bit n set when normal[n] < 0
    byte pad[2];
} cplane_t;
static_assert(sizeof(cplane_t) == 20, "a plane is 20 bytes");
static_assert(offsetof(cplane_t, dist) == 12 && offsetof(cplane_t, type) == 16 &&
                  offsetof(cplane_t, signbits) == 17,
              "plane members sit where modules read them");

#define PLANE_X 0
#define PLANE_Y 1
#define PLANE_Z 2
#define PLANE_NON_AXIAL 3
