/*
 * Works out the geometry of the leads that run from a rail's cards to the master point or to track
 * lanes, and the strip column to repaint for a playhead. Both functions work from their arguments
 * alone. The one thing carried between calls is the caller's fanOut map, so rails built with the
 * same map spread their ends against each other.
 */
#include "PatchLeads.h"

#include "look/Palette.h"

#include <cmath>

namespace vexadaw
{

void buildPatchLeads (const std::vector<RailAnchor>& anchors, const LeadScene& scene,
                      std::map<juce::String, int>& fanOut, std::vector<PatchField::LeadSpec>& leads)
{
    int channel = 0;
    for (const auto& a : anchors)
    {
        const bool toMaster = a.kind == 5 || a.kind == 6 || a.kind == 7 || a.target == "master";
        juce::Point<float> end;
        if (toMaster)
            end = scene.master;
        else
        {
            // An unset laneOf gives an empty rectangle, so its cards are skipped just like those
            // naming an unknown track.
            const auto lane = scene.laneOf ? scene.laneOf (a.target) : juce::Rectangle<float>();
            if (lane.isEmpty())
                continue;
            end = { lane.getX() + 2.5f, lane.getY() + lane.getHeight() * 0.5f };
        }
        // A target at (0, 0) counts as not placed. The skip comes before fanOut and channel are
        // touched, so such a card leaves no gap in either.
        if (end.isOrigin())
            continue;

        // The prefix keeps a track named "M" from sharing the master's count.
        const auto key = toMaster ? juce::String ("M") : "T:" + a.target;
        const int k = fanOut[key]++;
        if (toMaster)
            end.x += (float)k * 9.0f - 4.5f;
        else
            end.y += (float)(k % 2) * 3.0f;

        PatchField::LeadSpec lead;
        lead.start = scene.leaveLeft ? juce::Point<float> (a.card.getX() + 4.0f, a.card.getBottom() - 12.0f)
                                     : juce::Point<float> (a.card.getRight() - 4.0f, a.card.getBottom() - 12.0f);
        lead.end = end;
        const float offset = (float)channel * 6.0f + 16.0f;
        if (scene.leaveLeft)
        {
            // Kept at least 12 px from the field's left edge: with railX 40, the fourth lead's
            // offset of 34 would give 6 and is raised to 12.
            const float cx = juce::jmax (scene.railX - offset, 12.0f);
            lead.waypoints = { { cx, lead.start.y }, { cx, end.y } };
            lead.startDir = { -1.0f, 0.0f };
            lead.endDir = { -1.0f, 0.0f };
        }
        else
        {
            const float cx = juce::jmin (scene.railX + scene.railWidth + offset, scene.fieldWidth - 10.0f);
            lead.waypoints = { { cx, lead.start.y }, { cx, scene.lanesTop - 8.0f }, { end.x, scene.lanesTop - 8.0f } };
            lead.startDir = { 1.0f, 0.0f };
            lead.endDir = { 0.0f, -1.0f };
        }
        auto colour = juce::Colour (Palette::accent);
        if (! toMaster && scene.colourOf)
            if (auto c = scene.colourOf (a.target); ! c.isTransparent())
                colour = c;
        lead.colour = colour;
        lead.flow = a.live && scene.streaming ? 0.45f : 0.0f;
        lead.thin = ! a.live && ! a.pinned;
        // The channel number tells apart two leads of one kind to one target, as in "L:master:5:0"
        // and "L:master:5:1".
        lead.key = (scene.leaveLeft ? "L:" : "R:") + (toMaster ? juce::String ("master") : a.target) + ":" +
                   juce::String (a.kind) + ":" + juce::String (channel);
        leads.push_back (std::move (lead));
        ++channel;
    }
}

juce::Rectangle<int> hearPlayheadColumn (int width, int height, int headerWidth, double from, double to,
                                         double fraction)
{
    if (fraction < 0.0)
        return {};
    const int start = headerWidth >= 7 ? headerWidth : 6;
    const int area = juce::jmax (1, width - start - 6);
    if (area <= 1)
        return {};
    // Maps the song fraction onto the shown part: 0.4 within [0.2, 0.6) becomes 0.5. A range with
    // from >= to is treated as the whole song.
    if (from >= 0.0 && from < to)
        fraction = (fraction - from) / (to - from);
    if (fraction < 0.0 || fraction > 1.0)
        return {};
    // Nine pixels centred on the playhead: width 206, no header and fraction 0.5 give 97 + 6 =
    // 103, so columns 99 to 107.
    const int x = (int)std::floor (area * fraction + start) - 4;
    return { x, 0, 9, height };
}

} // namespace vexadaw
