#pragma once

// Test helper for tests without a message loop: polls a condition until it
// holds, with the same generous limit as the window tests' waitFor, so that
// a loaded machine running many tests at once makes a test slower, never
// wrong. Header-only.

#include <juce_core/juce_core.h>

#include <functional>

namespace vexadaw::test
{
/** Checks the condition every few milliseconds until it holds; false when it
    still does not after timeoutMs. */
inline bool pollUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}
} // namespace vexadaw::test
