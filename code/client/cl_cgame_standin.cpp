// The client-game module's slots that belong to the client UI layer: menus
// and font widths are the layer's own calls; its scoreboard is not built
// yet, so those slots say once by name that they are missing and do nothing.
#include "client/cl_cgame.h"
#include "client/ui/ui_client.h"
#include "core/common.h"
#include "uilib/fonts.h"

#define CG_UI_SEAM(what)                                   \
    do {                                                   \
        static bool said;                                  \
        if (!said) Com_StubNotice(what, __FILE__, __LINE__); \
        said = true;                                       \
    } while (0)

/* ----------------------------------------------------------- scoreboard */

static void CG_Seam_ShowScoreboard(const char *) { CG_UI_SEAM("function UI_ShowScoreboard"); }
static void CG_Seam_HideScoreboard(void) { CG_UI_SEAM("function UI_HideScoreboard"); }
static void CG_Seam_SetScoreBoardItem(int, const char *, const char *, const char *, const char *, const char *,
                                       const char *, const char *, const char *, const vec4_t, const vec4_t, qboolean) {
    CG_UI_SEAM("function UI_SetScoreBoardItem");
}
static void CG_Seam_DeleteScoreBoardItems(int) { CG_UI_SEAM("function UI_DeleteScoreBoardItems"); }

void CL_FillCGameUIImports(clientGameImport_t *imp) {
    imp->UI_Menu[0] = (void *)UI_ShowMenu;
    imp->UI_Menu[1] = (void *)UI_HideMenu;
    imp->UIFont_getWidth = (void *)UIFont::getWidth;
    imp->UI_Scoreboard[0] = (void *)CG_Seam_ShowScoreboard;
    imp->UI_Scoreboard[1] = (void *)CG_Seam_HideScoreboard;
    imp->UI_Scoreboard[2] = (void *)CG_Seam_SetScoreBoardItem;
    imp->UI_Scoreboard[3] = (void *)CG_Seam_DeleteScoreBoardItems;
}
