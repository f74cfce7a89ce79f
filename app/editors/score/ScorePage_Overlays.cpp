// The page chrome: toolbar chips, title block, empty stand, hover ghost and
// tip, step cursor, status line, action chips and the help card.

#include "editors/score/ScorePage.h"

#include "look/Fonts.h"
#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// JUCE takes extra kerning as a proportion of the font height, so 0.09 at height 8.5 adds about
// 0.77 px per letter. Widths measured with this font already include it, so measure and draw with
// the same height.
juce::Font labelFont (float height)
{
    return VexaFonts::sans (height, true).withExtraKerningFactor (0.09f);
}

// Rows are static constants, which lets paintActionChips hold pointers to them while it measures
// and then draws. The label is drawn on the pill, and the prompt is stored beside the pill's
// rectangle in actionChips.
struct ChipSpec
{
    const char* label;
    juce::juce_wchar glyph;
    const char* prompt;
};

// Row order is the left-to-right order of the pills. Each added row widens the bar by its label
// width plus 18 px.
const ChipSpec pitchedChips[] = {
    { "HARMONIZE", 0,
      "Harmonize the selected notes: add chord-tone harmony under the selected melody on the same track. Keep every "
      "selected note exactly as written." },
    { "COUNTER", 0,
      "Write a counter-melody that answers the selected phrase, on a NEW track in a complementary register. Do not "
      "change the selected notes." },
    { "VARY", 0,
      "Recompose the selected notes as a variation: keep the harmony and groove skeleton, refresh the contour and "
      "rhythm, land in the same bars on the same track." },
    { "CONTINUE", 0,
      "Continue the music from the end of the selection for 8 bars in the same style, developing the selected motif. "
      "Do not change existing notes." },
};

// Used in place of pitchedChips when the first entry of the selection sits on a drum track.
const ChipSpec drumChips[] = {
    { "VARY", 0,
      "Vary the selected drum bars: same pulse, new detail - ghost notes, hat variation, small displacements. Keep "
      "the kick anchors." },
    { "FILL", 0,
      "Write a drum fill in the last bar of the selection that leads into what follows. Keep everything else as "
      "written." },
    { "COUNTER", 0,
      "Add a counter-rhythm percussion line against the selected drums on a NEW track: a complementary subdivision "
      "that locks with the groove." },
};

// paintHelpCard reads exactly 16 rows by index: the first eight fill the left column, the rest the
// right one. Change its loop count together with this table, since a shorter table would be read
// past its end and a longer one would be cut off.
const std::pair<const char*, const char*> helpRows[] = {
    { "click note", "select (Ctrl adds) - it sounds" },
    { "drag", "move / transpose (Alt = chromatic)" },
    { "right-edge drag", "length" },
    { "dbl-click", "insert note (kit staff: nearest role)" },
    { "right-click", "delete" },
    { "drag empty", "select many" },
    { "click empty", "seek the transport" },
    { "wheel", "scroll - Ctrl+wheel = zoom" },
    { "Up/Down", "step - Alt semi - Ctrl oct - Shift vel" },
    { "Left/Right", "nudge by grid (Alt = length)" },
    { "Ctrl A/C/X/V/D", "all / copy / cut / paste / duplicate" },
    { "Del", "delete selection" },
    { "N", "step entry: A-G, R rest, 1-6 length" },
    { "staff name", "click = select staff, dbl = FOCUS" },
    { "M / S dots", "mute / solo the staff's tracks" },
    { "Esc", "exit step / clear / release focus" },
};
} // namespace

// Draws the bar and rebuilds toolbarChips in the same pass, so each stored rectangle matches what
// was last painted. The numeric value identifies the chip; the label may change with state.
void ScorePage::paintToolbar (juce::Graphics& g)
{
    const float h = (float)std::min (34, getHeight());
    g.setColour (Palette::panelHi.withAlpha (0.85f));
    g.fillRect (0.0f, 0.0f, (float)getWidth(), h);
    g.setColour (Palette::edge);
    g.fillRect (0.0f, h - 1.0f, (float)getWidth(), 1.0f);

    // Cleared on each paint, otherwise every repaint would append a second set of chips.
    toolbarChips.clear();
    const auto area = titleArea.toFloat();
    float x = area.getX() + 2.0f;
    const auto chipFont = labelFont (8.5f);
    auto chip = [&] (int value, const juce::String& label, float width, bool on, const juce::String& tip,
                     juce::juce_wchar glyph = 0)
    {
        // A width of zero asks for a measured chip: the label plus 8 px on each side.
        if (width <= 0.0f)
            width = chipFont.getStringWidthFloat (label) + 16.0f;
        // A chip that would cross the right margin is neither drawn nor recorded, and x stays put,
        // so a narrower chip later in the list can still take the space. With the area ending at
        // 400 and x at 370, a 26 px chip fits exactly and a 28 px one is skipped.
        if (x + width > area.getRight() - 4.0f)
            return;
        const juce::Rectangle<float> box (x, 5.0f, width, 24.0f);
        g.setColour (on ? Palette::accent.withAlpha (0.22f) : Palette::surface.withAlpha (0.75f));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (on ? Palette::accent.withAlpha (0.8f) : Palette::edge);
        g.drawRoundedRectangle (box.reduced (0.5f), 5.0f, 1.0f);
        g.setColour (on ? Palette::text : Palette::textDim);
        // The glyph is centred by its measured width on a fixed baseline at 23. Without the music
        // font the plain label is drawn instead, so a length chip then reads "4" or "16".
        if (glyph != 0 && hasMusicFont())
        {
            const auto font = musicFont (4.6f);
            const auto text = juce::String::charToString (glyph);
            drawGlyph (g, glyph, box.getCentreX() - font.getStringWidthFloat (text) * 0.5f, 23.0f, 4.6f);
        }
        else
        {
            g.setFont (chipFont);
            g.drawText (label, box, juce::Justification::centred, false);
        }
        toolbarChips.push_back ({ box, label, value, on, tip });
        x += width + 4.0f;
    };
    // The grid is a double, so it is matched with a tiny tolerance. Zero or less means AUTO, and a
    // grid that matches no chip leaves all four unlit.
    auto near = [this] (double value) { return std::abs (grid - value) < 1e-9; };

    chip (100, "AUTO", 0.0f, grid <= 0.0, "display grid: AUTO (triplet-aware)");
    chip (101, "8", 24.0f, near (0.5), "display grid: eighths");
    chip (102, "16", 26.0f, near (0.25), "display grid: sixteenths");
    chip (103, "32", 26.0f, near (0.125), "display grid: thirty-seconds");
    x += 8.0f;
    static const std::pair<int, juce::juce_wchar> lengths[] = { { 1, 0xECA2 }, { 2, 0xECA3 },  { 4, 0xECA5 },
                                                                { 8, 0xECA7 }, { 16, 0xECA9 }, { 32, 0xECAB } };
    // The chip value is 200 plus the note denominator, so a sixteenth is 216. A new length must
    // not push this range into 300, where the dotted chip starts.
    for (const auto& [length, glyph] : lengths)
        chip (200 + length, juce::String (length), 26.0f, insertType == length,
              "insert length: 1/" + juce::String (length), glyph);
    chip (300, ".", 22.0f, dottedInsert, "dotted insert");
    chip (301, "3", 22.0f, tripletInsert, "triplet insert");
    x += 8.0f;
    // Passed as lit in both themes, because here the label and not the highlight tells the state.
    chip (404, lightPaper ? "LIGHT" : "DARK", 0.0f, true, "page theme: LIGHT ivory / DARK slate - click flips");
    chip (400, "KIT", 0.0f, mergeDrums, "merge drum tracks onto one kit staff");
    chip (500, "?", 20.0f, helpCard, "keys and hands");
    // A negative composePart means the whole song; zero or more lights the chip and names the
    // track scope.
    chip (401, composePart < 0 ? "SONG" : "TRACK", 0.0f, composePart >= 0,
          "COMPOSE scope: whole song, or the focused staff only");
    chip (402, "-", 20.0f, false, "smaller engraving (ctrl+wheel too)");
    chip (403, "+", 20.0f, false, "larger engraving (ctrl+wheel too)");
}

// The vertical positions are written for a title at 64, and dy shifts them all to the requested y.
// With y at 24, dy is -40 and the subtitle moves from 90 to 50.
void ScorePage::paintTitle (juce::Graphics& g, float y)
{
    if (song == nullptr)
        return;
    const auto& t = theme();
    const float dy = y - 64.0f;
    // A paper width of zero means there is no separate sheet, so the title block spans the whole
    // component from x = 0.
    const float paperWidth = page.paperWidth > 0.0f ? page.paperWidth : (float)getWidth();
    const float paperX = page.paperWidth > 0.0f ? page.paperX : 0.0f;

    g.setColour (t.ink);
    g.setFont (VexaFonts::sans (19.0f, true));
    // Keeps 220 px free for the mark on the right, but never shrinks the title box below 220. A
    // paper width of 800 gives a title box of 580.
    g.drawText (host.songTitle().isNotEmpty() ? host.songTitle() : juce::String ("score"),
                juce::Rectangle<float> (page.systemX, 64.0f + dy, std::max (220.0f, paperWidth - 220.0f), 24.0f),
                juce::Justification::centredLeft, true);

    juce::String subtitle;
    subtitle << layoutModel.key.text << "  -  " << shortNumber (song->bpm) << " BPM  -  " << layoutModel.numMeasures
             << " BARS";
    if (layoutModel.swing)
        subtitle << "  -  SWING";
    // The value -2 stands for no focus, so -1 would still count as a focused track here.
    if (focusTrack != -2)
        subtitle << "  -  FOCUS (dbl-click the staff name to release)";
    g.setColour (t.label);
    g.setFont (labelFont (8.5f));
    g.drawText (subtitle, juce::Rectangle<float> (page.systemX, 90.0f + dy, 780.0f, 12.0f),
                juce::Justification::centredLeft, true);
    if (previewOn)
    {
        g.setColour (t.take);
        g.drawText ("TAKE ON THE STAND - read-only - the deck holds the verdict",
                    juce::Rectangle<float> (page.systemX, 104.0f + dy, 780.0f, 12.0f), juce::Justification::centredLeft,
                    true);
    }
    g.setColour (t.label.withAlpha (0.7f));
    g.setFont (labelFont (7.5f));
    g.drawText ("VEXA DAW", juce::Rectangle<float> (paperX + paperWidth - 140.0f, 67.0f + dy, 116.0f, 12.0f),
                juce::Justification::centredRight, false);
}

// Paints the paper itself before the message. When no paper width is set, the text is centred in
// the component with a 2 px inset on each side.
void ScorePage::paintEmptyStand (juce::Graphics& g)
{
    paintPaper (g);
    const auto& t = theme();
    const float x = page.paperWidth > 0.0f ? page.paperX : 2.0f;
    const float width = page.paperWidth > 0.0f ? page.paperWidth : (float)getWidth() - 4.0f;
    if (hasMusicFont())
    {
        g.setColour (t.inkFaint.withAlpha (0.16f));
        drawGlyph (g, 0xE050, x + width / 2.0f - 40.0f, 300.0f, 24.0f);
    }
    g.setColour (t.inkSoft);
    g.setFont (VexaFonts::sans (15.0f));
    g.drawText ("nothing on the stand yet", juce::Rectangle<float> (x, 344.0f, width, 22.0f),
                juce::Justification::centred, false);
    g.setColour (t.label);
    g.setFont (VexaFonts::sans (11.5f));
    g.drawText ("MIDI tracks appear here as engraved sheet music - ask the agent below,",
                juce::Rectangle<float> (x, 372.0f, width, 16.0f), juce::Justification::centred, false);
    g.drawText ("drop a .mid / .musicxml anywhere, or add a track and write notes",
                juce::Rectangle<float> (x, 390.0f, width, 16.0f), juce::Justification::centred, false);
}

// Previews the note an insert would place, at the snapped position held in hover. It shares most
// of its conditions with paintHoverTip, so a new mode that hides one usually has to hide the
// other.
void ScorePage::paintHoverGhost (juce::Graphics& g)
{
    // hoverTip is filled when an existing note is under the mouse, in the "track:note" form that
    // paintStatusLine splits, so no ghost is drawn over a real note.
    if (! hover.valid || hoverTip.isNotEmpty() || previewOn || stepMode || helpCard || drag.dragging || drag.band ||
        printing)
        return;
    // All three hover indices are checked against the current page before they are used as
    // subscripts; a stale or unset one draws nothing.
    if (hover.system < 0 || hover.system >= (int)page.systems.size() || hover.staff < 0 ||
        hover.staff >= (int)page.systems[(size_t)hover.system].staffTop.size() || hover.bar < 0 ||
        hover.bar >= (int)page.bars.size())
        return;
    const auto& t = theme();
    const float T = page.systems[(size_t)hover.system].staffTop[(size_t)hover.staff];
    // hover.beat counts from the start of the song while xAtBeat wants the beat inside the bar,
    // hence the subtraction.
    const float x = xAtBeat (hover.bar, hover.beat - barStart (hover.bar));
    // Steps count upwards in half staff spaces: step 8 lies on the top line at T and step 0 on the
    // bottom line at T + 4 sp. With sp at 8, step 10 lands 8 px above T.
    const float y = T + (float)(8 - hover.step) * 0.5f * sp;
    const float h = 1.25f * sp;
    g.setColour (t.accent.withAlpha (0.28f));
    // Ledger lines sit on even steps outside the staff, from 10 upwards and from -2 downwards.
    // Step 9 needs none, step 11 gets the line at 10, and step 12 gets 10 and 12. For a note
    // within the staff neither loop runs.
    for (int step = 10; step <= hover.step; step += 2)
        g.fillRect (x - 0.45f * sp, T + (float)(8 - step) * 0.5f * sp - 0.5f, h + 0.9f * sp, 1.0f);
    for (int step = -2; step >= hover.step; step -= 2)
        g.fillRect (x - 0.45f * sp, T + (float)(8 - step) * 0.5f * sp - 0.5f, h + 0.9f * sp, 1.0f);
    g.setColour (t.accent.withAlpha (0.42f));
    // The head shape follows insertType: one for whole notes, one for halves, and one for all
    // shorter lengths. The fallback ellipse is centred vertically on y, so both forms mark the
    // same pitch.
    if (hasMusicFont())
        drawGlyph (g, insertType == 1 ? 0xE0A2 : (insertType == 2 ? 0xE0A3 : 0xE0A4), x, y, sp);
    else
        g.fillEllipse (x, y - 0.62f * sp, 1.25f * sp, 1.24f * sp);
}

void ScorePage::paintHoverTip (juce::Graphics& g)
{
    if (! hover.valid || hoverTip.isNotEmpty() || previewOn || stepMode || helpCard || drag.dragging || drag.band)
        return;
    const auto text = hover.label;
    if (text.isEmpty())
        return;
    const auto font = juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.0f, juce::Font::plain);
    const float w = font.getStringWidthFloat (text) + 14.0f, h = 17.0f;
    float x = lastMouse.x + 16.0f, y = lastMouse.y - 24.0f;
    // The inner max keeps the upper bound from falling below 4 in a very small component, because
    // std::clamp is undefined when its bounds cross. With a width of 300 and a tip of 80, x stops
    // at 216.
    x = std::clamp (x, 4.0f, std::max (4.0f, (float)getWidth() - 4.0f - w));
    y = std::clamp (y, 4.0f, std::max (4.0f, (float)getHeight() - 4.0f - h));
    const juce::Rectangle<float> box (x, y, w, h);
    g.setColour (Palette::panelHi.withAlpha (0.95f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (Palette::accent.withAlpha (0.5f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (Palette::text);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}

// Finds the staff that shows stepTrack, then the system that holds the bar at stepBeat, and draws
// a dashed line where the two meet.
void ScorePage::paintStepCursor (juce::Graphics& g)
{
    if (! stepMode || printing || page.systems.empty())
        return;
    // Stays on the first staff when no staff shows stepTrack.
    int staffIndex = 0;
    for (size_t s = 0; s < layoutModel.staves.size(); ++s)
    {
        const auto& staff = layoutModel.staves[s];
        // One staff can show several tracks, as when drums are merged, so the track list is
        // searched as well as the staff's own track.
        if (staff.track == stepTrack ||
            std::find (staff.tracks.begin(), staff.tracks.end(), stepTrack) != staff.tracks.end())
        {
            staffIndex = (int)s;
            break;
        }
    }
    // Clamping keeps the index usable when stepBeat lies beyond the last bar; the cursor is then
    // placed relative to that last bar.
    const int bar = std::clamp (barAt (stepBeat), 0, (int)page.bars.size() - 1);
    const int systemIndex = page.bars[(size_t)bar].system;
    if (systemIndex < 0 || systemIndex >= (int)page.systems.size() ||
        staffIndex >= (int)page.systems[(size_t)systemIndex].staffTop.size())
        return;
    const float T = page.systems[(size_t)systemIndex].staffTop[(size_t)staffIndex];
    const float x = xAtBeat (bar, stepBeat - barStart (bar));
    const auto& t = theme();
    juce::Path line;
    // Reaches 1.4 staff spaces beyond the outer lines on both sides, as the bottom line lies at T
    // + 4 sp.
    line.startNewSubPath (x, T - 1.4f * sp);
    line.lineTo (x, T + 5.4f * sp);
    juce::Path dashed;
    const float dashes[] = { 4.0f, 3.0f };
    // The dashed stroke comes back as an outline of 4 px dashes with 3 px gaps, so it must be
    // filled rather than stroked. The last argument is the number of entries in the dash array.
    juce::PathStrokeType (1.6f).createDashedStroke (dashed, line, dashes, 2);
    g.setColour (t.accent.withAlpha (0.85f));
    g.fillPath (dashed);
    const juce::Rectangle<float> tag (x + 3.0f, T - 1.4f * sp - 13.0f, 40.0f, 12.0f);
    g.setColour (t.accent.withAlpha (0.18f));
    g.fillRoundedRectangle (tag, 3.0f);
    g.setColour (t.accent);
    g.setFont (labelFont (6.5f));
    g.drawText ("STEP", tag, juce::Justification::centred, false);
}

// The left text takes the first case that holds: selection, note under the mouse, insert position,
// step entry, then a summary of the song. The right text picks its key hints separately, with
// preview and step mode ahead of the selection.
void ScorePage::paintStatusLine (juce::Graphics& g)
{
    const float h = (float)std::min (22, getHeight());
    const float top = (float)getHeight() - h;
    const float w = (float)getWidth();
    g.setColour (Palette::panelHi.withAlpha (0.92f));
    g.fillRect (0.0f, top, w, h);
    g.setColour (Palette::edge);
    g.fillRect (0.0f, top, w, 1.0f);

    juce::String left;
    if (! selection.empty())
    {
        if (selection.size() > 1)
            left << (int)selection.size() << " notes  -  ";
        // Only the first entry of the selection is described; the count in front of it shows when
        // there are more.
        left << noteDescription (selection.begin()->second);
    }
    else if (hoverTip.isNotEmpty())
    {
        // hoverTip holds the track and note index as "track:note", so "3:12" becomes track 3, note
        // 12.
        const int colon = hoverTip.indexOfChar (':');
        left = noteDescription (
            { hoverTip.substring (0, colon).getIntValue(), hoverTip.substring (colon + 1).getIntValue() });
    }
    else if (hover.valid)
    {
        // The insert length reads as typed on the toolbar: a dotted triplet eighth ends in "1/8.
        // triplet".
        left << "add here: " << hover.label << "  -  " << positionText (hover.beat) << "  -  1/" << insertType;
        if (dottedInsert)
            left << ".";
        if (tripletInsert)
            left << " triplet";
    }
    else if (stepMode && song != nullptr)
    {
        // The track index is checked before use, and "?" stands in for a track that is not in the
        // song.
        left << "STEP at " << positionText (stepBeat) << "  -  "
             << (stepTrack >= 0 && stepTrack < (int)song->tracks.size() ? song->tracks[(size_t)stepTrack].name
                                                                        : juce::String ("?"));
    }
    else if (song != nullptr)
        left << (int)layoutModel.staves.size() << " staves  -  " << layoutModel.numMeasures << " bars  -  "
             << layoutModel.key.text;

    g.setColour (Palette::textDim);
    g.setFont (VexaFonts::sans (10.0f));
    // The left text gets half the width less 20 px, 380 px of 800, and is cut with an ellipsis
    // beyond that.
    g.drawText (left, juce::Rectangle<float> (10.0f, top, std::max (0.0f, w - 20.0f - w / 2.0f), h),
                juce::Justification::centredLeft, true);

    juce::String right;
    if (previewOn)
        right = "TAKE ON THE STAND - read-only - verdict in the deck - click = seek";
    else if (stepMode)
        right = "A-G add - R rest - 1-6 length - . dot - t triplet - Backspace - Esc";
    else if (! selection.empty())
        right = "drag move - Alt chromatic - Shift vel - Ctrl octave - Ctrl C/X/V/D - Del";
    else
        right = "dbl-click add - drag select - click seek - N step - ? keys";
    g.setColour (Palette::textFaint);
    g.setFont (labelFont (7.0f));
    g.drawText (right, juce::Rectangle<float> (10.0f, top, std::max (0.0f, w - 20.0f), h),
                juce::Justification::centredRight, true);
}

// Joins the boxes of the selected heads in page coordinates, then subtracts the scroll to get
// component coordinates. A head at y 900 with a scroll of 700 comes out at 200. The result is
// empty when no selected note has a head on the page.
juce::Rectangle<float> ScorePage::selectionBounds() const
{
    juce::Rectangle<float> united;
    for (const auto& box : page.heads)
        if (selection.count (selectionKey ({ box.track, box.note })) > 0)
            united = united.isEmpty() ? box.box : united.getUnion (box.box);
    return united.translated (0.0f, (float)-scroll);
}

void ScorePage::paintActionChips (juce::Graphics& g)
{
    // Cleared before the early returns, so a hidden bar leaves no pills behind in the list.
    actionChips.clear();
    if (selection.empty() || previewOn || stepMode || printing || helpCard)
        return;
    const auto area = selectionBounds();
    const float height = (float)getHeight(), width = (float)getWidth();
    // Skips a selection that has scrolled fully behind the 34 px toolbar or the 22 px status line.
    if (area.isEmpty() || area.getBottom() < 34.0f || area.getY() > height - 22.0f)
        return;

    // A selection across several tracks gets one set of chips, decided by its first entry alone.
    const bool drums = isDrumTrack (selection.begin()->second.track);
    const auto font = labelFont (7.5f);
    std::vector<std::pair<const ChipSpec*, float>> chips;
    // Sums the left padding and every pill with its 4 px gap, and must be complete before the bar
    // is placed. Three 50 px pills give 8 + 3 * 54 = 170, and a bar of 178.
    float run = 8.0f;
    auto add = [&] (const ChipSpec& spec)
    {
        const float w = font.getStringWidthFloat (spec.label) + 14.0f;
        chips.push_back ({ &spec, w });
        run += w + 4.0f;
    };
    if (drums)
        for (const auto& spec : drumChips)
            add (spec);
    else
        for (const auto& spec : pitchedChips)
            add (spec);

    float barX = area.getCentreX() - run / 2.0f;
    if (barX < 8.0f)
        barX = 8.0f;
    // The bar is run + 8 wide, so this leaves 10 px on the right. It comes after the left limit
    // and therefore wins when the component is too narrow for both.
    barX = std::min (barX, width - run - 18.0f);
    float barY = area.getY() - 34.0f;
    // The bar normally floats 8 px above the selection. When that would touch the toolbar it goes
    // 8 px below instead, held high enough to clear the status line. A selection starting at 70
    // gives 36, so its bar moves below.
    if (barY < 40.0f)
        barY = std::min (area.getBottom() + 8.0f, height - 50.0f);
    const juce::Rectangle<float> bar (barX, barY, run + 8.0f, 26.0f);
    g.setColour (Palette::panelHi.withAlpha (0.94f));
    g.fillRoundedRectangle (bar, 13.0f);
    g.setColour (Palette::accent.withAlpha (0.45f));
    g.drawRoundedRectangle (bar, 13.0f, 1.0f);
    float x = barX + 8.0f;
    g.setFont (font);
    for (const auto& [spec, w] : chips)
    {
        const juce::Rectangle<float> pill (x, barY + 4.0f, w, 18.0f);
        g.setColour (Palette::accent.withAlpha (0.14f));
        g.fillRoundedRectangle (pill, 9.0f);
        g.setColour (Palette::text);
        g.drawText (spec->label, pill, juce::Justification::centred, false);
        // Stores the rectangle just drawn with its prompt, so the recorded pill and the visible
        // one cannot differ.
        actionChips.push_back ({ pill, spec->label, spec->prompt });
        x += w + 4.0f;
    }
}

void ScorePage::paintHelpCard (juce::Graphics& g)
{
    if (! helpCard)
        return;
    const auto& t = theme();
    // Dims whatever has been painted so far, so the card has to be painted after the page and the
    // other overlays.
    g.fillAll (juce::Colours::black.withAlpha (0.55f));
    const auto card = juce::Rectangle<float> (680.0f, 356.0f).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (t.paper);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (t.edge);
    g.drawRoundedRectangle (card, 10.0f, 1.2f);
    g.setColour (t.ink);
    g.setFont (VexaFonts::sans (14.0f, true));
    g.drawText ("THE SCORE - keys and hands",
                juce::Rectangle<float> (card.getX() + 24.0f, card.getY() + 14.0f, 400.0f, 20.0f),
                juce::Justification::centredLeft, true);
    const auto keyFont = juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.0f, juce::Font::plain);
    for (int i = 0; i < 16; ++i)
    {
        // Column is i / 8 and row is i % 8. Row 11 falls in the second column, fourth line, at 346
        // px from the card's left edge and 109 px from its top. That column ends at 664, inside
        // the 680 px card.
        const float x = card.getX() + 24.0f + (float)(i / 8) * 322.0f;
        const float y = card.getY() + 52.0f + (float)(i % 8) * 19.0f;
        g.setColour (t.ink.withAlpha (0.95f));
        g.setFont (keyFont);
        g.drawText (helpRows[i].first, juce::Rectangle<float> (x, y, 118.0f, 15.0f), juce::Justification::centredLeft,
                    true);
        g.setColour (t.ink.withAlpha (0.65f));
        g.setFont (VexaFonts::sans (10.0f));
        g.drawText (helpRows[i].second, juce::Rectangle<float> (x + 122.0f, y, 196.0f, 15.0f),
                    juce::Justification::centredLeft, true);
    }
    g.setColour (t.ink.withAlpha (0.5f));
    g.setFont (labelFont (7.0f));
    g.drawText ("any click or key closes this card",
                juce::Rectangle<float> (card.getX(), card.getY() + 330.0f, 680.0f, 14.0f), juce::Justification::centred,
                false);
}
} // namespace vexadaw
