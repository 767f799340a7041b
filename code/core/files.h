// The file system: a search path of game directories and pk3 archives,
// handles 1 to 63 on open files, whole-file reads into temporary memory and
// writes under the home path.
#pragma once

#include "common.h"
#include "types.h"

#define MAX_FILE_HANDLES 64
#define BASEGAME "Tarnwheel"

typedef enum { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 } fsOrigin_t;
typedef enum { FS_READ = 0, FS_WRITE = 1, FS_APPEND = 2, FS_APPEND_SYNC = 3 } fsMode_t;

void FS_InitFilesystem(void);
void FS_Shutdown(qboolean closemfp);
qboolean FS_Initialized(void);
qboolean FS_IsUp(void);
void FS_Restart(int checksumFeed);
qboolean FS_ConditionalRestart(int checksumFeed);
const char *FS_GetCurrentGameDir(void);

int FS_FOpenFileRead(const char *filename, fileHandle_t *file, qboolean uniqueFILE, qboolean quiet);
fileHandle_t FS_FOpenFileWrite(const char *filename);
fileHandle_t FS_FOpenTextFileWrite(const char *filename);
fileHandle_t FS_FOpenFileAppend(const char *filename);
int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode);
void FS_FCloseFile(fileHandle_t f);
int FS_Read(void *buffer, int len, fileHandle_t f);
int FS_Write(const void *buffer, int len, fileHandle_t f);
void FS_Printf(fileHandle_t f, const char *fmt, ...) PRINTF_LIKE(2, 3);
int FS_FTell(fileHandle_t f);
int FS_FileLength(fileHandle_t f);
int FS_Seek(fileHandle_t f, long offset, int origin);
void FS_Flush(fileHandle_t f);
void FS_ForceFlush(fileHandle_t f);

int FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
int FS_WriteFile(const char *qpath, const void *buffer, int size);
void FS_WriteTextFile(const char *qpath, const void *buffer, int size);
qboolean FS_FileExists(const char *file);

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
char **FS_ListFiles(const char *directory, const char *extension, qboolean wantSubs, int *numfiles);
void FS_FreeFileList(char **list);
