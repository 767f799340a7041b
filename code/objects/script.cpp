// Script: the tokenizer of text definition files.
//
// The text is one zone block read whole (or a caller's buffer), walked with
// a cursor bounded by its end pointer rather than by a terminator, so a zero
// byte inside the text is just a blank. Tokens live in one 512-byte buffer;
// a macro's value is handed out from its stored text, an evaluated
// expression from one process-wide buffer. Macro values refer to other
// macros by name and are resolved when used, so a chain of references is
// followed with a depth count: a macro that refers to itself, directly or
// through others, is a drop error instead of a runaway recursion.
#include "objects/script.h"

#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/files.h"
#include "core/script_text.h"
#include "core/strutil.h"
#include "core/zone.h"

#define SCRIPT_MAX_OPERAND 254  // characters of one operand of an expression

// Shared by all Script objects and overwritten by the next evaluation, so a caller has to use or
// copy a returned value before it reads another macro.
static struct {
    char expression[128];  // the last evaluated macro expression
} scr;

/* --------------------------------------------------------- class record */

ResponseDef<Script> Script::Responses[] = {
    {nullptr, nullptr},
};

Class *Script::NewInstance(void) { return new Script; }

ClassDef *Script::ClassInfo(void) const { return &Script::ClassDefinition; }

// The record below views these rows as rows of Class. With different sizes, a walk over the table
// would step to wrong addresses.
static_assert(sizeof(ResponseDef<Script>) == sizeof(ResponseDef<Class>), "response rows must share one layout");
ClassDef Script::ClassDefinition("Script", nullptr, "Class", reinterpret_cast<ResponseDef<Class> *>(Script::Responses),
                                 Script::NewInstance, (int)sizeof(Script));

/* ----------------------------------------------------------- life cycle */

Script::Script()
    : tokenReady(0), position(nullptr), end(nullptr), line(0), ownsBuffer(0), loadFailed(0), buffer(nullptr),
      length(0) {
    // Makes Token() an empty string before the first read.
    token[0] = '\0';
}

// The default constructor runs first because LoadFile begins with Close, which reads ownsBuffer
// and buffer.
Script::Script(const char *name) : Script() { LoadFile(name); }

Script::~Script() {
    Close();
    macros.FreeObjectList();
}

void Script::Close(void) {
    // Only a block made by a LoadFile is freed; text given to UseBuffer stays the caller's. The
    // cast is needed because buffer is const for the sake of such borrowed text.
    if (ownsBuffer) Z_Free(const_cast<char *>(buffer));
    buffer = nullptr;
    position = nullptr;
    end = nullptr;
    length = 0;
    line = 0;
    ownsBuffer = 0;
    tokenReady = 0;
    memset(token, 0, sizeof(token));
    // The container holds plain pointers, so the macros are deleted one by one before the list
    // itself is released.
    for (int i = 1; i <= macros.NumObjects(); i++) delete macros.ObjectAt(i);
    macros.FreeObjectList();
}

// Macros survive a rewind. A second pass over the text adds its definitions again, but the first
// of each name goes on winning.
void Script::Rewind(void) {
    position = buffer;
    tokenReady = 0;
    loadFailed = 0;
    line = 1;
}

void Script::UseBuffer(const char *text, int size, const char *name) {
    // Must come before the new values are set, as it clears them all and frees an owned block. The
    // text is not copied: it has to outlive its use here and must not be the block this script
    // owns.
    Close();
    buffer = text;
    Rewind();
    length = size;
    end = text + size;
    filename = name;
}

void Script::LoadFile(const char *name, int size, const char *text) {
    Close();
    // A negative size is treated as empty text.
    if (size < 0) size = 0;
    char *copy = (char *)Z_Malloc((size_t)size + 1);
    memcpy(copy, text, (size_t)size);
    copy[size] = '\0';
    UseBuffer(copy, size, name);
    // Set only now because UseBuffer calls Close, which resets the flag. Set earlier, it would
    // make that Close free the old buffer pointer instead of keeping the new block.
    ownsBuffer = 1;
}

void Script::LoadFile(const char *name) {
    Close();
    void *data = nullptr;
    int size = FS_ReadFileLimited(name, &data, MAX_SCRIPT_FILE);
    if (size < 0) {
        // Not an error: the caller asks IsValid. The name still labels the
        // end-of-file error of a read from the empty tokenizer.
        filename = name;
        loadFailed = 1;
        return;
    }
    // The text moves into a zone block so that Close can release it with Z_Free, whichever loader
    // made it. The extra byte holds a zero that is not counted in the size.
    char *copy = (char *)Z_Malloc((size_t)size + 1);
    memcpy(copy, data, (size_t)size);
    copy[size] = '\0';
    if (data) FS_FreeFile(data);
    UseBuffer(copy, size, name);
    ownsBuffer = 1;
}

/* -------------------------------------------------- blanks and comments */

void Script::CheckEnd(void) const {
    if (position >= end) Com_Error(ERR_DROP, "End of token file reached prematurely reading %s\n", filename.c_str());
}

bool Script::AtComment(void) const { return ScriptText_AtLineComment(position, end); }

void Script::SkipToLineEnd(void) { position = ScriptText_LineEnd(position, end); }

void Script::SkipWhiteSpace(int crossline) {
    switch (ScriptText_SkipBlanks(&position, end, &line, crossline != 0)) {
    case SCRIPT_AT_END: CheckEnd(); break;
    // Com_Error does not return, so this case cannot run on into the next one.
    case SCRIPT_AT_LINE_BREAK: Com_Error(ERR_DROP, "Line %i is incomplete in file %s\n", line, filename.c_str());
    case SCRIPT_AT_TOKEN: break;
    }
}

// Comments can follow one another, so blanks are skipped again after each. Reaching the end of the
// text is an error here, which lets callers look at *position without a check of their own.
void Script::SkipBlanksAndComments(int crossline) {
    SkipWhiteSpace(crossline);
    while (AtComment()) {
        SkipToLineEnd();
        SkipWhiteSpace(crossline);
    }
}

// The quiet counterpart of SkipBlanksAndComments: the end of the text, or a line break that may
// not be crossed, gives 0 instead of an error. The cursor still moves over what was skipped, and a
// pushed-back token is not considered.
int Script::TokenAvailable(int crossline) {
    for (;;) {
        if (ScriptText_SkipBlanks(&position, end, &line, crossline != 0) != SCRIPT_AT_TOKEN) return 0;
        if (!AtComment()) return 1;
        SkipToLineEnd();
    }
}

/* ----------------------------------------------------------- raw tokens */

// At a backslash with a character behind it: the character it stands for.
char Script::EscapedChar(void) {
    // The escape helper is not given the line counter, so an escaped line break has to be counted
    // here, before the cursor moves past it.
    if (position[1] == '\n') line++;
    return ScriptText_Escape(&position);
}

void Script::ReadToken(int crossline) {
    SkipBlanksAndComments(crossline);
    if (*position == '"') {
        ReadQuotedString(crossline);
        return;
    }
    int n = 0;
    token[0] = '\0';
    // A comment ends a token even without a blank before it, so abc;rest gives abc.
    while (position < end && !ScriptText_IsBlank(*position) && !AtComment()) {
        // An escaped blank stays in the token because the loop test sees the backslash, not the
        // blank. A backslash as the very last character has nothing to escape and is taken as it
        // is.
        const char c = (*position == '\\' && position + 1 < end) ? EscapedChar() : *position++;
        // 511 characters fit with the closing zero; the next one is an error.
        if (n == SCRIPT_MAXTOKEN - 1)
            Com_Error(ERR_DROP, "Token too large on line %i in file %s\n", line, filename.c_str());
        token[n++] = c;
        token[n] = '\0';
    }
}

const char *Script::ReadQuotedString(int crossline) {
    // A pushed-back token is returned as it stands, without checking that it was quoted.
    if (tokenReady) {
        tokenReady = 0;
        return token;
    }
    SkipBlanksAndComments(crossline);
    if (*position != '"') Com_Error(ERR_DROP, "Expecting string on line %i in file %s\n", line, filename.c_str());
    position++;

    const int startLine = line;
    switch (ScriptText_ReadString(&position, end, token, SCRIPT_MAXTOKEN - 1, &line, true)) {
    case SCRIPT_STRING_AT_END:
        Com_Error(ERR_DROP, "End of token file reached prematurely while reading string on\nline %d in file %s\n",
                  startLine, filename.c_str());
    case SCRIPT_STRING_AT_BREAK:
        Com_Error(ERR_DROP, "Line %i is incomplete while reading string in file %s\n", line, filename.c_str());
    case SCRIPT_STRING_TOO_LARGE:
        Com_Error(ERR_DROP, "String too large on line %i in file %s\n", line, filename.c_str());
    case SCRIPT_STRING_CLOSED: break;
    }
    return token;
}

/* --------------------------------------------------------------- macros */

// Whether the next token is written with a leading '$'; a quoted string
// never is, whatever its text.
bool Script::NextTokenIsMacro(void) {
    // At the end of the text this answers false without an error, and the read that follows raises
    // it.
    if (!TokenAvailable(qtrue)) return false;
    SkipBlanksAndComments(qtrue);
    return *position == '$';
}

// Tells a use such as $size$ from a directive such as $define, which has only the leading sign.
static bool EndsWithDollar(const char *text) {
    const size_t len = strlen(text);
    return len > 0 && text[len - 1] == '$';
}

void Script::DefineMacro(int crossline) {
    ReadToken(crossline);
    // The name is copied out of token because the next read overwrites it. After "$define size 10"
    // the macro is stored as $size$, the same spelling that a use has.
    str name("$");
    name += token;
    name += "$";

    // The value is a single token, so one with blanks in it must be quoted. A value such as
    // $size$/2 does not end in a dollar sign and is stored unresolved; a plain $size$ is looked up
    // at once and has to be defined already.
    ReadToken(crossline);
    // A macro used in a definition is copied by value.
    str text = (strcmp(token, "$include") && EndsWithDollar(token)) ? str(MacroValue(token)) : str(token);

    ScriptMacro *macro = new ScriptMacro;
    macro->macroName = name;
    macro->macroText = text;
    macros.AddObject(macro);
}

const char *Script::MacroValue(const char *name, int depth) {
    // A token starts at depth 0 and each nested expression adds one. A macro $a$ with the value
    // $a$+1 looks itself up again and again until depth 64 raises the error.
    if (depth >= SCRIPT_MAX_MACRO_DEPTH)
        Com_Error(ERR_DROP, "Macro %s refers to itself or nests deeper than %i levels on line %i in file %s\n", name,
                  SCRIPT_MAX_MACRO_DEPTH, line, filename.c_str());
    // From the oldest: the first definition of a name wins.
    for (int i = 1; i <= macros.NumObjects(); i++) {
        const ScriptMacro *macro = macros.ObjectAt(i);
        if (strcmp(macro->macroName.c_str(), name)) continue;
        const char *text = macro->macroText.c_str();
        if (text[0] == '$') return EvaluateMacroExpression(text, depth + 1);
        // Points into the stored macro, so it is valid only until Close deletes the macros.
        return text;
    }
    Com_Error(ERR_DROP, "No Macro Text found for %s in file %s\n", name, filename.c_str());
}

float Script::ApplyMacroOperator(float value, char op, float operand) {
    switch (op) {
    case '*': return value * operand;
    case '+': return value + operand;
    case '-': return value - operand;
    case '/': return value / operand;
    }
    // Any other operator leaves the value unchanged; the evaluator passes only the four above.
    return value;
}

// Left to right, no precedence; an empty operand counts as 0.
const char *Script::EvaluateMacroExpression(const char *text, int depth) {
    float value = 0;
    // Starting from 0 with a pending plus lets the first operand go through the same step as the
    // others. With $a$ as 4, $a$+2*3 runs 0+4=4, 4+2=6, 6*3=18 and gives "18.000000".
    char pending = '+';
    char operand[SCRIPT_MAX_OPERAND + 1];
    int n = 0;
    for (const char *p = text;; p++) {
        const char c = *p;
        // A minus is always an operator, never a sign. With $a$ as 4, $a$*-2 first multiplies by
        // the empty operand, giving 0, and then subtracts 2, giving -2.
        if (c == '*' || c == '+' || c == '-' || c == '/' || c == '\0') {
            operand[n] = '\0';
            // A nested macro may return the shared expression buffer. Converting it to a number at
            // once keeps the value when a later operand overwrites that buffer.
            const float v = (float)atof(operand[0] == '$' ? MacroValue(operand, depth) : operand);
            value = ApplyMacroOperator(value, pending, v);
            n = 0;
            if (c == '\0') break;
            pending = c;
        } else {
            if (n == SCRIPT_MAX_OPERAND)
                Com_Error(ERR_DROP, "Macro operand longer than %i characters on line %i in file %s\n",
                          SCRIPT_MAX_OPERAND, line, filename.c_str());
            operand[n++] = c;
        }
    }
    // Written after the last operand, when no nested evaluation can still change the buffer. Six
    // decimals are always present; GetInteger stops at the point and reads "18.000000" as 18.
    Com_sprintf(scr.expression, sizeof(scr.expression), "%f", value);
    return scr.expression;
}

/* -------------------------------------------------------------- reading */

const char *Script::GetToken(int crossline) {
    if (tokenReady) {
        tokenReady = 0;
        return token;
    }
    // Has to be asked before the read: afterwards token holds only the text, and a quoted "$name$"
    // would look like a macro.
    bool isMacro = NextTokenIsMacro();
    ReadToken(crossline);
    if (!isMacro) return token;

    const bool isInclude = !strcmp(token, "$include");
    if (!isInclude) {
        // Definitions are taken in here and never reach the caller. The loop handles several in a
        // row and then goes on with the first token that is not a definition.
        while (!strcmp(token, "$define") || !strcmp(token, "$Define")) {
            DefineMacro(crossline);
            isMacro = NextTokenIsMacro();
            ReadToken(crossline);
            if (!isMacro) return token;
        }
    }
    // MacroValue does not write to token, so Token() still gives the macro's name as it was
    // written.
    if (strcmp(token, "$include") && EndsWithDollar(token)) return MacroValue(token);
    return token;
}

const char *Script::GetLine(int crossline) {
    if (tokenReady) {
        tokenReady = 0;
        return token;
    }
    SkipBlanksAndComments(crossline);
    int n = 0;
    // Stops in front of the line break and leaves it unread. Trailing blanks and a comment behind
    // the text are part of the result.
    while (position < end && *position != '\n') {
        if (n == SCRIPT_MAXTOKEN - 2)
            Com_Error(ERR_DROP, "Token too large on line %i in file %s\n", line, filename.c_str());
        token[n++] = *position++;
    }
    token[n] = '\0';
    return token;
}

// Skips blanks but not comments, so a comment is returned as text. Unlike GetLine it does not look
// for a pushed-back token.
const char *Script::GetRestOfLine(void) {
    SkipWhiteSpace(qtrue);
    // Clearing the whole buffer also supplies the closing zero, since at most 510 of its 512 bytes
    // are written below.
    memset(token, 0, sizeof(token));
    int n = 0;
    while (position < end && *position != '\n') {
        if (n == SCRIPT_MAXTOKEN - 2)
            Com_Error(ERR_DROP, "Token too large on line %i in file %s\n", line, filename.c_str());
        token[n++] = *position++;
    }
    return token;
}

// Text that does not start with a number gives 0, not an error.
int Script::GetInteger(int crossline) { return atoi(GetToken(crossline)); }

double Script::GetDouble(int crossline) { return atof(GetToken(crossline)); }

float Script::GetFloat(int crossline) { return (float)GetDouble(crossline); }

void Script::GetVector(int crossline, vec3_t out) {
    out[0] = GetFloat(crossline);
    out[1] = GetFloat(crossline);
    out[2] = GetFloat(crossline);
}

qboolean Script::GetBoolean(int crossline) {
    const char *t = GetToken(crossline);
    // Case is ignored. Everything else is false, including "yes" and "2".
    return (!Q_stricmp(t, "true") || !Q_stricmp(t, "1")) ? qtrue : qfalse;
}

// Only a flag is set: the text stays in token and the cursor does not move back. There is room for
// one token, and it must be taken before another read overwrites it.
void Script::UnGetToken(void) { tokenReady = 1; }

/* -------------------------------------------------------------- queries */

int Script::AtCharacter(char c) {
    // Moves over blanks and comments but leaves the character itself unread. It looks at the text
    // ahead, not at a pushed-back token, and the end of the text is an error.
    SkipBlanksAndComments(qtrue);
    return *position == c;
}

int Script::AtString(void) { return AtCharacter('"'); }
int Script::AtOpenParen(void) { return AtCharacter('('); }
int Script::AtCloseParen(void) { return AtCharacter(')'); }
int Script::AtComma(void) { return AtCharacter(','); }
int Script::AtDot(void) { return AtCharacter('.'); }

int Script::AtAssignment(void) {
    SkipBlanksAndComments(qtrue);
    const char c = *position;
    if (c == '=') return 1;
    // The two characters must touch: += is an assignment, + = is not. The bound is tested before
    // the second character is read.
    return (c == '+' || c == '-' || c == '*' || c == '/') && position + 1 < end && position[1] == '=';
}

int Script::TokenAhead(int crossline) const { return ScriptText_TokenAhead(position, end, crossline != 0); }

// Also true for an empty tokenizer, where both pointers are null. Blanks or comments left at the
// end still count as text.
int Script::EndOfFile(void) const { return position >= end; }
const char *Script::Filename(void) const { return filename.c_str(); }
int Script::GetLineNumber(void) const { return line; }
const char *Script::Token(void) const { return token; }
int Script::IsValid(void) const { return !loadFailed; }

int Script::SkipToToken(const char *text) {
    while (TokenAvailable(qtrue)) {
        // Reads through GetToken, so definitions on the way take effect and macros are compared by
        // value. The matching token is consumed.
        if (!strcmp(GetToken(qtrue), text)) return 1;
    }
    return 0;
}

int Script::CountLines(void) {
    const int savedReady = tokenReady;
    const char *savedPosition = position;
    const int savedLine = line;
    const int savedFailed = loadFailed;  // Rewind clears it
    char savedToken[SCRIPT_MAXTOKEN];
    memcpy(savedToken, token, sizeof(token));

    // The count is made with this script itself, so the reading state is saved above and put back
    // below.
    const int count = ScriptText_CountLines(*this);

    tokenReady = savedReady;
    position = savedPosition;
    line = savedLine;
    loadFailed = savedFailed;
    memcpy(token, savedToken, sizeof(token));
    return count;
}

void Script::MarkPosition(scriptmarker_t *mark) const {
    mark->tokenReady = tokenReady;
    // An offset, not a pointer, so the mark still works when the same text has been loaded again
    // into another block.
    mark->offset = (int)(position - buffer);
    mark->line = line;
    Q_strncpyz(mark->token, token, sizeof(mark->token));
}

void Script::RestorePosition(const scriptmarker_t *mark) {
    tokenReady = mark->tokenReady;
    int offset = mark->offset;
    // A mark from a longer text is held inside this one: offset 900 in a text of 600 characters
    // becomes 600, the end. Macros defined since the mark was taken stay defined.
    if (offset > length) offset = length;
    if (offset < 0) offset = 0;
    position = buffer + offset;
    line = mark->line;
    Q_strncpyz(token, mark->token, sizeof(token));
}
