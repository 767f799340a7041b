// mapgen: writing version-19 map files and building consistent ones from
// brushes and regions. See mapgen.h for the coordinates of the ready maps.
#include "mapgen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace mapgen {

/* ------------------------------------------------------ writing records */

namespace {

// Collects brushes, regions, surfaces and terrain in a MapBuilder, turns them into a Bsp and that
// into file bytes. Build groups the parts by model, writes brush sides and planes, and has
// TreeBuilder cut the world box into leaves that list what touches them. Serialize joins the
// lumps, made by LumpBytes through a Writer, behind a header of offsets and lengths. Records refer
// to each other by position in the Bsp's vectors, so the order of filling matters. The ready maps
// use this path, and MakeBroken alters a built map before writing it.
class Writer {
public:
    void i32(int32_t v) { raw(&v, 4); }
    void i16(int16_t v) { raw(&v, 2); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u8(uint8_t v) { raw(&v, 1); }
    void f32(float v) { raw(&v, 4); }
    void vec(const Vec3 &v) {
        for (float f : v) f32(f);
    }
    void text(const std::string &s, size_t size) {  // zero-padded, cut to size - 1
        std::string t = s.substr(0, size - 1);
        t.resize(size, '\0');
        out += t;
    }
    void zeros(size_t n) { out.append(n, '\0'); }
    void raw(const void *p, size_t n) { out.append((const char *)p, n); }
    std::string out;
};

}  // namespace

// Gives the lump's bytes from the typed vectors, without alignment padding and without looking at
// rawLumps, which Serialize applies. That lets MakeBroken take the normal bytes, append to them
// and store the result as an override. Lumps with no case here come out empty. The field order in
// each case is the file's record layout, so moving a line changes the format.
std::string Bsp::LumpBytes(int lump) const {
    Writer w;
    switch (lump) {
    case LUMP_SHADERS:
        for (const Shader &s : shaders) {
            w.text(s.name, 64);
            w.i32(s.surfaceFlags);
            w.i32(s.contentFlags);
            w.i32(s.subdivisions);
            w.text(s.fenceImage, 64);
        }
        break;
    case LUMP_PLANES:
        for (const Plane &p : planes) {
            w.vec(p.normal);
            w.f32(p.dist);
        }
        break;
    case LUMP_SURFACES:
        for (const Surface &s : surfaces) {
            for (int32_t v : {s.shaderNum, s.fogNum, s.surfaceType, s.firstVert, s.numVerts,
                              s.firstIndex, s.numIndexes, s.lightmapNum, s.lightmapX, s.lightmapY,
                              s.lightmapWidth, s.lightmapHeight})
                w.i32(v);
            w.vec(s.lightmapOrigin);
            for (const Vec3 &v : s.lightmapVecs) w.vec(v);
            w.i32(s.patchWidth);
            w.i32(s.patchHeight);
            w.i32(s.extra);
        }
        break;
    case LUMP_DRAWVERTS:
        for (const DrawVert &v : drawVerts) {
            w.vec(v.xyz);
            w.f32(v.st[0]);
            w.f32(v.st[1]);
            w.f32(v.lightmap[0]);
            w.f32(v.lightmap[1]);
            w.vec(v.normal);
            w.raw(v.color, 4);
        }
        break;
    case LUMP_DRAWINDEXES:
        for (int32_t i : drawIndexes) w.i32(i);
        break;
    case LUMP_LEAFBRUSHES:
        for (int32_t i : leafBrushes) w.i32(i);
        break;
    case LUMP_LEAFSURFACES:
        for (int32_t i : leafSurfaces) w.i32(i);
        break;
    case LUMP_LEAFS:
        for (const Leaf &l : leafs) {
            w.i32(l.cluster);
            w.i32(l.area);
            for (int v : l.mins) w.i32(v);
            for (int v : l.maxs) w.i32(v);
            for (int32_t v : {l.firstLeafSurface, l.numLeafSurfaces, l.firstLeafBrush,
                              l.numLeafBrushes, l.firstTerrainPatch, l.numTerrainPatches,
                              l.pad[0], l.pad[1]})
                w.i32(v);
        }
        break;
    case LUMP_NODES:
        for (const Node &n : nodes) {
            w.i32(n.planeNum);
            w.i32(n.children[0]);
            w.i32(n.children[1]);
            for (int v : n.mins) w.i32(v);
            for (int v : n.maxs) w.i32(v);
        }
        break;
    case LUMP_SIDEEQUATIONS:
        for (const SideEquation &e : sideEquations) {
            for (float f : e.sEq) w.f32(f);
            for (float f : e.tEq) w.f32(f);
        }
        break;
    case LUMP_BRUSHSIDES:
        for (const BrushSide &s : brushSides) {
            w.i32(s.planeNum);
            w.i32(s.shaderNum);
            w.i32(s.equationNum);
        }
        break;
    case LUMP_BRUSHES:
        for (const Brush &b : brushes) {
            w.i32(b.firstSide);
            w.i32(b.numSides);
            w.i32(b.shaderNum);
        }
        break;
    case LUMP_MODELS:
        for (const Model &m : models) {
            w.vec(m.mins);
            w.vec(m.maxs);
            w.i32(m.firstSurface);
            w.i32(m.numSurfaces);
            w.i32(m.firstBrush);
            w.i32(m.numBrushes);
        }
        break;
    case LUMP_ENTITIES:
        // An empty string gives a lump of length 0; otherwise the closing zero byte is part of the
        // length.
        if (!entities.empty()) {
            w.out = entities;
            w.out.push_back('\0');
        }
        break;
    case LUMP_VISIBILITY:
        // Without visibility the lump stays empty, header included. The rows are written as they
        // stand, so numClusters and clusterBytes are not checked against their size.
        if (hasVisibility) {
            w.i32(numClusters);
            w.i32(clusterBytes);
            w.raw(visRows.data(), visRows.size());
        }
        break;
    case LUMP_TERRAIN:
        for (const TerrainPatch &t : terrain) {
            w.u8(t.flags);
            w.u8(t.lmapScale);
            w.u8(t.lmapS);
            w.u8(t.lmapT);
            w.raw(t.texCoords, sizeof(t.texCoords));
            w.raw(&t.x, 1);
            w.raw(&t.y, 1);
            w.i16(t.baseZ);
            w.u16(t.shader);
            w.u16(t.lightmapNum);
            for (int16_t n : t.neighbours) w.i16(n);
            for (uint16_t v : t.tree) w.u16(v);
            // 81 height bytes and 3 zeros make 84, which keeps the record a multiple of four bytes
            // long.
            w.raw(t.heights, 81);
            w.zeros(3);
        }
        break;
    case LUMP_TERRAININDEXES:
        for (int16_t i : terrainIndexes) w.i16(i);
        break;
    default:
        break;
    }
    return w.out;
}

// Lays the lumps out in number order and then writes the header in front, since the offsets are
// known just after the body is made. An entry in rawLumps replaces the typed data of its lump
// completely.
std::string Bsp::Serialize() const {
    int32_t fileofs[HEADER_LUMPS], filelen[HEADER_LUMPS];
    std::string body;
    for (int i = 0; i < HEADER_LUMPS; i++) {
        auto raw = rawLumps.find(i);
        const std::string bytes = raw != rawLumps.end() ? raw->second : LumpBytes(i);
        while (body.size() % 4) body.push_back('\0');
        // The start is rounded up to four bytes but the length stays exact: after a first lump of
        // 5 bytes, three zeros follow and the second starts at kHeaderSize + 8. The padding
        // belongs to neither lump.
        fileofs[i] = (int32_t)(kHeaderSize + body.size());
        filelen[i] = (int32_t)bytes.size();
        body += bytes;
    }
    // Forced entries change the header's numbers alone; the body keeps the real bytes. They come
    // last so that they win over the computed offsets. The key must be below HEADER_LUMPS, as it
    // indexes both arrays.
    for (const auto &[lump, entry] : forcedLumps) {
        fileofs[lump] = entry.first;
        filelen[lump] = entry.second;
    }
    Writer w;
    w.raw(ident, 4);
    w.i32(version);
    w.i32(checksum);
    for (int i = 0; i < HEADER_LUMPS; i++) {
        w.i32(fileofs[i]);
        w.i32(filelen[i]);
    }
    return w.out + body;
}

/* ----------------------------- building a tree from brushes and regions */

namespace {

struct Box {
    Vec3 mins, maxs;
};

// Counts a shared face as touching. A brush ending at x = 256 is therefore listed in the boxes on
// both sides of a split at 256.
bool Touches(const Box &a, const Vec3 &mins, const Vec3 &maxs) {
    for (int i = 0; i < 3; i++) {
        if (mins[i] > a.maxs[i] || maxs[i] < a.mins[i]) return false;
    }
    return true;
}

// The strict form of Touches: boxes that merely share a face do not overlap. A region beside the
// box thus gives RegionSplit no reason to cut it.
bool OverlapsInside(const Box &a, const Vec3 &mins, const Vec3 &maxs) {
    for (int i = 0; i < 3; i++) {
        if (mins[i] >= a.maxs[i] || maxs[i] <= a.mins[i]) return false;
    }
    return true;
}

// Splits a box recursively and appends nodes, planes, leaves and leaf lists to bsp. It holds
// references, so the vectors passed in must outlive it and keep their order: the int lists handed
// down are indexes into brushes, surfaceBounds and terrainBounds. planeIndex must match
// bsp.planes, or known planes would be added twice.
struct TreeBuilder {
    const std::vector<BrushDef> &brushes;
    const std::vector<Region> &regions;
    const std::vector<Box> &surfaceBounds;  // world patch surfaces, by surface number
    const std::vector<Box> &terrainBounds;
    const std::vector<Shader> &shaders;
    int leafSize;
    Bsp &bsp;
    std::map<std::tuple<float, float, float, float>, int> planeIndex;

    // Reuses a plane when normal and distance compare equal exactly, with no tolerance. Distances
    // 0 and -0 compare equal and share one plane, while opposite normals stay two planes.
    int FindPlane(const Vec3 &normal, float dist) {
        auto key = std::make_tuple(normal[0], normal[1], normal[2], dist);
        auto it = planeIndex.find(key);
        if (it != planeIndex.end()) return it->second;
        const int n = (int)bsp.planes.size();
        bsp.planes.push_back({normal, dist});
        planeIndex[key] = n;
        return n;
    }

    // A region face strictly inside the box, so no leaf straddles a region.
    bool RegionSplit(const Box &b, int *axis, float *dist) {
        for (const Region &r : regions) {
            if (!OverlapsInside(b, r.mins, r.maxs)) continue;
            for (int a = 0; a < 3; a++) {
                for (float c : {r.mins[a], r.maxs[a]}) {
                    // The strict test leaves both halves with some thickness. A face used for a
                    // cut becomes a border of both halves and cannot be picked again there, so the
                    // region splits come to an end.
                    if (c > b.mins[a] && c < b.maxs[a]) {
                        *axis = a;
                        *dist = c;
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // The median of the brushes along the box's longest axis that has room,
    // placed in the gap between neighbours when there is one.
    bool BrushSplit(const Box &b, const std::vector<int> &list, int *axis, float *dist) {
        // Longest axis first; a shorter one is tried when the cut found on the longer falls
        // outside the box.
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int x, int y) {
            return b.maxs[x] - b.mins[x] > b.maxs[y] - b.mins[y];
        });
        for (int a : order) {
            std::vector<int> sorted = list;
            std::sort(sorted.begin(), sorted.end(), [&](int x, int y) {
                return brushes[x].mins[a] + brushes[x].maxs[a] < brushes[y].mins[a] + brushes[y].maxs[a];
            });
            // Needs at least two brushes, because sorted[m - 1] is read. Build calls this with
            // more than leafSize of them, so a leafSize of 1 or more is enough.
            const size_t m = sorted.size() / 2;
            const BrushDef &lo = brushes[sorted[m - 1]], &hi = brushes[sorted[m]];
            // With a gap the cut goes to its middle and crosses neither brush: one ending at 16
            // and one starting at 64 give 40. Without a gap it goes through the centre of the
            // upper brush, which then lands in both halves.
            float c = lo.maxs[a] < hi.mins[a] ? (lo.maxs[a] + hi.mins[a]) * 0.5f
                                              : (hi.mins[a] + hi.maxs[a]) * 0.5f;
            // Brushes may reach past the box, so a median taken from their full extents can lie
            // outside it.
            if (c > b.mins[a] && c < b.maxs[a]) {
                *axis = a;
                *dist = c;
                return true;
            }
        }
        return false;
    }

    // Keeps the order of the list. An item touching both halves is kept in both, so one surface or
    // terrain patch can be listed by several leaves.
    static std::vector<int> Filter(const std::vector<int> &list, const std::vector<Box> &bounds,
                                   const Box &b) {
        std::vector<int> out;
        for (int i : list) {
            if (Touches(b, bounds[i].mins, bounds[i].maxs)) out.push_back(i);
        }
        return out;
    }

    // Does for brushes what Filter does for surfaces and terrain, reading the bounds from the
    // brush definitions themselves.
    std::vector<int> FilterBrushes(const std::vector<int> &list, const Box &b) {
        std::vector<int> out;
        for (int i : list) {
            if (Touches(b, brushes[i].mins, brushes[i].maxs)) out.push_back(i);
        }
        return out;
    }

    // Appends the leaf and its three lists to bsp. The lists go in whole, so each is one unbroken
    // range described by a start and a count, and an empty list gives count 0.
    int MakeLeaf(const Box &b, const std::vector<int> &list, const std::vector<int> &surfs,
                 const std::vector<int> &ters) {
        Leaf leaf;
        // Rounding outward keeps the whole box inside the integer bounds: -0.5 becomes -1 and 0.5
        // becomes 1.
        for (int i = 0; i < 3; i++) {
            leaf.mins[i] = (int)std::floor(b.mins[i]);
            leaf.maxs[i] = (int)std::ceil(b.maxs[i]);
        }
        bool solid = false;
        for (int i : list) {
            const BrushDef &d = brushes[i];
            if (!(shaders[d.shader].contentFlags & kContentsSolid)) continue;
            bool inside = true;
            // One solid brush must cover the whole box. A leaf filled by two brushes together does
            // not count as solid, nor does one filled with water, which is not solid contents.
            // Extra planes are ignored here, since just the brush's box is compared.
            for (int a = 0; a < 3; a++) inside &= d.mins[a] <= b.mins[a] && d.maxs[a] >= b.maxs[a];
            if (inside) solid = true;
        }
        // A solid leaf keeps the cluster and area that Leaf starts with. The others are placed by
        // their centre, which is enough because RegionSplit has left no region border inside the
        // box. Where regions overlap, the one added first wins; outside all of them the starting
        // values stay.
        if (!solid) {
            Vec3 c;
            for (int a = 0; a < 3; a++) c[a] = (b.mins[a] + b.maxs[a]) * 0.5f;
            for (const Region &r : regions) {
                bool in = true;
                for (int a = 0; a < 3; a++) in &= c[a] >= r.mins[a] && c[a] <= r.maxs[a];
                if (in) {
                    leaf.cluster = r.cluster;
                    leaf.area = r.area;
                    break;
                }
            }
        }
        leaf.firstLeafBrush = (int)bsp.leafBrushes.size();
        leaf.numLeafBrushes = (int)list.size();
        bsp.leafBrushes.insert(bsp.leafBrushes.end(), list.begin(), list.end());
        leaf.firstLeafSurface = (int)bsp.leafSurfaces.size();
        leaf.numLeafSurfaces = (int)surfs.size();
        bsp.leafSurfaces.insert(bsp.leafSurfaces.end(), surfs.begin(), surfs.end());
        leaf.firstTerrainPatch = (int)bsp.terrainIndexes.size();
        leaf.numTerrainPatches = (int)ters.size();
        // Terrain numbers are stored in 16 bits, so they must stay below 32768.
        for (int t : ters) bsp.terrainIndexes.push_back((int16_t)t);
        bsp.leafs.push_back(leaf);
        // Leaf 0 is coded -1 and leaf 2 is coded -3. The codes are below zero, so they cannot be
        // confused with node numbers.
        return -1 - (int)(bsp.leafs.size() - 1);
    }

    // Returns a child code: a node number, or -1 - leaf number.
    int Build(const Box &b, const std::vector<int> &list, const std::vector<int> &surfs,
              const std::vector<int> &ters, int depth) {
        int axis = 0;
        float dist = 0;
        // Region faces come first and ignore leafSize and depth, because MakeLeaf relies on them.
        // Brush cuts are an optional refinement, limited by both.
        bool split = RegionSplit(b, &axis, &dist);
        Box front = b, back = b;
        std::vector<int> frontList, backList;
        if (!split && (int)list.size() > leafSize && depth < 48 &&
            BrushSplit(b, list, &axis, &dist)) {
            front.mins[axis] = dist;
            back.maxs[axis] = dist;
            frontList = FilterBrushes(list, front);
            backList = FilterBrushes(list, back);
            // A cut is worth keeping if at least one half loses a brush. If both kept the full
            // list, for example when the brushes all cross the cut, more cuts would add nodes
            // without shortening the lists.
            split = frontList.size() < list.size() || backList.size() < list.size();
        }
        if (!split) return MakeLeaf(b, list, surfs, ters);

        // The boxes are set again because a region split arrives here without having touched them.
        front = b;
        back = b;
        front.mins[axis] = dist;
        back.maxs[axis] = dist;
        const int n = (int)bsp.nodes.size();
        // The node takes its number before its children are built, so the first call gets node 0,
        // the root, and parents come before their children in the vector.
        bsp.nodes.emplace_back();
        Vec3 normal{0, 0, 0};
        normal[axis] = 1;
        // The normal points along the positive axis, so child 0 is the half above dist and child 1
        // the half below it.
        bsp.nodes[n].planeNum = FindPlane(normal, dist);
        for (int i = 0; i < 3; i++) {
            bsp.nodes[n].mins[i] = (int)std::floor(b.mins[i]);
            bsp.nodes[n].maxs[i] = (int)std::ceil(b.maxs[i]);
        }
        const int c0 = Build(front, FilterBrushes(list, front), Filter(surfs, surfaceBounds, front),
                             Filter(ters, terrainBounds, front), depth + 1);
        const int c1 = Build(back, FilterBrushes(list, back), Filter(surfs, surfaceBounds, back),
                             Filter(ters, terrainBounds, back), depth + 1);
        // The children are stored by index after both calls, as the recursion appends to bsp.nodes
        // and a reference kept across it could dangle.
        bsp.nodes[n].children[0] = c0;
        bsp.nodes[n].children[1] = c1;
        return n;
    }
};

// Starting from a box with mins above maxs, the first call takes over the given bounds. Passing
// such an inverted box as the argument changes nothing.
void Extend(Box *b, const Vec3 &mins, const Vec3 &maxs) {
    for (int i = 0; i < 3; i++) {
        b->mins[i] = std::min(b->mins[i], mins[i]);
        b->maxs[i] = std::max(b->maxs[i], maxs[i]);
    }
}

// The 32-bit FNV-1a hash; the unsigned multiplication wraps on purpose. Bytes are taken as
// unsigned, so the result does not depend on the sign of char.
uint32_t Fnv(const std::string &s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

// Numbers run from 0 in the order of the calls, and a repeated name gets a second entry. Contents
// come before surface flags in the arguments but after them in the record, so keep the swap in
// mind when editing either.
int MapBuilder::AddShader(const std::string &name, int32_t contents, int32_t surfaceFlags,
                          int32_t subdivisions, const std::string &fenceImage) {
    shaders_.push_back({name, surfaceFlags, contents, subdivisions, fenceImage});
    return (int)shaders_.size() - 1;
}

int MapBuilder::AddBrush(const Vec3 &mins, const Vec3 &maxs, int shader, int model,
                         std::vector<Plane> extraPlanes) {
    BrushDef d;
    d.mins = mins;
    d.maxs = maxs;
    d.shader = shader;
    d.model = model;
    d.extraPlanes = std::move(extraPlanes);
    return AddBrush(d);
}

// The number returned is the position among the calls. Build regroups brushes by model, so it
// equals the final brush number as long as no inline model's brush was added earlier.
int MapBuilder::AddBrush(const BrushDef &def) {
    brushes_.push_back(def);
    return (int)brushes_.size() - 1;
}

// Order matters when regions overlap or touch: MakeLeaf takes the first that contains a leaf's
// centre.
void MapBuilder::AddRegion(const Vec3 &mins, const Vec3 &maxs, int area, int cluster) {
    regions_.push_back({mins, maxs, area, cluster});
}

// Turns the control points into a surface of type 2 with no indexes. The points must be row by
// row, width times height of them, as this is not checked. Just the positions are set; the other
// vertex fields keep their starting values.
int MapBuilder::AddPatch(const PatchDef &patch) {
    Surface s;
    s.shaderNum = patch.shader;
    s.surfaceType = 2;
    s.patchWidth = patch.width;
    s.patchHeight = patch.height;
    std::vector<DrawVert> verts;
    for (const Vec3 &pt : patch.points) {
        DrawVert v;
        v.xyz = pt;
        verts.push_back(v);
    }
    return AddDrawSurface(s, verts, {}, patch.model);
}

// The vertex and index ranges in the given surface are overwritten by Build, so callers need not
// fill them in. Indexes are stored unchanged and so count from the surface's own first vertex.
int MapBuilder::AddDrawSurface(const Surface &surface, const std::vector<DrawVert> &verts,
                               const std::vector<int32_t> &indexes, int model) {
    surfaces_.push_back({surface, verts, indexes, model});
    return (int)surfaces_.size() - 1;
}

// The blank entry is made on the first call, so the first real equation gets number 1 and the next
// gets 2.
int MapBuilder::AddSideEquation(const SideEquation &eq) {
    if (sideEquations_.empty()) sideEquations_.emplace_back();  // number 0 means none
    sideEquations_.push_back(eq);
    return (int)sideEquations_.size() - 1;
}

int MapBuilder::AddTerrainPatch(const TerrainPatch &patch) {
    terrain_.push_back(patch);
    return (int)terrain_.size() - 1;
}

// Row a tells which clusters a sees. Unless the table is empty, which means everything sees
// everything, it needs a row and a column for each cluster up to the highest used by a region,
// since Build reads them all.
void MapBuilder::SetVisibility(const std::vector<std::vector<bool>> &visible) {
    visible_ = visible;
}

// Leaves the builder unchanged, so it can be called again. Brushes come first because their order
// fixes the numbers used by the tree, then surfaces and terrain bounds, which the tree needs for
// its leaf lists. Visibility and the checksum come last.
Bsp MapBuilder::Build() const {
    Bsp bsp;
    bsp.shaders = shaders_;
    bsp.sideEquations = sideEquations_;
    bsp.terrain = terrain_;
    bsp.entities = entities_.empty() ? "{\n\"classname\" \"worldspawn\"\n}\n" : entities_;

    // Brushes: the world's first, then each inline model's, in model order.
    int numModels = 1;
    // Models are counted from the highest number used, so a gap leaves an empty model and the
    // later numbers stay right. The world is present even with no brushes.
    for (const BrushDef &d : brushes_) numModels = std::max(numModels, d.model + 1);
    for (const SurfaceDef &d : surfaces_) numModels = std::max(numModels, d.model + 1);
    std::vector<BrushDef> ordered;
    std::vector<Model> models(numModels);
    for (int m = 0; m < numModels; m++) {
        models[m].firstBrush = (int)ordered.size();
        Box bounds{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
        for (const BrushDef &d : brushes_) {
            if (d.model != m) continue;
            ordered.push_back(d);
            Extend(&bounds, d.mins, d.maxs);
        }
        models[m].numBrushes = (int)ordered.size() - models[m].firstBrush;
        // Regions are open space of the world, so they widen its box alone. This gives a map
        // without brushes its extent.
        if (m == 0) {
            for (const Region &r : regions_) Extend(&bounds, r.mins, r.maxs);
        }
        // Still inverted means that nothing was added, as for a model made of surfaces alone; its
        // box becomes a point at the origin.
        if (bounds.mins[0] > bounds.maxs[0]) bounds = Box{{0, 0, 0}, {0, 0, 0}};
        models[m].mins = bounds.mins;
        models[m].maxs = bounds.maxs;
    }

    // Serves just to number the brush planes, so its surface and terrain bounds are empty. The
    // real tree builder further down takes over its plane index.
    TreeBuilder tb{ordered, regions_, {}, {}, bsp.shaders, leafSize_, bsp, {}};
    for (const BrushDef &d : ordered) {
        Brush b;
        b.firstSide = (int)bsp.brushSides.size();
        b.shaderNum = d.shader;
        static const int signs[2] = {-1, 1};
        for (int axis = 0; axis < 3; axis++) {
            for (int s = 0; s < 2; s++) {
                Vec3 normal{0, 0, 0};
                normal[axis] = (float)signs[s];
                // On the negative side the normal is flipped, so the distance is too: a brush from
                // x = -16 gets normal -1 and distance 16. The six sides come as -x, +x, -y, +y,
                // -z, +z, ahead of any extra planes.
                const float dist = s ? d.maxs[axis] : -d.mins[axis];
                bsp.brushSides.push_back({tb.FindPlane(normal, dist), d.shader, d.equationNum});
            }
        }
        for (const Plane &p : d.extraPlanes)
            bsp.brushSides.push_back({tb.FindPlane(p.normal, p.dist), d.shader, d.equationNum});
        b.numSides = (int)bsp.brushSides.size() - b.firstSide;
        bsp.brushes.push_back(b);
    }

    // Surfaces, the world's first, then by model.
    std::vector<Box> surfaceBounds;
    std::vector<int> worldSurfaces;
    for (int m = 0; m < numModels; m++) {
        models[m].firstSurface = (int)bsp.surfaces.size();
        for (const SurfaceDef &d : surfaces_) {
            if (d.model != m) continue;
            Surface s = d.surface;
            s.firstVert = (int)bsp.drawVerts.size();
            s.numVerts = (int)d.verts.size();
            s.firstIndex = (int)bsp.drawIndexes.size();
            s.numIndexes = (int)d.indexes.size();
            Box bounds{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
            // A surface without vertices keeps inverted bounds, which touch no box, so no leaf
            // lists it and the tree's box does not grow.
            for (const DrawVert &v : d.verts) Extend(&bounds, v.xyz, v.xyz);
            bsp.drawVerts.insert(bsp.drawVerts.end(), d.verts.begin(), d.verts.end());
            bsp.drawIndexes.insert(bsp.drawIndexes.end(), d.indexes.begin(), d.indexes.end());
            // Leaves list world surfaces alone, while bounds are kept for every model's surfaces
            // because surfaceBounds is indexed by surface number.
            if (m == 0) worldSurfaces.push_back((int)bsp.surfaces.size());
            surfaceBounds.push_back(bounds);
            bsp.surfaces.push_back(s);
        }
        models[m].numSurfaces = (int)bsp.surfaces.size() - models[m].firstSurface;
    }
    std::vector<Box> terrainBounds;
    std::vector<int> terrains;
    for (size_t i = 0; i < terrain_.size(); i++) {
        const TerrainPatch &t = terrain_[i];
        const float x = t.x * 64.0f, y = t.y * 64.0f, z = t.baseZ;
        // Eight cells of 64 units are 512, and a height byte of 255 at two units each is 510. The
        // box covers the tallest possible patch rather than its actual heights.
        terrainBounds.push_back({{x, y, z}, {x + 512, y + 512, z + 510}});
        terrains.push_back((int)i);
    }
    // The plane index is copied so that a split along a brush face, such as x = 256, finds the
    // side's plane instead of adding it again.
    TreeBuilder tree{ordered, regions_, surfaceBounds, terrainBounds, bsp.shaders,
                     leafSize_,  bsp,      tb.planeIndex};

    // The world's brushes were ordered first, so their numbers are 0 up to the count. Inline
    // models stay out of the tree.
    std::vector<int> world;
    for (int i = 0; i < models[0].numBrushes; i++) world.push_back(i);
    Box bounds{models[0].mins, models[0].maxs};
    for (const Box &b : surfaceBounds) Extend(&bounds, b.mins, b.maxs);
    for (const Box &b : terrainBounds) Extend(&bounds, b.mins, b.maxs);
    const int root = tree.Build(bounds, world, worldSurfaces, terrains, 0);
    if (root < 0) {
        // A map is reached through node 0, so a single leaf still needs one.
        Node n;
        Vec3 normal{1, 0, 0};
        // The plane lies one unit outside the box. Both children are the same leaf, so the side a
        // point falls on makes no difference.
        n.planeNum = tree.FindPlane(normal, bounds.mins[0] - 1);
        n.children[0] = n.children[1] = root;
        // the node's box is the leaf's, or a view culls the whole map
        for (int i = 0; i < 3; i++) {
            n.mins[i] = (int)std::floor(bounds.mins[i]);
            n.maxs[i] = (int)std::ceil(bounds.maxs[i]);
        }
        bsp.nodes.push_back(n);
    }
    bsp.models = models;

    int numClusters = 0;
    for (const Region &r : regions_) numClusters = std::max(numClusters, r.cluster + 1);
    if (!noVis_) {
        bsp.hasVisibility = true;
        bsp.numClusters = numClusters;
        // Rounds up to whole bytes: 3 clusters take 1 byte a row and 9 take 2.
        bsp.clusterBytes = (numClusters + 7) >> 3;
        bsp.visRows.assign((size_t)numClusters * bsp.clusterBytes, 0);
        for (int a = 0; a < numClusters; a++) {
            for (int b = 0; b < numClusters; b++) {
                const bool v = visible_.empty() || visible_[a][b];
                // Cluster b is bit b & 7 of byte b >> 3, lowest bit first. The row {true, false,
                // true} of TwoRooms becomes 0x05.
                if (v) bsp.visRows[a * bsp.clusterBytes + (b >> 3)] |= (uint8_t)(1 << (b & 7));
            }
        }
    }
    bsp.checksum = checksum_;
    // Zero means that none was chosen. The hash is taken while the field is still 0, so equal maps
    // get equal checksums; edits made to the Bsp afterwards do not change it.
    if (!bsp.checksum) bsp.checksum = (int32_t)Fnv(bsp.Serialize());
    return bsp;
}

/* ----------------------------------------------------------- ready maps */

namespace {

// Six shell brushes around the open box [mins, maxs], `t` thick.
void AddShell(MapBuilder &b, const Vec3 &mins, const Vec3 &maxs, float t, int wall, int floor) {
    // Floor and ceiling reach over the walls' tops and bottoms, and the x walls fill the corners,
    // so the six brushes close the box without overlapping. They are numbered floor, ceiling, -x,
    // +x, -y, +y.
    b.AddBrush({mins[0] - t, mins[1] - t, mins[2] - t}, {maxs[0] + t, maxs[1] + t, mins[2]}, floor);
    b.AddBrush({mins[0] - t, mins[1] - t, maxs[2]}, {maxs[0] + t, maxs[1] + t, maxs[2] + t}, wall);
    b.AddBrush({mins[0] - t, mins[1] - t, mins[2]}, {mins[0], maxs[1] + t, maxs[2]}, wall);
    b.AddBrush({maxs[0], mins[1] - t, mins[2]}, {maxs[0] + t, maxs[1] + t, maxs[2]}, wall);
    b.AddBrush({mins[0], mins[1] - t, mins[2]}, {maxs[0], mins[1], maxs[2]}, wall);
    b.AddBrush({mins[0], maxs[1], mins[2]}, {maxs[0], maxs[1] + t, maxs[2]}, wall);
}

// Returned unbuilt so that FeatureRoom can extend it. Shaders 0 to 2 are taken, and the water is
// brush 6, after the six of the shell.
MapBuilder BoxRoomBuilder() {
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/room/floor", kContentsSolid, kSurfSlick);
    b.AddShader("textures/room/water", kContentsWater);
    AddShell(b, {-256, -256, 0}, {256, 256, 256}, 16, 0, 1);
    b.AddBrush({128, 128, 0}, {256, 256, 64}, 2);
    b.AddRegion({-256, -256, 0}, {256, 256, 256}, 0, 0);
    b.SetEntities("{\n\"classname\" \"worldspawn\"\n\"map_time\" \"1234\"\n}\n"
                  "{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 24\"\n}\n");
    return b;
}

}  // namespace

Bsp BoxRoom() { return BoxRoomBuilder().Build(); }

Bsp TwoRooms() {
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/room/floor", kContentsSolid, kSurfSlick);
    b.AddShader("textures/room/water", kContentsWater);
    b.AddShader("textures/door", kContentsDoor);
    const float t = 16;
    // Outer shell around both rooms and the wall between them.
    AddShell(b, {0, 0, 0}, {544, 256, 256}, t, 0, 1);
    // The dividing wall, x in [256, 288], with the doorway y in [112, 144], z in [0, 128].
    b.AddBrush({256, 0, 0}, {288, 112, 256}, 0);
    b.AddBrush({256, 144, 0}, {288, 256, 256}, 0);
    b.AddBrush({256, 112, 128}, {288, 144, 256}, 0);
    // As model 1 the door is left out of the world tree, so the leaf in the doorway stays open and
    // takes cluster 2 from the region below.
    b.AddBrush({256, 112, 0}, {288, 144, 128}, 3, 1);  // the door, inline model 1
    b.AddRegion({0, 0, 0}, {256, 256, 256}, 0, 0);
    b.AddRegion({288, 0, 0}, {544, 256, 256}, 1, 1);
    b.AddRegion({256, 112, 0}, {288, 144, 128}, 0, 2);
    // The rooms, clusters 0 and 1, do not see each other, but both see the doorway, cluster 2, and
    // it sees both.
    b.SetVisibility({{true, false, true}, {false, true, true}, {true, true, true}});
    b.SetEntities("{\n\"classname\" \"worldspawn\"\n}\n"
                  "{\n\"classname\" \"func_door\"\n\"model\" \"*1\"\n}\n");
    return b.Build();
}

Bsp Stairs() {
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/room/floor", kContentsSolid, kSurfSlick);
    b.AddShader("textures/stairs/step", kContentsSolid, kSurfNoDamage);
    AddShell(b, {0, 0, 0}, {512, 128, 256}, 16, 0, 1);
    // Each step runs to the far wall, so the tops rise 16 at a time: x = 128 to 16, 160 to 32, 192
    // to 48 and 224 to 64, where it stays level.
    for (int k = 0; k < 4; k++)
        b.AddBrush({128.0f + 32 * k, 0, 16.0f * k}, {512, 128, 16.0f * k + 16}, 2);
    const float s = 0.70710678f;
    // The extra plane keeps the part of the cube with x + z <= 64, a ramp falling from height 64
    // at x = 0 to the floor at x = 64. The normal has length 1, so the distance is 64 * s, about
    // 45.25.
    b.AddBrush({0, 0, 0}, {64, 128, 64}, 2, 0, {Plane{{s, 0, s}, 64 * s}});
    b.AddRegion({0, 0, 0}, {512, 128, 256}, 0, 0);
    b.SetNoVisibility();
    return b.Build();
}

Bsp CrateHall(int brushes, int leafSize, bool copyAsModel) {
    MapBuilder b;
    b.AddShader("textures/room/wall", kContentsSolid);
    b.AddShader("textures/crate", kContentsSolid);
    b.SetLeafSize(leafSize);
    // The count asked for includes the six shell brushes; 6 or fewer gives an empty hall. The
    // crates fill the smallest cube grid that holds them: 33 brushes leave 27 crates, side 3 and
    // an extent of 256.
    const int crates = std::max(0, brushes - 6);
    int side = 1;
    while (side * side * side < crates) side++;
    const float extent = side * 64.0f + 64;
    AddShell(b, {-64, -64, -64}, {extent, extent, extent}, 16, 0, 0);
    int made = 0;
    for (int z = 0; z < side && made < crates; z++)
        for (int y = 0; y < side && made < crates; y++)
            for (int x = 0; x < side && made < crates; x++, made++) {
                const Vec3 mins{x * 64.0f, y * 64.0f, z * 64.0f};
                const Vec3 maxs{x * 64.0f + 16, y * 64.0f + 16, z * 64.0f + 16};
                b.AddBrush(mins, maxs, 1);
                // The copies double the crate brushes beyond the count asked for. Build puts them
                // after the world's, so the two sets can be compared at the same places.
                if (copyAsModel) b.AddBrush(mins, maxs, 1, 1);
            }
    b.AddRegion({-64, -64, -64}, {extent, extent, extent}, 0, 0);
    return b.Build();
}

// Segment k has its own area and cluster k. Neighbouring regions meet at x = 64 * k, where the
// tree cuts, so no leaf spans two areas.
Bsp Corridor(int areas) {
    MapBuilder b;
    b.AddShader("textures/room/floor", kContentsSolid);
    for (int k = 0; k < areas; k++) {
        b.AddBrush({64.0f * k, 0, -16}, {64.0f * k + 64, 64, 0}, 0);
        b.AddRegion({64.0f * k, 0, 0}, {64.0f * k + 64, 64, 64}, k, k);
    }
    b.SetNoVisibility();
    return b.Build();
}

/* --------------------------------------------------------- broken files */

Bsp FeatureRoom() {
    // Adds two patches, a terrain patch and a side equation to the box room, so that MakeBroken
    // finds entries to damage in those lumps.
    MapBuilder b = BoxRoomBuilder();
    const int curve = b.AddShader("textures/curve", kContentsSolid, 0, 4);
    const int ghost = b.AddShader("textures/ghostcurve", kContentsWater);
    PatchDef p;
    p.shader = curve;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) p.points.push_back({-64.0f + 64 * i, -64.0f + 64 * j, 32});
    b.AddPatch(p);
    p.shader = ghost;
    // The same nine points are moved up from z = 32 to 96 for the second patch. AddPatch has
    // already copied the first.
    for (Vec3 &v : p.points) v[2] = 96;
    b.AddPatch(p);
    TerrainPatch t;
    t.x = -4;
    t.y = -4;
    b.AddTerrainPatch(t);
    SideEquation eq;
    eq.sEq[0] = 1.0f / 64;
    eq.tEq[1] = 1.0f / 64;
    b.AddSideEquation(eq);
    return b.Build();
}

// Walks the enum by value from its first to its last name, so its values must stay consecutive,
// and a fault added after the last needs this bound moved.
std::vector<Fault> AllFaults() {
    std::vector<Fault> all;
    for (int f = (int)Fault::ShortHeader; f <= (int)Fault::TerrainIndexOddLump; f++)
        all.push_back((Fault)f);
    return all;
}

// The table is indexed by the enum's value, so a new fault needs its name at the same position.
const char *FaultName(Fault fault) {
    static const char *names[] = {
        "ShortHeader", "WrongVersion", "LumpPastEnd", "LumpNegativeOffset", "FunnyShaderLump",
        "NoShaders", "NoPlanes", "NoLeafs", "NoNodes", "NoModels", "TooManyModels",
        "NodePlaneOutOfRange", "NodeChildNodeOutOfRange", "NodeChildLeafOutOfRange", "NodeCycle",
        "TreeTooDeep",
        "BrushSidePlaneOutOfRange", "BrushSideShaderOutOfRange", "BrushSideEquationOutOfRange",
        "BrushShaderOutOfRange", "BrushSidesOutOfRange", "BrushTooFewSides",
        "LeafBrushOutOfRange", "LeafSurfaceOutOfRange", "LeafBrushListOutOfRange",
        "LeafSurfaceListOutOfRange", "LeafTerrainListOutOfRange", "LeafClusterBad",
        "LeafAreaHuge", "LeafAreaBelowMinusOne", "VisRowsPastLump", "VisShortHeader",
        "VisClusterNotInRows", "ModelBrushesOutOfRange", "PatchTooBig", "PatchVertsOutOfRange",
        "PatchShaderOutOfRange", "TerrainShaderOutOfRange", "TerrainIndexOutOfRange",
        "TerrainIndexOddLump"};
    return names[(int)fault];
}

// Starts from a consistent map and damages one thing, so that a reader's refusal can be tied to
// that fault. Edits come after Build, so the checksum stays that of the sound map. Some faults
// edit the records, others replace a lump's bytes or its header entry.
std::string MakeBroken(Fault fault) {
    Bsp m = fault == Fault::NodeCycle ? TwoRooms() : FeatureRoom();
    switch (fault) {
    case Fault::ShortHeader:
        return m.Serialize().substr(0, 100);
    case Fault::WrongVersion:
        m.version = 18;
        break;
    case Fault::LumpPastEnd: {
        const std::string bytes = m.Serialize();
        // The length is that of the whole file but the start is already kHeaderSize in, so the
        // lump ends kHeaderSize bytes past the end.
        m.forcedLumps[LUMP_PLANES] = {kHeaderSize, (int32_t)bytes.size()};
        break;
    }
    case Fault::LumpNegativeOffset:
        m.forcedLumps[LUMP_PLANES] = {-16, 16};
        break;
    case Fault::FunnyShaderLump:
        // One extra byte makes the length no multiple of the record size.
        m.rawLumps[LUMP_SHADERS] = m.LumpBytes(LUMP_SHADERS) + "x";
        break;
    case Fault::NoShaders: m.shaders.clear(); break;
    case Fault::NoPlanes: m.planes.clear(); break;
    case Fault::NoLeafs: m.leafs.clear(); break;
    case Fault::NoNodes: m.nodes.clear(); break;
    case Fault::NoModels: m.models.clear(); break;
    case Fault::TooManyModels: m.models.resize(1025); break;
    case Fault::NodePlaneOutOfRange: m.nodes[0].planeNum = (int32_t)m.planes.size(); break;
    case Fault::NodeChildNodeOutOfRange: m.nodes[0].children[0] = (int32_t)m.nodes.size(); break;
    case Fault::NodeChildLeafOutOfRange:
        // Codes the leaf just past the last: with 5 leaves the code is -6, which means leaf 5.
        m.nodes[0].children[1] = -1 - (int32_t)m.leafs.size();
        break;
    case Fault::NodeCycle:
        // Node 1 is a child of node 0; make node 0 a child of node 1 too.
        m.nodes[1].children[0] = 0;
        break;
    case Fault::TreeTooDeep:
        // A chain of 1100 nodes, each with leaf 0 behind it.
        m.nodes.assign(1100, Node{});
        for (int i = 0; i < 1100; i++) {
            // The last node has leaf 0 on both sides, so the chain ends properly and its depth is
            // the fault.
            m.nodes[i].children[0] = i + 1 < 1100 ? i + 1 : -1;
            m.nodes[i].children[1] = -1;
        }
        break;
    case Fault::BrushSidePlaneOutOfRange: m.brushSides[3].planeNum = 1 << 20; break;
    case Fault::BrushSideShaderOutOfRange: m.brushSides[3].shaderNum = -1; break;
    case Fault::BrushSideEquationOutOfRange: m.brushSides[3].equationNum = 7; break;
    case Fault::BrushShaderOutOfRange: m.brushes[1].shaderNum = (int32_t)m.shaders.size(); break;
    case Fault::BrushSidesOutOfRange:
        // The brush keeps its six sides but starts three before the end of the list, so the last
        // three lie outside.
        m.brushes.back().firstSide = (int32_t)m.brushSides.size() - 3;
        break;
    case Fault::BrushTooFewSides: m.brushes[0].numSides = 3; break;
    case Fault::LeafBrushOutOfRange: m.leafBrushes[0] = (int32_t)m.brushes.size(); break;
    case Fault::LeafSurfaceOutOfRange: m.leafSurfaces[0] = (int32_t)m.surfaces.size(); break;
    case Fault::LeafBrushListOutOfRange:
        // A start equal to the list's size would be fine with a count of 0; the count of 1 makes
        // it reach past the end.
        m.leafs[0].firstLeafBrush = (int32_t)m.leafBrushes.size();
        m.leafs[0].numLeafBrushes = 1;
        break;
    case Fault::LeafSurfaceListOutOfRange: m.leafs[0].numLeafSurfaces = 1 << 30; break;
    case Fault::LeafTerrainListOutOfRange:
        m.leafs[0].firstTerrainPatch = -1;
        m.leafs[0].numTerrainPatches = 1;
        break;
    case Fault::LeafClusterBad: m.leafs[0].cluster = -2; break;
    case Fault::LeafAreaHuge: m.leafs[0].area = 100000; break;
    case Fault::LeafAreaBelowMinusOne: m.leafs[0].area = -7; break;
    // The rows themselves are not enlarged, so the header claims more bytes than the lump holds.
    case Fault::VisRowsPastLump: m.clusterBytes = 1000; break;
    case Fault::VisShortHeader: m.rawLumps[LUMP_VISIBILITY] = "abc"; break;
    case Fault::VisClusterNotInRows:
        // With one cluster left just number 0 is valid, so the open leaves point at a row that
        // does not exist. Leaves outside any cluster keep -1.
        for (Leaf &l : m.leafs) l.cluster = l.cluster >= 0 ? 1 : -1;
        m.numClusters = 1;
        break;
    case Fault::ModelBrushesOutOfRange:
        m.models.push_back(m.models[0]);
        m.models.back().numBrushes = (int32_t)m.brushes.size() + 1;
        break;
    case Fault::PatchTooBig:
        m.surfaces[0].patchWidth = 33;
        m.surfaces[0].patchHeight = 33;
        break;
    case Fault::PatchVertsOutOfRange:
        // Two vertices remain from this start, while the patch needs nine.
        m.surfaces[0].firstVert = (int32_t)m.drawVerts.size() - 2;
        break;
    case Fault::PatchShaderOutOfRange: m.surfaces[0].shaderNum = 99; break;
    case Fault::TerrainShaderOutOfRange: m.terrain[0].shader = 99; break;
    // The map has a single terrain patch, number 0.
    case Fault::TerrainIndexOutOfRange: m.terrainIndexes[0] = 5; break;
    case Fault::TerrainIndexOddLump:
        // Entries are two bytes each, so one more byte leaves half an entry.
        m.rawLumps[LUMP_TERRAININDEXES] = m.LumpBytes(LUMP_TERRAININDEXES) + "x";
        break;
    }
    return m.Serialize();
}

bool WriteFile(const std::string &path, const std::string &bytes) {
    std::error_code ec;
    const std::filesystem::path p(path);
    // An error in making the directories is not reported here; if the directory is missing, the
    // open below fails and gives false. A path without a parent skips this step.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary);
    if (!f) return false;
    f.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)f;
}

}  // namespace mapgen
