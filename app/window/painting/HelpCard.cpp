/*
 * Merges the key bindings with a fixed table of mouse gestures into named sections and paints them
 * as a three-column card over the dimmed window. paintHelpCard takes the merged list from
 * collectHelpSections, counts titles and rows per column, hands the counts to layoutHelpCard and
 * draws each section at its column's own running height. The merge clamps columns to 0..2, and the
 * painter relies on that when it indexes its three-element arrays. Nothing is kept between paints
 * here except the gesture table, which is built once.
 */
#include "window/painting/HelpCard.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "window/layout/Overlays.h"

#include <algorithm>

// Built on the first call and kept for the program's life, so callers may hold the reference. Row
// order matters: it sets the order of the gestures within a section and of the sections that no
// visible binding has introduced.
const std::vector<HelpGesture>& helpGestures()
{
    // Sections are matched by exact string, so a name must be spelled the same in its rows and in
    // the key bindings; a stray space would open a second section. The column is repeated per row
    // and the last row of a section wins, so the rows of one section have to agree. The text stays
    // plain ASCII, which juce::String expects from a const char*.
    static const std::vector<HelpGesture> rows{
        { 0, "TRANSPORT + VIEW", "click LCD", "type a position (17.3 / 1:23)" },
        { 0, "TRANSPORT + VIEW", "TAP x3", "tap the tempo" },
        { 0, "TRANSPORT + VIEW", "ctrl+wheel", "zoom at the cursor" },
        { 0, "AGENT", "enter", "send the prompt" },
        { 0, "AGENT", "/ in prompt", "command palette (fuzzy-run any verb)" },
        { 0, "AGENT", "drag -> dock", "pin anything as context" },
        { 0, "AGENT", "select", "selection IS the agent's context" },
        { 0, "MIXER", "M / S", "mute / solo on any strip" },
        { 0, "MIXER", "2x-click", "fader = unity - pan = centre" },
        { 0, "MIXER", "right-click", "the strip's menu (rename, learn, colour)" },
        { 1, "ARRANGE", "shift+drag", "box-select notes across lanes" },
        { 1, "ARRANGE", "drag a pill", "move the selection - alt drops a copy" },
        { 1, "ARRANGE", "drop files", "wav mid json dsp land AT the bar" },
        { 1, "ARRANGE", "drag out", "header -> .mid - crate card -> file" },
        { 1, "ARRANGE", "clip drag", "move audio - edges trim - alt clones" },
        { 1, "ARRANGE", "clip K / rgt", "knife splits - right-click = fades/gain" },
        { 1, "ARRANGE", "section rgt", "duplicate (another chorus) / insert / delete time" },
        { 1, "ARRANGE", "click / ctrl", "select track / add to selection" },
        { 1, "ARRANGE", "ctrl+A", "select ALL - tracks AND notes (the block)" },
        { 1, "ARRANGE", "ctrl+B / D", "repeat / duplicate the selection right" },
        { 1, "ARRANGE", "right-click", "the track's WHOLE menu (change sound...)" },
        { 1, "ARRANGE", "drag ruler", "set the loop region" },
        { 1, "ARRANGE", "rail -> lane", "drop a sound on a track" },
        { 1, "ARRANGE", "drag spine", "reorder tracks (colour bar)" },
        { 1, "ARRANGE", "group bar", "fold a family - its M/S hit the WHOLE family" },
        { 1, "ARRANGE", "wheel", "scroll rows (overflow) - shift = pan time" },
        { 1, "ARRANGE", "ctrl+wheel", "zoom time - on headers = row density" },
        { 1, "ARRANGE", "ctrl+shift+wheel", "row density anywhere - or the -/=/+ ruler pips" },
        { 1, "ARRANGE", "alt", "curve hand: drag / add / right-click deletes" },
        { 1, "ARRANGE", "2x-click", "lane = piano roll - name = rename" },
        { 1, "ARRANGE", "esc", "clear selection" },
        { 1, "LIVE (session grid)", "click cell", "launch / stop a clip" },
        { 1, "LIVE (session grid)", "right-click", "cell story: follow + chance" },
        { 1, "LIVE (session grid)", "glyphs", ">> next  :: any  [] stop" },
        { 1, "LIVE (session grid)", "cap", "capture -> notes in the song" },
        { 1, "LIVE (session grid)", "2x-click", "seed empty cell - header = rename scene" },
        { 2, "PIANO ROLL", "ctrl+drag", "marquee notes" },
        { 2, "PIANO ROLL", "drag / edges", "move - right edge = length, left = start" },
        { 2, "PIANO ROLL", "ctrl+A C V D", "all / copy / paste-at-playhead / dup" },
        { 2, "PIANO ROLL", "arrows", "nudge / transpose (shift = fine / octave)" },
        { 2, "PIANO ROLL", "del", "delete selection" },
        { 2, "PIANO ROLL", "right-drag", "erase sweep (mow notes)" },
        { 2, "PIANO ROLL", "Q / shift+Q", "quantize 100% / 50%" },
        { 2, "PIANO ROLL", "H", "humanize (deterministic)" },
        { 2, "PIANO ROLL", "hold B", "brush: paint notes (stamps ride it)" },
        { 2, "PIANO ROLL", "hold K", "knife: click a note = split" },
        { 2, "PIANO ROLL", "ctrl+B", "repeat selection right" },
        { 2, "PIANO ROLL", "alt+wheel", "scale selected velocities (shift = fine)" },
        { 2, "PIANO ROLL", "Z / shift+Z", "zoom to selection (Z again = back) / fit song" },
        { 2, "PIANO ROLL", "ctrl+L", "legato: each note reaches the next" },
        { 2, "PIANO ROLL", "F / pill", "follow on-off - CHASE chip = open on NOW" },
        { 2, "PIANO ROLL", "props strip", "PITCH VEL AT LEN - drag scrubs, 2x-click types" },
        { 2, "PIANO ROLL", "SCALE chip", "ALL - TINT - FOLD (in-key rows; blue notes keep a red tick)" },
        { 2, "PIANO ROLL", "2x-click", "select same pitch (note or key)" },
        { 2, "PIANO ROLL", "ctrl+rclick", "OPS: legato mirror retro stretch stamps" },
        { 2, "PIANO ROLL", "key chip", "toggle SCALE LOCK (in-key hands)" },
        { 2, "PIANO ROLL", "vel lane", "drag sets velocity" },
    };
    return rows;
}

// Works in passes: create the sections, settle their columns, fill the rows, clamp. Every section
// exists before the first row is added, so the later passes can use what find returns without a
// null check.
std::vector<HelpSection> collectHelpSections (const std::vector<HelpKey>& bindings)
{
    std::vector<HelpSection> sections;
    // The returned pointer goes into the vector and may dangle after the next push_back, so it is
    // used at once and not kept.
    const auto find = [&sections] (const juce::String& name) -> HelpSection*
    {
        for (auto& s : sections)
            if (s.name == name)
                return &s;
        return nullptr;
    };

    // A section whose bindings are all hidden is not created here; it appears only if the gesture
    // table names it too.
    for (const auto& b : bindings)
        if (! b.hidden && find (b.section) == nullptr)
            sections.push_back ({ b.section, b.column, {} });
    for (const auto& row : helpGestures())
        if (find (row.section) == nullptr)
            sections.push_back ({ row.section, row.column, {} });
    // The gesture table decides the column of every section it names.
    for (const auto& row : helpGestures())
        find (row.section)->column = row.column;

    // Bindings are added before gestures, so in a section that has both, the keys stand above the
    // mouse gestures.
    for (const auto& b : bindings)
        if (! b.hidden)
            find (b.section)->rows.push_back ({ b.keyLabel, b.description });
    for (const auto& row : helpGestures())
        find (row.section)->rows.push_back ({ row.gesture, row.description });

    // Bindings bring their column from the caller, so it can be out of range: 7 becomes 2 and -1
    // becomes 0. The painter uses the value as an array index.
    for (auto& s : sections)
        s.column = juce::jlimit (0, 2, s.column);
    return sections;
}

void paintHelpCard (juce::Graphics& g, int width, int height, const std::vector<HelpKey>& bindings)
{
    const auto sections = collectHelpSections (bindings);
    // Totals per column, passed to the layout before anything is drawn. Two sections of 3 and 4
    // rows in one column count as 2 titles and 7 rows.
    int titles[3] = { 0, 0, 0 }, rows[3] = { 0, 0, 0 };
    for (const auto& s : sections)
    {
        ++titles[s.column];
        rows[s.column] += (int)s.rows.size();
    }
    const auto layout = layoutHelpCard (width, height, titles, rows);
    const auto card = layout.card.toFloat();
    const auto F = (float)layout.columnWidth;
    const auto s = layout.scale;
    // Fonts in the columns shrink half as much as the row spacing: at a scale of 0.6 the rows take
    // 60% of their full height, the text 80% of its full size.
    const auto k = 0.5f * s + 0.5f;

    // The dimming covers the whole component and has to come first, since the card and its text
    // are painted over it.
    g.setColour (juce::Colours::black.withAlpha (0.58f));
    g.fillRect (0, 0, width, height);
    drawGlassCard (g, card, Palette::panelHi, 14.0f, 1.0f);
    const juce::Rectangle<float> strip (card.getX() + 8.0f, card.getY() + 1.0f, card.getWidth() - 16.0f, 2.2f);
    g.setGradientFill (juce::ColourGradient::horizontal (Palette::accent.withMultipliedAlpha (0.85f), strip.getX(),
                                                         Palette::violet.withMultipliedAlpha (0.85f),
                                                         strip.getRight()));
    g.fillRoundedRectangle (strip, 1.1f);
    drawSparkle (g, { card.getX() + 20.0f, card.getY() + 15.0f, 14.0f, 14.0f }, Palette::magenta);

    g.setColour (Palette::text);
    g.setFont (trackedFont (13.0f));
    g.drawText ("EVERY GESTURE", juce::Rectangle<float> (card.getX() + 42.0f, card.getY() + 11.0f, 260.0f, 22.0f),
                juce::Justification::centredLeft, false);
    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::sans (10.5f));
    g.drawText ("? or esc closes  -  everything here also lives in the menus", card.reduced (20.0f, 14.0f),
                juce::Justification::topRight, true);

    // One font both measures and draws the key labels, so each cap's width matches its text.
    const auto keyFont = VexaFonts::mono (9.5f * k, true);
    // Each column has its own cursor, so sections can come in any column order and still stack
    // from a common top, 48 px below the card's edge.
    float cursor[3];
    for (int c = 0; c < 3; ++c)
        cursor[c] = card.getY() + 48.0f;
    const auto columnStart = card.getY() + 48.0f;

    for (const auto& section : sections)
    {
        const auto c = section.column;
        // Columns are F wide with 22 px between them: for F = 300 they start 20, 342 and 664 px
        // from the card's left edge.
        const auto x = card.getX() + 20.0f + (float)c * (F + 22.0f);
        // A reference, so the advances below move the column's cursor for the next section placed
        // in it.
        auto& y = cursor[c];
        // The first section of a column starts at columnStart and gets no gap. At scale 1 a
        // section of three rows moves the cursor by 22 + 3 * 22 = 88 px, past the 50, so the next
        // one is set off by 10 px more.
        if (y > columnStart + 50.0f)
            y += 10.0f * s;
        g.setColour (Palette::accent.withAlpha (0.85f));
        g.setFont (trackedFont (9.5f * k));
        g.drawText (section.name, juce::Rectangle<float> (x, y, F, 14.0f), juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawHorizontalLine ((int)(y + 16.0f * s), x, x + F - 8.0f);
        y += 22.0f * s;

        for (const auto& [key, description] : section.rows)
        {
            // The cap is the label plus 13 px, at most 96: a 40-px label gets a cap of 53, a
            // 120-px one gets 96 and is shortened with an ellipsis. The limit leaves 8 px before
            // the description, which starts at x + 104.
            const auto capWidth = std::min (textWidth (keyFont, key) + 13.0f, 96.0f);
            const juce::Rectangle<float> cap (x, y + 1.5f * s, capWidth, std::max (16.0f * s, 12.0f));
            g.setColour (Palette::ink.withAlpha (0.85f));
            g.fillRoundedRectangle (cap, 4.5f);
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.drawRoundedRectangle (cap.reduced (0.5f), 4.5f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.06f));
            g.drawHorizontalLine ((int)cap.getY() + 1, cap.getX() + 3.0f, cap.getRight() - 3.0f);
            g.setColour (Palette::text.withAlpha (0.92f));
            g.setFont (keyFont);
            g.drawText (key, cap, juce::Justification::centred, true);

            g.setColour (Palette::textDim);
            g.setFont (VexaFonts::sans (11.0f * k));
            // The description stays on one line and may be squeezed to 82% of its width. Its box
            // is 19 px high at scale 1 and stops shrinking at 13, so the text keeps some height on
            // a small card.
            g.drawFittedText (
                description,
                juce::Rectangle<float> (x + 104.0f, y, F - 104.0f, std::max (22.0f * s - 3.0f, 13.0f)).toNearestInt(),
                juce::Justification::centredLeft, 1, 0.82f);
            y += 22.0f * s;
        }
    }

    g.setColour (Palette::magenta.withAlpha (0.75f));
    g.setFont (VexaFonts::sans (11.0f));
    // Centred in the card's last 30 px; the floor of 0 keeps the trim from going negative on a
    // lower card.
    g.drawText ("the fastest gesture of all: just tell the producer what you want",
                card.withTrimmedTop (std::max (0.0f, card.getHeight() - 30.0f)), juce::Justification::centred, true);
}
