// Who gets a channel: repeats, per-entity limits, stealing, dropping; and
// where a channel is heard: spatialization around the listener.
#include <string>

#include <gtest/gtest.h>

#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"
#include "core/cvar.h"

using sndtest::SoundTest;

namespace {

const int kListener = 0;

class ChannelTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        for (int i = 0; i < 12; i++) SoxTone("sound/s" + std::to_string(i) + ".wav", 22050, 16, 22050);
    }
    void Start() {
        StartSound();
        for (int i = 0; i < 12; i++) ASSERT_EQ(S_RegisterSound(("sound/s" + std::to_string(i) + ".wav").c_str(), 0, 0), i + 1);
        vec3_t origin = {0, 0, 0};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        S_Respatialize(kListener, origin, axis);
    }
    static int Playing(int entity = -1, int handle = -1) {
        int n = 0;
        for (const channel_t &ch : s_channels)
            n += ch.thesfx && (entity < 0 || ch.entnum == entity) && (handle < 0 || ch.thesfx == S_SfxAt(handle));
        return n;
    }
    static void Listen() {
        vec3_t origin = {0, 0, 0};
        vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        S_Respatialize(kListener, origin, axis);
    }
};

/* ----------------------------------------------------------- admission */

TEST_F(ChannelTest, ARepeatWithin50msPlaysOnce) {
    Start();
    S_StartSound(nullptr, 3, 0, 1);
    sndtest::AdvanceClock(49);
    S_StartSound(nullptr, 3, 0, 1);
    EXPECT_EQ(Playing(3, 1), 1);
    sndtest::AdvanceClock(1);
    S_StartSound(nullptr, 3, 0, 1);
    EXPECT_EQ(Playing(3, 1), 2);
    // Another entity, or another sound, is no repeat.
    S_StartSound(nullptr, 4, 0, 1);
    S_StartSound(nullptr, 3, 0, 2);
    EXPECT_EQ(Playing(), 4);
}

TEST_F(ChannelTest, CopiesPerEntityAreLimited) {
    Start();
    struct Case {
        int entity, allowed;
    } cases[] = {{7, 5}, {kListener, 9}};  // the sixth and the tenth are refused
    for (const auto &c : cases) {
        for (int i = 0; i < 12; i++) {
            S_StartSound(nullptr, c.entity, 0, 1);
            sndtest::AdvanceClock(60);
        }
        EXPECT_EQ(Playing(c.entity, 1), c.allowed) << c.entity;
    }
}

TEST_F(ChannelTest, FullChannelsStealTheOldestOfTheEntityThenOfAnyone) {
    Start();
    // 96 channels: entities 1..12, eight sounds each, oldest first.
    for (int e = 1; e <= 12; e++)
        for (int s = 1; s <= 8; s++) {
            S_StartSound(nullptr, e, e == 1 && s == 1 ? 11 : 0, s);
            sndtest::AdvanceClock(1);
        }
    ASSERT_EQ(Playing(), 96);
    // Entity 5 takes its own oldest channel.
    S_StartSound(nullptr, 5, 0, 9);
    EXPECT_EQ(Playing(5), 8);
    EXPECT_EQ(Playing(5, 1), 0);
    EXPECT_EQ(Playing(5, 9), 1);
    // Entity 40 has none: the oldest of anyone goes, except on channel 11.
    S_StartSound(nullptr, 40, 0, 9);
    EXPECT_EQ(Playing(40), 1);
    EXPECT_EQ(Playing(1, 1), 1) << "entity channel 11 was stolen";
    EXPECT_EQ(Playing(1, 2), 0);
    EXPECT_EQ(Playing(), 96);
}

TEST_F(ChannelTest, ListenerSoundsAreNeverStolen) {
    Start();
    for (int s = 1; s <= 12; s++)
        for (int i = 0; i < 8; i++) {
            S_StartSound(nullptr, kListener, 0, s);
            sndtest::AdvanceClock(51);
        }
    ASSERT_EQ(Playing(kListener), 96);
    tw::PrintCapture capture;
    S_StartSound(nullptr, 9, 0, 1);
    EXPECT_EQ(capture.text(), "dropping sound\n");
    EXPECT_EQ(Playing(kListener), 96);
}

TEST_F(ChannelTest, BadEntityNumbersWithoutAnOriginAreDropErrors) {
    Start();
    for (int entity : {-1, -1000, 1024, 5000})
        tw::ExpectDrop([&] { S_StartSound(nullptr, entity, 0, 1); },
                       "S_StartSound: bad entNum " + std::to_string(entity));
    // With an origin the number only tags the sound.
    vec3_t origin = {10, 0, 0};
    EXPECT_EQ(tw::DropError([&] { S_StartSound(origin, 5000, 0, 1); }), "(no error)");
    EXPECT_EQ(Playing(5000), 1);
}

TEST_F(ChannelTest, HandlesOutOfRangeAreReported) {
    Start();
    struct Case {
        int handle;
        bool local;
        const char *printed;
    } cases[] = {
        {13, false, "^3S_StartSound: handle 13 out of range\n"},
        {-1, false, "^3S_StartSound: handle -1 out of range\n"},
        {99, true, "^3S_StartLocalSound: handle 99 out of range\n"},
    };
    for (const auto &c : cases) {
        tw::PrintCapture capture;
        if (c.local)
            S_StartLocalSound(c.handle, 0);
        else
            S_StartSound(nullptr, 1, 0, c.handle);
        EXPECT_EQ(capture.text(), c.printed);
    }
    EXPECT_EQ(Playing(), 0);
}

/* ------------------------------------------------------ spatialization */

TEST_F(ChannelTest, VolumesFollowDirectionAndDistance) {
    struct Case {
        float x, y, z;
        int left, right;
    } cases[] = {
        {0, 500, 0, 84, 0},    // to the left, beyond full volume
        {0, -500, 0, 0, 84},   // to the right
        {80, 0, 0, 63, 63},    // ahead, at the edge of full volume
        {0, 0, 1330, 0, 0},    // silent from 1330 on
        {0, 0, 2000, 0, 0},
        {0, 0, 0, 63, 63},     // at the listener: no direction, half each side
        {30, 40, 0, 114, 12},  // inside full volume: pan only
    };
    Start();
    for (const auto &c : cases) {
        int left = -1, right = -1;
        vec3_t origin = {c.x, c.y, c.z};
        S_SpatializeOrigin(origin, 127, &left, &right);
        EXPECT_EQ(left, c.left) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(right, c.right) << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(ChannelTest, MonoOutputGivesBothSidesTheSameVolume) {
    sndtest::SetLayout({1, 16, 22050, 16384, 1});
    Start();
    int left, right;
    vec3_t origin = {0, 500, 0};
    S_SpatializeOrigin(origin, 127, &left, &right);
    EXPECT_EQ(left, 84);
    EXPECT_EQ(right, 84);
}

TEST_F(ChannelTest, RespatializeSetsChannelVolumesAndShowListsThem) {
    Start();
    vec3_t left = {0, 500, 0}, far = {0, 0, 1330};
    S_StartSound(left, 3, 0, 1);
    S_StartSound(far, 4, 0, 2);
    S_StartSound(nullptr, kListener, 0, 3);
    Listen();
    Cvar_Set("s_show", "2");
    tw::PrintCapture capture;
    UpdateAt(0, 2000);
    // The silent source is not listed; the listener's own sound is at full
    // volume. Channels are handed out from the last one down.
    EXPECT_EQ(capture.text(), "127 127 sound/s2.wav\n 84   0 sound/s0.wav\n----(2)---- painted: 0\n");
}

TEST_F(ChannelTest, ShowOneListsStartedSounds) {
    Start();
    Cvar_Set("s_show", "1");
    tw::PrintCapture capture;
    S_StartSound(nullptr, 3, 0, 2);
    EXPECT_EQ(capture.text(), "0 : sound/s1.wav\n");
}

}  // namespace
