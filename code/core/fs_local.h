// What the three parts of the file system share and nothing else may use:
// the search-path records (files.cpp), the handle table (fs_handles.cpp) and
// the pure lists (fs_pure.cpp). The public contract is files.h.
#pragma once

#include <cstdio>

#include <minizip/unzip.h>

#include "core/cvar.h"
#include "core/files.h"

#define MAX_ZPATH 256  // longest name kept for a pk3 entry, with its terminator
#define MAX_PAK_HASH 2048

// One entry of a pk3's central directory.
typedef struct fileInPack_s {
    char *name;                 // lower case, as stored in the archive
    uint32_t pos;               // position in the central directory
    int32_t len;                // uncompressed length
    struct fileInPack_s *next;  // next entry in the same hash chain
} fileInPack_t;

typedef struct pack_s {
    char pakFilename[MAX_OSPATH];  // OS path of the archive
    char pakBasename[MAX_OSPATH];  // file name without ".pk3"
    char pakGamename[MAX_OSPATH];  // game directory it was found in
    unzFile handle;
    int32_t checksum;
    int32_t pure_checksum;
    int32_t numfiles;
    int32_t referenced;
    int32_t hashSize;
    fileInPack_t **hashTable;
    fileInPack_t *buildBuffer;  // the entries, their names after them
} pack_t;

typedef struct {
    char path[MAX_OSPATH];
    char gamedir[MAX_OSPATH];
} directory_t;

typedef struct searchpath_s {
    struct searchpath_s *next;
    pack_t *pack;
    directory_t *dir;
} searchpath_t;

// The search path's state, owned by files.cpp.
struct fsSearchState {
    searchpath_t *searchpaths;
    char gamedir[MAX_OSPATH];
    int checksumFeed;
    char lastValidBase[MAX_OSPATH];
    char lastValidGame[MAX_OSPATH];
    qboolean quiet;
    int packFiles;
    cvar_t *debug;
    cvar_t *copyfiles;
    cvar_t *basepath;
    cvar_t *homepath;
    cvar_t *gamedirvar;
    cvar_t *restrict_;
    cvar_t *mapdir;
    cvar_t *filedir;
};
extern fsSearchState fs;

// --- from fs_handles.cpp ---
// Opens an entry of pack into handle f (private archive when unique),
// recorded under name.
bool FS_OpenPakEntry(fileHandle_t f, pack_t *pack, const fileInPack_t *entry, qboolean unique, const char *name);
// Opens an OS file for binary reading into handle f, recorded under name.
// When the exact path is missing, the components after the first
// caselessFrom characters are matched without regard to case.
bool FS_OpenOSFileRead(fileHandle_t f, const char *osPath, size_t caselessFrom, const char *name);
// Closes every handle opened by mode, and every handle reading through a
// pack's shared archive, since the archives are about to be closed.
void FS_CloseHandlesForShutdown(void);
void FS_PrintOpenHandles(void);
// unzOpen for reading a regular file only (Sys_FOpenRegular).
unzFile FS_OpenArchive(const char *osPath);
// True (after a warning when warn is set) when a game path could leave the
// directory it is put under.
bool FS_UnsafePath(const char *name, const char *what);

// --- from fs_pure.cpp ---
bool FS_PureListActive(void);
void FS_SetLooseFileMarker(int value);
void FS_AddPathCommands(void);
void FS_RemovePathCommands(void);
void FS_PrintSearchPath(void);
