/*
 * Paints the piano roll in layers, back to front: rows and keys, wash and grid lines, ruler, chord
 * labels, velocity lane, notes, then chips, overview and the wheel bubble on top. paint drives the
 * sequence and hands the same grid rectangle to its helpers, which turn beats and pitches into
 * pixels through beatToX, rowTop, rowOfPitch and noteRect. When the roll is both compact and
 * folded, paintStepView draws a step grid in place of the layers. The helpers rely on checks made
 * once in paint: a track exists, rows is not empty and outdated selection indices are gone.
 * Painting also writes state, since paintChips stores the rectangles of the chips it draws in
 * members.
 */
#include "editors/roll/PianoRollEditor.h"

#include "editors/roll/RollMusic.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/SectionColour.h"
#include "look/TrackColour.h"
#include "song/SongTime.h"

#include <cmath>

namespace vexadaw
{
namespace
{
// Works on the position within the octave, with 0 for C, so pitch 61 gives 1 and counts as black.
bool isBlackKey (int pitch)
{
    const auto pc = pitch % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

juce::Font bold (float height)
{
    return juce::Font (height, juce::Font::bold);
}

/** A rounded outline filled as a ring: the same pixels as a stroke of that
    width, at a fraction of the cost when thousands of notes are drawn. */
void drawRoundedOutline (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    // The ring straddles the edge of r, half its thickness outside and half inside. A thickness of
    // 1.4 reaches 0.7 pixels each way, and the corner radii change by the same amount to keep the
    // ring evenly wide.
    const auto half = thickness * 0.5f;
    const auto inner = r.reduced (half);
    juce::Path ring;
    ring.addRoundedRectangle (r.expanded (half), corner + half);
    if (! inner.isEmpty())
        ring.addRoundedRectangle (inner, std::max (0.0f, corner - half));
    // With even-odd filling the inner rectangle cuts a hole in the outer one. Non-zero winding
    // would fill the note solid. If r is too small for an inner rectangle, the shape is filled
    // whole.
    ring.setUsingNonZeroWinding (false);
    g.fillPath (ring);
}

// Draws dashes of 3 pixels with gaps of 2, cutting the last one at x1. From 0 to 12 the dashes
// start at 0, 5 and 10 and the last is 2 wide.
void drawDashedEdge (juce::Graphics& g, float x0, float x1, float y)
{
    for (float x = x0; x < x1; x += 5.0f)
        g.fillRect (x, y, std::min (3.0f, x1 - x), 1.0f);
}

// Draws one note of a pending take. A note that would be added is green, with its opacity
// following velocity. A struck note is a pink outline with a diagonal line. heldBack matters just
// for struck notes, where it adds a faint fill that tells a held-back addition from a removal.
void paintTakeNote (juce::Graphics& g, juce::Rectangle<float> r, const SongNote& n, bool struck, bool heldBack,
                    bool compactLook)
{
    if (! struck)
    {
        if (compactLook)
        {
            // Opacity runs from 0.45 at velocity 0 to 0.95 at velocity 1, more solid than in the
            // full-size look below.
            g.setColour (Palette::green.interpolatedWith (juce::Colours::white, (float)n.vel * 0.3f)
                             .withAlpha ((float)n.vel * 0.5f + 0.45f));
            g.fillRoundedRectangle (r, 2.5f);
            g.setColour (Palette::green.withAlpha (0.5f));
            g.drawRoundedRectangle (r, 2.5f, 0.8f);
        }
        else
        {
            g.setColour (Palette::green.withAlpha ((float)n.vel * 0.22f + 0.16f));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (Palette::green.withAlpha (0.9f));
            g.drawRoundedRectangle (r, 3.0f, 1.2f);
        }
        return;
    }
    if (heldBack)
    {
        g.setColour (Palette::pink.withAlpha (0.1f));
        g.fillRoundedRectangle (r, 3.0f);
    }
    g.setColour (Palette::pink.withAlpha (0.85f));
    g.drawRoundedRectangle (r, 3.0f, 1.1f);
    // The diagonal is drawn inside a slightly smaller rectangle so that its ends don't stick out
    // past the outline.
    const auto inner = r.reduced (1.5f);
    g.drawLine (inner.getX(), inner.getBottom(), inner.getRight(), inner.getY(), 1.2f);
}
} // namespace

// Draws the whole editor. The order of the steps is the stacking order, so moving a call changes
// what covers what. Without a track or rows just the background is filled, and the row arithmetic
// further down depends on rows not being empty.
void PianoRollEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::panelHi);
    const auto* t = track();
    if (t == nullptr || rows.empty())
        return;
    // Must come before any drawing that reads the selection, because paintChips uses the selected
    // indices on the note list without checking them again.
    dropStaleIndexes();

    if (compact && fold)
    {
        paintStepView (g);
        return;
    }

    const auto box = gridArea();
    // Fitting the pitch range waits until the grid has a usable height. It has to happen before
    // the row height and scroll position are read below, or this paint would still show the old
    // range.
    if (fitPending && box.getHeight() > 4)
        fitPitchRange();

    const auto ppb = pixelsPerBeat();
    const auto endBeat = box.getWidth() / ppb + scrollBeat;
    const auto rh = rowHeight();
    // Finds the rows in view so that just those are drawn. With 12-pixel rows, a scroll of 100 and
    // a height of 240, these are rows 8 to 28. The limits keep both inside the list when the
    // content is shorter than the grid.
    const auto firstRow = juce::jlimit (0, (int)rows.size() - 1, (int)std::floor (scrollY / rh));
    const auto lastRow = juce::jlimit (0, (int)rows.size() - 1, (int)std::floor ((box.getHeight() + scrollY) / rh));

    paintKeysAndRows (g, box, firstRow, lastRow);

    {
        juce::Graphics::ScopedSaveState clip (g);
        // The clip reaches down to the bottom of the editor and not just of the grid, because the
        // beat lines continue through the velocity lane.
        g.reduceClipRegion (box.withBottom (getHeight()));

        // Track wash: a vertical gradient, painted line by line in solid
        // colours, which blends several times faster than a gradient fill.
        const auto washBottom = (float)box.getY() + box.getHeight() * 0.58f;
        // At least 1, so that a grid without height doesn't lead to a division by zero.
        const auto washHeight = std::max (1.0f, washBottom - (float)box.getY());
        const auto clipBounds = g.getClipBounds();
        // Limited to the lines that need repainting, which keeps small updates such as a moving
        // playhead cheap.
        for (auto y = std::max (box.getY(), clipBounds.getY()); y < std::min ((int)washBottom, clipBounds.getBottom());
             ++y)
        {
            // This t hides the track pointer inside the loop. It is the fraction down the wash,
            // taken at the middle of the pixel line, and fades the opacity from 0.15 to 0.015.
            const auto t = ((float)y + 0.5f - (float)box.getY()) / washHeight;
            g.setColour (rollColour.withAlpha (0.15f + (0.015f - 0.15f) * t));
            g.fillRect (box.getX(), y, box.getWidth(), 1);
        }
        g.setColour (rollColour.withAlpha (0.02f));
        g.fillRect (box.withTop ((int)washBottom));

        // Bar bands.
        g.setColour (Palette::accent.withAlpha (0.03f));
        // Shades four beats, then leaves four plain. Starting from a multiple of 8 keeps the bands
        // fixed to the music while scrolling: at scroll position 13 the first band is 8 to 12.
        for (auto b = std::floor (scrollBeat / 8.0) * 8.0; b < endBeat; b += 8.0)
        {
            const auto x0 = (float)beatToX (b), x1 = (float)beatToX (b + 4.0);
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, (float)box.getY(), x1, (float)box.getBottom())
                            .toNearestInt());
        }

        // Sixteenth lines.
        if (ppb * 0.25 >= 5.0)
        {
            g.setColour (Palette::raised.withAlpha (0.5f));
            // The first line may lie left of the view, where the clip hides it. Quarter steps are
            // exact in binary, so adding them up does not drift.
            for (auto b = std::floor (scrollBeat * 4.0) / 4.0; b <= endBeat; b += 0.25)
                g.fillRect ((int)beatToX (b), box.getY(), 1, box.getHeight());
        }

        // Beat lines, bar lines brighter.
        const auto beatStep = ppb >= 5.0 ? 1.0 : 4.0;
        // Below 5 pixels per beat just every fourth beat gets a line, which stops the grid from
        // turning into a solid block. Unlike the sixteenth lines, these run on through the
        // velocity lane.
        for (auto b = std::floor (scrollBeat / beatStep) * beatStep; b <= endBeat; b += beatStep)
        {
            g.setColour (roll::isBarStart (*song, b) ? Palette::edgeHi : Palette::raised);
            g.fillRect ((int)beatToX (b), box.getY(), 1, getHeight() - box.getY());
        }

        // Loop region.
        if (loopStart >= 0.0 && loopStart < loopEnd)
        {
            // The region is cut to the visible grid first, so a loop that lies wholly outside ends
            // up with x1 no greater than x0 and is skipped.
            const auto x0 = (float)std::max ((double)box.getX(), beatToX (loopStart));
            const auto x1 = (float)std::min ((double)box.getRight(), beatToX (loopEnd));
            if (x1 > x0)
            {
                const auto area =
                    juce::Rectangle<float>::leftTopRightBottom (x0, (float)box.getY(), x1, (float)box.getBottom());
                g.setGradientFill (verticalGradient (area, 0.05f));
                g.fillRect (area);
                g.setGradientFill (verticalGradient (area, 0.75f));
                g.fillRect (area.withHeight (2.0f));
            }
        }
    }

    paintRuler (g, box, endBeat);

    // Chord labels.
    if (! compact && ! song->chords.empty() && ppb * 4.0 >= 22.0)
    {
        const auto* current = playhead >= 0.0 ? roll::chordAt (*song, playhead) : nullptr;
        g.setFont (trackedFont (7.0f));
        // Right edge of the last label drawn, in pixels. It starts far to the left so that the
        // first chord isn't rejected as overlapping.
        double lastLabelEnd = -1.0e9;
        for (const auto& chord : song->chords)
        {
            if (chord.symbol.isEmpty())
                continue;
            const auto beat = roll::chordStartBeat (*song, chord);
            // Skips the one chord and goes on, so the loop does not depend on later entries lying
            // further right.
            if (beat > endBeat)
                continue;
            const auto x = beatToX (beat);
            // Drops labels that start left of the grid, and those that come within 8 pixels of the
            // previous text.
            if (x < box.getX() - 2.0 || x <= lastLabelEnd + 8.0)
                continue;
            // The current chord is recognised by address, so the loop has to walk the song's own
            // entries by reference; a copy would never match. Other labels are brighter while
            // chord lock is on.
            const auto alpha = &chord == current ? 0.95f : (chordLock ? 0.7f : 0.42f);
            g.setColour (Palette::accent.withAlpha (alpha));
            g.drawText (chord.symbol, juce::Rectangle<float> ((float)x + 3.0f, (float)box.getY() + 22.0f, 72.0f, 9.0f),
                        juce::Justification::centredLeft, false);
            lastLabelEnd = x + 3.0 + textWidth (g.getCurrentFont(), chord.symbol);
        }
    }

    // Velocity lane.
    if (velocityLaneShown())
    {
        // Only the lane's background is drawn here. The velocity stems come later from paintNotes
        // and must land on top of it.
        const auto laneTop = (float)(getHeight() - velocityLaneHeight());
        const auto lane =
            juce::Rectangle<float> ((float)box.getX(), laneTop, (float)box.getWidth(), (float)velocityLaneHeight());
        g.setColour (Palette::ink.withAlpha (0.75f));
        g.fillRect (lane);
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRect (lane.withHeight (1.0f));
        if (! compact)
        {
            g.setColour (Palette::textFaint);
            g.setFont (bold (8.5f));
            // The caption sits to the left of the grid, beside the lane.
            g.drawText ("VEL", juce::Rectangle<float> ((float)box.getX() - 50.0f, laneTop + 3.0f, 44.0f, 10.0f),
                        juce::Justification::centredRight, false);
        }
    }

    paintNotes (g, box);

    // Lasso.
    if (dragMode == 5)
    {
        // A rectangle made from two points accepts the corners in any order, so the lasso can be
        // dragged in any direction.
        const auto r = juce::Rectangle<int> (lassoFrom, lassoTo).toFloat();
        g.setColour (Palette::accent.withAlpha (0.15f));
        g.fillRect (r);
        g.setColour (Palette::accent.withAlpha (0.7f));
        g.drawRect (r, 1.0f);
    }

    // Drawn after the notes so that the chips stay readable on top of them.
    paintChips (g, box);
    if (! compact && ! fold)
        paintOverview (g, box);

    // Velocity-wheel bubble.
    if (wheel.bubble.isNotEmpty())
    {
        const auto font = trackedFont (9.0f);
        const auto w = textWidth (font, wheel.bubble) + 20.0f;
        // The bubble sits right of and above the wheel's anchor, pushed back inside the editor
        // near its edges. The inner max keeps the upper limit from falling below the lower one in
        // a tiny window, which jlimit does not allow.
        const auto x =
            juce::jlimit ((float)box.getX() + 2.0f, std::max ((float)box.getX() + 2.0f, box.getRight() - w - 4.0f),
                          (float)wheel.anchor.x + 14.0f);
        const auto y = juce::jlimit ((float)box.getY() + 2.0f, std::max ((float)box.getY() + 2.0f, getHeight() - 24.0f),
                                     (float)wheel.anchor.y - 26.0f);
        const juce::Rectangle<float> r (x, y, w, 17.0f);
        g.setColour (Palette::ink.withAlpha (0.92f));
        g.fillRoundedRectangle (r, 8.5f);
        g.setColour (Palette::accent.withAlpha (0.55f));
        g.drawRoundedRectangle (r, 8.5f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.setFont (font);
        g.drawText (wheel.bubble, r, juce::Justification::centred, false);
    }
}

//==============================================================================
void PianoRollEditor::paintKeysAndRows (juce::Graphics& g, juce::Rectangle<int> box, int firstRow, int lastRow)
{
    const auto rh = rowHeight();
    const auto strip = keyStripWidth();
    // Weakens the scale tint as rows grow taller. Rows up to 14 pixels get full strength, and from
    // about 21.5 pixels it stays at 0.65.
    const auto rowAlpha = juce::jlimit (0.65, 1.0, 14.0 / rh);
    const auto whiteBand = Palette::panelHi.interpolatedWith (Palette::accent, 0.055f).brighter (0.025f);

    juce::Graphics::ScopedSaveState clip (g);
    // Covers the full width, since the keys lie left of the grid, but just the grid's height, so
    // half-visible rows at the top and bottom don't spill over.
    g.reduceClipRegion (0, box.getY(), getWidth(), box.getHeight());

    for (int i = firstRow; i <= lastRow; ++i)
    {
        const auto pitch = rows[(size_t)i];
        const auto pc = pitch % 12;
        const auto black = isBlackKey (pitch);
        const auto y = (float)rowTop (i);
        const juce::Rectangle<float> band ((float)box.getX(), y, (float)box.getWidth(), (float)rh - 1.0f);

        // The band's tints are blended into one opaque colour: one fill per row.
        auto bandColour = black ? Palette::voidBg : whiteBand;
        // Tints every second octave to make them easier to tell apart: pitch 72 gives 6 and is
        // tinted, pitch 60 gives 5 and is not.
        if ((pitch / 12) % 2 == 0)
            bandColour = bandColour.overlaidWith (Palette::accent.withAlpha (0.04f));
        // Marks the notes of the key when the scale view is on, with the tonic stronger than the
        // rest. inScale is indexed by position within the octave.
        if (scaleView > 0 && keyKnown && inScale[(size_t)pc])
            bandColour =
                bandColour.overlaidWith (Palette::accent.withAlpha ((float)(rowAlpha * (pc == tonic ? 0.18 : 0.1))));
        g.setColour (bandColour);
        g.fillRect (band.toNearestInt());
        // A line along the bottom edge of each C row marks the octave boundary.
        if (pc == 0)
        {
            g.setColour (Palette::edgeHi);
            g.fillRect (box.getX(), (int)std::lround (y + rh) - 1, box.getWidth(), 1);
        }

        // Leaves one pixel between keys, but never lets a key vanish when rows are very thin.
        const auto keyH = std::max ((float)rh - 1.0f, 1.0f);
        if (strip == 14)
        {
            g.setColour (juce::Colour (black ? 0xff23262bu : 0xffd4d7dcu));
            g.fillRect (2.0f, y, 10.0f, keyH);
            if (pc == 0)
            {
                g.setColour (Palette::accent.withAlpha (0.85f));
                g.fillRect (0.0f, y + (float)rh - 2.0f - 1.5f, 12.0f, 1.5f);
            }
        }
        else if (strip == 52)
        {
            if (! black)
            {
                g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe6e9ee), 0.0f, y, juce::Colour (0xffccd0d7),
                                                         0.0f, y + keyH, false));
                g.fillRect (2.0f, y, 46.0f, keyH);
                g.setColour (juce::Colour (0xffb2b5bb));
                g.fillRect (2.0f, y + keyH, 46.0f, 1.0f);
                // Just C keys are named, and just when rows are at least 9 pixels high. Pitch 60
                // reads C4.
                if (pc == 0 && rh >= 9.0)
                {
                    g.setColour (juce::Colour (0xff3a3d44));
                    g.setFont (bold (9.0f));
                    g.drawText ("C" + juce::String (pitch / 12 - 1),
                                juce::Rectangle<float> (4.0f, y, 40.0f, (float)std::max (rh, 10.0)),
                                juce::Justification::centredRight, false);
                }
            }
            else
            {
                // A black key is shorter than a white one, so the rest of its row is filled in the
                // white key colour to look like the keys around it.
                g.setColour (juce::Colour (0xffd4d7dc));
                g.fillRect (36.0f, y, 12.0f, keyH);
                g.setColour (juce::Colour (0xff23262b));
                g.fillRoundedRectangle (2.0f, y, 34.0f, keyH, 2.0f);
                g.setColour (juce::Colours::white.withAlpha (0.1f));
                g.fillRect (3.0f, y + 1.0f, 32.0f, 1.5f);
                g.setColour (juce::Colours::black.withAlpha (0.5f));
                g.drawRoundedRectangle (2.0f, y, 34.0f, keyH, 2.0f, 1.0f);
            }
            // In the strongest scale view, a small pink tick marks each key outside the scale.
            if (scaleView == 2 && keyKnown && ! inScale[(size_t)pc])
            {
                g.setColour (Palette::pink.withAlpha (0.85f));
                g.fillRect (46.0f, y + (float)rh * 0.5f - 1.0f, 4.0f, 2.0f);
            }
        }
        // Drawn last in the row, so the tint of the key being auditioned lies over the key itself.
        if (pitch == auditionPitch && strip > 6)
        {
            g.setColour (Palette::accent.withAlpha (0.55f));
            g.fillRoundedRectangle (2.0f, y, black ? 34.0f : 46.0f, keyH, 2.0f);
        }
    }
}

//==============================================================================
void PianoRollEditor::paintRuler (juce::Graphics& g, juce::Rectangle<int> box, double endBeat)
{
    const auto ppb = pixelsPerBeat();
    const auto top = (float)box.getY();

    // Sections.
    for (size_t s = 0; s < song->sections.size(); ++s)
    {
        const auto& section = song->sections[s];
        const auto start = song->barToBeat (section.startBar);
        // A section ends where the next one starts. The last one has no successor, so it runs to
        // the end of the view and is at least four beats long.
        const auto end = s + 1 < song->sections.size() ? song->barToBeat (song->sections[s + 1].startBar)
                                                       : std::max (start + 4.0, endBeat);
        const auto x0 = (float)beatToX (start), x1 = (float)beatToX (end);
        if (x1 <= box.getX() || x0 >= box.getRight())
            continue;
        const auto colour = sectionColour (section.name);
        const auto area = juce::Rectangle<float>::leftTopRightBottom (std::max (x0, (float)box.getX()), top,
                                                                      std::min (x1, (float)box.getRight()), top + 2.0f);
        // The gradient spans the whole section although just the visible part is filled, so its
        // colours don't shift while scrolling.
        g.setGradientFill (
            juce::ColourGradient (colour.withAlpha (0.3f), x0, top, colour.withAlpha (0.08f), x1, top, false));
        g.fillRect (area);
        // The name is drawn at the section's start, so it disappears once that start has scrolled
        // out, and also when four beats take fewer than 30 pixels.
        if (x0 >= box.getX() - 2.0f && ppb * 4.0 >= 30.0)
        {
            g.setColour (colour.withAlpha (0.7f));
            g.setFont (trackedFont (7.0f));
            g.drawText (section.name.toUpperCase(), juce::Rectangle<float> (x0 + 14.0f, top + 3.0f, 86.0f, 9.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    // Bar numbers.
    const auto barStep = ppb * 4.0 >= 26.0 ? 1 : (ppb * 4.0 >= 7.0 ? 4 : 16);
    const auto playheadBar = playhead >= 0.0 ? roll::barIndexAt (*song, playhead) : -1;
    g.setFont (VexaFonts::mono (8.0f, true));
    // Starts at a multiple of the step, so the same bars stay labelled while scrolling: with a
    // step of 4 and bar index 13 in view, it begins at 12. The step is 1 from 6.5 pixels per beat,
    // 4 from 1.75 and 16 below that. The loop has no condition of its own and ends when a bar lies
    // beyond the view.
    for (auto bar = (roll::barIndexAt (*song, scrollBeat) / barStep) * barStep;; bar += barStep)
    {
        const auto beat = song->barToBeat (bar);
        if (beat > endBeat)
            break;
        const auto x = (float)beatToX (beat);
        if (x < box.getX())
            continue;
        // The bar under the playhead is highlighted, but just when it is one of the labelled bars.
        // Otherwise every fourth label is brighter.
        if (bar == playheadBar)
            g.setColour (Palette::accent);
        else if (bar % (4 * barStep) == 0)
            g.setColour (Palette::textFaint.brighter (0.3f).withAlpha (0.9f));
        else
            g.setColour (Palette::textFaint.withAlpha (0.55f));
        // Bars are counted from 0 in the code and shown from 1.
        g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x + 3.0f, top + 1.0f, 30.0f, 10.0f),
                    juce::Justification::centredLeft, false);
    }

    // Beat and sixteenth labels.
    if (ppb >= 36.0 && ! compact)
    {
        g.setFont (VexaFonts::mono (7.0f));
        // The labels fade in with the zoom, from opacity 0.3 at 36 pixels per beat to 0.6 at 54.
        g.setColour (Palette::textFaint.withAlpha ((float)juce::jlimit (0.3, 0.6, (ppb - 36.0) / 60.0 + 0.3)));
        for (auto b = std::floor (scrollBeat); b <= endBeat; b += 1.0)
            if (! roll::isBarStart (*song, b))
            {
                const auto bar = roll::barIndexAt (*song, b);
                // The tiny addition keeps a rounding error from turning a whole beat into the one
                // before. If the bar with index 2 starts at beat 8, beat 10 is labelled 3.3.
                const auto beatInBar = (int)std::floor (b - song->barToBeat (bar) + 1.0e-9) + 1;
                g.drawText (juce::String (bar + 1) + "." + juce::String (beatInBar),
                            juce::Rectangle<float> ((float)beatToX (b) + 2.0f, top + 1.0f, 26.0f, 9.0f),
                            juce::Justification::centredLeft, false);
            }
    }
    if (ppb * 0.25 >= 28.0)
    {
        g.setFont (VexaFonts::mono (7.0f));
        g.setColour (Palette::textFaint.withAlpha ((float)juce::jlimit (0.25, 0.5, (ppb * 0.25 - 28.0) / 40.0 + 0.25)));
        for (auto b = std::floor (scrollBeat * 4.0) / 4.0; b <= endBeat; b += 0.25)
            if (std::abs (b - std::round (b)) > 1.0e-9)
                g.drawText (roll::positionLabel (*song, b),
                            juce::Rectangle<float> ((float)beatToX (b) + 2.0f, top + 11.0f, 30.0f, 8.0f),
                            juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void PianoRollEditor::paintNotes (juce::Graphics& g, juce::Rectangle<int> box)
{
    const auto* t = track();
    const auto ppb = pixelsPerBeat();
    const auto rh = rowHeight();
    const auto endBeat = box.getWidth() / ppb + scrollBeat;
    const bool lane = velocityLaneShown();

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (box.withBottom (getHeight()));

    // Other tracks as faint shadows.
    for (size_t k = 0; k < song->tracks.size(); ++k)
    {
        if ((int)k == trackIndex)
            continue;
        g.setColour (trackColour (song->tracks[k], (int)k).withAlpha (0.16f));
        for (const auto& n : song->tracks[k].notes)
        {
            // Tests the end as well as the start, so a long note that began before the view is
            // still drawn.
            if (n.start + n.len < scrollBeat || n.start > endBeat)
                continue;
            // A negative row means the pitch has no row in the current view, so the note is left
            // out.
            const auto row = rowOfPitch (n.pitch);
            if (row < 0)
                continue;
            const auto top = rowTop (row);
            if (top + rh <= box.getY() || top >= box.getBottom())
                continue;
            // Shadows are thinner than the rows, but at least 3 pixels each way so that short
            // notes remain visible when zoomed out.
            g.fillRoundedRectangle ((float)beatToX (n.start), (float)top + 2.5f,
                                    (float)std::max (ppb * n.len - 1.0, 3.0), (float)std::max (rh - 5.0, 3.0), 2.0f);
        }
    }

    // The text size follows the row height within limits: rows of 20 pixels give 8.4, and from 25
    // pixels it stays at 10.5.
    const auto labelFont = VexaFonts::mono ((float)juce::jlimit (8.0, 10.5, rh * 0.42), true);
    struct Stem
    {
        float x, velocity;
        juce::Colour base;
        bool selected;
    };
    // Every note in the visible beats has its stem, also one scrolled out of
    // the grid above or below: the lane edits those notes too.
    std::vector<Stem> stems;
    if (lane)
        for (size_t i = 0; i < t->notes.size(); ++i)
        {
            const auto& n = t->notes[i];
            if (n.start + n.len < scrollBeat || n.start > endBeat)
                continue;
            // The focused note is shown as selected even when it isn't in the selection. The note
            // loop below applies the same rule, so a note and its stem match in colour.
            const bool selected = selection.count ((int)i) > 0 || (int)i == focusNote;
            stems.push_back ({ (float)beatToX (n.start), (float)juce::jlimit (0.0, 1.0, n.vel),
                               selected ? Palette::orange : rollColour, selected });
        }
    {
        // Notes may overlap the velocity lane's top; keep them in the grid.
        juce::Graphics::ScopedSaveState gridClip (g);
        g.reduceClipRegion (box);
        for (size_t i = 0; i < t->notes.size(); ++i)
        {
            const auto& n = t->notes[i];
            // An empty rectangle means there is nothing of this note to draw.
            const auto r = noteRect (n);
            if (r.isEmpty())
                continue;
            const bool selected = selection.count ((int)i) > 0 || (int)i == focusNote;
            const auto base = selected ? Palette::orange : rollColour;
            const auto c = (float)juce::jlimit (0.0, 1.0, n.chance);
            const auto vel = (float)juce::jlimit (0.0, 1.0, n.vel);
            // Combines chance and velocity into one opacity. Full chance and velocity give 1.0; at
            // zero for both, 0.28 * 0.78 leaves about 0.22, so even such a note can still be seen.
            const auto k = (c * 0.72f + 0.28f) * (vel * 0.22f + 0.78f);

            // Loud notes glow, from nothing at velocity 0.6 up to 0.3 at full velocity. Notes that
            // may not play get no glow.
            if (vel >= 0.6f && n.chance > 0.9)
            {
                g.setColour (base.withAlpha ((vel - 0.6f) * 0.75f));
                g.fillRoundedRectangle (r.expanded (2.0f), 4.0f);
            }
            g.setGradientFill (
                juce::ColourGradient (base.interpolatedWith (juce::Colours::white, vel * 0.26f + 0.12f).withAlpha (k),
                                      0.0f, r.getY(), base.darker (0.1f).withAlpha (k), 0.0f, r.getBottom(), false));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (k * 0.22f));
            g.fillRect (r.getX() + 2.0f, r.getY(), std::max (0.0f, r.getWidth() - 4.0f), 1.0f);

            g.setColour (selected ? juce::Colours::white.withAlpha (0.9f) : base.darker (0.45f).withAlpha (0.9f));
            // A note that may not play has dashed top and bottom edges in place of a full outline.
            // The threshold just below 1 keeps a tiny rounding error from making a certain note
            // look uncertain.
            if (n.chance < 0.999)
            {
                drawDashedEdge (g, r.getX(), r.getRight(), r.getY());
                drawDashedEdge (g, r.getX(), r.getRight(), r.getBottom() - 1.0f);
            }
            else
                drawRoundedOutline (g, r, 3.0f, selected ? 1.4f : 1.0f);

            // The light bar at the left edge is left out on notes too narrow or rows too low to
            // hold it.
            if (r.getWidth() > 14.0f && rh > 7.0)
            {
                g.setColour (juce::Colours::white.withAlpha (vel * 0.35f + 0.35f));
                g.fillRoundedRectangle (r.getX() + 2.0f, r.getY() + 2.0f, 3.0f, std::max (r.getHeight() - 4.0f, 2.0f),
                                        1.5f);
            }
            if (rh >= 15.0 && r.getWidth() >= 34.0f && ! compact)
            {
                // Picks black or white text by the brightness of the note colour, which also
                // changes when the note is selected.
                const auto ink = base.getPerceivedBrightness() > 0.55f ? juce::Colours::black : juce::Colours::white;
                g.setColour (ink.withAlpha (std::min (1.0f, (c * 0.28f + 0.4f) * (selected ? 1.25f : 1.0f))));
                g.setFont (labelFont);
                g.drawText (pitchName (n.pitch), r.withTrimmedLeft (7.0f).withWidth (r.getWidth() - 10.0f),
                            juce::Justification::centredLeft, false);
            }
        }
    }

    // Velocity stems in the lane. Their discs are the same two shapes over
    // and over: built once and moved into place.
    static const auto disc = [] (float diameter)
    {
        juce::Path p;
        p.addEllipse (0.0f, 0.0f, diameter, diameter);
        return p;
    };
    // Static, so the two paths are made during the first paint and reused by later ones.
    static const juce::Path glowDisc = disc (11.0f), headDisc = disc (6.0f);
    for (const auto& stem : stems)
    {
        // The stem's height shows the velocity: in the full view, velocity 0.5 gives 26 of 52
        // pixels. Stems stand 5 pixels above the bottom of the editor.
        const auto height = (compact ? 18.0f : 52.0f) * stem.velocity;
        const auto top = (float)getHeight() - 5.0f - height;
        if (stem.velocity >= 0.6f)
        {
            g.setColour (stem.base.withAlpha ((stem.velocity - 0.6f) * 0.85f));
            // Glow, head and selection ring share one centre, at stem.x + 1 in the middle of the
            // 2-pixel stem. Each offset is that centre minus half the shape's size, 5.5, 3 and
            // 3.5, so a new size needs a new offset.
            g.fillPath (glowDisc, juce::AffineTransform::translation (stem.x - 4.5f, top - 5.0f));
        }
        g.setColour (stem.base.withAlpha (stem.selected ? 0.95f : 0.7f));
        g.fillRect (stem.x, top, 2.0f, height);
        g.setColour (stem.base.interpolatedWith (juce::Colours::white, stem.velocity * 0.25f)
                         .withAlpha (stem.selected ? 1.0f : 0.9f));
        g.fillPath (headDisc, juce::AffineTransform::translation (stem.x - 2.0f, top - 2.5f));
        if (stem.selected)
        {
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.drawEllipse (stem.x - 2.5f, top - 3.0f, 7.0f, 7.0f, 1.0f);
        }
    }

    // The pending take's notes.
    if (takeDiff != nullptr)
    {
        juce::Graphics::ScopedSaveState gridClip (g);
        g.reduceClipRegion (box);
        for (size_t i = 0; i < takeDiff->added.size(); ++i)
        {
            const auto r = noteRect (takeDiff->added[i]);
            if (! r.isEmpty())
            {
                // heldBack holds positions in the take's list of added notes, not in the track's
                // note list.
                const bool held = heldBack.count ((unsigned)i) > 0;
                paintTakeNote (g, r, takeDiff->added[i], held, held, compact);
            }
        }
        // Removed notes are painted after the track's own notes, so the strike shows on top of
        // them.
        for (const auto& n : takeDiff->removed)
            if (const auto r = noteRect (n); ! r.isEmpty())
                paintTakeNote (g, r, n, true, false, compact);
    }

    // Playhead and its light trail.
    if (playhead >= scrollBeat && playhead <= endBeat)
    {
        const auto x = (float)beatToX (playhead);
        // The glow reaches 34 pixels behind the playhead but stops at the left edge of the grid.
        const auto left = std::max (x - 34.0f, (float)box.getX());
        const auto bottom = (float)getHeight() - 2.0f;
        g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.0f), left, 0.0f,
                                                 Palette::accent.withAlpha (0.16f), x, 0.0f, false));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, (float)box.getY(), x, bottom));
        g.setColour (Palette::accent.withAlpha (0.26f));
        // A 5-pixel halo with the 1-pixel line in its middle: the halo covers x - 2 to x + 3 and
        // the line x to x + 1.
        g.fillRect (x - 2.0f, (float)box.getY(), 5.0f, bottom - box.getY());
        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.fillRect (x, (float)box.getY(), 1.0f, bottom - box.getY());

        juce::Graphics::ScopedSaveState trailClip (g);
        // Cuts the light to the 72 pixels behind the playhead and the line itself, so just the
        // part of a note that has been passed lights up.
        g.reduceClipRegion (juce::Rectangle<float> (x - 72.0f, (float)box.getY(), 73.0f, bottom - box.getY())
                                .getSmallestIntegerContainer());
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.0f), x - 72.0f, 0.0f,
                                                 juce::Colours::white.withAlpha (0.45f), x, 0.0f, false));
        // The gradient set above stays active for the whole loop. Since it is anchored to the
        // playhead and not to each note, the light fades evenly across all of them.
        for (const auto& n : t->notes)
        {
            const auto r = noteRect (n);
            if (! r.isEmpty() && r.getRight() >= x - 72.0f && r.getX() <= x)
                g.fillRoundedRectangle (r, 3.0f);
        }
    }
}

//==============================================================================
void PianoRollEditor::paintChips (juce::Graphics& g, juce::Rectangle<int> box)
{
    const auto top = (float)box.getY() + 6.0f;
    float right = (float)box.getX();

    keyChip = {};
    if (keyKnown && ! (compact && getWidth() < 261))
    {
        auto text = keyCaption (song->key);
        // Chord lock is named first when both locks are on, but either one gives the chip its
        // brighter look.
        if (chordLock)
            text << "  CHORD-LOCK";
        else if (scaleLock)
            text << "  LOCKED";
        const auto font = trackedFont (8.0f);
        keyChip = { (float)box.getX() + 6.0f, top, textWidth (font, text) + 28.0f, 15.0f };
        const bool locked = scaleLock || chordLock;
        drawChip (g, keyChip, Palette::accent, text, font, locked ? 0.34f : 0.16f, locked ? 0.95f : 0.45f, true);
        right = keyChip.getRight();
    }

    chaseChip = {};
    scaleChip = {};
    const bool fullEditable = ! compact && ! readOnly && ! fold;
    if (fullEditable)
    {
        const auto font = trackedFont (7.0f);
        chaseChip = { right + 6.0f, top, textWidth (font, "CHASE") + 26.0f, 15.0f };
        drawChip (g, chaseChip, Palette::accent, "CHASE", font, chase ? 0.3f : 0.08f, chase ? 0.9f : 0.35f, true);
        right = chaseChip.getRight();

        if (keyKnown)
        {
            static const char* const names[] = { "SCALE ALL", "SCALE TINT", "SCALE FOLD" };
            static const float fills[] = { 0.08f, 0.16f, 0.3f };
            static const float texts[] = { 0.4f, 0.7f, 0.92f };
            // The view number picks from the three arrays above, so it is limited to their range.
            const auto view = juce::jlimit (0, 2, scaleView);
            scaleChip = { right + 6.0f, top, textWidth (font, names[view]) + 26.0f, 15.0f };
            drawChip (g, scaleChip, Palette::green, names[view], font, fills[view], texts[view], true);
            right = scaleChip.getRight();
        }
    }

    // Selection chips.
    for (auto& chip : propChips)
        chip = {};
    const auto* t = track();
    const auto count = (int)selection.size();
    // The loop below visits every selected note on each paint, so very large selections show no
    // chips. They also need a wide, editable, full-size view.
    if (fullEditable && count >= 1 && count <= 20000 && box.getWidth() > 560)
    {
        const auto& notes = t->notes;
        const auto& first = notes[(size_t)*selection.begin()];
        int lowPitch = first.pitch, highPitch = first.pitch;
        // Velocities are compared as whole steps from 0 to 127, so notes that would show the same
        // number don't produce a range. 0.8 gives 102.
        int lowVel = (int)std::lround (first.vel * 127.0), highVel = lowVel;
        double earliest = first.start, shortest = first.len;
        bool lengthsDiffer = false;
        for (const auto i : selection)
        {
            const auto& n = notes[(size_t)i];
            lowPitch = std::min (lowPitch, n.pitch);
            highPitch = std::max (highPitch, n.pitch);
            const auto v = (int)std::lround (n.vel * 127.0);
            lowVel = std::min (lowVel, v);
            highVel = std::max (highVel, v);
            earliest = std::min (earliest, n.start);
            lengthsDiffer |= std::abs (n.len - first.len) > 1.0e-6;
            shortest = std::min (shortest, n.len);
        }
        // Differing pitches and velocities are shown as lowest~highest. Start shows the earliest
        // note, and length the shortest with a leading ~ when lengths differ.
        const juce::String values[] = {
            lowPitch == highPitch ? pitchName (lowPitch) : pitchName (lowPitch) + "~" + pitchName (highPitch),
            lowVel == highVel ? juce::String (lowVel) : juce::String (lowVel) + "~" + juce::String (highVel),
            roll::positionLabel (*song, earliest), (lengthsDiffer ? "~" : "") + roll::lengthLabel (shortest)
        };
        static const char* const labels[] = { "PITCH", "VEL", "AT", "LEN" };

        const auto font = trackedFont (7.0f);
        auto x = scaleChip.isEmpty() && chaseChip.isEmpty() ? right + 6.0f : right + 10.0f;
        for (int chip = 0; chip < 4; ++chip)
        {
            const auto text = juce::String (labels[chip]) + " " + values[chip];
            const auto w = textWidth (font, text) + 16.0f;
            // Keeps 270 pixels free on the right. Stopping at the first chip that doesn't fit also
            // drops the ones after it, and their rectangles stay empty.
            if (x + w > box.getRight() - 270.0f)
                break;
            const juce::Rectangle<float> r (x, top, w, 15.0f);
            // The position in propChips matches the label order, and activeChip is compared with
            // the same numbers: 0 is pitch, 1 velocity, 2 start and 3 length.
            propChips[(size_t)chip] = r;
            const bool active = dragMode == 9 && activeChip == chip;
            const auto colour = active ? Palette::accent : juce::Colours::white;
            g.setColour (colour.withAlpha (active ? 0.34f : 0.155f));
            g.fillRoundedRectangle (r, 7.5f);
            g.setColour (colour.withAlpha (active ? 0.52f : 0.4f));
            g.drawRoundedRectangle (r.reduced (0.5f), 7.5f, 1.0f);
            g.setColour (colour.brighter (0.3f));
            g.fillEllipse (x + 6.0f - 2.0f, top + 5.5f, 4.0f, 4.0f);
            g.setColour (colour.brighter (0.5f));
            g.setFont (font);
            g.drawText (text, r.withTrimmedLeft (13.0f), juce::Justification::centredLeft, false);
            x += w + 4.0f;
        }
    }

    // FOLLOW OFF.
    followChip = {};
    // Shown just while there is a playhead that the view isn't following, whether following is
    // switched off or paused, as zoomToFit does.
    if (playhead >= 0.0 && (! follow || followPaused) && ! compact && ! readOnly)
    {
        const auto font = trackedFont (7.5f);
        const juce::String text = "FOLLOW OFF - F";
        const auto w = textWidth (font, text) + 18.0f;
        followChip = { (float)box.getRight() - w - 10.0f, (float)box.getBottom() - 40.0f, w, 16.0f };
        drawChip (g, followChip, Palette::orange, text, font, 0.3f, 0.92f, true);
    }

    // Key help line.
    if (! compact)
    {
        // The text changes once two or more notes are selected; a single selected note still gets
        // the general hints.
        const auto text =
            count < 2
                ? juce::String ("wheel=OCTAVES  drag the keys=fly  ctrl+wheel=zoom  ctrl+shift+wheel=row size | hold "
                                "B=brush  K=knife  drag=move  edge=resize  right-DRAG=erase  ctrl+rclick=OPS")
                : juce::String (count) + " notes | Q=quantize  H=humanize  alt+wheel=vel  Z=zoom  ctrl+L=legato  "
                                         "ctrl+B=repeat  ctrl+rclick=OPS  del";
        const auto font = VexaFonts::sans (9.0f);
        const auto w = textWidth (font, text) + 18.0f;
        const juce::Rectangle<float> r ((float)box.getRight() - w - 8.0f, (float)box.getY() + 34.0f, w, 17.0f);
        g.setColour (Palette::ink.withAlpha (0.82f));
        g.fillRoundedRectangle (r, 8.5f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        g.drawRoundedRectangle (r, 8.5f, 1.0f);
        g.setColour (Palette::textDim);
        g.setFont (font);
        g.drawText (text, r.withTrimmedLeft (9.0f), juce::Justification::centredLeft, false);
    }
}

// Draws a narrow map of all rows along the right side of the grid. It ignores the time axis: a
// mark says that a pitch is used somewhere in the track, even far outside the beats in view.
void PianoRollEditor::paintOverview (juce::Graphics& g, juce::Rectangle<int> box)
{
    const juce::Rectangle<float> strip ((float)box.getRight(), (float)box.getY(), 12.0f, (float)box.getHeight());
    g.setColour (Palette::ink.withAlpha (0.72f));
    g.fillRect (strip);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (strip.withWidth (1.0f));

    const auto total = (double)rows.size();
    const auto gh = (double)box.getHeight();
    // Maps a row to its place in the strip: with 128 rows in 256 pixels, row 64 lies 128 pixels
    // down.
    const auto yOf = [&] (int row) { return (float)(box.getY() + row / total * gh); };
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    // Marks each C that has a row, as a guide to the octaves.
    for (int c = 0; c <= 120; c += 12)
        if (const auto row = rowOfPitch (c); row >= 0)
            g.fillRect (strip.getX() + 1.0f, yOf (row), 10.0f, 1.0f);

    g.setColour (rollColour.withAlpha (0.6f));
    for (const auto& n : track()->notes)
        if (const auto row = rowOfPitch (n.pitch); row >= 0)
            g.fillRect (strip.getX() + 1.5f, yOf (row), 9.0f, 1.4f);
    if (takeDiff != nullptr)
    {
        g.setColour (Palette::green.withAlpha (0.65f));
        for (const auto& n : takeDiff->added)
            if (const auto row = rowOfPitch (n.pitch); row >= 0)
                g.fillRect (strip.getX() + 1.5f, yOf (row), 9.0f, 1.4f);
    }

    // Height of all rows at the current row size. The check below avoids dividing by a value near
    // zero.
    const auto content = total * rowHeight();
    if (content > 1.0)
    {
        // The frame shows which rows are in view. With a grid of 300 pixels and 1200 of content it
        // is 75 high, and a scroll of 600 puts it 150 down. It stays at least 10 high so that it
        // can be seen.
        const juce::Rectangle<float> view (strip.getX() + 1.0f, (float)(box.getY() + scrollY / content * gh), 10.0f,
                                           (float)std::max (gh * gh / content, 10.0));
        g.setColour (Palette::accent.withAlpha (0.2f));
        g.fillRoundedRectangle (view, 2.5f);
        g.setColour (Palette::accent.withAlpha (0.8f));
        g.drawRoundedRectangle (view, 2.5f, 1.0f);
    }
}

//==============================================================================
void PianoRollEditor::paintStepView (juce::Graphics& g)
{
    const auto box = gridArea();
    const auto* t = track();
    const auto ppb = pixelsPerBeat();
    const auto endBeat = box.getWidth() / ppb + scrollBeat;
    // With fewer than two rows the full height is used, which also rules out a division by zero.
    const auto h = (double)box.getHeight() / (rows.size() < 2 ? 1.0 : (double)rows.size());
    const auto rowY = [&] (int row) { return (float)(row * h + box.getY()); };

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (box);
        // Begins with the column that contains the left edge and goes one past the right, so
        // partly visible columns are filled too.
        for (auto b = std::floor (scrollBeat * 4.0) * 0.25; b < endBeat + 0.25; b += 0.25)
        {
            const auto x0 = (float)beatToX (b), x1 = (float)beatToX (b + 0.25);
            // The shade changes with every beat: 5.25 leaves 1.25 after the division by 2 and
            // counts as odd, while 4.75 leaves 0.75 and does not.
            const bool oddPair = ((int)std::floor (std::fmod (b, 2.0))) % 2 == 1;
            g.setColour (oddPair ? Palette::panelHi.brighter (0.03f) : Palette::ink.withAlpha (0.55f));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, (float)box.getY(), x1, (float)box.getBottom()));
            const bool wholeBeat = std::abs (b - std::round (b)) < 1.0e-9;
            g.setColour (wholeBeat && roll::isBarStart (*song, b)
                             ? Palette::edgeHi
                             : (wholeBeat ? Palette::raised : Palette::raised.withAlpha (0.35f)));
            g.fillRect (x0, (float)box.getY(), 1.0f, (float)box.getHeight());
        }
        g.setColour (Palette::edge.withAlpha (0.45f));
        // Runs one past the last row to draw the closing line at the bottom.
        for (size_t r = 0; r <= rows.size(); ++r)
            g.fillRect ((float)box.getX(), rowY ((int)r), (float)box.getWidth(), 1.0f);

        // Finds the cell of a note by rounding its start to the nearest sixteenth, so 1.1 goes to
        // 1.0 and 1.13 to 1.25. It returns false and leaves cell untouched when the pitch has no
        // row or the rounded start is out of view.
        const auto cellOf = [&] (const SongNote& n, juce::Rectangle<float>& cell)
        {
            const auto start = std::round (n.start * 4.0) / 4.0;
            const auto row = rowOfPitch (n.pitch);
            if (row < 0 || start < scrollBeat - 1.0e-9 || start > endBeat)
                return false;
            // The cell is inset to leave a gap to its neighbours, but never gets smaller than 5
            // pixels each way.
            cell = { (float)beatToX (start) + 1.6f, rowY (row) + 2.0f, (float)std::max (ppb * 0.25 - 3.2, 5.0),
                     (float)std::max (h - 4.0, 5.0) };
            return true;
        };
        // Opacity rises with velocity from 0.32 to 0.87, and a brighter strip along the top shows
        // it as well. Callers limit the velocity to 0 to 1 first.
        const auto paintCell = [&] (juce::Rectangle<float> cell, juce::Colour colour, double velocity)
        {
            g.setColour (colour.withAlpha ((float)velocity * 0.55f + 0.32f));
            g.fillRoundedRectangle (cell, 2.5f);
            g.setColour (colour.brighter (0.55f).withAlpha ((float)velocity * 0.45f + 0.45f));
            g.fillRoundedRectangle (cell.withHeight (std::max (cell.getHeight() * 0.3f, 1.5f)), 2.0f);
        };
        const auto paintStruck = [&] (juce::Rectangle<float> cell)
        {
            g.setColour (Palette::pink.withAlpha (0.12f));
            g.fillRoundedRectangle (cell, 2.5f);
            g.setColour (Palette::pink.withAlpha (0.85f));
            g.drawRoundedRectangle (cell, 2.5f, 1.0f);
            g.drawLine (cell.getX(), cell.getBottom(), cell.getRight(), cell.getY(), 1.0f);
        };

        // One rectangle is shared by all the loops below, so it may be read just after cellOf has
        // returned true.
        juce::Rectangle<float> cell;
        for (const auto& n : t->notes)
            if (cellOf (n, cell))
                paintCell (cell, rollColour, juce::jlimit (0.0, 1.0, n.vel));
        if (takeDiff != nullptr)
        {
            for (size_t i = 0; i < takeDiff->added.size(); ++i)
                if (cellOf (takeDiff->added[i], cell))
                {
                    // Held-back additions look the same as removed notes here, unlike in
                    // paintTakeNote, which gives them an extra tint.
                    if (heldBack.count ((unsigned)i) > 0)
                        paintStruck (cell);
                    else
                        paintCell (cell, Palette::green, juce::jlimit (0.0, 1.0, takeDiff->added[i].vel));
                }
            for (const auto& n : takeDiff->removed)
                if (cellOf (n, cell))
                    paintStruck (cell);
        }

        if (playhead >= scrollBeat && playhead <= endBeat)
        {
            // Lights up the whole step the playhead is in: at beat 5.3 that is the column from
            // 5.25 to 5.5. The thin line shows the exact position.
            const auto column = std::floor (playhead * 4.0) * 0.25;
            g.setColour (Palette::accent.withAlpha (0.18f));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (
                (float)beatToX (column), (float)box.getY(), (float)beatToX (column + 0.25), (float)box.getBottom()));
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.fillRect ((float)beatToX (playhead), (float)box.getY(), 1.0f, (float)box.getHeight());
        }
    }
    // Drawn after the grid clip has ended, because the stripe in the track's colour sits at the
    // left edge of the editor, which can lie outside the grid.
    g.setColour (rollColour.withAlpha (0.9f));
    g.fillRect (0.0f, (float)box.getY(), 3.0f, (float)box.getHeight());
    paintRuler (g, box, endBeat);
}

} // namespace vexadaw
