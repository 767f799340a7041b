// AVI capture: the "video" and "stopvideo" commands, the RIFF header built
// on a chunk stack, the "00dc" and "01wb" frame writers with their index
// entries, and the close that appends the index and patches the sizes.
//
// The file is written front to back as frames come; only the header is
// written twice, at the open with counts of 0 and at the close with the
// final ones, so it must keep its length. Index entries go to a side file
// as they are made and are copied behind the frames at the close.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "client/cl_avi.h"
#include "client/cl_local.h"
#include "client/sound/snd_client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/strutil.h"

constexpr int AVI_HEADER_BYTES = 1024;  // the whole header is about a third of it
constexpr int AVI_KEYFRAME = 0x10;  // every frame stands alone

static struct {
    qboolean capturing;
    char fileName[MAX_QPATH * 4];
    char indexName[MAX_QPATH * 4 + 16];
    fileHandle_t file, indexFile;
    int32_t fileSize;
    int32_t moviOffset;  // of the "movi" list's "LIST" in the header
    int32_t moviSize;  // counts the list type: 4 while empty

    int32_t frameRate;
    int32_t framePeriod;  // microseconds
    qboolean motionJpeg;
    int32_t width, height;
    std::vector<byte> captureBuffer, encodeBuffer;

    qboolean audio;
    int32_t audioFormat, channels, sampleRate, sampleBits, sampleSize;
    int32_t audioBytes;

    int32_t numVideoFrames, numAudioFrames, numIndices;
    int32_t maxRecordSize;

    byte pcm[AVI_AUDIO_BUFFER];
    int32_t pcmBytes;

    byte header[AVI_HEADER_BYTES];
    int32_t headerPos;
    int32_t chunks[AVI_MAX_CHUNKS];
    int32_t numChunks;
} avi;

/* -------------------------------------------------------- header buffer */

static void HeaderBytes(const void *data, int n) {
    if (avi.headerPos + n > AVI_HEADER_BYTES) Com_Error(ERR_DROP, "AVI header overflow");
    memcpy(avi.header + avi.headerPos, data, (size_t)n);
    avi.headerPos += n;
}

static void PutLE(byte *p, uint32_t v, int n) {
    for (int i = 0; i < n; i++) p[i] = (byte)(v >> (8 * i));
}

static void Put32(int32_t v) {
    byte b[4];
    PutLE(b, (uint32_t)v, 4);
    HeaderBytes(b, 4);
}

static void Put16(int v) {
    byte b[2];
    PutLE(b, (uint32_t)v, 2);
    HeaderBytes(b, 2);
}

static void Put4CC(const char *id) { HeaderBytes(id, 4); }

void CL_AVIResetHeader(void) {
    avi.headerPos = 0;
    avi.numChunks = 0;
}

void CL_AVIOpenChunk(const char *id, const char *listType) {
    if (avi.numChunks >= AVI_MAX_CHUNKS) Com_Error(ERR_DROP, "ERROR: Top of chunkstack breached\n");
    avi.chunks[avi.numChunks++] = avi.headerPos;
    Put4CC(id);
    Put32(0);
    if (listType) Put4CC(listType);
}

void CL_AVICloseChunk(void) {
    if (avi.numChunks <= 0) Com_Error(ERR_DROP, "ERROR: Bottom of chunkstack breached\n");
    int32_t start = avi.chunks[--avi.numChunks];
    PutLE(avi.header + start + 4, (uint32_t)(avi.headerPos - start - 8), 4);
    if (avi.headerPos & 1) {
        byte pad = 0;
        HeaderBytes(&pad, 1);
    }
}

/* --------------------------------------------------------------- header */

// The RIFF and "movi" chunks stay open: their sizes are known at the close.
static void CL_WriteAVIHeader(void) {
    CL_AVIResetHeader();
    CL_AVIOpenChunk("RIFF", "AVI ");
    CL_AVIOpenChunk("LIST", "hdrl");

    CL_AVIOpenChunk("avih", nullptr);
    Put32(avi.framePeriod);
    Put32(avi.frameRate * avi.maxRecordSize);  // bytes per second at most
    Put32(0);  // padding granularity
    Put32(0x110);  // has an index, interleaved
    Put32(avi.numVideoFrames);
    Put32(0);  // initial frames
    Put32(avi.audio ? 2 : 1);
    Put32(avi.maxRecordSize);
    Put32(avi.width);
    Put32(avi.height);
    for (int i = 0; i < 4; i++) Put32(0);
    CL_AVICloseChunk();

    CL_AVIOpenChunk("LIST", "strl");
    CL_AVIOpenChunk("strh", nullptr);
    Put4CC("vids");
    if (avi.motionJpeg)
        Put4CC("MJPG");
    else
        Put32(0);
    Put32(0);  // flags
    Put16(0);  // priority
    Put16(0);  // language
    Put32(0);  // initial frames
    Put32(1);  // scale
    Put32(avi.frameRate);
    Put32(0);  // start
    Put32(avi.numVideoFrames);
    Put32(avi.maxRecordSize);
    Put32(-1);  // quality
    Put32(0);  // sample size
    Put16(0);
    Put16(0);
    Put16(avi.width);
    Put16(avi.height);
    CL_AVICloseChunk();
    CL_AVIOpenChunk("strf", nullptr);
    Put32(40);
    Put32(avi.width);
    Put32(avi.height);
    Put16(1);  // planes
    Put16(24);  // bits per pixel
    if (avi.motionJpeg)
        Put4CC("MJPG");
    else
        Put32(0);
    Put32(avi.width * avi.height * (avi.motionJpeg ? 1 : 3));
    for (int i = 0; i < 4; i++) Put32(0);
    CL_AVICloseChunk();
    CL_AVICloseChunk();

    if (avi.audio) {
        CL_AVIOpenChunk("LIST", "strl");
        CL_AVIOpenChunk("strh", nullptr);
        Put4CC("auds");
        Put32(0);  // handler
        Put32(0);  // flags
        Put16(0);  // priority
        Put16(0);  // language
        Put32(0);  // initial frames
        Put32(avi.sampleSize);
        Put32(avi.sampleSize * avi.sampleRate);
        Put32(0);  // start
        Put32(avi.audioBytes / avi.sampleSize);
        Put32(0);  // suggested buffer size
        Put32(-1);
        Put32(avi.sampleSize);
        for (int i = 0; i < 4; i++) Put16(0);
        CL_AVICloseChunk();
        CL_AVIOpenChunk("strf", nullptr);
        Put16(avi.audioFormat);
        Put16(avi.channels);
        Put32(avi.sampleRate);
        Put32(avi.sampleSize * avi.sampleRate);
        Put16(avi.sampleSize);
        Put16(avi.sampleBits);
        Put16(0);  // no extra format bytes
        CL_AVICloseChunk();
        CL_AVICloseChunk();
    }

    CL_AVICloseChunk();  // hdrl
    avi.moviOffset = avi.headerPos;
    CL_AVIOpenChunk("LIST", "movi");
}

/* ---------------------------------------------------------------- files */

static void CloseFiles(void) {
    if (avi.indexFile) FS_FCloseFile(avi.indexFile);
    if (avi.file) FS_FCloseFile(avi.file);
    avi.indexFile = avi.file = 0;
}

// A short write leaves a file no reader could trust: the capture ends
// there, its side file goes, and the frame is dropped.
static void SafeWrite(const void *data, int n, fileHandle_t f) {
    if (n <= 0 || FS_Write(data, n, f) == n) return;
    avi.capturing = qfalse;
    CloseFiles();
    FS_DeleteFile(avi.indexName);
    avi.captureBuffer = std::vector<byte>();
    avi.encodeBuffer = std::vector<byte>();
    Com_Error(ERR_DROP, "Failed to write avi file\n");
}

// One chunk of the "movi" list and its index entry.
static void WriteFrameChunk(const char *id, const byte *data, int size) {
    byte head[8];
    memcpy(head, id, 4);
    PutLE(head + 4, (uint32_t)size, 4);
    byte entry[16];
    memcpy(entry, id, 4);
    PutLE(entry + 4, AVI_KEYFRAME, 4);
    PutLE(entry + 8, (uint32_t)avi.moviSize, 4);  // from the list's type
    PutLE(entry + 12, (uint32_t)size, 4);

    int padded = size + (size & 1);
    SafeWrite(head, 8, avi.file);
    SafeWrite(data, size, avi.file);
    if (size & 1) {
        byte zero = 0;
        SafeWrite(&zero, 1, avi.file);
    }
    SafeWrite(entry, 16, avi.indexFile);
    avi.fileSize += 8 + padded;
    avi.moviSize += 8 + padded;
    avi.numIndices++;
    if (size > avi.maxRecordSize) avi.maxRecordSize = size;
}

static void FlushAudio(void) {
    if (avi.pcmBytes <= 0) return;
    WriteFrameChunk("01wb", avi.pcm, avi.pcmBytes);
    avi.audioBytes += avi.pcmBytes;
    avi.numAudioFrames++;
    avi.pcmBytes = 0;
}

/* ------------------------------------------------------------ capturing */

qboolean CL_OpenAVIForWriting(const char *fileName) {
    if (avi.capturing) return qfalse;
    avi.captureBuffer = std::vector<byte>();
    avi.encodeBuffer = std::vector<byte>();
    avi.file = avi.indexFile = 0;
    avi.fileSize = avi.moviOffset = avi.moviSize = 0;
    avi.numVideoFrames = avi.numAudioFrames = avi.numIndices = avi.maxRecordSize = 0;
    avi.audioBytes = avi.pcmBytes = 0;
    avi.audio = qfalse;

    int frameRate = Cvar_VariableIntegerValue("cl_aviFrameRate");
    if (frameRate < 1) {
        Com_Printf("^1cl_aviFrameRate must be >= 1\n");
        return qfalse;
    }

    Q_strncpyz(avi.fileName, fileName, sizeof(avi.fileName));
    Com_sprintf(avi.indexName, sizeof(avi.indexName), "%s.index.dat", avi.fileName);
    // A capture that cannot start must say so, or "video" looks as if it
    // worked.
    avi.file = FS_FOpenFileWrite(avi.fileName);
    if (!avi.file) {
        Com_Printf("^3WARNING: couldn't open %s for writing\n", avi.fileName);
        return qfalse;
    }
    avi.indexFile = FS_FOpenFileWrite(avi.indexName);
    if (!avi.indexFile) {
        Com_Printf("^3WARNING: couldn't open %s for writing\n", avi.indexName);
        CloseFiles();
        return qfalse;
    }

    avi.frameRate = frameRate;
    avi.framePeriod = (int32_t)(1000000.0f / (float)frameRate);
    avi.motionJpeg = Cvar_VariableIntegerValue("cl_aviMotionJpeg") ? qtrue : qfalse;
    avi.width = cls.glconfig.vidWidth;
    avi.height = cls.glconfig.vidHeight;
    size_t pixels = (size_t)(avi.width > 0 ? avi.width : 0) * (size_t)(avi.height > 0 ? avi.height : 0);
    avi.captureBuffer.resize(pixels * 4);
    avi.encodeBuffer.resize(pixels * 4);

    avi.audioFormat = 1;  // PCM
    S_OutputFormat(&avi.channels, &avi.sampleRate, &avi.sampleBits);
    avi.sampleSize = avi.channels * avi.sampleBits / 8;

    if (avi.sampleRate % avi.frameRate) {
        int suggest = avi.frameRate - 1;
        while (suggest > 1 && avi.sampleRate % suggest) suggest--;
        Com_Printf("^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest %d\n", suggest);
    }

    if (!Cvar_VariableIntegerValue("s_initsound")) {
        avi.audio = qfalse;
    } else if (!Q_stricmp(Cvar_VariableString("s_backend"), "OpenAL")) {
        avi.audio = qfalse;
        Com_Printf(
            "^3WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio "
            "capture\n");
    } else if (avi.sampleBits == 16 && avi.channels == 2) {
        avi.audio = qtrue;
    } else {
        avi.audio = qfalse;
        Com_Printf("^3WARNING: Audio format of %d bit/%d channels not supported\n", avi.sampleBits, avi.channels);
    }

    CL_WriteAVIHeader();
    avi.capturing = qtrue;  // the writes below may end it again
    SafeWrite(avi.header, avi.headerPos, avi.file);
    avi.fileSize = avi.headerPos;

    byte idx[8] = {'i', 'd', 'x', '1', 0, 0, 0, 0};
    SafeWrite(idx, 8, avi.indexFile);
    avi.moviSize = 4;
    return qtrue;
}

qboolean CL_VideoRecording(void) { return avi.capturing; }

void CL_TakeVideoFrame(void) {}

void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size) {
    if (!avi.capturing || size < 0 || (size && !imageBuffer)) return;
    WriteFrameChunk("00dc", imageBuffer, size);
    avi.numVideoFrames++;
}

void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size) {
    if (!avi.capturing || !avi.audio || size <= 0 || !pcmBuffer) return;
    if (avi.pcmBytes + size > AVI_AUDIO_BUFFER) {
        Com_Printf("^3WARNING: Audio capture buffer overflow -- truncating\n");
        size = AVI_AUDIO_BUFFER - avi.pcmBytes;
    }
    memcpy(avi.pcm + avi.pcmBytes, pcmBuffer, (size_t)size);
    avi.pcmBytes += size;
    // A chunk holds at least one video frame's worth of sound.
    int frameBytes = (int)ceilf((float)avi.sampleRate / (float)avi.frameRate) * avi.sampleSize;
    if (avi.pcmBytes >= frameBytes) FlushAudio();
}

void CL_CloseAVI(void) {
    if (!avi.capturing) return;
    FlushAudio();  // sound gathered since the last chunk is not lost
    avi.capturing = qfalse;

    byte size[4];
    PutLE(size, (uint32_t)(avi.numIndices * 16), 4);
    FS_Seek(avi.indexFile, 4, FS_SEEK_SET);
    SafeWrite(size, 4, avi.indexFile);
    FS_FCloseFile(avi.indexFile);
    avi.indexFile = 0;

    fileHandle_t index = 0;
    int length = FS_FOpenFileRead(avi.indexName, &index, qtrue, qtrue);
    if (index) {
        byte block[AVI_INDEX_BLOCK];
        for (int done = 0; done < length;) {
            int n = FS_Read(block, std::min(AVI_INDEX_BLOCK, length - done), index);
            if (n <= 0) break;
            SafeWrite(block, n, avi.file);
            avi.fileSize += n;
            done += n;
        }
        FS_FCloseFile(index);
    }
    FS_DeleteFile(avi.indexName);

    CL_WriteAVIHeader();
    PutLE(avi.header + 4, (uint32_t)(avi.fileSize - 8), 4);
    PutLE(avi.header + avi.moviOffset + 4, (uint32_t)avi.moviSize, 4);
    FS_Seek(avi.file, 0, FS_SEEK_SET);
    SafeWrite(avi.header, avi.headerPos, avi.file);

    avi.captureBuffer = std::vector<byte>();
    avi.encodeBuffer = std::vector<byte>();
    FS_FCloseFile(avi.file);
    avi.file = 0;
    Com_Printf("Wrote %d:%d frames to %s\n", avi.numVideoFrames, avi.numAudioFrames, avi.fileName);
}

/* ------------------------------------------------------------- commands */

void CL_Video_f(void) {
    if (!clc.demoplaying) {
        Com_Printf("The video command can only be used when playing back demos\n");
        return;
    }
    char fileName[MAX_OSPATH];
    if (Cmd_Argc() == 2) {
        const char *name = Cmd_Argv(1);
        // The name may come from a server's command text: it stays a file
        // under "videos/".
        if (strstr(name, "..") || strstr(name, "::") || name[0] == '/' || name[0] == '\\') {
            Com_Printf("^3WARNING: refused video name %s\n", name);
            return;
        }
        Com_sprintf(fileName, sizeof(fileName), "videos/%s.avi", name);
    } else {
        int i = 0;
        for (; i <= 9999; i++) {
            Com_sprintf(fileName, sizeof(fileName), "videos/video%d%d%d%d.avi", i / 1000, i / 100 % 10, i / 10 % 10,
                        i % 10);
            if (!FS_FileExists(fileName)) break;
        }
        if (i > 9999) {
            Com_Printf("^1ERROR: no free file names to create video\n");
            return;
        }
    }
    CL_OpenAVIForWriting(fileName);
}

void CL_StopVideo_f(void) { CL_CloseAVI(); }
