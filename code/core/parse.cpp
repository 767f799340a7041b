// Text tokenizers for the engine's light text formats: alias parameters,
// map keys, console history, font descriptions and shader scripts.
//
// Two families share one token buffer. COM_GetToken (and COM_Parse) knows
// quoted strings with escapes and skips the rest of a line after a block
// comment; COM_ParseExt makes braces tokens of their own and counts lines
// into the parse session. A token that does not fit the buffer is dropped
// whole (the empty token) rather than cut, so no caller acts on half a
// word; only COM_ParseRawToken cuts.
#include "core/parse.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

#define PARSE_MESSAGE_CHARS 4096

static struct {
    char token[MAX_TOKEN_CHARS];
    char sessionName[MAX_TOKEN_CHARS];
    int32_t lines;
    // A line break that ended a word was counted then; skipping it later
    // must not count it again.
    const char *countedBreak;
} parse;

/* ------------------------------------------------------- parse sessions */

void COM_BeginParseSession(const char *name) {
    Com_sprintf(parse.sessionName, sizeof(parse.sessionName), "%s", name);
    parse.lines = 0;
    parse.countedBreak = nullptr;
}

int COM_CurrentParseLine(void) { return parse.lines; }

void COM_ParseError(const char *format, ...) {
    static char text[PARSE_MESSAGE_CHARS];
    va_list argptr;
    va_start(argptr, format);
    Q_vsnprintf(text, sizeof(text), format, argptr);
    va_end(argptr);
    Com_Printf("ERROR: %s, line %d: %s\n", parse.sessionName, parse.lines, text);
}

void COM_ParseWarning(const char *format, ...) {
    static char text[PARSE_MESSAGE_CHARS];
    va_list argptr;
    va_start(argptr, format);
    Q_vsnprintf(text, sizeof(text), format, argptr);
    va_end(argptr);
    Com_Printf("WARNING: %s, line %d: %s\n", parse.sessionName, parse.lines, text);
}

/* ------------------------------------------------------ private helpers */

// Token loops compare bytes as signed, so 128..255 end a token there.
static inline bool IsTokenByte(char c) { return (signed char)c > ' '; }

// Collects one token; a token that outgrows the buffer is dropped whole.
struct TokenWriter {
    int len = 0;
    bool overflow = false;
    void add(char c) {
        if (len < MAX_TOKEN_CHARS - 1) {
            parse.token[len++] = c;
        } else {
            overflow = true;
        }
    }
    char *finish() {
        parse.token[overflow ? 0 : len] = '\0';
        return parse.token;
    }
};

// Past the closing "*/" of a block comment whose '*' is at star (so "/*/"
// closes itself); the terminator when the comment never closes.
static const char *SkipBlockComment(const char *star) {
    const char *end = std::strstr(star, "*/");
    return end ? end + 2 : star + std::strlen(star);
}

static const char *SkipToLineBreak(const char *p) {
    while (*p && *p != '\n') p++;
    return p;
}

/* -------------------------------------------------- COM_GetToken family */

char *COM_GetToken(const char **data_p, qboolean crossLine) {
    parse.token[0] = '\0';
    const char *data = *data_p;
    if (!data) return parse.token;

    for (;;) {
        signed char c;
        while ((c = (signed char)*data) <= ' ') {
            if (c == 0) {
                *data_p = nullptr;
                return parse.token;
            }
            if (c == '\n' && !crossLine) {
                *data_p = data;
                return parse.token;
            }
            data++;
        }
        if (data[0] == '/' && data[1] == '/') {
            data = SkipToLineBreak(data + 2);
        } else if (data[0] == '/' && data[1] == '*') {
            data = SkipBlockComment(data + 1);
            data = SkipToLineBreak(data);
        } else {
            break;
        }
    }

    TokenWriter w;
    if (*data == '"') {
        data++;
        for (;;) {
            char c = *data;
            if (c == '\0') break;
            data++;
            if (c == '"') break;
            if (c == '\\' && *data == '"') {
                w.add('"');
                data++;
            } else if (c == '\\' && *data == 'n') {
                w.add('\n');
                data++;
            } else {
                w.add(c);
            }
        }
    } else {
        while (IsTokenByte(*data)) w.add(*data++);
    }
    *data_p = data;
    return w.finish();
}

char *COM_Parse(const char **data_p) { return COM_GetToken(data_p, qtrue); }

void MatchToken(const char **buf_p, const char *match) {
    const char *token = COM_Parse(buf_p);
    if (std::strcmp(token, match)) Com_Error(ERR_DROP, "MatchToken: %s != %s", token, match);
}

/* -------------------------------------------------- COM_ParseExt family */

const char *SkipWhitespace(const char *data, qboolean *hasNewLines) {
    unsigned char c;
    while ((c = (unsigned char)*data) <= ' ') {
        if (c == 0) return nullptr;
        if (c == '\n') {
            if (data != parse.countedBreak) parse.lines++;
            parse.countedBreak = nullptr;
            *hasNewLines = qtrue;
        }
        data++;
    }
    return data;
}

// Whitespace and comments before a token. Returns null at the end of the
// text, or sets *stop when a line break ends the search.
static const char *SkipToToken(const char *data, qboolean allowLineBreaks, bool rawComments, bool *stop) {
    qboolean hasNewLines = qfalse;
    *stop = false;
    for (;;) {
        data = SkipWhitespace(data, &hasNewLines);
        if (!data) return nullptr;
        if (hasNewLines && !allowLineBreaks) {
            *stop = true;
            return data;
        }
        if (data[0] == '/' && data[1] == '/') {
            data = SkipToLineBreak(data + 2);
        } else if (data[0] == '/' && data[1] == '*') {
            data = SkipBlockComment(rawComments ? data + 2 : data + 1);
        } else if ((signed char)*data < 0) {
            // A byte of 128..255 ends a word, so it separates like a blank;
            // a token starting on one would be empty and never advance.
            data++;
        } else {
            return data;
        }
    }
}

// A word that ends on a line break counts that break now.
static void CountEndingBreak(const char *data) {
    if (*data == '\n') {
        parse.lines++;
        parse.countedBreak = data;
    }
}

char *COM_ParseExt(const char **data_p, qboolean allowLineBreaks) {
    parse.token[0] = '\0';
    const char *data = *data_p;
    if (!data) return parse.token;

    // A break counted by the previous word sits exactly under the cursor.
    if (data != parse.countedBreak) parse.countedBreak = nullptr;
    bool stop;
    data = SkipToToken(data, allowLineBreaks, false, &stop);
    *data_p = data;
    if (!data || stop) return parse.token;

    TokenWriter w;
    if (*data == '"') {
        data++;
        while (*data && *data != '"') w.add(*data++);
        if (*data == '"') data++;
    } else if (*data == '{' || *data == '}') {
        w.add(*data++);
    } else {
        while (IsTokenByte(*data) && *data != '{' && *data != '}') {
            if (data[0] == '\\' && data[1] == 'n') {
                w.add('\n');
                data += 2;
            } else {
                w.add(*data++);
            }
        }
        CountEndingBreak(data);
    }
    *data_p = data;
    return w.finish();
}

char *COM_ParseRawToken(const char **data_p, qboolean allowLineBreaks) {
    parse.token[0] = '\0';
    const char *data = *data_p;
    if (!data) return parse.token;

    if (data != parse.countedBreak) parse.countedBreak = nullptr;
    bool stop;
    data = SkipToToken(data, allowLineBreaks, true, &stop);
    *data_p = data;
    if (!data || stop) return parse.token;

    int len = 0;
    while (IsTokenByte(*data)) {
        if (len < MAX_TOKEN_CHARS - 1) parse.token[len++] = *data;
        data++;
    }
    parse.token[len] = '\0';
    CountEndingBreak(data);
    *data_p = data;
    return parse.token;
}

/* --------------------------------------------- compressing and skipping */

int COM_Compress(char *data_p) {
    const char *in = data_p;
    char *out = data_p;
    bool newline = false, space = false;
    while (*in) {
        char c = *in;
        if (c == '/' && in[1] == '/') {
            in = SkipToLineBreak(in + 2);
        } else if (c == '/' && in[1] == '*') {
            in = SkipBlockComment(in + 1);
        } else if (c == '\n' || c == '\r') {
            newline = true;
            in++;
        } else if (c == ' ' || c == '\t') {
            space = true;
            in++;
        } else {
            if (newline) {
                *out++ = '\n';
            } else if (space) {
                *out++ = ' ';
            }
            newline = space = false;
            if (c == '"') {
                *out++ = *in++;
                while (*in && *in != '"') *out++ = *in++;
                if (*in == '"') *out++ = *in++;
            } else {
                *out++ = *in++;
            }
        }
    }
    *out = '\0';
    return (int)(out - data_p);
}

qboolean SkipBracedSectionDepth(const char **program, int depth) {
    do {
        const char *token = COM_ParseExt(program, qtrue);
        if (token[0] && !token[1]) {
            if (token[0] == '{') depth++;
            else if (token[0] == '}') depth--;
        }
    } while (depth && *program);
    return depth == 0 ? qtrue : qfalse;
}

qboolean SkipBracedSection(const char **program) { return SkipBracedSectionDepth(program, 0); }

void SkipBracedBlock(const char **program) { SkipBracedSectionDepth(program, 0); }

void SkipRestOfLine(const char **data) {
    const char *p = *data;
    if (!p) return;
    while (*p) {
        if (*p++ == '\n') {
            parse.lines++;
            break;
        }
    }
    *data = p;
}

const char *SkipToNextLine(const char **data) {
    SkipRestOfLine(data);
    return *data;
}

/* ----------------------------------------------- numbers in parentheses */

// The longest decimal prefix of the token (sign, digits, point, exponent),
// 0 when there is none; hexadecimal and "inf" are not numbers here.
static float DecimalPrefix(const char *s) {
    char buf[MAX_TOKEN_CHARS];
    int n = 0;
    const char *p = s;
    if (*p == '+' || *p == '-') p++;
    const char *digits = p;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++;
    }
    if (p == digits || (p == digits + 1 && *digits == '.')) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    n = (int)(p - s);
    std::memcpy(buf, s, n);
    buf[n] = '\0';
    return std::strtof(buf, nullptr);
}

void Com_ParseFloats(const char **buf_p, int count, float *v, qboolean parenthesized) {
    if (parenthesized) MatchToken(buf_p, "(");
    for (int i = 0; i < count; i++) v[i] = DecimalPrefix(COM_Parse(buf_p));
    if (parenthesized) MatchToken(buf_p, ")");
}

void Com_Parse1DMatrix(const char **buf_p, int x, float *m) { Com_ParseFloats(buf_p, x, m, qtrue); }

void Com_Parse2DMatrix(const char **buf_p, int y, int x, float *m) {
    MatchToken(buf_p, "(");
    for (int i = 0; i < y; i++) Com_Parse1DMatrix(buf_p, x, m + i * x);
    MatchToken(buf_p, ")");
}

void Com_Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m) {
    MatchToken(buf_p, "(");
    for (int i = 0; i < z; i++) Com_Parse2DMatrix(buf_p, y, x, m + i * x * y);
    MatchToken(buf_p, ")");
}

/* ------------------------------------------------------- character sets */

qboolean Com_CharInSet(char c, const char *set) {
    for (; *set; set++)
        if (c == *set) return qtrue;
    return qfalse;
}

const char *SkipCharacterSet(const char *s, const char *set) {
    while (*s && Com_CharInSet(*s, set)) s++;
    return s;
}

const char *SkipSeparatedTokens(const char *s, int count, const char *separators) {
    const char *p = s;
    for (int i = 0; i < count; i++) {
        while (*p && !Com_CharInSet(*p, separators)) p++;
        if (!*p) return s;  // fewer separators than tokens asked for
        p = SkipCharacterSet(p, separators);
    }
    return p;
}
