/*
 * Stands in for an audio device by calling its callback directly on the test's thread, slice by
 * slice, with pointers into the caller's buffers.
 */
#pragma once

#include "FakeDevice.h"
#include "TransportTestSupport.h"
#include "engine/playback/EditPlaybackContext.h"

namespace vexadaw::engine::test
{

/** Calls a callback as a device would over all of `out` (its channels are
    the device's outputs) in callbacks of callbackSize, with optional input.
    Allocates nothing. */
inline void runCallbacksInto (juce::AudioIODeviceCallback& callback, juce::AudioBuffer<float>& out, int callbackSize,
                              const juce::AudioBuffer<float>* input = nullptr)
{
    out.clear();
    // Channels beyond the eighth are not passed on; such outputs stay silent from the clear above.
    float* outs[8] = {};
    const float* ins[8] = {};
    const int total = out.getNumSamples();
    const int numOutputs = juce::jmin (8, out.getNumChannels());
    const int numIns = input != nullptr ? juce::jmin (8, input->getNumChannels()) : 0;

    // The last callback may be shorter: 1000 samples at 512 give 512 and 488. callbackSize must be
    // above 0 or the loop never ends, and the input needs at least as many samples as the output.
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
