// The command buffer and the command registry.
//
// Console text from every source (console, scripts, command line, key
// bindings, the server) is appended to one buffer and run line by line, a
// "wait" holding the rest for frames or milliseconds. A line is split into
// tokens and offered in turn to a registered command, an alias, a cvar, the
// client game, the game and last the server.
//
// The command list is kept most recently used first, because listing and
// completion show it in that order; finding a name goes through a hash that
// grows with the registry, so dispatch costs the same among 20 commands or
// 2000. Several commands may share a name up to letter case; each node keeps
// a stamp of when it last went to the head of the list, so the hash can tell
// which of them the list would meet first.
//
// Text a command puts in front of the buffer ("exec", "vstr", an alias) nests
// inside the line that ran it. The buffer remembers where each such text
// ends, so a line knows how deeply it is nested and "exec" and "vstr" refuse
// to nest deeper than a fixed bound: a variable or a script that runs itself
// would otherwise keep the buffer busy for ever. One that runs itself twice
// would still double its work with every level, so an execution of the
// buffer also runs a bounded number of them in all. Both counts start again
// at every execution of the buffer, so a script that repeats itself across
// frames through "wait" keeps working.
#include "core/cmd.h"

#include <cstdlib>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "core/zone.h"

/* ---------------------------------------------------------------- types */

#define MAX_CMD_LINE 1024         // one buffered line, terminator included
#define MAX_CMD_TEXT 8192         // tokenized text kept for Cmd_Cmd
#define MAX_ARGS_TEXT 2048        // joined arguments
#define MAX_ALIAS_EXPANSIONS 16   // per buffer execution; the 16th refuses
#define CMD_HASH_INITIAL 256
#define MAX_SCRIPT_NESTING 64     // "exec" and "vstr" within each other
#define MAX_SCRIPT_RUNS 1024      // "exec" and "vstr" per buffer execution

typedef struct cmdNode_s {
    struct cmdNode_s *next;       // list order: most recently used first
    struct cmdNode_s *prev;
    char *name;
    xcommand_t handler;           // null: a name the modules handle
    struct cmdNode_s *hashNext;
    uint32_t hash;                // of the name with letter case folded
    uint64_t stamp;               // when it last went to the head
} cmdNode_t;

// Where a text put in front of the buffer ends, in buffer positions that
// never move: inserting in front lowers the position of the buffer's first
// byte, running a line raises it.
typedef struct {
    int64_t end;
    int depth;                    // 1: put there by a line of depth 0
} nestedText_t;

typedef struct aliasNode_s {
    struct aliasNode_s *next;
    char name[MAX_ALIAS_NAME];
    char *text;                   // always ends in "\n"
} aliasNode_t;

static struct {
    // command buffer
    char text[CBUF_SIZE];         // not terminated
    int size;
    int wait;                     // 0 none, 1 one frame, above 1 milliseconds
    int aliasExpansions;
    int64_t front;                // position of text[0]
    nestedText_t nested[CBUF_SIZE];  // innermost last; each holds a byte at least
    int nestedCount;
    int runningDepth;             // of the line being run, 0 outside the buffer
    int executing;                // Cbuf_Execute calls under way
    int scriptRuns;               // "exec" and "vstr" in this execution

    // command registry
    cmdNode_t *commands;
    cmdNode_t **buckets;
    uint32_t bucketCount;         // a power of two
    uint32_t commandCount;
    uint64_t stampClock;
    aliasNode_t *aliases;

    // tokenizer: the last tokenized command
    int argc;
    char *argv[MAX_STRING_TOKENS];
    char tokens[MAX_CMD_TEXT + MAX_STRING_TOKENS];  // every token and its terminator
    char *tokenOut;  // where the tokenizer writes the next token
    char cmdText[MAX_CMD_TEXT];
    char args[MAX_ARGS_TEXT];
    char argsFrom[MAX_ARGS_TEXT];
} cmd;

/* ------------------------------------------------------ private helpers */

static char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

// FNV-1a over the name with a-z folded as Q_stricmp folds them, so names
// that compare equal land in one bucket.
static uint32_t HashName(const char *name) {
    uint32_t h = 2166136261u;
    for (; *name; name++) {
        h ^= (unsigned char)FoldCase(*name);
        h *= 16777619u;
    }
    return h;
}

// Appends src to dest (holding len characters) within size bytes.
static int AppendBounded(char *dest, int len, int size, const char *src) {
    while (*src && len < size - 1) dest[len++] = *src++;
    dest[len] = 0;
    return len;
}

static void JoinArgs(char *dest, int size, int from) {
    int len = 0;
    dest[0] = 0;
    for (int i = from; i < cmd.argc; i++) {
        if (i > from) len = AppendBounded(dest, len, size, " ");
        len = AppendBounded(dest, len, size, cmd.argv[i]);
    }
}

/* ------------------------------------------------------- command buffer */

void Cbuf_Init(void) {
    cmd.size = 0;
    cmd.wait = 0;
    cmd.nestedCount = 0;
}

// Depth of a line at the front of the buffer: that of the innermost text it
// lies in.
static int Cbuf_FrontDepth(void) {
    return cmd.nestedCount ? cmd.nested[cmd.nestedCount - 1].depth : 0;
}

static void Cbuf_RemoveFront(int count) {
    cmd.size -= count;
    memmove(cmd.text, cmd.text + count, cmd.size);
    cmd.front += count;
    while (cmd.nestedCount && (cmd.nested[cmd.nestedCount - 1].end <= cmd.front || !cmd.size))
        cmd.nestedCount--;
}

void Cbuf_AddText(const char *text) {
    int len = (int)strlen(text);
    if (cmd.size + len >= CBUF_SIZE) {
        Com_Printf("Cbuf_AddText: overflow\n");
        return;
    }
    memcpy(cmd.text + cmd.size, text, len);
    cmd.size += len;
}

void Cbuf_InsertText(const char *text) {
    int len = (int)strlen(text);
    if (cmd.size + len + 1 > CBUF_SIZE) {
        Com_Printf("Cbuf_InsertText overflowed\n");
        return;
    }
    memmove(cmd.text + len + 1, cmd.text, cmd.size);
    memcpy(cmd.text, text, len);
    cmd.text[len] = '\n';
    cmd.size += len + 1;
    if (cmd.nestedCount < CBUF_SIZE) {
        cmd.nested[cmd.nestedCount].end = cmd.front;
        cmd.nested[cmd.nestedCount].depth = cmd.runningDepth + 1;
        cmd.nestedCount++;
    }
    cmd.front -= len + 1;
}

// True when a command of the running line may put more text in front of
// the buffer; else says why not, naming what would have run.
static bool Cbuf_MayNest(const char *command, const char *what) {
    if (cmd.runningDepth >= MAX_SCRIPT_NESTING) {
        Com_Printf("^3WARNING: %s %s nested more than %i deep, not run\n", command, what, MAX_SCRIPT_NESTING);
        return false;
    }
    if (cmd.scriptRuns >= MAX_SCRIPT_RUNS) {
        Com_Printf("^3WARNING: %s %s: more than %i scripts and variables run at once, not run\n", command, what,
                   MAX_SCRIPT_RUNS);
        return false;
    }
    cmd.scriptRuns++;
    return true;
}

void Cbuf_ExecuteText(int exec_when, const char *text) {
    switch (exec_when) {
    case EXEC_NOW:
        if (text && text[0])
            Cmd_ExecuteString(text);
        else
            Cbuf_Execute(0);
        break;
    case EXEC_INSERT:
        Cbuf_InsertText(text);
        break;
    case EXEC_APPEND:
        Cbuf_AddText(text);
        break;
    default:
        Com_Error(ERR_FATAL, "Cbuf_ExecuteText: bad exec_when");
    }
}

// Length of the first buffered line: it ends at a ';' outside double quotes
// or at a line break, whatever the quotes.
static int Cbuf_LineLength(void) {
    int quotes = 0;
    for (int i = 0; i < cmd.size; i++) {
        char c = cmd.text[i];
        if (c == '"') quotes++;
        if (c == ';' && !(quotes & 1)) return i;
        if (c == '\n' || c == '\r') return i;
    }
    return cmd.size;
}

// The depth of the line being run, for as long as it runs (an error
// unwinding through it included).
struct RunningLine {
    int outer;
    explicit RunningLine(int depth) : outer(cmd.runningDepth) {
        cmd.runningDepth = depth;
        cmd.executing++;
    }
    ~RunningLine() {
        cmd.runningDepth = outer;
        cmd.executing--;
    }
    RunningLine(const RunningLine &) = delete;
    RunningLine &operator=(const RunningLine &) = delete;
};

void Cbuf_Execute(int msec) {
    char line[MAX_CMD_LINE];

    cmd.aliasExpansions = 0;
    if (!cmd.executing) {
        cmd.nestedCount = 0;  // what the last execution left is top level
        cmd.scriptRuns = 0;
    }
    while (cmd.size) {
        if (cmd.wait == 1) {
            cmd.wait = 0;
            break;
        }
        if (cmd.wait) {
            cmd.wait -= msec;
            if (cmd.wait > 0) break;
            cmd.wait = 0;
        }

        // An over-long line runs cut, and the rest of it up to its own
        // terminator goes with it: run as a line of its own, a tail taken
        // from inside a quoted value would become a command.
        int length = Cbuf_LineLength();
        int kept = length;
        if (kept > MAX_CMD_LINE - 1) {
            kept = MAX_CMD_LINE - 1;
            Com_Printf("^3WARNING: command line of %i characters cut to %i\n", length, kept);
        }
        memcpy(line, cmd.text, kept);
        line[kept] = 0;

        int depth = Cbuf_FrontDepth();
        Cbuf_RemoveFront(length < cmd.size ? length + 1 : length);

        RunningLine running(depth);
        Cmd_ExecuteString(line);
    }
}

/* ------------------------------------------------------------ tokenizer */

void Cmd_SplitWords(const char *text, bool ignoreQuotes, bool (*each)(const char *word, int length, void *user),
                    void *user) {
    const char *in = text;
    if (!in) return;
    for (;;) {
        // blanks and comments; bytes 0x80 to 0xFF count as blanks
        for (;;) {
            while (*in && (signed char)*in <= ' ') in++;
            if (!*in) return;
            if (in[0] == '/' && in[1] == '/') return;
            if (in[0] == '/' && in[1] == '*') {
                // searched from the first '/', so "/*/" closes itself
                const char *end = strstr(in, "*/");
                if (!end) return;
                in = end + 2;
                continue;
            }
            break;
        }

        if (!ignoreQuotes && *in == '"') {
            const char *start = ++in;
            while (*in && *in != '"') in++;
            if (!each(start, (int)(in - start), user) || !*in) return;
            in++;
            continue;
        }

        const char *start = in;
        while ((signed char)*in > ' ') {
            if (!ignoreQuotes && *in == '"') break;
            if (in[0] == '/' && (in[1] == '/' || in[1] == '*')) break;
            in++;
        }
        if (!each(start, (int)(in - start), user) || !*in) return;
    }
}

// One token into the token area; false once the argument list is full.
static bool KeepToken(const char *word, int length, void *) {
    cmd.argv[cmd.argc++] = cmd.tokenOut;
    memcpy(cmd.tokenOut, word, (size_t)length);
    cmd.tokenOut += length;
    *cmd.tokenOut++ = 0;
    return cmd.argc < MAX_STRING_TOKENS;
}

static void TokenizeString(const char *text, bool ignoreQuotes) {
    cmd.argc = 0;
    if (!text) {
        cmd.cmdText[0] = 0;
        return;
    }
    // The text may be one of our own buffers (Cmd_Cmd, an argument), so the
    // copy tolerates overlap and tokens are cut from the copy. Cutting the
    // copy at 8191 characters bounds the token area too.
    if (text != cmd.cmdText) {
        size_t len = strlen(text);
        if (len > MAX_CMD_TEXT - 1) len = MAX_CMD_TEXT - 1;
        memmove(cmd.cmdText, text, len);
        cmd.cmdText[len] = 0;
    }

    cmd.tokenOut = cmd.tokens;
    Cmd_SplitWords(cmd.cmdText, ignoreQuotes, KeepToken, nullptr);
}

void Cmd_TokenizeString(const char *text) { TokenizeString(text, false); }

void Cmd_TokenizeStringIgnoreQuotes(const char *text) { TokenizeString(text, true); }

int Cmd_Argc(void) { return cmd.argc; }

const char *Cmd_Argv(int arg) {
    if (arg < 0 || arg >= cmd.argc) return "";
    return cmd.argv[arg];
}

void Cmd_ArgvCopy(int arg, char *buffer, int bufferLength) {
    Q_strncpyz(buffer, Cmd_Argv(arg), bufferLength);
}

const char *Cmd_Args(void) {
    JoinArgs(cmd.args, sizeof(cmd.args), 1);
    return cmd.args;
}

void Cmd_ArgsCopy(char *buffer, int bufferLength) {
    Q_strncpyz(buffer, Cmd_Args(), bufferLength);
}

const char *Cmd_ArgsFrom(int arg) {
    if (arg < 0) arg = 0;
    JoinArgs(cmd.argsFrom, sizeof(cmd.argsFrom), arg);
    return cmd.argsFrom;
}

const char *Cmd_Cmd(void) { return cmd.cmdText; }

/* ----------------------------------------------------- command registry */

static void Cmd_GrowHash(void) {
    uint32_t count = cmd.bucketCount ? cmd.bucketCount * 2 : CMD_HASH_INITIAL;
    cmdNode_t **buckets = (cmdNode_t **)Z_TagMalloc(count * sizeof(*buckets), TAG_STRINGS_AND_COMMANDS);
    memset(buckets, 0, count * sizeof(*buckets));
    for (cmdNode_t *c = cmd.commands; c; c = c->next) {
        cmdNode_t **slot = &buckets[c->hash & (count - 1)];
        c->hashNext = *slot;
        *slot = c;
    }
    if (cmd.buckets) Z_Free(cmd.buckets);
    cmd.buckets = buckets;
    cmd.bucketCount = count;
}

// The command the list would meet first among those equal to the name:
// case-insensitively, or exactly.
static cmdNode_t *Cmd_Find(const char *name, bool exact) {
    if (!cmd.bucketCount) return nullptr;
    uint32_t h = HashName(name);
    cmdNode_t *best = nullptr;
    for (cmdNode_t *c = cmd.buckets[h & (cmd.bucketCount - 1)]; c; c = c->hashNext) {
        if (c->hash != h) continue;
        if (exact ? strcmp(c->name, name) : Q_stricmp(c->name, name)) continue;
        if (exact) return c;
        if (!best || c->stamp > best->stamp) best = c;
    }
    return best;
}

static void Cmd_Unlink(cmdNode_t *c) {
    if (c->prev)
        c->prev->next = c->next;
    else
        cmd.commands = c->next;
    if (c->next) c->next->prev = c->prev;
    c->next = c->prev = nullptr;
}

static void Cmd_LinkAtHead(cmdNode_t *c) {
    c->prev = nullptr;
    c->next = cmd.commands;
    if (cmd.commands) cmd.commands->prev = c;
    cmd.commands = c;
    c->stamp = ++cmd.stampClock;
}

void Cmd_AddCommand(const char *cmd_name, xcommand_t function) {
    if (Cmd_Find(cmd_name, true)) {
        if (function) Com_Printf("Cmd_AddCommand: %s already defined\n", cmd_name);
        return;
    }
    if (cmd.commandCount >= cmd.bucketCount) Cmd_GrowHash();

    cmdNode_t *c = (cmdNode_t *)Z_TagMalloc(sizeof(*c), TAG_STRINGS_AND_COMMANDS);
    memset(c, 0, sizeof(*c));
    c->name = CopyString(cmd_name);
    c->handler = function;
    c->hash = HashName(cmd_name);
    Cmd_LinkAtHead(c);
    cmdNode_t **slot = &cmd.buckets[c->hash & (cmd.bucketCount - 1)];
    c->hashNext = *slot;
    *slot = c;
    cmd.commandCount++;
}

void Cmd_RemoveCommand(const char *cmd_name) {
    cmdNode_t *c = Cmd_Find(cmd_name, true);
    if (!c) return;
    for (cmdNode_t **slot = &cmd.buckets[c->hash & (cmd.bucketCount - 1)]; *slot; slot = &(*slot)->hashNext) {
        if (*slot == c) {
            *slot = c->hashNext;
            break;
        }
    }
    Cmd_Unlink(c);
    cmd.commandCount--;
    Z_Free(c->name);
    Z_Free(c);
}

qboolean Cmd_Exists(const char *cmd_name) { return Cmd_Find(cmd_name, false) != nullptr; }

void Cmd_ForEachCommandName(void (*callback)(const char *name)) {
    for (cmdNode_t *c = cmd.commands; c; c = c->next) callback(c->name);
}

const char *Cmd_CompleteCommandByNumber(const char *partial, int number) {
    size_t len = strlen(partial);
    if (!len) return nullptr;
    for (cmdNode_t *c = cmd.commands; c; c = c->next) {
        if (!strncmp(partial, c->name, len) && number-- == 0) return c->name;
    }
    for (aliasNode_t *a = cmd.aliases; a; a = a->next) {
        if (!strncmp(partial, a->name, len) && number-- == 0) return a->name;
    }
    return nullptr;
}

const char *Cmd_CompleteCommand(const char *partial) {
    int len = (int)strlen(partial);
    if (!len) return nullptr;
    if (cmdNode_t *c = Cmd_Find(partial, false)) return c->name;
    for (cmdNode_t *c = cmd.commands; c; c = c->next) {
        if (!Q_stricmpn(partial, c->name, len)) return c->name;
    }
    for (aliasNode_t *a = cmd.aliases; a; a = a->next) {
        if (!Q_stricmpn(partial, a->name, len)) return a->name;
    }
    return nullptr;
}

/* ------------------------------------------------------------- dispatch */

static aliasNode_t *Cmd_FindAlias(const char *name, bool exact) {
    for (aliasNode_t *a = cmd.aliases; a; a = a->next) {
        if (!(exact ? strcmp(a->name, name) : Q_stricmp(a->name, name))) return a;
    }
    return nullptr;
}

static bool Cmd_RunningFlag(const char *name) {
    return Cvar_Flags(name) != -1 && Cvar_VariableIntegerValue(name) != 0;
}

void Cmd_ExecuteString(const char *text) {
    Cmd_TokenizeString(text);
    if (!cmd.argc) return;

    if (cmdNode_t *c = Cmd_Find(cmd.argv[0], false)) {
        Cmd_Unlink(c);
        Cmd_LinkAtHead(c);
        if (c->handler) {
            c->handler();
            return;
        }
    }

    if (aliasNode_t *a = Cmd_FindAlias(cmd.argv[0], false)) {
        if (++cmd.aliasExpansions < MAX_ALIAS_EXPANSIONS)
            Cbuf_InsertText(a->text);
        else
            Com_Printf("ALIAS_LOOP_COUNT\n");
        return;
    }

    if (Cvar_Command()) return;
    if (Cmd_RunningFlag("cl_running") && com_client.GameCommand()) return;
    if (Cmd_RunningFlag("sv_running") && com_server.GameCommand()) return;
    com_client.ForwardCommandToServer(text);
}

/* -------------------------------------------------------------- aliases */

static void Cmd_DefineAlias(const char *name, const char *text) {
    aliasNode_t *a = Cmd_FindAlias(name, true);
    char *copy = CopyString(va("%s\n", text));
    if (a) {
        Z_Free(a->text);
    } else {
        a = (aliasNode_t *)Z_TagMalloc(sizeof(*a), TAG_STRINGS_AND_COMMANDS);
        memset(a, 0, sizeof(*a));
        Q_strncpyz(a->name, name, sizeof(a->name));
        a->next = cmd.aliases;
        cmd.aliases = a;
    }
    a->text = copy;
    cvar_modifiedFlags |= CVAR_ARCHIVE;
}

void Cmd_SetAlias(const char *name, const char *text) {
    if (strlen(name) >= MAX_ALIAS_NAME) {
        Com_Printf("Alias name is too long\n");
        return;
    }
    Cmd_DefineAlias(name, text);
}

// A name is written bare, so it must read back as one token.
static bool Cmd_NameWritable(const char *name) {
    for (; *name; name++) {
        if ((signed char)*name <= ' ' || *name == '"' || *name == ';') return false;
    }
    return true;
}

void Cmd_WriteAliases(fileHandle_t f) {
    char text[MAX_ARGS_TEXT + 2];
    for (aliasNode_t *a = cmd.aliases; a; a = a->next) {
        if (!Cmd_NameWritable(a->name)) {
            Com_Printf("^3WARNING: alias \"%s\" cannot be written to file\n", a->name);
            continue;
        }
        // Inside the quotes only a quote or a line break could end the
        // text early and run the rest as a command at the next start.
        int len = 0;
        bool dropped = false;
        for (const char *s = a->text; *s && len < (int)sizeof(text) - 1; s++) {
            if (*s == '"' || *s == '\n' || *s == '\r') {
                if (s[1]) dropped = true;  // the final "\n" is not written anyway
                continue;
            }
            text[len++] = *s;
        }
        text[len] = 0;
        if (dropped)
            Com_Printf("^3WARNING: alias \"%s\" holds a double quote or a line break, written without them\n", a->name);
        FS_Printf(f, "alias %s \"%s\"\n", a->name, text);
    }
}

/* ----------------------------------------------------- console commands */

static void Cmd_List_f(void) {
    const char *filter = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
    int count = 0;
    for (cmdNode_t *c = cmd.commands; c; c = c->next) {
        if (filter && !Com_FilterPath(filter, c->name, qfalse)) continue;
        Com_Printf("%s\n", c->name);
        count++;
    }
    Com_Printf("%i commands\n", count);
}

static void Cmd_Exec_f(void) {
    char filename[MAX_OSPATH];
    if (Cmd_Argc() != 2) {
        Com_Printf("exec <filename> : execute a script file\n");
        return;
    }
    Q_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
    COM_DefaultExtension(filename, sizeof(filename), ".cfg");
    if (!Cbuf_MayNest("exec", filename)) return;
    void *text = nullptr;
    FS_ReadFile(filename, &text);
    if (!text) {
        Com_Printf("couldn't exec %s\n", filename);
        return;
    }
    Com_Printf("execing %s\n", filename);
    Cbuf_InsertText((const char *)text);
    FS_FreeFile(text);
}

static void Cmd_Vstr_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("vstr <variablename> : execute a variable command\n");
        return;
    }
    if (!Cbuf_MayNest("vstr", Cmd_Argv(1))) return;
    Cbuf_InsertText(Cvar_VariableString(Cmd_Argv(1)));
}

static void Cmd_Echo_f(void) {
    for (int i = 1; i < Cmd_Argc(); i++) Com_Printf("%s ", Cmd_Argv(i));
    Com_Printf("\n");
}

static void Cmd_Wait_f(void) {
    cmd.wait = Cmd_Argc() == 2 ? atoi(Cmd_Argv(1)) : 1;
}

static void Cmd_Alias_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("Current alias commands:\n");
        for (aliasNode_t *a = cmd.aliases; a; a = a->next) Com_Printf("%s : %s\n", a->name, a->text);
        return;
    }
    Cmd_SetAlias(Cmd_Argv(1), Cmd_ArgsFrom(2));
}

void Cmd_Init(void) {
    Cmd_AddCommand("cmdlist", Cmd_List_f);
    Cmd_AddCommand("exec", Cmd_Exec_f);
    Cmd_AddCommand("vstr", Cmd_Vstr_f);
    Cmd_AddCommand("echo", Cmd_Echo_f);
    Cmd_AddCommand("wait", Cmd_Wait_f);
    Cmd_AddCommand("alias", Cmd_Alias_f);
}

/* ---------------------------------------------- console line completion */

static struct {
    char word[MAX_EDIT_LINE];     // what is being completed
    char common[MAX_EDIT_LINE];   // longest beginning shared by the candidates
    int candidates;
} completion;

static bool BeginsWithWord(const char *name) {
    return !Q_stricmpn(name, completion.word, (int)strlen(completion.word));
}

static void CollectCandidate(const char *name) {
    if (!BeginsWithWord(name)) return;
    if (completion.candidates++ == 0) {
        Q_strncpyz(completion.common, name, sizeof(completion.common));
        return;
    }
    int i = 0;
    while (completion.common[i] && FoldCase(completion.common[i]) == FoldCase(name[i])) i++;
    completion.common[i] = 0;
}

static void PrintCandidate(const char *name) {
    if (!Q_stricmpn(name, completion.common, (int)strlen(completion.common))) Com_Printf("    %s\n", name);
}

// Puts back what followed the completed word in the old line, or, when the
// word is not found there, the tokens after the first.
static void AppendRestOfLine(field_t *edit, const char *oldLine) {
    int len = (int)strlen(edit->buffer);
    const char *rest = strstr(oldLine, completion.word);
    if (rest) {
        AppendBounded(edit->buffer, len, sizeof(edit->buffer), rest + strlen(completion.word));
        return;
    }
    for (int i = 1; i < Cmd_Argc(); i++) {
        bool quote = strchr(Cmd_Argv(i), ' ') != nullptr;
        len = AppendBounded(edit->buffer, len, sizeof(edit->buffer), " ");
        if (quote) len = AppendBounded(edit->buffer, len, sizeof(edit->buffer), "\"");
        len = AppendBounded(edit->buffer, len, sizeof(edit->buffer), Cmd_Argv(i));
        if (quote) len = AppendBounded(edit->buffer, len, sizeof(edit->buffer), "\"");
    }
}

void Field_Clear(field_t *edit) {
    memset(edit->buffer, 0, sizeof(edit->buffer));
    edit->cursor = 0;
    edit->scroll = 0;
}

void Field_CompleteCommand(field_t *edit) {
    char oldLine[MAX_EDIT_LINE];
    Q_strncpyz(oldLine, edit->buffer, sizeof(oldLine));

    Cmd_TokenizeString(oldLine);
    const char *word = Cmd_Argv(0);
    if (word[0] == '\\' || word[0] == '/') word++;
    Q_strncpyz(completion.word, word, sizeof(completion.word));
    completion.common[0] = 0;
    completion.candidates = 0;
    if (!completion.word[0]) return;

    Cmd_ForEachCommandName(CollectCandidate);
    Cvar_ForEachName(CollectCandidate);
    if (!completion.candidates) return;

    edit->buffer[0] = '\\';
    edit->buffer[1] = 0;
    int len = AppendBounded(edit->buffer, 1, sizeof(edit->buffer), completion.common);

    if (completion.candidates == 1) {
        if (Cmd_Argc() == 1)
            AppendBounded(edit->buffer, len, sizeof(edit->buffer), " ");
        else
            AppendRestOfLine(edit, oldLine);
        edit->cursor = (int)strlen(edit->buffer);
        return;
    }

    edit->cursor = len;
    AppendRestOfLine(edit, oldLine);
    Com_Printf("]%s\n", edit->buffer);
    Cmd_ForEachCommandName(PrintCandidate);
    Cvar_ForEachName(PrintCandidate);
}
