// The skeleton of one model instance for one entity: a bone object per bone
// of the instance, the pose the entity shows now, the bounds of that pose
// and the face's state (morph weights, eyes turned toward a target and a
// periodic blink). Setting a pose only selects frames and marks the bones
// dirty; matrices are computed on first request. Animation numbers and bone
// tags come from the game module through the server, so every one is
// checked against this skeleton before use.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "tiki/skel_pose.h"

struct dtiki_s;
struct skelModelHeader_s;

enum {
    SKEL_FRAME_INFOS = 16,
    SKEL_BONE_CONTROLLERS = 5,
    // Morph targets beyond this are not weighted (the renderer's list).
    SKEL_MAX_MORPHS = CHANNEL_LIST_MAX,
};

struct SkelFrameInfo {
    int32_t index;  // into the model's animations
    float time;     // seconds
    float weight;
};

struct SkelPoseFrame {
    float radius;
    vec3_t mins;
    vec3_t maxs;
    SkelMat3x4 bones[CHANNEL_LIST_MAX];
};

class Skeletor {
public:
    explicit Skeletor(dtiki_s *tiki);
    ~Skeletor();
    Skeletor(const Skeletor &) = delete;
    Skeletor &operator=(const Skeletor &) = delete;

    // Up to 16 animations; `tags` and `quats` (x, y, z, w) are 5 bone
    // controllers each, or none.
    void SetPose(const SkelFrameInfo frames[SKEL_FRAME_INFOS], const int *tags, const float (*quats)[4],
                 float actionWeight);
    // The identity for a bone this skeleton does not have.
    SkelMat3x4 GetBoneMatrix(int bone);
    // -1 when the parent is the world or the bone is unknown.
    int GetBoneParent(int bone) const;
    float GetCentroid(vec3_t centre) const;
    float GetRadius() const { return m_radius; }
    void GetFrame(SkelPoseFrame *out);
    bool IsBoneBelow(int bone, float height);
    int NumBones() const { return m_numBones; }
    dtiki_s *Tiki() const { return m_tiki; }

    void AddMorphChannels(const skelModelHeader_s *model);
    void SetEyeTargetPos(const vec3_t target);
    // One weight per morph (0..100, in morph list order) into `out`, which
    // holds SKEL_MAX_MORPHS; returns the number of morphs.
    int GetMorphWeights(int *out);
    int GetMorphWeightFrame(int index, int *out);
    int NumMorphs() const { return m_morphs.NumChannels(); }
    // The weight slot of a morph target's name number; -1 when unweighted.
    int MorphChannel(int global) const { return m_morphs.LocalChannel(global); }

    const SkelPose &Pose() const { return m_pose; }
    void GetBounds(vec3_t mins, vec3_t maxs) const;

private:
    dtiki_s *m_tiki;
    vec3_t m_mins, m_maxs;
    float m_radius;
    SkelPose m_pose;
    skelChannelList m_morphs;
    int16_t m_eyeLeft, m_eyeRight, m_eyeUp, m_eyeDown, m_blink;
    int32_t m_blinkTime;
    int m_headBone;
    vec3_t m_eyeTarget;
    int m_numBones;
    skelBone_Base **m_bones;
};

// The clock the blink runs on; none restores Sys_Milliseconds.
void Skeletor_SetClock(int (*clock)(void));

// Bone tags by name and number: the local index in the instance's bone
// list; -1 (or none) when unknown.
int TIKI_Tag_NameToNum(const dtiki_s *tiki, const char *name);
const char *TIKI_Tag_NumToName(const dtiki_s *tiki, int tag);

// The movement an animation makes from t1 to t2 seconds, through frame
// boundaries and across its loop.
void SkelAnim_DeltaOverTime(const skelAnimData_t *data, float t1, float t2, vec3_t out);

/* --------------------------------------------------------- static poses */

// Poses for models without a lasting skeleton, written in the renderer's
// layout: per bone of the instance 16 floats, the origin and a 0, then
// each axis followed by a 0.
enum { SKEL_STATIC_BONE_FLOATS = 16 };

// One animation at one frame; the radius of its first frame and its bounds.
void TIKI_PoseStatic(dtiki_s *tiki, const skelAnimData_t *data, int frame, float *bones, float *radius, vec3_t mins,
                     vec3_t maxs);
// A given pose; zero bounds and radius.
void TIKI_PoseWithPose(dtiki_s *tiki, const SkelPose *pose, float *bones, float *radius, vec3_t mins, vec3_t maxs);
// The model's animation `anim` at `frame`; an animation the model does not
// have or that failed to load gives the bind pose and a developer message.
void TIKI_GetSkelAnimFrame(dtiki_s *tiki, float *bones, int anim, int frame, float *radius, vec3_t mins, vec3_t maxs);
void TIKI_GetSkelAnimFrameDefault(dtiki_s *tiki, float *bones, float *radius, vec3_t mins, vec3_t maxs);
