/*
 * Converts between beats and pixels, lays out the section, tempo and metre chips, finds the chip
 * under a point and paints the ruler in layers, later ones over earlier ones. Positions given in
 * bars go through barStartBeat and then beatToX, so zoom, scroll and metre changes reach drawing
 * and hit tests alike. The chip layout is not cached: paint computes it once and shares it, while
 * each chip query computes it anew from the current state.
 */
#include "arrange/Ruler.h"

#include "look/Painters.h"
#include "look/Palette.h"
#include "look/SectionColour.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexadaw
{

namespace
{
// Rounds halves away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
double nearest (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

// Used both to measure chips in chipRow and to draw them in paint; with different fonts the labels
// would no longer fit their chips.
const juce::Font& chipFont()
{
    static const juce::Font font (8.0f, juce::Font::bold);
    return font;
}

const juce::Font& sectionFont()
{
    static const juce::Font font = trackedFont (7.5f);
    return font;
}
} // namespace

Ruler::Ruler() = default;
Ruler::~Ruler()
{
    // An open editor must not commit into a ruler that is going away.
    for (auto* editor : { renameEditor.get(), tempoEditor.get() })
        if (editor != nullptr)
        {
            editor->onReturnKey = nullptr;
            editor->onEscapeKey = nullptr;
            editor->onFocusLost = nullptr;
        }
}

// A positive pixelsPerBeat is used as it is; otherwise the whole song is fitted into the width
// right of the inset, so 800 pixels for 100 beats give 8. The floor of 0.01 keeps the result
// positive even before the component has a size, since xToBeat and paint divide by it.
double Ruler::effectivePixelsPerBeat() const
{
    if (pixelsPerBeat > 0.0)
        return pixelsPerBeat;
    return juce::jmax ((getWidth() - leftInset) / juce::jmax (totalBeats, 1.0), 0.01);
}

// Not clamped: beats outside the view give positions left of the inset or past the right edge, and
// callers clip them. At 20 pixels a beat, a view start of 8 and an inset of 60, beat 10 lies at
// 100.
float Ruler::beatToX (double beat) const
{
    return (float)((beat - viewStart) * effectivePixelsPerBeat() + leftInset);
}

// The inverse of beatToX only to the nearest whole beat: with the same numbers x = 109 is beat
// 10.45 and returns 10. The clamp comes after the rounding, so a song ending at 10.5 can return
// 10.5 itself.
double Ruler::xToBeat (int x) const
{
    return juce::jlimit (0.0, juce::jmax (0.0, totalBeats),
                         nearest ((x - leftInset) / effectivePixelsPerBeat() + viewStart));
}

// Bars count from 0 and may be fractional. Without a callback every bar has four beats, so bar 2
// starts at beat 8; barAt has to stay the inverse of this.
double Ruler::barStartBeat (double bar) const
{
    return barToBeat ? barToBeat (bar) : bar * 4.0;
}

double Ruler::barAt (double beat) const
{
    return barAtBeat ? barAtBeat (beat) : beat * 0.25;
}

// Each step is four times the one before, so zooming out only drops bar lines and never moves the
// remaining ones to other bars. At 20 pixels a bar every fourth bar is drawn.
int Ruler::barStep (double pixelsPerBar)
{
    return pixelsPerBar >= 26.0 ? 1 : pixelsPerBar >= 7.0 ? 4 : pixelsPerBar >= 2.0 ? 16 : 64;
}

juce::String Ruler::tempoLabel (double tempo)
{
    return "~" + juce::String (tempo);
}

// The three chip lists run parallel to sections, tempoPoints and meterPoints, while the shown
// lists hold the indices that found room. A chip left out still has a rectangle in its list, so
// readers must consult the shown list first, as shownOrEmpty does.
Ruler::ChipRow Ruler::chipRow() const
{
    // Each bar's chips (its section, then its tempo, then its metre) start at
    // its bar line and end before the next bar with a chip begins: a chip
    // without room there is narrowed (a section name, elided) or left out.
    ChipRow row;
    row.sections.resize (sections.size());
    row.tempos.resize (tempoPoints.size());
    row.meters.resize (meterPoints.size());
    std::vector<double> bars;
    for (const auto& s : sections)
        bars.push_back (s.bar);
    for (const auto& t : tempoPoints)
        bars.push_back (t.bar);
    for (const auto& m : meterPoints)
        bars.push_back (m.bar);
    // std::unique removes only neighbours, so the bars must be sorted first. The tolerance merges
    // bars that differ by rounding alone, which would otherwise leave each other no room.
    std::sort (bars.begin(), bars.end());
    const auto sameBar = [] (double a, double b) { return std::abs (a - b) < 1e-6; };
    bars.erase (std::unique (bars.begin(), bars.end(), sameBar), bars.end());

    for (size_t b = 0; b < bars.size(); ++b)
    {
        const double bar = bars[b];
        const float x = beatToX (barStartBeat (bar));
        // Two pixels stay free before the next bar with a chip. The last such bar has no limit, so
        // its chips may run past the right edge.
        const float limit =
            b + 1 < bars.size() ? beatToX (barStartBeat (bars[b + 1])) - 2.0f : std::numeric_limits<float>::max();
        float cursor = x + 2.0f;
        for (size_t i = 0; i < sections.size(); ++i)
            if (sameBar (sections[i].bar, bar))
            {
                const float natural = juce::jmin (textWidth (sectionFont(), sections[i].name) + 14.0f, 90.0f);
                // With the bar line at 100 and the next chip bar at 150 the limit is 148, so a 74
                // pixel chip shrinks to 46.5. The cursor then stands at 152, past the limit, and
                // this bar's tempo and metre chips are left out. A very close next bar can make
                // the width negative, which the 18 pixel minimum also rejects.
                const juce::Rectangle<float> chip (x + 1.5f, (float)getHeight() - 13.5f,
                                                   juce::jmin (natural, limit - (x + 1.5f)), 12.0f);
                row.sections[i] = chip;
                if (chip.getWidth() >= 18.0f)
                {
                    row.sectionShown.push_back (i);
                    cursor = chip.getRight() + 4.0f;
                }
            }
        for (size_t i = 0; i < tempoPoints.size(); ++i)
            if (sameBar (tempoPoints[i].bar, bar))
            {
                row.tempos[i] = { cursor, 11.0f, textWidth (chipFont(), tempoLabel (tempoPoints[i].bpm)) + 10.0f,
                                  11.0f };
                // Tempo chips are shown whole or not at all. One that does not fit leaves the
                // cursor alone, so a narrower metre chip may still take the place.
                if (row.tempos[i].getRight() <= limit)
                {
                    row.tempoShown.push_back (i);
                    cursor = row.tempos[i].getRight() + 3.0f;
                }
            }
        for (size_t i = 0; i < meterPoints.size(); ++i)
            if (sameBar (meterPoints[i].bar, bar))
            {
                const auto label = juce::String (meterPoints[i].num) + "/" + juce::String (meterPoints[i].den);
                // The padding is wider than a tempo chip's because paint lets drawChip place this
                // label with its own text insets.
                row.meters[i] = { cursor, 11.0f, textWidth (chipFont(), label) + 14.0f, 11.0f };
                if (row.meters[i].getRight() <= limit)
                {
                    row.meterShown.push_back (i);
                    cursor = row.meters[i].getRight() + 3.0f;
                }
            }
    }
    return row;
}

namespace
{
juce::Rectangle<float> shownOrEmpty (const std::vector<juce::Rectangle<float>>& chips, const std::vector<size_t>& shown,
                                     int index)
{
    // The negative test has to come before the cast, which would turn -1 into a huge index. An
    // empty rectangle contains no point, so the hit tests for tempo and metre chips pass over
    // hidden ones.
    if (index < 0 || (size_t)index >= chips.size() ||
        std::find (shown.begin(), shown.end(), (size_t)index) == shown.end())
        return {};
    return chips[(size_t)index];
}
} // namespace

juce::Rectangle<float> Ruler::sectionChip (int index) const
{
    const auto row = chipRow();
    return shownOrEmpty (row.sections, row.sectionShown, index);
}

juce::Rectangle<float> Ruler::tempoChip (int index) const
{
    const auto row = chipRow();
    return shownOrEmpty (row.tempos, row.tempoShown, index);
}

juce::Rectangle<float> Ruler::meterChip (int index) const
{
    const auto row = chipRow();
    return shownOrEmpty (row.meters, row.meterShown, index);
}

// Searches backwards because paint draws later sections on top. The zone begins at the bar line
// rather than at the chip, which starts 1.5 pixels further right, and ends 2 pixels after the
// chip.
int Ruler::sectionAt (juce::Point<int> p) const
{
    for (int i = (int)sections.size() - 1; i >= 0; --i)
    {
        const float x = beatToX (barStartBeat (sections[(size_t)i].bar));
        if (x <= (float)p.x && (float)p.x < sectionChip (i).getRight() + 2.0f && getHeight() - 13 <= p.y &&
            p.y < getHeight())
            return i;
    }
    return -1;
}

// Compares with the rectangles paint uses, so a chip can be hit exactly where it is drawn.
int Ruler::tempoChipAt (juce::Point<int> p) const
{
    for (int i = (int)tempoPoints.size() - 1; i >= 0; --i)
        if (tempoChip (i).contains (p.toFloat()))
            return i;
    return -1;
}

int Ruler::meterChipAt (juce::Point<int> p) const
{
    for (int i = (int)meterPoints.size() - 1; i >= 0; --i)
        if (meterChip (i).contains (p.toFloat()))
            return i;
    return -1;
}

//==============================================================================
void Ruler::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto W = (float)w, Hf = (float)h;
    const double ppb = effectivePixelsPerBeat();
    // The beat at the right edge, worked out here because xToBeat would round it and stop at the
    // song's end, while bar lines go on to the edge.
    const double lastBeat = (w - leftInset) / ppb + viewStart;
    const auto inset = (float)leftInset;

    // 1. Background.
    g.setGradientFill (
        juce::ColourGradient::vertical (Palette::panelHi.brighter (0.05f), 0.0f, Palette::panelHi.darker (0.06f), Hf));
    g.fillRoundedRectangle (1.0f, 0.0f, juce::jmax (0.0f, W - 2.0f), Hf, 8.0f);
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.drawHorizontalLine (h - 1, 0.0f, W);

    // 2. Bars, their numbers and beat ticks.
    const double pixelsPerBar = ppb * 4.0;
    // Counts four beats to a bar whatever the metre, so the step stays the same across the ruler
    // when the metre changes.
    const int step = barStep (pixelsPerBar);
    const juce::Font barFont (8.5f, juce::Font::bold);
    g.setFont (barFont);
    auto bar = (juce::int64)juce::jmax (std::floor (barAt (viewStart)), 0.0);
    // Aligns the first bar to the step so that the same bars keep their lines while scrolling: a
    // view starting in bar 6 with step 4 begins at bar 4. The loop needs barStartBeat to grow with
    // the bar, or it would not reach lastBeat.
    bar -= bar % step;
    for (; barStartBeat ((double)bar) <= lastBeat; bar += step)
    {
        const double start = barStartBeat ((double)bar);
        const float x = beatToX (start);
        if (x < inset)
            continue;
        // Every fourth drawn line is taller and brighter: with step 1 the bars numbered 1, 5 and
        // 9, with step 4 those numbered 1, 17 and 33.
        const bool major = bar % (4 * step) == 0;
        g.setColour (major ? Palette::edgeHi.brighter (0.35f) : Palette::edgeHi.withAlpha (0.65f));
        g.drawVerticalLine ((int)x, (float)(h - (major ? 14 : 8)), Hf);
        if (step == 1 && pixelsPerBar >= 48.0)
        {
            // The unit is the length of one tick in beats, kept at 0.05 or more so the division
            // below stays finite. A bar of 3 beats with a unit of 0.5 gives n = 6 and five ticks,
            // as the bar line already marks the first.
            const double u = beatUnitAt ? juce::jmax (beatUnitAt ((double)bar), 0.05) : 1.0;
            const auto n = (int)nearest ((barStartBeat ((double)bar + 1.0) - start) / u);
            g.setColour (Palette::edgeHi.withAlpha (0.28f));
            for (int i = 1; i < n; ++i)
                g.drawVerticalLine ((int)beatToX (start + i * u), Hf - 4.0f, Hf);
        }
        g.setColour (major ? Palette::textFaint.brighter (0.25f) : Palette::textFaint);
        g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x + 3.0f, 1.0f, 34.0f, 11.0f),
                    juce::Justification::centredLeft, true);
    }

    // 3. Loop region.
    if (loopEnd > loopStart && loopStart >= 0.0 && beatToX (loopEnd) > inset)
    {
        // A loop that starts left of the view is cut at the inset, and its start marker stands
        // there too. The conditions above ensure x2 lies right of x1, so the widths are positive.
        const float x1 = juce::jmax (beatToX (loopStart), inset), x2 = beatToX (loopEnd);
        auto fill = juce::ColourGradient::horizontal (Palette::accent.withMultipliedAlpha (0.22f), x1,
                                                      Palette::violet.withMultipliedAlpha (0.22f), x2);
        g.setGradientFill (fill);
        g.fillRect (x1, 0.0f, x2 - x1, Hf);
        g.setGradientFill (juce::ColourGradient::horizontal (Palette::accent.withMultipliedAlpha (0.95f), x1,
                                                             Palette::violet.withMultipliedAlpha (0.95f), x2));
        g.fillRect (x1, 0.0f, x2 - x1, 2.5f);
        g.setColour (Palette::accent.withAlpha (0.8f));
        g.fillRect (x1, 0.0f, 1.5f, Hf);
        g.setColour (Palette::violet.withAlpha (0.8f));
        g.fillRect (x2 - 1.5f, 0.0f, 1.5f, Hf);
    }

    // 4. Energy curve.
    if (! energy.empty())
    {
        juce::Path curve;
        bool started = false;
        float firstX = 0.0f, lastX = 0.0f;
        for (size_t i = 0; i < energy.size(); ++i)
        {
            // Entry i belongs to bar i. Each visible bar adds two points at the same height, so
            // the curve is a staircase with its risers on the bar lines.
            const float xa = beatToX (barStartBeat ((double)i)), xb = beatToX (barStartBeat ((double)i + 1.0));
            if (xb < inset || xa > W)
                continue;
            const float y = (Hf - 14.0f) - (Hf - 18.0f) * juce::jlimit (0.0f, 1.0f, energy[i]);
            const float x0 = juce::jmax (xa, inset), x1 = juce::jmin (xb, W);
            if (! started)
            {
                curve.startNewSubPath (x0, y);
                firstX = x0;
                started = true;
            }
            else
                curve.lineTo (x0, y);
            curve.lineTo (x1, y);
            lastX = x1;
        }
        if (started)
        {
            // The fill needs a closed shape down to the base line. The outline strokes the open
            // curve instead, so no line appears along the base or the sides.
            auto area = curve;
            area.lineTo (lastX, Hf - 14.0f);
            area.lineTo (firstX, Hf - 14.0f);
            area.closeSubPath();
            g.setGradientFill (juce::ColourGradient::vertical (Palette::violet.withAlpha (0.16f), 4.0f,
                                                               Palette::violet.withAlpha (0.02f), Hf - 14.0f));
            g.fillPath (area);
            g.setColour (Palette::violet.withAlpha (energyDrag ? 0.9f : 0.55f));
            g.strokePath (curve, juce::PathStrokeType (1.4f));
        }
        if (energyDrag && energySection >= 0 && energySection < (int)sections.size())
        {
            const auto& s = sections[(size_t)energySection];
            const float x = beatToX (barStartBeat (s.bar));
            // The highlighted span ends at the next entry of the list, so sections must be in bar
            // order; the last one runs to the song's end.
            const float end = energySection + 1 < (int)sections.size()
                                  ? beatToX (barStartBeat (sections[(size_t)energySection + 1].bar))
                                  : beatToX (totalBeats);
            g.setColour (Palette::violet.withAlpha (0.12f));
            g.fillRect (juce::jmax (x, inset), 0.0f, end - juce::jmax (x, inset), Hf);
            // A negative amount brings its own minus sign, so only the other case adds a plus.
            const auto label = energyAmount >= 0.0f ? s.name + " +" + juce::String (energyAmount, 1)
                                                    : s.name + " " + juce::String (energyAmount, 1);
            const auto font = trackedFont (8.0f);
            drawChip (g, { juce::jmax (x, inset) + 3.0f, 2.0f, textWidth (font, label) + 14.0f, 13.0f },
                      Palette::violet, label, font, 0.28f, 0.0f, false);
        }
    }

    // Section, tempo and metre chip spans, which chord labels keep clear of.
    std::vector<std::pair<float, float>> chipSpans;
    // One layout serves the spans, sections, tempos and metres below; calling sectionChip and the
    // like for each index would repeat it every time.
    const auto row = chipRow();
    for (auto i : row.sectionShown)
    {
        const float x = beatToX (barStartBeat (sections[i].bar));
        chipSpans.emplace_back (x - 2.0f, row.sections[i].getRight() + 4.0f);
    }
    for (auto i : row.tempoShown)
        chipSpans.emplace_back (row.tempos[i].getX() - 2.0f, row.tempos[i].getRight() + 4.0f);
    for (auto i : row.meterShown)
        chipSpans.emplace_back (row.meters[i].getX() - 2.0f, row.meters[i].getRight() + 4.0f);

    // 5. Chord symbols.
    if (! chords.empty() && pixelsPerBar >= 12.0)
    {
        g.setFont (chipFont());
        float previousEnd = -1.0e9f;
        for (size_t i = 0; i < chords.size(); ++i)
        {
            const float x = beatToX (chords[i].beat);
            const float runEnd = i + 1 < chords.size() ? beatToX (chords[i + 1].beat) : beatToX (totalBeats);
            // A chord that began left of the view keeps its label, pinned just inside the inset,
            // as long as enough of its span remains visible.
            const float start = juce::jmax (x + 2.0f, inset + 2.0f);
            const float width = textWidth (chipFont(), chords[i].text) + 6.0f;
            // Labels are dropped whole, never shortened. With chords at 100 and 140 the text
            // starts at 102: a width of 30 ends at 132 and fits, one of 40 ends at 142, past the
            // 139 allowed. A dropped label loses its line too.
            if (start < previousEnd + 4.0f || start + width > runEnd - 1.0f || start > W)
                continue;
            bool overlaps = false;
            for (const auto& [a, b] : chipSpans)
                overlaps = overlaps || (start < b && start + width > a);
            if (overlaps)
                continue;
            g.setColour (Palette::violet.withAlpha (0.28f));
            g.drawVerticalLine ((int)juce::jmax (x, inset), 12.0f, Hf - 2.0f);
            g.setColour (Palette::text.withAlpha (0.62f));
            g.drawText (chords[i].text, juce::Rectangle<float> (start, 12.0f, width, 10.0f),
                        juce::Justification::centredLeft, false);
            // Only drawn labels count, so a skipped chord does not push out the next one.
            previousEnd = start + width;
        }
    }

    // 6. Sections.
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& s = sections[i];
        const auto colour = sectionColour (s.name);
        const float x = beatToX (barStartBeat (s.bar));
        // The last section's band runs to the right edge of the component, not to the end of the
        // song.
        const float next = i + 1 < sections.size() ? beatToX (barStartBeat (sections[i + 1].bar)) : W;
        const float x0 = juce::jmax (x, inset), x1 = juce::jmin (next, W);
        if (x1 > x0)
        {
            g.setGradientFill (
                juce::ColourGradient::horizontal (colour.withAlpha (0.34f), x0, colour.withAlpha (0.1f), x1));
            g.fillRect (x0, 0.0f, x1 - x0, 2.5f);
        }
        // The band above stays visible for a section that began off view, but the bar line and
        // chip are drawn only when the section's start is on screen.
        if (inset - 2.0f <= x && x <= W)
        {
            g.setColour (colour.withAlpha (0.65f));
            g.drawVerticalLine ((int)x, 0.0f, Hf);
            if (const auto chip = shownOrEmpty (row.sections, row.sectionShown, (int)i); ! chip.isEmpty())
                drawChip (g, chip, colour, s.name, sectionFont(), 0.16f, 0.0f, false);
        }
    }

    // 7. Tempo points and 8. time signatures.
    for (int i = 0; i < (int)tempoPoints.size(); ++i)
    {
        const float x = beatToX (barStartBeat (tempoPoints[(size_t)i].bar));
        if (! (inset - 2.0f <= x && x <= W))
            continue;
        // The line is drawn even when the chip found no room, so a tempo change stays visible when
        // zoomed out.
        g.setColour (Palette::accent.withAlpha (0.55f));
        g.drawVerticalLine ((int)x, 10.0f, Hf - 14.0f);
        // The chip is only 10 pixels wider than its label, narrower than the
        // shared chip's text insets; the label is centred in it instead.
        const auto chip = shownOrEmpty (row.tempos, row.tempoShown, i);
        if (chip.isEmpty())
            continue;
        drawChip (g, chip, Palette::accent, {}, chipFont(), 0.18f, 0.0f, false);
        g.setColour (Palette::accent.brighter (0.5f));
        g.setFont (chipFont());
        g.drawText (tempoLabel (tempoPoints[(size_t)i].bpm), chip, juce::Justification::centred, false);
    }
    for (int i = 0; i < (int)meterPoints.size(); ++i)
    {
        const auto& m = meterPoints[(size_t)i];
        const float x = beatToX (barStartBeat (m.bar));
        if (! (inset - 2.0f <= x && x <= W))
            continue;
        g.setColour (Palette::violet.withAlpha (0.5f));
        g.drawVerticalLine ((int)x, 10.0f, Hf - 14.0f);
        if (const auto chip = shownOrEmpty (row.meters, row.meterShown, i); ! chip.isEmpty())
            drawChip (g, chip, Palette::violet, juce::String (m.num) + "/" + juce::String (m.den), chipFont(), 0.18f,
                      0.0f, false);
    }

    // 9. Playhead.
    if (playheadBeat >= 0.0)
    {
        // On whole pixels: a step within one changes nothing on screen.
        const float x = (float)(int)beatToX (playheadBeat) + 0.5f;
        // A negative playhead draws nothing, and one scrolled under the inset or past the right
        // edge is left out instead of being held at the border.
        if (inset <= x && x <= W)
        {
            g.setColour (juce::Colours::white.withAlpha (0.92f));
            g.drawVerticalLine ((int)x, 0.0f, Hf);
            juce::Path triangle;
            // The half pixel added to x centres the 9 pixel wide marker on the one pixel line
            // below it.
            triangle.addTriangle (x - 4.5f, 0.0f, x + 4.5f, 0.0f, x, 6.5f);
            g.fillPath (triangle);
        }
    }
}

} // namespace vexadaw
