// Poses and the bone controller classes. A pose is the set of animations
// a skeleton shows at one moment, split into movement entries (animations
// with a delta) and action entries, each at a frame with a weight; bones
// read their channels' blended values from it. Every bone of a skeleton is
// one object of a class per joint type, computing its matrix in skeleton
// space on first request after a pose and caching it until the next.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "tiki/skel_anim.h"
#include "tiki/skel_bones.h"

/* ------------------------------------------------------------- matrices */

// Three axes and an origin; a point p maps to origin + p.x axis[0] +
// p.y axis[1] + p.z axis[2]. A x B is A expressed in B's frame.
struct SkelMat3x4 {
    float axis[3][3];
    float origin[3];
};

void SkelMat_Identity(SkelMat3x4 *m);
void SkelMat_Multiply(const SkelMat3x4 &a, const SkelMat3x4 &b, SkelMat3x4 *out);
// The transposed axes and origin -origin x transposed axes.
void SkelMat_Inverse(const SkelMat3x4 &m, SkelMat3x4 *out);
void SkelMat_FromQuat(const float q[4], const float origin[3], SkelMat3x4 *out);
// The normalised lerp of two rotations, taken the shorter way.
void QuatNlerp(const float a[4], const float b[4], float t, float out[4]);

/* ---------------------------------------------------------------- poses */

enum { SKEL_POSE_GROUP = 32 };

struct SkelAnimBlend {
    float weight;
    const skelAnimData_t *data;
    int32_t frame;
};

struct SkelPose {
    int16_t numMovement;
    int16_t numAction;
    float actionWeight;
    SkelAnimBlend movement[SKEL_POSE_GROUP];
    SkelAnimBlend action[SKEL_POSE_GROUP];

    void Clear();
    // A global channel number; the identity when nothing drives it.
    void BlendRotation(int channel, float out[4]) const;
    void BlendPosition(int channel, float out[3]) const;
};

// The frames an animation shows at a time: one frame with share 1 when the
// time is within epsilon of a frame, else two with shares 1 - f and f;
// frames past the end wrap on a looping animation and hold the last frame
// otherwise. No frames, no frame time or a time before the start give the
// first frame. Returns how many frames were chosen.
int SkelAnim_FramesAt(const skelAnimData_t *data, float time, float epsilon, int frames[2], float shares[2]);

/* ---------------------------------------------------------------- bones */

class skelBone_Base {
public:
    skelBone_Base();
    virtual ~skelBone_Base() = default;
    virtual void GetTransform(const SkelPose *pose) = 0;
    virtual void SetBaseValue(const SkelBoneDef *def);
    virtual int GetChannelIndex(int which) const;
    virtual skelBone_Base *GetBoneRef(int which) const;

    const SkelMat3x4 &GetDirtyTransform(const SkelPose *pose);
    void SetParent(skelBone_Base *parent) { m_parent = parent; }
    skelBone_Base *Parent() const { return m_parent; }
    void SetController(const float q[4]);
    void ClearController() { m_hasController = false; }
    void MarkDirty() { m_isDirty = true; }
    bool IsDirty() const { return m_isDirty; }
    const SkelMat3x4 &Matrix() const { return m_cachedValue; }

protected:
    // The parent's matrix, or the identity without a parent.
    SkelMat3x4 ParentMatrix(const SkelPose *pose);
    void ApplyController();

    bool m_isDirty;
    skelBone_Base *m_parent;
    SkelMat3x4 m_cachedValue;
    bool m_hasController;
    float m_controller[4];
};

class skelBone_World : public skelBone_Base {
public:
    skelBone_World() { m_isDirty = false; }
    void GetTransform(const SkelPose *pose) override;
};

class skelBone_Zero : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
};

class skelBone_Rotation : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
    int GetChannelIndex(int which) const override;
    int m_channel = -1;
    float m_offset[3] = {0, 0, 0};
};

class skelBone_PosRot : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    int GetChannelIndex(int which) const override;
    int m_rotChannel = -1, m_posChannel = -1;
};

class skelBone_Root : public skelBone_PosRot {};

class skelBone_IKwrist;

class skelBone_IKshoulder : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
    int GetChannelIndex(int) const override { return -1; }
    skelBone_Base *GetBoneRef(int which) const override;
    skelBone_IKwrist *m_wrist = nullptr;
    float m_upperLength = 0, m_lowerLength = 0;
    float m_offset[3] = {0, 0, 0};
    float m_cosElbowAngle = 1;
    float m_wristPos[3] = {0, 0, 0};
    float m_wristAngle[4] = {0, 0, 0, 1};
};

class skelBone_IKelbow : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
    int GetChannelIndex(int) const override { return -1; }
    skelBone_Base *GetBoneRef(int) const override { return m_shoulder; }
    skelBone_IKshoulder *m_shoulder = nullptr;
};

class skelBone_IKwrist : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
    int GetChannelIndex(int) const override { return -1; }
    skelBone_Base *GetBoneRef(int) const override { return m_shoulder; }
    skelBone_IKshoulder *m_shoulder = nullptr;
    int m_rotChannel = -1, m_posChannel = -1;
};

class skelBone_AvRot : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
    int GetChannelIndex(int) const override { return -1; }
    skelBone_Base *GetBoneRef(int which) const override { return which ? m_boneB : m_boneA; }
    float m_offset[3] = {0, 0, 0};
    float m_result[4] = {0, 0, 0, 1};
    skelBone_Base *m_boneA = nullptr, *m_boneB = nullptr;
    float m_weight = 0;
};

class skelBone_HoseRot : public skelBone_Base {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
    int GetChannelIndex(int) const override { return -1; }
    skelBone_Base *GetBoneRef(int) const override { return m_target; }
    float m_offset[3] = {0, 0, 0};
    float m_result[4] = {0, 0, 0, 1};
    skelBone_Base *m_target = nullptr;
    float m_bendRatio = 0, m_bendMax = 0, m_spinRatio = 0;

protected:
    // The hose bend between a target and a parent frame, as given.
    void Bend(const SkelMat3x4 &target, const SkelMat3x4 &parent);
};

class skelBone_HoseRotBoth : public skelBone_HoseRot {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
};

class skelBone_HoseRotParent : public skelBone_HoseRot {
public:
    void GetTransform(const SkelPose *pose) override;
    void SetBaseValue(const SkelBoneDef *def) override;
};

skelBone_World *SkelBone_World();

// One bone object per bone definition of the model, at the local index of
// its bone number in `list`; a slot already filled (a bone shared by
// several models) is left alone. References are linked once every bone of
// the model exists, and only to bones of the class the joint expects.
void TIKI_CreateBones(const skelChannelList *list, const struct skelModelHeader_s *model, skelBone_Base **bones);
void TIKI_CreateBone(const skelChannelList *list, const SkelBoneDef *def, skelBone_Base **bones);
void TIKI_LinkBone(const skelChannelList *list, const SkelBoneDef *def, skelBone_Base **bones);
