// The client's entry table as the common layer takes it, filled from the
// client's own names by the client program's start-up. (The dedicated
// program's null client fills only the HUD reset; the common layer's
// do-nothing entries stand for the rest.)
#pragma once

#include "client/client.h"
#include "client/sound/sound.h"
#include "client/ui/ui.h"
#include "core/programs.h"
#include "objects/event_queue.h"

// Gives the common layer a table of pointers to the client's functions, so that it calls the
// client through the table and not by name. CL_SetEntries hands that table over and then sets the
// event queue's clock to a function that reads cls.realtime. Packets pass through the small
// adapter below, because it gets the sender's address as a pointer while CL_PacketEvent takes the
// address itself; the pointer is dereferenced unchecked, so it must not be null.
inline void CL_PacketEventFrom(const netadr_t *from, msg_t *msg) { CL_PacketEvent(*from, msg); }

// Wrapped in a function because the event queue is given something to call, not a number: each
// call returns the real time as it stands at that moment.
inline int CL_RealTime(void) { return cls.realtime; }

// The table, and the object system's clock: the client's real time.
inline void CL_SetEntries(void) {
    // Static, so the address passed on below stays valid after this function returns. The members
    // are set by name, and one left out here would be a null pointer in the table.
    static const clientEntries_t entries = {.Init = CL_Init,
                                            .Shutdown = CL_Shutdown,
                                            .Frame = CL_Frame,
                                            .SetFrameNumber = CL_SetFrameNumber,
                                            .Disconnect = CL_Disconnect,
                                            .FlushMemory = CL_FlushMemory,
                                            .MapLoading = CL_MapLoading,
                                            .ClearButtons = CL_ClearButtons,
                                            .KeyEvent = CL_KeyEvent,
                                            .CharEvent = CL_CharEvent,
                                            .MouseEvent = CL_MouseEvent,
                                            .JoystickEvent = CL_JoystickEvent,
                                            .PacketEvent = CL_PacketEventFrom,
                                            .GameCommand = CL_GameCommand,
                                            .ForwardCommandToServer = CL_ForwardCommandToServer,
                                            .KeyInit = Key_Init,
                                            .WriteBindings = Key_WriteBindings,
                                            .KeynumToString = Key_KeynumToString,
                                            .GetKeysForCommand = Key_GetKeysForCommand,
                                            .ClearHudDrawState = CL_ClearHudDrawState,
                                            .HudDrawShaderChanged = CL_HudDrawShaderChanged,
                                            .HudDrawFontChanged = CL_HudDrawFontChanged,
                                            .HudDrawRestored = CL_HudDrawRestored,
                                            .DebugGraph = SCR_DebugGraph,
                                            .SetScreenReady = SCR_SetScreenReady,
                                            .IsSoundPlaying = S_IsSoundPlaying,
                                            .PrintConsole = UI_PrintConsole,
                                            .UIStartupDone = UI_StartupDone};
    Com_SetClientEntries(&entries);
    Events_SetClock(CL_RealTime);
}
