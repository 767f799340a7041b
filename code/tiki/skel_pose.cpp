// Poses and the bone controller classes (see skel_pose.h).
//
// Joints take their lengths, targets and references from files and from
// the game, so the arm solver clamps every cosine to [-1, 1] and never
// divides by a zero length, and a joint whose reference is not a bone of
// the class it needs is computed as if the reference were missing.
#include "tiki/skel_pose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/mathlib.h"
#include "core/strutil.h"
#include "tiki/skel_model.h"

/* ------------------------------------------------------------- matrices */

void SkelMat_Identity(SkelMat3x4 *m) {
    memset(m, 0, sizeof(*m));
    m->axis[0][0] = m->axis[1][1] = m->axis[2][2] = 1;
}

// The rows of axis are a frame's axes in its parent's space, so the product applies a first and
// then b: a bone's local matrix goes left, its parent's right. The result is gathered in r, so out
// may be a or b.
void SkelMat_Multiply(const SkelMat3x4 &a, const SkelMat3x4 &b, SkelMat3x4 *out) {
    SkelMat3x4 r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            r.axis[i][j] = a.axis[i][0] * b.axis[0][j] + a.axis[i][1] * b.axis[1][j] + a.axis[i][2] * b.axis[2][j];
        }
    }
    for (int j = 0; j < 3; j++)
        r.origin[j] = a.origin[0] * b.axis[0][j] + a.origin[1] * b.axis[1][j] + a.origin[2] * b.axis[2][j] + b.origin[j];
    *out = r;
}

// Holds for rotation and translation only: the transpose inverts the axes just when they are
// orthonormal, so a scaled matrix would come out wrong.
void SkelMat_Inverse(const SkelMat3x4 &m, SkelMat3x4 *out) {
    SkelMat3x4 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r.axis[i][j] = m.axis[j][i];
    for (int j = 0; j < 3; j++)
        r.origin[j] = -(m.origin[0] * r.axis[0][j] + m.origin[1] * r.axis[1][j] + m.origin[2] * r.axis[2][j]);
    *out = r;
}

void SkelMat_FromQuat(const float q[4], const float origin[3], SkelMat3x4 *out) {
    QuatToMat(q, out->axis);
    VectorCopy(origin, out->origin);
}

static float Dot4(const float a[4], const float b[4]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

static void Normalize4(float q[4]) {
    const float l = std::sqrt(Dot4(q, q));
    if (l > 0) {
        for (int i = 0; i < 4; i++) q[i] /= l;
    } else {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
    }
}

// q and -q are the same rotation, so a is negated when the two lie in opposite hemispheres, and
// the blend takes the shorter way. The sign is settled first and each component is read before it
// is replaced, so out may be one of the inputs, as in Bend.
void QuatNlerp(const float a[4], const float b[4], float t, float out[4]) {
    const float s = Dot4(a, b) >= 0 ? 1 - t : -(1 - t);
    for (int i = 0; i < 4; i++) out[i] = a[i] * s + b[i] * t;
    Normalize4(out);
}

// p in a frame's space to the frame's parent space.
static void TransformPoint(const float p[3], const SkelMat3x4 &m, float out[3]) {
    for (int j = 0; j < 3; j++) out[j] = m.origin[j] + p[0] * m.axis[0][j] + p[1] * m.axis[1][j] + p[2] * m.axis[2][j];
}

/* ---------------------------------------------------------------- poses */

void SkelPose::Clear() {
    numMovement = numAction = 0;
    actionWeight = 0;
}

// Null means the entry has no say in this channel: no data, zero weight, or an animation without
// the channel. The sums skip it, so its weight does not count either.
static const float *ChannelKey(const SkelAnimBlend &e, int channel) {
    if (!e.data || e.weight == 0) return nullptr;
    const int local = e.data->channelList.LocalChannel(channel);
    if (local < 0 || local >= e.data->numChannels) return nullptr;
    return SkelAnim_KeyAt(&e.data->ary[local], e.frame);
}

// The hemisphere-aware weighted sum of a group; how many entries gave one.
static int SumRotations(const SkelAnimBlend *entries, int count, int channel, float acc[4]) {
    acc[0] = acc[1] = acc[2] = acc[3] = 0;
    int n = 0;
    float total = 0;
    // Every entry's key found first, so their loads (rarely cached in long
    // animations) overlap rather than wait on the sum one by one.
    const float *keys[SKEL_POSE_GROUP];
    const int found = std::min(count, (int)(sizeof(keys) / sizeof(keys[0])));
    for (int i = 0; i < found; i++) {
        keys[i] = ChannelKey(entries[i], channel);
        if (keys[i]) __builtin_prefetch(keys[i]);
    }
    for (int i = 0; i < count; i++) {
        const float *k = i < found ? keys[i] : ChannelKey(entries[i], channel);
        if (!k) continue;
        // acc starts at zero, so the first key keeps its sign and sets the hemisphere for the
        // rest. Without the flip, keys (0,0,0,1) and (0,0,0,-1) at equal weights would cancel out
        // though they are the same rotation.
        const float w = Dot4(acc, k) >= 0 ? entries[i].weight : -entries[i].weight;
        for (int c = 0; c < 4; c++) acc[c] += w * k[c];
        n++;
        total += entries[i].weight;
    }
    // A lone key only needs its weight divided out; a sum of several has lost its unit length and
    // is normalized.
    if (n == 1 && total != 0) {
        for (int c = 0; c < 4; c++) acc[c] /= total;
    } else if (n > 1) {
        Normalize4(acc);
    }
    return n;
}

// The action and movement groups are summed apart, then mixed by actionWeight. d stays 0 when no
// action entry has the channel, so movement keeps full control of it. Movement without a key
// counts as identity: at actionWeight 0.5 the result then lies halfway between identity and the
// action.
void SkelPose::BlendRotation(int channel, float out[4]) const {
    float acc[4] = {0, 0, 0, 1};
    float d = 0;
    if (actionWeight > 0.001f && numAction > 0) {
        if (SumRotations(action, numAction, channel, acc) > 0) d = actionWeight;
    }
    float m[4] = {0, 0, 0, 1};
    if (d < 0.999f && numMovement > 0) {
        if (!SumRotations(movement, numMovement, channel, m)) m[0] = m[1] = m[2] = 0, m[3] = 1;
    }
    if (d < 0.001f) {
        memcpy(out, m, sizeof(m));
    } else if (d >= 0.999f) {
        memcpy(out, acc, sizeof(acc));
    } else {
        const float s = Dot4(m, acc) >= 0 ? d : -d;
        for (int c = 0; c < 4; c++) out[c] = m[c] * (1 - d) + acc[c] * s;
        Normalize4(out);
    }
}

// Returns the total weight, where 0 tells the caller to disregard the sum. Weights need not add up
// to 1: x = 4 at weight 1 and x = 8 at weight 3 give 28 / 4 = 7.
static float SumPositions(const SkelAnimBlend *entries, int count, int channel, float sum[3]) {
    sum[0] = sum[1] = sum[2] = 0;
    float total = 0;
    for (int i = 0; i < count; i++) {
        const float *k = ChannelKey(entries[i], channel);
        if (!k) continue;
        for (int c = 0; c < 3; c++) sum[c] += entries[i].weight * k[c];
        total += entries[i].weight;
    }
    if (total != 0) {
        for (int c = 0; c < 3; c++) sum[c] /= total;
    }
    return total;
}

void SkelPose::BlendPosition(int channel, float out[3]) const {
    // Both terms start at 0, so a pose without an action part is defined.
    float p[3] = {0, 0, 0};
    float a = 0;
    if (actionWeight > 0.001f) {
        if (SumPositions(action, numAction, channel, p) != 0) a = actionWeight;
        else p[0] = p[1] = p[2] = 0;
    }
    // Unlike a rotation, a channel without movement keys takes the action's position whole, not
    // scaled by a. With both, a = 0.25, action x = 8 and movement x = 4 give 2 + 3 = 5.
    if (a < 0.999f && numMovement > 0) {
        float q[3];
        if (SumPositions(movement, numMovement, channel, q) != 0) {
            for (int c = 0; c < 3; c++) p[c] = a * p[c] + (1 - a) * q[c];
        }
    }
    VectorCopy(p, out);
}

/* ------------------------------------------------------ frame selection */

static int WrapFrame(const skelAnimData_t *data, int frame) {
    // count must be above 0, which SkelAnim_FramesAt checks first. With 10 frames, frame 10
    // becomes 0 when the animation loops and 9 when it does not.
    const int count = data->numFrames;
    if (frame < count) return frame;
    return (data->flags & ANIM_FLAG_LOOPS) ? frame % count : count - 1;
}

// Returns how many of the two frames to use; the shares add up to 1. With frameTime 0.05, time
// 0.12 and a tiny epsilon, x is 2.4, so frames 2 and 3 get 0.6 and 0.4.
int SkelAnim_FramesAt(const skelAnimData_t *data, float time, float epsilon, int frames[2], float shares[2]) {
    frames[0] = frames[1] = 0;
    shares[0] = 1;
    shares[1] = 0;
    // No frames, no frame time or a time before the start: the first frame.
    const float frameTime = data ? data->frameTime : 0;
    if (!data || data->numFrames <= 0 || !(frameTime > 0) || !(time > 0)) return 1;
    const double x = (double)time / frameTime;
    // Keeps the conversion to int in range, and n + 1 below as well. Written as a negation, it
    // also catches NaN.
    if (!(x < 2147483647.0)) return 1;
    const int n = (int)x;
    const float f = (float)(x - n);
    // epsilon is in units of time, not frames. This close to a whole frame the nearer one is used
    // alone, which spares the blend.
    if (epsilon > (1 - f) * frameTime || epsilon > f * frameTime) {
        frames[0] = WrapFrame(data, f > 0.5f ? n + 1 : n);
        return 1;
    }
    if (n >= data->numFrames && !(data->flags & ANIM_FLAG_LOOPS)) {
        frames[0] = data->numFrames - 1;
        return 1;
    }
    frames[0] = WrapFrame(data, n);
    frames[1] = WrapFrame(data, n + 1);
    shares[0] = 1 - f;
    shares[1] = f;
    return 2;
}

/* ------------------------------------------------------------- the base */

skelBone_Base::skelBone_Base() : m_isDirty(true), m_parent(nullptr), m_hasController(false) {
    SkelMat_Identity(&m_cachedValue);
    m_controller[0] = m_controller[1] = m_controller[2] = 0;
    m_controller[3] = 1;
}

void skelBone_Base::SetBaseValue(const SkelBoneDef *) {}
int skelBone_Base::GetChannelIndex(int) const { return 0; }
skelBone_Base *skelBone_Base::GetBoneRef(int) const { return nullptr; }

const SkelMat3x4 &skelBone_Base::GetDirtyTransform(const SkelPose *pose) {
    // A bone reached through several children is worked out once. While the flag is clear the pose
    // is not looked at, so a different pose would still get the old matrix.
    if (m_isDirty) GetTransform(pose);
    return m_cachedValue;
}

void skelBone_Base::SetController(const float q[4]) {
    // Only stored here: the matrix changes when GetTransform next runs, so the controller has to
    // be set before that.
    memcpy(m_controller, q, sizeof(m_controller));
    m_hasController = true;
}

SkelMat3x4 skelBone_Base::ParentMatrix(const SkelPose *pose) {
    SkelMat3x4 p;
    if (m_parent) p = m_parent->GetDirtyTransform(pose);
    else SkelMat_Identity(&p);
    return p;
}

void skelBone_Base::ApplyController() {
    if (!m_hasController) return;
    float c[3][3], r[3][3];
    QuatToMat(m_controller, c);
    // The controller multiplies on the right, after bone and parent, so it turns the axes in the
    // model's space rather than the bone's own. The origin is left alone: the bone turns in place,
    // and its children inherit the turn through ParentMatrix.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = m_cachedValue.axis[i][0] * c[0][j] + m_cachedValue.axis[i][1] * c[1][j] +
                      m_cachedValue.axis[i][2] * c[2][j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m_cachedValue.axis[i][j] = r[i][j];
}

/* -------------------------------------------------------- simple joints */

void skelBone_World::GetTransform(const SkelPose *) {
    SkelMat_Identity(&m_cachedValue);
    m_isDirty = false;
}

skelBone_World *SkelBone_World() {
    // TIKI_LinkBone makes this the parent of bones that have none. Its matrix is the identity for
    // every pose, so all skeletons can share it.
    static skelBone_World world;
    return &world;
}

void skelBone_Zero::GetTransform(const SkelPose *pose) {
    if (m_parent) m_cachedValue = m_parent->GetDirtyTransform(pose);
    m_isDirty = false;
}

void skelBone_Rotation::SetBaseValue(const SkelBoneDef *def) { VectorCopy(def->offset, m_offset); }
int skelBone_Rotation::GetChannelIndex(int) const { return m_channel; }

void skelBone_Rotation::GetTransform(const SkelPose *pose) {
    const SkelMat3x4 p = ParentMatrix(pose);
    float q[4];
    pose->BlendRotation(m_channel, q);
    SkelMat3x4 m;
    SkelMat_FromQuat(q, m_offset, &m);
    SkelMat_Multiply(m, p, &m_cachedValue);
    ApplyController();
    m_isDirty = false;
}

// 0 asks for the position channel and anything else for the rotation, the reverse of
// def->channels, where the rotation comes first.
int skelBone_PosRot::GetChannelIndex(int which) const { return which ? m_rotChannel : m_posChannel; }

void skelBone_PosRot::GetTransform(const SkelPose *pose) {
    const SkelMat3x4 p = ParentMatrix(pose);
    float q[4], t[3];
    pose->BlendRotation(m_rotChannel, q);
    pose->BlendPosition(m_posChannel, t);
    SkelMat3x4 m;
    SkelMat_FromQuat(q, t, &m);
    SkelMat_Multiply(m, p, &m_cachedValue);
    ApplyController();
    m_isDirty = false;
}

/* ----------------------------------------------------------------- arms */

void skelBone_IKshoulder::SetBaseValue(const SkelBoneDef *def) { VectorCopy(def->offset, m_offset); }
skelBone_Base *skelBone_IKshoulder::GetBoneRef(int) const { return m_wrist; }

static float Clamp1(float v) { return v < -1 ? -1 : v > 1 ? 1 : v; }

// Solves a two-bone arm: the animation places the wrist, and the shoulder turns so that a bent
// elbow joins the two. The wrist values and m_cosElbowAngle are left for the elbow and wrist bones
// to read. With upper 3, lower 4 and the wrist 5 away, the elbow cosine is -(16 + 9 - 25) / 24 =
// 0, a is (25 + 9 - 16) / 30 = 0.6 and sn is 0.8.
void skelBone_IKshoulder::GetTransform(const SkelPose *pose) {
    m_isDirty = false;
    if (!m_wrist) {
        SkelMat_Identity(&m_cachedValue);
        return;
    }
    const SkelMat3x4 p = ParentMatrix(pose);
    float s[3];
    TransformPoint(m_offset, p, s);
    pose->BlendRotation(m_wrist->m_rotChannel, m_wristAngle);
    float w[3][3];
    QuatToMat(m_wristAngle, w);
    // The wrist's channels are in the model's space, not its parent's: this position is compared
    // directly with s, which has been through the parent matrix.
    pose->BlendPosition(m_wrist->m_posChannel, m_wristPos);

    vec3_t d, n, toWrist;
    VectorSubtract(m_wristPos, s, d);
    float c = VectorNormalize(d);
    VectorSubtract(w[2], p.axis[2], toWrist);
    // n decides the side to which the elbow leaves the line from shoulder to wrist.
    CrossProduct(toWrist, d, n);
    if (VectorNormalize(n) == 0) VectorSet(n, 0, 1, 0);
    CrossProduct(d, n, m_cachedValue.axis[2]);

    const float upper = m_upperLength, lower = m_lowerLength;
    const float reach = upper + lower - 0.001f;
    // A wrist out of reach is pulled in along d to just short of full stretch. The new position is
    // stored, so the wrist bone stays joined to the lower arm.
    if (c > reach) {
        c = reach > 0 ? reach : 0;
        for (int i = 0; i < 3; i++) m_wristPos[i] = s[i] + d[i] * c;
    }
    m_cosElbowAngle = upper > 0 && lower > 0 ? Clamp1(-(lower * lower + upper * upper - c * c) / (2 * upper * lower)) : 1;
    const float a = upper > 0 && c > 0 ? Clamp1((c * c + upper * upper - lower * lower) / (2 * upper * c)) : 1;
    const float sn = std::sqrt(1 - a * a);
    for (int i = 0; i < 3; i++) {
        m_cachedValue.axis[0][i] = d[i] * a + n[i] * sn;
        m_cachedValue.axis[1][i] = n[i] * a - d[i] * sn;
    }
    VectorCopy(s, m_cachedValue.origin);
}

void skelBone_IKelbow::SetBaseValue(const SkelBoneDef *def) {
    // The length is kept in the shoulder, whose solver needs it, so m_shoulder has to be linked
    // before this call.
    if (m_shoulder) m_shoulder->m_upperLength = def->length;
}

void skelBone_IKelbow::GetTransform(const SkelPose *pose) {
    m_isDirty = false;
    if (!m_shoulder) {
        m_cachedValue = ParentMatrix(pose);
        return;
    }
    SkelMat3x4 m = m_shoulder->GetDirtyTransform(pose);
    // The elbow sits at the end of the upper arm, and the turn below points axis 0 at the wrist.
    // In the 3-4-5 case the elbow is 1.8 along d and 2.4 along n; the lower arm adds 3.2 and -2.4,
    // ending 5 along d.
    for (int i = 0; i < 3; i++) m.origin[i] += m.axis[0][i] * m_shoulder->m_upperLength;
    const float c = Clamp1(m_shoulder->m_cosElbowAngle), s = std::sqrt(1 - c * c);
    for (int i = 0; i < 3; i++) {
        const float x = m.axis[0][i], y = m.axis[1][i];
        m.axis[0][i] = x * c - y * s;
        m.axis[1][i] = y * c + x * s;
    }
    m_cachedValue = m;
}

void skelBone_IKwrist::SetBaseValue(const SkelBoneDef *def) {
    if (m_shoulder) m_shoulder->m_lowerLength = def->length;
}

void skelBone_IKwrist::GetTransform(const SkelPose *pose) {
    m_isDirty = false;
    if (!m_shoulder) {
        m_cachedValue = ParentMatrix(pose);
        return;
    }
    // Called for what it leaves behind, not for its result: it brings m_wristAngle and m_wristPos
    // up to date for this pose.
    m_shoulder->GetDirtyTransform(pose);
    SkelMat_FromQuat(m_shoulder->m_wristAngle, m_shoulder->m_wristPos, &m_cachedValue);
}

/* --------------------------------------------------- averages and hoses */

void skelBone_AvRot::SetBaseValue(const SkelBoneDef *def) {
    VectorCopy(def->offset, m_offset);
    m_weight = def->length;
}

void skelBone_AvRot::GetTransform(const SkelPose *pose) {
    // Cleared before the other bones are asked, so a chain of references leading back here gets
    // the cached matrix instead of recursing without end.
    m_isDirty = false;
    const SkelMat3x4 p = ParentMatrix(pose);
    float qa[4] = {0, 0, 0, 1}, qb[4] = {0, 0, 0, 1};
    if (m_boneA) MatToQuat(m_boneA->GetDirtyTransform(pose).axis, qa);
    if (m_boneB) MatToQuat(m_boneB->GetDirtyTransform(pose).axis, qb);
    QuatNlerp(qa, qb, m_weight, m_result);
    // The origin follows the parent, but the axes are the blend alone, since both quaternions are
    // already in the model's space.
    TransformPoint(m_offset, p, m_cachedValue.origin);
    QuatToMat(m_result, m_cachedValue.axis);
}

void skelBone_HoseRot::SetBaseValue(const SkelBoneDef *def) {
    VectorCopy(def->offset, m_offset);
    m_bendRatio = def->vector2[0];
    m_bendMax = def->vector2[1];
    m_spinRatio = def->vector2[2];
}

void skelBone_HoseRot::Bend(const SkelMat3x4 &t, const SkelMat3x4 &p) {
    vec3_t axis;
    CrossProduct(t.axis[0], p.axis[0], axis);
    if (VectorNormalize(axis) == 0) VectorSet(axis, 1, 0, 0);
    const float cosTheta = DotProduct(t.axis[0], p.axis[0]);
    float theta = 0;
    if (cosTheta <= -0.999f) theta = 6.2831855f;
    else if (cosTheta < 1) theta = std::acos(cosTheta);
    // The bone takes a share of the angle between the two x axes, up to a limit. For a right
    // angle, 1.571, a ratio of 0.5 gives 0.785, which an m_bendMax of 0.5 cuts to 0.5.
    float angle = theta * m_bendRatio;
    if (angle > m_bendMax) angle = m_bendMax;
    float bend[4];
    bend[3] = std::cos(angle / 2);
    const float sn = std::sqrt(std::fmax(0.0f, 1 - bend[3] * bend[3]));
    // The axis was found in the model's space; the dot products express it in the parent's frame,
    // because m is multiplied by p below.
    for (int i = 0; i < 3; i++) bend[i] = DotProduct(axis, p.axis[i]) * sn;
    // At a ratio of 0 the result is the target's whole rotation relative to the parent, twist
    // included; from 1 upwards it is the bend alone.
    if (m_spinRatio < 1) {
        SkelMat3x4 inv, rel;
        SkelMat_Inverse(p, &inv);
        SkelMat_Multiply(t, inv, &rel);
        float spin[4];
        MatToQuat(rel.axis, spin);
        QuatNlerp(spin, bend, m_spinRatio, bend);
    }
    memcpy(m_result, bend, sizeof(bend));
    SkelMat3x4 m;
    SkelMat_FromQuat(m_result, m_offset, &m);
    SkelMat_Multiply(m, p, &m_cachedValue);
    m_isDirty = false;
}

static SkelMat3x4 Flipped(SkelMat3x4 m) {
    // Negating two axes is a half turn about the third, so the frame keeps its handedness;
    // negating one would mirror it.
    for (int i = 0; i < 3; i++) {
        m.axis[0][i] = -m.axis[0][i];
        m.axis[2][i] = -m.axis[2][i];
    }
    return m;
}

static SkelMat3x4 TargetMatrix(skelBone_Base *target, const SkelPose *pose) {
    SkelMat3x4 t;
    if (target) t = target->GetDirtyTransform(pose);
    else SkelMat_Identity(&t);
    return t;
}

void skelBone_HoseRot::GetTransform(const SkelPose *pose) {
    const SkelMat3x4 p = ParentMatrix(pose);
    Bend(TargetMatrix(m_target, pose), p);
}

void skelBone_HoseRotBoth::SetBaseValue(const SkelBoneDef *def) {
    skelBone_HoseRot::SetBaseValue(def);
    // Makes up for the half turn Flipped gives the parent: a negated offset along a negated axis
    // lands where it did before, so the bone's origin stays put.
    m_offset[0] = -m_offset[0];
    m_offset[2] = -m_offset[2];
}

void skelBone_HoseRotBoth::GetTransform(const SkelPose *pose) {
    const SkelMat3x4 p = ParentMatrix(pose);
    Bend(Flipped(TargetMatrix(m_target, pose)), Flipped(p));
}

void skelBone_HoseRotParent::SetBaseValue(const SkelBoneDef *def) {
    skelBone_HoseRot::SetBaseValue(def);
    m_offset[0] = -m_offset[0];
    m_offset[2] = -m_offset[2];
}

void skelBone_HoseRotParent::GetTransform(const SkelPose *pose) {
    const SkelMat3x4 p = ParentMatrix(pose);
    Bend(TargetMatrix(m_target, pose), Flipped(p));
}

/* ------------------------------------------------------------- creation */

static skelBone_Base *BoneOf(const skelChannelList *list, int number, skelBone_Base **bones) {
    const int local = list->LocalChannel(number);
    return local >= 0 ? bones[local] : nullptr;
}

void TIKI_CreateBone(const skelChannelList *list, const SkelBoneDef *def, skelBone_Base **bones) {
    const int local = list->LocalChannel(def->bone);
    // The first definition of a bone wins; later ones, from this model or another, leave the
    // existing object alone.
    if (local < 0 || bones[local]) return;
    skelBone_Base *bone = nullptr;
    switch (def->jointType) {
    case JOINT_ROTATION: {
        auto *b = new skelBone_Rotation;
        b->m_channel = def->channels[0];
        bone = b;
        break;
    }
    case JOINT_POSROT: {
        const char *name = skelBoneNames.NameOf(def->bone);
        auto *b = (name && !strncmp(name, "Bip01", 5)) ? new skelBone_Root : new skelBone_PosRot;
        b->m_rotChannel = def->channels[0];
        b->m_posChannel = def->channels[1];
        bone = b;
        break;
    }
    // The shoulder gets no channels of its own: it reads those of the wrist that TIKI_LinkBone
    // ties to it.
    case JOINT_SHOULDER: bone = new skelBone_IKshoulder; break;
    case JOINT_ELBOW: bone = new skelBone_IKelbow; break;
    case JOINT_WRIST: {
        auto *b = new skelBone_IKwrist;
        b->m_rotChannel = def->channels[0];
        b->m_posChannel = def->channels[1];
        bone = b;
        break;
    }
    case JOINT_HOSEROT: bone = new skelBone_HoseRot; break;
    case JOINT_HOSEROT_BOTH: bone = new skelBone_HoseRotBoth; break;
    case JOINT_HOSEROT_PARENT: bone = new skelBone_HoseRotParent; break;
    case JOINT_AVROT: bone = new skelBone_AvRot; break;
    default: bone = new skelBone_Zero; break;  // the loader accepts no other type
    }
    bones[local] = bone;
}

void TIKI_LinkBone(const skelChannelList *list, const SkelBoneDef *def, skelBone_Base **bones) {
    skelBone_Base *bone = BoneOf(list, def->bone, bones);
    if (!bone) return;
    skelBone_Base *ref0 = def->numRefs > 0 ? BoneOf(list, def->refs[0], bones) : nullptr;
    skelBone_Base *ref1 = def->numRefs > 1 ? BoneOf(list, def->refs[1], bones) : nullptr;
    if (auto *elbow = dynamic_cast<skelBone_IKelbow *>(bone)) {
        elbow->m_shoulder = dynamic_cast<skelBone_IKshoulder *>(ref0);
    } else if (auto *wrist = dynamic_cast<skelBone_IKwrist *>(bone)) {
        wrist->m_shoulder = dynamic_cast<skelBone_IKshoulder *>(ref0);
        // The link goes both ways, as the shoulder solves for this wrist's channels. If two wrists
        // name one shoulder, the last one linked drives it.
        if (wrist->m_shoulder) wrist->m_shoulder->m_wrist = wrist;
    } else if (auto *hose = dynamic_cast<skelBone_HoseRot *>(bone)) {
        hose->m_target = ref0;
    } else if (auto *av = dynamic_cast<skelBone_AvRot *>(bone)) {
        av->m_boneA = ref0;
        av->m_boneB = ref1;
    }
    // Has to follow the references: the elbow and wrist hand their lengths to m_shoulder, and
    // would drop them if it were not set yet.
    bone->SetBaseValue(def);
    skelBone_Base *parent = def->parent >= 0 ? BoneOf(list, def->parent, bones) : nullptr;
    bone->SetParent(parent ? parent : SkelBone_World());
}

// bones needs an entry for each place in the list, null where no bone exists yet. Several models
// can be added in turn to one array: a bone already there is kept, and new ones may take it as
// parent or reference.
void TIKI_CreateBones(const skelChannelList *list, const skelModelHeader_s *model, skelBone_Base **bones) {
    std::vector<const SkelBoneDef *> made;
    for (int i = 0; i < model->numBones; i++) {
        const SkelBoneDef *def = &model->pBones[i];
        const int local = list->LocalChannel(def->bone);
        // Bones made earlier stay out of made, so they are not linked again with this model's
        // values.
        if (local < 0 || bones[local]) continue;
        TIKI_CreateBone(list, def, bones);
        made.push_back(def);
    }
    // References may name bones later in the model; link once all exist.
    for (const SkelBoneDef *def : made) TIKI_LinkBone(list, def, bones);
}
