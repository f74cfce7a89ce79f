#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace vexadaw
{

/** One outside program started by vexadaw, with its standard output and
    standard error captured in one pipe (POSIX pipes; the read end is
    non-blocking, so a read never waits).

    The program is started from an argument list, never through a shell. Its
    standard input is /dev/null and it inherits no file descriptor of ours
    except the output pipe, so a program that cannot start is reported by
    start() itself (getLastError() says why) instead of looking like a child
    that exited at once.

    By default the child leads a process group of its own, and kill() signals
    the whole group, so grandchildren it left behind go with it.

    Threads: start(), kill(), stopWithin() and the destructor belong to the
    owner's thread; isRunning(), getExitCode(), readOutput() and
    waitForOutput() may also be called from one other thread (a PipeDrain)
    while the owner keeps the object alive. The destructor kills a child that
    still runs and reaps it: no child outlives its object. */
class ChildProcess
{
public:
    struct Options
    {
        /** Empty: the child keeps our working folder. */
        juce::File workingDirectory;
        /** Variables set (or replaced) in the child's environment. */
        std::vector<std::pair<juce::String, juce::String>> environment;
        /** False: standard error is not captured (it goes where ours goes). */
        bool captureStdErr = true;
        /** False: nothing is captured; both outputs go where ours go. */
        bool captureOutput = true;
        /** True: the child leads a new process group that kill() signals. */
        bool newProcessGroup = true;
        /** Not empty: the child's standard output (and its standard error
            when captureStdErr is set) goes into this file instead of a pipe;
            the file is emptied first, or appended to with appendToFile.
            Nothing is captured then; a file that cannot be opened, or that
            openRegularFileToWrite() refuses (a link in its place, a FIFO, a
            device, a file with another name), makes start() fail. */
        juce::File outputFile;
        bool appendToFile = false;
    };

    ChildProcess();
    ~ChildProcess();

    /** Starts args[0] (a path, or a bare name looked up on the PATH) with the
        rest as its arguments. Returns false, with getLastError() set, when
        a process still runs here, the list is empty, the program is not
        found or cannot be executed, or the system refuses a pipe or a fork.
        A previous child that has ended is reaped and its pipe closed. */
    bool start (const juce::StringArray& args, const Options& options);
    bool start (const juce::StringArray& args);

    /** Why the last start() failed (empty after a successful start). */
    juce::String getLastError() const;

    /** True while the started child has not exited; reaps it when it has. */
    bool isRunning();

    /** The process id of the child, or 0 when none was started. */
    int getPid() const noexcept { return pid.load(); }

    /** The exit status once the child has ended: its exit code, or 128 + the
        signal number when a signal ended it; -1 while it runs or when none
        was started. */
    int getExitCode();

    /** The number of the signal that ended the child, or 0 while it runs,
        when it exited by itself or when none was started. */
    int getExitSignal();

    /** Waits up to timeoutMs (negative: no limit) for the child to exit.
        Returns true when it has ended (or none was started). */
    bool waitForProcessToFinish (int timeoutMs);

    /** Sends SIGKILL to the child (its whole group when it leads one) and
        reaps it. Returns true when no child of this object runs afterwards. */
    bool kill();

    /** Lets the child run on after this object is gone (a terminal the user
        works in): forgets it, closes the pipe and reaps it in the background
        when it exits. */
    void detach();

    /** Teardown: waits up to timeoutMs for the child to end by itself, then
        kills it. Returns true when it ended by itself in time. */
    bool stopWithin (int timeoutMs);

    /** Reads up to maxBytes of the child's output without waiting. Returns the
        number of bytes read, 0 when nothing is available now, or -1 once the
        pipe is at its end (every writer closed it) or was never opened. */
    int readOutput (void* dest, int maxBytes);

    /** Waits up to timeoutMs for output (or the end of the pipe) to become
        readable. Returns true when a read would not return 0. */
    bool waitForOutput (int timeoutMs);

    /** Reads the output until the child has exited and the pipe is empty,
        or until timeoutMs (negative: no limit) has passed; decoded as UTF-8
        with broken sequences replaced. For short jobs run without a drain. */
    juce::String readAllOutput (int timeoutMs = -1);

private:
    bool reap (bool block);
    void closePipe();

    std::atomic<int> pid{ 0 };
    std::atomic<int> outputFd{ -1 };
    bool ownGroup = false;
    mutable std::mutex stateLock; // guards the reaping and the status below
    bool exited = true;
    int exitCode = -1;
    int exitSignal = 0;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (ChildProcess)
};

/** Decodes bytes as UTF-8, each malformed or cut-off sequence replaced by
    U+FFFD, so text cut at any byte still decodes. */
juce::String decodeUtf8Lossy (const char* data, size_t numBytes);

} // namespace vexadaw
