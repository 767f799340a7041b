// The TIKI parser: .tik text into a parse context, setup sections into a
// setup stream.
//
// The parser never interprets the setup section: it writes each command as
// an opcode and its operands into a bit-stream message, so one definition
// can be replayed into differently configured instances. The message writer
// drops what does not fit and only marks the message overflowed, so every
// setup section checks that mark: a cut stream would replay as a model that
// silently lost its skeletal models or surfaces. Texts the context keeps
// come from a temporary arena released when the file's load ends, and every
// text built here (file names, locations, head lists) is bounded.
#include "tiki/tiki_parse.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/common.h"
#include "core/compressor.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/programs.h"
#include "core/strutil.h"

// Case blocks nest inside setup sections; deeper nesting than this is
// refused so a hostile file cannot run the stack out.
#define TIKI_MAX_CASE_DEPTH 32

// Parser state kept outside the context. All temporary texts and records of a load come from this
// one arena, so freeing it ends every pointer a context still holds. Loads must therefore run one
// after another, and what is kept must be copied out before the release. The depth counter is
// shared by nested calls of TIKI_ParseCase and is back at 0 between files.
static struct {
    TempArena arena;
    int caseDepth;
} tp;

/* ------------------------------------------------------------- helpers */

// Bounded formatting: names and locations longer than their fields are cut.
static void TP_Format(char *out, size_t size, const char *fmt, ...) PRINTF_LIKE(3, 4);
static void TP_Format(char *out, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The result is ignored, so a cut is silent; the output is still terminated as long as size is
    // at least 1.
    vsnprintf(out, size, fmt, ap);
    va_end(ap);
}

void *TIKI_TempAlloc(size_t size) { return tp.arena.Alloc(size); }

void TIKI_FreeTempStorage(void) { tp.arena.FreeAll(); }

// The copy includes the terminator and lives until TIKI_FreeTempStorage; nobody frees it singly.
static char *TP_CopyString(const char *s) {
    size_t n = strlen(s) + 1;
    char *copy = static_cast<char *>(TIKI_TempAlloc(n));
    memcpy(copy, s, n);
    return copy;
}

// The tokenizer that read the last token (an include while one is open),
// for file names, lines and the path prefix.
static TikiScript *TP_Script(TikiLoadContext *c) {
    return TikiScript::currentScript ? TikiScript::currentScript : &c->tikiFile;
}

static const char *TP_File(TikiLoadContext *c) { return TP_Script(c)->Filename(); }
static int TP_Line(TikiLoadContext *c) { return TP_Script(c)->GetLineNumber(); }

static void TP_Location(TikiLoadContext *c, char *out, size_t size) {
    TP_Format(out, size, "%s, line: %d", TP_File(c), TP_Line(c));
}

// Passing qfalse keeps both calls on the current line, so this stops at its end and the next read
// with qtrue begins on a later line. With nothing left on the line it does nothing.
static void TP_SkipLine(TikiLoadContext *c) {
    while (c->tikiFile.TokenAvailable(qfalse)) c->tikiFile.GetToken(qfalse);
}

// Only the counts and the first characters of the texts are set here. The pointer tables and
// setupSurfaces stay unset, so entries at or above their counts must not be read.
TikiLoadContext::TikiLoadContext()
    : numanims(0), numserverinitcmds(0), numclientinitcmds(0), bIsCharacter(0), numSetupSurfaces(0) {
    path[0] = '\0';
    headmodels[0] = '\0';
    headskins[0] = '\0';
    // The message counts the byte after its last bit as used; a zero there
    // reads as the end of the data, never as one more operation.
    memset(modelData, 0, sizeof(modelData));
    // The message writes straight into the context's own array. A context copied elsewhere would
    // have a message still pointing at the old one.
    MSG_Init(&modelBuf, modelData, sizeof(modelData));
    MSG_Bitstream(&modelBuf);
}

/* --------------------------------------------------------------- tables */

static const struct {
    const char *name;
    // TIKI_SURF_SKIN3 is 3, the bits of skin1 and skin2 together, so the low two bits hold a
    // number from 0 to 3 and are not independent flags.
    int flag;
} tp_surfaceFlags[] = {
    {"skin1", TIKI_SURF_SKIN1},         {"skin2", TIKI_SURF_SKIN2},         {"skin3", TIKI_SURF_SKIN3},
    {"nodraw", TIKI_SURF_NODRAW},       {"crossfade", TIKI_SURF_CROSSFADE}, {"nodamage", TIKI_SURF_NODAMAGE},
    {"nomipmaps", TIKI_SURF_NOMIPMAPS}, {"nopicmip", TIKI_SURF_NOPICMIP},
};

// An unknown name is only reported and gives 0. TP_ParseSurface still writes the flags operation
// with that 0, so the stream keeps its opcode and operand in step.
int TIKI_SurfaceFlagForName(const char *name) {
    for (const auto &f : tp_surfaceFlags) {
        if (!Q_stricmp(f.name, name)) return f.flag;
    }
    Com_DPrintf("Unknown surface flag %s\n", name);
    return 0;
}

// Keywords other than the first frame map to negative numbers, -1 to -5, which cannot collide with
// a real frame. TIKI_FRAME_LAST is the lowest, so TIKI_ParseFrameCommands uses it as the bound: -5
// passes and -6 is refused. A new keyword below it would need that test moved.
static const struct {
    const char *name;
    int frame;
} tp_frameKeywords[] = {
    {"start", TIKI_FRAME_FIRST}, {"first", TIKI_FRAME_FIRST}, {"every", TIKI_FRAME_EVERY},
    {"exit", TIKI_FRAME_EXIT},   {"entry", TIKI_FRAME_ENTRY}, {"enter", TIKI_FRAME_ENTRY},
    {"end", TIKI_FRAME_END},     {"last", TIKI_FRAME_LAST},
};

// One word may set several bits, and the bits of all words on a line are combined. For example
// autosteps_run gives 0x10 | 0x08 | 0x04 = 0x1C, while autosteps_walk gives 0x14 and leaves the
// angles bit alone.
static const struct {
    const char *name;
    int flags;
} tp_animFlags[] = {
    {"deltadriven", TAF_DELTADRIVEN},
    {"default_angles", TAF_DEFAULT_ANGLES},
    {"notimecheck", TAF_NOTIMECHECK},
    {"dontrepeate", TAF_NOREPEAT},
    {"random", TAF_RANDOM},
    {"autosteps_run", TAF_NOTIMECHECK | TAF_DEFAULT_ANGLES | TAF_AUTOSTEPS_DOG},
    {"autosteps_walk", TAF_NOTIMECHECK | TAF_AUTOSTEPS_DOG},
    {"autosteps_dog", TAF_AUTOSTEPS_DOG},
};

/* ----------------------------------------------------------- head lists */

qboolean TIKI_ListHasLine(const char *list, const char *text) {
    // Looks for text as one whole line, case-sensitively. With the list "ab\nb\n" and the text
    // "b", the hit at index 1 is rejected because 'a' stands before it, and the hit at index 3 is
    // accepted because it has a newline on both sides.
    size_t n = strlen(text);
    // An empty text would match at every position, the terminator included, and the step to p + 1
    // would then leave the list.
    if (!n) return qfalse;
    // Every occurrence is looked at: the first may sit inside a longer line.
    for (const char *p = strstr(list, text); p; p = strstr(p + 1, text)) {
        // The start of the list is tested first so that p[-1] is never read before it. Reading
        // p[n] stays inside the list, since n matched characters are followed at least by the
        // terminator.
        if ((p == list || p[-1] == '\n') && p[n] == '\n') return qtrue;
    }
    return qfalse;
}

static void TP_AddToList(TikiLoadContext *c, char *list, const char *text) {
    if (!text[0] || TIKI_ListHasLine(list, text)) return;
    size_t used = strlen(list), n = strlen(text);
    // Room is needed for the text, its newline and the terminator. With 4000 bytes used, a text of
    // 94 characters gives 4095 and fits exactly; one of 95 gives 4096 and is dropped.
    if (used + n + 1 >= TIKI_MAX_LIST) {
        Com_DPrintf("TIKI_ParseCase: head list full in %s on line %d, '%s' dropped.\n", TP_File(c), TP_Line(c), text);
        return;
    }
    memcpy(list + used, text, n);
    // Each entry ends in a newline, the last one too; TIKI_ListHasLine relies on that to recognise
    // whole lines.
    list[used + n] = '\n';
    list[used + n + 1] = '\0';
}

/* -------------------------------------------------------- setup section */

static void TP_WriteText(TikiLoadContext *c, int op, const char *prefix, const char *text) {
    // Prefix and text are joined now, so the stream holds the finished name and a later path
    // command cannot change it. A joined name longer than this buffer is cut.
    char joined[TIKI_MAXPATH + TIKI_MAXTOKEN];
    snprintf(joined, sizeof(joined), "%s%s", prefix, text);
    MSG_WriteByte(&c->modelBuf, op);
    MSG_WriteString(&c->modelBuf, joined);
}

// The stream does not record how many floats follow, so count must be the number the replay reads
// for this opcode. A wrong count would shift every later operation.
static void TP_WriteFloats(TikiLoadContext *c, int op, int count) {
    MSG_WriteByte(&c->modelBuf, op);
    for (int i = 0; i < count; i++) MSG_WriteFloat(&c->modelBuf, c->tikiFile.GetFloat(qfalse));
}

// Counts a surface name among the file's distinct ones; false when it is
// one more than an instance can hold.
static bool TP_NoteSurface(TikiLoadContext *c, const char *name) {
    // Names are compared by their first 31 characters without regard to case, so two names that
    // differ only after that count as one surface.
    char shortName[32];
    Q_strncpyz(shortName, name, sizeof(shortName));
    for (int i = 0; i < c->numSetupSurfaces; i++) {
        if (!Q_stricmp(c->setupSurfaces[i], shortName)) return true;
    }
    // Tested after the search, so a name already noted is accepted even when the table is full.
    // The 25th distinct name is the first one refused.
    if (c->numSetupSurfaces >= TIKI_MAX_SETUP_SURFACES) return false;
    Q_strncpyz(c->setupSurfaces[c->numSetupSurfaces++], shortName, sizeof(c->setupSurfaces[0]));
    return true;
}

// Reads one surface line: a name, then any number of options. Each option becomes an operation of
// its own and carries no surface name, so its place after the surface operation is what ties it to
// that surface. Words that are not options are passed over, and the only failure is one surface
// too many.
static bool TP_ParseSurface(TikiLoadContext *c) {
    TikiScript &f = c->tikiFile;
    char name[TIKI_MAXTOKEN];
    Q_strncpyz(name, f.GetToken(qfalse), sizeof(name));
    if (!TP_NoteSurface(c, name)) {
        Com_Printf("^~^~^ TIKI_ParseSetup: more than %d surfaces in %s on line %d.\n", TIKI_MAX_SETUP_SURFACES,
                   TP_File(c), TP_Line(c));
        return false;
    }
    TP_WriteText(c, TIKI_SETUP_SURFACE, "", name);
    while (f.TokenAvailable(qfalse)) {
        const char *t = f.GetToken(qfalse);
        if (!Q_stricmp(t, "flags")) {
            int flag = TIKI_SurfaceFlagForName(f.GetToken(qfalse));
            MSG_WriteByte(&c->modelBuf, TIKI_SETUP_SURFACE_FLAGS);
            MSG_WriteLong(&c->modelBuf, flag);
        } else if (!Q_stricmp(t, "damage")) {
            TP_WriteFloats(c, TIKI_SETUP_SURFACE_DAMAGE, 1);
        } else if (!Q_stricmp(t, "shader")) {
            char shader[TIKI_MAXTOKEN];
            Q_strncpyz(shader, f.GetToken(qfalse), sizeof(shader));
            // A dot marks the shader as a file name, which gets the current path in front; a name
            // without one is written as it stands. With the path "models/a/", "b.tga" becomes
            // "models/a/b.tga" and "b" stays "b".
            TP_WriteText(c, TIKI_SETUP_SURFACE_SHADER, strchr(shader, '.') ? TP_Script(c)->Path() : "", shader);
        }
    }
    return true;
}

// Compiles one braced section into the stream. TIKI_ParseCase calls it again for the block of a
// case, so the two recurse into each other and append to the same message. A failure at any level
// travels back through all of them and fails the whole file.
qboolean TIKI_ParseSetup(TikiLoadContext *c) {
    TikiScript &f = c->tikiFile;
    f.GetToken(qtrue);  // the opening brace
    bool ok = true, closed = false;
    while (ok && !closed && f.TokenAvailable(qtrue)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        if (!Q_stricmp(t, "scale")) {
            TP_WriteFloats(c, TIKI_SETUP_SCALE, 1);
        } else if (!Q_stricmp(t, "lod_scale")) {
            MSG_WriteByte(&c->modelBuf, TIKI_SETUP_LOD_SCALE);
            // The value is stored divided by 5, so 5 in the text becomes 1.0 in the stream. That
            // is why this command does not go through TP_WriteFloats.
            MSG_WriteFloat(&c->modelBuf, f.GetFloat(qfalse) / 5.0f);
        } else if (!Q_stricmp(t, "lod_bias")) {
            TP_WriteFloats(c, TIKI_SETUP_LOD_BIAS, 1);
        } else if (!Q_stricmp(t, "skelmodel")) {
            char name[TIKI_MAXTOKEN];
            Q_strncpyz(name, f.GetToken(qfalse), sizeof(name));
            TP_WriteText(c, TIKI_SETUP_SKELMODEL, TP_Script(c)->Path(), name);
        } else if (!Q_stricmp(t, "path")) {
            char dir[TIKI_MAXTOKEN];
            Q_strncpyz(dir, f.GetToken(qfalse), sizeof(dir));
            // Writes nothing to the stream: it changes the prefix of the tokenizer being read, so
            // it affects only names that come after it.
            TP_Script(c)->SetPath(dir);
        } else if (!Q_stricmp(t, "orgin")) {
            TP_WriteFloats(c, TIKI_SETUP_ORIGIN, 3);
        } else if (!Q_stricmp(t, "lightoffset")) {
            TP_WriteFloats(c, TIKI_SETUP_LIGHTOFFSET, 3);
        } else if (!Q_stricmp(t, "radius")) {
            TP_WriteFloats(c, TIKI_SETUP_RADIUS, 1);
        } else if (!Q_stricmp(t, "surface")) {
            ok = TP_ParseSurface(c);
        } else if (!Q_stricmp(t, "ischaracter")) {
            // Kept in the context and not in the stream, so it holds for the definition as a
            // whole. Inside a case block it counts as well, because the parser does not evaluate
            // cases.
            c->bIsCharacter = 1;
        } else if (!Q_stricmp(t, "case")) {
            ok = TIKI_ParseCase(c);
        } else if (!strcmp(t, "}")) {
            closed = true;
        } else {
            Com_DPrintf("TIKI_ParseSetup: unknown setup command '%s' in '%s' on line %d, skipping line.\n", t,
                       TP_File(c), TP_Line(c));
            TP_SkipLine(c);
        }
    }
    // The mark stays set once a write has been dropped, so one test after the last command covers
    // the entire section and the case blocks within it.
    if (ok && c->modelBuf.overflowed) {
        Com_Printf("^~^~^ TIKI_ParseSetup: setup sections of %s do not fit in %d bytes.\n", c->path,
                   TIKI_SETUP_STREAM);
        ok = false;
    }
    return ok ? qtrue : qfalse;
}

// Compiles one or more "case key values" groups that share a block. The text "case a x y case b z
// { ... }" gives BEGIN, KEY a, VALUE x, VALUE y, KEY b, VALUE z, BLOCK, the operations of the
// block, END. Nothing is chosen here; every block is written out and the replay picks.
qboolean TIKI_ParseCase(TikiLoadContext *c) {
    TikiScript &f = c->tikiFile;
    // Tested before the counter rises, so 32 nested levels are accepted and the 33rd fails the
    // load.
    if (tp.caseDepth >= TIKI_MAX_CASE_DEPTH) {
        Com_Printf("^~^~^ TIKI_ParseCase: case blocks nested more than %d deep in %s on line %d.\n",
                   TIKI_MAX_CASE_DEPTH, TP_File(c), TP_Line(c));
        return qfalse;
    }
    // The destructor lowers the counter on every way out, the failing ones included. Otherwise a
    // failed file would leave it raised and the next file would start with less depth.
    struct Depth {
        Depth() { tp.caseDepth++; }
        ~Depth() { tp.caseDepth--; }
    } depth;

    char key[TIKI_MAXTOKEN];
    MSG_WriteByte(&c->modelBuf, TIKI_SETUP_CASE_BEGIN);
    Q_strncpyz(key, f.GetToken(qfalse), sizeof(key));
    TP_WriteText(c, TIKI_SETUP_CASE_KEY, "", key);
    while (f.TokenAvailable(qtrue)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        if (!Q_stricmp(t, "case")) {
            Q_strncpyz(key, f.GetToken(qfalse), sizeof(key));
            TP_WriteText(c, TIKI_SETUP_CASE_KEY, "", key);
        } else if (!strcmp(t, "{")) {
            MSG_WriteByte(&c->modelBuf, TIKI_SETUP_CASE_BLOCK);
            // TIKI_ParseSetup swallows an opening brace itself, so the one just read is given back
            // first.
            f.UnGetToken();
            if (!TIKI_ParseSetup(c)) return qfalse;
            // Written after the nested overflow test, so it is the enclosing setup section's own
            // test that catches this byte not fitting.
            MSG_WriteByte(&c->modelBuf, TIKI_SETUP_CASE_END);
            return qtrue;
        } else {
            TP_WriteText(c, TIKI_SETUP_CASE_VALUE, "", t);
            // The latest key decides where a value goes. The lists gather the values of all cases,
            // chosen or not, and TP_AddToList drops repeats.
            if (!Q_stricmp(key, "headmodel")) TP_AddToList(c, c->headmodels, t);
            if (!Q_stricmp(key, "headskin")) TP_AddToList(c, c->headskins, t);
        }
    }
    Com_DPrintf("TIKI_ParseSetup: unexpected end of file while parsing 'case' switch in %s on line %d.\n",
               TP_File(c), TP_Line(c));
    return qfalse;
}

/* --------------------------------------------------------- init section */

// Takes every token left on the line as arguments, at most max of them.
static char **TP_ReadArgs(TikiLoadContext *c, int max, int32_t *count, const char *caller) {
    TikiScript &f = c->tikiFile;
    // Sized for the larger of the two limits callers pass; max must not exceed
    // TIKI_MAX_FRAMECMD_ARGS.
    char *args[TIKI_MAX_FRAMECMD_ARGS];
    int n = 0;
    while (f.TokenAvailable(qfalse)) {
        const char *t = f.GetToken(qfalse);
        if (n >= max) {
            Com_DPrintf("%s: too many args in anim commands in %s.\n", caller, TP_File(c));
            // Surplus tokens are still read, otherwise the caller would take the rest of this line
            // for a new command.
            continue;
        }
        args[n++] = TP_CopyString(t);
    }
    *count = n;
    // At least one slot is requested even for a command without arguments, so the count and not
    // the pointer tells that the list is empty.
    char **list = static_cast<char **>(TIKI_TempAlloc(sizeof(char *) * (n ? n : 1)));
    memcpy(list, args, sizeof(char *) * n);
    return list;
}

void TIKI_ParseInitCommands(TikiLoadContext *c, dloadinitcmd_t **cmdlist, int maxcmds, int32_t *numcmds) {
    TikiScript &f = c->tikiFile;
    f.GetToken(qtrue);  // the opening brace
    while (f.TokenAvailable(qtrue)) {
        const char *t = f.GetToken(qtrue);
        if (!strcmp(t, "}")) return;
        if (*numcmds >= maxcmds) continue;  // a full list drops the rest of the block
        dloadinitcmd_t *cmd = static_cast<dloadinitcmd_t *>(TIKI_TempAlloc(sizeof(dloadinitcmd_t)));
        if (!cmd) {
            Com_DPrintf("TIKI_ParseInitCommands: could not allocate storage for dloadinitcmd_t in %s on line %d.\n",
                       TP_File(c), TP_Line(c));
            continue;
        }
        // The first word goes back so that it becomes argument 0. The line "cache a b" is stored
        // with three arguments.
        f.UnGetToken();
        cmd->args = TP_ReadArgs(c, TIKI_MAX_INITCMD_ARGS, &cmd->num_args,
                                "TIKI_ParseInitCommands");
        cmdlist[(*numcmds)++] = cmd;
    }
}

// Client and server blocks may come in any order and repeat. The counts live in the context, so
// later blocks and later init sections append, and the limit of 160 commands per list holds for
// the whole file.
void TIKI_ParseInit(TikiLoadContext *c) {
    TikiScript &f = c->tikiFile;
    f.GetToken(qtrue);  // the opening brace
    while (f.TokenAvailable(qtrue)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        if (!Q_stricmp(t, "client")) {
            TIKI_ParseInitCommands(c, c->loadclientinitcmds, TIKI_MAX_INITCMDS, &c->numclientinitcmds);
        } else if (!Q_stricmp(t, "server")) {
            TIKI_ParseInitCommands(c, c->loadserverinitcmds, TIKI_MAX_INITCMDS, &c->numserverinitcmds);
        } else if (!strcmp(t, "}")) {
            return;
        } else {
            Com_DPrintf("TIKI_ParseInit: unknown init command %s in %s on line %d, skipping line.\n", t, TP_File(c),
                       TP_Line(c));
            TP_SkipLine(c);
        }
    }
}

/* --------------------------------------------------- animations section */

void TIKI_ParseFrameCommands(TikiLoadContext *c, dloadframecmd_t **cmdlist, int maxcmds, int32_t *numcmds) {
    TikiScript &f = c->tikiFile;
    f.GetToken(qtrue);  // the opening brace
    // Frame of the last accepted command, carried from line to line for the parenthesised
    // commands.
    int frame = 0;
    bool inParens = false;
    while (f.TokenAvailable(qtrue)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        // Tested before the limit, so a full list still finds the end of its block.
        if (!strcmp(t, "}")) return;
        if (*numcmds >= maxcmds) {
            Com_DPrintf("TIKI_ParseFrameCommands: too many anim commands in %s starting on line %i.\n", TP_File(c),
                       TP_Line(c));
            TP_SkipLine(c);
            continue;
        }
        dloadframecmd_t *cmd = static_cast<dloadframecmd_t *>(TIKI_TempAlloc(sizeof(dloadframecmd_t)));
        if (!cmd) {
            Com_DPrintf("TIKI_ParseFrameCommands: could not allocate storage for dloadframecmd_t in %s on line %d.\n",
                       TP_File(c), TP_Line(c));
            TP_SkipLine(c);
            continue;
        }

        int number = frame;
        // Keywords are tried before the parentheses, so a line inside them that starts with "end"
        // still sets a frame of its own.
        bool keyword = false;
        for (const auto &k : tp_frameKeywords) {
            if (!Q_stricmp(k.name, t)) {
                number = k.frame;
                keyword = true;
                break;
            }
        }
        // A parenthesised command keeps the previous frame number and the
        // token it starts with.
        if (!keyword) {
            // Only the first token of a line opens or closes a group, and it stays an argument.
            // After "10 a", the lines "( b", "c" and ")" are stored as "(" "b", then "c", then
            // ")", all on frame 10; the line after them must name its frame again.
            if (!strcmp(t, "(")) {
                f.UnGetToken();
                inParens = true;
            } else if (!strcmp(t, ")")) {
                f.UnGetToken();
                inParens = false;
            } else if (inParens) {
                f.UnGetToken();
            } else {
                // The token is used up as the frame number and is not an argument. Text that does
                // not start with a number yields 0, the first frame.
                number = atoi(t);
            }
        }
        // A rejected number leaves the frame of the commands that follow.
        if (number < TIKI_FRAME_LAST) {
            Com_DPrintf("TIKI_ParseFrameCommands: illegal frame number %d on line %d in %s\n", number, TP_Line(c),
                       TP_File(c));
            TP_SkipLine(c);
            continue;
        }
        frame = number;
        cmd->frame_num = frame;
        TP_Location(c, cmd->location, sizeof(cmd->location));
        cmd->args = TP_ReadArgs(c, TIKI_MAX_FRAMECMD_ARGS, &cmd->num_args,
                                "TIKI_ParseFrameCommands");
        cmdlist[(*numcmds)++] = cmd;
    }
}

// Unlike the other section readers, this one expects its opening brace to have been read already;
// TP_ParseAnimEntry does so to find out whether there is a block at all.
void TIKI_ParseAnimationCommands(TikiLoadContext *c, TikiLoadAnim *anim) {
    TikiScript &f = c->tikiFile;
    while (f.TokenAvailable(qtrue)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        if (!Q_stricmp(t, "client")) {
            TIKI_ParseFrameCommands(c, anim->loadclientcmds, TIKI_MAX_CLIENT_FRAMECMDS, &anim->num_client_cmds);
        } else if (!Q_stricmp(t, "server")) {
            TIKI_ParseFrameCommands(c, anim->loadservercmds, TIKI_MAX_SERVER_FRAMECMDS, &anim->num_server_cmds);
        } else if (!strcmp(t, "}")) {
            return;
        } else {
            Com_DPrintf("TIKI_ParseAnimationCommands: unknown anim command '%s' in '%s' on line %d, skipping line.\n",
                       t, TP_File(c), TP_Line(c));
            TP_SkipLine(c);
        }
    }
}

// Everything left on the entry's line is taken as a flag, so the brace of a command block belongs
// on a later line.
void TIKI_ParseAnimFlags(TikiLoadContext *c, TikiLoadAnim *anim) {
    TikiScript &f = c->tikiFile;
    while (f.TokenAvailable(qfalse)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qfalse), sizeof(t));
        if (!Q_stricmp(t, "weight")) {
            anim->weight = f.GetFloat(qfalse);
            // Giving a weight also marks the animation as random, without the word "random" on the
            // line.
            anim->flags |= TAF_RANDOM;
            continue;
        }
        if (!Q_stricmp(t, "crossblend")) {
            anim->blendtime = f.GetFloat(qfalse);
            continue;
        }
        bool known = false;
        for (const auto &k : tp_animFlags) {
            if (!Q_stricmp(k.name, t)) {
                anim->flags |= k.flags;
                known = true;
                break;
            }
        }
        if (!known) Com_DPrintf("Unknown Animation flag %s for anim '%s' in %s\n", t, anim->alias, TP_File(c));
    }
}

// Skips tokens up to the brace that closes one already read.
static void TP_SkipBraced(TikiLoadContext *c) {
    TikiScript &f = c->tikiFile;
    // Starts at 1 for the brace the caller has read. Inner blocks raise it, so their closing
    // braces do not end the skip early.
    int depth = 1;
    while (depth > 0 && f.TokenAvailable(qtrue)) {
        const char *t = f.GetToken(qtrue);
        if (!strcmp(t, "{")) depth++;
        if (!strcmp(t, "}")) depth--;
    }
}

// Called with the alias already read: drops the rest of its line, then the command block if one
// follows. Any other token is given back, since it is the next alias or the brace closing the
// section.
void TIKI_SkipAnimEntry(TikiLoadContext *c) {
    TikiScript &f = c->tikiFile;
    TP_SkipLine(c);
    if (!f.TokenAvailable(qtrue)) return;
    if (!strcmp(f.GetToken(qtrue), "{"))
        TP_SkipBraced(c);
    else
        f.UnGetToken();
}

static void TP_ParseAnimEntry(TikiLoadContext *c, const char *alias) {
    TikiScript &f = c->tikiFile;
    if (c->numanims >= TIKI_MAX_ANIMS) {
        Com_DPrintf("TIKI_ParseAnimations: Too many animations in '%s'.\n", TP_File(c));
        return;
    }
    TikiLoadAnim *anim = static_cast<TikiLoadAnim *>(TIKI_TempAlloc(sizeof(TikiLoadAnim)));
    // An alias of 47 characters is the longest accepted, which with its terminator fills the 48
    // bytes of TikiAnimEntry's alias field.
    if (!anim || strlen(alias) >= TIKI_MAX_ALIAS) {
        if (!anim)
            Com_DPrintf("TIKI_ParseAnimations: Could not allocate storage for anim alias name %s in %s.\n", alias,
                       TP_File(c));
        else
            Com_DPrintf("TIKI_ParseAnimations: Anim alias name %s is too long in %s.\n", alias, TP_File(c));
        TIKI_SkipAnimEntry(c);
        return;
    }
    // The command counts must start at 0, as the frame-command parser appends at them; flags are
    // combined into the zeroed field.
    memset(anim, 0, sizeof(*anim));
    anim->alias = TP_CopyString(alias);
    const char *file = f.GetToken(qfalse);
    TP_Format(anim->name, sizeof(anim->name), "%s%s", TP_Script(c)->Path(), file);
    TP_Location(c, anim->location, sizeof(anim->location));
    // Defaults come before the flags are read, so that a weight or crossblend on the line replaces
    // them.
    anim->weight = 1.0f;
    anim->blendtime = 0.2f;
    TIKI_ParseAnimFlags(c, anim);
    // The entry is recorded before its block is looked for, so an animation without commands
    // counts too.
    c->loadanims[c->numanims++] = anim;

    if (f.TokenAvailable(qtrue)) {
        if (!strcmp(f.GetToken(qtrue), "{"))
            TIKI_ParseAnimationCommands(c, anim);
        else
            f.UnGetToken();
    }
}

// Without a mapname variable the name is "utils", and only filters that are a prefix of it or of
// the server names then select.
static const char *TP_MapName(void) {
    cvar_t *mapname = Cvar_FindVar("mapname");
    return mapname ? mapname->string : "utils";
}

// A filter token selects when it is a prefix of the map's name or of one of
// the two server names every includes block answers to.
static bool TP_FilterMatches(const char *token) {
    // The token must be the shorter side: "m1" selects on the map "m1l2", while "m1l2a" does not.
    // An empty token is refused because comparing zero characters would match every map. Case
    // matters here.
    size_t n = strlen(token);
    if (!n) return false;
    return !strncmp(token, TP_MapName(), n) || !strncmp(token, "ironcrestserver", n) ||
           !strncmp(token, "gallowbridgeserver", n);
}

// Entries up to the closing brace. A "$mapspec" line of map-name prefixes
// opens a nested block whose entries count only on a map it names; once
// one such block has matched, later ones are entered too. Blocks nested
// deeper than case blocks may be are passed over whole.
static void TP_ParseAnimEntries(TikiLoadContext *c, bool *mapspecMatched, int depth) {
    TikiScript &f = c->tikiFile;
    while (f.TokenAvailable(qtrue)) {
        char t[TIKI_MAXTOKEN];
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        if (!strcmp(t, "}")) return;
        if (!t[0]) continue;
        if (!Q_stricmp(t, "$mapspec")) {
            bool selected = *mapspecMatched, opened = false;
            while (f.TokenAvailable(qtrue)) {
                const char *filter = f.GetToken(qtrue);
                if (!strcmp(filter, "{")) {
                    opened = true;
                    break;
                }
                // The remaining filters are still read after a match, because the loop has to
                // reach the opening brace.
                if (TP_FilterMatches(filter)) selected = true;
            }
            if (!opened) return;
            if (selected && depth < TIKI_MAX_CASE_DEPTH) {
                *mapspecMatched = true;
                // The nested call returns after the closing brace of its block, so this loop goes
                // on with the entry behind it.
                TP_ParseAnimEntries(c, mapspecMatched, depth + 1);
            } else {
                TP_SkipBraced(c);
            }
            continue;
        }
        TP_ParseAnimEntry(c, t);
    }
}

void TIKI_ParseAnimations(TikiLoadContext *c) {
    c->tikiFile.GetToken(qtrue);  // the opening brace
    // Passed by pointer through all nested blocks, so a match deep inside also opens later blocks
    // further out. It starts afresh with each animations section.
    bool mapspecMatched = false;
    TP_ParseAnimEntries(c, &mapspecMatched, 0);
}

/* -------------------------------------------------------- includes */

qboolean TIKI_ParseIncludes(TikiLoadContext *c) {
    // On 1 the block is left open right after its brace, and TIKI_ParseFile reads the sections
    // inside as its own until it meets the closing brace. On 0 the block has already been passed
    // over.
    TikiScript &f = c->tikiFile;
    bool selected = false;
    while (f.TokenAvailable(qtrue)) {
        const char *t = f.GetToken(qtrue);
        if (!strcmp(t, "{")) break;
        if (TP_FilterMatches(t)) selected = true;
    }
    if (selected) return qtrue;

    // The includes brace itself is already read and not counted, so a closing line met at depth 0
    // is the one that ends the block.
    int depth = 0;
    while (f.TokenAvailable(qtrue)) {
        const char *line = f.GetLine(qtrue);
        if (strchr(line, '{')) {
            depth++;
        } else if (strchr(line, '}')) {
            if (depth == 0) break;
            depth--;
        }
    }
    return qfalse;
}

/* ------------------------------------------------------------ the file */

qboolean TIKI_ParseFile(TikiLoadContext *c, const char *path) {
    TikiScript &f = c->tikiFile;
    Q_strncpyz(c->path, path, sizeof(c->path));
    if (!f.LoadFile(path, qfalse)) return qfalse;
    // Makes the file's own tokenizer current, so messages and path prefixes refer to it until an
    // include takes over.
    TikiScript::currentScript = &f;

    char t[TIKI_MAXTOKEN];
    Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
    // The header word must match exactly, while section names below are compared without regard to
    // case.
    if (strcmp(t, "TIKI")) {
        Com_DPrintf("TIKI_LoadTIKIfile: def file %s has wrong header (%s should be TIKI)\n", c->path, t);
        return qfalse;
    }

    // True while a selected includes block is open. Its sections go through this same loop and not
    // a nested call, so the flag is what makes a lone closing brace legal.
    bool inIncludes = false;
    while (f.TokenAvailable(qtrue)) {
        Q_strncpyz(t, f.GetToken(qtrue), sizeof(t));
        if (!t[0]) continue;
        if (!Q_stricmp(t, "setup")) {
            // Among the sections only setup can fail the file; the others report what they cannot
            // use and parsing goes on.
            if (!TIKI_ParseSetup(c)) return qfalse;
        } else if (!Q_stricmp(t, "init")) {
            TIKI_ParseInit(c);
        } else if (!Q_stricmp(t, "animations")) {
            TIKI_ParseAnimations(c);
        } else if (!Q_stricmp(t, "includes")) {
            if (!inIncludes)
                inIncludes = TIKI_ParseIncludes(c);
            else
                Com_DPrintf("TIKI_LoadTIKIfile: Nested Includes section in %s on line %d, the animations will be fubar\n",
                           TP_File(c), TP_Line(c));
        } else if (!strcmp(t, "}") && inIncludes) {
            inIncludes = false;
        } else {
            Com_DPrintf("TIKI_LoadTIKIfile: unknown section %s in %s online %d, skipping line.\n", t, TP_File(c),
                       TP_Line(c));
            TP_SkipLine(c);
        }
    }

    if (inIncludes) Com_DPrintf("TIKI_LoadTIKIfile: Include section in %s did not terminate\n", c->path);
    // Reached after all sections, so a file whose animations all sat in unselected blocks also
    // fails.
    if (!c->numanims) {
        Com_DPrintf("TIKI_LoadTIKIfile: No valid animations found in %s.\n", c->path);
        return qfalse;
    }
    return qtrue;
}

static void TP_Tick(char stage, const char *path) {
    char text[TIKI_MAXPATH + 2];
    snprintf(text, sizeof(text), "%c%s", stage, path);
    Com_LoadResource(text);
}

dtikianim_t *TIKI_LoadTIKIfile(const char *path) {
    // The context is large; the arena goes whatever way the load ends.
    std::unique_ptr<TikiLoadContext> context(new TikiLoadContext);
    // Declared after the context and so destroyed before it, while the tokenizer it closes still
    // exists. It runs on every return below, including a failed parse.
    struct Release {
        TikiLoadContext *c;
        ~Release() {
            c->tikiFile.Close();
            TIKI_FreeTempStorage();
        }
    } release{context.get()};

    if (!TIKI_ParseFile(context.get(), path)) return nullptr;

    TP_Tick('a', path);
    // The size is worked out first because the definition is one block. TIKI_InitTiki must copy
    // all it keeps, since the arena and context are gone once this function returns.
    dtikianim_t *tiki = TIKI_InitTiki(context.get(), TIKI_DefinitionSize(context.get()));
    if (!tiki) return nullptr;
    TP_Tick('b', path);
    TP_Tick('c', path);

    vec3_t diagonal;
    VectorSubtract(tiki->maxs, tiki->mins, diagonal);
    // Bounds with a diagonal over 100000 are replaced by a cube 8 units wide around the origin.
    // From mins of 0, maxs of 60000 on each axis give about 103923 and are replaced; 50000 gives
    // about 86603 and stays.
    if (VectorLength(diagonal) > 100000.0f) {
        VectorSet(tiki->mins, -4, -4, -4);
        VectorSet(tiki->maxs, 4, 4, 4);
    }
    TP_Tick('d', path);
    return tiki;
}
