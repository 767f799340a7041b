// The localization table.
//
// Files are read with the TIKI tokenizer, so their syntax is that of a .tik
// file: blocks of { RefName LocName }, words or quoted strings, comments.
// Conversion scans the entries in load order; a text keeps the control
// characters around its core (a trailing line break, say) and its line
// breaks move to word boundaries of the translation. Bytes 128 to 255 are
// letters of other languages here, never control characters, so an
// accented word is translated whole. Texts are compared loosely: a run of
// whitespace matches a run of whitespace of any kind, and whitespace that
// does not separate two letters or digits does not count.
#include "core/localization.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "tiki/tiki.h"

#define LOC_MARKER "&&&"
#define LOC_MARKER_LENGTH 3
#define LOC_PATH 256

LocalizationTable *localizationTable;

static struct {
    char result[LOCALIZATION_RESULT];
} loc;

/* ------------------------------------------------------------- helpers */

static inline bool Loc_IsControl(char c) { return (unsigned char)c < 32; }
static inline bool Loc_IsSpace(char c) { return isspace((unsigned char)c) != 0; }
static inline bool Loc_IsAlnum(char c) { return isalnum((unsigned char)c) != 0; }

// Lengths before, between and after the first two markers of a text.
static void Loc_MarkerLengths(const str &text, int64_t *pre, int64_t *mid, int64_t *post) {
    const char *s = text.c_str();
    int64_t length = (int64_t)text.length();
    const char *first = strstr(s, LOC_MARKER);
    if (!first) {
        *pre = length;
        *mid = *post = -1;
        return;
    }
    *pre = first - s;
    const char *second = strstr(first + LOC_MARKER_LENGTH, LOC_MARKER);
    if (!second) {
        *mid = length - *pre - LOC_MARKER_LENGTH;
        *post = -1;
        return;
    }
    *mid = second - first - LOC_MARKER_LENGTH;
    *post = length - (second - s) - LOC_MARKER_LENGTH;
}

// The loose comparison over counted texts. With prefix set, the call ends
// with a match as soon as all of b has been matched, and *used receives how
// much of a that took.
static int Loc_Loose(const char *a, size_t na, const char *b, size_t nb, bool prefix, size_t *used) {
    size_t i = 0, j = 0;
    while (i < na && Loc_IsSpace(a[i])) i++;
    while (j < nb && Loc_IsSpace(b[j])) j++;
    for (;;) {
        while (i < na && j < nb && a[i] == b[j]) {
            i++;
            j++;
        }
        if (prefix && j == nb) {
            if (used) *used = i;
            return 0;
        }
        char ca = i < na ? a[i] : '\0', cb = j < nb ? b[j] : '\0';
        if (!ca && !cb) {
            if (used) *used = i;
            return 0;
        }
        bool wa = Loc_IsSpace(ca), wb = Loc_IsSpace(cb);
        if (wa && wb) {
            while (i < na && Loc_IsSpace(a[i])) i++;
            while (j < nb && Loc_IsSpace(b[j])) j++;
            continue;
        }
        if (wa && (i == 0 || !Loc_IsAlnum(a[i - 1]) || !Loc_IsAlnum(cb))) {
            while (i < na && Loc_IsSpace(a[i])) i++;
            continue;
        }
        if (wb && (j == 0 || !Loc_IsAlnum(b[j - 1]) || !Loc_IsAlnum(ca))) {
            while (j < nb && Loc_IsSpace(b[j])) j++;
            continue;
        }
        return (signed char)ca - (signed char)cb;
    }
}

int Localization_CompareLoose(const char *a, const char *b) {
    return Loc_Loose(a, strlen(a), b, strlen(b), false, nullptr);
}

/* ------------------------------------------------------------ word wrap */

void Localization_WordWrap(const char *source, char *translation, int64_t limit) {
    int64_t length = (int64_t)strlen(translation);
    for (int64_t o = 0; source[o]; o++) {
        if (source[o] != '\n') continue;
        if (o >= limit || o > length) break;
        int64_t back = -1, forward = -1;
        for (int64_t i = o; i >= 0; i--) {
            if (Loc_IsSpace(translation[i])) {
                back = i;
                break;
            }
        }
        for (int64_t i = o; i <= limit && i < length; i++) {
            if (Loc_IsSpace(translation[i])) {
                forward = i;
                break;
            }
        }
        int64_t chosen;
        if (back >= 0 && forward >= 0)
            chosen = ((o - back) - 4 <= (forward - o)) ? back : forward;
        else if (back >= 0)
            chosen = back;
        else if (forward >= 0)
            chosen = forward;
        else
            break;
        translation[chosen] = '\n';
    }
}

/* ----------------------------------------------------------- conversion */

// Appends n characters to the result; false when they would not fit.
static bool Loc_Put(size_t *used, const char *text, int64_t n) {
    if (n < 0) return true;
    if (*used + (size_t)n > LOCALIZATION_RESULT - 1) return false;
    memcpy(loc.result + *used, text, (size_t)n);
    *used += (size_t)n;
    return true;
}

// A pattern entry against the core of a text; the result is written into
// the buffer, with the control runs around it. False when the entry does
// not apply or its result would not fit.
static bool Loc_ApplyPattern(const LocalizationEntry &e, const char *text, size_t lead, size_t k, size_t trail) {
    if (e.refMid < 0) return false;  // a reference text without markers never matches as a pattern
    int64_t need = e.refPre + e.refMid + std::max<int64_t>(e.refPost, 0);
    if ((int64_t)k < need) return false;

    const char *core = text + lead;
    const char *ref = e.RefName.c_str();
    const char *B = ref + e.refPre + LOC_MARKER_LENGTH;
    size_t used = 0;
    if (Loc_Loose(core, k, ref, (size_t)e.refPre, true, &used)) return false;

    const char *x = core + used, *y = nullptr;
    int64_t xLength, yLength = -1;
    if (e.refPost < 0) {
        // One marker: A X B.
        if (e.refMid == 0) {
            xLength = (int64_t)(k - used);
        } else {
            const char *tail = core + k - e.refMid;
            if (tail < x) return false;
            if (Loc_Loose(tail, (size_t)e.refMid, B, (size_t)e.refMid, false, nullptr)) return false;
            xLength = tail - x;
        }
    } else {
        // Two markers: A X B Y C.
        if (e.refMid >= 100) return false;
        const char *C = B + e.refMid + LOC_MARKER_LENGTH;
        const char *coreEnd = core + k;
        const char *found = nullptr;
        for (const char *p = x; p + e.refMid <= coreEnd; p++) {
            if (!memcmp(p, B, (size_t)e.refMid)) {
                found = p;
                break;
            }
        }
        if (!found) {
            // No B: all of the rest is X and nothing trails it.
            if (e.refPost > 0) return false;
            xLength = coreEnd - x;
            y = coreEnd;
            yLength = 0;
        } else {
            xLength = found - x;
            y = found + e.refMid;
            if (e.refPost == 0) {
                yLength = coreEnd - y;
            } else {
                if (coreEnd - y < e.refPost) return false;
                const char *tail = coreEnd - e.refPost;
                if (Loc_Loose(tail, (size_t)e.refPost, C, (size_t)e.refPost, false, nullptr)) return false;
                yLength = tail - y;
            }
        }
    }

    const char *locText = e.LocName.c_str();
    const char *E = locText + e.locPre + LOC_MARKER_LENGTH;
    const char *F = e.locPost >= 0 ? E + e.locMid + LOC_MARKER_LENGTH : nullptr;
    size_t n = 0;
    if (!Loc_Put(&n, text, (int64_t)lead) || !Loc_Put(&n, locText, e.locPre) || !Loc_Put(&n, x, xLength) ||
        !Loc_Put(&n, E, e.locMid) || (y && !Loc_Put(&n, y, yLength)) || (F && !Loc_Put(&n, F, e.locPost)) ||
        !Loc_Put(&n, core + k, (int64_t)trail))
        return false;
    loc.result[n] = '\0';
    Localization_WordWrap(text, loc.result, (int64_t)n);
    return true;
}

static void Loc_ReportMissing(const char *text) {
    if (!Cvar_VariableIntegerValue("developer")) return;
    if (strlen(text) < 2) return;
    bool spaced = false;
    for (const char *p = text; *p && !spaced; p++) spaced = Loc_IsSpace(*p);
    if (!spaced || !localizationTable) return;
    Container<str> &missing = localizationTable->missing;
    for (int i = 1; i <= missing.NumObjects(); i++) {
        if (missing.ObjectAt(i) == text) return;
    }
    missing.AddObject(str(text));
    Com_DPrintf("LOCALIZATION ERROR: '%s' does not have a localization entry\n", text);
}

// The text handed back when nothing applies. A text that is the previous
// result itself was copied aside before the buffer was written again; it
// goes back into the buffer, where the caller's pointer still points.
static const char *Loc_Unchanged(bool copiedAside, const char *text, const char *original) {
    if (!copiedAside) return original;
    Q_strncpyz(loc.result, text, sizeof(loc.result));
    return loc.result;
}

const char *Localization_ConvertString(const char *original) {
    if (!original) return "";
    // A caller may convert the previous result again: work on a copy, since
    // the buffer is rewritten piece by piece.
    char aside[LOCALIZATION_RESULT];
    const char *text = original;
    const bool copiedAside = original >= loc.result && original < loc.result + sizeof(loc.result);
    if (copiedAside) {
        Q_strncpyz(aside, original, sizeof(aside));
        text = aside;
    }
    size_t length = strlen(text), lead = 0, trail = 0;
    while (lead < length && Loc_IsControl(text[lead])) lead++;
    while (trail < length - lead && Loc_IsControl(text[length - 1 - trail])) trail++;
    size_t k = length - lead - trail;
    const char *core = text + lead;

    if (localizationTable) {
        Container<LocalizationEntry> &entries = localizationTable->entries;
        for (int i = 1; i <= entries.NumObjects(); i++) {
            const LocalizationEntry &e = entries.ObjectAt(i);
            if (e.locMid < 0) {
                if (e.refPre != (int64_t)k) continue;
                if (Loc_Loose(core, k, e.RefName.c_str(), e.RefName.length(), false, nullptr)) continue;
                if (!lead && !trail) {
                    Q_strncpyz(loc.result, e.LocName.c_str(), sizeof(loc.result));
                    Localization_WordWrap(text, loc.result, LOCALIZATION_RESULT);
                    return loc.result;
                }
                if ((int64_t)lead + e.locPre + (int64_t)trail > LOCALIZATION_RESULT - 1)
                    return Loc_Unchanged(copiedAside, text, original);
                size_t n = 0;
                Loc_Put(&n, text, (int64_t)lead);
                Loc_Put(&n, e.LocName.c_str(), e.locPre);
                Loc_Put(&n, core + k, (int64_t)trail);
                loc.result[n] = '\0';
                Localization_WordWrap(text, loc.result, e.locPre);
                return loc.result;
            }
            if (Loc_ApplyPattern(e, text, lead, k, trail)) return loc.result;
        }
    }
    Loc_ReportMissing(text);
    return Loc_Unchanged(copiedAside, text, original);
}

/* ----------------------------------------------------------- the files */

static void Loc_AddEntry(LocalizationTable *table, const str &ref, const str &locName) {
    LocalizationEntry e;
    e.RefName = ref;
    e.LocName = locName;
    Loc_MarkerLengths(locName, &e.locPre, &e.locMid, &e.locPost);
    if (e.locMid < 0) {
        // Without markers in the translation the reference text is matched
        // as written, markers and all.
        e.refPre = (int64_t)ref.length();
        e.refMid = e.refPost = -1;
    } else {
        Loc_MarkerLengths(ref, &e.refPre, &e.refMid, &e.refPost);
    }
    table->entries.AddObject(e);
}

void Localization_LoadFile(LocalizationTable *table, const char *path) {
    Com_Printf("Loading Localization File %s\n", path);
    TikiScript *f = new TikiScript;
    if (!f->LoadFile(path, qtrue)) {
        Com_Printf("--- Error: File Not Found\n");
        delete f;
        return;
    }
    while (f->TokenAvailable(qtrue)) {
        if (Q_stricmp(f->GetToken(qtrue), "{")) continue;
        if (!f->TokenAvailable(qtrue)) break;
        str ref = f->GetToken(qtrue);
        if (!f->TokenAvailable(qtrue)) {
            Com_Printf("--- Error: EOF Found without LocName. Last RefName was %s. (Misspelling/Unused)\n",
                       ref.c_str());
            break;
        }
        str locName = f->GetToken(qtrue);
        Loc_AddEntry(table, ref, locName);
        if (!f->TokenAvailable(qtrue)) break;
        if (!Q_stricmp(f->GetToken(qtrue), "}")) continue;

        Com_Printf("--- Error: Invalid Entry... RefName: %s\t\tLocName: %s  Attempting to Recover.\n", ref.c_str(),
                   locName.c_str());
        bool recovered = false;
        while (!recovered && f->TokenAvailable(qtrue)) recovered = !Q_stricmp(f->GetToken(qtrue), "}");
        if (!recovered) Com_Printf("--- Error: EOF Found. Unable to Recover from Error. \n");
        Com_Printf("--- Warning: Recovered From Error, Data May have been lost.\n");
    }
    Com_Printf("Loaded %d localization entries\n", table->entries.NumObjects());
    delete f;
}

static void Loc_ReadFile(const char *name) {
    char path[LOC_PATH];
    if (strlen("global/") + strlen(name) >= sizeof(path)) {
        Com_Printf("--- Localization: file name too long, not read: global/%s\n", name);
        return;
    }
    snprintf(path, sizeof(path), "global/%s", name);
    Com_Printf("--- Localization: reading file %s\n", path);
    Localization_LoadFile(localizationTable, path);
}

void Localization_Init(void) {
    Localization_Shutdown();
    localizationTable = new LocalizationTable;

    int count = 0;
    char **names = FS_ListFilteredFiles("global", "txt", "localization*.txt", qfalse, &count);
    Com_Printf("-- Localization: I see %d localization files\n", count);
    std::sort(names, names + count, [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    // The base file matches the filter too; it is read once, last, so the
    // entries of the other files come first.
    for (int i = 0; i < count; i++) {
        if (Q_stricmp(names[i], "localization.txt")) Loc_ReadFile(names[i]);
    }
    Loc_ReadFile("localization.txt");
    if (names) FS_FreeFileList(names);
}

void Localization_Shutdown(void) {
    delete localizationTable;
    localizationTable = nullptr;
}
