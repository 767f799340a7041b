// World sectors and entity linking.
//
// A fixed tree of 31 sectors halves the map's bounds four times, each time
// across its longer horizontal side. An entity lives in the deepest sector
// that holds all of it, so a box query visits only the sectors its box
// reaches and tests only the entities listed there. Linking also works out
// what the snapshot builder needs: the areas and visibility clusters the
// entity touches and the packed box clients predict against.
#include <cstdio>
#include <cstring>

#include "collision/collision.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/mathlib.h"
#include "server/sv_local.h"

#define AREA_DEPTH 4
#define AREA_NODES 64
#define MAX_TOTAL_ENT_LEAFS 128
#define MAX_ENT_CLUSTERS 16
#define SECTOR_STACK 8

// Contents bit that marks a box as not solid for clients' prediction.
#define CONTENTS_NOT_PREDICTED 0x100000

static struct {
    worldSector_t sectors[AREA_NODES];
    int numSectors;
    // Entity slots at or above this were never linked since the last clear.
    int linkedEnd;
} world;

/* ------------------------------------------------------------- the tree */

static worldSector_t *CreateWorldSector(int depth, const vec3_t mins, const vec3_t maxs) {
    worldSector_t *anode = &world.sectors[world.numSectors++];
    if (depth == AREA_DEPTH) {
        anode->axis = -1;
        anode->children[0] = anode->children[1] = nullptr;
        return anode;
    }
    vec3_t size;
    VectorSubtract(maxs, mins, size);
    anode->axis = size[0] > size[1] ? 0 : 1;
    anode->dist = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

    vec3_t mins1, maxs1, mins2, maxs2;
    VectorCopy(mins, mins1);
    VectorCopy(mins, mins2);
    VectorCopy(maxs, maxs1);
    VectorCopy(maxs, maxs2);
    maxs1[anode->axis] = mins2[anode->axis] = anode->dist;
    anode->children[0] = CreateWorldSector(depth + 1, mins2, maxs2);
    anode->children[1] = CreateWorldSector(depth + 1, mins1, maxs1);
    return anode;
}

// The entities' links into the old pool go with it, so a restart that
// keeps the map state relinks its entities without finding stale nodes.
void SV_ClearWorld(void) {
    // Only slots ever linked are looked at, and only those still linked are
    // written: the slots no map has used stay untouched pages.
    const int linkedEnd = world.linkedEnd;
    memset(&world, 0, sizeof(world));
    for (int i = 0; i < linkedEnd; i++) {
        svEntity_t &ent = sv.svEntities[i];
        if (!ent.worldSector && !ent.nextEntityInWorldSector && !ent.linkToThis) continue;
        ent.worldSector = nullptr;
        ent.nextEntityInWorldSector = nullptr;
        ent.linkToThis = nullptr;
    }
    vec3_t mins, maxs;
    CM_ModelBounds(CM_InlineModel(0), mins, maxs);
    CreateWorldSector(0, mins, maxs);

    char name[16];
    for (int i = 1; i < CM_NumInlineModels(); i++) {
        snprintf(name, sizeof(name), "*%i", i);
        SV_ModelIndex(name);
    }
}

const worldSector_t *SV_WorldSector(int n) {
    return n >= 0 && n < world.numSectors ? &world.sectors[n] : nullptr;
}

int SV_NumWorldSectors(void) { return world.numSectors; }

void SV_SectorList_f(void) {
    for (int i = 0; i < AREA_NODES; i++) {
        int c = 0;
        for (const svEntity_t *ent = world.sectors[i].entities; ent; ent = ent->nextEntityInWorldSector) c++;
        Com_Printf("sector %i: %i entities\n", i, c);
    }
}

/* -------------------------------------------------------------- linking */

static int PackedSolid(const gentity_t *ent) {
    switch (ent->r.solidType) {
    case SOLID_TRIGGER:
        return 0;
    case SOLID_BBOX:
        if (!(ent->r.contents & ~CONTENTS_NOT_PREDICTED)) return 0;
        return BoundingBoxToInteger(ent->r.mins, ent->r.maxs);
    case SOLID_BSP:
        if (ent->r.contents != -1 && (ent->r.contents & CONTENTS_NOT_PREDICTED)) return 0;
        return 0xFFFFFF;
    default:
        return ent->r.solidType;
    }
}

static void AbsoluteBounds(gentity_t *ent) {
    const vec_t *angles = ent->r.currentAngles;
    if (angles[0] || angles[1] || angles[2]) {
        RotateBoundsByAxis(ent->r.mins, ent->r.maxs, ent->r.axis, ent->r.absmin, ent->r.absmax);
        VectorAdd(ent->r.absmin, ent->s.origin, ent->r.absmin);
        VectorAdd(ent->r.absmax, ent->s.origin, ent->r.absmax);
    } else {
        VectorAdd(ent->s.origin, ent->r.mins, ent->r.absmin);
        VectorAdd(ent->s.origin, ent->r.maxs, ent->r.absmax);
    }
    for (int i = 0; i < 3; i++) {
        ent->r.absmin[i] -= 1;
        ent->r.absmax[i] += 1;
    }
}

void SV_LinkEntity(gentity_t *gEnt) {
    svEntity_t *ent = SV_SvEntityForGentity(gEnt);
    if (!world.numSectors) {  // no map yet: nowhere to link
        if (ent->worldSector) SV_UnlinkEntity(gEnt);
        return;
    }
    // The entity leaves its old sector only once its new place is worked
    // out, nothing of which reads the sectors: meanwhile the neighbour in
    // that sector's list, whose link it rewrites, comes into the cache.
    if (ent->worldSector && ent->linkToThis) __builtin_prefetch(ent->linkToThis, 1);

    gEnt->s.solid = PackedSolid(gEnt);
    AbsoluteBounds(gEnt);

    ent->numClusters = 0;
    ent->lastCluster = 0;
    ent->areanum = -1;
    ent->areanum2 = -1;

    int leafs[MAX_TOTAL_ENT_LEAFS];
    int lastLeaf = 0;
    const int num_leafs =
        CM_BoxLeafnums(gEnt->r.absmin, gEnt->r.absmax, leafs, MAX_TOTAL_ENT_LEAFS, &lastLeaf);
    if (ent->worldSector) SV_UnlinkEntity(gEnt);
    if (!num_leafs) return;

    for (int i = 0; i < num_leafs; i++) {
        const int area = CM_LeafArea(leafs[i]);
        if (area == -1) continue;
        if (ent->areanum == -1 || ent->areanum == area) {
            ent->areanum = area;
            continue;
        }
        if (ent->areanum2 != -1 && ent->areanum2 != area && sv.state == SERVER_LOADING)
            Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number,
                        gEnt->r.absmin[0], gEnt->r.absmin[1], gEnt->r.absmin[2]);
        ent->areanum2 = area;
    }
    gEnt->r.areanum = ent->areanum;

    int i;
    for (i = 0; i < num_leafs; i++) {
        const int cluster = CM_LeafCluster(leafs[i]);
        if (cluster == -1) continue;
        ent->clusternums[ent->numClusters++] = cluster;
        if (ent->numClusters == MAX_ENT_CLUSTERS) break;
    }
    // Stopped early: the snapshot builder also tries the last leaf's cluster.
    if (i != num_leafs) ent->lastCluster = CM_LeafCluster(lastLeaf);

    gEnt->r.linkcount++;

    worldSector_t *node = &world.sectors[0];
    while (node->axis != -1) {
        if (gEnt->r.absmin[node->axis] > node->dist)
            node = node->children[0];
        else if (gEnt->r.absmax[node->axis] < node->dist)
            node = node->children[1];
        else
            break;  // crosses the plane: it stays here
    }
    const int slot = (int)(ent - sv.svEntities);
    if (slot >= world.linkedEnd) world.linkedEnd = slot + 1;
    ent->worldSector = node;
    ent->nextEntityInWorldSector = node->entities;
    if (node->entities) node->entities->linkToThis = &ent->nextEntityInWorldSector;
    ent->linkToThis = &node->entities;
    node->entities = ent;
    gEnt->r.linked = qtrue;
}

void SV_UnlinkEntity(gentity_t *gEnt) {
    svEntity_t *ent = SV_SvEntityForGentity(gEnt);
    gEnt->r.linked = qfalse;
    worldSector_t *ws = ent->worldSector;
    if (!ws) return;
    ent->worldSector = nullptr;
    // Each entity knows the pointer that leads to it, so leaving the list
    // costs the same however many share the sector.
    svEntity_t **link = ent->linkToThis;
    ent->linkToThis = nullptr;
    if (!link || *link != ent) {
        Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
        return;
    }
    *link = ent->nextEntityInWorldSector;
    if (ent->nextEntityInWorldSector) ent->nextEntityInWorldSector->linkToThis = link;
    ent->nextEntityInWorldSector = nullptr;
}

/* ------------------------------------------------------------ box query */

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount) {
    if (!world.numSectors) return 0;
    const worldSector_t *stack[SECTOR_STACK];
    int depth = 0;
    int count = 0;
    const worldSector_t *node = &world.sectors[0];

    while (node) {
        for (const svEntity_t *check = node->entities; check; check = check->nextEntityInWorldSector) {
            const gentity_t *gcheck = SV_GameEntityForSvEntity(check);
            if (gcheck->r.absmin[0] > maxs[0] || gcheck->r.absmin[1] > maxs[1] ||
                gcheck->r.absmin[2] > maxs[2] || gcheck->r.absmax[0] < mins[0] ||
                gcheck->r.absmax[1] < mins[1] || gcheck->r.absmax[2] < mins[2])
                continue;
            if (count == maxcount) {
                Com_Printf("SV_AreaEntities: MAXCOUNT\n");
                return count;
            }
            entityList[count++] = (int)(check - sv.svEntities);
        }

        if (node->axis != -1) {
            if (maxs[node->axis] > node->dist && depth < SECTOR_STACK) stack[depth++] = node->children[0];
            if (mins[node->axis] < node->dist) {
                node = node->children[1];
                continue;
            }
        }
        node = depth ? stack[--depth] : nullptr;
    }
    return count;
}
