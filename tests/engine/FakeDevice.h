/*
 * Answers a host's questions about an audio device from three stored values and constants, with no
 * hardware or thread behind it. The open, start and stop calls change no state, so the answers
 * don't depend on call order.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// Without the test framework, so benchmarks can play it too.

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
    // An empty string means success in JUCE; the requested channels, rate and block size are
    // ignored.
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
    // A bit mask with one bit per channel: 7 is binary 111, channels 0 to 2, matching the three
    // output names.
    juce::BigInteger getActiveOutputChannels() const override { return 7; }
    // Binary 11: both named inputs are active.
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return xruns; }

    // Read afresh by each query, so a later assignment shows in the next answer.
    double rate;
    int block, xruns;
};

} // namespace vexadaw::engine::test
