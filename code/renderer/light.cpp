// Entity lighting: the trilinear blend of the eight grid cells around the
// entity, then the scene's dynamic lights folded into the directed light.
// Cells whose ambient is black lie in solid space and are left out of the
// blend, which is renormalized so a model next to a wall is not darkened.
#include <cmath>
#include <cstring>

#include "core/mathlib.h"
#include "renderer/light.h"

// Computes the ambient colour, directed colour and direction that light an entity.
// R_SetupEntityLighting drives it: GridAt blends the grid, or fixed values stand in for it, then
// dynamic lights are added and the direction is turned into the entity's own axes. R_LightForPoint
// gives the grid part alone, in world space. All of it reads rlg, which must be filled beforehand,
// and the sine table and scale settings.
lightGrid_t rlg;

/* ----------------------------------------------------------------- grid */

static void AddScaled(const vec3_t a, float s, const vec3_t b, vec3_t out) {
    // The output may be the same vector as a, as the dynamic light loop relies on.
    for (int i = 0; i < 3; i++) out[i] = a[i] + s * b[i];
}

static int ClampCell(int c, int bounds) { return c < 0 ? 0 : (c > bounds - 1 ? bounds - 1 : c); }

static void LightOrigin(const trRefEntity_t *ent, vec3_t out) {
    VectorCopy((ent->e.renderfx & RF_LIGHTING_ORIGIN) ? ent->e.lightingOrigin : ent->e.origin, out);
}

static void GridAt(const vec3_t lightOrigin, vec3_t ambient, vec3_t directed, vec3_t direction) {
    int pos[3];
    float frac[3];
    for (int i = 0; i < 3; i++) {
        float v = (lightOrigin[i] - rlg.origin[i]) * rlg.inverseSize[i];
        // Flooring, unlike a cast, keeps the fraction in 0-1 for points below the grid origin too;
        // the cell is clamped afterwards.
        float cell = floorf(v);
        frac[i] = v - cell;
        pos[i] = ClampCell((int)cell, rlg.bounds[i]);
    }
    VectorClear(ambient);
    VectorClear(directed);
    VectorClear(direction);
    float total = 0;
    for (int corner = 0; corner < 8; corner++) {
        int cellPos[3];
        float factor = 1;
        for (int i = 0; i < 3; i++) {
            bool up = (corner >> i) & 1;
            // a corner past the upper border reads the border cell
            cellPos[i] = up ? ClampCell(pos[i] + 1, rlg.bounds[i]) : pos[i];
            // The eight weights are products over the axes and sum to 1. Fractions 0.25, 0.5, 0.5
            // give the all-upper corner 0.0625.
            factor *= up ? frac[i] : 1 - frac[i];
        }
        const byte *cell =
            rlg.data + 8 * (cellPos[0] + rlg.bounds[0] * (cellPos[1] + rlg.bounds[1] * cellPos[2]));
        if (cell[0] + cell[1] + cell[2] == 0) continue;  // in a wall
        total += factor;
        for (int i = 0; i < 3; i++) {
            ambient[i] += factor * cell[i];
            directed[i] += factor * cell[3 + i];
        }
        // A byte times 4 is an index into 1024 steps per turn, and adding 256, a quarter turn,
        // gives the cosine. Longitude 0 points straight up the z axis.
        int lat = cell[7] * 4, lon = cell[6] * 4;
        float sinLon = r_sinTable[lon & 1023];
        direction[0] += factor * r_sinTable[(lat + 256) & 1023] * sinLon;
        direction[1] += factor * r_sinTable[lat & 1023] * sinLon;
        direction[2] += factor * r_sinTable[(lon + 256) & 1023];
    }
    // If corners weighing 0.25 were skipped, the rest is scaled by 1 / 0.75. With every corner
    // skipped the colours stay black, and there is no division by 0.
    if (total > 0 && total < 0.99f) {
        VectorScale(ambient, 1.0f / total, ambient);
        VectorScale(directed, 1.0f / total, directed);
    }
    VectorScale(ambient, r_ambientScale->value, ambient);
    VectorScale(directed, r_directedScale->value, directed);
    VectorNormalize(direction);
}

// Leaves lightDir in world space and does not test rlg.data, so the caller must.
void R_SetupEntityLightingGrid(trRefEntity_t *ent) {
    vec3_t origin;
    LightOrigin(ent, origin);
    GridAt(origin, ent->ambientLight, ent->directedLight, ent->lightDir);
}

int R_LightForPoint(const vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir) {
    if (!rlg.data) return 0;
    GridAt(point, ambientLight, directedLight, lightDir);
    return 1;
}

/* --------------------------------------------------------------- entity */

void R_SetupEntityLighting(const trRefdef_t *refdef, trRefEntity_t *ent) {
    if (ent->lightingCalculated) return;
    ent->lightingCalculated = qtrue;

    vec3_t origin;
    LightOrigin(ent, origin);
    if ((refdef->rdflags & RDF_NOWORLDMODEL) || !rlg.data) {
        float v = tr.identityLight * 150;
        VectorSet(ent->ambientLight, v, v, v);
        VectorSet(ent->directedLight, v, v, v);
        VectorCopy(rlg.sunDirection, ent->lightDir);
    } else {
        R_SetupEntityLightingGrid(ent);
    }
    for (int i = 0; i < 3; i++) ent->ambientLight[i] += tr.identityLight * 32;

    vec3_t lightVector;
    // The direction is weighted by the strength of the directed light, so a dynamic light bends it
    // in proportion to its share.
    VectorScale(ent->lightDir, VectorLength(ent->directedLight), lightVector);
    for (int i = 0; i < refdef->num_dlights; i++) {
        const dlight_t *dl = &refdef->dlights[i];
        vec3_t v;
        VectorSubtract(dl->origin, origin, v);
        float d = VectorNormalize(v);
        if (d < 16) d = 16;  // a light inside the model is not infinitely bright
        // Inverse square falloff: radius 100 at distance 200 gives 4.
        float modulate = 16 * dl->radius * dl->radius / (d * d);
        AddScaled(ent->directedLight, modulate, dl->color, ent->directedLight);
        AddScaled(lightVector, modulate, v, lightVector);
    }

    // Ambient is capped before the byte conversion below; directed light is not.
    for (int i = 0; i < 3; i++)
        if (ent->ambientLight[i] > tr.identityLightByte) ent->ambientLight[i] = (float)tr.identityLightByte;
    for (int i = 0; i < 3; i++) ent->ambientLightInt[i] = (byte)(int)ent->ambientLight[i];
    ent->ambientLightInt[3] = 255;

    VectorNormalize(lightVector);
    // Done last, because the grid and the dynamic lights work in world space.
    for (int i = 0; i < 3; i++) ent->lightDir[i] = DotProduct(lightVector, ent->e.axis[i]);
}

/* ------------------------------------------------------------- dlights */

void R_TransformDlights(int count, dlight_t *dl, const vec3_t origin, const vec3_t axis[3]) {
    for (int i = 0; i < count; i++, dl++) {
        vec3_t d;
        VectorSubtract(dl->origin, origin, d);
        // The dot products give the light's position in the frame of origin and axis; dl->origin
        // itself is kept.
        for (int j = 0; j < 3; j++) dl->transformed[j] = DotProduct(d, axis[j]);
    }
}
