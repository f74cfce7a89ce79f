#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace vexadaw
{

/** Which MIDI inputs appeared and disappeared between two looks at the
    device list. The first look only records what is there: a device present
    at start is never reported as plugged in. Message thread. */
class MidiHotplug
{
public:
    /** The available inputs; the framework's list unless a test replaces it. */
    std::function<juce::Array<juce::MidiDeviceInfo>()> enumerate = []
    { return juce::MidiInput::getAvailableDevices(); };

    struct Change
    {
        juce::Array<juce::MidiDeviceInfo> added;
        juce::StringArray removed; ///< identifiers
        bool isEmpty() const noexcept { return added.isEmpty() && removed.isEmpty(); }
    };

    /** Looks at the list now. */
    Change check();

    bool hasLooked() const noexcept { return looked; }
    const juce::StringArray& getKnown() const noexcept { return known; }

private:
    juce::StringArray known;
    bool looked = false;
};

} // namespace vexadaw
