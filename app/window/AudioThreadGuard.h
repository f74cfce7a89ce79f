#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace vexadaw
{

/** A device callback that makes every audio thread it runs on safe to end.

    JACK ends a client's process thread (when the device closes or changes)
    with pthread_cancel on a thread whose cancellation is asynchronous: the
    thread is unwound from whatever instruction it was at. Caught inside the
    framework's C++ process callback, between two calls, that unwinding finds
    no handler for the spot and ends the program ("terminate called without
    an active exception"); the busier the machine, the likelier. Made
    deferred, the cancellation waits for JACK's own wait for the next cycle.

    The main component adds it to its device manager before any device
    opens, so it runs first on each new audio thread; it costs one check of
    a thread-local flag per block. */
class AudioThreadGuard : public juce::AudioIODeviceCallback
{
public:
    /** Makes the calling thread's cancellation deferred (once per thread). */
    static void deferCancellationOnThisThread() noexcept;

    /** As the device manager's first callback it owns the output buffers
        (the others are added to them): it clears them. */
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        deferCancellationOnThisThread();
        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                juce::FloatVectorOperations::clear (outputs[i], numSamples);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

} // namespace vexadaw
