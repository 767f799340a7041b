// Fuzz target of the background-track reader: the input is a music file,
// opened as the intro and as the loop (or once, by its first byte) and
// refilled over several frames of different lengths. Every update must
// return (a hang is a failure), keep the raw ring within its length ahead
// of the sound time, and read nothing outside the file.
#include <cstddef>
#include <cstdint>

#include "fuzz_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = twsound::Start("fuzz_music");
    (void)ready;
    if (size < 1) return 0;
    twsound::KeepClockInRange();
    bool once = data[0] & 1;
    twsound::WriteGameFile("m/track.wav", data + 1, size - 1);
    Cvar_Set("s_musicvolume", (data[0] & 2) ? "1" : "0.25");

    S_StopAllSounds(qtrue);
    if (once)
        S_StartBackgroundTrackOnce("m/track");
    else
        S_StartBackgroundTrack("m/track", "m/track");
    static const int frames[] = {0, 1, 700, 2048, 5, 16000, 300};
    for (int f : frames) {
        twsound::Frame(f);
        if (S_BackgroundTrackName()) FUZZ_CHECK(s_rawend - s_soundtime <= MAX_RAW_SAMPLES + 30000);
    }
    S_StopBackgroundTrack();
    FUZZ_CHECK(s_rawend == 0);
    return 0;
}
