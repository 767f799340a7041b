// Wildcard filters, player names, the calendar time, save-game paths and
// info-string printing: small services several modules share.
//
// The filters walk the pattern once with no backtracking: a '*' jumps to the
// first occurrence of the literal run after it. That is cheaper than a full
// glob and is what the listing commands have always matched.
#include "core/filter.h"

#include <cstring>
#include <ctime>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"

#define MAX_FILTER_RUN 1024
#define MAX_FILTER_PATH 256
#define MAX_INFO_PRINT 512
#define INFO_KEY_WIDTH 20

/* ------------------------------------------------------------- helpers */

static inline int Upper(int c) {
    c = (unsigned char)c;
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Both sides go through unsigned char, so a byte of 128 or more compares equal to itself even when
// one argument arrives as a negative char.
static inline bool SameChar(int a, int b, int casesensitive) {
    return casesensitive ? (unsigned char)a == (unsigned char)b : Upper(a) == Upper(b);
}

/* ---------------------------------------------------------- filters */

const char *Com_FindSubstring(const char *text, const char *part, int casesensitive) {
    // An empty part matches at the start of text. The loop bound adds pl to i rather than
    // subtracting it from tl, so the unsigned arithmetic cannot wrap.
    size_t tl = strlen(text), pl = strlen(part);
    if (pl > tl) return nullptr;
    for (size_t i = 0; i + pl <= tl; i++) {
        size_t j = 0;
        while (j < pl && SameChar(text[i + j], part[j], casesensitive)) j++;
        if (j == pl) return text + i;
    }
    return nullptr;
}

// Matches the set that starts just after '[' against c; leaves *filter just
// past the closing bracket.
static bool Filter_MatchSet(const char **filterp, int c, int casesensitive) {
    const char *filter = *filterp;
    bool found = false;
    int uc = casesensitive ? (unsigned char)c : Upper(c);
    while (*filter && !found) {
        // A ']' closes the set unless another ']' follows it, in which case it counts as a member.
        // The skip loop after this one uses the same test, so both agree on where the set ends.
        if (*filter == ']' && filter[1] != ']') break;
        // A range takes three characters. With "a-cx]" and 'b', case ignored, 66 lies between 65
        // and 67, so found is set and the filter moves to 'x'; the skip loop then runs to the
        // bracket. In "a-]" the '-' has no upper end, so 'a' and '-' are tested as single members.
        if (filter[1] == '-' && filter[2] && (filter[2] != ']' || filter[3] == ']')) {
            int lo = casesensitive ? (unsigned char)filter[0] : Upper(filter[0]);
            int hi = casesensitive ? (unsigned char)filter[2] : Upper(filter[2]);
            if (uc >= lo && uc <= hi) found = true;
            filter += 3;
        } else {
            if (SameChar(*filter, c, casesensitive)) found = true;
            filter++;
        }
    }
    while (*filter && !(*filter == ']' && filter[1] != ']')) filter++;
    // A set with no closing bracket leaves the filter on its terminator, which ends the caller's
    // loop.
    if (*filter) filter++;
    *filterp = filter;
    return found;
}

// Returns qtrue as soon as the pattern is used up, whatever remains of name: "abc" matches
// "abcdef". Characters after a '*' are collected literally up to the next '*' or '?', so a '['
// among them does not open a set.
int Com_Filter(const char *filter, const char *name, int casesensitive) {
    char run[MAX_FILTER_RUN];
    while (*filter) {
        if (*filter == '*') {
            filter++;
            // A run longer than the buffer is matched in two steps: its head
            // by search, its tail literally right after.
            int i = 0;
            while (*filter && *filter != '*' && *filter != '?' && i < MAX_FILTER_RUN - 1) run[i++] = *filter++;
            run[i] = 0;
            // An empty run leaves name where it is, so a closing '*' accepts any rest, even none,
            // while "*?" still needs one character.
            if (i) {
                const char *at = Com_FindSubstring(name, run, casesensitive);
                if (!at) return qfalse;
                // The first occurrence is final. "*ab?c" fails on "abxdabyc": the run matches at
                // 0, '?' takes 'x', and 'c' then meets 'd', though the later "abyc" would fit.
                name = at + i;
            }
        } else if (*filter == '?') {
            if (!*name) return qfalse;
            filter++;
            name++;
        } else if (filter[0] == '[' && filter[1] == '[') {
            filter++;
        } else if (*filter == '[') {
            filter++;
            if (!*name) return qfalse;
            if (!Filter_MatchSet(&filter, *name, casesensitive)) return qfalse;
            name++;
        } else {
            if (!SameChar(*filter, *name, casesensitive) || !*name) return qfalse;
            filter++;
            name++;
        }
    }
    return qtrue;
}

static void Filter_CopyPath(char *out, const char *in) {
    int i = 0;
    for (; in[i] && i < MAX_FILTER_PATH - 1; i++) out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
    out[i] = 0;
}

// Both strings are converted, so '\\' and ':' in either one match '/' in the other. Each is cut to
// 255 characters before matching.
int Com_FilterPath(const char *filter, const char *name, int casesensitive) {
    char f[MAX_FILTER_PATH], n[MAX_FILTER_PATH];
    Filter_CopyPath(f, filter);
    Filter_CopyPath(n, name);
    return Com_Filter(f, n, casesensitive);
}

/* ------------------------------------------------------ player names */

qboolean Com_CleanName(const char *name, char *out) {
    // Bytes 128 and up count as below the blank, as on the original platform.
    const signed char *in = (const signed char *)name;
    qboolean changed = qfalse;
    // The comparison is signed, so leading bytes of 128 and up are dropped together with blanks
    // and control bytes.
    while (*in && *in <= ' ') {
        in++;
        changed = qtrue;
    }
    int len = 0;
    for (; *in; in++) {
        signed char c = *in;
        if (c < ' ') {
            changed = qtrue;  // control bytes and 0x80+ end the name
            break;
        }
        switch (c) {
            case '"': c = '\''; changed = qtrue; break;
            case ';': c = ':'; changed = qtrue; break;
            case '\\': c = '/'; changed = qtrue; break;
            case '`':
            case '~': c = '*'; changed = qtrue; break;
            default: break;
        }
        // There is no bound here: out must hold the length of name plus one, and at least 19 bytes
        // for the blank-name text below.
        out[len++] = (char)c;
    }
    // Runs after the cut at a control byte, so blanks before that byte go too: "ab ", a newline
    // and "cd" give "ab".
    while (len > 0 && out[len - 1] == ' ') {
        len--;
        changed = qtrue;
    }
    out[len] = 0;
    if (!len) {
        strcpy(out, "*** Blank Name ***");
        changed = qtrue;
    }
    return changed;
}

/* ------------------------------------------------------ calendar time */

int Com_RealTime(qtime_t *qtime) {
    time_t t = time(nullptr);
    if (qtime) {
        struct tm tms;
        if (localtime_r(&t, &tms)) {
            qtime->tm_sec = tms.tm_sec;
            qtime->tm_min = tms.tm_min;
            qtime->tm_hour = tms.tm_hour;
            qtime->tm_mday = tms.tm_mday;
            qtime->tm_mon = tms.tm_mon;
            qtime->tm_year = tms.tm_year;
            qtime->tm_wday = tms.tm_wday;
            qtime->tm_yday = tms.tm_yday;
            qtime->tm_isdst = tms.tm_isdst;
        } else {
            memset(qtime, 0, sizeof(*qtime));
        }
    }
    // Keeps the low 32 bits as a signed value, so a time of 2147483648 seconds returns as
    // -2147483648.
    return (int)(int32_t)(uint32_t)(uint64_t)t;
}

/* -------------------------------------------------------- save games */

const char *Com_SaveGameFolder(void) {
    // The result lives in this static buffer and is overwritten by the next call. A config of
    // "my.cfg" gives "save/my".
    static char folder[MAX_OSPATH];
    char config[MAX_OSPATH];
    COM_StripExtension(Cvar_VariableString("config"), config, sizeof(config));
    Com_sprintf(folder, sizeof(folder), "%s/%s", "save", config);
    return folder;
}

const char *Com_SaveGameFileName(const char *name, const char *extension) {
    static char path[MAX_OSPATH];
    Com_sprintf(path, sizeof(path), "%s/%s.%s", Com_SaveGameFolder(), name, extension);
    return path;
}

// Each path is used before the next call rebuilds it in the same static buffer, so name must not
// itself point to a result of Com_SaveGameFileName.
void Com_WipeSaveGame(const char *name) {
    Com_DPrintf("Com_WipeSaveGame(%s)\n", name);
    FS_DeleteFile(Com_SaveGameFileName(name, "sav"));
    FS_DeleteFile(Com_SaveGameFileName(name, "ssv"));
    FS_DeleteFile(Com_SaveGameFileName(name, "tga"));
}

/* ------------------------------------------------------ info strings */

// Copies one key or value up to the next backslash; longer texts are cut.
static const char *Info_CopyField(const char *s, char *out) {
    int n = 0;
    // Scanning goes on after the buffer is full, so the returned pointer still stands on the
    // backslash or the end, and the cut-off rest is not taken for the next field.
    for (; *s && *s != '\\'; s++)
        if (n < MAX_INFO_PRINT - 1) out[n++] = *s;
    out[n] = 0;
    return s;
}

void Info_Print(const char *s) {
    char key[MAX_INFO_PRINT + INFO_KEY_WIDTH], value[MAX_INFO_PRINT];
    if (*s == '\\') s++;
    while (*s) {
        s = Info_CopyField(s, key);
        int l = (int)strlen(key);
        // Short keys are padded to a column: "name" gets 16 blanks. A key of 20 characters or more
        // is printed whole, with its value directly after it.
        if (l < INFO_KEY_WIDTH) {
            memset(key + l, ' ', INFO_KEY_WIDTH - l);
            key[INFO_KEY_WIDTH] = 0;
        }
        Com_Printf("%s", key);
        // Only a string that ends right after the key lands here. With a closing backslash, as in
        // "\\a\\", the value is empty and a plain line end is printed.
        if (!*s) {
            Com_Printf("MISSING VALUE\n");
            return;
        }
        s = Info_CopyField(s + 1, value);
        if (*s) s++;
        Com_Printf("%s\n", value);
    }
}
