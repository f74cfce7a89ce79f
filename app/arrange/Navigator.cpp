/*
 * Shows a whole song as a narrow strip with the visible part of the arrangement marked on it, and
 * turns mouse gestures into scroll and zoom requests. buildNavigatorModel reduces the song to
 * per-bar values plus a signature; setModel ignores a model whose signature it already holds. The
 * slow part, sections, bar lines and track bands, is kept in an image that paintOverview rebuilds
 * when marked dirty, while paint lays the view window, loop, hover line, range and playhead over
 * it. The view changes through setView; the mouse handlers only call the callbacks.
 */
#include "arrange/Navigator.h"

#include "look/Palette.h"
#include "look/ShownInWindow.h"
#include "look/SectionColour.h"
#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{

namespace
{
juce::uint64 asBits (double v)
{
    // Truncated toward zero, wrapping like 64-bit integer arithmetic.
    return (juce::uint64) (juce::int64)v;
}

juce::uint64 stringHash (const juce::String& s)
{
    return (juce::uint64) (juce::int64)s.hashCode();
}
} // namespace

// Works bar by bar so that the cost of painting depends on bars and tracks, not on the number of
// notes. Whatever is drawn from the model must also feed the signature, because setModel throws
// away a model with an unchanged one.
Navigator::Model buildNavigatorModel (const Song& shown, double viewLengthBeats, double loopStart, double loopEnd,
                                      const std::vector<std::pair<juce::String, double>>& sectionBars)
{
    Navigator::Model m;
    const auto metre = shown.metre();
    m.totalBeats = std::max (viewLengthBeats, 4.0);
    m.loopStart = loopStart;
    m.loopEnd = loopEnd;

    // A part bar at the end counts as a whole one, so 17 beats in 4/4 make 5 bars. barStarts gets
    // n + 1 entries, the last being the end of the final bar.
    const int n = std::max ((int)std::ceil (metre.quarterNotesToBars (m.totalBeats)), 1);
    m.barStarts.reserve ((size_t)n + 1);
    for (int i = 0; i <= n; ++i)
        m.barStarts.push_back (metre.barsToQuarterNotes (i));

    // Positions enter the signature in eighths of a beat, truncated: beat 2.5 counts as 20. The
    // arithmetic is unsigned, so overflow wraps in a defined way.
    juce::uint64 sig =
        ((((asBits (m.barStarts[(size_t)n] * 8.0) ^ (asBits (loopEnd * 8.0) << 4)) << 2) ^ asBits (loopStart * 8.0))
         << 3) ^
        ((juce::uint64)n * 1315423911ull);

    m.bands.reserve (shown.tracks.size());
    for (size_t t = 0; t < shown.tracks.size(); ++t)
    {
        const auto& track = shown.tracks[t];
        Navigator::Band band;
        band.colour = trackColour (track, (int)t);
        band.muted = track.muted;
        band.activity.assign ((size_t)n, 0.0f);
        band.audio.assign ((size_t)n, 0);

        // Starting at 1 keeps the division below valid for a track without notes. Bars with 4, 2
        // and 0 notes end up as 1, 0.5 and 0, so each track is scaled against its own busiest bar.
        float peak = 1.0f;
        for (const auto& note : track.notes)
        {
            const auto bar = (int)metre.quarterNotesToBars (note.start);
            if (bar >= 0 && bar < n)
                peak = std::max (peak, band.activity[(size_t)bar] += 1.0f);
            sig = sig * 31u + (juce::uint64) (juce::int64)note.pitch + asBits (note.start * 8.0);
        }
        for (auto& a : band.activity)
            a /= peak;

        for (const auto& clip : track.audioClips)
        {
            // A clip without a length of its own runs to the end of the timeline, or has length
            // zero if it starts beyond it.
            const double length =
                clip.lengthBeats > 0.0 ? clip.lengthBeats : std::max (m.totalBeats - clip.startBeat, 0.0);
            const int first = std::max ((int)metre.quarterNotesToBars (clip.startBeat), 0);
            // Stepping back 0.01 beat keeps a clip that ends exactly on a bar line out of the next
            // bar. In 4/4 a clip from 0 to 8 gives 7.99 / 4, so it marks bars 0 and 1 but not 2.
            const int last = std::min ((int)metre.quarterNotesToBars (clip.startBeat + length - 0.01), n - 1);
            for (int b = first; b <= last; ++b)
                band.audio[(size_t)b] = 1;
            // The clip's length counts too: a trimmed clip changes the picture.
            sig = sig * 31u + stringHash (clip.file) + asBits (clip.startBeat * 8.0) + asBits (length * 8.0);
        }
        // Muting changes only how strongly the band is drawn, so it needs its own share in the
        // signature; the added 77 makes the muted and unmuted values differ.
        sig = sig * 31u + (track.muted ? stringHash (track.name) + 77u : stringHash (track.name)) +
              (juce::uint64)band.colour.getARGB();
        m.bands.push_back (std::move (band));
    }

    for (const auto& [name, bar] : sectionBars)
    {
        m.sections.push_back ({ name, metre.barsToQuarterNotes (bar) });
        sig = sig * 31u + stringHash (name) + asBits (bar * 4.0);
    }
    m.signature = sig;
    return m;
}

// Computes the view after one wheel step and leaves it to the caller to apply it. Without zoom a
// full unit of delta moves a quarter of the visible length: with 32 beats in view and delta 1,
// scroll drops by 8. The new scroll is not limited here.
ArrangeView arrangeWheelStep (ArrangeView v, double fit, double visibleBeats, double anchorBeat, double delta,
                              bool zoom)
{
    if (! zoom)
    {
        v.scroll -= visibleBeats * delta * 0.25;
        return v;
    }
    const double current = v.zoom > fit ? v.zoom : fit;
    // The second factor is 1 / 1.18, so one step in and one step out cancel as long as no limit is
    // hit.
    const double target = delta > 0.0 ? current * 1.18 : current * 0.8474576271186441;
    const double next = target < fit ? fit : std::min (target, 80.0);
    // Keeps the anchor beat under the pointer. With scroll 0, anchor 10 and zoom going from 20 to
    // 23.6, the new scroll is 10 - 10 * 20 / 23.6, about 1.53, and the anchor stays 200 units from
    // the left edge.
    v.scroll = anchorBeat - (anchorBeat - v.scroll) * current / next;
    v.zoom = next;
    return v;
}

//==============================================================================
Navigator::Navigator()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void Navigator::setModel (Model&& next)
{
    // modelHeld lets the first model through even if its signature happens to equal the initial
    // one.
    if (modelHeld && next.signature == model.signature)
        return;
    model = std::move (next);
    modelHeld = true;
    overviewDirty = true;
    repaint();
}

// Only the window frame depends on the view, so the overview image stays valid and scrolling costs
// no more than a repaint.
void Navigator::setView (double startBeat, double beats)
{
    if (startBeat == viewStart && beats == viewBeats)
        return;
    viewStart = startBeat;
    viewBeats = beats;
    repaint();
}

// Repaints narrow strips around the old and new line instead of the whole component, since the
// playhead can move many times a second. A negative beat means no playhead is shown.
void Navigator::setPlayhead (double beat)
{
    if (beat == playheadBeat)
        return;
    const bool wasShown = playheadBeat >= 0.0;
    // The old pixel has to be worked out before playheadBeat is overwritten, or the strip with the
    // old line could not be cleared.
    const auto oldX = (int)beatToX (std::min (playheadBeat, model.totalBeats));
    playheadBeat = beat;
    // The new position is already stored at this point, so a hidden navigator draws the right one
    // when it is next painted.
    if (! isShownInWindow (*this))
        return;
    // The line is drawn on whole pixels: a step within one changes nothing.
    const auto newX = (int)beatToX (std::min (beat, model.totalBeats));
    if (wasShown == (beat >= 0.0) && oldX == newX)
        return;
    // Seven pixels from x - 3 cover the line and its three pixel glow with room to spare.
    repaint (oldX - 3, 0, 7, getHeight());
    repaint (newX - 3, 0, 7, getHeight());
}

// Inverse of beatToX, with the same margin of 2 pixels at both ends. At width 204 and 100 total
// beats, x = 102 gives 50. Pointers outside the strip are held to the song's ends.
double Navigator::xToBeat (float x) const
{
    return juce::jlimit (0.0, model.totalBeats, (x - 2.0) / std::max (getWidth() - 4.0, 1.0) * model.totalBeats);
}

float Navigator::beatToX (double beat) const
{
    return (float)(2.0 + juce::jlimit (0.0, model.totalBeats, beat) / std::max (model.totalBeats, 1.0) *
                             std::max (getWidth() - 4.0, 1.0));
}

//==============================================================================
void Navigator::paintOverview()
{
    const int w = std::max (getWidth(), 1), h = std::max (getHeight(), 1);
    // An image of the right size is reused, but must be cleared first because most of what follows
    // is translucent and would build up over the old picture.
    if (overviewImage.isValid() && overviewImage.getWidth() == w && overviewImage.getHeight() == h)
        overviewImage.clear (overviewImage.getBounds());
    else
        overviewImage = juce::Image (juce::Image::ARGB, w, h, true);
    overviewDirty = false;

    juce::Graphics g (overviewImage);
    const auto W = (float)getWidth(), H = (float)getHeight();
    g.setColour (Palette::voidBg.brighter (0.06f));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 3.0f);

    const float row = model.sections.empty() ? 0.0f : 9.0f;
    // Section names take a strip at the top when there are any. At a height of 40 the bands then
    // get 29 pixels from y = 10, otherwise 38 from y = 1.
    const float bandTop = model.sections.empty() ? 1.0f : 10.0f;
    const float bandHeight = std::max (H - row - 2.0f, 0.0f);

    const juce::Font sectionFont (8.0f, juce::Font::bold);
    g.setFont (sectionFont);
    for (size_t i = 0; i < model.sections.size(); ++i)
    {
        const auto& s = model.sections[i];
        const float x1 = beatToX (s.beat);
        // A section has no end of its own: it reaches to the next one's start, and the last to the
        // end of the song.
        const float x2 = beatToX (i + 1 < model.sections.size() ? model.sections[i + 1].beat : model.totalBeats);
        const auto colour = sectionColour (s.name);
        g.setColour (colour.withAlpha (0.07f));
        g.fillRect (x1, 0.0f, x2 - x1, H);
        g.setColour (colour.withAlpha (0.3f));
        g.fillRect (x1, 0.0f, 1.0f, H);
        if (x2 - x1 > 26.0f)
        {
            g.setColour (colour.withAlpha (0.6f));
            g.drawText (s.name, juce::Rectangle<int> ((int)x1 + 3, 0, (int)(x2 - x1) - 6, 9),
                        juce::Justification::centredLeft, true);
        }
    }

    // Bars beyond the model's list count as four beats each. The values therefore keep growing
    // with i, which lets the open-ended loop below reach its break.
    const auto barBeat = [this] (size_t i)
    { return i < model.barStarts.size() ? model.barStarts[i] : (double)i * 4.0; };
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    for (size_t i = 4;; i += 4)
    {
        const double beat = barBeat (i);
        if (beat >= model.totalBeats)
            break;
        g.fillRect (beatToX (beat), bandTop, 1.0f, bandHeight);
    }

    if (! model.bands.empty())
    {
        const float rowHeight = std::max (bandHeight / (float)model.bands.size(), 1.0f);
        // Rows higher than 2.5 pixels give up one as a gap between tracks. Six tracks in 30 pixels
        // get rows of 5 and blocks of 4; with 20 tracks the 1.5 pixel rows touch.
        const float blockHeight = std::max (rowHeight > 2.5f ? rowHeight - 1.0f : rowHeight, 1.0f);
        const size_t bars =
            model.barStarts.empty() ? (size_t)std::ceil (model.totalBeats / 4.0) : model.barStarts.size() - 1;
        for (size_t i = 0; i < model.bands.size(); ++i)
        {
            const auto& band = model.bands[i];
            const float y = (float)i * rowHeight + bandTop;
            const float factor = band.muted ? 0.35f : 1.0f;
            for (size_t j = 0; j < bars; ++j)
            {
                const bool audio = j < band.audio.size() && band.audio[j] != 0;
                const float activity = j < band.activity.size() ? band.activity[j] : 0.0f;
                float alpha = 0.0f;
                // Audio wins over notes in the same bar. For notes the 0.2 base keeps a sparse bar
                // visible: activity 0.5 gives 0.525, or about 0.18 on a muted track.
                if (audio)
                    alpha = 0.85f * factor;
                else if (activity > 0.001f)
                    alpha = (activity * 0.65f + 0.2f) * factor;
                else
                    continue;
                const float x1 = beatToX (barBeat (j)), x2 = beatToX (barBeat (j + 1));
                float width = x2 - x1;
                // Leaves a gap between neighbouring bars, but only where a block is wide enough to
                // spare the pixel.
                if (width > 3.0f)
                    width -= 1.0f;
                g.setColour (band.colour.withAlpha (alpha));
                g.fillRect (x1, y, std::max (width, 1.0f), blockHeight);
            }
        }
    }

    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 3.0f, 1.0f);
}

void Navigator::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    if (overviewDirty || overviewImage.getWidth() != getWidth() || overviewImage.getHeight() != getHeight())
        paintOverview();
    g.drawImageAt (overviewImage, 0, 0);

    const auto W = (float)getWidth(), H = (float)getHeight();
    if (windowShown())
    {
        const float x1 = beatToX (viewStart), x2 = beatToX (viewStart + viewBeats);
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRect (0.0f, 0.0f, x1, H);
        g.fillRect (x2, 0.0f, W - x2, H);
        // The frame is at least 6 pixels wide, so a tiny view in a long song can still be seen.
        const juce::Rectangle<float> window (x1, 1.0f, std::max (x2 - x1, 6.0f), H - 2.0f);
        g.setColour (Palette::accent.withAlpha (0.1f));
        g.fillRoundedRectangle (window, 3.0f);
        g.setColour (Palette::accent.withAlpha (draggingWindow ? 0.95f : 0.65f));
        g.drawRoundedRectangle (window, 3.0f, 1.2f);
    }
    if (model.loopStart < model.loopEnd && model.loopStart >= 0.0)
    {
        const float x1 = beatToX (model.loopStart);
        g.setColour (juce::Colour (0xffe8b84b).withAlpha (0.85f));
        g.fillRect (x1, 0.0f, std::max (beatToX (model.loopEnd) - x1, 2.0f), 2.0f);
    }
    if (hoverBeat >= 0.0 && ! draggingWindow)
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.fillRect (beatToX (hoverBeat), 0.0f, 1.0f, H);
    }
    if (rangeDrag)
    {
        const double a = juce::jlimit (0.0, model.totalBeats, std::min (rangeStart, rangeEnd));
        const double b = juce::jlimit (0.0, model.totalBeats, std::max (rangeStart, rangeEnd));
        const juce::Rectangle<float> range (beatToX (a), 1.0f, std::max (beatToX (b) - beatToX (a), 2.0f), H - 2.0f);
        g.setColour (Palette::violet.withAlpha (0.16f));
        g.fillRoundedRectangle (range, 3.0f);
        g.setColour (Palette::violet.withAlpha (0.468f));
        g.drawRoundedRectangle (range, 3.0f, 1.2f);
    }
    if (playheadBeat >= 0.0)
    {
        // Snaps the line to a whole pixel by the same truncation as setPlayhead, which relies on
        // it when it skips moves within one pixel.
        const float x = (float)(int)beatToX (std::min (playheadBeat, model.totalBeats)) + 0.5f;
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.fillRect (x - 1.5f, 0.0f, 3.0f, H);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.fillRect (x - 0.5f, 0.0f, 1.0f, H);
    }
}

// False when the view covers the whole song or has no length yet; the 0.01 beat tolerance absorbs
// rounding. mouseDown uses the same test as paint, so only a visible window can be grabbed.
bool Navigator::windowShown() const
{
    return viewBeats > 0.01 && viewBeats < model.totalBeats - 0.01;
}

void Navigator::resized()
{
    overviewDirty = true;
}

//==============================================================================
void Navigator::mouseMove (const juce::MouseEvent& e)
{
    const double b = xToBeat (e.position.x);
    // Tiny moves are ignored to save repaints. A hoverBeat below zero means the pointer is
    // outside, as mouseExit sets it.
    if (std::abs (b - hoverBeat) < 0.01)
        return;
    const auto oldX = (int)beatToX (hoverBeat);
    const bool hadHover = hoverBeat >= 0.0;
    hoverBeat = b;
    if (hadHover)
        repaint (oldX - 1, 0, 3, getHeight());
    repaint ((int)beatToX (b) - 1, 0, 3, getHeight());
}

void Navigator::mouseExit (const juce::MouseEvent&)
{
    if (hoverBeat < 0.0)
        return;
    const auto oldX = (int)beatToX (hoverBeat);
    hoverBeat = -1.0;
    repaint (oldX - 1, 0, 3, getHeight());
}

void Navigator::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    const double b = xToBeat (e.position.x);
    // Only a window that is drawn can be grabbed: with the whole song in view
    // a drag picks a range to zoom to.
    if (windowShown() && viewStart <= b && b <= viewStart + viewBeats)
    {
        draggingWindow = true;
        // Remembers where inside the window it was grabbed. mouseDrag subtracts this offset, so
        // the window follows the pointer without jumping its edge or centre to it.
        grabOffset = b - viewStart;
    }
    else if (onRangeZoom)
    {
        rangeDrag = true;
        rangeStart = rangeEnd = b;
    }
    else
    {
        // Without a range callback, a press outside the window centres the view there at once, and
        // the half-length offset lets the same press go on as a drag.
        draggingWindow = true;
        grabOffset = viewBeats / 2.0;
        if (onScrollTo)
            onScrollTo (b - viewBeats / 2.0);
    }
    repaint();
}

void Navigator::mouseDrag (const juce::MouseEvent& e)
{
    const double b = xToBeat (e.position.x);
    if (rangeDrag)
    {
        rangeEnd = b;
        repaint();
    }
    else if (draggingWindow && onScrollTo)
        onScrollTo (b - grabOffset);
}

void Navigator::mouseUp (const juce::MouseEvent& e)
{
    if (rangeDrag)
    {
        const double length = std::abs (rangeEnd - rangeStart);
        // A drag shorter than 0.4 percent of the song, and at least half a beat, counts as a click
        // and centres the view on the pointer instead. In a 1000 beat song the limit is 4 beats;
        // in one of 100 beats it is 0.5.
        if (length >= std::max (model.totalBeats * 0.004, 0.5))
        {
            if (onRangeZoom)
                onRangeZoom (std::min (rangeStart, rangeEnd), length);
        }
        else if (onScrollTo)
            onScrollTo (xToBeat (e.position.x) - viewBeats / 2.0);
    }
    // Both flags are cleared whatever the gesture was, so the next press starts fresh, and the
    // repaint removes the range and the stronger window outline.
    rangeDrag = false;
    draggingWindow = false;
    repaint();
}

void Navigator::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onDoubleClick)
        onDoubleClick (std::max (xToBeat (e.position.x), 0.0));
}

void Navigator::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (xToBeat (e.position.x), wheel.deltaY);
}

} // namespace vexadaw
