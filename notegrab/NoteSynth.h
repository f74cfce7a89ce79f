#pragma once

#include <cstdint>
#include <string>

namespace notegrab
{
/** The synthesiser that notegrab drives: one SoundFont, one preset, one note.

    The render loop, release, stop rule, trim and WAV writing never depend on
    which synthesiser stands behind this interface; the program uses
    FluidNoteSynth, the tests a scripted fake. Every call comes from the one
    thread that runs the program. Output is always 44100 Hz stereo. */
class NoteSynth
{
public:
    virtual ~NoteSynth() = default;

    /** Loads a SoundFont 2 file. Returns false when it cannot be read, is no
        regular file or is not a SoundFont; the synthesiser is then unusable. */
    virtual bool loadSoundFont (const std::string& path) = 0;

    /** Chooses the preset that the note will play. Returns false when the
        loaded SoundFont has no preset with this bank and number. */
    virtual bool selectPreset (int bank, int preset) = 0;

    /** Starts the note. velocity is the MIDI velocity (0..127 is meaningful;
        what happens outside that range is up to the synthesiser). */
    virtual void noteOn (int key, int velocity) = 0;

    /** Releases the note started by noteOn. */
    virtual void noteOff (int key) = 0;

    /** Renders the next frames stereo frames into interleaved, left then right,
        16-bit samples (2 * frames values). */
    virtual void render (int16_t* interleaved, int frames) = 0;
};
} // namespace notegrab
