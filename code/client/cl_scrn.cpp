// The screen: one renderer frame per client frame, bracketing what the UI
// draws; the game field by connection state (the UI's 3-D view asks for
// it); the 640x480 virtual screen; and the debug graph.
//
// The frame is guarded against re-entry because the loading screen and UI
// refreshes call back into it while a frame is being drawn.
#include "client/cl_local.h"
#include "client/ui/ui_client.h"
#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"

/* --------------------------------------------------------------- state */

enum { DEBUGGRAPH_SIZE = 1024 };

// Being static, all of this is zero until SCR_Init runs: the screen is not ready and the cvar
// pointers are null. The graph is a ring, and current counts the samples added rather than holding
// a slot number.
static struct {
    bool initialized;
    bool inFrame;
    cvar_t *timegraph;
    cvar_t *debuggraph;
    cvar_t *graphheight;
    cvar_t *graphscale;
    cvar_t *graphshift;
    struct {
        float value;
        int color;
    } graph[DEBUGGRAPH_SIZE];
    int current;
    qhandle_t whiteShader;
} scr;

/* -------------------------------------------------------------- start */

void SCR_Init(void) {
    scr.timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
    scr.debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
    scr.graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
    scr.graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
    scr.graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
    // Zero makes SCR_DrawDebugGraph register the shader on its next call, so a handle from before
    // this start is not reused.
    scr.whiteShader = 0;
    scr.initialized = true;
}

// A non-null timegraph is the sign that SCR_Init has run, since that is where the pointer is set.
void SCR_SetScreenReady(qboolean ready) { scr.initialized = ready && scr.timegraph; }

qboolean SCR_ScreenReady(void) { return scr.initialized ? qtrue : qfalse; }

/* ----------------------------------------------------- virtual screen */

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
    // The axes scale separately, so shapes stretch when the window is not 4:3: at 1920x1080 the
    // factors are 3 and 2.25, and a 100x100 box becomes 300x225.
    float xscale = cls.glconfig.vidWidth / 640.0f;
    float yscale = cls.glconfig.vidHeight / 480.0f;
    if (x) *x *= xscale;
    if (y) *y *= yscale;
    if (w) *w *= xscale;
    if (h) *h *= yscale;
}

/* ---------------------------------------------------------- the frame */

void SCR_DrawScreenField(int stereoFrame) {
    const int width = cls.glconfig.vidWidth, height = cls.glconfig.vidHeight;
    // Outside play and cinematics, a window wider than 4:3 is blackened first. Cross-multiplying
    // avoids the rounding of integer division: 1920x1080 gives 921600 against 691200 and is
    // filled, while 640x480 gives equal products and is not.
    if (cls.state != CA_ACTIVE && cls.state != CA_CINEMATIC && width * 480 > height * 640 && re.SetColor &&
        re.DrawBox) {
        static const float black[4] = {0, 0, 0, 1};
        re.SetColor(black);
        re.DrawBox(0, 0, (float)width, (float)height);
        re.SetColor(nullptr);
    }
    // A disconnected client falls to the default case and gets nothing drawn here.
    switch (cls.state) {
    case CA_UNINITIALIZED:
        Com_Error(ERR_FATAL, "SCR_DrawScreenField: cls.state == CA_UNINITIALIZED");
        break;
    case CA_CONNECTING:
    case CA_CHALLENGING:
    case CA_CONNECTED:
        UI_DrawConnect();
        break;
    case CA_LOADING:
    case CA_PRIMED:
        // The module draws first, so the connection screen lands on top of it.
        CL_CGameRendering(stereoFrame);
        UI_DrawConnect();
        break;
    case CA_ACTIVE:
        CL_CGameRendering(stereoFrame);
        break;
    case CA_CINEMATIC:
        SCR_DrawCinematic();
        break;
    default:
        break;
    }
}

void SCR_DrawCGame2D(void) {
    // The 2-D pass is left out while a saveshot is taken.
    if (cls.state != CA_ACTIVE || cls.saveshot || !re.Set2DWindow) return;
    const int width = cls.glconfig.vidWidth, height = cls.glconfig.vidHeight;
    // Window and coordinate range both span the video size, so the module draws in real pixels
    // here, not in 640x480 units.
    re.Set2DWindow(0, 0, width, height, 0, (float)width, (float)height, 0, -1, 1);
    if (re.Scissor) re.Scissor(0, 0, width, height);
    CL_CGameDraw2D();
}

void SCR_UpdateScreen(void) {
    // A nested call returns before the Reset object exists, so it cannot clear the guard of the
    // outer frame.
    if (!scr.initialized || scr.inFrame) return;
    scr.inFrame = true;
    // Whatever the frame throws, the guard must not stay set.
    struct Reset {
        ~Reset() { scr.inFrame = false; }
    } reset;

    // Runs inside the guard, so a screen update requested during start-up returns at once. The
    // renderer is tested only afterwards, so one started here can draw in this same frame.
    CL_StartSubsystems();
    if (!cls.rendererStarted || !re.BeginFrame || !re.EndFrame) return;

    const int passes = cls.glconfig.stereoEnabled ? 2 : 1;
    for (int pass = 0; pass < passes; pass++) {
        // Stereo numbers its two passes 1 and 2, and 0 means a single mono pass. Both passes share
        // the one EndFrame below.
        cls.stereoFrame = cls.glconfig.stereoEnabled ? pass + 1 : 0;
        re.BeginFrame(cls.stereoFrame);
        // Drawn before the UI, which therefore comes out on top.
        if (cls.state == CA_CINEMATIC) SCR_DrawCinematic();
        UI_Update();
    }
    if (com_speeds && com_speeds->integer)
        re.EndFrame(&time_frontend, &time_backend);
    else
        re.EndFrame(nullptr, nullptr);
}

/* -------------------------------------------------------- debug graph */

void SCR_DebugGraph(float value, int color) {
    // The mask works as a modulo only because the ring size is a power of two: sample 1024 goes to
    // slot 0 and replaces the oldest.
    scr.graph[scr.current & (DEBUGGRAPH_SIZE - 1)].value = value;
    scr.graph[scr.current & (DEBUGGRAPH_SIZE - 1)].color = color;
    scr.current++;
}

// A graph height of 0 or below would divide by zero; one pixel is the least
// graph there is.
void SCR_DrawDebugGraph(void) {
    if (!re.SetColor || !re.DrawStretchPic) return;
    // Registered on first use, when the renderer's slots have been seen to be filled.
    if (!scr.whiteShader && re.RegisterShader) scr.whiteShader = re.RegisterShader("*white");
    const int w = cls.glconfig.vidWidth, y = cls.glconfig.vidHeight;
    int height = scr.graphheight ? scr.graphheight->integer : 32;
    if (height < 1) height = 1;
    const int scale = scr.graphscale ? scr.graphscale->integer : 1;
    const int shift = scr.graphshift ? scr.graphshift->integer : 0;

    static const float black[4] = {0, 0, 0, 1};
    re.SetColor(black);
    re.DrawStretchPic(0, (float)(y - height), (float)w, (float)height, 0, 0, 0, 0, scr.whiteShader);
    re.SetColor(nullptr);
    for (int a = 0; a < w; a++) {
        // Column 0 of the loop is the newest sample and is drawn at the right edge, with older
        // ones to its left. A window wider than 1024 pixels repeats the ring.
        int n = (scr.current - 1 - a) & (DEBUGGRAPH_SIZE - 1);
        int v = (int)(scr.graph[n].value * scale + shift);
        // Values wrap into 0 to height - 1 instead of being clipped. The remainder of a negative
        // number would be negative, so enough heights are added first: at height 32, -40 gains 64
        // and gives a bar of 24, while 40 gives 8.
        if (v < 0) v += height * (1 + (-v) / height);
        int h = v % height;
        re.DrawStretchPic((float)(w - 1 - a), (float)(y - h), 1, (float)h, 0, 0, 0, 0, scr.whiteShader);
    }
}
