#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace vexadaw::engine
{

/** Waits up to timeOutMs (< 0: for as long as it takes) for a thread that
    was asked to stop to end, then has juce::Thread::stopThread take it down
    (as stopThread(timeOutMs) would, with what is left of the time).
    stopThread looks in steps of 2 ms, which a thread that ends at once
    leaves to be waited out: this looks every 50 us, so that stopping an
    idle thread (the track workers at a render's end, a plug-in's thread
    when it is deinitialised) costs what it takes and not 2 ms more. */
inline bool stopThreadPromptly (juce::Thread& thread, int timeOutMs)
{
    thread.signalThreadShouldExit();
    thread.notify();
    const double end = juce::Time::getMillisecondCounterHiRes() + timeOutMs;

    while (thread.isThreadRunning() && (timeOutMs < 0 || juce::Time::getMillisecondCounterHiRes() < end))
        std::this_thread::sleep_for (std::chrono::microseconds (50));

    const double left = end - juce::Time::getMillisecondCounterHiRes();
    return thread.stopThread (timeOutMs < 0 ? -1 : juce::jmax (0, (int)left));
}

} // namespace vexadaw::engine
