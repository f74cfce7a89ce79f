#pragma once

#include "ChildProcess.h"

#include <juce_core/juce_core.h>

namespace vexadaw
{

/** Reads one child process's captured output on a background thread named
    "pipe-drain" while the child runs, so that the child never waits on a full
    pipe and the message thread never reads a pipe. The owner takes the text
    when the job is over.

    Calling order, all on the owner's (message) thread:
      1. start the child with its output captured (ChildProcess::start);
      2. if it started, call start(&child) here;
      3. poll child.isRunning() from a timer (kill it when a time-out passes);
      4. once it has ended, takeOutput() and parse the text.

    The bytes are decoded as UTF-8 once, when taken, so a character split
    across two reads stays whole. The collected output is capped: past
    `maxBytes` the oldest bytes are dropped and the newest kept (a job's last
    lines carry its result or its error), and getBytesDropped() says how many.

    The drain never starts, kills or deletes the child. It waits at most 50 ms
    in the pipe, so it always ends within a stop's time-out, also while a
    grandchild still holds the pipe open: once the child itself has exited and
    nothing more is waiting in the pipe, the drain ends. The owner keeps the
    child object alive and does not restart it while the drain runs: start()
    and takeOutput() stop the thread first. */
class PipeDrain : private juce::Thread
{
public:
    static constexpr size_t defaultMaxBytes = 16u << 20;

    explicit PipeDrain (size_t maxBytes = defaultMaxBytes);
    ~PipeDrain() override;

    /** Stops a previous drain (waiting up to 2000 ms), drops its text and
        starts draining `process`, which must already have been started.
        Returns whether the thread started. */
    bool start (ChildProcess* process);

    /** Stops the thread (waiting up to 4000 ms), then returns the text
        collected so far, clears it and forgets the process. A second call
        returns empty text. */
    juce::String takeOutput();

    /** Stops the thread (waiting up to timeoutMs) without taking the text. */
    void stop (int timeoutMs = 2000);

    /** True while the thread is reading. */
    bool isDraining() const { return isThreadRunning(); }

    /** A copy of the newest text collected so far (at most maxBytes of it)
        while the drain keeps reading; a progress readout peeks with it. */
    juce::String getTail (size_t maxBytes) const;

    /** How many of the oldest bytes were dropped by the cap since start(). */
    juce::int64 getBytesDropped() const;

private:
    void run() override;
    void append (const char* data, size_t numBytes);

    const size_t maxBytes;
    mutable juce::CriticalSection lock; // guards the three members below
    ChildProcess* process = nullptr;
    juce::MemoryBlock output;
    juce::int64 bytesDropped = 0;

    JUCE_DECLARE_NON_COPYABLE (PipeDrain)
};

} // namespace vexadaw
