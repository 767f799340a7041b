// Info strings: the "\key\value\key\value" text that carries user info,
// server info and status answers through cvars and over the network.
//
// Two size classes share one set of walkers: a standard string fits 1350
// bytes with its terminator, a big one 8192. Edits work in place. Lookup
// ignores letter case while removal compares keys exactly, which callers
// rely on. An edit that cannot be made leaves the string as it was: the
// text arrives from peers, so a refused value must not cost the old one.
#include "core/strutil.h"

#include <cstring>

#include "core/common.h"

/* ---------------------------------------------------------------- state */

static struct {
    char value[2][BIG_INFO_STRING];
    char key[BIG_INFO_STRING];
    int valueIndex;
} info;

/* -------------------------------------------------------------- helpers */

// Finds the first pair whose key equals key exactly. On success *start is
// the pair's leading backslash (or its first character when the string has
// none) and *end the next pair's backslash or the terminator. The key is
// compared in place, so keys of any length are safe.
static bool Info_FindPair(char *s, const char *key, char **start, char **end) {
    size_t keyLen = strlen(key);
    while (true) {
        char *pairStart = s;
        if (*s == '\\') s++;
        const char *k = s;
        while (*s != '\\') {
            if (!*s) return false;
            s++;
        }
        size_t len = (size_t)(s - k);
        s++;
        while (*s != '\\' && *s) s++;
        if (len == keyLen && !memcmp(k, key, len)) {
            *start = pairStart;
            *end = s;
            return true;
        }
        if (!*s) return false;
    }
}

static void Info_RemoveKeyIn(char *s, const char *key) {
    if (strchr(key, '\\')) return;
    char *start, *end;
    if (Info_FindPair(s, key, &start, &end)) memmove(start, end, strlen(end) + 1);
}

// The forbidden characters, in the order the warning reports them.
static bool Info_CheckChars(const char *key, const char *value) {
    static const char forbidden[] = {'\\', ';', '"'};
    for (char c : forbidden) {
        if (strchr(key, c) || strchr(value, c)) {
            Com_Printf("^3Can't use keys or values with a '%c': %s = %s\n", c, key, value);
            return false;
        }
    }
    return true;
}

// Sets key to value in a string of the given buffer size, placing the new
// pair in front or at the end. The old pair goes only once the new one is
// known to fit.
static void Info_SetIn(char *s, size_t bufSize, const char *key, const char *value, bool append,
                       const char *overflowMessage) {
    if (!Info_CheckChars(key, value)) return;

    char *oldStart = nullptr, *oldEnd = nullptr;
    bool hadOld = Info_FindPair(s, key, &oldStart, &oldEnd);

    if (!*value) {
        if (hadOld) memmove(oldStart, oldEnd, strlen(oldEnd) + 1);
        return;
    }

    size_t keyLen = strlen(key), valueLen = strlen(value);
    size_t pairLen = 2 + keyLen + valueLen;
    size_t remaining = strlen(s) - (hadOld ? (size_t)(oldEnd - oldStart) : 0);
    if (pairLen + remaining >= bufSize) {
        Com_Printf("%s", overflowMessage);
        return;
    }

    if (hadOld) memmove(oldStart, oldEnd, strlen(oldEnd) + 1);
    size_t len = strlen(s);
    char *at = s;
    if (append) {
        at = s + len;
    } else {
        memmove(s + pairLen, s, len + 1);
    }
    at[0] = '\\';
    memcpy(at + 1, key, keyLen);
    at[1 + keyLen] = '\\';
    memcpy(at + 2 + keyLen, value, valueLen);
    if (append) at[pairLen] = '\0';
}

/* --------------------------------------------------------------- lookup */

const char *Info_ValueForKey(const char *s, const char *key) {
    if (!s || !key) return "";
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "Info_ValueForKey: oversize infostring");

    info.valueIndex ^= 1;
    char *value = info.value[info.valueIndex];
    if (*s == '\\') s++;
    while (true) {
        char *o = info.key;
        while (*s != '\\') {
            if (!*s) return "";
            *o++ = *s++;
        }
        *o = '\0';
        s++;
        o = value;
        while (*s != '\\' && *s) *o++ = *s++;
        *o = '\0';
        if (!Q_stricmp(key, info.key)) return value;
        if (!*s) return "";
        s++;
    }
}

void Info_NextPair(const char **head, char *key, size_t keySize, char *value, size_t valueSize) {
    const char *s = *head;
    if (*s == '\\') s++;
    if (keySize) key[0] = '\0';
    if (valueSize) value[0] = '\0';

    size_t n = 0;
    while (*s != '\\') {
        if (!*s) {
            if (keySize) key[n] = '\0';  // a trailing key without a value
            *head = s;
            return;
        }
        if (n + 1 < keySize) key[n++] = *s;
        s++;
    }
    if (keySize) key[n] = '\0';
    s++;

    n = 0;
    while (*s != '\\' && *s) {
        if (n + 1 < valueSize) value[n++] = *s;
        s++;
    }
    if (valueSize) value[n] = '\0';
    *head = s;
}

qboolean Info_Validate(const char *s) {
    return (strchr(s, '"') || strchr(s, ';')) ? qfalse : qtrue;
}

/* ---------------------------------------------------------------- edits */

void Info_RemoveKey(char *s, const char *key) {
    if (strlen(s) >= MAX_INFO_STRING) Com_Error(ERR_DROP, "Info_RemoveKey: oversize infostring");
    Info_RemoveKeyIn(s, key);
}

void Info_RemoveKey_Big(char *s, const char *key) {
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "Info_RemoveKey_Big: oversize infostring");
    Info_RemoveKeyIn(s, key);
}

void Info_SetValueForKey(char *s, const char *key, const char *value) {
    if (strlen(s) >= MAX_INFO_STRING) Com_Error(ERR_DROP, "Info_SetValueForKey: oversize infostring");
    Info_SetIn(s, MAX_INFO_STRING, key, value, false, "Info string length exceeded\n");
}

void Info_SetValueForKey_Big(char *s, const char *key, const char *value) {
    if (strlen(s) >= BIG_INFO_STRING) Com_Error(ERR_DROP, "Info_SetValueForKey: oversize infostring");
    Info_SetIn(s, BIG_INFO_STRING, key, value, true, "BIG Info string length exceeded\n");
}
