// Poses and bone controllers against poses worked out independently
// (pose_oracle.py, numpy and scipy): chains of rotation bones under blends
// of two and four animations, a root with a position, an arm solved by
// inverse kinematics within and beyond its reach, averaged rotations and
// the three hoses; every rotation matrix orthonormal. Then the arm's
// faults: targets at the shoulder, zero lengths and references of the
// wrong class.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anim_fixture.h"
#include "core/mathlib.h"
#include "core/zone.h"
#include "tiki/skel_model.h"
#include "tiki/skel_pose.h"

namespace {

using namespace tikitest;

using Values = std::vector<float>;

// One animation of one frame: channel name -> its values.
struct Entry {
    // Weights are relative within a group and need not add up to 1: the position test blends
    // weights 1 and 3 as a quarter and three quarters.
    float weight;
    // A map walks its names in sorted order, so the order of the channels in the animation does
    // not depend on how a case lists them.
    std::map<std::string, Values> channels;
};

// A bone as a case describes it. The parent and the two references are indices into the scene's
// bone list, -1 for none, and an empty channel name means no channel. What length stands for
// depends on the type: the upper arm's length on an elbow, the lower arm's on a wrist, the share
// of the blend on an avrot.
struct Bone {
    std::string name, type;
    int parent = -1;
    Values offset = {0, 0, 0};
    std::string rot, pos;
    int ref0 = -1, ref1 = -1;
    float length = 0;
    Values vector2 = {0, 0, 0};
};

Bone B(const std::string &name, const std::string &type, int parent = -1, Values offset = {0, 0, 0},
       const std::string &rot = "", const std::string &pos = "", int ref0 = -1, int ref1 = -1, float length = 0) {
    Bone b;
    b.name = name;
    b.type = type;
    b.parent = parent;
    // Engine reads three offsets from each bone, so an empty list, as the arm's bones pass, has to
    // become three zeros. vector2 is not a parameter; the hose cases set it on the bone
    // afterwards.
    b.offset = offset.empty() ? Values{0, 0, 0} : offset;
    b.rot = rot;
    b.pos = pos;
    b.ref0 = ref0;
    b.ref1 = ref1;
    b.length = length;
    return b;
}

struct Scene {
    // The action group's share of the blend, with the rest going to movement. At 0.25 an action
    // value of 100 and a movement value of 4 give 25 + 3 = 28.
    float actionWeight = 1;
    std::vector<Entry> movement, action;
    std::vector<Bone> bones;
};

std::string Json(const Values &v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); i++) out += (i ? "," : "") + G(v[i]);
    return out + "]";
}

// Names go between the quotes as they are, so a channel name with a quote or a backslash in it
// would break the JSON the oracle reads.
std::string Json(const std::vector<Entry> &entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); i++) {
        out += std::string(i ? "," : "") + "{\"weight\":" + G(entries[i].weight) + ",\"channels\":{";
        bool first = true;
        for (const auto &[name, v] : entries[i].channels) {
            out += std::string(first ? "" : ",") + "\"" + name + "\":" + Json(v);
            first = false;
        }
        out += "}}";
    }
    return out + "]";
}

// Engine builds the bones and the pose and leaves them in the members, so a case can go on to look
// at single bones. Oracle gives the same scene to the Python script, and ExpectAgree compares the
// two. A case that calls Engine again must first delete the bones and free the list, because
// Engine overwrites both; the animations pile up until TearDown.
class SkelPoseTest : public AnimTest {
protected:
    void TearDown() override {
        for (skelAnimData_t *a : anims_) SkelAnim_Free(a);
        for (skelBone_Base *b : bones_) delete b;
        // This also runs when the list was not created, as in FramesAtATime, or was freed already
        // at the end of a loop, so Free has to accept an empty list.
        list_.Free();
        AnimTest::TearDown();
    }

    // Builds an animation of a single frame, one key per channel, straight in memory. The fixture
    // owns the result and frees it in TearDown; the entries of pose_ keep pointing at it until
    // then.
    const skelAnimData_t *MakeAnim(const Entry &e) {
        skelAnimData_t *a = SkelAnim_Alloc((int)e.channels.size());
        a->numFrames = 1;
        a->channelList.Create();
        int c = 0;
        for (const auto &[name, v] : e.channels) {
            // The channel's place in the list and its slot c in ary must go up together, since the
            // place in the list is what leads to the slot. The number comes from the global name
            // table, so a bone that names the same channel in Engine gets the same one. The name
            // must not be one the ignore rule refuses, or the number would be -1.
            a->channelList.Add(skelChannelNames.Add(name.c_str()));
            a->ary[c].type = (int16_t)ChannelTypeOfName(name.c_str());
            a->ary[c].numKeys = 1;
            a->ary[c].keys = static_cast<SkelAnimKey *>(Z_TagMalloc(sizeof(SkelAnimKey), TAG_SKELETOR));
            // A position fills three values and a rotation four, so zeroing first leaves the
            // unused value of a position at 0.
            memset(a->ary[c].keys, 0, sizeof(SkelAnimKey));
            for (size_t i = 0; i < v.size(); i++) a->ary[c].keys[0].values[i] = v[i];
            c++;
        }
        a->channelList.Pack();
        anims_.push_back(a);
        return a;
    }

    // Poses the scene through the engine; the matrices of every bone.
    std::vector<SkelMat3x4> Engine(const Scene &s) {
        pose_.Clear();
        // Set after Clear, so that the scene's weight is the one that stays.
        pose_.actionWeight = s.actionWeight;
        for (const Entry &e : s.movement) pose_.movement[pose_.numMovement++] = {e.weight, MakeAnim(e), 0};
        for (const Entry &e : s.action) pose_.action[pose_.numAction++] = {e.weight, MakeAnim(e), 0};

        // Sized once, before anything points into it: the model takes the address of the first
        // element, and later bones read their parent's entry by index.
        std::vector<SkelBoneDef> defs(s.bones.size());
        // The keys are the type names the oracle also receives. An unknown one makes at() throw
        // below instead of posing some other joint.
        const std::map<std::string, int> types = {
            {"rot", JOINT_ROTATION}, {"posrot", JOINT_POSROT},       {"shoulder", JOINT_SHOULDER},
            {"elbow", JOINT_ELBOW},  {"wrist", JOINT_WRIST},         {"hose", JOINT_HOSEROT},
            {"avrot", JOINT_AVROT},  {"zero", JOINT_ZERO},           {"hoseboth", JOINT_HOSEROT_BOTH},
            {"hoseparent", JOINT_HOSEROT_PARENT}};
        list_.Create();
        for (size_t i = 0; i < s.bones.size(); i++) {
            const Bone &b = s.bones[i];
            SkelBoneDef &d = defs[i];
            memset(&d, 0, sizeof(d));
            d.bone = (int16_t)skelBoneNames.Add(b.name.c_str());
            list_.Add(d.bone);
            d.jointType = types.at(b.type);
            // Reads the number stored in the parent's entry, so a parent has to come before its
            // children in the scene. With the parent later in the list, this would still be 0 from
            // vector's initial fill.
            d.parent = b.parent >= 0 ? defs[b.parent].bone : -1;
            // The rotation goes in first and the position second, so a bone with both has its
            // rotation in slot 0 and its position in slot 1.
            if (!b.rot.empty()) d.channels[d.numChannels++] = (int16_t)skelChannelNames.Add(b.rot.c_str());
            if (!b.pos.empty()) d.channels[d.numChannels++] = (int16_t)skelChannelNames.Add(b.pos.c_str());
            for (float o : {0, 1, 2}) d.offset[(int)o] = b.offset[(int)o];
            d.length = b.length;
            for (int k = 0; k < 3; k++) d.vector2[k] = b.vector2[k];
        }
        // References by name, so a reference may name a later bone.
        for (size_t i = 0; i < s.bones.size(); i++) {
            for (int r : {s.bones[i].ref0, s.bones[i].ref1}) {
                // Add serves as a lookup here: the first loop added each name, and a known name
                // returns its number. Unused reference slots stay 0 from the memset, which is a
                // valid bone number, so numRefs has to say how many slots count.
                if (r >= 0) defs[i].refs[defs[i].numRefs++] = (int16_t)skelBoneNames.Add(s.bones[r].name.c_str());
            }
        }
        list_.Pack();
        skelModelHeader_t model{};
        model.numBones = (int)defs.size();
        model.pBones = defs.data();
        bones_.assign(defs.size(), nullptr);
        TIKI_CreateBones(&list_, &model, bones_.data());
        std::vector<SkelMat3x4> out;
        // bones_ is laid out by a bone's place in list_, not by its number in the global table,
        // and LocalChannel gives that place. Cases that read bones_[1] directly count on the
        // places following the order of the scene.
        for (size_t i = 0; i < defs.size(); i++) out.push_back(bones_[list_.LocalChannel(defs[i].bone)]->GetDirtyTransform(&pose_));
        return out;
    }

    // Writes the scene as JSON, runs the script on it through the shell and reads back one line
    // per bone: nine numbers for the axes, then three for the origin. Bones are known to the
    // script by their index, so the rows come back in the scene's order.
    std::vector<std::vector<double>> Oracle(const Scene &s) {
        std::string j = "{\"pose\":{\"action_weight\":" + G(s.actionWeight) + ",\"movement\":" + Json(s.movement) +
                        ",\"action\":" + Json(s.action) + "},\"bones\":[";
        for (size_t i = 0; i < s.bones.size(); i++) {
            const Bone &b = s.bones[i];
            j += std::string(i ? "," : "") + "{\"type\":\"" + b.type + "\",\"parent\":" + std::to_string(b.parent) +
                 ",\"offset\":" + Json(b.offset) + ",\"rot\":\"" + b.rot + "\",\"pos\":\"" + b.pos + "\"" +
                 ",\"vector2\":" + Json(b.vector2) + ",\"weight\":" + G(b.length);
            if (b.type == "elbow" || b.type == "wrist") j += ",\"shoulder\":" + std::to_string(b.ref0);
            if (b.type == "avrot") j += ",\"a\":" + std::to_string(b.ref0) + ",\"b\":" + std::to_string(b.ref1);
            // rfind from position 0 tests for a prefix, so this takes in hose, hoseboth and
            // hoseparent alike.
            if (b.type.rfind("hose", 0) == 0) j += ",\"target\":" + std::to_string(b.ref0);
            // The script wants the whole arm described on the shoulder, while the scene keeps the
            // lengths on the elbow and the wrist. The loop finds the two bones that refer back to
            // this shoulder and copies their lengths, with the wrist's index, into its entry.
            if (b.type == "shoulder") {
                for (size_t k = 0; k < s.bones.size(); k++) {
                    if (s.bones[k].ref0 == (int)i && s.bones[k].type == "wrist")
                        j += ",\"wrist\":" + std::to_string(k) + ",\"lower\":" + G(s.bones[k].length);
                    if (s.bones[k].ref0 == (int)i && s.bones[k].type == "elbow") j += ",\"upper\":" + G(s.bones[k].length);
                }
            }
            j += "}";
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
        // googletest's ASSERT macros return without a value and so cannot stand in a function that
        // returns rows. A failed run is recorded here, and the check on the number of rows in
        // ExpectAgree then stops the comparison.
        EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << out << "\n" << j;
        std::vector<std::vector<double>> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::vector<double> row;
            for (double v; in >> v;) row.push_back(v);
            rows.push_back(row);
        }
        return rows;
    }

    void ExpectAgree(const Scene &s, bool orthonormal = true) {
        const auto ours = Engine(s);
        const auto theirs = Oracle(s);
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t b = 0; b < ours.size(); b++) {
            SCOPED_TRACE(s.bones[b].name);
            const SkelMat3x4 &m = ours[b];
            // The nine axis values run row by row: i = 5 is axis[1][2]. The origin's three follow
            // at 9, 10 and 11.
            for (int i = 0; i < 9; i++) EXPECT_NEAR(m.axis[i / 3][i % 3], theirs[b][i], 2e-4) << "axis " << i;
            for (int i = 0; i < 3; i++) EXPECT_NEAR(m.origin[i], theirs[b][9 + i], 2e-3) << "origin " << i;
            for (int i = 0; i < 12; i++) EXPECT_TRUE(std::isfinite(i < 9 ? m.axis[i / 3][i % 3] : m.origin[i - 9]));
            if (!orthonormal) continue;
            // The dot product of two rows is 1 for a row with itself and 0 for two different rows
            // exactly when the matrix is orthonormal.
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_NEAR(DotProduct(m.axis[i], m.axis[j]), i == j ? 1 : 0, 1e-4);
        }
    }

    std::vector<skelAnimData_t *> anims_;
    std::vector<skelBone_Base *> bones_;
    skelChannelList list_{};
    SkelPose pose_{};
};

// Scales the four numbers to length 1, so cases can write handy ones: Q(0, 0, 0.2, 1) becomes
// about (0, 0, 0.196, 0.981), a turn of some 22.6 degrees about z. Four zeros would divide by
// zero.
Values Q(float x, float y, float z, float w) {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return {x / n, y / n, z / n, w / n};
}

// Each bone hangs from the one before it. The offsets lie along x, y and z in turn with lengths 1,
// 2 and 3, so a bone left out or an axis mixed up shows in the origins further down.
std::vector<Bone> Chain() {
    Bone a = B("c_a", "rot", -1, {1, 0, 0}, "c_a rot");
    Bone b = B("c_b", "rot", 0, {0, 2, 0}, "c_b rot");
    Bone c = B("c_c", "rot", 1, {0, 0, 3}, "c_c rot");
    Bone z = B("c_z", "zero", 2);
    return {a, b, c, z};
}

/* --------------------------------------------------------------- chains */

TEST_F(SkelPoseTest, ChainOfOneAnimation) {
    Scene s;
    s.action = {{1, {{"c_a rot", Q(0.1f, 0.2f, 0.3f, 0.9f)}, {"c_b rot", Q(-0.4f, 0.1f, 0, 0.8f)},
                     {"c_c rot", Q(0, 0, 0.7f, 0.7f)}}}};
    s.bones = Chain();
    ExpectAgree(s);
}

// Apart from the opposite signs on c_a, the two entries do not drive the same bones: c_b is found
// just in the first, with weight 0.7, and c_c just in the second, with 0.3. What each channel gets
// must still come out as a full rotation.
TEST_F(SkelPoseTest, ChainBlendingTwoActionsOfOppositeSigns) {
    Scene s;
    // The second gives -q of a rotation near the first: the sum follows q.
    s.action = {{0.7f, {{"c_a rot", Q(0.1f, 0.2f, 0.3f, 0.9f)}, {"c_b rot", Q(0, 0.3f, 0, 0.95f)}}},
                {0.3f, {{"c_a rot", Q(-0.15f, -0.2f, -0.25f, -0.9f)}, {"c_c rot", Q(0.5f, 0, 0, 0.86f)}}}};
    s.bones = Chain();
    ExpectAgree(s);
}

// With an action weight of 0.4 movement keeps 0.6. The channels are spread unevenly on purpose of
// coverage: c_c has movement entries alone, c_b has entries in both groups, and the root takes its
// position from one entry of each group and its rotation from one movement entry.
TEST_F(SkelPoseTest, ChainBlendingFourAnimationsOfBothGroups) {
    Scene s;
    s.actionWeight = 0.4f;
    s.movement = {{0.6f, {{"c_a rot", Q(0, 0, 0.2f, 1)}, {"c_b rot", Q(0.2f, 0, 0, 1)}}},
                  {0.4f, {{"c_a rot", Q(0, 0.3f, 0, 1)}, {"c_c rot", Q(0, 0, -0.4f, 1)}}}};
    s.action = {{0.5f, {{"c_a rot", Q(0.5f, 0, 0, 1)}, {"c_b rot", Q(0, 0, 0.5f, 1)}}},
                {0.5f, {{"c_b rot", Q(0, -0.3f, 0, 1)}, {"root pos", {1, 2, 3}}}}};
    s.bones = Chain();
    Bone root = B("Bip01", "posrot", 0, {0, 0, 0}, "root rot", "root pos");
    s.bones.push_back(root);
    s.movement[0].channels["root pos"] = {10, 20, 30};
    s.movement[1].channels["root rot"] = Q(0.3f, 0.3f, 0.3f, 1);
    ExpectAgree(s);
}

TEST_F(SkelPoseTest, ControllerTurnsTheAxesAndAnIdentityPoseIsNeutral) {
    Scene s;
    s.bones = Chain();
    const auto plain = Engine(s);
    EXPECT_EQ(plain[2].origin[0], 1.0f);  // offsets add up, nothing turns
    EXPECT_EQ(plain[2].origin[1], 2.0f);
    EXPECT_EQ(plain[2].origin[2], 3.0f);
    // GetDirtyTransform works a bone out again when it is marked dirty. Without this the matrices
    // kept from Engine would come back and the controller would not show.
    for (skelBone_Base *b : bones_) b->MarkDirty();
    // Half angles: sin 0.5 and cos 0.5 make a turn of one radian about z.
    const float q[4] = {0, 0, std::sin(0.5f), std::cos(0.5f)};
    bones_[0]->SetController(q);
    const SkelMat3x4 &m = bones_[0]->GetDirtyTransform(&pose_);
    float r[3][3];
    QuatToMat(q, r);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(m.axis[0][i], r[0][i], 1e-6);
    EXPECT_EQ(m.origin[0], 1.0f);  // the origin stays
}

/* ----------------------------------------------------------------- arms */

std::vector<Bone> Arm(const Values &target) {
    Bone root = B("a_root", "rot", -1, {0, 0, 5}, "a_root rot");
    Bone shoulder = B("a_shoulder", "shoulder", 0, {1, 0, 0});
    Bone elbow = B("a_elbow", "elbow", 1, {}, "", "", 1, -1, 3);
    Bone wrist = B("a_wrist", "wrist", 2, {}, "a_wrist rot", "a_wrist pos", 1, -1, 4);
    (void)target;
    return {root, shoulder, elbow, wrist};
}

TEST_F(SkelPoseTest, ArmReachesTargetsWithinAndBeyondReach) {
    for (const Values &target : {Values{3, 2, 7}, Values{1, 5.5f, 5}, Values{40, -30, 2}}) {
        SCOPED_TRACE(Json(target));
        Scene s;
        s.action = {{1, {{"a_root rot", Q(0, 0, 0.2f, 1)}, {"a_wrist rot", Q(0.3f, 0.1f, 0, 1)},
                         {"a_wrist pos", target}}}};
        s.bones = Arm(target);
        ExpectAgree(s);
        // The wrist ends at the target, or at the reach toward it.
        const SkelMat3x4 &shoulder = bones_[1]->Matrix(), &wrist = bones_[3]->Matrix();
        vec3_t d;
        VectorSubtract(wrist.origin, shoulder.origin, d);
        // The arm stops 0.001 short of its full reach of 3 + 4. For the target some 49 units away
        // the wrist must therefore end no further than 6.999 from the shoulder, give or take the
        // tolerance.
        const float want = std::fmin(VectorLength(d), 7 - 0.001f);
        EXPECT_NEAR(VectorLength(d), want, 1e-3);
        // The elbow sits at the upper length from the shoulder and the
        // lower length from the wrist.
        const SkelMat3x4 &elbow = bones_[2]->Matrix();
        VectorSubtract(elbow.origin, shoulder.origin, d);
        EXPECT_NEAR(VectorLength(d), 3, 1e-3);
        VectorSubtract(elbow.origin, wrist.origin, d);
        EXPECT_NEAR(VectorLength(d), 4, 2e-3);
        // The next round calls Engine again, which writes over bones_ and creates list_ anew, so
        // this round's bones and list have to go first.
        for (auto *b : bones_) delete b;
        bones_.clear();
        list_.Free();
    }
}

// These cases ask for finite numbers and nothing more, so the oracle is not run. The root has no
// rotation here, which puts the shoulder at (1, 0, 5): the first target has distance 0 from it,
// and the last 0.2, where lengths 3 and 9 cannot fold to less than 6.
TEST_F(SkelPoseTest, ArmFaultsGiveFiniteBones) {
    struct Case {
        const char *label;
        Values target;
        float upper, lower;
    } cases[] = {
        {"target at the shoulder", {1, 0, 5}, 3, 4},
        {"zero upper length", {3, 2, 7}, 0, 4},
        {"both lengths zero", {3, 2, 7}, 0, 0},
        {"target too close to bend to", {1.2f, 0, 5}, 3, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Scene s;
        s.action = {{1, {{"a_wrist rot", Q(0, 0, 0, 1)}, {"a_wrist pos", c.target}}}};
        s.bones = Arm(c.target);
        // Index 2 is the elbow, which holds the upper length, and index 3 the wrist, which holds
        // the lower one.
        s.bones[2].length = c.upper;
        s.bones[3].length = c.lower;
        const auto m = Engine(s);
        for (const SkelMat3x4 &b : m) {
            for (int i = 0; i < 9; i++) EXPECT_TRUE(std::isfinite(b.axis[i / 3][i % 3]));
            for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(b.origin[i]));
        }
        for (auto *b : bones_) delete b;
        bones_.clear();
        list_.Free();
    }
}

// An elbow whose reference is a plain rotation bone has no shoulder: it
// follows its parent and nothing is read through a wrong class.
TEST_F(SkelPoseTest, ReferencesOfTheWrongClassAreNotTaken) {
    Scene s;
    s.action = {{1, {{"w_a rot", Q(0, 0, 0.4f, 1)}}}};
    Bone a = B("w_a", "rot", -1, {1, 2, 3}, "w_a rot");
    Bone elbow = B("w_elbow", "elbow", 0, {}, "", "", 0, -1, 3);
    Bone wrist = B("w_wrist", "wrist", 0, {}, "w_wrist rot", "w_wrist pos", 1, -1, 4);
    s.bones = {a, elbow, wrist};
    const auto m = Engine(s);
    // The elbow refers to bone 0, a rotation bone, and the wrist to bone 1, an elbow. Neither is a
    // shoulder, so both pointers must stay null. The casts themselves hold because the joint types
    // given above decide the class of each bone.
    EXPECT_EQ(static_cast<skelBone_IKelbow *>(bones_[1])->m_shoulder, nullptr);
    EXPECT_EQ(static_cast<skelBone_IKwrist *>(bones_[2])->m_shoulder, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(m[1].origin[i], m[0].origin[i]);
}

/* --------------------------------------------------- averages and hoses */

TEST_F(SkelPoseTest, AveragedRotationHalfwayBetweenTwoBones) {
    Scene s;
    // A quaternion holds half the angle: 0.25 pi is 45 degrees, so v_b is turned by 90.
    s.action = {{1, {{"v_a rot", Q(0, 0, 0, 1)}, {"v_b rot", Q(0, 0, std::sin(0.25f * 3.14159265f), std::cos(0.25f * 3.14159265f))}}}};
    Bone a = B("v_a", "rot", -1, {0, 0, 0}, "v_a rot");
    Bone b = B("v_b", "rot", -1, {0, 0, 0}, "v_b rot");
    // References 0 and 1 are the two bones averaged, and the length of 0.5 is the share between
    // them.
    Bone av = B("v_av", "avrot", 0, {1, 1, 0}, "", "", 0, 1, 0.5f);
    s.bones = {a, b, av};
    ExpectAgree(s);
    // 0 and 90 degrees about z: the average is turned 45 (the axes are
    // the rotation's rows).
    const SkelMat3x4 &m = bones_[2]->Matrix();
    EXPECT_NEAR(m.axis[0][0], std::cos(0.25f * 3.14159265f), 1e-5);
    EXPECT_NEAR(m.axis[0][1], -std::sin(0.25f * 3.14159265f), 1e-5);
    EXPECT_NEAR(m.axis[1][0], std::sin(0.25f * 3.14159265f), 1e-5);
}

TEST_F(SkelPoseTest, HosesBendTowardTheirTargets) {
    for (const char *type : {"hose", "hoseboth", "hoseparent"}) {
        for (float spin : {1.0f, 0.5f}) {
            SCOPED_TRACE(std::string(type) + " spin " + G(spin));
            Scene s;
            s.action = {{1, {{"h_p rot", Q(0.1f, 0, 0.2f, 1)}, {"h_t rot", Q(0, 0.5f, 0.3f, 1)}}}};
            Bone p = B("h_p", "rot", -1, {0, 0, 1}, "h_p rot");
            Bone t = B("h_t", "rot", 0, {0, 1, 0}, "h_t rot");
            Bone h = B("h_h", type, 0, {0.5f, 1, 2}, "", "", 1);
            // The third value is the one that varies, so the three hose types with two spins make
            // six scenes, each compared with the oracle.
            h.vector2 = {0.5f, 1.0f, spin};
            s.bones = {p, t, h};
            ExpectAgree(s);
            for (auto *b : bones_) delete b;
            bones_.clear();
            list_.Free();
        }
    }
}

// The hose has no offset and its target is a zero bone on the same parent, so there is nothing to
// bend toward.
TEST_F(SkelPoseTest, HoseAlongItsParentDoesNotBend) {
    Scene s;
    s.action = {{1, {{"s_p rot", Q(0.1f, 0.2f, 0.3f, 1)}}}};
    Bone p = B("s_p", "rot", -1, {0, 0, 0}, "s_p rot");
    Bone t = B("s_t", "zero", 0);
    Bone h = B("s_h", "hose", 0, {0, 0, 0}, "", "", 1);
    h.vector2 = {1, 3, 1};
    s.bones = {p, t, h};
    const auto m = Engine(s);
    const float *bend = static_cast<skelBone_HoseRot *>(bones_[2])->m_result;
    // Element 3 is the quaternion's w. At 1 the bend is no rotation at all, and the hose keeps its
    // parent's axes, as the loop below checks.
    EXPECT_NEAR(bend[3], 1, 1e-6);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[2].axis[i / 3][i % 3], m[0].axis[i / 3][i % 3], 1e-5);
}

/* ------------------------------------------------------------- position */

TEST_F(SkelPoseTest, PositionsBlendAndALowActionWeightIsIgnored) {
    Scene s;
    s.actionWeight = 0.0005f;
    s.movement = {{1, {{"q pos", {1, 2, 3}}}}, {3, {{"q pos", {5, 6, 7}}}}};
    s.action = {{1, {{"q pos", {100, 100, 100}}}}};
    // The scene has no bones; the call is here to fill pose_ with the three animations.
    Engine(s);
    float p[3];
    pose_.BlendPosition(skelChannelNames.NumberOf("q pos"), p);
    // Weights 1 and 3 give (1 x 1 + 3 x 5) / 4 = 4 and (1 x 3 + 3 x 7) / 4 = 6. If the action
    // weight of 0.0005 counted, x would be about 4.05.
    EXPECT_FLOAT_EQ(p[0], 4);
    EXPECT_FLOAT_EQ(p[2], 6);
    pose_.actionWeight = 0.25f;
    pose_.BlendPosition(skelChannelNames.NumberOf("q pos"), p);
    EXPECT_FLOAT_EQ(p[0], 0.25f * 100 + 0.75f * 4);
    // A channel nothing drives: the zero offset and the identity rotation.
    pose_.BlendPosition(skelChannelNames.Add("nobody pos"), p);
    EXPECT_EQ(p[1], 0);
    float q[4];
    pose_.BlendRotation(skelChannelNames.Add("nobody rot"), q);
    EXPECT_EQ(q[3], 1);
}

/* ------------------------------------------------------ frame selection */

TEST_F(SkelPoseTest, FramesAtATime) {
    // Choosing frames needs the flags, the frame count and the frame time, so an animation without
    // channels will do, and each case sets those three anew.
    skelAnimData_t *a = SkelAnim_Alloc(0);
    anims_.push_back(a);
    a->numFrames = 10;
    a->frameTime = 0.1f;
    struct Case {
        const char *label;
        int flags, numFrames;
        float frameTime, time;
        int count, frame0, frame1;
        float share0;
    } cases[] = {
        {"between two frames, looping", ANIM_FLAG_LOOPS, 10, 0.1f, 1.02f, 2, 0, 1, 0.8f},
        {"near a frame", 0, 10, 0.1f, 0.305f, 1, 3, 0, 1},
        {"near the next frame", 0, 10, 0.1f, 0.398f, 1, 4, 0, 1},
        {"past the end, not looping", 0, 10, 0.1f, 2.55f, 1, 9, 0, 1},
        {"the last two frames", 0, 10, 0.1f, 0.95f, 2, 9, 9, 0.5f},
        {"near a frame past the end, looping", ANIM_FLAG_LOOPS, 10, 0.1f, 2.3f, 1, 3, 0, 1},
        {"frame time 0", 0, 10, 0.0f, 1.0f, 1, 0, 0, 1},
        {"no frames", ANIM_FLAG_LOOPS, 0, 0.1f, 1.25f, 1, 0, 0, 1},
        {"negative time", 0, 10, 0.1f, -3.0f, 1, 0, 0, 1},
        {"huge time, looping", ANIM_FLAG_LOOPS, 10, 0.001f, 1e12f, 1, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        a->flags = c.flags;
        a->numFrames = c.numFrames;
        a->frameTime = c.frameTime;
        int frames[2];
        float shares[2];
        // The 0.01 is a distance in time, not in frames: 0.305 lies 0.005 past frame 3 and gives
        // that frame alone, though it is 0.05 of a frame away. At 1.02 the loop leaves 0.02, a
        // fifth of the way from frame 0 to 1, so the shares are 0.8 and 0.2. At 0.95 without
        // looping there is no frame after 9, so it is given twice.
        ASSERT_EQ(SkelAnim_FramesAt(a, c.time, 0.01f, frames, shares), c.count);
        EXPECT_EQ(frames[0], c.frame0);
        EXPECT_NEAR(shares[0], c.share0, 1e-4);
        if (c.count == 2) {
            EXPECT_EQ(frames[1], c.frame1);
            EXPECT_NEAR(shares[1], 1 - c.share0, 1e-4);
        }
        EXPECT_GE(frames[0], 0);
    }
}

}  // namespace
