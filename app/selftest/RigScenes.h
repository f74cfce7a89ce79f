#pragma once

#include "selftest/SnapHooks.h"
#include "selftest/WindowUnderTest.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vexadaw
{

/** What a rig scene needs of the snapshot run: the current window-less main
    component's test interface (looked up anew in every step; null once the
    component is gone), the shot writer and the quit. */
struct RigSceneHost
{
    std::function<selftest::WindowUnderTest*()> component;
    std::function<void (const juce::String& view, const juce::String& file)> capture;
    std::function<void()> quit;
};

/** Plays the scene of a rig or ghost hook (jam strip, live jam, play bench,
    punch-in probe, audio recording, Link trace, MIDI clock, conversation
    replay, blind pick, voice, ghost stages) as a chain of delayed steps on
    the message thread, ending with the host's quit. False for any other
    hook (nothing scheduled). Message thread. */
bool runRigScene (const RigSceneHost&, const selftest::HookChoice&);

} // namespace vexadaw
