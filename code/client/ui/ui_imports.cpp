// The widget library's way into the engine: the 45-slot import table and
// the host-state block, filled by the client UI layer.
//
// Renderer slots are copies of the client's renderer table, so the table
// is filled again whenever a video restart may have replaced it. The small
// functions below exist only to give a slot the shape the library calls.
// Cvar sets from menu files go through the same protected set the console
// uses: a menu file may come from any pk3 on the search path.

#include <cstring>

#include "client/cl_ui.h"
#include "client/sound/snd_client.h"
#include "client/ui/ui_local.h"
#include "core/alias.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"

/* ----------------------------------------------------- the alias table */

// Menu files' resource names the layer replaces by its own classes.
static const struct {
    const char *name;
    const char *replacement;
} ui_classOverrides[] = {
    {"Label", "ZeltLabel"},
    {nullptr, nullptr},
};

/* ------------------------------------------------------- slot functions */

static void UI_FilePickerStub(void) {}

// The platform's query answers 0, which the slot's shape drops.
static void UI_QueryStub(void) { (void)Sys_UIQueryStub(); }

// The renderer keeps its fonts untyped; the library's record is the same.
static fontheader_t *UI_LoadFont(const char *name) {
    return re.LoadFont ? static_cast<fontheader_t *>(re.LoadFont(name)) : nullptr;
}

static void UI_DrawString(fontheader_t *font, const char *text, float x, float y, int maxLength, int virtualScreen) {
    if (re.DrawString) re.DrawString(font, text, x, y, maxLength, virtualScreen ? qtrue : qfalse);
}

static void UI_WriteTextFile(const char *name, const char *text, int length) { FS_WriteTextFile(name, text, length); }

static int UI_AddAlias(const char *alias, const char *realPath, const char *parameters) {
    return Alias_Add(alias, realPath, parameters);
}

static const char *UI_FindAlias(const char *alias) { return Alias_FindRandom(alias, nullptr); }

static void UI_ConnectToServer(const char *address) { CL_Connect(address); }

static const char *UI_KeyNameForCommand(const char *command) { return Key_GetKeyNameForCommand(command); }

const char *UI_GetCvarString(const char *name, const char *fallback) {
    cvar_t *var = Cvar_FindVar(name);
    if (!var) return fallback;
    if (var->latchedString && var->latchedString[0]) return var->latchedString;
    return var->string;
}

int UI_KeyIsDown(int key) { return Key_IsDown(key) ? 1 : 0; }

void UI_GetFileList(const char *extension) {
    int count = 0;
    char **list = FS_ListFiles("", extension, qfalse, &count);
    for (int i = 0; i < count; i++)
        if (uiexports.addFileName) uiexports.addFileName(list[i]);
    FS_FreeFileList(list);
}

int UI_RegisterSound(const char *name, int streamed) { return S_RegisterSound(name, streamed, qfalse); }

void UI_StartLocalSound(const char *name) { S_StartLocalSoundName(name, qtrue); }

void UI_CatchKeys(void) { cls.keyCatchers |= KEYCATCH_UI; }

const char *UI_WidgetClassOverride(const char *name) {
    if (!name) return nullptr;
    for (int i = 0; ui_classOverrides[i].name; i++)
        if (!strcmp(ui_classOverrides[i].name, name)) return ui_classOverrides[i].replacement;
    return nullptr;
}

void UI_SetCvarProtected(const char *name, const char *value) { Cvar_Set2(name, value, qfalse); }

/* ------------------------------------------------------------ the fill */

void UI_FillImportTable(void) {
    uii.registerShaderNoMip = re.RegisterShaderNoMip;
    uii.registerShaderAlt = re.RegisterShaderNoMip;
    uii.setWindow2D = re.Set2DWindow;
    uii.setColor = re.SetColor;
    uii.setScissor = re.Scissor;
    uii.drawStretchPic = re.DrawStretchPic;
    uii.drawTilePic = re.DrawTilePic;
    uii.loadFont = UI_LoadFont;
    uii.drawString = UI_DrawString;
    uii.drawBox = re.DrawBox;
    uii.getShaderWidth = re.GetShaderWidth;
    uii.getShaderHeight = re.GetShaderHeight;

    uii.reserved12 = UI_FilePickerStub;
    uii.listFilesToLibrary = UI_GetFileList;
    uii.readFile = FS_ReadFile;
    uii.freeFile = FS_FreeFile;
    uii.writeTextFile = UI_WriteTextFile;
    uii.registerSound = UI_RegisterSound;
    uii.startLocalSound = UI_StartLocalSound;
    uii.addAlias = UI_AddAlias;
    uii.findAlias = UI_FindAlias;
    uii.cvarString = UI_GetCvarString;
    uii.findCvar = Cvar_FindVar;
    uii.setCvar = UI_SetCvarProtected;
    uii.resetCvar = Cvar_Reset;
    uii.addCommandText = Cbuf_AddText;
    uii.printf = Com_Printf;
    uii.error = Com_Error;
    uii.developerPrintf = Com_DPrintf;
    uii.milliseconds = Sys_Milliseconds;
    uii.isKeyDown = UI_KeyIsDown;
    uii.reserved31 = UI_QueryStub;
    uii.reserved32 = Sys_UIHookStub;
    uii.completeCommand = Cmd_CompleteCommandByNumber;
    uii.completeCvar = [](const char *prefix, int n) -> const char * {
        cvar_t *var = Cvar_CompleteVariableNth(prefix, n);
        return var ? var->name : nullptr;
    };
    uii.setUIKeyCatcher = UI_CatchKeys;
    uii.resourceTypeAlias = UI_WidgetClassOverride;
    uii.connectToServer = UI_ConnectToServer;
    uii.keyNameForCommand = UI_KeyNameForCommand;
    uii.getKeyBinding = Key_GetBinding;
    uii.setKeyBinding = Key_SetBinding;
    uii.keysForCommand = Key_GetKeysForCommand;
    uii.keyNumToString = Key_KeynumToString;
    uii.configString = CL_ConfigString;
    uii.closeConsoles = UI_CloseDMConsole;
}

void UI_RefreshHostState(void) {
    uid.time = cls.realtime;
    uid.screenWidth = cls.glconfig.vidWidth;
    uid.screenHeight = cls.glconfig.vidHeight;
    CL_GetMousePosition(&uid.mouseX, &uid.mouseY, &uid.mouseButtons);
    uid.cursorActive = IN_UIMouseMode() ? 1 : 0;
}
