/*
 * Plays a steady run of short notes on a virtual MIDI output for a fixed wall-clock time, and
 * reads number arguments without overflow.
 */
#include "console/MidiSource.h"

#include "console/SongLoading.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vexadaw::console
{
int intArgument (const char* text)
{
    if (text == nullptr)
        return 0;
    errno = 0;
    // strtoll saturates on overflow, so 99999999999999999999 still arrives as a huge positive
    // value, which the clamp turns into INT_MAX.
    const long long value = std::strtoll (text, nullptr, 10);
    return (int)juce::jlimit ((long long)INT_MIN, (long long)INT_MAX, value);
}

int midiSource (const juce::String& deviceName, int seconds, int intervalMs)
{
    auto device = juce::MidiOutput::createNewDevice (deviceName);
    if (device == nullptr)
    {
        writeStandardOutput ("midi-src: createNewDevice failed");
        return 1;
    }

    writeStandardOutput ("MIDISRC_UP t_ms=" + juce::String (juce::Time::currentTimeMillis()) + " name=\"" + deviceName +
                         "\"");
    const auto start = juce::Time::currentTimeMillis();
    // The cast comes before the product because 3000000 seconds times 1000 would overflow an int.
    const auto end = start + (juce::int64)seconds * 1000;
    juce::int64 sent = 0;
    while (juce::Time::currentTimeMillis() < end)
    {
        const int note = 60 + (int)(sent % 12);
        device->sendMessageNow (juce::MidiMessage::noteOn (1, note, (juce::uint8)100));
        device->sendMessageNow (juce::MidiMessage::noteOff (1, note, (juce::uint8)0));
        // With an interval of 0 the pairs go out back to back until the end time.
        juce::Thread::sleep (juce::jmax (0, intervalMs));
        ++sent;
    }
    writeStandardOutput ("MIDISRC_SENT n=" + juce::String (sent));
    device.reset();
    return 0;
}
} // namespace vexadaw::console
