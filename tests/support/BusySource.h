#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>

namespace vexadaw::test
{

/** An audio source that keeps the calling thread busy for twice the real
    time of every block it fills (it spins on the steady clock) and then
    clears the block. A load meter around a callback that pulls it must read
    near full however loaded the machine is: a slower machine only makes the
    block take longer. */
struct BusySource : juce::AudioSource
{
    void prepareToPlay (int, double rate) override { sampleRate = rate; }
    void releaseResources() override {}

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double> (2.0 * info.numSamples / sampleRate);

        while (std::chrono::steady_clock::now() < until)
        {
        }

        info.clearActiveBufferRegion();
    }

    double sampleRate = 44100.0;
};

} // namespace vexadaw::test
