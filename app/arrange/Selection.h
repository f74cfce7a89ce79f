#pragma once

#include "song/Song.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <vector>

namespace vexadaw
{

/** Selected notes per track: track index to indices into that track's
    notes. A key never maps to an empty set. */
using NoteSelection = std::map<int, std::set<juce::uint64>>;

/** Selected audio clips per track: track index to indices into that track's
    audio clips. A key never maps to an empty set. */
using ClipSelection = std::map<int, std::set<int>>;

/** The lit notes and clips: THE BLOCK. */
struct BlockSelection
{
    NoteSelection notes;
    ClipSelection clips;

    bool empty() const noexcept { return notes.empty() && clips.empty(); }
    int noteCount() const;
    int clipCount() const;
    void clear()
    {
        notes.clear();
        clips.clear();
    }
};

/** Toggles one element of a keyed set, erasing the key when its set empties. */
template <typename Map, typename Value>
void toggleInSelection (Map& map, int key, Value value)
{
    auto& set = map[key];
    if (! set.erase (value))
        set.insert (value);
    if (set.empty())
        map.erase (key);
}

/** "N notes + C clips selected on T tracks - the agent sees them (esc
    clears)", singular words for 1; empty when nothing is selected. */
juce::String selectionSummaryText (const BlockSelection&);

/** Selects every note and clip of every track; returns the status text
    "selected ALL: ..." (empty for a song without tracks). */
juce::String selectEverything (const Song&, BlockSelection&);

/** One lane as the marquee sees it: its bounds (in the coordinates of the
    marquee), its first visible beat and its pixels per beat. */
struct LassoLane
{
    juce::Rectangle<int> bounds;
    double viewStartBeat = 0.0;
    double pixelsPerBeat = 1.0;
};

/** The block a marquee sweeps: for every lane below the track count that the
    area overlaps, the notes and clips whose time spans meet the area's beat
    span (notes at least 0.05 beat long, clips without a length reaching the
    song end, at least half a beat). An area narrower than 4 pixels selects
    nothing. Pitch plays no part. */
BlockSelection lassoBlock (const Song&, const std::vector<LassoLane>&, juce::Rectangle<int> area);

} // namespace vexadaw
