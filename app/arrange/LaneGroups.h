#pragma once

#include "session/SongDiff.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** The family a track belongs to, on its lower-cased name, first rule wins:
    a bus has none; "sketch" anywhere: "sketches"; starting with "spectral":
    "spectral"; a drum word anywhere ("kick", "snare", "hat", "clap", "perc",
    "cymbal", "tom", "ride", "crash", "rim", "shaker", "conga", "bongo",
    "cowbell", "tamb", "clave", "808"): "kit"; "vocal", "vox", "choir" or
    "adlib": "vocals"; else none (empty). Plain substring tests: "Custom"
    holds "tom". */
juce::String trackFamily (const SongTrack&);

/** A run of at least two adjacent lanes of one family. */
struct LaneGroup
{
    juce::String name;
    int firstLane = 0;
    int laneCount = 0;
};

/** The groups of a lane stack, from each lane's family (empty for a lane
    without a track or family): none at all for 12 lanes or fewer; otherwise
    every maximal run of two or more adjacent lanes of one family. */
std::vector<LaneGroup> findLaneGroups (const std::vector<juce::String>& laneFamilies);

/** True when a take's diff of the lane adds or removes notes, lists changes
    or changes automation. */
bool touchedByTake (const TrackDiff*);

/** The header bar above a lane group: fold chevron, family name, lane count,
    one dot per member colour, a "GHOST" chip while the pending take changes
    a member, and the M and S chips that mute or solo the whole group.

    A release on M or S calls onMute or onSolo with the new state, any other
    left release onFold; the wheel calls onWheel (with Ctrl: zoom the lane
    heights). Message thread only. */
class GroupBar : public juce::Component
{
public:
    std::function<void()> onFold;
    std::function<void (bool muted)> onMute;
    std::function<void (bool soloed)> onSolo;
    std::function<void (double delta, bool zoom)> onWheel;

    juce::String name;
    int laneCount = 0;
    bool folded = false, allMuted = false, anySoloed = false, touchedByTake = false;
    std::vector<juce::Colour> memberColours;

    /** The M chip's box; the S chip is 18 pixels right of it. */
    juce::Rectangle<int> muteChip() const { return { 166, getHeight() / 2 - 8, 16, 16 }; }
    juce::Rectangle<int> soloChip() const { return { 184, getHeight() / 2 - 8, 16, 16 }; }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
};

} // namespace vexadaw
