// The cinematic player over the RoQ decoder: slots, files, the clock,
// looping and holding, audio to the raw sound stream, drawing, and the
// "cinematic" console command with its hold on the client state.
//
// Each slot owns its decoder, so two videos playing side by side never
// share buffers and never restart each other. Files come from the game's
// search path; the decoder distrusts their contents.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/cl_cin.h"
#include "client/cl_cin_roq.h"
#include "client/cl_local.h"
#include "client/sound/snd_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"

struct cinSlot_t {
    char fileName[256];  // empty: the slot is free
    int32_t x, y, w, h;  // 640 x 480 virtual screen
    int32_t drawWidth, drawHeight;
    bool dirty;
    int32_t uploadCols, uploadRows;  // of the frame last handed to the renderer
    bool system, looping, holdAtEnd, silent, shader;
    int32_t playonwalls;
    fileHandle_t file;
    int32_t fileSize;
    int32_t startTime, lastTime, tfps;
    int32_t status;
    roqDecoder_t dec;
};

static struct {
    cinSlot_t slots[MAX_CINEMATICS];
    int32_t commandHandle = -1;          // the "cinematic" command's video
    // The slot whose frame the renderer holds: every video draws through
    // the same texture, so only that slot may draw again without pixels.
    int32_t uploaded = -1;
    std::vector<uint32_t> scratch;       // resampled or packed frame
} cin;

/* ------------------------------------------------------------- files */

static int ReadFromFile(void *ctx, uint8_t *dst, int len) {
    cinSlot_t *s = static_cast<cinSlot_t *>(ctx);
    return s->file ? FS_Read(dst, len, s->file) : 0;
}

static void QueueSamples(void *, int count, int rate, int channels, const int16_t *data) {
    S_RawSamples(count, rate, 2, channels, reinterpret_cast<const byte *>(data), 1.0f);
}

static void CloseFile(cinSlot_t *s) {
    if (s->file) FS_FCloseFile(s->file);
    s->file = 0;
}

// Opens the file from its start and reads the header: false for a foreign
// or broken file.
static bool OpenStream(cinSlot_t *s) {
    CloseFile(s);
    s->fileSize = FS_FOpenFileRead(s->fileName, &s->file, qtrue, qtrue);
    if (s->fileSize <= 0) return false;
    s->dec.samples = QueueSamples;
    s->dec.samplesCtx = s;
    s->dec.silent = s->silent;
    bool ok = ROQ_Open(&s->dec, ReadFromFile, s);
    s->startTime = s->lastTime = CL_ScaledMilliseconds();
    s->tfps = 0;
    return ok;
}

static void Finish(int handle) {
    cinSlot_t *s = &cin.slots[handle];
    Com_DPrintf("finished cinematic\n");
    CloseFile(s);
    if (s->system) {
        cls.state = CA_DISCONNECTED;
        const char *next = Cvar_VariableString("nextmap");
        if (next[0]) {
            Cbuf_AddText(va("%s\n", next));
            Cvar_Set("nextmap", "");
        }
    }
    s->fileName[0] = 0;
    s->status = FMV_EOF;
    if (cin.commandHandle == handle) cin.commandHandle = -1;
    if (cin.uploaded == handle) cin.uploaded = -1;
}

// Back to the first chunk for another pass.
static void Reset(cinSlot_t *s) {
    s->status = OpenStream(s) ? FMV_LOOPED : FMV_EOF;
}

/* ------------------------------------------------------------- playing */

int CIN_HandleForVideo(void) {
    for (int i = 0; i < MAX_CINEMATICS; i++)
        if (!cin.slots[i].fileName[0]) return i;
    Com_Error(ERR_DROP, "CIN_HandleForVideo: none free");
    return -1;
}

static bool Valid(int handle) { return handle >= 0 && handle < MAX_CINEMATICS && cin.slots[handle].fileName[0]; }

int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags) {
    char fileName[256];
    if (strchr(name, '/') || strchr(name, '\\'))
        Q_strncpyz(fileName, name, sizeof(fileName));
    else
        Com_sprintf(fileName, sizeof(fileName), "video/%s", name);

    if (!(flags & CIN_system)) {
        for (int i = 0; i < MAX_CINEMATICS; i++)
            if (!strcmp(cin.slots[i].fileName, fileName)) return i;
    }

    Com_DPrintf("CIN_PlayCinematic( %s )\n", name);
    int handle = CIN_HandleForVideo();
    cinSlot_t *s = &cin.slots[handle];
    *s = cinSlot_t{};
    if (cin.uploaded == handle) cin.uploaded = -1;
    Q_strncpyz(s->fileName, fileName, sizeof(s->fileName));
    s->x = x, s->y = y, s->w = w, s->h = h;
    s->looping = flags & CIN_loop;
    s->holdAtEnd = flags & CIN_hold;
    s->system = flags & CIN_system;
    s->silent = flags & CIN_silent;
    s->shader = flags & CIN_shader;
    s->playonwalls = s->system ? 1 : Cvar_VariableIntegerValue("r_inGameVideo");

    if (!OpenStream(s)) {
        if (s->fileSize <= 0)
            Com_DPrintf("play(%s), ROQSize<=0\n", fileName);
        else
            Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
        CloseFile(s);
        s->fileName[0] = 0;
        return -1;
    }
    s->status = FMV_PLAY;
    Com_DPrintf("trFMV::play(), playing %s\n", fileName);
    if (s->system) cls.state = CA_CINEMATIC;
    return handle;
}

int CIN_RunCinematic(int handle) {
    if (!Valid(handle) || cin.slots[handle].status == FMV_EOF) return FMV_EOF;
    cinSlot_t *s = &cin.slots[handle];
    if (s->playonwalls < -1 || (s->system && cls.state != CA_CINEMATIC)) return s->status;
    if (s->status == FMV_IDLE) return FMV_IDLE;

    int now = CL_ScaledMilliseconds();
    // A pause of a video on a surface moves its start on.
    if (s->shader && abs(now - s->lastTime) > 100) s->startTime += now - s->lastTime;
    s->tfps = ((now - s->startTime) * 3) / 100;

    // Frames the clock has passed are decoded in order; a reset ends this
    // pass, so a file without frames cannot spin here.
    while (s->dec.numQuads < s->tfps && (s->status == FMV_PLAY || s->status == FMV_LOOPED)) {
        int before = s->dec.numQuads;
        if (ROQ_Step(&s->dec) == ROQ_EOF) {
            if (s->holdAtEnd) {
                s->status = FMV_IDLE;
            } else if (s->looping) {
                Reset(s);
                break;
            } else {
                s->status = FMV_EOF;
            }
        }
        if (s->dec.numQuads != before && s->dec.numQuads > 0) s->dirty = true;
        if (before < 0 && s->dec.numQuads == 0) {  // the frame size is known
            bool limit = cls.glconfig.hardwareType == 3 || cls.glconfig.maxTextureSize <= 256;
            if (ROQ_DrawSize(s->dec.xsize, s->dec.ysize, limit, &s->drawWidth, &s->drawHeight))
                Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
        }
    }

    s->lastTime = now;
    if (s->status == FMV_LOOPED) s->status = FMV_PLAY;
    // A looping video reached here only when its file would not reopen.
    if (s->status == FMV_EOF) Finish(handle);
    return s->status;
}

int CIN_StopCinematic(int handle) {
    if (!Valid(handle) || cin.slots[handle].status == FMV_EOF) return FMV_EOF;
    cinSlot_t *s = &cin.slots[handle];
    Com_DPrintf("trFMV::stop(), closing %s\n", s->fileName);
    if (s->system && cls.state != CA_CINEMATIC) return s->status;
    Finish(handle);
    return FMV_EOF;
}

// Shuts every slot whatever it plays, without touching the client state.
void CIN_CloseAllVideos(void) {
    for (cinSlot_t &s : cin.slots) {
        CloseFile(&s);
        s.fileName[0] = 0;
        s.status = FMV_EOF;
    }
    cin.commandHandle = -1;
    cin.uploaded = -1;
}

void CIN_UploadsLost(void) { cin.uploaded = -1; }

void CIN_SetExtents(int handle, int x, int y, int w, int h) {
    if (!Valid(handle)) return;
    cinSlot_t *s = &cin.slots[handle];
    s->x = x, s->y = y, s->w = w, s->h = h;
    s->dirty = true;
}

/* ------------------------------------------------------------- drawing */

void CIN_DrawCinematic(int handle) {
    if (!Valid(handle) || cin.slots[handle].status == FMV_EOF || !re.DrawStretchRaw) return;
    cinSlot_t *s = &cin.slots[handle];
    const uint32_t *frame = ROQ_Frame(&s->dec);
    if (!frame) return;

    float sx = cls.glconfig.vidWidth / 640.0f, sy = cls.glconfig.vidHeight / 480.0f;
    int x = (int)(s->x * sx), y = (int)(s->y * sy), w = (int)(s->w * sx), h = (int)(s->h * sy);

    // Most screen frames show the same video frame as the one before:
    // the texture already holds it.
    if (!s->dirty && cin.uploaded == handle) {
        re.DrawStretchRaw(x, y, w, h, s->uploadCols, s->uploadRows, handle, nullptr);
        return;
    }

    const uint32_t *pixels = frame;
    int cols = s->drawWidth, rows = s->drawHeight;
    if (cols != s->dec.xsize || rows != s->dec.ysize) {
        cin.scratch.resize(256 * 256);
        // The scratch buffer is shared between slots, so it is refilled
        // on every draw.
        ROQ_Resample256(frame, s->dec.xsize, s->dec.ysize, s->dec.stride, cin.scratch.data());
        pixels = cin.scratch.data();
        cols = rows = 256;
    } else if (s->dec.stride != s->dec.xsize) {
        // Whole-block rows are wider than the picture.
        cin.scratch.resize((size_t)cols * rows);
        for (int r = 0; r < rows; r++)
            memcpy(&cin.scratch[(size_t)r * cols], frame + (size_t)r * s->dec.stride, cols * 4);
        pixels = cin.scratch.data();
    }
    re.DrawStretchRaw(x, y, w, h, cols, rows, handle, reinterpret_cast<const byte *>(pixels));
    cin.uploaded = handle;
    s->uploadCols = cols;
    s->uploadRows = rows;
    s->dirty = false;
}

/* ------------------------------------------------- the console command */

void CL_PlayCinematic_f(void) {
    Com_DPrintf("CL_PlayCinematic_f\n");
    if (cls.state == CA_CINEMATIC) SCR_StopCinematic();

    const char *name = Cmd_Argv(1);
    const char *arg = Cmd_Argv(2);
    int flags = CIN_system;
    if (arg[0] == '1' || !Q_stricmp(name, "demoend.roq") || !Q_stricmp(name, "end.roq")) flags |= CIN_hold;
    if (arg[0] == '2') flags |= CIN_loop;

    S_StopAllSounds(qtrue);
    cin.commandHandle = CIN_PlayCinematic(name, 0, 0, 640, 480, flags);
    if (cin.commandHandle < 0) return;
    int handle = cin.commandHandle;
    while (Valid(handle) && cin.slots[handle].dec.frames[0].empty() && CIN_RunCinematic(handle) == FMV_PLAY) {
    }
}

void SCR_RunCinematic(void) {
    if (cin.commandHandle >= 0) CIN_RunCinematic(cin.commandHandle);
}

void SCR_StopCinematic(void) {
    if (cin.commandHandle >= 0) {
        CIN_StopCinematic(cin.commandHandle);
        S_StopAllSounds(qtrue);
        cin.commandHandle = -1;
    }
}

void SCR_DrawCinematic(void) {
    if (cin.commandHandle >= 0) CIN_DrawCinematic(cin.commandHandle);
}
