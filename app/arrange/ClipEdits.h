#pragma once

#include "arrange/BlockEdits.h"

namespace vexadaw
{

/** The kinds of a clip edit from a lane (gesture releases and the clip menu). */
enum ClipEditKind
{
    clipMove = 0,      ///< value: new start beat
    clipTrimStart = 1, ///< value: new start beat, the end stays
    clipTrimEnd = 2,   ///< value: new length in beats
    clipFadeIn = 3,    ///< value: beats
    clipFadeOut = 4,   ///< value: beats
    clipGain = 5,      ///< value: dB
    clipSplit = 6,     ///< value: the beat to split at
    clipClone = 7,     ///< value: start beat of the copy
    clipRemove = 8,    ///< value ignored
    clipFadeCurve = 9  ///< value: 0 linear, 1 convex, 2 concave, 3 s
};

/** The shortest part a split may leave, in beats. */
constexpr double minSplitPart = 0.1;

/** Applies one clip edit to clip c of track t. Out-of-range indices do
    nothing. A split that would leave a part under minSplitPart is refused
    with a status text and no change. The receipt's tool is "hand.clip_*"
    by kind ("clip.edit" for an unknown kind), its summary the tool's name
    after the "." + " on " + the track name. */
HandEdit applyClipEdit (Song&, int t, int c, int kind, double value, const BeforeChange&);

/** Moves (or clones) clips by `beats` on their own tracks: every lit clip
    when clips on more than one track are lit, else the given clips of track
    t. Starts stay inside the song. */
HandEdit moveClipBlock (Song&, const ClipSelection&, int t, const std::vector<int>& clips, double beats, bool clone,
                        const BeforeChange&);

/** The name of a copy of track t: the name without a trailing number, then
    " 2", " 3", ... up to " 98", the first no track has. */
juce::String duplicateTrackName (const Song&, int t);

/** Moves track `from` to insertion row `to` (0..track count, counted before
    the move); returns the track's new index, or -1 when nothing moves (an
    index outside the list, or a drop onto its own place). */
int moveTrackInSong (Song&, int from, int to);

/** The loop region around the lit notes: from the bar line at or before the
    first start to the bar line at or after the last end (held inside the
    song). False when no valid note is lit. */
bool loopAroundNotes (const Song&, const NoteSelection&, double& start, double& end);

/** Copies the notes of track t that start inside [start, end) one span to
    the right (each copy keeps every field of its note), sorts the track by
    start and lengthens the song to hold them; returns the number of copies. */
int duplicateRegionNotes (Song&, int t, double start, double end);

/** Removes the notes of track t that start inside [start, end); returns the
    number removed. */
int clearRegionNotes (Song&, int t, double start, double end);

/** What a change of one automation point did. */
enum class AutomationChange
{
    none,   ///< nothing changed
    moved,  ///< a point moved during a drag (not saved yet)
    ended,  ///< a drag ended: save and apply
    changed ///< a point was added or deleted: save and apply
};

/** An automation gesture of a lane on track t: kind 0 moves point `point` of
    automation lane `autoLane` (the first move of a drag takes the undo
    snapshot and sets `dragUndo`; the point stays between its neighbours and
    inside the song), 1 ends a drag (clears `dragUndo`), 2 adds a point
    (autoLane clamped; after points of the same beat), 3 deletes one (and a
    lane left without points). */
AutomationChange editAutomationPoint (Song&, int t, int autoLane, int point, double beat, double value, int kind,
                                      bool& dragUndo, const BeforeChange&);

} // namespace vexadaw
