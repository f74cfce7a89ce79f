/*
 * Gives the engine its audio thread count, recording folder, edit limits and WAV start metadata.
 * The thread count comes from the live setting first, then the environment, then the machine. The
 * metadata takes its date from the clock unless the environment supplies an epoch.
 */
#include "VexadawEngineBehaviour.h"
#include "core/ProjectRoot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdlib>

namespace vexadaw
{

int VexadawEngineBehaviour::getNumberOfCPUsToUseForAudio()
{
    const int cpus = juce::jmax (1, juce::SystemStats::getNumCpus());

    // Loaded once, so the test and the result use the same value even if another thread stores a
    // new one in between.
    if (const int live = liveThreads.load(); live > 0)
        return juce::jmin (live, cpus);

    // getenv, not the framework's lookup, because an empty value must count as set.
    const char* text = std::getenv ("VEXADAW_AUDIO_THREADS");

    if (text == nullptr)
        return cpus;

    const int requested = juce::String (text).getIntValue();
    // With 8 CPUs, "4" gives 4 and "32" gives 8, while an empty value reads as 0 and gives 1.
    return requested <= 0 ? 1 : juce::jmin (requested, cpus);
}

int defaultLiveAudioThreads (int cpus) noexcept
{
    // 8 CPUs give 7, and a single CPU still gives 1 rather than 0.
    return juce::jmax (1, cpus - 1);
}

bool audioThreadsSetByUser()
{
    static const bool set = std::getenv ("VEXADAW_AUDIO_THREADS") != nullptr;
    return set;
}

juce::File VexadawEngineBehaviour::getDefaultFolderForAudioRecordings()
{
    auto folder = projectRoot().getChildFile ("songs").getChildFile (".recordings");
    folder.createDirectory();
    return folder;
}

engine::EditLimits VexadawEngineBehaviour::getEditLimits()
{
    engine::EditLimits limits;
    limits.maxNumTracks = 400;
    limits.maxClipsInTrack = 1500;
    limits.maxPluginsOnClip = 5;
    limits.maxPluginsOnTrack = 16;
    limits.maxNumMasterPlugins = 16;
    return limits;
}

void VexadawEngineBehaviour::addBWavStartToMetadata (juce::StringPairArray& metadata, juce::int64 timeReference)
{
    applyRenderEpoch (metadata, timeReference);
}

void applyRenderEpoch (juce::StringPairArray& metadata, juce::int64 timeReference)
{
    auto time = juce::Time::getCurrentTime();
    const char* epoch = std::getenv ("VEXADAW_RENDER_EPOCH");

    if (epoch != nullptr && *epoch != 0)
    {
        // Multiplying an arbitrary 64-bit value by 1000 could overflow.
        constexpr juce::int64 limit = std::numeric_limits<juce::int64>::max() / 1000;
        const auto seconds = juce::jlimit (-limit, limit, juce::String (epoch).getLargeIntValue());
        time = juce::Time (seconds * 1000);
    }

    metadata.addArray (juce::WavAudioFormat::createBWAVMetadata ({}, "tracktion", {}, time, timeReference, {}));
}

} // namespace vexadaw
