// The file system: a search path of game directories and pk3 archives,
// handles 1 to 63 on open files, whole-file reads into temporary memory and
// writes under the home path, pure-server lists and listings.
#pragma once

#include <cstdio>

#include "common.h"
#include "filter.h"  // Com_FilterPath and the other wildcard filters
#include "types.h"

#define MAX_FILE_HANDLES 64
#define BASEGAME "Tarnwheel"

// Reference bits of a pk3: what has been read from it.
#define FS_GENERAL_REF 0x01
#define FS_UI_REF 0x02
#define FS_CGAME_REF 0x04
#define FS_GAME_REF 0x08

#define MAX_SEARCH_PATHS 4096  // entries of the pure and referenced lists
#define MAX_FOUND_FILES 4096   // a listing holds at most MAX_FOUND_FILES - 1 names

typedef enum { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 } fsOrigin_t;
typedef enum { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 } fsMode_t;

struct pack_s;

// --- start-up, restart and the search path ---
void FS_InitFilesystem(void);
void FS_InitFilesystemQuiet(void);  // no caller in the engine
void FS_Startup(const char *gameName);
void FS_Shutdown(qboolean closemfp);
qboolean FS_Initialized(void);
qboolean FS_IsUp(void);
void FS_Restart(int checksumFeed);
qboolean FS_ConditionalRestart(int checksumFeed);
void FS_AddGameDirectory(const char *path, const char *dir);
struct pack_s *FS_LoadZipFile(const char *zipfile, const char *basename);
qboolean FS_PakAllowed(const struct pack_s *pack);
void FS_ClearPakReferences(int flags);
const char *FS_GetCurrentGameDir(void);
const char *FS_GameCvarValue(void);
int FS_HashPath(const char *name, int hashSize);
int FS_FilenameCompare(const char *s1, const char *s2);
int FS_PathCompare(const char *s1, const char *s2);  // ordering: <0, 0, >0

// --- handles ---
fileHandle_t FS_HandleForFile(void);
FILE *FS_FileForHandle(fileHandle_t f);  // the OS stream; drops for pk3 entries
void FS_FCloseFile(fileHandle_t f);

// --- opening ---
int FS_FOpenFileRead(const char *filename, fileHandle_t *file, qboolean uniqueFILE, qboolean quiet);
fileHandle_t FS_FOpenFileWrite(const char *filename);
fileHandle_t FS_FOpenTextFileWrite(const char *filename);
fileHandle_t FS_FOpenFileAppend(const char *filename);
// What appending, renaming and the server-side opens call first: the sound
// system's buffer clear (it would loop its last block while the disk blocks).
void FS_SetSoundClearHook(void (*clear)(void));
int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp);
fileHandle_t FS_SV_FOpenFileWrite(const char *filename);
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode);

// --- reading and writing ---
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) PRINTF_LIKE(2, 3);
int FS_FTell(fileHandle_t f);
int FS_FileLength(fileHandle_t f);
int64_t FS_FileLength64(fileHandle_t f);  // an OS file's length past 2 GiB too
int FS_Seek(fileHandle_t f, long offset, int origin);
void FS_FlushHandle(fileHandle_t f);
void FS_Flush(fileHandle_t f);  // same as FS_FlushHandle
void FS_ForceFlush(fileHandle_t f);

// --- whole files ---
int FS_ReadFile(const char *qpath, void **buffer);
int FS_ReadFileEx(const char *qpath, void **buffer, qboolean quiet);
void FS_FreeFile(void *buffer);

// Owns a buffer FS_ReadFile (or FS_ReadFileEx) filled and frees it when it
// goes, an error unwinding through its holder included:
//     FileBuffer file;
//     int length = FS_ReadFile(name, file.receive());
class FileBuffer {
public:
    FileBuffer() = default;
    ~FileBuffer() { reset(); }
    FileBuffer(const FileBuffer &) = delete;
    FileBuffer &operator=(const FileBuffer &) = delete;

    // The reader's out parameter; frees any buffer held first.
    void **receive() {
        reset();
        return &buffer_;
    }
    void reset() {
        if (buffer_) FS_FreeFile(buffer_);
        buffer_ = nullptr;
    }
    void *get() const { return buffer_; }
    const byte *bytes() const { return static_cast<const byte *>(buffer_); }

private:
    void *buffer_ = nullptr;
};
int FS_WriteFile(const char *qpath, const void *buffer, int size);
void FS_WriteTextFile(const char *qpath, const void *buffer, int size);
int FS_OpenFileCount(void);
int FS_LoadCount(void);  // whole-file loads so far
int FS_ReadCount(void);  // bytes read so far

// The journal's hook into whole-file reads of configuration scripts: mode 1
// records each script into dataFile, mode 2 replays them from it, 0 is off.
// The event loop sets it once it has opened its journal files.
void FS_SetJournal(int mode, fileHandle_t dataFile);

// --- other file operations ---
qboolean FS_FileExists(const char *file);
int FS_FileNewer(const char *source, const char *destination);
void FS_DeleteFile(const char *filename);
void FS_Remove(const char *osPath);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to);
// Copies an OS file; true when the whole file was copied.
qboolean FS_Copyfiles(const char *fromOSPath, const char *toOSPath);
qboolean FS_MakeDirectories(const char *osPath);  // true when refused
const char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);
const char *FS_PrepareGamePath(const char *filename);
void FS_CanonicalFilename(char *filename);
qboolean FS_CheckDirTraversal(const char *checkdir);
void FS_ForwardSlashes(char *path);
void FS_BackslashPath(char *path);

// --- pure servers and referenced pk3s ---
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);
qboolean FS_ComparePaks(char *neededpaks, int len, qboolean dlstring);
const char *FS_ReferencedPakChecksums(void);
const char *FS_ReferencedPakNames(void);
const char *FS_ReferencedPakPureChecksums(void);
const char *FS_LoadedPakNames(void);
const char *FS_LoadedPakChecksums(void);      // no caller in the engine
const char *FS_LoadedPakPureChecksums(void);
int FS_FileIsInPAK(const char *filename, int *pChecksum);
qboolean FS_IsBasePak(const char *pak, const char *gamedir);
qboolean FS_HomeFileExists(const char *file);

// --- listings ---
char **FS_ListFiles(const char *directory, const char *extension, qboolean wantSubs, int *numfiles);
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter,
                            qboolean wantSubs, int *numfiles);
void FS_FreeFileList(char **list);
int FS_AddUniqueName(const char *name, char **list, int nfiles);
void FS_SortNames(char **list, int count);
