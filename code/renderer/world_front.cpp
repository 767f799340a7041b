// The world's part of a view: which leaves the viewer's cluster can see
// (visibility row and area mask), the walk down the node tree against the
// view frustum, and the culling and dynamic-light tests of each world and
// brush-model surface before it becomes a draw surface.
//
// Stamps keep the work bounded: a leaf is marked once per visibility
// update (skipped while cluster and area mask stay the same), a surface is
// added once per view however many leaves list it.
#include <cstring>

#include "core/mathlib.h"
#include "renderer/light.h"
#include "renderer/model_table.h"
#include "renderer/terrain.h"
#include "renderer/static_models.h"
#include "renderer/world.h"

/* ---------------------------------------------------------------- state */

static struct {
    int visCount;    // stamp of the marked leaves
    int viewCount;   // stamp of the surfaces added in this view
    int seenView;    // the view code's count the stamp was taken in
    // Picks the sphere test for grids: the world's surfaces are already in world space, while a
    // brush model's origin must first go through the entity's orientation.
    bool entityIsWorld;
    int numDlights;  // of the current scene, at most 32
} wf;

/* ------------------------------------------------------------ leaves */

worldNode_t *R_PointInLeaf(const vec3_t p) {
    if (!r_world) ri.Error(ERR_DROP, "R_PointInLeaf: bad model");
    worldNode_t *node = r_world->nodes;
    // Ends at the first record whose contents is not -1. There is no depth limit here: the loop
    // relies on CheckTree having proved that a child node comes after its parent.
    while (node->contents == -1) {
        const cplane_t *plane = node->plane;
        // A point exactly on the plane goes to children[1]. With normal (0, 0, 1) and dist 64, z
        // 65 takes child 0 and z 64 takes child 1.
        node = DotProduct(p, plane->normal) - plane->dist > 0 ? node->children[0] : node->children[1];
    }
    return node;
}

// A row holds one bit per cluster, bit c & 7 of byte c >> 3. An out-of-range cluster, or a map
// without visibility data, gets the all-ones novis row, so callers see everything rather than
// nothing. With no world current the result is null.
const byte *R_ClusterPVS(int cluster) {
    if (!r_world || !r_world->vis || cluster < 0 || cluster >= r_world->numClusters) return r_world ? r_world->novis : nullptr;
    return r_world->vis + (size_t)cluster * r_world->clusterBytes;
}

// A set bit hides the area, the opposite sense to the visibility row. Area 10 is byte 1, bit 2; an
// area outside the mask, such as -1, counts as open.
static bool AreaHidden(int area) {
    if (area < 0 || area >= REF_MAX_MAP_AREA_BYTES * 8) return false;
    return (rsc.refdef.areamask[area >> 3] & (1 << (area & 7))) != 0;
}

void R_MarkLeaves(void) {
    if (r_lockpvs->integer || !r_world) return;
    const worldNode_t *leaf = R_PointInLeaf(R_CurrentView()->pvsOrigin);
    const int cluster = leaf->cluster;
    // The area mask can change while the viewer stays in one cluster, so the same cluster alone is
    // not enough to keep the old marks.
    if (tr.viewCluster == cluster && !rsc.refdef.areamaskModified && !r_showcluster->modified) return;
    if (r_showcluster->modified || r_showcluster->integer) {
        r_showcluster->modified = qfalse;
        if (r_showcluster->integer) ri.Printf(0, "cluster:%i  area:%i\n", cluster, leaf->area);
    }
    // A new stamp makes all older marks stale at once, with no pass to clear them.
    wf.visCount++;
    tr.viewCluster = cluster;
    const int total = r_world->numNodes;
    // Cluster -1 has no row to consult, so nodes and leafs alike are stamped, the area mask is
    // ignored, and only records with contents 1 stay out.
    if (r_novis->integer || cluster == -1) {
        for (int i = 0; i < total; i++)
            if (r_world->nodes[i].contents != 1) r_world->nodes[i].visframe = wf.visCount;
        return;
    }
    const byte *row = R_ClusterPVS(cluster);
    for (int i = r_world->numDecisionNodes; i < total; i++) {
        worldNode_t *l = &r_world->nodes[i];
        const int c = l->cluster;
        if (c < 0 || c >= r_world->numClusters) continue;
        if (!(row[c >> 3] & (1 << (c & 7)))) continue;
        if (AreaHidden(l->area)) continue;
        // Marks climb to the root, so an ancestor that already has the stamp has all of its own
        // ancestors stamped too and the climb can stop there.
        for (worldNode_t *n = l; n && n->visframe != wf.visCount; n = n->parent) n->visframe = wf.visCount;
    }
}

/* ------------------------------------------------------------ surfaces */

int R_DlightMask(int count) {
    // all 32 lights is every bit: a shift by 32 would give no light at all
    if (count >= WORLD_MAX_DLIGHTS) return (int)0xFFFFFFFFu;
    // Three lights give (1 << 3) - 1 = 7, the bits of lights 0, 1 and 2.
    return count > 0 ? (int)((1u << count) - 1) : 0;
}

// True means the surface can be skipped. Each surface record begins with its type, so the first
// int tells which cast is valid; types without a test here are kept.
static bool CullSurface(const int32_t *data, const shader_t *shader) {
    if (r_nocull->integer) return false;
    switch (*data) {
        case SF_GRID: {
            if (r_nocurves->integer) return true;
            gridSurface_t *grid = (gridSurface_t *)data;
            const int sphere = wf.entityIsWorld ? R_CullPointAndRadius(grid->localOrigin, grid->meshRadius)
                                                : R_CullLocalPointAndRadius(grid->localOrigin, grid->meshRadius);
            if (sphere == CULL_OUT) {
                tr.pc.c_sphere_cull_patch_out++;
                return true;
            }
            // A sphere wholly inside or outside settles the matter; only one that crosses the
            // frustum goes on to the box test.
            if (sphere == CULL_IN) {
                tr.pc.c_sphere_cull_patch_in++;
                return false;
            }
            tr.pc.c_sphere_cull_patch_clip++;
            const int box = R_CullLocalBox(grid->meshBounds);
            if (box == CULL_OUT) tr.pc.c_box_cull_patch_out++;
            else if (box == CULL_IN) tr.pc.c_box_cull_patch_in++;
            else tr.pc.c_box_cull_patch_clip++;
            return box == CULL_OUT;
        }
        case SF_TRIANGLES: return R_CullLocalBox(((triSurface_t *)data)->bounds) == CULL_OUT;
        case SF_FACE: {
            if (shader->cullType == CT_TWO_SIDED || !r_facePlaneCull->integer) return false;
            const cplane_t *plane = &((const faceSurface_t *)data)->plane;
            const float d = DotProduct(R_CurrentOrientation()->viewOrigin, plane->normal);
            // 8 units of slack: a face seen edge-on stays
            if (shader->cullType == CT_BACK_SIDED) return d > plane->dist + 8;
            // With dist 100 a front-sided face goes once the viewer is below 92 along its normal,
            // a back-sided one once above 108.
            return d < plane->dist - 8;
        }
        default: return false;
    }
}

// Drops the lights that miss the surface, stores the rest in the record's slot for this smpFrame
// and returns them. It reads the lights' transformed origins, so R_TransformDlights must have run
// for the entity that owns the surface.
static int DlightSurface(int32_t *data, int bits) {
    const dlight_t *dlights = rsc.refdef.dlights;
    switch (*data) {
        case SF_FACE: {
            faceSurface_t *face = (faceSurface_t *)data;
            for (int i = 0; i < wf.numDlights; i++) {
                if (!(bits & (1 << i))) continue;
                // The distance is to the face's endless plane, so a light far off to the side but
                // close to the plane keeps its bit.
                const float d = DotProduct(dlights[i].transformed, face->plane.normal) - face->plane.dist;
                if (d < -dlights[i].radius || d > dlights[i].radius) bits &= ~(1 << i);
            }
            face->dlightBits[tr.smpFrame] = bits;
            break;
        }
        case SF_GRID: {
            gridSurface_t *grid = (gridSurface_t *)data;
            for (int i = 0; i < wf.numDlights; i++) {
                if (!(bits & (1 << i))) continue;
                for (int k = 0; k < 3; k++) {
                    // One axis on which sphere and box lie apart is enough to drop the light; the
                    // break leaves the axis loop only.
                    if (dlights[i].transformed[k] - dlights[i].radius > grid->meshBounds[1][k] ||
                        dlights[i].transformed[k] + dlights[i].radius < grid->meshBounds[0][k]) {
                        bits &= ~(1 << i);
                        break;
                    }
                }
            }
            grid->dlightBits[tr.smpFrame] = bits;
            break;
        }
        case SF_TRIANGLES: ((triSurface_t *)data)->dlightBits[tr.smpFrame] = bits; break;
        default: bits = 0; break;
    }
    if (bits) tr.pc.c_dlightSurfaces++;
    else tr.pc.c_dlightSurfacesCulled++;
    return bits;
}

// The bits stay in the record from frame to frame, so a surface that gets no light must have its
// slot zeroed or old lights would show on it.
static void ClearDlightBits(int32_t *data) {
    if (*data == SF_FACE) ((faceSurface_t *)data)->dlightBits[tr.smpFrame] = 0;
    else if (*data == SF_GRID) ((gridSurface_t *)data)->dlightBits[tr.smpFrame] = 0;
}

// The culling and light tests read shared state: the current orientation, wf.entityIsWorld and the
// transformed lights must already belong to the entity whose surface this is.
void R_AddWorldSurface(worldSurface_t *surf, int dlightBits) {
    if (surf->viewCount == wf.viewCount) return;
    // Stamped before culling, so a culled surface is not tested again through the next leaf that
    // lists it.
    surf->viewCount = wf.viewCount;
    if (CullSurface(surf->data, surf->shader)) return;
    if (dlightBits && surf->dlightFrame != tr.frameCount) {
        surf->dlightFrame = tr.frameCount;
        dlightBits = DlightSurface(surf->data, dlightBits);
    } else {
        ClearDlightBits(surf->data);
        dlightBits = 0;
    }
    if (surf->shader->isPortalSky) return;
    R_AddDrawSurf(surf->data, surf->shader, dlightBits != 0);
}

/* ------------------------------------------------------------ node walk */

static void RecursiveWorldNode(worldNode_t *node, int planeBits, int dlightBits) {
    viewParms_t *view = R_CurrentView();
    for (;;) {
        if (node->visframe != wf.visCount) return;
        if (!r_nocull->integer) {
            for (int i = 0; i < 4; i++) {
                // planeBits holds the planes still worth testing. A box wholly in front of a plane
                // has its children there too, so the bit is dropped for the subtree: 15 becomes 13
                // once plane 1 is passed.
                if (!(planeBits & (1 << i))) continue;
                const int side = BoxOnPlaneSide(node->mins, node->maxs, &view->frustum[i]);
                if (side == 2) return;
                if (side == 1) planeBits &= ~(1 << i);
            }
        }
        if (node->contents != -1) break;
        RecursiveWorldNode(node->children[0], planeBits, dlightBits);
        node = node->children[1];
    }
    tr.pc.c_leafs++;
    AddPointToBounds(node->mins, view->visBounds[0], view->visBounds[1]);
    AddPointToBounds(node->maxs, view->visBounds[0], view->visBounds[1]);
    if (r_drawbrushes->integer)
        for (int i = 0; i < node->numMarkSurfaces; i++) R_AddWorldSurface(node->firstMarkSurface[i], dlightBits);
    // Patches are only marked during the walk; R_AddTerrainSurfaces runs after it.
    if (r_drawterrain->integer)
        for (int i = 0; i < node->numTerrainPatches; i++)
            R_TerrainMarkPatch(r_world->terrainIndexes[node->firstTerrainPatch + i]);
}

// A new stamp for every view, and for every walk of the world (tests and
// tools walk it again without a new view).
static void NewStampForView(bool always) {
    if (!always && R_ViewCount() == wf.seenView) return;
    wf.viewCount++;
    wf.seenView = R_ViewCount();
}

void R_AddWorldSurfaces(void) {
    // Comes before the early return, so a view that draws no world still gets its own stamp for
    // the brush models.
    NewStampForView(true);
    if (!r_drawworld->integer || (rsc.refdef.rdflags & 1) || !r_world) return;
    R_SetDrawSurfEntity(REFENTITYNUM_WORLD, qfalse);
    wf.entityIsWorld = true;
    if (r_drawterrain->integer) R_TerrainPrepareFrame();
    R_MarkLeaves();
    viewParms_t *view = R_CurrentView();
    ClearBounds(view->visBounds[0], view->visBounds[1]);
    if (rsc.refdef.num_dlights > WORLD_MAX_DLIGHTS) rsc.refdef.num_dlights = WORLD_MAX_DLIGHTS;
    wf.numDlights = rsc.refdef.num_dlights;
    const vec3_t origin = {0, 0, 0};
    const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The identity transform moves nothing, but the light tests read only the transformed origins,
    // so it cannot be left out.
    R_TransformDlights(wf.numDlights, rsc.refdef.dlights, origin, axis);
    RecursiveWorldNode(r_world->nodes, 15, R_DlightMask(wf.numDlights));
    if (r_drawterrain->integer) R_AddTerrainSurfaces();
    if (r_drawstaticmodels->integer) R_AddStaticModelSurfaces();
}

/* -------------------------------------------------------- brush models */

void R_AddBrushModelSurfaces(trRefEntity_t *ent) {
    const model_t *mod = R_GetModelByHandle(ent->e.hModel);
    if (mod->type != MOD_BRUSH || !mod->data) return;
    brushModel_t *bmodel = (brushModel_t *)mod->data;
    NewStampForView(false);
    wf.entityIsWorld = false;
    if (R_CullLocalBox(bmodel->bounds) == CULL_OUT) return;
    // the lights the model's box reaches, in the entity's space
    const orientationr_t *ori = R_CurrentOrientation();
    wf.numDlights = rsc.refdef.num_dlights < WORLD_MAX_DLIGHTS ? rsc.refdef.num_dlights : WORLD_MAX_DLIGHTS;
    // Overwrites the origins the world walk used; the surfaces of two entities must not be mixed
    // between such calls.
    R_TransformDlights(wf.numDlights, rsc.refdef.dlights, ori->origin, ori->axis);
    int bits = 0;
    for (int i = 0; i < wf.numDlights; i++) {
        const dlight_t *dl = &rsc.refdef.dlights[i];
        bool reaches = true;
        for (int k = 0; k < 3; k++)
            if (dl->transformed[k] - dl->radius > bmodel->bounds[1][k] ||
                dl->transformed[k] + dl->radius < bmodel->bounds[0][k])
                reaches = false;
        if (reaches) bits |= 1 << i;
    }
    // Answers for the whole model; DlightSurface can still drop lights surface by surface.
    ent->needDlights = bits != 0;
    for (int i = 0; i < bmodel->numSurfaces; i++) R_AddWorldSurface(bmodel->firstSurface + i, bits);
}
