// The client-game module's slots that belong to the client UI layer's
// menus, fonts and scoreboard, which are not built yet, and the end of level
// registration that layer owns. Each says once by name that it is missing
// and does nothing; the layer's real calls replace them.
#include "client/cl_cgame.h"
#include "core/common.h"

#define CG_UI_SEAM(what)                                   \
    do {                                                   \
        static bool said;                                  \
        if (!said) Com_StubNotice(what, __FILE__, __LINE__); \
        said = true;                                       \
    } while (0)

/* --------------------------------------------------------- menus, fonts */

static void CG_Seam_ShowMenu(const char *, qboolean) { CG_UI_SEAM("function UI_ShowMenu"); }
static void CG_Seam_HideMenu(const char *, qboolean) { CG_UI_SEAM("function UI_HideMenu"); }
static int CG_Seam_FontWidth(void *, const char *, int) {
    CG_UI_SEAM("function UIFont::getWidth");
    return 0;
}

/* ----------------------------------------------------------- scoreboard */

static void CG_Seam_ShowScoreboard(const char *) { CG_UI_SEAM("function UI_ShowScoreboard"); }
static void CG_Seam_HideScoreboard(void) { CG_UI_SEAM("function UI_HideScoreboard"); }
static void CG_Seam_SetScoreBoardItem(int, const char *, const char *, const char *, const char *, const char *,
                                       const char *, const char *, const char *, const vec4_t, const vec4_t, qboolean) {
    CG_UI_SEAM("function UI_SetScoreBoardItem");
}
static void CG_Seam_DeleteScoreBoardItems(int) { CG_UI_SEAM("function UI_DeleteScoreBoardItems"); }

void CL_FillCGameUIImports(clientGameImport_t *imp) {
    imp->UI_Menu[0] = (void *)CG_Seam_ShowMenu;
    imp->UI_Menu[1] = (void *)CG_Seam_HideMenu;
    imp->UIFont_getWidth = (void *)CG_Seam_FontWidth;
    imp->UI_Scoreboard[0] = (void *)CG_Seam_ShowScoreboard;
    imp->UI_Scoreboard[1] = (void *)CG_Seam_HideScoreboard;
    imp->UI_Scoreboard[2] = (void *)CG_Seam_SetScoreBoardItem;
    imp->UI_Scoreboard[3] = (void *)CG_Seam_DeleteScoreBoardItems;
}

/* --------------------------------------------------- level registration */

// The loading screen's end of registration: the renderer's part only.
void CL_EndRegistration(void) {
    if (re.EndRegistration) re.EndRegistration();
}
