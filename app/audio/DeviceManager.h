#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace vexadaw::audio
{
/** The program's audio device manager: JUCE's, with JACK served by our own
    `JackDeviceType` (client name "vexadaw") in place of JUCE's JACK type,
    under the same type name "JACK" so saved device settings keep working.
    Every other type is JUCE's. Message thread only, like its base. */
class DeviceManager : public juce::AudioDeviceManager
{
public:
    DeviceManager() = default;

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

/** Replaces JUCE's JACK type in `types` by ours, at the same place in the
    list (appended when JUCE was built without JACK). */
void useOwnJackType (juce::OwnedArray<juce::AudioIODeviceType>& types);
} // namespace vexadaw::audio
