/*
 * Works out which eight scenes are on view, turns mouse positions into scene numbers and paints
 * one pad for each. Every size and hit test starts from the scene count and the clamped page, both
 * read again on each call, so nothing has to be told when scenes come or go. Scene numbers are
 * song-wide throughout, and only the drawing and hit-test arithmetic subtracts the page's first
 * scene. A timer compares the playing scene and the count with the last values it saw, and decides
 * between repainting one strip and the whole row.
 */
#include "PadGrid.h"

#include "LiveGrid.h"
#include "look/Fonts.h"
#include "look/Palette.h"

#include <cmath>

namespace vexadaw
{

PadGrid::PadGrid()
{
    startTimerHz (8);
}

// Rounds up to whole pages: 8 scenes give 1 page, 9 give 2. No scenes still give 1, which keeps
// the clamp in currentPage and the modulo in clickAt valid.
int PadGrid::pageCount() const
{
    return std::max (1, (std::max (0, scenes()) + 7) / 8);
}

// The stored page may point past the end after scenes are removed, so readers go through this
// clamp instead of using the field.
int PadGrid::currentPage() const
{
    return juce::jlimit (0, pageCount() - 1, page);
}

// Divides by the pads on this page, so a short last page has wider ones: 11 scenes on page 1 leave
// 3 pads, each 266 pixels of an 800 pixel row, with 2 pixels over.
int PadGrid::padWidth() const
{
    const int s = std::max (1, scenes());
    const int n = juce::jlimit (1, 8, s - currentPage() * 8);
    return getWidth() / n;
}

int PadGrid::padAt (juce::Point<int> p) const
{
    const int w = padWidth();
    // Integer division rounds toward zero, so without the test a small negative x would land on
    // the first pad. The width test prevents a division by zero.
    if (w <= 0 || p.x < 0)
        return -1;
    const int first = currentPage() * 8;
    const int index = p.x / w + first;
    // The upper bound rejects the leftover pixels at the right edge: in the 11 scene example x =
    // 799 gives 3 + 8 = 11, which is no scene.
    return index >= first && index < std::min (std::max (1, scenes()), first + 8) ? index : -1;
}

juce::Rectangle<int> PadGrid::padBounds (int scene) const
{
    const int w = padWidth();
    return { w * (scene - currentPage() * 8), 0, w, getHeight() };
}

void PadGrid::clickAt (juce::Point<int> p)
{
    // Tested before the pads because the button lies over the last one; a click on it must not
    // launch that scene as well.
    if (pageCount() > 1 && p.x >= getWidth() - 40 && p.x < getWidth() - 4 && p.y >= 2 && p.y < 16)
    {
        page = (currentPage() + 1) % pageCount();
        repaint();
        return;
    }
    const int pad = padAt (p);
    // padAt accepts pad 0 even with no scenes, so the count is checked again before launching.
    if (pad >= 0 && onLaunch && pad < scenes())
        onLaunch (pad);
}

void PadGrid::mouseDown (const juce::MouseEvent& e)
{
    clickAt (e.getPosition());
}

void PadGrid::mouseMove (const juce::MouseEvent& e)
{
    const int pad = padAt (e.getPosition());
    if (pad != hoverPad)
    {
        hoverPad = pad;
        repaint();
    }
}

void PadGrid::mouseExit (const juce::MouseEvent&)
{
    hoverPad = -1;
    repaint();
}

void PadGrid::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    if (pageCount() <= 1 || w.deltaY == 0.0f)
        return;
    const int shown = currentPage();
    // Steps from the clamped page, not the stored one, so a stale value cannot swallow the first
    // wheel steps.
    page = juce::jlimit (0, pageCount() - 1, shown + (w.deltaY < 0.0f ? 1 : -1));
    if (page != shown)
        repaint();
}

void PadGrid::timerCallback()
{
    const int d = currentSceneFn ? currentSceneFn() : -1;
    const int c = scenes();
    if (d == lastScene && c == lastCount)
    {
        // Nothing changed, so only the pulse moves on: the playing pad's strip is repainted, and
        // nothing at all while its page is not shown.
        if (d >= 0 && c >= 1 && d / 8 == currentPage())
            repaint (padBounds (d).expanded (4));
        return;
    }
    // Follows only a change of scene. The user can therefore turn to another page while a scene
    // plays without being pulled back at the next tick.
    if (d >= 0 && d != lastScene && pageCount() > 1)
        page = d / 8;
    lastScene = d;
    lastCount = c;
    repaint();
}

void PadGrid::paint (juce::Graphics& g)
{
    if (! sceneCountFn || sceneCountFn() <= 0)
    {
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.setFont (VexaFonts::sans (11.0f));
        g.drawText (
            juce::CharPointer_UTF8 ("no scenes yet \xe2\x80\x94 MAKE a track, import a song, or build a loop machine"),
            getLocalBounds(), juce::Justification::centred);
        return;
    }
    const int S = std::max (1, scenes()), p = currentPage(), padW = padWidth();
    const int current = currentSceneFn ? currentSceneFn() : -1;
    // A sine between 0 and 1 with a period of about 1.26 seconds, roughly ten timer ticks. The
    // modulo keeps the count below 2^24, where a float still holds each millisecond exactly.
    const float q = 0.5f + 0.5f * std::sin (0.005f * (float)(juce::Time::getMillisecondCounter() % 10000000u));

    for (int m = p * 8; m < std::min (S, p * 8 + 8); ++m)
    {
        const float x = (float)(padW * (m - p * 8) + 3), w = (float)std::max (0, padW - 6),
                    h = (float)std::max (0, getHeight() - 6);
        const juce::Rectangle<float> pad (x, 3.0f, w, h);
        const bool hovered = m == hoverPad, isCurrent = m == current;
        const auto c = LiveGrid::sceneColour (m);
        juce::Colour textColour;
        if (! isCurrent)
        {
            auto top = Palette::surface.interpolatedWith (c, hovered ? 0.16f : 0.10f);
            if (hovered)
                top = top.brighter (0.06f);
            const auto bottom = Palette::panelHi.interpolatedWith (c, hovered ? 0.10f : 0.055f).darker (0.06f);
            g.setGradientFill (juce::ColourGradient (top, 0.0f, pad.getY(), bottom, 0.0f, pad.getBottom(), false));
            g.fillRoundedRectangle (pad, 9.0f);
            g.setGradientFill (juce::ColourGradient (c.withAlpha (hovered ? 0.2f : 0.13f), 0.0f, pad.getY(),
                                                     c.withAlpha (0.0f), 0.0f, pad.getY() + 0.72f * h, false));
            g.fillRoundedRectangle (pad, 9.0f);
            g.setColour (c.withAlpha (hovered ? 1.0f : 0.8f));
            g.fillRoundedRectangle (x + 7.0f, 5.0f, std::max (0.0f, w - 14.0f), 2.5f, 1.25f);
            g.setColour (c.withAlpha (hovered ? 0.6f : 0.24f));
            g.drawRoundedRectangle (pad, 9.0f, 1.2f);
            textColour = juce::Colours::white.withAlpha (hovered ? 0.9f : 0.72f);
        }
        else
        {
            g.setColour (Palette::violet.withAlpha (0.18f + 0.12f * q));
            // The glow fills the 3 pixel margin around the pad, so it ends exactly at the strip
            // that padBounds gives the timer to repaint.
            g.fillRoundedRectangle (x - 3.0f, 0.0f, w + 6.0f, h + 6.0f, 11.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8a4dff), pad.getX(), pad.getY(),
                                                     juce::Colour (0xff2437c8), pad.getRight(), pad.getBottom(),
                                                     false));
            g.fillRoundedRectangle (pad, 9.0f);
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.drawLine (x + 8.0f, 4.0f, x + w - 8.0f, 4.0f);
            g.setColour (juce::Colour (0xff8a4dff).withAlpha (0.55f + 0.3f * q));
            g.drawRoundedRectangle (x - 1.5f, 1.5f, w + 3.0f, h + 3.0f, 10.0f, 2.0f);
            textColour = juce::Colours::white;
        }
        g.setColour (textColour);
        g.setFont (VexaFonts::sans (12.5f, isCurrent || hovered));
        const auto name = sceneNameFn ? sceneNameFn (m) : juce::String (m + 1);
        g.drawFittedText (
            name,
            juce::Rectangle<float> (x + 8.0f, 11.0f, std::max (0.0f, w - 16.0f), std::max (0.0f, h - 16.0f))
                .toNearestInt(),
            juce::Justification::centred, 2);
        g.setColour (isCurrent ? juce::Colours::black.withAlpha (0.25f) : c.withAlpha (0.16f));
        g.fillRoundedRectangle (x + 5.0f, 8.0f, 15.0f, 13.0f, 4.0f);
        g.setColour (isCurrent ? juce::Colours::white : c.brighter (0.2f));
        g.setFont (VexaFonts::mono (8.5f, true));
        g.drawText (juce::String (m + 1), juce::Rectangle<float> (x + 5.0f, 8.0f, 15.0f, 13.0f),
                    juce::Justification::centred);
    }

    if (pageCount() > 1)
    {
        // The same rectangle that clickAt tests, so the two must change together. Drawn last to
        // stay above the pads.
        const juce::Rectangle<float> box ((float)getWidth() - 40.0f, 2.0f, 36.0f, 14.0f);
        g.setColour (Palette::panelHi.withAlpha (0.85f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (0.75f));
        g.setFont (VexaFonts::mono (8.5f, true));
        g.drawText (juce::String (p + 1) + "/" + juce::String (pageCount()), box, juce::Justification::centred);
    }
}

} // namespace vexadaw
