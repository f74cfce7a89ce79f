#pragma once

#include "selftest/WindowUnderTest.h"

#include <juce_core/juce_core.h>

namespace vexadaw::selftest
{

/** The snapshot suite's probes on the real panels: the history panel over
    agent mode, tall lanes under it, the take streaming while it is
    auditioned, the deck's row after a KEEP, and the song box pressed twice.
    The lines are spelled by ProbeLines.h; the snapshot run's scenes call
    these. They reach the program through WindowUnderTest only. Message
    thread only. */

/** Opens the history panel over whatever shows (agent mode included):
    loads it, lifts the agent layer (the panel rides above the veil) and
    lays out. */
void openHistoryOverAll (WindowUnderTest&);
/** "agentMode=.. vis=.. z_ok=.. clearRoom=.. bounds=x y w h". */
juce::String probeAgentLine (WindowUnderTest&);
/** "lanes=.. vis=.. off=.. banded=.. bleed=.. barbleed=.. hist=.. scale=..". */
juce::String probeLanesLine (WindowUnderTest&);
/** Moves the lanes' vertical scroll bar to this fraction of its range
    (as a drag would, with its notification); false while it is hidden. */
bool scrollLanes (WindowUnderTest&, double fraction);
/** "lanes=.. modeled=.. auditioning=.. streaming=..". */
juce::String probeAudStreamLine (WindowUnderTest&);
/** Two presses on the song box, the picker closed between them:
    "SONGPICK first=.. latch1=.. second=.. latch2=..". */
juce::String songBoxDoublePress (WindowUnderTest&);
/** What KEEP does to the window before the verdict: the roll's audition
    stops, the song is saved, the transport stops, the edit is rebuilt
    from the song, the roll hides and the lanes are rebuilt; then the
    take is auditioned when it is not. */
void settleAndAudition (WindowUnderTest&);
/** Brings the window to rest on its saved song: the roll's audition off,
    saved, stopped, the edit rebuilt from the song, the roll hidden, the
    lanes rebuilt. Message thread. */
void settleWindow (WindowUnderTest&);
/** The deck's listening analysis at fixed readings (-6.16 dB peak, no
    clips, -24.65 LUFS). */
void fixedListening (WindowUnderTest&);

} // namespace vexadaw::selftest
