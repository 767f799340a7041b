// Snapshots: once a client's next message is due, the server gathers what
// that client may know of the world (its player state, the entities in the
// clusters it can see, the areas its own connects to, the sounds started or
// stopped since the last one, a centre-print line), delta-codes it against
// the snapshot the client last acknowledged and sends it with the reliable
// commands the client has not yet acknowledged, paced by the client's rate.
//
// Every built frame lists its entities in one ring shared by all clients
// (svs.snapshotRefs), each entry the running index of a copy of the state
// in a pool (svs.snapshotEntities). A state is copied once per round of
// snapshots and kept over rounds while it does not change, so clients
// seeing the same entities share their copies, and an entity whose copy is
// the delta base's own is unchanged without a look at its fields. An old
// frame can serve as a delta base only while neither its run in the ring
// nor any copy it refers to has been overwritten. Visibility is the
// map's cluster rows: an entity in no cluster the viewer can see is left
// out, so the server never tells a client what lies behind walls.
#include <algorithm>
#include <cstring>

#include "collision/collision.h"
#include "core/common.h"
#include "core/cvar.h"
#include "server/sv_local.h"

// Server message operations this module writes.
static constexpr int svc_nop = 1;
static constexpr int svc_serverCommand = 5;
static constexpr int svc_snapshot = 7;
static constexpr int svc_centerprint = 8;
static constexpr int svc_locprint = 9;

// Server flags of a game entity the snapshot reads.
static constexpr int SVF_NOCLIENT = 0x1;
static constexpr int SVF_CLIENTMASK = 0x2;
static constexpr int SVF_BROADCAST = 0x4;
static constexpr int SVF_NOTSENT = 0x8;  // the client's frame is built, no message goes out
static constexpr int SVF_PORTAL = 0x40;
static constexpr int SVF_SINGLECLIENT = 0x100;
static constexpr int SVF_NOTSINGLECLIENT = 0x800;

static constexpr int PM_CAMERA_VIEW = 0x200;  // pm_flags: the view is the camera's
static constexpr int MAX_SNAPSHOT_LIST = MAX_GENTITIES;
static constexpr int MAX_PACKET_BYTES = 1500;  // the most one message costs in rate
static constexpr int PACKET_OVERHEAD = 48;     // headers a message costs on top of its bytes
// The client mask is one 32-bit word: clients from 32 up are outside it.
static constexpr int CLIENTMASK_BITS = 32;

/* ---------------------------------------------------------------- state */

typedef struct {
    int numSnapshotEntities;
    int snapshotEntities[MAX_SNAPSHOT_LIST];
} snapshotEntityNumbers_t;

// One round's coded entity deltas, by entity number, keyed by the copies
// they go from and to (a baseline counts as the copy -1): clients that
// acknowledged the same frame need the same change, so it is coded once
// and its bits copied into every message after the first.
static constexpr int CODED_WAYS = 2;           // pairs kept per entity: most recent first
static constexpr int CODED_ARENA = 1 << 18;    // bytes of coded runs per round
static constexpr int32_t FROM_BASELINE = -1;

typedef struct {
    uint64_t round;  // 0: empty
    int32_t from, to;
    int32_t offset, bits;
} codedDelta_t;

static struct {
    cvar_t *maxRate;
    cvar_t *lanForceRate;
    cvar_t *padPackets;
    uint64_t round;  // never restarts, so no pair from an earlier map or round matches
    int arenaUsed;
    codedDelta_t coded[MAX_GENTITIES][CODED_WAYS];
    byte arena[CODED_ARENA + 8];
} svsnap;

// Entity states do not change within a round: what was coded in it holds
// until the next one.
static void StartRound(void) {
    svs.snapshotStamp++;
    svsnap.round++;
    svsnap.arenaUsed = 0;
}

static void FindCvars(void) {
    // Registered by the server's start-up; looked up once they exist.
    if (!svsnap.maxRate) svsnap.maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
    if (!svsnap.lanForceRate) svsnap.lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE);
    if (!svsnap.padPackets) svsnap.padPackets = Cvar_Get("sv_padPackets", "0", 0);
}

static float Timescale(void) { return com_timescale ? com_timescale->value : 1.0f; }

/* ----------------------------------------------------- reliable commands */

void SV_UpdateServerCommandsToClient(client_t *client, msg_t *msg) {
    for (int i = client->reliableAcknowledge + 1; i <= client->reliableSequence; i++) {
        MSG_WriteByte(msg, svc_serverCommand);
        MSG_WriteLong(msg, i);
        MSG_WriteString(msg, client->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
    }
    client->reliableSent = client->reliableSequence;
}

/* -------------------------------------------------------------- entities */

static int32_t RingRef(int index) { return svs.snapshotRefs[index % svs.numSnapshotEntities]; }
static entityState *PoolEntry(int32_t state) {
    return &svs.snapshotEntities[state % SV_SnapshotPoolSize(svs.numSnapshotEntities)];
}

const entityState *SV_SnapshotEntity(const clientSnapshot_t *frame, int i) {
    return PoolEntry(RingRef(frame->first_entity + i));
}

// The running index of a copy of the entity's current state: the copy made
// earlier in this round, or its last one if still equal, or a new one. A
// copy is taken only while an eighth of the pool remains before it would be
// overwritten, which keeps every copy a frame uses alive as long as the
// frame's run in the ring.
static int32_t PooledState(svEntity_t *svEnt, const entityState &now) {
    const int32_t slack = svs.numSnapshotEntities / 8;
    const int32_t s = svEnt->pooledState;
    if (s >= 0 && s < svs.nextSnapshotStates && s >= svs.nextSnapshotStates - slack &&
        (svEnt->pooledStamp == svs.snapshotStamp || !memcmp(PoolEntry(s), &now, sizeof(now)))) {
        svEnt->pooledStamp = svs.snapshotStamp;
        return s;
    }
    if (svs.nextSnapshotStates >= 0x7FFFFFFE) Com_Error(ERR_FATAL, "svs.nextSnapshotStates wrapped");
    *PoolEntry(svs.nextSnapshotStates) = now;
    svEnt->pooledState = svs.nextSnapshotStates;
    svEnt->pooledStamp = svs.snapshotStamp;
    return svs.nextSnapshotStates++;
}

// MSG_WriteDeltaEntity, or the bits it wrote for the same pair of copies
// earlier in this round.
static void WriteEntityDelta(msg_t *msg, int32_t fromRef, const entityState *from, int32_t toRef,
                             const entityState *to, qboolean force) {
    const int number = to->number;
    if (number < 0 || number >= MAX_GENTITIES) {
        MSG_WriteDeltaEntity(msg, from, to, force, sv.frameTime);  // which reports the bad number
        return;
    }
    codedDelta_t *ways = svsnap.coded[number];
    for (int w = 0; w < CODED_WAYS; w++) {
        const codedDelta_t &d = ways[w];
        if (d.round == svsnap.round && d.from == fromRef && d.to == toRef) {
            if (MSG_WriteCodedBits(msg, svsnap.arena + d.offset, d.bits)) return;
            break;
        }
    }
    const int start = msg->bit;
    const qboolean overflowed = msg->overflowed;
    MSG_WriteDeltaEntity(msg, from, to, force, sv.frameTime);
    // A message that dropped a write holds no whole run to keep.
    if (overflowed || msg->overflowed || msg->oob || start < 0) return;
    const int bits = msg->bit - start;
    const int bytes = (bits + 7) / 8;
    if (svsnap.arenaUsed + bytes + 8 > CODED_ARENA) return;
    MSG_CopyCodedBits(msg, start, svsnap.arena + svsnap.arenaUsed);
    for (int w = CODED_WAYS - 1; w > 0; w--) ways[w] = ways[w - 1];
    ways[0] = {svsnap.round, fromRef, toRef, svsnap.arenaUsed, bits};
    svsnap.arenaUsed += bytes;
}

// Walks both frames' runs in ascending number order: a number in both is a
// change, one only in the new frame starts from its baseline, one only in the
// old frame is removed. 1023 ends the list.
static void SV_EmitPacketEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
    const int fromCount = from ? from->num_entities : 0;
    int newindex = 0, oldindex = 0;
    while (newindex < to->num_entities || oldindex < fromCount) {
        // The same copy in both frames: the same entity, unchanged, and an
        // unforced delta of nothing writes nothing.
        if (newindex < to->num_entities && oldindex < fromCount &&
            RingRef(to->first_entity + newindex) == RingRef(from->first_entity + oldindex)) {
            newindex++;
            oldindex++;
            continue;
        }
        entityState *newent = nullptr, *oldent = nullptr;
        int newnum = 9999, oldnum = 9999;
        int32_t newref = 0, oldref = 0;
        if (newindex < to->num_entities) {
            newref = RingRef(to->first_entity + newindex);
            newent = PoolEntry(newref);
            newnum = newent->number;
        }
        if (oldindex < fromCount) {
            oldref = RingRef(from->first_entity + oldindex);
            oldent = PoolEntry(oldref);
            oldnum = oldent->number;
        }
        if (newnum == oldnum) {
            WriteEntityDelta(msg, oldref, oldent, newref, newent, qfalse);
            oldindex++;
            newindex++;
        } else if (newnum < oldnum) {
            WriteEntityDelta(msg, FROM_BASELINE, &sv.svEntities[newnum].baseline, newref, newent, qtrue);
            newindex++;
        } else {
            MSG_WriteDeltaEntity(msg, oldent, nullptr, qtrue, sv.frameTime);
            oldindex++;
        }
    }
    MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
}

static void SV_AddEntToSnapshot(svEntity_t *svEnt, gentity_t *gEnt, snapshotEntityNumbers_t *eNums) {
    if (svEnt->snapshotCounter == sv.snapshotCounter) return;
    svEnt->snapshotCounter = sv.snapshotCounter;
    if (eNums->numSnapshotEntities >= MAX_SNAPSHOT_LIST) return;
    eNums->snapshotEntities[eNums->numSnapshotEntities++] = gEnt->s.number;
}

static bool ClusterVisible(const byte *pvs, int cluster) { return (pvs[cluster >> 3] >> (cluster & 7)) & 1; }

// True when one of the clusters the entity touches is in the viewer's row.
// An entity that touched more clusters than it could list also counts the
// clusters from its last listed one up to its last one.
static bool EntityInPVS(const svEntity_t *svEnt, const byte *pvs) {
    for (int i = 0; i < svEnt->numClusters; i++)
        if (ClusterVisible(pvs, svEnt->clusternums[i])) return true;
    if (!svEnt->lastCluster) return false;
    int first = svEnt->numClusters ? svEnt->clusternums[svEnt->numClusters - 1] : 0;
    for (int c = first; c <= svEnt->lastCluster; c++)
        if (ClusterVisible(pvs, c)) return true;
    return false;
}

// True when the entity's server flags keep it from this frame's client.
static bool HiddenFromClient(const gentity_t *ent, int clientNum) {
    const int flags = ent->r.svFlags;
    if (flags & SVF_NOCLIENT) return true;
    if ((flags & SVF_SINGLECLIENT) && ent->r.singleClient != clientNum) return true;
    if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == clientNum) return true;
    if (flags & SVF_CLIENTMASK) {
        // A mask cannot name a client from 32 up, so it is not shown one;
        // an error here would end the server for everyone on it.
        if (clientNum < 0 || clientNum >= CLIENTMASK_BITS) return true;
        if (!(((uint32_t)ent->r.singleClient >> clientNum) & 1)) return true;
    }
    return false;
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, clientSnapshot_t *frame,
                                           snapshotEntityNumbers_t *eNums, qboolean portal) {
    (void)portal;
    if (!sv.state || !sv.gentities) return;
    const int leafnum = CM_PointLeafnum(origin);
    const int clientarea = CM_LeafArea(leafnum);
    const int clientcluster = CM_LeafCluster(leafnum);

    // Areas seen from here join those already in the mask (a portal's view
    // adds its own); the collision model never writes past the mask.
    byte areas[MAX_MAP_AREA_BYTES] = {};
    frame->areabytes = CM_WriteAreaBits(areas, clientarea);
    for (int i = 0; i < MAX_AREA_BYTES && i < MAX_MAP_AREA_BYTES; i++) frame->areabits[i] |= areas[i];

    const byte *pvs = clientcluster >= 0 ? CM_ClusterPVS(clientcluster) : nullptr;
    const int clientNum = frame->ps.clientNum;

    // Every client walks every entity: the records are reached by stride,
    // and the number is the slot once fixed.
    byte *const gentities = (byte *)sv.gentities;
    const ptrdiff_t stride = sv.gentitySize;
    const int count = std::min(sv.num_entities, MAX_GENTITIES);
    for (int e = 0; e < count; e++) {
        gentity_t *ent = (gentity_t *)(gentities + stride * e);
        if (!ent->r.linked) continue;
        if (ent->s.number != e) {
            Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
            ent->s.number = e;
        }
        if (HiddenFromClient(ent, clientNum)) continue;
        svEntity_t *svEnt = &sv.svEntities[e];
        if (svEnt->snapshotCounter == sv.snapshotCounter) continue;
        if (ent->r.svFlags & SVF_BROADCAST) {
            SV_AddEntToSnapshot(svEnt, ent, eNums);
            continue;
        }
        // A viewer outside every cluster (in a wall, off the map) sees
        // nothing but what is broadcast.
        if (!pvs || !EntityInPVS(svEnt, pvs)) continue;
        SV_AddEntToSnapshot(svEnt, ent, eNums);
        if (ent->r.svFlags & SVF_PORTAL) SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, eNums, qtrue);
    }
}

/* -------------------------------------------------------------- building */

static void SV_BuildClientSnapshot(client_t *client) {
    sv.snapshotCounter++;
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    memset(frame->areabits, 0, sizeof(frame->areabits));
    frame->areabytes = 0;
    frame->num_entities = 0;
    frame->first_entity = svs.nextSnapshotEntities;
    frame->first_state = svs.nextSnapshotStates;

    gentity_t *clent = client->gentity;
    if (!clent || client->state == CS_ZOMBIE) return;

    const int slot = (int)(client - svs.clients);
    if (sv.gameClients) frame->ps = *(const playerState *)SV_GameClientForNum(slot);
    else memset(&frame->ps, 0, sizeof(frame->ps));
    const playerState *ps = &frame->ps;
    if (ps->clientNum < 0 || ps->clientNum >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");

    vec3_t org;
    if (ps->pm_flags & PM_CAMERA_VIEW) {
        VectorCopy(ps->camera_origin, org);
    } else {
        VectorCopy(ps->origin, org);
        org[2] += ps->viewheight;
    }

    static snapshotEntityNumbers_t entityNumbers;
    entityNumbers.numSnapshotEntities = 0;
    SV_AddEntToSnapshot(&sv.svEntities[ps->clientNum], SV_GameEntityForNum(slot), &entityNumbers);
    SV_AddEntitiesVisibleFromPoint(org, frame, &entityNumbers, qfalse);

    int *nums = entityNumbers.snapshotEntities;
    const int count = entityNumbers.numSnapshotEntities;
    // The walk adds in ascending order after the client's own entity, so
    // mostly only that one is out of place; portals may add more.
    if (count > 1 && !std::is_sorted(nums + 1, nums + count)) {
        std::sort(nums, nums + count);
    } else if (count > 1) {
        std::rotate(nums, nums + 1, std::upper_bound(nums + 1, nums + count, nums[0]));
    }
    for (int i = 1; i < count; i++)
        if (nums[i] == nums[i - 1]) Com_Error(ERR_DROP, "SV_QsortEntityStates: duplicated entity");

    for (int i = 0; i < MAX_AREA_BYTES; i++) frame->areabits[i] ^= 0xFF;

    frame->first_entity = svs.nextSnapshotEntities;
    frame->first_state = svs.nextSnapshotStates;
    for (int i = 0; i < count; i++) {
        const int32_t state = PooledState(&sv.svEntities[nums[i]], SV_GameEntityForNum(nums[i])->s);
        frame->first_state = std::min(frame->first_state, state);
        svs.snapshotRefs[svs.nextSnapshotEntities % svs.numSnapshotEntities] = state;
        svs.nextSnapshotEntities++;
        if (svs.nextSnapshotEntities >= 0x7FFFFFFE) Com_Error(ERR_FATAL, "svs.nextSnapshotEntities wrapped");
        frame->num_entities++;
    }
}

/* --------------------------------------------------------------- writing */

static void SV_WriteSnapshotToClient(client_t *client, msg_t *msg) {
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    clientSnapshot_t *oldframe = nullptr;
    int lastframe = 0;

    if (client->deltaBaseMessage > 0 && client->state == CS_ACTIVE) {
        const int age = client->netchan.outgoingSequence - client->deltaBaseMessage;
        if (age >= PACKET_BACKUP - 3) {
            Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
        } else if (age > 0) {
            // A base the client claims from the future cannot be one.
            oldframe = &client->frames[client->deltaBaseMessage & PACKET_MASK];
            lastframe = age;
            if (oldframe->first_entity <= svs.nextSnapshotEntities - svs.numSnapshotEntities ||
                oldframe->first_state <= svs.nextSnapshotStates - SV_SnapshotPoolSize(svs.numSnapshotEntities)) {
                Com_DPrintf("%s: Delta request from out of date entities.\n", client->name);
                oldframe = nullptr;
                lastframe = 0;
            }
        }
    }

    MSG_WriteByte(msg, svc_snapshot);
    MSG_WriteLong(msg, svs.time);
    MSG_WriteByte(msg, std::min(std::max(sv.timeResidual, 0), 255));
    MSG_WriteByte(msg, lastframe);
    int snapFlags = svs.snapFlagServerBit;
    if (client->rateDelayed) snapFlags |= 1;
    if (client->state != CS_ACTIVE) snapFlags |= 2;
    MSG_WriteByte(msg, snapFlags);

    if (frame->areabytes >= 256) {
        Com_DPrintf("WARNING: area bytes exceeds 255!  Bad!  Bad!");
        MSG_WriteByte(msg, 0);
    } else {
        MSG_WriteByte(msg, frame->areabytes);
        MSG_WriteData(msg, frame->areabits, frame->areabytes);
    }

    MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->ps : nullptr, &frame->ps, sv.frameTime);
    SV_EmitPacketEntities(oldframe, frame, msg);
    MSG_WriteSounds(msg, client->sounds, client->numSounds);

    if (client->locationPrint) {
        MSG_WriteByte(msg, svc_locprint);
        MSG_WriteShort(msg, client->locationX);
        MSG_WriteShort(msg, client->locationY);
        MSG_WriteString(msg, client->centerPrintText);
    } else {
        MSG_WriteByte(msg, svc_centerprint);
        MSG_WriteString(msg, client->centerPrintText);
    }

    for (int i = 0; i < svsnap.padPackets->integer; i++) MSG_WriteByte(msg, svc_nop);
}

/* --------------------------------------------------------------- pacing */

int SV_RateMsec(client_t *client, int messageSize) {
    FindCvars();
    int rate = client->rate;
    if (svsnap.maxRate->integer) {
        if (svsnap.maxRate->integer < 1000) Cvar_Set("sv_maxRate", "1000");
        rate = std::min(rate, svsnap.maxRate->integer);
    }
    // The user-info handling keeps rates at 1000 or more; a slot that never
    // had one must not divide by zero.
    if (rate < 1) rate = 1000;
    const int bytes = std::min(std::max(messageSize, 0), MAX_PACKET_BYTES) + PACKET_OVERHEAD;
    return (int)((bytes * 1000 / rate) * Timescale());
}

void SV_SendMessageToClient(msg_t *msg, client_t *client) {
    FindCvars();
    clientSnapshot_t *frame = &client->frames[client->netchan.outgoingSequence & PACKET_MASK];
    frame->messageSize = (intptr_t)msg->cursize;
    frame->messageSent = svs.time;
    frame->messageAcked = -1;

    SV_Netchan_Transmit(client, msg);

    const float timescale = Timescale();
    const netadr_t &adr = client->netchan.remoteAddress;
    if (adr.type == NA_LOOPBACK || (svsnap.lanForceRate->integer && Sys_IsLANAddress(adr))) {
        const float fps = sv_fps && sv_fps->value >= 1.0f ? sv_fps->value : 1.0f;
        client->nextSnapshotTime = (int)(1000.0f / fps * timescale + svs.time);
        return;
    }

    // Delayed by its rate unless the client's own interval is the longer.
    int rateMsec = SV_RateMsec(client, (int)msg->cursize);
    const float snapMsec = client->snapshotMsec * timescale;
    client->rateDelayed = snapMsec <= rateMsec;
    if (snapMsec > rateMsec) rateMsec = (int)snapMsec;
    client->nextSnapshotTime = (int)(rateMsec * timescale + svs.time);

    if (client->state != CS_ACTIVE && !client->downloadName[0]) {
        const int idle = (int)(svs.time + 1000 * timescale);
        if (client->nextSnapshotTime < idle) client->nextSnapshotTime = idle;
    }
}

/* ------------------------------------------------------------- sending */

// One client's snapshot within a round in which entity states stay put.
static void SendSnapshotInRound(client_t *client) {
    FindCvars();
    SV_BuildClientSnapshot(client);
    if (client->gentity && (client->gentity->r.svFlags & SVF_NOTSENT)) return;

    static byte msg_buf[MAX_MSGLEN + 2];
    msg_t msg;
    MSG_Init(&msg, msg_buf, MAX_MSGLEN);
    msg.allowoverflow = qtrue;

    MSG_WriteLong(&msg, client->lastClientCommand);
    SV_UpdateServerCommandsToClient(client, &msg);
    SV_WriteSnapshotToClient(client, &msg);

    client->numSounds = 0;
    client->centerPrintText[0] = 0;
    client->locationPrint = qfalse;

    SV_WriteClientGameMessages(client, &msg);
    SV_WriteDownloadToClient(client, &msg);

    if (msg.overflowed) {
        Com_Printf("WARNING: msg overflowed for %s\n", client->name);
        MSG_Clear(&msg);
    }
    SV_SendMessageToClient(&msg, client);
}

void SV_SendClientSnapshot(client_t *client) {
    StartRound();
    SendSnapshotInRound(client);
}

void SV_SendClientMessages(void) {
    const int maxclients = sv_maxclients ? std::min(sv_maxclients->integer, svs.numClients) : 0;
    StartRound();  // the game has run since the last round
    for (int i = 0; i < maxclients; i++) {
        client_t *c = &svs.clients[i];
        if (c->state == CS_FREE) continue;
        if (svs.time < c->nextSnapshotTime) continue;
        if (c->netchan.unsentFragments) {
            const int left = (int)(c->netchan.unsentLength - c->netchan.unsentFragmentStart);
            c->nextSnapshotTime = svs.time + SV_RateMsec(c, left);
            SV_Netchan_TransmitNextFragment(c);
            continue;
        }
        SendSnapshotInRound(c);
    }
}

/* --------------------------------------------------- the module's sounds */

void SV_StartSound(vec3_t *origin, int entnum, int channel, const char *name, float volume, float minDist,
                   float pitch, float maxDist, int streamed) {
    const int maxclients = sv_maxclients ? std::min(sv_maxclients->integer, svs.numClients) : 0;
    int index = -1;
    for (int i = 0; i < maxclients; i++) {
        client_t *c = &svs.clients[i];
        if (c->state != CS_ACTIVE || c->numSounds >= MAX_CLIENT_SOUNDS) continue;
        if (index < 0) index = SV_SoundIndex(name, streamed ? qtrue : qfalse);
        snapshotSound_t *s = &c->sounds[c->numSounds++];
        if (origin) VectorCopy(*origin, s->origin);
        else VectorClear(s->origin);
        s->entnum = entnum;
        s->channel = channel;
        s->sound_index = index;
        s->volume = volume;
        s->min_dist = minDist;
        s->maxDist = maxDist;
        s->pitch = pitch;
        s->streamed = streamed ? qtrue : qfalse;
        s->stop_flag = qfalse;
    }
}

void SV_StopSound(int entnum, int channel) {
    const int maxclients = sv_maxclients ? std::min(sv_maxclients->integer, svs.numClients) : 0;
    for (int i = 0; i < maxclients; i++) {
        client_t *c = &svs.clients[i];
        if (c->state != CS_ACTIVE || c->numSounds >= MAX_CLIENT_SOUNDS) continue;
        snapshotSound_t *s = &c->sounds[c->numSounds++];
        memset(s, 0, sizeof(*s));
        s->entnum = entnum;
        s->channel = channel;
        s->stop_flag = qtrue;
    }
}
