// The client's life: start-up, the per-frame step, leaving a server, the
// map-loading hook of the local server, the renderer and sound restarts,
// shutdown, the reliable-command queue and the small console commands.
//
// The three records (`cls`, `clc`, `cl`) are defined here because this file
// decides when each is cleared: `cls` lives for the process, `clc` dies at
// every disconnect and `cl` at every level change. The console commands are
// one table so that shutdown removes exactly what start-up added.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/cl_local.h"
#include "client/sound/snd_client.h"
#include "client/sound/sound.h"
#include "client/ui/ui_client.h"
#include "core/alias.h"
#include "core/checksum.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "core/zone.h"
#include "objects/event.h"
#include "objects/event_queue.h"
#include "server/server.h"
#include "tiki/tiki.h"

// The records depend on one another when they are cleared. CL_Disconnect wipes `cl` through
// CL_ClearState and then `clc`, so both are lost together, while a level change on the local
// server can wipe parts of `cl` and keep `clc`. `cls` is never wiped here: its state, times and
// start flags are each set by hand, so a new field in it needs its own reset where one is wanted.
clientStatic_t cls;
clientConnection_t clc;
clientActive_t cl;

/* ----------------------------------------------------------------- state */

static struct {
    // Makes a second CL_Init return at once; CL_Shutdown clears it as its last step, so the client
    // can be started again.
    bool initialized;
    bool shuttingDown;
    // Null until CL_Init registers it, which is why the entry points test the pointer before the
    // value. While it is 0, CL_Frame, CL_Disconnect, CL_MapLoading, CL_StartSubsystems and
    // CL_Shutdown do nothing.
    cvar_t *cl_running;
    cvar_t *cl_autoRecordDemo;
    cvar_t *cl_aviFrameRate;
    cvar_t *cl_forceavidemo;
    cvar_t *cl_guid;
    cvar_t *paused;
} clm;

#define ZKEY_FILE "zkey"
// Both the size the key file must have and the number of bytes hashed: a file of 2047 or 2049
// bytes leaves cl_guid empty.
#define ZKEY_LENGTH 2048

/* ----------------------------------------------------------- small commands */

static void CL_Setenv_f(void) {
    // With a value, the remaining arguments are joined by single spaces, so the original spacing
    // is not kept, and text beyond MAX_STRING_CHARS - 1 characters is cut off. With a name alone,
    // the variable is printed instead.
    int argc = Cmd_Argc();
    if (argc > 2) {
        char value[MAX_STRING_CHARS];
        value[0] = 0;
        for (int i = 2; i < argc; i++) {
            if (i > 2) Q_strcat(value, sizeof(value), " ");
            Q_strcat(value, sizeof(value), Cmd_Argv(i));
        }
        setenv(Cmd_Argv(1), value, 1);
    } else if (argc == 2) {
        // getenv answers null for a variable that is not set, which keeps it apart from one set to
        // an empty value.
        const char *env = getenv(Cmd_Argv(1));
        if (env)
            Com_Printf("%s=%s\n", Cmd_Argv(1), env);
        else
            Com_Printf("%s undefined\n", Cmd_Argv(1));
    }
}

// A name containing a slash is taken as a path; a bare one is looked up under models. So "tiki
// foo" asks for "models/foo.tik", and "tiki a/foo" for "a/foo.tik".
static void CL_Tiki_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("usage: tiki tikiname\n");
        return;
    }
    char name[MAX_QPATH];
    if (strchr(Cmd_Argv(1), '/'))
        Q_strncpyz(name, Cmd_Argv(1), sizeof(name));
    else
        Com_sprintf(name, sizeof(name), "models/%s", Cmd_Argv(1));
    COM_DefaultExtension(name, sizeof(name), ".tik");
    // Entries of the renderer's table may be null, so each is tested before use, as in the other
    // calls through `re` here.
    if (!re.RegisterPersistentModel || !re.GetModelTiki) return;
    struct dtiki_s *tiki = re.GetModelTiki(re.RegisterPersistentModel(name));
    TIKI_PrintModelInfo(tiki);
}

// Switches the video mode without a full vid_restart. An argument that is not a number becomes
// mode 0 through atoi.
static void CL_Vidmode_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("Usage: vidmode [modenum]\n");
        return;
    }
    int mode = atoi(Cmd_Argv(1));
    qboolean ok = re.SetMode ? re.SetMode(mode) : qfalse;
    // The client game and the UI are told even when the switch failed, but r_mode is written only
    // on success, so it keeps naming the last mode that was accepted.
    CL_CG_VideoModeChanged();
    UI_ResolutionChange();
    if (ok) Cvar_Set("r_mode", va("%d", mode));
}

// Passes its arguments on to "screenshot": "saveshot foo" runs "screenshot foo". Nothing happens
// before the renderer has started.
static void CL_Saveshot_f(void) {
    if (!cls.rendererStarted) return;
    char text[MAX_STRING_CHARS];
    Q_strncpyz(text, "screenshot", sizeof(text));
    for (int i = 1; i < Cmd_Argc(); i++) {
        Q_strcat(text, sizeof(text), " ");
        Q_strcat(text, sizeof(text), Cmd_Argv(i));
    }
    Q_strcat(text, sizeof(text), "\n");
    // The flag has to cover both the redraw and the command. EXEC_NOW runs the screenshot before
    // the flag is dropped; a merely queued command would run after it had gone back to 0.
    cls.saveshot = 1;
    SCR_DrawScreenField(0);
    Cbuf_ExecuteText(EXEC_NOW, text);
    cls.saveshot = 0;
}

static void CL_Dialog_f(void) {
    if (Cmd_Argc() < 3) {
        Com_Printf("usage: dialog title cvar_name command [width] [height]\n");
        return;
    }
    // The size arguments are optional: the width is read only when argument 5 exists and the
    // height only when argument 6 does, so "dialog a b" gives a box of 300 by 200.
    int width = Cmd_Argc() > 5 ? atoi(Cmd_Argv(5)) : 300;
    int height = Cmd_Argc() > 6 ? atoi(Cmd_Argv(6)) : 200;
    // Cmd_Argv answers "" past the last argument.
    UI_CreateDialog(Cmd_Argv(1), Cmd_Argv(2), Cmd_Argv(3), Cmd_Argv(4), width, height, Cmd_Argv(7), Cmd_Argv(8),
                    Cmd_Argv(9));
}

static void CL_OpenedPK3List_f(void) { Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames()); }
static void CL_ReferencedPK3List_f(void) { Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames()); }
static void CL_RefreshServerList_f(void) {}

/* ------------------------------------------------------------- restarts */

static void CL_Vid_Restart_f(void) {
    // Recordings are ended first, while the renderer and the client game they draw on are still
    // up.
    if (CL_VideoRecording()) CL_CloseAVI();
    if (clc.demorecording) CL_StopRecord_f();
    S_StopAllSounds(qtrue);

    // The UI starts again below: what it registered goes first.
    CL_ShutdownUI();
    CL_ShutdownRef();
    CL_ShutdownCGame();
    CL_InitRef();
    // Only a server can hear it; queued while disconnected it would fill
    // the ring until the overflow error.
    if (cls.state >= CA_CONNECTED && !clc.demoplaying) CL_AddReliableCommand("vdr");

    FS_ClearPakReferences(2 | 4);
    // The pak references are dropped before this call and the subsystems come back after it, so
    // whatever they load is read from the file system as it stands after the restart.
    FS_ConditionalRestart(clc.checksumFeed);

    // With all three flags at 0, CL_StartSubsystems below takes every start branch again. A flag
    // left at 1 would leave its subsystem down after the shutdown above.
    cls.rendererStarted = 0;
    cls.cgameStarted = 0;
    cls.uiStarted = 0;
    SV_Unpause();
    CL_StartSubsystems();
    SV_ApplySvsTimeFixups();
    // A running sound device is closed first: it must not be opened twice.
    S_Shutdown();
    S_Init();
}

// Restarts more than sound: the renderer, the UI and the client game also go down and come back,
// through CL_Vid_Restart_f.
static void CL_Snd_Restart_f(void) {
    S_Shutdown();
    S_Init();
    CL_Vid_Restart_f();
}

/* ------------------------------------------------------- command table */

static const struct {
    const char *name;
    xcommand_t function;
} cl_commands[] = {
    {"cmd", CL_ForwardToServer_f},
    {"configstrings", CL_Configstrings_f},
    {"clientinfo", CL_Clientinfo_f},
    {"snd_restart", CL_Snd_Restart_f},
    {"vid_restart", CL_Vid_Restart_f},
    {"disconnect", CL_Disconnect_f},
    {"record", CL_Record_f},
    {"demo", CL_PlayDemo_f},
    {"cinematic", CL_PlayCinematic_f},
    {"stoprecord", CL_StopRecord_f},
    {"connect", CL_Connect_f},
    {"menuconnect", CL_MenuConnect_f},
    {"reconnect", CL_Reconnect_f},
    {"localservers", CL_LocalServers_f},
    {"globalservers", CL_GlobalServers_f},
    {"refreshserverlist", CL_RefreshServerList_f},
    {"rcon", CL_Rcon_f},
    {"setenv", CL_Setenv_f},
    {"ping", CL_Ping_f},
    {"tikianimlist", TIKI_TikiAnimList_f},
    {"tikilist", TIKI_TikiList_f},
    {"animlist", SkeletorCache_AnimList_f},
    {"tiki", CL_Tiki_f},
    {"vidmode", CL_Vidmode_f},
    {"saveshot", CL_Saveshot_f},
    {"dialog", CL_Dialog_f},
    {"aliasdump", Alias_Dump_f},
    {"fastconnect", CL_FastConnect_f},
    {"serverstatus", CL_ServerStatus_f},
    {"showip", Sys_ShowIP},
    {"fs_openedList", CL_OpenedPK3List_f},
    {"fs_referencedList", CL_ReferencedPK3List_f},
    {"video", CL_Video_f},
    {"stopvideo", CL_StopVideo_f},
};

/* ---------------------------------------------------------------- cvars */

static void CL_RegisterCvars(void) {
    // Cvar_Get gives a default only to a cvar that has no value yet, so settings from a config
    // file or the command line survive this list. Most results are dropped because the cvars are
    // looked up by name elsewhere; the few pointers kept in `clm` are those CL_Frame reads.
    Cvar_Get("cl_noprint", "0", 0);
    Cvar_Get("cl_motd", "0", 0);
    Cvar_Get("cl_timeout", "200", 0);
    Cvar_Get("cl_connect_timeout", "15", 0);
    // A reserved name that reaches nobody until the project runs a master.
    Cvar_Get("cl_master", "master.tarnwheel.invalid", CVAR_ARCHIVE);
    Cvar_Get("cl_timeNudge", "0", CVAR_TEMP);
    Cvar_Get("cl_shownet", "0", CVAR_TEMP);
    Cvar_Get("cl_showSend", "0", CVAR_TEMP);
    Cvar_Get("cl_showTimeDelta", "0", CVAR_TEMP);
    Cvar_Get("cl_freezeDemo", "0", CVAR_TEMP);
    Cvar_Get("rconPassword", "", CVAR_TEMP);
    Cvar_Get("activeAction", "", CVAR_TEMP);
    Cvar_Get("timedemo", "0", 0);
    Cvar_Get("cl_timedemoLog", "", CVAR_ARCHIVE);
    clm.cl_autoRecordDemo = Cvar_Get("cl_autoRecordDemo", "0", CVAR_ARCHIVE);
    clm.cl_aviFrameRate = Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
    Cvar_Get("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
    clm.cl_forceavidemo = Cvar_Get("cl_forceavidemo", "0", 0);
    Cvar_Get("rconAddress", "", 0);
    Cvar_Get("cl_yawspeed", "140", CVAR_ARCHIVE);
    Cvar_Get("cl_pitchspeed", "140", CVAR_ARCHIVE);
    Cvar_Get("cl_anglespeedkey", "1.5", 0);
    Cvar_Get("cl_maxpackets", "30", CVAR_ARCHIVE);
    Cvar_Get("cl_packetdup", "1", CVAR_ARCHIVE);
    Cvar_Get("cl_run", "1", CVAR_ARCHIVE);
    Cvar_Get("cl_freelook", "1", CVAR_ARCHIVE);
    Cvar_Get("sensitivity", "5", CVAR_ARCHIVE);
    Cvar_Get("cl_mouseAccel", "0", CVAR_ARCHIVE);
    Cvar_Get("cl_showmouserate", "0", 0);
    Cvar_Get("cl_platformSensitivity", "1.0", CVAR_ROM);
    Cvar_Get("cl_allowDownload", "0", CVAR_ARCHIVE);
    // one cvar switches both the alt and the ctrl binding sets
    Cvar_Get("cl_altbindings", "0", CVAR_ARCHIVE);
    Cvar_Get("cl_altbindings", "0", CVAR_ARCHIVE);
    Cvar_Get("cl_conXOffset", "0", 0);
    Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
    Cvar_Get("cl_serverStatusResendTime", "750", 0);
    Cvar_Get("r_fullscreen", "1", CVAR_ARCHIVE);
    cvar_t *m_pitch = Cvar_Get("m_pitch", "0.022", CVAR_ARCHIVE);
    Cvar_Get("m_yaw", "0.022", CVAR_ARCHIVE);
    Cvar_Get("m_forward", "0.25", CVAR_ARCHIVE);
    Cvar_Get("m_side", "0.25", CVAR_ARCHIVE);
    Cvar_Get("m_filter", "0", CVAR_ARCHIVE);
    Cvar_Get("cl_motdString", "", CVAR_ROM);
    Cvar_Get("cl_langamerefreshstatus", "Ready", 0);
    Cvar_Get("cg_gametype", "0", 0);
    Cvar_Get("cl_lanForcePackets", "1", CVAR_ARCHIVE);
    Cvar_Get("cl_guidServerUniq", "1", CVAR_ARCHIVE);
    Cvar_Get("cg_autoswitch", "1", CVAR_ARCHIVE);
    Cvar_Get("cl_maxPing", "800", CVAR_ARCHIVE);
    Cvar_Get("cl_forceModel", "0", CVAR_ARCHIVE);
    // Derived from the sign of m_pitch, so it must follow that registration: the default 0.022
    // gives "0", and a saved -0.022 gives "1".
    Cvar_Set("m_invert_pitch", m_pitch->value < 0 ? "1" : "0");
    // The two hex numbers are the character codes of the same tilde and backquote listed before
    // them.
    Cvar_Get("cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
    // CVAR_USERINFO marks the values that make up the user info sent to the server; CVAR_ARCHIVE
    // marks those written to the config.
    Cvar_Get("name", "UnnamedSoldier", CVAR_ARCHIVE | CVAR_USERINFO);
    Cvar_Get("rate", "5000", CVAR_ARCHIVE | CVAR_USERINFO);
    Cvar_Get("snaps", "20", CVAR_ARCHIVE | CVAR_USERINFO);
    Cvar_Get("password", "", CVAR_USERINFO);
    Cvar_Get("dm_playermodel", "american_army", CVAR_ARCHIVE | CVAR_USERINFO);
    Cvar_Get("dm_playergermanmodel", "german_wehrmacht_soldier", CVAR_ARCHIVE | CVAR_USERINFO);
    Cvar_Get("cg_predictItems", "1", CVAR_ARCHIVE | CVAR_USERINFO);
    Cvar_Get("cg_viewsize", "100", CVAR_ARCHIVE);
    Cvar_Get("cg_running", "0", CVAR_ROM);
}

/* ------------------------------------------------------------ start-up */

void CL_UpdateGuid(void) {
    // cl_guid is registered late in CL_Init; until then there is nothing to set.
    if (!clm.cl_guid) return;
    // Only a key of exactly the right size counts; anything else is no key.
    const char *guid = "";
    fileHandle_t f;
    int length = FS_SV_FOpenFileRead(ZKEY_FILE, &f);
    // The file is opened only to learn its length and is closed again, since Com_MD5File takes the
    // name and not the handle. A missing or wrongly sized file leaves the guid empty.
    if (f) {
        FS_FCloseFile(f);
        if (length == ZKEY_LENGTH) guid = Com_MD5File(ZKEY_FILE, ZKEY_LENGTH, nullptr, 0);
    }
    // The cvar is CVAR_ROM, so the set has to be forced.
    Cvar_Set2("cl_guid", guid, qtrue);
}

void CL_StartSubsystems(void) {
    // May be called repeatedly: each part starts only if its flag in `cls` is clear, so a caller
    // that wants a restart clears the flag first.
    if (!clm.cl_running || !clm.cl_running->integer) return;
    if (!cls.rendererStarted) {
        cls.rendererStarted = 1;
        CL_BeginRegistration();
    }
    // The client game starts only past CA_CONNECTED and not during a cinematic. Unlike the other
    // two, its flag is not set here, so that is left to CL_InitCGame.
    if (!cls.cgameStarted && cls.state > CA_CONNECTED && cls.state != CA_CINEMATIC) CL_InitCGame();
    if (!cls.uiStarted) {
        cls.uiStarted = 1;
        CL_InitializeUI();
    }
}

void CL_Init(void) {
    if (clm.initialized) return;
    clm.initialized = true;
    Com_Printf("----- Client Initialization -----\n");
    int start = Sys_Milliseconds();

    // This runs before any client cvar is registered, so the code it reaches must cope with null
    // cvar pointers.
    CL_ClearState();
    S_StopAllSounds(qtrue);
    cls.state = CA_DISCONNECTED;
    cls.realtime = 0;

    CL_InitInput();
    CL_InitEventSystem();

    clm.cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
    clm.paused = Cvar_Get("paused", "0", CVAR_ROM);
    CL_RegisterCvars();
    for (const auto &c : cl_commands) Cmd_AddCommand(c.name, c.function);
    CL_InitEventCommands();

    CL_InitRef();
    CL_StartSubsystems();
    SCR_Init();

    // Runs what is already queued, once all the commands and cvars exist but while cl_running is
    // still 0. A command that ends in CL_Disconnect or CL_MapLoading therefore has no effect at
    // this point.
    Cbuf_Execute(0);
    // Opens the gate: from here CL_Frame and the CL_StartSubsystems call at the end of CL_Init do
    // their work.
    Cvar_Set("cl_running", "1");

    NET_Init();
    S_Init();

    clm.cl_guid = Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
    CL_UpdateGuid();

    CL_StartSubsystems();
    Com_Printf("----- Client Initialization Complete ----- %i ms\n", Sys_Milliseconds() - start);
}

/* --------------------------------------------------------------- frame */

// "record <local time>-<server with '.' for ':'>-<map>" when a level starts.
static void CL_AutoRecordDemo(void) {
    // Called every frame while cl_autoRecordDemo is set. It starts a demo on the first active
    // frame and stops it on the first frame that is not active; the recording test keeps it from
    // starting a second one.
    if (cls.state == CA_ACTIVE) {
        if (clc.demorecording || clc.demoplaying) return;
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char server[MAX_OSPATH];
        Q_strncpyz(server, cls.servername, sizeof(server));
        // A colon before the port would not suit a file name; only the first one is replaced.
        if (char *colon = strchr(server, ':')) *colon = '.';
        char map[MAX_OSPATH];
        COM_StripExtension(COM_SkipPath(cl.mapname), map, sizeof(map));
        char command[3 * MAX_OSPATH];
        // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The fixed widths
        // make the names sort by time.
        Com_sprintf(command, sizeof(command), "record %04d%02d%02d%02d%02d%02d-%s-%s\n", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, server, map);
        Cbuf_ExecuteText(EXEC_NOW, command);
    } else if (clc.demorecording) {
        CL_StopRecord_f();
    }
}

void CL_Frame(int msec) {
    // The order below matters: input and packets go out first, then the client's time is set, then
    // events run, and only then are the screen and sound updated from the result.
    if (!clm.cl_running || !clm.cl_running->integer) return;

    // Disconnected, with no menu up and no local server running, there would be nothing to show,
    // so the main menu is opened.
    if (cls.state == CA_DISCONNECTED && !UI_MenuActive() && !(com_sv_running && com_sv_running->integer)) {
        S_StopAllSounds(qtrue);
        UI_MenuEscape("main");
    }

    // A captured demo advances by whole video frames, whatever the clock.
    if (CL_VideoRecording() && clm.cl_aviFrameRate->integer && msec &&
        (cls.state == CA_ACTIVE || clm.cl_forceavidemo->integer)) {
        CL_TakeVideoFrame();
        float scale = com_timescale ? com_timescale->value : 1.0f;
        // Rounded up to whole milliseconds: 25 frames a second at timescale 1 gives 40, 30 gives
        // 34 (from 33.3), and 25 at timescale 0.5 gives 20. The integer test above keeps the
        // division away from 0, and a timescale of 0 still advances by 1.
        msec = (int)ceilf((1000.0f / clm.cl_aviFrameRate->value) * scale);
        if (msec == 0) msec = 1;
    }

    if (clm.cl_autoRecordDemo->integer) CL_AutoRecordDemo();

    // The client's clock is the sum of the frame lengths and starts at 0 in CL_Init. During
    // capture it therefore follows video time, as do the connection timers measured against it.
    cls.realtime += msec;
    cls.frametime = msec;
    cls.realFrametime = msec;
    if (Cvar_VariableIntegerValue("timegraph")) SCR_DebugGraph(msec * 0.25f, 0);

    cls.timescaleNotOne = (com_timescale ? com_timescale->integer : 1) != 1;

    CL_CheckUserinfo();
    CL_CheckTimeout();
    // A change of `paused` holds the user info and the time-out back for the
    // frame it is seen in; left set, the start-up's registration alone
    // would hold every user-info change back for good.
    if (clm.paused) clm.paused->modified = qfalse;
    CL_SendCmd();
    CL_CheckForResend();
    CL_SetCGameTime();

    // A save waits for the client to reach the server's time.
    if (SV_SaveGamePending()) {
        // The clock is only ever moved forward here; a client already at or past the server's time
        // keeps its own.
        if (cl.serverTime < SV_ServerTime()) cl.serverTime = SV_ServerTime();
        SV_RunPendingSave(cl.serverTime);
    }

    Events_ProcessPending();

    SCR_UpdateScreen();
    S_Update();
    SCR_RunCinematic();

    cls.framecount++;
}

void CL_SetFrameNumber(int frameNumber) {
    if (re.SetFrameNumber) re.SetFrameNumber(frameNumber);
}

qboolean CL_CheckPaused(void) {
    // A pending change counts as paused too: when `paused` goes from 1 to 0, this still answers
    // true until CL_Frame clears the modified flag.
    if (!clm.paused) return qfalse;
    return clm.paused->integer || clm.paused->modified ? qtrue : qfalse;
}

/* ------------------------------------------------- leaving and clearing */

void CL_ClearState(void) {
    // The module goes down before `cl` is wiped, while the level's data is still in place. Sounds
    // are left playing when a local server is running.
    CL_ShutdownCGame();
    if (!(com_sv_running && com_sv_running->integer)) S_StopAllSounds(qtrue);
    UI_ClearState();
    memset(&cl, 0, sizeof(cl));
}

void CL_Disconnect(qboolean) {
    // The argument is ignored. The call also works with no connection: the farewell is skipped and
    // the clearing still runs.
    if (!clm.cl_running || !clm.cl_running->integer) return;

    Cvar_Set("r_uiFullScreen", "1");
    if (clc.demorecording) CL_StopRecord_f();
    // The file handles live in `clc`, so they must be closed before the memset below, which would
    // otherwise lose them while still open.
    if (clc.download) {
        FS_FCloseFile(clc.download);
        clc.download = 0;
    }
    clc.downloadTempName[0] = 0;
    clc.downloadName[0] = 0;
    Cvar_Set("cl_downloadName", "");
    if (clc.demofile) {
        FS_FCloseFile(clc.demofile);
        clc.demofile = 0;
    }

    SCR_StopCinematic();
    S_ClearSoundBuffer();

    if (cls.state > CA_CHALLENGING) {
        // The error path comes here after a command overflow: a full queue
        // must not raise the same error again, so the farewell is left out
        // and the server times the client out instead.
        if (clc.reliableSequence - clc.reliableAcknowledge < CL_MAX_RELIABLE_COMMANDS)
            CL_AddReliableCommand("disconnect");
        // three at once, so that the server hears it despite loss
        CL_WritePacket();
        CL_WritePacket();
        CL_WritePacket();
    }

    // Must come after the farewell packets: the queued "disconnect" sits in `clc`, and the memset
    // below erases it.
    CL_ClearState();
    memset(&clc, 0, sizeof(clc));
    cls.state = CA_DISCONNECTED;
    Cvar_Set("sv_cheats", "1");

    // One more screen is drawn in the disconnected state before the capture is closed.
    if (CL_VideoRecording()) {
        SCR_UpdateScreen();
        CL_CloseAVI();
    }
    CL_UpdateGuid();
}

void CL_FlushMemory(void) {
    // Frees the way for the next level but leaves the renderer, the UI and `cl` standing. Clearing
    // rendererStarted makes the next CL_StartSubsystems begin registration again.
    CL_ShutdownCGame();
    S_StopAllSounds(qtrue);
    UI_ClearState();
    cls.rendererStarted = 0;
}

void CL_MapLoading(qboolean, const char *mapname) {
    // Called with a null map name, it only clears the UI and forces the menu off; the connection
    // is untouched.
    if (!clm.cl_running || !clm.cl_running->integer) return;
    UI_ClearState();
    UI_ForceMenuOff(qtrue);
    if (!mapname) return;

    if (cls.state >= CA_CONNECTED && !Q_stricmp(cls.servername, "localhost")) {
        // the local server changes map: the connection stays
        cls.state = CA_CONNECTED;
        CL_ClearMotdInfo();
        memset(clc.serverMessage, 0, sizeof(clc.serverMessage));
        memset(&cl.gameState, 0, sizeof(cl.gameState));
        // The next packet goes out without waiting for the usual interval.
        clc.lastPacketSentTime = -9999;
    } else {
        Cvar_Set("nextmap", "");
        // Comes before the assignments below, because it zeroes `clc` and sets the state to
        // CA_DISCONNECTED; done later, it would undo them.
        CL_Disconnect(qtrue);
        Q_strncpyz(cls.servername, "localhost", sizeof(cls.servername));
        clc.connectStartTime = cls.realtime;
        cls.state = CA_CHALLENGING;
        // Far enough in the past that the CL_CheckForResend call below sends its request at once.
        clc.connectTime = -3000;
        NET_StringToAdr(cls.servername, &clc.serverAddress);
        // a loopback connection needs no challenge
        CL_CheckForResend();
    }

    CL_FlushMemory();
    UI_BeginLoad(mapname);
}

/* --------------------------------------------------------------- shutdown */

void CL_Shutdown(void) {
    if (!clm.cl_running || !clm.cl_running->integer) return;
    Com_Printf("----- CL_Shutdown -----\n");
    // Catches a call made while an earlier shutdown is still under way, which would otherwise tear
    // everything down twice.
    if (clm.shuttingDown) {
        printf("recursive shutdown\n");
        fflush(stdout);
        return;
    }
    clm.shuttingDown = true;

    // Needs cl_running still set, since CL_Disconnect returns at once without it; that is why the
    // cvar is cleared only further down.
    CL_Disconnect(qtrue);
    S_Shutdown();
    CL_ShutdownRef();
    CL_ShutdownUI();

    for (const auto &c : cl_commands) Cmd_RemoveCommand(c.name);
    CL_ShutdownEventCommands();
    CL_ShutdownInput();

    Cvar_Set("cl_running", "0");
    clm.shuttingDown = false;
    Com_Printf("-----------------------\n");
    // Frees whatever is still allocated under the client's tag, so it follows the shutdown of the
    // parts that may use that memory.
    Z_FreeTags(TAG_CLIENT);
    clm.initialized = false;
}

/* ------------------------------------------------------ reliable commands */

void CL_AddReliableCommand(const char *cmd) {
    // An unacknowledged command is never overwritten.
    if (clc.reliableSequence - clc.reliableAcknowledge >= CL_MAX_RELIABLE_COMMANDS)
        Com_Error(ERR_DROP, "Client command overflow");
    // The sequence is raised first, so command 1 goes to slot 1 and command 64 wraps to slot 0.
    // With 10 acknowledged and 73 queued, 63 are outstanding, and command 74 takes slot 10, whose
    // old command has been acknowledged. One more would make 65, and the test above stops it.
    clc.reliableSequence++;
    Q_strncpyz(clc.reliableCommands[clc.reliableSequence & (CL_MAX_RELIABLE_COMMANDS - 1)], cmd,
               CL_MAX_COMMAND_CHARS);
}

void CL_ForwardCommandToServer(const char *string) {
    // `string` must be the line that was last tokenised, because the name and the argument count
    // come from Cmd_Argv and Cmd_Argc. A command without arguments is sent as its bare name.
    const char *cmd = Cmd_Argv(0);
    // the key releases of '+' commands nobody registered
    if (cmd[0] == '-') return;
    if (clc.demoplaying || cls.state < CA_CONNECTED || cmd[0] == '+') {
        Com_Printf("Unknown command \"%s^7\"\n", cmd);
        return;
    }
    if (Cmd_Argc() > 1)
        CL_AddReliableCommand(string);
    else
        CL_AddReliableCommand(cmd);
}
