// Script: the tokenizer of text definition files (menu resources and the
// like). Blank-separated tokens and quoted strings, ';', '#' and "//"
// comments to the end of the line, line counting, and macros: "$define
// name value" lines, "$name$" tokens replaced by the value, and values that
// begin with '$' evaluated as left-to-right arithmetic over numbers and
// other macros. "$include" is an ordinary token here; callers that include
// files open another Script. Every fault is a drop error.
#pragma once

#include "core/types.h"
#include "objects/class.h"
#include "objects/container.h"
#include "objects/str.h"

#define SCRIPT_MAXTOKEN 512
// A macro may refer to others through at most this many levels; a macro
// that refers to itself reaches it at once.
#define SCRIPT_MAX_MACRO_DEPTH 64

struct ScriptMacro {
    str macroName;  // with a dollar sign before and after it
    str macroText;
};

// A reading position saved by MarkPosition.
struct scriptmarker_t {
    int tokenReady;
    int offset;  // from the start of the buffer
    int line;
    char token[SCRIPT_MAXTOKEN];
};

class Script : public Class {
public:
    static ClassDef ClassDefinition;
    static ResponseDef<Script> Responses[];
    static Class *NewInstance(void);
    ClassDef *ClassInfo(void) const override;

    // --- life cycle ---
    Script();
    explicit Script(const char *filename);
    ~Script() override;
    Script(const Script &) = delete;
    Script &operator=(const Script &) = delete;

    void LoadFile(const char *filename);
    void LoadFile(const char *filename, int length, const char *text);
    void UseBuffer(const char *buffer, int length, const char *name);
    void Rewind(void);
    void Close(void);

    // --- reading; crossline allows line ends to be crossed ---
    const char *GetToken(int crossline);
    const char *GetLine(int crossline);
    const char *GetRestOfLine(void);
    int GetInteger(int crossline);
    double GetDouble(int crossline);
    float GetFloat(int crossline);
    void GetVector(int crossline, vec3_t out);
    qboolean GetBoolean(int crossline);
    int TokenAvailable(int crossline);
    void UnGetToken(void);
    void SkipWhiteSpace(int crossline);

    // --- queries ---
    int AtString(void);
    int AtOpenParen(void);
    int AtCloseParen(void);
    int AtComma(void);
    int AtDot(void);
    int AtAssignment(void);
    int TokenAhead(int crossline) const;
    int EndOfFile(void) const;
    const char *Filename(void) const;
    int GetLineNumber(void) const;
    const char *Token(void) const;
    int IsValid(void) const;
    int SkipToToken(const char *text);
    int CountLines(void);
    void MarkPosition(scriptmarker_t *mark) const;
    void RestorePosition(const scriptmarker_t *mark);

private:
    int tokenReady;
    str filename;
    const char *position;
    const char *end;
    Container<ScriptMacro *> macros;
    int line;
    char token[SCRIPT_MAXTOKEN];
    int ownsBuffer;
    int loadFailed;
    const char *buffer;
    int length;

    void CheckEnd(void) const;
    bool AtComment(void) const;
    void SkipToLineEnd(void);
    void SkipBlanksAndComments(int crossline);
    char EscapedChar(void);
    void ReadToken(int crossline);
    const char *ReadQuotedString(int crossline);
    bool NextTokenIsMacro(void);
    void DefineMacro(int crossline);
    const char *MacroValue(const char *name, int depth = 0);
    const char *EvaluateMacroExpression(const char *text, int depth);
    static float ApplyMacroOperator(float value, char op, float operand);
    int AtCharacter(char c);
};
