// The proposal deck's own painting: body, mode colour and breathing glow,
// the keeping sweep, the status dot, then either the PASS note's feedback
// chips or the analysis readout and the summary chips.
#include "ProposalDeck.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

namespace vexadaw
{

// Modes 0 and 2 share the accent colour, so a deck going from hidden to mode 2 shows no colour
// fade.
juce::Colour ProposalDeck::modeColour (int m) const
{
    return m == 1 ? Palette::violet : m == 3 ? Palette::green : Palette::accent;
}

void ProposalDeck::paint (juce::Graphics& g)
{
    if (! isShowing())
        return;
    const auto now = clock();
    const float frozenOrPulse = animationsFrozen() ? 0.5f : 0.0f;
    // Swings between 0 and 1 every 1600 ms: 1 at 400 ms, 0 at 1200 ms. The remainder is taken on
    // the integer because a float would lose milliseconds of a large counter value.
    const float breath =
        animationsFrozen()
            ? frozenOrPulse
            : 0.5f * std::sin (juce::MathConstants<float>::twoPi * (float)(now % 1600u) / 1600.0f) + 0.5f;
    const auto colour = modeColour (prevMode).interpolatedWith (modeColour (mode), eased (modeChangedAt, 220.0f));

    // Drives only the upward shift of at most 5 px. The fading is done by animateTick() through
    // the component's alpha, and a slide-out does not move the card.
    const float slide = hiding ? 1.0f : eased (slideInAt, 230.0f);
    if (slide < 1.0f)
        g.addTransform (juce::AffineTransform::translation (0.0f, (1.0f - slide) * 5.0f));

    const auto body = getLocalBounds()
                          .toFloat()
                          .withSize ((float)getWidth() - 1.0f, (float)getHeight() - 1.0f)
                          .translated (0.5f, 0.5f);
    g.setColour (Palette::panelHi.withAlpha (0.82f));
    g.fillRoundedRectangle (body, 9.0f);
    g.setColour (colour.withAlpha (0.02f * breath + 0.05f));
    g.fillRoundedRectangle (body, 9.0f);
    {
        // The clip limits the highlight to the top 45 percent while the whole rounded body is
        // filled, so the corners match. Restoring the state lifts the clip before the outline is
        // drawn.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (body.withHeight (body.getHeight() * 0.45f).toNearestInt());
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), 0.0f, body.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), 0.0f,
                                                 body.getY() + body.getHeight() * 0.45f, false));
        g.fillRoundedRectangle (body, 9.0f);
    }
    g.setColour (colour.withAlpha (0.3f * breath + 0.28f));
    g.drawRoundedRectangle (body, 9.0f, 1.2f);

    if (verdictInFlight)
    {
        const float phase = (float)((juce::uint32) (now - keepingAt) % 850u) / 850.0f;
        // The centre of the 68 px band runs from 0 to the deck's width in 850 ms: at 425 ms in an
        // 800 px deck, x is 366 and the centre 400. The band starts at y -2, so only its lower 4
        // px show.
        const float x = (float)getWidth() * phase - 34.0f;
        juce::ColourGradient sweep (Palette::green.withAlpha (0.0f), x, 0.0f, Palette::green.withAlpha (0.0f),
                                    x + 68.0f, 0.0f, false);
        sweep.addColour (0.5, Palette::green.withAlpha (0.55f));
        g.setGradientFill (sweep);
        g.fillRoundedRectangle ({ x, -2.0f, 68.0f, 6.0f }, 3.0f);
    }

    auto row = chipArea.toFloat();
    const float dotWidth = juce::jmin (18.0f, row.getWidth());
    const auto dotArea = row.removeFromLeft (dotWidth);
    g.setColour (colour.withAlpha (0.45f * breath + 0.25f));
    g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (dotArea.getCentre()));
    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (dotArea.getCentre()));

    if (noteOpen)
    {
        const float m = eased (noteOpenedAt, 200.0f);
        g.setColour (Palette::pink.withAlpha ((0.25f * breath + 0.3f) * m));
        g.drawRoundedRectangle (body, 9.0f, 1.2f);
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::translation ((1.0f - m) * 10.0f, 0.0f));
        // The layer fades the chips as one picture and is skipped near full strength. This test
        // and the one after the loop must stay the same, since each begin needs its end.
        if (m < 0.995f)
            g.beginTransparencyLayer (m);
        for (size_t i = 0; i < chipRects.size(); ++i)
            drawChip (g, chipRects[i].toFloat(), Palette::pink, feedbackTexts()[(int)i], VexaFonts::sans (9.0f, true),
                      0.12f, 0.8f, true);
        if (m < 0.995f)
            g.endTransparencyLayer();
        // The note editor takes over the chip row, so neither the readout nor the summary chips
        // are drawn.
        return;
    }

    if (earsShown)
        paintAnalysis (g, row, breath);
    // Takes the readout's width and a 6 px gap off the row, so a 618 px row leaves 420 px for
    // chips.
    if (earsShown)
        row.removeFromRight (juce::jmin (row.getWidth(), 192.0f) + 6.0f);
    paintChips (g, row, colour);
}

void ProposalDeck::paintAnalysis (juce::Graphics& g, juce::Rectangle<float> row, float)
{
    // m is the fade-in and o the staleness. As o goes from 0 to 1 the accent turns to textFaint,
    // and the strength e falls from 0.95 to 0.45 once m is 1.
    const float m = eased (earsShownAt, 280.0f);
    const float o = earsStale ? eased (earsStaleAt, 200.0f) : 0.0f;
    const float boxWidth = juce::jmin (row.getWidth(), 192.0f);
    auto box = juce::Rectangle<float> (row.getRight() - boxWidth, row.getY() + 7.0f, boxWidth,
                                       juce::jmax (row.getHeight() - 14.0f, 0.0f))
                   .translated ((1.0f - m) * 12.0f, 0.0f);

    // Clipping outranks a high peak: one clipped sample gives pink whatever the peak is.
    auto accentColour = clipCount >= 1 ? Palette::pink : peakDb > -0.95 ? Palette::orange : Palette::green;
    accentColour = accentColour.interpolatedWith (Palette::textFaint, o);
    const float e = (0.95f - 0.5f * o) * m;

    g.setColour (Palette::ink.withAlpha (0.6f * m));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (accentColour.withAlpha (0.35f * e));
    g.drawRoundedRectangle (box, 8.0f, 1.0f);

    // Maps -30 LUFS to an empty bar and -8 to a full one. -14 fills 16/22, about 0.73, and a fully
    // stale reading shrinks that to 0.4.
    const float level = (1.0f - 0.45f * o) * juce::jlimit (0.0f, 1.0f, (float)(lufs + 30.0) / 22.0f) * m;
    const auto meter =
        juce::Rectangle<float> (box.getX() + 9.0f, row.getY() + 13.0f, juce::jmin (40.0f, box.getWidth() - 18.0f),
                                juce::jmax (row.getHeight() - 26.0f, 0.0f));
    drawMeterBar (g, meter, level, Palette::meterGreen, Palette::gold, false);

    float x = meter.getRight() + 6.0f;
    // Draws at x, then moves x on by the width used plus 6 px. Each text is held to its own
    // maximum and to 6 px short of the box's right edge; with no room left its width is 0.
    auto text = [&] (const juce::String& s, const juce::Font& f, juce::Colour c, float maxWidth)
    {
        const float w = juce::jmax (0.0f, juce::jmin (maxWidth, box.getRight() - 6.0f - x));
        g.setFont (f);
        g.setColour (c);
        g.drawText (s, juce::Rectangle<float> (x, box.getY(), w, box.getHeight()), juce::Justification::centredLeft,
                    true);
        x += juce::jmin (w, textWidth (f, s)) + 6.0f;
    };
    text (juce::String (lufs, 1) + " LUFS", VexaFonts::mono (10.5f), accentColour.withAlpha (e), 66.0f);
    text (juce::String (peakDb, 1) + " pk", VexaFonts::mono (9.0f),
          Palette::textDim.interpolatedWith (Palette::textFaint, o).withAlpha (e), 50.0f);
    if (x + 7.0f < box.getRight())
    {
        g.setColour (accentColour.withAlpha (e));
        g.fillEllipse (x, box.getCentreY() - 3.5f, 7.0f, 7.0f);
        x += 11.0f;
    }
    text (juce::String (clipCount), VexaFonts::mono (9.0f), accentColour.withAlpha (e), 40.0f);
}

void ProposalDeck::paintChips (juce::Graphics& g, juce::Rectangle<float> row, juce::Colour colour)
{
    const auto font = VexaFonts::sans (9.5f, true);
    float x = row.getX();
    auto chip = [&] (const juce::String& text, juce::Colour c, float a, float b)
    {
        const float w = textWidth (font, text);
        // A 40 px text needs 70 px free, makes a 66 px chip, and the next one starts 71 px further
        // on. Earlier chips take the room first, so the order of the calls below is their
        // priority.
        if (x + w + 30.0f > row.getRight())
            return; // skipped; a shorter chip later may still fit
        const float width = juce::jmin (w + 26.0f, row.getRight() - x);
        // flash lifts both strengths for a moment. The cap matters for the counts chip, where 0.95
        // + 0.12 would pass 1.
        drawChip (g, { x, row.getY() + 9.0f, width, juce::jmax (row.getHeight() - 18.0f, 0.0f) }, c, text, font,
                  a + 0.1f * flash, juce::jmin (b + 0.12f * flash, 1.0f), true);
        x += width + 5.0f;
    };
    if (added + removed > 0)
        chip ("+" + juce::String (added) + " / -" + juce::String (removed), colour, 0.16f, 0.95f);
    if (changed > 0)
        chip (juce::String (changed) + " prop", Palette::textDim, 0.1f, 0.7f);
    for (const auto& item : items)
        chip (item.label, item.colour, 0.13f, 0.85f);
    // More than nine sections are left out altogether, not shortened.
    if (sections.size() >= 1 && sections.size() <= 9)
        chip (sections.joinIntoString (" > "), Palette::textFaint, 0.07f, 0.6f);
}

} // namespace vexadaw
