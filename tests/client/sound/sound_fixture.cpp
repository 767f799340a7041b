/*
 * Stands in for the sound output device: the SNDDMA functions the sound code calls are defined
 * here over one shared record, so a test chooses the layout, play position, failures and time,
 * then reads back the bytes mixed into memory. SetUp resets that record and installs its clock
 * before a test starts sound. From then on time and play position move only when the test moves
 * them. The rest makes WAV files through sox or Python and reads loaded samples out of their chunk
 * chains.
 */
#include "client/sound/sound_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/sound/snd_local.h"
#include "core/cvar.h"
#include "core/files.h"

namespace sndtest {

/* ------------------------------------------------- the output double */

static struct {
    OutputLayout layout;
    // Sized in SNDDMA_Init as samples times bytes per sample, with no factor for channels: 16384
    // samples at 16 bits take 32768 bytes. It outlives SNDDMA_Shutdown, so a test can still read
    // it then.
    std::vector<uint8_t> buffer;
    int position = 0;
    bool initFails = false;
    bool lockFails = false;
    bool initialised = false;
    int inits = 0;
    int shutdowns = 0;
    int clock = 1000;
} dbl;

void SetLayout(const OutputLayout &layout) { dbl.layout = layout; }
void SetPlayPosition(int position) { dbl.position = position; }
void SetInitFails(bool fails) { dbl.initFails = fails; }
void SetLockFails(bool fails) { dbl.lockFails = fails; }
const std::vector<uint8_t> &OutputBytes() { return dbl.buffer; }
// The index counts 16-bit samples, not bytes: index 3 reads bytes 6 and 7, which must lie inside
// the buffer.
int16_t OutputSample16(int index) {
    int16_t v;
    memcpy(&v, &dbl.buffer[2 * (size_t)index], 2);
    return v;
}
int InitCalls() { return dbl.inits; }
int ShutdownCalls() { return dbl.shutdowns; }

void SetClock(int ms) { dbl.clock = ms; }
void AdvanceClock(int ms) { dbl.clock += ms; }
static int DoubleClock(void) { return dbl.clock; }

}  // namespace sndtest

using sndtest::dbl;

qboolean SNDDMA_Init(void) {
    dbl.inits++;
    // Cleared before the failure check, so a failed start leaves no layout from an earlier one.
    memset(&dma, 0, sizeof(dma));
    if (dbl.initFails) return qfalse;
    dma.channels = dbl.layout.channels;
    dma.samplebits = dbl.layout.bits;
    dma.speed = dbl.layout.speed;
    dma.samples = dbl.layout.samples;
    dma.submission_chunk = dbl.layout.chunk;
    // Garbage at first, so a test sees what start-up clears.
    dbl.buffer.assign((size_t)dma.samples * (size_t)(dma.samplebits / 8), 0x5A);
    dbl.initialised = true;
    return qtrue;
}

// The mask wraps the position only if the sample count is a power of two: with 16384 samples,
// position 16389 gives 5.
int SNDDMA_GetDMAPos(void) { return dbl.initialised ? dbl.position & (dma.samples - 1) : 0; }
// A null buffer is how a failed lock shows itself to the mixer.
void SNDDMA_BeginPainting(void) { dma.buffer = dbl.lockFails ? nullptr : dbl.buffer.data(); }
void SNDDMA_Submit(void) {}
void SNDDMA_Activate(void) {}
void SNDDMA_Shutdown(void) {
    dbl.shutdowns++;
    dbl.initialised = false;
    memset(&dma, 0, sizeof(dma));
}

namespace sndtest {

/* ------------------------------------------------------------ fixture */

void SoundTest::SetUp() {
    tw::CoreTest::SetUp();
    // The output double as a fresh program has it, whatever the test
    // before asked of it.
    dbl.layout = OutputLayout{};
    dbl.buffer.clear();
    dbl.position = 0;
    dbl.initFails = dbl.lockFails = dbl.initialised = false;
    dbl.inits = dbl.shutdowns = 0;
    tw::StartFileSystemIn(dir);
    S_SetClock(DoubleClock);
    SetClock(1000);
}

void SoundTest::TearDown() {
    S_Shutdown();
    tw::StopFileSystem();
}

std::string SoundTest::StartSound() {
    tw::PrintCapture capture;
    S_Init();
    return capture.text();
}

void SoundTest::UpdateAt(int position, int now) {
    SetPlayPosition(position);
    SetClock(now);
    S_Update();
}

std::string SoundTest::GamePathOnDisk(const std::string &rel) const {
    return dir.file(std::string(BASEGAME) + "/" + rel);
}

// The length is in samples, hence the "s" after the count: 2205 at rate 22050 lasts a tenth of a
// second. WAV holds 8-bit samples unsigned and wider ones signed.
void SoundTest::SoxTone(const std::string &rel, int rate, int bits, int samples, int freq) {
    std::string path = GamePathOnDisk(rel);
    std::string folder = path.substr(0, path.rfind('/'));
    std::string r = std::to_string(rate);
    // The null input needs the rate too, or the length counts its samples.
    std::string cmd = "mkdir -p '" + folder + "' && sox -q -r " + r + " -c 1 -n -r " + r + " -c 1 -b " +
                      std::to_string(bits) + " -e " + (bits == 8 ? "unsigned-integer" : "signed-integer") +
                      " -t wav '" + path + "' synth " + std::to_string(samples) + "s sine " +
                      std::to_string(freq) + " vol 0.9";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

void SoundTest::PythonWavs() {
    ASSERT_TRUE(RunPython("make_wavs.py", {GamePathOnDisk("wav")}));
}

// A script that exits nonzero fails the test and still hands over its output; a pipe that can't be
// opened only returns false.
bool RunPython(const std::string &script, const std::vector<std::string> &args, std::string *output) {
    std::string cmd = std::string(SYSTEM_PYTHON) + " '" + TEST_SOURCE_DIR + "/client/sound/" + script + "'";
    for (const auto &a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
    int rc = pclose(p);
    if (output) *output = text;
    if (rc != 0) ADD_FAILURE() << cmd << "\n" << text;
    return rc == 0;
}

std::vector<int16_t> StoredSamples(int handle) {
    const sfx_t *sfx = S_SfxAt(handle);
    std::vector<int16_t> out;
    const sndBuffer *b = sfx->soundData;
    for (int i = 0; i < sfx->soundLength && b; i++) {
        out.push_back(b->sndChunk[i % SND_CHUNK_SIZE]);
        // Step on after a chunk's last sample; a chain shorter than soundLength ends the loop
        // early with fewer samples.
        if (i % SND_CHUNK_SIZE == SND_CHUNK_SIZE - 1) b = b->next;
    }
    return out;
}

int ChainLength(int handle) {
    int n = 0;
    for (const sndBuffer *b = S_SfxAt(handle)->soundData; b; b = b->next) n++;
    return n;
}

}  // namespace sndtest
