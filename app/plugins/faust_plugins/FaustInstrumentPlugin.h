#pragma once

#include "engine/plugins/Plugin.h"

#include <memory>

namespace vexadaw
{

class FaustDspHost;
class FaustInstance;

/** "faustInstrument": a track source that plays one Faust instrument
    monophonically from the track's MIDI.

    The sound is known by its Faust id, the state property "dsp" (the only
    persistent setting besides the parameter values). The dsp comes from the
    built-in classes, else from run-time compilation of instruments/<id>.dsp;
    every control except "freq", "gain" and "gate" becomes an automatable
    parameter whose id and name are the control's label.

    MIDI, sample-accurate: processing splits at each message's sample
    offset, so the output does not depend on the block size. A note-on
    (velocity above 0) sets "freq" to the note's equal-tempered pitch (A4 =
    440 Hz), "gain" to velocity / 127 and "gate" to 1 at its offset. When the
    gate is already up, the gate is first lowered for exactly 8 rendered
    frames (a retrigger, carried into the next block when the block ends
    sooner) and the note starts 8 frames after its offset; a note-on during
    those frames replaces the waiting note, and a note-off of the waiting
    note cancels it. A note-off of the sounding note, all-notes-off,
    all-sound-off and reset-all-controllers lower the gate; a note-off of
    another note is ignored. When the transport stops (not during an offline render) a
    sounding note's gate is lowered. The output is added to the destination's
    first two channels.

    Threads: initialise, deinitialise, rebuildDsp, setZoneValue, bindParams
    and every change of "dsp" (setter, undo, restore) run on the thread that
    owns the edit; a change of "dsp" rebuilds there at once when the plug-in
    has built before. applyToBuffer and computeSegment run on the audio
    thread, which only picks up ready instances (see FaustDspHost). Failure:
    an id that yields no dsp leaves the plug-in silent until the next build. */
class FaustInstrumentPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "faustInstrument";
    static const juce::Identifier dspProperty;

    explicit FaustInstrumentPlugin (const engine::PluginCreationInfo&);
    ~FaustInstrumentPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "FaustInstrument"; }

    bool takesMidiInput() override { return true; }
    bool isSynth() override { return true; }
    bool producesAudioWhenNoAudioInput() override { return true; }

    /** Remembers the sample rate and rebuilds a fresh dsp at it, with scratch
        for max(block size, 512) frames. */
    void initialise (const engine::PluginInitialisationInfo&) override;
    /** Withdraws the dsp (freed once no block runs it). */
    void deinitialise() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Sleeps on a stopped, quiet track: its gate is down and a Faust voice
        makes no sound of its own; waking, it starts from the state a fresh
        build has (memories cleared, the note controls as built). */
    bool canSleepWhenIdle() override { return true; }
    void clearAudioState() noexcept override;

    /** Takes "dsp" from the tree (empty when it has none). */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    /** Builds the dsp for the current id at the current sample rate (44100
        before the first initialise); see FaustDspHost::rebuild. */
    void rebuildDsp();

    /** Stores the value under the name and, when a dsp is loaded, writes it to
        the control of that label and to the parameter of that label (without
        notification). Stored values are applied again by every rebuild. A
        value that is not finite is ignored. */
    void setZoneValue (const juce::String& name, float value);

    /** Binds the loaded dsp's controls to parameters again, keeping the values
        of existing parameters; see FaustDspHost::bindParams. */
    void bindParams();

    /** Audio thread, inside applyToBuffer: renders count frames of the loaded
        dsp and adds them to the destination from the block's start sample plus
        start (copies when the destination is marked clear). */
    void computeSegment (const engine::PluginRenderContext&, int start, int count);

    juce::String getDspId() const { return state.getProperty (dspProperty).toString(); }
    juce::String getLoadedId() const;
    bool hasDsp() const;

    /** Whether the loaded dsp has a control of that label (false without a
        dsp). */
    bool hasControl (const juce::String& label) const;

    juce::CachedValue<juce::String> dspId;

protected:
    void statePropertyChanged (const juce::Identifier&) override;

private:
    std::unique_ptr<FaustDspHost> host;
    double sampleRate = 44100.0;
    int blockSize = 512;

    // Audio thread only.
    FaustInstance* activeInstance = nullptr;
    juce::uint64 lastGeneration = 0;
    int currentNote = -1;
    bool wasPlaying = false;
    int pendingAt = -1; // frames from the block start until a retriggered note starts, or -1
    int pendingNote = -1;
    float pendingGain = 0.0f;

    void startNote (FaustInstance&, int note, float gain) noexcept;

    void renderFrames (const engine::PluginRenderContext&, FaustInstance&, int start, int count) noexcept;
    void setGate (FaustInstance&, float value) noexcept;

    JUCE_DECLARE_NON_COPYABLE (FaustInstrumentPlugin)
};

} // namespace vexadaw
