#pragma once

#include "song/Song.h"

namespace vexadaw
{

/** Edits of a song's time line as a whole, across every track: opening a gap
    (optionally filled with a copy of another span), removing a span, and the
    section operations built on them. Pure functions over the song document;
    the caller takes the undo snapshot, saves and tells the engine.

    Beats are quarter notes; sections, tempo and metre points and chords are
    bar positions, converted through the song's metre map. Everything that
    sits in time moves with the music at its position:
    - events (every track's notes, audio clips and automation points, the
      song's own automation points, the words of "lyrics", and the notes of
      a track's banked loop passes) move, are copied (all but the banked
      passes) or go with a removed span; a copy keeps every field;
    - section markers move, and one inside a removed span goes;
    - steps, which hold until the next one (the metre map, the tempo map and
      the chord symbols), move with the music too, and the music after an
      edited span keeps the metre, tempo and chord it had: a removed span
      leaves a step at its start where the one in force after it would
      otherwise be lost, and a copy starts with its source's step and gives
      the music after it its own back. An empty gap keeps the metre of the
      bar it opens at (its length is measured in it) and otherwise takes the
      tempo and chord that hold just before it; a tempo point at bar 0
      stays, and one an edit brings to bar 0 becomes the song's tempo.
    Tempo ramps are treated as the step at their start. */

/** Quarter-note beats per bar of the metre in force at a beat (4 without a
    metre map). */
double beatsPerBarAtBeat (const Song&, double beat);

/** Opens a gap of `beats` at `atBeat`: what sits at or after it moves by
    `beats`; with sourceBeat >= 0 the gap is filled with copies of what
    starts in [sourceBeat, sourceBeat + beats); the length grows by the gap;
    a non-empty label adds a section at the gap. Returns the bars added (0
    and no change for beats <= 0 or a position that is not finite). */
double insertTime (Song&, double atBeat, double beats, double sourceBeat, const juce::String& label);

/** Removes [startBeat, startBeat + beats): what starts in it goes, what
    starts after moves back; a note that starts before the span stays
    whatever its length. The length shrinks to no less than one bar.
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

/** "duplicate", "insert_before" (four bars of the metre the section starts
    in, from the bar nearest its start), "delete_time" or "remove_marker" on section
    `index`; Kind::none for an unknown operation, an invalid index, or a
    duplicate or delete of a section shorter than one beat. */
SectionOpPlan planSectionOp (const Song&, const juce::String& op, int index);

/** Sets the tempo the song starts at: Song::bpm, which the engine plays
    from bar 0, and every tempo-map point at bar 0 or before, which restates
    it (the ruler shows such a point as the tempo of bar 1). Later tempo
    points stay. */
void setSongTempo (Song&, double bpm);

/** After the tempo map was edited as a list (the ruler): a point at bar 0
    or before that holds a tempo the engine plays (20..400) becomes the
    song's tempo through setSongTempo(); the last such point wins. */
void adoptStartTempo (Song&);

/** Removes return bus `bus` and every track's sends to it; false (nothing
    changed) for an invalid index. */
bool deleteBus (Song&, int bus);

/** The receipt summary of a time edit: "duplicated "/"inserted "/"deleted "
    + bars + " bars at bar " + (barAtBeat (atBeat) + 1). */
juce::String timeEditSummary (const Song&, const juce::String& verb, double bars, double atBeat);

} // namespace vexadaw
