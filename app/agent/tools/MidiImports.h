#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace vexadaw::tools
{

/** Standard MIDI files dropped on the window, read into notes (see
    readMidiNotes()) on a worker thread of their own: a file of a million
    events takes a second or more to parse, and the window keeps drawing and
    answering meanwhile. A timer on the message thread polls the queue and
    places the notes of each read that finished.

    Message thread only; the worker touches nothing but its own read.
    Destroying the queue stops the reads in flight and waits for the worker,
    so an owner that goes away first is never reached from it. */
class MidiImportQueue
{
public:
    MidiImportQueue();
    ~MidiImportQueue();

    struct Finished
    {
        juce::File file;
        juce::String laneName; ///< the track under the drop, empty when none
        double beat = 0.0;     ///< the bar start the notes are shifted to
        bool ok = false;
        juce::String error;          ///< why the file was refused, when not ok
        std::vector<SongNote> notes; ///< in file order, when ok
    };

    /** Queues a read of the file; its notes start at `beat`. */
    void start (const juce::File& file, const juce::String& laneName, double beat);

    /** True while a read of the file is queued or running. */
    bool isReading (const juce::File& file) const;
    bool isEmpty() const noexcept { return jobs.empty(); }
    int size() const noexcept { return (int)jobs.size(); }

    /** The reads that ended since the last call, in start order; they leave
        the queue. */
    std::vector<Finished> takeFinished();

private:
    class Job;
    juce::ThreadPool pool{ 1 };
    std::vector<std::unique_ptr<Job>> jobs;

    JUCE_DECLARE_NON_COPYABLE (MidiImportQueue)
};

} // namespace vexadaw::tools
