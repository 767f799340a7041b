// AVI capture of a playing demo: "video" opens a RIFF "AVI " file
// (Motion-JPEG or raw 24-bit video, optional 16-bit stereo PCM) and the
// client steps at a fixed frame time until "stopvideo", a disconnect or a
// renderer restart closes it.
//
// The header is built in memory on a stack of open chunks whose sizes are
// patched as they close; the index grows in a side file next to the video
// and is appended to it at the close, so a capture of any length needs no
// index in memory.
#pragma once

#include "core/types.h"

constexpr int AVI_MAX_CHUNKS = 16;  // open chunks while the header is built
constexpr int AVI_AUDIO_BUFFER = 44100;  // audio bytes gathered before a chunk
constexpr int AVI_INDEX_BLOCK = 2048;  // the index is copied over in these

// Opens `fileName` (a game path) for capture; false when capture could not
// start. Nothing happens while a capture runs already.
qboolean CL_OpenAVIForWriting(const char *fileName);
// Ends the capture: appends the index, rewrites the header with the final
// counts, deletes the side file. Nothing when no capture runs.
void CL_CloseAVI(void);
qboolean CL_VideoRecording(void);
// The client frame's per-frame hook while capturing: the renderer offers
// the client no read-back of the frame, so it writes nothing.
void CL_TakeVideoFrame(void);

// One finished video frame (a JPEG image, or width x height x 3 bytes of
// bottom-up BGR rows), written as a "00dc" chunk with its index entry.
void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size);
// PCM bytes of the output format; gathered until a video frame's worth
// is there, then written as one "01wb" chunk.
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);

// "video" [name] and "stopvideo".
void CL_Video_f(void);
void CL_StopVideo_f(void);

// The header's chunk stack, open to the tests that walk its edges: a list
// chunk (type given) writes its type after the size placeholder.
void CL_AVIOpenChunk(const char *id, const char *listType);
void CL_AVICloseChunk(void);
// Clears the header buffer and its stack.
void CL_AVIResetHeader(void);
