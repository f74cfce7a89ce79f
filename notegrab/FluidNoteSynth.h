#pragma once

#include "NoteSynth.h"

#include <memory>

namespace notegrab
{
/** Converts one float sample (full scale +-1) to 16 bits: scaled by 32768,
    rounded to nearest, clamped to [-32768, 32767]; NaN gives 0. No dither. */
int16_t floatToSample (float value);

/** NoteSynth on libfluidsynth: 44100 Hz, gain 1.0, reverb and chorus off, no
    audio driver and the logging of FluidSynth and GLib silenced (process-wide), so the
    program's one-line report is all that reaches standard error. The note
    plays on MIDI channel 1 with the selected preset, whatever its bank
    (drum kits included). Velocities are clamped to 0..127; keys outside
    0..127 render silence. Not thread-safe; one instance per render. */
class FluidNoteSynth : public NoteSynth
{
public:
    FluidNoteSynth();
    ~FluidNoteSynth() override;

    bool loadSoundFont (const std::string& path) override;
    bool selectPreset (int bank, int preset) override;
    void noteOn (int key, int velocity) override;
    void noteOff (int key) override;
    void render (int16_t* interleaved, int frames) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace notegrab
