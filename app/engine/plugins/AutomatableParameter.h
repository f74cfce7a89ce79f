#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include "AutomationCurve.h"
#include "Modifiers.h"
#include "../util/LockFreeHandoff.h"
#include <atomic>
#include <memory>

namespace vexadaw::engine
{

class Plugin;

/** A plug-in parameter that the user, automation and the audio thread share.

    Identity: an id (unique within its plug-in), a display name and a value range.
    The current value is an atomic float: the audio thread reads it with
    getCurrentValue() at block starts, without locks.

    Automation: an AutomationCurve and modifier assignments drive the value
    while they are active (isAutomationActive). The value at an edit time is
      - the curve's value when the curve is active and has points, else the
        value last set with setParameter (the base value);
      - plus, for each assignment, offset + amount x shape (m) in normalised
        units (0..1 over the range), m being the modifier's output and
        shape (m) = sign (m) |m|^(log (curve) / log (0.5)), curve limited to
        0.01..0.99 (0.5 is linear; curve is the shaped value of m = 0.5);
      - limited to the range and snapped to a legal value.
    Curve and assignments live in the owner plug-in's state tree (through the
    edit's undo manager) and reach the audio thread as an immutable compiled
    copy swapped in atomically; the replaced copy is freed on the message
    thread. Plugin::applyToBufferWithAutomation evaluates the value every
    automationStepSamples samples of edit time.

    Threads: setParameter, listeners and the persistence in the owner's state
    belong to the message thread (the thread that owns the edit).
    getCurrentValue and updateToFollowCurve are safe on the audio thread.

    Persistence: a persistent parameter keeps its value in the owner plug-in's
    state tree under its id (written without undo), and follows that property
    when it changes from elsewhere (undo, a restored state).

    Reference-counted: a knob may hold a Ptr after its plug-in is gone;
    getPlugin() then returns null and setting the value only changes the atomic. */
class AutomatableParameter : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutomatableParameter>;

    AutomatableParameter (Plugin& owner, const juce::String& paramID, const juce::String& name,
                          juce::NormalisableRange<float> range, float defaultValue, bool persistent);
    ~AutomatableParameter() override;

    const juce::String& getParameterID() const noexcept { return paramID; }
    const juce::String& getParameterName() const noexcept { return paramName; }
    const juce::NormalisableRange<float>& getValueRange() const noexcept { return valueRange; }
    float getDefaultValue() const noexcept { return defaultValue; }
    bool isPersistent() const noexcept { return persistent; }

    /** Any thread. */
    float getCurrentValue() const noexcept { return currentValue.load (std::memory_order_relaxed); }
    float getCurrentNormalisedValue() const noexcept;

    /** Message thread. Clamps to the range, stores the value, writes the owner's
        state (persistent parameters) and, unless dontSendNotification, calls the
        listeners synchronously. */
    void setParameter (float newValue, juce::NotificationType notification);
    void setNormalisedParameter (float normalisedValue, juce::NotificationType notification);

    /** The step of edit time, in samples, at which automated values are
        evaluated: the value of every sample of a step is the sources' value
        at the step's first sample (a multiple of it counted from edit time
        0), whatever block or piece of a block the sample is processed in, so
        a render gives the same automation at any block size. */
    static constexpr int automationStepSamples = 32;

    /** The first sample of the automation step holding an edit sample. */
    static juce::int64 automationStepStart (juce::int64 editSample) noexcept
    {
        const auto step = (juce::int64)automationStepSamples;
        return (editSample >= 0 ? editSample / step : -((-editSample + step - 1) / step)) * step;
    }

    /** The sample rate of the step grid, set by the owner when it is
        initialised (message thread). */
    void setAutomationSampleRate (double rate) noexcept;

    /** True while an automation source drives the value: an active curve with
        points, or at least one modifier assignment whose modifier exists. */
    bool isAutomationActive() const noexcept { return automationActive.load (std::memory_order_relaxed); }

    /** Audio thread (one thread at a time): when automation is active, sets the
        current value to the sources' value at the start of the automation
        step holding the given edit time (seconds). Never allocates, locks or
        frees. */
    void updateToFollowCurve (double editTimeSeconds) noexcept;

    /** The value the sources give at an edit time, without changing the
        current value. Message thread. */
    float getAutomatedValueAt (double editTimeSeconds) const;

    /** The value set with setParameter, which automation leaves alone. */
    float getBaseValue() const noexcept { return baseValue.load (std::memory_order_relaxed); }

    /** The automation curve (message thread). */
    AutomationCurve& getCurve() noexcept { return curve; }

    //==============================================================================
    /** One modifier driving this parameter. */
    struct ModifierAssignment
    {
        Modifier::Ptr modifier;
        float amount = 1.0f, offset = 0.0f, curve = 0.5f;
    };

    /** Assigns a modifier of the same edit (message thread, with undo). A
        second assignment of the same modifier replaces the first. False when
        the plug-in is gone, the modifier is not on a track of the plug-in's
        edit, or a number is not finite. */
    bool addModifier (Modifier&, float amount, float offset, float curve);

    /** Removes the modifier's assignment; false when there was none. */
    bool removeModifier (Modifier&);

    /** Assignments in order, those whose modifier exists in the edit. */
    juce::Array<ModifierAssignment> getModifierAssignments() const;

    /** The owner, or null once it has been destroyed. */
    Plugin* getPlugin() const noexcept;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void parameterChanged (AutomatableParameter&, float newValue) = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    static const juce::Identifier assignmentType, sourceProperty, amountProperty, offsetProperty,
        assignmentCurveProperty;

private:
    friend class Plugin;
    void stateValueChanged (float newValue);

    struct Sources;

    /** Message thread: recompiles curve and assignments from the tree and
        publishes them. With onlyIfAutomated, only when automation is active or
        an assignment named a modifier that did not exist yet (an edit still
        being loaded, a track deleted). */
    void automationStateChanged (bool onlyIfAutomated = false);
    float evaluate (const Sources&, double editTimeSeconds) const noexcept;

    /** Message thread: a point was added to the curve node; appends it to a
        copy of the compiled curve when it is the last point in the tree and
        the latest in time (writing a lane stays linear), else recompiles. */
    void curvePointAdded (const juce::ValueTree& curveState, const juce::ValueTree& point);
    void publish (juce::ReferenceCountedObjectPtr<Sources>);

    juce::WeakReference<Plugin> owner;
    juce::String paramID, paramName;
    juce::NormalisableRange<float> valueRange;
    float defaultValue;
    bool persistent;
    std::atomic<float> currentValue, baseValue;
    std::atomic<double> gridSampleRate{ 44100.0 };
    std::atomic<bool> automationActive{ false };
    AutomationCurve curve{ *this };
    LockFreeHandoff<Sources> sourcesHandoff;
    juce::ReferenceCountedObjectPtr<Sources> compiledSources; // message thread's copy
    const Sources* lastAudioSources = nullptr;                // audio thread only
    bool hasUnresolvedModifiers = false;
    bool writingState = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomatableParameter)
};

} // namespace vexadaw::engine
