/*
 * Draws a row of five segments and turns mouse positions into segment indices. The selected view
 * belongs to the owner: a click only calls onPick, and the highlight moves when a later paint
 * reads the new value from currentView. The switch itself keeps just the hovered segment and the
 * view that refresh last saw, both used to avoid needless repaints.
 */
#include "window/painting/ViewSwitch.h"

#include "look/Painters.h"
#include "look/Palette.h"

const char* ViewSwitch::segmentName (int index)
{
    static const char* names[] = { "AGENT", "ARRANGE", "SCORE", "MIX", "LIVE" };
    return names[juce::jlimit (0, numSegments - 1, index)];
}

// In a switch 500 px wide each segment takes 100, so x = 120 gives 1. An x of 500 would give 5 and
// is clamped to 4, and a negative x gives 0. The width check avoids a division by zero before the
// first layout.
int ViewSwitch::segmentAt (float x, float width)
{
    if (width <= 0.0f)
        return 0;
    return juce::jlimit (0, numSegments - 1, (int)(x / (width / (float)numSegments)));
}

void ViewSwitch::refresh()
{
    const auto v = currentView ? currentView() : 0;
    // shownView starts at -1, so the first call repaints for any view numbered from 0.
    if (v != shownView)
    {
        shownView = v;
        repaint();
    }
}

// Acts on the press, not the release, and changes nothing in the switch itself.
void ViewSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (onPick)
        onPick (segmentAt ((float)e.x, (float)getWidth()));
}

void ViewSwitch::mouseMove (const juce::MouseEvent& e)
{
    const auto segment = segmentAt ((float)e.x, (float)getWidth());
    // Moves within one segment change nothing on screen, so only crossing a border repaints.
    if (segment != hover)
    {
        hover = segment;
        repaint();
    }
}

void ViewSwitch::mouseExit (const juce::MouseEvent&)
{
    // -1 matches no segment index in paint, which clears the hover tint.
    hover = -1;
    repaint();
}

void ViewSwitch::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds()
                       .toFloat()
                       .translated (1.0f, 1.0f)
                       .withSizeKeepingCentre (std::max (0.0f, (float)getWidth() - 2.0f),
                                               std::max (0.0f, (float)getHeight() - 2.0f));
    const auto s = r.getWidth() / (float)numSegments;
    g.setColour (Palette::ink.withAlpha (0.9f));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);

    // Asks the owner directly instead of using shownView, so a repaint between two refreshes is
    // already up to date. A value outside 0..4 leaves every segment unselected.
    const auto selected = currentView ? currentView() : 1;
    for (int i = 0; i < numSegments; ++i)
    {
        const juce::Rectangle<float> segment (r.getX() + (float)i * s, r.getY(), s, r.getHeight());
        const auto inner = segment.reduced (2.0f);
        const auto agent = i == 0;
        auto label = Palette::textFaint;
        if (i == selected)
        {
            const auto glow = agent ? Palette::magenta : Palette::accent;
            // Three outlines that fade outwards: n = 3 is drawn 0.7 px out at alpha 0.165, n = 1
            // is 2.1 px out at 0.055.
            for (int n = 3; n >= 1; --n)
            {
                g.setColour (glow.withAlpha (0.055f * (float)n));
                g.drawRoundedRectangle (inner.expanded ((float)(4 - n) * 0.7f), 7.5f, 1.0f);
            }
            const juce::Rectangle<float> bar (segment.getX() + 4.0f, segment.getY() + 1.0f,
                                              std::max (0.0f, segment.getWidth() - 8.0f), 1.8f);
            if (agent)
            {
                g.setColour (Palette::magenta.withAlpha (0.34f));
                g.fillRoundedRectangle (inner, 5.5f);
                g.setColour (Palette::magenta.withAlpha (0.55f));
                g.drawRoundedRectangle (inner, 5.5f, 1.0f);
                g.setColour (Palette::magenta.withAlpha (0.95f));
            }
            else
            {
                g.setGradientFill (juce::ColourGradient::horizontal (Palette::accent.withAlpha (0.32f), inner.getX(),
                                                                     Palette::violet.withAlpha (0.32f),
                                                                     inner.getRight()));
                g.fillRoundedRectangle (inner, 5.5f);
                g.setColour (Palette::accent.withAlpha (0.38f));
                g.drawRoundedRectangle (inner, 5.5f, 1.0f);
                g.setGradientFill (juce::ColourGradient::horizontal (
                    Palette::accent.withAlpha (0.95f), bar.getX(), Palette::violet.withAlpha (0.95f), bar.getRight()));
            }
            // Uses the colour or gradient set last in the branch above, so that call has to stay
            // at the end of each branch.
            g.fillRoundedRectangle (bar, 0.9f);
            label = Palette::text;
        }
        else if (i == hover)
        {
            g.setColour ((agent ? Palette::magenta : juce::Colours::white).withAlpha (0.07f));
            g.fillRoundedRectangle (inner, 5.5f);
            label = Palette::textFaint.brighter (0.25f);
        }
        g.setColour (label);
        g.setFont (trackedFont (10.5f));
        g.drawText (segmentName (i), segment, juce::Justification::centred, false);
    }
}
