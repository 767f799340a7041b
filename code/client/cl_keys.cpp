// Keys: the one numbering of keys, their names for the console, the
// configuration file and the modules, the three binding sets (normal, alt
// and ctrl) with the commands that edit them, and the routing of each key
// event to the client-game module, the console, the UI or the bound
// commands.
//
// The sets are plain arrays indexed by key number, so a key event finds its
// binding without a search; bindings are zone copies that live as long as
// the process.
#include <cstdio>
#include <cstring>

#include "client/cl_local.h"
#include "client/ui/ui_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/zone.h"
#include "public/keycodes.h"

/* --------------------------------------------------------------- state */

enum { BIND_NORMAL, BIND_ALT, BIND_CTRL, NUM_BIND_SETS };

// Keys run from 0 to K_LAST_KEY inclusive, hence the extra one. MAX_BIND_TEXT leaves out the
// terminator, so buffers add 1.
enum { KEY_COUNT = K_LAST_KEY + 1, MAX_BIND_TEXT = 1023 };

// One key in one set. In the normal set down is the key's real state; in the alt and ctrl sets it
// notes that the press came with the modifier held, so the release can find the same binding. A
// null binding was never set, an empty one was unbound, and both count as unbound.
typedef struct {
    int down;
    int repeats;  // normal set only
    char *binding;
} keyState_t;

static struct {
    keyState_t sets[NUM_BIND_SETS][KEY_COUNT];
    // Counts the keys held, not press events: auto-repeat does not raise it.
    int anykeydown;
    int altSwitch;
    int ctrlSwitch;
    cvar_t *altBindings;  // looked up once: every key event reads it
} keys;

typedef struct {
    const char *name;
    int keynum;
} keyName_t;

// A lookup by number takes the first row, so the left modifiers print as
// LALT, LCTRL and LSHIFT.
static const keyName_t keyNames[] = {
    {"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE}, {"SPACE", K_SPACE},
    {"BACKSPACE", K_BACKSPACE}, {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW},
    {"LEFTARROW", K_LEFTARROW}, {"RIGHTARROW", K_RIGHTARROW}, {"LALT", K_ALT}, {"ALT", K_ALT},
    {"LCTRL", K_CTRL}, {"CTRL", K_CTRL}, {"LSHIFT", K_SHIFT}, {"SHIFT", K_SHIFT}, {"RALT", K_RALT},
    {"RCTRL", K_RCTRL}, {"RSHIFT", K_RSHIFT}, {"COMMAND", K_COMMAND}, {"CAPSLOCK", K_CAPSLOCK},
    {"F1", K_F1}, {"F2", K_F2}, {"F3", K_F3}, {"F4", K_F4}, {"F5", K_F5}, {"F6", K_F6},
    {"F7", K_F7}, {"F8", K_F8}, {"F9", K_F9}, {"F10", K_F10}, {"F11", K_F11}, {"F12", K_F12},
    {"F13", K_F13}, {"F14", K_F14}, {"F15", K_F15}, {"INS", K_INS}, {"DEL", K_DEL},
    {"PGDN", K_PGDN}, {"PGUP", K_PGUP}, {"HOME", K_HOME}, {"END", K_END},
    {"MOUSE1", K_MOUSE1}, {"MOUSE2", K_MOUSE2}, {"MOUSE3", K_MOUSE3}, {"MOUSE4", K_MOUSE4},
    {"MOUSE5", K_MOUSE5}, {"MWHEELUP", K_MWHEELUP}, {"MWHEELDOWN", K_MWHEELDOWN},
    {"JOY1", K_JOY1 + 0}, {"JOY2", K_JOY1 + 1}, {"JOY3", K_JOY1 + 2}, {"JOY4", K_JOY1 + 3},
    {"JOY5", K_JOY1 + 4}, {"JOY6", K_JOY1 + 5}, {"JOY7", K_JOY1 + 6}, {"JOY8", K_JOY1 + 7},
    {"JOY9", K_JOY1 + 8}, {"JOY10", K_JOY1 + 9}, {"JOY11", K_JOY1 + 10}, {"JOY12", K_JOY1 + 11},
    {"JOY13", K_JOY1 + 12}, {"JOY14", K_JOY1 + 13}, {"JOY15", K_JOY1 + 14}, {"JOY16", K_JOY1 + 15},
    {"JOY17", K_JOY1 + 16}, {"JOY18", K_JOY1 + 17}, {"JOY19", K_JOY1 + 18}, {"JOY20", K_JOY1 + 19},
    {"JOY21", K_JOY1 + 20}, {"JOY22", K_JOY1 + 21}, {"JOY23", K_JOY1 + 22}, {"JOY24", K_JOY1 + 23},
    {"JOY25", K_JOY1 + 24}, {"JOY26", K_JOY1 + 25}, {"JOY27", K_JOY1 + 26}, {"JOY28", K_JOY1 + 27},
    {"JOY29", K_JOY1 + 28}, {"JOY30", K_JOY1 + 29}, {"JOY31", K_JOY1 + 30}, {"JOY32", K_JOY1 + 31},
    {"AUX1", K_AUX1 + 0}, {"AUX2", K_AUX1 + 1}, {"AUX3", K_AUX1 + 2}, {"AUX4", K_AUX1 + 3},
    {"AUX5", K_AUX1 + 4}, {"AUX6", K_AUX1 + 5}, {"AUX7", K_AUX1 + 6}, {"AUX8", K_AUX1 + 7},
    {"AUX9", K_AUX1 + 8}, {"AUX10", K_AUX1 + 9}, {"AUX11", K_AUX1 + 10}, {"AUX12", K_AUX1 + 11},
    {"AUX13", K_AUX1 + 12}, {"AUX14", K_AUX1 + 13}, {"AUX15", K_AUX1 + 14}, {"AUX16", K_AUX1 + 15},
    {"KP_HOME", K_KP_HOME}, {"KP_UPARROW", K_KP_UPARROW}, {"KP_PGUP", K_KP_PGUP},
    {"KP_LEFTARROW", K_KP_LEFTARROW}, {"KP_5", K_KP_5}, {"KP_RIGHTARROW", K_KP_RIGHTARROW},
    {"KP_END", K_KP_END}, {"KP_DOWNARROW", K_KP_DOWNARROW}, {"KP_PGDN", K_KP_PGDN},
    {"KP_ENTER", K_KP_ENTER}, {"KP_INS", K_KP_INS}, {"KP_DEL", K_KP_DEL}, {"KP_SLASH", K_KP_SLASH},
    {"KP_MINUS", K_KP_MINUS}, {"KP_PLUS", K_KP_PLUS}, {"KP_NUMLOCK", K_KP_NUMLOCK},
    {"KP_STAR", K_KP_STAR}, {"KP_EQUALS", K_KP_EQUALS}, {"PAUSE", K_PAUSE},
    {"SEMICOLON", K_SEMICOLON}, {"LWINKEY", K_LWINKEY}, {"RWINKEY", K_RWINKEY},
    {"MENUKEY", K_MENUKEY},
};

// A row added to or taken from the table must change this number too.
static_assert(sizeof(keyNames) / sizeof(keyNames[0]) == 119, "one row per key name");

/* -------------------------------------------------------------- names */

static const char *TableName(int keynum) {
    for (const keyName_t &kn : keyNames)
        if (kn.keynum == keynum) return kn.name;
    return nullptr;
}

// Keys the table covers: the control range, the blank, the double quote,
// the semicolon and everything from DEL up. The rest print as themselves.
static bool NamedRange(int keynum) {
    return (keynum >= 0 && keynum <= 32) || keynum == 34 || keynum == 59 || (keynum >= 127 && keynum <= K_LAST_KEY);
}

// Reads the lower-case hex digits that Key_KeynumToConsoleString writes.
static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Takes a single character as itself, a four-character hex form such as "0x7e" (7 * 16 + 14 =
// 126), or a table name in any letter case. Empty, null and unknown names give -1.
int Key_StringToKeynum(const char *str) {
    if (!str || !str[0]) return -1;
    if (!str[1]) return (unsigned char)str[0];
    if (strlen(str) == 4 && str[0] == '0' && str[1] == 'x') return HexDigit(str[2]) * 16 + HexDigit(str[3]);
    for (const keyName_t &kn : keyNames)
        if (!Q_stricmp(str, kn.name)) return kn.keynum;
    return -1;
}

const char *Key_KeynumToString(int keynum) {
    // One shared buffer for single characters: the next call overwrites it, so a caller that keeps
    // the name must copy it.
    static char single[2];
    if (keynum == -1) return "Not Bound";
    if (keynum < 0 || keynum > K_LAST_KEY) return "Out of Range";
    if (NamedRange(keynum)) {
        const char *name = TableName(keynum);
        return name ? name : "Unknown Key";
    }
    single[0] = (char)keynum;
    single[1] = 0;
    return single;
}

// Like Key_KeynumToString, but a key in the named range without a table row prints as hex, so the
// text can be given back to the bind command: key 1 prints as "0x01", which Key_StringToKeynum
// reads as 1.
const char *Key_KeynumToConsoleString(int keynum) {
    static char hex[5];
    if (keynum == -1) return "<KEY NOT FOUND>";
    if (keynum < 0 || keynum > K_LAST_KEY) return "<OUT OF RANGE>";
    if (NamedRange(keynum) && !TableName(keynum)) {
        snprintf(hex, sizeof(hex), "0x%02x", keynum);
        return hex;
    }
    return Key_KeynumToString(keynum);
}

/* ----------------------------------------------------------- bindings */

static void SetBinding(int set, int keynum, const char *text) {
    if (keynum < 0 || keynum > K_LAST_KEY) return;
    keyState_t &k = keys.sets[set][keynum];
    // The old text is freed before the new one is copied, so text must not point into the binding
    // being replaced.
    if (k.binding) Z_Free(k.binding);
    k.binding = CopyString(text);
    // Bindings are saved with the archived cvars, so a change here has to mark the configuration
    // as modified.
    cvar_modifiedFlags |= CVAR_ARCHIVE;
}

void Key_SetBinding(int keynum, const char *text) { SetBinding(BIND_NORMAL, keynum, text); }
void Key_SetAltBinding(int keynum, const char *text) { SetBinding(BIND_ALT, keynum, text); }
void Key_SetCtrlBinding(int keynum, const char *text) { SetBinding(BIND_CTRL, keynum, text); }

// Never returns null: an invalid key and an unbound one both give the empty string.
const char *Key_GetBinding(int keynum) {
    if (keynum < 0 || keynum > K_LAST_KEY) return "";
    const char *b = keys.sets[BIND_NORMAL][keynum].binding;
    return b ? b : "";
}

void Key_GetKeysForCommand(const char *command, int *key1, int *key2) {
    *key1 = -1;
    *key2 = -1;
    // Finds the two lowest-numbered keys whose whole binding equals the command, ignoring case;
    // "+forward;say hi" does not match "+forward". A missing key stays -1.
    for (int i = 0; i < KEY_COUNT; i++) {
        const char *b = keys.sets[BIND_NORMAL][i].binding;
        if (!b || Q_stricmp(b, command)) continue;
        if (*key1 == -1) {
            *key1 = i;
        } else {
            *key2 = i;
            return;
        }
    }
}

// Considers only keys held at the moment, so it names the key that is running the command and not
// merely one bound to it.
const char *Key_GetKeyNameForCommand(const char *command) {
    for (int i = 0; i < KEY_COUNT; i++) {
        const keyState_t &k = keys.sets[BIND_NORMAL][i];
        if (k.down && k.binding && !Q_stricmp(k.binding, command)) return Key_KeynumToConsoleString(i);
    }
    return "Unknown Command";
}

qboolean Key_IsDown(int keynum) {
    if (keynum < 0 || keynum > K_LAST_KEY) return qfalse;
    return keys.sets[BIND_NORMAL][keynum].down ? qtrue : qfalse;
}

qboolean Key_AnyDown(void) { return keys.anykeydown ? qtrue : qfalse; }

int Key_GetCatcher(void) { return cls.keyCatchers; }

/* ----------------------------------------------------------- commands */

static const char *const bindNames[NUM_BIND_SETS] = {"bind", "altbind", "ctrlbind"};

// Serves all three bind commands: with a key alone it prints the binding, with more it sets it.
static void Key_Bind(int set) {
    if (Cmd_Argc() < 2) {
        Com_Printf("%s <key> [command] : attach a command to a key\n", bindNames[set]);
        return;
    }
    int keynum = Key_StringToKeynum(Cmd_Argv(1));
    if (keynum < 0 || keynum > K_LAST_KEY) {
        Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    if (Cmd_Argc() == 2) {
        const char *b = keys.sets[set][keynum].binding;
        if (b && b[0])
            Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), b);
        else
            Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
        return;
    }
    char text[MAX_BIND_TEXT + 1];
    text[0] = 0;
    // Joins the remaining arguments with single spaces, so an unquoted command of several words
    // works, though runs of blanks between words shrink to one.
    for (int i = 2; i < Cmd_Argc(); i++) {
        if (i > 2) Q_strcat(text, sizeof(text), " ");
        Q_strcat(text, sizeof(text), Cmd_Argv(i));
    }
    SetBinding(set, keynum, text);
}

static void Key_Unbind(int set) {
    if (Cmd_Argc() != 2) {
        Com_Printf("un%s <key> : remove commands from a key\n", bindNames[set]);
        return;
    }
    int keynum = Key_StringToKeynum(Cmd_Argv(1));
    if (keynum < 0 || keynum > K_LAST_KEY) {
        Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
        return;
    }
    // Stores an empty string where null would also mean unbound; the readers treat the two alike.
    SetBinding(set, keynum, "");
}

static void Key_List(int set) {
    for (int i = 0; i < KEY_COUNT; i++) {
        const char *b = keys.sets[set][i].binding;
        if (b && b[0]) Com_Printf("%s \"%s\"\n", Key_KeynumToConsoleString(i), b);
    }
}

static void Key_Bind_f(void) { Key_Bind(BIND_NORMAL); }
static void Key_AltBind_f(void) { Key_Bind(BIND_ALT); }
static void Key_CtrlBind_f(void) { Key_Bind(BIND_CTRL); }
static void Key_Unbind_f(void) { Key_Unbind(BIND_NORMAL); }
static void Key_AltUnbind_f(void) { Key_Unbind(BIND_ALT); }
static void Key_CtrlUnbind_f(void) { Key_Unbind(BIND_CTRL); }
// Clears the normal set alone and skips keys that were never bound. Alt and ctrl bindings stay.
static void Key_Unbindall_f(void) {
    for (int i = 0; i < KEY_COUNT; i++)
        if (keys.sets[BIND_NORMAL][i].binding) SetBinding(BIND_NORMAL, i, "");
}
static void Key_Bindlist_f(void) { Key_List(BIND_NORMAL); }
static void Key_AltBindlist_f(void) { Key_List(BIND_ALT); }
static void Key_CtrlBindlist_f(void) { Key_List(BIND_CTRL); }

void Key_Init(void) {
    keys.altBindings = Cvar_Get("cl_altbindings", "0", CVAR_ARCHIVE);
    Cmd_AddCommand("bind", Key_Bind_f);
    Cmd_AddCommand("unbind", Key_Unbind_f);
    Cmd_AddCommand("altbind", Key_AltBind_f);
    Cmd_AddCommand("unaltbind", Key_AltUnbind_f);
    Cmd_AddCommand("ctrlbind", Key_CtrlBind_f);
    Cmd_AddCommand("unctrlbind", Key_CtrlUnbind_f);
    Cmd_AddCommand("unbindall", Key_Unbindall_f);
    Cmd_AddCommand("bindlist", Key_Bindlist_f);
    Cmd_AddCommand("altbindlist", Key_AltBindlist_f);
    Cmd_AddCommand("ctrlbindlist", Key_CtrlBindlist_f);
}

/* ------------------------------------------------------ configuration */

// A double quote or a line break would end the quoted binding early and
// let the rest run as commands at the next start, so they are left out.
void Key_WriteBindings(fileHandle_t f) {
    // Written first so that running the file drops whatever was bound before it; otherwise a key
    // the player had unbound would get its earlier binding back. Only the normal set is written.
    FS_Printf(f, "unbindall\n");
    for (int i = 0; i < KEY_COUNT; i++) {
        const char *b = keys.sets[BIND_NORMAL][i].binding;
        if (!b || !b[0]) continue;
        char text[MAX_BIND_TEXT + 1];
        size_t len = 0;
        bool dropped = false;
        // Stops at MAX_BIND_TEXT kept characters, which leaves room for the terminator; characters
        // left out do not count toward it.
        for (const char *s = b; *s && len < MAX_BIND_TEXT; s++) {
            if (*s == '"' || *s == '\n' || *s == '\r') {
                dropped = true;
                continue;
            }
            text[len++] = *s;
        }
        text[len] = 0;
        if (dropped)
            Com_Printf("^3WARNING: binding of key \"%s\" holds a double quote or a line break, written without them\n",
                       Key_KeynumToConsoleString(i));
        FS_Printf(f, "bind %s \"%s\"\n", Key_KeynumToConsoleString(i), text);
    }
}

/* --------------------------------------------------------- key events */

static bool IsAltKey(int key) { return key == K_ALT || key == K_RALT; }
static bool IsCtrlKey(int key) { return key == K_CTRL || key == K_RCTRL; }

// Walks a binding's ';'-separated commands, skipping blanks and empty ones;
// each is handed over as a piece of the binding, not a copy.
template <typename Each>
static void ForEachCommand(const char *binding, Each each) {
    // For " +zoom ; echo zoom" this hands over "+zoom" and then "echo zoom". A piece is never
    // empty, which lets the callers look at its first character, and it is not terminated, so they
    // must go by len.
    const char *s = binding;
    while (*s) {
        while (*s == ' ' || *s == ';') s++;
        if (!*s) break;
        const char *start = s;
        while (*s && *s != ';') s++;
        size_t len = (size_t)(s - start);
        while (len && start[len - 1] == ' ') len--;
        // Keeps a single line well under the size of keyLines_t, so AddLine always has room after
        // a flush.
        if (len > MAX_BIND_TEXT) len = MAX_BIND_TEXT;
        each(start, len);
    }
}

// The lines one key event queues, gathered and queued together. Keys are
// pressed often and their lines are short, so they are put together by
// hand: formatting them was most of a key event's cost.
typedef struct {
    char text[4096];
    size_t len;
} keyLines_t;

static void FlushLines(keyLines_t *lines) {
    // Setting len back to 0 is what allows the static buffers of PressBinding and ReleaseBinding
    // to be used again for the next key.
    if (!lines->len) return;
    lines->text[lines->len] = 0;
    Cbuf_AddText(lines->text);
    lines->len = 0;
}

static char *AppendInt(char *out, int value) {
    char digits[12];
    int n = 0;
    // Negating as unsigned also works for the lowest int, whose positive value does not fit in an
    // int.
    unsigned v = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    do {
        // The digits come out last first, so they are copied backwards below: 120 is gathered as
        // 0, 2, 1. No terminator is written; the caller goes on from the returned pointer.
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    if (value < 0) *out++ = '-';
    while (n) *out++ = digits[--n];
    return out;
}

// One line: the command with its first character replaced by sign (when
// sign is not 0), then " key time" when withKey is set.
static void AddLine(keyLines_t *lines, char sign, const char *command, size_t len, bool withKey, int key,
                    unsigned time) {
    // The 32 spare bytes cover two blanks, two numbers of up to 11 characters, the line break and
    // the terminator, 26 in all.
    if (lines->len + len + 32 >= sizeof(lines->text)) FlushLines(lines);
    char *out = lines->text + lines->len;
    if (sign) {
        *out++ = sign;
        // Skips the '+' that the sign replaces, so "+zoom" becomes "-zoom".
        command++;
        len--;
    }
    memcpy(out, command, len);
    out += len;
    if (withKey) {
        *out++ = ' ';
        out = AppendInt(out, key);
        *out++ = ' ';
        out = AppendInt(out, (int)time);
    }
    *out++ = '\n';
    lines->len = (size_t)(out - lines->text);
}

static void PressBinding(const char *binding, int key, unsigned time) {
    // A binding that does not start with '+' goes to the command buffer whole, without key or
    // time.
    if (binding[0] != '+') {
        Cbuf_AddText(binding);
        Cbuf_AddText("\n");
        return;
    }
    static keyLines_t lines;
    // Each '+' command gets the key and the time, the others go as they are: "+zoom;echo zoom" on
    // key 100 at 5000 queues "+zoom 100 5000" and "echo zoom". IN_KeyDown needs the key to tell
    // two keys on one button apart.
    ForEachCommand(binding, [&](const char *command, size_t len) {
        AddLine(&lines, 0, command, len, command[0] == '+', key, time);
    });
    FlushLines(&lines);
}

// The commands after a '+' command run again on release, so a binding like
// "+zoom;echo zoom" can report both edges.
static void ReleaseBinding(const char *binding, int key, unsigned time) {
    if (!binding || !binding[0]) return;
    static keyLines_t lines;
    // Commands before the first '+' are not run again, so a binding without any '+' does nothing
    // on release.
    bool afterPlus = false;
    ForEachCommand(binding, [&](const char *command, size_t len) {
        if (command[0] == '+') {
            AddLine(&lines, '-', command, len, true, key, time);
            afterPlus = true;
        } else if (afterPlus) {
            AddLine(&lines, 0, command, len, false, key, time);
        }
    });
    FlushLines(&lines);
}

// Releases the alt or ctrl binding if the press was marked for it, even when the modifier has
// since been let go. The normal binding is always released too, as a marked press falls back to it
// when the alt and ctrl bindings are empty; a '-' for a key the button never saw is ignored by
// IN_KeyUp.
static void KeyRelease(int key, unsigned time) {
    keyState_t &alt = keys.sets[BIND_ALT][key];
    keyState_t &ctrl = keys.sets[BIND_CTRL][key];
    if (alt.down) {
        alt.down = 0;
        ReleaseBinding(alt.binding, key, time);
    }
    if (ctrl.down) {
        ctrl.down = 0;
        ReleaseBinding(ctrl.binding, key, time);
    }
    ReleaseBinding(keys.sets[BIND_NORMAL][key].binding, key, time);
}

static void EscapeKey(void) {
    UI_MenuUp();
    UI_DeactivateFloats();
    if (cls.state == CA_CINEMATIC) {
        SCR_StopCinematic();
        return;
    }
    UI_MenuEscape("main");
}

static void ConsoleKey(qboolean down) {
    if (!down) return;
    if (Cvar_VariableIntegerValue("ui_console")) {
        UI_ToggleConsole();
    } else if (cls.state == CA_ACTIVE && Cvar_VariableIntegerValue("cg_gametype")) {
        UI_ToggleDMConsole(300);
    }
}

// Routes one key event, and the order matters: the key's state is updated first, then the
// client-game module may take the event, then come the console keys and the fullscreen switch.
// Releases go to the bindings before the UI is asked, and only a press that nobody took reaches
// PressBinding.
void CL_KeyEvent(int key, qboolean down, unsigned time) {
    if (key < 0 || key > K_LAST_KEY) return;

    keyState_t &k = keys.sets[BIND_NORMAL][key];
    k.down = down;
    if (down) {
        // Auto-repeat sends further presses without a release; only the first one raises the count
        // of held keys.
        if (++k.repeats == 1) keys.anykeydown++;
    } else {
        k.repeats = 0;
        // A release can arrive for a key no longer counted, for instance after Key_ClearStates has
        // reset everything, so the count stops at 0.
        if (--keys.anykeydown < 0) keys.anykeydown = 0;
    }

    if (keys.altBindings && keys.altBindings->integer) {
        if (IsAltKey(key)) keys.altSwitch = down;
        if (IsCtrlKey(key)) keys.ctrlSwitch = down;
    }

    bool console = key == '`' || key == '~';
    if (cls.state > CA_DISCONNECTED && cls.cgameStarted && !cls.keyCatchers && CL_CGameKeyEvent(key, down, time)) {
        // Escape and the console keys go on even when the module took them, so it cannot lock the
        // player out of the menu or the console.
        if (key != K_ESCAPE && !console) return;
    }
    if (console) {
        ConsoleKey(down);
        return;
    }

    if (down) {
        // Marks the press as made with the modifier. KeyRelease goes by this mark and not by the
        // modifier's state at release time. The modifiers themselves are left out.
        if (keys.altSwitch && !IsAltKey(key)) keys.sets[BIND_ALT][key].down = 1;
        if (keys.ctrlSwitch && !IsCtrlKey(key)) keys.sets[BIND_CTRL][key].down = 1;
    }

    if (key == K_ENTER && down && keys.sets[BIND_NORMAL][K_ALT].down) {
        // Releases every held key, Alt among them, before the mode changes. This calls CL_KeyEvent
        // again, but with releases only, so it cannot come back to this branch.
        Key_ClearStates();
        Cvar_SetValue("r_fullscreen", Cvar_VariableIntegerValue("r_fullscreen") ? 0 : 1);
        return;
    }

    if (key >= K_MOUSE1 && key <= K_MOUSE5) {
        // MOUSE1 is bit 0 and MOUSE3 is bit 2, value 4; CL_GetMousePosition reports the mask to
        // the UI.
        int bit = 1 << (key - K_MOUSE1);
        if (down)
            cl.mouseButtons |= bit;
        else
            cl.mouseButtons &= ~bit;
    }

    if (!IN_UIMouseMode() && key >= K_MOUSE4 && key <= K_JOY1) return;

    // During a demo or a cinematic, a press of one of these keys acts as Escape unless something
    // has caught the keyboard.
    if (down && (key < 128 || key == K_MOUSE4) && (clc.demoplaying || cls.state == CA_CINEMATIC) && !cls.keyCatchers) {
        Cvar_Set("nextdemo", "");
        EscapeKey();
        return;
    }

    if (!down) {
        // Comes before the UI check on purpose: a key pressed in the game and let go after a menu
        // opened must still run its '-' command, or the button would stay held.
        KeyRelease(key, time);
        return;
    }

    if (key == K_ESCAPE) {
        EscapeKey();
        return;
    }

    if ((cls.keyCatchers & KEYCATCH_UI) || UI_BindActive()) {
        UI_KeyEvent(key, time);
        return;
    }
    if (cls.loadState & 4) return;
    if (cls.state == CA_DISCONNECTED) return;

    const keyState_t &alt = keys.sets[BIND_ALT][key];
    const keyState_t &ctrl = keys.sets[BIND_CTRL][key];
    const char *binding = nullptr;
    // Alt wins over ctrl, and ctrl over normal. A set counts only if the press was marked for it
    // and its binding is not empty, so a key without an alt binding keeps its normal one while Alt
    // is held.
    if (alt.binding && alt.binding[0] && alt.down)
        binding = alt.binding;
    else if (ctrl.binding && ctrl.binding[0] && ctrl.down)
        binding = ctrl.binding;
    else if (k.binding && k.binding[0])
        binding = k.binding;
    if (!binding) {
        if (key >= 200) Com_Printf("%s is unbound, use controls menu to set.\n", Key_KeynumToConsoleString(key));
        return;
    }
    PressBinding(binding, key, time);
}

void CL_CharEvent(int character) {
    // The console keys are dropped here because CL_KeyEvent already acts on them; otherwise
    // opening the console would also type the character.
    if (character == '`' || character == '~' || character == 127) return;
    if ((cls.keyCatchers & KEYCATCH_UI) && !(cls.keyCatchers & KEYCATCH_CONSOLE)) UI_CharEvent(character);
}

void Key_ClearStates(void) {
    // Sends real releases so the bound '-' commands run and no button stays held. Their time is 0,
    // which IN_KeyUp counts as half a frame.
    for (int i = 0; i < KEY_COUNT; i++)
        if (keys.sets[BIND_NORMAL][i].down) CL_KeyEvent(i, qfalse, 0);
    // Clears whatever the releases left, repeats included, so that the next press of any key
    // counts as a first one.
    for (keyState_t &k : keys.sets[BIND_NORMAL]) {
        k.down = 0;
        k.repeats = 0;
    }
    keys.anykeydown = 0;
}
