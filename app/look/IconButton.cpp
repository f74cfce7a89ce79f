/*
 * Paints a transport button as a rounded body with a vector icon on top. paintButton chooses
 * between a tinted, glowing body and a faint white one by isLit, then calls paintIcon, which
 * switches on the kind. Toggle state and button text are read afresh at each paint, and pulse asks
 * the phase callback for the beat, so the look changes when something repaints the button.
 */
#include "look/IconButton.h"

#include "look/Painters.h"
#include "look/Palette.h"

#include <cmath>

IconButton::IconButton (int kindToUse, const juce::String& name)
    : juce::Button (name)
    , kind (kindToUse)
{
    setButtonText (name);
}

bool IconButton::isLit() const
{
    // The caption doubles as state: play counts as running while its text is exactly "Stop".
    // Changing or translating that text must go together with this test and the one in paintIcon.
    return getToggleState() || (kind == play && getButtonText() == "Stop");
}

float IconButton::pulse() const
{
    if (kind != play || ! phase)
        return 0.0f;
    // The square makes the flash fade quickly after the beat: phase 0 gives 1, 0.5 gives 0.25 and
    // 1 gives 0. A negative (idle) phase gives no pulse.
    const auto p = phase();
    if (p < 0.0f || p > 1.0f)
        return 0.0f;
    return (1.0f - p) * (1.0f - p);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Has to live until the end of the method, so that body and icon fade together as one layer.
    const ScopedDisabledLayer layer (g, ! isEnabled());
    const auto b = getLocalBounds().toFloat().reduced (1.0f);

    if (isLit())
    {
        const auto tint = kind == record ? Palette::red : Palette::accent;
        const auto p = pulse();
        // The share of tint runs from 0.2 at rest to 0.42 on the beat, and hovering adds 0.06. A
        // lit button ignores `down`.
        const auto base = Palette::surface.interpolatedWith (tint, 0.22f * p + (highlighted ? 0.26f : 0.2f));
        drawSoftGlow (g, b, tint, 7.0f, 2.5f * p + 2.0f);
        g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.1f * p + 0.1f), b.getY(),
                                                           base.darker (0.1f), b.getBottom()));
        g.fillRoundedRectangle (b, 7.0f);
        g.setColour (tint.withAlpha (juce::jmin (1.0f, 0.25f * p + 0.75f)));
        g.drawRoundedRectangle (b.reduced (0.5f), 7.0f, 1.0f);
    }
    else
    {
        const auto a = down ? 0.14f : (highlighted ? 0.1f : 0.05f);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (a), b.getY(),
                                                           juce::Colours::white.withAlpha (0.45f * a), b.getBottom()));
        g.fillRoundedRectangle (b, 7.0f);
        if (highlighted || down)
        {
            g.setColour (juce::Colours::white.withAlpha (down ? 0.16f : 0.09f));
            g.drawRoundedRectangle (b.reduced (0.5f), 7.0f, 1.0f);
        }
    }

    paintIcon (g, b, highlighted);
}

void IconButton::paintIcon (juce::Graphics& g, juce::Rectangle<float> b, bool highlighted)
{
    // The middle 40 % of the body on both axes: a 32 px button has a 30 px body and a 12 px icon
    // box starting at 10.
    const juce::Rectangle<float> box (b.getX() + 0.3f * b.getWidth(), b.getY() + 0.3f * b.getHeight(),
                                      0.4f * b.getWidth(), 0.4f * b.getHeight());

    switch (kind)
    {
        case play:
        {
            if (getButtonText() == "Stop")
            {
                g.setColour (Palette::accent);
                g.fillRoundedRectangle (box, 2.0f);
                g.setColour (Palette::accent.withAlpha (0.35f));
                g.drawRoundedRectangle (box.expanded (2.5f), 3.5f, 1.2f);
            }
            else
            {
                // Moved 1 px to the right, because a triangle's area lies nearer its upright edge
                // and would look off-centre.
                juce::Path triangle;
                triangle.addTriangle (box.getX() + 1.0f, box.getY(), box.getX() + 1.0f, box.getBottom(),
                                      box.getX() + 1.0f + box.getWidth(), box.getCentreY());
                g.setColour (highlighted ? Palette::text : Palette::text.withAlpha (0.92f));
                g.fillPath (triangle);
            }
            break;
        }
        case record:
        {
            if (getToggleState())
            {
                // Kept in double: a float stops holding whole milliseconds exactly above
                // 16,777,216, about 4.7 hours. At 0.008 radians per ms one breath lasts about 785
                // ms, and the halo's alpha swings between 0.25 and 0.5.
                const auto t = (double)juce::Time::getMillisecondCounter();
                const auto breath = 0.5f + 0.5f * (float)std::sin (0.008 * t);
                g.setColour (Palette::red.withAlpha (0.25f + 0.25f * breath));
                g.fillEllipse (box.expanded (3.0f));
                g.setColour (Palette::red);
                g.fillEllipse (box);
                g.setColour (juce::Colours::white.withAlpha (0.85f));
                g.fillEllipse (box.reduced (0.36f * box.getWidth()));
            }
            else
            {
                g.setColour (Palette::textDim);
                g.fillEllipse (box);
            }
            break;
        }
        case loop:
        {
            // Angles run clockwise from the top. 5.683 is 2 pi - 0.6, so the ring leaves a gap of
            // 1.2 radians centred on the top, where the arrow head goes.
            juce::Path arc;
            arc.addCentredArc (box.getCentreX(), box.getCentreY(), box.getWidth() * 0.5f, box.getHeight() * 0.5f, 0.0f,
                               0.6f, 5.683f, true);
            const auto colour = getToggleState() ? Palette::accent : Palette::textDim;
            g.setColour (colour);
            g.strokePath (arc, juce::PathStrokeType (1.8f));
            const auto qx = box.getCentreX() + 0.42f * box.getWidth();
            juce::Path head;
            head.addTriangle (qx - 3.5f, box.getY() - 1.5f, qx - 3.5f, box.getY() + 4.5f, qx + 2.5f, box.getY() + 1.5f);
            g.fillPath (head);
            break;
        }
        case undo:
        case redo:
        {
            // 0.26 plus half of 0.48 is 0.5, so cx is the body's centre and both icons can be
            // mirrored about it.
            const auto width = 0.48f * b.getWidth();
            const auto cx = b.getX() + 0.26f * b.getWidth() + width * 0.5f;
            const auto cy = box.getCentreY() + 1.0f;
            // Flips the angles and the arrow head together: redo's arc runs clockwise down the
            // right side, undo's anticlockwise down the left.
            const auto sign = kind == undo ? -1.0f : 1.0f;
            juce::Path arc;
            arc.addCentredArc (cx, cy, 0.42f * width, 0.378f * width, 0.0f, sign * 0.35f, sign * 3.2987f, true);
            g.setColour (highlighted ? Palette::text : Palette::textDim);
            g.strokePath (arc,
                          juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            // Puts the head's base at the arc's start, whose offset is 0.42 * sin (0.35), about
            // 0.144 of the width.
            const auto ax = cx + sign * 0.147f * width;
            juce::Path head;
            head.addTriangle (ax, box.getY() - 2.5f, ax, box.getY() + 4.0f, ax + sign * 4.5f, box.getY() + 1.0f);
            g.fillPath (head);
            break;
        }
        // The constructor takes a plain int, so a value outside Kind ends here and shows a body
        // without an icon.
        default:
            break;
    }
}
