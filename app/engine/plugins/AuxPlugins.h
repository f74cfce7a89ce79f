#pragma once

#include "Plugin.h"
#include "../util/GainRamp.h"

namespace vexadaw::engine
{

/** Aux send ("auxsend"): adds its input, times the send gain, to an aux bus
    and passes the input on unchanged. Its position in the chain decides what
    it taps (before the volume-and-pan, a send is pre-fader).

    Buses are numbered from 1 (maxBusNumber at most); 0 means not set, and such
    a send, or one to a bus that no enabled aux return reads, sends nowhere.
    A mono input feeds both bus channels. Routes that would feed a track's own
    input back (a loop through buses) are cut: the player processes tracks so
    that every bus is complete before its returns read it, and a send that can
    only run after its bus was read is dropped for that block. */
class AuxSendPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AuxSendPlugin>;

    static constexpr const char* xmlTypeName = "auxsend";
    static constexpr int maxBusNumber = 4096;

    explicit AuxSendPlugin (const PluginCreationInfo&);
    ~AuxSendPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Aux Send"; }

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; } // a steady gain on silence sends silence

    /** 1..maxBusNumber; false (unchanged) otherwise. */
    bool setBusNumber (int busNumber);
    int getBusNumber() const;

    /** Send gain in dB, -100 (silence) .. +6. */
    void setGainDb (float dB);
    float getGainDb() const;

    /** For a player that writes the send's buffer itself: follows the gain
        for the block as applyToBuffer does and, when it is not automated and
        holds over the whole block (no ramp), sets gain and the bus number
        the send would ask for, and returns true without touching any audio.
        Adding the input times that gain to a cleared buffer of that bus is
        then what applyToBuffer would have done (nothing for a gain of 0).
        False when the block needs applyToBufferWithAutomation instead.
        Audio thread. */
    bool takeHeldGain (const PluginRenderContext&, float& gain, int& busNumber) noexcept;

    AutomatableParameter::Ptr gainParam;

private:
    void statePropertyChanged (const juce::Identifier&) override;

    /** Follows the gain parameter for a block (its dB value converted only when it moved). */
    void followGain (const PluginRenderContext&) noexcept;

    juce::CachedValue<int> busNumber;
    std::atomic<int> activeBus{ 0 };
    GainRamp ramp;
    float gainDb = 0.0f, gain = 1.0f; ///< audio thread: the last dB value and its gain (a power a block otherwise)

    // takeHeldGain's last answer, good while the change count stays as it
    // was and applyToBuffer has not run the ramp since.
    bool heldGainValid = false;
    juce::uint32 heldGainChanges = 0;
};

/** Aux return ("auxreturn"): adds the contents of one aux bus to its input.
    Bus numbering as for AuxSendPlugin. */
class AuxReturnPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AuxReturnPlugin>;

    static constexpr const char* xmlTypeName = "auxreturn";

    explicit AuxReturnPlugin (const PluginCreationInfo&);
    ~AuxReturnPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Aux Return"; }

    void initialise (const PluginInitialisationInfo&) override {}
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; }

    bool setBusNumber (int busNumber);
    int getBusNumber() const;

    /** The bus applyToBuffer reads now (the property as last seen by the
        audio thread's side). Any thread. */
    int getActiveBusNumber() const noexcept { return activeBus.load (std::memory_order_relaxed); }

private:
    void statePropertyChanged (const juce::Identifier&) override;

    juce::CachedValue<int> busNumber;
    std::atomic<int> activeBus{ 0 };
};

} // namespace vexadaw::engine
