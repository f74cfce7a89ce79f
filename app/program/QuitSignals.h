#pragma once

namespace vexadaw
{

/** SIGTERM and SIGINT as a request to quit, the way a window close is one.

    The handlers only write the signal's number into a pipe (which is
    async-signal-safe); the program watches the pipe's read end on its own
    thread of choice (the window's message loop) and quits through its usual
    path there, so pending edits are saved and child tools stopped.

    watchQuitSignals() creates the pipe and installs the handlers; false (and
    the handlers left as they were) when the pipe cannot be made. Call once
    at start. */
bool watchQuitSignals();

/** The pipe's read end (non-blocking), or -1 before watchQuitSignals(). */
int quitSignalFd() noexcept;

/** Empties the pipe: the number of the last signal that arrived, or 0 when
    none did. Any thread. */
int takeQuitSignal() noexcept;

} // namespace vexadaw
