// The command buffer and the command registry: console text is buffered,
// split into lines and tokens and dispatched to commands, aliases, cvars,
// the modules and last the server.
#pragma once

#include "types.h"

typedef void (*xcommand_t)(void);

#define CBUF_SIZE 16384
#define MAX_ALIAS_NAME 32

// --- command buffer ---
void Cbuf_Init(void);
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute(int msec);

// --- command registry ---
void Cmd_Init(void);
void Cmd_AddCommand(const char *cmd_name, xcommand_t function);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_TokenizeString(const char *text);
// The words of a text as the tokenizer splits it (quotes group unless
// ignored, blanks separate, comments end or are skipped), each handed to
// each until it answers false; the text is left untouched.
void Cmd_SplitWords(const char *text, bool ignoreQuotes, bool (*each)(const char *word, int length, void *user),
                    void *user);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
int Cmd_Argc(void);
const char *Cmd_Argv(int arg);
void Cmd_ArgvCopy(int arg, char *buffer, int bufferLength);
const char *Cmd_Args(void);
void Cmd_ArgsCopy(char *buffer, int bufferLength);
const char *Cmd_ArgsFrom(int arg);
const char *Cmd_Cmd(void);
void Cmd_ExecuteString(const char *text);
void Cmd_ForEachCommandName(void (*callback)(const char *name));
const char *Cmd_CompleteCommandByNumber(const char *partial, int number);
void Cmd_WriteAliases(fileHandle_t f);
// A command of that name in any letter case, as the dispatcher finds it.
qboolean Cmd_Exists(const char *cmd_name);
// Defines an alias directly (no caller in the engine); "\n" is appended.
void Cmd_SetAlias(const char *name, const char *text);
// The first command equal to, else beginning with, the text, then the first
// alias beginning with it (no caller in the engine).
const char *Cmd_CompleteCommand(const char *partial);

// Console line completion (no caller in the engine).
#define MAX_EDIT_LINE 256
typedef struct {
    int cursor;
    int scroll;
    int widthInChars;
    char buffer[MAX_EDIT_LINE];
} field_t;
void Field_Clear(field_t *edit);
void Field_CompleteCommand(field_t *edit);
