#include "TickClock.h"

namespace vexadaw
{

namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

TickClock::TickClock (juce::Component& o, std::function<void()> t)
    : owner (o)
    , tick (std::move (t))
{
}

TickClock::~TickClock()
{
    stop();
}

void TickClock::start()
{
    running = true;
    nextTickMs = nowMs() + intervalMs;
    lastBlankMs = -1.0e9;
    followPeer();
    startTimer ((int)intervalMs);
}

void TickClock::stop()
{
    running = false;
    stopTimer();
    detach();
}

bool TickClock::isOnVBlank() const noexcept
{
    return running && nowMs() - lastBlankMs < blankTimeoutMs;
}

void TickClock::followPeer()
{
    auto* current = owner.getPeer();
    if (current == peer)
        return;
    detach();
    if (current != nullptr)
    {
        current->addVBlankListener (this);
        peer = current;
    }
}

void TickClock::detach()
{
    // A peer that went away took its list of listeners with it.
    if (peer != nullptr && juce::ComponentPeer::isValidPeer (peer))
        peer->removeVBlankListener (this);
    peer = nullptr;
}

void TickClock::onVBlank()
{
    if (! running)
        return;
    const auto now = nowMs();
    lastBlankMs = now;
    if (getTimerInterval() != watchdogMs)
        startTimer (watchdogMs);
    // The blank nearest to the tick's time: at most half of a 100 Hz blank early.
    if (now >= nextTickMs - 5.0)
        runTick (now);
}

void TickClock::timerCallback()
{
    const auto now = nowMs();
    if (now - lastBlankMs < blankTimeoutMs)
        return; // the blanks drive

    // No blanks: off the desktop, or a new window (a peer made where the old
    // one was would not be told apart by its address).
    detach();
    followPeer();
    if (getTimerInterval() != (int)intervalMs)
        startTimer ((int)intervalMs);
    runTick (now);
}

void TickClock::runTick (double now)
{
    // Keeps 30 a second on average whatever the blank's rate; after a stall
    // it starts over from now rather than catching up.
    nextTickMs += intervalMs;
    if (nextTickMs < now)
        nextTickMs = now + intervalMs;
    tick();
    ++tickCount;
    tickMilliseconds += nowMs() - now;
    followPeer();
}

} // namespace vexadaw
