// Skeletal models: the one in-memory layout both generations of model files
// load into, and the cache of loaded models that model instances refer to
// by slot number. A model is one TIKI block holding its surfaces, bones,
// boxes and morph names; the LOD record is a block of its own.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "tiki/skel_bones.h"

enum {
    SKEL_CACHE_SLOTS = 1024,
    SKEL_MAX_VERTS = 1000,
    SKEL_MAX_TRIANGLES = 2000,
    SKEL_MAX_BONES = 100,
    SKEL_LOD_INDICES = 10,
    SKEL_LOD_FLOATS = 24,
    SKEL_LOD_FILE_SIZE = SKEL_LOD_FLOATS * 4,
};

// A vertex, in the file (of the current generation) and in memory alike:
// the fixed part, then numMorphs 16-byte morph records, then numWeights
// 20-byte weight records, which only the renderer reads.
typedef struct skelVertex_s {
    float normal[3];
    float texCoords[2];
    int32_t numWeights;
    int32_t numMorphs;
} skelVertex_t;

enum { SKEL_VERTEX_FIXED = 28, SKEL_MORPH_SIZE = 16, SKEL_WEIGHT_SIZE = 20 };

typedef struct skelSurface_s {
    int32_t ident;
    char name[256];  // the surface name, zero-terminated within 64 characters
    int32_t numTriangles;
    int32_t numVerts;
    // The renderer's, none at load; the first is freed with the model.
    void *pStaticXyz;
    void *pStaticNormal;
    void *pStaticTexCoords;
    uint16_t *pTriangles;       // numTriangles x 3 vertex numbers
    byte *pVerts;               // numVerts vertex records, as stored
    int16_t *pCollapse;         // the vertex each vertex collapses to
    int16_t *pCollapseIndex;    // files of version 4 and above; none below
    struct skelSurface_s *pNext;
} skelSurface_t;

// Range start and end, five points (x, y), then three derived values for
// each of the four segments between the points.
typedef struct lodControl_s {
    float values[SKEL_LOD_FLOATS];
} lodControl_t;

typedef struct skelModelHeader_s {
    int32_t version;
    char name[64];
    int32_t numSurfaces;
    int32_t numBones;
    SkelBoneDef *pBones;
    skelSurface_t *pSurfaces;
    int32_t lodIndex[SKEL_LOD_INDICES];
    int32_t numBoxes;
    byte *pBoxes;
    lodControl_t *pLOD;
    int32_t numMorphTargets;
    char *pMorphTargets;  // zero-terminated names one after another
} skelModelHeader_t;

// The size in bytes of a vertex record.
int TIKI_VertexSize(const byte *vertex);

/* ------------------------------------------------------------- the cache */

int TIKI_RegisterSkel(const char *path, struct dtiki_s *tiki);
skelModelHeader_t *TIKI_GetSkel(int slot);

// Where the two calls above find skeletal models: the cache of loaded files
// unless another source is set (models built in memory); nullptr restores
// the cache, which TIKI_SkelCacheSource gives for a source that falls back.
typedef struct {
    int (*Register)(const char *path, struct dtiki_s *tiki);
    skelModelHeader_t *(*Get)(int slot);
} skelSource_t;
void TIKI_SetSkelSource(const skelSource_t *source);
const skelSource_t *TIKI_SkelCacheSource(void);
void TIKI_FreeSkel(int slot);
void TIKI_FreeSkelData(int slot);
int TIKI_LoadSKD(const char *path, int slot);
int TIKI_LoadSKB(const char *path, int slot);
int SkelCache_FindFree(void);
int SkelCache_FindName(const char *path);
int SkelCache_IndexOfData(const skelModelHeader_t *model);
int SkelCache_NumLoaded(void);
int SkelCache_HighestSlot(void);
size_t SkelCache_DataSize(int slot);
// Frees every loaded model and forgets every name.
void SkelCache_FreeAll(void);

/* ------------------------------------------------------ level of detail */

void TIKI_SortCollapseTriangles(skelModelHeader_t *model);
void TIKI_LoadLOD(int slot);
// Derives the segment values of a record; false, leaving it as it was,
// when its range or two of its points coincide (the curve has no slope).
bool TIKI_CalcLodConsts(lodControl_t *lod);
// A lod file's record; false with a message naming the file when it is
// missing, too short or holds a curve that cannot be used.
bool TIKI_ReadLODFile(const char *path, lodControl_t *lod);
void SaveLODFile(const char *path, const lodControl_t *lod);
// The default curve of a model from its LOD indices.
void TIKI_DefaultLOD(const skelModelHeader_t *model, lodControl_t *lod);
