// The cinematic player: up to 16 RoQ videos open at once, each advanced on
// the scaled client clock, its audio fed to the raw sound stream and its
// frame drawn through the renderer's raw-image call. The "cinematic"
// console command plays one full screen in the cinematic client state.
#pragma once

constexpr int MAX_CINEMATICS = 16;

enum {
    CIN_system = 1,   // drives the client state
    CIN_loop = 2,
    CIN_hold = 4,     // keep the last frame at the end
    CIN_silent = 8,
    CIN_shader = 16,  // drawn on a surface: pauses do not make it race
};

enum cinStatus_t { FMV_IDLE = 0, FMV_PLAY = 1, FMV_EOF = 2, FMV_LOOPED = 5 };

// Handle of a newly opened cinematic, or -1 when the file is missing,
// empty or not a RoQ file.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags);
// Advances the cinematic to the current time; returns its status.
int CIN_RunCinematic(int handle);
// Draws the current frame (640 x 480 virtual screen rectangle).
void CIN_DrawCinematic(int handle);
int CIN_StopCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
// First free slot; a drop error when all are taken.
int CIN_HandleForVideo(void);
// Closes every open cinematic at once, the client state left as it is.
void CIN_CloseAllVideos(void);
// The renderer went away with the frame it held: the next draw uploads.
void CIN_UploadsLost(void);

// The full-screen cinematic of the "cinematic" command, drawn by the screen
// in the cinematic state.
void SCR_DrawCinematic(void);
