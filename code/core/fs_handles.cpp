// File handles and file operations: the table of 63 open files (OS files or
// pk3 entries), reading, writing, seeking, whole-file loads, and the calls
// that write, delete or rename under the home path.
//
// A pk3 entry can only be read forward, so seeks backwards reopen the entry
// and read up to the target. Every path that arrives from outside is a game
// path below a fixed root; those holding ".." or "::" are refused before
// they reach the OS, so nothing is read, written, deleted or renamed beyond
// the home, base and game directories.
//
// Only regular files are ever opened for reading, and they are checked
// before anything can block: a FIFO named like a script or an archive
// would otherwise hold start-up for ever. A whole-file read is all or
// nothing: a short read or an archive entry failing its CRC check loads no
// file at all rather than zeros or damaged text.
#include <cstring>

#include "core/fs_local.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"

// Blocking file operations first silence the sound output, which the client
// hands in; without one they just go ahead.
static void (*fs_clearSoundBuffer)(void);

void FS_SetSoundClearHook(void (*clear)(void)) { fs_clearSoundBuffer = clear; }

static void FS_ClearSoundBuffer(void) {
    if (fs_clearSoundBuffer) fs_clearSoundBuffer();
}

#define PK3_SEEK_BLOCK 65536

typedef struct {
    FILE *o;             // an OS file, or
    unzFile z;           // the archive of a pk3 entry
    qboolean unique;     // the archive handle is private to this record
    qboolean sync;       // every write is flushed
    int32_t startPos;    // position at open by mode
    int32_t fileSize;    // length at open by mode (0 otherwise)
    uint32_t zipFilePos; // central-directory position of the open entry
    int32_t zipFileLen;  // uncompressed length of the open entry
    qboolean zipFile;
    const pack_t *pack;  // the archive of a pk3 entry, for messages
    char name[MAX_OSPATH];
} fileHandleData_t;

static struct {
    fileHandleData_t fsh[MAX_FILE_HANDLES];
    int end;  // records at or above this were never opened: not worth reading
    int loadCount;  // whole-file loads
    int loadStack;  // whole-file buffers not yet freed
    int64_t readCount;  // bytes read: a long game streams past 2 GiB
    int journalMode;
    fileHandle_t journalData;
} fsh;

/* ------------------------------------------------------------ helpers */

static void FS_CheckUp(void) {
    if (!fs.searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
}

static bool FS_Debug(void) { return fs.debug && fs.debug->integer; }

static const char *FS_HomePath(void) {
    return fs.homepath ? fs.homepath->string : Cvar_VariableString("fs_homepath");
}

static fileHandleData_t *FS_Record(fileHandle_t f) {
    if (f < 0 || f >= MAX_FILE_HANDLES) Com_Error(ERR_DROP, "FS_FileForHandle: out of reange");
    return &fsh.fsh[f];
}

static bool FS_InUse(const fileHandleData_t *h) { return h->o || h->z; }

// The record of f emptied for a file about to be opened in it.
static fileHandleData_t *FS_ClaimRecord(fileHandle_t f) {
    fileHandleData_t *h = FS_Record(f);
    if (f >= fsh.end) fsh.end = f + 1;
    memset(h, 0, sizeof(*h));
    return h;
}

bool FS_UnsafePath(const char *name, const char *what) {
    if (!strstr(name, "..") && !strstr(name, "::")) return false;
    if (what) Com_Printf("WARNING: %s: refusing relative path \"%s\"\n", what, name);
    return true;
}

static void FS_ReplaceSeparators(char *path) {
    for (char *s = path; *s; s++)
        if (*s == '/' || *s == '\\') *s = '/';
}

// OS path of a server-path name: base/name, no game directory.
static const char *FS_BuildSVPath(const char *base, const char *name) {
    static char ospath[2][MAX_OSPATH];
    static int toggle;
    toggle ^= 1;
    Com_sprintf(ospath[toggle], sizeof(ospath[0]), "%s/%s", base, name);
    FS_ReplaceSeparators(ospath[toggle] + strlen(base));
    return ospath[toggle];
}

// minizip's own opener with Sys_FOpenRegular in place of fopen.
static voidpf FS_ArchiveOpen(voidpf, const void *filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename) return nullptr;
    return Sys_FOpenRegular((const char *)filename);
}

unzFile FS_OpenArchive(const char *osPath) {
    zlib_filefunc64_def funcs;
    fill_fopen64_filefunc(&funcs);
    funcs.zopen64_file = FS_ArchiveOpen;
    return unzOpen2_64(osPath, &funcs);
}

/* ------------------------------------------------------------ handles */

fileHandle_t FS_HandleForFile(void) {
    for (int i = 1; i < MAX_FILE_HANDLES; i++)
        if (!FS_InUse(&fsh.fsh[i])) return i;
    Com_Error(ERR_DROP, "FS_HandleForFile: none free");
}

FILE *FS_FileForHandle(fileHandle_t f) {
    fileHandleData_t *h = FS_Record(f);
    if (h->zipFile) Com_Error(ERR_DROP, "FS_FileForHandle: can't get FILE on zip file");
    if (!h->o) Com_Error(ERR_DROP, "FS_FileForHandle: NULL");
    return h->o;
}

static void FS_CloseRecord(fileHandleData_t *h) {
    if (h->zipFile && h->z) {
        unzCloseCurrentFile(h->z);
        if (h->unique) unzClose(h->z);
    } else if (h->o) {
        fclose(h->o);
    }
    memset(h, 0, sizeof(*h));
}

void FS_FCloseFile(fileHandle_t f) {
    FS_CheckUp();
    FS_CloseRecord(FS_Record(f));
}

bool FS_OpenPakEntry(fileHandle_t f, pack_t *pack, const fileInPack_t *entry, qboolean unique, const char *name) {
    unzFile z = pack->handle;
    if (unique) {
        z = FS_OpenArchive(pack->pakFilename);
        if (!z) Com_Error(ERR_FATAL, "Couldn't reopen %s", pack->pakFilename);
    }
    if (unzSetOffset(z, entry->pos) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) {
        Com_Printf("WARNING: can't read %s from %s\n", entry->name, pack->pakFilename);
        if (unique) unzClose(z);
        return false;
    }
    fileHandleData_t *h = FS_ClaimRecord(f);
    h->z = z;
    h->unique = unique;
    h->zipFile = qtrue;
    h->zipFilePos = entry->pos;
    h->zipFileLen = entry->len;
    h->pack = pack;
    Q_strncpyz(h->name, name, sizeof(h->name));
    return true;
}

bool FS_OpenOSFileRead(fileHandle_t f, const char *osPath, size_t caselessFrom, const char *name) {
    FILE *fp = Sys_FOpenCaseless(osPath, caselessFrom);
    if (!fp) return false;
    fileHandleData_t *h = FS_ClaimRecord(f);
    h->o = fp;
    Q_strncpyz(h->name, name, sizeof(h->name));
    return true;
}

void FS_CloseHandlesForShutdown(void) {
    for (int i = 1; i < fsh.end; i++) {
        fileHandleData_t *h = &fsh.fsh[i];
        if (!FS_InUse(h)) continue;
        // An entry read through a pack's own archive handle cannot outlive
        // the pack, which is about to be closed.
        if (h->fileSize || (h->zipFile && !h->unique)) FS_CloseRecord(h);
    }
}

void FS_PrintOpenHandles(void) {
    for (int i = 1; i < fsh.end; i++)
        if (FS_InUse(&fsh.fsh[i])) Com_Printf("handle %i: %s\n", i, fsh.fsh[i].name);
}

/* --------------------------------------------------------- OS paths */

const char *FS_BuildOSPath(const char *base, const char *game, const char *qpath) {
    static char ospath[2][MAX_OSPATH];
    static int toggle;
    char temp[MAX_OSPATH];
    toggle ^= 1;  // two buffers, so two results can be used together
    if (!game || !game[0]) game = fs.gamedir;
    Com_sprintf(temp, sizeof(temp), "/%s/%s", game, qpath);
    FS_ReplaceSeparators(temp);
    Com_sprintf(ospath[toggle], sizeof(ospath[0]), "%s%s", base, temp);
    return ospath[toggle];
}

qboolean FS_MakeDirectories(const char *osPath) {
    if (strstr(osPath, "..") || strstr(osPath, "::")) {
        Com_Printf("WARNING: refusing to create relative path \"%s\"\n", osPath);
        return qtrue;
    }
    char path[MAX_OSPATH];
    Q_strncpyz(path, osPath, sizeof(path));
    for (char *ofs = path + 1; *ofs; ofs++) {
        if (*ofs == '/' || *ofs == '\\') {
            *ofs = 0;
            Sys_Mkdir(path);
            *ofs = '/';
        }
    }
    return qfalse;
}

const char *FS_PrepareGamePath(const char *filename) {
    static char path[MAX_OSPATH];
    Com_sprintf(path, sizeof(path), "%s/%s", fs.gamedir, filename);
    FS_ReplaceSeparators(path);
    FS_MakeDirectories(path);
    return path;
}

void FS_CanonicalFilename(char *filename) {
    for (char *p = filename; *p; p++)
        if (p[0] == '/' && p[1] == '/') memmove(p, p + 1, strlen(p));
}

qboolean FS_CheckDirTraversal(const char *checkdir) {
    return strstr(checkdir, "../") || strstr(checkdir, "..\\");
}

void FS_ForwardSlashes(char *path) {
    for (; *path; path++)
        if (*path == '\\' || *path == ':') *path = '/';
}

void FS_BackslashPath(char *path) {
    for (; *path; path++)
        if (*path == '/' || *path == '\\') *path = '\\';
}

/* ----------------------------------------------------------- opening */

// Opens osPath with mode into a fresh handle; 0 when the OS refuses.
static fileHandle_t FS_OpenOSFileWrite(const char *osPath, const char *name, const char *mode) {
    fileHandle_t f = FS_HandleForFile();
    FILE *fp = fopen(osPath, mode);
    if (!fp) return 0;
    fileHandleData_t *h = FS_ClaimRecord(f);
    h->o = fp;
    Q_strncpyz(h->name, name, sizeof(h->name));
    return f;
}

fileHandle_t FS_FOpenFileWrite(const char *filename) {
    FS_CheckUp();
    const char *ospath = FS_BuildOSPath(fs.homepath->string, fs.gamedir, filename);
    if (FS_Debug()) Com_Printf("FS_FOpenFileWrite: %s\n", ospath);
    if (FS_MakeDirectories(ospath)) return 0;
    Com_DPrintf("writing to: %s\n", ospath);
    return FS_OpenOSFileWrite(ospath, filename, "wb");
}

fileHandle_t FS_FOpenTextFileWrite(const char *filename) {
    char ospath[MAX_OSPATH];
    Q_strncpyz(ospath, FS_BuildOSPath(FS_HomePath(), fs.gamedir, filename), sizeof(ospath));
    if (FS_Debug()) Com_Printf("FS_FOpenFileWrite: %s\n", ospath);
    if (FS_MakeDirectories(ospath)) return 0;
    return FS_OpenOSFileWrite(ospath, filename, "w");
}

fileHandle_t FS_FOpenFileAppend(const char *filename) {
    FS_CheckUp();
    FS_ClearSoundBuffer();
    const char *ospath = FS_BuildOSPath(fs.homepath->string, fs.gamedir, filename);
    if (FS_Debug()) Com_Printf("FS_FOpenFileAppend: %s\n", ospath);
    if (FS_MakeDirectories(ospath)) return 0;
    return FS_OpenOSFileWrite(ospath, filename, "ab");
}

int FS_SV_FOpenFileRead(const char *filename, fileHandle_t *fp) {
    FS_CheckUp();
    FS_ClearSoundBuffer();
    *fp = 0;
    if (FS_UnsafePath(filename, "FS_SV_FOpenFileRead")) return 0;

    fileHandle_t f = FS_HandleForFile();
    const char *home = fs.homepath->string;
    const char *ospath = FS_BuildSVPath(home, filename);
    if (FS_Debug()) Com_Printf("FS_SV_FOpenFileRead (fs_homepath): %s\n", ospath);
    bool found = FS_OpenOSFileRead(f, ospath, strlen(home) + 1, filename);
    if (!found && Q_stricmp(home, fs.basepath->string)) {
        const char *base = fs.basepath->string;
        ospath = FS_BuildSVPath(base, filename);
        if (FS_Debug()) Com_Printf("FS_SV_FOpenFileRead (fs_basepath): %s\n", ospath);
        found = FS_OpenOSFileRead(f, ospath, strlen(base) + 1, filename);
    }
    if (!found) return 0;
    *fp = f;
    return FS_FileLength(f);
}

fileHandle_t FS_SV_FOpenFileWrite(const char *filename) {
    FS_CheckUp();
    if (FS_UnsafePath(filename, "FS_SV_FOpenFileWrite")) return 0;
    const char *ospath = FS_BuildSVPath(fs.homepath->string, filename);
    if (FS_Debug()) Com_Printf("FS_SV_FOpenFileWrite: %s\n", ospath);
    if (FS_MakeDirectories(ospath)) return 0;
    Com_DPrintf("writing to: %s\n", ospath);
    return FS_OpenOSFileWrite(ospath, filename, "wb");
}

int FS_FOpenFileByMode(const char *qpath, fileHandle_t *f, fsMode_t mode) {
    int r;
    qboolean sync = qfalse;
    switch (mode) {
        case FS_READ:
            r = FS_FOpenFileRead(qpath, f, qtrue, qtrue);
            break;
        case FS_WRITE:
            *f = FS_FOpenFileWrite(qpath);
            r = *f ? 0 : -1;
            break;
        case FS_APPEND_SYNC:
            sync = qtrue;
            [[fallthrough]];
        case FS_APPEND:
            *f = FS_FOpenFileAppend(qpath);
            r = *f ? 0 : -1;
            break;
        default:
            Com_Error(ERR_FATAL, "FSH_FOpenFile: bad mode");
    }
    if (*f) {
        fileHandleData_t *h = &fsh.fsh[*f];
        h->startPos = FS_FTell(*f);
        h->fileSize = r;
        h->sync = sync;
    }
    return r;
}

/* ------------------------------------------------- reading and writing */

int FS_Read(void *buffer, int len, fileHandle_t f) {
    FS_CheckUp();
    if (!f || len <= 0) return 0;
    fileHandleData_t *h = FS_Record(f);
    byte *buf = (byte *)buffer;
    int remaining = len;

    if (h->zipFile) {
        while (remaining > 0) {
            int r = unzReadCurrentFile(h->z, buf, (unsigned)remaining);
            if (r <= 0) break;  // end of the entry, or a damaged one
            buf += r;
            remaining -= r;
        }
        fsh.readCount += len - remaining;
        return len - remaining;
    }

    FILE *fp = FS_FileForHandle(f);
    bool retried = false;
    while (remaining > 0) {
        size_t r = fread(buf, 1, (size_t)remaining, fp);
        if (ferror(fp)) Com_Error(ERR_FATAL, "FS_Read: -1 bytes read");
        if (r == 0) {
            if (retried) break;
            retried = true;
            clearerr(fp);
            continue;
        }
        buf += r;
        remaining -= (int)r;
    }
    fsh.readCount += len - remaining;
    return len - remaining;
}

int FS_Write(const void *buffer, int len, fileHandle_t f) {
    FS_CheckUp();
    if (!f || len <= 0) return 0;
    FILE *fp = FS_FileForHandle(f);
    const byte *buf = (const byte *)buffer;
    int remaining = len;
    bool retried = false;
    while (remaining > 0) {
        size_t w = fwrite(buf, 1, (size_t)remaining, fp);
        if (ferror(fp)) {
            Com_Printf("FS_Write: -1 bytes written\n");
            clearerr(fp);
            return 0;
        }
        if (w == 0) {
            if (retried) {
                Com_Printf("FS_Write: 0 bytes written\n");
                return 0;
            }
            retried = true;
            continue;
        }
        buf += w;
        remaining -= (int)w;
    }
    if (fsh.fsh[f].sync) fflush(fp);
    return len;
}

void FS_Printf(fileHandle_t f, const char *fmt, ...) {
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    Q_vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
    FS_Write(msg, (int)strlen(msg), f);
}

int FS_FTell(fileHandle_t f) {
    fileHandleData_t *h = FS_Record(f);
    if (h->zipFile) return (int)unztell(h->z);
    return (int)ftell(FS_FileForHandle(f));
}

int FS_FileLength(fileHandle_t f) {
    FILE *fp = FS_FileForHandle(f);
    long pos = ftell(fp);
    fseek(fp, 0, SEEK_END);
    long end = ftell(fp);
    fseek(fp, pos, SEEK_SET);
    return (int)end;
}

// The whole length of a file of the OS, however large (downloads refuse
// what a 32-bit field cannot carry).
int64_t FS_FileLength64(fileHandle_t f) {
    FILE *fp = FS_FileForHandle(f);
    const off_t pos = ftello(fp);
    fseeko(fp, 0, SEEK_END);
    const off_t end = ftello(fp);
    fseeko(fp, pos, SEEK_SET);
    return (int64_t)end;
}

// Reads and discards count bytes of a pk3 entry.
static void FS_SkipForward(fileHandle_t f, long count) {
    static byte scratch[PK3_SEEK_BLOCK];
    while (count > PK3_SEEK_BLOCK) {
        if (FS_Read(scratch, PK3_SEEK_BLOCK, f) < PK3_SEEK_BLOCK) return;
        count -= PK3_SEEK_BLOCK;
    }
    if (count > 0) FS_Read(scratch, (int)count, f);
}

static void FS_ReopenEntry(fileHandleData_t *h) {
    unzCloseCurrentFile(h->z);
    unzSetOffset(h->z, h->zipFilePos);
    unzOpenCurrentFile(h->z);
}

int FS_Seek(fileHandle_t f, long offset, int origin) {
    if (!fs.searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization");
    fileHandleData_t *h = FS_Record(f);

    if (h->zipFile) {
        long cur = (long)unztell(h->z);
        if (offset < 0) {
            long target;
            switch (origin) {
                case FS_SEEK_CUR: target = cur + offset; break;
                case FS_SEEK_END: target = h->zipFileLen + offset; break;
                case FS_SEEK_SET: target = 0; break;
                default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
            }
            if (target < 0) target = 0;
            if (target == cur) return 0;
            FS_ReopenEntry(h);
            FS_SkipForward(f, target);
            return 0;
        }
        switch (origin) {
            case FS_SEEK_CUR: FS_SkipForward(f, offset); return 0;
            case FS_SEEK_END: FS_SkipForward(f, h->zipFileLen - cur + offset); return 0;
            case FS_SEEK_SET:
                if (offset == cur) return 0;
                FS_ReopenEntry(h);
                FS_SkipForward(f, offset);
                return 0;
            default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
        }
    }

    FILE *fp = FS_FileForHandle(f);
    int whence;
    switch (origin) {
        case FS_SEEK_CUR: whence = SEEK_CUR; break;
        case FS_SEEK_END: whence = SEEK_END; break;
        case FS_SEEK_SET: whence = SEEK_SET; break;
        default: Com_Error(ERR_FATAL, "Bad origin in FS_Seek");
    }
    return fseek(fp, offset, whence);
}

void FS_FlushHandle(fileHandle_t f) { fflush(FS_FileForHandle(f)); }
void FS_Flush(fileHandle_t f) { FS_FlushHandle(f); }
void FS_ForceFlush(fileHandle_t f) { setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0); }

/* ------------------------------------------------------- whole files */

void FS_SetJournal(int mode, fileHandle_t dataFile) {
    fsh.journalMode = dataFile ? mode : 0;
    fsh.journalData = dataFile;
}

// Bytes left to read in handle f.
static long FS_BytesLeft(fileHandle_t f) {
    fileHandleData_t *h = FS_Record(f);
    if (h->zipFile) return h->zipFileLen - (long)unztell(h->z);
    return FS_FileLength(f) - FS_FTell(f);
}

static void FS_JournalWrite(const void *data, int len) {
    FS_Write(data, len, fsh.journalData);
    FS_Flush(fsh.journalData);
}

// Replays a script from the journal data file; the disk is not consulted.
static int FS_ReplayScript(const char *qpath, void **buffer) {
    Com_DPrintf("Loading %s from journal file.\n", qpath);
    int32_t len;
    if (FS_Read(&len, sizeof(len), fsh.journalData) != sizeof(len)) {
        if (buffer) *buffer = nullptr;
        return -1;
    }
    len = LittleLong(len);
    // Length 0 records a script that did not exist: it is missing in the
    // replay too, for length queries as much as for reads.
    if (len <= 0) {
        if (buffer) *buffer = nullptr;
        return -1;
    }
    if (!buffer) return len;
    if (len > FS_BytesLeft(fsh.journalData)) Com_Error(ERR_FATAL, "Read from journalDataFile failed");
    byte *buf = (byte *)Z_TempMalloc((size_t)len + 1);
    *buffer = buf;
    if (FS_Read(buf, len, fsh.journalData) != len) Com_Error(ERR_FATAL, "Read from journalDataFile failed");
    fsh.loadCount++;
    fsh.loadStack++;
    buf[len] = 0;
    return len;
}

// Why a whole-file read of got bytes out of len is not to be used, or null
// when it is sound. Ends the read of an archive entry, so its CRC is known.
static const char *FS_CheckWholeRead(fileHandle_t f, int got, int len) {
    fileHandleData_t *h = FS_Record(f);
    const char *archive = h->zipFile && h->pack ? h->pack->pakFilename : nullptr;
    if (got != len) {
        if (archive) return va("%s in %s: read %i of %i bytes", h->name, archive, got, len);
        return va("%s: read %i of %i bytes", h->name, got, len);
    }
    if (h->zipFile && unzCloseCurrentFile(h->z) == UNZ_CRCERROR)
        return va("%s in %s fails its CRC check", h->name, archive ? archive : "?");
    return nullptr;
}

// Why a file of len bytes is not read whole under limit, or null when it may be.
static const char *FS_CheckWholeLength(fileHandle_t f, int len, int limit) {
    if (limit < 0 || len <= limit) return nullptr;
    const fileHandleData_t *h = FS_Record(f);
    if (h->zipFile && h->pack)
        return va("%s in %s is %i bytes, more than the %i it may hold", h->name, h->pack->pakFilename, len, limit);
    return va("%s is %i bytes, more than the %i it may hold", h->name, len, limit);
}

static int FS_ReadWholeFile(const char *qpath, void **buffer, int limit) {
    FS_CheckUp();
    if (!qpath || !qpath[0]) Com_Error(ERR_FATAL, "FS_ReadFile with empty name\n");

    bool isConfig = strstr(qpath, ".cfg") != nullptr;
    if (isConfig && fsh.journalMode == 2 && fsh.journalData) return FS_ReplayScript(qpath, buffer);
    bool record = isConfig && fsh.journalMode == 1 && fsh.journalData;

    fileHandle_t h;
    int32_t len = FS_FOpenFileRead(qpath, &h, qfalse, qtrue);
    if (!h) {
        if (buffer) *buffer = nullptr;
        if (record) {
            Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
            int32_t zero = 0;
            FS_JournalWrite(&zero, sizeof(zero));
        }
        return -1;
    }

    if (!buffer) {
        if (record) {
            Com_DPrintf("Writing len for %s to journal file.\n", qpath);
            int32_t le = LittleLong(len);
            FS_JournalWrite(&le, sizeof(le));
        }
        FS_FCloseFile(h);
        return len;
    }

    // Nothing is inflated or allocated for a file too long for its reader.
    const char *refusal = FS_CheckWholeLength(h, len, limit);
    byte *buf = nullptr;
    if (!refusal) {
        buf = (byte *)Z_TempMalloc((size_t)len + 1);
        int got = FS_Read(buf, len, h);
        refusal = FS_CheckWholeRead(h, got, len);
    }
    FS_FCloseFile(h);
    if (refusal) {
        Com_Printf("WARNING: %s, not loaded\n", refusal);
        if (buf) Z_Free(buf);
        *buffer = nullptr;
        if (record) {
            int32_t zero = 0;
            FS_JournalWrite(&zero, sizeof(zero));
        }
        return -1;
    }
    fsh.loadCount++;
    fsh.loadStack++;
    *buffer = buf;
    buf[len] = 0;

    if (record) {
        Com_DPrintf("Writing %s to journal file.\n", qpath);
        int32_t le = LittleLong(len);
        FS_Write(&le, sizeof(le), fsh.journalData);
        FS_Write(buf, len, fsh.journalData);
        FS_Flush(fsh.journalData);
    }
    return len;
}

int FS_ReadFile(const char *qpath, void **buffer) { return FS_ReadWholeFile(qpath, buffer, -1); }
int FS_ReadFileEx(const char *qpath, void **buffer, qboolean) { return FS_ReadFile(qpath, buffer); }
int FS_ReadFileLimited(const char *qpath, void **buffer, int limit) {
    return FS_ReadWholeFile(qpath, buffer, limit < 0 ? 0 : limit);
}

void FS_FreeFile(void *buffer) {
    FS_CheckUp();
    if (!buffer) Com_Error(ERR_FATAL, "FS_FreeFile( NULL )");
    fsh.loadStack--;
    Z_Free(buffer);
}

int FS_WriteFile(const char *qpath, const void *buffer, int size) {
    FS_CheckUp();
    if (!qpath || !buffer) Com_Error(ERR_FATAL, "FS_WriteFile: NULL parameter");
    fileHandle_t f = FS_FOpenFileWrite(qpath);
    if (!f) {
        Com_Printf("Failed to open %s\n", qpath);
        return 0;
    }
    int written = FS_Write(buffer, size, f);
    FS_FCloseFile(f);
    return written;
}

void FS_WriteTextFile(const char *qpath, const void *buffer, int size) {
    fileHandle_t f = FS_FOpenTextFileWrite(qpath);
    if (!f) {
        Com_Printf("Failed to open %s\n", qpath);
        return;
    }
    FS_Write(buffer, size, f);
    FS_FCloseFile(f);
}

int FS_OpenFileCount(void) { return fsh.loadStack; }
int FS_LoadCount(void) { return fsh.loadCount; }
int64_t FS_ReadCount(void) { return fsh.readCount; }

/* ----------------------------------------------- other file operations */

qboolean FS_FileExists(const char *file) {
    if (!file || FS_UnsafePath(file, nullptr)) return qfalse;
    const char *home = FS_HomePath();
    const char *ospath = FS_BuildOSPath(home, fs.gamedir, file);
    FILE *fp = Sys_FOpenCaseless(ospath, strlen(home) + 1);
    if (!fp) return qfalse;
    fclose(fp);
    return qtrue;
}

int FS_FileNewer(const char *, const char *) { return 0; }

void FS_Remove(const char *osPath) { remove(osPath); }

void FS_DeleteFile(const char *filename) {
    FS_CheckUp();
    if (FS_UnsafePath(filename, "FS_DeleteFile")) return;
    const char *ospath = FS_BuildOSPath(fs.homepath->string, fs.gamedir, filename);
    if (FS_Debug()) Com_Printf("FS_DeleteFile: %s\n", ospath);
    FS_Remove(ospath);
}

qboolean FS_Copyfiles(const char *fromOSPath, const char *toOSPath) {
    Com_Printf("copy %s to %s\n", fromOSPath, toOSPath);
    if (strstr(fromOSPath, "journal.dat") || strstr(fromOSPath, "journaldata.dat")) {
        Com_Printf("Ignoring journal files\n");
        return qfalse;
    }
    FILE *f = Sys_FOpenCaseless(fromOSPath, strlen(fromOSPath));  // the exact name only
    if (!f) return qfalse;
    fseek(f, 0, SEEK_END);
    long len = ftell(f);
    fseek(f, 0, SEEK_SET);
    byte *buf = (byte *)Z_Malloc((size_t)len + 1);
    if (fread(buf, 1, (size_t)len, f) != (size_t)len) Com_Error(ERR_FATAL, "Short read in FS_Copyfiles()\n");
    fclose(f);

    f = fopen(toOSPath, "wb");
    if (!f) {
        Z_Free(buf);
        return qfalse;
    }
    if (fwrite(buf, 1, (size_t)len, f) != (size_t)len) Com_Error(ERR_FATAL, "Short write in FS_Copyfiles()\n");
    bool ok = fclose(f) == 0;
    Z_Free(buf);
    return ok;
}

// Renames from to to; when the OS cannot (another device, say), copies and
// removes the source, but only once the copy is complete.
static void FS_RenameOSFile(const char *fromOSPath, const char *toOSPath) {
    if (!rename(fromOSPath, toOSPath)) return;
    if (FS_Copyfiles(fromOSPath, toOSPath)) FS_Remove(fromOSPath);
}

void FS_Rename(const char *from, const char *to) {
    FS_CheckUp();
    FS_ClearSoundBuffer();
    if (FS_UnsafePath(from, "FS_Rename") || FS_UnsafePath(to, "FS_Rename")) return;
    char fromOS[MAX_OSPATH], toOS[MAX_OSPATH];
    Q_strncpyz(fromOS, FS_BuildOSPath(fs.homepath->string, fs.gamedir, from), sizeof(fromOS));
    Q_strncpyz(toOS, FS_BuildOSPath(fs.homepath->string, fs.gamedir, to), sizeof(toOS));
    if (FS_Debug()) Com_Printf("FS_Rename: %s --> %s\n", fromOS, toOS);
    FS_RenameOSFile(fromOS, toOS);
}

void FS_SV_Rename(const char *from, const char *to) {
    FS_CheckUp();
    FS_ClearSoundBuffer();
    if (FS_UnsafePath(from, "FS_SV_Rename") || FS_UnsafePath(to, "FS_SV_Rename")) return;
    char fromOS[MAX_OSPATH], toOS[MAX_OSPATH];
    Q_strncpyz(fromOS, FS_BuildSVPath(fs.homepath->string, from), sizeof(fromOS));
    Q_strncpyz(toOS, FS_BuildSVPath(fs.homepath->string, to), sizeof(toOS));
    if (FS_Debug()) Com_Printf("FS_SV_Rename: %s --> %s\n", fromOS, toOS);
    FS_RenameOSFile(fromOS, toOS);
}
