#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::console
{
/** k4 midi-src: creates a virtual MIDI output device with the name, writes
    "MIDISRC_UP t_ms=<wall-clock ms> name=\"<name>\"" (flushed), then sends
    note-on/note-off pairs on channel 1 (notes 60..71 in turn, velocity 100)
    every `intervalMs` milliseconds (less than 0 counts as 0) until `seconds`
    have passed, and writes "MIDISRC_SENT n=<notes>". When the platform
    cannot create the device: "midi-src: createNewDevice failed" on standard
    output and exit code 1. Main thread. */
int midiSource (const juce::String& deviceName, int seconds, int intervalMs);

/** A number argument the way C atoi reads it (leading white space, sign,
    digits; no number reads as 0), clamped to the int range instead of
    overflowing. */
int intArgument (const char* text);
} // namespace vexadaw::console
