#pragma once

#include "Plugin.h"

namespace vexadaw::engine
{

/** Compressor ("compressor"): a feed-forward, hard-knee peak compressor with
    linked channels.

    Parameters (ids as the edit builder uses them):
    | id            | unit                      | range       | default |
    | "threshold"   | linear gain (1 = 0 dBFS)  | 0 .. 1      | 0.5     |
    | "ratio"       | reciprocal of n in n:1    | 0 .. 1      | 0.5     |
    | "attack"      | ms                        | 0.1 .. 500  | 10      |
    | "release"     | ms                        | 1 .. 5000   | 100     |
    | "output gain" | dB                        | -24 .. 24   | 0       |
    So a ratio of 0.25 is 4:1, 1 leaves the signal alone and 0 limits (inf:1).
    A threshold below 1e-5 (-100 dB) is held at -100 dB.

    Detector: the largest magnitude across the channels feeds a peak envelope
    that rises with the attack time constant and falls with the release one
    (one-pole, time constant = the time to cover 1 - 1/e of a step). Static
    curve: above the threshold T (dB) a level L (dB) comes out at
    T + (L - T) * ratio; below it the signal passes. The output gain follows.
    Threshold, ratio and output gain glide over 20 ms. Latency 0. */
class CompressorPlugin : public Plugin
{
public:
    static constexpr const char* xmlTypeName = "compressor";

    explicit CompressorPlugin (const PluginCreationInfo&);
    ~CompressorPlugin() override;

    juce::String getPluginType() const override { return xmlTypeName; }
    juce::String getName() const override { return "Compressor"; }

    void initialise (const PluginInitialisationInfo&) override;
    void applyToBuffer (const PluginRenderContext&) override;
    bool canSleepWhenIdle() override { return true; }
    void clearAudioState() noexcept override { envelope = 0.0; }

    AutomatableParameter::Ptr thresholdParam, ratioParam, attackParam, releaseParam, outputGainParam;

private:
    double sampleRate = 44100.0;
    double envelope = 0.0;
    juce::SmoothedValue<double> thresholdDb, ratio, outputDb;
};

} // namespace vexadaw::engine
