// TikiScript: the tokenizer of TIKI and localization files.
//
// The text is one buffer walked by a cursor bounded by its end pointer, so a
// zero byte inside it is only a blank. A blank is any byte below '!' read as
// a signed character, which makes bytes 128 to 255 blanks outside strings.
// Command lines are read as one line of at most three bounded words: a
// "$define" without a value gives an empty macro instead of swallowing the
// next line. Includes nest through an owned pointer; their depth is bounded
// so a file that includes itself stops instead of running the stack out,
// and their total per file so one that includes itself twice does not run
// for an exponential time.
#include "tiki/tiki_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/files.h"
#include "core/script_text.h"
#include "core/strutil.h"
#include "tiki/tiki_internal.h"

TikiScript *TikiScript::currentScript;

/* ------------------------------------------------------------- helpers */

// Copies at most size - 1 characters and terminates.
static void TS_Copy(char *dest, const char *src, size_t size) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dest, src, n);
    dest[n] = '\0';
}

/* ---------------------------------------------------------- life cycle */

TikiScript::TikiScript()
    : error(0), tokenReady(0), include(nullptr), parent(nullptr), position(nullptr), end(nullptr),
      macroCount(0), line(0), ownsBuffer(0), markCount(0), buffer(nullptr), length(0), includeDepth(0),
      root(nullptr), includesOpened(0) {
    filename[0] = '\0';
    token[0] = '\0';
    path[0] = '\0';
}

TikiScript::~TikiScript() {
    Close();
    // The pointer may be read after we are gone; hand it to whoever owns us.
    if (currentScript == this) currentScript = parent;
}

qboolean TikiScript::LoadFile(const char *name, qboolean quiet) {
    Close();
    void *data = nullptr;
    int size = -1;
    // The file system treats an empty name as a fatal error; here it is
    // just a file that is not there.
    if (name && name[0]) size = FS_ReadFileLimited(name, &data, MAX_SCRIPT_FILE);
    if (size < 0 || !data) {
        if (!quiet) Com_DPrintf("Tiki:LoadFile Couldn't load %s\n", name ? name : "");
        return qfalse;
    }
    char *text = static_cast<char *>(TIKI_Alloc((size_t)size + 1));
    memcpy(text, data, (size_t)size);
    text[size] = '\0';
    FS_FreeFile(data);
    UseBuffer(text, size, name);
    ownsBuffer = 1;
    return error ? qfalse : qtrue;
}

void TikiScript::UseBuffer(char *text, int32_t size, const char *name) {
    Close();
    buffer = text;
    Rewind();
    length = size;
    end = position + size;
    TS_Copy(filename, name ? name : "", sizeof(filename));
}

void TikiScript::Rewind(void) {
    CloseInclude();
    includesOpened = 0;
    line = 1;
    macroCount = 0;
    error = 0;
    tokenReady = 0;
    markCount = 0;
    position = buffer;
}

void TikiScript::Close(void) {
    CloseInclude();
    if (ownsBuffer && buffer) TIKI_Free(buffer);
    buffer = nullptr;
    position = nullptr;
    end = nullptr;
    length = 0;
    macroCount = 0;
    line = 0;
    error = 0;
    tokenReady = 0;
    ownsBuffer = 0;
    token[0] = '\0';
    markCount = 0;
}

void TikiScript::CloseInclude(void) {
    if (!include) return;
    currentScript = this;
    TikiScript *nested = include;
    include = nullptr;
    nested->Close();
    delete nested;
}

/* ------------------------------------------------ blanks and comments */

void TikiScript::CheckEnd(void) {
    if (position < end) return;
    error = 1;
    Com_DPrintf("End of tiki file reached prematurely reading %s\n", filename);
    Com_DPrintf("   This may be caused by having a tiki file command at the end of the file\n");
    Com_DPrintf("   without an 'end' at the end of the tiki file.\n");
}

void TikiScript::SkipBlockComment(void) {
    position += 2;  // the slash and the star
    if (position >= end) {
        CheckEnd();
        return;
    }
    while (position < end) {
        if (position[0] == '*' && position + 1 < end && position[1] == '/') {
            position += 2;
            return;
        }
        if (*position == '\n') line++;
        position++;
    }
}

// True at a token; false at the end, or at a line break or a line comment
// when the line may not be crossed.
bool TikiScript::SkipToText(qboolean crossline) {
    for (;;) {
        if (ScriptText_SkipBlanks(&position, end, &line, crossline != 0) != SCRIPT_AT_TOKEN) return false;
        if (ScriptText_AtBlockComment(position, end)) {
            SkipBlockComment();
        } else if (ScriptText_AtLineComment(position, end)) {
            if (!crossline) return false;
            SkipRestOfLine();
        } else {
            return true;
        }
    }
}

void TikiScript::SkipBlanksAndComments(qboolean crossline) {
    if (!SkipToText(crossline) && position && position < end)
        Com_DPrintf("Line %i is incomplete in file %s\n", line, filename);
}

void TikiScript::SkipRestOfLine(void) { position = ScriptText_LineEnd(position, end); }

/* ------------------------------------------------------- command lines */

qboolean TikiScript::AtCommand(void) const {
    return position < end && position[0] == '$' && position + 1 < end && position[1] != '$';
}

// Reads one word of the current line at the cursor: blanks other than the
// line break are passed first; "" when the line has no more words. Words
// are cut at 255 characters, the rest of the word being passed.
const char *TikiScript::ReadWord(void) {
    static char word[TIKI_MAXTOKEN];
    ScriptText_SkipBlanks(&position, end, &line, false);
    size_t n = 0;
    while (position < end && !ScriptText_IsBlank(*position)) {
        if (n < sizeof(word) - 1) word[n++] = *position;
        position++;
    }
    word[n] = '\0';
    return word;
}

qboolean TikiScript::ProcessCommand(qboolean crossline) {
    char *start = position;
    int32_t commandLine = line;  // messages name the command's own line
    position++;  // the '$'
    char command[TIKI_MAXTOKEN], first[TIKI_MAXTOKEN], second[TIKI_MAXTOKEN];
    TS_Copy(command, ReadWord(), sizeof(command));

    if (Q_stricmp(command, "define") && Q_stricmp(command, "include") && Q_stricmp(command, "path")) {
        position = start;
        return qfalse;
    }
    TS_Copy(first, ReadWord(), sizeof(first));
    TS_Copy(second, ReadWord(), sizeof(second));
    SkipRestOfLine();
    SkipBlanksAndComments(crossline);

    if (!Q_stricmp(command, "define")) {
        if (first[0]) AddMacro(first, second);
    } else if (!Q_stricmp(command, "path")) {
        SetPath(first);
    } else {
        OpenInclude(first, commandLine, crossline);
    }
    return qtrue;
}

void TikiScript::OpenInclude(const char *name, int32_t commandLine, qboolean crossline) {
    if (includeDepth >= TIKI_MAX_INCLUDE_DEPTH) {
        Com_DPrintf("^~^~^ Includes nested more than %d deep: not opening '%s' in %s on line %d\n",
                   TIKI_MAX_INCLUDE_DEPTH, name, filename, commandLine);
        return;
    }
    TikiScript *top = root ? root : this;
    if (top->includesOpened >= TIKI_MAX_INCLUDES) {
        Com_DPrintf("^~^~^ More than %d includes under %s: not opening '%s' in %s on line %d\n", TIKI_MAX_INCLUDES,
                   top->filename, name, filename, commandLine);
        return;
    }
    top->includesOpened++;
    CloseInclude();  // a restored position may read an include line again
    include = new TikiScript;
    include->includeDepth = includeDepth + 1;
    include->root = top;
    if (!include->LoadFile(name, qfalse)) {
        Com_DPrintf("^~^~^ Cannot find include file '%s' in %s on line %d\n", name, filename, commandLine);
        CloseInclude();
        return;
    }
    // Command lines before the included file's first token run while it has
    // no parent, so their definitions stay its own.
    include->SkipToNextToken(crossline);
    for (int i = 0; i < macroCount; i++) include->AddMacro(macros[i].name, macros[i].value);
    include->parent = this;
}

void TikiScript::SkipToNextToken(qboolean crossline) {
    SkipBlanksAndComments(crossline);
    while (!error && AtCommand()) {
        if (!ProcessCommand(crossline) || include) return;
    }
}

/* -------------------------------------------------------------- macros */

void TikiScript::AddMacro(const char *name, const char *value) {
    for (TikiScript *level = this; level; level = level->parent) {
        if (level->FindMacro(name)) return;
        if (level->macroCount < TIKI_MAXMACROS) {
            tiki_macro_t &m = level->macros[level->macroCount++];
            TS_Copy(m.name, name, sizeof(m.name));
            TS_Copy(m.value, value, sizeof(m.value));
        } else {
            Com_DPrintf("Too many %cdefine in file %s\n", '$', level->filename);
        }
    }
}

const char *TikiScript::FindMacro(const char *name) const {
    for (int i = 0; i < macroCount; i++) {
        if (!Q_stricmp(macros[i].name, name)) return macros[i].value;
    }
    return nullptr;
}

void TikiScript::SetPath(const char *dir) {
    TS_Copy(path, dir, sizeof(path) - 1);  // room for the separator
    size_t n = strlen(path);
    if (n == 0 || (path[n - 1] != '/' && path[n - 1] != '\\')) {
        path[n] = '/';
        path[n + 1] = '\0';
    }
}

// One substitution: the '$' at start and the one at stop (stop = the token's
// length when there is no second sign). The result is cut at 255
// characters.
void TikiScript::Substitute(int start, int stop) {
    int len = (int)strlen(token);
    char result[TIKI_MAXTOKEN];
    if (stop == start + 1 || start == len - 1) {
        // "$$" (or a lone sign at the end) stands for one '$'.
        int after = stop < len ? stop + 1 : len;
        snprintf(result, sizeof(result), "%.*s$%s", start, token, token + after);
        TS_Copy(token, result, sizeof(token));
        return;
    }
    char name[TIKI_MAXTOKEN];
    snprintf(name, sizeof(name), "%.*s", stop - start - 1, token + start + 1);
    const char *value = FindMacro(name);
    if (!value) return;
    const char *after = stop < len ? token + stop + 1 : "";
    snprintf(result, sizeof(result), "%.*s%s%s", start, token, value, after);
    TS_Copy(token, result, sizeof(token));
}

/* ------------------------------------------------------------- reading */

// Escaped line breaks are not counted here.
const char *TikiScript::ReadString(void) {
    int startLine = line;
    position++;  // the opening quote
    switch (ScriptText_ReadString(&position, end, token, TIKI_MAXTOKEN - 2, &line, false)) {
    case SCRIPT_STRING_AT_END:
        Com_DPrintf("End of token file reached prematurely while reading string on\nline %d in file %s\n",
                    startLine, filename);
        break;
    case SCRIPT_STRING_AT_BREAK:
        Com_DPrintf("Line %i is incomplete while reading string in file %s\n", line, filename);
        break;
    case SCRIPT_STRING_TOO_LARGE:
        Com_DPrintf("String too large on line %i in file %s\n", line, filename);
        // The rest of the string is dropped, not read as tokens.
        while (position < end && *position != '"' && *position != '\n') {
            position += (*position == '\\' && position + 1 < end) ? 2 : 1;
        }
        if (position < end && *position == '"') position++;
        break;
    case SCRIPT_STRING_CLOSED: break;
    }
    return token;
}

bool TikiScript::TokenStartsHere(qboolean crossline, const char *(TikiScript::*read)(qboolean),
                                 const char **answer) {
    for (;;) {
        if (include) {
            const char *t = (include->*read)(crossline);
            if (*t || !crossline || !include->EndOfFile()) {
                *answer = t;
                return false;
            }
            CloseInclude();
        }
        if (tokenReady) {
            tokenReady = 0;
            currentScript = this;
            *answer = token;
            return false;
        }
        SkipToNextToken(crossline);
        if (error) {
            *answer = "";
            return false;
        }
        // A command line may have opened an include: read from it first.
        if (!include) break;
    }
    currentScript = this;
    return true;
}

const char *TikiScript::ReadQuotedString(qboolean crossline) {
    const char *answer;
    if (!TokenStartsHere(crossline, &TikiScript::ReadQuotedString, &answer)) return answer;
    if (position >= end || *position != '"') {
        Com_DPrintf("Expecting string on line %i in file %s\n", line, filename);
        return token;
    }
    return ReadString();
}

const char *TikiScript::GetToken(qboolean crossline) {
    const char *answer;
    if (!TokenStartsHere(crossline, &TikiScript::GetToken, &answer)) return answer;
    if (position < end && *position == '"') return ReadString();

    size_t n = 0;
    int start = -1, stop = -1;  // the first and the last unescaped '$'
    while (position < end) {
        char c = *position;
        if (ScriptText_IsBlank(c) || ScriptText_AtLineComment(position, end) ||
            ScriptText_AtBlockComment(position, end))
            break;
        if (n >= TIKI_MAXTOKEN - 1) {
            Com_DPrintf("Token too large on line %i in file %s\n", line, filename);
            break;
        }
        if (c == '\\' && position + 1 < end) {
            c = ScriptText_Escape(&position);
        } else {
            if (c == '$') {
                if (start < 0)
                    start = (int)n;
                else
                    stop = (int)n;
            }
            position++;
        }
        token[n++] = c;
    }
    token[n] = '\0';
    if (start >= 0) Substitute(start, stop < 0 ? (int)n : stop);
    return token;
}

// Copies the rest of the line into the token. A line too long for it is
// cut and passed, so a loop over lines always moves on.
static void TS_TakeLine(TikiScript *s) {
    char *start = s->position;
    s->position = ScriptText_LineEnd(s->position, s->end);
    size_t n = (size_t)(s->position - start);
    if (n > TIKI_MAXTOKEN - 2) {
        Com_DPrintf("Token too large on line %i in file %s\n", s->line, s->filename);
        n = TIKI_MAXTOKEN - 2;
    }
    if (n) memcpy(s->token, start, n);
    s->token[n] = '\0';
}

const char *TikiScript::GetLine(qboolean crossline) {
    if (include) {
        const char *t = include->GetLine(crossline);
        if (*t || !crossline || !include->EndOfFile()) return t;
        CloseInclude();
    }
    currentScript = this;
    if (tokenReady) {
        tokenReady = 0;
        return token;
    }
    SkipBlanksAndComments(crossline);
    TS_TakeLine(this);
    return token;
}

const char *TikiScript::GetLineAcross(void) {
    if (include) {
        const char *t = include->GetLineAcross();
        if (*t || !include->EndOfFile()) return t;
        CloseInclude();
    }
    currentScript = this;
    token[0] = '\0';
    SkipBlanksAndComments(qtrue);
    TS_TakeLine(this);
    return token;
}

const char *TikiScript::GetRestOfLine(void) {
    if (include) return include->GetRestOfLine();
    currentScript = this;
    TS_TakeLine(this);
    return token;
}

float TikiScript::GetFloat(qboolean crossline) { return (float)atof(GetToken(crossline)); }
double TikiScript::GetDouble(qboolean crossline) { return atof(GetToken(crossline)); }
int TikiScript::GetInteger(qboolean crossline) { return atoi(GetToken(crossline)); }

void TikiScript::GetVector(qboolean crossline, float *v) {
    for (int i = 0; i < 3; i++) v[i] = GetFloat(crossline);
}

qboolean TikiScript::TokenAvailable(qboolean crossline) {
    if (include) {
        if (include->TokenAvailable(crossline)) return qtrue;
        if (!crossline || !include->EndOfFile()) return qfalse;
        CloseInclude();
    }
    if (tokenReady) return qtrue;
    return SkipToText(crossline) ? qtrue : qfalse;
}

qboolean TikiScript::TokenAhead(qboolean crossline) {
    return ScriptText_TokenAhead(position, end, crossline != 0) ? qtrue : qfalse;
}

qboolean TikiScript::AtString(qboolean crossline) {
    TikiScript *s = this;
    for (;;) {
        s->SkipToNextToken(crossline);
        if (!s->include) break;
        s = s->include;
    }
    return !s->error && s->position < s->end && *s->position == '"';
}

qboolean TikiScript::SkipToToken(const char *text) {
    while (TokenAvailable(qtrue)) {
        if (!strcmp(GetToken(qtrue), text)) return qtrue;
    }
    return qfalse;
}

void TikiScript::UnGetToken(void) {
    TikiScript *s = this;
    while (s->include) s = s->include;
    s->tokenReady = 1;
}

int TikiScript::CountLines(void) {
    int32_t savedReady = tokenReady, savedLine = line;
    char *savedPosition = position;
    char savedToken[TIKI_MAXTOKEN];
    memcpy(savedToken, token, sizeof(savedToken));
    const int count = ScriptText_CountLines(*this);
    tokenReady = savedReady;
    position = savedPosition;
    line = savedLine;
    memcpy(token, savedToken, sizeof(token));
    return count;
}

void TikiScript::BlankLine(qboolean fromStart) {
    if (!position) return;
    char *p = position;
    if (fromStart) {
        while (p > buffer && p[-1] != '\n') p--;
    }
    for (; p < end && *p != '\n'; p++) *p = ' ';
    position = p;
    if (position < end) {
        position++;
        line++;
    }
}

/* ----------------------------------------------------------- positions */

void TikiScript::MarkPosition(void) {
    if (markCount >= TIKI_MAXMARKS) return;
    tiki_mark_t &m = marks[markCount++];
    m.position = position;
    m.tokenReady = tokenReady;
    memcpy(m.token, token, sizeof(m.token));
}

void TikiScript::RestorePosition(void) {
    if (markCount <= 0) return;
    tiki_mark_t &m = marks[--markCount];
    position = m.position;
    tokenReady = m.tokenReady;
    memcpy(token, m.token, sizeof(token));
}

const char *TikiScript::CurrentToken(void) const { return include ? include->CurrentToken() : token; }

const char *TikiScript::ParentToken(void) const { return parent ? parent->token : ""; }
