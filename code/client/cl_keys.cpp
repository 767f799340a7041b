// Key bindings: three sets of commands by key name (normal, alt and ctrl),
// the console commands that edit and list them, and the lines the written
// configuration carries for the normal set.
//
// Keys are named as typed, folded to lower case, so "bind K" and "bind k"
// are one binding. Key numbers and the keys' own state come with the input
// handling; until then no binding is reached by a key press.
#include <cctype>
#include <map>
#include <string>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"

/* --------------------------------------------------------------- state */

enum { BIND_NORMAL, BIND_ALT, BIND_CTRL, NUM_BIND_SETS };

static struct {
    std::map<std::string, std::string> binds[NUM_BIND_SETS];
} keys;

/* ----------------------------------------------------------- commands */

static const char *BindCommandName(int set) {
    static const char *names[NUM_BIND_SETS] = {"bind", "altbind", "ctrlbind"};
    return names[set];
}

static std::string KeyName(const char *typed) {
    std::string key = typed;
    for (auto &c : key) c = (char)tolower((unsigned char)c);
    return key;
}

static void Key_Bind(int set) {
    if (Cmd_Argc() < 2) {
        Com_Printf("%s <key> [command] : attach a command to a key\n", BindCommandName(set));
        return;
    }
    std::string key = KeyName(Cmd_Argv(1));
    if (Cmd_Argc() == 2) {
        auto it = keys.binds[set].find(key);
        if (it != keys.binds[set].end())
            Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), it->second.c_str());
        else
            Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
        return;
    }
    keys.binds[set][key] = Cmd_ArgsFrom(2);
}

static void Key_Unbind(int set) {
    if (Cmd_Argc() != 2) {
        Com_Printf("un%s <key> : remove commands from a key\n", BindCommandName(set));
        return;
    }
    keys.binds[set].erase(KeyName(Cmd_Argv(1)));
}

static void Key_List(int set) {
    for (const auto &b : keys.binds[set]) Com_Printf("%s \"%s\"\n", b.first.c_str(), b.second.c_str());
}

static void Key_Bind_f(void) { Key_Bind(BIND_NORMAL); }
static void Key_AltBind_f(void) { Key_Bind(BIND_ALT); }
static void Key_CtrlBind_f(void) { Key_Bind(BIND_CTRL); }
static void Key_Unbind_f(void) { Key_Unbind(BIND_NORMAL); }
static void Key_AltUnbind_f(void) { Key_Unbind(BIND_ALT); }
static void Key_CtrlUnbind_f(void) { Key_Unbind(BIND_CTRL); }
static void Key_Unbindall_f(void) {
    for (auto &set : keys.binds) set.clear();
}
static void Key_Bindlist_f(void) { Key_List(BIND_NORMAL); }
static void Key_AltBindlist_f(void) { Key_List(BIND_ALT); }
static void Key_CtrlBindlist_f(void) { Key_List(BIND_CTRL); }

/* ------------------------------------------------------- public calls */

void Key_Init(void) {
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

void Key_WriteBindings(fileHandle_t f) {
    FS_Printf(f, "unbindall\n");
    for (const auto &b : keys.binds[BIND_NORMAL])
        if (!b.second.empty()) FS_Printf(f, "bind %s \"%s\"\n", b.first.c_str(), b.second.c_str());
}

/* ------------------------------------------------------------- catchers */

int Key_GetCatcher(void) { return cls.keyCatchers; }
