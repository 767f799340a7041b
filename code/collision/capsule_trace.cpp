// Clipping the current trace against a vertical capsule made from a model's
// bounds, for callers that stand characters in for capsules. Nothing in the
// engine calls these yet; they share the trace's work record and capsule.
//
// A capsule is a segment of half-height h between two sphere centres, swept
// by a radius r: the smaller of the model's half-width and half-height. Two
// vertical capsules meet where a capsule of radius r1 + r2 and half-height
// h1 + h2 holds the moving one's centre, so a capsule trace is one cylinder
// and two sphere traces. Hits report body contents and a normal pointing
// from the capsule's axis to the hit point.
#include "collision/clipmap.h"

#include <cstring>

/* ------------------------------------------------------- small geometry */

float CM_FastSqrt(float x) {
    // x times its reciprocal square root, refined by two Newton steps.
    int32_t i;
    memcpy(&i, &x, 4);
    i = 0x5F3759DF - (i >> 1);
    float y;
    memcpy(&y, &i, 4);
    y = y * (1.5f - 0.5f * x * y * y);
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y;
}

void CM_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vDir,
                               vec3_t vProj) {
    vec3_t pVec;
    VectorSubtract(point, vStart, pVec);
    VectorMultiplyAdd(vStart, DotProduct(pVec, vDir), vDir, vProj);
}

// Squared distance of p from the segment lp1-lp2 whose unit direction is dir.
float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2,
                                 const vec3_t dir) {
    vec3_t proj, t;
    CM_ProjectPointOntoVector(p, lp1, dir, proj);
    int j;
    for (j = 0; j < 3; j++) {
        if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j]))
            break;
    }
    if (j < 3) {
        // Beyond an end: the nearer end point counts.
        vec3_t d1, d2;
        VectorSubtract(p, lp1, d1);
        VectorSubtract(p, lp2, d2);
        return VectorLengthSquared(d1) < VectorLengthSquared(d2) ? VectorLengthSquared(d1)
                                                                 : VectorLengthSquared(d2);
    }
    VectorSubtract(p, proj, t);
    return VectorLengthSquared(t);
}

static void CM_RecordCapsuleHit(traceWork_t *tw, float fraction, const vec3_t hit,
                                const vec3_t axisPoint) {
    vec3_t normal;
    VectorSubtract(hit, axisPoint, normal);
    VectorNormalize(normal);
    tw->trace.fraction = fraction;
    VectorCopy(normal, tw->trace.plane.normal);
    tw->trace.plane.dist = DotProduct(hit, normal);
    tw->trace.plane.type = (byte)CM_PlaneTypeForNormal(normal);
    SetPlaneSignbits(&tw->trace.plane);
    tw->trace.contents = CONTENTS_BODY;
}

// The first root t in 0..1 of a t^2 + b t + c = 0, moved back by the clip
// epsilon; false when the move does not reach the surface.
static bool CM_EnterFraction(float a, float b, float c, float length, float *t) {
    const float d = b * b - 4 * a * c;
    if (d <= 0 || a == 0) return false;
    float f = (-b - CM_FastSqrt(d)) / (2 * a);
    if (f > 1) return false;
    if (f < 0 && c > 0) {
        // Both roots behind the start: moving away.
        if ((-b + CM_FastSqrt(d)) / (2 * a) < 0) return false;
    }
    f -= SURFACE_CLIP_EPSILON / length;
    *t = f < 0 ? 0 : f;
    return true;
}

/* --------------------------------------- spheres and vertical cylinders */

void CM_TraceThroughSphere(traceWork_t *tw, const vec3_t origin, float radius, const vec3_t start,
                           const vec3_t end) {
    vec3_t v1, dir;
    VectorSubtract(start, origin, v1);
    if (VectorLengthSquared(v1) <= radius * radius) {
        tw->trace.startsolid = qtrue;
        vec3_t v2;
        VectorSubtract(end, origin, v2);
        if (VectorLengthSquared(v2) <= radius * radius) {
            tw->trace.allsolid = qtrue;
            tw->trace.fraction = 0;
            tw->trace.contents = CONTENTS_BODY;
        }
        return;
    }
    VectorSubtract(end, start, dir);
    const float length = VectorLength(dir);
    if (length == 0) return;
    const float r = radius + 1;
    float t;
    if (!CM_EnterFraction(DotProduct(dir, dir), 2 * DotProduct(dir, v1),
                          DotProduct(v1, v1) - r * r, length, &t))
        return;
    if (t >= tw->trace.fraction) return;
    vec3_t hit;
    VectorMultiplyAdd(start, t, dir, hit);
    CM_RecordCapsuleHit(tw, t, hit, origin);
}

void CM_TraceThroughVerticalCylinder(traceWork_t *tw, const vec3_t origin, float radius,
                                     float halfheight, const vec3_t start, const vec3_t end) {
    const float bottom = origin[2] - halfheight, top = origin[2] + halfheight;
    vec3_t v1 = {start[0] - origin[0], start[1] - origin[1], 0};
    if (VectorLengthSquared(v1) <= radius * radius && start[2] >= bottom && start[2] <= top) {
        tw->trace.startsolid = qtrue;
        vec3_t v2 = {end[0] - origin[0], end[1] - origin[1], 0};
        if (VectorLengthSquared(v2) <= radius * radius && end[2] >= bottom && end[2] <= top) {
            tw->trace.allsolid = qtrue;
            tw->trace.fraction = 0;
            tw->trace.contents = CONTENTS_BODY;
        }
        return;
    }
    vec3_t dir, flat;
    VectorSubtract(end, start, dir);
    VectorSet(flat, dir[0], dir[1], 0);
    const float length = VectorLength(dir);
    if (VectorLengthSquared(flat) == 0) return;  // a vertical move meets only the end spheres
    const float r = radius + 1;
    float t;
    if (!CM_EnterFraction(DotProduct(flat, flat), 2 * DotProduct(flat, v1),
                          DotProduct(v1, v1) - r * r, length, &t))
        return;
    vec3_t hit;
    VectorMultiplyAdd(start, t, dir, hit);
    if (hit[2] < bottom || hit[2] > top || t >= tw->trace.fraction) return;
    const vec3_t axisPoint = {origin[0], origin[1], hit[2]};
    CM_RecordCapsuleHit(tw, t, hit, axisPoint);
}

/* ------------------------------------------- capsules from model bounds */

typedef struct {
    vec3_t centre;
    vec3_t size[2];  // symmetric about the centre
    float radius;
    float halfheight;  // from the centre to each sphere centre
    vec3_t mins, maxs;
} capsule_t;

static void CM_ModelCapsule(clipHandle_t model, capsule_t *c) {
    CM_ModelBounds(model, c->mins, c->maxs);
    for (int i = 0; i < 3; i++) {
        c->centre[i] = (c->mins[i] + c->maxs[i]) * 0.5f;
        c->size[0][i] = c->mins[i] - c->centre[i];
        c->size[1][i] = c->maxs[i] - c->centre[i];
    }
    c->radius = c->size[1][0] < c->size[1][2] ? c->size[1][0] : c->size[1][2];
    c->halfheight = c->size[1][2] - c->radius;
}

void CM_TestCapsuleInCapsule(traceWork_t *tw, clipHandle_t model) {
    capsule_t c;
    CM_ModelCapsule(model, &c);
    const float r = sphere.radius + c.radius;
    const float h1 = sphere.offset[2];
    const float ends1[2] = {tw->start[2] - h1, tw->start[2] + h1};
    const float ends2[2] = {c.centre[2] - c.halfheight, c.centre[2] + c.halfheight};
    const float dx = tw->start[0] - c.centre[0], dy = tw->start[1] - c.centre[1];
    bool solid = false;
    // The end spheres of the two capsules.
    for (float z1 : ends1) {
        for (float z2 : ends2) {
            const float dz = z1 - z2;
            if (dx * dx + dy * dy + dz * dz <= r * r) solid = true;
        }
    }
    // Overlapping segments: the horizontal distance decides.
    if (ends1[0] <= ends2[1] && ends1[1] >= ends2[0] && dx * dx + dy * dy <= r * r) solid = true;
    if (!solid) return;
    tw->trace.startsolid = tw->trace.allsolid = qtrue;
    tw->trace.fraction = 0;
    tw->trace.contents = CONTENTS_BODY;
}

void CM_TraceCapsuleThroughCapsule(traceWork_t *tw, clipHandle_t model) {
    capsule_t c;
    CM_ModelCapsule(model, &c);
    for (int i = 0; i < 3; i++) {
        if (tw->bounds[0][i] > c.maxs[i] + 1 || tw->bounds[1][i] < c.mins[i] - 1) return;
    }
    const float r = sphere.radius + c.radius;
    const float h = sphere.offset[2] + c.halfheight;
    CM_TraceThroughVerticalCylinder(tw, c.centre, r, h, tw->start, tw->end);
    vec3_t top, bottom;
    VectorCopy(c.centre, top);
    VectorCopy(c.centre, bottom);
    top[2] += h;
    bottom[2] -= h;
    CM_TraceThroughSphere(tw, top, r, tw->start, tw->end);
    CM_TraceThroughSphere(tw, bottom, r, tw->start, tw->end);
}

// The box of the trace stands still as the temporary box model and the
// capsule moves the other way; the shared capsule is the model's meanwhile.
static void CM_CapsuleAgainstTraceBox(traceWork_t *tw, clipHandle_t model, bool sweep) {
    capsule_t c;
    CM_ModelCapsule(model, &c);
    const traceSphere_t saved = sphere;
    const cModel_t *box = CM_ClipHandleToModel(CM_TempBoxModel(tw->size[0], tw->size[1], -1));

    vec3_t start, end;
    VectorSubtract(c.centre, tw->start, start);
    VectorSubtract(c.centre, sweep ? tw->end : tw->start, end);
    traceWork_t local;
    CM_SetupTraceWork(&local, start, end, c.size[0], c.size[1], -1);
    sphere.use = qtrue;
    sphere.radius = c.radius;
    VectorSet(sphere.offset, 0, 0, c.halfheight);
    cm.checkCount++;
    if (sweep)
        CM_TraceThroughLeaf(&local, &box->leaf);
    else
        CM_TestInLeaf(&local, &box->leaf);
    sphere = saved;

    if (local.trace.allsolid || (!sweep && local.trace.startsolid)) {
        tw->trace.startsolid = tw->trace.allsolid = qtrue;
        tw->trace.fraction = 0;
        tw->trace.contents = CONTENTS_BODY;
        return;
    }
    if (local.trace.startsolid) tw->trace.startsolid = qtrue;
    if (local.trace.fraction < tw->trace.fraction) {
        // The box's face pointed at the capsule; from the capsule it points back.
        vec3_t hit, axisPoint, normal;
        VectorNegate(local.trace.plane.normal, normal);
        for (int i = 0; i < 3; i++) hit[i] = tw->start[i] + local.trace.fraction * (tw->end[i] - tw->start[i]);
        VectorMultiplyAdd(hit, -1, normal, axisPoint);
        CM_RecordCapsuleHit(tw, local.trace.fraction, hit, axisPoint);
    }
}

void CM_TestBoxInCapsule(traceWork_t *tw, clipHandle_t model) {
    CM_CapsuleAgainstTraceBox(tw, model, false);
}

void CM_TraceBoxThroughCapsule(traceWork_t *tw, clipHandle_t model) {
    CM_CapsuleAgainstTraceBox(tw, model, true);
}
