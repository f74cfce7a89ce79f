#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

namespace vexadaw::engine
{

class Plugin;

/** A plug-in parameter that the user, automation and the audio thread share.

    Identity: an id (unique within its plug-in), a display name and a value range.
    The current value is an atomic float: the audio thread reads it with
    getCurrentValue() at block starts, without locks.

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

    /** True while an automation source drives the value. No source kinds exist
        yet in this layer, so this is false and updateToFollowCurve does nothing. */
    bool isAutomationActive() const noexcept { return automationActive.load (std::memory_order_relaxed); }

    /** Audio thread: when automation is active, sets the current value to the
        sources' value at the given edit time (seconds). Never allocates. */
    void updateToFollowCurve (double editTimeSeconds) noexcept;

    /** Audio thread: called by the player right before the owning plug-in
        processes a block of numSamples starting at editSecondsAtStart, for
        every parameter whose isAutomationActive() is true. The one place
        where automation sources evaluate; never allocates. */
    void updateForBlock (double editSecondsAtStart, int numSamples, double sampleRate) noexcept;

    /** The owner, or null once it has been destroyed. */
    Plugin* getPlugin() const noexcept;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void parameterChanged (AutomatableParameter&, float newValue) = 0;
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    friend class Plugin;
    void stateValueChanged (float newValue);

    juce::WeakReference<Plugin> owner;
    juce::String paramID, paramName;
    juce::NormalisableRange<float> valueRange;
    float defaultValue;
    bool persistent;
    std::atomic<float> currentValue;
    std::atomic<bool> automationActive{ false };
    bool writingState = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomatableParameter)
};

} // namespace vexadaw::engine
