/*
 * Chains a file reader, a transport and a source player into the device manager's callback, so
 * that one file at a time can sound. Each link holds a raw pointer to the one before it, so
 * teardown runs from the device end back to the reader.
 */
#include "AuditionPlayer.h"

#include "core/SafePaths.h"

namespace vexadaw
{

AuditionPlayer::AuditionPlayer (juce::AudioDeviceManager& dm)
    : devices (dm)
{
    formats.registerBasicFormats();
    player.setSource (&transport);
    devices.addAudioCallback (&player);
}

AuditionPlayer::~AuditionPlayer()
{
    devices.removeAudioCallback (&player);
    player.setSource (nullptr);
    transport.setSource (nullptr);
    reader.reset();
}

bool AuditionPlayer::play (const juce::File& file)
{
    stop();
    if (! isRegularFile (file)) // a FIFO would block the reader's open
        return false;
    auto* formatReader = formats.createReaderFor (file);
    if (formatReader == nullptr)
        return false;
    const double rate = formatReader->sampleRate;
    // Passing true hands the raw reader to the source, so resetting the source frees both.
    reader = std::make_unique<juce::AudioFormatReaderSource> (formatReader, true);
    transport.setSource (reader.get(), 0, nullptr, rate, 2);
    transport.setPosition (0.0);
    transport.start();
    return true;
}

void AuditionPlayer::stop()
{
    transport.stop();
    transport.setSource (nullptr, 0, nullptr, 0.0, 2);
    reader.reset();
}

} // namespace vexadaw
