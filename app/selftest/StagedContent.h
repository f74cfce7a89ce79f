#pragma once

#include "song/Song.h"

#include <juce_core/juce_core.h>

namespace vexadaw::selftest
{

/** Sample content that the snapshot views stage so that a shot shows a
    filled panel. None of it is saved: the views put it into the session's
    song or the take under review without starting the autosave. */

/** The song's length in beats: lengthBars x 4 without a metre map, else the
    beat where the bar after the last begins (barToBeat of lengthBars). */
double songLengthBeats (const Song&);

/** A made-up take of the song for the agent view: each of the first two
    tracks with notes gets, for each of its first six notes, a copy 0.25
    beat later (moved earlier when it would end after the song's last beat);
    the first track with notes gets an automation lane "fx[0].cutoff" of four
    points. A song without notes comes back unchanged. */
Song madeUpTake (const Song&);

/** Launcher follow actions for the live view: the first track's first slot
    "next"; its second slot, when there is one, "any" at chance 0.5; the third
    track's first slot, when the song has one, "stop". Nothing without a
    first track with slots. */
void stageFollowActions (Song&);

/** The sample master-check verdict of the "rackmaster" view: a failing
    check (true peak) among five, as the master-check tool writes it. */
juce::var sampleMasterVerdict();

} // namespace vexadaw::selftest
