/*
 * Paints one rotary knob from its centre, radius and position, keeping no state between calls. The
 * layers go from back to front, so their order matters: shadow, body, ring, track, value arc,
 * pointer and tip.
 */
#include "CardKnob.h"

#include "look/Palette.h"

#include <cmath>

namespace vexadaw
{

void drawKnob (juce::Graphics& g, float cx, float cy, float r, float p, juce::Colour colour, bool dimmed)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const float a = dimmed ? 0.5f : 1.0f;
    p = juce::jlimit (0.0f, 1.0f, p);
    // The sweep starts at 225 degrees clockwise from up, at the lower left, and runs 270 degrees
    // to the lower right; p = 0.5 points straight up.
    const float start = 1.25f * pi, end = start + 1.5f * pi;
    const float theta = start + p * 1.5f * pi;
    // Sets the arc thickness and scales the pointer and tip with it: 3.4 for a radius of 20, and 2
    // for radii below about 11.8.
    const float s = std::max (0.17f * r, 2.0f);

    g.setColour (Palette::ink.withMultipliedAlpha (a));
    g.fillEllipse (cx - r - 2.5f, cy - r - 2.5f, 2.0f * (r + 2.5f), 2.0f * (r + 2.5f));

    g.setGradientFill (juce::ColourGradient (Palette::surface.brighter (0.12f), cx, cy - r,
                                             Palette::panelHi.darker (0.25f), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (Palette::ink.brighter (0.35f).withAlpha (dimmed ? 0.4f : 0.9f));
    g.drawEllipse (cx - 0.5f * r, cy - 0.5f * r, r, r, 1.0f);

    const juce::PathStrokeType stroke (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, start, end, true);
    g.setColour (Palette::raised.withMultipliedAlpha (a));
    g.strokePath (track, stroke);

    // Near zero the arc is left out, as its rounded ends would still draw a blob at the start.
    if (p > 0.004f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, r, r, 0.0f, start, theta, true);
        g.setGradientFill (juce::ColourGradient (colour.darker (0.25f), cx - r, cy + r, colour.brighter (0.25f), cx + r,
                                                 cy - r, false));
        g.strokePath (value, stroke);
    }

    // Angles run clockwise from up: x = sin, y = -cos.
    const float dx = std::sin (theta), dy = -std::cos (theta);
    // At a radius of 20 the pointer runs from 6.8 to 14.56; at 8 it would be only about 2 px long,
    // so small knobs go without.
    if (r > 8.0f)
    {
        g.setColour (Palette::text.withAlpha (dimmed ? 0.5f : 0.85f));
        g.drawLine (cx + dx * 0.34f * r, cy + dy * 0.34f * r, cx + dx * (r - 1.6f * s), cy + dy * (r - 1.6f * s),
                    std::max (s / 2.0f, 1.2f));
    }
    const float tx = cx + dx * r, ty = cy + dy * r;
    g.setColour (colour.withAlpha (dimmed ? 0.3f : 0.4f));
    g.fillEllipse (tx - s, ty - s, 2.0f * s, 2.0f * s);
    g.setColour (Palette::text.withAlpha (dimmed ? 0.55f : 1.0f));
    g.fillEllipse (tx - 0.45f * s, ty - 0.45f * s, 0.9f * s, 0.9f * s);
}

} // namespace vexadaw
