// Notes, rests, stems, flags, beams, removal marks and lyrics of one staff.

#include "editors/score/ScorePage.h"

#include "look/Fonts.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// Draws one staff of a system bar by bar: paintStaff places meters, rests, removal marks and
// lyrics itself and hands notes to paintElement and beams to paintBeam. Both of those ask beamY
// for the beam's line, which is why stems end exactly on it. Horizontal places come from the
// page's bar columns, and an element without a column is not drawn. Most lengths are multiples of
// sp, the distance between staff lines. stepY counts in half spaces from step 0 on the bottom line
// to step 8 on the top one, so with sp 10 step 4 lies 20 below the top.
float stepY (float top, int step, float sp)
{
    return top + (float)(8 - step) * 0.5f * sp;
}
} // namespace

// The head is taken as 1.25 spaces wide. Up stems stand at its right edge and down stems at its
// left, 0.6 inwards so that the 1.1 wide line overlaps the head.
float ScorePage::stemX (const score::ScoreElement& element, float columnX) const
{
    const float h = 1.25f * sp;
    return element.stemUp ? columnX + h - 0.6f : columnX + 0.6f;
}

// Relies on heads being sorted from low to high: an up stem grows 3.5 spaces from the highest
// head, a down stem from the lowest. With top 100, sp 10 and an up stem on step 4 the end is 120 -
// 35 = 85. Without heads it returns the middle line.
float ScorePage::naturalStemEnd (const score::ScoreElement& element, float top) const
{
    if (element.heads.empty())
        return top + 2.0f * sp;
    if (element.stemUp)
        return stepY (top, element.heads.back().step, sp) - 3.5f * sp;
    return stepY (top, element.heads.front().step, sp) + 3.5f * sp;
}

// Returns the y of the beam's outer edge at x. The line is worked out anew from the member stems
// on each call, so equal arguments give stems and beams the same result. If no member has a
// column, it returns the staff's top.
float ScorePage::beamY (const score::ScoreMeasure& measure, const score::ScoreBeam& beam, const BarLayout& bar,
                        float top, float x) const
{
    // The mask keeps the index within the two voices.
    const auto& elements = measure.voices[beam.voice & 1];
    struct Stem
    {
        float x, end;
        bool up;
    };
    std::vector<Stem> stems;
    for (int index : beam.elements)
    {
        if (index < 0 || index >= (int)elements.size())
            continue;
        const auto& element = elements[(size_t)index];
        const int column = columnOf (bar, element.start);
        if (column < 0)
            continue;
        stems.push_back (
            { stemX (element, bar.columnX[(size_t)column]), naturalStemEnd (element, top), element.stemUp });
    }
    if (stems.empty())
        return top;
    const float x1 = stems.front().x, x2 = stems.back().x;
    const float y1 = stems.front().end;
    // The beam rises or falls by one space at most over its whole length: with sp 10, natural ends
    // at 80 and 60 give a line from 80 to 70.
    const float y2 = y1 + std::clamp (stems.back().end - y1, -sp, sp);
    auto lineAt = [&] (float at)
    {
        // Stems at the same x would divide by zero, so the line is flat then. Places beyond the
        // outer stems take the height of the nearer end.
        if (x2 <= x1)
            return y1;
        return y1 + (y2 - y1) * std::clamp ((at - x1) / (x2 - x1), 0.0f, 1.0f);
    };
    // Move the whole line so that no stem is shorter than its natural length.
    const bool up = stems.front().up;
    float shift = 0.0f;
    for (const auto& stem : stems)
    {
        const float y = lineAt (stem.x) + shift;
        if (up && y > stem.end)
            shift += stem.end - y;
        else if (! up && y < stem.end)
            shift += stem.end - y;
    }
    return lineAt (x) + shift;
}

// The caller must pass an index that is valid both for layoutModel.staves and for the system's
// staffTop, as it is used unchecked.
void ScorePage::paintStaff (juce::Graphics& g, const ScoreSystem& system, int staffIndex)
{
    const auto& staff = layoutModel.staves[(size_t)staffIndex];
    const auto& t = theme();
    const float T = system.staffTop[(size_t)staffIndex];
    const bool font = hasMusicFont();

    for (int b = system.firstBar; b < system.firstBar + system.barCount; ++b)
    {
        // A staff may have fewer measures than the system has bars; drawing then stops at the
        // first bar that lacks a measure or a page position.
        if (b >= (int)staff.measures.size() || b >= (int)page.bars.size())
            break;
        const auto& measure = staff.measures[(size_t)b];
        const auto& bar = page.bars[(size_t)b];
        const float x0 = bar.x;

        if (measure.showMeter && font)
        {
            g.setColour (t.ink);
            auto digits = [&] (int number, float baseline)
            {
                float x = x0 + sp;
                for (auto c : juce::String (number))
                {
                    // The digit glyphs follow one another from 0xE080, so '4' gives 0xE084.
                    // Advancing by each glyph's width keeps numbers such as 12 together.
                    const auto glyph = (juce::juce_wchar) (0xE080 + (c - '0'));
                    drawGlyph (g, glyph, x, baseline, sp);
                    x += musicFont (sp).getStringWidthFloat (juce::String::charToString (glyph)) + 0.1f * sp;
                }
            };
            digits (measure.num, T + 2.0f * sp);
            digits (measure.den, T + 4.0f * sp);
        }

        for (int voice = 0; voice < 2; ++voice)
            for (const auto& element : measure.voices[voice])
            {
                const int column = columnOf (bar, element.start);
                if (column < 0)
                    continue;
                const float x = bar.columnX[(size_t)column];
                if (! element.rest)
                {
                    paintElement (g, measure, element, bar, x, T);
                    continue;
                }
                // A rest that fills the bar is drawn as a whole rest whatever its type, and
                // centred in the bar instead of on its column: x 100, width 80 and sp 10 put it at
                // 133.
                const bool whole = element.wholeBar || element.type == 1;
                const float rx = element.wholeBar ? x0 + bar.width / 2.0f - 0.7f * sp : x;
                g.setColour (t.ink.withAlpha (0.55f));
                if (font)
                {
                    // The starting glyph serves type 4 and whatever other type has no case below.
                    juce::juce_wchar glyph = 0xE4E5;
                    switch (element.type)
                    {
                        case 2:
                            glyph = 0xE4E4;
                            break;
                        case 8:
                            glyph = 0xE4E6;
                            break;
                        case 16:
                            glyph = 0xE4E7;
                            break;
                        case 32:
                            glyph = 0xE4E8;
                            break;
                        default:
                            break;
                    }
                    // The whole rest is placed at the second line from the top, the others at the
                    // middle line.
                    if (whole)
                        drawGlyph (g, 0xE4E3, rx, T + sp, sp);
                    else
                        drawGlyph (g, glyph, rx, T + 2.0f * sp, sp);
                }
                else
                {
                    // Without the music font a rest is a plain block. Whole and half rests sit one
                    // space higher than shorter ones, and dots are still added.
                    const bool upper = whole || element.type == 2;
                    g.fillRect (rx, T + (upper ? sp : 2.0f * sp), 1.2f * sp, 0.5f * sp);
                }
                for (int k = 0; k < element.dots; ++k)
                {
                    // The dots lie in the space above the middle line, so no staff line runs
                    // through them.
                    const float cx = rx + 1.8f * sp + (float)k * 0.8f * sp;
                    g.fillEllipse (cx - 0.2f * sp, T + 1.5f * sp - 0.2f * sp, 0.4f * sp, 0.4f * sp);
                }
            }

        for (const auto& beam : measure.beams)
            paintBeam (g, measure, beam, bar, T);

        // Set after the beams, because paintBeam leaves its own colour in the graphics context.
        g.setColour (t.removed.withAlpha (0.75f));
        for (const auto& removal : staff.removals)
        {
            // removal.beat counts from the start of its bar, unlike lyric.beat below. A removal
            // without a column in this bar is left out.
            if (removal.bar != b || columnOf (bar, removal.beat) < 0)
                continue;
            const float x = xAtBeat (b, removal.beat);
            const float y = stepY (T, removal.step, sp);
            g.drawLine (x - 0.9f * sp, y - 0.9f * sp, x + 1.4f * sp, y + 0.9f * sp, 1.4f);
            g.drawLine (x - 0.9f * sp, y + 0.9f * sp, x + 1.4f * sp, y - 0.9f * sp, 1.4f);
            g.drawLine (x - 1.4f * sp, y, x + 1.8f * sp, y, 1.1f);
        }
    }

    if (staffIndex == layoutModel.lyricStaff && ! layoutModel.lyrics.empty())
    {
        // Without dynamics or hairpins the lyrics start 2.6 spaces under the bottom line, which is
        // 6.6 below the staff's top.
        const bool marks = ! staff.dynamics.empty() || ! staff.hairpins.empty();
        // Under the dynamics row when the staff has one.
        const float lyricTop =
            marks ? std::max (T + 8.5f * sp, dynamicsTop (staff, T) + 2.0f * sp) : T + 4.0f * sp + 2.6f * sp;
        g.setColour (t.inkSoft);
        // The size stops at 8.5 so that text stays legible when zoomed out: at sp 3.2 it would
        // otherwise be about 5.9.
        g.setFont (juce::Font (std::max (8.5f, 1.85f * sp)));
        for (const auto& lyric : layoutModel.lyrics)
        {
            // Lyrics are kept for the whole piece, so those in bars of other systems are skipped.
            // xAtBeat expects a beat within the bar, hence the bar's start is taken off.
            const int bar = barAt (lyric.beat);
            if (bar < system.firstBar || bar >= system.firstBar + system.barCount)
                continue;
            const float x = xAtBeat (bar, lyric.beat - barStart (bar));
            g.drawText (lyric.text, juce::Rectangle<float> (x - 1.5f * sp, lyricTop, 12.0f * sp, 2.4f * sp),
                        juce::Justification::centredLeft, true);
        }
    }
}

void ScorePage::paintElement (juce::Graphics& g, const score::ScoreMeasure& measure, const score::ScoreElement& element,
                              const BarLayout& bar, float x, float T)
{
    // The code below takes the first and last head without checking, so an element without heads
    // must end here.
    if (element.heads.empty())
        return;
    const auto& t = theme();
    const bool font = hasMusicFont();
    const float h = 1.25f * sp;
    const double absStart = measure.start + element.start;
    // The end is excluded: a note at beat 4 lasting 1 lights up from 4 until just before 5, so it
    // goes out as the next one starts.
    const bool sounding = playing && ! printing && absStart <= playhead && absStart + element.dur > playhead;

    // A shifted head stands on the other side of the stem, one head width to the right for up
    // stems and to the left for down stems, so that neighbouring steps do not cover each other.
    auto offsetOf = [&] (const score::ScoreHead& head) { return head.shifted ? (element.stemUp ? h : -h) : 0.0f; };

    g.setColour (t.ink.withAlpha (0.45f));
    for (const auto& head : element.heads)
    {
        const float off = offsetOf (head);
        auto ledger = [&] (int step)
        { g.fillRect (x + off - 0.45f * sp, stepY (T, step, sp) - 0.5f, h + 0.9f * sp, 1.0f); };
        // The staff covers steps 0 to 8, and ledger lines lie on the even steps beyond it, as far
        // as the head: step 13 gets lines at 10 and 12, step -3 one at -2.
        for (int step = 10; step <= head.step; step += 2)
            ledger (step);
        for (int step = -2; step >= head.step; step -= 2)
            ledger (step);
    }

    const float sx = stemX (element, x);
    float stemEnd = naturalStemEnd (element, T);
    const score::ScoreBeam* beam = nullptr;
    // A beam with fewer than two elements counts as none, matching paintBeam; the note then keeps
    // its natural stem and gets its own flag.
    if (element.beam >= 0 && element.beam < (int)measure.beams.size() &&
        measure.beams[(size_t)element.beam].elements.size() >= 2)
    {
        beam = &measure.beams[(size_t)element.beam];
        stemEnd = beamY (measure, *beam, bar, T, sx);
    }

    for (const auto& head : element.heads)
    {
        const float hx = x + offsetOf (head);
        const float y = stepY (T, head.step, sp);
        const NoteRef ref{ head.sourceTrack, head.sourceNote };
        const auto key = selectionKey (ref);
        // The selection is a mark of the screen; printed pages show the notes as written.
        const bool chosen = ! printing && selection.count (key) > 0;
        const bool hovered = hoverTip.isNotEmpty() && hoverTip == key;
        // Later tests win: ghost colour gives way to sounding, and sounding to selected.
        auto colour = t.ink;
        if (head.ghost)
            colour = t.take;
        if (sounding)
            colour = t.hot;
        if (chosen)
            colour = t.selected;
        // Velocity sets the opacity, from 0.55 at 0 to full at 1, so quiet notes remain visible; a
        // velocity of 0.5 gives 0.775.
        colour = colour.withAlpha (0.55f + 0.45f * std::clamp (head.velocity, 0.0f, 1.0f));
        g.setColour (colour);

        if (font)
        {
            // The type picks the glyph, but notehead values 1 and 2 override it for any duration.
            juce::juce_wchar glyph = element.type == 1 ? 0xE0A2 : (element.type == 2 ? 0xE0A3 : 0xE0A4);
            if (head.notehead == 1)
                glyph = 0xE0A9;
            else if (head.notehead == 2)
                glyph = 0xE0B3;
            drawGlyph (g, glyph, hx, y, sp);
        }
        else
        {
            juce::Path oval;
            oval.addEllipse (hx, y - 0.62f * sp, h, 1.24f * sp);
            // Tilts the oval about its own centre, half of the 1.25 head width. It is filled from
            // type 4 on and outlined for whole and half notes.
            oval.applyTransform (juce::AffineTransform::rotation (-0.35f, hx + 0.625f * sp, y));
            if (element.type >= 4)
                g.fillPath (oval);
            else
                g.strokePath (oval, juce::PathStrokeType (1.4f));
        }

        if (! printing && (chosen || hovered))
        {
            g.setColour (chosen ? t.selected.withAlpha (0.5f) : t.ink.withAlpha (0.25f));
            g.drawEllipse (hx - 0.35f * sp, y - sp, h + 0.7f * sp, 2.0f * sp, 1.2f);
        }
        // The value -9 means no accidental; 0 cannot, because it has a glyph of its own in the
        // table.
        if (head.accidental != -9 && font)
        {
            static const std::pair<int, juce::juce_wchar> glyphs[] = {
                { -2, 0xE264 }, { -1, 0xE260 }, { 0, 0xE261 }, { 1, 0xE262 }, { 2, 0xE263 }
            };
            for (const auto& [alter, glyph] : glyphs)
                if (alter == head.accidental)
                {
                    g.setColour (colour.withMultipliedAlpha (0.95f));
                    drawGlyph (g, glyph, x - 1.35f * sp, y, sp);
                }
        }
        g.setColour (colour.withMultipliedAlpha (0.9f));
        for (int i = 0; i < element.dots; ++i)
        {
            const float left = x + h + 0.45f * sp + (float)i * 0.8f * sp;
            // Even steps lie on a line, where a dot would be hard to see, so it moves up half a
            // space. Heads on odd steps are already in a space.
            const float cy = (head.step % 2 == 0) ? y - 0.5f * sp : y;
            g.fillEllipse (left, cy - 0.22f * sp, 0.44f * sp, 0.44f * sp);
        }
    }

    if (element.type >= 2)
    {
        // Starts at the head farthest from the free end, so the stem passes all the heads of a
        // chord. Type 1 has no stem.
        const float far =
            element.stemUp ? stepY (T, element.heads.front().step, sp) : stepY (T, element.heads.back().step, sp);
        g.setColour (t.ink.withAlpha (0.9f));
        g.fillRect (sx - 0.55f, std::min (far, stemEnd), 1.1f, std::abs (stemEnd - far));
    }

    if (beam == nullptr && font && (element.type == 8 || element.type == 16 || element.type == 32))
    {
        const int level = element.type == 8 ? 0 : (element.type == 16 ? 1 : 2);
        // The flag glyphs come in pairs, up before down: a type 16 note with its stem down gives
        // 0xE240 + 2 + 1 = 0xE243.
        const auto glyph = (juce::juce_wchar) (0xE240 + 2 * level + (element.stemUp ? 0 : 1));
        g.setColour (t.ink.withAlpha (0.9f));
        drawGlyph (g, glyph, sx - 0.55f, stemEnd, sp);
    }
    // Only notes without a beam get their own triplet figure; for a beamed group paintBeam draws a
    // single one.
    if (beam == nullptr && font && element.triplet)
    {
        g.setColour (t.ink.withAlpha (0.9f));
        drawGlyph (g, 0xE883, x + 0.25f * sp, element.stemUp ? stemEnd - 0.6f * sp : stemEnd + 1.8f * sp, 0.8f * sp);
    }

    if (element.artics != 0)
    {
        // Marks go on the side away from the stem: below the lowest head for up stems, above the
        // highest for down stems.
        const auto& head = element.stemUp ? element.heads.front() : element.heads.back();
        const float d = element.stemUp ? 1.15f : -1.15f;
        float y = stepY (T, head.step, sp) + d * sp;
        // From a head on a line, 1.15 spaces would end almost on the next line. The extra 0.3
        // makes it 1.45, near the middle of the space beyond.
        if (head.step % 2 == 0 && head.step >= 0 && head.step <= 8)
            y += (d > 0.0f ? 0.3f : -0.3f) * sp;
        const float cx = x + 0.625f * sp;
        g.setColour (t.ink.withAlpha (0.9f));
        // The bits are independent, so a note can carry both marks. The dot needs no music font,
        // the other mark does.
        if ((element.artics & 1) != 0)
            g.fillEllipse (cx - 0.21f * sp, y - 0.21f * sp, 0.42f * sp, 0.42f * sp);
        if ((element.artics & 2) != 0 && font)
            drawGlyph (g, element.stemUp ? 0xE4A1 : 0xE4A0, cx - 0.55f * sp,
                       element.stemUp ? y + 1.1f * sp : y - 0.5f * sp, 0.8f * sp);
    }
}

// Draws the main beam and the inner ones for shorter notes. One member with a bad index or without
// a column drops the whole beam, whereas beamY merely leaves such a member out.
void ScorePage::paintBeam (juce::Graphics& g, const score::ScoreMeasure& measure, const score::ScoreBeam& beam,
                           const BarLayout& bar, float T)
{
    if (beam.elements.size() < 2)
        return;
    const auto& elements = measure.voices[beam.voice & 1];
    std::vector<const score::ScoreElement*> members;
    std::vector<float> xs;
    for (int index : beam.elements)
    {
        if (index < 0 || index >= (int)elements.size())
            return;
        const auto& element = elements[(size_t)index];
        const int column = columnOf (bar, element.start);
        if (column < 0)
            return;
        // Both lists grow together, so the same index means the same note in each; the loops below
        // depend on that.
        members.push_back (&element);
        xs.push_back (stemX (element, bar.columnX[(size_t)column]));
    }
    const bool up = members.front()->stemUp;
    const float thick = 0.5f * sp;
    const float toward = up ? 1.0f : -1.0f; // from the line towards the heads
    auto segment = [&] (float xa, float xb, float offset)
    {
        // The beam's thickness and the inner beams extend from the line towards the heads, so the
        // line itself is the outer edge where the stems end.
        const float ya = beamY (measure, beam, bar, T, xa) + toward * offset;
        const float yb = beamY (measure, beam, bar, T, xb) + toward * offset;
        juce::Path p;
        // The extra 0.55 at each end is half a stem's width, which makes the beam flush with the
        // outer sides of the stems.
        p.startNewSubPath (xa - 0.55f, ya);
        p.lineTo (xb + 0.55f, yb);
        p.lineTo (xb + 0.55f, yb + toward * thick);
        p.lineTo (xa - 0.55f, ya + toward * thick);
        p.closeSubPath();
        g.fillPath (p);
    };
    g.setColour (theme().ink.withAlpha (0.92f));
    segment (xs.front(), xs.back(), 0.0f);

    for (int level = 2; level <= 3; ++level)
    {
        auto carries = [level] (const score::ScoreElement* e) { return level == 2 ? e->type >= 16 : e->type >= 32; };
        // With sp 10 the inner beams start 7.2 and 14.4 from the line. As a beam is 5 thick, a gap
        // of 2.2 stays between them.
        const float offset = (float)(level - 1) * 0.72f * sp;
        for (size_t i = 0; i + 1 < members.size(); ++i)
        {
            // Two neighbours that both need this level get a full segment. A lone one gets a stub
            // to its right, or to its left if it is the last. Types 8, 16, 8 give the middle note
            // a right stub in the second pair, while 16, 16, 8 add nothing there since the first
            // pair already joined them.
            const bool a = carries (members[i]), b = carries (members[i + 1]);
            if (a && b)
                segment (xs[i], xs[i + 1], offset);
            else if (a && (i == 0 || ! carries (members[i - 1])))
                segment (xs[i], xs[i] + 1.1f * sp, offset);
            else if (b && i + 1 == members.size() - 1)
                segment (xs[i + 1] - 1.1f * sp, xs[i + 1], offset);
        }
    }

    // The first member speaks for the group. The figure is centred between the outer stems, on the
    // side of the beam away from the heads.
    if (members.front()->triplet && hasMusicFont())
    {
        const float mid = (xs.front() + xs.back()) * 0.5f;
        const float line = beamY (measure, beam, bar, T, mid);
        drawGlyph (g, 0xE883, mid - 0.4f * sp, up ? line - 0.7f * sp : line + 2.0f * sp, 0.8f * sp);
    }
}
} // namespace vexadaw
