#pragma once

#include "agent/link/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace vexadaw::tools
{

/** Dropped audio that the built-in formats cannot read, converted to WAV by
    ffmpeg in the background, one process per target file. The decode writes
    a part file beside its target ("<name>.part.wav"), which becomes the
    target only when it is readable audio; the queue is polled from a timer
    and never waits on a process.

    Message thread only. Destroying the queue (or cancelAll()) kills every
    running decode and deletes its part file. */
class DecodeQueue
{
public:
    static constexpr juce::uint32 timeLimitMs = 180000;

    DecodeQueue() = default;
    ~DecodeQueue();

    struct Job
    {
        std::unique_ptr<ChildProcess> process;
        juce::File source, partFile, target;
        juce::String laneName; ///< the track under the drop, empty when none
        double beat = 0.0;     ///< where the audio goes
        juce::uint32 startMs = 0;
        int lane = -1; ///< the track's index at the drop (tracks may share a name)
    };

    /** The part file of a target: its name without extension + ".part.wav". */
    static juce::File partFileFor (const juce::File& target);

    bool isDecoding (const juce::File& target) const;
    bool isEmpty() const noexcept { return jobs.empty(); }
    int size() const noexcept { return (int)jobs.size(); }

    /** Deletes an old part file and starts the program that `makeArgs`
        builds from (source, part file), its output not captured. False, with
        `error` set, when it cannot start; nothing is queued then. The lane
        name, index and beat come back with the finished job. */
    bool start (const juce::File& source, const juce::File& target, const juce::String& laneName, double beat,
                const std::function<juce::StringArray (const juce::File& in, const juce::File& out)>& makeArgs,
                juce::uint32 nowMs, juce::String& error, int lane = -1);

    struct Finished
    {
        juce::File source, target;
        juce::String laneName;
        double beat = 0.0;
        bool ok = false;       ///< the target holds readable audio
        bool timedOut = false; ///< killed after the time limit
        int lane = -1;         ///< the track's index at the drop
    };

    /** Advances every job at the clock time nowMs (the system millisecond
        counter): a job past the time limit is killed; an ended one keeps its
        part file as the target when `readable` says it holds audio, else the
        part file is deleted. Finished jobs leave the queue, in start order. */
    std::vector<Finished> poll (juce::uint32 nowMs, const std::function<bool (const juce::File&)>& readable);

    /** Kills every running decode and deletes its part file. */
    void cancelAll();

private:
    std::vector<Job> jobs;

    JUCE_DECLARE_NON_COPYABLE (DecodeQueue)
};

} // namespace vexadaw::tools
