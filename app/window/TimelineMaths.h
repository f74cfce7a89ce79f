#pragma once

#include "song/Song.h"

#include <optional>

namespace vexadaw
{

/** The arithmetic behind the transport display, the loop button, the
    arrangement view and the lane-height buttons: pure functions of a song and
    a few numbers, so the main component only reads and writes its members.

    Beats are quarter notes from the song start; bars count from 0 unless a
    name says otherwise. */

/** The transport display's text: bar "." beat "." sixteenth, two blanks,
    "|", two blanks, minutes ":" seconds with one decimal (seconds padded to
    "05.4"). The time is rounded to tenths before it is split, so 59.96 s
    reads "1:00.0". Beats count in the metre's own unit (an eighth in 6/8). */
juce::String transportDisplayText (const Song& shown, double seconds, double songBeat);

/** A position typed into the transport display. */
struct TypedPosition
{
    bool valid = false;
    bool isSeconds = false; ///< "m:ss": value is seconds; otherwise value is a song beat
    double value = 0.0;
};

/** Reads "m:ss" (seconds, at least 0), "bar" or "bar.beat" (bars and beats
    from 1, beats in the metre's unit at that bar, clamped to the song). A
    text without a digit, or with anything but digits, ".", ":" and blanks,
    is not valid. */
TypedPosition parseTypedPosition (const juce::String& text, const Song& current);

/** The region the "Loop" button makes when none is set: 8 bars from the bar
    holding the playhead, ending no later than the song. */
struct LoopRegion
{
    double start = 0.0, end = 0.0;
    int firstBar = 1, lastBar = 1; ///< counted from 1, for the status line
};
LoopRegion loopRegionAtPlayhead (const Song& shown, const Song& current, double playheadBeat);

/** First and last bar (from 1) of a beat region, as the status line names it. */
std::pair<int, int> loopBars (const Song& shown, double start, double end);

/** Scroll (beats) and zoom (pixels per beat; 0 shows the whole song) after
    clamping to a song of `totalBeats` on a canvas `width` pixels wide. */
struct TimelineView
{
    double scroll = 0.0, zoom = 0.0;
};
TimelineView clampTimelineView (TimelineView, double totalBeats, double width);

/** Beats across the canvas at a zoom (the whole song when it fits). */
double visibleBeatsAt (double zoom, double totalBeats, double width);

/** The view that shows `beats` beats from `start`, or nothing for a span of
    0.01 beats or less. */
std::optional<TimelineView> viewForSpan (double start, double beats, int firstLaneWidth, double canvasWidth,
                                         double viewLength);

/** The lane-height factor after "-" (-1), "+" (+1) or "=" (0). */
float stepLaneScale (float scale, int direction);

/** The piano roll's snap step in beats for the snap box's selected id (1
    "off" .. 6 "1/32"; a bar counts as 4 beats). */
double snapStepForId (int selectedId);

/** Which of the mixer and the live grid show after one of their twin
    toggles was clicked, and whether the arrangement shows. */
struct CentreToggles
{
    bool mixOn = false, liveOn = false;
    bool arrangeShown = true;
};
CentreToggles clickCentreToggle (CentreToggles before, bool mixClicked, bool nowOn);

/** The edit track whose meter lane `lane` shows, or -1 for none. Lanes are
    the shown song's tracks (n), then the extra lanes of a streamed take's
    additional tracks (e; metered only while the take plays), then the buses,
    which follow the tracks of the song that is playing. */
int meterTrackForLane (int lane, int shownTracks, int extraLanes, bool takePlaying, int takeTracks, int songTracks);

/** The view switch's current entry: 0 agent, 1 arrange, 2 score, 3 mixer, 4 live. */
int currentViewIndex (bool agentMode, bool scoreShown, bool liveShown, bool mixerShown);

} // namespace vexadaw
