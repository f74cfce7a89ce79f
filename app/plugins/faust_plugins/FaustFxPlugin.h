#pragma once

#include "engine/plugins/Plugin.h"

#include <memory>

namespace vexadaw
{

class FaustDspHost;

/** "faustFx": an effect that runs one Faust dsp over the track's audio.

    The sound is known by its Faust id, the state property "dsp". The dsp comes
    from the built-in classes, else from run-time compilation of
    instruments/<id>.dsp; every control becomes an automatable parameter whose
    id and name are the control's label.

    Processing: input 0 of the dsp gets destination channel 0 and input 1
    channel min(1, channels - 1), so a mono destination feeds both (silence
    when the destination is marked clear); destination channel i (i < 2) is
    replaced by dsp output min(i, outputs - 1). Channels from the third on are
    not touched. Without a dsp the audio passes through unchanged.

    Threads: initialise, deinitialise, rebuildDsp, setZoneValue, applyParams,
    bindParams and every change of "dsp" (setter, undo, restore) run on the
    thread that owns the edit; a change of "dsp" rebuilds there at once when the
    plug-in has built before. applyToBuffer runs on the audio thread, which
    only picks up ready instances (see FaustDspHost). */
class FaustFxPlugin : public engine::Plugin
{
public:
    static constexpr const char* xmlTypeName = "faustFx";
    static const juce::Identifier dspProperty;

    explicit FaustFxPlugin (const engine::PluginCreationInfo&);
    ~FaustFxPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "FaustFx"; }

    /** Remembers the sample rate and rebuilds a fresh dsp at it, with scratch
        for max(block size, 512) frames. */
    void initialise (const engine::PluginInitialisationInfo&) override;
    /** Withdraws the dsp (freed once no block runs it). */
    void deinitialise() override;
    void applyToBuffer (const engine::PluginRenderContext&) override;

    /** Sleeps on a stopped, quiet track; waking, it starts with its memories
        cleared, as a fresh build. The longest delay line of the built-in
        effects holds 131072 frames (about 3 s at 44.1 kHz): a quiet output
        must last that long before the track sleeps. */
    bool canSleepWhenIdle() override { return true; }
    double getTailSeconds() override { return 131072.0 / juce::jmax (22050.0, getSampleRate()); }
    void clearAudioState() noexcept override;

    /** Takes "dsp" from the tree (empty when it has none). */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    /** Builds the dsp for the current id at the current sample rate (44100
        before the first initialise); see FaustDspHost::rebuild. */
    void rebuildDsp();

    /** Stores the value under the name; when a dsp is loaded, writes every
        stored value to the control of the same label, and sets the parameter
        of that name (without notification). A value that is not finite is
        ignored. */
    void setZoneValue (const juce::String& name, float value);

    /** Writes every stored value to the control of the same label. */
    void applyParams();

    /** Binds the loaded dsp's controls to parameters again, keeping the values
        of existing parameters; see FaustDspHost::bindParams. */
    void bindParams();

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
    bool bindingReported = false;

    void reportBinding();

    JUCE_DECLARE_NON_COPYABLE (FaustFxPlugin)
};

} // namespace vexadaw
