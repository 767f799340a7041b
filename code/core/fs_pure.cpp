// Pure servers and referenced pk3s, file listings across the search path,
// and the file-system console commands.
//
// A pure server publishes the checksums of its pk3s; while that list is set
// the search path reads only those pk3s (and a few kinds of loose file), and
// the client answers with checksums of what it used. The lists arrive from
// the network, so they are split here with fixed caps rather than through
// the command tokenizer, whose limits are far smaller than 4096 entries.
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/fs_local.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"

// Size of every static result buffer below. FS_AppendWhole takes no size argument and assumes this
// one, so a smaller buffer must not be handed to it.
#define CHECKSUM_TEXT 8192

// Both lists as last received. The counts bound each read, so checksums left over from a longer,
// earlier list do no harm. Being static it starts zeroed: not pure, and with null names that the
// setters can test or skip.
static struct {
    int32_t serverPaks[MAX_SEARCH_PATHS];
    int numServerPaks;  // 0: not pure
    char *serverPakNames[MAX_SEARCH_PATHS];
    int numServerPakNames;
    // Runs parallel to referencedPakNames: index i in both arrays describes the same pk3.
    int32_t referencedPaks[MAX_SEARCH_PATHS];
    char *referencedPakNames[MAX_SEARCH_PATHS];
    int numReferencedPaks;
    // When nonzero, it is added to every group of the FS_ReferencedPakPureChecksums answer.
    int looseFileMarker;
} pure;

/* ------------------------------------------------------------ helpers */

// Splits text at blanks; calls take(token, length) for each of at most max
// tokens and returns how many it took.
template <typename F>
static int FS_SplitTokens(const char *text, int max, F take) {
    int n = 0;
    if (!text) return 0;
    while (n < max) {
        while (*text && (unsigned char)*text <= ' ') text++;
        // Trailing blanks end the scan here, so an empty token is not reported.
        if (!*text) break;
        const char *start = text;
        while (*text && (unsigned char)*text > ' ') text++;
        // The token points into text and has no terminator of its own, which is why callers get a
        // length and copy what they keep.
        take(n++, start, (int)(text - start));
    }
    return n;
}

// Reads a decimal checksum, written signed or unsigned: the 64-bit parse followed by the narrowing
// makes both "-1" and "4294967295" come out as -1. A token that does not start with a number gives
// 0.
static int32_t FS_ParseChecksum(const char *s, int len) {
    char buf[32];
    // An overlong token is cut to 31 characters, which leaves room for the terminator.
    if (len >= (int)sizeof(buf)) len = sizeof(buf) - 1;
    memcpy(buf, s, (size_t)len);
    buf[len] = 0;
    return (int32_t)(uint32_t)strtoll(buf, nullptr, 10);
}

// The copy belongs to the pure state; the setter that stored it releases it with Z_Free when the
// next list arrives.
static char *FS_CopyToken(const char *s, int len) {
    char *out = (char *)Z_Malloc((size_t)len + 1);
    memcpy(out, s, (size_t)len);
    out[len] = 0;
    return out;
}

// Appends text to a result buffer only when it fits whole.
static void FS_AppendWhole(char *buf, const char *text) {
    size_t have = strlen(buf), add = strlen(text);
    // The sum must stay below the size to leave room for the terminator: 8190 characters plus 1
    // fit, 8190 plus 2 do not. Text that does not fit is dropped silently, so a peer never sees
    // half a checksum.
    if (have + add < CHECKSUM_TEXT) memcpy(buf + have, text, add + 1);
}

bool FS_PureListActive(void) { return pure.numServerPaks != 0; }
void FS_SetLooseFileMarker(int value) { pure.looseFileMarker = value; }

// Without a list every pack is allowed. With one, the pack's checksum decides, not its name and
// not its pure_checksum.
qboolean FS_PakAllowed(const pack_t *pack) {
    if (!pure.numServerPaks) return qtrue;
    for (int i = 0; i < pure.numServerPaks; i++)
        if (pack->checksum == pure.serverPaks[i]) return qtrue;
    return qfalse;
}

/* ---------------------------------------------------------- pure lists */

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
    // Null or empty sums give a count of 0, which switches pure mode off again.
    pure.numServerPaks = FS_SplitTokens(pakSums, MAX_SEARCH_PATHS, [](int i, const char *s, int len) {
        pure.serverPaks[i] = FS_ParseChecksum(s, len);
    });
    if (pure.numServerPaks) Com_DPrintf("Connected to a pure server.\n");

    // The old names are freed before the new ones go into the same slots, otherwise they would
    // leak.
    for (int i = 0; i < pure.numServerPakNames; i++) {
        Z_Free(pure.serverPakNames[i]);
        pure.serverPakNames[i] = nullptr;
    }
    pure.numServerPakNames = 0;
    if (pakNames && *pakNames) {
        pure.numServerPakNames = FS_SplitTokens(pakNames, MAX_SEARCH_PATHS, [](int i, const char *s, int len) {
            pure.serverPakNames[i] = FS_CopyToken(s, len);
        });
    }
}

// Replaces the list that FS_ComparePaks works from. Both texts are split in the same order, so the
// i-th name belongs to the i-th checksum.
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames) {
    int c = FS_SplitTokens(pakSums, MAX_SEARCH_PATHS, [](int i, const char *s, int len) {
        pure.referencedPaks[i] = FS_ParseChecksum(s, len);
    });
    // Walks all slots rather than the counted ones, so every slot is null before new names are
    // stored.
    for (int i = 0; i < MAX_SEARCH_PATHS; i++) {
        if (pure.referencedPakNames[i]) Z_Free(pure.referencedPakNames[i]);
        pure.referencedPakNames[i] = nullptr;
    }
    int d = 0;
    if (pakNames && *pakNames) {
        // Capping the names at c keeps a name from being stored without a checksum. Three sums
        // with two names leave two usable pairs; sums without any names leave none.
        d = FS_SplitTokens(pakNames, c, [](int i, const char *s, int len) {
            pure.referencedPakNames[i] = FS_CopyToken(s, len);
        });
    }
    pure.numReferencedPaks = d < c ? d : c;
}

/* -------------------------------------------------- referenced pk3s */

static bool FS_IsBaseGameDir(const char *gamedir) {
    // Compares only the first strlen(BASEGAME) characters, so a directory whose name merely begins
    // with BASEGAME counts as well.
    return !Q_stricmpn(gamedir, BASEGAME, (int)strlen(BASEGAME));
}

// Matches pak0 to pak8 under gamedir. FS_FilenameCompare returns zero for equal names, hence the
// negation.
qboolean FS_IsBasePak(const char *pak, const char *gamedir) {
    char name[MAX_OSPATH];  // not va: callers pass va results
    for (int i = 0; i < 9; i++) {
        Com_sprintf(name, sizeof(name), "%s/pak%d", gamedir, i);
        if (!FS_FilenameCompare(pak, name)) return qtrue;
    }
    return qfalse;
}

qboolean FS_HomeFileExists(const char *file) {
    if (!file || FS_UnsafePath(file, nullptr) || !fs.homepath) return qfalse;
    const char *ospath = FS_BuildOSPath(fs.homepath->string, file, "");
    char path[MAX_OSPATH];
    Q_strncpyz(path, ospath, sizeof(path));
    size_t l = strlen(path);
    // The empty last part can leave a separator at the end of the built path, and a file cannot be
    // opened under such a name.
    if (l && path[l - 1] == '/') path[l - 1] = 0;
    // The caseless match starts after the home path and its separator, so the home path itself has
    // to match exactly.
    FILE *fp = Sys_FOpenCaseless(path, strlen(fs.homepath->string) + 1);
    if (!fp) return qfalse;
    fclose(fp);
    return qtrue;
}

// Lists the referenced pk3s that no pack in the search path provides, either as a download string
// or as lines for a person to read. With no referenced list it returns before touching neededpaks,
// so the caller must check the result before reading the buffer.
qboolean FS_ComparePaks(char *neededpaks, int len, qboolean dlstring) {
    if (!pure.numReferencedPaks) return qfalse;
    *neededpaks = 0;
    for (int i = 0; i < pure.numReferencedPaks; i++) {
        const char *name = pure.referencedPakNames[i];
        if (!name || FS_IsBasePak(name, BASEGAME)) continue;
        if (FS_CheckDirTraversal(name)) {
            Com_Printf("WARNING: Invalid download name %s\n", name);
            continue;
        }
        bool havepak = false;
        // Presence is judged by checksum alone: a renamed copy counts as present, while a file of
        // the right name with other contents does not.
        for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next)
            if (sp->pack && sp->pack->checksum == pure.referencedPaks[i]) havepak = true;
        if (havepak || !*name) continue;

        bool localExists = FS_HomeFileExists(va("%s.pk3", name));
        // An entry is "@remote@local". If the home directory already holds a file of that name,
        // the local name gets the checksum in hex so the two do not collide: checksum 255 turns
        // "x/a.pk3" into "x/a.000000ff.pk3".
        if (dlstring) {
            size_t before = strlen(neededpaks);
            Q_strcat(neededpaks, len, "@");
            Q_strcat(neededpaks, len, name);
            Q_strcat(neededpaks, len, ".pk3");
            Q_strcat(neededpaks, len, "@");
            if (localExists)
                Q_strcat(neededpaks, len, va("%s.%08x.pk3", name, (unsigned)pure.referencedPaks[i]));
            else
                Q_strcat(neededpaks, len, va("%s.pk3", name));
            // A buffer holding len - 1 characters may have been cut off, so even an exact fit
            // counts as full. Earlier entries stay and later ones are not tried.
            if ((int)strlen(neededpaks) >= len - 1) {
                neededpaks[before] = 0;  // the entry that filled the buffer is dropped whole
                return qtrue;
            }
        } else {
            Q_strcat(neededpaks, len, name);
            Q_strcat(neededpaks, len, ".pk3");
            if (localExists) Q_strcat(neededpaks, len, " (local file exists with wrong checksum)");
            Q_strcat(neededpaks, len, "\n");
        }
    }
    return *neededpaks ? qtrue : qfalse;
}

// Packs from outside the base game directories are listed even when nothing has referenced them.
// The result lives in a static buffer that the next call overwrites; the other list functions
// below work the same way, each with a buffer of its own.
const char *FS_ReferencedPakChecksums(void) {
    static char info[CHECKSUM_TEXT];
    info[0] = 0;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        pack_t *p = sp->pack;
        if (p && (p->referenced || !FS_IsBaseGameDir(p->pakGamename)))
            FS_AppendWhole(info, va("%i ", p->checksum));
    }
    return info;
}

const char *FS_ReferencedPakNames(void) {
    static char info[CHECKSUM_TEXT];
    info[0] = 0;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        pack_t *p = sp->pack;
        if (!p) continue;
        if (*info) FS_AppendWhole(info, " ");
        if (p->referenced || !FS_IsBaseGameDir(p->pakGamename))
            FS_AppendWhole(info, va("%s/%s", p->pakGamename, p->pakBasename));
    }
    return info;
}

// Builds the client's answer to a pure server, one group per reference flag, from FS_CGAME_REF
// down to the lowest bit. The order of groups and packs is part of the answer, so changing the
// walk changes what the server receives.
const char *FS_ReferencedPakPureChecksums(void) {
    static char info[CHECKSUM_TEXT];
    info[0] = 0;
    int32_t checksum = fs.checksumFeed;
    int numPaks = 0;
    for (int flag = FS_CGAME_REF; flag; flag >>= 1) {
        if (flag & FS_GENERAL_REF) FS_AppendWhole(info, "@ ");
        for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
            pack_t *p = sp->pack;
            if (!p || !(p->referenced & flag)) continue;
            FS_AppendWhole(info, va("%i ", p->pure_checksum));
            // For these two flags only the first matching pack is reported, and leaving here also
            // keeps it out of the running checksum and the count.
            if (flag & (FS_CGAME_REF | FS_UI_REF)) break;
            checksum ^= p->pure_checksum;
            numPaks++;
        }
        if (pure.looseFileMarker) FS_AppendWhole(info, va("%i ", pure.looseFileMarker));
    }
    // The last number ties the list to the feed and to the number of packs. With feed 5 and two
    // packs of pure checksums 12 and 9: 5 ^ 12 = 9, 9 ^ 9 = 0, and 0 ^ 2 = 2.
    checksum ^= numPaks;
    FS_AppendWhole(info, va("%i ", checksum));
    return info;
}

// Names every pack in the search path, whether or not the pure list allows it. The two checksum
// functions below walk the same path, so their entries come in the same order.
const char *FS_LoadedPakNames(void) {
    static char info[CHECKSUM_TEXT];
    info[0] = 0;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        if (!sp->pack) continue;
        if (*info) FS_AppendWhole(info, " ");
        FS_AppendWhole(info, sp->pack->pakBasename);
    }
    return info;
}

const char *FS_LoadedPakChecksums(void) {
    static char info[CHECKSUM_TEXT];
    info[0] = 0;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next)
        if (sp->pack) FS_AppendWhole(info, va("%i ", sp->pack->checksum));
    return info;
}

const char *FS_LoadedPakPureChecksums(void) {
    static char info[CHECKSUM_TEXT];
    info[0] = 0;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next)
        if (sp->pack) FS_AppendWhole(info, va("%i ", sp->pack->pure_checksum));
    return info;
}

// Returns 1 when found and -1 when not, so the result must not be tested as a boolean. Loose
// directories are passed over, and the first allowed pack holding the name supplies the checksum.
int FS_FileIsInPAK(const char *filename, int *pChecksum) {
    if (!fs.searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
    if (!filename) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed\n");
    if (filename[0] == '/' || filename[0] == '\\') filename++;
    if (strstr(filename, "..") || strstr(filename, "::")) return -1;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        pack_t *p = sp->pack;
        if (!p || !FS_PakAllowed(p)) continue;
        // The bucket depends on the table size, which differs between packs, so the hash is worked
        // out again for each one. Different names can share a chain, hence the full compare.
        for (fileInPack_t *e = p->hashTable[FS_HashPath(filename, p->hashSize)]; e; e = e->next) {
            if (FS_FilenameCompare(e->name, filename)) continue;
            if (pChecksum) *pChecksum = p->pure_checksum;
            return 1;
        }
    }
    return -1;
}

/* ------------------------------------------------------------ listings */

int FS_AddUniqueName(const char *name, char **list, int nfiles) {
    // Stops one short of the array size to keep the last slot for the null that ends the list.
    // Names found after that are ignored.
    if (nfiles == MAX_FOUND_FILES - 1) return nfiles;
    // Names differing only in letter case are duplicates, and the first one added wins, so the
    // spelling from the earlier search path entry is kept.
    for (int i = 0; i < nfiles; i++)
        if (!Q_stricmp(name, list[i])) return nfiles;
    list[nfiles] = CopyString(name);
    return nfiles + 1;
}

// Insertion sort; equal names keep their order. With a count of 0 or 1 the list is not touched, so
// a null list is fine when its count is 0.
void FS_SortNames(char **list, int count) {
    for (int i = 1; i < count; i++) {
        char *name = list[i];
        int j = i;
        while (j > 0 && FS_PathCompare(name, list[j - 1]) < 0) {
            list[j] = list[j - 1];
            j--;
        }
        list[j] = name;
    }
}

// Number of separators in path; returns the index of the last one.
static int FS_PathDepth(const char *path, int *depth) {
    // An index of 0 also stands for no separator at all. "maps/dm/a.bsp" gives depth 2 and index
    // 7.
    int last = 0;
    *depth = 0;
    for (int i = 0; path[i]; i++) {
        if (path[i] == '/' || path[i] == '\\') {
            last = i;
            (*depth)++;
        }
    }
    return last;
}

// Gathers names from packs and loose directories in search order, without duplicates. Returns null
// with a count of 0 when nothing matches; otherwise the caller owns the list and releases it with
// FS_FreeFileList. The unnamed flag has no effect.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, qboolean,
                            int *numfiles) {
    if (!fs.searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
    *numfiles = 0;
    if (!path) return nullptr;
    // Listings are asked for from the console: keep them inside the game
    // directories.
    if (strstr(path, "..") || strstr(path, "::")) return nullptr;
    if (!extension) extension = "";

    int pathLength = (int)strlen(path);
    if (pathLength && (path[pathLength - 1] == '\\' || path[pathLength - 1] == '/')) pathLength--;
    int extensionLength = (int)strlen(extension);
    int pathDepth;
    FS_PathDepth(path, &pathDepth);

    char **list = (char **)Z_Malloc(MAX_FOUND_FILES * sizeof(char *));
    int nfiles = 0;
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        if (pack_t *p = sp->pack) {
            if (!FS_PakAllowed(p)) continue;
            for (int i = 0; i < p->numfiles; i++) {
                const char *name = p->buildBuffer[i].name;
                // For pack entries a filter replaces the path, depth and extension tests, and the
                // whole stored name is listed instead of one relative to path.
                if (filter) {
                    if (Com_FilterPath(filter, name, qfalse)) nfiles = FS_AddUniqueName(name, list, nfiles);
                    continue;
                }
                int depth;
                int zpathLen = FS_PathDepth(name, &depth);
                // Entries up to two levels below path pass: for "maps", "maps/dm/a.bsp" has depth
                // 2 and stays, "maps/a/b/c.bsp" has depth 3 and goes. The length test makes sure
                // the entry's directory part is at least as long as path, so name[pathLength]
                // below is inside the string.
                if (depth - pathDepth > 2 || pathLength > zpathLen || Q_stricmpn(name, path, pathLength)) continue;
                // "maps" must not list "mapsx/...": the prefix ends at a separator.
                if (pathLength && name[pathLength] != '/' && name[pathLength] != '\\') continue;
                int length = (int)strlen(name);
                // The extension is compared as a plain ending, with no dot implied; an empty one
                // matches every name.
                if (length < extensionLength || Q_stricmp(name + length - extensionLength, extension)) continue;
                // Cuts off path and its separator: "maps/a.bsp" listed under "maps" becomes
                // "a.bsp". An empty path has no separator to skip.
                nfiles = FS_AddUniqueName(name + (pathLength ? pathLength + 1 : 0), list, nfiles);
            }
        } else if (directory_t *dir = sp->dir) {
            // Under a pure list, loose directories add nothing to a listing.
            if (pure.numServerPaks) continue;
            const char *netpath = FS_BuildOSPath(dir->path, dir->gamedir, path);
            int numSysFiles;
            char **sysFiles = Sys_ListFiles(netpath, extension, filter, &numSysFiles, qfalse);
            for (int i = 0; i < numSysFiles; i++) nfiles = FS_AddUniqueName(sysFiles[i], list, nfiles);
            // FS_AddUniqueName stored copies, so the system's list can go at once.
            Sys_FreeFileList(sysFiles);
        }
    }

    *numfiles = nfiles;
    if (!nfiles) {
        Z_Free(list);
        return nullptr;
    }
    list[nfiles] = nullptr;
    return list;
}

char **FS_ListFiles(const char *path, const char *extension, qboolean wantSubs, int *numfiles) {
    return FS_ListFilteredFiles(path, extension, nullptr, wantSubs, numfiles);
}

// Relies on the null that ends the list to find its length, and accepts a null list. The search
// path must still exist, even for a null list, so free listings before the file system is shut
// down.
void FS_FreeFileList(char **list) {
    if (!fs.searchpaths) Com_Error(ERR_FATAL, "Filesystem call made without initialization\n");
    if (!list) return;
    for (int i = 0; list[i]; i++) Z_Free(list[i]);
    Z_Free(list);
}

/* ------------------------------------------------------------ commands */

void FS_PrintSearchPath(void) {
    Com_Printf("Current search path:\n");
    for (searchpath_t *sp = fs.searchpaths; sp; sp = sp->next) {
        if (sp->pack) {
            Com_Printf("%s (%i files)\n", sp->pack->pakFilename, sp->pack->numfiles);
            if (pure.numServerPaks)
                Com_Printf(FS_PakAllowed(sp->pack) ? "    on the pure list\n" : "    not on the pure list\n");
        } else {
            // A record without a pack is taken to have a directory; dir is not tested here.
            Com_Printf("%s/%s\n", sp->dir->path, sp->dir->gamedir);
        }
    }
    Com_Printf("\n");
    FS_PrintOpenHandles();
}

static void FS_Path_f(void) { FS_PrintSearchPath(); }

static void FS_Dir_f(void) {
    if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
        Com_Printf("usage: dir <directory> [extension]\n");
        return;
    }
    char path[MAX_OSPATH], extension[MAX_OSPATH];
    Q_strncpyz(path, Cmd_Argv(1), sizeof(path));
    Q_strncpyz(extension, Cmd_Argc() == 3 ? Cmd_Argv(2) : "", sizeof(extension));
    Com_Printf("Directory of %s %s\n", path, extension);
    Com_Printf("---------------\n");
    int ndirs;
    char **dirnames = FS_ListFiles(path, extension, qfalse, &ndirs);
    for (int i = 0; i < ndirs; i++) Com_Printf("%s\n", dirnames[i]);
    // An empty listing comes back as null with a count of 0: the loop above does not run and the
    // free accepts it.
    FS_FreeFileList(dirnames);
}

static void FS_NewDir_f(void) {
    if (Cmd_Argc() < 2) {
        Com_Printf("usage: fdir <filter>\n");
        Com_Printf("example: fdir *z7dm*.bsp\n");
        return;
    }
    char filter[MAX_OSPATH];
    Q_strncpyz(filter, Cmd_Argv(1), sizeof(filter));
    Com_Printf("---------------\n");
    int ndirs;
    // With an empty path and extension, the filter alone selects the names.
    char **dirnames = FS_ListFilteredFiles("", "", filter, qfalse, &ndirs);
    FS_SortNames(dirnames, ndirs);
    for (int i = 0; i < ndirs; i++) {
        FS_ForwardSlashes(dirnames[i]);
        Com_Printf("%s\n", dirnames[i]);
    }
    Com_Printf("%d files listed\n", ndirs);
    FS_FreeFileList(dirnames);
}

static void FS_TouchFile_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: touchFile <file>\n");
        return;
    }
    fileHandle_t f;
    FS_FOpenFileRead(Cmd_Argv(1), &f, qfalse, qtrue);
    // Nothing is read; opening the file is the whole effect. The handle has no initial value, so
    // this test depends on the open call setting it to 0 when it fails.
    if (f) FS_FCloseFile(f);
}

void FS_AddPathCommands(void) {
    Cmd_AddCommand("path", FS_Path_f);
    Cmd_AddCommand("dir", FS_Dir_f);
    Cmd_AddCommand("fdir", FS_NewDir_f);
    Cmd_AddCommand("touchFile", FS_TouchFile_f);
}

// Must name the same commands as FS_AddPathCommands; one left out here would stay registered.
void FS_RemovePathCommands(void) {
    Cmd_RemoveCommand("path");
    Cmd_RemoveCommand("dir");
    Cmd_RemoveCommand("fdir");
    Cmd_RemoveCommand("touchFile");
}
