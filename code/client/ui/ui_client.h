// The client UI layer as the client itself calls it: menus, the loading
// screen, registration with the renderer and dialogs. Client side only; the
// engine's other subsystems use client/ui/ui.h.
#pragma once

#include "core/types.h"

qboolean UI_MenuActive(void);
// Escape pressed on the given menu; "main" brings up the main menu.
void UI_MenuEscape(const char *name);
void UI_ForceMenuOff(qboolean force);
void UI_CloseConsole(void);
// A menu shown or hidden outside the stack (the HUD menus); force does it
// at once, without the motion.
void UI_ShowMenu(const char *name, qboolean force);
void UI_HideMenu(const char *name, qboolean force);
// Clears the UI's level state (message boxes and the like).
void UI_ClearState(void);
void UI_BeginLoad(const char *mapname);
// The end-of-load step: tells the local server its level is loaded.
void UI_EndLoad(void);
// Pauses the local server while a menu is up during play.
void UI_Update(void);
void UI_ResolutionChange(void);
void UI_CreateDialog(const char *title, const char *cvarName, const char *command, const char *cancelCommand,
                     int width, int height, const char *shader, const char *okShader, const char *cancelShader);

// Level registration with the renderer, and the UI's start and end.
void CL_BeginRegistration(void);
// Ends the registration the client-game module's media made.
void CL_EndRegistration(void);
void CL_InitializeUI(void);
void CL_ShutdownUI(void);

// What key events reach: the consoles, the floating windows, the menus'
// keys and characters, and a key-binding widget waiting for its key.
void UI_ToggleConsole(void);
void UI_ToggleDMConsole(int mode);
qboolean UI_MenuUp(void);
void UI_DeactivateFloats(void);
void UI_KeyEvent(int key, unsigned time);
qboolean UI_BindActive(void);
void UI_CharEvent(int character);
// The scoreboard as the client-game module drives it (import slots 159 to
// 162); the colours are four floats each, both or neither given.
void UI_ShowScoreboard(const char *menuName);
void UI_HideScoreboard(void);
void UI_SetScoreBoardItem(int index, const char *col0, const char *col1, const char *col2, const char *col3,
                          const char *col4, const char *col5, const char *col6, const char *col7,
                          const struct UIRgbaColor *textColor, const struct UIRgbaColor *backColor, int isTitle);
void UI_DeleteScoreBoardItems(int count);
// The connection screen, drawn while connecting and loading.
void UI_DrawConnect(void);
