/*
 * Paints a number as a row of seven-segment digits, each segment a rounded rectangle. One set of
 * proportions, derived from the height alone, serves both measuring and painting: drawSevenSegment
 * measures the whole text, starts that far left of the area's right edge, then steps by the same
 * advanceOf per character. If the two used different advances, the text would no longer line up
 * with the right edge.
 */
#include "look/SevenSegment.h"

#include <algorithm>

namespace
{
struct Metrics
{
    // Each size builds on earlier ones, so the fields must stay declared in this order. At h = 20:
    // digit 10.4, thickness 2.3, dot 3.105, digitAdvance about 13.94, dotAdvance about 4.87. Below
    // a height of about 13.9 the 1.6 floor sets the thickness.
    explicit Metrics (float h)
        : height (h)
        , digit (0.52f * h)
        , thickness (std::max (0.115f * h, 1.6f))
        , dot (1.35f * thickness)
        , digitAdvance (1.34f * digit)
        , dotAdvance (0.17f * digit + dot)
    {
    }

    float height, digit, thickness, dot, digitAdvance, dotAdvance;
};

bool isDigitOrMinus (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || c == '-';
}

float advanceOf (juce::juce_wchar c, const Metrics& m)
{
    if (isDigitOrMinus (c))
        return m.digitAdvance;
    if (c == '.')
        return m.dotAdvance;
    return 0.0f;
}
} // namespace

namespace SevenSegment
{
int segmentsFor (juce::juce_wchar c)
{
    static constexpr int digits[] = { 0x7E, 0x30, 0x6D, 0x79, 0x33, 0x5B, 0x5F, 0x70, 0x7F, 0x7B };
    if (c >= '0' && c <= '9')
        return digits[c - '0'];
    if (c == '-')
        return 0x01;
    return 0;
}

float textWidth (const juce::String& text, float height)
{
    const Metrics m (height);
    float total = 0.0f;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        total += advanceOf (*p, m);
    return total;
}
} // namespace SevenSegment

void drawSevenSegment (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour)
{
    if (text.isEmpty())
        return;

    const Metrics m (area.getHeight());
    const auto d = m.digit;
    const auto t = m.thickness;
    const auto top = area.getY();
    const auto bottom = area.getBottom();
    const auto half = m.height * 0.5f;
    const auto mid = top + half - t * 0.5f;
    const auto corner = 0.45f * t;
    const auto unlit = colour.withAlpha (0.1f);

    // An advance includes the gap after its character, so a final digit ends 0.34 of a digit width
    // short of the right edge.
    auto x = area.getRight() - SevenSegment::textWidth (text, m.height);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '.')
        {
            g.setColour (colour);
            g.fillEllipse (x, bottom - m.dot, m.dot, m.dot);
        }
        else if (isDigitOrMinus (c))
        {
            const auto lit = SevenSegment::segmentsFor (c);
            const juce::Rectangle<float> segments[] = {
                { x + 0.6f * t, top, d - 1.2f * t, t },        // a
                { x + d - t, top + 0.6f * t, t, half - t },    // b
                { x + d - t, mid + 0.4f * t, t, half - t },    // c
                { x + 0.6f * t, bottom - t, d - 1.2f * t, t }, // d
                { x, mid + 0.4f * t, t, half - t },            // e
                { x, top + 0.6f * t, t, half - t },            // f
                { x + 0.6f * t, mid, d - 1.2f * t, t },        // g
            };
            // The rectangles stand in bit order: for '1' (0x30), b and c light up.
            for (int i = 0; i < 7; ++i)
            {
                g.setColour ((lit & (0x40 >> i)) != 0 ? colour : unlit);
                g.fillRoundedRectangle (segments[i], corner);
            }
        }
        x += advanceOf (c, m);
    }
}
