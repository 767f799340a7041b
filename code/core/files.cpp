// The search path: game directories and the pk3 archives found in them, in
// the order files are looked up, built at start-up and on every restart.
//
// Each pk3's central directory is read once, into one block holding the
// entries, their names and a hash table on their paths, so a lookup costs
// one hash and a short chain walk whatever the archive holds; an entry is
// opened straight from its stored central-directory position. Directories
// and pk3s are read from the base path only; writes go to the home path
// (fs_handles.cpp).
#include <cstring>

#include "core/checksum.h"
#include "core/cmd.h"
#include "core/fs_local.h"
#include "core/random.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"

#define DEMO_EXTENSION ".dm_8"
#define NUM_BASE_PAKS 9

fsSearchState fs;

// Checksums of the released base archives pak0 to pak8 of the base game.
// None has been released yet, so every base archive found is reported.
static const uint32_t fs_basePakChecksums[NUM_BASE_PAKS] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
static const uint32_t fs_demoPak0Checksum = 0;

/* ------------------------------------------------------ names and hashes */

int FS_HashPath(const char *name, int hashSize) {
    uint32_t h = 0;  // summed unsigned, read as the signed 32-bit sum
    for (int i = 0; name[i] && name[i] != '.'; i++) {
        signed char c = (signed char)name[i];
        if (c >= 'A' && c <= 'Z') c = (signed char)(c + ('a' - 'A'));
        if (c == '\\') c = '/';
        h += (uint32_t)((int32_t)c * (119 + i));
    }
    int32_t s = (int32_t)h;
    s = s ^ (s >> 10) ^ (s >> 20);
    return s & (hashSize - 1);
}

static inline int FS_FoldChar(int c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c == '\\' || c == ':') c = '/';
    return c;
}

int FS_FilenameCompare(const char *s1, const char *s2) {
    for (;; s1++, s2++) {
        int c1 = FS_FoldChar((signed char)*s1), c2 = FS_FoldChar((signed char)*s2);
        if (c1 != c2) return 1;
        if (!c1) return 0;
    }
}

int FS_PathCompare(const char *s1, const char *s2) {
    for (;; s1++, s2++) {
        int c1 = FS_FoldChar((signed char)*s1), c2 = FS_FoldChar((signed char)*s2);
        if (c1 < c2) return -1;
        if (c1 > c2) return 1;
        if (!c1) return 0;
    }
}

static bool FS_HasEnding(const char *name, const char *ending) {
    size_t n = strlen(name), e = strlen(ending);
    return n >= e && !Q_stricmp(name + n - e, ending);
}

/* --------------------------------------------------------- pk3 archives */

// Reads the current entry's name into buf (MAX_ZPATH bytes), always
// terminated; false for a failing entry or a name too long to keep.
static bool FS_ReadEntryInfo(unzFile zf, unz_file_info *info, char *buf) {
    if (unzGetCurrentFileInfo(zf, info, buf, MAX_ZPATH, nullptr, 0, nullptr, 0) != UNZ_OK) {
        info->size_filename = 0;
        return false;
    }
    if (info->size_filename >= MAX_ZPATH) return false;
    buf[info->size_filename] = 0;
    return true;
}

// Whether an entry's stored data can hold the length it claims: stored data
// holds itself, deflated data at most 1,032 bytes per byte (a 258-byte copy
// in two bits). A false claim would make a whole-file read allocate it.
static bool FS_EntryClaimPossible(const unz_file_info *info) {
    uint64_t claimed = info->uncompressed_size, stored = info->compressed_size;
    if (info->compression_method == 0) return claimed <= stored;
    if (info->compression_method == Z_DEFLATED) return claimed <= stored * 1032u;
    return true;  // any other method fails to open anyway
}

pack_t *FS_LoadZipFile(const char *zipfile, const char *basename) {
    unzFile uf = FS_OpenArchive(zipfile);
    unz_global_info gi;
    if (!uf) return nullptr;
    if (unzGetGlobalInfo(uf, &gi) != UNZ_OK) {
        unzClose(uf);
        return nullptr;
    }

    // First walk: count the entries that read and measure their names. The
    // second walk stores no more than this measured, so an archive whose
    // directory reads differently the second time cannot overrun the block.
    char name[MAX_ZPATH];
    unz_file_info info;
    int numEntries = 0;
    size_t namesLen = 0;
    int err = unzGoToFirstFile(uf);
    while (err == UNZ_OK) {
        if (unzGetCurrentFileInfo(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        numEntries++;
        if (info.size_filename < MAX_ZPATH) namesLen += info.size_filename + 1;
        err = unzGoToNextFile(uf);
    }

    fileInPack_t *buildBuffer =
        (fileInPack_t *)Z_Malloc(numEntries * sizeof(fileInPack_t) + namesLen + 1);
    char *namePtr = (char *)(buildBuffer + numEntries);
    char *nameEnd = namePtr + namesLen;
    int32_t *fs_headerLongs = (int32_t *)Z_Malloc((numEntries + 1) * sizeof(int32_t));
    fs_headerLongs[0] = LittleLong(fs.checksumFeed);
    int numCrcs = 1;

    int hashSize = 1;
    while (hashSize <= numEntries && hashSize < MAX_PAK_HASH) hashSize <<= 1;

    pack_t *pack = (pack_t *)Z_Malloc(sizeof(pack_t) + hashSize * sizeof(fileInPack_t *));
    pack->hashSize = hashSize;
    pack->hashTable = (fileInPack_t **)(pack + 1);
    Q_strncpyz(pack->pakFilename, zipfile, sizeof(pack->pakFilename));
    Q_strncpyz(pack->pakBasename, basename, sizeof(pack->pakBasename));
    size_t bl = strlen(pack->pakBasename);
    if (bl > 4 && !Q_stricmp(pack->pakBasename + bl - 4, ".pk3")) pack->pakBasename[bl - 4] = 0;
    pack->handle = uf;
    pack->buildBuffer = buildBuffer;

    int stored = 0;
    err = unzGoToFirstFile(uf);
    for (int i = 0; i < numEntries && err == UNZ_OK; i++, err = unzGoToNextFile(uf)) {
        bool named = FS_ReadEntryInfo(uf, &info, name);
        if (!named && info.size_filename < MAX_ZPATH) break;  // the entry no longer reads
        if (info.uncompressed_size > 0) fs_headerLongs[numCrcs++] = LittleLong((int32_t)info.crc);
        if (!named) continue;  // a name too long to look up is not stored
        if (info.uncompressed_size > 0x7fffffff) continue;  // no int length can describe it
        if (!FS_EntryClaimPossible(&info)) {
            Com_Printf("WARNING: %s in %s claims %lu bytes from %lu stored, not loaded\n", name, zipfile,
                       (unsigned long)info.uncompressed_size, (unsigned long)info.compressed_size);
            continue;
        }
        size_t len = strlen(name) + 1;
        if ((size_t)(nameEnd - namePtr) < len) break;
        Q_strlwr(name);
        memcpy(namePtr, name, len);
        fileInPack_t *e = &buildBuffer[stored++];
        e->name = namePtr;
        namePtr += len;
        e->pos = (uint32_t)unzGetOffset(uf);
        e->len = (int32_t)info.uncompressed_size;
        int hash = FS_HashPath(e->name, hashSize);
        e->next = pack->hashTable[hash];
        pack->hashTable[hash] = e;
    }
    pack->numfiles = stored;
    fs.packFiles += stored;

    pack->checksum = Com_BlockChecksum(fs_headerLongs + 1, 4 * (numCrcs - 1));
    pack->pure_checksum = Com_BlockChecksum(fs_headerLongs, 4 * numCrcs);
    pack->checksum = LittleLong(pack->checksum);
    pack->pure_checksum = LittleLong(pack->pure_checksum);
    Z_Free(fs_headerLongs);
    return pack;
}

static void FS_FreePack(pack_t *pack) {
    unzClose(pack->handle);
    Z_Free(pack->buildBuffer);
    Z_Free(pack);
}

/* ------------------------------------------------------ the search path */

void FS_AddGameDirectory(const char *path, const char *dir) {
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        if (sp->dir && !Q_stricmp(sp->dir->path, path) && !Q_stricmp(sp->dir->gamedir, dir)) return;
    }
    Q_strncpyz(fs.gamedir, dir, sizeof(fs.gamedir));

    char pakdir[MAX_OSPATH];
    Q_strncpyz(pakdir, FS_BuildOSPath(path, dir, ""), sizeof(pakdir));
    size_t pl = strlen(pakdir);
    if (pl && pakdir[pl - 1] == '/') pakdir[pl - 1] = 0;

    int numfiles = 0;
    char **pakfiles = Sys_ListFiles(pakdir, ".pk3", nullptr, &numfiles, qfalse);
    FS_SortNames(pakfiles, numfiles);
    for (int i = 0; i < numfiles; i++) {
        pack_t *pak = FS_LoadZipFile(FS_BuildOSPath(path, dir, pakfiles[i]), pakfiles[i]);
        if (!pak) continue;
        Q_strncpyz(pak->pakGamename, dir, sizeof(pak->pakGamename));
        searchpath_t *sp = (searchpath_t *)Z_Malloc(sizeof(searchpath_t));
        sp->pack = pak;
        sp->next = fs.searchpaths;
        fs.searchpaths = sp;
    }
    Sys_FreeFileList(pakfiles);

    searchpath_t *sp = (searchpath_t *)Z_Malloc(sizeof(searchpath_t));
    sp->dir = (directory_t *)Z_Malloc(sizeof(directory_t));
    Q_strncpyz(sp->dir->path, path, sizeof(sp->dir->path));
    Q_strncpyz(sp->dir->gamedir, dir, sizeof(sp->dir->gamedir));
    sp->next = fs.searchpaths;
    fs.searchpaths = sp;
}

qboolean FS_IsUp(void) { return fs.searchpaths != nullptr; }
qboolean FS_Initialized(void) { return FS_IsUp(); }
const char *FS_GetCurrentGameDir(void) { return fs.gamedir; }
const char *FS_GameCvarValue(void) { return fs.gamedirvar ? fs.gamedirvar->string : ""; }

void FS_ClearPakReferences(int flags) {
    if (!flags) flags = -1;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next)
        if (sp->pack) sp->pack->referenced &= ~flags;
}

// A game directory named from outside (command line, server) must be one
// directory under the base path, never a way out of it.
static bool FS_ValidGameDir(const char *dir) {
    return !strstr(dir, "..") && !strchr(dir, '/') && !strchr(dir, '\\') && !strchr(dir, ':') &&
           strcmp(dir, ".");
}

/* ------------------------------------------------------------ start-up */

// A game folder under the base path, then the same folder under a home path
// of its own, which the search meets first: what the programs wrote there
// (settings, demos, screenshots) is read back and wins over the shipped data.
static void FS_AddGameDirectories(const char *dir) {
    FS_AddGameDirectory(fs.basepath->string, dir);
    if (fs.homepath->string[0] && strcmp(fs.homepath->string, fs.basepath->string))
        FS_AddGameDirectory(fs.homepath->string, dir);
}

void FS_Startup(const char *gameName) {
    if (!fs.quiet) Com_Printf("----- FS_Startup -----\n");

    fs.debug = Cvar_Get("fs_debug", "0", 0);
    fs.copyfiles = Cvar_Get("fs_copyfiles", "0", CVAR_INIT);
    fs.basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVAR_INIT);
    const char *homePath = Sys_DefaultHomePath();
    if (!homePath || !homePath[0]) homePath = fs.basepath->string;
    fs.homepath = Cvar_Get("fs_homepath", homePath, CVAR_INIT | CVAR_ROM);
    fs.gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);
    fs.restrict_ = Cvar_Get("fs_restrict", "", CVAR_INIT);

    FS_AddGameDirectories(gameName);
    const char *game = fs.gamedirvar->string;
    if (game[0] && !Q_stricmp(gameName, BASEGAME) && Q_stricmp(game, gameName)) {
        if (FS_ValidGameDir(game))
            FS_AddGameDirectories(game);
        else
            Com_Printf("WARNING: refusing game directory \"%s\"\n", game);
    }

    fs.mapdir = Cvar_Get("mapdir", "", 0);
    fs.filedir = Cvar_Get("fs_filedir", FS_BuildOSPath(fs.basepath->string, fs.gamedir, "/maps/"), 0);
    FS_AddPathCommands();

    Sys_Mkdir(fs.homepath->string);
    if (!fs.quiet) FS_PrintSearchPath();

    fs.gamedirvar->modified = qfalse;
    if (!fs.quiet) {
        Com_Printf("----------------------\n");
        Com_Printf("%d files in pk3 files\n", fs.packFiles);
    }
}

void FS_InitFilesystem(void) {
    Com_ApplyStartupSets("fs_basepath");
    Com_ApplyStartupSets("fs_game");
    Com_ApplyStartupSets("fs_copyfiles");
    Com_ApplyStartupSets("fs_restrict");
    Com_ApplyStartupSets("fs_homepath");

    FS_Startup(BASEGAME);

    if (!fs.quiet && FS_ReadFile("default.cfg", nullptr) <= 0)
        Com_Error(ERR_FATAL,
                  "ERROR: Couldn't load default.cfg\n\n*********************************************\n");

    Q_strncpyz(fs.lastValidBase, fs.basepath->string, sizeof(fs.lastValidBase));
    Q_strncpyz(fs.lastValidGame, fs.gamedirvar->string, sizeof(fs.lastValidGame));
}

void FS_InitFilesystemQuiet(void) {
    fs.quiet = qtrue;
    FS_InitFilesystem();
}

/* ------------------------------------------------------------ shutdown */

void FS_Shutdown(qboolean) {
    FS_CloseHandlesForShutdown();
    searchpath_t *next;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = next) {
        next = sp->next;
        if (sp->pack) FS_FreePack(sp->pack);
        if (sp->dir) Z_Free(sp->dir);
        Z_Free(sp);
    }
    fs.searchpaths = nullptr;
    fs.packFiles = 0;
    Sys_ForgetFolderNames();
    FS_RemovePathCommands();
}

/* ------------------------------------------------------------ restarts */

static void FS_CheckBasePaks(void) {
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        pack_t *pak = sp->pack;
        if (!pak) continue;
        const char *b = pak->pakBasename;
        if (Q_stricmpn(b, "pak", 3) || b[3] < '0' || b[3] > '8' || b[4]) continue;
        int n = b[3] - '0';
        uint32_t sum = (uint32_t)pak->checksum;
        if (!Q_stricmp(pak->pakGamename, "demoz7")) {
            if (n == 0 && sum == fs_demoPak0Checksum)
                Com_Printf("\n\n**************************************************\n"
                           "WARNING: It looks like you're using pak0.pk3\n"
                           "from the demo. This may work fine, but it is not\n"
                           "guaranteed or supported.\n"
                           "**************************************************\n\n\n");
            continue;
        }
        if (Q_stricmp(pak->pakGamename, BASEGAME) || sum == fs_basePakChecksums[n]) continue;
        if (n == 0)
            Com_Printf("\n\n**************************************************\n"
                       "WARNING: pak0.pk3 is present but its checksum (%u)\n"
                       "is not correct. Please re-copy pak0.pk3 from your\n"
                       "legitimate Z7 CDROM.\n"
                       "**************************************************\n\n\n",
                       sum);
        else
            Com_Printf("\n\n**************************************************\n"
                       "WARNING: pak%d.pk3 is present but its checksum (%u)\n"
                       "is not correct. Please re-install the point release\n"
                       "**************************************************\n\n\n",
                       n, sum);
    }
}

void FS_Restart(int checksumFeed) {
    FS_Shutdown(qfalse);
    fs.checksumFeed = checksumFeed;
    FS_ClearPakReferences(0);
    FS_Startup(BASEGAME);
    FS_CheckBasePaks();

    if (FS_ReadFile("default.cfg", nullptr) <= 0) {
        if (!fs.lastValidBase[0]) Com_Error(ERR_FATAL, "Couldn't load default.cfg");
        // Go back to the last configuration that worked, then drop the frame.
        FS_PureServerSetLoadedPaks("", "");
        Cvar_Set2("fs_basepath", fs.lastValidBase, qtrue);
        Cvar_Set2("fs_game", fs.lastValidGame, qtrue);
        fs.lastValidBase[0] = 0;
        fs.lastValidGame[0] = 0;
        FS_Restart(checksumFeed);
        Com_Error(ERR_DROP, "Invalid game folder\n");
    }

    // A new game directory brings its own configuration: run the file that
    // start-up ran, from the new directory.
    if (Q_stricmp(fs.gamedirvar->string, fs.lastValidGame) && !Com_SafeModeRequested()) {
        const char *config = Com_ConfigName();
        if (config && config[0]) Cbuf_AddText(va("exec configs/%s\n", config));
    }

    Q_strncpyz(fs.lastValidBase, fs.basepath->string, sizeof(fs.lastValidBase));
    Q_strncpyz(fs.lastValidGame, fs.gamedirvar->string, sizeof(fs.lastValidGame));
}

qboolean FS_ConditionalRestart(int checksumFeed) {
    if (fs.gamedirvar->modified || checksumFeed != fs.checksumFeed) {
        FS_Restart(checksumFeed);
        return qtrue;
    }
    return qfalse;
}

/* -------------------------------------------------------------- lookup */

// Reference bits a read of name sets on its pk3.
static void FS_MarkReference(pack_t *pak, const char *name) {
    if (!(pak->referenced & FS_GENERAL_REF)) {
        static const char *const untracked[] = {".cfg", ".dat", ".ssv", ".sav", ".tga"};
        // The endings are matched without regard to case, the names held
        // inside the path with it, as peers computing the same bits do.
        bool track = !strstr(name, "levelshots");
        for (const char *ending : untracked)
            if (FS_HasEnding(name, ending)) track = false;
        if (track) pak->referenced |= FS_GENERAL_REF;
    }
    if (strstr(name, "zagame.zvm")) pak->referenced |= FS_GAME_REF;
    if (strstr(name, "cgame.zvm")) pak->referenced |= FS_CGAME_REF;
    if (strstr(name, "ui.zvm")) pak->referenced |= FS_UI_REF;
}

// Loose files a pure server still lets a client read from directories.
static bool FS_AllowedLooseFile(const char *name) {
    return FS_HasEnding(name, ".cfg") || FS_HasEnding(name, ".menu") || FS_HasEnding(name, ".game") ||
           FS_HasEnding(name, DEMO_EXTENSION) || FS_HasEnding(name, ".dat");
}

int FS_FOpenFileRead(const char *filename, fileHandle_t *file, qboolean uniqueFILE, qboolean quiet) {
    if (!fs.searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
    if (!file) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'file' parameter passed\n");
    if (!filename) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");

    if (filename[0] == '/' || filename[0] == '\\') filename++;
    if (strstr(filename, "..") || strstr(filename, "::")) {
        *file = 0;
        return -1;
    }

    *file = FS_HandleForFile();
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        if (pack_t *pak = sp->pack) {
            if (!FS_PakAllowed(pak)) continue;
            for (fileInPack_t *e = pak->hashTable[FS_HashPath(filename, pak->hashSize)]; e; e = e->next) {
                if (FS_FilenameCompare(e->name, filename)) continue;
                FS_MarkReference(pak, filename);
                if (!FS_OpenPakEntry(*file, pak, e, uniqueFILE, filename)) break;  // unreadable entry: look on
                if (fs.debug && fs.debug->integer)
                    Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", filename, pak->pakFilename);
                return e->len;
            }
        } else if (directory_t *dir = sp->dir) {
            bool allowed = FS_AllowedLooseFile(filename);
            if (FS_PureListActive() && !allowed) continue;
            const char *netpath = FS_BuildOSPath(dir->path, dir->gamedir, "");
            size_t prefixLen = strlen(netpath);
            netpath = FS_BuildOSPath(dir->path, dir->gamedir, filename);
            if (!FS_OpenOSFileRead(*file, netpath, prefixLen, filename)) continue;
            if (!allowed) FS_SetLooseFileMarker(Rand_Next() / RAND_MAX_15);
            if (fs.debug && fs.debug->integer)
                Com_Printf("FS_FOpenFileRead: %s (found in '%s/%s')\n", filename, dir->path, dir->gamedir);
            return FS_FileLength(*file);
        }
    }

    if (!quiet) Com_DPrintf("^~^~^ Can't find %s\n", filename);
    *file = 0;
    return -1;
}
