// Demos: the server messages a client received, written to a file so that
// the same parser and client-game module can play them back on the game
// clock, or as fast as frames go ("timedemo").
//
// A file is records of (sequence, length, bytes), 32-bit little-endian,
// ended by (-1, -1). The first record is a gamestate made up from the
// client's own, so a recording may start in the middle of a level; after it
// the recorder waits for a full snapshot, as deltas against frames the file
// never held could not be read back. Played back, the file is outside
// input: every length is checked before it is read.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "client/ui/ui_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"
#include "core/sys.h"
#include "net/delta.h"

static constexpr int DEMO_PROTOCOL = 8;
static constexpr int MAX_DEMO_NAMES = 10000;

/* ------------------------------------------------------------- recording */

static void WriteInt(int32_t value) {
    int32_t le = LittleLong(value);
    FS_Write(&le, 4, clc.demofile);
}

// The gamestate the parser would have read, from what the client holds.
static void WriteGamestateRecord(void) {
    static byte data[MAX_MSGLEN];
    msg_t buf;
    MSG_Init(&buf, data, sizeof(data));
    MSG_Bitstream(&buf);
    MSG_WriteLong(&buf, clc.reliableSequence);
    MSG_WriteByte(&buf, svc_gamestate);
    MSG_WriteLong(&buf, clc.serverCommandSequence);
    for (int i = 0; i < CL_MAX_CONFIGSTRINGS; i++) {
        if (!cl.gameState.stringOffsets[i]) continue;
        MSG_WriteByte(&buf, svc_configstring);
        MSG_WriteShort(&buf, i);
        MSG_WriteBigString(&buf, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
    }
    entityState nullstate;
    MSG_GetNullEntityState(&nullstate);
    for (int i = 0; i < MAX_GENTITIES; i++) {
        const entityState *ent = &cl.entityBaselines[i];
        if (!ent->number) continue;
        MSG_WriteByte(&buf, svc_baseline);
        MSG_WriteDeltaEntity(&buf, &nullstate, ent, qtrue);
    }
    MSG_WriteByte(&buf, svc_EOF);
    MSG_WriteLong(&buf, clc.clientNum);
    MSG_WriteLong(&buf, clc.checksumFeed);
    MSG_WriteByte(&buf, svc_EOF);

    WriteInt(clc.serverMessageSequence - 1);
    WriteInt((int32_t)buf.cursize);
    FS_Write(buf.data, (int)buf.cursize, clc.demofile);
}

void CL_Record_f(void) {
    if (Cmd_Argc() > 2) {
        Com_Printf("record <demoname>\n");
        return;
    }
    if (clc.demorecording) {
        if (!clc.spDemoRecording) Com_Printf("Already recording.\n");
        return;
    }
    if (cls.state != CA_ACTIVE) {
        Com_Printf("You must be in a level to record.\n");
        return;
    }
    if (clc.serverAddress.type == NA_LOOPBACK && !Cvar_VariableIntegerValue("g_synchronousClients"))
        Com_Printf("^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");

    char demoName[MAX_OSPATH], name[MAX_OSPATH];
    if (Cmd_Argc() == 2) {
        Q_strncpyz(demoName, Cmd_Argv(1), sizeof(demoName));
        Com_sprintf(name, sizeof(name), "demos/%s.dm_%d", demoName, DEMO_PROTOCOL);
    } else {
        for (int i = 0; i < MAX_DEMO_NAMES; i++) {
            Com_sprintf(demoName, sizeof(demoName), "demo%i%i%i%i", i / 1000, i / 100 % 10, i / 10 % 10, i % 10);
            Com_sprintf(name, sizeof(name), "demos/%s.dm_%d", demoName, DEMO_PROTOCOL);
            if (!FS_FileExists(name)) break;
        }
    }

    Com_Printf("recording to %s.\n", name);
    clc.demofile = FS_FOpenFileWrite(name);
    if (!clc.demofile) {
        Com_Printf("ERROR: couldn't open.\n");
        return;
    }
    clc.demorecording = qtrue;
    clc.spDemoRecording = Cvar_VariableIntegerValue("ui_recordSPDemo") ? qtrue : qfalse;
    Q_strncpyz(clc.demoName, demoName, sizeof(clc.demoName));
    // Deltas against frames the file never held cannot be read back.
    clc.demowaiting = qtrue;
    WriteGamestateRecord();
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes) {
    int len = (int)msg->cursize - headerBytes;
    if (len < 0) return;
    WriteInt(clc.serverMessageSequence);
    WriteInt(len);
    FS_Write(msg->data + headerBytes, len, clc.demofile);
}

void CL_StopRecord_f(void) {
    if (!clc.demorecording) {
        Com_Printf("Not recording a demo.\n");
        return;
    }
    WriteInt(-1);
    WriteInt(-1);
    FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
    clc.demorecording = qfalse;
    clc.spDemoRecording = qfalse;
    Com_Printf("Stopped demo.\n");
}

/* -------------------------------------------------------------- the end */

void CL_FormatTimedemoReport(char *out, int size, int frames, int elapsedMs) {
    int stored = frames - 1 < CL_MAX_TIMEDEMO_FRAMES ? frames - 1 : CL_MAX_TIMEDEMO_FRAMES;
    double sum = 0;
    for (int i = 0; i < stored; i++) sum += clc.timeDemoDurations[i];
    double mean = stored > 0 ? sum / stored : 0;
    double squares = 0;
    for (int i = 0; i < stored; i++) {
        double d = clc.timeDemoDurations[i] - mean;
        squares += d * d;
    }
    double deviation = stored > 0 ? sqrt(squares / stored) : 0;
    int minDuration = stored > 0 ? clc.timeDemoMinDuration : 0;
    Com_sprintf(out, size, "%i frames %3.1f seconds %3.1f fps %d.0/%.1f/%d.0/%.1f ms\n", frames,
                elapsedMs / 1000.0, frames * 1000.0 / elapsedMs, minDuration, (double)elapsedMs / frames,
                clc.timeDemoMaxDuration, deviation);
}

static void WriteTimedemoLog(const char *report, int frames) {
    const char *name = Cvar_VariableString("cl_timedemoLog");
    if (!name[0]) return;
    char logName[MAX_OSPATH];
    Q_strncpyz(logName, name, sizeof(logName));
    fileHandle_t f = FS_FOpenFileWrite(logName);
    if (!f) {
        Com_Printf("Couldn't open %s for writing\n", logName);
        return;
    }
    FS_Printf(f, "# %s", report);
    int stored = frames - 1 < CL_MAX_TIMEDEMO_FRAMES ? frames - 1 : CL_MAX_TIMEDEMO_FRAMES;
    for (int i = 0; i < stored; i++) FS_Printf(f, "%d\n", clc.timeDemoDurations[i]);
    FS_FCloseFile(f);
    Com_Printf("%s written\n", logName);
}

void CL_NextDemo(void) {
    char text[MAX_STRING_CHARS];
    Q_strncpyz(text, Cvar_VariableString("nextdemo"), sizeof(text));
    Com_DPrintf("CL_NextDemo: %s\n", text);
    if (!text[0]) return;
    Cvar_Set("nextdemo", "");
    Cbuf_AddText(text);
    Cbuf_AddText("\n");
    Cbuf_Execute(0);
}

void CL_DemoCompleted(void) {
    if (Cvar_VariableIntegerValue("timedemo")) {
        int elapsed = Sys_Milliseconds() - clc.timeDemoStart;
        if (elapsed > 0 && clc.timeDemoFrames > 0) {
            char report[MAX_STRING_CHARS];
            CL_FormatTimedemoReport(report, sizeof(report), clc.timeDemoFrames, elapsed);
            Com_Printf("%s", report);
            WriteTimedemoLog(report, clc.timeDemoFrames);
        }
    }
    CL_Disconnect(qtrue);
    // Closed even where the disconnect did nothing (no client running), so
    // that no reader loops on the file's end.
    if (clc.demofile) FS_FCloseFile(clc.demofile);
    clc.demofile = 0;
    clc.demoplaying = qfalse;
    CL_NextDemo();
}

/* -------------------------------------------------------------- playback */

// A short read of the record head, or the end record, ends the demo.
static bool ReadInt(int32_t *value) {
    int32_t le;
    if (FS_Read(&le, 4, clc.demofile) != 4) return false;
    *value = LittleLong(le);
    return true;
}

void CL_ReadDemoMessage(void) {
    static byte data[MAX_MSGLEN];
    if (!clc.demofile) {
        CL_DemoCompleted();
        return;
    }
    int32_t sequence, len;
    if (!ReadInt(&sequence)) {
        CL_DemoCompleted();
        return;
    }
    clc.serverMessageSequence = sequence;
    if (!ReadInt(&len) || len == -1) {
        CL_DemoCompleted();
        return;
    }
    // Any other negative length would be a huge read.
    if (len > MAX_MSGLEN || len < 0) Com_Error(ERR_DROP, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");

    msg_t buf;
    MSG_Init(&buf, data, sizeof(data));
    if (FS_Read(data, len, clc.demofile) != len) {
        Com_Printf("Demo file was truncated.\n");
        CL_DemoCompleted();
        return;
    }
    buf.cursize = len;
    clc.lastPacketTime = cls.realtime;
    buf.readcount = 0;
    CL_ParseServerMessage(&buf);
}

// The length of a ".dm_<protocol>" ending of one or two characters, or 0.
static int DemoSuffixLength(const char *name) {
    size_t len = strlen(name);
    for (int digits = 2; digits >= 1; digits--) {
        size_t suffix = 4 + (size_t)digits;
        if (len <= suffix) continue;
        const char *s = name + len - suffix;
        if (s[0] == '.' && (s[1] == 'd' || s[1] == 'D') && (s[2] == 'm' || s[2] == 'M') && s[3] == '_')
            return (int)suffix;
    }
    return 0;
}

static bool OpenDemo(const char *name) {
    FS_FOpenFileRead(name, &clc.demofile, qtrue, qtrue);
    return clc.demofile != 0;
}

void CL_PlayDemo_f(void) {
    if (Cmd_Argc() != 2) {
        Com_Printf("playdemo <demoname>\n");
        return;
    }
    Cvar_Set("sv_killserver", "2");
    CL_Disconnect(qtrue);

    char arg[MAX_OSPATH], name[MAX_OSPATH];
    Q_strncpyz(arg, Cmd_Argv(1), sizeof(arg));
    int suffix = DemoSuffixLength(arg);
    int protocol = suffix ? atoi(arg + strlen(arg) - suffix + 4) : 0;
    bool opened = false;
    if (suffix && protocol == DEMO_PROTOCOL) {
        Com_sprintf(name, sizeof(name), "demos/%s", arg);
        opened = OpenDemo(name);
    } else {
        if (suffix) {
            Com_Printf("Protocol %d not supported for demos\n", protocol);
            arg[strlen(arg) - suffix] = 0;
        }
        Com_sprintf(name, sizeof(name), "demos/%s.dm_%d", arg, DEMO_PROTOCOL);
        opened = OpenDemo(name);
        Com_Printf(opened ? "Demo file: %s\n" : "Not found: %s\n", name);
    }
    if (!opened) Com_Error(ERR_DROP, "couldn't open %s", name);

    Q_strncpyz(clc.demoName, Cmd_Argv(1), sizeof(clc.demoName));
    UI_CloseConsole();
    cls.state = CA_CONNECTED;
    clc.demoplaying = qtrue;
    Q_strncpyz(cls.servername, Cmd_Argv(1), sizeof(cls.servername));

    // The gamestate loads the level and the client-game module; then the
    // game clock reads on.
    while (cls.state >= CA_CONNECTED && cls.state < CA_PRIMED && clc.demoplaying) CL_ReadDemoMessage();
    clc.firstDemoFrameSkipped = qfalse;
}
