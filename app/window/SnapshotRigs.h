#pragma once

#include "selftest/SnapHooks.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vexadaw
{

class MainComponent;

/** What a rig scene needs of the snapshot run: the current window-less main
    component (looked up anew in every step), the shot writer and the quit. */
struct RigSceneHost
{
    std::function<MainComponent*()> component;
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
