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
    metadata.addArray (juce::WavAudioFormat::createBWAVMetadata ({}, "tracktion", {}, juce::Time::getCurrentTime(),
                                                                 timeReference, {}));
}

} // namespace vexadaw::engine
