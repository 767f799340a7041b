// The client's entry points and state that the rest of the engine calls or
// reads. The dedicated server links a null client with the same names.
#pragma once

#include "core/types.h"
#include "net/msg.h"
#include "net/net.h"

typedef struct {
    int32_t realtime;
} clientStatic_t;

extern clientStatic_t cls;

void CL_Init(void);
void CL_Frame(int msec);
void CL_SetFrameNumber(int frameNumber);
void CL_Shutdown(void);
void CL_Disconnect(qboolean showMainMenu);
void CL_FlushMemory(void);
void CL_MapLoading(qboolean flush, const char *pszMapName);
void CL_ClearHudDrawState(void);
void CL_KeyEvent(int key, qboolean down, unsigned time);
void CL_CharEvent(int key);
void CL_MouseEvent(int dx, int dy, int time);
void CL_JoystickEvent(int axis, int value, int time);
void CL_PacketEvent(netadr_t from, msg_t *msg);
qboolean CL_GameCommand(void);
void CL_ForwardCommandToServer(const char *string);
void CL_ClearButtons(void);

void Key_Init(void);
void Key_WriteBindings(fileHandle_t f);
const char *Key_KeynumToString(int keynum);
