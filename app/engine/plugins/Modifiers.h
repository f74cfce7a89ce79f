#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <atomic>

namespace vexadaw::engine
{

class AudioTrack;
class Edit;

/** A source of modulation that lives in a track's ModifierList and drives
    parameters it is assigned to (AutomatableParameter::addModifier).

    State: a child node of the track's "MODIFIERS" node with a stable "id"
    (unique in the edit) and the modifier's settings. Setters write the node
    through the edit's undo manager; whatever changes the node (a setter, undo)
    updates the values the audio thread reads, which are atomics.

    Threads: setters, getters of settings and initialise on the message thread;
    getValueAt and processTrackOutput on the audio (or render) thread, where
    they never allocate or lock. Reference-counted: an assignment that is
    still compiled into a parameter keeps a removed modifier alive. */
class Modifier : public juce::ReferenceCountedObject, private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Modifier>;

    ~Modifier() override;

    juce::ValueTree state;

    /** The stable identity assignments refer to. */
    juce::String getModifierID() const { return state[idProperty].toString(); }

    /** Called before playing or rendering (message thread). Sets the sample
        rate; the first time, when the rate changes or when forceReset is set
        (an offline render), any running state starts afresh, so every render
        starts alike while a plan swapped in during playback keeps it. Returns
        whether it reset. */
    bool initialise (double sampleRate, bool forceReset);

    /** The modifier's output at an edit time in seconds. An LFO gives
        -depth..depth (bipolar) or 0..depth; a follower gives depth x envelope. */
    virtual float getValueAt (double editSeconds) const noexcept = 0;

    /** Audio thread: the track's output for one block, after its plug-ins ran.
        numSamples samples from editStartSample. Only followers listen. */
    virtual void processTrackOutput (const juce::AudioBuffer<float>&, int numSamples,
                                     juce::int64 editStartSample) noexcept
    {
        juce::ignoreUnused (numSamples, editStartSample);
    }

    /** True for modifiers that need processTrackOutput (envelope followers). */
    virtual bool listensToTrackAudio() const noexcept { return false; }

    static const juce::Identifier idProperty;

protected:
    Modifier (Edit&, const juce::ValueTree&);

    void setProperty (const juce::Identifier&, const juce::var&);

    /** Message thread: refresh the atomics from the state node. */
    virtual void readState() = 0;

    /** Message thread: running state must start afresh. */
    virtual void reset() {}

    juce::WeakReference<Edit> edit; // a modifier may outlive its edit
    std::atomic<double> sampleRate{ 44100.0 };
    double initialisedRate = 0.0; // message thread; 0 until initialised

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
};

/** A low-frequency oscillator ("LFO" node).

    Settings: wave ("wave", a shape number rounded to 0..5: 0 sine, 1 triangle,
    2 saw up, 3 saw down, 4 square, 5 random steps, one new value per cycle),
    rate in Hz ("rate", 0..100), depth ("depth", 0..1), bipolar ("bipolar": the
    output swings -depth..depth; else 0..depth) and phase ("phase", in cycles,
    0..1; a sine of phase 0 starts at its zero crossing, rising).

    The phase is a function of edit time: cycles = rate x t + phase. The LFO
    holds no running state, so every render, every block size and a playback
    started anywhere give the same value at the same edit time, and a rate
    derived from the tempo stays on the beat grid. The random steps come from a
    fixed hash of the cycle number. */
class LFOModifier : public Modifier
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LFOModifier>;

    enum Wave
    {
        sine = 0,
        triangle,
        sawUp,
        sawDown,
        square,
        random
    };

    LFOModifier (Edit&, const juce::ValueTree&);

    static const juce::Identifier modifierType;

    /** Setters ignore values that are not finite and limit the rest. */
    void setWave (float shapeNumber);
    void setRateHz (float hz);
    void setDepth (float depth);
    void setBipolar (bool);
    void setPhase (float cycles);

    int getWave() const noexcept { return wave.load(); }
    float getRateHz() const noexcept { return rate.load(); }
    float getDepth() const noexcept { return depth.load(); }
    bool isBipolar() const noexcept { return bipolar.load(); }
    float getPhase() const noexcept { return phase.load(); }

    float getValueAt (double editSeconds) const noexcept override;

    /** The bipolar wave -1..1 at a position in cycles. */
    static float waveAt (int wave, double cycles) noexcept;

private:
    void readState() override;

    std::atomic<int> wave{ sine };
    std::atomic<float> rate{ 1.0f }, depth{ 1.0f }, phase{ 0.0f };
    std::atomic<bool> bipolar{ true };
};

/** An envelope follower ("ENVELOPEFOLLOWER" node) on the audio of the track
    whose list holds it: the peak of the track's output (after its plug-ins,
    the larger of the first two channels) smoothed by a one-pole follower.

    Settings: attack ("attack", ms, 0.01..60000) and release ("release", ms,
    0.01..60000) are the time constants (63 % of a step) of a rising and a
    falling level; depth ("depth", -1..1) scales the output, depth x envelope,
    the envelope limited to 0..1. A negative depth ducks what it is assigned to.

    The envelope is recorded every AutomatableParameter::automationStepSamples
    samples of edit time, so a parameter evaluated at a step reads the level of
    the source up to that sample, whatever the block size, provided the source
    track runs first in each block (the plan orders it so). A step the source
    has not reached reads the latest level; a source that has not played for
    longer than its record (512 steps) reads 0. The envelope starts at 0 after
    initialise. */
class EnvelopeFollowerModifier : public Modifier
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EnvelopeFollowerModifier>;

    EnvelopeFollowerModifier (Edit&, const juce::ValueTree&);

    static const juce::Identifier modifierType;

    void setAttackMs (float);
    void setReleaseMs (float);
    void setDepth (float);

    float getAttackMs() const noexcept { return attackMs.load(); }
    float getReleaseMs() const noexcept { return releaseMs.load(); }
    float getDepth() const noexcept { return depth.load(); }

    float getValueAt (double editSeconds) const noexcept override;
    void processTrackOutput (const juce::AudioBuffer<float>&, int numSamples,
                             juce::int64 editStartSample) noexcept override;
    bool listensToTrackAudio() const noexcept override { return true; }

private:
    void readState() override;
    void reset() override;

    static constexpr int recordLength = 512;

    std::atomic<float> attackMs{ 10.0f }, releaseMs{ 150.0f }, depth{ 1.0f };
    std::atomic<bool> resetPending{ true };
    std::array<std::atomic<juce::int64>, recordLength> recordedStep;
    std::array<std::atomic<float>, recordLength> recordedLevel;
    std::atomic<float> latestLevel{ 0.0f };
    std::atomic<juce::int64> latestStep{ -1 };
    float envelope = 0.0f; // audio thread only
};

/** The modifiers of one audio track, in order, mirrored from the track's
    "MODIFIERS" node: adding or removing a child (an insert here, undo, a
    restored state) adds or removes the object.

    Message thread. */
class ModifierList : private juce::ValueTree::Listener
{
public:
    ModifierList (Edit&, const juce::ValueTree& modifiersState);
    ~ModifierList() override;

    /** Inserts a new modifier at index (-1: at the end) with a fresh id and
        default settings (LFO: sine, 1 Hz, depth 1, bipolar, phase 0; follower:
        attack 10 ms, release 150 ms, depth 1). */
    LFOModifier::Ptr insertLFO (int index = -1);
    EnvelopeFollowerModifier::Ptr insertEnvelopeFollower (int index = -1);

    /** Removes the modifier and every assignment of it to a parameter of the
        edit (with undo). False when it is not in this list. */
    bool removeModifier (Modifier*);

    const juce::ReferenceCountedArray<Modifier>& getModifiers() const noexcept { return modifiers; }
    Modifier::Ptr findModifierByID (const juce::String& id) const;

    juce::ValueTree state;

    static const juce::Identifier listType;

private:
    void insertNode (juce::ValueTree node, int index);
    Modifier::Ptr createModifier (const juce::ValueTree&);
    void rebuild();
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    Edit& edit;
    juce::ReferenceCountedArray<Modifier> modifiers;

    JUCE_DECLARE_NON_COPYABLE (ModifierList)
};

/** The modifier with that id on any track of the edit, or null. Message thread. */
Modifier::Ptr findModifierInEdit (const Edit&, const juce::String& id);

/** True when an envelope follower of source's list is assigned to a parameter
    of a plug-in on target, so source must be processed before target.
    Message thread (reads the tree only). */
bool feedsModulationOf (AudioTrack& source, AudioTrack& target);

} // namespace vexadaw::engine
