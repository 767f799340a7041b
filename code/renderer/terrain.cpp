// Terrain tessellation by split and merge over two shared pools. Every
// patch starts as two right triangles; the split pass refines where the
// view asks for it (forcing splits across edges so there are no cracks),
// the morph pass slides new vertices to their heights, and the merge pass
// coarsens again once a vertex has slid back flat.
//
// Links are 16-bit pool numbers (0 is none), so the pools are capped at
// 32767 triangles a side. Neighbour links are replaced by search, not by
// a fixed slot, because roots of neighbouring patches face each other
// left to left while children face left to right. A link between roots of
// two patches is kept only when both ends name each other along the same
// edge, so no map can hand the passes a mesh they would corrupt.
#include "renderer/terrain.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <set>
#include <vector>

#include "core/mathlib.h"
#include "core/strutil.h"
#include "renderer/tessellation.h"
#include "renderer/views.h"

/* ---------------------------------------------------------------- state */

#define TER_FOV_TABLE 180
// Distance over which a vertex slides from its flat height to its full one; Morph divides by it,
// so 100 units inside the band gives a quarter of the slide.
#define TER_MORPH_BAND 400.0f
// One frame adds at most 0x0FFFFFFF to the clock, so a clock at or below this limit cannot wrap 32
// bits before R_TerrainPrepareView tests it again.
#define TER_CLOCK_RESET 0xF0000000u
// SplitPass stops when either pool holds fewer entries than this. One split can force others
// across its edges, and Split still checks its own needs at each step of such a chain.
#define TER_SPLIT_RESERVE 14
// Flag for the cvars whose values are built into the pools: ter_maxlod is baked into each
// triangle's flags by Decide, and ter_maxtris sizes the pools in BuildPools.
#define CVAR_TERRAIN_RESTART 0x2000

// Everything the passes share. The pools are reached by 16-bit number, with entry 0 reserved as
// "none", so a zeroed link means no neighbour, no list entry or no parent.
static struct {
    bspWorld_t *world;  // the pools belong to this world
    int registration;   // and to this level memory
    terVert_t *verts;
    terTri_t *tris;
    int capacity;  // entries the level memory holds, for a restart
    int maxTris;
    uint16_t vertFree, triFree;
    int vertsFree, trisFree;
    uint16_t cursor;  // the walk's next entry, moved on when it is unlinked
    terrainPatch_t *walking;  // the split pass's patch: new children join its walk
    // Running total of how far the view may have shifted any distance test. Each uiDistRecalc is a
    // reading of this clock, and until the clock gets there the answer of that test cannot have
    // changed, so the test is skipped.
    uint32_t distClock;
    int frame;
    int splits, merges;
    terrainPatch_t **visible;
    int numVisible;
    // the view
    float origin[2], forward[2], K;
    // The view at the previous clock step. The differences from it decide how far distClock moves.
    float lastOrigin[2], lastForward[2], lastK;
    float distBase;
    // The culling cone for patches, worked out in R_TerrainPrepareView and tested in
    // R_TerrainMarkPatch.
    vec3_t coneApex, coneForward;
    float coneLimit, coneFactor;
    float tableA[TER_FOV_TABLE], tableSqrtA[TER_FOV_TABLE], tableB[TER_FOV_TABLE];
    bool commandAdded;
    cvar_t *ter_maxlod, *ter_cull, *ter_lock, *ter_error, *ter_cautiousframes, *ter_maxtris, *ter_count;
} ter;

// The pools live in level memory and point into the world's patches, so they may be touched only
// while the same world is loaded and the registration number still matches.
static bool Ready(void) {
    return ter.tris && ter.world && ter.world == r_world && ter.registration == tr.registrationSequence;
}

// A node word is a float whose lowest four bits double as flags: 8 forces a split, 4 forbids a
// split by view, 2 and 1 make the left and right child a hole. They are left in when the word is
// read as a number, where they only disturb the last mantissa bits.
static float NodeVariance(uint32_t word) {
    float f;
    memcpy(&f, &word, 4);
    return f;
}

static int FovIndex(float fov) {
    // A(0) is exactly 1 (B divides by zero) and the tables end at 179
    const int i = std::isfinite(fov) ? (int)fov : 90;
    // Below 1 gives entry 1 and above 179 gives entry 179, so 0.5 reads entry 1 and 200 reads
    // entry 179. A value that is not finite has already become 90.
    return i < 1 ? 1 : i > TER_FOV_TABLE - 1 ? TER_FOV_TABLE - 1 : i;
}

// tableA is the squared cosine of the cone's half angle. At 90 degrees the inner term is about
// 0.82, so A is (1/0.82 - 1) x 16/9, about 0.39. Since 1 - A is the squared sine, tableB is how
// far the apex must move back to push the cone's sides out by 443.5 units, here about 568.
static void FillTables(void) {
    for (int i = 0; i < TER_FOV_TABLE; i++) {
        const double a = (1.0 / (0.82 - 0.18 * cos(i / 57.29)) - 1.0) * 16.0 / 9.0;
        ter.tableA[i] = (float)a;
        ter.tableSqrtA[i] = (float)sqrt(a);
        ter.tableB[i] = a < 1.0 ? (float)(443.5 / sqrt(1.0 - a)) : 0.0f;
    }
}

float R_TerrainConeFactor(float fov) {
    // Entry 90 is about 568 once filled, so zero there means the tables have not been computed
    // yet. This lets the function be called before any map has started.
    if (ter.tableB[90] == 0.0f) FillTables();
    return ter.tableA[FovIndex(fov)];
}

float R_TerrainConePullBack(float fov) {
    if (ter.tableB[90] == 0.0f) FillTables();
    return ter.tableB[FovIndex(fov)];
}

/* ----------------------------------------------------------- pool lists */

static void UnlinkTri(uint16_t n) {
    // Takes a triangle off its patch's list. The state picks the list, so it must still be the
    // state the triangle was listed under: callers unlink first and change the state afterwards.
    terTri_t *t = &ter.tris[n];
    terrainPatch_t *p = t->patch;
    // A pass may be about to visit this triangle next. Moving the cursor on keeps the walk from
    // stepping into an entry that has been freed or put on another list.
    if (ter.cursor == n) ter.cursor = t->next;
    uint16_t *head = t->state == TER_PARENT ? &p->parentHead : &p->triHead;
    if (t->prev) ter.tris[t->prev].next = t->next;
    else *head = t->next;
    if (t->next) ter.tris[t->next].prev = t->prev;
    else if (t->state == TER_ACTIVE) p->triTail = t->prev;
    t->prev = t->next = 0;
}

// Adding at the tail lets the split pass reach new children in the same walk, so a patch can be
// refined through several levels in one frame.
static void AppendActive(uint16_t n) {
    terTri_t *t = &ter.tris[n];
    terrainPatch_t *p = t->patch;
    t->state = TER_ACTIVE;
    t->next = 0;
    t->prev = p->triTail;
    if (p->triTail) ter.tris[p->triTail].next = n;
    else p->triHead = n;
    p->triTail = n;
    // The walk had already run out of entries, so it is pointed at the new one. Without this,
    // children made by splitting the last triangle would wait for a later frame.
    if (ter.walking == p && !ter.cursor) ter.cursor = n;
}

// Parents go in at the head. A child can split only after its own parent has, so deeper parents
// come first, and one merge walk can fold a child and then, further down the list, the parent
// above it.
static void PushParent(uint16_t n) {
    terTri_t *t = &ter.tris[n];
    terrainPatch_t *p = t->patch;
    t->state = TER_PARENT;
    t->prev = 0;
    t->next = p->parentHead;
    if (p->parentHead) ter.tris[p->parentHead].prev = n;
    p->parentHead = n;
}

// Does not test for an empty pool: the caller must have checked trisFree, or entry 0 would be
// handed out. The triangle comes back zeroed and in no list, and its vertices are not yet counted.
static uint16_t TakeTri(terrainPatch_t *patch) {
    const uint16_t n = ter.triFree;
    terTri_t *t = &ter.tris[n];
    // The free list runs through next, which the memset below wipes, so it has to be read first.
    ter.triFree = t->next;
    ter.trisFree--;
    memset(t, 0, sizeof(*t));
    t->patch = patch;
    patch->numTris++;
    return n;
}

// The vertex joins the patch's list at once but with a reference count of zero. MakeChildren adds
// the references, and the caller must have checked vertsFree.
static uint16_t TakeVert(terrainPatch_t *patch) {
    const uint16_t n = ter.vertFree;
    terVert_t *v = &ter.verts[n];
    ter.vertFree = v->next;
    ter.vertsFree--;
    memset(v, 0, sizeof(*v));
    v->next = patch->vertHead;
    if (patch->vertHead) ter.verts[patch->vertHead].prev = n;
    patch->vertHead = n;
    patch->numVerts++;
    return n;
}

// Drops one triangle's reference. While others remain nothing else happens; the last one takes the
// vertex off its patch's list and puts it on the free list.
static void ReleaseVert(terrainPatch_t *patch, uint16_t n) {
    terVert_t *v = &ter.verts[n];
    if (--v->nRef) return;
    if (v->prev) ter.verts[v->prev].next = v->next;
    else patch->vertHead = v->next;
    if (v->next) ter.verts[v->next].prev = v->prev;
    patch->numVerts--;
    v->prev = 0;
    v->next = ter.vertFree;
    ter.vertFree = n;
    ter.vertsFree++;
}

static void FreeTri(uint16_t n) {
    terTri_t *t = &ter.tris[n];
    // Needs the patch, state and list links intact, so it comes before the entry is marked free
    // and its next field is reused for the free list.
    UnlinkTri(n);
    for (int k = 0; k < 3; k++) ReleaseVert(t->patch, t->pt[k]);
    t->patch->numTris--;
    t->state = TER_FREE;
    t->next = ter.triFree;
    ter.triFree = n;
    ter.trisFree++;
}

// The neighbour `of` linked `from` along some edge: it now links `to`.
static void ReplaceLink(uint16_t of, uint16_t from, uint16_t to) {
    // Entry 0 stands for "no neighbour" and must not be written to, as happens along the field's
    // border.
    if (!of) return;
    terTri_t *t = &ter.tris[of];
    if (t->base == from) t->base = to;
    else if (t->left == from) t->left = to;
    else if (t->right == from) t->right = to;
}

/* ------------------------------------------------------------ decisions */

static void Decide(terTri_t *t) {
    // The decision is cached in the flags when a triangle is made, not worked out every frame. A
    // changed ter_maxlod therefore reaches existing triangles only when the pools are rebuilt.
    t->flags &= ~TER_SPLIT_MASK;
    // Triangles below the variance tree have no node. Such a triangle, or one at the depth limit,
    // is not split further.
    if (t->depth >= TER_MAX_DEPTH || !t->node) {
        t->flags |= TER_SPLIT_NEVER;
        return;
    }
    const uint32_t w = t->node->word;
    // Any bit above the low four means the word carries a variance. The view is then asked only
    // for a drawn triangle above the ter_maxlod limit without flag 4. A triangle marked "never"
    // here can still be split when a neighbour forces it.
    if (w & ~0xFu) {
        if (w & 8) t->flags |= TER_SPLIT_ALWAYS;
        else if ((t->flags & TER_DRAWN) && !(w & 4) && t->depth < ter.ter_maxlod->integer) t->flags |= TER_SPLIT_VIEW;
        else t->flags |= TER_SPLIT_NEVER;
    } else {
        t->flags |= (w & 8) ? TER_SPLIT_ALWAYS : TER_SPLIT_NEVER;
    }
}

// Depth along the view direction using x and y only; height plays no part. Points behind the
// viewer give negative values. distBase is the viewer's own share, so the viewer is at zero.
static float Distance(float x, float y) { return ter.forward[0] * x + ter.forward[1] * y - ter.distBase; }

// Adds to the clock with clamping at both ends of 32 bits. The upper clamp works as "not until the
// next reset", because distClock is zeroed long before it could reach 0xFFFFFFFF.
static uint32_t ClockPlus(double v) {
    const double r = (double)ter.distClock + v;
    return r <= 0 ? 0u : r >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)r;
}

// Sets a vertex's height from how far it is inside its own split distance. With e = 100 it has
// slid 100/400, a quarter of the way from avgHeight. At e = 0 or less it lies exactly at
// avgHeight, which is what Mergeable looks for.
static void Morph(terVert_t *v) {
    const float e = ter.K * NodeVariance(v->variance) - Distance(v->xyz[0], v->xyz[1]);
    float z = v->avgHeight;
    // Inside the sliding band the height changes with every movement, so the vertex is due again
    // at the next tick.
    v->uiDistRecalc = ter.distClock + 1;
    if (e > 0) {
        float w = e / TER_MORPH_BAND;
        if (w > 1) {
            w = 1;
            // Fully slid, and it stays so until e can have dropped to 400. With e = 1000 that
            // takes at least 600 ticks, so the next look is 600 ticks away.
            v->uiDistRecalc = ClockPlus(floor(e) - TER_MORPH_BAND);
        }
        z = v->avgHeight + w * v->deltaHeight;
    } else {
        // Still flat until the view has moved far enough to make e positive. With e = -50.3 the
        // vertex is left alone for 50 ticks.
        v->uiDistRecalc = ClockPlus(-ceil(e));
    }
    v->xyz[2] = z;
}

// Asks whether the midpoint of the base edge is close enough for its variance. This is the sum in
// Morph with the sign turned, so a triangle splits at the distance where its new vertex is still
// flat, and nothing jumps.
static bool ViewSplits(terTri_t *t) {
    if (ter.distClock < t->uiDistRecalc) return false;
    const terVert_t *a = &ter.verts[t->pt[0]], *b = &ter.verts[t->pt[1]];
    const float d = Distance((a->xyz[0] + b->xyz[0]) * 0.5f, (a->xyz[1] + b->xyz[1]) * 0.5f);
    const float bias = d - ter.K * NodeVariance(t->node->word);
    if (bias > 0) {
        // With a bias of 35.7 the answer cannot change for 35 ticks, so the triangle is not
        // measured again before then.
        t->uiDistRecalc = ClockPlus(floor(bias));
        return false;
    }
    return true;
}

/* ------------------------------------------------------------ splitting */

static const byte *ClampSample(const terrainPatch_t *patch, const byte *p) {
    // The height grid is 9 x 9 bytes. A pointer outside it is replaced by the first sample, so the
    // reads in NewMidVertex stay inside the grid.
    return p < patch->heightmap || p >= patch->heightmap + 81 ? patch->heightmap : p;
}

// The midpoint of the base edge a-b, in `patch` (whose vertices a and b are).
static uint16_t NewMidVertex(terrainPatch_t *patch, uint16_t a, uint16_t b, uint32_t variance) {
    const uint16_t n = TakeVert(patch);
    terVert_t *v = &ter.verts[n];
    const terVert_t *va = &ter.verts[a], *vb = &ter.verts[b];
    v->xyz[0] = (va->xyz[0] + vb->xyz[0]) * 0.5f;
    v->xyz[1] = (va->xyz[1] + vb->xyz[1]) * 0.5f;
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 2; k++) v->texCoords[i][k] = (va->texCoords[i][k] + vb->texCoords[i][k]) * 0.5f;
    const byte *sa = ClampSample(patch, va->heightSample), *sb = ClampSample(patch, vb->heightSample);
    // Averages the two grid positions, not the heights: corners 0 and 80 give 40, the centre of
    // the grid, and 0 and 8 give 4, the middle of the first row.
    v->heightSample = ClampSample(patch, patch->heightmap + ((sa - patch->heightmap) + (sb - patch->heightmap)) / 2);
    // Full height is z0 plus twice the sample, so the average of the two ends is z0 plus the sum
    // of their samples. With samples 10 and 20 and 18 between them, avgHeight is z0 + 30,
    // deltaHeight is 6, and the vertex ends its slide at z0 + 36.
    const int sum = *sa + *sb;
    v->avgHeight = patch->z0 + (float)sum;
    v->deltaHeight = (float)(2 * *v->heightSample - sum);
    v->xyz[2] = v->avgHeight;
    v->variance = variance;
    return n;
}

// Puts the vertex at its full height at once and leaves it nothing to slide. It then counts as
// flat in Mergeable, which is why that function tests separately for nodes that must stay split.
static void JumpToTarget(uint16_t n) {
    terVert_t *v = &ter.verts[n];
    v->avgHeight += v->deltaHeight;
    v->deltaHeight = 0;
    v->variance = 0;
    v->xyz[2] = v->avgHeight;
}

// Cuts a triangle from its apex to the middle of its base. Each child's base is one of the
// parent's short sides and its apex is the new midpoint. The caller must have two free triangles
// ready. The children's links across the parent's old base stay zero for Split to fill in.
static void MakeChildren(uint16_t pn, uint16_t mid) {
    terTri_t *p = &ter.tris[pn];
    const uint16_t ln = TakeTri(p->patch), rn = TakeTri(p->patch);
    p = &ter.tris[pn];
    terTri_t *l = &ter.tris[ln], *r = &ter.tris[rn];
    const uint32_t word = p->node ? p->node->word : 0;
    const uint16_t lpt[3] = {p->pt[1], p->pt[2], mid}, rpt[3] = {p->pt[2], p->pt[0], mid};
    terTri_t *kids[2] = {l, r};
    for (int c = 0; c < 2; c++) {
        terTri_t *k = kids[c];
        memcpy(k->pt, c == 0 ? lpt : rpt, sizeof(k->pt));
        k->depth = (byte)(p->depth + 1);
        k->tree = p->tree;
        k->nodeNum = (uint16_t)(p->nodeNum * 2 + c);
        // The variance tree is stored as a heap: node n has children 2n and 2n + 1, starting from
        // 1. It ends at node 63, which is the last of depth 5, so deeper triangles get no node.
        k->node = k->nodeNum <= 63 ? &p->patch->varTree[p->tree][k->nodeNum - 1] : nullptr;
        k->parent = pn;
        // a hole's children are holes too
        const bool hole = (word & (c == 0 ? 2u : 1u)) != 0;
        if ((p->flags & TER_DRAWN) && !hole) k->flags |= TER_DRAWN;
        // The parent keeps its own references while it is split, so its three corners survive when
        // the children are freed; the midpoint is held by the children alone.
        for (int i = 0; i < 3; i++) ter.verts[k->pt[i]].nRef++;
        Decide(k);
    }
    // Each child takes over the neighbour on the parent's short side, now across its base, and the
    // two children face each other along the new cut. The old neighbours must be told as well, or
    // their links would still name the parent.
    l->base = p->left;
    l->left = rn;
    r->base = p->right;
    r->right = ln;
    ReplaceLink(p->left, pn, ln);
    ReplaceLink(p->right, pn, rn);
    p->leftChild = ln;
    p->rightChild = rn;
    // Counts two for each child that is itself split, so the value is 0, 2 or 4, and a parent may
    // be merged only at 0.
    if (p->parent) ter.tris[p->parent].splitChildren += 2;
    UnlinkTri(pn);
    PushParent(pn);
    AppendActive(ln);
    AppendActive(rn);
}

// Splits a triangle together with the one across its base, so that no vertex ends up in the middle
// of an unsplit edge. Returns false if it cannot. Forced splits of neighbours may already have
// happened by then, but each was complete, so the mesh is still whole.
static bool Split(uint16_t tn, int guard) {
    terTri_t *t = &ter.tris[tn];
    if (t->state != TER_ACTIVE || t->depth >= TER_MAX_DEPTH || guard > 2 * TER_MAX_DEPTH) return false;
    if (t->base && ter.tris[t->base].depth != t->depth) {
        // The base neighbour is coarser, so it goes first. For a triangle at depth 3 facing one at
        // depth 2, this split makes a depth 3 child that takes over the link, and the two then
        // meet base to base. The link must be read again afterwards.
        if (!Split(t->base, guard + 1)) return false;
        t = &ter.tris[tn];
        if (t->base && ter.tris[t->base].depth != t->depth) return false;
    }
    const uint16_t bn = t->base;
    terTri_t *b = bn ? &ter.tris[bn] : nullptr;
    // The pair can be cut at a shared midpoint only if both are leaves and each is the other's
    // base neighbour.
    if (b && (b->state != TER_ACTIVE || b->base != tn)) return false;
    const bool otherPatch = b && b->patch != t->patch;
    // Everything needed is checked before anything is taken, so a split is never left half done:
    // two triangles for each side, and a second vertex when the sides belong to different patches,
    // since vertices are listed by patch.
    if (ter.trisFree < (b ? 4 : 2) || ter.vertsFree < (otherPatch ? 2 : 1)) return false;
    const uint32_t word = t->node ? t->node->word : 0;
    const uint16_t mid = NewMidVertex(t->patch, t->pt[0], t->pt[1], word);
    uint16_t mid2 = mid;
    if (otherPatch) {
        // the other patch's copy slides exactly as this one does, so the
        // border never opens; only its grid sample is its own
        mid2 = NewMidVertex(b->patch, b->pt[0], b->pt[1], word);
        terVert_t *copy = &ter.verts[mid2];
        const byte *sample = copy->heightSample;
        // The struct copy below would overwrite the list links with those of the other patch and
        // cut this patch's vertex list, so they are saved and put back.
        const uint16_t next = copy->next, prev = copy->prev;
        *copy = ter.verts[mid];
        copy->heightSample = sample;
        copy->next = next, copy->prev = prev;
    }
    // If either side has to stay split, the shared midpoint skips the slide, and both copies of it
    // must do so together to keep the border closed.
    const bool always = (word & 8) || (b && b->node && (b->node->word & 8));
    if (always) {
        JumpToTarget(mid);
        if (mid2 != mid) JumpToTarget(mid2);
    }
    MakeChildren(tn, mid);
    if (b) {
        MakeChildren(bn, mid2);
        terTri_t *t2 = &ter.tris[tn], *b2 = &ter.tris[bn];
        // The halves of the old base face each other. The two triangles run along it in opposite
        // directions, so one's left child meets the other's right child.
        ter.tris[t2->leftChild].right = b2->rightChild;
        ter.tris[t2->rightChild].left = b2->leftChild;
        ter.tris[b2->leftChild].right = t2->rightChild;
        ter.tris[b2->rightChild].left = t2->leftChild;
    }
    // Counts one for the whole pair, while MergeOne counts each triangle.
    ter.splits++;
    return true;
}

// Walks the visible patches whose deadline has come and splits until no listed triangle asks for
// it. A patch's deadline is the earliest among its triangles, so a patch with nothing due costs
// one comparison.
static void SplitPass(void) {
    for (int i = 0; i < ter.numVisible; i++) {
        terrainPatch_t *patch = ter.visible[i];
        if (ter.distClock < patch->uiDistRecalc) continue;
        // Starts at the latest possible value and is lowered by each triangle that waits on the
        // view. If none does, the patch sleeps until the clock is reset.
        patch->uiDistRecalc = 0xFFFFFFFFu;
        ter.walking = patch;
        for (uint16_t n = patch->triHead; n; n = ter.cursor) {
            // The next entry is fixed before the split, which takes this triangle off the list.
            // UnlinkTri and AppendActive correct the cursor if the list changes under it.
            ter.cursor = ter.tris[n].next;
            terTri_t *t = &ter.tris[n];
            const int decision = t->flags & TER_SPLIT_MASK;
            bool split = decision == TER_SPLIT_ALWAYS;
            if (decision == TER_SPLIT_VIEW) {
                split = ViewSplits(t);
                if (!split && t->uiDistRecalc < patch->uiDistRecalc) patch->uiDistRecalc = t->uiDistRecalc;
            }
            if (!split) continue;
            if (ter.trisFree < TER_SPLIT_RESERVE || ter.vertsFree < TER_SPLIT_RESERVE) {
                ri.Printf(1, "WARNING: aborting terrain tessellation -- insufficient tris\n");
                ter.cursor = 0;
                ter.walking = nullptr;
                return;
            }
            // A split changes the set of triangles, so the patch is walked again in the next frame
            // it is visible, whatever the other deadlines say.
            patch->uiDistRecalc = 0;
            Split(n, 0);
        }
    }
    ter.cursor = 0;
    // Must be cleared before the merge pass, which uses the same cursor for parent lists.
    // Otherwise AppendActive could point that walk at an active triangle.
    ter.walking = nullptr;
}

/* ------------------------------------------------------ morph and merge */

static void MorphPass(void) {
    // Visible patches move the vertices that are due. A patch coming back into view has all of
    // them placed anew, since its heights were set aside while it was hidden.
    for (int i = 0; i < ter.world->numTerrainPatches; i++) {
        terrainPatch_t *patch = &ter.world->terrainPatches[i];
        if (patch->visCountDraw == ter.frame) {
            const bool all = patch->wasInvisible != 0;
            patch->wasInvisible = 0;
            for (uint16_t n = patch->vertHead; n; n = ter.verts[n].next)
                if (all || ter.distClock >= ter.verts[n].uiDistRecalc) Morph(&ter.verts[n]);
        } else if (!patch->wasInvisible) {
            patch->wasInvisible = 1;
            // Done once when the patch leaves view. A vertex with a slide left is then no longer
            // at avgHeight, so the triangles that meet there are not merged while the patch stays
            // hidden.
            for (uint16_t n = patch->vertHead; n; n = ter.verts[n].next)
                ter.verts[n].xyz[2] = ter.verts[n].avgHeight + ter.verts[n].deltaHeight;
        }
    }
}

static bool AlwaysSplit(const terTri_t *t) { return t->node && (t->node->word & 8); }

// A split may be undone only if no child is split, the midpoint has slid back flat, and the
// partner across the base is equally ready. In strict mode, nodes marked to stay split are refused
// too.
static bool Mergeable(uint16_t tn, bool strict) {
    const terTri_t *t = &ter.tris[tn];
    if (t->splitChildren || (strict && AlwaysSplit(t)) || !t->leftChild) return false;
    // Both children have the midpoint as their apex, so either one would serve to find it.
    const terVert_t *mid = &ter.verts[ter.tris[t->leftChild].pt[2]];
    // An exact comparison works because Morph stores avgHeight itself when a vertex is flat.
    if (mid->xyz[2] != mid->avgHeight) return false;
    if (!t->base) return true;
    const terTri_t *b = &ter.tris[t->base];
    return b->state == TER_PARENT && b->base == tn && !b->splitChildren && !(strict && AlwaysSplit(b));
}

// Undoes MakeChildren. The neighbours across the children's bases may have changed since the
// split, so they are read back from the children before those are freed.
static void MergeOne(uint16_t tn) {
    terTri_t *t = &ter.tris[tn];
    const uint16_t ln = t->leftChild, rn = t->rightChild;
    t->left = ter.tris[ln].base;
    t->right = ter.tris[rn].base;
    ReplaceLink(t->left, ln, tn);
    ReplaceLink(t->right, rn, tn);
    FreeTri(ln);
    FreeTri(rn);
    t->leftChild = t->rightChild = 0;
    if (t->parent) ter.tris[t->parent].splitChildren -= 2;
    UnlinkTri(tn);
    AppendActive(tn);
    ter.merges++;
}

static void Merge(uint16_t tn) {
    const uint16_t bn = ter.tris[tn].base;
    // The base link of a split triangle is left as it was, so it still names the partner. Both
    // must be merged in one go: after the first, the other's children hold links to freed
    // triangles until they are freed as well.
    if (bn) MergeOne(bn);
    MergeOne(tn);
}

static void MergePass(void) {
    const int cautious = ter.ter_cautiousframes->integer;
    for (int i = 0; i < ter.world->numTerrainPatches; i++) {
        terrainPatch_t *patch = &ter.world->terrainPatches[i];
        // With ter_cautiousframes 1 at frame 100, patches last visible at 99 or 100 are merged
        // strictly, those last visible at 90 to 98 may also give up nodes marked to stay split,
        // and older ones are passed over.
        const int last = patch->visCountDraw, recent = ter.frame - cautious;
        bool strict;
        if (last >= recent) strict = true;
        else if (last > recent - 10) strict = false;
        else continue;
        for (uint16_t n = patch->parentHead; n; n = ter.cursor) {
            // Merging also takes the partner off a parent list, possibly the very next entry here;
            // UnlinkTri then moves the cursor past it.
            ter.cursor = ter.tris[n].next;
            if (Mergeable(n, strict)) Merge(n);
        }
        ter.cursor = 0;
    }
}

/* ----------------------------------------------------------------- pools */

// Root number of patch n's triangle facing an edge of kind 0-3.
static uint16_t RootLink(const bspWorld_t *world, int n, int kind) {
    // A patch number outside the world means there is no neighbour on that side.
    if (n < 0 || n >= world->numTerrainPatches) return 0;
    // Roots of patch n are 2n + 1 and 2n + 2, and which of them lies on an edge can depend on the
    // patch's diagonal. For patch 5, kinds 0 and 2 are 11 and 12 either way, while kind 1 is 11
    // with the diagonal flag and 12 without it.
    const bool diagonal = (world->terrainPatches[n].flags & 0x80) != 0;
    switch (kind) {
        case 0: return (uint16_t)(2 * n + 1);
        case 1: return (uint16_t)(diagonal ? 2 * n + 1 : 2 * n + 2);
        case 2: return (uint16_t)(2 * n + 2);
        default: return (uint16_t)(diagonal ? 2 * n + 2 : 2 * n + 1);
    }
}

static void EdgeOf(const terTri_t *t, int side, float out[4]) {
    // side 0 left (pt1-pt2), 1 right (pt2-pt0)
    const terVert_t *a = &ter.verts[t->pt[side == 0 ? 1 : 2]], *b = &ter.verts[t->pt[side == 0 ? 2 : 0]];
    out[0] = a->xyz[0], out[1] = a->xyz[1], out[2] = b->xyz[0], out[3] = b->xyz[1];
}

// Two triangles usually run along a shared edge in opposite directions, so the ends are compared
// both ways round.
static bool SameEdge(const float a[4], const float b[4]) {
    return (a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3]) ||
           (a[0] == b[2] && a[1] == b[3] && a[2] == b[0] && a[3] == b[1]);
}

// True only if the neighbour names this triangle back and the two sides involved are the same line
// on the ground. A neighbour may name it on both sides, so both are tried.
static bool LinkHolds(uint16_t tn, int side) {
    const terTri_t *t = &ter.tris[tn];
    const uint16_t on = side == 0 ? t->left : t->right;
    const terTri_t *o = &ter.tris[on];
    float mine[4], theirs[4];
    EdgeOf(t, side, mine);
    for (int s = 0; s < 2; s++) {
        if ((s == 0 ? o->left : o->right) != tn) continue;
        EdgeOf(o, s, theirs);
        if (SameEdge(mine, theirs)) return true;
    }
    return false;
}

static void BuildRoots(terrainPatch_t *patch, int k) {
    patch->surfaceType = SF_TERRAIN_PATCH;
    // Shifts the texture coordinates by whole numbers, which a repeating texture does not show:
    // 37.25 to 38.25 becomes 0.25 to 1.25. The patch itself is changed, but on a restart the
    // minimum is already below 1 and the shift is zero.
    const float minS = floorf(fminf(fminf(patch->texCoord[0][0][0], patch->texCoord[0][1][0]),
                                    fminf(patch->texCoord[1][0][0], patch->texCoord[1][1][0])));
    const float minT = floorf(fminf(fminf(patch->texCoord[0][0][1], patch->texCoord[0][1][1]),
                                    fminf(patch->texCoord[1][0][1], patch->texCoord[1][1][1])));
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) patch->texCoord[i][j][0] -= minS, patch->texCoord[i][j][1] -= minT;
    // corners [x side][y side]; the lightmap spans the patch's texels
    uint16_t c[2][2];
    // A patch with an lmapSize of 17 spans 16/128, or 0.125, of the lightmap, from first texel to
    // last.
    const float span = (float)(patch->lmapSize - 1) / 128.0f;
    // Grid positions of the four corners: one step in x is one sample, one step in y a row of
    // nine, so the far corner is 8 + 72.
    static const int samples[2][2] = {{0, 72}, {8, 80}};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            const uint16_t n = TakeVert(patch);
            terVert_t *v = &ter.verts[n];
            v->xyz[0] = patch->x + 512.0f * i;
            v->xyz[1] = patch->y + 512.0f * j;
            v->heightSample = patch->heightmap + samples[i][j];
            v->avgHeight = v->xyz[2] = patch->z0 + 2.0f * *v->heightSample;
            // The roots built below do not add references of their own; this starting count stands
            // in for them, and R_TerrainCheckMesh allows for the difference.
            v->nRef = 4;  // never freed
            v->texCoords[0][0] = patch->texCoord[i][j][0];
            v->texCoords[0][1] = patch->texCoord[i][j][1];
            v->texCoords[1][0] = patch->s + (i ? span : 0.0f);
            v->texCoords[1][1] = patch->t + (j ? span : 0.0f);
            c[i][j] = n;
        }
    const bool diagonal = (patch->flags & 0x80) != 0, swap = (patch->flags & 0x40) != 0;
    // Patch numbers of the neighbours, in the order +y, +x, -y, -x, as the edges paired with them
    // below show.
    const int16_t *nb = patch->neighbours;
    const uint16_t first = (uint16_t)(2 * k + 1), second = (uint16_t)(2 * k + 2);
    struct {
        uint16_t apex, b0, b1;
        uint16_t left, right;
    } roots[2];
    // Each root has the patch's diagonal as its base and a corner off the diagonal as its apex, so
    // its two short sides lie on the patch border.
    if (diagonal) {
        roots[0] = {c[1][1], c[1][0], c[0][1], RootLink(ter.world, nb[0], 2), RootLink(ter.world, nb[1], 3)};
        roots[1] = {c[0][0], c[0][1], c[1][0], RootLink(ter.world, nb[2], 0), RootLink(ter.world, nb[3], 1)};
    } else {
        roots[0] = {c[0][1], c[1][1], c[0][0], RootLink(ter.world, nb[3], 1), RootLink(ter.world, nb[0], 2)};
        roots[1] = {c[1][0], c[0][0], c[1][1], RootLink(ter.world, nb[1], 3), RootLink(ter.world, nb[2], 0)};
    }
    for (int r = 0; r < 2; r++) {
        const uint16_t n = r == 0 ? first : second;
        terTri_t *t = &ter.tris[n];
        memset(t, 0, sizeof(*t));
        t->patch = patch;
        patch->numTris++;
        t->pt[0] = swap ? roots[r].b1 : roots[r].b0;
        t->pt[1] = swap ? roots[r].b0 : roots[r].b1;
        t->pt[2] = roots[r].apex;
        t->tree = (byte)r;
        t->nodeNum = 1;
        t->node = &patch->varTree[r][0];
        t->flags = TER_DRAWN;
        t->left = roots[r].left;
        t->right = roots[r].right;
        // The two roots are each other's base neighbour across the diagonal, so splitting one
        // splits both.
        t->base = r == 0 ? second : first;
        AppendActive(n);
    }
}

static void BuildPools(void) {
    bspWorld_t *world = ter.world;
    const int patches = world->numTerrainPatches;
    ter.visible = nullptr;
    ter.numVisible = 0;
    if (!patches) return;
    if (patches > TERRAIN_MAX_PATCHES)
        ri.Error(ERR_DROP, "invalid map: %i terrain patches (at most %i)", patches, TERRAIN_MAX_PATCHES);
    // The drawing code reads these pools, so with a separate render thread it has to finish before
    // they are rebuilt.
    if (glConfig.smpActive) R_SyncRenderThread();
    int maxTris = ter.ter_maxtris->integer;
    // There are as many vertices as maxTris and twice as many triangles. Four for each patch
    // covers its four corners and leaves room beyond its two roots.
    if (maxTris < 4 * patches) maxTris = 4 * patches;
    if (maxTris > TER_MAX_TRIS_CAP) maxTris = TER_MAX_TRIS_CAP;
    if (maxTris != ter.ter_maxtris->integer) ri.Cvar_Set("ter_maxtris", va("%i", maxTris));
    ri.Printf(1, "Using ter_maxtris = %d\n", maxTris);
    // level memory cannot be handed back: a restart reuses what is there
    // unless it needs more
    if (!ter.tris || ter.registration != tr.registrationSequence || ter.capacity < maxTris) {
        // One entry more than the pool size, because number 0 means "none" and is not handed out.
        ter.verts = (terVert_t *)ri.LevelAlloc((int)sizeof(terVert_t) * (maxTris + 1));
        ter.tris = (terTri_t *)ri.LevelAlloc((int)sizeof(terTri_t) * (2 * maxTris + 1));
        ter.capacity = maxTris;
    }
    ter.registration = tr.registrationSequence;
    ter.maxTris = maxTris;
    memset(ter.verts, 0, sizeof(terVert_t) * (maxTris + 1));
    memset(ter.tris, 0, sizeof(terTri_t) * (2 * maxTris + 1));
    // One slot for each patch is enough, as R_TerrainMarkPatch adds a patch at most once a frame.
    ter.visible = (terrainPatch_t **)ri.LevelAlloc((int)sizeof(terrainPatch_t *) * patches);
    // the roots take entries 1 .. 2 x patches; the rest are free
    ter.triFree = 0;
    ter.trisFree = 0;
    // Filled from the top down, so the list hands out the lowest free numbers first.
    for (int n = 2 * maxTris; n > 2 * patches; n--) {
        ter.tris[n].next = ter.triFree;
        ter.triFree = (uint16_t)n;
        ter.trisFree++;
    }
    ter.vertFree = 0;
    ter.vertsFree = 0;
    for (int n = maxTris; n >= 1; n--) {
        ter.verts[n].next = ter.vertFree;
        ter.vertFree = (uint16_t)n;
        ter.vertsFree++;
    }
    for (int k = 0; k < patches; k++) {
        terrainPatch_t *p = &world->terrainPatches[k];
        p->vertHead = p->triHead = p->triTail = p->parentHead = 0;
        p->numVerts = p->numTris = 0;
        // A deadline of zero has already passed, so the first walk looks at the patch.
        p->uiDistRecalc = 0;
        p->frameCount = p->visCountDraw = -1;
        p->wasInvisible = 0;
    }
    for (int k = 0; k < patches; k++) BuildRoots(&world->terrainPatches[k], k);
    // a link kept only when both roots name each other along one edge
    std::vector<uint16_t> drop;
    // The links to drop are gathered first and cleared afterwards, so clearing one cannot change
    // the test of another. Triangle and side are packed into one number: 15 is the right link of
    // triangle 7.
    for (int n = 1; n <= 2 * patches; n++) {
        const terTri_t *t = &ter.tris[n];
        if (t->left && !LinkHolds((uint16_t)n, 0)) drop.push_back((uint16_t)(n * 2));
        if (t->right && !LinkHolds((uint16_t)n, 1)) drop.push_back((uint16_t)(n * 2 + 1));
    }
    for (uint16_t d : drop) {
        terTri_t *t = &ter.tris[d / 2];
        if (d & 1) t->right = 0;
        else t->left = 0;
    }
    for (int n = 1; n <= 2 * patches; n++) Decide(&ter.tris[n]);
}

void R_TerrainRestart_f(void) {
    // between a level's end and the next map the patches are gone
    if (!Ready()) return;
    BuildPools();
}

void R_TerrainPerMapStart(bspWorld_t *world) {
    ter.ter_maxlod = ri.Cvar_Get("ter_maxlod", "3", CVAR_ARCHIVE | CVAR_TERRAIN_RESTART);
    ter.ter_cull = ri.Cvar_Get("ter_cull", "1", 0);
    ter.ter_lock = ri.Cvar_Get("ter_lock", "0", 0);
    ter.ter_error = ri.Cvar_Get("ter_error", "10", CVAR_ARCHIVE);
    ter.ter_cautiousframes = ri.Cvar_Get("ter_cautiousframes", "1", CVAR_ARCHIVE);
    ter.ter_maxtris = ri.Cvar_Get("ter_maxtris", "16384", CVAR_TERRAIN_RESTART);
    ter.ter_count = ri.Cvar_Get("ter_count", "0", 0);
    if (!ter.commandAdded) {
        // Removed before it is added, so the name is bound to the function here even if it was
        // registered earlier.
        ri.Cmd_RemoveCommand("ter_restart");
        ri.Cmd_AddCommand("ter_restart", R_TerrainRestart_f);
        ter.commandAdded = true;
    }
    FillTables();
    ter.world = world;
    // Memory of the previous level may not be reused, and a null pointer makes BuildPools allocate
    // anew.
    ter.tris = nullptr;
    ter.verts = nullptr;
    ter.capacity = 0;
    ter.distClock = 0;
    ter.frame = 0;
    ter.splits = ter.merges = 0;
    // With the last view at zero, the first call of R_TerrainPrepareView sees K change, so the
    // clock moves and the view values are filled in.
    ter.lastOrigin[0] = ter.lastOrigin[1] = ter.lastForward[0] = ter.lastForward[1] = ter.lastK = 0;
    BuildPools();
}

/* ------------------------------------------------------------ the frame */

void R_TerrainPrepareView(const float origin[3], const float forward[3], float fovX, float farPlane) {
    // While ter_lock is set, the frame number, the visible list and the cone stay as they were, so
    // the same view of the mesh can be looked at from elsewhere.
    if (!Ready() || ter.ter_lock->integer) return;
    ter.numVisible = 0;
    ter.frame++;
    // K is divided by this value, so zero must not get through.
    if (ter.ter_error->value < 0.1f) ri.Cvar_Set("ter_error", "0.1");
    const float fov = fovX > 1 ? fovX : 1;
    // fov / 114 is roughly half the angle in radians. For 90 degrees and an error of 10, K is
    // about 1 / (1.008 x 10 / 320), or 31.7, so a variance of 16 asks for a split up to about 508
    // units away.
    const float K = 1.0f / (tanf(fov / 114.0f) * ter.ter_error->value / 320.0f);
    const float R = farPlane != 0 ? farPlane : 4096.0f;
    // An upper bound on the change in any distance test since the last view: movement along the
    // old direction, turning acting at a reach of R, and the change of K for variances up to 510.
    // Walking 10 units straight ahead along x gives 10, so a deadline 35 ticks off comes up on the
    // fourth such step.
    double m = fabs((origin[0] - ter.lastOrigin[0]) * ter.lastForward[0]) +
               fabs((origin[1] - ter.lastOrigin[1]) * ter.lastForward[1]) + fabs((K - ter.lastK) * 510.0) +
               fabs((forward[0] - ter.lastForward[0]) * R) + fabs((forward[1] - ter.lastForward[1]) * R);
    if (!std::isfinite(m) || m > 0x0FFFFFFF) m = 0x0FFFFFFF;
    ter.distClock += (uint32_t)ceil(m);
    // All deadlines are readings of the old clock. Zeroing the clock alone would leave them far in
    // the future and freeze the mesh, so they are zeroed with it and everything is measured again.
    if (ter.distClock > TER_CLOCK_RESET) {
        for (int i = 0; i < ter.world->numTerrainPatches; i++) ter.world->terrainPatches[i].uiDistRecalc = 0;
        for (int n = 0; n <= 2 * ter.maxTris; n++) ter.tris[n].uiDistRecalc = 0;
        for (int n = 0; n <= ter.maxTris; n++) ter.verts[n].uiDistRecalc = 0;
        ter.distClock = 0;
    }
    ter.lastOrigin[0] = origin[0], ter.lastOrigin[1] = origin[1];
    ter.lastForward[0] = forward[0], ter.lastForward[1] = forward[1];
    ter.lastK = K;
    if (m == 0) return;
    ter.K = K;
    ter.origin[0] = origin[0], ter.origin[1] = origin[1];
    ter.forward[0] = forward[0], ter.forward[1] = forward[1];
    ter.distBase = forward[0] * origin[0] + forward[1] * origin[1];
    const int i = FovIndex(fovX);
    const float v = ter.tableB[i];
    // The extra half patch lets R_TerrainMarkPatch use a patch's lowest corner as it is: corner
    // minus shifted apex equals the patch's middle minus the true apex.
    for (int k = 0; k < 3; k++) ter.coneApex[k] = origin[k] - v * forward[k] - (k == 2 ? 255.0f : 256.0f);
    VectorCopy(forward, ter.coneForward);
    // The limit counts from the pulled-back apex, so the pull-back is added to the far plane. A
    // far plane of 0 means none is set.
    ter.coneLimit = farPlane != 0 ? v + farPlane + 768.0f : 999999.0f;
    ter.coneFactor = ter.tableA[i];
}

void R_TerrainPrepareFrame(void) {
    const viewParms_t *view = R_CurrentView();
    R_TerrainPrepareView(view->ori.origin, view->ori.axis[0], view->fovX, r_farplane->value);
}

// Must come after R_TerrainPrepareView, which starts the frame number and empties the list, and
// before R_TerrainUpdate, which refines only what was marked.
void R_TerrainMarkPatch(terrainPatch_t *patch) {
    // Also set for patches that are then culled, so a patch reached several times in a frame is
    // tested once.
    if (!Ready() || patch->frameCount == ter.frame) return;
    patch->frameCount = ter.frame;
    if (ter.ter_cull->integer) {
        vec3_t d = {patch->x - ter.coneApex[0], patch->y - ter.coneApex[1], patch->z0 - ter.coneApex[2]};
        const float h = DotProduct(d, ter.coneForward);
        // behind the apex is outside the cone, whatever the square says
        if (h < 0 || h > ter.coneLimit || DotProduct(d, d) * ter.coneFactor > h * h) return;
    }
    patch->visCountDraw = ter.frame;
    ter.visible[ter.numVisible++] = patch;
}

// The order matters: splitting creates vertices lying flat, the morph pass gives them this frame's
// height, and only then can merging tell which are really flat.
void R_TerrainUpdate(void) {
    if (!Ready() || ter.ter_lock->integer) return;
    if (glConfig.smpActive) R_SyncRenderThread();
    SplitPass();
    MorphPass();
    MergePass();
}

void R_AddTerrainSurfaces(void) {
    if (!Ready()) return;
    R_TerrainUpdate();
    const int lock = ter.ter_lock->integer, count = ter.ter_count->integer;
    // The usual path draws just the visible list. ter_lock 2 draws every patch, culled or not, and
    // ter_count adds the report below.
    if (!count && lock != 2) {
        for (int i = 0; i < ter.numVisible; i++) {
            terrainPatch_t *p = ter.visible[i];
            p->dlightBits[tr.smpFrame] = 0;
            // The surface handed over is the patch itself, which RB_SurfaceTerrainPatch casts
            // back.
            R_AddDrawSurf((int32_t *)p, p->shader, 0);
        }
        return;
    }
    for (int i = 0; i < ter.world->numTerrainPatches; i++) {
        terrainPatch_t *p = &ter.world->terrainPatches[i];
        if (lock != 2 && p->visCountDraw != ter.frame) continue;
        p->dlightBits[tr.smpFrame] = 0;
        R_AddDrawSurf((int32_t *)p, p->shader, 0);
    }
    if (count && (ter.splits || ter.merges)) {
        // A ter_count of 1 reports any change. Other values report only when merges are not twice
        // the splits, since a pair adds one split but two merges.
        if (count == 1 || ter.splits * 2 != ter.merges) {
            const terrainStats_t s = R_TerrainStats();
            ri.Printf(1, "%5d tris / %5d verts / %4d splits / %4d merges\n", s.trisUsed, s.vertsUsed, ter.splits,
                      ter.merges);
        }
        ter.splits = ter.merges = 0;
    }
}

/* ------------------------------------------------------------ drawing */

void RB_SurfaceTerrainPatch(void *surface) {
    terrainPatch_t *patch = (terrainPatch_t *)surface;
    if (!ter.tris) return;
    int numIndexes = 0;
    // Indexes are counted before anything is written, because RB_CheckOverflow has to know the
    // size of the whole patch: an unrefined one without holes needs 4 vertices and 6 indexes.
    for (uint16_t n = patch->triHead; n; n = ter.tris[n].next)
        if (ter.tris[n].flags & TER_DRAWN) numIndexes += 3;
    RB_CheckOverflow(patch->numVerts, numIndexes);
    const int frameSet = backEnd.smpFrame & 1;
    const int dlightBits = patch->dlightBits[frameSet];
    tess.dlightBits |= dlightBits;
    const bool rescale = patch->lmapRescale[frameSet] != 0;
    // Stored lightmap coordinates are in steps of 1/128. A lmapStep of 1/64 gives a scale of 0.5,
    // and the offset then moves the result into place; a step of 0 gives 0 instead of a division
    // by zero.
    const float scale = patch->lmapStep != 0 ? (1.0f / 128.0f) / patch->lmapStep : 0.0f;
    for (uint16_t n = patch->vertHead; n; n = ter.verts[n].next) {
        terVert_t *v = &ter.verts[n];
        const int slot = tess.numVertexes++;
        // Remembers the vertex's place in the current batch for the index loop below. It is
        // rewritten at each draw and means nothing afterwards.
        v->iVertArray = (uint16_t)slot;
        tess.xyz[slot][0] = v->xyz[0], tess.xyz[slot][1] = v->xyz[1], tess.xyz[slot][2] = v->xyz[2];
        tess.texCoords[slot][0][0] = v->texCoords[0][0], tess.texCoords[slot][0][1] = v->texCoords[0][1];
        if (rescale) {
            tess.texCoords[slot][1][0] = scale * v->texCoords[1][0] + patch->lmapOffset[0];
            tess.texCoords[slot][1][1] = scale * v->texCoords[1][1] + patch->lmapOffset[1];
        } else {
            tess.texCoords[slot][1][0] = v->texCoords[1][0], tess.texCoords[slot][1][1] = v->texCoords[1][1];
        }
        tess.normal[slot][0] = 0, tess.normal[slot][1] = 0, tess.normal[slot][2] = 1;
        memset(tess.vertexColors[slot], 255, 4);
        tess.vertexDlightBits[slot] = dlightBits;
    }
    for (uint16_t n = patch->triHead; n; n = ter.tris[n].next) {
        const terTri_t *t = &ter.tris[n];
        // Holes are left out here only; their triangles stay in the mesh so that neighbours keep
        // their links.
        if (!(t->flags & TER_DRAWN)) continue;
        for (int k = 0; k < 3; k++) tess.indexes[tess.numIndexes++] = ter.verts[t->pt[k]].iVertArray;
    }
}

/* ------------------------------------------------------------ reading */

terrainStats_t R_TerrainStats(void) {
    terrainStats_t s{};
    s.maxTris = ter.maxTris;
    s.vertsFree = ter.vertsFree;
    s.trisFree = ter.trisFree;
    // Used counts are summed from the patches and not derived from the free counts, so the two can
    // be compared: used plus free triangles should be twice maxTris.
    if (ter.world && ter.tris) {
        for (int i = 0; i < ter.world->numTerrainPatches; i++) {
            s.vertsUsed += ter.world->terrainPatches[i].numVerts;
            s.trisUsed += ter.world->terrainPatches[i].numTris;
        }
    }
    s.splits = ter.splits;
    s.merges = ter.merges;
    s.frame = ter.frame;
    s.distClock = ter.distClock;
    s.numVisible = ter.numVisible;
    VectorCopy(ter.coneApex, s.coneApex);
    s.coneLimit = ter.coneLimit;
    return s;
}

// Takes a pool number, and gives null for 0, for numbers out of range and before the pools exist.
// A free entry is returned like any other.
const terTri_t *R_TerrainTriangle(int n) {
    return ter.tris && n > 0 && n <= 2 * ter.maxTris ? &ter.tris[n] : nullptr;
}

const terVert_t *R_TerrainVertex(int n) { return ter.verts && n > 0 && n <= ter.maxTris ? &ter.verts[n] : nullptr; }

int R_TerrainActiveTriangles(const terrainPatch_t *patch) {
    int n = 0;
    if (!ter.tris) return 0;
    for (uint16_t t = patch->triHead; t; t = ter.tris[t].next) n++;
    return n;
}

/* ------------------------------------------------------------ checking */

static bool Fail(char *why, int size, const char *text, int a, int b = 0) {
    // Returns false in every case so that a check can report and leave in one statement; the text
    // is written only if the caller gave a buffer.
    if (why && size > 0) Com_sprintf(why, size, "%s (%i, %i)", text, a, b);
    return false;
}

// Packs x and y in half units into one number, ignoring height, so copies of a vertex in two
// patches get the same key. The cast of y to 32 unsigned bits keeps a negative y from spilling
// into the half that holds x.
static int64_t PointKey(const terVert_t *v) {
    return ((int64_t)lroundf(v->xyz[0] * 2) << 32) ^ (int64_t)(uint32_t)lroundf(v->xyz[1] * 2);
}

// The two keys must come in ascending order, as the sides are sorted the same way before
// comparing.
static bool HasEdge(const terTri_t *t, int64_t ka, int64_t kb) {
    for (int k = 0; k < 3; k++) {
        int64_t a = PointKey(&ter.verts[t->pt[k]]), b = PointKey(&ter.verts[t->pt[(k + 1) % 3]]);
        if (a > b) std::swap(a, b);
        if (a == ka && b == kb) return true;
    }
    return false;
}

// Across patches a vertex counts only in grid mode: patches the map does
// not link may meet with cracks.
static std::pair<int64_t, int> OwnedKey(int64_t point, int owner, bool grid) { return {point, grid ? -1 : owner}; }

// Checks the whole mesh without changing it, stopping at the first broken rule and describing it
// in why. Lists come first, since the later checks rely on the owners found there. With
// gridBorder, patches are treated as one closed rectangular field; without it, each patch's edges
// are judged alone. No pools counts as passing.
bool R_TerrainCheckMesh(bool gridBorder, char *why, int whySize) {
    if (!ter.world || !ter.tris) return true;
    const int patches = ter.world->numTerrainPatches;
    const int numTris = 2 * ter.maxTris, numVerts = ter.maxTris;
    // Owner is -1 for an entry not yet met, the patch count for a free one, and otherwise the
    // patch's number. Meeting an entry twice therefore shows up at once, which also ends the walk
    // of a list that loops.
    std::vector<int> triOwner(numTris + 1, -1), vertOwner(numVerts + 1, -1), uses(numVerts + 1, 0);
    // free lists
    int count = 0;
    for (uint16_t n = ter.triFree; n; n = ter.tris[n].next) {
        if (n > numTris || triOwner[n] != -1 || ++count > numTris) return Fail(why, whySize, "free triangle list broken", n);
        triOwner[n] = patches;
    }
    if (count != ter.trisFree) return Fail(why, whySize, "free triangle count", count, ter.trisFree);
    count = 0;
    for (uint16_t n = ter.vertFree; n; n = ter.verts[n].next) {
        if (n > numVerts || vertOwner[n] != -1 || ++count > numVerts) return Fail(why, whySize, "free vertex list broken", n);
        vertOwner[n] = patches;
    }
    if (count != ter.vertsFree) return Fail(why, whySize, "free vertex count", count, ter.vertsFree);
    // patch lists
    int usedTris = 0, usedVerts = 0;
    float bounds[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    for (int i = 0; i < patches; i++) {
        const terrainPatch_t *p = &ter.world->terrainPatches[i];
        bounds[0] = fminf(bounds[0], p->x), bounds[1] = fminf(bounds[1], p->y);
        bounds[2] = fmaxf(bounds[2], p->x + 512), bounds[3] = fmaxf(bounds[3], p->y + 512);
        int tris = 0, verts = 0;
        for (int list = 0; list < 2; list++) {
            uint16_t prev = 0;
            for (uint16_t n = list ? p->parentHead : p->triHead; n; prev = n, n = ter.tris[n].next) {
                const terTri_t *t = &ter.tris[n];
                if (n > numTris || triOwner[n] != -1) return Fail(why, whySize, "triangle listed twice", n, i);
                triOwner[n] = i;
                if (t->patch != p || t->prev != prev || t->state != (list ? TER_PARENT : TER_ACTIVE))
                    return Fail(why, whySize, "triangle list links", n, i);
                if (!list && !t->next && p->triTail != n) return Fail(why, whySize, "active list tail", n, i);
                tris++;
            }
        }
        uint16_t prev = 0;
        for (uint16_t n = p->vertHead; n; prev = n, n = ter.verts[n].next) {
            if (n > numVerts || vertOwner[n] != -1) return Fail(why, whySize, "vertex listed twice", n, i);
            if (ter.verts[n].prev != prev) return Fail(why, whySize, "vertex list links", n, i);
            vertOwner[n] = i;
            verts++;
        }
        if (tris != p->numTris || verts != p->numVerts) return Fail(why, whySize, "patch counts", i, tris);
        usedTris += tris;
        usedVerts += verts;
    }
    if (usedTris + ter.trisFree != numTris || usedVerts + ter.vertsFree != numVerts)
        return Fail(why, whySize, "pool totals", usedTris + ter.trisFree, usedVerts + ter.vertsFree);
    // triangles: vertices, links, children
    std::map<std::tuple<int64_t, int64_t, int>, std::vector<uint16_t>> edges;
    std::set<std::pair<int64_t, int>> points;
    for (int n = 1; n <= numTris; n++) {
        const int owner = triOwner[n];
        if (owner == patches) continue;
        const terTri_t *t = &ter.tris[n];
        for (int k = 0; k < 3; k++) {
            if (!t->pt[k] || vertOwner[t->pt[k]] != owner) return Fail(why, whySize, "triangle vertex not its patch's", n, k);
            uses[t->pt[k]]++;
        }
        if (t->state == TER_PARENT) {
            if (!t->leftChild || !t->rightChild) return Fail(why, whySize, "parent without children", n);
            int split = 0;
            for (uint16_t c : {t->leftChild, t->rightChild}) {
                if (ter.tris[c].parent != n || triOwner[c] != owner) return Fail(why, whySize, "child's parent", n, c);
                if (ter.tris[c].state == TER_PARENT) split += 2;
            }
            if (split != t->splitChildren) return Fail(why, whySize, "split-children count", n, t->splitChildren);
            // Parents hold references to their vertices, counted above, but are not part of the
            // drawn surface, so their edges are left out.
            continue;
        }
        if (t->splitChildren || t->leftChild) return Fail(why, whySize, "leaf with children", n);
        const uint16_t links[3] = {t->base, t->left, t->right};
        for (int k = 0; k < 3; k++) {
            const uint16_t o = links[k];
            if (!o) continue;
            const terTri_t *ot = &ter.tris[o];
            if (triOwner[o] == patches || ot->state != TER_ACTIVE) return Fail(why, whySize, "link to a triangle not drawn", n, o);
            if (ot->base != n && ot->left != n && ot->right != n) return Fail(why, whySize, "link not symmetric", n, o);
        }
        // edges: base pt0-pt1 (base link), left pt1-pt2, right pt2-pt0
        static const int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (int k = 0; k < 3; k++) {
            int64_t a = PointKey(&ter.verts[t->pt[ends[k][0]]]), b = PointKey(&ter.verts[t->pt[ends[k][1]]]);
            if (a > b) std::swap(a, b);
            // The ends are sorted so both triangles on an edge arrive at one key. Using -1 as
            // owner in grid mode lets triangles of different patches meet there.
            edges[{a, b, gridBorder ? -1 : owner}].push_back((uint16_t)n);
            points.insert(OwnedKey(PointKey(&ter.verts[t->pt[k]]), owner, gridBorder));
        }
    }
    for (const auto &[key, list] : edges) {
        (void)key;
        if (list.size() > 2) return Fail(why, whySize, "edge shared by more than two triangles", list[0], (int)list.size());
        const terTri_t *t = &ter.tris[list[0]];
        if (list.size() == 2) {
            const terTri_t *o = &ter.tris[list[1]];
            const bool linked = t->base == list[1] || t->left == list[1] || t->right == list[1];
            const bool back = o->base == list[0] || o->left == list[0] || o->right == list[0];
            if (!linked || !back) return Fail(why, whySize, "triangles sharing an edge not linked", list[0], list[1]);
            continue;
        }
        // one triangle: no vertex may sit on the edge, nor a neighbour
        // beyond it unless the field ends there
        for (int k = 0; k < 3; k++) {
            static const int ends[3][2] = {{0, 1}, {1, 2}, {2, 0}};
            const terVert_t *a = &ter.verts[t->pt[ends[k][0]]], *b = &ter.verts[t->pt[ends[k][1]]];
            int64_t ka = PointKey(a), kb = PointKey(b);
            if (ka > kb) std::swap(ka, kb);
            // The map gives only the key, so this finds which of the triangle's three sides it
            // belongs to.
            if (std::make_tuple(ka, kb, gridBorder ? -1 : triOwner[list[0]]) != key) continue;
            // Splits cut an edge exactly in half, so a crack would show as a known vertex at this
            // midpoint.
            terVert_t mid{};
            mid.xyz[0] = (a->xyz[0] + b->xyz[0]) * 0.5f;
            mid.xyz[1] = (a->xyz[1] + b->xyz[1]) * 0.5f;
            if (points.count(OwnedKey(PointKey(&mid), triOwner[list[0]], gridBorder)))
                return Fail(why, whySize, "T-junction on an edge of", list[0], k);
            const uint16_t link = k == 0 ? t->base : k == 1 ? t->left : t->right;
            if (link) {
                // only another patch's triangle, along the same edge
                if (gridBorder || !HasEdge(&ter.tris[link], ka, kb))
                    return Fail(why, whySize, "linked along an edge nobody shares", list[0], link);
                continue;
            }
            if (gridBorder) {
                // An edge with nothing beyond it is allowed only along the outer rectangle around
                // all patches.
                const bool onX = a->xyz[0] == b->xyz[0] && (a->xyz[0] == bounds[0] || a->xyz[0] == bounds[2]);
                const bool onY = a->xyz[1] == b->xyz[1] && (a->xyz[1] == bounds[1] || a->xyz[1] == bounds[3]);
                if (!onX && !onY) return Fail(why, whySize, "open edge inside the field", list[0], k);
            }
        }
    }
    // references: live triangles using each vertex; corners carry four
    for (int n = 1; n <= numVerts; n++) {
        if (vertOwner[n] == patches || vertOwner[n] == -1) {
            if (vertOwner[n] == -1) return Fail(why, whySize, "vertex in no list", n);
            continue;
        }
        const terVert_t *v = &ter.verts[n];
        const terrainPatch_t *p = &ter.world->terrainPatches[vertOwner[n]];
        const bool corner = (v->xyz[0] == p->x || v->xyz[0] == p->x + 512) && (v->xyz[1] == p->y || v->xyz[1] == p->y + 512);
        int expected = uses[n];
        // Corners start at four references whatever the roots use. One used by a single root and
        // three other triangles has 4 uses, so 4 + (4 - 1) = 7 is expected, matching the starting
        // 4 plus 3.
        if (corner) {
            const int k = (int)(p - ter.world->terrainPatches);
            int rootUses = 0;
            for (int r = 1; r <= 2; r++)
                for (int i = 0; i < 3; i++) rootUses += ter.tris[2 * k + r].pt[i] == n;
            expected += 4 - rootUses;
        }
        if (v->nRef != expected) return Fail(why, whySize, "reference count", n, v->nRef);
    }
    for (int n = 1; n <= numTris; n++)
        if (triOwner[n] == -1) return Fail(why, whySize, "triangle in no list", n);
    return true;
}
