/*
 * Gathers the phrases, punch marks and play position of a jam and draws them on one beat axis. The
 * setters change the stored state and ask for a repaint; paint then scales everything by the
 * summed length of the slots, at four beats to a bar. Phrases are addressed by index and may
 * arrive in any order, so slots can hold gaps, recognised by a length of zero. Follow marks also
 * live in followSet, which lets them arrive before their phrase. reset empties all of it for the
 * next jam.
 */
#include "JamStrip.h"

#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

JamStrip::JamStrip()
{
    setInterceptsMouseClicks (false, false);
}

void JamStrip::setPhrase (int index, double startBeat, double lengthBars, bool repeat)
{
    if (index < 0)
        return;
    if ((int)slots.size() <= index)
        slots.resize ((size_t)index + 1);
    // The length is held to at least a quarter bar, since zero marks a gap left by resize. The
    // follow flag comes from followSet, so an earlier markKept is not lost and setting a phrase
    // again keeps its mark.
    slots[(size_t)index] = { startBeat, std::max (lengthBars, 0.25), repeat, followSet[index] };
    active = true;
    repaint();
}

void JamStrip::markKept (int phrase)
{
    if (phrase < 0)
        return;
    followSet.setBit (phrase);
    // A gap slot is left alone here; setPhrase picks the mark up from followSet later.
    if (phrase < (int)slots.size() && slots[(size_t)phrase].lengthBars > 0.0)
        slots[(size_t)phrase].follow = true;
    repaint();
}

void JamStrip::addPunch (double beat)
{
    punches.push_back (beat);
    repaint();
}

void JamStrip::setPlayPosition (double p)
{
    // The whole part of p is the phrase index, the fraction the progress through it. With phrases
    // of 2 and 4 bars, 1.5 gives 8 + 0.5 * 16 = 16 beats. Past the last phrase the sum stays at
    // the full length.
    const int k = (int)p;
    double beats = 0.0;
    for (int i = 0; i < std::min (k, (int)slots.size()); ++i)
        beats += slots[(size_t)i].lengthBars * 4.0;
    if (k >= 0 && k < (int)slots.size())
        beats += (p - k) * slots[(size_t)k].lengthBars * 4.0;
    // Steps under a hundredth of a beat are dropped to spare repaints. playedBeats stays unchanged
    // then, so small steps still add up until they count.
    if (std::abs (beats - playedBeats) < 0.01)
        return;
    playedBeats = beats;
    repaint();
}

void JamStrip::reset()
{
    slots.clear();
    followSet.clear();
    punches.clear();
    playedBeats = 0.0;
    active = false;
    repaint();
}

juce::String JamStrip::statsText() const
{
    int follow = 0, repeats = 0;
    for (const auto& s : slots)
    {
        follow += s.follow ? 1 : 0;
        repeats += s.repeat ? 1 : 0;
    }
    return "blocks=" + juce::String ((int)slots.size()) + " follow=" + juce::String (follow) +
           " repeats=" + juce::String (repeats) + " punches=" + juce::String ((int)punches.size()) +
           " playedBeats=" + juce::String (playedBeats, 1);
}

void JamStrip::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> inner (1.0f, 1.0f, (float)std::max (0, getWidth() - 2),
                                        (float)std::max (0, getHeight() - 2));
    const float X0 = inner.getX() + 5.0f, G = std::max (0.0f, inner.getWidth() - 10.0f), top = inner.getY() + 4.0f,
                th = std::max (0.0f, inner.getHeight() - 8.0f);

    if (slots.empty())
    {
        // Without phrases an active strip still shows its frame and a violet glow at the left; an
        // inactive one draws nothing.
        if (! active)
            return;
        g.setColour (juce::Colours::white.withAlpha (0.036f));
        g.fillRoundedRectangle (inner, 7.0f);
        g.setColour (Palette::violet.withAlpha (0.31f));
        g.drawRoundedRectangle (inner, 7.0f, 1.3f);
        const float right = inner.getX() + 6.0f, y = top + th / 2.0f;
        g.setGradientFill (juce::ColourGradient (Palette::violet.withAlpha (0.0f), right - 60.0f, y,
                                                 Palette::violet.withAlpha (0.35f), right, y, false));
        g.fillRect (right - 60.0f, y - 1.2f, 60.0f, 2.4f);
        return;
    }

    double total = 0.0;
    for (const auto& s : slots)
        total += s.lengthBars * 4.0;
    // Every position below is divided by total.
    if (total <= 0.0)
        return;

    g.setColour (juce::Colours::white.withAlpha (active ? 0.036f : 0.026f));
    g.fillRoundedRectangle (inner, 7.0f);
    g.setColour (active ? Palette::violet.withAlpha (0.32f) : Palette::textFaint.withAlpha (0.12f));
    g.drawRoundedRectangle (inner, 7.0f, active ? 1.3f : 1.0f);

    for (const auto& s : slots)
    {
        if (s.lengthBars <= 0.0)
            continue;
        const auto c = s.follow ? Palette::green : Palette::accent;
        const float bx = (float)(s.startBeat / total) * G + X0 + 0.5f;
        // The 1.5 pixels taken off leave a gap between neighbours; very short phrases stay visible
        // at 2 pixels.
        const float bw = std::max (2.0f, (float)(s.lengthBars * 4.0 / total) * G - 1.5f);
        const juce::Rectangle<float> block (bx, top, bw, th);
        g.setColour (c.withAlpha (0.1f));
        g.fillRoundedRectangle (block, 3.0f);
        // Negative until the playhead reaches the block, and capped at its length. A block from
        // beat 8 with 16 beats is a quarter filled at beat 12.
        const double played = std::min (playedBeats - s.startBeat, s.lengthBars * 4.0);
        if (played > 0.0)
        {
            g.setColour (c.withAlpha (0.42f));
            g.fillRoundedRectangle (block.withWidth (std::max (2.0f, (float)(played / (s.lengthBars * 4.0)) * bw)),
                                    3.0f);
        }
        g.setColour (c.withAlpha (s.follow ? 0.6f : 0.35f));
        g.drawRoundedRectangle (block, 3.0f, 1.0f);
        if (s.repeat)
        {
            const auto x = block.reduced (2.0f);
            g.setColour (Palette::orange.withAlpha (0.65f));
            g.drawLine (x.getX(), x.getY(), x.getRight(), x.getBottom(), 1.2f);
            g.drawLine (x.getX(), x.getBottom(), x.getRight(), x.getY(), 1.2f);
        }
    }

    for (double b : punches)
    {
        const float cx = (float)(b / total) * G + X0, cy = top + 3.0f;
        drawSparkle (g, { cx - 4.0f, cy - 4.0f, 8.0f, 8.0f }, Palette::violet.withAlpha (0.9f));
    }

    // The line shows strictly inside the jam, so neither at the start nor once the end is reached.
    if (playedBeats > 0.0 && playedBeats < total)
    {
        const float x = (float)(playedBeats / total) * G + X0;
        g.setColour (Palette::text.withAlpha (0.7f));
        g.drawLine (x, top, x, top + th, 1.0f);
    }
}

} // namespace vexadaw
