#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace vexadaw
{

/** Plays one audio file straight through the audio device, beside the
    engine: rendered preset and voice previews and blind-take playback. A
    play always stops the previous sound first; an unreadable file stays
    silent. Message thread; the device's audio thread pulls the sound. */
class AuditionPlayer
{
public:
    explicit AuditionPlayer (juce::AudioDeviceManager& deviceManager);
    ~AuditionPlayer();

    /** Stops, then plays the file from its start (nothing when no format
        reads it); false when it could not be opened. */
    bool play (const juce::File& file);
    void stop();

    bool isPlaying() const { return transport.isPlaying(); }
    /** Seconds played of the current file. */
    double getPosition() const { return transport.getCurrentPosition(); }
    juce::AudioTransportSource& getTransport() noexcept { return transport; }

private:
    juce::AudioDeviceManager& devices;
    juce::AudioFormatManager formats;
    juce::AudioTransportSource transport;
    juce::AudioSourcePlayer player;
    std::unique_ptr<juce::AudioFormatReaderSource> reader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuditionPlayer)
};

} // namespace vexadaw
