// The console's calls that only the rest of the platform layer uses (the
// engine's are in core/sys.h): on this platform the console is the terminal
// the program runs in.
#pragma once

#include "core/types.h"

// Writes text to the console's log (standard output).
void Conbuf_AppendText(const char *text);
// Shows a fatal error's text on the error line (standard error) and ends
// console input.
void Sys_SetErrorText(const char *text);
// The console's visibility level: 0 hidden, 1 shown, 2 minimised.
int Sys_ConsoleVisLevel(void);
