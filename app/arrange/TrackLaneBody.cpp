// The lane body: rendered once into bodyImage, and the hit geometry of what
// it shows (clips, notes, automation points).
#include "arrange/AudioPeakCache.h"
#include "arrange/BodyRaster.h"
#include "arrange/TrackLane.h"

#include "core/SafePaths.h"
#include "look/Palette.h"
#include "song/SongTime.h"

#include <cmath>

namespace vexadaw
{

namespace
{
// Expects t already limited to 0..1, as renderBody does before the call. The slope is zero at both
// ends, so an eased value starts and stops gently: 0.25 gives about 0.16, 0.5 stays 0.5.
float smoothstep (float t)
{
    return t * t * (3.0f - 2.0f * t);
}

juce::String shortNumber (double v)
{
    if (std::abs (v - std::round (v)) < 1e-9)
        return juce::String ((juce::int64)std::llround (v));
    return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// Equal neighbouring beats count as sorted, so a vertical jump in a curve passes. drawAutomation
// asks this before it leaves points out, since that shortcut relies on beat order.
bool isSortedByBeat (const std::vector<SongAutoPoint>& points)
{
    for (size_t i = 1; i < points.size(); ++i)
        if (points[i].beat < points[i - 1].beat)
            return false;
    return true;
}
} // namespace

double TrackLane::effectiveClipLength (const SongAudioClip& clip) const
{
    // Drawing, the waveform's time span and clipAt share this length, so a clip's end is grabbed
    // where it is drawn. With totalBeats 16, a clip without a length that starts at beat 12 lasts
    // 4 beats, and one at 15.8 gets 0.5.
    return clip.lengthBeats > 0.0 ? clip.lengthBeats : juce::jmax (totalBeats - clip.startBeat, 0.5);
}

// Finds the pitch range that the body's height is spread over. Drawing and hit tests both take
// their rows from here, so a change moves pills and grab areas together.
TrackLane::NoteRows TrackLane::noteRows() const
{
    NoteRows rows;
    bool any = false;
    const auto take = [&] (const std::vector<SongNote>& notes)
    {
        for (const auto& n : notes)
        {
            rows.lo = any ? juce::jmin (rows.lo, n.pitch) : n.pitch;
            rows.hi = any ? juce::jmax (rows.hi, n.pitch) : n.pitch;
            any = true;
        }
    };
    if (track != nullptr)
        take (track->notes);
    // The take's notes count too, removed ones included, so their pills and outlines fall within
    // the rows and not above or below the body.
    if (diff != nullptr)
    {
        take (diff->added);
        take (diff->removed);
    }
    if (! any)
    {
        rows.lo = 60;
        rows.hi = 72;
    }
    // A narrow range is widened to 12 semitones around its middle, so a few close pitches do not
    // spread over the full height: a lone pitch 60 gives 54..66, and 60..65 gives 56..68 by
    // integer division.
    if (rows.hi - rows.lo < 12)
    {
        rows.lo = (rows.lo + rows.hi) / 2 - 6;
        rows.hi = rows.lo + 12;
    }
    // The span is a divisor in each pill's y formula and so must not be 0.
    rows.span = juce::jmax (1, rows.hi - rows.lo);
    return rows;
}

std::pair<double, double> TrackLane::autoValueRange (const SongAuto& lane)
{
    if (lane.points.empty())
        return { 0.0, 1.0 };
    double low = lane.points.front().v, high = low;
    for (const auto& p : lane.points)
    {
        low = juce::jmin (low, p.v);
        high = juce::jmax (high, p.v);
    }
    // A flat curve would make the range 0 and the y formulas divide by it. Widening by 1 on both
    // sides puts the line at mid height: all points at 0.5 give -0.5..1.5.
    if (high - low < 1e-9)
    {
        low -= 1.0;
        high += 1.0;
    }
    return { low, high };
}

//==============================================================================
void TrackLane::drawNotePill (BodyRaster& raster, const SongNote& note, juce::Colour colour, bool lit, float arrival,
                              double ppb, double endBeat, int bh, const NoteRows& rows) const
{
    // Skips notes wholly outside the view; a note that merely touches an edge is still drawn.
    if (note.start + note.len < viewStartBeat || note.start > endBeat)
        return;
    auto c = colour;
    float lift = 0.0f;
    // A landing note fades in while it sinks into place: at arrival 0.5 it has half its opacity
    // and sits 2 px above its row. From 0.995 on it counts as landed and keeps the plain colour.
    if (arrival < 0.995f)
    {
        c = c.withMultipliedAlpha (arrival);
        lift = (1.0f - arrival) * 4.0f;
    }
    const float x = (float)((note.start - viewStartBeat) * ppb);
    // The highest pitch lands at y 3 and the lowest at bh - 9; with bh 39 that is 3 and 30. The
    // tiny pills and the removed outlines in renderBody use the same formula, and notePillCovers
    // its lane version, so all of them have to change together.
    const float y = (float)(3.0 + (1.0 - (double)(note.pitch - rows.lo) / rows.span) * (bh - 12)) - lift;
    // One pixel is taken off the end so that back-to-back notes stay apart, and 2 px is the least
    // width, so very short notes remain visible.
    const float pw = (float)juce::jmax (2.0, note.len * ppb - 1.0);
    raster.notePill (x, y, pw, c, arrival, lit);
}

void TrackLane::drawAutomation (juce::Graphics& g, BodyRaster& raster, const std::vector<SongAuto>& lanes,
                                juce::Colour colour, bool dashed, double ppb, double endBeat, int bh,
                                juce::uint32 nowMs) const
{
    // Counts the lanes that have points. It picks each lane's hue and the row of its name chip.
    int n = 0;
    for (const auto& lane : lanes)
    {
        if (lane.points.empty())
            continue;
        if (lane.points.back().beat < viewStartBeat || lane.points.front().beat > endBeat)
        {
            // A lane outside the view still uses up its number, otherwise the colours and chip
            // rows of the lanes after it would jump while scrolling.
            ++n;
            continue;
        }
        // Dashed lanes belong to the take and fade in under the key "C" plus the target; removed
        // notes use "R" plus their note key in the same clock, added notes their bare key.
        const float a = dashed ? arrivalWeight ("C" + lane.target, nowMs) : 1.0f;
        // The layer fades line and chip as one, so overlapping strokes do not show through each
        // other. It must be closed by the matching end call below, so no early exit may be added
        // in between.
        const bool layered = a < 0.995f;
        if (layered)
            g.beginTransparencyLayer (a);

        const auto k = colour.withRotatedHue ((float)n * 0.13f);
        const auto [low, high] = autoValueRange (lane);
        const auto pointAt = [&] (const SongAutoPoint& p)
        {
            // Maps a point to picture coordinates with 4 px of margin above and below: for bh 39
            // the highest value lies at y 4 and the lowest at y 35. The division relies on
            // autoValueRange returning two different values.
            return juce::Point<float> ((float)((p.beat - viewStartBeat) * ppb),
                                       (float)(4.0 + (1.0 - (p.v - low) / (high - low)) * (bh - 8)));
        };
        if (dashed)
        {
            juce::Path path;
            path.startNewSubPath (pointAt (lane.points.front()));
            for (size_t i = 1; i < lane.points.size(); ++i)
                path.lineTo (pointAt (lane.points[i]));
            juce::Path dashedPath;
            const float pattern[] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.6f).createDashedStroke (dashedPath, path, pattern, 2);
            g.setColour (k.withAlpha (0.85f));
            g.fillPath (dashedPath);
        }
        else
        {
            // The line runs from the last point well left of the view to the
            // first point well right of it: what lies 8 px outside the
            // picture never reaches it.
            size_t first = 0, last = lane.points.size() - 1;
            if (isSortedByBeat (lane.points))
            {
                // The 8 px margin in beats; at 16 pixels per beat it is 0.5.
                const double margin = 8.0 / ppb;
                // Stops at the last point left of the margin and keeps it, so the segment that
                // enters the view has its true slope. With the view at beat 8, a margin of 0.5 and
                // points at 0, 4, 7 and 9, the line starts at 7.
                while (first + 1 < lane.points.size() && lane.points[first + 1].beat < viewStartBeat - margin)
                    ++first;
                // Staying above first + 1 leaves both ends of a segment that crosses the whole
                // view without a point inside it.
                while (last > first + 1 && lane.points[last - 1].beat > endBeat + margin)
                    --last;
            }
            std::vector<juce::Point<float>> line;
            for (size_t i = first; i <= last; ++i)
                line.push_back (pointAt (lane.points[i]));
            // A wide faint stroke goes under the narrow one and gives the line a soft glow.
            raster.polyline (line, 3.6f, k.withAlpha (0.2f));
            raster.polyline (line, 1.5f, k.withAlpha (0.85f));
            // Walks the whole list and tests each point against the view itself, so the dots do
            // not depend on the trimming above or on the order of the points.
            for (const auto& p : lane.points)
            {
                if (p.beat < viewStartBeat || p.beat > endBeat)
                    continue;
                const auto c = pointAt (p);
                const juce::Rectangle<float> dot (c.x - 2.4f, c.y - 2.4f, 4.8f, 4.8f);
                g.setColour (k.brighter (0.2f));
                g.fillEllipse (dot);
                g.setColour (Palette::ink);
                g.drawEllipse (dot, 0.9f);
            }
        }

        const juce::Font chipFont (7.5f, juce::Font::bold);
        // The chip starts 2 px right of the curve's first point but not left of x 2, so the
        // target's name stays readable when the curve began before the view.
        const float chipX = juce::jmax (pointAt (lane.points.front()).x + 2.0f, 2.0f);
        // Rows are 12 px apart for chips 11 px tall, which leaves 1 px between neighbours.
        const float chipY = (float)(n * 12 + 2);
        const float chipW = (float)chipFont.getStringWidthFloat (lane.target) + 16.0f;
        g.setColour (k.withAlpha (0.31f));
        g.fillRoundedRectangle (chipX, chipY, chipW, 11.0f, 5.5f);
        g.setColour (k.brighter (0.5f));
        g.setFont (chipFont);
        g.drawFittedText (lane.target,
                          juce::Rectangle<float> (chipX + 7.0f, chipY, chipW - 13.0f, 11.0f).toNearestInt(),
                          juce::Justification::centredLeft, 1);

        if (layered)
            g.endTransparencyLayer();
        ++n;
    }
}

//==============================================================================
const juce::Image& TrackLane::backdrop (int w, int h)
{
    const auto colour = laneColour();
    // The body's background: the card, tinted with the lane's colour. It
    // changes with neither the view nor the content, so it is kept and
    // copied in.
    const auto backdropOffset = bodyBounds().getPosition();
    // Everything the background depends on is compared here. The body's offset matters because the
    // card's gradient is laid out in lane coordinates. Anything new that is painted into this
    // picture needs its own entry in the test.
    if (! backdropImage.isValid() || backdropImage.getWidth() != w || backdropImage.getHeight() != h ||
        backdropColour != colour || backdropLit != headerLit || backdropAt != backdropOffset)
    {
        backdropImage = juce::Image (juce::Image::RGB, w, h, false);
        backdropColour = colour;
        backdropLit = headerLit;
        backdropAt = backdropOffset;
        juce::Graphics bg (backdropImage);
        auto card = cardGradient();
        // Moves the gradient from lane to picture coordinates, so that the body continues the card
        // around it without a visible step.
        card.point1 -= backdropOffset.toFloat();
        card.point2 -= backdropOffset.toFloat();
        bg.setGradientFill (card);
        bg.fillAll();
        // A lit header strengthens the tint by 1.6, from 0.06 to 0.096 at the top, and adds a 12
        // px glow below the upper edge.
        const float k = headerLit ? 1.6f : 1.0f;
        bg.setGradientFill (juce::ColourGradient::vertical (colour.withAlpha (0.06f * k), 0.0f,
                                                            colour.withAlpha (0.022f * k), (float)h));
        bg.fillAll();
        if (headerLit)
        {
            bg.setGradientFill (
                juce::ColourGradient::vertical (colour.withAlpha (0.14f), 0.0f, colour.withAlpha (0.0f), 12.0f));
            bg.fillRect (0, 0, w, 12);
        }
    }
    return backdropImage;
}

void TrackLane::renderBody (int w, int h)
{
    // Cleared before any early return, so a body too small to draw or one taken from the cache is
    // not requested again at each paint.
    bodyStale = false;
    // Every way out below leaves a picture of the current view (or none).
    bodyViewPending = false;
    // Records the view this picture stands for, which is what a later stretched preview has to
    // start from.
    bodyViewStart = viewStartBeat;
    bodyPixelsPerBeat = pixelsPerBeat();
    // Dropping the key along with the picture keeps a later call from matching a body that no
    // longer exists.
    if (w < 2 || h < 2)
    {
        bodyImage = {};
        bodyKey = 0;
        return;
    }
    // The waveforms known now: the picture and its key must agree on them.
    std::vector<std::shared_ptr<const AudioPeaks>> clipPeaks;
    // Fills one entry per clip in the order of audioClips, null when the path does not resolve or
    // no peaks are there yet. The drawing below indexes it by clip number, so no clip may be
    // skipped.
    if (track != nullptr)
        for (const auto& clip : track->audioClips)
        {
            juce::String problem;
            const auto file = resolveProjectAudioFile (clip.file, problem);
            clipPeaks.push_back (problem.isEmpty() ? audioPeakCache().peaksFor (file) : nullptr);
        }
    const auto key = computeBodyKey (w, h, clipPeaks);
    // The same key at the same size means the same pixels, so the existing picture stays. Key 0
    // never matches, which forces a fresh drawing while something is animating.
    if (key != 0 && key == bodyKey && bodyImage.isValid() && bodyImage.getWidth() == w && bodyImage.getHeight() == h)
        return;
    if (key != 0 && bodyCache != nullptr)
        if (const auto found = bodyCache->find (key); found != bodyCache->end() && found->second.isValid())
        {
            // juce::Image shares its pixels when copied, so the lane and the cache now hold one
            // picture. The reference count test further down keeps a later render from drawing
            // into it.
            bodyImage = found->second;
            bodyKey = key;
            return;
        }
    bodyKey = key;
    // Opaque: the card's own gradient is painted into the picture first, so
    // that a paint copies the body instead of blending it over the card. A
    // picture another lane or the cache also holds is left to them.
    if (! bodyImage.isValid() || bodyImage.getWidth() != w || bodyImage.getHeight() != h ||
        bodyImage.getReferenceCount() > 1)
        bodyImage = juce::Image (juce::Image::RGB, w, h, false);
    const auto colour = laneColour();

    juce::Graphics g (bodyImage);
    // Covers the full w x h, which is why the new image need not be cleared and why the remains of
    // the previous drawing vanish from a reused one.
    g.drawImageAt (backdrop (w, h), 0, 0);
    // Works on the image itself, next to g. Both write to the same pixels, so the order of the
    // calls decides what lies on top.
    BodyRaster raster (bodyImage);

    const double ppb = pixelsPerBeat();
    const double endBeat = viewStartBeat + w / ppb;
    const auto xOf = [&] (double beat) { return (float)((beat - viewStartBeat) * ppb); };
    // Without the owner's conversions a bar counts four beats: bar 2 is beat 8, and beat 6 is bar
    // 1.5. computeBodyKey repeats this fallback and has to stay in step with it.
    const auto toBeat = [&] (double bar) { return beatOfBar ? beatOfBar (bar) : bar * 4.0; };
    const auto toBar = [&] (double beat) { return barOfBeat ? barOfBeat (beat) : beat * 0.25; };

    // Four-bar bands.
    for (double group = 4.0 * std::floor (toBar (juce::jmax (viewStartBeat, 0.0)) / 4.0); toBeat (group) <= endBeat;
         group += 4.0)
    {
        // Shades alternate groups of four bars. With four beats to the bar and the view at beat
        // 20, the loop starts at bar 4, whose group number 1 is odd and stays plain; bars 8 to 11
        // form group 2 and are shaded.
        if (((juce::int64)std::llround (group / 4.0)) % 2 == 0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.025f));
            const float x0 = xOf (toBeat (group)), x1 = xOf (toBeat (group + 4.0));
            g.fillRect (x0, 0.0f, x1 - x0, (float)h);
        }
    }

    // Grid lines.
    const auto vline = [&] (float x, juce::Colour c)
    {
        g.setColour (c);
        g.fillRect (x, 0.0f, 1.0f, (float)h);
    };
    // The grid thins out as the view zooms out so that lines do not crowd: a line per beat from 7
    // px per beat, per bar from 1.75, and below that one for every fourth bar.
    if (ppb >= 7.0)
    {
        for (double beat = std::floor (viewStartBeat); beat <= endBeat; beat += 1.0)
        {
            // Goes from beat to bar, rounds and goes back; a beat that returns to itself starts a
            // bar. With four beats to the bar, beat 8 gives bar 2 and 8 again, while beat 5 gives
            // 1.25, then 1, then 4. Using the lane's conversions lets this follow other bar
            // lengths.
            const bool barStart = std::abs (toBeat (std::round (toBar (beat))) - beat) < 1e-6;
            vline (xOf (beat), barStart ? Palette::edgeHi : Palette::raised);
        }
    }
    else if (ppb * 4.0 >= 7.0)
    {
        for (double bar = std::floor (toBar (juce::jmax (viewStartBeat, 0.0))); toBeat (bar) <= endBeat; bar += 1.0)
            vline (xOf (toBeat (bar)), ((juce::int64)bar) % 4 == 0 ? Palette::edgeHi : Palette::raised);
    }
    else
    {
        for (double bar = 4.0 * std::floor (toBar (juce::jmax (viewStartBeat, 0.0)) / 4.0); toBeat (bar) <= endBeat;
             bar += 4.0)
            vline (xOf (toBeat (bar)), Palette::edgeHi);
    }

    // Section marks.
    for (const auto s : sectionBeats)
    {
        // A section that starts exactly at the view's left edge gets no mark. Written as a
        // negation, the test also skips a beat that is not a number.
        if (! (viewStartBeat + 1e-6 < s && s <= endBeat))
            continue;
        const float x = xOf (s);
        g.setGradientFill (juce::ColourGradient::horizontal (Palette::accent.withAlpha (0.075f), x,
                                                             Palette::accent.withAlpha (0.0f), x + 32.0f));
        g.fillRect (x, 0.0f, 32.0f, (float)h);
        vline (x, Palette::accent.interpolatedWith (Palette::text, 0.35f).withAlpha (0.3f));
    }

    // Shades.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.22f), 0.0f,
                                                       juce::Colours::black.withAlpha (0.0f), 7.0f));
    g.fillRect (0, 0, w, 7);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.0f), (float)h - 6.0f,
                                                       juce::Colours::white.withAlpha (0.02f), (float)h));
    g.fillRect (0, h - 6, w, 6);

    if (track != nullptr)
    {
        // Audio clips.
        const juce::Font smallFont (8.5f), nameFont (9.0f);
        // Later clips are painted over earlier ones; clipAt searches from the end of the list for
        // that reason.
        for (size_t ci = 0; ci < track->audioClips.size(); ++ci)
        {
            const auto& clip = track->audioClips[ci];
            const double length = effectiveClipLength (clip);
            if (clip.startBeat + length < viewStartBeat || clip.startBeat > endBeat)
                continue;
            const float x = xOf (clip.startBeat);
            // One pixel is left free between adjoining clips, and a very short clip is still drawn
            // 6 px wide.
            const float cw = (float)juce::jmax (length * ppb - 1.0, 6.0);
            const float ch = (float)h - 12.0f;
            const juce::Rectangle<float> box (x, 6.0f, cw, ch);
            const auto cc = colour;

            g.setGradientFill (
                juce::ColourGradient::vertical (cc.withAlpha (0.2f), 6.0f, cc.withAlpha (0.09f), 6.0f + ch));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (cc.withAlpha (0.16f));
            g.fillRoundedRectangle (box.withHeight (juce::jmin (ch, 12.0f)), 4.0f);
            // litClips holds positions in track->audioClips, so the outline depends on the index
            // and not on the clip's content.
            if (litClips.count ((int)ci) > 0)
            {
                g.setColour (Palette::accent.withAlpha (0.85f));
                g.drawRoundedRectangle (x + 0.5f, 6.5f, cw - 1.0f, ch - 1.0f, 4.0f, 1.4f);
            }

            // Waveform, from the cached peaks: one line per pixel column.
            juce::String problem;
            const auto file = resolveProjectAudioFile (clip.file, problem);
            if (problem.isEmpty())
            {
                auto peaks = clipPeaks[ci];
                // Elsewhere a clip without peaks is drawn as a box without a waveform. A capture
                // gets one picture and cannot count on a later repaint, so it waits up to 5
                // seconds and asks again.
                if (peaks == nullptr && isCapturing())
                {
                    // A snapshot shows the finished picture: wait for the read.
                    audioPeakCache().waitUntilIdle (5000);
                    peaks = audioPeakCache().peaksFor (file);
                }
                if (peaks != nullptr && ! peaks->peaks.empty() && peaks->durationSeconds > 0.0)
                {
                    // The clip's beats are counted in the recording's own tempo when it is known,
                    // because that decides how much of the file they use up: 8 beats at a source
                    // tempo of 100 cover 4.8 s. Without one the song's tempo applies, at least 1
                    // to keep the division valid.
                    const double tempo = clip.sourceBpm > 0.0 ? clip.sourceBpm : juce::jmax (bpm, 1.0);
                    const double seconds = 60.0 / tempo * length;
                    const float centre = ch * 0.5f + 6.0f, half = ch * 0.5f - 2.0f;
                    const auto count = (juce::int64)peaks->peaks.size();
                    g.setColour (cc.brighter (0.35f).withAlpha (0.85f));
                    // Limits the columns to the picture, so a long clip at a close zoom costs no
                    // more than w steps.
                    for (int j = juce::jmax (0, (int)x); j < juce::jmin (w, (int)(x + cw)); ++j)
                    {
                        // Turns a column into a position in the file and then into a peak index.
                        // At column 100 of 400, with 4 s shown and an offset of 1 s, the position
                        // is 2 s; in an 8 s file with 800 peaks that is index 200.
                        const double at = ((j - x) / juce::jmax (cw, 1.0f) * seconds + clip.offsetSec) /
                                          peaks->durationSeconds * (double)count;
                        // Columns before the file's start or past its end stay blank. The test
                        // must come before the cast to an index below, which has no valid result
                        // for a negative or undefined value.
                        if (! (at >= 0.0 && at < (double)count))
                            continue;
                        // The lower limit of 0.02 leaves a thin line through silence, and the
                        // upper limit keeps loud peaks inside the box.
                        const float a = half * juce::jlimit (0.02f, 1.0f, peaks->peaks[(size_t)at]);
                        g.fillRect ((float)j, centre - a, 1.0f, 2.0f * a);
                    }
                }
            }

            // This colour is replaced by each decoration below, and the file name at the end is
            // drawn in whichever was set last: accent after a fade, the text colour after a gain
            // label.
            auto textColour = cc.brighter (0.15f).withAlpha (0.75f);
            g.setColour (textColour);
            g.drawRoundedRectangle (box, 4.0f, 1.0f);

            if (clip.fadeInBeats > 0.0)
            {
                // A fade longer than the clip is drawn no wider than its box. The dark triangle
                // covers the part above the ramp, which the fade takes away, and the line marks
                // the ramp itself.
                const float f = (float)juce::jmin (clip.fadeInBeats * ppb, (double)cw);
                juce::Path p;
                p.addTriangle (x, 6.0f, x + f, 6.0f, x, 6.0f + ch);
                g.setColour (juce::Colours::black.withAlpha (0.34f));
                g.fillPath (p);
                textColour = Palette::accent.withAlpha (0.8f);
                g.setColour (textColour);
                g.drawLine (x, 6.0f + ch, x + f, 6.0f, 1.3f);
            }
            if (clip.fadeOutBeats > 0.0)
            {
                const float f = (float)juce::jmin (clip.fadeOutBeats * ppb, (double)cw);
                juce::Path p;
                p.addTriangle (x + cw - f, 6.0f, x + cw, 6.0f, x + cw, 6.0f + ch);
                g.setColour (juce::Colours::black.withAlpha (0.34f));
                g.fillPath (p);
                textColour = Palette::accent.withAlpha (0.8f);
                g.setColour (textColour);
                g.drawLine (x + cw - f, 6.0f, x + cw, 6.0f + ch, 1.3f);
            }
            // Gains this close to zero count as unchanged and get no label.
            if (std::abs (clip.gainDb) > 0.05)
            {
                // Places a line of at most 11 px at the bottom of the text area: with ch 27, d is
                // 23, e is 11 and the label runs from y 20 to 31. The limits at 0 keep the box
                // valid in a very low lane.
                const float d = juce::jmax (0.0f, ch - 4.0f), e = juce::jmin (d, 11.0f);
                textColour = Palette::text.withAlpha (0.7f);
                g.setColour (textColour);
                g.setFont (smallFont);
                g.drawText ((clip.gainDb > 0 ? "+" : "") + juce::String (clip.gainDb, 1),
                            juce::Rectangle<float> (x + 4.0f, 8.0f + d - e, juce::jmax (0.0f, cw - 8.0f), e),
                            juce::Justification::bottomRight, true);
            }
            g.setColour (textColour);
            g.setFont (nameFont);
            const juce::Rectangle<float> textBox (x + 4.0f, 8.0f, juce::jmax (0.0f, cw - 8.0f),
                                                  juce::jmax (0.0f, ch - 4.0f));
            // Only the name is wanted, so no file is opened. The leading slash makes a relative
            // path look absolute to juce::File, and the replaced backslashes let names from either
            // path style split: "loops\beat.wav" shows as "beat".
            g.drawText (juce::File::createFileWithoutCheckingPath ("/" + clip.file.replace ("\\", "/"))
                            .getFileNameWithoutExtension(),
                        textBox, juce::Justification::topLeft, true);
            if (clip.sourceBpm > 0.0)
                g.drawText ("~" + shortNumber (clip.sourceBpm) + "->" + shortNumber (bpm), textBox,
                            juce::Justification::topRight, true);
        }
    }

    // Clocks.
    const auto nowMs = now();
    // Both clocks are brought up to date before fadeAlpha and arrivalWeight read them, and one
    // time stamp serves them all, so the parts of a picture agree on the moment they show.
    updateDiffFade (nowMs);
    recordArrivals (nowMs);
    const float fa = fadeAlpha (nowMs);
    float m = 1.0f;
    const std::set<juce::String>* settle = nullptr;
    if (! isCapturing() && ticking && settleSource && track != nullptr)
        if (const auto* wave = settleSource(); wave != nullptr && wave->startMs != 0)
        {
            // The unsigned difference stays right when the millisecond counter wraps around to 0.
            const auto age = (juce::uint32) (nowMs - wave->startMs);
            const auto found = wave->notes.find (track->name);
            if (age < 470 && found != wave->notes.end())
            {
                settle = &found->second;
                // Runs from 0 to 1 over 470 ms and blends accepted notes from green to their
                // normal colour; at 235 ms they are halfway. computeBodyKey uses the same 470 ms
                // to hold back the key, so change both together.
                m = smoothstep (juce::jlimit (0.0f, 1.0f, (float)age / 470.0f));
            }
        }
    const auto settles = [&] (const SongNote& n) { return settle != nullptr && settle->count (noteKey (n)) > 0; };

    // Everything below reads the track. An empty lane ends here with its background, grid and
    // section marks.
    if (track == nullptr)
        return;

    // Cells need at least 5.5 px per sixteenth, that is 22 px per beat. Further out a drum lane is
    // drawn with pills like any other.
    if (isDrumLane() && ppb * 0.25 >= 5.5)
    {
        // Step cells, a sixteenth each.
        const auto firstIn = [] (const std::vector<SongNote>& notes, double s) -> const SongNote*
        {
            // Shifting the window by 1e-6 lets a start of 0.9999999 fall into the step at 1.0.
            // Pitch plays no part, and of several notes in one step the first in the list is the
            // one shown.
            for (const auto& n : notes)
                if (s - 1e-6 <= n.start && n.start < s + 0.25 - 1e-6)
                    return &n;
            return nullptr;
        };
        // The distance from the start of the array is the note's index, as litNotes stores it.
        // This holds for pointers into track->notes and must not be used for the take's notes.
        const auto noteIndex = [&] (const SongNote* n) { return (juce::uint64) (n - track->notes.data()); };
        const float cellW = (float)(ppb * 0.25 - 2.0), y = (float)h * 0.2f, cellH = (float)h * 0.6f;
        // Starts at the sixteenth at or before the view's edge, so a partly visible cell is drawn
        // too: a view from beat 3.3 begins at 3.25.
        for (double s = std::floor (viewStartBeat * 4.0) * 0.25; s <= endBeat; s += 0.25)
        {
            const float x = xOf (s) + 1.0f;
            const bool onBeat = std::fmod (s, 1.0) < 1e-6;
            const juce::Rectangle<float> cell (x, y, cellW, cellH);
            const auto* note = firstIn (track->notes, s);
            const auto* added = diff != nullptr ? firstIn (diff->added, s) : nullptr;
            const auto* removed = diff != nullptr ? firstIn (diff->removed, s) : nullptr;
            if (note != nullptr)
            {
                const auto v = (float)note->vel;
                auto c = colour;
                if (settles (*note))
                    c = Palette::green.interpolatedWith (colour, m);
                // Steps back the song's own notes while the take's changes are faded in: at fa 1
                // their opacity drops to 45 percent.
                const float kk = 1.0f - fa * 0.55f;
                g.setColour (c.withAlpha ((v * 0.14f + 0.16f) * kk));
                g.fillRoundedRectangle (cell.expanded (1.5f), 4.0f);
                g.setGradientFill (
                    juce::ColourGradient::vertical (c.brighter (0.1f).withAlpha ((v * 0.55f + 0.4f) * kk), y,
                                                    c.darker (0.12f).withAlpha ((v * 0.5f + 0.35f) * kk), y + cellH));
                g.fillRoundedRectangle (cell, 3.0f);
                g.setColour (juce::Colours::white.withAlpha ((v * 0.25f + 0.2f) * kk));
                g.fillRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (cellW - 2.0f, 1.0f), 2.0f, 1.0f);
                if (litNotes.count (noteIndex (note)) > 0)
                {
                    g.setColour (juce::Colours::white.withAlpha (0.92f));
                    g.drawRoundedRectangle (cell.expanded (1.0f), 4.0f, 1.2f);
                }
            }
            else
            {
                g.setColour (Palette::ink.withAlpha (0.5f));
                g.fillRoundedRectangle (cell, 3.0f);
                g.setColour (onBeat ? Palette::edgeHi : Palette::raised);
                g.drawRoundedRectangle (cell, 3.0f, 1.0f);
            }
            if (added != nullptr)
            {
                const float F = arrivalWeight (noteKey (*added), nowMs);
                // The cell grows into place as F goes from 0 to 1; at F 0.5 it is inset by 1.25
                // px. Over an existing note it stays 2.5 px smaller, so the old note remains
                // visible as a rim.
                const float d = (1.0f - F) * 2.5f + (note != nullptr ? 2.5f : 0.0f);
                const juce::Rectangle<float> r (x + d, y + d, juce::jmax (0.0f, cellW - 2 * d),
                                                juce::jmax (0.0f, cellH - 2 * d));
                const auto v = (float)added->vel;
                g.setGradientFill (juce::ColourGradient::vertical (
                    Palette::green.brighter (0.05f).withAlpha ((v * 0.4f + 0.5f) * F), r.getY(),
                    Palette::green.darker (0.12f).withAlpha ((v * 0.35f + 0.4f) * F), r.getBottom()));
                g.fillRoundedRectangle (r, 3.0f);
                g.setColour (Palette::green.brighter (0.25f).withAlpha (F * 0.85f));
                g.drawRoundedRectangle (r, 3.0f, 1.0f);
            }
            else if (removed != nullptr)
            {
                // Reached when no added note falls in the step, so a hit that is replaced shows as
                // added and not as removed.
                const float D = arrivalWeight ("R" + noteKey (*removed), nowMs);
                g.setColour (Palette::pink.withAlpha (D * 0.1f));
                g.fillRoundedRectangle (cell, 3.0f);
                g.setColour (Palette::pink.withAlpha (D * 0.7f));
                g.drawRoundedRectangle (cell.reduced (0.5f), 3.0f, 1.1f);
            }
        }
    }
    else
    {
        const auto rows = noteRows();
        // At fa 0 a velocity of 1 gives an opacity of 0.85 and a velocity of 0 gives 0.4; the
        // take's fade lowers both by up to 0.2.
        const auto noteColour = [&] (const SongNote& n)
        { return colour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.4f - fa * 0.2f + (float)n.vel * 0.45f)); };

        // At a far zoom a dense track's pills are a few pixels wide and
        // overlap by the hundred: the plain ones are gathered into one mask
        // and blended once, under the selected and settling ones.
        std::vector<size_t> drawnOneByOne;
        raster.beginTinyPills();
        for (size_t i = 0; i < track->notes.size(); ++i)
        {
            const auto& n = track->notes[i];
            if (n.start + n.len < viewStartBeat || n.start > endBeat)
                continue;
            const float pw = (float)juce::jmax (2.0, n.len * ppb - 1.0);
            // Wide, settling and selected notes need a look of their own, which the shared mask
            // cannot give them, so they are put aside and drawn after it.
            if (pw >= BodyRaster::tinyWidth || settles (n) || litNotes.count ((juce::uint64)i) > 0)
            {
                drawnOneByOne.push_back (i);
                continue;
            }
            const float x = (float)((n.start - viewStartBeat) * ppb);
            const float y = (float)(3.0 + (1.0 - (double)(n.pitch - rows.lo) / rows.span) * (h - 12));
            // The mask keeps nothing but opacity; the lane's colour is supplied once by
            // finishTinyPills.
            raster.tinyPill (x, y, pw, noteColour (n).getFloatAlpha());
        }
        raster.finishTinyPills (colour);
        for (const auto i : drawnOneByOne)
        {
            const auto& n = track->notes[i];
            auto c = noteColour (n);
            if (settles (n))
                c = Palette::green.withAlpha (0.92f).interpolatedWith (c, m);
            // The song's notes pass an arrival of 1, so they are neither faded nor lifted;
            // settling is shown by colour alone.
            drawNotePill (raster, n, c, litNotes.count ((juce::uint64)i) > 0, 1.0f, ppb, endBeat, h, rows);
        }
        if (diff != nullptr)
        {
            // Removed notes are drawn as outlines, which leaves the notes beneath them readable.
            for (const auto& n : diff->removed)
            {
                if (n.start + n.len < viewStartBeat || n.start > endBeat)
                    continue;
                auto c = Palette::pink.withAlpha (0.75f);
                const float u = arrivalWeight ("R" + noteKey (n), nowMs);
                if (u < 0.995f)
                    c = c.withMultipliedAlpha (u);
                const float x = xOf (n.start);
                const float y = (float)(3.0 + (1.0 - (double)(n.pitch - rows.lo) / rows.span) * (h - 12));
                const float pw = (float)juce::jmax (2.0, n.len * ppb - 1.0);
                g.setColour (c);
                g.drawRoundedRectangle (x, y, pw, 8.0f, juce::jmin (pw * 0.42f, 2.5f), 1.4f);
            }
            // Added notes come last and lie on top. They are never lit, because litNotes refers to
            // positions in track->notes.
            for (const auto& n : diff->added)
                drawNotePill (raster, n, Palette::green.withAlpha (0.92f), false, arrivalWeight (noteKey (n), nowMs),
                              ppb, endBeat, h, rows);
        }
    }

    // Automation is drawn over the notes, first the song's solid lanes, then the take's dashed
    // ones.
    drawAutomation (g, raster, track->automation, Palette::orange, false, ppb, endBeat, h, nowMs);
    if (diff != nullptr && ! diff->automation.empty())
        drawAutomation (g, raster, diff->automation, Palette::green, true, ppb, endBeat, h, nowMs);
}

//==============================================================================
namespace
{
/** FNV-1a over the bytes of plain values and texts. */
struct BodyHash
{
    juce::uint64 value = 1469598103934665603ull;

    void bytes (const void* data, size_t size)
    {
        // Unsigned bytes keep values from 128 up from being sign-extended, which would flip the
        // upper bits of the hash.
        const auto* b = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ b[i]) * 1099511628211ull;
    }
    template <typename T>
    void add (T v)
    {
        // Keeps out structs, whose padding bytes can differ between equal values, and pointers,
        // which say nothing about content.
        static_assert (std::is_arithmetic_v<T>);
        bytes (&v, sizeof (v));
    }
    // The closing zero byte is hashed too, so "ab" followed by "c" differs from "a" followed by
    // "bc".
    void add (const juce::String& text) { bytes (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1); }
};
} // namespace

juce::uint64 TrackLane::computeBodyKey (int w, int h,
                                        const std::vector<std::shared_ptr<const AudioPeaks>>& clipPeaks) const
{
    // Changes of a take arrive with moving opacity and position, so a picture that contains them
    // is not kept.
    if (diff != nullptr && (! diff->added.empty() || ! diff->removed.empty() || ! diff->automation.empty()))
        return 0;
    if (! isCapturing() && ticking)
    {
        const auto nowMs = now();
        // While the fade runs its opacity differs from one paint to the next, so no key is given
        // for the first 180 ms.
        if ((juce::uint32) (nowMs - fadeStartMs) < 180)
            return 0;
        if (settleSource && track != nullptr)
            if (const auto* wave = settleSource(); wave != nullptr && wave->startMs != 0 &&
                                                   (juce::uint32) (nowMs - wave->startMs) < 470 &&
                                                   wave->notes.count (track->name) > 0)
                return 0;
    }

    // Whatever renderBody reads has to be added below. A value left out lets a lane keep an
    // outdated picture or take one from the cache that shows something else.
    BodyHash k;
    k.add (w);
    k.add (h);
    k.add (getHeight());
    k.add (bodyBounds().getX());
    k.add (laneColour().getARGB());
    k.add (headerLit);
    k.add (isCapturing());
    // The fade's resting level still dims the notes, so it belongs in the key after the movement
    // has ended.
    k.add (fadeAlpha (now()));
    const double ppb = pixelsPerBeat();
    k.add (ppb);
    k.add (viewStartBeat);
    k.add (bpm);
    k.add (totalBeats);
    // The bar grid in view, through the lane's own conversions.
    const double endBeat = viewStartBeat + w / ppb;
    const auto toBeat = [&] (double bar) { return beatOfBar ? beatOfBar (bar) : bar * 4.0; };
    const auto toBar = [&] (double beat) { return barOfBeat ? barOfBeat (beat) : beat * 0.25; };
    // A callback cannot be hashed, so its results over the visible range stand in for it: the beat
    // of each bar, and close up the bar of each beat. A changed time signature in view thus
    // changes the key.
    const double firstBar = 4.0 * std::floor (toBar (juce::jmax (viewStartBeat, 0.0)) / 4.0);
    k.add (firstBar);
    for (double bar = firstBar; toBeat (bar) <= endBeat; bar += 1.0)
        k.add (toBeat (bar));
    if (ppb >= 7.0)
        for (double beat = std::floor (viewStartBeat); beat <= endBeat; beat += 1.0)
            k.add (toBar (beat));
    for (const auto s : sectionBeats)
        k.add (s);

    if (track != nullptr)
    {
        // The name and the source decide whether the lane draws drum cells or pills, so they
        // matter although the body shows neither as text.
        k.add (track->name);
        k.add (track->source.kind);
        k.add (track->source.id);
        // Counts go in ahead of the items, so that entries of one list cannot be mistaken for
        // those of the next.
        k.add (track->notes.size());
        for (const auto& n : track->notes)
        {
            k.add (n.start);
            k.add (n.len);
            k.add (n.pitch);
            k.add (n.vel);
        }
        k.add (track->audioClips.size());
        for (size_t i = 0; i < track->audioClips.size(); ++i)
        {
            const auto& clip = track->audioClips[i];
            k.add (clip.file);
            k.add (clip.startBeat);
            k.add (clip.lengthBeats);
            k.add (clip.offsetSec);
            k.add (clip.gainDb);
            k.add (clip.sourceBpm);
            k.add (clip.fadeInBeats);
            k.add (clip.fadeOutBeats);
            // When a clip's peaks become available this flag flips, the key changes, and the next
            // render draws the waveform and not the kept box.
            k.add (i < clipPeaks.size() && clipPeaks[i] != nullptr);
        }
        k.add (track->automation.size());
        for (const auto& a : track->automation)
        {
            k.add (a.target);
            k.add (a.points.size());
            for (const auto& p : a.points)
            {
                k.add (p.beat);
                k.add (p.v);
            }
        }
    }
    k.add (litNotes.size());
    // The sets iterate in ascending order, so the same selection gives the same key however it was
    // made.
    for (const auto n : litNotes)
        k.add (n);
    k.add (litClips.size());
    for (const auto c : litClips)
        k.add (c);
    // 0 is reserved for pictures not to be kept, so a hash that happens to be 0 is moved to 1.
    return k.value == 0 ? 1 : k.value;
}

//==============================================================================
int TrackLane::clipAt (juce::Point<int> p, int& zone) const
{
    zone = 0;
    if (track == nullptr || p.x < headerWidth || p.y < 5 || p.y > getHeight() - 5)
        return -1;
    // Goes backwards because later clips are painted on top; where clips overlap, the one in front
    // is found.
    for (int i = (int)track->audioClips.size() - 1; i >= 0; --i)
    {
        const auto& clip = track->audioClips[(size_t)i];
        const float x0 = beatToX (clip.startBeat);
        const float x1 = beatToX (clip.startBeat + effectiveClipLength (clip));
        const auto px = (float)p.x;
        // The grab area reaches 6 px beyond both ends, so a clip drawn very narrow can still be
        // picked up.
        if (px < x0 - 6.0f || px > x1 + 6.0f)
            continue;
        // The start edge is tested first and wins where both edges are near. For a clip from x 300
        // to 340, 294 to 306 is the start, 334 to 346 the end and the rest the body; one 12 px
        // wide or less has no body zone.
        if (std::abs (px - x0) <= 6.0f)
            zone = 2;
        else if (std::abs (px - x1) <= 6.0f)
            zone = 3;
        else if (x0 <= px && px <= x1)
            zone = 1;
        if (zone != 0)
            return i;
    }
    return -1;
}

bool TrackLane::notePillCovers (const SongNote& n, juce::Point<int> p, const NoteRows& rows, double ppb,
                                int bodyHeight) const
{
    const double x = beatToX (n.start);
    const double w = juce::jmax (2.0, n.len * ppb - 1.0);
    // The drawn pill lies at y 3 plus the body's 4 px inset, so its top is at lane y 7 for the
    // highest pitch. This box starts at 4 and is 14 px tall, which gives some grab room above and
    // below.
    const double y = 4.0 + (1.0 - (double)(n.pitch - rows.lo) / rows.span) * (bodyHeight - 12);
    return x - 2.0 <= p.x && p.x < x + w + 2.0 && y <= p.y && p.y < y + 14.0;
}

int TrackLane::noteAt (juce::Point<int> p) const
{
    // Rows and scale are worked out once before the loop, because noteRows walks through all the
    // notes.
    if (track == nullptr || track->notes.empty() || p.x < headerWidth)
        return -1;
    const auto rows = noteRows();
    const double ppb = pixelsPerBeat();
    const int bh = bodyImageHeight();
    for (int i = (int)track->notes.size() - 1; i >= 0; --i)
    {
        if (notePillCovers (track->notes[(size_t)i], p, rows, ppb, bh))
            return i;
    }
    return -1;
}

bool TrackLane::isOverLitNote (juce::Point<int> p) const
{
    // The limit of 209 is the same test as x < headerWidth for whole pixels.
    if (track == nullptr || litNotes.empty() || p.x <= 209)
        return false;
    const auto rows = noteRows();
    const double ppb = pixelsPerBeat();
    const int bh = bodyImageHeight();
    for (const auto index : litNotes)
    {
        // An index past the end of the current list is passed over, since the selection mirror may
        // be older than the notes.
        if (index >= track->notes.size())
            continue;
        if (notePillCovers (track->notes[(size_t)index], p, rows, ppb, bh))
            return true;
    }
    return false;
}

bool TrackLane::autoPointAt (juce::Point<int> p, int& lane, int& point) const
{
    lane = point = -1;
    if (track == nullptr)
        return false;
    const int bh = bodyImageHeight();
    // Begins at the grab radius of 8 px and shrinks to the closest point so far. At equal distance
    // the earlier one stays.
    double best = 8.0;
    for (size_t l = 0; l < track->automation.size(); ++l)
    {
        const auto& a = track->automation[l];
        const auto [low, high] = autoValueRange (a);
        for (size_t i = 0; i < a.points.size(); ++i)
        {
            const auto& pt = a.points[i];
            const double x = beatToX (pt.beat);
            // The same height as in drawAutomation, in lane coordinates: its margin of 4 px plus
            // the body's inset of 4. Both formulas must change together, or the dots move away
            // from where they can be grabbed.
            const double y = 8.0 + (1.0 - (pt.v - low) / (high - low)) * (bh - 8);
            const double d = std::hypot (x - p.x, y - p.y);
            if (d < best)
            {
                best = d;
                // Lane and point are plain positions in the track's lists, with empty lanes
                // counted, unlike the number that picks colours in drawAutomation.
                lane = (int)l;
                point = (int)i;
            }
        }
    }
    return lane >= 0;
}

double TrackLane::valueAtY (int y) const
{
    // Inverts the y formula of autoPointAt, but over the range held in autoRangeLow and
    // autoRangeHigh and not one computed afresh. In a lane 47 px tall d is 31: y 8 gives the
    // highest value, y 39 the lowest, and points beyond are held at those ends. The minimum of 1
    // avoids a division by zero in a very low lane.
    const double d = juce::jmax (bodyImageHeight() - 8, 1);
    const double t = juce::jlimit (0.0, 1.0, (y - 8) / d);
    return autoRangeLow + (autoRangeHigh - autoRangeLow) * (1.0 - t);
}

} // namespace vexadaw
