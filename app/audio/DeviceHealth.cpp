#include "DeviceHealth.h"

namespace vexadaw::audio
{
DeviceHealth::DeviceHealth (juce::AudioDeviceManager& m)
    : manager (m)
{
}

DeviceHealth::~DeviceHealth()
{
    remove();
}

void DeviceHealth::add()
{
    if (! added)
        manager.addAudioCallback (this);
    added = true;
}

void DeviceHealth::remove()
{
    if (added)
        manager.removeAudioCallback (this);
    added = false;
}

void DeviceHealth::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                     int numOutputChannels, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (auto* out = outputChannelData[channel])
            juce::FloatVectorOperations::clear (out, numSamples);

    // The manager calls back only while its device runs, so its device is
    // there to ask; both figures are its own atomics or the device's.
    figures->xruns.store (juce::jmax (0, manager.getXRunCount()), std::memory_order_relaxed);
    figures->load.store (manager.getCpuUsage(), std::memory_order_relaxed);
}
} // namespace vexadaw::audio
