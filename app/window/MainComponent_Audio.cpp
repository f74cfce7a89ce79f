/*
 * Opens an audio output at start-up, repairs or replaces one that does not work, and shows load
 * and xruns in the window. setUpAudio() settles the device first; the buffer override, the
 * remembered output name, the health figures and the live edit's format follow, because each
 * depends on the device chosen. The remembered name is the one healAudioOutput() passes on at its
 * next call. The tooltip and the chip's polling read earsChip, which may be null.
 */
#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/UiPrefs.h"
#include "window/painting/WindowPainting.h"
#include "plugins/own/DeviceStats.h"

#include <cstdio>

namespace vexadaw
{
namespace
{
/** The device's health as the listening tap reads it. */
class DeviceHealthStats final : public DeviceStats
{
public:
    explicit DeviceHealthStats (std::shared_ptr<const audio::DeviceHealth::Figures> f)
        : figures (std::move (f))
    {
    }

    int getXrunCount() const override { return figures->xruns.load (std::memory_order_relaxed); }
    double getCpuLoad() const override { return figures->load.load (std::memory_order_relaxed); }

private:
    // Shared ownership keeps the figures alive for as long as a reader holds this object.
    std::shared_ptr<const audio::DeviceHealth::Figures> figures;
};

bool hasOpenOutput (juce::AudioDeviceManager& manager)
{
    // An open device alone is not enough: one with no output name, such as an input-only device,
    // counts as no output.
    return manager.getCurrentAudioDevice() != nullptr && manager.getAudioDeviceSetup().outputDeviceName.isNotEmpty();
}
} // namespace

void MainComponent::healAudioOutput()
{
    // The namespace is spelled out because the bare name would find this member instead of the
    // free function. An empty result means nothing was healed.
    auto healed = vexadaw::healAudioOutput (deviceManager, uiPrefString ("lastGoodAudioOut", {}));
    if (healed.isNotEmpty())
        logToChat ("audio output was dead (device unplugged / save-time storm) - healed to '" + healed + "'");
}

void MainComponent::setUpAudio()
{
    // The default type first; where it has no working output (a machine
    // whose only output is a JACK server), every other type in turn.
    deviceManager.initialise (0, 2, nullptr, true);
    healAudioOutput();
    if (! hasOpenOutput (deviceManager))
        for (auto* type : deviceManager.getAvailableDeviceTypes())
        {
            // The current type has already been tried and healed above.
            if (type == deviceManager.getCurrentDeviceTypeObject())
                continue;
            deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);
            if (! hasOpenOutput (deviceManager))
                healAudioOutput();
            if (hasOpenOutput (deviceManager))
                break;
        }

    if (auto buffer = bufferSizeFromVariable (environmentValue ("VEXADAW_BUFFER").value_or (juce::String())))
    {
        // Copies the current setup so that only the buffer size changes.
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.bufferSize = *buffer;
        deviceManager.setAudioDeviceSetup (setup, true);
    }

    // Fetched only now, since the switches above can replace the device object and leave an
    // earlier pointer dangling.
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto setup = deviceManager.getAudioDeviceSetup();
    if (device != nullptr && setup.outputDeviceName.isNotEmpty())
        setUiPrefString ("lastGoodAudioOut", setup.outputDeviceName);

    if (environmentValue ("VEXADAW_AUDIO_PROBE"))
    {
        auto line = juce::String ("[audioprobe] {\"open\":") + (device != nullptr ? "true" : "false") +
                    ",\"output\":" + juce::JSON::toString (setup.outputDeviceName) + "}\n";
        std::fwrite (line.toRawUTF8(), 1, (size_t)line.getNumBytesAsUTF8(), stdout);
        // _Exit runs no destructors and need not flush stdio, so the line is flushed by hand
        // first.
        std::fflush (stdout);
        std::_Exit (0);
    }

    // The listening tap writes the device's xruns and load beside its levels.
    deviceHealth.add();
    setDeviceStats (std::make_shared<DeviceHealthStats> (deviceHealth.getFigures()));

    // Without a device both stay 0, and the log reads "0 Hz / 0 samples".
    const int rate = device != nullptr ? (int)device->getCurrentSampleRate() : 0;
    const int block = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    // The first song's edit is built on the worker, prepared for this device.
    if (device != nullptr)
        live->setDeviceFormat (device->getCurrentSampleRate(), block,
                               device->getActiveInputChannels().countNumberOfSetBits());
    logToChat ("audio: " + juce::String (rate) + " Hz / " + juce::String (block) + " samples" +
               " (VEXADAW_BUFFER=1024 if you hear crackles on battery)");
}

juce::String MainComponent::getTooltip()
{
    if (earsChip == nullptr || ! layout.loadChipArea.contains (getMouseXYRelative()))
        return {};
    return loadChipTooltip (loadChipFor (earsChip->getFreshXruns(), earsChip->getShowUntil(),
                                         juce::Time::getMillisecondCounter(), (float)earsChip->getCpuLoad()));
}

void MainComponent::pollEarsChip()
{
    // Repaints just the chip, grown by 4 pixels a side, and only when the poll reports a change.
    if (earsChip != nullptr && earsChip->poll (juce::Time::getMillisecondCounter()))
        repaint (layout.loadChipArea.expanded (4));
}

} // namespace vexadaw
