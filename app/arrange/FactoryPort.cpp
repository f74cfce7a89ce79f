/*
 * Draws a pill-shaped panel with a miniature of the song, its level meter and a few round buttons.
 * The picture has two layers: renderPanel paints the slow part into a cached image, and paintLive
 * draws the moving part over it at each paint. A feed stores the new state and compares a hash of
 * the content to decide whether the cache is stale, while animate advances the phases and asks for
 * a repaint. Geometry comes from one layout calculation, which drawing and hit tests share. The
 * row and fader rectangles are by-products of the cached rendering, so they describe the last
 * rendered picture.
 */
#include "FactoryPort.h"

#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <tuple>

namespace vexadaw
{
namespace
{
// These caps bound both the drawing and the content hash. The two must use the same limits, or a
// change could be drawn without being noticed, or noticed without being visible.
constexpr int maxRows = 12;
constexpr int maxFaders = 10;
constexpr int maxNotesPerRow = 600;

// The environment is read once, at the first call, and the answer is kept for the life of the
// process. When the variable is set, paint marks the cache dirty each time and so gives up its
// benefit.
bool legacyLag()
{
    static const bool present = std::getenv ("VEXADAW_LAG_LEGACY") != nullptr;
    return present;
}

/** A 64-bit running hash: FNV-1a over whole words. */
struct Hasher
{
    juce::uint64 h = 1469598103934665603ull;
    // Xor followed by a multiply makes the result depend on the order of the words, and the
    // unsigned product wraps without harm.
    void word (juce::uint64 v) noexcept
    {
        h ^= v;
        h *= 1099511628211ull;
    }
    void number (double v) noexcept
    {
        juce::uint64 bits;
        // Hashing the bits avoids rounding, so the smallest change of a value counts. Zero and
        // negative zero differ here, which costs at most one extra rendering.
        std::memcpy (&bits, &v, sizeof bits);
        word (bits);
    }
    void text (const juce::String& s) noexcept { word ((juce::uint64)s.hashCode64()); }
};

// Modes other than composing and hearing, a pending take among them, share the accent colour.
juce::Colour modeColourFor (int mode)
{
    return mode == FactoryPort::composing ? Palette::violet
           : mode == FactoryPort::hearing ? Palette::green
                                          : Palette::accent;
}
} // namespace

FactoryPort::FactoryPort()
{
    // The fill lies well below the meter's floor of -60 dB, so the trace starts as a flat line at
    // the bottom rather than at full level.
    levelHistory.fill (-100.0f);
    // The area outside the pill stays transparent, so the parent has to be painted behind this
    // component.
    setOpaque (false);
    setInterceptsMouseClicks (true, false);
    if (std::getenv ("VEXADAW_SNAP_FLIP") != nullptr)
    {
        flipped = true;
        // The progress is set together with the flag so that the panel starts at rest on its back,
        // without playing the turn.
        flipProgress = 1.0f;
    }
}

//==============================================================================
FactoryPort::Layout FactoryPort::layoutFor (juce::Rectangle<float> bounds)
{
    Layout l;
    l.outer = bounds.reduced (1.0f);
    l.pad = juce::jlimit (9.0f, 13.0f, 0.085f * l.outer.getHeight());
    l.inner = l.outer.reduced (l.pad);
    l.half = l.inner.getHeight() / 2.0f;
    // The side zones keep the strip clear of the pill's round ends and hold the buttons.
    l.side = std::max (0.62f * l.half, 18.0f);

    l.stripA = { l.inner.getX() + l.side, l.inner.getY() + 24.0f, std::max (l.inner.getWidth() - 2.0f * l.side, 0.0f),
                 std::max (std::max (l.inner.getHeight() - 24.0f, 0.0f) - 8.0f, 0.0f) };
    if (l.stripA.getWidth() > 640.0f)
    {
        l.hasPanelB = true;
        // Panel B is placed from the strip's full right edge, so it must be set before the strip
        // is narrowed on the next line.
        l.panelB = { l.stripA.getRight() - 148.0f, l.stripA.getY(), 148.0f, l.stripA.getHeight() };
        l.stripA.setWidth (l.stripA.getWidth() - 148.0f - 14.0f);
    }
    // Narrower zones cannot hold the 28 px circles. As the zone follows the height, a low panel
    // has no buttons at all, and their rectangles stay unset.
    if (l.side >= 36.0f)
    {
        l.hasButtons = true;
        const auto& in = l.inner;
        l.play = { in.getX() + 0.52f * l.side - 14.0f, in.getY() + l.half - 26.0f, 28.0f, 28.0f };
        l.stop = { in.getX() + 0.52f * l.side - 9.0f, in.getY() + l.half + 9.0f, 18.0f, 18.0f };
        l.dive = { in.getRight() - 0.52f * l.side - 14.0f, in.getY() + l.half - 14.0f, 28.0f, 28.0f };
        // The switch needs 5 px of gap and 13 px of height below the dive button, and 22 leaves a
        // little margin under it.
        if (in.getBottom() - l.dive.getBottom() >= 22.0f)
        {
            l.hasFlip = true;
            l.flip = { l.dive.getX() - 2.0f, l.dive.getBottom() + 5.0f, 32.0f, 13.0f };
        }
    }
    l.tab = { l.inner.getRight() - 27.0f, l.inner.getY() + 1.0f, 26.0f, 16.0f };
    return l;
}

// Panel B is stacked from the top: the level trace in the first 15 px, the clip lamp from 17 to
// 26, and the faders and meter from 30. Without panel B the empty rectangle contains no point, so
// hit tests fail by themselves.
juce::Rectangle<float> FactoryPort::historyBand (const Layout& l)
{
    if (! l.hasPanelB)
        return {};
    return { l.panelB.getX(), l.panelB.getY(), l.panelB.getWidth() - 18.0f, 15.0f };
}

juce::Rectangle<float> FactoryPort::clipLampBox (const Layout& l)
{
    if (! l.hasPanelB)
        return {};
    return { l.panelB.getRight() - 13.0f, l.panelB.getY() + 17.0f, 13.0f, 9.0f };
}

// Zero stands for no song. Code that divides by the length raises it to at least 1 first.
double FactoryPort::songBeats() const
{
    return song == nullptr ? 0.0 : song->totalBeats();
}

// The inverse of the beat to x mapping used for drawing. On a strip 640 px wide showing 64 beats,
// a point 100 px from its left edge gives beat 10. Points beyond either end are held at the first
// or last beat, so a drag may leave the strip.
double FactoryPort::beatAt (float x) const
{
    if (song == nullptr)
        return 0.0;
    const auto a = layout().stripA;
    const double total = std::max (songBeats(), 1.0);
    return juce::jlimit (0.0, total, (double)(x - a.getX()) / std::max ((double)a.getWidth(), 1.0) * total);
}

// The hidden buttons are skipped because their rectangles are only meaningful when the layout has
// them. The first match wins.
int FactoryPort::buttonAt (juce::Point<float> p) const
{
    const auto l = layout();
    if (l.hasButtons)
    {
        if (l.play.contains (p))
            return playButton;
        if (l.stop.contains (p))
            return stopButton;
        if (l.dive.contains (p))
            return diveButton;
        if (l.hasFlip && l.flip.contains (p))
            return flipButton;
    }
    if (l.tab.contains (p))
        return sparkleTab;
    // The lamp can be hit only while it is lit; unlit, the same spot counts as plain panel.
    if (clipLatched && clipLampBox (l).contains (p))
        return clipLamp;
    return noButton;
}

// Tests the rows of the last rendered front. Rows are stored in track order from 0, so for those
// the result is a track index too; -1 means no row was hit.
int FactoryPort::rowAt (juce::Point<float> p) const
{
    for (size_t i = 0; i < rowRects.size(); ++i)
        if (rowRects[i].contains (p))
            return (int)i;
    return -1;
}

// The socket is set while the front is rendered and reset to the origin at the start of each
// rendering. Without panel B it therefore stays at the origin, and a caller drawing a cable has to
// allow for that.
juce::Point<float> FactoryPort::outputSocketInWindow() const
{
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this)
        return outputSocket;
    return top->getLocalPoint (this, outputSocket);
}

juce::String FactoryPort::titleFor (int m)
{
    switch (m)
    {
        case composing:
            return "ENGINE ROOM  --  COMPOSING";
        case takePending:
            return "ENGINE ROOM  --  TAKE PENDING";
        case hearing:
            return "ENGINE ROOM  --  HEARING";
        default:
            return "ENGINE ROOM  --  LIVE FEED";
    }
}

//==============================================================================
juce::uint64 FactoryPort::computeContentHash (const Feed& f)
{
    Hasher h;
    h.word ((juce::uint64)f.mode);
    h.number (f.bpm);
    h.text (f.key);
    h.word ((juce::uint64) (juce::int64)f.primaryTrack);
    for (int t : f.selected)
        h.word ((juce::uint64)t);
    // A fixed word between the two sets keeps them apart: without it, track 1 selected and track 1
    // soloed would give the same sequence.
    h.word (0xabcdefull);
    for (int t : f.soloed)
        h.word ((juce::uint64)t);
    h.word (f.song != nullptr ? 1u : 0u);
    if (f.song != nullptr)
    {
        const auto& s = *f.song;
        h.number (s.lengthBars);
        for (const auto& m : s.meterMap)
        {
            h.number (m.bar);
            // Both numbers fit in one word without clashes while the denominator is below 64: 3/4
            // gives 196 and 6/8 gives 392.
            h.word ((juce::uint64) (m.num * 64 + m.den));
        }
        h.word (s.sections.size());
        for (const auto& sec : s.sections)
        {
            h.text (sec.name);
            h.number (sec.startBar);
        }
        h.word (s.buses.size());
        for (size_t b = 0; b < std::min<size_t> (s.buses.size(), 4); ++b)
            h.text (s.buses[b].id);
        h.word (s.tracks.size());
        // Rows past the cap are never drawn on the front, so edits to them leave the picture
        // valid. The track count above still reports tracks coming and going.
        for (size_t i = 0; i < std::min<size_t> (s.tracks.size(), maxRows); ++i)
        {
            const auto& t = s.tracks[i];
            h.text (t.name);
            h.text (t.color);
            h.word (t.muted ? 1u : 0u);
            h.number (t.gainDb);
            h.word (t.fx.size());
            for (size_t k = 0; k < std::min<size_t> (t.fx.size(), 3); ++k)
                h.text (t.fx[k].id);
            h.word (t.sends.size());
            for (const auto& send : t.sends)
            {
                h.text (send.bus);
                h.number (send.gainDb);
            }
            const auto notes = std::min<size_t> (t.notes.size(), maxNotesPerRow);
            h.word (notes);
            for (size_t n = 0; n < notes; ++n)
            {
                const auto& note = t.notes[n];
                h.number (note.start);
                h.number (note.len);
                h.word ((juce::uint64)note.pitch);
                h.number (note.vel);
            }
            h.word (t.audioClips.size());
            for (const auto& c : t.audioClips)
            {
                h.number (c.startBeat);
                h.number (c.lengthBeats);
            }
            int lanes = 0;
            for (const auto& a : t.automation)
            {
                // The same choice as in paintFront: the first two lanes that have at least two
                // points. Changing one loop means changing the other.
                if (a.points.size() < 2 || lanes == 2)
                    continue;
                ++lanes;
                h.word (a.points.size());
                for (const auto& p : a.points)
                {
                    h.number (p.beat);
                    h.number (p.v);
                }
            }
        }
    }
    h.word (f.takeDiff != nullptr ? 1u : 0u);
    if (f.takeDiff != nullptr)
    {
        const auto& tracks = f.takeDiff->tracks;
        for (size_t i = 0; i < std::min<size_t> (tracks.size(), maxRows); ++i)
        {
            const auto n = std::min<size_t> (tracks[i].added.size(), maxNotesPerRow);
            h.word (n);
            for (size_t k = 0; k < n; ++k)
            {
                // Start, length and velocity are all that the green marks on the front depend on.
                h.number (tracks[i].added[k].start);
                h.number (tracks[i].added[k].len);
                h.number (tracks[i].added[k].vel);
            }
        }
    }
    return h.h;
}

// Expected on a regular beat, since the level history and the peak hold count calls and not time.
// The song and the take are kept by pointer and read again while painting, so they are not a
// frozen copy of the moment of the feed.
void FactoryPort::feed (const Feed& f)
{
    if (f.primaryTrack != primaryTrack)
    {
        primaryTrack = f.primaryTrack;
        dirty = true;
    }
    if (f.selected != selected)
    {
        selected = f.selected;
        dirty = true;
    }
    if (f.soloed != soloed)
    {
        soloed = f.soloed;
        dirty = true;
    }
    loopStart = f.loopStart;
    loopEnd = f.loopEnd;
    song = f.song;
    takeDiff = f.takeDiff;
    playheadBeat = f.playheadBeat;
    playing = f.playing;
    mode = f.mode;
    bpm = f.bpm;
    songKey = f.key;
    levelDb = f.levelDb;

    // The history is a ring. After the write the index points at the oldest value, which is where
    // paintLive begins its trace.
    levelHistory[(size_t)historyIndex] = levelDb;
    historyIndex = (historyIndex + 1) % (int)levelHistory.size();
    if (levelDb >= peakHoldDb)
    {
        peakHoldDb = levelDb;
        peakHoldTicks = 0;
    }
    else if (++peakHoldTicks > 36)
        peakHoldDb = std::max (-100.0f, peakHoldDb - 0.45f);
    // Only set here, never cleared by a lower level, so a short overload stays visible after it
    // has passed.
    if (levelDb > -0.15f)
        clipLatched = true;

    // Walks all hashed notes at every feed, which is still far cheaper than drawing them. A
    // playhead or level that moves leaves the hash alone, so playback by itself causes no new
    // rendering.
    const auto hash = computeContentHash (f);
    if (hash != contentHash)
    {
        contentHash = hash;
        dirty = true;
    }
}

void FactoryPort::animate()
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    pulsePhase += 0.05f;
    // Taking off a whole turn keeps the sine continuous and the number small. One pulse lasts
    // about 126 calls, one sweep about 286.
    if (pulsePhase >= twoPi)
        pulsePhase -= twoPi;
    sweepPhase += 0.0035f;
    if (sweepPhase >= 1.0f)
        sweepPhase -= 1.0f;
    const float target = flipped ? 1.0f : 0.0f;
    if (std::abs (flipProgress - target) > 0.001f)
    {
        // The step is limited to 0.11, so a full turn takes ten calls: nine of 0.11 and a last one
        // of 0.01 that lands exactly on the target.
        flipProgress += juce::jlimit (-0.11f, 0.11f, target - flipProgress);
        // The other side is rendered only when the turn passes the middle, at the fifth step with
        // 0.55. The remaining steps reuse the cache.
        if ((flipProgress > 0.5f ? 1 : 0) != cachedSide)
            dirty = true;
    }
    repaint();
}

//==============================================================================
void FactoryPort::renderIfStale()
{
    if (getWidth() < 16 || getHeight() < 16)
        return;
    if (dirty || cache.getWidth() != getWidth() || cache.getHeight() != getHeight())
    {
        // The image has an alpha channel and starts cleared, so the corners around the pill stay
        // transparent.
        cache = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics cg (cache);
        renderPanel (cg, layout());
        dirty = false;
    }
}

void FactoryPort::paint (juce::Graphics& g)
{
    if (getWidth() < 16 || getHeight() < 16)
        return;
    if (legacyLag())
        dirty = true;
    renderIfStale();
    // Imitates the turn by dimming: full opacity at progress 0 and 1, and 0.4 at 0.5, exactly
    // where the picture is swapped for the other side.
    const float alpha = std::abs (1.0f - 2.0f * flipProgress) * 0.6f + 0.4f;
    g.setOpacity (alpha < 0.995f ? alpha : 1.0f);
    g.drawImageAt (cache, 0, 0);
    // The opacity must be restored so that the dimming of the turn does not carry over to later
    // drawing.
    g.setOpacity (1.0f);
    paintLive (g, layout());
}

// Paints from back to front and rebuilds the hit rectangles on the way. It runs only for a stale
// cache, so nothing drawn here may depend on the playhead, the level or an animation phase apart
// from the side being shown.
void FactoryPort::renderPanel (juce::Graphics& g, const Layout& l)
{
    const auto modeColour = modeColourFor (mode);
    const auto& outer = l.outer;
    const float corner = outer.getHeight() / 2.0f;

    // Body: shadow, gradient, sheen, scan lines and outline, clipped to the pill.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (outer.expanded (2.5f).translated (0.0f, 4.0f), corner + 2.5f);
    juce::Path pill;
    pill.addRoundedRectangle (outer, corner);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff363c47), outer.getY(),
                                                       juce::Colour (0xff0f1116), outer.getBottom()));
    g.fillPath (pill);
    {
        // The saved state ends the clip at the closing brace. The outline after it must lie
        // outside the clip, or the outer half of its stroke would be cut away.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (pill);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.16f), outer.getY(),
                                                           juce::Colours::transparentWhite,
                                                           outer.getY() + 1.6f * l.pad));
        g.fillRect (outer);
        g.setColour (juce::Colours::white.withAlpha (0.015f));
        for (float y = outer.getY(); y < outer.getBottom(); y += 3.0f)
            g.fillRect (outer.getX(), y, outer.getWidth(), 1.0f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.strokePath (pill, juce::PathStrokeType (1.1f));

    // Inner panel with the mode washes.
    const auto& inner = l.inner;
    juce::Path innerPill;
    innerPill.addRoundedRectangle (inner, inner.getHeight() / 2.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff0a0f1a), inner.getY(),
                                                       juce::Colour (0xff04060c), inner.getBottom()));
    g.fillPath (innerPill);

    {
        juce::Graphics::ScopedSaveState innerClip (g);
        g.reduceClipRegion (innerPill);
        g.setGradientFill (juce::ColourGradient::vertical (modeColour.withAlpha (0.0f),
                                                           inner.getBottom() - 0.3f * inner.getHeight(),
                                                           modeColour.withAlpha (0.07f), inner.getBottom()));
        g.fillRect (inner);
        g.setGradientFill (juce::ColourGradient::vertical (modeColour.withAlpha (0.05f), inner.getY(),
                                                           modeColour.withAlpha (0.0f), inner.getY() + 40.0f));
        g.fillRect (inner);

        // The paint methods append to these lists, so without clearing them each rendering would
        // add a second set of rows and faders.
        rowRects.clear();
        rowTracks.clear();
        sectionSpans.clear();
        faderRects.clear();
        faderTracks.clear();
        masterTap = outputSocket = {};
        // Remembers which side the image holds; animate compares against it to learn when a new
        // image is due.
        cachedSide = flipProgress > 0.5f ? 1 : 0;

        // Both sides rely on this check: paintFront dereferences the song and divides by the
        // number of rows.
        if (hasTracks())
        {
            if (cachedSide == 1)
                paintBack (g, l);
            else
                paintFront (g, l);
        }

        // Bottom fade and the status lamp.
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.0f),
                                                           inner.getBottom() - 44.0f,
                                                           juce::Colours::black.withAlpha (0.35f), inner.getBottom()));
        g.fillRect (inner.withTop (inner.getBottom() - 44.0f));
        g.setColour (modeColour.withAlpha (0.8f));
        g.fillEllipse (inner.getX() + inner.getHeight() * 0.25f, inner.getY() + 9.0f, 4.0f, 4.0f);

        if (inner.getWidth() > 480.0f)
        {
            // Title and facts share one line, the title flush left and the facts flush right. The
            // line ends before the right side zone, and its width is held at zero or more.
            const auto row =
                juce::Rectangle<float> (l.stripA.getX() + 12.0f, inner.getY() + 11.0f,
                                        std::max (0.0f, inner.getRight() - l.side - l.stripA.getX() - 12.0f), 14.0f);
            g.setColour (Palette::text.withAlpha (0.85f));
            g.setFont (trackedFont (8.5f));
            g.drawText (titleFor (mode), row, juce::Justification::centredLeft, true);
            // Rounded to whole bars, and at least 1 for a song that exists; 0 is shown only
            // without a song.
            const int bars = song == nullptr ? 0 : std::max (1, juce::roundToInt (song->lengthBars));
            std::ostringstream tempo;
            // The stream prints a tempo without trailing zeros: 120 gives "120" and 92.5 gives
            // "92.5".
            tempo << bpm;
            auto facts = juce::String (tempo.str()) + " BPM  " + juce::String (bars) + " BARS";
            if (songKey.isNotEmpty())
                facts << "  " << keyCaption (songKey);
            g.setColour (Palette::textDim);
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::plain));
            g.drawText (facts, row, juce::Justification::centredRight, true);
        }

        // Decorations: glare streaks, corner glints.
        g.setColour (juce::Colours::white.withAlpha (0.025f));
        for (int k = 0; k < 2; ++k)
        {
            juce::Path streak;
            const float x0 = inner.getX() + inner.getWidth() * (0.22f + 0.4f * (float)k);
            streak.addQuadrilateral (x0, inner.getY(), x0 + 40.0f, inner.getY(), x0 + 10.0f, inner.getBottom(),
                                     x0 - 30.0f, inner.getBottom());
            g.fillPath (streak);
        }
        for (auto c : { inner.getTopLeft(), inner.getTopRight(), inner.getBottomLeft(), inner.getBottomRight() })
        {
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.05f), c,
                                                     juce::Colours::transparentWhite, c.translated (18.0f, 0.0f),
                                                     true));
            g.fillEllipse (juce::Rectangle<float> (36.0f, 36.0f).withCentre (c));
        }
    }
    // Rivets on the body and a handle at each end of the pill.
    const auto rivet = [&g] (juce::Point<float> p)
    {
        g.setColour (juce::Colour (0xff0b0c11));
        g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (p));
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (p), 0.6f);
    };
    const float ry = outer.getY() + l.pad * 0.5f;
    // The rivets sit where the straight edges meet the round ends, halfway into the padding.
    for (float x : { outer.getX() + corner, outer.getRight() - corner })
    {
        rivet ({ x, ry });
        rivet ({ x, outer.getBottom() - l.pad * 0.5f });
    }
    // The right offset is the 15 px width plus the same 3 px margin as on the left, so the two
    // handles mirror each other.
    for (float x : { outer.getX() + 3.0f, outer.getRight() - 18.0f })
    {
        const juce::Rectangle<float> handle (x, outer.getCentreY() - 21.0f, 15.0f, 42.0f);
        g.setColour (juce::Colour (0xff1b1f27));
        g.fillRoundedRectangle (handle.reduced (3.0f, 0.0f), 4.0f);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.drawRoundedRectangle (handle.reduced (3.0f, 0.0f), 4.0f, 0.8f);
        rivet ({ handle.getCentreX(), handle.getY() + 6.0f });
        rivet ({ handle.getCentreX(), handle.getBottom() - 6.0f });
    }
}

//==============================================================================
void FactoryPort::paintFront (juce::Graphics& g, const Layout& l)
{
    const auto& s = *song;
    const auto& a = l.stripA;
    // An empty song counts as one beat, which protects the divisions below.
    const double D = std::max (songBeats(), 1.0);
    const auto xOf = [&] (double b) { return a.getX() + (float)(b / D) * a.getWidth(); };
    const float scale = a.getWidth() / (float)D;

    if (l.hasPanelB)
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRect (l.panelB.getX() - 7.0f, l.panelB.getY(), 1.0f, l.panelB.getHeight());
    }

    // Section band.
    for (size_t i = 0; i < s.sections.size(); ++i)
    {
        const double b0 = s.barToBeat (s.sections[i].startBar);
        // A section ends where the next begins, and the last one at the song end. The sections are
        // therefore expected in order of their start bars.
        const double b1 = i + 1 < s.sections.size() ? s.barToBeat (s.sections[i + 1].startBar) : D;
        const float x0 = xOf (b0), x1 = xOf (b1);
        // One pixel is left free as a gap between neighbours, but even the shortest section keeps
        // a visible pixel.
        const float w = std::max (x1 - x0 - 1.0f, 1.0f);
        g.setColour (trackColourFor ({}, (int)(i + 2) % 10).withAlpha (0.55f));
        g.fillRect (x0, a.getY(), w, 3.4f);
        sectionSpans.push_back ({ x0, x1, b0 });
        if (x1 - x0 > 38.0f)
        {
            g.setColour (Palette::text.withAlpha (0.42f));
            g.setFont (juce::Font (6.6f, juce::Font::bold));
            g.drawText (s.sections[i].name.toUpperCase().substring (0, 14),
                        juce::Rectangle<float> (x0 + 2.0f, a.getY() + 4.0f, x1 - x0 - 4.0f, 8.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    // Track rows.
    const int n = std::min ((int)s.tracks.size(), maxRows);
    // With sections the rows begin lower, leaving space for the colour band and the names, which
    // reach down to 12 px.
    const float top = a.getY() + (s.sections.empty() ? 7.0f : 14.0f);
    const float avail = std::max (0.0f, a.getBottom() - top);
    // Rows share the height but never exceed 15 px. With 86 px free, 12 tracks get about 7.2 px
    // each from the top, while 4 tracks take 60 px and are centred with 13 px above.
    const float rowH = std::min (15.0f, avail / (float)n);
    const float y0 = rowH >= 15.0f ? top + (avail - rowH * (float)n) / 2.0f : top;
    for (int i = 0; i < n; ++i)
    {
        const auto& t = s.tracks[(size_t)i];
        const juce::Rectangle<float> r (a.getX(), y0 + rowH * (float)i, a.getWidth(), rowH);
        rowRects.push_back (r);
        rowTracks.push_back (i);
        const auto colour = trackColour (t, i);
        // The factors multiply: a muted row fades to 0.32, and to 0.144 when another track is
        // soloed as well.
        float gs = t.muted ? 0.32f : 1.0f;
        if (! soloed.empty() && soloed.count (i) == 0)
            gs *= 0.45f;

        g.setGradientFill (juce::ColourGradient::vertical (colour.withAlpha (0.19f * gs), r.getY(),
                                                           colour.withAlpha (0.09f * gs), r.getBottom()));
        g.fillRect (r.reduced (0.0f, 0.5f));
        g.setColour (colour.withAlpha (0.45f * gs));
        g.fillRect (r.getX(), r.getY() + 0.5f, 5.2f, r.getHeight() - 1.0f);
        g.setColour (colour.brighter (0.2f).withAlpha (0.45f * gs));
        g.fillRect (r.getX() + 1.3f, r.getY() + 0.5f, 2.6f, r.getHeight() - 1.0f);

        // Notes lie in one band at 55 percent of the row height whatever their pitch. The row
        // shows rhythm and density, not melody.
        const float noteH = std::max (1.0f, r.getHeight() * 0.55f);
        const float noteY = r.getY() + (r.getHeight() - noteH) / 2.0f;
        const size_t notes = std::min<size_t> (t.notes.size(), maxNotesPerRow);
        for (size_t k = 0; k < notes; ++k)
        {
            const auto& note = t.notes[k];
            const float x = xOf (note.start);
            // The 0.4 px taken off separates repeated notes, and the minimum of 1.2 px keeps very
            // short notes visible in a long song.
            const float w = std::max ((float)note.len * scale - 0.4f, 1.2f);
            // Velocity from 0 to 1 maps to an opacity from 0.55 to 1, so quiet notes remain
            // readable.
            g.setColour (colour.withAlpha ((float)(note.vel * 0.45 + 0.55) * gs));
            g.fillRect (x, noteY, w, noteH);
            if (w > 2.5f && ! t.muted)
            {
                g.setColour (colour.brighter (0.5f).withAlpha (0.6f * gs));
                g.fillRect (x, noteY, w, 1.0f);
            }
        }
        for (const auto& c : t.audioClips)
        {
            const float x = xOf (c.startBeat);
            const float w = std::max ((float)c.lengthBeats * scale, 1.6f);
            g.setColour (colour.withAlpha (0.75f * gs));
            g.fillRoundedRectangle (x, noteY, w, noteH, 1.5f);
        }
        // The take's tracks are matched to the song's by index, and the take may list fewer. The
        // green ignores the row's dimming, so additions show on muted rows too.
        if (takeDiff != nullptr && (size_t)i < takeDiff->tracks.size())
        {
            const auto& added = takeDiff->tracks[(size_t)i].added;
            for (size_t k = 0; k < std::min<size_t> (added.size(), maxNotesPerRow); ++k)
            {
                const auto& note = added[k];
                g.setColour (Palette::green.withAlpha ((float)(note.vel * 0.4 + 0.6)));
                g.fillRect (xOf (note.start), noteY, std::max ((float)note.len * scale - 0.4f, 1.2f), noteH);
            }
        }
        // Lower rows have no space for a readable curve, so they go without one.
        if (r.getHeight() >= 8.0f)
        {
            int drawn = 0;
            for (const auto& lane : t.automation)
            {
                if (lane.points.size() < 2 || drawn == 2)
                    continue;
                ++drawn;
                // Each lane is scaled to its own lowest and highest value, so curves show shape
                // and not absolute amounts. Between -6 and 0, a value of -3 lies at half height. A
                // constant lane would divide by zero and is put in the middle.
                double lo = lane.points.front().v, hi = lo;
                for (const auto& p : lane.points)
                {
                    lo = std::min (lo, p.v);
                    hi = std::max (hi, p.v);
                }
                juce::Path line;
                for (size_t k = 0; k < lane.points.size(); ++k)
                {
                    const double u = hi > lo ? (lane.points[k].v - lo) / (hi - lo) : 0.5;
                    // The curve uses the middle 90 percent of the row, which keeps its stroke off
                    // the row's edges.
                    const juce::Point<float> p (xOf (lane.points[k].beat), r.getBottom() - r.getHeight() * 0.05f -
                                                                               (float)u * r.getHeight() * 0.9f);
                    if (k == 0)
                        line.startNewSubPath (p);
                    else
                        line.lineTo (p);
                }
                g.setColour (colour.brighter (0.4f).withAlpha (0.7f * gs));
                g.strokePath (line, juce::PathStrokeType (0.9f));
            }
        }
        const bool soloOn = soloed.count (i) > 0;
        if (t.muted)
        {
            g.setColour (Palette::textFaint.withAlpha (0.85f));
            g.setFont (juce::Font (6.5f, juce::Font::bold));
            g.drawText ("M", juce::Rectangle<float> (r.getX() + 7.0f, r.getY(), 8.0f, r.getHeight()),
                        juce::Justification::centredLeft);
        }
        if (soloOn)
        {
            g.setColour (Palette::orange.withAlpha (0.75f));
            g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.0f);
            g.setFont (juce::Font (6.5f, juce::Font::bold));
            g.drawText ("S",
                        juce::Rectangle<float> (r.getX() + (t.muted ? 16.0f : 7.0f), r.getY(), 8.0f, r.getHeight()),
                        juce::Justification::centredLeft);
        }
        // The primary frame takes precedence over the thinner one for selected tracks, so a track
        // that is both gets only the stronger mark.
        if (i == primaryTrack)
        {
            g.setColour (juce::Colours::white.withAlpha (0.72f));
            g.drawRect (r, 1.3f);
            g.setColour (Palette::text.withAlpha (0.85f));
            g.setFont (juce::Font (6.8f, juce::Font::bold));
            g.drawText (t.name.toUpperCase().substring (0, 18),
                        juce::Rectangle<float> (r.getX() + 18.0f, r.getY(), 140.0f, r.getHeight()),
                        juce::Justification::centredLeft, true);
        }
        else if (selected.count (i) > 0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.48f));
            g.drawRect (r, 0.9f);
        }
    }

    // Faders and the master box in side panel B.
    if (! l.hasPanelB)
        return;
    const auto& b = l.panelB;
    const juce::Rectangle<float> box (b.getRight() - 26.0f, b.getY() + 30.0f, 22.0f,
                                      std::max (8.0f, b.getHeight() - 32.0f));
    // The faders stop 6 px short of the master box. Ten of them share 116 px, so each slot is at
    // least 11.6 px wide and the 9.2 px knob fits.
    const juce::Rectangle<float> faders (b.getX(), b.getY() + 30.0f, b.getWidth() - 32.0f,
                                         std::max (8.0f, b.getHeight() - 32.0f));
    const int nf = std::min ((int)s.tracks.size(), maxFaders);
    const float slotW = faders.getWidth() / (float)std::max (nf, 1);
    for (int i = 0; i < nf; ++i)
    {
        const juce::Rectangle<float> slot (faders.getX() + slotW * (float)i, faders.getY(), slotW, faders.getHeight());
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (slot.getCentreX() - 1.0f, slot.getY() + 2.0f, 2.0f, slot.getHeight() - 4.0f, 1.0f);
        const double dB = s.tracks[(size_t)i].gainDb;
        // Gain from -24 to 6 dB maps to 0 to 1, so 0 dB stands at 0.8. The 2.8 px at each end are
        // half a knob, which keeps it inside the slot at both extremes.
        const float frac = (float)((juce::jlimit (-24.0, 6.0, dB) + 24.0) / 30.0);
        const float ky = slot.getBottom() - 2.8f - frac * (slot.getHeight() - 5.6f);
        const auto colour = trackColour (s.tracks[(size_t)i], i);
        g.setColour (colour.withAlpha (0.85f));
        g.fillRoundedRectangle (juce::Rectangle<float> (9.2f, 5.6f).withCentre ({ slot.getCentreX(), ky }), 2.2f);
        faderRects.push_back (slot);
        faderTracks.push_back (i);
    }
    g.setColour (juce::Colour (0xff05060b));
    g.fillRoundedRectangle (box, 2.5f);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (box, 2.5f, 1.0f);
    masterTap = { box.getCentreX(), box.getY() - 2.5f };
    // The socket sits in the middle of the rim above the inner panel. The cable is drawn first so
    // that the socket covers its end.
    outputSocket = { box.getCentreX(), (l.outer.getY() + l.inner.getY()) / 2.0f };
    g.setColour (Palette::accent.withAlpha (0.5f));
    g.drawLine (outputSocket.x, outputSocket.y, masterTap.x, masterTap.y, 1.0f);
    g.setColour (juce::Colour (0xff262c38));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (outputSocket));
    g.setColour (Palette::accent.withAlpha (0.8f));
    g.drawEllipse (juce::Rectangle<float> (6.4f, 6.4f).withCentre (outputSocket), 1.1f);
}

//==============================================================================
void FactoryPort::paintButtons (juce::Graphics& g, const Layout& l, juce::Colour modeColour)
{
    // Turns the phase into a value from 0 to 1 for the pulsing rings.
    const float glow = 0.5f + 0.5f * std::sin (pulsePhase);
    // The shared button body: gradient, a pulsing ring while active, and an edge that brightens
    // under the mouse. Symbols are drawn after it by the caller so that they lie on top.
    const auto body = [&] (juce::Rectangle<float> r, int code, bool active)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2c323d), r.getY(),
                                                           juce::Colour (0xff11141a), r.getBottom()));
        g.fillEllipse (r);
        if (active)
        {
            g.setColour (modeColour.withAlpha (0.2f + 0.25f * glow));
            g.drawEllipse (r.expanded (2.0f), 1.6f);
        }
        g.setColour (juce::Colours::white.withAlpha (hoverButton == code ? 0.45f : 0.18f));
        g.drawEllipse (r.reduced (0.5f), 1.0f);
    };
    body (l.play, playButton, playing);
    g.setColour (Palette::text.withAlpha (0.9f));
    const auto pc = l.play.getCentre();
    if (playing)
    {
        g.fillRect (pc.x - 4.5f, pc.y - 5.0f, 3.0f, 10.0f);
        g.fillRect (pc.x + 1.5f, pc.y - 5.0f, 3.0f, 10.0f);
    }
    else
    {
        juce::Path tri;
        tri.addTriangle (pc.x - 3.5f, pc.y - 6.0f, pc.x - 3.5f, pc.y + 6.0f, pc.x + 6.0f, pc.y);
        g.fillPath (tri);
    }
    body (l.stop, stopButton, false);
    g.setColour (Palette::text.withAlpha (0.8f));
    g.fillRect (juce::Rectangle<float> (6.0f, 6.0f).withCentre (l.stop.getCentre()));
    // The dive button pulses in every mode except the plain live feed, drawing attention to work
    // in progress.
    body (l.dive, diveButton, mode != liveFeed);
    g.setColour (hoverButton == diveButton ? modeColour.brighter (0.3f) : modeColour);
    const auto dc = l.dive.getCentre();
    for (float dx : { -3.0f, 2.0f })
    {
        juce::Path chevron;
        chevron.startNewSubPath (dc.x + dx - 2.5f, dc.y - 5.0f);
        chevron.lineTo (dc.x + dx + 2.5f, dc.y);
        chevron.lineTo (dc.x + dx - 2.5f, dc.y + 5.0f);
        g.strokePath (chevron, juce::PathStrokeType (1.6f));
    }
    if (l.hasFlip)
    {
        g.setColour (juce::Colour (0xff1a1e26));
        g.fillRoundedRectangle (l.flip, 3.0f);
        // The flipped state outranks the hover state, so the switch stays bright while the back is
        // shown.
        g.setColour (juce::Colours::white.withAlpha (flipped ? 0.5f : hoverButton == flipButton ? 0.35f : 0.16f));
        g.drawRoundedRectangle (l.flip.reduced (0.5f), 3.0f, 0.8f);
        g.setColour (flipped ? modeColour : Palette::textDim);
        g.setFont (juce::Font (6.2f, juce::Font::bold));
        g.drawText ("FLIP", l.flip, juce::Justification::centred);
    }
}

// Draws what changes from frame to frame, over the cached image. It reads the rectangles stored by
// the last rendering, so paint must bring the cache up to date first.
void FactoryPort::paintLive (juce::Graphics& g, const Layout& l)
{
    const auto modeColour = modeColourFor (mode);
    const auto& inner = l.inner;
    const auto& a = l.stripA;
    juce::Path pill;
    pill.addRoundedRectangle (l.outer, l.outer.getHeight() / 2.0f);
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (pill);
        const double D = std::max (songBeats(), 1.0);
        // Has to match the mapping in paintFront, or the playhead would drift away from the cached
        // notes beneath it.
        const auto xOf = [&] (double b) { return a.getX() + (float)(b / D) * a.getWidth(); };

        // Uses the same halfway mark as renderPanel, so the overlays of the front vanish in the
        // very frame that the back appears.
        if (flipProgress <= 0.5f && hasTracks())
        {
            if (playheadBeat >= 0.0 && playheadBeat <= D)
            {
                const float x = xOf (playheadBeat);
                // While playing, a fading trail of 26 px behind the line shows the direction. When
                // stopped, only the faint wide bar remains.
                if (playing)
                {
                    g.setGradientFill (juce::ColourGradient::horizontal (Palette::accent.withAlpha (0.0f), x - 26.0f,
                                                                         Palette::accent.withAlpha (0.22f), x));
                    g.fillRect (x - 26.0f, a.getY(), 26.0f, a.getHeight());
                    g.setColour (juce::Colours::white);
                    g.fillRect (x - 0.5f, a.getY(), 1.0f, a.getHeight());
                }
                g.setColour (Palette::accent.withAlpha (playing ? 0.45f : 0.3f));
                g.fillRect (x - 1.6f, a.getY(), 3.2f, a.getHeight());
            }
            const bool dragging = rangeDragging && rangeStart >= 0.0;
            // A range being dragged replaces the stored loop until the drag ends. An empty or
            // reversed range draws nothing.
            const double r0 = dragging ? rangeStart : loopStart, r1 = dragging ? rangeEnd : loopEnd;
            if (r0 < r1 && r0 >= 0.0)
            {
                const float x0 = xOf (r0), x1 = xOf (r1);
                const float y = inner.getY() + 5.0f;
                g.setColour (Palette::accent.withAlpha (dragging ? 0.2f : 0.13f));
                g.fillRect (x0, y, x1 - x0, 17.0f);
                g.setColour (Palette::accent.withAlpha (0.85f));
                // The end marks reach 19 px down from 5 px, which is exactly the strip's top at
                // 24, so they touch the rows they enclose.
                g.fillRect (x0, y, 2.0f, 19.0f);
                g.fillRect (x1 - 2.0f, y, 2.0f, 19.0f);
                g.fillRect (x0, y, x1 - x0, 1.0f);
            }
            if (l.hasPanelB)
            {
                const auto band = historyBand (l);
                juce::Path trace;
                for (int k = 0; k < 96; ++k)
                {
                    // Reads the ring from the oldest value to the newest, left to right.
                    const float dB = levelHistory[(size_t)((historyIndex + k) % 96)];
                    // The scale runs from -60 to 0 dB, so -30 dB lies at half height. The meter
                    // and the peak marker use the same scale.
                    const float u = juce::jlimit (0.0f, 1.0f, (dB + 60.0f) / 60.0f);
                    const juce::Point<float> p (band.getX() + band.getWidth() * (float)k / 95.0f,
                                                band.getBottom() - u * band.getHeight());
                    if (k == 0)
                        trace.startNewSubPath (p);
                    else
                        trace.lineTo (p);
                }
                g.setColour (Palette::green.withAlpha (0.75f));
                g.strokePath (trace, juce::PathStrokeType (1.0f));

                const auto& b = l.panelB;
                const juce::Rectangle<float> bar (b.getRight() - 22.0f, b.getY() + 32.0f, 14.0f,
                                                  std::max (4.0f, b.getHeight() - 36.0f));
                const float frac = juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
                if (frac > 0.003f)
                {
                    const auto fill = bar.withTop (bar.getBottom() - frac * bar.getHeight());
                    // The gradient spans the whole bar and not just the filled part, so a given
                    // height keeps its colour as the level moves. Above 0.9, or -6 dB, the top
                    // colour turns pink.
                    g.setGradientFill (juce::ColourGradient::vertical (frac > 0.9f ? Palette::pink : Palette::orange,
                                                                       bar.getY(), Palette::green, bar.getBottom()));
                    g.fillRect (fill);
                }
                // A marker resting at the floor would look like a level, so it is hidden there.
                if (peakHoldDb > -59.0f)
                {
                    const float py =
                        bar.getBottom() - juce::jlimit (0.0f, 1.0f, (peakHoldDb + 60.0f) / 60.0f) * bar.getHeight();
                    g.setColour (juce::Colours::white);
                    g.fillRect (bar.getX(), py, bar.getWidth(), 1.0f);
                }
                if (clipLatched)
                {
                    g.setColour (Palette::pink.withAlpha (0.55f + 0.45f * std::sin (pulsePhase)));
                    g.fillRoundedRectangle (clipLampBox (l).reduced (1.0f), 2.0f);
                }
                // The track index is checked against the current song because the song may have
                // lost tracks since the fader was picked.
                if (faderTrack >= 0 && song != nullptr &&
                    juce::isPositiveAndBelow (faderTrack, (int)song->tracks.size()))
                    for (size_t k = 0; k < faderRects.size(); ++k)
                        if (faderTracks[k] == faderTrack)
                        {
                            const auto slot = faderRects[k];
                            const double dB = song->tracks[(size_t)faderTrack].gainDb;
                            // Repeats the knob formula of paintFront so that the white ring falls
                            // on the cached knob. The two must be changed together.
                            const float frac2 = (float)((juce::jlimit (-24.0, 6.0, dB) + 24.0) / 30.0);
                            const float ky = slot.getBottom() - 2.8f - frac2 * (slot.getHeight() - 5.6f);
                            g.setColour (juce::Colours::white.withAlpha (0.9f));
                            g.drawRoundedRectangle (
                                juce::Rectangle<float> (9.2f, 5.6f).withCentre ({ slot.getCentreX(), ky }), 2.2f, 1.0f);
                            g.setFont (
                                juce::Font (juce::Font::getDefaultMonospacedFontName(), 7.0f, juce::Font::plain));
                            g.drawText (juce::String (dB, 1),
                                        juce::Rectangle<float> (slot.getCentreX() - 20.0f, ky - 12.0f, 40.0f, 8.0f),
                                        juce::Justification::centred);
                        }
            }
        }
        // Outside the test for the front, so the buttons, the flip switch among them, stay usable
        // on the back.
        if (l.hasButtons)
            paintButtons (g, l, modeColour);

        // Two slanted light bands sweep across.
        const float slant = 0.3f * inner.getHeight();
        // The sweep starts 150 px left of the inner panel and ends 150 px right of it, which hides
        // the jump when the phase wraps.
        const float x = (inner.getWidth() + 300.0f) * sweepPhase + inner.getX() - 150.0f;
        for (auto [w, alpha, dx] : { std::tuple<float, float, float>{ 64.0f, 0.055f, 0.0f }, { 16.0f, 0.07f, 24.0f } })
        {
            juce::Path band;
            band.addQuadrilateral (x + dx + slant, inner.getY(), x + dx + slant + w, inner.getY(), x + dx + w,
                                   inner.getBottom(), x + dx, inner.getBottom());
            g.setColour (juce::Colours::white.withAlpha (alpha));
            g.fillPath (band);
        }
        if (mode == composing)
        {
            for (int i = 0; i < 3; ++i)
            {
                // Three streaks run a third of the way apart. The doubled phase makes two passes
                // per pulse and ends on a whole number, so the wrap of the pulse causes no jump.
                const float f =
                    std::fmod ((float)i / 3.0f + 2.0f * pulsePhase / juce::MathConstants<float>::twoPi, 1.0f);
                const float sx = inner.getX() + 0.07f * inner.getWidth() + 0.86f * inner.getWidth() * f;
                const juce::Rectangle<float> streak (sx, inner.getY() + 3.6f, 22.0f, 4.6f);
                g.setGradientFill (juce::ColourGradient::horizontal (Palette::violet.withAlpha (0.0f), streak.getX(),
                                                                     Palette::violet.brighter (0.3f).withAlpha (0.85f),
                                                                     streak.getRight()));
                g.fillRoundedRectangle (streak, 2.3f);
            }
        }
        if (inner.getWidth() > 480.0f && playheadBeat >= 0.0)
        {
            const float pulse = 0.5f + 0.5f * std::sin (pulsePhase);
            g.setColour (mode == liveFeed ? Palette::textFaint : modeColour.withAlpha (0.5f + 0.5f * pulse));
            const float cx = inner.getCentreX();
            g.fillEllipse (cx - 48.0f, inner.getY() + 15.0f, 6.0f, 6.0f);
            // Without a song, four beats to the bar are assumed: beat position 9.5 reads as bar 3,
            // beat 2.
            int bar = (int)std::floor (playheadBeat / 4.0) + 1;
            int beat = 1;
            if (song != nullptr)
            {
                const double barPos = song->barAtBeat (playheadBeat);
                bar = (int)std::floor (barPos) + 1;
                const double barStart = song->barToBeat (std::floor (barPos));
                int den = 4;
                // The last entry at or before the current bar wins, so the meter map must be
                // sorted by bar.
                for (const auto& m : song->meterMap)
                    if (m.bar <= std::floor (barPos) + 1e-9)
                        den = m.den;
                // A beat is counted in units of the denominator, while positions are in quarter
                // notes. In 6/8 the unit is 0.5, so one quarter after the bar line is beat 3.
                const double unit = std::max (4.0 / den, 0.05);
                beat = (int)std::floor ((playheadBeat - barStart) / unit + 1e-9) + 1;
            }
            else
                beat = (int)std::floor (std::fmod (playheadBeat, 4.0)) + 1;
            g.setColour (playing ? Palette::accent.brighter (0.2f) : Palette::textDim);
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 8.5f, juce::Font::plain));
            g.drawText ("BAR " + juce::String (bar) + "." + juce::String (beat),
                        juce::Rectangle<float> (cx - 40.0f, inner.getY() + 11.0f, 80.0f, 14.0f),
                        juce::Justification::centred);
        }
        // The hint gives way while a button is under the mouse, and it names the gestures of the
        // side being shown.
        if (hover && hoverButton == noButton)
        {
            g.setColour (Palette::text.withAlpha (0.55f));
            g.setFont (trackedFont (8.0f));
            const float h = std::min (18.0f, inner.getHeight() * 0.2f);
            g.drawText (
                flipProgress <= 0.5f
                    ? "DRAG = SCRUB   CTRL+LANE = ADD SELECT   SHIFT+RULER = LOOP   MID-CLICK = SOLO   DBL = DIVE"
                    : "THE BACK: SIGNAL ROUTING - TRUNKS + SENDS   (FLIP TO RETURN)",
                inner.withTop (inner.getBottom() - h), juce::Justification::centred, true);
        }
    }

    // Outside the clip: glow rings, the top line, LEDs and the sparkle tab.
    const float glow = 0.5f + 0.5f * std::sin (pulsePhase);
    g.setColour (modeColour.withAlpha ((hover ? 0.22f : 0.12f) * glow + 0.05f));
    g.drawRoundedRectangle (inner.expanded (1.5f), inner.getHeight() / 2.0f + 1.5f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawLine (inner.getX() + inner.getHeight() / 2.0f, inner.getY() + 0.5f,
                inner.getRight() - inner.getHeight() / 2.0f, inner.getY() + 0.5f, 0.8f);
    drawSoftGlow (g, inner, modeColour.withAlpha (hover ? 0.7f : 0.45f), inner.getHeight() / 2.0f, 4.0f);
    for (float x : { l.outer.getX() + 8.0f, l.outer.getRight() - 8.0f - 2.8f })
    {
        g.setColour (modeColour.withAlpha (0.4f + 0.5f * glow));
        g.fillRoundedRectangle (x, l.outer.getCentreY() - 4.0f, 2.8f, 8.0f, 1.2f);
    }
    juce::Path tab;
    // Only the top right and bottom left corners are rounded.
    tab.addRoundedRectangle (l.tab.getX(), l.tab.getY(), l.tab.getWidth(), l.tab.getHeight(), 7.0f, 7.0f, false, true,
                             true, false);
    g.setColour (modeColour);
    g.fillPath (tab);
    // A larger tinted sparkle under a smaller white one gives the mark a coloured rim.
    drawSparkle (g, juce::Rectangle<float> (14.0f, 14.0f).withCentre (l.tab.getCentre()), modeColour.brighter (0.4f));
    drawSparkle (g, juce::Rectangle<float> (9.0f, 9.0f).withCentre (l.tab.getCentre()),
                 juce::Colours::white.withAlpha (0.92f));
}

} // namespace vexadaw
