// Skeletal model files and their cache. Both generations (skd: ident
// "SKMD", versions 5 and 6; skb: "SKL ", versions 3 and 4) load into one
// block laid out as skel_model.h gives it. Model files come from players'
// downloads, so loading is two passes: the first walks the whole file and
// checks every count, offset and index against the file and its own tables,
// remembering where each part lies; the second only sizes the block and
// copies, reading nothing the first pass did not accept.
#include "tiki/skel_model.h"

#include <algorithm>
#include <numeric>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/files.h"
#include "core/programs.h"
#include "core/strutil.h"
#include "tiki/tiki_internal.h"

/* ---------------------------------------------------------------- state */

// Plain data, so the table needs no constructor or destructor walking all
// its slots at start and exit: pages no model used stay untouched.
struct SkelCacheSlot {
    char *name;  // the whole path, so a long one matches its stored copy; heap
    skelModelHeader_t *model;
    size_t size;
};

// The counts first, on the page of the first slots, not past the table.
static struct {
    int numLoaded;
    int highest;  // highest slot number in use plus one
    SkelCacheSlot slots[SKEL_CACHE_SLOTS];
} skelCache;

// A slot's own copy of a path, or none.
static void SkelCache_SetName(SkelCacheSlot *s, const char *path) {
    free(s->name);
    s->name = nullptr;
    if (path && !(s->name = strdup(path))) Com_Error(ERR_FATAL, "SkelCache: out of memory for %s", path);
}

/* ------------------------------------------------------- file layouts */

// What differs between the generations: the message prefix, the ident, the
// versions accepted, and the size of a vertex's fixed part in the file.
struct SkelKind {
    const char *loader;
    const char *ident;
    int versions[2];
    int fileVertexFixed;
};

static const SkelKind skdKind = {"TIKI_LoadSKD", "SKMD", {5, 6}, SKEL_VERTEX_FIXED};
static const SkelKind skbKind = {"TIKI_LoadSKB", "SKL ", {3, 4}, SKEL_VERTEX_FIXED - 4};

enum {
    HDR_IDENT = 0, HDR_VERSION = 4, HDR_NAME = 8, HDR_SURFACES = 72, HDR_BONES = 76, HDR_OFS_BONES = 80,
    HDR_OFS_SURFACES = 84, HDR_LOD = 92, HDR_BOXES = 132, HDR_OFS_BOXES = 136, HDR_MORPHS = 140,
    HDR_OFS_MORPHS = 144,
    SURF_IDENT = 0, SURF_NAME = 4, SURF_TRIANGLES = 68, SURF_VERTS = 72, SURF_OFS_TRIANGLES = 80,
    SURF_OFS_VERTS = 84, SURF_OFS_COLLAPSE = 88, SURF_OFS_END = 92, SURF_OFS_COLLAPSE_INDEX = 96,
};

static size_t Align8(size_t n) { return (n + 7) & ~size_t(7); }

int TIKI_VertexSize(const byte *vertex) {
    return SKEL_VERTEX_FIXED + SKEL_MORPH_SIZE * LittleLongAt(vertex + 24) + SKEL_WEIGHT_SIZE * LittleLongAt(vertex + 20);
}

/* --------------------------------------------------- the checking pass */

// Where the parts of one surface lie in the file, all checked.
struct SurfacePlan {
    int64_t start;
    int numTriangles, numVerts;
    int64_t triangles, verts, collapse, collapseIndex;
    size_t vertBytes;  // in memory
};

struct SkelPlan {
    int version;
    int numBones;
    std::vector<SurfacePlan> surfaces;
    std::vector<int64_t> bones;  // record offsets
    bool boxes = false;
    int numBoxes = 0;
    int64_t boxesAt = 0;
    bool morphs = false;
    int numMorphs = 0;
    int64_t morphsAt = 0;
    size_t morphBytes = 0;
};

class SkelFile {
public:
    SkelFile(const char *path, const byte *data, int64_t length, const SkelKind &kind)
        : path_(path), data_(data), length_(length), kind_(kind) {}

    bool Inside(int64_t at, int64_t size) const { return at >= 0 && size >= 0 && at <= length_ && size <= length_ - at; }
    int32_t Int(int64_t at) const { return LittleLongAt(data_ + at); }

    // Refuses the file: the message names it and says what is wrong.
    bool Corrupt(const char *what, int index = -1) const {
        if (index >= 0) Com_DPrintf("%s: %s is corrupted (%s %i)\n", kind_.loader, path_, what, index);
        else Com_DPrintf("%s: %s is corrupted (%s)\n", kind_.loader, path_, what);
        return false;
    }

    bool Check(SkelPlan *plan);

private:
    bool CheckHeader(SkelPlan *plan);
    bool CheckSurface(int index, int64_t at, SurfacePlan *surface);
    bool CheckSkdBones(SkelPlan *plan);
    bool CheckSkbBones(SkelPlan *plan);
    void CheckBoxes(SkelPlan *plan);
    void CheckMorphs(SkelPlan *plan);
    int HeaderSize(int version) const { return version >= 5 ? 148 : version == 4 ? 140 : 92; }
    int SurfaceHeaderSize() const { return version_ >= 4 ? 100 : 96; }
    // What a checked surface's triangles, vertices and collapse data take
    // in the file.
    int64_t FileBytes(const SurfacePlan &s) const {
        int64_t vertBytes = int64_t(s.vertBytes);
        if (&kind_ != &skdKind) vertBytes -= 4LL * s.numVerts;
        return 12LL * s.numTriangles + vertBytes + 4LL * s.numVerts * (version_ >= 4 ? 2 : 1);
    }

    const char *path_;
    const byte *data_;
    int64_t length_;
    const SkelKind &kind_;
    int version_ = 0;
};

bool SkelFile::CheckHeader(SkelPlan *plan) {
    if (length_ < 8 || memcmp(data_, kind_.ident, 4)) {
        Com_DPrintf("%s: Tried to load '%s' as a skeletal base frame (File has invalid header)\n", kind_.loader, path_);
        return false;
    }
    version_ = Int(HDR_VERSION);
    if (version_ != kind_.versions[0] && version_ != kind_.versions[1]) {
        if (&kind_ == &skdKind) Com_DPrintf("TIKI_LoadSKD: %s has wrong version (%i should be %i)\n", path_, version_, 6);
        else Com_DPrintf("TIKI_LoadSKB: %s has wrong version (%i should be %i or %i)\n", path_, version_, 3, 4);
        return false;
    }
    if (length_ < HeaderSize(version_)) return Corrupt("file shorter than its header");
    plan->version = version_;
    if (Int(HDR_SURFACES) <= 0) {
        Com_DPrintf("^~^~^ %s: %s has no surfaces\n", kind_.loader, path_);
        return false;
    }
    return true;
}

bool SkelFile::CheckSurface(int index, int64_t at, SurfacePlan *s) {
    if (!Inside(at, SurfaceHeaderSize())) return Corrupt("header outside the file of surface", index);
    s->start = at;
    s->numTriangles = Int(at + SURF_TRIANGLES);
    s->numVerts = Int(at + SURF_VERTS);
    if (s->numVerts > SKEL_MAX_VERTS) {
        Com_DPrintf("%s: %s has more than %i verts on a surface (%i)", kind_.loader, path_, SKEL_MAX_VERTS, s->numVerts);
        return false;
    }
    if (s->numTriangles > SKEL_MAX_TRIANGLES) {
        Com_DPrintf("%s: %s has more than %i triangles on a surface (%i)", kind_.loader, path_, SKEL_MAX_TRIANGLES,
                    s->numTriangles);
        return false;
    }
    if (s->numVerts < 0 || s->numTriangles < 0) return Corrupt("negative count on surface", index);

    s->triangles = at + Int(at + SURF_OFS_TRIANGLES);
    if (!Inside(s->triangles, 12LL * s->numTriangles)) return Corrupt("triangles outside the file on surface", index);
    for (int i = 0; i < 3 * s->numTriangles; i++) {
        const int32_t v = Int(s->triangles + 4LL * i);
        if (v < 0 || v >= s->numVerts) return Corrupt("triangle vertex out of range on surface", index);
    }

    s->verts = at + Int(at + SURF_OFS_VERTS);
    s->vertBytes = 0;
    int64_t v = s->verts;
    for (int i = 0; i < s->numVerts; i++) {
        if (!Inside(v, kind_.fileVertexFixed)) return Corrupt("vertices outside the file on surface", index);
        const int32_t weights = Int(v + 20);
        const int32_t morphs = &kind_ == &skdKind ? Int(v + 24) : 0;
        if (weights < 0 || morphs < 0) return Corrupt("negative weight or morph count on surface", index);
        const int64_t size = kind_.fileVertexFixed + 16LL * morphs + 20LL * weights;
        if (!Inside(v, size)) return Corrupt("vertices outside the file on surface", index);
        s->vertBytes += SKEL_VERTEX_FIXED + 16 * size_t(morphs) + 20 * size_t(weights);
        v += size;
    }

    s->collapse = at + Int(at + SURF_OFS_COLLAPSE);
    if (!Inside(s->collapse, 4LL * s->numVerts)) return Corrupt("collapse map outside the file on surface", index);
    for (int i = 0; i < s->numVerts; i++) {
        const int32_t c = Int(s->collapse + 4LL * i);
        if (c < 0 || c >= s->numVerts) return Corrupt("collapse vertex out of range on surface", index);
    }
    s->collapseIndex = -1;
    if (version_ >= 4) {
        s->collapseIndex = at + Int(at + SURF_OFS_COLLAPSE_INDEX);
        if (!Inside(s->collapseIndex, 4LL * s->numVerts))
            return Corrupt("collapse index outside the file on surface", index);
    }
    return true;
}

bool SkelFile::CheckSkdBones(SkelPlan *plan) {
    std::vector<std::string> names;
    int64_t at = Int(HDR_OFS_BONES);
    for (int i = 0; i < plan->numBones; i++) {
        // A record starting outside the file has no bytes to offer.
        const int available = Inside(at, 0) ? (int)(length_ - at) : 0;
        if (const char *why = TIKI_CheckSkdBone(data_ + (available ? at : 0), available)) {
            Com_DPrintf("%s: %s is corrupted (bone %i: %s)\n", kind_.loader, path_, i, why);
            return false;
        }
        char name[SKD_BONE_NAME], parent[SKD_BONE_NAME], refs[2][SKD_BONE_NAME];
        int numRefs;
        TIKI_SkdBoneNames(data_ + at, name, parent, refs, &numRefs);
        auto earlier = [&names](const char *n) { return std::find(names.begin(), names.end(), n) != names.end(); };
        if (strcmp(parent, "worldbone") && !earlier(parent)) {
            Com_DPrintf("%s: %s bone %s has parent %s, not an earlier bone\n", kind_.loader, path_, name, parent);
            return false;
        }
        for (int r = 0; r < numRefs; r++) {
            if (!earlier(refs[r])) {
                Com_DPrintf("%s: %s bone %s refers to %s, not an earlier bone\n", kind_.loader, path_, name, refs[r]);
                return false;
            }
        }
        names.push_back(name);
        plan->bones.push_back(at);
        at += TIKI_SkdBoneNextOffset(data_ + at);
    }
    return true;
}

bool SkelFile::CheckSkbBones(SkelPlan *plan) {
    const int64_t at = Int(HDR_OFS_BONES);
    if (!Inside(at, int64_t(SKB_BONE_RECORD) * plan->numBones)) return Corrupt("bones outside the file");
    for (int i = 0; i < plan->numBones; i++) {
        const int64_t bone = at + int64_t(SKB_BONE_RECORD) * i;
        const int parent = LittleShortAt(data_ + bone);
        if (parent < -1 || parent >= i) {
            Com_DPrintf("%s: %s bone %i has parent %i, not an earlier bone\n", kind_.loader, path_, i, parent);
            return false;
        }
        plan->bones.push_back(bone);
    }
    return true;
}

void SkelFile::CheckBoxes(SkelPlan *plan) {
    if (version_ < 4 || !Int(HDR_BOXES)) return;
    const int count = Int(HDR_BOXES);
    const int64_t at = Int(HDR_OFS_BOXES);
    if (count < 0 || at <= 0 || !Inside(at, 4LL * count)) {
        Com_Printf("^~^~^ Box data is corrupted for '%s'\n", path_);
        return;
    }
    plan->boxes = true;
    plan->numBoxes = count;
    plan->boxesAt = at;
}

void SkelFile::CheckMorphs(SkelPlan *plan) {
    if (version_ <= 4 || !Int(HDR_MORPHS)) return;
    const int count = Int(HDR_MORPHS);
    int64_t at = Int(HDR_OFS_MORPHS);
    const int64_t start = at;
    bool inside = count > 0 && at > 0;
    for (int i = 0; inside && i < count; i++) {
        const void *end = Inside(at, 1) ? memchr(data_ + at, 0, length_ - at) : nullptr;
        if (!end) inside = false;
        else at = static_cast<const byte *>(end) - data_ + 1;
    }
    if (!inside) {
        Com_Printf("^~^~^ Morph targets data is corrupted for '%s'\n", path_);
        return;
    }
    plan->morphs = true;
    plan->numMorphs = count;
    plan->morphsAt = start;
    plan->morphBytes = size_t(at - start);
}

bool SkelFile::Check(SkelPlan *plan) {
    if (!CheckHeader(plan)) return false;
    const int numSurfaces = Int(HDR_SURFACES);
    int64_t at = Int(HDR_OFS_SURFACES);
    // Surfaces lie one after another: together they cannot hold more bytes
    // than the file, which also bounds the block a file can ask for.
    int64_t surfaceBytes = 0;
    for (int i = 0; i < numSurfaces; i++) {
        SurfacePlan surface;
        if (!CheckSurface(i, at, &surface)) return false;
        surfaceBytes += SurfaceHeaderSize() + FileBytes(surface);
        if (surfaceBytes > length_) return Corrupt("surfaces overlap at surface", i);
        plan->surfaces.push_back(surface);
        if (i + 1 < numSurfaces) at += Int(at + SURF_OFS_END);
    }
    plan->numBones = Int(HDR_BONES);
    if (plan->numBones > SKEL_MAX_BONES) {
        Com_DPrintf("%s: %s has more than %i bones (%i)\n", kind_.loader, path_, SKEL_MAX_BONES, plan->numBones);
        return false;
    }
    if (plan->numBones < 0) return Corrupt("negative bone count");
    if (!(version_ > 4 ? CheckSkdBones(plan) : CheckSkbBones(plan))) return false;
    CheckBoxes(plan);
    CheckMorphs(plan);
    return true;
}

/* ------------------------------------------------------ the copy pass */

static size_t BlockSize(const SkelPlan &plan) {
    size_t size = Align8(sizeof(skelModelHeader_t));
    for (const SurfacePlan &s : plan.surfaces) {
        size += Align8(sizeof(skelSurface_t)) + Align8(6 * size_t(s.numTriangles)) + Align8(s.vertBytes) +
                Align8(2 * size_t(s.numVerts));
        if (plan.version >= 4) size += Align8(2 * size_t(s.numVerts));
    }
    size += Align8(sizeof(SkelBoneDef) * plan.numBones);
    if (plan.boxes) size += Align8(4 * size_t(plan.numBoxes));
    if (plan.morphs) size += Align8(plan.morphBytes);
    return size;
}

// Lays the checked file out in the block.
static void TIKI_ConvertSkel(const SkelPlan &plan, const byte *data, int slot, bool skd) {
    const size_t size = BlockSize(plan);
    byte *block = static_cast<byte *>(TIKI_Alloc(size));
    memset(block, 0, size);
    byte *cursor = block;
    auto take = [&cursor](size_t n) {
        byte *at = cursor;
        cursor += Align8(n);
        return at;
    };

    skelModelHeader_t *model = reinterpret_cast<skelModelHeader_t *>(take(sizeof(skelModelHeader_t)));
    model->version = plan.version;
    memcpy(model->name, data + HDR_NAME, sizeof(model->name));
    model->name[sizeof(model->name) - 1] = '\0';
    model->numSurfaces = (int32_t)plan.surfaces.size();
    model->numBones = plan.numBones;
    if (plan.version >= 4) memcpy(model->lodIndex, data + HDR_LOD, sizeof(model->lodIndex));

    skelSurface_t **link = &model->pSurfaces;
    for (const SurfacePlan &s : plan.surfaces) {
        skelSurface_t *out = reinterpret_cast<skelSurface_t *>(take(sizeof(skelSurface_t)));
        *link = out;
        link = &out->pNext;
        out->ident = LittleLongAt(data + s.start + SURF_IDENT);
        memcpy(out->name, data + s.start + SURF_NAME, 64);
        out->name[63] = '\0';
        out->numTriangles = s.numTriangles;
        out->numVerts = s.numVerts;
        out->pTriangles = reinterpret_cast<uint16_t *>(take(6 * size_t(s.numTriangles)));
        for (int i = 0; i < 3 * s.numTriangles; i++) out->pTriangles[i] = (uint16_t)LittleLongAt(data + s.triangles + 4 * i);

        out->pVerts = take(s.vertBytes);
        const byte *in = data + s.verts;
        byte *to = out->pVerts;
        for (int i = 0; i < s.numVerts; i++) {
            const int weights = LittleLongAt(in + 20);
            if (skd) {
                const int bytes = TIKI_VertexSize(in);
                memcpy(to, in, bytes);
                in += bytes;
                to += bytes;
            } else {
                // The older vertex has no morph count: it gains one of 0.
                memcpy(to, in, 24);
                memset(to + 24, 0, 4);
                memcpy(to + 28, in + 24, 20 * size_t(weights));
                in += 24 + 20 * weights;
                to += 28 + 20 * weights;
            }
        }

        out->pCollapse = reinterpret_cast<int16_t *>(take(2 * size_t(s.numVerts)));
        for (int i = 0; i < s.numVerts; i++) out->pCollapse[i] = (int16_t)LittleLongAt(data + s.collapse + 4 * i);
        if (plan.version >= 4) {
            out->pCollapseIndex = reinterpret_cast<int16_t *>(take(2 * size_t(s.numVerts)));
            for (int i = 0; i < s.numVerts; i++)
                out->pCollapseIndex[i] = (int16_t)LittleLongAt(data + s.collapseIndex + 4 * i);
        }
    }

    model->pBones = reinterpret_cast<SkelBoneDef *>(take(sizeof(SkelBoneDef) * plan.numBones));
    for (int i = 0; i < plan.numBones; i++) {
        if (plan.version > 4) {
            TIKI_SkdBoneDef(data + plan.bones[i], &model->pBones[i]);
            continue;
        }
        char name[SKB_BONE_NAME], parentName[SKB_BONE_NAME] = "worldbone";
        const byte *bone = data + plan.bones[i];
        memcpy(name, bone + 8, SKB_BONE_NAME);
        name[SKB_BONE_NAME - 1] = '\0';
        const int parent = LittleShortAt(bone);
        if (parent >= 0) {
            memcpy(parentName, data + plan.bones[parent] + 8, SKB_BONE_NAME);
            parentName[SKB_BONE_NAME - 1] = '\0';
        }
        TIKI_SkbBoneDef(name, parentName, &model->pBones[i]);
    }

    if (plan.boxes) {
        model->numBoxes = plan.numBoxes;
        model->pBoxes = take(4 * size_t(plan.numBoxes));
        memcpy(model->pBoxes, data + plan.boxesAt, 4 * size_t(plan.numBoxes));
    }
    if (plan.morphs) {
        model->numMorphTargets = plan.numMorphs;
        model->pMorphTargets = reinterpret_cast<char *>(take(plan.morphBytes));
        memcpy(model->pMorphTargets, data + plan.morphsAt, plan.morphBytes);
    }

    skelCache.slots[slot].model = model;
    skelCache.slots[slot].size = size;
}

/* -------------------------------------------------------------- loaders */

static int LoadSkel(const char *path, int slot, const SkelKind &kind) {
    FileBuffer file;
    const int length = FS_ReadFileEx(path, file.receive(), qtrue);
    if (length < 0 || !file.get()) {
        Com_DPrintf("Tiki:LoadAnim Couldn't load %s\n", path);
        return 0;
    }
    SkelCacheSlot &s = skelCache.slots[slot];
    SkelCache_SetName(&s, path);
    s.model = nullptr;
    s.size = 0;

    SkelFile reader(path, file.bytes(), length, kind);
    SkelPlan plan;
    if (!reader.Check(&plan)) return 0;
    const bool skd = &kind == &skdKind;
    TIKI_ConvertSkel(plan, file.bytes(), slot, skd);
    skelCache.numLoaded++;
    if (skd) {
        TIKI_LoadLOD(slot);
        TIKI_SortCollapseTriangles(s.model);
    }
    return 1;
}

int TIKI_LoadSKD(const char *path, int slot) { return LoadSkel(path, slot, skdKind); }
int TIKI_LoadSKB(const char *path, int slot) { return LoadSkel(path, slot, skbKind); }

/* ------------------------------------------------------------- the cache */

int SkelCache_FindName(const char *path) {
    for (int i = 0; i < skelCache.highest; i++) {
        const SkelCacheSlot &s = skelCache.slots[i];
        if (s.model && s.name && !strcmp(s.name, path)) return i;
    }
    return -1;
}

int SkelCache_FindFree(void) {
    for (int i = 0; i < SKEL_CACHE_SLOTS; i++) {
        if (!skelCache.slots[i].model) return i;
    }
    return -1;
}

int SkelCache_IndexOfData(const skelModelHeader_t *model) {
    for (int i = 0; model && i < skelCache.highest; i++) {
        if (skelCache.slots[i].model == model) return i;
    }
    return -1;
}

int SkelCache_NumLoaded(void) { return skelCache.numLoaded; }
int SkelCache_HighestSlot(void) { return skelCache.highest; }

size_t SkelCache_DataSize(int slot) {
    return slot >= 0 && slot < SKEL_CACHE_SLOTS ? skelCache.slots[slot].size : 0;
}

// The text after the first '.', at most 8 characters.
static std::string TIKI_FileExtension(const char *path) {
    const char *dot = strchr(path, '.');
    return dot ? std::string(dot + 1).substr(0, 8) : std::string();
}

static int SkelCache_Register(const char *path, struct dtiki_s *) {
    const int found = SkelCache_FindName(path);
    if (found >= 0) return found;
    const int slot = SkelCache_FindFree();
    if (slot < 0) {
        Com_DPrintf("TIKI_RegisterSkel: No free spots open in skel cache for %s\n", path);
        return -1;
    }
    if (slot >= skelCache.highest) skelCache.highest = slot + 1;
    const std::string extension = TIKI_FileExtension(path);
    int loaded = 0;
    if (extension == "skb") loaded = TIKI_LoadSKB(path, slot);
    else if (extension == "skd") loaded = TIKI_LoadSKD(path, slot);
    if (!loaded) return -1;
    std::string tick(1, 'l');
    tick.append(path);
    Com_LoadResource(tick.c_str());
    return slot;
}

static skelModelHeader_t *SkelCache_Get(int slot) {
    if (slot < 0 || slot >= SKEL_CACHE_SLOTS) return nullptr;
    return skelCache.slots[slot].model;
}

static const skelSource_t skelCacheSource = {SkelCache_Register, SkelCache_Get};
static const skelSource_t *skelSource = &skelCacheSource;

void TIKI_SetSkelSource(const skelSource_t *source) { skelSource = source ? source : &skelCacheSource; }
const skelSource_t *TIKI_SkelCacheSource(void) { return &skelCacheSource; }

int TIKI_RegisterSkel(const char *path, struct dtiki_s *tiki) { return skelSource->Register(path, tiki); }
skelModelHeader_t *TIKI_GetSkel(int slot) { return skelSource->Get(slot); }

void TIKI_FreeSkelData(int slot) {
    SkelCacheSlot &s = skelCache.slots[slot];
    if (s.model) {
        for (skelSurface_t *surface = s.model->pSurfaces; surface; surface = surface->pNext) {
            if (surface->pStaticXyz) TIKI_Free(surface->pStaticXyz);
        }
        if (s.model->pLOD) TIKI_Free(s.model->pLOD);
        TIKI_Free(s.model);
    }
    SkelCache_SetName(&s, nullptr);
    s.model = nullptr;
    s.size = 0;
}

void TIKI_FreeSkel(int slot) {
    if (slot < 0 || slot >= skelCache.highest) {
        Com_DPrintf("TIKI_FreeSkel: handle %d out of range\n", slot);
        return;
    }
    if (!skelCache.slots[slot].model) {
        Com_DPrintf("TIKI_FreeSkel: NULL pointer for %s\n", skelCache.slots[slot].name ? skelCache.slots[slot].name : "");
        return;
    }
    TIKI_FreeSkelData(slot);
    skelCache.numLoaded--;
}

void SkelCache_FreeAll(void) {
    for (int i = 0; i < skelCache.highest; i++) {
        if (skelCache.slots[i].model) skelCache.numLoaded--;
        TIKI_FreeSkelData(i);
    }
    skelCache.highest = 0;
}

/* ------------------------------------------------------ level of detail */

// The ordering walks every active triangle at every level, which is
// quadratic; this gives the same order while touching only what changes.
// Once a triangle's mapped vertices meet it stays broken, so each one falls
// at a single level, and the walk at a level is replayed from the positions
// of the triangles falling there alone: each takes in the last active one,
// which is tested next.
namespace {

struct CollapseWalk {
    const skelSurface_t *s = nullptr;
    // All arrays in one block kept between surfaces: the triangle at each
    // position and back, the level each triangle falls at (0 for none yet),
    // the positions falling at a level; for a walk that looks for the
    // falling triangles itself, also the level each triangle was last a
    // candidate at, the candidates and each vertex's chain of corners (3 per
    // triangle) still active.
    std::vector<int> pool;
    int *order, *where, *fallsAt, *at, *seen, *candidates, *firstCorner, *nextCorner;
    int numCandidates = 0, numFallen = 0, active = 0;

    // Set up for a surface, with the corner chains when `chains` is set.
    void Start(const skelSurface_t *surface, bool chains) {
        s = surface;
        const int numVerts = s->numVerts, numTris = s->numTriangles;
        active = numTris;
        numCandidates = numFallen = 0;
        pool.resize((chains ? 9 : 4) * (size_t)numTris + (chains ? (size_t)numVerts : 0));
        int *p = pool.data();
        auto take = [&p](size_t n) {
            int *q = p;
            p += n;
            return q;
        };
        order = take(numTris);
        where = take(numTris);
        fallsAt = take(numTris);
        at = take(numTris);
        std::iota(order, order + numTris, 0);
        std::iota(where, where + numTris, 0);
        if (!chains) return;
        seen = take(numTris);
        candidates = take(numTris);
        firstCorner = take(numVerts);
        nextCorner = take(3 * (size_t)numTris);
        std::fill(fallsAt, fallsAt + numTris, 0);
        std::fill(seen, seen + numTris, -1);
        std::fill(firstCorner, firstCorner + numVerts, -1);
        const uint16_t *tris = s->pTriangles;
        for (int c = 0; c < 3 * numTris; c++) {
            nextCorner[c] = firstCorner[tris[c]];
            firstCorner[tris[c]] = c;
        }
    }
    // The active triangles of vertex v become candidates at level n; the
    // fallen ones (each with the level it fell at) leave its chain, as they
    // never come back.
    void Touch(int v, int n) {
        int *link = &firstCorner[v];
        int count = numCandidates;
        for (int c = *link; c >= 0; c = *link) {
            const int id = c / 3;
            if (fallsAt[id]) {
                *link = nextCorner[c];
                continue;
            }
            link = &nextCorner[c];
            if (seen[id] != n) {
                seen[id] = n;
                candidates[count++] = id;
            }
        }
        numCandidates = count;
    }
    void TouchAll() {
        std::copy(order, order + active, candidates);
        numCandidates = active;
    }
    // Tests the candidates with the mapping of level n and replays the walk.
    template <typename Broken> void Walk(int n, Broken broken) {
        const uint16_t *const tris = s->pTriangles;
        for (int c = 0; c < numCandidates; c++) {
            const int id = candidates[c];
            if (broken(&tris[3 * (size_t)id])) {
                fallsAt[id] = n;
                at[numFallen++] = where[id];
            }
        }
        numCandidates = 0;
        Replay(n);
    }
    // The walk of level n replayed from the positions of the falling
    // triangles, `numFallen` of them in `at`.
    inline void Replay(int n) {
        const int fallen = numFallen;
        numFallen = 0;
        if (!fallen) return;
        // In locals, as the stores below could otherwise change them.
        int *const ord = order, *const wh = where, *const pos = at;
        const int *const level = fallsAt;
        int live = active;
        // The triangle at position t swapped with the last active one, which
        // leaves the active range; true when another triangle came to t.
        // Where a fallen triangle stands is never asked again.
        const auto drop = [&](int t) {
            const int last = --live;
            const int leaving = ord[t], staying = ord[last];
            ord[t] = staying;
            ord[last] = leaving;
            wh[staying] = t;
            return last != t;
        };
        if (fallen == 1) {
            // The one taken in from the end cannot fall too.
            drop(pos[0]);
            active = live;
            return;
        }
        // Few fall at most levels (two, as an edge collapses): an insertion
        // sort beats a general one there.
        if (fallen == 2) {
            const int p = pos[0], q = pos[1];
            pos[0] = std::min(p, q);
            pos[1] = std::max(p, q);
        } else if (fallen > 16) {
            std::sort(pos, pos + fallen);
        } else {
            for (int k = 1; k < fallen; k++)
                for (int q = k; q > 0 && pos[q - 1] > pos[q]; q--) std::swap(pos[q - 1], pos[q]);
        }
        int i = 0, j = fallen;
        while (i < j) {
            const int moved = ord[live - 1];
            if (drop(pos[i]) && level[moved] == n)
                j--;  // the one taken in falls too: test the same place again
            else
                i++;
        }
        active = live;
    }
    void Store(skelSurface_t *out) {
        static std::vector<uint16_t> stored;
        const int numTris = s->numTriangles;
        stored.assign(s->pTriangles, s->pTriangles + 3 * (size_t)numTris);
        uint16_t *to = out->pTriangles;
        for (int t = 0; t < numTris; t++, to += 3) memcpy(to, &stored[3 * (size_t)order[t]], 6);
    }
};

// One walker for every surface, so loads reuse its storage.
CollapseWalk &Walker(const skelSurface_t *s, bool chains) {
    static CollapseWalk walk;
    walk.Start(s, chains);
    return walk;
}

// Any collapse map: the mapping worked out as the rule does, each vertex
// whose mapped value changed touching its triangles; only those can fall,
// as every active triangle is whole after a level's walk.
void SortCollapseAnyMap(skelSurface_t *s) {
    const int numVerts = s->numVerts;
    std::vector<int> m(numVerts);
    for (int v = 0; v < numVerts; v++) m[v] = v;
    CollapseWalk &walk = Walker(s, true);
    bool first = true;
    for (int n = numVerts - 1; n > 1; n--) {
        while (n > 1 && s->pCollapseIndex[n] == s->pCollapseIndex[n - 1]) n--;
        for (int v = n; v < numVerts; v++) {
            const int to = m[s->pCollapse[v]];
            if (to == m[v]) continue;
            m[v] = to;
            if (!first) walk.Touch(v, n);
        }
        if (first) walk.TouchAll();  // the first walk also drops triangles broken as stored
        first = false;
        walk.Walk(n, [&](const uint16_t *tri) {
            const int a = m[tri[0]], b = m[tri[1]], c = m[tri[2]];
            return a == b || b == c || a == c;
        });
    }
    walk.Store(s);
}

// Every vertex collapsing to an earlier one, as tools write them: the
// collapses form a tree under vertex 0 whose parents are below their
// children, and at level n each vertex maps to its nearest ancestor (or
// itself) below n. Two vertices then map alike from the level of the lower
// of the two children of their common ancestor on the way to them, down;
// with each vertex's children laid out highest first after it, that is the
// least vertex after the first of the two up to the second. A triangle's
// level is the higher of those of its two neighbouring pairs in that layout,
// found with a table of range minima, and it falls at the first level walked
// at or below it.
void SortCollapseDownwards(skelSurface_t *s) {
    const int numVerts = s->numVerts, numTris = s->numTriangles;
    const int16_t *const collapse = s->pCollapse, *const index = s->pCollapseIndex;
    static std::vector<int> pool;
    static std::vector<int16_t> minima;
    pool.resize(5 * (size_t)numVerts + (size_t)numTris);
    int *const span = pool.data(), *const place = span + numVerts, *const end = place + numVerts;
    int *const walked = end + numVerts, *const firstFalling = walked + numVerts, *const nextFalling = firstFalling + numVerts;

    // Each vertex's place in the layout: its subtree's span, the children
    // taken from the back of the parent's span in rising order.
    for (int v = 0; v < numVerts; v++) span[v] = 1;
    for (int v = numVerts - 1; v > 0; v--) span[collapse[v]] += span[v];
    // Row r of the table holds the least vertex of each run of 2^r places,
    // the rows one after another: the run starting at place p is at
    // rowStart[r] + p, the one ending there at rowEnd[r] + p. Signed 16-bit
    // entries, whose minima vectorise.
    int rowStart[16], rowEnd[16], rows = 0;
    size_t cells = 0;
    for (int width = 1; width <= numVerts; width *= 2, rows++) {
        rowStart[rows] = (int)cells;
        rowEnd[rows] = (int)cells - width + 1;
        cells += (size_t)(numVerts - width + 1);
    }
    minima.resize(cells);
    int16_t *const table = minima.data();
    place[0] = 0;
    end[0] = numVerts;
    table[0] = 0;
    for (int v = 1; v < numVerts; v++) {
        const int at = end[collapse[v]] -= span[v];
        place[v] = at;
        end[v] = at + span[v];
        table[at] = (int16_t)v;
    }
    for (int r = 1; r < rows; r++) {
        const int16_t *__restrict below = table + rowStart[r - 1];
        int16_t *__restrict row = table + rowStart[r];
        const int half = 1 << (r - 1), count = numVerts - 2 * half + 1;
        for (int i = 0; i < count; i++) row[i] = std::min(below[i], below[i + half]);
    }
    // Unsigned from here on, as every place and offset is, so indexes need
    // no sign extension.
    const auto least = [table, &rowStart, &rowEnd](unsigned from, unsigned to) {  // over from..to, from <= to
        const unsigned r = 31 ^ __builtin_clz(to - from + 1);
        return (unsigned)std::min(table[(unsigned)rowStart[r] + from], table[(unsigned)rowEnd[r] + to]);
    };

    // The first level walked at or below each level (0 for none): a level
    // is walked where the collapse index changes below it, and 1 when the
    // run of equal indexes from 2 reaches it.
    int below = index[2] == index[1] ? 1 : 0;
    walked[0] = 0;
    walked[1] = below;
    for (int n = 2; n < numVerts; n++) {
        if (index[n] != index[n - 1]) below = n;
        walked[n] = below;
    }

    // Each triangle's level, and the falling ones chained by level.
    CollapseWalk &walk = Walker(s, false);
    int *const fallsAt = walk.fallsAt;
    std::fill(firstFalling, firstFalling + numVerts, -1);
    const uint16_t *tri = s->pTriangles;
    for (int t = 0; t < numTris; t++, tri += 3) {
        const unsigned a = place[tri[0]], b = place[tri[1]], c = place[tri[2]];
        const unsigned lo = std::min(a, b), hi = std::max(a, b);
        const unsigned x = std::min(lo, c), z = std::max(hi, c), y = std::max(lo, std::min(hi, c));
        // Broken as stored: the first walk drops it.
        const unsigned meets = x == y || y == z ? numVerts - 1 : std::max(least(x + 1, y), least(y + 1, z));
        const int level = walked[meets];
        fallsAt[t] = level;
        nextFalling[t] = firstFalling[level];
        firstFalling[level] = t;
    }
    int *const at = walk.at;
    const int *const where = walk.where;
    for (int n = numVerts - 1; n > 0; n--) {
        int t = firstFalling[n];
        if (t < 0) continue;
        int k = 0;
        for (; t >= 0; t = nextFalling[t]) at[k++] = where[t];
        walk.numFallen = k;
        walk.Replay(n);
    }
    walk.Store(s);
}

}  // namespace

void TIKI_SortCollapseTriangles(skelModelHeader_t *model) {
    for (skelSurface_t *s = model->pSurfaces; s; s = s->pNext) {
        if (s->numVerts <= 2 || !s->pCollapseIndex) continue;
        int upwards = 0;  // or out of range, as a negative one reads as a large unsigned one
        for (int v = 1; v < s->numVerts; v++) upwards |= (unsigned)s->pCollapse[v] >= (unsigned)v;
        // The layout's table holds vertex numbers in signed 16 bits.
        if (!upwards && s->numVerts <= INT16_MAX)
            SortCollapseDownwards(s);
        else
            SortCollapseAnyMap(s);
    }
}

bool TIKI_CalcLodConsts(lodControl_t *lod) {
    float *r = lod->values;
    const float r0 = r[0], r1 = r[1];
    if (r0 == r1) return false;
    for (int s = 0; s < 4; s++) {
        if (r[2 + 2 * s] == r[4 + 2 * s]) return false;
    }
    const float d = r1 - r0, h = r0 / (r0 - r1);
    for (int s = 0; s < 4; s++) {
        const float xs = r[2 + 2 * s], ys = r[3 + 2 * s], xn = r[4 + 2 * s], yn = r[5 + 2 * s];
        const float k = (yn - ys) / (xn - xs);
        r[12 + 3 * s] = (h - xs) * k + ys;
        r[13 + 3 * s] = k / d;
        r[14 + 3 * s] = d * xs + r0;
    }
    return true;
}

void TIKI_DefaultLOD(const skelModelHeader_t *model, lodControl_t *lod) {
    memset(lod, 0, sizeof(*lod));
    const float v = (float)model->lodIndex[1];
    int w = model->lodIndex[3];
    for (int j = 9; j >= 3; j--) {
        if (model->lodIndex[j] <= model->lodIndex[3]) {
            w = model->lodIndex[j];
            break;
        }
    }
    const float points[10] = {0.0f, 1.0f, 0.5f, v, 0.8f, v, 0.95f, v, 1.0f, (float)w};
    lod->values[0] = 1.0f;
    lod->values[1] = 0.2f;
    memcpy(lod->values + 2, points, sizeof(points));
    TIKI_CalcLodConsts(lod);
}

bool TIKI_ReadLODFile(const char *path, lodControl_t *lod) {
    FileBuffer file;
    const int length = FS_ReadFileEx(path, file.receive(), qtrue);
    if (length < 0 || !file.get()) return false;
    if (length < SKEL_LOD_FILE_SIZE) {
        Com_DPrintf("TIKI_LoadLOD: %s is shorter than %i bytes, using the default curve\n", path, SKEL_LOD_FILE_SIZE);
        return false;
    }
    lodControl_t read;
    memcpy(read.values, file.bytes(), SKEL_LOD_FILE_SIZE);
    if (!TIKI_CalcLodConsts(&read)) {
        Com_DPrintf("TIKI_LoadLOD: %s has a curve with two equal points, using the default curve\n", path);
        return false;
    }
    *lod = read;
    return true;
}

void TIKI_LoadLOD(int slot) {
    skelModelHeader_t *model = skelCache.slots[slot].model;
    bool varies = false;
    for (skelSurface_t *s = model->pSurfaces; s && !varies; s = s->pNext) {
        varies = s->pCollapseIndex && s->numVerts > 0 && s->pCollapseIndex[0] != s->pCollapseIndex[s->numVerts - 1];
    }
    if (!varies) return;
    lodControl_t *lod = static_cast<lodControl_t *>(TIKI_Alloc(sizeof(lodControl_t)));
    const char *skd = strstr(model->name, "skd");
    bool read = false;
    if (skd) {
        const std::string lodPath = std::string(model->name, skd - model->name) + "lod";
        read = TIKI_ReadLODFile(lodPath.c_str(), lod);
    }
    if (!read) TIKI_DefaultLOD(model, lod);
    model->pLOD = lod;
}

void SaveLODFile(const char *path, const lodControl_t *lod) {
    const fileHandle_t f = FS_FOpenFileWrite(path);
    if (!f) {
        Com_DPrintf("SaveLODFile: Failed to open file %s\n", path);
        return;
    }
    FS_Write(lod->values, SKEL_LOD_FILE_SIZE, f);
    FS_FCloseFile(f);
}
