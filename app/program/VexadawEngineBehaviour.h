#pragma once

#include "engine/EngineBehaviour.h"

#include <atomic>

namespace vexadaw
{

/** The engine behaviour of both programs (vexadaw and k4). Holds no data.

    - getNumberOfCPUsToUseForAudio: the threads given to setLiveAudioThreads
      (limited to the CPU count) when above 0; else, when
      VEXADAW_AUDIO_THREADS is set (read on every call), its leading integer
      limited to 1..CPU count (no digits, 0 or less give 1); else the logical
      CPU count (at least 1).
    - getDefaultFolderForAudioRecordings: songs/.recordings under the project
      root, created with missing parents on every call (a failure to create it
      is ignored; the path is returned all the same).
    - getEditLimits: 400 tracks, 1500 clips per track, 5 plug-ins per clip,
      16 plug-ins per track, 16 master plug-ins.
    - addBWavStartToMetadata: applyRenderEpoch. */
class VexadawEngineBehaviour : public engine::EngineBehaviour
{
public:
    int getNumberOfCPUsToUseForAudio() override;
    /** The audio threads of the window's device when the user did not set
        VEXADAW_AUDIO_THREADS (0: as if not called); any thread. */
    void setLiveAudioThreads (int threads) noexcept { liveThreads = threads; }
    juce::File getDefaultFolderForAudioRecordings() override;
    engine::EditLimits getEditLimits() override;
    void addBWavStartToMetadata (juce::StringPairArray& metadata, juce::int64 timeReference) override;

private:
    std::atomic<int> liveThreads{ 0 };
};

/** The window's audio threads by default: what the machine has less one for
    the rest of the program (at least 1). */
int defaultLiveAudioThreads (int cpus) noexcept;

/** Whether the user set VEXADAW_AUDIO_THREADS for this process: true when
    it was set at the first call (the window's start calls it before it sets
    the variable for the programs it starts). */
bool audioThreadsSetByUser();

/** Adds the Broadcast WAV start block of a file the engine writes (render or
    recording) to `metadata`: originator "tracktion", the given time reference
    (sample position of the file's start), and as origination date and time
    the current time, or, when VEXADAW_RENDER_EPOCH is set and not empty, its
    leading integer as seconds since 1970-01-01 00:00:00 UTC (text without
    digits reads as 0; values beyond the 64-bit millisecond range are limited
    to it). The date and time are written in the local time zone, which is why
    k4 pins TZ to UTC together with the epoch. Reads the variable on every
    call; any thread. */
void applyRenderEpoch (juce::StringPairArray& metadata, juce::int64 timeReference);

} // namespace vexadaw
