// Game-module loading. The game module and the client-game module are ELF
// shared objects that keep their Windows file names; each is looked for under
// the base, home and CD paths, first in the game directory named by fs_game
// and then in the base game directory, and found through its one export.
//
// The two loaders are one routine driven by a small record per module, so
// their paths, messages and failures cannot drift apart.
//
// A game directory holding ".." or a path separator would load a module from
// outside the install; such a directory is refused and only the base game
// directory is searched.
#include "core/sys.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"

typedef void *(*moduleEntry_t)(void *import);

typedef struct {
    const char *fileName;
    const char *entryName;
    const char *prefix;     // names the loader in its messages
    const char *unloader;   // named in the load-twice error
    const char *unloadBanner;
    void *library;
} moduleKind_t;

static struct {
    moduleKind_t game;
    moduleKind_t cgame;
} mods = {
    {"gamex86_64.dll", "GetGameAPI", "Sys_GetGameAPI", "Sys_UnloadGame", "------ Unloading Game ------\n", nullptr},
    {"cgamex86_64.dll", "GetCGameAPI", "Sys_GetCGameAPI", "Sys_UnloadCGame", "------ Unloading ClientGame ------\n",
     nullptr},
};

/* ------------------------------------------------------------- helpers */

static bool Sys_IsSafeGameDir(const char *dir) {
    return !strstr(dir, "..") && !strchr(dir, '/') && !strchr(dir, '\\');
}

// Tries one path; true when the library loaded.
static bool Sys_TryModulePath(moduleKind_t *kind, const char *base, const char *dir) {
    char path[MAX_OSPATH];
    Q_strncpyz(path, FS_BuildOSPath(base, dir, kind->fileName), sizeof(path));
    kind->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (kind->library) {
        Com_Printf("%s(%s): succeeded ...\n", kind->prefix, path);
        return true;
    }
    // dlopen keeps no error number; the file's own state gives one: missing
    // or unreadable, else present but not a loadable module.
    const char *why = dlerror();
    int code = access(path, R_OK) == 0 ? ENOEXEC : errno;
    Com_Printf("%s(%s) failed: \"%d\"\n", kind->prefix, path, code);
    if (why) Com_DPrintf("%s\n", why);
    return false;
}

static void Sys_UnloadModule(moduleKind_t *kind) {
    Com_Printf("%s", kind->unloadBanner);
    if (kind->library) dlclose(kind->library);
    kind->library = nullptr;
}

static void *Sys_LoadModule(moduleKind_t *kind, void *import) {
    if (kind->library) Com_Error(ERR_FATAL, "%s without calling %s", kind->prefix, kind->unloader);

    char homePath[MAX_OSPATH], basePath[MAX_OSPATH], cdPath[MAX_OSPATH], gameDir[MAX_OSPATH];
    Cvar_VariableStringBuffer("fs_homepath", homePath, sizeof(homePath));
    Cvar_VariableStringBuffer("fs_basepath", basePath, sizeof(basePath));
    Cvar_VariableStringBuffer("fs_cdpath", cdPath, sizeof(cdPath));
    Cvar_VariableStringBuffer("fs_game", gameDir, sizeof(gameDir));

    // An empty fs_game stands for the file system's current game directory.
    const char *effectiveDir = gameDir[0] ? gameDir : FS_GetCurrentGameDir();
    bool gameDirUsable = effectiveDir && Sys_IsSafeGameDir(effectiveDir);
    if (!gameDirUsable)
        Com_Printf("%s: refusing game directory \"%s\"\n", kind->prefix, effectiveDir ? effectiveDir : "");

    const char *bases[3] = {basePath, homePath, cdPath};
    const char *dirs[2] = {gameDir, BASEGAME};
    bool loaded = false;
    for (int d = 0; d < 2 && !loaded; d++) {
        if (d == 0 && !gameDirUsable) continue;
        for (int b = 0; b < 3 && !loaded; b++) {
            if (!bases[b][0]) continue;  // no such path: no attempt (never the root folder)
            loaded = Sys_TryModulePath(kind, bases[b], dirs[d]);
        }
    }
    if (!loaded) Com_Error(ERR_FATAL, "Couldn't load game");

    moduleEntry_t entry = (moduleEntry_t)dlsym(kind->library, kind->entryName);
    if (!entry) {
        Sys_UnloadModule(kind);
        return nullptr;
    }
    return entry(import);
}

/* -------------------------------------------------------- public calls */

struct game_export_s *Sys_GetGameAPI(struct game_import_s *import) {
    return (struct game_export_s *)Sys_LoadModule(&mods.game, import);
}

void Sys_UnloadGame(void) { Sys_UnloadModule(&mods.game); }

struct clientGameExport_s *Sys_GetCGameAPI(struct clientGameImport_s *import) {
    return (struct clientGameExport_s *)Sys_LoadModule(&mods.cgame, import);
}

void Sys_UnloadCGame(void) { Sys_UnloadModule(&mods.cgame); }
