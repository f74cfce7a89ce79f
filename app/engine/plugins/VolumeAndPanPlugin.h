#pragma once

#include "Plugin.h"
#include "../util/GainRamp.h"

#include <limits>

namespace vexadaw::engine
{

/** Volume and pan ("volume"): the fader and pan of a track, a bus or the master.

    Parameters
    - "volume": the fader position 0..1. Fader law: position = e^((dB - 6) / 20)
      for dB above -100, else 0, so position 1 is +6 dB (the maximum) and
      e^(-0.3) is 0 dB (the default). Positions at or below -100 dB are silence.
    - "pan": -1 (left) .. 1 (right), 0 the default.

    Pan law (balance with an equal-power taper): with theta = (pan + 1) * pi / 4,
      left  = min (1, sqrt(2) * cos (theta)),
      right = min (1, sqrt(2) * sin (theta)).
    Centre leaves both channels at unity, so the fader alone sets the level of
    a centred track; hard left silences the right channel and keeps the left at
    unity; pan 0.5 leaves the left at 0.541 (-5.3 dB). A mono buffer gets the
    fader gain only; channels past the second get the fader gain.

    A gain change ramps linearly: across the block it arrives in, or, while
    the fader or pan is automated, across the automation step it arrives in
    (so the block size changes nothing). */
class VolumeAndPanPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin>;

    static constexpr const char* xmlTypeName = "volume";

    explicit VolumeAndPanPlugin (const PluginCreationInfo&);
    ~VolumeAndPanPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Volume & Pan"; }

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; } // its ramps have arrived by the time a track sleeps

    /** Message thread. Decibels map onto the fader through the fader law;
        values above +6 dB give +6 dB. */
    void setVolumeDb (float dB);
    float getVolumeDb() const;
    float getSliderPos() const;
    void setPan (float pan);
    float getPan() const;

    /** The pan law above. */
    static void getPanGains (float pan, float& left, float& right) noexcept;

    /** For a player that scales a stereo track as it sums it into the mix
        (this volume being the last step to touch the track's audio): follows
        the parameters for the block as applyToBuffer does and, when neither
        is automated and both gains hold over the whole block (no ramp), sets
        left and right and returns true without touching the audio. The caller
        then owes each channel what juce::AudioBuffer::applyGain would do to
        it: unchanged for 1, silence for 0, else times the gain. False when
        the block needs applyToBufferWithAutomation instead. Audio thread. */
    bool takeHeldGains (const PluginRenderContext&, float& left, float& right) noexcept;

    AutomatableParameter::Ptr volParam, panParam;

private:
    GainRamp ramps[2]; // left and right (a mono buffer uses the first)

    /** Follows the parameters for a block and returns the fader gain; gains
        gets the target of each ramp (the pan applied to a stereo buffer). */
    float followParameters (const PluginRenderContext&, int numChannels, float (&gains)[2]) noexcept;

    // The gains of the last fader position and pan, kept so that a block
    // whose values did not move computes no transcendental functions.
    float gainsPosition = std::numeric_limits<float>::quiet_NaN();
    float gainsPan = std::numeric_limits<float>::quiet_NaN();
    float gainsFader = 1.0f, gainsPanLeft = 1.0f, gainsPanRight = 1.0f;

    // takeHeldGains' last gains, good while the change count stays as it was
    // (and nothing else ran the ramps): most blocks of a track whose fader
    // nobody touches then cost a comparison.
    bool heldGainsValid = false;
    juce::uint32 heldGainsChanges = 0;
    float heldGains[2]{ 1.0f, 1.0f };
};

} // namespace vexadaw::engine
