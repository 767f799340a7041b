// Skeleton instances on models and animations built here: which frames a
// pose takes and with what weight, the bounds it gives, the numbers and
// tags callers pass in (checked), tags by name and number, the face's morph
// weights, eyes turned toward a target and blinking on an injected clock,
// and movement over time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "core/random.h"
#include "core/sys.h"
#include "core/zone.h"
#include "tiki/skel_model.h"
#include "tiki/skeletor.h"
#include "tiki/tiki_internal.h"
#include "tiki_hooks.h"

namespace {

using namespace tikitest;

// The clock hook is a plain function without arguments, so the time it reports has to live outside
// the fixture. Cases move it by assigning to it.
int fakeNow = 0;
int FakeClock() { return fakeNow; }

struct BoneDef {
    std::string name;
    int parent;  // index of the parent in this list, -1 for the world
    float offset[3];
};

// One animation: constant keys per channel over `frames` frames.
struct AnimSpec {
    // Each of these gets a single key at frame 0, with at most four values.
    std::vector<std::pair<std::string, std::vector<float>>> channels;
    int frames = 1;
    float frameTime = 0.1f;
    // delta decides the group in a pose: an animation with it goes to movement, one without it to
    // action. loops sets the flag that makes times past the end wrap around.
    bool delta = false, loops = false;
    // The three minimums first, then the three maximums.
    float bounds[6] = {0, 0, 0, 0, 0, 0};
    // The radius of frame 0. Frame f gets this plus f, so a radius read back tells which frame it
    // came from.
    float radius = 0;
    // Channels keyed at every frame: name -> values per frame.
    std::vector<std::pair<std::string, std::vector<std::vector<float>>>> framed;
};

// The bones, the model and the definition are built in memory, but the animations take the full
// way: AddAnim writes each to a file and has the cache load it. Build must come before Pose, as
// Pose works on the skeleton that Build makes.
class SkeletorTest : public AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        // Set before a skeleton exists, so instances start at time 1000. The blink case counts its
        // steps from there.
        fakeNow = 1000;
        Skeletor_SetClock(FakeClock);
    }
    void TearDown() override {
        // The skeleton goes first, while the tiki and the cached animations it works on are still
        // there. The clock is put back so that later tests do not run on the fake one, and the
        // header table is emptied because it points at model_, which dies with the fixture.
        skel_.reset();
        Skeletor_SetClock(nullptr);
        FakeSkelHeaders().clear();
        tiki_.m_boneList.Free();
        AnimTest::TearDown();
    }

    // A model of rotation bones (channel "<name> rot") and morph targets,
    // an instance of it and its animations, and a skeleton over them.
    void Build(const std::vector<BoneDef> &bones, const std::vector<std::string> &morphs,
               const std::vector<AnimSpec> &anims) {
        defs_.assign(bones.size(), SkelBoneDef{});
        tiki_.m_boneList.Create();
        for (size_t i = 0; i < bones.size(); i++) {
            SkelBoneDef &d = defs_[i];
            d.bone = (int16_t)skelBoneNames.Add(bones[i].name.c_str());
            d.jointType = JOINT_ROTATION;
            // The definition wants the parent's number in the global name table, not its index in
            // the list. Adding the parent's name again returns that number.
            d.parent = bones[i].parent < 0 ? -1 : (int16_t)skelBoneNames.Add(bones[bones[i].parent].name.c_str());
            d.numChannels = 1;
            d.channels[0] = (int16_t)skelChannelNames.Add((bones[i].name + " rot").c_str());
            d.channels[1] = -1;
            d.refs[0] = d.refs[1] = -1;
            memcpy(d.offset, bones[i].offset, sizeof(d.offset));
            tiki_.m_boneList.Add(d.bone);
        }
        tiki_.m_boneList.Pack();
        morphNames_.clear();
        // The names lie one after another in a single buffer, each with its terminating zero,
        // which is why one more character than the size is copied. The buffer has to be complete
        // before model_ takes its address below, since growing may move it.
        for (const auto &m : morphs) morphNames_.insert(morphNames_.end(), m.c_str(), m.c_str() + m.size() + 1);
        model_ = skelModelHeader_t{};
        snprintf(model_.name, sizeof(model_.name), "models/face.skd");
        model_.numBones = (int)defs_.size();
        model_.pBones = defs_.data();
        model_.numMorphTargets = (int)morphs.size();
        model_.pMorphTargets = morphNames_.empty() ? nullptr : morphNames_.data();
        // The mesh entry holds the number 7, and the header table has model_ under that same
        // number. That is how the engine gets from the tiki to the model made here.
        FakeSkelHeaders()[7] = &model_;
        slot_ = 7;
        tiki_.numMeshes = 1;
        tiki_.mesh = &slot_;

        rows_.clear();
        // The file names follow the order of the list, so the index a case gives to Pose is the
        // index of its animation in anims.
        for (size_t a = 0; a < anims.size(); a++) rows_.push_back(AddAnim("anims/a" + std::to_string(a) + ".skc", anims[a]));
        definition_ = dtikianim_t{};
        definition_.num_anims = (int)rows_.size();
        definition_.m_aliases = rows_.data();
        tiki_.a = &definition_;
        // Made last, once the bone list, the mesh and the definition it is given are filled in.
        skel_ = std::make_unique<Skeletor>(&tiki_);
    }

    // Writes the animation to a file, loads it through the cache and returns its row. Besides the
    // keys, each frame gets its own radius and a movement along x, so that cases can tell the
    // frames apart.
    int16_t AddAnim(const std::string &path, const AnimSpec &s) {
        animgen::Anim a;
        a.flags = s.loops ? ANIM_FLAG_LOOPS : 0;
        a.frameTime = s.frameTime;
        a.hasDelta = s.delta;
        for (int f = 0; f < s.frames; f++) {
            animgen::Frame fr{};
            fr.radius = s.radius + f;
            fr.delta[0] = (float)(f + 1);
            a.frames.push_back(fr);
        }
        memcpy(a.bounds, s.bounds, sizeof(a.bounds));
        for (const auto &[name, v] : s.channels) {
            animgen::Channel c;
            c.name = name;
            animgen::Key k{0, 0, {0, 0, 0, 0}};
            for (size_t i = 0; i < v.size(); i++) k.values[i] = v[i];
            c.keys.push_back(k);
            a.channels.push_back(c);
        }
        for (const auto &[name, perFrame] : s.framed) {
            animgen::Channel c;
            c.name = name;
            for (size_t f = 0; f < perFrame.size(); f++) {
                // With a key at each frame, the key's index equals its frame. The second number
                // points at the key before, and the first key gives 0, itself.
                animgen::Key k{(int)f, f ? (int)f - 1 : 0, {0, 0, 0, 0}};
                for (size_t i = 0; i < perFrame[f].size(); i++) k.values[i] = perFrame[f][i];
                c.keys.push_back(k);
            }
            a.channels.push_back(c);
        }
        Write(path, animgen::WriteV14(a));
        int position;
        // The search has to miss, and the place it reports for the missing name is what Add needs
        // to put the file where it belongs. A hit would mean an animation of that name was left
        // over.
        EXPECT_FALSE(SkeletorCache_FindFilename(path.c_str(), &position));
        EXPECT_TRUE(SkeletorCache_Add(path.c_str(), qtrue, position)) << Printed();
        // The definition refers to animations by row, and SkeletorCache_GetData takes the same
        // number, so the position is turned into a row before it is returned.
        return (int16_t)SkeletorCache_RowAt(position);
    }

    void Pose(const std::vector<SkelFrameInfo> &infos, float actionWeight = 1, const int *tags = nullptr,
              const float (*quats)[4] = nullptr) {
        // SetPose gets the full array of SKEL_FRAME_INFOS entries. The ones not filled name
        // animation 0 with weight 0 and add nothing to the pose. A case must not pass more than
        // the array holds.
        SkelFrameInfo frames[SKEL_FRAME_INFOS] = {};
        for (size_t i = 0; i < infos.size(); i++) frames[i] = infos[i];
        skel_->SetPose(frames, tags, quats, actionWeight);
    }

    // These members point at one another: model_ at defs_ and morphNames_, tiki_ at slot_ and
    // definition_, definition_ at rows_. skel_ comes last because C++ destroys members in reverse
    // order, so it goes before what it uses.
    std::vector<SkelBoneDef> defs_;
    std::vector<char> morphNames_;
    skelModelHeader_t model_{};
    int16_t slot_ = 0;
    std::vector<int16_t> rows_;
    dtikianim_t definition_{};
    dtiki_s tiki_{};
    std::unique_ptr<Skeletor> skel_;
};

// Head and hand both hang from the spine. Unturned, the spine is at (0, 0, 10), the head at (0, 0,
// 15) and the hand at (4, 0, 10).
const std::vector<BoneDef> kArm = {{"Bip01 Spine", -1, {0, 0, 10}}, {"Bip01 Head", 0, {0, 0, 5}}, {"hand", 0, {4, 0, 0}}};

// Compares matrices rather than quaternions, so q and -q, which are the same rotation, both pass.
// The origin is left out.
void ExpectRotation(const SkelMat3x4 &m, const float q[4], const char *what) {
    SkelMat3x4 want;
    const float zero[3] = {0, 0, 0};
    SkelMat_FromQuat(q, zero, &want);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(m.axis[i][j], want.axis[i][j], 1e-5) << what << " " << i << j;
    }
}

void ExpectOrthonormal(const SkelMat3x4 &m) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            const float dot = m.axis[i][0] * m.axis[j][0] + m.axis[i][1] * m.axis[j][1] + m.axis[i][2] * m.axis[j][2];
            EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-5);
        }
    }
}

/* ---------------------------------------------------------------- poses */

TEST_F(SkeletorTest, AnEntryBelowOnePercentOfTheLargestIsDropped) {
    Build(kArm, {}, {AnimSpec{}, AnimSpec{}});
    // One percent of the largest weight is 0.01: the 0.005 here falls below it, and the 0.02
    // further down does not.
    Pose({{0, 0, 1.0f}, {1, 0, 0.005f}});
    EXPECT_EQ(skel_->Pose().numAction, 1);
    EXPECT_EQ(skel_->Pose().action[0].data, SkeletorCache_GetData(rows_[0]));
    Pose({{0, 0, 1.0f}, {1, 0, 0.02f}});
    EXPECT_EQ(skel_->Pose().numAction, 2);
}

TEST_F(SkeletorTest, FramesAndSharesBecomeEntriesOfTheirGroup) {
    AnimSpec looping;
    looping.frames = 10;
    looping.loops = true;
    looping.delta = true;
    AnimSpec plain;
    plain.frames = 10;
    Build(kArm, {}, {looping, plain});
    // Time 1.02 wraps to 0.02, a fifth of the way from frame 0 to 1, so the weight of 0.5 splits
    // into 0.4 and 0.1. Time 0.305 is close enough to frame 3 to give one entry with its full
    // weight. The first animation has delta and fills movement, the second fills action.
    Pose({{0, 1.02f, 0.5f}, {1, 0.305f, 1.0f}}, 0.25f);
    const SkelPose &p = skel_->Pose();
    ASSERT_EQ(p.numMovement, 2);
    EXPECT_EQ(p.movement[0].frame, 0);
    EXPECT_NEAR(p.movement[0].weight, 0.4f, 1e-5);
    EXPECT_EQ(p.movement[1].frame, 1);
    EXPECT_NEAR(p.movement[1].weight, 0.1f, 1e-5);
    ASSERT_EQ(p.numAction, 1);
    EXPECT_EQ(p.action[0].frame, 3);
    EXPECT_FLOAT_EQ(p.action[0].weight, 1.0f);
    EXPECT_FLOAT_EQ(p.actionWeight, 0.25f);
}

TEST_F(SkeletorTest, BoundsAndRadiusFollowThePose) {
    AnimSpec wide;
    wide.frames = 4;
    wide.radius = 20;
    const float bounds[6] = {-30, -1, 0, 5, 40, 60};
    memcpy(wide.bounds, bounds, sizeof(bounds));
    Build(kArm, {}, {wide});
    vec3_t mins, maxs, centre;
    // No pose has been set yet, so these are the fixed bounds and radius of a fresh skeleton.
    skel_->GetBounds(mins, maxs);
    EXPECT_EQ(mins[0], -32);
    EXPECT_EQ(maxs[2], 28);
    EXPECT_EQ(skel_->GetRadius(), 64);

    // A pose without animations gives a small box of 9 on each side and a radius of 2, different
    // from the values before the first pose.
    Pose({});
    skel_->GetBounds(mins, maxs);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(mins[k], -9);
        EXPECT_EQ(maxs[k], 9);
    }
    EXPECT_EQ(skel_->GetRadius(), 2);

    Pose({{0, 0.2f, 1}});  // frame 2, radius 22
    skel_->GetBounds(mins, maxs);
    // The animation's box is widened by 7 and then joined with the 9 of the empty pose: -30
    // becomes -37 and 60 becomes 67. The second minimum, -1, would give -8, which lies inside, so
    // -9 stays.
    const float want[6] = {-37, -9, -9, 12, 47, 67};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(mins[k], want[k]);
        EXPECT_EQ(maxs[k], want[3 + k]);
    }
    EXPECT_EQ(skel_->GetCentroid(centre), 22);
    EXPECT_FLOAT_EQ(centre[0], (-37 + 12) / 2.0f);
    EXPECT_FLOAT_EQ(centre[2], (-9 + 67) / 2.0f);
}

TEST_F(SkeletorTest, OppositeRotationsBlendToOneNotToNothing) {
    const float q[4] = {0, 0, 0.6f, 0.8f};
    AnimSpec a, b;
    a.channels = {{"Bip01 Spine rot", {q[0], q[1], q[2], q[3]}}};
    b.channels = {{"Bip01 Spine rot", {-q[0], -q[1], -q[2], -q[3]}}};
    Build(kArm, {}, {a, b});
    // Added with equal weights as they stand, q and -q cancel to zero. The blend has to turn one
    // sign over to get q back.
    Pose({{0, 0, 1}, {1, 0, 1}});
    ExpectRotation(skel_->GetBoneMatrix(0), q, "spine");
}

TEST_F(SkeletorTest, HalfActionWeightAveragesMovementAndAction) {
    const float qm[4] = {0, 0, 0.6f, 0.8f}, qa[4] = {0.28f, 0, 0, 0.96f};
    AnimSpec move, act;
    move.delta = true;
    move.channels = {{"Bip01 Spine rot", {qm[0], qm[1], qm[2], qm[3]}}};
    act.channels = {{"Bip01 Spine rot", {qa[0], qa[1], qa[2], qa[3]}}};
    Build(kArm, {}, {move, act});
    Pose({{0, 0, 1}, {1, 0, 1}}, 0.5f);
    float avg[4], length = 0;
    for (int i = 0; i < 4; i++) {
        // Equal shares scale both terms alike, and that falls out when the sum is normalized, so
        // the plain sum will do. It is (0.28, 0, 0.6, 1.76), about (0.149, 0, 0.319, 0.936) at
        // length 1. The two have a positive dot product, 0.768, so no sign needs turning.
        avg[i] = qm[i] + qa[i];
        length += avg[i] * avg[i];
    }
    for (float &v : avg) v /= sqrtf(length);
    ExpectRotation(skel_->GetBoneMatrix(0), avg, "spine");
    for (int b = 0; b < skel_->NumBones(); b++) ExpectOrthonormal(skel_->GetBoneMatrix(b));
}

// Animation numbers and bone tags come from the game module: the ones this
// skeleton does not have are passed over.
TEST_F(SkeletorTest, NumbersAndTagsFromCallersAreChecked) {
    AnimSpec a;
    a.channels = {{"hand rot", {0, 0, 0.6f, 0.8f}}};
    Build(kArm, {}, {a});
    // The definition holds one animation, so 0 is the one valid index; these are below it, just
    // above and far above.
    Pose({{-5, 0, 1}, {99, 0, 1}, {1 << 30, 0, 1}});
    EXPECT_EQ(skel_->Pose().numAction, 0);

    const float turn[4] = {0.6f, 0, 0, 0.8f}, none[4] = {0, 0, 0, 1};
    // Tag i goes with quaternion i. Of these 2 and 1 are bones of the model; 2, the hand, gets the
    // turn, and 1 gets the identity. The turn is also given to the tags that do not exist.
    const int tags[5] = {-7, 500, 2, -1, 1};
    const float quats[5][4] = {{turn[0], turn[1], turn[2], turn[3]}, {turn[0], turn[1], turn[2], turn[3]},
                               {turn[0], turn[1], turn[2], turn[3]}, {turn[0], turn[1], turn[2], turn[3]},
                               {none[0], none[1], none[2], none[3]}};
    Pose({{0, 0, 1}}, 1, tags, quats);
    EXPECT_EQ(skel_->Pose().numAction, 1);
    // Kept as a copy, because the next Pose makes the skeleton work its bones out again, this time
    // without controllers.
    const SkelMat3x4 controlled = skel_->GetBoneMatrix(2);
    Pose({{0, 0, 1}}, 1, nullptr, nullptr);
    const SkelMat3x4 plain = skel_->GetBoneMatrix(2);
    float change = 0;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) change += fabsf(controlled.axis[i][j] - plain.axis[i][j]);
    }
    EXPECT_GT(change, 0.1f) << "the valid tag's controller turns its bone";
    ExpectOrthonormal(controlled);

    // The bones are 0 to 2, so 3 is one past the end. It gives unturned axes at the origin.
    const SkelMat3x4 unknown = skel_->GetBoneMatrix(3);
    EXPECT_EQ(unknown.axis[0][0], 1);
    EXPECT_EQ(unknown.origin[2], 0);
    EXPECT_EQ(skel_->GetBoneParent(99), -1);
}

TEST_F(SkeletorTest, TagsParentsAndHeights) {
    Build(kArm, {}, {AnimSpec{}});
    // Tag numbers are places in the model's own bone list, which is why they start at 0 and follow
    // kArm, whatever numbers the names have in the global table.
    EXPECT_EQ(TIKI_Tag_NameToNum(&tiki_, "Bip01 Head"), 1);
    EXPECT_EQ(TIKI_Tag_NameToNum(&tiki_, "hand"), 2);
    EXPECT_EQ(TIKI_Tag_NameToNum(&tiki_, "no such bone"), -1);
    EXPECT_STREQ(TIKI_Tag_NumToName(&tiki_, 0), "Bip01 Spine");
    EXPECT_EQ(TIKI_Tag_NumToName(&tiki_, 3), nullptr);
    EXPECT_EQ(TIKI_Tag_NumToName(&tiki_, -1), nullptr);
    EXPECT_EQ(skel_->GetBoneParent(0), -1);
    EXPECT_EQ(skel_->GetBoneParent(1), 0);
    EXPECT_EQ(skel_->GetBoneParent(2), 0);
    Pose({{0, 0, 1}});
    EXPECT_TRUE(skel_->IsBoneBelow(1, 15.5f));  // 10 + 5
    EXPECT_FALSE(skel_->IsBoneBelow(1, 14.5f));
    SkelPoseFrame frame;
    skel_->GetFrame(&frame);
    EXPECT_EQ(frame.radius, skel_->GetRadius());
    EXPECT_FLOAT_EQ(frame.bones[1].origin[2], 15);
    EXPECT_FLOAT_EQ(frame.bones[2].origin[0], 4);
}

/* ----------------------------------------------------------------- face */

const std::vector<std::string> kFace = {"EYES_left", "EYES_right", "EYES_up", "EYES_down", "EYES_blink", "mouth_O"};

TEST_F(SkeletorTest, AModelWithoutMorphsWritesNothing) {
    Build(kArm, {}, {AnimSpec{}});
    // Filled with a value no weight has here, so a write would show.
    int out[4] = {-5, -5, -5, -5};
    EXPECT_EQ(skel_->GetMorphWeights(out), 0);
    EXPECT_EQ(out[0], -5);
}

TEST_F(SkeletorTest, MorphChannelsAddTheirWeightedValues) {
    AnimSpec a, b;
    a.channels = {{"mouth_O", {80}}, {"EYES_up", {30}}};
    b.channels = {{"mouth_O", {45}}};
    Build(kArm, kFace, {a, b});
    ASSERT_EQ(skel_->NumMorphs(), 6);
    // Half weights: the mouth gets 40 from the first animation and 22.5 from the second, and
    // EYES_up gets 15 from the first alone.
    Pose({{0, 0, 0.5f}, {1, 0, 0.5f}});
    int out[SKEL_MAX_MORPHS];
    ASSERT_EQ(skel_->GetMorphWeights(out), 6);
    EXPECT_EQ(out[5], 40 + 22);  // each term's fraction dropped
    EXPECT_EQ(out[2], 15);       // no eye target: the animation's value
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(skel_->GetMorphWeightFrame(3, out), 6);
    EXPECT_EQ(out[5], 62);
}

TEST_F(SkeletorTest, EyesTurnTowardTheTarget) {
    Build(kArm, kFace, {AnimSpec{}});
    Pose({{0, 0, 1}});
    // With no rotation, the head's axes are the world's.
    const struct {
        vec3_t target;
        int left, right, up, down;
    } cases[] = {
        {{0, 0, 1}, 100, 0, 0, 0},    // straight along the third axis
        {{0, 0, -0.25f}, 0, 25, 0, 0},
        {{-2, 0, 0}, 0, 0, 0, 99},    // 133 x 0.75, truncated
        {{0.5f, 0, 0}, 0, 0, 50, 0},
        {{-0.5f, 0, 0}, 0, 0, 0, 37},  // 50 x 0.75, truncated
    };
    int out[SKEL_MAX_MORPHS];
    // The size of a component counts, not just its direction: -0.25 on the third axis gives 25 to
    // the right. Upward and downward go by the first axis, where the downward side is scaled by
    // 0.75 and a large value is capped first: 200 becomes 133 and then 99. The head stands at (0,
    // 0, 15), yet (0, 0, 1) turns the eyes left, so the target is not taken as a place in the
    // model.
    for (const auto &c : cases) {
        skel_->SetEyeTargetPos(c.target);
        skel_->GetMorphWeights(out);
        EXPECT_EQ(out[0], c.left) << c.target[0] << " " << c.target[2];
        EXPECT_EQ(out[1], c.right) << c.target[0] << " " << c.target[2];
        EXPECT_EQ(out[2], c.up) << c.target[0] << " " << c.target[2];
        EXPECT_EQ(out[3], c.down) << c.target[0] << " " << c.target[2];
    }
}

TEST_F(SkeletorTest, BlinksRiseHoldAndFallOnTheClock) {
    Build(kArm, kFace, {AnimSpec{}});
    Pose({{0, 0, 1}});
    int out[SKEL_MAX_MORPHS];
    const struct {
        int after, weight;
    } steps[] = {{0, 0}, {50, 50}, {100, 100}, {140, 100}, {200, 50}, {250, 0}};
    // The first blink starts with the skeleton, at 1000. The weight rises by one per unit of time
    // to 100, is still 100 at 140, and then falls through 50 at 200 to 0 at 250.
    for (const auto &s : steps) {
        fakeNow = 1000 + s.after;
        skel_->GetMorphWeights(out);
        EXPECT_EQ(out[4], s.weight) << s.after;
    }
    // Past the blink the next one is drawn: up to a second back, or later.
    Rand_Seed(5);
    fakeNow = 1300;
    skel_->GetMorphWeights(out);
    EXPECT_EQ(out[4], 0);
    // Seeding again with the same number replays the draw the skeleton has just made, so the case
    // can work out the start of the next blink: the time of that call, less 1000, plus a fifth of
    // the drawn number. This holds as long as that draw is the first after seeding. Sixty units
    // after the start the blink is on its rise at 60.
    Rand_Seed(5);
    const int next = 1300 - 1000 + Rand_Next() / 5;
    fakeNow = next + 60;
    skel_->GetMorphWeights(out);
    EXPECT_EQ(out[4], 60) << next;
}

// The morph count comes from the model file: names past the list's room
// are not weighted and the output is never written beyond it.
TEST_F(SkeletorTest, MorphCountIsBoundedByTheList) {
    std::vector<std::string> many;
    for (int i = 0; i < SKEL_MAX_MORPHS + 50; i++) many.push_back("morph" + std::to_string(i));
    Build(kArm, many, {AnimSpec{}});
    EXPECT_EQ(skel_->NumMorphs(), SKEL_MAX_MORPHS);
    // One element more than the list has room for. The last one keeps its -1 if nothing is written
    // past the end.
    std::vector<int> out(SKEL_MAX_MORPHS + 1, -1);
    EXPECT_EQ(skel_->GetMorphWeights(out.data()), SKEL_MAX_MORPHS);
    EXPECT_EQ(out[SKEL_MAX_MORPHS - 1], 0);
    EXPECT_EQ(out[SKEL_MAX_MORPHS], -1);
}

/* ------------------------------------------------------ movement in time */

TEST_F(SkeletorTest, DeltaOverTimeSumsWholeFramesAndParts) {
    AnimSpec a;
    a.frames = 5;
    a.frameTime = 0.25f;
    a.delta = true;
    a.loops = true;
    Build(kArm, {}, {a});
    const skelAnimData_t *data = SkeletorCache_GetData(rows_[0]);
    ASSERT_NE(data, nullptr);
    // Frame f moves f + 1 along x.
    const struct {
        float t1, t2, x;
    } cases[] = {
        {0, 0.625f, 2 + 3 + 0.5f * 4},          // frames 1 and 2, half of 3
        {0.05f, 0.2f, 0.6f * 2},                // within one frame
        {0.75f, 1.625f, 5 + 1 + 2 + 0.5f * 3},  // across the loop
    };
    vec3_t out;
    // The step from frame f to the next takes the next frame's delta. From 0 to 0.625 is 2.5
    // frames: 2 and 3 in full and half of 4, which makes 7. From 0.75 the steps lead to frames 4,
    // 0, 1 and half of the way to 2: 5 + 1 + 2 + 1.5 = 9.5.
    for (const auto &c : cases) {
        SkelAnim_DeltaOverTime(data, c.t1, c.t2, out);
        EXPECT_NEAR(out[0], c.x, 1e-4) << c.t1 << " " << c.t2;
        EXPECT_EQ(out[1], 0);
    }
    // A copy of the struct alone, so the cached animation keeps its frame time for the call after
    // this. With a frame time of 0 there are no frames to count, and the result is no movement.
    skelAnimData_t broken = *data;
    broken.frameTime = 0;
    SkelAnim_DeltaOverTime(&broken, 0, 1, out);
    EXPECT_EQ(out[0], 0);
    // A span this long would mean an enormous number of frames to step through; it gives no
    // movement instead.
    SkelAnim_DeltaOverTime(data, 0, 1e30f, out);
    EXPECT_EQ(out[0], 0);
}

/* ------------------------------------------------- against the oracle */

std::string Json(const std::vector<float> &v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); i++) out += (i ? "," : "") + G(v[i]);
    return out + "]";
}

// A rotation drawn from the seeded generator.
std::vector<float> UnitQuat(randState_t *random) {
    // The division maps 0 to -1 and 32767 to 1. As 16383.5 is not a whole number, no component can
    // come out as 0, so the length is not 0 when it divides.
    std::vector<float> q(4);
    float n = 0;
    for (float &v : q) {
        v = Rand_NextFrom(random) / 16383.5f - 1;
        n += v * v;
    }
    for (float &v : q) v /= sqrtf(n);
    return q;
}

// Frames, shares, the threshold and the blend of a whole SetPose against
// pose_oracle.py choosing them on its own from the same animations.
TEST_F(SkeletorTest, PosesFromFramesAgreeWithTheOracle) {
    randState_t random{11};
    const char *channels[] = {"Bip01 Spine rot", "Bip01 Head rot", "hand rot"};
    std::vector<AnimSpec> anims(4);
    // The four animations cover the four combinations: 0 and 1 have delta and go to movement, 2
    // and 3 to action, and of each pair the first loops.
    for (size_t a = 0; a < anims.size(); a++) {
        anims[a].frames = 5;
        anims[a].delta = a < 2;
        anims[a].loops = a % 2 == 0;
        for (const char *c : channels) {
            std::vector<std::vector<float>> perFrame;
            for (int f = 0; f < 5; f++) perFrame.push_back(UnitQuat(&random));
            anims[a].framed.push_back({c, perFrame});
        }
    }
    Build(kArm, {}, anims);
    // The times and weights are picked for the separate rules: 0.61 and 0.654 are past the end of
    // animations that do not loop, 0.52 wraps around in one that does, and 0.004 is below one
    // percent of the largest weight, 1. Two animations appear twice.
    const std::vector<SkelFrameInfo> infos = {{0, 0.137f, 1}, {1, 0.61f, 0.6f}, {2, 0.2f, 0.3f},
                                              {3, 0.654f, 0.8f}, {1, 0.33f, 0.004f}, {2, 0.52f, 0.45f}};
    // Movement alone, a mixture of both groups, and action alone.
    for (float actionWeight : {0.0f, 0.4f, 1.0f}) {
        SCOPED_TRACE(actionWeight);
        Pose(infos, actionWeight);
        std::string j = "{\"action_weight\":" + G(actionWeight) + ",\"infos\":[";
        for (size_t i = 0; i < infos.size(); i++)
            j += std::string(i ? "," : "") + "{\"anim\":" + std::to_string(infos[i].index) + ",\"time\":" +
                 G(infos[i].time) + ",\"weight\":" + G(infos[i].weight) + "}";
        j += "],\"anims\":[";
        for (size_t a = 0; a < anims.size(); a++) {
            j += std::string(a ? "," : "") + "{\"frame_time\":" + G(anims[a].frameTime) + ",\"frames\":5,\"loops\":" +
                 (anims[a].loops ? "true" : "false") + ",\"delta\":" + (anims[a].delta ? "true" : "false") +
                 ",\"channels\":{";
            for (size_t c = 0; c < anims[a].framed.size(); c++) {
                j += std::string(c ? "," : "") + "\"" + anims[a].framed[c].first + "\":[";
                for (size_t f = 0; f < anims[a].framed[c].second.size(); f++)
                    j += std::string(f ? "," : "") + Json(anims[a].framed[c].second[f]);
                j += "]";
            }
            j += "}}";
        }
        j += "],\"bones\":[";
        for (size_t b = 0; b < kArm.size(); b++) {
            const BoneDef &bone = kArm[b];
            j += std::string(b ? "," : "") + "{\"type\":\"rot\",\"parent\":" + std::to_string(bone.parent) +
                 ",\"offset\":" + Json({bone.offset[0], bone.offset[1], bone.offset[2]}) + ",\"rot\":\"" + bone.name +
                 " rot\",\"pos\":\"\",\"vector2\":[0,0,0],\"weight\":0}";
        }
        j += "]}";
        dir_.write("scene.json", j);
        const std::string cmd = std::string(SYSTEM_PYTHON) + " " + TEST_SOURCE_DIR + "/tiki/pose_oracle.py < " +
                                dir_.file("scene.json");
        FILE *pipe = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while (pipe && (n = fread(buf, 1, sizeof(buf), pipe)) > 0) out.append(buf, n);
        ASSERT_EQ(pipe ? pclose(pipe) : -1, 0) << out << "\n" << j;
        std::istringstream lines(out);
        int b = 0;
        for (std::string line; std::getline(lines, line); b++) {
            SCOPED_TRACE(kArm[b].name);
            std::istringstream in(line);
            std::vector<double> row;
            for (double v; in >> v;) row.push_back(v);
            ASSERT_EQ(row.size(), 12u);
            const SkelMat3x4 m = skel_->GetBoneMatrix(b);
            for (int i = 0; i < 9; i++) EXPECT_NEAR(m.axis[i / 3][i % 3], row[i], 2e-4) << "axis " << i;
            for (int i = 0; i < 3; i++) EXPECT_NEAR(m.origin[i], row[9 + i], 2e-3) << "origin " << i;
            ExpectOrthonormal(m);
        }
        // The loop runs over the lines that came back, so too few of them would pass unnoticed
        // without this count.
        EXPECT_EQ(b, (int)kArm.size());
    }
}

// Long animations hold their keys in one block, on large pages where the
// system has them, short ones in one zone block. Poses from 16 long and 16
// short animations, at several times and action weights, give the very
// matrices they give once every channel's keys are moved into an
// allocation of their own.
TEST_F(SkeletorTest, PosesDoNotDependOnWhereTheKeysLie) {
    randState_t random{23};
    enum { kBones = 100, kAnims = 16 };
    std::vector<BoneDef> bones;
    // A tree with three children to a bone: 1, 2 and 3 hang from 0, and 4, 5 and 6 from 1. Bone 99
    // is a leaf below 32, 10, 3 and 0, so its matrix gathers the keys of several channels.
    for (int i = 0; i < kBones; i++)
        bones.push_back({"b" + std::to_string(i), i ? (i - 1) / 3 : -1, {1, 0.25f * (float)(i % 4), 0.5f}});
    const int lengths[2] = {1000, 30};
    std::vector<AnimSpec> anims(2 * kAnims);
    for (int a = 0; a < 2 * kAnims; a++) {
        AnimSpec &spec = anims[a];
        // Animations 0 to 15 get 1000 frames and 16 to 31 get 30.
        spec.frames = lengths[a / kAnims];
        spec.frameTime = 0.05f;
        spec.delta = a % 2 == 0;
        spec.loops = a % 4 != 3;
        for (const BoneDef &b : bones) {
            std::vector<std::vector<float>> perFrame;
            for (int f = 0; f < spec.frames; f++) perFrame.push_back(UnitQuat(&random));
            spec.framed.push_back({b.name + " rot", perFrame});
        }
    }
    Build(bones, {}, anims);

    const size_t large = Sys_LargePageSize();
    const size_t longBytes = (size_t)kBones * lengths[0] * sizeof(SkelAnimKey);
    for (int a = 0; a < 2 * kAnims; a++) {
        SCOPED_TRACE(a);
        const skelAnimData_t *d = SkeletorCache_GetData(rows_[a]);
        ASSERT_TRUE(d && d->keyBlock);
        // One block means that each channel's keys begin right where those of the channel before
        // end.
        for (int c = 0; c + 1 < d->numChannels; c++) ASSERT_EQ(d->ary[c + 1].keys, d->ary[c].keys + d->ary[c].numKeys);
        // A large page is expected when the keys of a long animation fill at least three quarters
        // of one and fit in it. The page size is 0 on a system without them, and then no animation
        // is expected there.
        const bool onLarge = a < kAnims && large && longBytes >= large / 4 * 3 && longBytes <= large;
        EXPECT_EQ(d->keyBlockLarge, onLarge);
        // The zone's header comes first on the large page, then the keys.
        if (onLarge) {
            EXPECT_LT((uintptr_t)d->keyBlock % large, 64u);
        }
    }

    const float times[] = {0, 0.013f, 0.4f, 1.02f, 1.37f, 7.77f};
    // Collects the matrices in a fixed order: by set, then time, then action weight, then bone.
    // The checks at the end find single matrices by this order, so it must not change without
    // them.
    auto poses = [&]() {
        std::vector<SkelMat3x4> out;
        for (int set = 0; set < 2; set++) {
            for (float t : times) {
                for (float actionWeight : {0.0f, 0.5f, 1.0f}) {
                    // Set 0 takes the 16 long animations and set 1 the short ones, each a little
                    // later than the one before. The smallest weight is 1/16, well above one
                    // percent of the largest, so none is dropped and all 16 take part.
                    std::vector<SkelFrameInfo> infos;
                    for (int k = 0; k < kAnims; k++)
                        infos.push_back({set * kAnims + k, t + 0.013f * (float)k, 1.0f / (float)(k + 1)});
                    Pose(infos, actionWeight);
                    for (int b = 0; b < kBones; b++) out.push_back(skel_->GetBoneMatrix(b));
                }
            }
        }
        return out;
    };
    const std::vector<SkelMat3x4> inBlocks = poses();

    for (int a = 0; a < 2 * kAnims; a++) {
        skelAnimData_t *d = SkeletorCache_GetData(rows_[a]);
        for (int c = 0; c < d->numChannels; c++) {
            // A channel without keys still gets room for one, so the allocation is not empty.
            const size_t bytes = (size_t)std::max<int>(d->ary[c].numKeys, 1) * sizeof(SkelAnimKey);
            SkelAnimKey *own = static_cast<SkelAnimKey *>(Z_TagMalloc(bytes, TAG_SKELETOR));
            memcpy(own, d->ary[c].keys, bytes);
            d->ary[c].keys = own;
        }
        // The old keys lie in this block, so it can go just after the last channel is copied. The
        // pointer is cleared with it, or freeing the animation later would meet a block that is
        // already gone.
        Z_Free(d->keyBlock);
        d->keyBlock = nullptr;
        d->keyBlockLarge = false;
    }
    const std::vector<SkelMat3x4> apart = poses();

    ASSERT_EQ(inBlocks.size(), apart.size());
    // Compared byte for byte and not within a tolerance: the same values go through the same
    // arithmetic, so where they lie must not change a single bit.
    for (size_t i = 0; i < inBlocks.size(); i++)
        ASSERT_EQ(0, memcmp(&inBlocks[i], &apart[i], sizeof(SkelMat3x4))) << "pose " << i / kBones << " bone " << i % kBones;
    // The poses move: a leaf's matrix differs from one time to the next.
    const size_t leaf = kBones - 1, perTime = 3 * kBones;
    for (size_t t = 1; t < sizeof(times) / sizeof(times[0]); t++)
        EXPECT_NE(0, memcmp(&inBlocks[leaf + (t - 1) * perTime], &inBlocks[leaf + t * perTime], sizeof(SkelMat3x4))) << t;
}

/* --------------------------------------------------------- static poses */

// The static pose matches the skeleton's at the same frame, in the
// renderer's layout, with every fourth float written.
TEST_F(SkeletorTest, StaticPosesUseTheRenderersLayout) {
    AnimSpec a;
    a.frames = 3;
    a.radius = 12;
    a.channels = {{"Bip01 Spine rot", {0, 0, 0.6f, 0.8f}}, {"hand rot", {0.28f, 0, 0, 0.96f}}};
    const float bounds[6] = {-1, -2, -3, 4, 5, 6};
    memcpy(a.bounds, bounds, sizeof(bounds));
    Build(kArm, {}, {a});
    Pose({{0, 0.1f, 1}});
    const int n = skel_->NumBones();
    // Filled with NAN, which equals nothing, so a float the call leaves unwritten fails its check.
    std::vector<float> out(n * SKEL_STATIC_BONE_FLOATS, NAN);
    float radius = -1;
    vec3_t mins, maxs;
    // Animation 0 at frame 1, the frame that time 0.1 picked for the skeleton above. The bounds
    // come back as the animation has them, without the widening that GetBounds does.
    TIKI_GetSkelAnimFrame(&tiki_, out.data(), 0, 1, &radius, mins, maxs);
    EXPECT_EQ(radius, 12);  // the first frame's
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(mins[k], bounds[k]);
        EXPECT_EQ(maxs[k], bounds[3 + k]);
    }
    for (int b = 0; b < n; b++) {
        // A bone's floats are the origin at 0 to 2 and the three axes from 4, 8 and 12, each
        // followed by a zero at 3, 7, 11 and 15. The second component of the last axis, for one,
        // is at 4 + 2 x 4 + 1 = 13.
        const float *f = &out[b * SKEL_STATIC_BONE_FLOATS];
        const SkelMat3x4 m = skel_->GetBoneMatrix(b);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(f[k], m.origin[k], 1e-5) << b;
            for (int axis = 0; axis < 3; axis++) EXPECT_NEAR(f[4 + axis * 4 + k], m.axis[axis][k], 1e-5) << b;
        }
        for (int z = 3; z < 16; z += 4) EXPECT_EQ(f[z], 0) << b << " " << z;
    }

    // Cleared again so that the results of the first call cannot pass for those of the second.
    std::fill(out.begin(), out.end(), NAN);
    TIKI_PoseWithPose(&tiki_, &skel_->Pose(), out.data(), &radius, mins, maxs);
    // This call gets a finished pose and no animation number, and it gives zero for the radius and
    // the bounds.
    EXPECT_EQ(radius, 0);
    EXPECT_EQ(maxs[2], 0);
    EXPECT_NEAR(out[SKEL_STATIC_BONE_FLOATS + 2], skel_->GetBoneMatrix(1).origin[2], 1e-5);
}

TEST_F(SkeletorTest, AStaticPoseOfABadAnimationIsTheBindPose) {
    Build(kArm, {}, {AnimSpec{}});
    // The message checked below quotes this name. It is a literal behind a cast, so it must not be
    // written to or freed, and the case takes it out again at the end.
    definition_.name = const_cast<char *>("models/arm.tik");
    std::vector<float> out(skel_->NumBones() * SKEL_STATIC_BONE_FLOATS, NAN);
    float radius = -1;
    vec3_t mins, maxs;
    // There is one animation, so 5 is past the end and -2 is below the start; both must give the
    // same result.
    for (int anim : {5, -2}) {
        TIKI_GetSkelAnimFrame(&tiki_, out.data(), anim, 0, &radius, mins, maxs);
        EXPECT_TRUE(PrintedHas("Bad anim in static model models/arm.tik")) << Printed();
        EXPECT_EQ(radius, 0);
        EXPECT_FLOAT_EQ(out[SKEL_STATIC_BONE_FLOATS + 2], 15);  // the head above the spine
        // Float 4 of bone 0 is the first component of its first axis: 1 for a bone that is not
        // turned.
        EXPECT_EQ(out[4], 1);
    }
    definition_.name = nullptr;
}

}  // namespace
