// Light-weight tokenizers over a text cursor: a pointer into a terminated
// text that each call advances, null once the text is used up. Every
// tokenizer returns one shared 1024-byte token buffer that the next call
// overwrites; a parse session names the text and counts its lines for the
// error and warning lines.
#pragma once

#include "common.h"
#include "types.h"

/* ------------------------------------------------------- parse sessions */
void COM_BeginParseSession(const char *name);
int COM_CurrentParseLine(void);
void COM_ParseError(const char *format, ...) PRINTF_LIKE(1, 2);
void COM_ParseWarning(const char *format, ...) PRINTF_LIKE(1, 2);

/* ----------------------------------------------------------- tokenizers */
// Next token; "" at the end, or at a line break when crossLine is false.
char *COM_GetToken(const char **data_p, qboolean crossLine);
char *COM_Parse(const char **data_p);
// Braces are tokens of their own; counts lines into the session.
char *COM_ParseExt(const char **data_p, qboolean allowLineBreaks);
// Up to whitespace, quotes and braces being ordinary characters.
char *COM_ParseRawToken(const char **data_p, qboolean allowLineBreaks);
// Drop error "MatchToken: %s != %s" when the next token differs.
void MatchToken(const char **buf_p, const char *match);

// The same for callers that hold a writable cursor.
inline char *COM_GetToken(char **data_p, qboolean crossLine) { return COM_GetToken(const_cast<const char **>(data_p), crossLine); }
inline char *COM_Parse(char **data_p) { return COM_Parse(const_cast<const char **>(data_p)); }
inline char *COM_ParseExt(char **data_p, qboolean allowLineBreaks) { return COM_ParseExt(const_cast<const char **>(data_p), allowLineBreaks); }
inline char *COM_ParseRawToken(char **data_p, qboolean allowLineBreaks) { return COM_ParseRawToken(const_cast<const char **>(data_p), allowLineBreaks); }
inline void MatchToken(char **buf_p, const char *match) { MatchToken(const_cast<const char **>(buf_p), match); }

/* ------------------------------------------------------------- skipping */
// First byte above 32 at or after data, null at the end; *hasNewLines is set
// when a line break was passed.
const char *SkipWhitespace(const char *data, qboolean *hasNewLines);
int COM_Compress(char *data_p);
qboolean SkipBracedSection(const char **program);
qboolean SkipBracedSectionDepth(const char **program, int depth);
void SkipBracedBlock(const char **program);
void SkipRestOfLine(const char **data);
const char *SkipToNextLine(const char **data);
inline qboolean SkipBracedSection(char **program) { return SkipBracedSection(const_cast<const char **>(program)); }
inline void SkipRestOfLine(char **data) { SkipRestOfLine(const_cast<const char **>(data)); }

/* ----------------------------------------------- numbers in parentheses */
void Com_ParseFloats(const char **buf_p, int count, float *v, qboolean parenthesized);
void Com_Parse1DMatrix(const char **buf_p, int x, float *m);
void Com_Parse2DMatrix(const char **buf_p, int y, int x, float *m);
void Com_Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m);

/* ------------------------------------------------------- character sets */
qboolean Com_CharInSet(char c, const char *set);
const char *SkipCharacterSet(const char *s, const char *set);
const char *SkipSeparatedTokens(const char *s, int count, const char *separators);
