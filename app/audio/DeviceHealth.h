#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace vexadaw::audio
{
/** The running device's health, measured on its audio thread: an extra
    callback on the device manager that, at every block, copies the manager's
    xrun count (the device's own, JACK's for our JACK device, plus callbacks
    that took longer than their audio lasts) and its smoothed callback load
    into atomics. It adds silence to the output.

    add() and remove() (the destructor removes): message thread. The figures
    are lock-free and safe to read on any thread, also after this object is
    gone (readers share them); both read 0 before the first block and keep
    the last values while no device runs. */
class DeviceHealth final : public juce::AudioIODeviceCallback
{
public:
    explicit DeviceHealth (juce::AudioDeviceManager&);
    ~DeviceHealth() override;

    /** Starts measuring (adds this callback to the device manager); once. */
    void add();
    void remove();

    struct Figures
    {
        std::atomic<int> xruns{ 0 };
        /** The share of each block's time spent in the device's callbacks, 0..1. */
        std::atomic<double> load{ 0.0 };
    };

    std::shared_ptr<const Figures> getFigures() const noexcept { return figures; }
    int getXrunCount() const noexcept { return figures->xruns.load (std::memory_order_relaxed); }
    double getCpuLoad() const noexcept { return figures->load.load (std::memory_order_relaxed); }

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

private:
    juce::AudioDeviceManager& manager;
    bool added = false;
    const std::shared_ptr<Figures> figures = std::make_shared<Figures>();

    JUCE_DECLARE_NON_COPYABLE (DeviceHealth)
};
} // namespace vexadaw::audio
