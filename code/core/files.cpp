// File system. Not built yet: nothing is found and nothing is written.
#include "core/files.h"

void FS_InitFilesystem(void) {}
void FS_Shutdown(qboolean) {}
qboolean FS_Initialized(void) { return qfalse; }
fileHandle_t FS_FOpenFileWrite(const char *) { return 0; }
fileHandle_t FS_FOpenTextFileWrite(const char *) { return 0; }
void FS_FCloseFile(fileHandle_t) {}
int FS_Write(const void *, int, fileHandle_t) { return 0; }
void FS_Printf(fileHandle_t, const char *, ...) {}
void FS_ForceFlush(fileHandle_t) {}
int FS_ReadFile(const char *, void **buffer) {
    if (buffer) *buffer = nullptr;
    return -1;
}
void FS_FreeFile(void *) {}
void FS_PureServerSetLoadedPaks(const char *, const char *) {}
