#pragma once

#include "PlaybackPlan.h"
#include "../util/LockFreeHandoff.h"

namespace vexadaw::engine
{

/** Runs playback plans: renders the edit's output for any stretch of the
    timeline, block by block.

    setPlan() runs on the message thread; process() on the audio thread (or on
    the render thread for offline renders, where both are the caller's thread).
    process() takes the newest published plan at its start, never allocates,
    locks or waits, and leaves replaced plans for setPlan()/collectGarbage()
    to release.

    A jump in the timeline (a start sample other than where the last call
    ended) silences notes that were sounding. */
class EditPlayer : private AuxBusAccess
{
public:
    EditPlayer() = default;

    void setPlan (PlaybackPlan::Ptr plan) { handoff.publish (std::move (plan)); }
    void collectGarbage() { handoff.collectGarbage(); }

    /** Renders numSamples of edit time from editStartSample into output
        channels 0 and 1 (replacing what they held) from outputStartSample.
        Without a plan the output is cleared. */
    void process (juce::AudioBuffer<float>& output, int outputStartSample, int numSamples, juce::int64 editStartSample,
                  bool isPlaying);

private:
    juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override;
    void processBlock (PlaybackPlan&, juce::AudioBuffer<float>& output, int outputStart, int numSamples,
                       juce::int64 editStart, bool isPlaying);
    void gatherMidi (PlaybackPlan&, PlaybackPlan::TrackPlan&, juce::int64 start, int numSamples, bool jumped);
    void runPlugin (PlaybackPlan&, Plugin&, const PluginRenderContext&);

    LockFreeHandoff<PlaybackPlan> handoff;
    PlaybackPlan* activePlan = nullptr;
};

} // namespace vexadaw::engine
