#pragma once

#include "ClockFollower.h"
#include "ControllerProfiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

namespace vexadaw
{

/** Sorts the messages of every MIDI input on the MIDI input threads and
    posts the work they ask for to the message thread.

    - With clock following on, clock ticks feed the one clock follower (a
      tempo it hands out is posted to followedTempo); start and stop post
      clockStartStop. Continue is not handled.
    - A note-on (velocity above 0) or a controller that a controller profile
      maps posts controlAction (action, 1 for a note, else value / 127); a
      profile that claims the device but not the control swallows it.
    - Other controllers post controllerValue (learn and bound parameters).
    - Other note-ons post padNote (jam capture, then the scene pads).
    Everything else is ignored.

    Threads: handle() runs on any number of MIDI input threads at once; the
    clock follower is serialised by a lock held for one tick. The profiles,
    the targets and the poster are set on the message thread before any
    input is opened and never change afterwards. Posted work holds its
    arguments by value; the poster drops it when the component is gone. */
class MidiInputRouter
{
public:
    struct Targets
    {
        std::function<void (const juce::String& action, double value)> controlAction;
        std::function<void (int controller, double value)> controllerValue;
        std::function<void (int note, double velocity)> padNote;
        std::function<void (double bpm)> followedTempo;
        std::function<void (bool start)> clockStartStop;
    };

    /** Hands work to the message thread; made there, copied and called on
        the MIDI threads. */
    using Poster = std::function<void (std::function<void()>)>;

    MidiInputRouter (ControllerProfiles, Targets, Poster, bool clockFollow);

    /** One message from an input (empty name without a source), at a time
        in milliseconds (the high-resolution counter). MIDI input thread. */
    void handle (const juce::String& deviceName, const juce::MidiMessage&, double nowMs);

    bool isFollowingClock() const noexcept { return clockFollow; }
    const ControllerProfiles& getProfiles() const noexcept { return profiles; }

    /** The next note-on prints "HOTPLUG_MSG t_ms=..." once (message thread arms). */
    void armHotplugReport() noexcept { hotplugReport.store (true); }

private:
    const ControllerProfiles profiles;
    const Targets targets;
    const Poster poster;
    const bool clockFollow;

    juce::SpinLock followerLock;
    ClockFollower follower;
    std::atomic<bool> hotplugReport{ false };
};

} // namespace vexadaw
