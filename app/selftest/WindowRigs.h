#pragma once

#include "selftest/Rigs.h"
#include "selftest/WindowUnderTest.h"

#include <juce_core/juce_core.h>

namespace vexadaw
{
class JamPlayer;
}

namespace vexadaw::selftest
{

/** The snapshot harness's rigs and ghost stages: the scripted scenes
    (RigScenes.h, and the chains of the snapshot run) call these to drive
    live features of the program the way a user would and to read back what
    the window shows, through WindowUnderTest only. Each prints or returns
    its state line. Message thread only; nothing in the product calls them. */

/** What a rig keeps between the steps of one scene. */
struct RigState
{
    int linkStep = 0;
    VoiceFeed voice;
};

/** Whether the live edit's transport plays (false without an edit). */
bool rigTransportPlaying (WindowUnderTest&);
/** Starts the transport; false without an edit. */
bool rigStartTransport (WindowUnderTest&);

/** The jam's state line: button, running, ending, phrases, kept take and the strip. */
juce::String rigJamState (WindowUnderTest&);
/** The live page's look: the strip, which panes show, the vibe chosen. */
juce::String rigJamView (WindowUnderTest&);
/** The jam strip's three phrases, a punch, the playhead and two vibe steps. */
void rigJamStrip (WindowUnderTest&);
/** The live page's jam player in offline mode (made on the engine's
    device manager when there is none); null without an engine. */
JamPlayer* rigOfflineJamPlayer (WindowUnderTest&);
/** Two offline jam players: a punch half-way through a phrase and a phrase
    ringing on under the next; prints "[punchplay] ...". */
void rigPunchPlay (WindowUnderTest&);

/** Plays (or stops) with the state VEXADAW_PLAYBENCH_STATE names. */
void rigPlaybench (WindowUnderTest&, bool play);
/** Arms the first audio track and switches "Rec" on; its index, -1 when none. */
int rigStartRecording (WindowUnderTest&);
/** Switches "Rec" off and prints what the recording added. */
void rigRecAudio (WindowUnderTest&);
/** One step of the Link trace (see VEXADAW_SNAP_LINK). */
void rigLink (WindowUnderTest&, RigState&, const juce::String& value);
void rigClockRescan (WindowUnderTest&);
/** Arms MIDI clock on every output whose name holds `name`. */
void rigClock (WindowUnderTest&, const juce::String& name);

/** Replays a song's conversation: "[chronicle] ..." at boot and after the switch. */
void rigChronicle (WindowUnderTest&, const juce::String& songName);
juce::String rigChronicleLine (WindowUnderTest&, const juce::String& stage);
/** The chat's blind round: "labels=.. picked=.. hitsPlay=.. hitsPick=..". */
juce::String blindPickSummary (WindowUnderTest&);
/** Step 1 stages the round, 2 clicks the first pick, 3 reads the request. */
void rigBlindVariants (WindowUnderTest&, int step);

/** One poll of the voice feed (VEXADAW_VOICE_FEED): 0 fed, 1 waiting, 2 done. */
int rigVoiceFeed (WindowUnderTest&, RigState&);
juce::String rigVoiceDump (WindowUnderTest&, const RigState&);

/** Writes the canned agent events, receipts and take files of one ghost
    stage, presses what a user would, polls, and prints "[ghost-e2e] "
    with the dump (and "[cards] ..." with VEXADAW_SNAP_CARDS). */
void ghostE2eStage (WindowUnderTest&, int stage);
juce::String ghostE2eDump (WindowUnderTest&, int stage);

} // namespace vexadaw::selftest
