// Calls and records shared between the client's own files; the rest of the
// engine uses client/client.h (which also holds `cls`, since the common
// layer and the server read it).
//
// Two records describe a game in progress: `clc`, one connection, zeroed
// at every disconnect, and `cl`, the current level, zeroed at every level
// change. Their members are grouped by the files that own them; other files
// only read them.
#pragma once

#include "client/cl_ui.h"
#include "client/client.h"
#include "net/delta.h"
#include "net/netchan.h"
#include "public/entity_state.h"
#include "public/player_state.h"
#include "public/usercmd.h"
#include "renderer/renderer.h"

/* ----------------------------------------------------------------- sizes */

#define CL_MAX_RELIABLE_COMMANDS 64   // both command rings; a power of two
#define CL_MAX_COMMAND_CHARS 2048      // one reliable command, terminator included
#define CL_MAX_GAMESTATE_CHARS 32000
#define CL_PACKET_BACKUP 32            // snapshots and out packets kept
#define CL_PACKET_MASK (CL_PACKET_BACKUP - 1)
#define CL_CMD_BACKUP 128              // user commands kept
#define CL_CMD_MASK (CL_CMD_BACKUP - 1)
#define CL_MAX_PARSE_ENTITIES 2048
#define CL_MAX_TIMEDEMO_FRAMES 4096
#define CL_MAX_DOWNLOAD_LIST 1350
#define CL_NUM_ACTION_BUTTONS 16
#define CL_MAX_JOYSTICK_AXES 6

#define CS_SYSTEMINFO_INDEX 1

// snapFlags bits.
#define SNAPFLAG_NOT_ACTIVE 2
#define SNAPFLAG_SERVERCOUNT 4

// Server-message operations.
typedef enum {
    svc_bad = 0,
    svc_nop,
    svc_gamestate,
    svc_configstring,
    svc_baseline,
    svc_serverCommand,
    svc_download,
    svc_snapshot,
    svc_centerprint,
    svc_locprint,
    svc_cgameMessage,
    svc_EOF
} svc_ops_e;

// Client-message operations.
typedef enum {
    clc_move = 2,
    clc_moveNoDelta = 3,
    clc_clientCommand = 4,
    clc_EOF = 5
} clc_ops_e;

/* --------------------------------------------------------------- records */

// The configstrings: offsets into one block of text; offset 0 is "".
typedef struct {
    int32_t stringOffsets[CL_MAX_CONFIGSTRINGS];
    char stringData[CL_MAX_GAMESTATE_CHARS];
    int32_t dataCount;
} gameState_t;

// One received snapshot.
typedef struct {
    int32_t valid;  // 0 when the delta it came from was unusable
    int32_t snapFlags;
    int32_t serverTime;
    int32_t serverTimeResidual;
    int32_t messageNum;  // channel sequence of the packet
    int32_t deltaNum;    // -1: not delta compressed
    int32_t ping;
    byte areamask[32];
    int32_t cmdNum;  // left 0 by the parser
    playerState ps;
    int32_t numEntities;
    int32_t parseEntitiesNum;  // first slot in cl.parseEntities
    int32_t serverCommandNum;
    int32_t number_of_sounds;
    snapshotSound_t sounds[MAX_SNAPSHOT_SOUNDS];
} clSnapshot_t;

// One user-command packet sent, for the ping and the delta of the next.
typedef struct {
    int32_t p_cmdNumber;
    int32_t p_serverTime;
    int32_t p_realtime;
    usereyes_t p_eyeinfo;
} outPacket_t;

// One input button.
typedef struct {
    int32_t down[2];  // keys holding it; 0 free, -1 a command typed without key
    int32_t downtime;
    int32_t msec;     // held during the current frame
    int32_t active;
    int32_t wasPressed;  // a tap shorter than a frame still counts
} kbutton_t;

// One connection.
typedef struct {
    int32_t clientNum;
    int32_t lastPacketSentTime;  // -9999 forces the next packet at once
    int32_t lastPacketTime;
    netadr_t serverAddress;
    int32_t connectTime;  // -99999 or -3000 force the next request at once
    int32_t connectStartTime;
    int32_t connectPacketCount;
    char serverMessage[MAX_STRING_CHARS];
    int32_t challenge;
    int32_t checksumFeed;

    int32_t reliableSequence;
    int32_t reliableAcknowledge;
    char reliableCommands[CL_MAX_RELIABLE_COMMANDS][CL_MAX_COMMAND_CHARS];

    int32_t serverMessageSequence;
    int32_t serverCommandSequence;
    int32_t lastExecutedServerCommand;
    char serverCommands[CL_MAX_RELIABLE_COMMANDS][CL_MAX_COMMAND_CHARS];

    // downloads
    fileHandle_t download;
    char downloadTempName[MAX_OSPATH];
    char downloadName[MAX_OSPATH];
    char downloadRemoteName[MAX_OSPATH];
    int32_t downloadBlock;
    int32_t downloadCount;
    int32_t downloadSize;
    char downloadList[CL_MAX_DOWNLOAD_LIST];
    qboolean downloadRestart;

    // demos
    char demoName[MAX_OSPATH];
    qboolean autoRecordDemo;
    qboolean demorecording;
    qboolean spDemoRecording;  // started with ui_recordSPDemo: a second "record" is silent
    qboolean demoplaying;
    qboolean demowaiting;  // recording waits for a full snapshot
    qboolean firstDemoFrameSkipped;
    fileHandle_t demofile;
    int32_t timeDemoFrames;
    int32_t timeDemoStart;
    int32_t timeDemoBaseTime;
    int32_t timeDemoLastFrame;
    int32_t timeDemoMinDuration;
    int32_t timeDemoMaxDuration;
    unsigned char timeDemoDurations[CL_MAX_TIMEDEMO_FRAMES];

    netchan_t netchan;
} clientConnection_t;

// The current level.
typedef struct {
    int32_t timeoutcount;  // consecutive frames over the time-out
    clSnapshot_t snap;

    // view state the screen and the UI read
    int32_t cinematicStarted;
    float viewFov;

    // server time
    int32_t serverTime;
    int32_t oldServerTime;
    int32_t serverStartTime;
    int32_t oldFrameServerTime;
    int32_t serverTimeDelta;
    qboolean extrapolatedSnapshot;
    qboolean newSnapshots;

    int32_t serverId;  // the system info's, for the user-command packets
    gameState_t gameState;
    char mapname[MAX_OSPATH];
    int32_t parseEntitiesNum;

    // input
    int32_t mouseDx[2], mouseDy[2];
    int32_t mouseIndex;
    int32_t mousex, mousey;  // UI cursor
    int32_t mouseButtons;    // bits 0..4: MOUSE1..MOUSE5
    int32_t joystickAxis[CL_MAX_JOYSTICK_AXES];
    vec3_t viewangles;
    usereyes_t eyeinfo;

    usercmd_t cmds[CL_CMD_BACKUP];
    int32_t cmdNumber;
    outPacket_t outPackets[CL_PACKET_BACKUP];

    clSnapshot_t snapshots[CL_PACKET_BACKUP];
    entityState entityBaselines[MAX_GENTITIES];
    entityState parseEntities[CL_MAX_PARSE_ENTITIES];
} clientActive_t;

extern clientConnection_t clc;
extern clientActive_t cl;

/* ------------------------------------------- state, frame and shutdown */

void CL_ClearState(void);
void CL_StartSubsystems(void);
qboolean CL_CheckPaused(void);
// cl_guid from the key file "zkey": 32 upper-case hex digits, or "".
void CL_UpdateGuid(void);

/* ---------------------------------------------------------------- renderer */

void CL_InitRef(void);
void CL_ShutdownRef(void);
// The renderer's import table as the client fills it (rview and the
// renderer's tests start the renderer over the same table).
void CL_FillRefImports(refimport_t *ri);
void CL_RefPrintf(int level, const char *fmt, ...) PRINTF_LIKE(2, 3);
int CL_ScaledMilliseconds(void);

/* ------------------------------------------------- class and event commands */

// Registers the class and event console commands, and removes them.
void CL_InitEventCommands(void);
void CL_ShutdownEventCommands(void);
// Starts the event system once.
void CL_InitEventSystem(void);

/* ----------------------------------------------- connection (cl_main_net) */

void CL_CheckForResend(void);
void CL_CheckTimeout(void);
void CL_CheckUserinfo(void);
void CL_ConnectionlessPacket(netadr_t from, msg_t *msg);
void CL_DisconnectPacket(netadr_t from);
void CL_Connect_f(void);
void CL_MenuConnect_f(void);
void CL_Reconnect_f(void);
void CL_Disconnect_f(void);
void CL_ForwardToServer_f(void);
void CL_Configstrings_f(void);
void CL_Clientinfo_f(void);
void CL_Rcon_f(void);

/* ------------------------------------------------------------- channel */

void CL_Netchan_Encode(msg_t *msg);
void CL_Netchan_Decode(msg_t *msg);
void CL_Netchan_Transmit(netchan_t *chan, msg_t *msg);
void CL_Netchan_TransmitNextFragment(netchan_t *chan);
qboolean CL_Netchan_Process(netchan_t *chan, msg_t *msg);

/* ------------------------------------------------------------- parsing */

void CL_ParseServerMessage(msg_t *msg);
void CL_SystemInfoChanged(void);

/* ------------------------------------------------------- user commands */

void CL_InitInput(void);
void CL_ShutdownInput(void);
void CL_SendCmd(void);
void CL_WritePacket(void);
usercmd_t CL_CreateCmd(void);
void IN_KeyDown(kbutton_t *b);
void IN_KeyUp(kbutton_t *b);
float CL_KeyState(kbutton_t *key);

/* ------------------------------------------------ the client-game module */

// Loads the module and starts it; "CL_InitCGameImport failed" when none loads.
void CL_InitCGame(void);
void CL_ShutdownCGame(void);
void CL_SetCGameTime(void);
// Downloads: with nothing to fetch, goes on to loading the level.
void CL_InitDownloads(void);
void CL_ParseDownload(msg_t *msg);
void CL_NextDownload(void);
void CL_BeginDownload(const char *localName, const char *remoteName);
// Restarts the file system and sends "donedl" after a download, else loads
// the level.
void CL_DownloadsComplete(void);
// Client-game hooks the client calls outside the module's start.
void CL_CG_VideoModeChanged(void);
// What the renderer forwards to the module's exports 16-20; 0 without one.
int CL_CG_Export16(void);
int CL_CG_Export17(void);
void CL_CG_Export18(void);
int CL_CG_ModelRegistered(struct dtiki_s *tiki, struct refEntity_s *ent);
void CL_CG_ModelFreed(struct dtiki_s *tiki);
// A key offered to the module (export 27); true when it took it.
qboolean CL_CGameKeyEvent(int key, qboolean down, unsigned time);
// The module draws the level for one stereo frame.
void CL_CGameRendering(int stereoFrame);
// Demos.
void CL_Record_f(void);
void CL_PlayDemo_f(void);
void CL_StopRecord_f(void);
void CL_WriteDemoMessage(msg_t *msg, int headerBytes);
void CL_ReadDemoMessage(void);
void CL_DemoCompleted(void);
void CL_NextDemo(void);
// The timedemo report line from the stored frame durations.
void CL_FormatTimedemoReport(char *out, int size, int frames, int elapsedMs);
// Screen.
void SCR_Init(void);
qboolean SCR_ScreenReady(void);
void SCR_DrawCinematic(void);
// Cinematics and AVI capture.
void CL_PlayCinematic_f(void);
void SCR_StopCinematic(void);
void SCR_RunCinematic(void);
qboolean CL_VideoRecording(void);
void CL_TakeVideoFrame(void);
void CL_CloseAVI(void);
void CL_Video_f(void);
void CL_StopVideo_f(void);
// Server browser.
void CL_LocalServers_f(void);
void CL_GlobalServers_f(void);
void CL_Ping_f(void);
void CL_FastConnect_f(void);
void CL_ServerStatus_f(void);
void CL_ClearMotdInfo(void);

/* ------------------------------ connection, parsing and input, further */

int CL_ServerId(void);      // from the system info, for user-command packets
int CL_ServerCheats(void);  // the server's sv_cheats, for the client-game start
void CL_CreateNewCommands(void);
// The eye information sent with user commands, from the module's offset
// (rounded into signed bytes) and angles.
usereyes_t CL_EyeInfoFrom(const vec3_t ofs, const float angles[2]);
void IN_CenterView(void);
void IN_MouseToggle(void);
// The client-game module's readers over the message it was handed.
int CL_MSG_ReadBits(int bits);
int CL_MSG_ReadChar(void);
int CL_MSG_ReadByte(void);
int CL_MSG_ReadSVC(void);
int CL_MSG_ReadShort(void);
int CL_MSG_ReadLong(void);
float CL_MSG_ReadFloat(void);
char *CL_MSG_ReadString(void);
char *CL_MSG_ReadStringLine(void);
float CL_MSG_ReadAngle8(void);
float CL_MSG_ReadAngle16(void);
void CL_MSG_ReadData(void *data, int len);
float CL_MSG_ReadCoord(void);
void CL_MSG_ReadDir(vec3_t dir);

// What these call: the client-game module's message parser, eye
// information and mouse scale; the key state; the server browser's answers.
void CL_CGameParseServerMessage(void);
qboolean CL_GetEyeInfo(vec3_t ofs, float angles[2]);
float CL_MouseSensitivityScale(void);  // negative: no scale
qboolean Key_AnyDown(void);
// Key names: -1 for a text that names no key; "0x%02x" for an unnamed key.
int Key_StringToKeynum(const char *str);
const char *Key_KeynumToConsoleString(int keynum);
void Key_SetAltBinding(int keynum, const char *text);
void Key_SetCtrlBinding(int keynum, const char *text);
// Releases every key that is down, through CL_KeyEvent.
void Key_ClearStates(void);
void CL_RequestMotd(void);
void CL_MotdPacket(netadr_t from);
void CL_ServerInfoPacket(netadr_t from, msg_t *msg);
void CL_ServerStatusResponse(netadr_t from, msg_t *msg);
void CL_ServersResponsePacket(netadr_t from, msg_t *msg);

