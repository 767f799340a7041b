// The input layer's face: every entry point the program entries and the
// system services call of it. The client program links the input layer,
// the dedicated server the null versions.
#pragma once

#include "core/types.h"

struct cvar_s;

// The input layer's `in_mouse` cvar; read by the window layer.
extern struct cvar_s *in_mouse;

void IN_Init(void);
void IN_Frame(void);
void IN_Shutdown(void);
void IN_Activate(qboolean active);
void IN_MouseEvent(int mstate);
