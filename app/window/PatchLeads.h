#pragma once

#include "mixer/PatchField.h"

#include <functional>
#include <map>
#include <vector>

namespace vexadaw
{

/** One inspector card of a rail that may draw a lead: where it sits (in
    patch-field coordinates), what it points at and its two state flags. */
struct RailAnchor
{
    juce::Rectangle<float> card; ///< the card's bounds in patch-field coordinates
    juce::String target;         ///< a track name or "master"
    int kind = 0;                ///< the card kind; 5, 6 and 7 are master-side
    bool live = false;           ///< the card follows the streaming take
    bool pinned = false;
};

/** What the leads of one rail are built against. Points in patch-field
    coordinates unless said otherwise. */
struct LeadScene
{
    float railX = 0.0f, railWidth = 0.0f; ///< the rail's left edge and width
    bool leaveLeft = true;                ///< the track rail's leads leave left, the master rail's right
    juce::Point<float> master;            ///< the master target point
    float lanesTop = 0.0f;
    float fieldWidth = 0.0f;
    bool streaming = false; ///< a take is streaming in
    /** The lane of a track by name (its bounds in patch-field coordinates);
        an empty rectangle when no lane has that name. */
    std::function<juce::Rectangle<float> (const juce::String& track)> laneOf;
    /** The colour of a track by name; nullopt-like: transparent when no track has it. */
    std::function<juce::Colour (const juce::String& track)> colourOf;
};

/** Appends one lead per anchored card that finds its target: master-side
    cards (and cards aimed at "master") end at the master point, spread 9 px
    apart per lead already there (-4.5, +4.5, ...); track cards end at the
    left edge of their lane's middle, every second lead 3 px lower. Each lead
    runs in its own channel 6 px further from the rail than the one before
    it (16 px for the first); a card without a target takes no channel.
    `fanOut` counts leads per target across the rails of one tick. */
void buildPatchLeads (const std::vector<RailAnchor>& anchors, const LeadScene& scene,
                      std::map<juce::String, int>& fanOut, std::vector<PatchField::LeadSpec>& leads);

/** The column of the hearing strip to repaint for a playhead at `fraction`
    of the song, when the strip shows [from, to) of it (from < 0: the whole
    song). Empty when there is nothing to repaint. */
juce::Rectangle<int> hearPlayheadColumn (int width, int height, int headerWidth, double from, double to,
                                         double fraction);

} // namespace vexadaw
