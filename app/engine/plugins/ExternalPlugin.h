#pragma once

#include "Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace vexadaw::engine
{

/** A hosted plug-in of another maker ("vst"), through JUCE's VST3 format.

    State node: the plug-in description as a "DESCRIPTION" child (the
    description's own XML) and the plug-in's own state as base64 text in the
    "state" property. Everything is read from the node, so an edit made from a
    copy of the state instantiates the same plug-in with the same state.

    Instantiation happens in the constructor, on the message thread, through
    the engine's PluginInstantiationGuard: a refused (quarantined) plug-in is
    never instantiated, and every instantiation is covered by the guard's
    flight record. Without an instance (refused, missing, failed) the plug-in
    passes audio through, keeps its state node untouched and says why in
    getLoadError().

    Parameters: one AutomatableParameter per hosted parameter, in the hosted
    order, id = the hosted parameter's id, range 0..1 (the normalised value).
    They are not stored in the node: the plug-in's state holds them. Setting
    one on the message thread sets the hosted parameter; changes the plug-in
    makes itself (from whatever thread) reach the automatable parameters and
    the "state" property later, on the message thread.

    State: flushPluginStateToValueTree() writes the plug-in's current state
    into "state"; it also happens on the message thread shortly after the
    plug-in reports a change. Call flushPluginStates(edit) before copying or
    saving an edit's state so the copy has the latest state. A "state" written
    from elsewhere (undo, restorePluginStateFromValueTree) is handed to the
    plug-in.

    initialise() prepares the instance (stereo in and out when the plug-in
    allows). getLatencySeconds() reports the instance's latency; the
    constructor prepares and releases the instance once at the engine's
    settings, so the figure is known before initialise() too. */
class ExternalPlugin : public Plugin, private juce::AudioProcessorListener, private juce::AsyncUpdater
{
public:
    static constexpr const char* xmlTypeName = "vst";

    explicit ExternalPlugin (const PluginCreationInfo&);
    ~ExternalPlugin() override;

    /** A new "PLUGIN" node of type "vst" for the description. */
    static juce::ValueTree createStateFor (const juce::PluginDescription&);

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override;

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void applyToBuffer (const PluginRenderContext&) override;

    bool takesMidiInput() override;
    bool isSynth() override { return description.isInstrument; }
    bool producesAudioWhenNoAudioInput() override { return description.isInstrument; }
    double getLatencySeconds() override;

    /** Hosted plug-ins expect to be destroyed on the message thread. */
    bool releaseOwnerThreadTies() override { return false; }

    const juce::PluginDescription& getPluginDescription() const noexcept { return description; }

    /** The hosted instance, or null when there is none. Message thread. */
    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept { return instance.get(); }

    /** Why there is no instance (empty when there is one). */
    const juce::String& getLoadError() const noexcept { return loadError; }

    //==============================================================================
    /** Programs (factory presets), message thread. Names come as the plug-in
        gives them (not trimmed). Without an instance: none. */
    int getNumPrograms() const;
    juce::String getProgramName (int index) const;
    int getCurrentProgram() const;
    void setCurrentProgram (int index);

    /** Writes the plug-in's state as base64 into "state" (without undo) when it
        differs. Message thread. */
    void flushPluginStateToValueTree();

    static const juce::Identifier stateProperty, descriptionNodeType;

protected:
    void statePropertyChanged (const juce::Identifier&) override;

private:
    struct ParameterLink;

    void instantiate();
    void restoreStateFromTree();
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void handleAsyncUpdate() override;

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String loadError;
    std::vector<std::unique_ptr<ParameterLink>> links;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer emptyMidi;
    std::atomic<bool> stateDirty{ false };
    bool writingState = false;
    double preparedRate = 0.0;
};

/** Writes the current state of every hosted plug-in of the edit into its
    node. Message thread. */
void flushPluginStates (Edit&);

} // namespace vexadaw::engine
