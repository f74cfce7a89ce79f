/*
 * Compares the identifiers of the current MIDI inputs with those kept from the previous call and
 * returns the difference.
 */
#include "MidiHotplug.h"

namespace vexadaw
{

MidiHotplug::Change MidiHotplug::check()
{
    Change change;
    const auto devices = enumerate ? enumerate() : juce::Array<juce::MidiDeviceInfo>();
    juce::StringArray ids;
    for (const auto& d : devices)
        ids.add (d.identifier);

    if (! looked)
    {
        looked = true;
        known = ids;
        return change;
    }
    // Order counts in this comparison, so a mere reordering passes on and yields an empty Change.
    if (ids == known)
        return change;

    for (const auto& d : devices)
        if (! known.contains (d.identifier))
            change.added.add (d);
    for (const auto& id : known)
        if (! ids.contains (id))
            change.removed.add (id);
    known = ids;
    return change;
}

} // namespace vexadaw
