#pragma once

#include "engine/devices/MidiOutputDevices.h"

namespace vexadaw
{

/** Which MIDI outputs send clock, kept across runs by device name (the
    framework's identifiers of a port can change when it is plugged in
    again). The text form is one name per line.

    A device that was chosen but is not connected now keeps its place in the
    choices, so saving after a toggle on another device does not forget it. */
struct ClockOutChoices
{
    /** The choices after a change: the devices sending clock now, then the
        remembered names of devices that are absent. */
    static juce::String textFor (const std::vector<engine::MidiOutputDevices::Device>& devices,
                                 const juce::String& previousText);

    /** Switches clock on for every present device named in the text. Returns
        the names of those that could not be opened. */
    static juce::StringArray restore (engine::MidiOutputDevices&, const juce::String& text);
};

} // namespace vexadaw
