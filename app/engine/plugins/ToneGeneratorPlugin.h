#pragma once

#include "Plugin.h"

#include <array>

namespace vexadaw::engine
{

/** Tone generator ("toneGenerator"): a plain MIDI-driven oscillator for tests,
    benchmarks and placeholder sounds.

    Each note-on starts a voice at the note's equal-tempered pitch (A4 = 440 Hz)
    at phase 0, exactly at the message's sample offset, with amplitude
    level * velocity / 127; the note-off (or note-on with velocity 0) of that
    note and channel stops it at once, as do all-notes-off (CC 123) and
    all-sound-off (CC 120). No envelope: the output is the bare waveform.
    16 voices; a 17th note takes the oldest voice.

    Parameters: "level" 0..1 (linear, default 0.5) and "oscType"
    0 sine, 1 square, 2 saw, 3 triangle (not band-limited). The output is added
    to every channel of the destination. */
class ToneGeneratorPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "toneGenerator";

    explicit ToneGeneratorPlugin (const PluginCreationInfo&);
    ~ToneGeneratorPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Tone Generator"; }

    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; }
    void clearAudioState() noexcept override;

    enum OscType
    {
        sine = 0,
        square,
        saw,
        triangle
    };

    AutomatableParameter::Ptr levelParam, oscTypeParam;

    static constexpr int numVoices = 16;

private:
    struct Voice
    {
        bool active = false;
        int note = 0, channel = 1;
        juce::uint32 age = 0;
        double amplitude = 0.0;
        double phase = 0.0, phaseDelta = 0.0;                // cycles, for the non-sine shapes
        double re = 1.0, im = 0.0, rotRe = 1.0, rotIm = 0.0; // rotating phasor for the sine
        int sinceNormalised = 0;                             // samples since the phasor was renormalised
    };

    void startVoice (int note, int channel, int velocity);
    void stopVoices (int note, int channel);
    bool renderVoices (float* out, int num, int oscType) noexcept;

    std::array<Voice, numVoices> voices;
    juce::AudioBuffer<float> scratch;
    juce::uint32 nextAge = 0;
    double sampleRate = 44100.0;
};

} // namespace vexadaw::engine
