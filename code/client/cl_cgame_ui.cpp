// The client-game module's slots that belong to the client UI layer: the
// named menus, font widths and the scoreboard.
#include "client/cl_cgame.h"
#include "client/ui/ui_client.h"
#include "uilib/uilib.h"

void CL_FillCGameUIImports(clientGameImport_t *imp) {
    imp->UI_Menu[0] = (void *)UI_ShowMenu;
    imp->UI_Menu[1] = (void *)UI_HideMenu;
    imp->UIFont_getWidth = (void *)UIFont::getWidth;
    imp->UI_Scoreboard[0] = (void *)UI_ShowScoreboard;
    imp->UI_Scoreboard[1] = (void *)UI_HideScoreboard;
    imp->UI_Scoreboard[2] = (void *)UI_SetScoreBoardItem;
    imp->UI_Scoreboard[3] = (void *)UI_DeleteScoreBoardItems;
}
