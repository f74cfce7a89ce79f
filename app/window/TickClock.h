#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The clock of the window's main tick: about 30 ticks a second.

    On a display the tick rides on the vertical blank that the framework
    already wakes the message thread for (60 times a second on most screens,
    100 under Xvfb): each tick falls on the blank nearest to its 30th of a
    second, so the window adds no wakeups of its own, and what a tick asks to
    repaint is painted in the same pass. Off the desktop, or when the blanks
    stop coming, a 30 Hz timer ticks instead; while the blanks drive, that
    timer only looks in four times a second to see that they still come.

    The tick is run through the function given; ticks a caller runs itself
    (tests) are not the clock's business. Message thread only. */
class TickClock final : private juce::ComponentPeer::VBlankListener, private juce::Timer
{
public:
    TickClock (juce::Component& owner, std::function<void()> tick);
    ~TickClock() override;

    void start();
    void stop();
    bool isRunning() const noexcept { return running; }

    /** Whether the display's blanks drive the tick now. */
    bool isOnVBlank() const noexcept;

    /** Ticks this clock has run, and their time in milliseconds summed
        (benchmarks). */
    int getTickCount() const noexcept { return tickCount; }
    double getTickMilliseconds() const noexcept { return tickMilliseconds; }

    static constexpr double intervalMs = 1000.0 / 30.0;
    static constexpr int watchdogMs = 250;
    /** Blanks further apart than this have stopped. */
    static constexpr double blankTimeoutMs = 100.0;

private:
    void onVBlank() override;
    void timerCallback() override;
    void followPeer();
    void detach();
    void runTick (double now);

    juce::Component& owner;
    std::function<void()> tick;
    juce::ComponentPeer* peer = nullptr;
    bool running = false;
    double lastBlankMs = -1.0e9; ///< when the last blank came (hi-res ms)
    double nextTickMs = 0.0;     ///< when the next tick is due
    int tickCount = 0;
    double tickMilliseconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE (TickClock)
};

} // namespace vexadaw
