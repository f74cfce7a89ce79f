#include "EngineBehaviour.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace vexadaw::engine
{

int EngineBehaviour::getNumberOfCPUsToUseForAudio()
{
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

juce::File EngineBehaviour::getDefaultFolderForAudioRecordings()
{
    return {};
}

EditLimits EngineBehaviour::getEditLimits()
{
    return {};
}

void EngineBehaviour::addBWavStartToMetadata (juce::StringPairArray& metadata, juce::int64 timeReference)
{
    // A fixed date, so that the same render always gives the same bytes.
    metadata.addArray (
        juce::WavAudioFormat::createBWAVMetadata ({}, "tracktion", {}, juce::Time (0), timeReference, {}));
}

} // namespace vexadaw::engine
