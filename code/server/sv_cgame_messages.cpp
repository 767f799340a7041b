// Client-game message buffers: the game module's own messages to the
// client-game module (effects, sounds, whatever events it defines), kept per
// client slot until that client's next snapshot message.
//
// The module writes values through its imports to whichever slots the
// recipient marks select; each buffer records every value with its bit
// width, and the snapshot sender replays the record into the message bit for
// bit. Recording rather than writing at once lets one write reach many
// clients, each in its own message, and keeps a slot that gets no snapshot
// from growing past its fixed blocks.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "collision/collision.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "server/sv_local.h"

static constexpr int svc_cgameMessage = 10;
static constexpr int CGM_BLOCK = 4096;        // bytes of a slot's data and of its width list
static constexpr int CGM_MAX_ITEMS = 8192;
static constexpr int CGM_SETCLIENT_LIMIT = 3967;  // a slot fuller than this is not chosen alone

/* ---------------------------------------------------------------- state */

typedef struct {
    byte *data;
    int length;     // bytes in data
    byte *widths;   // one byte per item: its bit width
    int count;      // items
} sv_cgmBuffer_t;

static struct {
    int marks[MAX_CLIENTS];
    sv_cgmBuffer_t buffers[MAX_CLIENTS];
} cgm;

/* ------------------------------------------------------------ recording */

static int StoredBytes(int bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }

static void Store(sv_cgmBuffer_t *buf, int value, int bits) {
    const int n = StoredBytes(bits);
    const uint32_t v = (uint32_t)value;
    for (int i = 0; i < n; i++) buf->data[buf->length + i] = (byte)(v >> (8 * i));
    buf->length += n;
    buf->widths[buf->count++] = (byte)bits;
}

static void PF_MSG_WriteBits(sv_cgmBuffer_t *buf, int value, int bits) {
    const size_t slot = (size_t)(buf - cgm.buffers);
    if (bits < 0) bits = -bits;
    // A width of 0 would only fail later, in some client's snapshot.
    if (bits > 32 || bits == 0) Com_Error(ERR_DROP, "PF_MSG_WriteBits: bad bits %i", bits);
    if (CGM_BLOCK - buf->length < 4) {
        Com_DPrintf("CGM buffer for client %zu overflowed\n", slot);
        return;
    }
    if (buf->count >= CGM_MAX_ITEMS) {
        Com_DPrintf("CGM buffer for client %zu overflowed number of datum\n", slot);
        return;
    }
    Store(buf, value, bits);
}

// One value to every marked slot.
static void WriteMarked(int value, int bits) {
    for (int i = 0; i < svs.numClients && i < MAX_CLIENTS; i++)
        if (cgm.marks[i] && cgm.buffers[i].data) PF_MSG_WriteBits(&cgm.buffers[i], value, bits);
}

/* ------------------------------------------------------------- buffers */

static void MakeBuffer(int slot) {
    sv_cgmBuffer_t *buf = &cgm.buffers[slot];
    if (!buf->data) buf->data = (byte *)Z_TagMalloc(CGM_BLOCK, TAG_GENERAL);
    if (!buf->widths) buf->widths = (byte *)Z_TagMalloc(CGM_BLOCK, TAG_GENERAL);
    buf->length = 0;
    buf->count = 0;
    cgm.marks[slot] = 0;
}

void SV_ResetClientGameBuffers(void) {
    for (sv_cgmBuffer_t &buf : cgm.buffers) {
        if (buf.data) Z_Free(buf.data);
        if (buf.widths) Z_Free(buf.widths);
        buf = sv_cgmBuffer_t{};
    }
    memset(cgm.marks, 0, sizeof(cgm.marks));
    for (int i = 0; i < svs.numClients && i < MAX_CLIENTS; i++) MakeBuffer(i);
}

void SV_WriteClientGameMessages(client_t *client, msg_t *msg) {
    const int slot = (int)(client - svs.clients);
    if (slot < 0 || slot >= MAX_CLIENTS) return;
    sv_cgmBuffer_t *buf = &cgm.buffers[slot];
    if (!buf->data || !buf->count) return;
    // The end mark always fits: a write is refused while 4 bytes are still
    // free, and a message cut short of it would be misread by the client.
    Store(buf, 0, 1);
    int at = 0;
    for (int i = 0; i < buf->count; i++) {
        const int bits = buf->widths[i];
        const byte *p = buf->data + at;
        int value;
        if (bits <= 8) {
            value = p[0];
            at += 1;
        } else if (bits <= 16) {
            value = (int16_t)(p[0] | p[1] << 8);
            at += 2;
        } else {
            value = (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
            at += 4;
        }
        MSG_WriteBits(msg, value, bits);
    }
    buf->length = 0;
    buf->count = 0;
}

/* ------------------------------------------------------------ recipients */

void SV_MSG_EndCGM(void) { memset(cgm.marks, 0, sizeof(cgm.marks)); }

void SV_MSG_SetClient(int slot) {
    memset(cgm.marks, 0, sizeof(cgm.marks));
    if (slot < 0 || slot >= MAX_CLIENTS || slot >= svs.numClients) return;
    const sv_cgmBuffer_t &buf = cgm.buffers[slot];
    if (buf.data && buf.length <= CGM_SETCLIENT_LIMIT) cgm.marks[slot] = 1;
}

void SV_MSG_SetBroadcastAll(void) {
    for (int i = 0; i < svs.numClients && i < MAX_CLIENTS; i++) cgm.marks[i] = 1;
}

// Slot 54 of the imports takes two points and marks every slot too.
static void SetBroadcastHearable(const vec3_t, const vec3_t) { SV_MSG_SetBroadcastAll(); }

static int ClusterOf(const vec3_t p) { return CM_LeafCluster(CM_PointLeafnum(p)); }

void SV_MSG_SetBroadcastVisible(const vec3_t pos, const vec3_t posB) {
    if (posB && pos && VectorCompare(pos, posB)) posB = nullptr;
    const int cluster = pos ? ClusterOf(pos) : -1;
    const int clusterB = posB ? ClusterOf(posB) : -1;
    for (int i = 0; i < svs.numClients && i < MAX_CLIENTS; i++) {
        cgm.marks[i] = 0;
        const client_t *cl = &svs.clients[i];
        if (cl->state != CS_ACTIVE || !cl->gentity) continue;
        const int viewer = ClusterOf(cl->gentity->s.origin);
        if (viewer < 0) continue;
        const byte *pvs = CM_ClusterPVS(viewer);
        for (int c : {cluster, clusterB})
            if (c >= 0 && (pvs[c >> 3] >> (c & 7) & 1)) cgm.marks[i] = 1;
    }
}

/* --------------------------------------------------------------- writers */

void SV_MSG_StartCGM(int type) {
    for (int i = 0; i < svs.numClients && i < MAX_CLIENTS; i++) {
        sv_cgmBuffer_t *buf = &cgm.buffers[i];
        if (!cgm.marks[i] || !buf->data) continue;
        if (!buf->count) PF_MSG_WriteBits(buf, svc_cgameMessage, 8);
        else PF_MSG_WriteBits(buf, 1, 1);
        PF_MSG_WriteBits(buf, type, 6);
    }
}

void SV_MSG_WriteBits(int value, int bits) { WriteMarked(value, bits); }
void SV_MSG_WriteChar(int c) { WriteMarked(c, 8); }
void SV_MSG_WriteByte(int c) { WriteMarked(c, 8); }
void SV_MSG_WriteSVC(int c) { WriteMarked(c, 8); }
void SV_MSG_WriteShort(int c) { WriteMarked(c, 16); }
void SV_MSG_WriteLong(int c) { WriteMarked(c, 32); }

void SV_MSG_WriteFloat(float f) {
    int32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    WriteMarked(bits, 32);
}

void SV_MSG_WriteString(const char *s) {
    if (s)
        for (; *s; s++) WriteMarked((unsigned char)*s, 8);
    WriteMarked(0, 8);
}

void SV_MSG_WriteAngle8(float f) { WriteMarked((int)(f * 256 / 360) & 0xFF, 8); }
void SV_MSG_WriteAngle16(float f) { WriteMarked((int)(f * 65536 / 360) & 0xFFFF, 16); }

void SV_MSG_WriteCoord(float f) {
    int v = (int)(std::fabs(f) * 16) & 0x3FFFF;
    if (f < 0) v |= 0x40000;
    WriteMarked(v, 19);
}

void SV_MSG_WriteDir(const vec3_t dir) { WriteMarked(DirToByte(dir), 8); }

/* --------------------------------------------------- the module's table */

void SV_FillClientGameMessageImports(game_import_t *gi) {
    gi->MSG_WriteBits = SV_MSG_WriteBits;
    gi->MSG_WriteChar = SV_MSG_WriteChar;
    gi->MSG_WriteByte = SV_MSG_WriteByte;
    gi->MSG_WriteSVC = SV_MSG_WriteSVC;
    gi->MSG_WriteShort = SV_MSG_WriteShort;
    gi->MSG_WriteLong = SV_MSG_WriteLong;
    gi->MSG_WriteFloat = SV_MSG_WriteFloat;
    gi->MSG_WriteString = SV_MSG_WriteString;
    gi->MSG_WriteAngle8 = SV_MSG_WriteAngle8;
    gi->MSG_WriteAngle16 = SV_MSG_WriteAngle16;
    gi->MSG_WriteCoord = SV_MSG_WriteCoord;
    gi->MSG_WriteDir = SV_MSG_WriteDir;
    gi->MSG_StartCGM = SV_MSG_StartCGM;
    gi->MSG_EndCGM = SV_MSG_EndCGM;
    gi->MSG_SetClient = SV_MSG_SetClient;
    gi->SetBroadcastVisible = SV_MSG_SetBroadcastVisible;
    gi->SetBroadcastHearable = SetBroadcastHearable;
    gi->SetBroadcastAll = SV_MSG_SetBroadcastAll;
}

int SV_ClientGameBufferBytes(int slot) {
    return slot >= 0 && slot < MAX_CLIENTS && cgm.buffers[slot].data ? cgm.buffers[slot].length : -1;
}
