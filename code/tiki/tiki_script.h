// TikiScript: the tokenizer of TIKI definition files and localization
// files.
//
// One object reads one text. Words, quoted strings with backslash escapes,
// ';', '#', "//" and block comments, and three command lines handled before
// a token is read: "$define name value" (48 macros per file, names without
// case, used inside a token between two '$' signs), "$include file" (a
// nested tokenizer that tokens are taken from until it runs dry) and
// "$path dir" (a prefix the TIKI parser puts before file names). Nothing
// here raises an error: every fault is a developer message and reading goes
// on, because a broken model file must not stop a level from loading.
#pragma once

#include "core/types.h"

#define TIKI_MAXTOKEN 256        // token and string buffers, terminator included
#define TIKI_MAXMACROS 48
#define TIKI_MAXMARKS 64
#define TIKI_MAXPATH 260
// Includes nest at most this deep, so a file that includes itself ends,
// and one file opens at most this many in all, so a file that includes
// itself twice does not take exponential time.
#define TIKI_MAX_INCLUDE_DEPTH 16
#define TIKI_MAX_INCLUDES 256

struct tiki_macro_t {
    char name[TIKI_MAXTOKEN];
    char value[TIKI_MAXTOKEN];
};

struct tiki_mark_t {
    char *position;
    int32_t tokenReady;
    char token[TIKI_MAXTOKEN];
};

class TikiScript {
public:
    int32_t error;       // set at a premature end; token reads then give ""
    int32_t tokenReady;  // the next read gives the current token again
    TikiScript *include; // open nested tokenizer, owned
    TikiScript *parent;  // the tokenizer that included this one
    char filename[TIKI_MAXTOKEN];
    char *position;
    char *end;
    tiki_macro_t macros[TIKI_MAXMACROS];
    int32_t macroCount;
    int32_t line;
    char token[TIKI_MAXTOKEN];
    int32_t ownsBuffer;
    tiki_mark_t marks[TIKI_MAXMARKS];
    int32_t markCount;
    char *buffer;
    int32_t length;
    char path[TIKI_MAXPATH];
    int32_t includeDepth;    // 0 for a file opened by its reader
    TikiScript *root;        // that file's tokenizer, for a nested one
    int32_t includesOpened;  // by the root and every tokenizer under it

    // The tokenizer that delivered the last token; never left pointing at
    // a destroyed one.
    static TikiScript *currentScript;

    // --- life cycle ---
    TikiScript();
    ~TikiScript();
    TikiScript(const TikiScript &) = delete;
    TikiScript &operator=(const TikiScript &) = delete;

    qboolean LoadFile(const char *name, qboolean quiet);
    void UseBuffer(char *text, int32_t size, const char *name);
    void Rewind(void);
    void Close(void);
    void CloseInclude(void);

    // --- reading; crossline allows line ends to be crossed ---
    const char *GetToken(qboolean crossline);
    const char *ReadQuotedString(qboolean crossline);
    const char *GetLine(qboolean crossline);
    const char *GetRestOfLine(void);
    const char *GetLineAcross(void);
    float GetFloat(qboolean crossline);
    double GetDouble(qboolean crossline);
    int GetInteger(qboolean crossline);
    void GetVector(qboolean crossline, float *v);
    qboolean TokenAvailable(qboolean crossline);
    qboolean TokenAhead(qboolean crossline);
    qboolean AtString(qboolean crossline);
    qboolean SkipToToken(const char *text);
    void UnGetToken(void);
    int CountLines(void);
    void BlankLine(qboolean fromStart);

    // --- positions ---
    void MarkPosition(void);
    void RestorePosition(void);

    // --- state ---
    const char *Filename(void) const { return filename; }
    int GetLineNumber(void) const { return line; }
    qboolean EndOfFile(void) const { return position >= end; }
    const char *CurrentToken(void) const;
    const char *ParentToken(void) const;
    const char *Path(void) const { return path; }
    void SetPath(const char *dir);
    const char *FindMacro(const char *name) const;
    void AddMacro(const char *name, const char *value);

private:
    bool SkipToText(qboolean crossline);
    void SkipBlanksAndComments(qboolean crossline);
    void SkipBlockComment(void);
    void SkipToNextToken(qboolean crossline);
    // Where the next token comes from: an open include (read with read), a
    // token pushed back, or this file. False with *answer the token to give;
    // true when this file's text at position holds it.
    bool TokenStartsHere(qboolean crossline, const char *(TikiScript::*read)(qboolean), const char **answer);
    qboolean AtCommand(void) const;
    qboolean ProcessCommand(qboolean crossline);
    void OpenInclude(const char *name, int32_t commandLine, qboolean crossline);
    void CheckEnd(void);
    const char *ReadWord(void);
    const char *ReadString(void);
    void Substitute(int start, int stop);
    void SkipRestOfLine(void);
};
