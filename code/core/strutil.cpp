// Small text services every module leans on: bounded formatting and copies,
// comparisons over signed bytes, path-name helpers, a text hash, byte order,
// the sound code's two name tables and a growing pointer list.
//
// Everything works on caller buffers or the two rotating buffers of va, so
// none of the common paths allocates. Comparisons treat characters as
// signed bytes on purpose: bytes 128 to 255 sort below every ASCII
// character, and stored hashes depend on the signed sum. Info strings live
// in info.cpp.
#include "core/strutil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common.h"

/* ---------------------------------------------------------------- state */

#define VA_BUFFER_SIZE 16384

// The low bit of vaCount picks the buffer that va writes next.
static struct {
    char vaBuffers[2][VA_BUFFER_SIZE];
    unsigned vaCount;
} str;

/* ----------------------------------------------------------- formatting */

int Q_vsnprintf(char *dest, size_t size, const char *fmt, va_list argptr) {
    // vsnprintf returns the length the whole text needs, even when it writes less.
    int len = vsnprintf(dest, size, fmt, argptr);
    if (len < 0) {
        // An encoding error: leave an empty text rather than a partial one.
        if (size > 0) dest[0] = '\0';
        return 0;
    }
    // A cut text reports the buffer size itself: ten characters into 8 bytes return 8, while dest
    // holds seven and the terminator.
    if ((size_t)len >= size) return (int)size;
    return len;
}

// A size of zero or less writes nothing, so dest is left without a terminator.
int Com_sprintf(char *dest, int size, const char *fmt, ...) {
    va_list argptr;
    va_start(argptr, fmt);
    int len = Q_vsnprintf(dest, size > 0 ? (size_t)size : 0, fmt, argptr);
    va_end(argptr);
    // A length equal to size already means a cut, since the terminator needs a byte too.
    if (len >= size) {
        Com_Printf("Com_sprintf: Output length %zd too short, require %zd bytes.\n",
                   (ptrdiff_t)size, (ptrdiff_t)len + 1);
    }
    return len;
}

// Two results stay valid at once; output past the buffer is cut.
char *va(const char *format, ...) {
    // Successive calls get buffers 0, 1, 0, so the third overwrites the first; copy a result that
    // must last longer.
    char *buf = str.vaBuffers[str.vaCount++ & 1];
    va_list argptr;
    va_start(argptr, format);
    Q_vsnprintf(buf, VA_BUFFER_SIZE, format, argptr);
    va_end(argptr);
    return buf;
}

/* ------------------------------------------------------ copy and append */

void Q_strncpyz(char *dest, const char *src, size_t destsize) {
    // The checks rely on Com_Error not returning, as the code below uses the values unguarded.
    if (!dest) Com_Error(ERR_FATAL, "Q_strncpyz: NULL dest");
    if (!src) Com_Error(ERR_FATAL, "Q_strncpyz: NULL src");
    if (destsize < 1) Com_Error(ERR_FATAL, "Q_strncpyz: destsize < 1");
    // The rest is zero-filled, which callers of fixed records rely on; the
    // move keeps in-place calls (dest == src) well defined.
    size_t len = strnlen(src, destsize - 1);
    memmove(dest, src, len);
    // At least one byte is left here, because the length stops at destsize - 1, so this also
    // writes the terminator. "abc" into 8 bytes moves three and clears five.
    memset(dest + len, 0, destsize - len);
}

// Takes the whole size of dest, not the room left: with "abc" in 8 bytes, up to four more
// characters fit and the rest is cut.
void Q_strcat(char *dest, int size, const char *src) {
    int l1 = (int)strlen(dest);
    if (l1 >= size) Com_Error(ERR_FATAL, "Q_strcat: already overflowed");
    Q_strncpyz(dest + l1, src, (size_t)(size - l1));
}

// Replaces the first match only. The result is cut to destsize and still answers qtrue; an empty
// find matches at the start, which inserts the replacement there.
qboolean Q_strreplace(char *dest, int destsize, const char *find, const char *replace) {
    static char backup[32000];
    if ((int)strlen(dest) >= destsize) Com_Error(ERR_FATAL, "Q_strreplace: already overflowed");
    char *s = strstr(dest, find);
    if (!s) return qfalse;
    // The tail must be saved before the replacement is written, since that would overwrite it.
    Q_strncpyz(backup, s + strlen(find), sizeof(backup));
    *s = '\0';
    Q_strcat(dest, destsize, replace);
    Q_strcat(dest, destsize, backup);
    return qtrue;
}

/* -------------------------------------------------------------- compare */

int Q_stricmpn(const char *s1, const char *s2, int n) {
    // Two nulls are equal, and a null sorts before any text.
    if (!s1) return s2 ? -1 : 0;
    if (!s2) return 1;
    signed char c1, c2;
    do {
        c1 = (signed char)*s1++;
        c2 = (signed char)*s2++;
        // Tested after both bytes are read, so even n = 0 needs readable strings.
        if (n-- == 0) return 0;
        if (c1 != c2) {
            // Folding goes to upper case, which decides where the characters between 'Z' and 'a'
            // sort: '_' (95) comes after "a" (folded to 65) here, but before it (97) in Q_strncmp.
            if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
            if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
            if (c1 != c2) return c1 < c2 ? -1 : 1;
        }
    } while (c1);
    return 0;
}

int Q_stricmp(const char *s1, const char *s2) {
    // Any null gives -1, even two of them, unlike Q_stricmpn. Texts alike in their first 99999
    // characters count as equal.
    return (s1 && s2) ? Q_stricmpn(s1, s2, 99999) : -1;
}

// Case-sensitive and without null checks. The result is -1, 0 or 1, not a byte difference.
int Q_strncmp(const char *s1, const char *s2, int n) {
    signed char c1, c2;
    do {
        c1 = (signed char)*s1++;
        c2 = (signed char)*s2++;
        if (n-- == 0) return 0;
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    } while (c1);
    return 0;
}

const char *Q_stristr(const char *s, const char *find) {
    size_t len = strlen(find);
    if (len == 0) return s;
    for (; *s; s++) {
        // Near the end of s the comparison stops at its terminator, so it cannot read past the
        // text.
        if (!Q_stricmpn(s, find, (int)len)) return s;
    }
    return nullptr;
}

const char *Q_strrchr(const char *string, int c) {
    const char cc = (char)c;
    const char *found = nullptr;
    const char *s = string;
    for (; *s; s++) {
        if (*s == cc) found = s;
    }
    // Searching for the zero character gives the terminator's position, as strrchr does.
    return cc == '\0' ? s : found;
}

/* ------------------------------------------------------ case and colour */

char *Q_strlwr(char *s1) {
    // Changes ASCII letters only, in place, whatever the locale.
    for (char *s = s1; *s; s++) {
        if (*s >= 'A' && *s <= 'Z') *s += 'a' - 'A';
    }
    return s1;
}

char *Q_strupr(char *s1) {
    for (char *s = s1; *s; s++) {
        if (*s >= 'a' && *s <= 'z') *s -= 'a' - 'A';
    }
    return s1;
}

// Works in place: d never passes s, so no unread byte is overwritten. "^1Hi" followed by a line
// break becomes "Hi", while a '^' without a letter or digit behind it stays.
char *Q_CleanStr(char *string) {
    char *d = string;
    for (const char *s = string; *s; s++) {
        if (Q_IsColorString(s)) {
            // Together with the loop's own step this passes both characters of the colour code.
            s++;
            continue;
        }
        // Unsigned, so bytes 128 to 255 fail the upper limit and are dropped.
        unsigned char c = (unsigned char)*s;
        if (c >= 32 && c <= 126) *d++ = (char)c;
    }
    *d = '\0';
    return string;
}

// Counts every character outside colour codes, including unprintable ones that Q_CleanStr would
// drop. "^1Hi" gives 2.
int Q_PrintStrlen(const char *string) {
    if (!string) return 0;
    int len = 0;
    for (const char *p = string; *p;) {
        if (Q_IsColorString(p)) {
            // Cannot jump over the terminator, because a colour code requires a nonzero second
            // character.
            p += 2;
            continue;
        }
        p++;
        len++;
    }
    return len;
}

// These four tests ignore the locale and accept any int, including negative values from signed
// characters.
int Q_isalpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int Q_islower(int c) {
    return c >= 'a' && c <= 'z';
}

int Q_isupper(int c) {
    return c >= 'A' && c <= 'Z';
}

int Q_isprint(int c) {
    return c >= 32 && c <= 126;
}

qboolean Q_isanumber(const char *s) {
    // An empty text must be refused here; strtod would stop at its terminator and it would pass as
    // a number.
    if (!s || !*s) return qfalse;
    char *end;
    strtod(s, &end);
    // The whole text must be consumed: "12" passes and "12 " does not. Leading blanks, exponents
    // and the other forms strtod reads are accepted.
    return *end == '\0' ? qtrue : qfalse;
}

qboolean Q_isintegral(float f) {
    // NaN fails, as it equals nothing, while infinity passes.
    return std::trunc(f) == f ? qtrue : qfalse;
}

/* ---------------------------------------------------------------- paths */

const char *COM_SkipPath(const char *pathname) {
    // Returns a pointer into pathname, not a copy; a path that ends in a separator gives an empty
    // text.
    const char *last = pathname;
    for (const char *p = pathname; *p; p++) {
        if (*p == '/' || *p == '\\') last = p + 1;
    }
    return last;
}

// The last '.' of the last path component, or null; a '.' in the first
// character of the path names no extension.
static const char *COM_ExtensionDot(const char *name) {
    const char *dot = nullptr;
    for (const char *p = name; *p; p++) {
        if (*p == '.') dot = p;
        else if (*p == '/' || *p == '\\') dot = nullptr;
    }
    // ".cfg" has no extension by this rule, but "dir/.cfg" does, since only the path's first
    // character is exempt.
    return (dot && dot != name) ? dot : nullptr;
}

void COM_StripExtension(const char *in, char *out, int destsize) {
    // Copying first lets in and out be the same buffer, and means the dot is looked for in the
    // text as cut to destsize.
    Q_strncpyz(out, in, destsize > 0 ? (size_t)destsize : 0);
    char *dot = (char *)COM_ExtensionDot(out);
    if (dot) *dot = '\0';
}

// Appends extension as given, so it must bring its own dot. Unlike COM_ExtensionDot, a leading dot
// counts here, and ".cfg" is left alone.
void COM_DefaultExtension(char *path, int maxSize, const char *extension) {
    for (const char *p = path + strlen(path); p > path;) {
        p--;
        if (*p == '/' || *p == '\\') break;
        if (*p == '.') return;
    }
    // The path is copied because Com_sprintf cannot read from the buffer it is writing.
    char oldPath[MAX_OSPATH];
    Q_strncpyz(oldPath, path, sizeof(oldPath));
    Com_sprintf(path, maxSize, "%s%s", oldPath, extension);
}

// The result points into name, past the dot; a name that ends in a dot gives an empty text, like
// one without any.
const char *COM_GetExtension(const char *name) {
    const char *dot = COM_ExtensionDot(name);
    return dot ? dot + 1 : "";
}

// Compares the plain ending, ignoring case, and asks for no dot: "Test.BSP" matches both ".bsp"
// and "bsp".
qboolean COM_HasExtension(const char *name, const char *suffix) {
    size_t len = strlen(name), slen = strlen(suffix);
    // Keeps the unsigned subtraction below from wrapping.
    if (slen > len) return qfalse;
    return Q_stricmp(name + len - slen, suffix) == 0 ? qtrue : qfalse;
}

void Com_BackslashToSlash(char *str) {
    for (; *str; str++) {
        if (*str == '\\') *str = '/';
    }
}

/* -------------------------------------------------------- other helpers */

// The sum wraps as unsigned so long texts stay defined; the shifts then
// run arithmetically on the signed value, as stored hashes expect.
int Com_HashKey(const char *string, int maxlen) {
    uint32_t sum = 0;
    for (int i = 0; i < maxlen && string[i]; i++) {
        // The weight grows with position, so order matters: "ab" sums 97*119 + 98*120 = 23303, and
        // "ba" 23302. Folding 23303 gives 23303 ^ 22 ^ 0 = 23313.
        sum += (uint32_t)((int32_t)(signed char)string[i] * (int32_t)(119 + i));
    }
    int32_t hash = (int32_t)sum;
    // Can be negative when the text holds bytes above 127.
    return hash ^ (hash >> 10) ^ (hash >> 20);
}

float Com_Clamp(float min, float max, float value) {
    // Tested first, so min wins if the limits are crossed. NaN fails both tests and is returned.
    if (value < min) return min;
    if (value > max) return max;
    return value;
}

// Needs a lower-case "0x" and returns -1 for a malformed text; "0xffffffff" gives -1 as well.
// "0x1F" gives 1*16 + 15 = 31, and a bare "0x" gives 0.
int Com_ParseHex(const char *text) {
    if (!text || text[0] != '0' || text[1] != 'x') return -1;
    unsigned value = 0;
    for (const char *p = text + 2; *p; p++) {
        int c = *p, digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        // Unsigned, so past eight digits only the low 32 bits remain.
        value = value * 16 + (unsigned)digit;
    }
    return (int)value;
}

// dest must hold 64 bytes, since the short branch zero-fills that many.
void Com_ShortenString(char *dest, const char *src) {
    size_t len = strlen(src);
    if (len <= 64) {
        Q_strncpyz(dest, src, 64);
        return;
    }
    memcpy(dest, src, 28);
    memcpy(dest + 28, " ... ", 5);
    // The parts add up to 28 + 5 + 29 = 62 characters, so the terminator goes at 62. A
    // 100-character text keeps characters 0 to 27 and 71 to 99.
    memcpy(dest + 33, src + len - 29, 29);
    dest[62] = '\0';
}

/* ---------------------------------------------------- sound name tables */

static const char environmentNames[26][16] = {
    "generic", "paddedcell", "room", "bathroom", "livingroom", "stoneroom", "auditorium",
    "concerthall", "cave", "arena", "hangar", "carpetedhallway", "hallway", "stonecorridor",
    "alley", "forest", "city", "mountains", "quarry", "plain", "parkinglot", "sewerpipe",
    "underwater", "drugged", "dizzy", "psychotic",
};

// A name's position is its index, so reordering changes what stored indices mean. The count 16 is
// repeated in the two lookups and must change with the table.
static const char musicMoodNames[16][16] = {
    "none", "normal", "action", "suspense", "mystery", "success", "failure", "surprise",
    "special", "aux1", "aux2", "aux3", "aux4", "aux5", "aux6", "aux7",
};

// Ignores case, and returns -1 for a null or unknown name.
static int Com_NameIndex(const char (*table)[16], int count, const char *name) {
    if (!name) return -1;
    for (int i = 0; i < count; i++) {
        if (!Q_stricmp(table[i], name)) return i;
    }
    return -1;
}

int Com_EnvironmentIndex(const char *name) {
    return Com_NameIndex(environmentNames, 26, name);
}

int Com_MusicMoodIndex(const char *name) {
    return Com_NameIndex(musicMoodNames, 16, name);
}

const char *Com_EnvironmentName(int index) {
    // The unsigned cast turns a negative index into a huge one, so one test covers both ends.
    return (unsigned)index < 26 ? environmentNames[index] : "";
}

const char *Com_MusicMoodName(int index) {
    return (unsigned)index < 16 ? musicMoodNames[index] : "";
}

/* ------------------------------------------------------------ grow list */

void Com_InitGrowList(growList_t *list, int maxElements) {
    // Overwrites the fields without freeing an earlier array, so use it on a new or freed list.
    // Capacity 0 puts the allocation off until the first add.
    list->maxElements = maxElements;
    list->currentElements = 0;
    list->elements = maxElements > 0 ? (void **)malloc((size_t)maxElements * sizeof(void *)) : nullptr;
}

// Returns the new element's index. Indices survive growth, but a kept copy of the elements pointer
// does not. Starting from 0, capacity goes 100, 200, 400.
int Com_AddToGrowList(growList_t *list, void *data) {
    // ">=" so a list set up with a negative capacity is refused, not written.
    if (list->currentElements >= list->maxElements) {
        if (list->maxElements < 0) Com_Error(ERR_FATAL, "Com_AddToGrowList: maxElements = %i", list->maxElements);
        if (list->maxElements == 0) {
            free(list->elements);
            Com_InitGrowList(list, 100);
            if (!list->elements) Com_Error(ERR_DROP, "Growlist alloc failed");
        } else {
            // Checked before doubling, which would otherwise overflow the 32-bit count.
            if (list->maxElements > INT32_MAX / 2) Com_Error(ERR_DROP, "Growlist alloc failed");
            int32_t newMax = list->maxElements * 2;
            void **grown = (void **)malloc((size_t)newMax * sizeof(void *));
            if (!grown) Com_Error(ERR_DROP, "Growlist alloc failed");
            memcpy(grown, list->elements, (size_t)list->currentElements * sizeof(void *));
            // The old array goes only after the copy, and a failed allocation leaves it in place.
            free(list->elements);
            list->elements = grown;
            list->maxElements = newMax;
        }
    }
    list->elements[list->currentElements] = data;
    return list->currentElements++;
}

void *Com_GrowListElement(const growList_t *list, int index) {
    // Checked against the count, not the capacity: slots beyond the count were never set.
    if (index < 0 || index >= list->currentElements)
        Com_Error(ERR_DROP, "Com_GrowListElement: %i out of range of %i", index, list->currentElements);
    return list->elements[index];
}

// Compares the pointers themselves, not what they point to, and finds the first of any duplicates.
int Com_GrowListIndexOf(const growList_t *list, void *data) {
    for (int i = 0; i < list->currentElements; i++) {
        if (list->elements[i] == data) return i;
    }
    return -1;
}

// Frees the array but not the objects its elements point to. The zero capacity lets the list be
// filled again.
void Com_FreeGrowList(growList_t *list) {
    free(list->elements);
    list->frameMemory = 0;
    list->currentElements = 0;
    list->maxElements = 0;
    list->elements = nullptr;
}

/* ----------------------------------------------------------- byte order */

void Swap_Init(void) {}

int16_t ShortSwap(int16_t l) {
    // Unsigned, so the right shift brings in no sign bits: 0x1234 becomes 0x3412.
    uint16_t u = (uint16_t)l;
    return (int16_t)(uint16_t)((u >> 8) | (u << 8));
}

int16_t ShortNoSwap(int16_t l) {
    return l;
}

int16_t ShortNoSwapPtr(const void *l) {
    int16_t v;
    // memcpy reads the value at any alignment.
    memcpy(&v, l, sizeof(v));
    return v;
}

int32_t LongSwap(int32_t l) {
    return (int32_t)__builtin_bswap32((uint32_t)l);
}

int32_t LongNoSwap(int32_t l) {
    return l;
}

int32_t LongNoSwapPtr(const void *l) {
    int32_t v;
    memcpy(&v, l, sizeof(v));
    return v;
}

float LittleFloatAt(const void *p) {
    float v;
    memcpy(&v, p, sizeof(v));
    return LittleFloat(v);
}

int64_t Long64Swap(int64_t l) {
    return (int64_t)__builtin_bswap64((uint64_t)l);
}

int64_t Long64NoSwap(int64_t l) {
    return l;
}

float FloatSwap(const float *f) {
    // The bytes are swapped as an integer, since a reversed pattern held as a float could be
    // altered. 1.0f, 0x3F800000, becomes 0x0000803F.
    int32_t bits;
    memcpy(&bits, f, sizeof(bits));
    bits = LongSwap(bits);
    float out;
    memcpy(&out, &bits, sizeof(out));
    return out;
}

float FloatNoSwap(const float *f) {
    float out;
    memcpy(&out, f, sizeof(out));
    return out;
}

void CopyLongSwap(void *dest, const void *src) {
    const byte *s = (const byte *)src;
    byte *d = (byte *)dest;
    // All four bytes are read before any is written, so dest and src may be the same address.
    byte tmp[4] = {s[3], s[2], s[1], s[0]};
    memcpy(d, tmp, 4);
}

void CopyShortSwap(void *dest, const void *src) {
    const byte *s = (const byte *)src;
    byte *d = (byte *)dest;
    byte tmp[2] = {s[1], s[0]};
    memcpy(d, tmp, 2);
}
