/*
 * Converts between the current MIDI output states and a saved list of device names. textFor writes
 * the list and restore applies it; both read saved text through namesOf, which drops blank lines
 * and repeats.
 */
#include "ClockOutChoices.h"

namespace vexadaw
{
namespace
{
juce::StringArray namesOf (const juce::String& text)
{
    juce::StringArray names;
    names.addLines (text);
    names.trim();
    names.removeEmptyStrings();
    names.removeDuplicates (false);
    return names;
}
} // namespace

juce::String ClockOutChoices::textFor (const std::vector<engine::MidiOutputDevices::Device>& devices,
                                       const juce::String& previousText)
{
    juce::StringArray chosen, present;
    for (const auto& d : devices)
    {
        present.add (d.info.name);
        if (d.enabled && d.sendingClock)
            chosen.addIfNotAlreadyThere (d.info.name);
    }
    // A connected device with its clock off is not carried over: with A connected but off and B
    // absent, the old names A and B become just B.
    for (const auto& name : namesOf (previousText))
        if (! present.contains (name))
            chosen.addIfNotAlreadyThere (name);
    return chosen.joinIntoString ("\n");
}

juce::StringArray ClockOutChoices::restore (engine::MidiOutputDevices& outputs, const juce::String& text)
{
    const auto names = namesOf (text);
    juce::StringArray failed;
    for (const auto& d : outputs.getDevices())
        if (names.contains (d.info.name) && ! outputs.setDeviceState (d.info.identifier, true, true))
            failed.addIfNotAlreadyThere (d.info.name);
    return failed;
}

} // namespace vexadaw
