#pragma once

#include "BackgroundJobs.h"
#include "song/Song.h"

#include <juce_core/juce_core.h>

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
    struct Finished
    {
        juce::File file;
        juce::String laneName; ///< the track under the drop, empty when none
        int lane = -1;         ///< its index at the drop (tracks may share a name)
        double beat = 0.0;     ///< the bar start the notes are shifted to
        bool ok = false;
        juce::String error;          ///< why the file was refused, when not ok
        std::vector<SongNote> notes; ///< in file order, when ok
    };

    /** Queues a read of the file; its notes start at `beat`. */
    void start (const juce::File& file, const juce::String& laneName, double beat, int lane = -1);

    /** True while a read of the file is queued or running. */
    bool isReading (const juce::File& file) const { return reads.isBusyWith (file); }
    bool isEmpty() const noexcept { return reads.isEmpty(); }
    int size() const noexcept { return reads.size(); }

    /** The reads that ended since the last call, in start order; they leave
        the queue. */
    std::vector<Finished> takeFinished() { return reads.takeFinished(); }

private:
    BackgroundJobs<Finished> reads;
};

} // namespace vexadaw::tools
