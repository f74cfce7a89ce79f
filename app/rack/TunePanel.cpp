/*
 * Draws the tune lab panel and turns mouse input into state changes and callbacks. Layout is a set
 * of fixed pixel rectangles, written once in paint and again as number ranges in mouseDown,
 * mouseDrag and mouseWheelMove, so moving a control means changing both places. Style, strength,
 * ears and guide only change fields here and reach the owner together when TUNE is clicked. The
 * report rows work the other way round: paintReport records where it drew them in rowHits, and
 * mouseDown searches that list.
 */
#include "TunePanel.h"

#include "TuneLab.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

// The beats are rounded, so 4.0 to 12.0 gives "b4-12". An empty result also means "whole take" to
// paint and to the TUNE click.
juce::String TunePanel::regionTextFor (double start, double end)
{
    // Written as a negated test so that a NaN, for which each comparison is false, is rejected
    // too.
    if (! (start >= 0.0 && start < end))
        return {};
    return "b" + juce::String (juce::roundToInt (start)) + "-" + juce::String (juce::roundToInt (end));
}

void TunePanel::drawPill (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, const juce::String& text,
                          bool active)
{
    g.setColour (active ? colour.withAlpha (0.18f) : Palette::ink);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (active ? colour : Palette::edge);
    g.drawRoundedRectangle (area.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (active ? Palette::text : Palette::textDim);
    g.setFont (VexaFonts::sans (10.5f, active));
    g.drawText (text, area, juce::Justification::centred, true);
}

void TunePanel::paint (juce::Graphics& g)
{
    // The right-hand controls are placed from w and the left-hand ones from the left edge.
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto all = getLocalBounds().toFloat();
    drawHeaderBand (g, all, Palette::panelHi, 10.0f);
    g.setColour (Palette::edge);
    g.drawRoundedRectangle (all.reduced (0.5f), 10.0f, 1.0f);

    g.setColour (Palette::text);
    g.setFont (VexaFonts::sans (14.0f, true));
    g.drawText ("TUNE LAB",
                juce::Rectangle<float> (14.0f, 10.0f, juce::jmin (86.0f, w - 28.0f), juce::jmin (20.0f, h - 20.0f)),
                juce::Justification::centredLeft, false);
    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::sans (12.0f));
    g.drawText (trackName + (hasAudioClip ? juce::String() : juce::String ("  -  (no audio clip on this track)")),
                juce::Rectangle<float> (100.0f, 10.0f, juce::jmax (0.0f, w - 350.0f), 20.0f),
                juce::Justification::centredLeft, true);
    g.setColour (Palette::textFaint);
    g.drawText ("x", juce::Rectangle<float> (w - 30.0f, 8.0f, 20.0f, 20.0f), juce::Justification::centred, false);

    for (int i = 0; i < 4; ++i)
    {
        // Chips are 88 wide at a pitch of 96, so chip 2 starts at 14 + 192 = 206. mouseDown
        // repeats this sum.
        const juce::Rectangle<float> chip (14.0f + 96.0f * (float)i, 36.0f, 88.0f, 24.0f);
        const auto colour = i == 3 ? Palette::orange : Palette::accent;
        const bool chosen = i == style;
        g.setColour (chosen ? colour.withAlpha (0.18f) : Palette::ink);
        g.fillRoundedRectangle (chip, 6.0f);
        g.setColour (chosen ? colour : Palette::edge);
        g.drawRoundedRectangle (chip.reduced (0.5f), 6.0f, 1.0f);
        g.setColour (chosen ? Palette::text : Palette::textDim);
        g.setFont (VexaFonts::sans (10.5f, chosen));
        g.drawText (TuneLab::styles[i].label, chip, juce::Justification::centred, false);
    }

    const juce::Rectangle<float> caption (14.0f, 66.0f, 170.0f, 11.0f);
    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::sans (10.0f));
    g.drawText ("STRENGTH", caption, juce::Justification::centredLeft, false);
    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::mono (9.0f, true));
    g.drawText (juce::String (juce::roundToInt (strength * 100.0f)) + "%", caption, juce::Justification::centredRight,
                false);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (14.0f, 82.0f, 170.0f, 5.0f, 3.0f);
    // At zero strength the bar is skipped. Otherwise the gradient ends where the bar ends, so a
    // strength of 0.5 shows both colours within 85 pixels.
    if (strength > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient (Palette::accent, 14.0f, 0.0f, Palette::violet,
                                                 14.0f + 170.0f * strength, 0.0f, false));
        g.fillRoundedRectangle (14.0f, 82.0f, 170.0f * strength, 5.0f, 3.0f);
    }

    drawPill (g, { 196.0f, 70.0f, 116.0f, 22.0f }, Palette::violet, wetEars ? "EARS: WET (fcpe)" : "EARS: DRY",
              wetEars);
    // guideRow may be -1 or point past a list that has become shorter; both show as "chords", and
    // the TUNE click uses the same test.
    const bool guided = juce::isPositiveAndBelow (guideRow, guideCandidates.size());
    drawPill (g, { 320.0f, 70.0f, 150.0f, 22.0f }, Palette::violet,
              guided ? "GUIDE: " + guideCandidates[guideRow] : juce::String ("GUIDE: chords"), guided);
    drawPill (g, { 478.0f, 70.0f, 120.0f, 22.0f }, Palette::accent,
              regionText.isNotEmpty() ? "REGION " + regionText : juce::String ("WHOLE TAKE"), regionText.isNotEmpty());
    const juce::Rectangle<float> live (w - 210.0f, 70.0f, 120.0f, 22.0f);
    // The glow tells that the clip is already tuned, while the text tells whether the live insert
    // is on. Either one draws the pill as active.
    if (tunedClip)
        drawSoftGlow (g, live, Palette::green, 7.0f, 2.5f);
    drawPill (g, live, Palette::green, liveOn ? "LIVE ON (fx_retune)" : "LIVE", liveOn || tunedClip);

    const juce::Rectangle<float> tune (w - 210.0f, 36.0f, 120.0f, 30.0f);
    if (tuning)
        drawSoftGlow (g, tune, Palette::violet, 7.0f, 2.75f);
    g.setGradientFill (verticalGradient (tune, tuning ? 0.6f : 1.0f));
    g.fillRoundedRectangle (tune, 7.0f);
    g.setColour (tuning ? juce::Colours::white.withAlpha (0.85f) : juce::Colour (0xff0a0b10));
    g.setFont (VexaFonts::sans (13.0f, true));
    g.drawText (tuning ? "TUNING" : "TUNE", tune, juce::Justification::centred, false);

    paintReport (g);
}

// Draws the report box in one of three states: a waiting text while tuning without a report,
// placeholder bars when there is neither, or the statistics line and note rows. Besides drawing,
// it rebuilds rowHits and footer and corrects reportScroll, so these are up to date only after a
// paint.
void TunePanel::paintReport (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    const juce::Rectangle<float> area (14.0f, 98.0f, w - 28.0f, h - 108.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (area, 6.0f);
    if (tuning)
    {
        // The glow is centred on the box's left edge and cut to the box, so only its right half
        // shows.
        juce::ColourGradient glow (Palette::violet.withAlpha (0.0f), area.getX() - 70.0f, 0.0f,
                                   Palette::violet.withAlpha (0.0f), area.getX() + 70.0f, 0.0f, false);
        glow.addColour (0.5, Palette::violet.withAlpha (0.13f));
        g.setGradientFill (glow);
        g.fillRect (area.withX (area.getX() - 70.0f).withWidth (140.0f).getIntersection (area));
    }
    // Cleared before the early return below, so that rows of an earlier report can't be clicked
    // once the report is gone.
    rowHits.clear();
    footer.clear();
    const float rowWidth = juce::jmax (0.0f, w - 48.0f);

    auto* object = report.getDynamicObject();
    if (object == nullptr)
    {
        if (tuning)
        {
            g.setColour (Palette::textFaint);
            g.setFont (VexaFonts::sans (11.0f));
            g.drawText ("listening, segmenting, choosing targets from the arrangement...",
                        juce::Rectangle<float> (24.0f, 104.0f, rowWidth, 14.0f), juce::Justification::centredLeft,
                        true);
        }
        else
            for (int i = 0; i < 3; ++i)
            {
                g.setColour (Palette::raised.withAlpha (0.26f - 0.06f * (float)i));
                g.fillRoundedRectangle (24.0f, 106.0f + 15.0f * (float)i, rowWidth * (0.8f - 0.15f * (float)i), 8.0f,
                                        3.0f);
            }
        return;
    }

    const auto stats = object->getProperty ("stats");
    auto stat = [&] (const char* key)
    {
        const auto v = stats.getProperty (key, {});
        // A missing statistic reads as "0" rather than leaving a hole in the line.
        return v.isVoid() ? juce::String ("0") : v.toString();
    };
    // Shrinks the line in a very low panel: at a height of 130 it gets 10 pixels, and from 134 on
    // the full 14.
    const float statsHeight = juce::jmin (14.0f, h - 120.0f);
    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::sans (11.0f));
    g.drawText ("notes " + stat ("corrected") + "/" + stat ("events") + "   median off " +
                    stat ("median_abs_cents_off") + "c" + "   vocoder touched " + stat ("resynth_pct") +
                    "% (rest bit-exact)",
                juce::Rectangle<float> (24.0f, 104.0f, rowWidth, juce::jmax (0.0f, statsHeight)),
                juce::Justification::centredLeft, true);

    std::vector<juce::var> notes;
    if (auto* list = object->getProperty ("notes").getArray())
        notes.assign (list->begin(), list->end());
    // Sorts a copy by distance moved, ignoring direction, so -80 comes before +30. The sort is
    // stable, so notes with equal distance keep the report's order and don't jump between paints.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const juce::var& a, const juce::var& b)
                      {
                          return std::abs ((double)a.getProperty ("cents_moved", 0.0)) >
                                 std::abs ((double)b.getProperty ("cents_moved", 0.0));
                      });

    const float top = 104.0f + juce::jmax (0.0f, statsHeight) + 2.0f;
    const float bottom = area.getBottom() - 4.0f;
    const int count = (int)notes.size();
    // Counts whole rows of 15 pixels. With a panel height of 300, top is 120 and bottom 286, so 11
    // rows fit; for 20 notes one is given up and the footer stands at 120 + 150 = 270.
    int visible = juce::jmax (0, (int)std::floor ((bottom - top) / 15.0f));
    if (visible < count)
        visible = juce::jmax (0, visible - 1); // one row's height for the footer
    // The wheel handler can't know how many rows fit, so the upper limit is applied here. This
    // also pulls the list back when the panel grows or a shorter report arrives.
    reportScroll = juce::jlimit (0, juce::jmax (0, count - visible), reportScroll);

    for (int r = 0; r < visible && reportScroll + r < count; ++r)
    {
        const auto& n = notes[(size_t)(reportScroll + r)];
        const juce::Rectangle<float> row (24.0f, top + 15.0f * (float)r, rowWidth, 15.0f);
        // Stores the rectangle as drawn, together with the beat to audition, so a click matches
        // what is on screen even when the list is scrolled.
        rowHits.push_back ({ row, (double)n.getProperty ("beat0", 0.0) });
        if (row.contains (mouse))
        {
            g.setColour (Palette::accent.withAlpha (0.07f));
            g.fillRoundedRectangle (row, 3.0f);
        }
        const double cents = (double)n.getProperty ("cents_moved", 0.0);
        const auto reason = n.getProperty ("reason", {}).toString();
        // Order matters: a held or guided note gets its colour from the reason, whatever its
        // distance. Only the others are graded by size, with 15 and 60 cents as the limits.
        const auto colour = reason.startsWith ("held") ? Palette::textFaint
                            : reason == "guide"        ? Palette::violet
                            : std::abs (cents) < 15.0  ? Palette::textFaint
                            : std::abs (cents) < 60.0  ? Palette::accent
                                                       : Palette::orange;
        // The columns are cut from the left one after another, each limited to what remains, so a
        // narrow panel gives later columns zero width instead of a negative one.
        auto rest = row;
        g.setFont (VexaFonts::sans (11.0f));
        g.setColour (Palette::textDim);
        g.drawText ("b" + juce::String ((double)n.getProperty ("beat0", 0.0), 1),
                    rest.removeFromLeft (juce::jmin (rest.getWidth(), 44.0f)), juce::Justification::centredLeft, false);
        g.setColour (Palette::text);
        g.drawText (n.getProperty ("sung", {}).toString() + "  ->  " + n.getProperty ("target_name", {}).toString(),
                    rest.removeFromLeft (juce::jmin (rest.getWidth(), 150.0f)), juce::Justification::centredLeft, true);
        const auto bar = rest.removeFromLeft (juce::jmin (rest.getWidth(), 110.0f));
        g.setColour (Palette::raised);
        g.fillRect (juce::Rectangle<float> (1.0f, 7.0f).withCentre (bar.getCentre()));
        // Half the column stands for 150 cents, and larger moves are cut there. With a 110 wide
        // column, +75 cents gives 55 * 0.5 = 27.5 pixels to the right of the centre.
        const float length = bar.getWidth() / 2.0f * (float)juce::jlimit (-1.0, 1.0, cents / 150.0);
        g.setColour (colour);
        // A negative length has to be turned into a left edge and a positive width, since the
        // rectangle grows to the right.
        g.fillRoundedRectangle (length >= 0.0f ? bar.getCentreX() : bar.getCentreX() + length, bar.getCentreY() - 3.5f,
                                std::abs (length), 7.0f, 2.0f);
        g.drawText ((cents > 0.0 ? "+" : "") + juce::String (juce::roundToInt (cents)) + "c",
                    rest.removeFromLeft (juce::jmin (rest.getWidth(), 46.0f)), juce::Justification::centredRight,
                    false);
        g.setColour (Palette::textFaint);
        g.drawText (reason, rest.withTrimmedLeft (6.0f), juce::Justification::centredLeft, true);
    }

    if (visible < count)
    {
        // With 20 notes, 10 visible and a scroll of 4, this is 6, and the footer starts with "4
        // ABOVE / 6 BELOW".
        const int below = count - reportScroll - visible;
        if (reportScroll > 0)
            footer << reportScroll << " ABOVE / ";
        footer << below << " BELOW (WHEEL SCROLLS, BIGGEST FIRST)  -  CLICK A ROW TO HEAR IT";
        g.setColour (Palette::textFaint);
        g.setFont (trackedFont (8.0f));
        g.drawText (footer, juce::Rectangle<float> (24.0f, top + 15.0f * (float)visible, rowWidth, 12.0f),
                    juce::Justification::centredLeft, true);
    }
}

// Tests the controls one after another and returns at the first hit, so a click does one thing
// only. The ranges include their last pixel: a chip 88 wide from 14 is hit up to 101.
void TunePanel::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y, w = (float)getWidth();
    if (x >= w - 30.0f && x <= w - 10.0f && y >= 8.0f && y <= 27.0f)
    {
        if (onClose)
            onClose();
        return;
    }
    if (y >= 36.0f && y <= 59.0f)
        for (int i = 0; i < 4; ++i)
            if (x >= 14.0f + 96.0f * (float)i && x <= 101.0f + 96.0f * (float)i)
            {
                // Choosing a style also resets the strength to that style's preset, discarding a
                // value set on the slider.
                style = i;
                strength = TuneLab::styles[i].strength;
                repaint();
                return;
            }
    // The hit area covers the caption as well as the 5 pixel bar, which would be hard to catch
    // alone.
    if (x >= 14.0f && x <= 183.0f && y >= 66.0f && y <= 91.0f)
    {
        strength = juce::jlimit (0.0f, 1.0f, (x - 14.0f) / 170.0f);
        repaint();
        return;
    }
    if (x >= 196.0f && x <= 311.0f && y >= 70.0f && y <= 91.0f)
    {
        wetEars = ! wetEars;
        repaint();
        return;
    }
    if (x >= 320.0f && x <= 469.0f && y >= 70.0f && y <= 91.0f)
    {
        // Steps through the candidates and then back to none: with two of them the order is -1, 0,
        // 1, -1. An empty list stays at -1.
        guideRow = guideRow + 1 >= guideCandidates.size() ? -1 : guideRow + 1;
        repaint();
        return;
    }
    if (x >= w - 210.0f && x <= w - 90.0f && y >= 36.0f && y <= 65.0f)
    {
        // A click during a run or without a clip is used up without effect. `tuning` isn't set
        // here; the owner does that.
        if (hasAudioClip && ! tuning && onTune)
            onTune (TuneLab::styles[style].id, strength, wetEars,
                    juce::isPositiveAndBelow (guideRow, guideCandidates.size()) ? guideCandidates[guideRow]
                                                                                : juce::String(),
                    regionText.isNotEmpty());
        return;
    }
    if (x >= w - 210.0f && x <= w - 90.0f && y >= 70.0f && y <= 91.0f)
    {
        liveOn = ! liveOn;
        // The live insert gets a fixed amount of 1.0 and takes only its time from the chosen
        // style; the strength slider has no part in it.
        if (onLive)
            onLive (liveOn, 1.0f, TuneLab::styles[style].liveMs);
        repaint();
        return;
    }
    for (auto& hit : rowHits)
        if (hit.area.contains (e.position))
        {
            if (onAudition)
                onAudition (hit.beat0);
            return;
        }
}

// Looks at where the button went down, not at where the mouse is now. A drag begun on the slider
// thus goes on outside it, with the value held between 0 and 1, and a drag begun elsewhere never
// moves it.
void TunePanel::mouseDrag (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    const auto down = e.getMouseDownPosition().toFloat();
    if (down.x >= 14.0f && down.x <= 183.0f && down.y >= 66.0f && down.y <= 91.0f)
    {
        strength = juce::jlimit (0.0f, 1.0f, (x - 14.0f) / 170.0f);
        repaint();
    }
}

void TunePanel::mouseMove (const juce::MouseEvent& e)
{
    mouse = e.position;
    // Only the report box is repainted, and only when there are rows whose highlight could change.
    if ((report.getDynamicObject() != nullptr) && ! rowHits.empty())
        repaint (14, 98, getWidth() - 28, getHeight() - 108);
}

void TunePanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.position;
    // Without a report, outside the box, or on a purely sideways wheel move the event is ignored.
    if (! (report.getDynamicObject() != nullptr) || wheel.deltaY == 0.0f || p.x < 14.0f ||
        p.x > (float)getWidth() - 15.0f || p.y < 98.0f || p.y > (float)getHeight() - 11.0f)
        return;
    // Moves three rows per event in either direction. Only the lower limit is applied here;
    // paintReport applies the upper one.
    reportScroll = juce::jmax (0, reportScroll + (wheel.deltaY < 0.0f ? 3 : -3));
    repaint (14, 98, getWidth() - 28, getHeight() - 108);
}

} // namespace vexadaw
