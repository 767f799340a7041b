// Shared set-up of the fuzz targets: the core services the engine's
// readers lean on (zone, commands, cvars), started once per process, and a
// tiny cursor over the fuzzer's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/zone.h"

namespace twfuzz {

inline bool InitEngine() {
    Com_InitCoreServices();
    // As start-up does: recording an error must never create a cvar, or a
    // full cvar table turns the error into a recursive one with no message.
    Cvar_Get("com_errorCode", "0", 0);
    Cvar_Get("com_errorMessage", "", 0);
    return true;
}

// Drops the cvars an input's commands made ("cvar_restart"), so the table
// does not fill across inputs and end the run in the engine's own fatal
// "MAX_CVARS" rather than by any one input.
inline void ForgetInputCvars() { Cmd_ExecuteString("cvar_restart"); }

// Sends everything the engine prints nowhere, so a target's run is not
// slowed or flooded by its own messages.
inline void SilencePrints() {
    static char buffer[4096];
    Com_BeginRedirect(buffer, sizeof(buffer), [](char *) {});
}

// Takes bytes from the front of the input; past its end gives zeros.
struct Input {
    const uint8_t *data;
    size_t size;
    uint8_t Byte() {
        if (!size) return 0;
        size--;
        return *data++;
    }
    uint16_t Short() { return (uint16_t)(Byte() | (Byte() << 8)); }
};

// A broken invariant is a finding: abort so the fuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                  \
    do {                                                                  \
        if (!(cond)) {                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                      \
        }                                                                 \
    } while (0)

}  // namespace twfuzz
