// Small text services: bounded formatting and copies, comparisons, paths,
// info strings, a text hash, byte order, the sound name tables and a
// growing pointer list. All of it works on caller buffers or a few static
// rotation buffers.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "common.h"
#include "types.h"

/* ----------------------------------------------------------- formatting */
int Q_vsnprintf(char *dest, size_t size, const char *fmt, va_list argptr);
int Com_sprintf(char *dest, int size, const char *fmt, ...) PRINTF_LIKE(3, 4);
char *va(const char *format, ...) PRINTF_LIKE(1, 2);

/* ------------------------------------------ copy, append, compare, case */
void Q_strncpyz(char *dest, const char *src, size_t destsize);
void Q_strcat(char *dest, int size, const char *src);
qboolean Q_strreplace(char *dest, int destsize, const char *find, const char *replace);
int Q_stricmpn(const char *s1, const char *s2, int n);
int Q_stricmp(const char *s1, const char *s2);
int Q_strncmp(const char *s1, const char *s2, int n);
const char *Q_stristr(const char *s, const char *find);
const char *Q_strrchr(const char *string, int c);
char *Q_strlwr(char *s1);
char *Q_strupr(char *s1);
char *Q_CleanStr(char *string);
int Q_PrintStrlen(const char *string);
int Q_isalpha(int c);
int Q_islower(int c);
int Q_isupper(int c);
int Q_isprint(int c);
qboolean Q_isanumber(const char *s);
qboolean Q_isintegral(float f);

#define Q_COLOR_ESCAPE '^'
#define Q_IsColorString(p) ((p) && *(p) == Q_COLOR_ESCAPE && *((p) + 1) && \
    (((*((p) + 1) >= '0') && (*((p) + 1) <= '9')) || \
     ((*((p) + 1) | 0x20) >= 'a' && (*((p) + 1) | 0x20) <= 'z')))

/* --------------------------------------------------------- info strings */
const char *Info_ValueForKey(const char *s, const char *key);
void Info_SetValueForKey(char *s, const char *key, const char *value);
void Info_SetValueForKey_Big(char *s, const char *key, const char *value);
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
// Copies the next pair into the caller's buffers (sizes count the
// terminator), cutting a key or value that does not fit; the cursor always
// moves past the whole pair. Both come back empty at the end of the string.
#define MAX_INFO_KEY 1024
#define MAX_INFO_VALUE 1024
void Info_NextPair(const char **s, char *key, size_t keySize, char *value, size_t valueSize);
template <size_t K, size_t V>
inline void Info_NextPair(const char **s, char (&key)[K], char (&value)[V]) {
    Info_NextPair(s, key, K, value, V);
}
qboolean Info_Validate(const char *s);

/* ---------------------------------------------------------------- paths */
const char *COM_SkipPath(const char *pathname);
void COM_StripExtension(const char *in, char *out, int destsize);
void COM_DefaultExtension(char *path, int maxSize, const char *extension);
const char *COM_GetExtension(const char *name);
qboolean COM_HasExtension(const char *name, const char *suffix);
void Com_BackslashToSlash(char *str);

/* -------------------------------------------------------- other helpers */
int Com_HashKey(const char *string, int maxlen);
float Com_Clamp(float min, float max, float value);
int Com_ParseHex(const char *text);
void Com_ShortenString(char *dest, const char *src);
int Com_EnvironmentIndex(const char *name);
int Com_MusicMoodIndex(const char *name);
const char *Com_EnvironmentName(int index);
const char *Com_MusicMoodName(int index);

typedef struct {
    int frameMemory;
    int32_t currentElements;
    int32_t maxElements;
    void **elements;
} growList_t;
void Com_InitGrowList(growList_t *list, int maxElements);
int Com_AddToGrowList(growList_t *list, void *data);
void *Com_GrowListElement(const growList_t *list, int index);
int Com_GrowListIndexOf(const growList_t *list, void *data);
void Com_FreeGrowList(growList_t *list);

/* --------------------------- byte order (the engine runs little-endian) */
void Swap_Init(void);
int16_t ShortSwap(int16_t l);
int16_t ShortNoSwap(int16_t l);
int16_t ShortNoSwapPtr(const void *l);
int32_t LongSwap(int32_t l);
int32_t LongNoSwap(int32_t l);
int32_t LongNoSwapPtr(const void *l);
int64_t Long64Swap(int64_t l);
int64_t Long64NoSwap(int64_t l);
float FloatSwap(const float *f);
float FloatNoSwap(const float *f);
void CopyLongSwap(void *dest, const void *src);
void CopyShortSwap(void *dest, const void *src);

#define LittleShort(x) ShortNoSwap(x)
#define LittleLong(x) LongNoSwap(x)
#define LittleFloat(x) (x)
// Little-endian values at any alignment in a file's bytes.
#define LittleLongAt(p) LongNoSwapPtr(p)
#define LittleShortAt(p) ShortNoSwapPtr(p)
float LittleFloatAt(const void *p);
#define BigShort(x) ShortSwap(x)
#define BigLong(x) LongSwap(x)
