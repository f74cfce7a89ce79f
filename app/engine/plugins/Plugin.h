#pragma once

#include "AutomatableParameter.h"
#include "PluginContext.h"
#include "../util/ThreadChecks.h"

#include <juce_data_structures/juce_data_structures.h>

namespace vexadaw::engine
{

class Edit;
class PluginList;
class AudioTrack;

/** Base of every engine plug-in: built-in, the program's own, hosted.

    Contract for a subclass
    - A static constant `xmlTypeName` holds the type name; getPluginType()
      returns it and PluginManager registers the class under it. getName() is
      the display name.
    - Constructor (PluginCreationInfo): runs on the message thread. Create
      parameters with addParam() and bind own properties with
      juce::CachedValue to `state` through getUndoManager(). A plug-in that
      is not new (isNewPlugin false) reads everything from `state`.
    - initialise(info): message thread, before playing or rendering. It gets
      the sample rate and the largest block size, may allocate, and must reset
      all audio state (phases, envelopes, delay lines): an offline render
      calls it fresh each time, which is what makes renders repeat exactly.
    - deinitialise(): message thread, after playing or rendering.
    - applyToBuffer(context): audio thread (or the render thread). Process the
      context's destination in place; must not allocate, lock, wait or touch
      files. MIDI arrives in context.bufferForMidiMessages with sample
      positions relative to context.bufferStartSample; a plug-in that reacts
      to MIDI should split its processing at those positions, so that its
      output does not depend on the block size. Read parameters with
      getCurrentValue(): the player calls applyToBufferWithAutomation, which
      has the automated ones follow their sources first. (Calling
      updateToFollowCurve(editTime.getStart()) again changes nothing, and
      keeps a plug-in right when it is called directly.) The player holds
      flush-to-zero and denormals-are-zero on the calling thread. Tracks may
      run on several threads at once; a plug-in is only ever called by one
      thread at a time. Automated values change only at the starts of
      automation steps; a plug-in that smooths or ramps a change keeps that
      on the same grid of edit time (see GainRamp), so that a block cut
      anywhere renders the same bits.
    - getLatencySeconds(): read after initialise (so a latency that is only
      known once prepared counts), and on the message thread.
    - The destructor calls notifyListenersOfDeletion() before releasing members.
    - A disabled (bypassed) plug-in is not called at all; its latency stays
      in the path (the player delays the audio instead), so bypassing never
      moves the other tracks.
    - An offline render works on a copy of the edit, so the plug-in that
      renders is a different object (made from the same state) than the one
      that plays: anything that should render must live in `state`.

    Ownership: reference-counted (Ptr). A PluginList, a playback plan and a UI
    element may each hold one; getOwnerList()/getOwnerTrack() are null once it
    is removed, and getEdit() is null once its edit is destroyed.
    Mutating APIs belong to the thread that owns the edit. */
class alignas (64) Plugin : public juce::ReferenceCountedObject, private juce::ValueTree::Listener
{
    // What the player reads of every plug-in each block, declared first so
    // that it shares the object's first cache line with the virtual table
    // pointer the call reads anyway (the object starts on a line).
    std::atomic<bool> enabled{ true };
    std::atomic<int> automatedParameters{ 0 }; // parameters whose automation is active
    std::atomic<juce::uint32> parameterChanges{ 0 };

public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;

    explicit Plugin (const PluginCreationInfo&);
    ~Plugin() override;

    virtual juce::String getPluginType() const = 0;
    virtual juce::String getName() const = 0;

    virtual void initialise (const PluginInitialisationInfo&) = 0;
    virtual void deinitialise() {}
    virtual void applyToBuffer (const PluginRenderContext&) = 0;

    /** What the player calls instead of applyToBuffer (audio thread). Without
        active automation it is applyToBuffer. With it, the block is cut at
        every multiple of AutomatableParameter::automationStepSamples of edit
        time; before each piece the automated parameters take their sources'
        value at the start of the piece's step, and applyToBuffer runs on the piece with its own
        edit time and the MIDI that falls inside it (positions relative to the
        piece). Changes a plug-in makes to that MIDI are not passed on. A block
        carrying more MIDI than the plug-in's reserve (8 KiB) is not cut: its
        parameters follow at the block start. Never allocates. */
    void applyToBufferWithAutomation (const PluginRenderContext&);

    /** Informational flags for the UI and the builder; the player feeds every
        plug-in the track's MIDI and audio buffer whatever they say. */
    virtual bool takesMidiInput() { return false; }
    virtual bool isSynth() { return false; }
    virtual bool producesAudioWhenNoAudioInput() { return false; }
    virtual bool takesAudioInput() { return ! producesAudioWhenNoAudioInput(); }

    /** Processing delay in seconds; the player delays the other tracks to match. */
    virtual double getLatencySeconds() { return 0.0; }

    //==============================================================================
    /** Whether a live player may stop calling this plug-in while the transport
        is stopped and its track is idle: no MIDI, no sounding note, no audio
        input, and an output below -120 dBFS for at least getTailSeconds().
        The player then calls clearAudioState() once and skips the track until
        something reaches it (play, a note, a launch, a change of a parameter,
        of the bypass or of the automation). A plug-in that answers true must
        make no sound of its own from silence and no MIDI. False by default: a
        track holding such a plug-in keeps running. Message thread. */
    virtual bool canSleepWhenIdle() { return false; }

    /** How long after its last input the plug-in may still hold sound that
        has not yet reached its output (its longest delay line), in seconds.
        Message thread, after initialise. */
    virtual double getTailSeconds() { return 0.0; }

    /** Puts the audio state back to where initialise() leaves it (phases,
        envelopes, filter and delay memories, voices), keeping the parameter
        values, so that what the plug-in plays after a sleep is what a freshly
        initialised one would play. Audio thread, between blocks: must not
        allocate, lock or wait. Only called when canSleepWhenIdle(). */
    virtual void clearAudioState() noexcept {}

    /** Copies the given tree's properties into this plug-in's state (through the
        undo manager). Subclasses override to take only what they own. */
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&);

    /** See Edit::adoptCurrentThread; subclasses take up on the new thread
        what waited for it (ownerThreadAdopted). */
    void adoptCurrentThread();

    /** Before the plug-in's edit is handed to another thread to be destroyed
        (see Edit::releaseOwnerThreadTies), on the owner thread: lets go of
        what would call it back on this thread. False when it must be
        destroyed here: a listener waits for its deletion, or (subclasses) it
        hosts a plug-in that expects the message thread. */
    virtual bool releaseOwnerThreadTies() { return deletionListeners.isEmpty(); }

    //==============================================================================
    /** Enabled (not bypassed). isEnabled() may be read on any thread. */
    bool isEnabled() const noexcept { return enabled.load (std::memory_order_relaxed); }
    void setEnabled (bool shouldBeEnabled);

    //==============================================================================
    /** Adds a parameter; returns null when the id is empty or already used.
        Message thread, or the render thread while it owns the plug-in. */
    AutomatableParameter::Ptr addParam (const juce::String& paramID, const juce::String& name,
                                        juce::NormalisableRange<float> range, float defaultValue,
                                        bool persistentInState = true);

    int getNumAutomatableParameters() const noexcept { return parameters.size(); }
    AutomatableParameter::Ptr getAutomatableParameter (int index) const { return parameters[index]; }
    AutomatableParameter::Ptr getAutomatableParameterByID (const juce::String& paramID) const;
    const juce::ReferenceCountedArray<AutomatableParameter>& getAutomatableParameters() const noexcept
    {
        return parameters;
    }

    /** Counts the changes of parameters' current values made outside the
        audio thread (set values, restored state, automation switched off),
        each counted after the value is stored. With no automation active
        (hasActiveAutomation), a plug-in that copies every value into its DSP
        each block may skip the copy while the count stays the same. */
    juce::uint32 getParameterChangeCount() const noexcept { return parameterChanges.load (std::memory_order_acquire); }
    void noteParameterValuesChanged() noexcept
    {
        parameterChanges.fetch_add (1, std::memory_order_release);
        noteSoundMayHaveChanged();
    }

    /** Counts, over every plug-in of the process, the changes that may make a
        silent plug-in sound: parameter values set outside the audio thread,
        bypass switched, automation or modifiers switched on or off. A player
        whose tracks sleep reads it each block and looks at its own plug-ins
        only when it moved. Any thread. */
    static juce::uint32 getSoundChangeCount() noexcept { return soundChanges.load (std::memory_order_acquire); }
    static void noteSoundMayHaveChanged() noexcept { soundChanges.fetch_add (1, std::memory_order_release); }
    bool hasActiveAutomation() const noexcept { return automatedParameters.load (std::memory_order_relaxed) > 0; }

    //==============================================================================
    /** Called by the engine around playback and renders (message thread).
        baseClassInitialise does nothing when already initialised with the same
        settings unless force is set. */
    void baseClassInitialise (const PluginInitialisationInfo&, bool force = false);
    void baseClassDeinitialise();
    bool isInitialised() const noexcept { return initialised; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    Edit* getEdit() const noexcept;
    juce::UndoManager* getUndoManager() const noexcept;
    PluginList* getOwnerList() const noexcept { return ownerList; }
    AudioTrack* getOwnerTrack() const noexcept;

    /** Removes the plug-in from its list (the object lives on while referenced). */
    void deleteFromParent();

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void pluginBeingDeleted (Plugin&) = 0;
    };

    void addListener (Listener* l) { deletionListeners.add (l); }
    void removeListener (Listener* l) { deletionListeners.remove (l); }

    /** Tells the listeners that this object goes away. Idempotent. */
    void notifyListenersOfDeletion();

    static const juce::Identifier typeProperty, enabledProperty;

    juce::ValueTree state;

protected:
    /** Called on the message thread after a property of `state` changed (by a
        setter, undo or a restore). Lets subclasses refresh values the audio
        thread reads from atomics. */
    virtual void statePropertyChanged (const juce::Identifier&) {}

    /** On the thread that has just adopted the plug-in: deliver what waited
        for it (results of background work collected on the owner thread). */
    virtual void ownerThreadAdopted() {}

    OwnerThread ownerThread;

private:
    friend class PluginList;
    friend class AutomatableParameter;
    void setOwnerList (PluginList* list) noexcept { ownerList = list; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void automationTreeChanged (const juce::ValueTree& node, bool all);

    static std::atomic<juce::uint32> soundChanges;

    juce::WeakReference<Edit> edit;
    PluginList* ownerList = nullptr;
    juce::ReferenceCountedArray<AutomatableParameter> parameters;
    bool initialised = false, deletionNotified = false;
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::ListenerList<Listener> deletionListeners;
    juce::MidiBuffer automationMidi; // MIDI of one automation step, reserved in baseClassInitialise
    static constexpr int automationMidiBytes = 8192;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Plugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Plugin)
};

} // namespace vexadaw::engine
