#pragma once

#include "TransportTestSupport.h"
#include "engine/playback/EditPlaybackContext.h"

namespace vexadaw::engine::test
{

/** A device that never runs by itself: tests announce it to a callback and
    call the callback by hand. */
struct FakeDevice : juce::AudioIODevice
{
    FakeDevice (double r, int b, int x = 0)
        : juce::AudioIODevice ("fake", "fake")
        , rate (r)
        , block (b)
        , xruns (x)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "out 1", "out 2", "out 3" }; }
    juce::StringArray getInputChannelNames() override { return { "in 1", "in 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 7; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns; }

    double rate;
    int block, xruns;
};

/** Calls a callback as a device would over all of `out` (its channels are
    the device's outputs) in callbacks of callbackSize, with optional input.
    Allocates nothing. */
inline void runCallbacksInto (juce::AudioIODeviceCallback& callback, juce::AudioBuffer<float>& out, int callbackSize,
                              const juce::AudioBuffer<float>* input = nullptr)
{
    out.clear();
    float* outs[8] = {};
    const float* ins[8] = {};
    const int total = out.getNumSamples();
    const int numOutputs = juce::jmin (8, out.getNumChannels());
    const int numIns = input != nullptr ? juce::jmin (8, input->getNumChannels()) : 0;

    for (int done = 0; done < total; done += callbackSize)
    {
        const int n = juce::jmin (callbackSize, total - done);

        for (int ch = 0; ch < numOutputs; ++ch)
            outs[ch] = out.getWritePointer (ch, done);

        for (int ch = 0; ch < numIns; ++ch)
            ins[ch] = input->getReadPointer (ch, done);

        callback.audioDeviceIOCallbackWithContext (ins, numIns, outs, numOutputs, n, {});
    }
}

inline juce::AudioBuffer<float> runCallbacks (juce::AudioIODeviceCallback& callback, int total, int callbackSize,
                                              int numOutputs = 2, const juce::AudioBuffer<float>* input = nullptr)
{
    juce::AudioBuffer<float> out (numOutputs, total);
    runCallbacksInto (callback, out, callbackSize, input);
    return out;
}

} // namespace vexadaw::engine::test
