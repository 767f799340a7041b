// The console: on this platform the terminal the program runs in. What the
// engine prints goes to standard output; lines typed on standard input are
// collected without blocking and handed to the system event queue.
#pragma once

#include "core/types.h"

void Sys_CreateConsole(void);
void Sys_DestroyConsole(void);
// Writes text to the console's log (standard output).
void Conbuf_AppendText(const char *text);
// Shows a fatal error's text on the error line (standard error) and ends
// console input.
void Sys_SetErrorText(const char *text);
// The lines typed since the last call, each ended by a newline, or null.
char *Sys_ConsoleInput(void);
// The console's visibility level: 0 hidden, 1 shown, 2 minimised.
int Sys_ConsoleVisLevel(void);
