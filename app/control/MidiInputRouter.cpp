/*
 * Turns a MIDI message into at most one posted call, trying the clock, then the controller
 * profiles, then the plain controller or pad target. The first stage that claims a message ends
 * its path, even when its target is empty. Posted lambdas capture this, so they need the router
 * alive when they run.
 */
#include "MidiInputRouter.h"

#include <cstdio>

namespace vexadaw
{

MidiInputRouter::MidiInputRouter (ControllerProfiles p, Targets t, Poster post, bool follow)
    : profiles (std::move (p))
    , targets (std::move (t))
    , poster (std::move (post))
    , clockFollow (follow)
{
}

void MidiInputRouter::handle (const juce::String& deviceName, const juce::MidiMessage& m, double nowMs)
{
    const bool noteOn = m.isNoteOn (false);

    // The exchange clears the flag as it reads it, so just one of several input threads prints;
    // other messages leave it armed.
    if (noteOn && hotplugReport.exchange (false))
    {
        std::printf ("HOTPLUG_MSG t_ms=%lld\n", (long long)juce::Time::currentTimeMillis());
        std::fflush (stdout);
    }

    if (clockFollow)
    {
        if (m.isMidiClock())
        {
            std::optional<double> bpm;
            {
                // The lock ends before poster runs, so other inputs do not wait on posting.
                const juce::SpinLock::ScopedLockType lock (followerLock);
                bpm = follower.tick (nowMs);
            }
            if (bpm && targets.followedTempo)
                poster ([this, value = *bpm] { targets.followedTempo (value); });
            return;
        }
        if (m.isMidiStart() || m.isMidiStop())
        {
            if (targets.clockStartStop)
                poster ([this, start = m.isMidiStart()] { targets.clockStartStop (start); });
            return;
        }
    }

    const bool controller = m.isController();
    if (! noteOn && ! controller)
        return;

    const int number = m.getRawData()[1];
    // Maps 0 to 127 onto 0.0 to 1.0; 64 gives about 0.504.
    const double value = controller ? m.getControllerValue() / 127.0 : m.getVelocity() / 127.0;
    const auto action = lookupControllerAction (profiles, deviceName, noteOn, m.getChannel(), number);

    if (action.isNotEmpty())
    {
        if (targets.controlAction)
            poster ([this, action, v = noteOn ? 1.0 : value] { targets.controlAction (action, v); });
        return;
    }

    if (controller)
    {
        if (targets.controllerValue)
            poster ([this, number, value] { targets.controllerValue (number, value); });
    }
    else if (targets.padNote)
    {
        poster ([this, number, value] { targets.padNote (number, value); });
    }
}

} // namespace vexadaw
