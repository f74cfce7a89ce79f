/*
 * Draws swaying patch cables with plugs and moving light pulses from a list of lead descriptions
 * and one clock. setLeads swaps the list while carrying each cable's swing over by key, tick
 * advances the clock, lets the swings decay and requests repaints, and paint derives every curve
 * afresh from those two pieces of state. setLeads asks for a repaint only when the list becomes
 * empty, so new or moved cables reach the screen through the next tick. Path and pulse
 * calculations are static functions of a lead and a time, so they can be evaluated without
 * painting.
 */
#include "PatchField.h"

#include "look/Painters.h"

#include <cmath>
#include <map>

namespace vexadaw
{

PatchField::PatchField()
{
    setInterceptsMouseClicks (false, false);
    // paint fills no background, so JUCE has to draw whatever lies behind this component first.
    setOpaque (false);
}

// The same key yields the same phase, so a cable rebuilt by setLeads keeps its rhythm. The result
// runs from 0 to 6.27, just under one full turn; a hash of 1000 gives 372 and thus 3.72.
float PatchField::phaseForKey (const juce::String& key)
{
    const auto hash = (juce::int64)key.hashCode64();
    const auto magnitude = hash < 0 ? -(hash + 1) : hash; // no overflow at the most negative value
    return (float)(magnitude % 628) * 0.01f;
}

void PatchField::setLeads (const std::vector<LeadSpec>& specs)
{
    // Holds pointers into leads, which must therefore stay untouched until the loop below is done.
    // With duplicate keys the first old cable wins, because emplace does not overwrite.
    std::map<juce::String, const Lead*> old;
    for (const auto& lead : leads)
        old.emplace (lead.key, &lead);

    std::vector<Lead> next;
    next.reserve (specs.size());
    for (const auto& spec : specs)
    {
        Lead lead;
        static_cast<LeadSpec&> (lead) = spec;
        lead.phase = phaseForKey (spec.key);
        if (auto it = old.find (spec.key); it != old.end())
        {
            const auto& before = *it->second;
            lead.agitation = before.agitation;
            // jmax only ever raises the swing: after a 20 px move a swing of 2 becomes 5, while
            // one of 7 stays 7.
            if (before.start.getDistanceFrom (spec.start) > 14.0f || before.end.getDistanceFrom (spec.end) > 14.0f)
                lead.agitation = juce::jmax (lead.agitation, 5.0f);
        }
        else
        {
            lead.agitation = 8.0f;
        }
        next.push_back (std::move (lead));
    }
    // tick repaints only the areas of cables still in the list, so with none left the last picture
    // would stay on screen without this full repaint.
    const bool emptied = ! leads.empty() && next.empty();
    leads = std::move (next);
    if (emptied)
        repaint();
}

juce::Rectangle<int> PatchField::repaintArea (const LeadSpec& lead)
{
    // Points, not rectangles: a union with an empty rectangle ignores it.
    float left = juce::jmin (lead.start.x, lead.end.x), right = juce::jmax (lead.start.x, lead.end.x);
    float top = juce::jmin (lead.start.y, lead.end.y), bottom = juce::jmax (lead.start.y, lead.end.y);
    for (auto p : lead.waypoints)
    {
        left = juce::jmin (left, p.x);
        right = juce::jmax (right, p.x);
        top = juce::jmin (top, p.y);
        bottom = juce::jmax (bottom, p.y);
    }
    // The negative trim grows the bottom edge. Ends at (100, 50) and (300, 50) give x 68 to 332
    // and y 18 to 136.
    return juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom)
        .getSmallestIntegerContainer()
        .expanded (32)
        .withTrimmedBottom (-54);
}

void PatchField::tick()
{
    // While hidden, the clock and the swings stand still and resume from the same values.
    if (! isVisible())
        return;
    // Wrapping keeps the float small enough for 0.033 steps to stay accurate. 6283 is close to
    // 1000 full turns, so the slow sines in cablePath (0.7 and 0.8) shift by less than 0.15 rad at
    // the wrap.
    time += 0.033f;
    if (time > 6283.0f)
        time -= 6283.0f;
    for (auto& lead : leads)
    {
        // A new cable's swing of 8 falls to about 4 after 11 ticks.
        lead.agitation *= 0.94f;
        repaint (repaintArea (lead));
    }
}

//==============================================================================
juce::Path PatchField::makeCablePath (juce::Point<float> from, juce::Point<float> fromDir, juce::Point<float> to,
                                      juce::Point<float> toDir, float sag, float swing, float stub)
{
    // The leading :: selects the free function; without it this method would call itself.
    return ::makeCablePath (from, fromDir, to, toDir, sag, swing, stub);
}

juce::Path PatchField::makeRoutedCablePath (juce::Point<float> from, juce::Point<float> fromDir, juce::Point<float> to,
                                            juce::Point<float> toDir, const std::vector<juce::Point<float>>& waypoints,
                                            float stub, float swing)
{
    std::vector<juce::Point<float>> corners;
    corners.reserve (waypoints.size() + 4);
    corners.push_back (from);
    corners.push_back (from + fromDir * stub);
    const auto n = (float)waypoints.size();
    // The swing moves waypoints sideways along a half sine, so the plugs and stubs stay put and
    // the middle moves most. Three waypoints with a swing of 4 shift by about 2.8, 4 and 2.8.
    for (size_t k = 0; k < waypoints.size(); ++k)
        corners.push_back (waypoints[k].translated (
            std::sin ((float)(k + 1) * juce::MathConstants<float>::pi / (n + 1.0f)) * swing, 0.0f));
    corners.push_back (to + toDir * stub);
    corners.push_back (to);

    juce::Path path;
    path.startNewSubPath (corners[0]);
    path.lineTo (corners[1]);
    for (size_t i = 2; i + 1 < corners.size(); ++i)
    {
        const auto p = corners[i - 1], c = corners[i], nx = corners[i + 1];
        const float u = p.getDistanceFrom (c), v = c.getDistanceFrom (nx);
        // Taking at most 42 % of either segment keeps the roundings at its two ends from
        // overlapping. Segments of 40 and 100 give a radius of 16.8.
        const float r = juce::jmin (0.42f * u, 0.42f * v, 24.0f);
        // Also guards the divisions by u and v when neighbouring points coincide; such corners are
        // joined by a plain line.
        if (u > 0.5f && v > 0.5f && r > 1.0f)
        {
            const auto entry = c + (p - c) * (r / u);
            const auto exit = c + (nx - c) * (r / v);
            // Long, nearly level runs hang a little: for u = 100 the control point drops 6 px,
            // which lowers the curve by about half that.
            if (std::abs (c.y - p.y) < 8.0f && u > 56.0f)
            {
                const auto mid = (p + entry) * 0.5f;
                path.quadraticTo (mid.translated (0.0f, juce::jmin (0.06f * u, 12.0f)), entry);
            }
            else
            {
                path.lineTo (entry);
            }
            path.quadraticTo (c, exit);
        }
        else
        {
            path.lineTo (c);
        }
    }
    path.lineTo (corners.back());
    return path;
}

void PatchField::strokeCable (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool thin)
{
    const float b = thin ? 3.4f : 6.2f;
    const float a = thin ? 0.55f : 1.0f;
    const auto stroke = [&] (float width, juce::Colour c, float dx, float dy)
    {
        g.setColour (c);
        g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::translation (dx, dy));
    };
    // Painted back to front: two offset shadows, a dark rim, the body, then shading below and
    // highlights above the centre line. The offsets scale with b so the thin cable keeps the same
    // roundness.
    stroke (b + 4.0f, juce::Colours::black.withAlpha (0.1f * a), 2.4f, 5.0f);
    stroke (b + 1.2f, juce::Colours::black.withAlpha (0.2f * a), 1.6f, 3.2f);
    stroke (b + 1.7f, juce::Colours::black.withAlpha (0.6f * a), 0.0f, 0.0f);
    const auto body = colour.darker (0.3f);
    stroke (b, body.withSaturation (juce::jmin (1.0f, body.getSaturation() * 1.06f)).withAlpha (thin ? 0.6f : 0.98f),
            0.0f, 0.0f);
    stroke (0.52f * b, colour.darker (0.85f).withAlpha (0.35f * a), 0.0f, 0.2f * b);
    stroke (0.4f * b, colour.brighter (0.42f).withAlpha (thin ? 0.16f : 0.42f), 0.0f, -0.22f * b);
    stroke (0.17f * b, juce::Colours::white.withAlpha (thin ? 0.1f : 0.3f), 0.0f, -0.3f * b);
}

void PatchField::paintJack (juce::Graphics& g, juce::Point<float> at, juce::Point<float> direction, juce::Colour colour,
                            bool thin, bool lit)
{
    paintCableJack (g, at, direction, colour, ! lit, false, thin);
    if (lit)
    {
        g.setColour (colour.brighter (0.6f).withAlpha (0.8f));
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (at));
    }
}

//==============================================================================
juce::Path PatchField::cablePath (const Lead& lead, float t)
{
    if (lead.start.getDistanceFrom (lead.end) < 8.0f)
        return {};
    // The fast term fades with agitation, while the slow one keeps a resting sway of up to 1. A
    // fresh cable with agitation 8 swings by at most 8.2.
    const float s = std::sin (4.6f * t + lead.phase) * 0.9f * lead.agitation + std::sin (0.7f * t + lead.phase);
    if (lead.waypoints.empty())
    {
        const auto d = lead.end - lead.start;
        // Sag grows with the span up to 46 before slack scales it: 200 across and 40 down gives 24
        // + 8 + 1 = 33, plus a drift of 0.4 either way. Routed cables ignore slack.
        const float sag = std::sin (0.8f * t + lead.phase) * 0.4f +
                          juce::jmin (46.0f, std::abs (d.x) * 0.12f + 8.0f + std::abs (d.y) * 0.025f) * lead.slack;
        return makeCablePath (lead.start, lead.startDir, lead.end, lead.endDir, sag, s, 24.0f);
    }
    return makeRoutedCablePath (lead.start, lead.startDir, lead.end, lead.endDir, lead.waypoints, 24.0f, s);
}

std::vector<float> PatchField::pulsePositions (const Lead& lead, float t, float length)
{
    std::vector<float> out;
    if (lead.flow <= 0.001f)
        return out;
    for (int k = 0; k < 2; ++k)
    {
        // The fraction of v is the position along the cable, with the second pulse half a length
        // behind. At t = 10, flow 1, phase 2 and length 200, v is 1.3 and 1.8, so the pulses sit
        // at 60 and 160.
        const double v = (double)t * lead.flow * 0.11 + (double)lead.phase * 0.1 + 0.5 * k;
        const float u = (float)(v - std::floor (v)) * length;
        // Paths shorter than 68 px therefore show no pulse.
        if (u < 34.0f || u > length - 34.0f)
            continue;
        out.push_back (u);
    }
    return out;
}

void PatchField::paint (juce::Graphics& g)
{
    if (leads.empty())
        return;
    for (const auto& lead : leads)
    {
        const auto path = cablePath (lead, time);
        if (path.isEmpty())
            continue;
        strokeCable (g, path, lead.colour, lead.thin);

        if (lead.flow > 0.001f)
        {
            // The flattening tolerance of 0.6 matches the getPointAlongPath calls, so distances
            // refer to the same length.
            const float length = path.getLength (juce::AffineTransform(), 0.6f);
            // Must match the body width in strokeCable for the pulses to fit inside the cord.
            const float w = lead.thin ? 3.4f : 6.2f;
            for (float u : pulsePositions (lead, time, length))
            {
                const auto p1 = path.getPointAlongPath (juce::jmax (0.0f, u - 8.0f), {}, 0.6f);
                const auto p2 = path.getPointAlongPath (juce::jmin (length, u + 8.0f), {}, 0.6f);
                g.setColour (lead.colour.brighter (0.65f).withAlpha (0.45f));
                g.drawLine ({ p1, p2 }, w * 0.52f);
                g.setColour (juce::Colours::white.withAlpha (0.38f));
                g.drawLine ({ p1.translated (0.0f, -w * 0.16f), p2.translated (0.0f, -w * 0.16f) }, w * 0.22f);
            }
        }
    }
    // Plugs last, so they lie on top of every cable.
    for (const auto& lead : leads)
    {
        // Same limit as in cablePath, so a cable without a path shows no plugs either.
        if (lead.start.getDistanceFrom (lead.end) < 8.0f)
            continue;
        paintJack (g, lead.start, lead.startDir, lead.colour, lead.thin, lead.startLit);
        paintJack (g, lead.end, lead.endDir, lead.colour, lead.thin, lead.endLit);
    }
}

} // namespace vexadaw
