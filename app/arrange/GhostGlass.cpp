/*
 * Draws and times the glass overlay. setPanes stores the panes and stamps mode changes and new
 * names, tick asks for repaints, and paint works out every fade from the stamps and the clock, so
 * a late timer changes smoothness but not duration. The closing animation runs on its own copy of
 * the panes and can therefore outlast them; the component stays visible until both are done.
 */
#include "GhostGlass.h"

#include "look/Painters.h"
#include "look/Palette.h"

#include <cmath>
#include <cstdlib>

namespace vexadaw
{

GhostGlass::GhostGlass()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    // Only the presence of a variable counts; its value is not read.
    stillMode = std::getenv ("VEXADAW_SNAPSHOT") != nullptr || std::getenv ("VEXADAW_SNAP_GHOST") != nullptr ||
                std::getenv ("VEXADAW_SNAP_AUDSTREAM") != nullptr;
}

juce::Colour GhostGlass::modeColour (int m)
{
    return m == 1 ? Palette::violet : m == 3 ? Palette::green : Palette::accent;
}

void GhostGlass::setPanes (const std::vector<juce::Rectangle<int>>& newPanes, const juce::StringArray& names,
                           int newMode)
{
    const auto t = now();
    if (newMode != mode)
    {
        // The old mode is kept so that colour and fill can blend from it. Calling again with the
        // same mode leaves a running blend alone.
        previousMode = mode;
        mode = newMode;
        modeChangedAt = t;
    }
    // The map is rebuilt from the current names, so a name that drops out loses its stamp and
    // fades in afresh if it returns. Equal names share one stamp.
    std::map<juce::String, juce::uint32> seen;
    for (const auto& name : names)
    {
        const auto old = firstSeen.find (name);
        seen[name] = old != firstSeen.end() ? old->second : t;
    }
    firstSeen = std::move (seen);
    panes = newPanes;
    paneNames = names;
    // An unfinished closing animation keeps the overlay visible even when the new panes are empty.
    setVisible ((mode != 0 && ! panes.empty()) || ! transitionPanes.empty());
    repaint();
}

void GhostGlass::beginVerdictTransition (bool kept)
{
    if (stillMode || ! animating || panes.empty())
        return;
    // Must be called while the panes are still set: the copy is what lets a following setPanes
    // clear them without cutting the animation short.
    transitionPanes = panes;
    transitionKept = kept;
    transitionStart = now();
    transitionMs = kept ? 470 : 380;
    setVisible (true);
    toFront (false);
    repaint();
}

void GhostGlass::tick()
{
    animating = true;
    ++tickCount;
    if (! transitionPanes.empty())
    {
        // The areas are marked before the list is cleared, so the last step also wipes what the
        // animation left on screen. The 4 px margin covers strokes at the edges.
        for (const auto& r : transitionPanes)
            repaint (r.expanded (4));
        if (since (transitionStart) >= (float)transitionMs)
        {
            transitionPanes.clear();
            if (mode == 0 || panes.empty())
                setVisible (false);
        }
    }
    if (mode == 0 || panes.empty())
        return;
    for (size_t i = 0; i < panes.size(); ++i)
    {
        const bool growing = i < (size_t)paneNames.size() && paneFade (paneNames[(int)i]) < 1.0f;
        // Panes that fade in or change mode are repainted on each tick; otherwise every third tick
        // is enough for the slow pulse.
        if (growing || modeBlend() < 1.0f || tickCount % 3 == 0)
            repaint (panes[i].expanded (2));
    }
}

float GhostGlass::modeBlend() const
{
    if (! animating || stillMode)
        return 1.0f;
    // The blend takes 220 ms with soft ends: after 55 ms the linear quarter becomes about 0.16,
    // after 110 ms it is 0.5.
    return smoothstep (juce::jlimit (0.0f, 1.0f, since (modeChangedAt) / 220.0f));
}

float GhostGlass::glassStrength() const
{
    const float d = modeBlend();
    const float from = previousMode != 3 ? 1.0f : 0.0f, to = mode != 3 ? 1.0f : 0.0f;
    // Only changes to or from mode 3 move this value. Going from 2 to 3 it passes 0.5 halfway,
    // while from 1 to 2 it stays at 1.
    return from + (to - from) * d;
}

float GhostGlass::paneFade (const juce::String& name) const
{
    if (! animating || stillMode)
        return 1.0f;
    const auto it = firstSeen.find (name);
    if (it == firstSeen.end())
        return 1.0f;
    return smoothstep (juce::jlimit (0.0f, 1.0f, since (it->second) / 200.0f));
}

juce::Rectangle<float> GhostGlass::tabFor (juce::Rectangle<float> r)
{
    if (r.getWidth() <= 60.0f || r.getHeight() <= 20.0f)
        return {};
    return { r.getRight() - 24.0f, r.getY() + 1.0f, 23.0f, 15.0f };
}

void GhostGlass::paint (juce::Graphics& g)
{
    // Comes before the mode check because the closing animation also has to play once the mode is
    // back to 0.
    if (! transitionPanes.empty())
        paintTransition (g, juce::jlimit (0.0f, 1.0f, since (transitionStart) / (float)std::max (transitionMs, 1)));
    if (mode == 0)
        return;

    // One pulse lasts 1600 ms; the value peaks at 1 after 400 ms and reaches 0 after 1200 ms.
    const float pulse = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float)(now() % 1600u) / 1600.0f);
    const float d = modeBlend();
    // Mode 0 has no look to blend from, so glass that appears fresh starts in its own colour.
    const auto colour = modeColour (previousMode != 0 ? previousMode : mode).interpolatedWith (modeColour (mode), d);
    const float strength = glassStrength();

    for (int i = 0; i < (int)panes.size(); ++i)
    {
        if (panes[(size_t)i].getWidth() <= 2 || panes[(size_t)i].getHeight() <= 2)
            continue;
        auto r = panes[(size_t)i].toFloat().reduced (1.0f);
        const float fade = i < paneNames.size() ? paneFade (paneNames[i]) : 1.0f;
        juce::Graphics::ScopedSaveState save (g);
        // A growing pane is drawn through one layer, so its overlapping fills and lines fade as a
        // whole. It also starts 3 px smaller on each side. The fade value is fixed for this pass,
        // so the matching test below closes exactly the layers opened here.
        if (fade < 0.995f)
        {
            g.beginTransparencyLayer (fade);
            r = r.reduced (3.0f * (1.0f - fade));
        }
        if (strength > 0.001f)
        {
            g.setColour (juce::Colours::white.withAlpha (strength * 0.037f));
            g.fillRoundedRectangle (r, 7.0f);
            g.setColour (colour.withAlpha (strength * 0.05f));
            g.fillRoundedRectangle (r, 7.0f);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (strength * 0.07f),
                                                               r.getY(), juce::Colours::transparentWhite,
                                                               r.getY() + std::min (0.35f * r.getHeight(), 16.0f)));
            g.fillRoundedRectangle (r, 7.0f);
        }
        g.setColour (colour.withAlpha (0.26f + 0.26f * pulse));
        g.drawRoundedRectangle (r, 7.0f, 1.5f);
        const auto tab = tabFor (r);
        if (! tab.isEmpty())
        {
            juce::Path shape;
            shape.addRoundedRectangle (tab.getX(), tab.getY(), tab.getWidth(), tab.getHeight(), 6.0f, 6.0f, false, true,
                                       true, false);
            g.setColour (colour.withAlpha (0.22f + 0.12f * pulse));
            g.fillPath (shape);
            g.setColour (colour.withAlpha (0.55f));
            g.strokePath (shape, juce::PathStrokeType (1.0f));
            drawSparkle (g, juce::Rectangle<float> (14.0f, 14.0f).withCentre (tab.getCentre()),
                         colour.withAlpha (0.35f + 0.3f * pulse));
            drawSparkle (g, juce::Rectangle<float> (9.0f, 9.0f).withCentre (tab.getCentre()),
                         juce::Colours::white.withAlpha (0.92f));
        }
        if (fade < 0.995f)
            g.endTransparencyLayer();
    }
}

// Progress runs from 0 to 1, and the colours fade out as it rises, so nothing is left to see when
// tick drops the panes.
void GhostGlass::paintTransition (juce::Graphics& g, float x) const
{
    const auto colour = transitionKept ? Palette::green : Palette::pink;
    for (const auto& pane : transitionPanes)
    {
        if (pane.getWidth() <= 2 || pane.getHeight() <= 2)
            continue;
        const auto r = pane.toFloat().reduced (1.0f);
        if (transitionKept)
        {
            g.setColour (colour.withAlpha ((1.0f - x) * 0.16f));
            g.fillRoundedRectangle (r, 7.0f);
            g.setColour (colour.withAlpha ((1.0f - x) * 0.8f));
            g.drawRoundedRectangle (r, 7.0f, 1.5f);
            juce::Graphics::ScopedSaveState save (g);
            // Holds the sweep inside its pane, as the band starts and ends half outside. The saved
            // state lifts the clip again before the next pane.
            g.reduceClipRegion (r.toNearestInt());
            // The 48 px band is centred on the progress point: halfway across a 200 px pane it
            // covers 76 to 124 px. Its brightness follows a half sine, strongest there and zero at
            // both ends.
            const float left = r.getX() + x * r.getWidth() - 24.0f;
            juce::ColourGradient band (juce::Colours::transparentWhite, left, 0.0f, juce::Colours::transparentWhite,
                                       left + 48.0f, 0.0f, false);
            band.addColour (0.5,
                            juce::Colours::white.withAlpha (0.55f * std::sin (juce::MathConstants<float>::pi * x)));
            g.setGradientFill (band);
            g.fillRect (left, r.getY(), 48.0f, r.getHeight());
        }
        else
        {
            // Each side moves in by up to 16 % of the shorter edge, so a 100 by 40 px pane ends
            // 6.4 px smaller on every side, while the whole shape sinks by 6 px.
            const float k = 0.16f * x * std::min (r.getWidth(), r.getHeight());
            const juce::Rectangle<float> s (r.getX() + k, r.getY() + k + 6.0f * x, r.getWidth() - 2.0f * k,
                                            r.getHeight() - 2.0f * k);
            g.setColour (colour.withAlpha ((1.0f - x) * 0.15f));
            g.fillRoundedRectangle (s, 7.0f);
            g.setColour (colour.withAlpha ((1.0f - x) * 0.6f));
            g.drawRoundedRectangle (s, 7.0f, 1.4f);
        }
    }
}

} // namespace vexadaw
