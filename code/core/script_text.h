// What the definition-file and TIKI tokenizers read alike: a text walked by
// a cursor bounded by its end pointer (a zero byte inside it is a blank),
// blanks, line comments, backslash escapes, quoted strings and line counts.
// Each tokenizer reports its own faults; these only say where they stopped.
#pragma once

#include <cstddef>

#include "core/types.h"

// Any byte below '!' read as a signed character, so bytes 128 to 255 are
// blanks outside strings.
inline bool ScriptText_IsBlank(char c) { return (signed char)c < '!'; }

// ';', '#' or "//": a comment to the end of the line.
inline bool ScriptText_AtLineComment(const char *p, const char *end) {
    if (p >= end) return false;
    return *p == ';' || *p == '#' || (*p == '/' && p + 1 < end && p[1] == '/');
}

inline bool ScriptText_AtBlockComment(const char *p, const char *end) {
    return p < end && *p == '/' && p + 1 < end && p[1] == '*';
}

// The line break that ends the line at p, or end.
template <class Char>
inline Char *ScriptText_LineEnd(Char *p, const char *end) {
    while (p < end && *p != '\n') p++;
    return p;
}

typedef enum {
    SCRIPT_AT_TOKEN,       // a byte that is not a blank (a comment, maybe)
    SCRIPT_AT_LINE_BREAK,  // one that may not be crossed
    SCRIPT_AT_END
} scriptStop_t;

// Passes blanks, counting the line breaks crossed into *line.
template <class Char>
inline scriptStop_t ScriptText_SkipBlanks(Char **p, const char *end, int32_t *line, bool crossline) {
    for (;;) {
        if (!*p || *p >= end) return SCRIPT_AT_END;
        const char c = **p;
        if (!ScriptText_IsBlank(c)) return SCRIPT_AT_TOKEN;
        if (c == '\n') {
            if (!crossline) return SCRIPT_AT_LINE_BREAK;
            (*line)++;
        }
        (*p)++;
    }
}

// Whether a token follows p, on its line unless crossline; nothing moves.
inline bool ScriptText_TokenAhead(const char *p, const char *end, bool crossline) {
    for (; p && p < end; p++) {
        if (!ScriptText_IsBlank(*p)) return true;
        if (*p == '\n' && !crossline) return false;
    }
    return false;
}

// At a backslash with a character behind it: the character the pair stands
// for; the cursor passes both.
template <class Char>
inline char ScriptText_Escape(Char **p) {
    const char c = (*p)[1];
    *p += 2;
    if (c == 'n' || c == 'r') return '\n';
    return c;
}

typedef enum {
    SCRIPT_STRING_CLOSED,      // the cursor is past the closing quote
    SCRIPT_STRING_AT_END,      // the text ended first
    SCRIPT_STRING_AT_BREAK,    // a line break, not passed, came first
    SCRIPT_STRING_TOO_LARGE    // the cursor is past the character that did not fit
} scriptString_t;

// Reads a quoted string from just past its opening quote into out, which
// holds maxLen characters and a terminator and is terminated throughout.
// Escaped line breaks count into *line when countEscapedBreaks is set.
template <class Char>
inline scriptString_t ScriptText_ReadString(Char **p, const char *end, char *out, size_t maxLen, int32_t *line,
                                            bool countEscapedBreaks) {
    size_t n = 0;
    out[0] = '\0';
    for (;;) {
        if (*p >= end) return SCRIPT_STRING_AT_END;
        char c = **p;
        if (c == '"') {
            (*p)++;
            return SCRIPT_STRING_CLOSED;
        }
        if (c == '\n') return SCRIPT_STRING_AT_BREAK;
        if (c == '\\' && *p + 1 < end) {
            if (countEscapedBreaks && (*p)[1] == '\n') (*line)++;
            c = ScriptText_Escape(p);
        } else {
            (*p)++;
        }
        if (n == maxLen) return SCRIPT_STRING_TOO_LARGE;
        out[n++] = c;
        out[n] = '\0';
    }
}

// The lines that hold a token, from the start of the text: the tokenizer is
// rewound and left at its end; its caller restores the reading position.
template <class Tokenizer>
inline int ScriptText_CountLines(Tokenizer &t) {
    t.Rewind();
    int count = 0;
    while (t.TokenAvailable(qtrue)) {
        t.GetLine(qtrue);
        count++;
    }
    return count;
}
