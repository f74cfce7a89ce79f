/*
 * Paints the main window in two passes: paintWindow lays down the backdrop, the header band and
 * then the framed areas, and paintWindowOverlays draws the marks that lie above the child
 * components. Every painter takes its input from a state struct, and leaves early when its area is
 * empty or its feature is off. Text, colour and geometry are worked out in separate functions that
 * need no graphics context, so their results can be checked without drawing. The header is the
 * exception to drawing afresh: headerBand keeps a rendered copy in a function static, keyed by the
 * state that shapes it. Repainted margins in paintWindow have to stay at least as wide as what the
 * painters draw outside their areas.
 */
#include "window/painting/WindowPainting.h"

#include "look/Backdrop.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
using RectF = juce::Rectangle<float>;
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

// The gradient runs between the rectangle's own left and right edges, so a short progress fill
// still ends in violet. The alpha multiplies whatever alpha the palette colours already carry.
juce::ColourGradient accentToViolet (RectF r, float alpha)
{
    return juce::ColourGradient::horizontal (Palette::accent.withMultipliedAlpha (alpha), r.getX(),
                                             Palette::violet.withMultipliedAlpha (alpha), r.getRight());
}

void paintHeader (juce::Graphics& g, const WindowPaintState& s)
{
    const auto W = (float)s.width;
    const auto t = (float)headerTop (s.width);
    // A headerBottom of 0 means 103 px; otherwise the height is measured from the band's top, with
    // a floor of 3. At width 1300 and headerBottom 160, t is 26 and H is 134. paintWindow repeats
    // this sum in integers for its clip test, so the two must change together.
    const auto H = s.headerBottom > 0 ? std::max (3.0f, (float)s.headerBottom - t) : 103.0f;
    const RectF band (0.0f, t, W, H);

    g.setGradientFill (juce::ColourGradient::vertical (Palette::surface.withAlpha (0.55f), t,
                                                       Palette::panelHi.withAlpha (0.16f), t + H));
    g.fillRect (band);

    // The wash starts half way down a 103 px band and ends at its top right corner, which tilts it
    // slightly. Those 51.5 px stay fixed when the band is taller.
    juce::ColourGradient wash (Palette::accent.withAlpha (0.05f), 0.0f, t + 51.5f, Palette::violet.withAlpha (0.1f), W,
                               t, false);
    // This stop holds the accent almost level past the middle, so the violet builds up over the
    // right part of the band.
    wash.addColour (0.55, Palette::accent.withAlpha (0.045f));
    g.setGradientFill (wash);
    g.fillRect (band);

    if (! s.swingArea.isEmpty())
    {
        // The radial glow reaches zero alpha 460 px from the swing area's centre. Beyond that
        // radius the gradient stays transparent, so filling the whole band adds nothing there.
        const auto cx = (float)s.swingArea.getCentreX();
        g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.14f), cx, t + 51.5f,
                                                 Palette::accent.withAlpha (0.0f), cx + 460.0f, t + 51.5f, true));
        g.fillRect (band);
    }

    g.setColour (white.withAlpha (0.05f));
    g.drawHorizontalLine ((int)(t + H - 1.0f), 0.0f, W);
    const RectF strip (0.0f, t + H - 2.5f, W, 1.6f);
    g.setGradientFill (accentToViolet (strip, 0.6f));
    g.fillRect (strip);

    // The agent mark breathes with the producer.
    g.setColour (Palette::magenta.withAlpha (0.07f + 0.07f * s.breath));
    // The two discs follow breath: between 0 and 1 this outer one goes from alpha 0.07 to 0.14,
    // the inner one from 0.22 to 0.30.
    g.fillEllipse (2.0f, t + 1.0f, 43.0f, 43.0f);
    g.setColour (Palette::magenta.withAlpha (0.22f + 0.08f * s.breath));
    g.fillEllipse (10.0f, t + 9.0f, 27.0f, 27.0f);
    drawSparkle (g, { 16.0f, t + 15.0f, 15.0f, 15.0f }, Palette::magenta);

    // The 52-px logo space (1400..1599 px windows, or a bar too narrow for
    // the full logo) has no room for the title.
    const auto logoWidth = s.logoWidth > 0 ? s.logoWidth : (s.width >= 1400 && s.width < 1600 ? 52 : 200);
    // Everything after this return disappears together with the title, so header parts that must
    // show at any width belong above it. With logoWidth 0, a 1500 px window takes 52 and stops
    // here, while a 1300 px window takes 200 and goes on.
    if (logoWidth < 200)
        return;
    g.setColour (Palette::text);
    g.setFont (VexaFonts::sans (18.0f, true));
    g.drawText ("VEXA DAW", RectF (44.0f, t + 7.0f, 130.0f, 22.0f), juce::Justification::centredLeft, false);
    // The chip takes the place of the subtitle, since both start at the same point under the
    // title.
    if (s.takePending)
    {
        drawChip (g, { 44.0f, t + 30.0f, 82.0f, 13.0f }, Palette::green, "TAKE", trackedFont (7.5f), 0.18f, 0.7f, true);
    }
    else
    {
        g.setColour (Palette::textFaint);
        g.setFont (trackedFont (7.5f));
        g.drawText ("A SESSION STUDIO", RectF (44.0f, t + 30.0f, 160.0f, 12.0f), juce::Justification::centredLeft,
                    false);
    }
}

void paintSwingAndTempoFrames (juce::Graphics& g, const WindowPaintState& s)
{
    // The tempo frame needs both areas: without a swing area this return comes before it is
    // reached.
    if (s.swingArea.isEmpty())
        return;
    const auto r = s.swingArea.toFloat();
    g.setColour (black.withAlpha (0.32f));
    g.fillRoundedRectangle (r, 12.0f);
    // A second fill of the same shape, fading out 9 px below the top edge, makes the frame look
    // sunk in.
    g.setGradientFill (juce::ColourGradient::vertical (black.withAlpha (0.35f), r.getY(),
                                                       juce::Colours::transparentBlack, r.getY() + 9.0f));
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (white.withAlpha (0.09f));
    // Half a pixel inwards puts the 1 px stroke inside the bounds and on whole pixels.
    g.drawRoundedRectangle (r.reduced (0.5f), 12.0f, 1.0f);
    g.setColour (Palette::accent.withAlpha (0.1f));
    // The inset equals the corner radius, so the highlight stays on the straight part of the edge.
    g.drawHorizontalLine ((int)r.getY() + 1, r.getX() + 12.0f, r.getRight() - 12.0f);
    g.setColour (white.withAlpha (0.05f));
    g.drawHorizontalLine ((int)r.getBottom() - 1, r.getX() + 10.0f, r.getRight() - 10.0f);
    g.setColour (Palette::textFaint);
    g.setFont (trackedFont (7.0f));
    g.drawText ("SWING", RectF ((float)s.swingSlider.getX(), r.getY() + 3.0f, (float)s.swingSlider.getWidth(), 9.0f),
                juce::Justification::centred, false);

    if (s.tempoLabel.isEmpty())
        return;
    const auto l = s.tempoLabel.toFloat();
    g.setColour (Palette::ink);
    g.fillRoundedRectangle ({ l.getX() - 1.0f, l.getY(), l.getWidth() + 2.0f, l.getHeight() }, 6.0f);
    g.setGradientFill (juce::ColourGradient::vertical (black.withAlpha (0.4f), l.getY(),
                                                       juce::Colours::transparentBlack, l.getY() + 8.0f));
    g.fillRoundedRectangle ({ l.getX() - 1.0f, l.getY(), l.getWidth() + 2.0f, l.getHeight() }, 6.0f);
    g.setColour (Palette::accent.withAlpha (0.08f));
    g.fillRoundedRectangle ({ l.getX() + 1.0f, l.getY() + 2.0f, l.getWidth() - 2.0f, l.getHeight() - 4.0f }, 4.5f);
    g.setColour (Palette::edge);
    g.drawRoundedRectangle (l.reduced (0.5f), 6.0f, 1.0f);
}

void paintOutputMeter (juce::Graphics& g, const WindowPaintState& s)
{
    if (s.outputMeterArea.isEmpty())
        return;
    const auto x = (float)s.outputMeterArea.getX();
    const auto y = (float)s.outputMeterArea.getY();
    const auto w = (float)s.outputMeterArea.getWidth();
    const auto h = (float)s.outputMeterArea.getHeight();
    // The lowest 10 px belong to the caption, which is 9 px high. The floor of 0 covers an area
    // shorter than that.
    const auto b = std::max (h - 10.0f, 0.0f);
    const RectF frame (x - 1.5f, y - 1.5f, w + 3.0f, b + 3.0f);
    // A missing engine does not count as missing output, so until one exists the ordinary meter is
    // drawn instead of the struck-out frame.
    const bool noOutput = s.engineExists && ! s.outputDeviceOpen;
    const bool narrow = s.outputMeterArea.getWidth() < 90;

    if (noOutput)
    {
        g.setColour (Palette::pink.withAlpha (0.85f));
        g.drawRoundedRectangle (frame, 4.0f, 1.2f);
        g.setColour (Palette::pink);
        g.drawLine (x + 1.0f, y + b - 1.0f, x + w - 1.0f, y + 1.0f, 1.4f);
    }
    else if (narrow)
    {
        const auto db = s.masterLevelDb;
        drawMeterBar (g, { x, y, w, b }, meterLevelForDb (db), Palette::meterGreen, meterHighColour (db), true);
        g.setColour (Palette::edge.brighter (0.14f));
        g.drawRoundedRectangle (frame, 4.0f, 1.0f);
        // The marks use the 48 dB scale measured from the top: -12 dB lies 0.25 of the height down
        // and -3 dB lies 0.0625 down.
        g.setColour (Palette::textFaint.withAlpha (0.55f));
        for (auto mark : { -12.0f, -3.0f })
            g.drawHorizontalLine ((int)(y + (1.0f - (mark + 48.0f) / 48.0f) * b), x + 1.5f, x + w - 1.5f);
    }
    else
    {
        // Two bars share the height with a gap between them. For b = 31, half is 15: the left bar
        // covers y + 1 to y + 14 and the right one y + 16 to y + 30, so an odd pixel goes to the
        // right channel.
        paintMasterMeter (g, { x, y + 1.0f, w, std::floor (b / 2.0f) - 2.0f }, s.leftLevelDb, s.leftPeakDb);
        const auto half = std::floor (b / 2.0f);
        paintMasterMeter (g, { x, y + half + 1.0f, w, b - half - 2.0f }, s.rightLevelDb, s.rightPeakDb);
        // Here the marks run along the width, with -12 dB at 0.75 of it. They must keep the range
        // that paintMasterMeter uses for its fill.
        g.setColour (Palette::textFaint.withAlpha (0.55f));
        for (auto mark : { -12.0f, -3.0f })
            g.drawVerticalLine ((int)(x + (mark + 48.0f) * w / 48.0f), y, y + b);
        g.setColour (Palette::edge.brighter (0.14f));
        g.drawRoundedRectangle (frame, 4.0f, 1.0f);
    }

    // The caption sticks out 6 px on both sides of the meter area, which is why paintWindow widens
    // its clip test by 8.
    const RectF caption (x - 6.0f, y + h - 9.0f, w + 12.0f, 9.0f);
    g.setColour (noOutput ? Palette::pink : Palette::textDim);
    g.setFont (trackedFont (6.5f));
    // There is room for the numeric readout beside the caption only in the wide meter, and without
    // an output device a level would mean nothing.
    if (narrow || noOutput)
    {
        g.drawText ("OUT", caption, juce::Justification::centred, false);
        return;
    }
    g.drawText ("OUT", caption, juce::Justification::centredLeft, false);
    g.setFont (VexaFonts::mono (7.0f, true));
    g.drawText (meterReadout (s.masterLevelDb), caption, juce::Justification::centredRight, false);
}

void paintLoadChip (juce::Graphics& g, const WindowPaintState& s)
{
    if (s.loadChipArea.isEmpty())
        return;
    // The choice between a dropout count and a load figure is made in loadChipFor; empty text
    // means there is no chip to draw.
    const auto chip = loadChipFor (s.xrunCount, s.xrunShowUntilMs, s.nowMs, s.audioLoad);
    if (chip.text.isEmpty())
        return;
    const auto r = s.loadChipArea.toFloat();
    g.setColour (chip.colour.withAlpha (0.16f));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (chip.colour);
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (Palette::text);
    g.setFont (trackedFont (8.0f));
    g.drawText (chip.text, r, juce::Justification::centred, false);
}

void paintJobBadge (juce::Graphics& g, const WindowPaintState& s)
{
    if (! s.job.busy || s.statusLabel.getWidth() <= 0 || s.statusLabel.getHeight() <= 0)
        return;
    const auto texts = jobBadgeTexts (s.job, s.nowMs);
    const auto stageFont = trackedFont (8.5f);
    const auto timeFont = VexaFonts::mono (9.0f, true);
    // The widths are measured with the same two fonts that draw the texts below. If one of them
    // changes in only one place, the layout may pick a row the text does not fit.
    const auto b = jobBadgeLayout (s.statusLabel, textWidth (stageFont, texts.stage), textWidth (timeFont, texts.time));

    g.setColour (Palette::ink.withAlpha (0.94f));
    g.fillRoundedRectangle (b.badge, 9.0f);
    g.setColour (Palette::accent.withAlpha (0.4f));
    g.drawRoundedRectangle (b.badge.reduced (0.5f), 9.0f, 1.0f);

    g.setColour (Palette::accent.brighter (0.1f));
    g.setFont (stageFont);
    g.drawText (texts.stage, b.stage, juce::Justification::centredLeft, true);

    g.setColour (Palette::text.withAlpha (0.9f));
    g.setFont (timeFont);
    g.drawText (texts.time, b.time, juce::Justification::centredRight, false);

    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::sans (8.0f));
    g.drawText (texts.detail, b.detail, juce::Justification::centredLeft, true);

    // The layout leaves the track empty when the label is too low or too narrow for it, and the
    // badge then shows text alone.
    const auto track = b.track;
    if (track.isEmpty())
        return;
    g.setColour (Palette::ink.withAlpha (0.55f));
    g.fillRoundedRectangle (track, 2.5f);
    if (s.job.progress >= 0.0)
    {
        // At least 5 px are filled, twice the corner radius, so a job at 0 still shows a rounded
        // end: 0.02 of a 120 px track would be 2.4 px. Progress above 1 is held at the track's
        // full width.
        const auto fill = track.withWidth (std::max (5.0f, track.getWidth() * (float)std::min (s.job.progress, 1.0)));
        g.setGradientFill (accentToViolet (fill, 0.95f));
        g.fillRoundedRectangle (fill, 2.5f);
        g.setColour (white.withAlpha (0.55f));
        g.fillRoundedRectangle ({ fill.getRight() - 2.5f, fill.getY(), 2.5f, fill.getHeight() }, 1.2f);
    }
    else
    {
        // The moving segment starts left of the track and leaves on its right, so it is clipped to
        // the track. The saved state puts the old clip back afterwards.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (track.toNearestIntEdges());
        const RectF segment (sweepSegmentX (track.getX(), track.getWidth(), s.nowMs), track.getY(), 90.0f,
                             track.getHeight());
        g.setGradientFill (accentToViolet (segment, 0.85f));
        g.fillRoundedRectangle (segment, 2.5f);
    }
}

void paintDockCard (juce::Graphics& g, const WindowPaintState& s)
{
    if (! s.agentOn || s.agentDockArea.isEmpty())
        return;
    const auto r = s.agentDockArea.toFloat();
    drawGlassCard (g, r, Palette::panelHi, 10.0f, 1.0f);
    const RectF strip (r.getX() + 8.0f, r.getY(), std::max (r.getWidth() - 16.0f, 0.0f), 1.2f);
    g.setGradientFill (accentToViolet (strip, 0.25f));
    g.fillRect (strip);
}

void paintEmptyCanvas (juce::Graphics& g, const WindowPaintState& s)
{
    // These three views have no empty-canvas zone; the other centre views go on to the size test.
    if (s.centre == CentreView::pianoRoll || s.centre == CentreView::mixer || s.centre == CentreView::live)
        return;
    const auto area = s.emptyCanvasArea;
    // The 14 is the height the zone loses to its margins, 8 px above and 6 below, so an area 38 px
    // high is skipped and one of 39 is drawn. The clip test sits here because paintWindow calls
    // this painter without one.
    if (area.getWidth() <= 200 || area.getHeight() - 14 <= 24 || ! g.clipRegionIntersects (area))
        return;

    const RectF zone ((float)area.getX() + 1.0f, (float)area.getY() + 8.0f, (float)area.getWidth() - 2.0f,
                      (float)area.getHeight() - 14.0f);
    g.setColour (white.withAlpha (0.018f));
    g.fillRoundedRectangle (zone, 9.0f);
    // The glow's centre lies 40 px below the zone, so just the upper part of its disc shows. Its
    // radius is 0.7 of the zone's height plus 40: for a 200 px zone that is 180 px, ending 60 px
    // below the top.
    const auto glowCentre = juce::Point<float> (zone.getCentreX(), zone.getBottom() + 40.0f);
    g.setGradientFill (juce::ColourGradient (Palette::accent.withAlpha (0.1f), glowCentre,
                                             Palette::accent.withAlpha (0.0f),
                                             { zone.getCentreX(), zone.getY() + 0.3f * zone.getHeight() }, true));
    g.fillRoundedRectangle (zone, 9.0f);

    juce::Path outline;
    outline.addRoundedRectangle (zone, 9.0f);
    juce::Path dashed;
    const float dashes[] = { 5.0f, 6.0f };
    // The dashes, 5 px long with 6 px gaps, come back as an outline to be filled, hence fillPath
    // below instead of a stroke.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    // The test uses the whole area, so a drag over the margin around the dashed zone lights it up
    // too.
    const bool hovering = s.dragHover && area.contains (s.dragPoint);
    g.setColour (hovering ? Palette::accent.withAlpha (0.45f) : white.withAlpha (0.11f));
    g.fillPath (dashed);

    // The disc and its caption reach from 43 px above the zone's middle to 27 px below it. A zone
    // of 96 px or less gets a single line of text instead.
    if (zone.getHeight() > 96.0f)
    {
        const juce::Point<float> c (zone.getCentreX(), zone.getCentreY() - 4.0f);
        const auto centre = c.translated (0.0f, -9.0f);
        g.setColour (Palette::accent.withAlpha (0.08f));
        g.fillEllipse (RectF (60.0f, 60.0f).withCentre (centre));
        g.setColour (Palette::accent.withAlpha (0.2f));
        g.fillEllipse (RectF (44.0f, 44.0f).withCentre (centre));
        g.setColour (Palette::accent.withAlpha (0.7f));
        g.drawEllipse (RectF (28.0f, 28.0f).withCentre (centre), 1.4f);
        g.setColour (white.withAlpha (0.92f));
        g.setFont (VexaFonts::sans (19.0f));
        g.drawText ("+", RectF (28.0f, 28.0f).withCentre (centre), juce::Justification::centred, false);
        g.setColour (Palette::text.withAlpha (0.8f));
        g.setFont (VexaFonts::sans (12.5f));
        g.drawText ("drop a sound or loop here - or ask the producer for one",
                    RectF (zone.getX(), c.y + 14.0f, zone.getWidth(), 17.0f), juce::Justification::centred, true);
    }
    else
    {
        g.setColour (Palette::text.withAlpha (0.75f));
        g.setFont (VexaFonts::sans (12.0f));
        g.drawText ("drop a sound or loop here - or click for a new track", zone, juce::Justification::centred, true);
    }
}
/** The header band drawn over the backdrop, kept while nothing it shows
    changes: while a song plays, the LCD, the play button and the OUT meter
    repaint parts of it every frame, and its gradients, glow and title cost
    far more to draw again than to copy. Message thread only. */
const juce::Image& headerBand (const WindowPaintState& s, juce::Rectangle<int> band)
{
    // The fields beside the image are its key: what paintHeader reads from the state, plus the
    // height, which the backdrop needs. A new input to the header must be added here, to the
    // comparison and to the refill, or a stale band stays on screen.
    struct Kept
    {
        juce::Image image;
        int width = -1, height = -1, headerBottom = -1, logoWidth = -1;
        juce::Rectangle<int> swingArea;
        float breath = -1.0f;
        bool takePending = false;
    };
    // There is one entry, and the returned reference points into it. The next call with another
    // key replaces the image, so callers should draw it at once.
    static Kept kept;
    // Breath is compared exactly, so while it changes, each new value renders the band again.
    if (kept.image.isValid() && kept.width == s.width && kept.height == s.height &&
        kept.headerBottom == s.headerBottom && kept.logoWidth == s.logoWidth && kept.swingArea == s.swingArea &&
        kept.breath == s.breath && kept.takePending == s.takePending && kept.image.getBounds() == band.withZeroOrigin())
        return kept.image;
    // The image has no alpha and is not cleared, so it relies on the backdrop to cover its pixels
    // before the header goes on top.
    kept = { juce::Image (juce::Image::RGB, band.getWidth(), band.getHeight(), false),
             s.width,
             s.height,
             s.headerBottom,
             s.logoWidth,
             s.swingArea,
             s.breath,
             s.takePending };
    juce::Graphics g (kept.image);
    // Moving the origin lets the painters keep window coordinates: with the band at y = 26, that
    // row lands on image row 0. The backdrop is drawn at full window size so that it lines up with
    // the one around the band.
    g.setOrigin (-band.getPosition());
    drawCachedBackdrop (g, { 0, 0, s.width, s.height });
    paintHeader (g, s);
    return kept.image;
}
} // namespace

int headerTop (int windowWidth)
{
    // A width of 1399 gives 26 and 1400 gives 0. The logo rule in paintHeader switches at the same
    // width.
    return windowWidth < 1400 ? 26 : 0;
}

juce::String meterReadout (float db)
{
    if (db <= -99.0f)
        return "-inf";
    return juce::String (db, 1) + " dB";
}

// A running XRUN notice hides the load figure, and ends once nowMs equals the deadline. With
// showUntilMs 1000 and nowMs 4294967000, just before the wrap, the signed difference is 1296, so
// the notice still shows.
LoadChip loadChipFor (int xrunCount, juce::uint32 showUntilMs, juce::uint32 nowMs, float audioLoad)
{
    // Signed difference, so the deadline survives the millisecond counter wrapping.
    if (xrunCount > 0 && (juce::int32) (showUntilMs - nowMs) > 0)
        return { "XRUN " + juce::String (xrunCount), Palette::orange };
    // The percentage is cut, not rounded: a load of 0.879 reads 87%.
    if (audioLoad > 0.85f)
        return { "CPU " + juce::String ((int)(audioLoad * 100.0f)) + "%", Palette::pink };
    return {};
}

// The kind of chip is recognised by the start of its text, so the words here must match those
// loadChipFor writes. The count is whatever follows the first space: "XRUN 3" gives "3".
juce::String loadChipTooltip (const LoadChip& chip)
{
    if (chip.text.startsWith ("XRUN"))
        return chip.text + ": the sound card asked for audio " + chip.text.fromFirstOccurrenceOf (" ", false, false) +
               " times before it was ready - each is a click or a short gap in what you hear (not in an export). "
               "Close busy programs, or start with a larger buffer (VEXADAW_BUFFER=1024).";
    if (chip.text.startsWith ("CPU"))
        return chip.text + ": the audio work takes that share of the time it has; near 100% the sound breaks up. "
                           "Bypass heavy effects, or start with a larger buffer (VEXADAW_BUFFER=1024).";
    return {};
}

JobBadgeTexts jobBadgeTexts (const JobBadgeState& job, juce::uint32 nowMs)
{
    JobBadgeTexts out;
    out.stage = job.stage.isNotEmpty() ? job.stage : juce::String ("WORKING");

    // Unsigned subtraction keeps the elapsed time right across a counter wrap. 125000 ms gives
    // "2:05"; there is no hours field, so one hour reads "60:00".
    const auto seconds = (int)((nowMs - job.startMs) / 1000u);
    out.time = juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
    if (job.progress >= 0.0)
        out.time << "  " << juce::String ((int)(job.progress * 100.0)) << "%";

    // The label "stems: /songs/media/take.wav" is cut after the first ": " and then after the last
    // "/", leaving "take.wav". Without a slash the second cut keeps the whole text. The test for
    // ": " is needed because the first cut yields an empty string when nothing matches.
    if (job.detail.isNotEmpty())
        out.detail = job.detail;
    else if (job.label.contains (": "))
        out.detail = job.label.fromFirstOccurrenceOf (": ", false, false).fromLastOccurrenceOf ("/", false, false);
    else
        out.detail = job.label;
    return out;
}

JobBadgeLayout jobBadgeLayout (juce::Rectangle<int> statusLabel, float stageWidth, float timeWidth)
{
    JobBadgeLayout out;
    const auto l = statusLabel.toFloat();
    out.badge = { l.getX() - 2.0f, l.getY() - 4.0f, l.getWidth() + 4.0f, l.getHeight() + 8.0f };
    // The contents keep 11 px from both ends of the badge. A label at x = 100 and 300 px wide has
    // a badge from 98 to 402, an inner width of 282, and contents from 109 to 391.
    const auto inner = std::max (l.getWidth() + 4.0f - 22.0f, 0.0f);
    const auto innerLeft = l.getX() + 9.0f, innerRight = innerLeft + inner;

    // One row: stage, then the file name over its progress track, then the time.
    const auto q = std::min ({ stageWidth + 8.0f, 0.42f * inner, inner });
    // Space is handed out in order: stage, gap, time, and the file name gets what is left. With
    // inner 282 and a 60 px stage text, q is 68, the time takes 74 and the detail gets 120. With
    // inner 182 the same texts leave the detail 20, below the minimum.
    auto rest = std::max (inner - q, 0.0f);
    const auto gap = std::min (8.0f, rest);
    rest -= gap;
    const auto timeColumn = std::min (rest, 74.0f);
    const auto detailX = innerLeft + q + gap + 4.0f;
    const auto detailWidth = std::max (innerRight - timeColumn - 8.0f - detailX, 0.0f);

    // In a status line too narrow for that row (the stage would be cut or the
    // file name and its track squeezed to nothing) the badge stacks: stage
    // and time on one line, the file name and the track full width below.
    constexpr float stackedHeight = 12.0f + 2.0f + 10.0f + 2.0f + 5.0f;
    const bool rowFits = stageWidth + 8.0f <= q && timeWidth <= timeColumn && detailWidth >= minBadgeDetailWidth;
    // The row is also the fallback when it does not fit but the label is under 31 px high, since
    // two lines would not fit either.
    if (rowFits || l.getHeight() < stackedHeight || inner <= 0.0f)
    {
        out.stage = { innerLeft, l.getY(), q, l.getHeight() };
        out.time = { innerRight - timeColumn, l.getY(), timeColumn, l.getHeight() };
        const auto detailHeight = std::min (10.0f, l.getHeight());
        out.detail = { detailX, l.getY() + 1.0f, detailWidth, detailHeight };
        // The track sits up to 2 px under the file name and shrinks with the label: 20 px of
        // height leaves it the full 5 px, 14 leaves 1, and 12 leaves none.
        const auto trackY = l.getY() + 1.0f + detailHeight + std::min (2.0f, std::max (l.getHeight() - 11.0f, 0.0f));
        out.track = { detailX, trackY, detailWidth, std::min (5.0f, std::max (l.getBottom() - trackY, 0.0f)) };
        return out;
    }
    out.stacked = true;
    // Rounding down keeps the stack on whole pixels: in a 36 px label it starts 2 px down, not
    // 2.5. The offsets 14 and 26 below add up the same line heights and gaps as stackedHeight.
    const auto top = l.getY() + std::floor ((l.getHeight() - stackedHeight) / 2.0f);
    // The time gets its width first and the stage takes the remainder less a 6 px gap, because the
    // stage can be shortened with an ellipsis when drawn.
    const auto time = std::min (timeWidth + 2.0f, inner);
    out.time = { innerRight - time, top, time, 12.0f };
    out.stage = { innerLeft, top, std::max (inner - time - 6.0f, 0.0f), 12.0f };
    out.detail = { innerLeft, top + 14.0f, inner, 10.0f };
    out.track = { innerLeft, top + 26.0f, inner, 5.0f };
    return out;
}

float sweepSegmentX (float trackX, float trackWidth, juce::uint32 nowMs)
{
    // The segment enters from fully left of the track and leaves at its right edge, so the jump
    // back is hidden by the clip. For a track at 100, 120 px wide, 700 ms gives 100 - 90 + 0.5 *
    // 210 = 115. The 90 must match the segment width in paintJobBadge.
    return trackX - 90.0f + (float)(nowMs % 1400u) / 1400.0f * (trackWidth + 90.0f);
}

void paintWindow (juce::Graphics& g, const WindowPaintState& s)
{
    const juce::Rectangle<int> bounds (0, 0, s.width, s.height);
    drawCachedBackdrop (g, bounds);
    // A repaint of a few small areas far apart (a playhead, the meters, the
    // LCD) has a clip whose bounds span most of the window: each painter
    // whose area the clip leaves out is skipped rather than rasterised over
    // those bounds and then clipped away.
    const auto touches = [&g] (juce::Rectangle<int> area) { return g.clipRegionIntersects (area); };
    const int top = headerTop (s.width);
    const int headerHeight = s.headerBottom > 0 ? std::max (3, s.headerBottom - top) : 103;
    // The agent mark reaches 44 px below the band's top whatever its height.
    const juce::Rectangle<int> band (0, top, s.width, std::max (headerHeight, 46));
    if (touches (band.expanded (0, 1)))
    {
        // A paint of the whole band draws it; a repaint of part of it copies
        // that part from the band as it was kept (at the screen's own scale).
        if (g.getClipBounds().contains (band) || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
            paintHeader (g, s);
        else
        {
            // The narrowed clip and the opacity apply to this copy alone and are undone at the end
            // of the block.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (band);
            // Images are drawn with the context's current opacity, so a translucent colour set
            // earlier would fade the band.
            g.setOpacity (1.0f);
            g.drawImageAt (headerBand (s, band), band.getX(), band.getY());
        }
    }
    // The margins allow for edges drawn outside an area, such as the tempo well, 1 px wider on
    // both sides. An empty area grown this way can still meet the clip, so the painters keep their
    // own tests for empty.
    if (touches (s.swingArea.expanded (2)) || touches (s.tempoLabel.expanded (2)))
        paintSwingAndTempoFrames (g, s);
    if (touches (s.outputMeterArea.expanded (8)))
        paintOutputMeter (g, s);
    if (touches (s.loadChipArea.expanded (2)))
        paintLoadChip (g, s);
    // The badge is 2 px wider and 4 px taller than the label on each side, which this margin
    // covers.
    if (touches (s.statusLabel.expanded (4, 6)))
        paintJobBadge (g, s);
    if (touches (s.agentDockArea.expanded (4, 8)))
        paintDockCard (g, s);
    paintEmptyCanvas (g, s);
}

juce::Rectangle<float> toolbarDivider (juce::Rectangle<int> left, juce::Rectangle<int> right)
{
    // The gap is negative when the second item starts left of the first one's end, as after a wrap
    // to a new row, and that counts as too small.
    const auto gap = right.getX() - left.getRight();
    if (gap < 4 || gap > 34 || std::abs (left.getCentreY() - right.getCentreY()) > 8)
        return {};
    // Trimming 3 px from both ends must leave 6, so the neighbours need 12 px of shared height.
    // Spans of 4 to 32 and 6 to 30 give a line from 9 to 27.
    const auto top = std::max (left.getY(), right.getY()) + 3;
    const auto bottom = std::min (left.getBottom(), right.getBottom()) - 3;
    if (bottom - top < 6)
        return {};
    // The line is centred in the gap: a left item ending at 50 and a right one starting at 60 put
    // it at 54.5, 1 px wide.
    return { (float)left.getRight() + (float)gap * 0.5f - 0.5f, (float)top, 1.0f, (float)(bottom - top) };
}

void paintWindowOverlays (juce::Graphics& g, const WindowOverlayState& s)
{
    g.setColour (white.withAlpha (0.08f));
    for (const auto& [left, right] : s.dividerPairs)
    {
        const auto divider = toolbarDivider (left, right);
        if (! divider.isEmpty())
            g.fillRoundedRectangle (divider, 0.5f);
    }

    if (! s.focusTarget.isEmpty())
    {
        // Both rings lie outside the target, the outer one reaching about 4.1 px beyond it, so a
        // repaint that moves the focus has to include that margin.
        const auto r = s.focusTarget.toFloat();
        g.setColour (Palette::accent.withAlpha (0.85f));
        g.drawRoundedRectangle (r.expanded (2.0f), 5.0f, 1.5f);
        g.setColour (Palette::accent.withAlpha (0.22f));
        g.drawRoundedRectangle (r.expanded (3.5f), 6.5f, 1.2f);
    }

    if (s.lasso)
    {
        // Building the rectangle from two corners puts them in order, so a drag up or to the left
        // works as well.
        const auto r = juce::Rectangle<int> (s.lassoStart, s.lassoEnd).toFloat();
        g.setColour (Palette::accent.withAlpha (0.1f));
        g.fillRect (r);
        g.setColour (Palette::accent.withAlpha (0.85f));
        g.drawRect (r, 1.0f);
    }

    for (const auto& span : s.noteSpans)
    {
        g.setColour (Palette::accent.withAlpha (0.12f));
        g.fillRoundedRectangle (span.toFloat(), 7.0f);
        g.setColour (Palette::accent.withAlpha (0.75f));
        g.drawRoundedRectangle (span.toFloat(), 7.0f, 1.2f);
    }

    if (s.reordering)
    {
        const auto lane = s.reorder.lane.toFloat();
        g.setColour (s.reorder.colour.withAlpha (0.16f));
        g.fillRoundedRectangle (lane, 9.0f);
        const auto y = (float)s.reorder.insertionY;
        // The bar is centred on the insertion line, 1.5 px above and below it, and the floor of 0
        // covers a lane narrower than its insets.
        const RectF bar (lane.getX() + 2.0f, y - 1.5f, std::max (lane.getWidth() - 4.0f, 0.0f), 3.0f);
        drawSoftGlow (g, bar, Palette::accent, 2.0f, 2.5f);
        g.setGradientFill (accentToViolet (bar, 0.95f));
        g.fillRoundedRectangle (bar, 1.5f);
    }
}

void paintMasterMeter (juce::Graphics& g, juce::Rectangle<float> r, float levelDb, float peakDb)
{
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (r, 2.5f);
    // The level picks this colour, and the peak mark reuses it, so a high peak held over a quiet
    // level keeps the quiet level's colour.
    const auto colour = meterHighColour (levelDb);
    // The range from -48 to 0 dB maps to 0 to 1: -12 dB fills 0.75, and levels outside are held at
    // the ends.
    const auto fraction = juce::jlimit (0.0f, 1.0f, (levelDb + 48.0f) / 48.0f);
    if (fraction > 0.004f)
    {
        // The gradient spans the whole trough, not the fill, so a given spot keeps its colour as
        // the level moves and a low level stays near green.
        g.setGradientFill (
            juce::ColourGradient::horizontal (Palette::meterGreen.withAlpha (0.9f), r.getX(), colour, r.getRight()));
        g.fillRoundedRectangle (r.withWidth (r.getWidth() * fraction), 2.5f);
    }
    const auto peak = juce::jlimit (0.0f, 1.0f, (peakDb + 48.0f) / 48.0f);
    if (peak > 0.01f)
    {
        g.setColour (colour.brighter (0.25f).withAlpha (0.95f));
        g.fillRect (juce::Rectangle<float> (r.getX() + peak * r.getWidth() - 1.2f, r.getY(), 1.6f, r.getHeight()));
    }
}
