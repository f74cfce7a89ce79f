#pragma once

#include "song/Song.h"

namespace vexadaw
{

/** Edits of a song's time line as a whole, across every track: opening a gap
    (optionally filled with a copy of another span), removing a span, and the
    section operations built on them. Pure functions over the song document;
    the caller takes the undo snapshot, saves and tells the engine.

    Beats are quarter notes; sections and tempo points are bar positions from
    0, converted through the song's metre map. The metre map, the song's own
    automation and the chords stay where they are: only the tracks' content,
    the sections and the tempo points move. */

/** Quarter-note beats per bar of the metre in force at a beat (4 without a
    metre map); spans in beats become bars by dividing by it. */
double beatsPerBarAtBeat (const Song&, double beat);

/** Opens a gap of `beats` at `atBeat` on every track (notes, audio clips and
    automation points at or after it move by `beats`); with sourceBeat >= 0
    the gap is filled with copies of what starts in [sourceBeat, sourceBeat +
    beats) (copied notes always play: chance 1); sections and tempo points at
    or after the gap move by the bars it adds and the length grows by them; a
    non-empty label adds a section at the gap. Returns the bars added (0 and
    no change for beats <= 0). */
double insertTime (Song&, double atBeat, double beats, double sourceBeat, const juce::String& label);

/** Removes [startBeat, startBeat + beats) from every track: what starts in
    it goes, what starts after moves back; a note that starts before the span
    stays whatever its length. Sections inside the span go, later sections and
    tempo points move back, and the length shrinks to no less than one bar.
    Returns the bars removed (0 and no change for beats <= 0). */
double deleteTime (Song&, double startBeat, double beats);

/** What a section chip's operation does, worked out before the song changes. */
struct SectionOpPlan
{
    enum class Kind
    {
        none,
        insert,       ///< insertTime (atBeat, beats, sourceBeat, label)
        remove,       ///< deleteTime (atBeat, beats)
        removeMarker, ///< only the section marker goes
    };
    Kind kind = Kind::none;
    double atBeat = 0.0, beats = 0.0, sourceBeat = -1.0;
    juce::String label;   ///< the section added with a copy
    juce::String status;  ///< the status line after the edit; empty leaves it
    juce::String summary; ///< "removed marker '...'" for a marker
};

/** "duplicate", "insert_before", "delete_time" or "remove_marker" on section
    `index`; Kind::none for an unknown operation, an invalid index, or a
    duplicate or delete of a section shorter than one beat. */
SectionOpPlan planSectionOp (const Song&, const juce::String& op, int index);

/** Removes return bus `bus` and every track's sends to it; false (nothing
    changed) for an invalid index. */
bool deleteBus (Song&, int bus);

/** The receipt summary of a time edit: "duplicated "/"inserted "/"deleted "
    + bars + " bars at bar " + (barAtBeat (atBeat) + 1). */
juce::String timeEditSummary (const Song&, const juce::String& verb, double bars, double atBeat);

} // namespace vexadaw
