// The per-batch calculations of the stage iterators: periodic waves, the
// vertex deforms of a shader and the single colour, alpha and coordinate
// generators of a stage, all over the vertices of `tess` at its shader time.
//
// Every periodic function is a look-up in a 1024-entry table with the phase
// masked, so nothing here calls a trigonometric function per vertex.
#include <cmath>
#include <cstring>

#include "renderer/shader.h"
#include "renderer/tessellation.h"

/* ---------------------------------------------------------------- waves */

#define TABLE_INDEX(x) ((int)((x) * 1024) & 1023)

// Callers index the returned table without testing it, so a func that has none must end in the
// error below. GF_NOISE has no table; RB_CalcWaveColor turns to R_Noise before it would get here.
float *TableForFunc(int func) {
    switch (func) {
    case GF_SIN: return r_sinTable;
    case GF_SQUARE: return r_squareTable;
    case GF_TRIANGLE: return r_triangleTable;
    case GF_SAWTOOTH: return r_sawToothTable;
    case GF_INVERSE_SAWTOOTH: return r_inverseSawToothTable;
    default: break;
    }
    ri.Error(ERR_DROP, "TableForFunc called with invalid function '%d' in shader '%s'\n", func,
             tess.shader ? tess.shader->name : "");
    return nullptr;
}

// One cycle is 1.0 of time times frequency plus phase. A sum of 1.25 becomes 1280, masked to slot
// 256, a quarter of the way through; a sum of -0.25 becomes -256, masked to 768, so negative
// phases and frequencies wrap as well.
float EvalWaveForm(const waveForm_t *wf) {
    float *table = TableForFunc(wf->func);
    return table[TABLE_INDEX(tess.shaderTime * wf->frequency + wf->phase)] * wf->amplitude + wf->base;
}

float EvalWaveFormClamped(const waveForm_t *wf) {
    float v = EvalWaveForm(wf);
    if (v < 0) return 0;
    if (v > 1) return 1;
    return v;
}

/* -------------------------------------------------------------- deforms */

static void MoveAlongNormals(float s) {
    for (int i = 0; i < tess.numVertexes; i++)
        for (int j = 0; j < 3; j++) tess.xyz[i][j] += s * tess.normal[i][j];
}

static void RB_CalcDeformVertexes(const deformStage_t *ds) {
    if (ds->deformationWave.frequency == 0) {
        MoveAlongNormals(EvalWaveForm(&ds->deformationWave));
        return;
    }
    const waveForm_t *wf = &ds->deformationWave;
    float *table = TableForFunc(wf->func);
    for (int i = 0; i < tess.numVertexes; i++) {
        float *v = tess.xyz[i];
        // The sum of the coordinates shifts the phase, so the wave travels over the surface. With
        // a spread of 0.01, two vertices whose sums differ by 100 are a full cycle apart and move
        // alike. The sum has to be taken before the loop below changes v.
        float offset = (v[0] + v[1] + v[2]) * ds->deformationSpread;
        float s = table[TABLE_INDEX(offset + wf->phase + tess.shaderTime * wf->frequency)] * wf->amplitude + wf->base;
        for (int j = 0; j < 3; j++) v[j] += s * tess.normal[i][j];
    }
}

static void RB_CalcDeformNormals(const deformStage_t *ds) {
    const waveForm_t *wf = &ds->deformationWave;
    float t = tess.shaderTime * wf->frequency;
    for (int i = 0; i < tess.numVertexes; i++) {
        float x = tess.xyz[i][0] * 0.98f, y = tess.xyz[i][1] * 0.98f, z = tess.xyz[i][2] * 0.98f;
        float *n = tess.normal[i];
        n[0] += R_Noise(x, y, z, t) * wf->amplitude;
        // The offsets of 100 and 200 sample the noise elsewhere; with one shared sample the three
        // components would get the same push.
        n[1] += R_Noise(x + 100, y, z, t) * wf->amplitude;
        n[2] += R_Noise(x + 200, y, z, t) * wf->amplitude;
        float len = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // len is still the squared length. Noise can cancel a normal out, and such a normal stays
        // zero instead of being divided by zero.
        if (len > 0) {
            float inv = 1.0f / sqrtf(len);
            n[0] *= inv, n[1] *= inv, n[2] *= inv;
        }
    }
}

static void RB_CalcBulgeVertexes(const deformStage_t *ds) {
    float now = backEnd.refdefTime * ds->bulgeSpeed * 0.001f;
    for (int i = 0; i < tess.numVertexes; i++) {
        // 2 * pi times 162.97466 is 1024, so the sum in brackets is an angle in radians. With a
        // bulgeWidth of 6.2832, a first coordinate running from 0 to 1 spans one whole sine cycle.
        int off = (int)((tess.texCoords[i][0][0] * ds->bulgeWidth + now) * 162.97466f) & 1023;
        float scale = r_sinTable[off] * ds->bulgeHeight;
        for (int j = 0; j < 3; j++) tess.xyz[i][j] += scale * tess.normal[i][j];
    }
}

static void RB_CalcMoveVertexes(const deformStage_t *ds) {
    float s = EvalWaveForm(&ds->deformationWave);
    for (int i = 0; i < tess.numVertexes; i++)
        for (int j = 0; j < 3; j++) tess.xyz[i][j] += s * ds->moveVector[j];
}

// Projects a direction on the three axes; no origin is subtracted, so it doesn't suit points. With
// axis[0] at (0, 1, 0), world (0, 5, 0) gives a local[0] of 5. The two arrays must be distinct,
// because world is still read after local[0] is written.
void GlobalVectorToLocal(const float world[3], float local[3]) {
    for (int k = 0; k < 3; k++) {
        const float *a = rb_entity ? rb_entity->axis[k] : rb_view.axis[k];
        local[k] = world[0] * a[0] + world[1] * a[1] + world[2] * a[2];
    }
}

static bool EntityIsWorld(void) { return !rb_entity || rb_entity->isWorld; }

static float Length3(const float v[3]) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The vertices of the quads a sprite deform may use: whole groups of four
// only, so a partial group at the end is never read past the batch.
static int WholeQuads(const char *kind) {
    if (tess.numVertexes & 3) ri.Printf(3, "%s shader %s had odd vertex count", kind, tess.shader->name);
    // Four vertices go with six indexes. Ten vertices with 12 indexes give the first warning alone
    // and two quads; eight vertices with 6 indexes give the second, and the limit below cuts the
    // count to one.
    if (tess.numVertexes / 4 * 6 != tess.numIndexes)
        ri.Printf(3, "%s shader %s had odd index count", kind, tess.shader->name);
    int quads = tess.numVertexes / 4;
    if (quads * 6 > tess.numIndexes) quads = tess.numIndexes / 6;
    return quads;
}

// Rebuilds the batch: vertices and colours are saved, the counts are cleared, and RB_AddQuadStamp
// then puts a view-facing quad in place of each whole old one. WholeQuads has to come first
// because it works from the counts. The first corner's colour is used for the new quad.
static void AutospriteDeform(void) {
    int quads = WholeQuads("Autosprite");
    static tessVec4_t oldXyz[SHADER_MAX_VERTEXES];
    static byte oldColors[SHADER_MAX_VERTEXES][4];
    int oldVerts = tess.numVertexes;
    memcpy(oldXyz, tess.xyz, sizeof(tessVec4_t) * (size_t)oldVerts);
    memcpy(oldColors, tess.vertexColors, 4 * (size_t)oldVerts);
    tess.numVertexes = 0;
    tess.numIndexes = 0;

    float leftDir[3], upDir[3];
    if (EntityIsWorld()) {
        memcpy(leftDir, rb_view.axis[1], sizeof(leftDir));
        memcpy(upDir, rb_view.axis[2], sizeof(upDir));
    } else {
        GlobalVectorToLocal(rb_view.axis[1], leftDir);
        GlobalVectorToLocal(rb_view.axis[2], upDir);
    }
    for (int q = 0; q < quads; q++) {
        const tessVec4_t *xyz = &oldXyz[q * 4];
        float mid[3];
        for (int j = 0; j < 3; j++) mid[j] = 0.25f * (xyz[0][j] + xyz[1][j] + xyz[2][j] + xyz[3][j]);
        float delta[3] = {xyz[0][0] - mid[0], xyz[0][1] - mid[1], xyz[0][2] - mid[2]};
        // The distance from centre to corner is half a diagonal, and 0.707 turns that into half
        // the side of a square: a corner 10 away gives 7.07.
        float radius = Length3(delta) * 0.707f;
        float left[3], up[3];
        for (int j = 0; j < 3; j++) left[j] = leftDir[j] * radius, up[j] = upDir[j] * radius;
        if (rb_view.isMirror)
            for (int j = 0; j < 3; j++) left[j] = -left[j];
        if (rb_entity && rb_entity->nonNormalizedAxes) {
            // Directions projected on scaled axes come out scaled, and this division undoes it.
            // axis[0] alone is measured, so the entity is taken to be scaled alike in all
            // directions. A zero length collapses the quad to its centre.
            float len = Length3(rb_entity->axis[0]);
            float axisLength = len ? 1.0f / len : 0;
            for (int j = 0; j < 3; j++) left[j] *= axisLength, up[j] *= axisLength;
        }
        RB_AddQuadStamp(mid, left, up, oldColors[q * 4]);
    }
}

static const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Turns a long quad about its own long axis towards the view. The two shortest edges are taken as
// its ends, the line between their midpoints as the axis, and the ends are laid out again at right
// angles to that axis and the view direction. Vertices change in place; indexes and colours stay.
static void Autosprite2Deform(void) {
    int quads = WholeQuads("Autosprite2");
    float forward[3];
    if (EntityIsWorld())
        memcpy(forward, rb_view.axis[0], sizeof(forward));
    else
        GlobalVectorToLocal(rb_view.axis[0], forward);

    for (int q = 0; q < quads; q++) {
        int first = q * 4;
        const uint32_t *idx = &tess.indexes[q * 6];
        float lengths[2] = {999999, 999999};
        int nums[2] = {0, 0};
        for (int e = 0; e < 6; e++) {
            const float *a = tess.xyz[first + edgeVerts[e][0]], *b = tess.xyz[first + edgeVerts[e][1]];
            float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
            float l = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (l > 999999) l = 999999;
            // A new shortest edge pushes the former one to second place. In a 2 by 10 quad the
            // squared lengths are 4, 4, 100, 100, 104 and 104, so the two short ends win over
            // sides and diagonals.
            if (l < lengths[0]) {
                nums[1] = nums[0], lengths[1] = lengths[0];
                nums[0] = e, lengths[0] = l;
            } else if (l < lengths[1]) {
                nums[1] = e, lengths[1] = l;
            }
        }
        float mid[2][3];
        for (int j = 0; j < 2; j++) {
            const float *a = tess.xyz[first + edgeVerts[nums[j]][0]], *b = tess.xyz[first + edgeVerts[nums[j]][1]];
            for (int k = 0; k < 3; k++) mid[j][k] = 0.5f * (a[k] + b[k]);
        }
        float major[3] = {mid[1][0] - mid[0][0], mid[1][1] - mid[0][1], mid[1][2] - mid[0][2]};
        float minor[3] = {major[1] * forward[2] - major[2] * forward[1], major[2] * forward[0] - major[0] * forward[2],
                          major[0] * forward[1] - major[1] * forward[0]};
        // The cross product is zero when the axis points straight along the view; the division is
        // then skipped and both ends shrink to their midpoints.
        float ml = Length3(minor);
        if (ml > 0)
            for (int k = 0; k < 3; k++) minor[k] /= ml;
        for (int j = 0; j < 2; j++) {
            float l = 0.5f * sqrtf(lengths[j]);
            int v1 = first + edgeVerts[nums[j]][0], v2 = first + edgeVerts[nums[j]][1];
            // Whether v1 is directly followed by v2 in the quad's indexes decides which of them
            // goes to which side of the axis, and so the winding of the result.
            bool inOrder = false;
            for (int k = 0; k < 5; k++)
                if (idx[k] == (uint32_t)v1 && idx[k + 1] == (uint32_t)v2) inOrder = true;
            float sign = inOrder ? 1.0f : -1.0f;
            for (int k = 0; k < 3; k++) {
                tess.xyz[v1][k] = mid[j][k] - sign * l * minor[k];
                tess.xyz[v2][k] = mid[j][k] + sign * l * minor[k];
            }
        }
    }
}

// Deforms run in script order, each on the result of the one before, so an autosprite after a move
// is centred on the moved vertices. Generators that read positions or normals have to run later to
// see the deformed values.
void RB_DeformTessGeometry(void) {
    shader_t *shader = tess.shader;
    for (int i = 0; i < shader->numDeforms; i++) {
        const deformStage_t *ds = &shader->deforms[i];
        switch (ds->deformation) {
        case DEFORM_WAVE: RB_CalcDeformVertexes(ds); break;
        case DEFORM_NORMALS: RB_CalcDeformNormals(ds); break;
        case DEFORM_BULGE: RB_CalcBulgeVertexes(ds); break;
        case DEFORM_MOVE: RB_CalcMoveVertexes(ds); break;
        case DEFORM_AUTOSPRITE: AutospriteDeform(); break;
        case DEFORM_AUTOSPRITE2: Autosprite2Deform(); break;
        default: break;
        }
    }
}

/* ------------------------------------------------------ colours, alphas */

void RB_CalcWaveColor(const waveForm_t *wf, byte (*colors)[4], const byte *constantColor) {
    float v;
    if (wf->func == GF_NOISE)
        v = R_Noise(0, 0, 0, (tess.shaderTime + wf->phase) * wf->frequency) * wf->amplitude + wf->base;
    else
        v = EvalWaveForm(wf) * tr.identityLight;
    // The negated test also catches a NaN, for which v >= 0 is false; converting a NaN to an
    // integer would be undefined.
    if (!(v >= 0)) v = 0;
    if (v > 1) v = 1;
    byte c[4];
    if (constantColor) {
        for (int j = 0; j < 3; j++) c[j] = (byte)(int)(constantColor[j] * v);
    } else {
        c[0] = c[1] = c[2] = (byte)(int)(v * 255);
    }
    // Alpha is overwritten too, so an alpha generator such as RB_CalcWaveAlpha has to run after
    // this or its result is lost.
    c[3] = 255;
    for (int i = 0; i < tess.numVertexes; i++) memcpy(colors[i], c, 4);
}

void RB_CalcWaveAlpha(const waveForm_t *wf, byte (*colors)[4]) {
    byte a = (byte)(int)(EvalWaveFormClamped(wf) * 255);
    for (int i = 0; i < tess.numVertexes; i++) colors[i][3] = a;
}

// Adds directed light, scaled by the cosine between normal and light direction, to the ambient
// light. With ambient 64 and directed 200, a cosine of 0.5 gives 164 and a cosine of 1 gives 264,
// held at 255. Vertices facing away copy ambientLightInt with its alpha byte. Without an entity
// the colours are left alone.
void RB_CalcDiffuseColor(byte (*colors)[4]) {
    if (!rb_entity) return;
    const tessEntity_t *ent = rb_entity;
    byte ambientInt[4];
    memcpy(ambientInt, &ent->ambientLightInt, 4);
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *n = tess.normal[i];
        float incoming = n[0] * ent->lightDir[0] + n[1] * ent->lightDir[1] + n[2] * ent->lightDir[2];
        if (incoming <= 0) {
            memcpy(colors[i], ambientInt, 4);
            continue;
        }
        for (int j = 0; j < 3; j++) {
            int c = (int)(ent->ambientLight[j] + incoming * ent->directedLight[j]);
            colors[i][j] = (byte)(c > 255 ? 255 : c);
        }
        colors[i][3] = 255;
    }
}

// Mirrors the direction to the light about the normal and compares it with the direction to the
// eye. Two squarings raise the cosine to the fourth power to narrow the highlight: 0.5 becomes
// 0.0625, an alpha of 15. lightOrigin must be in the same space as tess.xyz.
void RB_CalcSpecularAlpha(const float lightOrigin[3], byte (*colors)[4]) {
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *v = tess.xyz[i], *n = tess.normal[i];
        float L[3] = {lightOrigin[0] - v[0], lightOrigin[1] - v[1], lightOrigin[2] - v[2]};
        float ll = Length3(L);
        if (ll > 0)
            for (int k = 0; k < 3; k++) L[k] /= ll;
        float d = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
        float reflected[3];
        for (int k = 0; k < 3; k++) reflected[k] = 2 * d * n[k] - L[k];
        float V[3] = {rb_view.viewOrigin[0] - v[0], rb_view.viewOrigin[1] - v[1], rb_view.viewOrigin[2] - v[2]};
        float vl = Length3(V);
        float l = vl > 0 ? (reflected[0] * V[0] + reflected[1] * V[1] + reflected[2] * V[2]) / vl : 0;
        int b;
        if (l < 0) {
            b = 0;
        } else {
            l = l * l;
            l = l * l;
            b = (int)(l * 255);
            if (b > 255) b = 255;
        }
        colors[i][3] = (byte)b;
    }
}

/* -------------------------------------------------- texture coordinates */

void RB_CalcEnvironmentTexCoords(float (*st)[2]) {
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *v = tess.xyz[i], *n = tess.normal[i];
        float V[3] = {rb_view.viewOrigin[0] - v[0], rb_view.viewOrigin[1] - v[1], rb_view.viewOrigin[2] - v[2]};
        float l = Length3(V);
        if (l > 0)
            for (int k = 0; k < 3; k++) V[k] /= l;
        float d = n[0] * V[0] + n[1] * V[1] + n[2] * V[2];
        float reflected[3];
        for (int k = 0; k < 3; k++) reflected[k] = 2 * d * n[k] - V[k];
        st[i][0] = 0.5f + reflected[1] * 0.5f;
        st[i][1] = 0.5f - reflected[2] * 0.5f;
    }
}

void RB_CalcFogTexCoords(float (*st)[2]) {
    float scale = rb_fog.tcScale;
    const float *m = rb_entity ? rb_entity->modelMatrix : nullptr;
    float fogDistance[4], fogDepth[4] = {0, 0, 0, 0};
    const float *eorigin = rb_entity ? rb_entity->origin : rb_view.worldOrigin;
    float local[3] = {eorigin[0] - rb_view.worldOrigin[0], eorigin[1] - rb_view.worldOrigin[1],
                      eorigin[2] - rb_view.worldOrigin[2]};
    for (int k = 0; k < 3; k++) fogDistance[k] = m ? -m[4 * k + 2] * scale : 0;
    fogDistance[3] = (local[0] * rb_view.axis[0][0] + local[1] * rb_view.axis[0][1] + local[2] * rb_view.axis[0][2]) *
                         scale +
                     1.0f / 512;
    float eyeT;
    if (rb_fog.hasSurface) {
        float n[3];
        GlobalVectorToLocal(rb_fog.surface, n);
        for (int k = 0; k < 3; k++) fogDepth[k] = n[k];
        fogDepth[3] = -rb_fog.surface[3] +
                      (eorigin[0] * rb_fog.surface[0] + eorigin[1] * rb_fog.surface[1] + eorigin[2] * rb_fog.surface[2]);
        const float *vo = rb_view.viewOrigin;
        eyeT = vo[0] * fogDepth[0] + vo[1] * fogDepth[1] + vo[2] * fogDepth[2] + fogDepth[3];
    } else {
        // Without a surface fogDepth stays zero, so t is 0 for the whole batch, and this value
        // leads to the second branch below, which gives 31/32.
        eyeT = 1;
    }
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *v = tess.xyz[i];
        float s = v[0] * fogDistance[0] + v[1] * fogDistance[1] + v[2] * fogDistance[2] + fogDistance[3];
        float t = v[0] * fogDepth[0] + v[1] * fogDepth[1] + v[2] * fogDepth[2] + fogDepth[3];
        // With the eye on the negative side, t follows the share of the sight line beyond the
        // plane: an eyeT of -30 and a t of 10 give 10 / 40, hence 1/32 + 30/32 * 0.25, about 0.27.
        // The division is reached with t at 1 or more, so its divisor can't be zero.
        if (eyeT < 0)
            t = t < 1 ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
        else
            t = t < 0 ? 1.0f / 32 : 31.0f / 32;
        st[i][0] = s, st[i][1] = t;
    }
}

void RB_CalcTransformTexCoords(const float matrix[2][2], const float translate[2], float (*st)[2]) {
    for (int i = 0; i < tess.numVertexes; i++) {
        // Both inputs are copied because the second result still needs the old s after st[i][0]
        // has been replaced.
        float s = st[i][0], t = st[i][1];
        st[i][0] = s * matrix[0][0] + t * matrix[1][0] + translate[0];
        st[i][1] = s * matrix[0][1] + t * matrix[1][1] + translate[1];
    }
}

void RB_CalcTurbulentTexCoords(const waveForm_t *wf, float (*st)[2]) {
    float now = wf->phase + tess.shaderTime * wf->frequency;
    for (int i = 0; i < tess.numVertexes; i++) {
        const float *v = tess.xyz[i];
        // 1/128 * 0.125 is 1/1024 and TABLE_INDEX multiplies by 1024, so one unit of position
        // moves the look-up by one slot and the ripple repeats after 1024 units.
        st[i][0] += r_sinTable[TABLE_INDEX((v[0] + v[2]) * 1.0f / 128 * 0.125f + now)] * wf->amplitude;
        st[i][1] += r_sinTable[TABLE_INDEX(v[1] * 1.0f / 128 * 0.125f + now)] * wf->amplitude;
    }
}

void RB_CalcScrollTexCoords(const float speed[2], float (*st)[2]) {
    float ds = speed[0] * tess.shaderTime, dt = speed[1] * tess.shaderTime;
    // Whole repeats are removed so that the coordinates stay small and precise as time grows. An
    // offset of 2.5 becomes 0.5, and -0.25 becomes 0.75, since floorf rounds down.
    ds -= floorf(ds);
    dt -= floorf(dt);
    for (int i = 0; i < tess.numVertexes; i++) st[i][0] += ds, st[i][1] += dt;
}

void RB_CalcScaleTexCoords(const float scale[2], float (*st)[2]) {
    for (int i = 0; i < tess.numVertexes; i++) st[i][0] *= scale[0], st[i][1] *= scale[1];
}

// A wave that passes 0 would make the scale infinite; such a moment leaves
// the coordinates as they are.
void RB_CalcStretchTexCoords(const waveForm_t *wf, float (*st)[2]) {
    float w = EvalWaveForm(wf);
    if (fabsf(w) < 1e-6f) return;
    float p = 1.0f / w;
    const float matrix[2][2] = {{p, 0}, {0, p}};
    // Keeps the middle of the texture fixed: a wave of 0.5 gives p = 2 and a translation of -0.5,
    // and 2 * 0.5 - 0.5 is 0.5 again.
    const float translate[2] = {0.5f - 0.5f * p, 0.5f - 0.5f * p};
    RB_CalcTransformTexCoords(matrix, translate, st);
}

void RB_CalcRotateTexCoords(float degsPerSecond, float (*st)[2]) {
    int index = (int)(-degsPerSecond * tess.shaderTime * (1024.0f / 360.0f));
    // A quarter of the table is 256 slots, which turns the sine into a cosine. At 90 degrees per
    // second and a time of 1 the index is -256: the sine comes from slot 768 and the cosine from
    // slot 0.
    float sn = r_sinTable[index & 1023], cs = r_sinTable[(index + 256) & 1023];
    const float matrix[2][2] = {{cs, sn}, {-sn, cs}};
    const float translate[2] = {0.5f - 0.5f * cs + 0.5f * sn, 0.5f - 0.5f * sn - 0.5f * cs};
    RB_CalcTransformTexCoords(matrix, translate, st);
}
