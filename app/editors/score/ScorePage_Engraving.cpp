// Paper, staves, clefs, key signatures, barlines and the marks around them.

#include "editors/score/ScorePage.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// Paints a score page's sheet of paper and, one system at a time, everything engraved around the
// notes. paintSystem leads: it draws staff lines, clefs, key signatures and barlines, then hands
// over to paintSystemMarks, paintStaff, paintDynamics and paintTies, and lays the playhead over
// them all. These methods read the positions in page and the music in layoutModel, so both must be
// filled and agree before painting. Heights come from a staff's top line and sp, the gap between
// two staff lines; a step is half of sp, with 0 on the bottom line and 8 on the top. While
// printing, live parts such as the loop band, the mute and solo dots and the playhead are left
// out.
juce::Font labelFont (float height)
{
    return VexaFonts::sans (height, true).withExtraKerningFactor (0.09f);
}

// Negative entries stand for no track and never reach the test, so the callback can pass its
// argument straight to the host. An empty list gives false.
bool anyOf (const std::vector<int>& tracks, const std::function<bool (int)>& test)
{
    for (int t : tracks)
        if (t >= 0 && test (t))
            return true;
    return false;
}

// The result has at least one entry, but that entry can be -1 when the staff has no track of its
// own, so callers must check the sign before asking the host about it.
std::vector<int> tracksOf (const score::ScoreStaff& staff)
{
    return staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks;
}
} // namespace

// Works from back to front: shadow, paper, sheen, edge. This has to run before the systems are
// painted, because the paper fill covers the whole sheet.
void ScorePage::paintPaper (juce::Graphics& g)
{
    const auto& t = theme();
    const bool light = lightPaper || printing;
    // Until the layout has set a paper width, the sheet spans the component with a margin of 2 on
    // each side.
    const float x = page.paperWidth > 0.0f ? page.paperX : 2.0f;
    const float width = page.paperWidth > 0.0f ? page.paperWidth : (float)getWidth() - 4.0f;
    // The sheet starts at y 40 and ends 10 short of the content height: a content height of 900
    // gives 890 - 40 = 850, so the bottom edge is at 890. The floor of 500 keeps it at least 460
    // tall when there is little or no music.
    const float height = std::max ((float)page.contentHeight - 10.0f, 500.0f) - 40.0f;
    const juce::Rectangle<float> sheet (x, 40.0f, width, height);

    {
        // The sheet covers the shadows' middle: blend only their rim.
        juce::Graphics::ScopedSaveState state (g);
        // Rounding out to whole pixels can push the hole up to a pixel outward, and reduced (1)
        // takes that back. The hole therefore stays at least 12 inside the sheet, clear of its
        // rounded corners.
        g.excludeClipRegion (sheet.reduced (12.0f).getSmallestIntegerContainer().reduced (1));
        // The tightest layer is the darkest: on light paper n = 3 grows by 2.4 at alpha 0.135,
        // while n = 1 grows by 7.2 at 0.045 and sits 4.5 lower. Stacked, they fade outward and
        // fall slightly downward.
        for (int n = 3; n >= 1; --n)
        {
            const float grow = (float)(4 - n) * 2.4f;
            g.setColour (juce::Colours::black.withAlpha ((float)n * (light ? 0.045f : 0.085f)));
            g.fillRoundedRectangle (sheet.expanded (grow).translated (0.0f, (float)(4 - n) * 1.5f), 11.0f);
        }
    }
    g.setColour (t.paper);
    g.fillRoundedRectangle (sheet, 8.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        // The gradient reaches zero alpha at y 280, exactly where the 240 high fill from y 40
        // ends, so the sheen has no visible lower edge. Changing one of these numbers means
        // changing the other.
        g.setGradientFill (
            juce::ColourGradient (light ? juce::Colours::white.withAlpha (0.3f) : Palette::accent.withAlpha (0.055f),
                                  0.0f, 40.0f, juce::Colours::white.withAlpha (0.0f), 0.0f, 280.0f, false));
        g.fillRoundedRectangle (sheet.withHeight (std::min (240.0f, sheet.getHeight())), 8.0f);
    }
    g.setColour (t.edge);
    g.drawRoundedRectangle (sheet, 8.0f, 1.2f);
    if (! light && ! printing)
    {
        g.setColour (juce::Colours::white.withAlpha (0.055f));
        g.drawRoundedRectangle (sheet.reduced (1.4f), 7.0f, 1.0f);
    }
}

// Paint order matters here, since later parts cover earlier ones: the playing bar's tint lies
// under the notes and the playhead line over them. An index out of range, or a system whose last
// bar is not in page.bars, paints nothing.
void ScorePage::paintSystem (juce::Graphics& g, int systemIndex)
{
    if (systemIndex < 0 || systemIndex >= (int)page.systems.size())
        return;
    const auto& system = page.systems[(size_t)systemIndex];
    const auto& t = theme();
    const bool font = hasMusicFont();
    const int lastBar = system.firstBar + system.barCount - 1;
    if (lastBar >= (int)page.bars.size())
        return;
    const float lineEnd = page.bars[(size_t)lastBar].xEnd;

    // The bound on both lists keeps the indexing valid if the model has more staves than this
    // system has tops, or the reverse.
    for (size_t s = 0; s < layoutModel.staves.size() && s < system.staffTop.size(); ++s)
    {
        const auto& staff = layoutModel.staves[s];
        const float T = system.staffTop[s];
        const auto tracks = tracksOf (staff);
        // A staff counts as muted when every one of its tracks is a real track and muted. One
        // audible track, or a -1 entry, keeps it at full strength.
        bool muted = true;
        for (int track : tracks)
            muted = muted && track >= 0 && host.isTrackMuted (track);

        auto lines = t.inkFaint;
        if (muted)
            lines = lines.withMultipliedAlpha (0.55f);
        g.setColour (lines);
        for (int i = 0; i < 5; ++i)
            g.fillRect (page.systemX, T + (float)i * sp - 0.55f, lineEnd - page.systemX, 1.1f);

        // The handle carries this staff's label position and the boxes of its two dots. Without
        // one the label falls back to 58 left of the system, but not past x 2, and the dots are
        // skipped.
        const StaffHandle* handle = nullptr;
        for (const auto& candidate : page.handles)
            if (candidate.system == systemIndex && candidate.staff == (int)s)
                handle = &candidate;
        const float L = handle != nullptr ? handle->label.getX() : std::max (2.0f, page.systemX - 58.0f);

        if (! printing)
        {
            const int first = tracks.empty() ? -1 : tracks.front();
            g.setColour (first >= 0 ? host.trackColour (first).withAlpha (0.9f) : t.accent.withAlpha (0.9f));
            g.fillRoundedRectangle (L, T + 0.6f * sp, 3.0f, 2.8f * sp, 1.5f);
        }

        auto name = staff.name.toUpperCase();
        // The full name appears on the first system only; later ones shorten it to three letters,
        // so "Violin" becomes "VIO".
        if (systemIndex > 0)
            name = name.substring (0, 3);
        const int focusValue = staff.drums && staff.track == -1 ? -1 : staff.track;
        // A focusTrack of -2 highlights no staff. It can't be -1, because that value matches a
        // staff whose own track is -1.
        g.setColour (focusTrack != -2 && focusTrack == focusValue ? t.accent
                                                                  : (muted ? t.label.withAlpha (0.5f) : t.label));
        g.setFont (labelFont (8.0f));
        g.drawText (name, juce::Rectangle<float> (L + 7.0f, T + sp, 46.0f, 2.0f * sp), juce::Justification::centredLeft,
                    true);

        if (! printing && handle != nullptr)
        {
            // Solo lights up if any track of the staff is soloed, whereas the mute dot needs all
            // of them muted.
            const bool soloed = anyOf (tracks, [this] (int track) { return host.isTrackSoloed (track); });
            auto dot = [&g] (juce::Rectangle<float> box, juce::Colour colour, bool lit, const char* letter)
            {
                g.setColour (colour.withAlpha (lit ? 0.85f : 0.2f));
                g.fillEllipse (box);
                g.setColour (lit ? juce::Colours::black.withAlpha (0.75f) : colour.withAlpha (0.75f));
                g.setFont (VexaFonts::sans (6.0f, true).withExtraKerningFactor (0.09f));
                g.drawText (letter, box, juce::Justification::centred, false);
            };
            dot (handle->mute, Palette::pink, muted, "M");
            dot (handle->solo, juce::Colour (0xff6fbf73), soloed, "S");
        }

        g.setColour (t.ink);
        if (font)
        {
            // The baseline of a SMuFL clef glyph belongs on the line the clef names: the G clef on
            // the second line from the bottom (3 spaces down), the F clef on the second from the
            // top (1 space down). The percussion clef is centred on the middle line.
            if (staff.clef == 0)
                drawGlyph (g, 0xE050, page.systemX + 0.6f * sp, T + 3.0f * sp, sp);
            else if (staff.clef == 1)
                drawGlyph (g, 0xE062, page.systemX + 0.6f * sp, T + sp, sp);
            else
                drawGlyph (g, 0xE069, page.systemX + 0.8f * sp, T + 2.0f * sp, sp);

            const int fifths = layoutModel.key.fifths;
            if (! staff.drums && staff.clef != 2 && fifths != 0)
            {
                // Steps of the accidentals in the order they are added, as placed in the treble
                // clef: sharps start with F on the top line (8), flats with B on the middle line
                // (4).
                static const int sharps[] = { 8, 5, 9, 6, 3, 7, 4 };
                static const int flats[] = { 4, 7, 3, 6, 2, 5, 1 };
                // Seven is the length of both tables, so the limit also keeps the index in range
                // for larger values of fifths.
                const int count = std::min (7, std::abs (fifths));
                for (int i = 0; i < count; ++i)
                {
                    const int step = fifths > 0 ? sharps[i] : flats[i];
                    // The bass clef has the same pattern two steps lower. The first sharp, step 8,
                    // lies at T in the treble and at T + sp in the bass, which is the F line of
                    // each clef.
                    const float y = T + 0.5f * sp * (float)(8 - step + (staff.clef == 1 ? 2 : 0));
                    drawGlyph (g, fifths > 0 ? 0xE262 : 0xE260, page.systemX + 4.0f * sp + (float)i * 1.1f * sp, y, sp);
                }
            }
        }
        else
        {
            // Without the music font a letter stands in for the clef, and no key signature is
            // drawn.
            g.setFont (VexaFonts::sans (2.4f * sp, true).withExtraKerningFactor (0.09f));
            const char* letter = staff.clef == 0 ? "G" : (staff.clef == 1 ? "F" : "II");
            g.drawText (letter, juce::Rectangle<float> (page.systemX + sp, T, 3.0f * sp, 4.0f * sp),
                        juce::Justification::centredLeft, false);
        }
    }

    // front() and back() below need at least one staff.
    if (system.staffTop.empty())
        return;
    const float top = system.staffTop.front();
    const float bottom = system.staffTop.back() + 4.0f * sp;
    const double systemStart = barStart (system.firstBar);
    const double systemEnd = barStart (lastBar) + barLength (lastBar);

    // The tint needs playback to be running, unlike the playhead line at the end, which also shows
    // while stopped.
    if (playing && ! printing && playhead >= 0.0)
    {
        const int bar = barAt (playhead);
        if (bar >= system.firstBar && bar <= lastBar)
        {
            const auto& b = page.bars[(size_t)bar];
            g.setColour (t.accent.withAlpha (lightPaper ? 0.05f : 0.07f));
            g.fillRect (b.x, top - sp, b.xEnd - b.x, bottom - top + 2.0f * sp);
        }
    }

    g.setColour (t.ink.withAlpha (0.55f));
    // This line and the barlines run from the top staff's first line to the bottom staff's last,
    // through the gaps between staves, which ties the system together.
    g.fillRect (page.systemX, top, 1.4f, bottom - top);
    const int scoreLast = (int)page.bars.size() - 1;
    for (int b = system.firstBar; b <= lastBar; ++b)
    {
        const auto& bar = page.bars[(size_t)b];
        g.fillRect (bar.xEnd, top, b == scoreLast ? 1.2f : 1.0f, bottom - top);
        if (b == scoreLast)
            g.fillRect (bar.xEnd + 2.6f, top, 3.6f, bottom - top);
    }

    if (systemIndex > 0)
    {
        g.setColour (t.label);
        g.setFont (VexaFonts::mono (8.0f));
        // Bars count from 0 internally and from 1 on the page, so a system starting at bar 12 is
        // labelled 13.
        g.drawText (juce::String (system.firstBar + 1),
                    juce::Rectangle<float> (page.systemX - 2.0f, top - 2.6f * sp, 40.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }

    if (! printing)
    {
        const auto loop = host.loopRegion();
        if (loop.second > loop.first && loop.first >= 0.0)
        {
            // The loop is cut to this system's beats. A loop from 6 to 20 on a system covering 0
            // to 16 gives a band from 6 to 16, and the system holding beat 20 draws the rest.
            const double a = std::max (loop.first, systemStart);
            const double e = std::min (loop.second, systemEnd);
            if (e - a > 0.000001)
            {
                // The band's end lies in the last bar the loop reaches on this
                // system; a loop running on past the system reaches that
                // bar's closing line.
                const int barA = barAt (a);
                int barE = barAt (e);
                // An end exactly on a barline falls in the following bar, which may be on the next
                // system. With four-beat bars, a loop from 4 to 8 ends at the start of bar 2, so
                // barE steps back to 1, endOffset becomes 4, a full bar, and the band ends at that
                // bar's xEnd.
                if (barE > barA && barStart (barE) >= e - 0.000001)
                    --barE;
                const double endOffset = e - barStart (barE);
                const float x1 = xAtBeat (barA, a - barStart (barA));
                const float x2 =
                    endOffset >= barLength (barE) - 0.000001 ? page.bars[(size_t)barE].xEnd : xAtBeat (barE, endOffset);
                g.setColour (t.accent.withAlpha (0.55f));
                g.fillRect (x1, top - 2.2f * sp, std::max (2.0f, x2 - x1), 1.6f);
                // The small hooks mark true ends of the loop. A side that was cut at the system's
                // edge gets none, which shows that the loop carries on.
                if (loop.first >= systemStart)
                    g.fillRect (x1, top - 2.2f * sp, 1.6f, 0.9f * sp);
                if (loop.second <= systemEnd)
                    g.fillRect (x2 - 1.6f, top - 2.2f * sp, 1.6f, 0.9f * sp);
            }
        }
    }

    paintSystemMarks (g, system);
    for (size_t s = 0; s < layoutModel.staves.size() && s < system.staffTop.size(); ++s)
        paintStaff (g, system, (int)s);
    paintDynamics (g, system);
    paintTies (g, system);

    // The end is exclusive, so a playhead exactly on the break between two systems is drawn on the
    // later one and not on both.
    if (! printing && playhead >= 0.0 && playhead >= systemStart && playhead < systemEnd)
    {
        const int bar = barAt (playhead);
        const float x = xAtBeat (bar, playhead - barStart (bar));
        const float y1 = top - 1.5f * sp, y2 = bottom + 1.5f * sp;
        g.setColour (t.accent.withAlpha (0.16f));
        g.fillRect (x - 2.5f, y1, 5.0f, y2 - y1);
        g.setColour (t.accent.withAlpha (0.85f));
        g.fillRect (x - 0.6f, y1, 1.2f, y2 - y1);
    }
}

// Marks sit above the top staff in rows measured in sp, so they scale with the staff. The section
// row ends 4.4 spaces up, where the chord row begins, which keeps the two apart when both fall on
// the same bar.
void ScorePage::paintSystemMarks (juce::Graphics& g, const ScoreSystem& system)
{
    if (system.staffTop.empty())
        return;
    const auto& t = theme();
    const float T0 = system.staffTop.front();
    const int first = system.firstBar, last = system.firstBar + system.barCount - 1;
    // The last test guards the page.bars lookups below, in case the system claims more bars than
    // the page holds.
    auto inSystem = [&] (int bar) { return bar >= first && bar <= last && bar < (int)page.bars.size(); };

    for (const auto& chord : layoutModel.chords)
        if (inSystem (chord.bar))
        {
            g.setColour (t.inkSoft);
            g.setFont (VexaFonts::sans (std::max (9.0f, 1.9f * sp), true));
            g.drawText (chord.symbol,
                        juce::Rectangle<float> (page.bars[(size_t)chord.bar].x, T0 - 4.4f * sp, 90.0f, 2.2f * sp),
                        juce::Justification::centredLeft, true);
        }
    for (const auto& section : layoutModel.sections)
        if (inSystem (section.bar))
        {
            const auto text = section.name.toUpperCase();
            const auto font = labelFont (8.0f);
            // The extra 12 leaves 6 of padding on either side of the centred text.
            const float width = font.getStringWidthFloat (text) + 12.0f;
            const juce::Rectangle<float> box (page.bars[(size_t)section.bar].x - 2.0f, T0 - 6.6f * sp, width,
                                              2.2f * sp);
            g.setColour (Palette::surface.withAlpha (0.9f));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (Palette::accent.withAlpha (0.5f));
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
            g.setColour (Palette::text);
            g.setFont (font);
            g.drawText (text, box, juce::Justification::centred, false);
        }
    for (const auto& tempo : layoutModel.tempos)
    {
        if (! inSystem (tempo.bar) || (tempo.bar == 0 && system.firstBar != 0))
            continue;
        const float x = page.bars[(size_t)tempo.bar].x + (tempo.bar == 0 ? 60.0f : 0.0f);
        // The engine's tempo counts beats of the metre in force, one
        // denominator note each (an eighth in 6/8 or 7/8, a half in 2/2), so
        // the mark names that note. A compound metre (6/8, 9/8, 12/8, 12/16)
        // is beaten in dotted notes of three of them: 6/8 at 160 plays 160
        // eighths a minute, "dotted quarter = 53.3".
        int num = 4, den = 4;
        // The metre is read from the first staff and taken as valid for all of them. If that staff
        // has no such measure, the mark falls back to 4/4.
        if (! layoutModel.staves.empty() && tempo.bar < (int)layoutModel.staves.front().measures.size())
        {
            const auto& measure = layoutModel.staves.front().measures[(size_t)tempo.bar];
            num = measure.num;
            den = measure.den;
        }
        // 6/8 gives a beat note of 4 and 12/16 one of 8, each to be dotted. 3/8 has too few beats
        // and 6/4 too large a note, so both count as simple and keep their denominator.
        const bool compound = den >= 8 && num >= 6 && num % 3 == 0;
        const int beatNote = compound ? den / 2 : den;
        juce::juce_wchar noteGlyph = 0xECA5; // metronome quarter note
        switch (beatNote)
        {
            case 1:
                noteGlyph = 0xECA2;
                break;
            case 2:
                noteGlyph = 0xECA3;
                break;
            case 8:
                noteGlyph = 0xECA7;
                break;
            case 16:
                noteGlyph = 0xECA9;
                break;
            case 32:
                noteGlyph = 0xECAB;
                break;
            // A beat note of 4 lands here and keeps the quarter note set above.
            default:
                break;
        }
        g.setColour (t.inkSoft);
        float textX = x + 1.6f * sp;
        if (hasMusicFont())
        {
            drawGlyph (g, noteGlyph, x, T0 - 2.2f * sp, 0.75f * sp);
            // The text after the note's own advance (an eighth's flag is
            // wider than a quarter), and after its augmentation dot.
            const float noteEnd =
                x + musicFont (0.75f * sp).getStringWidthFloat (juce::String::charToString (noteGlyph));
            textX = juce::jmax (textX, noteEnd + 0.4f * sp);
            if (compound)
            {
                const float dotX = noteEnd + 0.2f * sp;
                drawGlyph (g, 0xECB7, dotX, T0 - 2.2f * sp, 0.75f * sp);
                textX = juce::jmax (textX, dotX + 0.9f * sp);
            }
        }
        const double bpm = compound ? tempo.bpm / 3.0 : tempo.bpm;
        // Whole tempos print without decimals, and the tolerance absorbs rounding error from the
        // division by 3. So 120 prints as "120", while 160 / 3 = 53.333 prints as "53.3".
        const auto number =
            std::abs (bpm - std::round (bpm)) < 1e-9 ? juce::String ((int)std::round (bpm)) : juce::String (bpm, 1);
        // A text face: the monospaced one's dotted zero made 120 read 128.
        g.setFont (VexaFonts::sans (std::max (10.0f, 1.8f * sp), true));
        g.drawText ("= " + number, juce::Rectangle<float> (textX, T0 - 3.6f * sp, 70.0f, 2.0f * sp),
                    juce::Justification::centredLeft, false);
    }
}

// For a lowest step of -4 the head ends at 6 + 0.5 = 6.5 spaces, so the row starts 7.1 spaces
// below the top line. With a lowest step of -1 or higher the fixed 5.6 holds. As minStep covers
// the whole staff, the row has the same distance on every system.
float ScorePage::dynamicsTop (const score::ScoreStaff& staff, float staffTop) const
{
    // Below the staff's lowest notehead (its bottom half a space under its
    // centre) and below stems hanging from the middle line.
    const float lowestHead = staffTop + (float)(8 - staff.minStep) * 0.5f * sp + 0.5f * sp;
    return std::max (staffTop + 5.6f * sp, lowestHead + 0.6f * sp);
}

void ScorePage::paintDynamics (juce::Graphics& g, const ScoreSystem& system)
{
    const auto& t = theme();
    const int last = system.firstBar + system.barCount - 1;
    const double start = barStart (system.firstBar);
    const double end = barStart (last) + barLength (last);
    // Ordered from soft to loud: pp, p, mp, mf, f, ff. A mark's level is the index, so the order
    // must match the model, and the clamp below must follow if the table changes length.
    static const juce::juce_wchar levels[] = { 0xE52B, 0xE520, 0xE52C, 0xE52D, 0xE522, 0xE52F };

    // The x is that of whichever system holds the beat, so callers must pass beats that lie inside
    // the system being painted.
    auto xOf = [this] (double beat)
    {
        const int bar = barAt (beat);
        return xAtBeat (bar, beat - barStart (bar));
    };
    for (size_t s = 0; s < layoutModel.staves.size() && s < system.staffTop.size(); ++s)
    {
        const auto& staff = layoutModel.staves[s];
        if (staff.dynamics.empty() && staff.hairpins.empty())
            continue;
        // Marks hang from the top of their row under the notes, never on a notehead.
        const float top = dynamicsTop (staff, system.staffTop[s]);
        g.setColour (t.inkSoft);
        // The slack shifts both limits by the same tiny amount, so a mark on a system break is
        // drawn once: with a break at beat 16, it belongs to the system starting there, even if
        // rounding left it a hair before 16.
        if (hasMusicFont())
            for (const auto& mark : staff.dynamics)
                if (mark.beat >= start - 0.000001 && mark.beat < end - 0.000001)
                {
                    const auto glyph = levels[std::clamp (mark.level, 0, 5)];
                    juce::GlyphArrangement shape;
                    shape.addLineOfText (musicFont (0.9f * sp), juce::String::charToString (glyph), 0.0f, 0.0f);
                    // The top of the glyph's ink relative to its baseline, negative for ink above
                    // it. At -10 the baseline goes 10 below the row's top, so marks of different
                    // heights all hang from the same line.
                    const float above = shape.getBoundingBox (0, -1, true).getY();
                    drawGlyph (g, glyph, xOf (mark.beat) - 0.4f * sp, top - above, 0.9f * sp);
                }

        for (const auto& pin : staff.hairpins)
        {
            // A hairpin crossing a system break is cut here, and each system draws its own piece
            // as a complete wedge. Pieces shorter than half a beat or three spaces are dropped, as
            // there is no room for a readable shape.
            const double a = std::max (pin.start, start);
            const double e = std::min (pin.end, end);
            if (e - a < 0.5)
                continue;
            const float x1 = xOf (a);
            // Stepping just inside the end keeps the lookup on this system. An end at beat 16 on a
            // system covering 0 to 16 would otherwise resolve to the next system's first bar,
            // whose x is back at the left.
            const float x2 = xOf (std::max (a, e - 0.000001));
            if (x2 - x1 < 3.0f * sp)
                continue;
            const float y = top + 0.5f * sp, half = 0.42f * sp;
            g.setColour (t.inkSoft.withMultipliedAlpha (0.8f));
            if (pin.crescendo)
            {
                g.drawLine (x1 + 1.4f * sp, y, x2, y - half, 1.1f);
                g.drawLine (x1 + 1.4f * sp, y, x2, y + half, 1.1f);
            }
            else
            {
                g.drawLine (x1, y - half, x2 - 0.4f * sp, y, 1.1f);
                g.drawLine (x1, y + half, x2 - 0.4f * sp, y, 1.1f);
            }
        }
    }
}

// A tie is painted by the system that holds its first note. The links refer to notes by index, so
// they are checked against the current staves, measures and elements, and one that no longer fits
// is skipped.
void ScorePage::paintTies (juce::Graphics& g, const ScoreSystem& system)
{
    const auto& t = theme();
    const int first = system.firstBar, last = system.firstBar + system.barCount - 1;
    g.setColour (t.ink.withAlpha (0.75f));
    for (const auto& link : page.ties)
    {
        if (link.bar < first || link.bar > last || link.staff >= (int)layoutModel.staves.size())
            continue;
        const auto& staff = layoutModel.staves[(size_t)link.staff];
        if (link.bar >= (int)staff.measures.size() || link.endBar >= (int)staff.measures.size() ||
            link.endBar >= (int)page.bars.size())
            continue;
        const auto& from = staff.measures[(size_t)link.bar].voices[link.voice];
        const auto& to = staff.measures[(size_t)link.endBar].voices[link.voice];
        if (link.element >= (int)from.size() || link.endElement >= (int)to.size())
            continue;
        const auto& a = from[(size_t)link.element];
        const auto& b = to[(size_t)link.endElement];
        const auto& barA = page.bars[(size_t)link.bar];
        const auto& barB = page.bars[(size_t)link.endBar];
        // A negative column means that the bar has none for this start time, so there is no x to
        // draw from or to.
        const int ca = columnOf (barA, a.start), cb = columnOf (barB, b.start);
        if (ca < 0 || cb < 0)
            continue;
        const bool sameSystem = barA.system == barB.system;
        // If the second note is on another system its x means nothing here, so the arc runs to
        // just before the end of the first note's bar.
        const float xEnd = sameSystem ? barB.columnX[(size_t)cb] - 0.35f * sp : barA.xEnd - 0.3f * sp;
        const float T = system.staffTop[(size_t)link.staff];
        // Ties curve away from the stem: y grows downward, so a stem pointing up gives +1 and an
        // arc below the heads.
        const float d = a.stemUp ? 1.0f : -1.0f;
        for (const auto& head : a.heads)
        {
            // Within a chord, a head is tied only if the next chord has one at the same step:
            // C-E-G followed by C-G gets two arcs and none for E.
            if (sameSystem &&
                std::none_of (b.heads.begin(), b.heads.end(),
                              [&head] (const score::ScoreHead& other) { return other.step == head.step; }))
                continue;
            const float x0 = barA.columnX[(size_t)ca] + 1.25f * sp + 0.2f * sp;
            const float y0 = T + (float)(8 - head.step) * 0.5f * sp + d * 0.85f * sp;
            juce::Path tie;
            tie.startNewSubPath (x0, y0);
            // A quadratic curve rises to half the height of its control point, so the arc is 0.4
            // spaces deep. The minimum length of 1.5 spaces keeps it visible, and running forward,
            // when the two notes are very close.
            tie.quadraticTo ((x0 + xEnd) * 0.5f, y0 + d * 0.8f * sp, std::max (x0 + 1.5f * sp, xEnd), y0);
            g.strokePath (tie, juce::PathStrokeType (1.2f));
        }
    }
}
} // namespace vexadaw
