// The exception of the object and script-value system.
//
// Script values throw it when a value cannot be converted or an operator
// does not apply; the event dispatcher catches it around every handler and
// reports its text. It is thrown by value and derives from nothing, so no
// catch of std::exception or EngineError takes it by accident.
#pragma once

#include <cstdint>

#include "core/common.h"
#include "objects/str.h"

class ScriptException {
public:
    str string;
    int32_t firstFlag;
    int32_t secondFlag;

    // Process-wide values the flags are taken from at construction; reset to
    // 0 once copied. Nothing in the engine sets them.
    static int32_t pendingFirstFlag;
    static int32_t pendingSecondFlag;

    // One argument is the message as it stands, never a format, so a text
    // from a script cannot smuggle in conversions.
    explicit ScriptException(const char *text);
    explicit ScriptException(str text);
    // A format followed by its arguments.
    template <class... Args>
        requires(sizeof...(Args) > 0)
    ScriptException(const char *format, Args... args) : ScriptException(Formatted{}, format, args...) {}

private:
    struct Formatted {};
    ScriptException(Formatted, const char *format, ...);
    void TakePendingFlags();
};

// Formats the message and throws it.
[[noreturn]] void ScriptError(const char *format, ...) PRINTF_LIKE(1, 2);
