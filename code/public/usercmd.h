// What a client sends each frame and the server hands the game module: the
// user command (time, buttons, view angles, movement) and the eye record.
#pragma once

#include "shared_types.h"

typedef struct usercmd_t {
    int32_t serverTime;
    byte unsent[2];
    uint16_t buttons;
    int16_t angles[3];
    int8_t forwardmove, rightmove, upmove;
} usercmd_t;

typedef struct usereyes_t {
    int8_t ofs[3];
    float angles[2];
} usereyes_t;

static_assert(sizeof(usercmd_t) == 20, "a user command is 20 bytes");
static_assert(offsetof(usercmd_t, buttons) == 6 && offsetof(usercmd_t, angles) == 8 &&
                  offsetof(usercmd_t, forwardmove) == 14 && offsetof(usercmd_t, upmove) == 16,
              "user command members sit where modules read them");
static_assert(sizeof(usereyes_t) == 12 && offsetof(usereyes_t, angles) == 4, "the eye record is 12 bytes");
