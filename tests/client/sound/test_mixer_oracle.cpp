// Whole mixes checked bit for bit: sox tones played over updates at
// scripted play positions, the output buffer compared with what the numpy
// model (mix_oracle.py) works out from the same files and the same script.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/sound/snd_local.h"
#include "client/sound/sound_fixture.h"
#include "core/cvar.h"

using sndtest::OutputLayout;

namespace {

// Scripted scenes are played through the mixer, and the finished output buffer is compared byte by
// byte with one computed by mix_oracle.py. A MixCase holds what a scene needs: the output layout,
// cvars, generated tones and an ordered list of starts and updates. The parameterized test writes
// the tones, sets cvars and layout, starts the system and registers the sounds. It then runs the
// steps one by one and records each in a JSON scenario, so that mixer and model work from the same
// script. The model runs only after the last step.
struct Tone {
    const char *name;
    int rate, bits, samples, freq;
};

// A start (a sound name, optionally placed in the world) or an update.
struct Step {
    // Null marks the step as an update; otherwise it names one of the case's tones, and position
    // and now go unused.
    const char *start = nullptr;
    // A flag of its own, because an origin of 0, 0, 0 is also a valid place.
    bool placed = false;
    float origin[3] = {0, 0, 0};
    // Counts single samples, not pairs: 4000 in a stereo layout is sample time 2000. A value lower
    // than the last update's means that play has wrapped round the buffer.
    int position = 0;
    int now = 0;
};

Step Start(const char *name) {
    Step s;
    s.start = name;
    return s;
}
Step StartAt(const char *name, float x, float y, float z) {
    Step s = Start(name);
    s.placed = true;
    s.origin[0] = x, s.origin[1] = y, s.origin[2] = z;
    return s;
}
Step Update(int position, int now) {
    Step s;
    s.position = position;
    s.now = now;
    return s;
}

struct MixCase {
    const char *name;
    OutputLayout layout;
    // Values are copied unquoted into the JSON, so each must be written as a plain number.
    std::map<std::string, std::string> cvars;
    std::vector<Tone> tones;
    std::vector<Step> steps;
};

const OutputLayout kStereo16;

// Positions stay below the layout's sample count, and a step back stands for one wrap: in the
// first case 29000 to 1200 in a buffer of 32768 is an advance of 3768 + 1200 = 4968 samples, or
// 2484 pairs. A new case needs a unique name, and its steps may start only tones it lists.
std::vector<MixCase> Cases() {
    return {
        {"ContinuousOverUpdatesAndAWrapMidPass", kStereo16, {}, {{"a", 22050, 16, 30000, 440}},
         {Start("a"), Update(0, 1000), Update(4000, 1030), Update(9000, 1060), Update(15000, 1090),
          Update(22000, 1120), Update(29000, 1150), Update(1200, 1180), Update(6000, 1210)}},
        {"UpdatesCloserThanTheMixAheadFloor", kStereo16, {}, {{"a", 22050, 16, 9000, 700}},
         {Start("a"), Update(0, 1000), Update(400, 1005), Update(900, 1012), Update(900, 1013),
          Update(1700, 1030)}},
        {"Source44100KeepsEverySecondSample", kStereo16, {}, {{"hi", 44100, 16, 20000, 3000}},
         {Start("hi"), Update(0, 1000), Update(6000, 1040), Update(12000, 1080)}},
        {"Source11025RepeatsEachSample", kStereo16, {}, {{"lo", 11025, 16, 5000, 300}},
         {Start("lo"), Update(0, 1000), Update(6000, 1040), Update(12000, 1080)}},
        {"EightBitSource", kStereo16, {}, {{"b8", 22050, 8, 8000, 500}},
         {Start("b8"), Update(0, 1000), Update(7000, 1040)}},
        {"MixLongerThanOnePass", kStereo16, {{"s_mixahead", "0.5"}, {"s_mixPreStep", "0"}},
         {{"a", 22050, 16, 20000, 440}}, {Start("a"), Update(0, 1000), Update(8000, 1100)}},
        {"TwoSoundsAtFourTimesVolumeClamp", kStereo16, {{"s_volume", "4"}},
         {{"a", 22050, 16, 12000, 440}, {"b", 22050, 16, 9000, 660}},
         {Start("a"), Update(0, 1000), Update(2000, 1030), Start("b"), Update(5000, 1060),
          Update(9000, 1090)}},
        {"PlacedSourcesArePanned", kStereo16, {},
         {{"a", 22050, 16, 10000, 440}, {"b", 22050, 16, 10000, 550}},
         {StartAt("a", 0, 500, 0), StartAt("b", 80, 0, 0), Update(0, 1000), Update(5000, 1040)}},
        {"MonoSixteenBitOutputWrapping", {1, 16, 22050, 16384, 1}, {}, {{"a", 22050, 16, 30000, 440}},
         {Start("a"), Update(0, 1000), Update(4000, 1040), Update(8000, 1080), Update(12000, 1120),
          Update(15500, 1160), Update(3000, 1200)}},
        {"StereoEightBitOutput", {2, 8, 22050, 32768, 1}, {}, {{"a", 22050, 16, 12000, 440}},
         {Start("a"), Update(0, 1000), Update(9000, 1040)}},
        {"MonoEightBitOutput", {1, 8, 22050, 16384, 1}, {{"s_volume", "3"}}, {{"a", 22050, 16, 12000, 440}},
         {Start("a"), Update(0, 1000), Update(4000, 1040)}},
        {"SubmissionChunkRoundsTheEnd", {2, 16, 22050, 32768, 256}, {}, {{"a", 22050, 16, 12000, 440}},
         {Start("a"), Update(0, 1000), Update(3000, 1030), Update(7000, 1060)}},
        {"EightSoundsStartedAcrossUpdates", kStereo16, {{"s_volume", "1"}},
         {{"a", 22050, 16, 6000, 220}, {"b", 44100, 16, 9000, 330}, {"c", 11025, 8, 2000, 440},
          {"d", 22050, 8, 7000, 550}, {"e", 22050, 16, 300, 660}, {"f", 32000, 16, 8000, 770},
          {"g", 8000, 16, 3000, 880}, {"h", 22050, 16, 12000, 990}},
         {Start("a"), Start("b"), Update(100, 1000), Start("c"), Update(3000, 1030), Start("d"), Start("e"),
          Update(7000, 1060), Start("f"), Update(11000, 1090), Start("g"), Start("h"), Update(15000, 1120),
          Update(21000, 1150), Update(27000, 1180), Update(500, 1210), Update(7000, 1240)}},
        // Loud enough that the sums' headroom runs out part-way through the
        // channels: the last ones are added saturating.
        {"EightLoudSoundsNearTheSumsLimit", kStereo16, {{"s_volume", "70"}},
         {{"a", 22050, 16, 9000, 220}, {"b", 22050, 16, 9000, 330}, {"c", 22050, 8, 9000, 440},
          {"d", 22050, 16, 9000, 550}, {"e", 22050, 16, 9000, 660}, {"f", 22050, 16, 9000, 770},
          {"g", 22050, 16, 9000, 880}, {"h", 22050, 16, 9000, 990}},
         {Start("a"), Start("b"), Start("c"), Start("d"), Start("e"), Start("f"), Start("g"), Start("h"),
          Update(0, 1000), Update(4000, 1030), Update(8000, 1060)}},
        {"TestTone", kStereo16, {{"s_testsound", "1"}}, {{"a", 22050, 16, 5000, 440}},
         {Start("a"), Update(0, 1000), Update(5000, 1040), Update(31000, 1080), Update(3000, 1120)}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in MixCase's namespace;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const MixCase &c, std::ostream *os) { *os << c.name; }

class MixOracle : public sndtest::SoundTest, public testing::WithParamInterface<MixCase> {};

// Nothing is escaped, so the text must hold no quotes or backslashes.
std::string Quote(const std::string &s) { return "\"" + s + "\""; }

TEST_P(MixOracle, OutputMatchesTheModelBitForBit) {
    const MixCase &c = GetParam();
    // The files must exist before the registration below tries to load them.
    for (const Tone &t : c.tones) SoxTone(std::string("mix/") + t.name + ".wav", t.rate, t.bits, t.samples, t.freq);
    for (const auto &[name, value] : c.cvars) Cvar_Set(name.c_str(), value.c_str());
    // Layout and cvars are in place before start-up, so the first update already mixes with them.
    sndtest::SetLayout(c.layout);
    StartSound();

    std::map<std::string, int> handles;
    for (const Tone &t : c.tones) {
        handles[t.name] = S_RegisterSound((std::string("mix/") + t.name + ".wav").c_str(), 0, 0);
        // Handle 0 is the default sound, which here has no samples; going on with it would blame
        // the mixer for a tone that failed to load.
        ASSERT_GT(handles[t.name], 0) << t.name;
    }
    vec3_t here = {0, 0, 0};
    vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    S_Respatialize(0, here, axis);

    std::ostringstream js;
    js << "{\"dma\": {\"channels\": " << c.layout.channels << ", \"bits\": " << c.layout.bits
       << ", \"speed\": " << c.layout.speed << ", \"samples\": " << c.layout.samples
       << ", \"chunk\": " << c.layout.chunk << "}, \"cvars\": {";
    // Empty before the first element and a comma after it, so the JSON lists get no trailing
    // comma. It is reset for each list.
    const char *sep = "";
    for (const auto &[name, value] : c.cvars) {
        js << sep << Quote(name) << ": " << value;
        sep = ", ";
    }
    js << "}, \"sounds\": {";
    sep = "";
    for (const Tone &t : c.tones) {
        js << sep << Quote(t.name) << ": " << Quote(GamePathOnDisk(std::string("mix/") + t.name + ".wav"));
        sep = ", ";
    }
    js << "}, \"steps\": [";
    sep = "";
    // Each placed sound gets its own entity number, counted from 1 to keep clear of the 0 passed
    // to S_Respatialize.
    int entity = 1;
    for (const Step &s : c.steps) {
        js << sep;
        sep = ", ";
        if (s.start) {
            if (s.placed) {
                S_StartSound(s.origin, entity++, 0, handles[s.start]);
                // Works out the new channel's left and right volumes from its origin before the
                // next update mixes it.
                S_Respatialize(0, here, axis);
                js << "{\"start\": " << Quote(s.start) << ", \"origin\": [" << s.origin[0] << ", " << s.origin[1]
                   << ", " << s.origin[2] << "]}";
            } else {
                S_StartLocalSound(handles[s.start], 0);
                js << "{\"start\": " << Quote(s.start) << "}";
            }
        } else {
            UpdateAt(s.position, s.now);
            js << "{\"update\": " << s.position << ", \"now\": " << s.now << "}";
        }
    }
    js << "]}";
    dir.write("scenario.json", js.str());

    ASSERT_TRUE(sndtest::RunPython("mix_oracle.py", {dir.file("scenario.json"), dir.file("expected.bin")}));
    std::ifstream f(dir.file("expected.bin"), std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function.
    std::vector<uint8_t> expected((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> &got = sndtest::OutputBytes();
    // Checked first because the loop indexes both buffers by got's size. An output file that could
    // not be read gives an empty vector and fails here.
    ASSERT_EQ(got.size(), expected.size());
    size_t silent = 0;
    // Eight-bit output is unsigned with its midpoint at 0x80; 16-bit silence is two zero bytes.
    uint8_t silence = c.layout.bits == 8 ? 0x80 : 0;
    for (size_t i = 0; i < got.size(); i++) {
        silent += got[i] == silence;
        if (got[i] != expected[i]) {
            FAIL() << "first difference at byte " << i << ": got " << (int)got[i] << ", model "
                   << (int)expected[i];
        }
    }
    // Guards against a match between two nearly empty buffers. For 32768 samples of 16 bits, 65536
    // bytes, the limit is 58982, so at least 6555 bytes must differ from silence. A zero byte
    // inside a nonzero sample counts as silent too.
    EXPECT_LT(silent, got.size() * 9 / 10) << "too little was mixed for the comparison to mean much";
}

// The case name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Mixes, MixOracle, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<MixCase> &info) { return std::string(info.param.name); });

}  // namespace
