// Skeleton instances (see skeletor.h).
//
// Callers name animations by number and bones by tag; both index arrays of
// this skeleton, so a number outside them contributes nothing and a tag
// outside them gets no controller, rather than reading past the arrays.
#include "tiki/skeletor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/random.h"
#include "core/sys.h"
#include "core/zone.h"
#include "tiki/anim_cache.h"
#include "tiki/skel_model.h"
#include "tiki/tiki_internal.h"

// Builds bone objects and a morph list from an instance's meshes, turns weighted animation times
// into a pose with bounds, and answers queries for matrices, tags and face weights. SetPose fills
// m_pose and marks the bones dirty; later matrix queries evaluate the bones against that pose, and
// morph weights are summed from the same entries. Turning the eyes also needs the head bone's
// matrix, so it follows the current pose too. The static pose functions build temporary bones in
// the same way, write into the caller's buffers and keep nothing. The clock held here is shared by
// the skeletons and times their blinks.
static struct {
    int (*clock)(void);
} skeletor = {nullptr};

void Skeletor_SetClock(int (*clock)(void)) { skeletor.clock = clock; }

// Read afresh on each call, so a clock change takes effect at once. If the new clock runs behind a
// skeleton's m_blinkTime, that skeleton does not blink until the clock has passed it.
static int Now() { return skeletor.clock ? skeletor.clock() : Sys_Milliseconds(); }

static void ClearBounds(vec3_t mins, vec3_t maxs, float size) {
    for (int i = 0; i < 3; i++) {
        mins[i] = -size;
        maxs[i] = size;
    }
}

/* ---------------------------------------------------------- life cycle */

Skeletor::Skeletor(dtiki_s *tiki) : m_tiki(tiki) {
    // Placeholder bounds that hold until the first SetPose; GetCentroid would give (0, 0, 14) from
    // them.
    m_mins[0] = m_mins[1] = -32;
    m_mins[2] = 0;
    m_maxs[0] = m_maxs[1] = 32;
    m_maxs[2] = 28;
    m_radius = 64;
    m_pose.Clear();
    // -1 marks a face channel the meshes do not name. GetMorphWeights turns the eyes only when all
    // four directions were found, and blinks only when m_blink was.
    m_eyeLeft = m_eyeRight = m_eyeUp = m_eyeDown = m_blink = -1;
    m_blinkTime = Now();
    m_headBone = -1;
    m_eyeTarget[0] = m_eyeTarget[1] = m_eyeTarget[2] = 0;
    m_morphs.Create();

    m_numBones = tiki->m_boneList.NumChannels();
    // At least one slot is allocated, so a model without bones still has an array to free.
    const size_t bytes = sizeof(skelBone_Base *) * (size_t)(m_numBones > 0 ? m_numBones : 1);
    m_bones = static_cast<skelBone_Base **>(Z_TagMalloc(bytes, TAG_SKELETOR));
    // The slots must be null before the mesh loop: TIKI_CreateBones leaves a filled slot alone,
    // which is how meshes sharing a bone end up with one object for it.
    memset(m_bones, 0, bytes);
    for (int i = 0; i < tiki->numMeshes; i++) {
        const skelModelHeader_t *model = TIKI_GetSkel(tiki->mesh[i]);
        if (!model) continue;
        TIKI_CreateBones(&tiki->m_boneList, model, m_bones);
        AddMorphChannels(model);
    }
    // Runs once the meshes have added all their morph names.
    m_morphs.Pack();
    m_headBone = TIKI_Tag_NameToNum(tiki, "Bip01 Head");
}

// The array is zone memory holding only pointers, so the bone objects are deleted one by one
// before it is freed. Slots no mesh filled are null, which delete accepts.
Skeletor::~Skeletor() {
    for (int i = 0; i < m_numBones; i++) delete m_bones[i];
    Z_Free(m_bones);
    m_morphs.Free();
}

/* ---------------------------------------------------------------- poses */

// The loaded data of the model's animation `index`; none for a number the
// model does not have or an animation that failed to load.
static const skelAnimData_t *AnimData(const dtiki_s *tiki, int index) {
    const dtikianim_t *a = tiki->a;
    if (!a || !a->m_aliases || index < 0 || index >= a->num_anims) {
        // -1 is the number of an unused slot and passes silently; other bad numbers are reported.
        if (index != -1) Com_DPrintf("Skeletor: animation %i is not one of the model's\n", index);
        return nullptr;
    }
    return SkeletorCache_GetData(a->m_aliases[index]);
}

// Replaces the whole pose: earlier controllers, entries and bounds are dropped, not blended.
// Passing null for tags or quats leaves all bones without a controller.
void Skeletor::SetPose(const SkelFrameInfo frames[SKEL_FRAME_INFOS], const int *tags, const float (*quats)[4],
                       float actionWeight) {
    for (int i = 0; i < m_numBones; i++) {
        if (!m_bones[i]) continue;
        m_bones[i]->MarkDirty();
        m_bones[i]->ClearController();
    }
    if (tags && quats) {
        for (int k = 0; k < SKEL_BONE_CONTROLLERS; k++) {
            const int tag = tags[k];
            if (tag == -1) continue;
            const float w = quats[k][3] - 1;
            // Skips a quaternion whose w is within about 0.000001 of 1, which is no rotation, so
            // the bone does without a controller.
            if (w * w < 1e-12f) continue;
            if (tag < 0 || tag >= m_numBones || !m_bones[tag]) {
                Com_DPrintf("Skeletor: bone tag %i is not one of the model's\n", tag);
                continue;
            }
            m_bones[tag]->SetController(quats[k]);
        }
    }

    // Starts from a small box around the origin, so a pose without usable animations still has a
    // volume: 2 plus the padding of 7 gives -9 to 9 on each axis, with radius 2.
    ClearBounds(m_mins, m_maxs, 2);
    m_radius = 2;
    float largest = 0;
    for (int i = 0; i < SKEL_FRAME_INFOS; i++) {
        if (frames[i].weight > largest) largest = frames[i].weight;
    }
    // Animations at or below one percent of the largest weight are dropped; with a largest weight
    // of 0.5, the cut is at 0.005.
    const float threshold = largest * 0.01f;

    m_pose.Clear();
    int numMovement = 0, numAction = 0;
    for (int i = 0; i < SKEL_FRAME_INFOS; i++) {
        // The strict comparison leaves the pose empty when all weights are zero, and written this
        // way it also rejects a NaN weight.
        if (!(frames[i].weight > threshold)) continue;
        const skelAnimData_t *data = AnimData(m_tiki, frames[i].index);
        if (!data) continue;
        int chosen[2];
        float shares[2];
        const int count = SkelAnim_FramesAt(data, frames[i].time, 0.01f, chosen, shares);
        for (int f = 0; f < count; f++) {
            // A reference to the counter of the group this animation belongs to, so the increment
            // below lands in the right one. 16 animations at up to two frames each make 32
            // entries, just what one group holds.
            int &used = data->bHasDelta ? numMovement : numAction;
            if (used >= SKEL_POSE_GROUP) break;
            SkelAnimBlend *group = data->bHasDelta ? m_pose.movement : m_pose.action;
            // The frame's share scales the animation's weight: weight 0.8 at a quarter of the way
            // between two frames gives entries of 0.6 and 0.2.
            group[used++] = {shares[f] * frames[i].weight, data, chosen[f]};
            // The bounds are a union that ignores weights, so a faintly blended animation widens
            // the box as much as a dominant one.
            for (int k = 0; k < 3; k++) {
                if (data->bounds[0][k] < m_mins[k]) m_mins[k] = data->bounds[0][k];
                if (data->bounds[1][k] > m_maxs[k]) m_maxs[k] = data->bounds[1][k];
            }
            if (data->frames && chosen[f] >= 0 && chosen[f] < data->numFrames &&
                data->frames[chosen[f]].radius > m_radius)
                m_radius = data->frames[chosen[f]].radius;
        }
    }
    // Only the box is padded; the radius stays as the frames gave it.
    for (int k = 0; k < 3; k++) {
        m_mins[k] -= 7;
        m_maxs[k] += 7;
    }
    m_pose.numMovement = (int16_t)numMovement;
    m_pose.numAction = (int16_t)numAction;
    m_pose.actionWeight = actionWeight;
}

/* -------------------------------------------------------------- queries */

SkelMat3x4 Skeletor::GetBoneMatrix(int bone) {
    if (bone < 0 || bone >= m_numBones || !m_bones[bone]) {
        SkelMat3x4 identity;
        SkelMat_Identity(&identity);
        return identity;
    }
    return m_bones[bone]->GetDirtyTransform(&m_pose);
}

// Finds the parent by comparing pointers, in time linear in the bone count. A parent that is not
// in this skeleton's array, such as the shared world bone, ends the search with -1.
int Skeletor::GetBoneParent(int bone) const {
    if (bone < 0 || bone >= m_numBones || !m_bones[bone]) return -1;
    const skelBone_Base *parent = m_bones[bone]->Parent();
    for (int i = 0; parent && i < m_numBones; i++) {
        if (m_bones[i] == parent) return i;
    }
    return -1;
}

float Skeletor::GetCentroid(vec3_t centre) const {
    for (int k = 0; k < 3; k++) centre[k] = (m_mins[k] + m_maxs[k]) * 0.5f;
    return m_radius;
}

void Skeletor::GetBounds(vec3_t mins, vec3_t maxs) const {
    for (int k = 0; k < 3; k++) {
        mins[k] = m_mins[k];
        maxs[k] = m_maxs[k];
    }
}

// Evaluates the bones up to CHANNEL_LIST_MAX; entries of out->bones past the skeleton's count are
// left as they were.
void Skeletor::GetFrame(SkelPoseFrame *out) {
    out->radius = m_radius;
    GetBounds(out->mins, out->maxs);
    for (int i = 0; i < m_numBones && i < CHANNEL_LIST_MAX; i++) out->bones[i] = GetBoneMatrix(i);
}

// The height is compared in skeleton space. An unknown bone counts as lying at height 0, so the
// answer is then true for any positive height.
bool Skeletor::IsBoneBelow(int bone, float height) { return GetBoneMatrix(bone).origin[2] < height; }

/* ----------------------------------------------------------------- tags */

int TIKI_Tag_NameToNum(const dtiki_s *tiki, const char *name) {
    if (!tiki || !name) return -1;
    return tiki->m_boneList.LocalChannel(skelBoneNames.NumberOf(name));
}

const char *TIKI_Tag_NumToName(const dtiki_s *tiki, int tag) {
    if (!tiki) return nullptr;
    return tiki->m_boneList.ChannelName(&skelBoneNames, tag);
}

/* ------------------------------------------------------- face and eyes */

void Skeletor::AddMorphChannels(const skelModelHeader_s *model) {
    const char *name = model->pMorphTargets;
    for (int i = 0; name && i < model->numMorphTargets; i++, name += strlen(name) + 1) {
        // The count comes from the file: stop where the list is full.
        const int local = m_morphs.Add(skelChannelNames.Add(name));
        if (local < 0 || local >= SKEL_MAX_MORPHS) {
            Com_DPrintf("Skeletor: %s has more than %i morph targets\n", model->name, SKEL_MAX_MORPHS);
            return;
        }
        // Most face names are matched by prefix, so a suffix is accepted, while EYES_up must match
        // exactly. When several names match, the last one keeps the slot.
        if (!strncmp(name, "EYES_left", 9)) m_eyeLeft = (int16_t)local;
        else if (!strncmp(name, "EYES_right", 10)) m_eyeRight = (int16_t)local;
        else if (!strcmp(name, "EYES_up")) m_eyeUp = (int16_t)local;
        else if (!strncmp(name, "EYES_down", 9)) m_eyeDown = (int16_t)local;
        else if (!strncmp(name, "EYES_blin", 9)) m_blink = (int16_t)local;
    }
}

void Skeletor::SetEyeTargetPos(const vec3_t target) {
    for (int k = 0; k < 3; k++) m_eyeTarget[k] = target[k];
}

// Adds to out, so the caller clears it first. Morphs are matched by global name number, since each
// animation numbers its channels in its own way; one the animation lacks adds nothing.
static void AddMorphs(const SkelAnimBlend *entries, int count, const skelChannelList &morphs, int *out) {
    for (int e = 0; e < count; e++) {
        const SkelAnimBlend &entry = entries[e];
        if (!(entry.weight > 0.001f) || !entry.data) continue;
        for (int i = 0; i < morphs.NumChannels(); i++) {
            const int local = entry.data->channelList.LocalChannel(morphs.GlobalChannel(i));
            if (local < 0 || local >= entry.data->numChannels) continue;
            const float *key = SkelAnim_FindKey(&entry.data->ary[local], entry.frame);
            // Each contribution is truncated before it is summed: weight 0.5 on a key of 75 adds
            // 37.
            if (key) out[i] += (int)(entry.weight * key[0]);
        }
    }
}

int Skeletor::GetMorphWeights(int *out) {
    const int n = m_morphs.NumChannels();
    if (n <= 0) return 0;
    for (int i = 0; i < n; i++) out[i] = 0;
    AddMorphs(m_pose.movement, m_pose.numMovement, m_morphs, out);
    AddMorphs(m_pose.action, m_pose.numAction, m_morphs, out);

    const bool hasTarget =
        fabsf(m_eyeTarget[0]) > 1e-12f || fabsf(m_eyeTarget[1]) > 1e-12f || fabsf(m_eyeTarget[2]) > 1e-12f;
    if (m_headBone >= 0 && hasTarget && m_eyeLeft >= 0 && m_eyeRight >= 0 && m_eyeUp >= 0 && m_eyeDown >= 0) {
        const SkelMat3x4 head = GetBoneMatrix(m_headBone);
        const float *t = m_eyeTarget;
        // Folds the animated left and right weights and the target's direction into one signed
        // value, so opposite channels are never both set. The target is used as a direction,
        // without subtracting the head's origin. A dot product of 0.3 with 20 already on the left
        // gives 50: left becomes 50, right 0.
        const float h = 100 * (t[0] * head.axis[2][0] + t[1] * head.axis[2][1] + t[2] * head.axis[2][2]) +
                        out[m_eyeLeft] - out[m_eyeRight];
        const float v = 100 * (t[0] * head.axis[0][0] + t[1] * head.axis[0][1] + t[2] * head.axis[0][2]) +
                        out[m_eyeUp] - out[m_eyeDown];
        if (h > 0) {
            out[m_eyeLeft] = (int)fminf(100, h);
            out[m_eyeRight] = 0;
        } else {
            out[m_eyeLeft] = 0;
            out[m_eyeRight] = (int)fminf(100, -h);
        }
        if (v > 0) {
            out[m_eyeUp] = (int)fminf(100, v);
            out[m_eyeDown] = 0;
        } else {
            out[m_eyeUp] = 0;
            // Downward looks are scaled to three quarters: -v of 40 gives 30, and the cap of 133
            // gives 99 after truncation.
            out[m_eyeDown] = (int)(fminf(133, -v) * 0.75f);
        }
    }

    // Blinks rise over 100 ms, hold to 150 ms and close again by 250 ms.
    if (m_blink >= 0) {
        const int now = Now();
        if (m_blinkTime < now) {
            if (now - m_blinkTime > 250) {
                // Picks the next blink's start at random. A start still ahead keeps the lids at
                // their animated weight until then; one already more than 250 ms past is drawn
                // again on the next call.
                m_blinkTime = now - 1000 + Rand_Next() / 5;
            } else {
                int d = now - m_blinkTime;
                // At 120 ms the falling side would be 130, so it is held at 100; at 200 ms it
                // gives 50.
                if (d > 100) d = 250 - d < 100 ? 250 - d : 100;
                // The blink only raises the weight, so lids the animation closes further stay
                // closed.
                if (d > out[m_blink]) out[m_blink] = d;
            }
        }
    }
    return n;
}

// The index is ignored; the weights are those of the current pose.
int Skeletor::GetMorphWeightFrame(int, int *out) { return GetMorphWeights(out); }

/* ---------------------------------------------------- movement in time */

void SkelAnim_DeltaOverTime(const skelAnimData_t *data, float t1, float t2, vec3_t out) {
    out[0] = out[1] = out[2] = 0;
    if (!data || !data->frames || data->numFrames <= 0 || !(data->frameTime > 0)) return;
    const int count = data->numFrames;
    // The second modulo keeps negative frame numbers in range: with 10 frames, -1 becomes 9.
    auto wrap = [count](int f) { return ((f % count) + count) % count; };
    const float x1 = t1 / data->frameTime, x2 = t2 / data->frameTime;
    // Frame numbers must fit an int; times so far out have no meaning.
    if (!(fabsf(x1) < 1e7f) || !(fabsf(x2) < 1e7f)) return;
    const int i = (int)(x1 + 1), e = (int)(x2 + 1);
    float r = 1 - (e - x2);
    if (i < e) {
        for (int f = i; f < e; f++) {
            const float *d = data->frames[wrap(f)].delta;
            for (int k = 0; k < 3; k++) out[k] += d[k];
        }
    } else {
        // Both times lie between the same two frames, so r becomes x2 - x1: from 2.25 to 2.75 it
        // goes from 0.75 to 0.5, and half of frame 3's delta is taken.
        r -= 1 - (i - x1);
    }
    const float *d = data->frames[wrap(e)].delta;
    for (int k = 0; k < 3; k++) {
        out[k] += r * d[k];
        // Clears tiny remainders, so an animation that stays in place reports exactly zero.
        if (fabsf(out[k]) < 0.001f) out[k] = 0;
    }
}

/* --------------------------------------------------------- static poses */

static void WriteStaticBone(const SkelMat3x4 &m, float *out) {
    for (int k = 0; k < 3; k++) out[k] = m.origin[k];
    out[3] = 0;
    for (int a = 0; a < 3; a++) {
        // Axis a starts at float 4 + 4a, so the z of axis 1 lands in out[10].
        for (int k = 0; k < 3; k++) out[4 + a * 4 + k] = m.axis[a][k];
        out[4 + a * 4 + 3] = 0;
    }
}

// Builds a throwaway skeleton for one evaluation, so out must hold 16 floats for each bone in the
// instance's list. A bone no mesh defines is written as the identity, leaving no gap in the
// output.
static void PoseBones(dtiki_s *tiki, const SkelPose *pose, float *out) {
    const int count = tiki->m_boneList.NumChannels();
    std::vector<skelBone_Base *> bones((size_t)(count > 0 ? count : 1), nullptr);
    for (int i = 0; i < tiki->numMeshes; i++) {
        const skelModelHeader_t *model = TIKI_GetSkel(tiki->mesh[i]);
        if (model) TIKI_CreateBones(&tiki->m_boneList, model, bones.data());
    }
    SkelMat3x4 identity;
    SkelMat_Identity(&identity);
    for (int i = 0; i < count; i++) {
        WriteStaticBone(bones[i] ? bones[i]->GetDirtyTransform(pose) : identity, out + i * SKEL_STATIC_BONE_FLOATS);
    }
    // Deleted only after the loop above, since evaluating a bone may read its parent or other
    // bones it refers to.
    for (skelBone_Base *b : bones) delete b;
}

void TIKI_PoseStatic(dtiki_s *tiki, const skelAnimData_t *data, int frame, float *bones, float *radius, vec3_t mins,
                     vec3_t maxs) {
    SkelPose pose;
    pose.Clear();
    if (data) {
        const SkelAnimBlend entry = {1.0f, data, frame};
        // Files the entry in the same group SetPose would choose. Only an action entry sets
        // actionWeight; without data both groups stay empty.
        if (data->bHasDelta) {
            pose.movement[pose.numMovement++] = entry;
        } else {
            pose.action[pose.numAction++] = entry;
            pose.actionWeight = 1;
        }
    }
    PoseBones(tiki, &pose, bones);
    *radius = data && data->frames && data->numFrames > 0 ? data->frames[0].radius : 0;
    for (int k = 0; k < 3; k++) {
        mins[k] = data ? data->bounds[0][k] : 0;
        maxs[k] = data ? data->bounds[1][k] : 0;
    }
}

void TIKI_PoseWithPose(dtiki_s *tiki, const SkelPose *pose, float *bones, float *radius, vec3_t mins, vec3_t maxs) {
    PoseBones(tiki, pose, bones);
    *radius = 0;
    for (int k = 0; k < 3; k++) mins[k] = maxs[k] = 0;
}

void TIKI_GetSkelAnimFrame(dtiki_s *tiki, float *bones, int anim, int frame, float *radius, vec3_t mins, vec3_t maxs) {
    const skelAnimData_t *data = AnimData(tiki, anim);
    if (!data) {
        Com_DPrintf("TIKI_GetSkelAnimFrame: Bad anim in static model %s, couldn't generate pose properly.\n",
                    tiki->a && tiki->a->name ? tiki->a->name : tiki->name ? tiki->name : "");
    }
    // Still called without data, so the caller's buffers are filled: bones from an empty pose, and
    // zero radius and bounds.
    TIKI_PoseStatic(tiki, data, frame, bones, radius, mins, maxs);
}

void TIKI_GetSkelAnimFrameDefault(dtiki_s *tiki, float *bones, float *radius, vec3_t mins, vec3_t maxs) {
    TIKI_GetSkelAnimFrame(tiki, bones, 0, 0, radius, mins, maxs);
}
