// Shared set-up of the sound system's tests: a memory double of the six
// output calls whose play position the test sets, a clock the test moves,
// a scratch base folder for WAV files, and the runs of the Python helpers
// (WAV writers, the mix oracle).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace sndtest {

/* ------------------------------------------------ output double controls */

struct OutputLayout {
    int channels = 2;
    int bits = 16;
    int speed = 22050;
    int samples = 32768;
    int chunk = 1;
};

void SetLayout(const OutputLayout &layout);
void SetPlayPosition(int position);
void SetInitFails(bool fails);
void SetLockFails(bool fails);
// The double's buffer as the mixer left it.
const std::vector<uint8_t> &OutputBytes();
int16_t OutputSample16(int index);
int InitCalls();
int ShutdownCalls();

/* ----------------------------------------------------------------- clock */

void SetClock(int ms);
void AdvanceClock(int ms);

/* --------------------------------------------------------------- fixture */

class SoundTest : public tw::CoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // S_Init over the double; the printed text is returned.
    std::string StartSound();
    // One update at a play position (samples, all channels) and clock.
    void UpdateAt(int position, int now);

    // Writes a mono sine with sox under the base folder; rel is a game path.
    void SoxTone(const std::string &rel, int rate, int bits, int samples, int freq = 440);
    // Writes the broken and well-formed files of make_wavs.py under "wav/".
    void PythonWavs();
    std::string GamePathOnDisk(const std::string &rel) const;

    tw::TempDir dir;
};

// Runs Debian's python on a script of this folder; true when it exits 0.
bool RunPython(const std::string &script, const std::vector<std::string> &args, std::string *output = nullptr);

// Every sample of a channel's sound, followed through its buffer chain.
std::vector<int16_t> StoredSamples(int handle);
// Buffers in the chain of a sound.
int ChainLength(int handle);

}  // namespace sndtest
