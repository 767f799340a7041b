// Script exceptions: a message and two flags that are always 0 here.
//
// Messages are formatted into a 4096-byte work buffer; a longer message is
// cut at 4095 characters rather than refused, so an error is never lost.

#include "objects/script_exception.h"

#include <cstdarg>
#include <cstdio>

static constexpr int SCRIPT_MESSAGE_MAX = 4096;

int32_t ScriptException::pendingFirstFlag = 0;
int32_t ScriptException::pendingSecondFlag = 0;

void ScriptException::TakePendingFlags() {
    firstFlag = pendingFirstFlag;
    secondFlag = pendingSecondFlag;
    pendingFirstFlag = 0;
    pendingSecondFlag = 0;
}

ScriptException::ScriptException(const char *text) : string(text) {
    TakePendingFlags();
}

ScriptException::ScriptException(Formatted, const char *format, ...) {
    char buffer[SCRIPT_MESSAGE_MAX];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);
    if (n < 0) buffer[0] = 0;
    string = buffer;
    TakePendingFlags();
}

ScriptException::ScriptException(str text) : string(static_cast<str &&>(text)) {
    TakePendingFlags();
}

void ScriptError(const char *format, ...) {
    char buffer[SCRIPT_MESSAGE_MAX];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);
    if (n < 0) buffer[0] = 0;
    throw ScriptException(static_cast<const char *>(buffer));
}
