#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace vexadaw::tools
{

/** Audio files dropped from outside the project, copied into its media
    folder (see copyIntoMediaFolder()) on a worker thread of their own: a
    file of a gigabyte takes seconds to copy, and the window keeps drawing
    and answering meanwhile. A timer on the message thread polls the queue
    and places the clip of each copy that finished.

    Message thread only; the worker touches nothing but its own copy.
    Destroying the queue stops the copies in flight (their temporary files
    removed) and waits for the worker. */
class AudioCopyQueue
{
public:
    AudioCopyQueue();
    ~AudioCopyQueue();

    struct Finished
    {
        juce::File source;     ///< the dropped file
        juce::File copy;       ///< its copy in the media folder, when ok
        juce::String laneName; ///< the track under the drop, empty when none
        int lane = -1;         ///< its index at the drop (tracks may share a name)
        double beat = 0.0;     ///< where the clip starts
        bool ok = false;
        juce::String error; ///< "can't copy <name>: <why>", when not ok
    };

    /** Queues a copy of the source into the media folder (at most maxBytes). */
    void start (const juce::File& source, const juce::File& mediaFolder, juce::int64 maxBytes,
                const juce::String& laneName, double beat, int lane = -1);

    /** True while a copy of the source is queued or running. */
    bool isCopying (const juce::File& source) const;
    bool isEmpty() const noexcept { return jobs.empty(); }
    int size() const noexcept { return (int)jobs.size(); }

    /** The copies that ended since the last call, in start order; they leave
        the queue. */
    std::vector<Finished> takeFinished();

private:
    class Job;
    juce::ThreadPool pool{ 1 };
    std::vector<std::unique_ptr<Job>> jobs;

    JUCE_DECLARE_NON_COPYABLE (AudioCopyQueue)
};

} // namespace vexadaw::tools
