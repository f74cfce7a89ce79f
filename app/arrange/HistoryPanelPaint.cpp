/*
 * Draws the panel from the state that the layout code has prepared, without changing that state
 * apart from the strip image cache. paint works from back to front: card, header, chips,
 * storyline, then the list, which draws the visible rows and hands each entry to helpers for its
 * change bars and strip picture. Several rectangles here are repeated as numbers in mouseDown,
 * rowAt and storyCellAt, so drawing and hit testing must move together. Marks along the spine use
 * fixed x positions around 21, which fit rows that start at x 8.
 */
#include "HistoryPanel.h"

#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>

// The time machine's look: the framed card, the header and scope pills, the
// lane chips, the storyline and the list along its spine.

namespace vexadaw
{
namespace
{
// Lower case makes "Bass" and "bass" share a colour. hashCode is signed, so the cast to unsigned
// keeps the remainder between 0 and 9.
juce::Colour libraryColourFor (const juce::String& name)
{
    // A name that is not among the song's tracks: a stable colour of the
    // track table from the name itself.
    return trackColourFor ({}, (int)((juce::uint32)name.toLowerCase().hashCode() % 10u));
}
} // namespace

// Used for both the spine marks and the storyline, so a version has the same colour in each. Kind
// 2 and unknown kinds take the faint default.
juce::Colour HistoryPanel::kindColour (int kind)
{
    switch (kind)
    {
        case 0:
            return Palette::green;
        case 1:
            return Palette::violet;
        case 3:
            return Palette::pink;
        case 4:
            return Palette::orange;
        default:
            return Palette::textFaint;
    }
}

// The order matters because later parts are painted over earlier ones. The chips are left out in
// ALL SONGS scope, where headerHeight leaves just 30 pixels, and the storyline follows the same
// showLanes test that makes room for it.
void HistoryPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    drawHeaderBand (g, b, Palette::panelHi, 10.0f);
    g.setColour (Palette::edge);
    g.drawRoundedRectangle (b.reduced (0.5f), 10.0f, 1.0f);
    paintHeader (g);
    if (! allSongs)
        paintChips (g);
    if (showLanes())
        paintStoryline (g);
    paintList (g);
}

void HistoryPanel::paintPill (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool active,
                              juce::Colour colour)
{
    g.setColour (active ? colour.withAlpha (0.18f) : Palette::ink);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (active ? colour : Palette::edge);
    // Half a pixel of inset keeps the 1 pixel outline inside the filled shape, with its straight
    // edges on whole pixels.
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (active ? Palette::text : Palette::textDim);
    g.setFont (trackedFont (8.5f));
    g.drawText (text, r, juce::Justification::centred, true);
}

void HistoryPanel::paintHeader (juce::Graphics& g)
{
    const int W = getWidth();
    const auto titleFont = trackedFont (12.5f);
    // Caps the title at 118 pixels and shrinks it in a narrow panel. The measured width below, not
    // this cap, decides where the subtitle starts.
    const float titleW = std::min (118.0f, (float)W - 28.0f);
    g.setColour (Palette::text);
    g.setFont (titleFont);
    g.drawText ("TIME MACHINE", juce::Rectangle<float> (14.0f, 6.0f, titleW, 20.0f), juce::Justification::centredLeft,
                true);
    const float used = std::min (textWidth (titleFont, "TIME MACHINE"), titleW);
    juce::String sub = allSongs ? summary
                                : songName + (filter.isEmpty() ? juce::String (" - every take since day one")
                                                               : " - takes that touched '" + filter + "'");
    g.setColour (Palette::textDim);
    g.setFont (juce::Font (11.0f));
    // The subtitle starts 8 pixels after the title and ends at W - 256 whatever the title's width,
    // 4 pixels short of the THIS SONG pill at W - 252. In a narrow panel the width stops at 0
    // instead of going negative.
    g.drawText (
        sub,
        juce::Rectangle<float> (14.0f + used + 8.0f, 6.0f, std::max (0.0f, (float)W - 28.0f - used - 250.0f), 20.0f),
        juce::Justification::centredLeft, true);
    g.setColour (Palette::textFaint);
    g.setFont (juce::Font (12.0f));
    // mouseDown tests this 20 pixel square and the two pill rectangles with the same numbers, so
    // moving one here means moving it there as well.
    g.drawText ("x", juce::Rectangle<float> ((float)W - 30.0f, 6.0f, 20.0f, 20.0f), juce::Justification::centred);
    paintPill (g, { (float)W - 252.0f, 7.0f, 100.0f, 19.0f }, "THIS SONG", ! allSongs, Palette::accent);
    paintPill (g, { (float)W - 148.0f, 7.0f, 100.0f, 19.0f }, "ALL SONGS", allSongs, Palette::violet);
}

void HistoryPanel::paintChips (juce::Graphics& g)
{
    // Counts over all records with stats, whatever the filter, so the numbers on the chips stay
    // put while the user switches between tracks.
    std::map<juce::String, int> touches;
    for (const auto& r : revs)
        if (r.hasStats)
            for (const auto& name : r.touched)
                ++touches[name];
    // Chip 0 stands for no filter, which shifts track m to chip m + 1 in the bounds below.
    paintPill (g, chipRowBounds (0).toFloat(), "ALL LANES", filter.isEmpty(), Palette::accent);
    const int shown = visibleChipCount();
    const auto font = trackedFont (8.5f);
    for (int m = 0; m < shown; ++m)
    {
        const auto& name = trackNames[m];
        // Cut to the same nine characters that chipWidth measures; a longer label would not fit
        // the chip's computed width.
        auto label = name.substring (0, 9);
        const int count = touches.count (name) ? touches[name] : 0;
        if (count > 0)
            label << " " << count;
        const int index = trackNames.indexOf (name);
        const auto colour = index >= 0 ? trackColourFor ({}, index % 10) : libraryColourFor (name);
        const bool on = name == filter;
        drawChip (g, chipRowBounds (m + 1).toFloat(), colour, label, font, on ? 0.3f : 0.1f, on ? 0.95f : 0.35f, true);
    }
    const int total = std::min (trackNames.size(), 12);
    if (shown < total)
    {
        // Takes the place of the first chip that did not fit, with a fixed width of 36 in place of
        // that chip's own. visibleChipCount has already dropped chips until this one fits before
        // the right margin.
        const auto at = chipRowBounds (shown + 1);
        drawChip (g, { (float)at.getX(), 28.0f, 36.0f, 18.0f }, Palette::textFaint, "+" + juce::String (total - shown),
                  font, 0.1f, 0.45f, true);
    }
}

// Draws the cells in three layers: the filled curve through the dots, the day breaks, then the
// dots and markers themselves. Cells come from the same storyCells call that hit testing uses,
// which is why hoverCell can be compared with the loop index.
void HistoryPanel::paintStoryline (juce::Graphics& g)
{
    const int W = getWidth();
    g.setColour (Palette::ink.withAlpha (0.75f));
    g.fillRoundedRectangle (14.0f, 51.0f, (float)W - 28.0f, 34.0f, 5.0f);
    g.setColour (Palette::textFaint.withAlpha (0.14f));
    g.drawHorizontalLine (76, 20.0f, (float)W - 20.0f);

    const auto cells = storyCells();
    std::vector<StoryCell> dots;
    // Markers sit on their own line at y 81 and would drag the curve down, so the curve is built
    // from the dots alone.
    for (const auto& c : cells)
        if (! c.marker)
            dots.push_back (c);
    if (dots.size() >= 2)
    {
        // Two paths are needed: the area drops to the baseline at 76 at both ends so that it can
        // be filled, while the line leaves those sides out and is stroked along the top edge
        // alone.
        juce::Path area, line;
        area.startNewSubPath (dots.front().x, 76.0f);
        for (size_t k = 0; k < dots.size(); ++k)
        {
            area.lineTo (dots[k].x, dots[k].y);
            if (k == 0)
                line.startNewSubPath (dots[k].x, dots[k].y);
            else
                line.lineTo (dots[k].x, dots[k].y);
        }
        area.lineTo (dots.back().x, 76.0f);
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient::vertical (Palette::accent.withAlpha (0.2f), 51.0f,
                                                           Palette::accent.withAlpha (0.02f), 85.0f));
        g.fillPath (area);
        g.setColour (Palette::accent.withAlpha (0.5f));
        g.strokePath (line, juce::PathStrokeType (1.2f));
        g.setColour (Palette::textFaint.withAlpha (0.18f));
        for (size_t k = 0; k + 1 < dots.size(); ++k)
        {
            const auto e0 = revs[(size_t)dots[k].index].epoch, e1 = revs[(size_t)dots[k + 1].index].epoch;
            // Draws a day break halfway between neighbouring dots from different local days: dots
            // at x 100 and 160 get a line at 130. Undated records count as day -1, so two of them
            // in a row have no break between them.
            if ((e0 < 1 ? -1 : localDay (e0)) != (e1 < 1 ? -1 : localDay (e1)))
                g.drawVerticalLine (juce::roundToInt ((dots[k].x + dots[k + 1].x) / 2.0f), 54.0f, 82.0f);
        }
    }
    for (size_t k = 0; k < cells.size(); ++k)
    {
        const auto& c = cells[k];
        const auto& r = revs[(size_t)c.index];
        const auto colour = kindColour (r.kind);
        const bool hovered = (int)k == hoverCell;
        // The test for an empty preview keeps a record with an empty sha from looking selected
        // while the working state is shown.
        const bool selected = previewRev.isNotEmpty() && previewRev == r.sha;
        if (c.marker)
        {
            const float h = hovered ? 3.4f : 2.6f;
            juce::Path diamond;
            diamond.addQuadrilateral (c.x, c.y - h, c.x + h, c.y, c.x, c.y + h, c.x - h, c.y);
            g.setColour (colour.withAlpha (hovered ? 0.95f : 0.65f));
            g.fillPath (diamond);
            // Markers stop here, so they react to hovering but get no ring when they are the
            // previewed version.
            continue;
        }
        if (selected)
        {
            g.setColour (Palette::green.withAlpha (0.3f));
            g.drawEllipse (c.x - 4.5f, c.y - 4.5f, 9.0f, 9.0f, 1.4f);
        }
        g.setColour (colour.withAlpha (selected || hovered ? 1.0f : 0.8f));
        g.fillEllipse (c.x - 2.6f, c.y - 2.6f, 5.2f, 5.2f);
        if (hovered)
        {
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawEllipse (c.x - 4.2f, c.y - 4.2f, 8.4f, 8.4f, 1.0f);
        }
    }
}

// Imitates the list without any data: a line at the spine's x and three fading circles centred on
// it, 30 pixels apart.
void HistoryPanel::paintEmptyState (juce::Graphics& g, juce::Rectangle<float> a)
{
    g.setGradientFill (juce::ColourGradient::vertical (Palette::accent.withAlpha (0.2f), a.getY(),
                                                       Palette::violet.withAlpha (0.03f), a.getBottom()));
    g.fillRect (a.getX() + 12.5f, a.getY() + 6.0f, 1.0f, a.getHeight() - 12.0f);
    const float alphas[] = { 0.3f, 0.22f, 0.14f };
    for (int k = 0; k < 3; ++k)
    {
        g.setColour (Palette::textFaint.withAlpha (alphas[k]));
        g.drawEllipse (a.getX() + 13.0f - 3.0f, a.getY() + 19.0f + 30.0f * (float)k - 3.0f, 6.0f, 6.0f, 1.0f);
    }
    g.setColour (Palette::textFaint);
    g.setFont (juce::Font (11.0f));
    g.drawText ("nothing saved yet - every save and KEEP is listed here", a, juce::Justification::centred, true);
}

void HistoryPanel::paintList (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight(), header = headerHeight(), L = listHeight();
    const juce::Rectangle<int> area (8, header, W - 16, L);
    // No records and no matches are separate cases. Without a filter each record has a row, so the
    // second message, which names the filter, is reached when the filter has hidden them all.
    if (revs.empty())
    {
        paintEmptyState (g, area.toFloat());
        return;
    }
    bool anyEntry = false;
    for (const auto& r : rows)
        anyEntry = anyEntry || r.kind == 2;
    if (! anyEntry && filter.isNotEmpty())
    {
        g.setColour (Palette::textFaint);
        g.setFont (juce::Font (11.0f));
        g.drawText ("no take touched '" + filter + "' - it has been stable", area, juce::Justification::centred, true);
        return;
    }
    juce::Graphics::ScopedSaveState save (g);
    // Rows scrolled partly past an edge would otherwise paint over the header or the bottom
    // border.
    g.reduceClipRegion (area);
    g.setGradientFill (juce::ColourGradient::vertical (Palette::accent.withAlpha (0.35f), (float)header,
                                                       Palette::violet.withAlpha (0.1f), (float)(H - 6)));
    g.fillRect (20.5f, (float)header, 1.0f, (float)L);
    // The scroll is cut to whole pixels, as in rowAt. Rounding differently here would let the
    // drawn rows drift a pixel from the ones that react to the mouse.
    const int top = header - (int)scroll;
    const bool pinned = pinnedNow();
    {
        // Entries scrolled up go under the pinned NOW row, not through it.
        juce::Graphics::ScopedSaveState rowsClip (g);
        if (pinned)
            g.excludeClipRegion ({ 0, header, W, pinnedNowHeight });
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            const int y = top + row.y;
            // Skips rows outside the view, which also saves rendering strip images for entries
            // nobody can see yet.
            if (y + row.height < header || y >= H - 6)
                continue;
            const juce::Rectangle<int> r (8, y, W - 16, row.height);
            if (row.kind == 1)
                paintDayRow (g, r, row.label);
            else if (row.kind == 2)
                paintEntryRow (g, r, (int)i, revs[(size_t)row.index]);
            else if (! pinned)
                paintNowRow (g, r);
        }
    }
    if (pinned)
    {
        // Shades the 40 pixels under the pinned row and fades out over the last 10, so entries
        // seem to slide beneath it. The row is painted afterwards and covers most of the dark
        // part.
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.35f),
                                                           (float)header + 30.0f, juce::Colours::transparentBlack,
                                                           (float)header + 40.0f));
        g.fillRect (8, header, W - 16, 40);
        paintNowRow (g, { 8, header, W - 16, pinnedNowHeight });
    }
    if (contentHeight > L)
    {
        g.setColour (Palette::textFaint.withAlpha (0.35f));
        // The thumb takes the same share of the list height as the view takes of the content. With
        // a list of 300, content of 900 and a scroll of 600, it starts 200 down and is 100 high,
        // ending at the bottom. A minimum of 14 keeps it visible in long histories.
        g.fillRoundedRectangle ((float)W - 11.0f, (float)header + scroll / (float)contentHeight * (float)L, 2.0f,
                                std::max (14.0f, (float)L * (float)L / (float)contentHeight), 1.0f);
    }
}

// Draws the label, a rule starting 16 pixels after the text, and a short tick across the spine
// from 17 to 25. Measuring the text first lets the rule follow labels of different lengths.
void HistoryPanel::paintDayRow (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& label)
{
    const auto font = trackedFont (8.0f);
    const float tw = textWidth (font, label);
    g.setColour (Palette::textFaint.withAlpha (0.85f));
    g.setFont (font);
    g.drawText (label,
                juce::Rectangle<float> ((float)r.getX() + 26.0f, (float)r.getY(), tw + 12.0f, (float)r.getHeight()),
                juce::Justification::centredLeft, false);
    g.setColour (Palette::edge.withAlpha (0.65f));
    const float mid = (float)r.getCentreY();
    g.drawLine ((float)r.getX() + tw + 42.0f, mid, (float)r.getRight() - 6.0f, mid, 1.0f);
    g.drawLine (17.0f, mid, 25.0f, mid, 1.0f);
}

// Has two looks, chosen by whether a version is being previewed. Then the row turns to the accent
// colour, invites a click and gains a back button, in line with mouseDown, where clicking NOW has
// an effect just while a preview is set.
void HistoryPanel::paintNowRow (juce::Graphics& g, juce::Rectangle<int> row)
{
    const bool staged = previewRev.isNotEmpty();
    const auto c = staged ? Palette::accent : Palette::green;
    const juce::Rectangle<float> card ((float)row.getX() + 26.0f, (float)row.getY() + 1.0f,
                                       (float)row.getWidth() - 26.0f, (float)row.getHeight() - 2.0f);
    g.setColour (Palette::surface.interpolatedWith (c, staged ? 0.1f : 0.05f));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (c.withAlpha (staged ? 0.55f : 0.25f));
    g.drawRoundedRectangle (card, 6.0f, 1.0f);
    const float my = card.getCentreY();
    g.setColour (c.withAlpha (0.25f));
    g.fillEllipse (21.0f - 6.5f, my - 6.5f, 13.0f, 13.0f);
    g.setColour (c);
    g.fillEllipse (21.0f - 3.5f, my - 3.5f, 7.0f, 7.0f);

    const float nowW = std::min (card.getWidth() - 20.0f, 40.0f);
    g.setFont (trackedFont (10.5f));
    g.drawText ("NOW", juce::Rectangle<float> (card.getX() + 10.0f, card.getY(), nowW, card.getHeight()),
                juce::Justification::centredLeft, true);
    g.setColour (Palette::textDim);
    g.setFont (juce::Font (10.5f));
    g.drawText (staged ? juce::String ("the working state - click to come back") : "the working state - " + songName,
                juce::Rectangle<float> (card.getX() + 10.0f + nowW, card.getY(),
                                        std::max (0.0f, card.getWidth() - 20.0f - nowW), card.getHeight()),
                juce::Justification::centredLeft, true);
    if (staged)
    {
        // Centres a 22 pixel circle in a 34 pixel slot at the card's right edge, which leaves 6
        // pixels on each side. The arrow runs from x + 16 to x + 6, so it points left.
        const float bw = std::min (card.getWidth(), 34.0f);
        const juce::Rectangle<float> circle (card.getRight() - bw + (bw - 22.0f) / 2.0f,
                                             card.getY() + (card.getHeight() - 22.0f) / 2.0f, 22.0f, 22.0f);
        g.setColour (Palette::accent.withAlpha (0.1925f));
        g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (circle.getCentre()));
        g.setColour (Palette::accent.withAlpha (0.85f));
        g.drawEllipse (circle, 1.2f);
        juce::Path arrow;
        arrow.addArrow ({ circle.getX() + 16.0f, circle.getCentreY(), circle.getX() + 6.0f, circle.getCentreY() }, 1.6f,
                        6.0f, 5.0f);
        g.fillPath (arrow);
    }
}

// Draws the mark on the spine, then the card, then the content. Both scopes share the column
// arithmetic, but ALL SONGS returns early with a single line of text, while song scope goes on to
// the version label, change bars and strip picture.
void HistoryPanel::paintEntryRow (juce::Graphics& g, juce::Rectangle<int> row, int rowIndex, const Rev& e)
{
    const float x = (float)row.getX(), w = (float)row.getWidth();
    const float top = (float)row.getY() + 1.0f, ih = std::max (0.0f, (float)row.getHeight() - 2.0f),
                middle = top + ih / 2.0f;
    const auto k = kindColour (e.kind);
    const bool hovered = rowIndex == hoverRow;
    const bool selected = previewRev.isNotEmpty() && previewRev == e.sha;

    // Kinds up to 2 sit on the spine as dots, and kind 0 gets an extra ring. Higher kinds branch
    // off to a diamond beside it, matching the split between dots and markers in the storyline.
    if (e.kind <= 2)
    {
        g.setColour (k.withAlpha (hovered || selected ? 1.0f : 0.85f));
        g.fillEllipse (21.0f - 3.0f, middle - 3.0f, 6.0f, 6.0f);
        if (e.kind == 0)
        {
            g.setColour (k.withAlpha (0.25f));
            g.drawEllipse (21.0f - 5.5f, middle - 5.5f, 11.0f, 11.0f, 1.0f);
        }
    }
    else
    {
        g.setColour (k.withAlpha (0.4f));
        g.drawLine (21.0f, middle, 26.0f, middle, 1.0f);
        juce::Path diamond;
        diamond.addQuadrilateral (29.0f, middle - 3.4f, 32.4f, middle, 29.0f, middle + 3.4f, 25.6f, middle);
        g.setColour (k.withAlpha (hovered || selected ? 1.0f : 0.75f));
        g.fillPath (diamond);
    }

    const juce::Rectangle<float> card (x + 26.0f, top, w - 26.0f, ih);
    auto fill = hovered ? Palette::surface : Palette::panelHi.brighter (0.02f);
    // The tints build on one another: a selected entry of kind 3 or more is first mixed with
    // green, then slightly with its own colour. For the outline, selection wins over kind.
    if (selected)
        fill = fill.interpolatedWith (Palette::green, 0.09f);
    if (e.kind >= 3)
        fill = fill.interpolatedWith (k, 0.035f);
    g.setColour (fill);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (selected      ? Palette::green.withAlpha (0.33f)
                 : e.kind <= 2 ? Palette::edge.withAlpha (hovered ? 1.0f : 0.55f)
                               : k.withAlpha (hovered ? 0.45f : 0.22f));
    g.drawRoundedRectangle (card.reduced (0.5f), 6.0f, 1.0f);

    const int cx = (int)card.getX(), cy = (int)card.getY(), cw = (int)card.getWidth(), ch = (int)card.getHeight();
    const int u = std::max (0, ch - 6);
    // The age column takes up to 78 pixels and the rest goes to the content. In a panel 600 wide
    // the card is 558, so A is 462 and tx is 121; the content then ends at 583, 9 pixels inside
    // the card. The limits at 0 keep widths valid in a tiny panel.
    const int aw = std::min (78, std::max (0, cw - 18));
    int A = std::max (0, cw - 18) - aw;
    int tx = cx + aw + 9;
    const auto age = e.age.replace (" ago", "");

    if (allSongs)
    {
        g.setColour (Palette::textDim);
        g.setFont (juce::Font (10.0f));
        g.drawText (age, cx + 9, cy + 3, aw, u, juce::Justification::centredLeft, true);
        if (e.song.isNotEmpty())
        {
            const auto font = trackedFont (8.5f);
            // The chip may not exceed what is left of A. Chip and gap are then taken off A and
            // added to tx, so the right end stays put: a chip of 80 turns 121 and 462 into 207 and
            // 376, still ending at 583.
            const int chipW = std::min ({ (int)textWidth (font, e.song) + 24, 110, A });
            drawChip (g, { (float)tx, (float)cy + 6.0f, (float)chipW, (float)std::max (0, ch - 12) }, Palette::accent,
                      e.song, font, 0.12f, 0.4f, true);
            A -= chipW;
            const int gap = std::min (6, A);
            A -= gap;
            tx += chipW + gap;
        }
        g.setColour (e.kind == 0 ? Palette::text : Palette::textDim);
        g.setFont (juce::Font (10.5f));
        // Shows the raw subject, since describeRev shortens subjects that name the current song,
        // while this list mixes songs.
        g.drawText (e.subject, tx, cy + 3, A, u, juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (selected ? Palette::green : Palette::textDim);
    g.setFont (juce::Font (10.0f));
    g.drawText (age, cx + 9, cy + 3, aw, u / 2, juce::Justification::topLeft, true);
    g.setColour (Palette::textFaint);
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::plain));
    // The lower half is u - u / 2 rather than u / 2, so an odd height loses no pixel.
    g.drawText (versionLabel (e.sha), cx + 9, cy + 3 + u / 2, aw, u - u / 2, juce::Justification::bottomLeft, true);

    const int c = std::min (u, 16);
    const int barsW = std::min (A, 176);
    paintChangeBars (g, { (float)(tx + A - barsW), (float)cy + 3.0f, (float)barsW, (float)c }, e);
    // Must agree with the early return in paintChangeBars: the caption gives up the bars' width
    // when bars are drawn, and uses the full width otherwise.
    const bool hasBars = e.hasStats && (e.added != 0 || e.removed != 0);
    g.setColour (e.kind == 0 ? Palette::text : Palette::textDim);
    g.setFont (juce::Font (11.0f));
    g.drawText (describeRev (e), tx, cy + 3, A - (hasBars ? barsW : 0), c, juce::Justification::centredLeft, true);
    paintStripBox (g, { (float)tx, (float)(cy + 5 + c), (float)A, (float)std::max (0, u - c - 4) }, e, selected,
                   hovered);
}

// Works from right to left: the removed bar below the middle, the added bar above it and further
// left, then the numbers. Each part moves the right limit, so a missing bar leaves no hole.
void HistoryPanel::paintChangeBars (juce::Graphics& g, juce::Rectangle<float> r, const Rev& e)
{
    if (! e.hasStats || (e.added == 0 && e.removed == 0))
        return;
    float right = r.getRight();
    const float mid = r.getCentreY();
    if (e.removed > 0)
    {
        // The square root keeps large changes from swamping small ones: 4 notes give 5 pixels, 100
        // give 17, and from 576 on the bar stays at 38.
        const float len = std::min (std::sqrt ((float)e.removed) * 1.5f + 2.0f, 38.0f);
        g.setColour (Palette::pink.withAlpha (0.8f));
        g.fillRoundedRectangle (right - len, mid + 1.0f, len, 3.0f, 1.5f);
        right -= len + 4.0f;
    }
    if (e.added > 0)
    {
        const float len = std::min (std::sqrt ((float)e.added) * 1.5f + 2.0f, 38.0f);
        g.setColour (Palette::green.withAlpha (0.9f));
        g.fillRoundedRectangle (right - len, mid - 4.0f, len, 3.0f, 1.5f);
        right -= len + 4.0f;
    }
    juce::String text;
    if (e.added > 0)
        text << "+" << e.added;
    if (e.removed > 0)
        text << (text.isEmpty() ? "-" : " -") << e.removed;
    g.setColour (Palette::textDim);
    g.setFont (juce::Font (9.5f));
    g.drawText (
        text,
        juce::Rectangle<float> (r.getX(), r.getY(), std::max (0.0f, right + 4.0f - 2.0f - r.getX()), r.getHeight()),
        juce::Justification::centredRight, true);
}

void HistoryPanel::paintStripBox (juce::Graphics& g, juce::Rectangle<float> r, const Rev& e, bool selected,
                                  bool hovered)
{
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (r, 4.0f);
    const float iw = std::max (0.0f, r.getWidth() - 6.0f), ih = std::max (0.0f, r.getHeight() - 4.0f);
    // The dark box is already painted, so an entry without stats or strips keeps its place in the
    // layout. Boxes too small for a readable picture stop here too, without a badge.
    if (! e.hasStats || e.strips.empty() || iw < 24.0f || ih < 4.0f)
        return;
    // The image is made in whole pixels and stretched over the fractional area, a difference of
    // less than a pixel each way.
    const auto image = renderStrips (e, (int)iw, (int)ih);
    g.drawImage (image, { r.getX() + 3.0f, r.getY() + 2.0f, iw, ih });
    const float right = r.getX() + 3.0f + iw;
    if (selected)
    {
        // A previewed entry shows three level bars on a dark plate. Their heights come from a
        // fixed sine, about 3.5, 8.1 and 7.2, so the badge does not move; they share a bottom edge
        // at by + 14.
        const float b = std::min (iw, 26.0f);
        const float bx = right - b + (b - 16.0f) / 2.0f, by = r.getY() + 2.0f + (ih - 14.0f) / 2.0f;
        g.setColour (Palette::ink.withAlpha (0.7f));
        g.fillRoundedRectangle (bx - 4.0f, by - 4.0f, 24.0f, 22.0f, 4.0f);
        g.setColour (Palette::green.withAlpha (0.9f));
        for (int i = 0; i < 3; ++i)
        {
            const float h = std::abs (std::sin (1.15f * (float)i)) * 5.0f + 3.5f;
            g.fillRoundedRectangle (bx + 6.0f * (float)i, by + 14.0f - h, 3.6f, h, 1.2f);
        }
    }
    else if (hovered)
    {
        const float b = std::min (iw, 30.0f);
        const float bx = right - b + (b - 18.0f) / 2.0f, by = r.getY() + 2.0f + (ih - 18.0f) / 2.0f;
        g.setColour (Palette::ink.withAlpha (0.8f));
        g.fillEllipse (bx - 2.0f, by - 2.0f, 22.0f, 22.0f);
        g.setColour (Palette::green.withAlpha (0.95f));
        g.drawEllipse (bx, by, 18.0f, 18.0f, 1.1f);
        juce::Path tri;
        tri.addTriangle (bx + 6.5f, by + 4.5f, bx + 6.5f, by + 13.5f, bx + 13.5f, by + 9.0f);
        g.fillPath (tri);
    }
}

// Draws one lane per strip: a faint background, activity cells, changed notes, then the mark for
// pr. Rendering runs once per key, and later paints copy the stored image. The size is part of the
// key, so a resized panel gets a fresh image instead of a blurred one.
juce::Image HistoryPanel::renderStrips (const Rev& e, int w, int h)
{
    const auto key = e.sha + e.path + juce::String (w) + "x" + juce::String (h);
    if (const auto it = stripCache.find (key); it != stripCache.end())
        return it->second;
    juce::Image image (juce::Image::ARGB, std::max (w, 8), std::max (h, 4), true);
    juce::Graphics g (image);
    // With w 456, h 22, four strips and 64 beats, a lane is 5.5 high, a note 2.475 high and a beat
    // 7.125 wide. The lower limits of 1 prevent division by zero, and lanes under 3 pixels give up
    // their gap.
    const float rh = (float)h / (float)std::max<size_t> (1, e.strips.size());
    const float nh = juce::jlimit (1.4f, 3.0f, rh * 0.45f);
    const float sx = (float)w / std::max (1.0f, e.beats);
    const float gap = rh >= 3.0f ? 1.0f : 0.0f;
    for (size_t i = 0; i < e.strips.size(); ++i)
    {
        const auto& s = e.strips[i];
        const float top = (float)i * rh;
        const int index = trackNames.indexOf (s.name);
        const auto t = index >= 0 ? trackColourFor ({}, index % 10) : libraryColourFor (s.name);
        g.setColour (t.withAlpha (0.05f));
        g.fillRect (0.0f, top, (float)w, std::max (1.0f, rh - gap));

        const int n = s.activity.size();
        // Each activity text gets its own line within the lane: with a lane of 5.5 and a gap of 1,
        // two texts are 2.05 high each.
        const float cellH = std::max (1.0f, (rh - gap - 0.4f) / (float)std::max (1, n));
        for (int j = 0; j < n; ++j)
        {
            const auto& text = s.activity[j];
            const int cells = text.length();
            if (cells == 0)
                continue;
            // A text is spread over the full width whatever its length, so 8 characters in 456
            // pixels make cells of 57.
            const float cw = (float)w / (float)cells;
            for (int c = 0; c < cells; ++c)
            {
                const auto ch = text[c];
                // Each character is one lower-case hex digit. Zero and other characters leave the
                // cell blank.
                int v = -1;
                if (ch >= '0' && ch <= '9')
                    v = ch - '0';
                else if (ch >= 'a' && ch <= 'f')
                    v = ch - 'a' + 10;
                if (v <= 0)
                    continue;
                // The added 0.08 keeps the weakest level visible: 1 gives an opacity of about
                // 0.11, 8 about 0.36 and 15 gives 0.63.
                g.setColour (t.withAlpha (std::pow ((float)v / 15.0f, 1.1f) * 0.55f + 0.08f));
                g.fillRect ((float)c * cw, top + (float)j * cellH, std::max (1.0f, cw), cellH);
            }
        }
        // Added and removed notes share one pitch range, so a note moved in pitch shows as two
        // bars at different heights. The start values are reversed so that the first note sets
        // both ends.
        int lo = 127, hi = 0;
        for (const auto* list : { &s.added, &s.removed })
            for (const auto& note : *list)
            {
                lo = std::min (lo, note.pitch);
                hi = std::max (hi, note.pitch);
            }
        const auto drawNotes = [&] (const std::vector<Strip::Note>& notes, juce::Colour colour)
        {
            g.setColour (colour);
            for (const auto& note : notes)
            {
                // A single pitch has no range to divide by and goes in the middle of the lane.
                // Otherwise the highest note starts 0.6 below the lane's top and the lowest ends
                // 0.6 above its bottom.
                const float p = lo < hi ? (float)(note.pitch - lo) / (float)(hi - lo) : 0.5f;
                g.fillRect (sx * note.start, top + 0.6f + (1.0f - p) * std::max (0.0f, rh - nh - 1.2f),
                            std::max (1.3f, sx * note.len), nh);
            }
        };
        // Removed notes go first, so an added note at the same place stays visible on top.
        drawNotes (s.removed, Palette::pink.withAlpha (0.85f));
        drawNotes (s.added, Palette::green.withAlpha (0.95f));
        if (s.pr)
        {
            g.setColour (Palette::orange.withAlpha (0.85f));
            g.fillRect (0.0f, top + 1.0f, 2.0f, std::max (1.0f, rh - 2.0f));
        }
    }
    // juce::Image shares its pixels between copies, so the cached and the returned image use the
    // same memory. Drawing into the result would change the cached picture as well.
    stripCache[key] = image;
    return image;
}

} // namespace vexadaw
