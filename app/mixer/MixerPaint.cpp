/*
 * Draws the whole desk from the song, the lanes and their levels. paint() first settles the strip
 * width, the geometry, the peak-hold slots and the scroll position, then goes from the clipped
 * track strips to the scroll bar, the returns, the add-bus tab and the master, and adds floor
 * light and highlights. For each strip it fills a StripLook, which paintStrip() turns into a
 * cached background plus the values that move. Painting also advances state: it steps the peak
 * holds and the VU needle. faderY() is the one dB-to-pixel mapping shared by fader cap, scale and
 * ticks.
 */
#include "MixerPanel.h"

#include "look/Backdrop.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{

namespace
{
juce::Font kerned (float height, bool bold = true)
{
    auto font = VexaFonts::sans (height, bold);
    font.setExtraKerningFactor (0.09f);
    return font;
}

juce::Colour masterColour()
{
    return Palette::accent.interpolatedWith (Palette::text, 0.55f);
}

juce::Colour meterColour (float db)
{
    // Both limits are exclusive: exactly -3 dB is still gold and exactly -10 dB still green.
    if (db > -3.0f)
        return Palette::pink;
    if (db > -10.0f)
        return Palette::gold;
    return Palette::green;
}

/** What the fader track gives up on its left for the scale's numbers. */
constexpr float faderScaleRoom = 6.0f;

float faderY (double gainDb, bool isMaster, juce::Rectangle<float> track)
{
    // Linear in dB from the strip's floor to +6 dB. In a 300 px track 0 dB lies 24/30 of the way
    // up, 240 px, on a normal strip, but 12/18, 200 px, on the master. Gains outside the range
    // stop at the ends.
    const double lo = faderFloorDb (isMaster);
    const double n = juce::jlimit (0.0, 1.0, (gainDb - lo) / (6.0 - lo));
    return track.getBottom() - (float)n * track.getHeight();
}

/** The effect chip's three letters: the id without its "fx_" or "vst3:"
    prefix (the kind when the id is empty), upper case. */
juce::String insertLetters (const SongFx& fx)
{
    // Only one prefix is cut, so "fx_reverb" shows as "REV"; a name shorter than three letters is
    // shown whole.
    auto name = fx.id.isNotEmpty() ? fx.id : fx.kind;
    if (name.startsWith ("fx_"))
        name = name.substring (3);
    else if (name.startsWith ("vst3:"))
        name = name.substring (5);
    return name.substring (0, 3).toUpperCase();
}
} // namespace

//==============================================================================
void MixerPanel::paint (juce::Graphics& g)
{
    drawCachedBackdrop (g, getLocalBounds());
    if (song == nullptr || lanes == nullptr)
        return;

    // The width is settled before geometry() and w are read, so that everything in this paint is
    // laid out with the same strip width.
    updateStripWidth();
    const auto geo = geometry();
    const int T = geo.trackStrips, B = geo.buses;
    // One hold slot per strip: tracks at 0 to T-1, returns from T, the master at T+B. With 8
    // tracks and 2 returns the master's slot is 10. The resize must come before the first peakHold
    // access below.
    resizePeakHolds ((size_t)(T + B + 1));
    // A smaller song or a wider panel can shrink the range, so the stored position is pulled back
    // here before any strip is placed.
    scrollX = juce::jlimit (0, geo.maxScrollX(), scrollX);
    const int W = getWidth(), H = getHeight(), w = stripWidth, sh = geo.stripHeight();
    // Tracks end 4 px before the add-bus tab; buildStripMenu() uses the same edge for clicks.
    const int trackClip = geo.busAreaX() - 4;

    // A solo anywhere silences every track and return that is not soloed,
    // as the engine plays it; those strips are dimmed and their meters read
    // silence (the lane still measures what the track would play).
    bool anySolo = false;
    for (int i = 0; i < T + B; ++i)
        if (auto* lane = i < T ? trackLaneAt (i) : busStripAt (i - T))
            anySolo = anySolo || lane->soloButton.getToggleState();
    const auto heard = [anySolo] (const TrackLane* lane)
    {
        // Mute wins over solo: a strip with both lit is not heard. A strip without a lane counts
        // as heard.
        return lane == nullptr ||
               ! (lane->muteButton.getToggleState() || (anySolo && ! lane->soloButton.getToggleState()));
    };

    // Track strips; holds fall also for those scrolled out of view.
    int painted = 0;
    {
        juce::Graphics::ScopedSaveState clip (g);
        // Keeps half-scrolled strips off the returns. The saved state ends with this block, so the
        // returns and the master are drawn unclipped; jmax keeps the width from going negative on
        // a very narrow panel.
        g.reduceClipRegion (0, 0, juce::jmax (0, trackClip), H);
        for (int i = 0; i < T; ++i)
        {
            auto* lane = trackLaneAt (i);
            const float level = heard (lane) ? laneLevel (lane) : -100.0f;
            stepPeakHold ((size_t)i, level);
            const auto strip = geo.trackStrip (i, scrollX);
            if (strip.getRight() <= 0 || strip.getX() >= trackClip)
                continue;
            const auto& track = song->tracks[(size_t)i];
            StripLook look;
            look.name = track.name;
            look.colour = trackColour (track, i);
            look.gainDb = track.gainDb;
            look.pan = track.pan;
            look.levelDb = level;
            look.holdDb = peakHold[(size_t)i];
            // Bit 0 is mute, bit 1 solo: both lit give 3, a missing lane gives 0. paintStrip()
            // takes the bits apart again.
            look.muteSolo = lane != nullptr ? (lane->muteButton.getToggleState() ? 1 : 0) |
                                                  (lane->soloButton.getToggleState() ? 2 : 0)
                                            : 0;
            look.showPan = true;
            look.silenced = ! heard (lane);
            look.track = &track;
            look.fx = &track.fx;
            paintStrip (g, strip, look);
            ++painted;
        }
    }
    // Counts the strips wholly out of view: with 12 lanes and 8 at least partly visible the mark
    // reads "+4".
    if (painted < T)
    {
        const int x0 = B > 0 ? geo.busStripX (0) : W - w - 10;
        g.setColour (Palette::textFaint);
        g.setFont (kerned (8.0f));
        g.drawText ("+" + juce::String (T - painted), juce::Rectangle<int> (x0 - 40, 8, 30, sh),
                    juce::Justification::centred);
    }

    if (geo.maxScrollX() > 0)
    {
        // The groove is 3 px high and centred on the thumb, with the same start (8) and length
        // (busAreaX() - 20) that scrollThumb() uses, so the thumb travels along it exactly. While
        // dragged, the thumb grows 1.5 px at the top and bottom, from 6 to 9 px.
        const auto thumb = geo.scrollThumb (scrollX);
        const float cy = thumb.y + thumb.height * 0.5f;
        g.setColour (Palette::edge.withAlpha (0.45f));
        g.fillRoundedRectangle (8.0f, cy - 1.5f, (float)(geo.busAreaX() - 20), 3.0f, 1.5f);
        g.setColour (Palette::textDim.withAlpha (scrollDragging ? 1.0f : 0.8f));
        const float grow = scrollDragging ? 1.5f : 0.0f;
        g.fillRoundedRectangle (thumb.x, thumb.y - grow, thumb.width, thumb.height + 2.0f * grow, 3.0f);
    }

    // Return buses.
    if (B > 0)
    {
        g.setColour (Palette::edge);
        g.drawVerticalLine (geo.busStripX (0) - 4, 10.0f, (float)sh);
    }
    for (int b = 0; b < B; ++b)
    {
        auto* lane = busStripAt (b);
        const float level = heard (lane) ? laneLevel (lane) : -100.0f;
        stepPeakHold ((size_t)(T + b), level);
        const auto& bus = song->buses[(size_t)b];
        StripLook look;
        look.name = bus.id;
        look.colour = Palette::orange;
        look.gainDb = bus.gainDb;
        look.levelDb = level;
        look.holdDb = peakHold[(size_t)(T + b)];
        look.muteSolo = lane != nullptr
                            ? (lane->muteButton.getToggleState() ? 1 : 0) | (lane->soloButton.getToggleState() ? 2 : 0)
                            : 0;
        look.fx = &bus.fx;
        look.silenced = ! heard (lane);
        const auto strip = geo.busStrip (b);
        paintStrip (g, strip, look);
        g.setColour (Palette::orange.withAlpha (0.75f));
        g.setFont (kerned (6.5f));
        g.drawText ("RETURN", juce::Rectangle<int> (strip.getX(), sh + 10, w, 10), juce::Justification::centred);
    }

    paintAddBusTab (g, geo);

    // The master.
    const float masterDb = masterLevel ? masterLevel() : -100.0f;
    stepPeakHold ((size_t)(T + B), masterDb);
    {
        StripLook look;
        look.name = "MASTER";
        look.colour = masterColour();
        look.gainDb = song->masterGainDb;
        look.levelDb = masterDb;
        look.holdDb = peakHold[(size_t)(T + B)];
        look.isMaster = true;
        look.fx = &song->master;
        // The needle covers 22 % of the remaining way per paint: resting at -26 with 0 dB coming
        // in it goes to -20.3, then to -15.8. The target is clamped to -26..5 first; from a raw
        // -100 dB the needle would take many paints to reappear on the dial. It moves before
        // paintStrip(), which draws it.
        vuNeedleDb += 0.22f * (juce::jlimit (-26.0f, 5.0f, masterDb) - vuNeedleDb);
        paintStrip (g, geo.masterStrip(), look);
    }

    // Floor light under the strips.
    if (H - (sh + 22) > 46)
    {
        // Reached only on tall panels. While the strips fill the panel, it is at most 28 px taller
        // than they are and the test fails; only with the strip height capped at 1040 px and a
        // panel above 1108 px is there room for the beams.
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.drawHorizontalLine (sh + 19, 8.0f, (float)(W - 8));
        const int y0 = sh + 22;
        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (0, 0, juce::jmax (0, trackClip), H);
            for (int i = 0; i < T; ++i)
            {
                const auto strip = geo.trackStrip (i, scrollX);
                if (strip.getRight() > 0 && strip.getX() < trackClip)
                    drawFloorBeam (g, strip, y0, trackColour (song->tracks[(size_t)i], i), 0.13f);
            }
        }
        for (int b = 0; b < B; ++b)
            drawFloorBeam (g, geo.busStrip (b), y0, Palette::orange, 0.09f);
        drawFloorBeam (g, geo.masterStrip(), y0, masterColour(), 0.15f);
    }

    // The MIDI-learn target pulses while learn is armed.
    if (learnTarget >= 0 && learnTarget < T)
    {
        const auto rows = stripLayout (geo.trackStrip (learnTarget, scrollX), false);
        const auto area = (learnPan ? rows[StripRows::pan] : rows[StripRows::fader]).expanded (3).toFloat();
        // p swings between 0 and 1 about every 0.9 s (2 pi / 0.007 ms). It drives the glow from 2
        // to 3.5 px and the outline's alpha from 0.45 to 0.8; the pulse is visible only as long as
        // the panel keeps repainting.
        const float p = (float)std::sin ((double)juce::Time::getMillisecondCounter() * 0.007) * 0.5f + 0.5f;
        drawSoftGlow (g, area, Palette::red, 5.0f, p * 1.5f + 2.0f);
        g.setColour (Palette::red.withAlpha (0.45f + 0.35f * p));
        g.drawRoundedRectangle (area, 5.0f, 1.6f);
    }

    if (producerContext)
    {
        const auto master = geo.masterStrip().toFloat().expanded (1.5f);
        g.setColour (Palette::magenta.withAlpha (0.9f));
        g.drawRoundedRectangle (master, 8.0f, 1.6f);
        g.setFont (kerned (8.0f));
        g.drawText ("PRODUCER CONTEXT", juce::Rectangle<int> (W - w - 10, sh + 11, w, 12),
                    juce::Justification::centred);
    }
}

void MixerPanel::paintAddBusTab (juce::Graphics& g, const MixerGeometry& geo)
{
    const int sh = geo.stripHeight();
    g.setColour (Palette::edge);
    g.drawVerticalLine (getWidth() - stripWidth - 18, 10.0f, (float)sh);
    const auto tab = geo.addBusTab().toFloat();
    g.setColour (Palette::panelHi.withAlpha (0.55f));
    g.fillRoundedRectangle (tab, 5.0f);
    g.setColour (Palette::orange.withAlpha (0.35f));
    g.drawRoundedRectangle (tab.reduced (0.5f), 5.0f, 1.0f);
    g.setColour (Palette::orange.withAlpha (0.8f));
    g.setFont (kerned (10.0f));
    g.drawText ("+", juce::Rectangle<int> (geo.busAreaX(), 8, 20, 22), juce::Justification::centred);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (kerned (6.5f), "BUS", 0.0f, 0.0f);
    juce::Path text;
    glyphs.createPath (text);
    const auto bounds = text.getBounds();
    // Order matters: the word is centred on the origin first, so the quarter turn to the left
    // spins it in place, and only then is it moved to the middle of the 20 px tab. Otherwise the
    // turn would swing it away from the tab.
    text.applyTransform (juce::AffineTransform::translation (-bounds.getCentreX(), -bounds.getCentreY())
                             .rotated (-juce::MathConstants<float>::halfPi)
                             .translated ((float)geo.busAreaX() + 10.0f, (float)sh * 0.5f + 20.0f));
    g.fillPath (text);
}

void MixerPanel::drawFloorBeam (juce::Graphics& g, juce::Rectangle<int> strip, int y0, juce::Colour colour, float alpha)
{
    const float x = (float)strip.getX(), w = (float)strip.getWidth();
    // The beam is at most 150 px long and stops 4 px above the panel's bottom; with no room left
    // nothing is drawn.
    const float p = (float)juce::jmin (150, getHeight() - y0 - 4);
    if (p <= 0.0f)
        return;
    const float cx = x + w * 0.5f, half = 0.16f * (w - 4.0f);
    juce::Path beam;
    beam.startNewSubPath (x + 2.0f, (float)y0);
    beam.lineTo (x + w - 2.0f, (float)y0);
    beam.lineTo (cx + half, (float)y0 + p);
    beam.lineTo (cx - half, (float)y0 + p);
    beam.closeSubPath();
    g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), 0.0f, (float)y0, colour.withAlpha (0.0f), 0.0f,
                                             (float)y0 + p, false));
    g.fillPath (beam);
}

//==============================================================================
const juce::Image& MixerPanel::stripBackground (juce::Rectangle<int> strip, const StripLook& s)
{
    // The key must name everything paintStripBackground() reads from the strip and the look. A new
    // field used there but not added here would leave old pictures on screen. The position is left
    // out, because the picture is painted at the margin and shifted when drawn.
    const auto key = juce::String (strip.getWidth()) + "x" + juce::String (strip.getHeight()) + "|" +
                     s.colour.toString() + "|" + (s.isMaster ? "m" : "") + (s.showPan ? "p" : "") + "|" + s.name;
    if (auto it = backgrounds.find (key); it != backgrounds.end())
        return it->second;
    // Resizing, renaming and recolouring leave unused pictures behind; past 256 the whole cache is
    // dropped and refilled as the strips are painted. This happens before the insertion, so the
    // returned picture is not among those cleared.
    if (backgrounds.size() > 256)
        backgrounds.clear();

    juce::Image image (juce::Image::ARGB, strip.getWidth() + 2 * backgroundMargin,
                       strip.getHeight() + 2 * backgroundMargin, true);
    juce::Graphics g (image);
    const auto local = strip.withPosition (backgroundMargin, backgroundMargin);
    paintStripBackground (g, local, s);
    // The reference points into the cache and lasts until the next clear, so the caller draws from
    // it at once and does not keep it.
    return backgrounds.emplace (key, std::move (image)).first->second;
}

void MixerPanel::paintStripBackground (juce::Graphics& g, juce::Rectangle<int> strip, const StripLook& s)
{
    const auto r = strip.toFloat();
    const auto c = s.colour;
    drawGlassCard (g, r, s.isMaster ? Palette::surface : Palette::panelHi, 7.0f, 1.0f);
    g.setColour (c.withAlpha (s.isMaster ? 0.04f : 0.05f));
    g.fillRoundedRectangle (r.reduced (1.0f), 7.0f);
    if (s.isMaster)
    {
        g.setGradientFill (juce::ColourGradient (Palette::accent.withMultipliedAlpha (0.55f), r.getX(), r.getY(),
                                                 Palette::violet.withMultipliedAlpha (0.55f), r.getRight(), r.getY(),
                                                 false));
        g.drawRoundedRectangle (r.reduced (0.5f), 7.0f, 1.2f);
    }

    // Head band and bar.
    {
        juce::Path head;
        const auto band = r.withHeight (juce::jmin (22.0f, r.getHeight()));
        head.addRoundedRectangle (band.getX(), band.getY(), band.getWidth(), band.getHeight(), 7.0f, 7.0f, true, true,
                                  false, false);
        g.setGradientFill (juce::ColourGradient (c.withAlpha (0.2f), 0.0f, band.getY(), c.withAlpha (0.02f), 0.0f,
                                                 band.getBottom(), false));
        g.fillPath (head);
        g.setColour (c.withAlpha (0.9f));
        g.fillRoundedRectangle (r.getX() + 10.0f, r.getY() + 1.5f, juce::jmax (0.0f, r.getWidth() - 20.0f), 2.5f,
                                1.25f);
    }

    const auto rows = stripLayout (strip, s.isMaster);

    // Name.
    g.setColour (c.brighter (0.15f));
    g.setFont (s.isMaster ? kerned (9.5f) : VexaFonts::sans (10.5f, true));
    g.drawFittedText (s.name, rows[StripRows::name], juce::Justification::centred, 1, 1.0f);

    // Pan pill (the thumb moves, so it is drawn over this).
    if (! s.isMaster && rows[StripRows::pan].getHeight() > 4)
    {
        // paintStrip() reduces the row by the same 4 and 2 px to place the moving thumb; the two
        // must stay equal or the thumb leaves its pill.
        const auto pill = rows[StripRows::pan].toFloat().reduced (4.0f, 2.0f);
        g.setColour (Palette::ink);
        g.fillRoundedRectangle (pill, 4.0f);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.drawRoundedRectangle (pill.reduced (0.5f), 4.0f, 1.0f);
        g.setColour (Palette::raised.brighter (0.12f));
        g.drawVerticalLine ((int)pill.getCentreX(), pill.getY(), pill.getBottom());
    }

    paintFaderTrack (g, rows[StripRows::fader], s.isMaster);

    // Foot.
    const float footH = juce::jmin (5.0f, r.getHeight());
    const auto foot = r.reduced (1.5f).removeFromBottom (footH);
    juce::Path footPath;
    footPath.addRoundedRectangle (foot.getX(), foot.getY(), foot.getWidth(), foot.getHeight(), 6.0f, 6.0f, false, false,
                                  true, true);
    g.setColour (c.withAlpha (s.isMaster ? 0.5f : 0.8f));
    g.fillPath (footPath);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.fillRect (foot.getX() + 3.0f, foot.getY(), juce::jmax (0.0f, foot.getWidth() - 6.0f), 1.0f);
}

void MixerPanel::paintStrip (juce::Graphics& g, juce::Rectangle<int> strip, const StripLook& s)
{
    // What never moves (card, head, name, pill, fader track and scale, foot)
    // comes from a cached picture; only the values are drawn on every paint.
    g.drawImageAt (stripBackground (strip, s), strip.getX() - backgroundMargin, strip.getY() - backgroundMargin);

    const auto c = s.colour;
    // Laid out again at the strip's real position. The row offsets depend only on size and
    // isMaster, so they match those in the cached picture.
    const auto rows = stripLayout (strip, s.isMaster);

    if (! s.isMaster && s.showPan && rows[StripRows::pan].getHeight() > 4)
    {
        const auto pill = rows[StripRows::pan].toFloat().reduced (4.0f, 2.0f);
        // Pan runs from -1 to 1 across the pill: in a 56 px pill -1 is the left edge, 0 lies 28 px
        // in and 0.5 lies 42 px in.
        const float px = (float)(s.pan * 0.5 + 0.5) * pill.getWidth() + pill.getX();
        g.setColour (c.withAlpha (0.3f));
        g.fillRoundedRectangle (px - 4.0f, pill.getY(), 8.0f, pill.getHeight(), 3.0f);
        g.setColour (c.brighter (0.35f));
        g.fillRoundedRectangle (px - 1.25f, pill.getY() + 1.5f, 2.5f, juce::jmax (0.0f, pill.getHeight() - 3.0f),
                                1.25f);
    }

    // Mute and solo.
    if (! s.isMaster && s.muteSolo >= 0 && rows[StripRows::muteSolo].getHeight() >= 12)
    {
        const auto row = rows[StripRows::muteSolo].toFloat();
        // Two 18 px toggles with 4 px between them make 40 px, so the pair starts 20 px left of
        // the centre. They are 12 px high, which is why lower rows get none.
        const float left = row.getCentreX() - 18.0f - 2.0f;
        const float top = row.getCentreY() - 6.0f;
        drawStripToggle (g, { left, top, 18.0f, 12.0f }, "M", Palette::muteLit, (s.muteSolo & 1) != 0);
        drawStripToggle (g, { left + 22.0f, top, 18.0f, 12.0f }, "S", Palette::green, (s.muteSolo & 2) != 0);
    }

    if (! s.isMaster && s.track != nullptr && busCount() > 0)
        paintSends (g, rows[StripRows::sends], *s.track);

    paintInserts (g, rows[StripRows::inserts], s.fx);

    if (s.isMaster)
        paintVu (g, rows[StripRows::vu]);

    // Readout.
    if (rows[StripRows::readout].getHeight() > 0)
    {
        g.setFont (VexaFonts::mono (9.0f));
        // The number is the fader's gain, but its colour warns about the signal: it turns pink
        // when the level passes -3 dB.
        g.setColour (s.levelDb > -3.0f ? Palette::pink
                                       : (s.isMaster ? Palette::text.withAlpha (0.9f) : Palette::textDim));
        g.drawText (juce::String (s.gainDb, 1) + " dB", rows[StripRows::readout], juce::Justification::centred);
    }

    paintFader (g, rows[StripRows::fader], s);

    // A strip the engine does not play is dimmed, its M and S kept readable.
    if (s.silenced)
    {
        // Drawn last so the veil covers the whole strip, values included. Excluding the mute and
        // solo row changes the clip, hence the saved state.
        juce::Graphics::ScopedSaveState keep (g);
        if (! s.isMaster && rows[StripRows::muteSolo].getHeight() >= 12)
            g.excludeClipRegion (rows[StripRows::muteSolo]);
        g.setColour (Palette::ink.withAlpha (0.55f));
        g.fillRoundedRectangle (strip.toFloat(), 7.0f);
    }
}

void MixerPanel::drawStripToggle (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& letter,
                                  juce::Colour colour, bool lit)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (r.expanded (0.5f).translated (0.0f, 0.8f), 4.5f);
    if (lit)
    {
        g.setColour (colour.withAlpha (0.3f));
        g.fillRoundedRectangle (r.expanded (2.0f), 5.5f);
        g.setGradientFill (juce::ColourGradient (colour.brighter (0.25f), 0.0f, r.getY(), colour.darker (0.15f), 0.0f,
                                                 r.getBottom(), false));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2f40), 0.0f, r.getY(), juce::Colour (0xff191d29),
                                                 0.0f, r.getBottom(), false));
    }
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.35f : 0.1f));
    g.fillRect (r.getX() + 2.5f, r.getY() + 1.0f, r.getWidth() - 5.0f, 1.0f);
    g.setColour (lit ? Palette::ink : Palette::textFaint);
    g.setFont (VexaFonts::sans (8.5f, true));
    g.drawText (letter, r, juce::Justification::centred);
}

void MixerPanel::paintSends (juce::Graphics& g, juce::Rectangle<int> row, const SongTrack& track)
{
    const int buses = busCount();
    if (buses <= 0 || row.getHeight() <= 0)
        return;
    const float columnW = (float)row.getWidth() / (float)buses;
    for (int b = 0; b < buses; ++b)
    {
        const auto& busId = song->buses[(size_t)b].id;
        // -100 marks a bus the track does not send to; the test for -99 below turns that into a
        // dim, empty knob. If several sends name the same bus, the last one counts.
        double sendDb = -100.0;
        for (const auto& send : track.sends)
            if (send.bus == busId)
                sendDb = send.gainDb;
        const bool hasSend = sendDb > -99.0;
        const juce::Rectangle<float> column ((float)row.getX() + columnW * (float)b, (float)row.getY(), columnW,
                                             (float)row.getHeight());
        // A knob as tall as its row (the whole column is its grab area), its
        // level in dB beside it where the column has room.
        const float size = juce::jlimit (10.0f, 20.0f, juce::jmin (column.getHeight(), column.getWidth() - 2.0f));
        const auto valueFont = VexaFonts::sans (8.5f);
        const auto value = hasSend ? juce::String (juce::roundToInt (sendDb)) : juce::String();
        const float valueWidth = value.isEmpty() ? 0.0f : textWidth (valueFont, value) + 3.0f;
        // With two buses on a 76 px strip a column is 32 px and the knob 18 px, so only a number
        // of up to 10 px fits, its 3 px of padding included; with one bus the column has 64 px.
        const bool valueFits = valueWidth > 0.0f && column.getWidth() >= size + valueWidth + 4.0f;
        const float knobX =
            valueFits ? column.getCentreX() - (size + valueWidth) * 0.5f + size * 0.5f : column.getCentreX();
        const auto box = juce::Rectangle<float> (size, size).withCentre ({ knobX, column.getCentreY() });
        const float radius = size * 0.5f - 1.5f;
        // Angles run clockwise from the top: 225 to 495 degrees is a 270 degree sweep from lower
        // left to lower right, open at the bottom.
        const float start = juce::degreesToRadians (225.0f);
        juce::Path trough;
        trough.addCentredArc (box.getCentreX(), box.getCentreY(), radius, radius, 0.0f, start,
                              juce::degreesToRadians (495.0f), true);
        g.setColour (Palette::ink);
        g.strokePath (trough, juce::PathStrokeType (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        if (hasSend)
        {
            // The same -60..0 dB range sendLevelAt() yields: -15 dB gives 0.75, an arc of 202.5
            // degrees. At -60 dB the arc is empty and is skipped.
            const float amount = (float)juce::jlimit (0.0, 1.0, (sendDb + 60.0) / 60.0);
            if (amount > 0.0f)
            {
                juce::Path arc;
                arc.addCentredArc (box.getCentreX(), box.getCentreY(), radius, radius, 0.0f, start,
                                   start + juce::degreesToRadians (270.0f * amount), true);
                g.setColour (Palette::orange.withAlpha (0.9f));
                g.strokePath (arc,
                              juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
        g.setColour (Palette::orange.withAlpha (hasSend ? 0.85f : 0.28f));
        g.setFont (kerned (7.0f));
        g.drawText (busId.substring (0, 1).toUpperCase(), box, juce::Justification::centred);
        if (valueFits)
        {
            g.setColour (Palette::orange.withAlpha (0.85f));
            g.setFont (valueFont);
            g.drawText (value,
                        juce::Rectangle<float> (box.getRight() + 2.0f, column.getY(), valueWidth, column.getHeight()),
                        juce::Justification::centredLeft, false);
        }

        // The level to one decimal appears only over the knob being dragged. An owner from
        // busCodeBase on is not a track, and the size test precedes the indexing; comparing
        // addresses tells whether this row belongs to the dragged track.
        if (sendBus == b && dragOwner >= 0 && dragOwner < busCodeBase && song->tracks.size() > (size_t)dragOwner &&
            &song->tracks[(size_t)dragOwner] == &track && hasSend)
        {
            g.setColour (Palette::orange);
            g.setFont (VexaFonts::mono (8.5f));
            g.drawText (juce::String (sendDb, 1), column.withY ((float)row.getY() - 13.0f).withHeight (11.0f),
                        juce::Justification::centred);
        }
    }
}

void MixerPanel::paintInserts (juce::Graphics& g, juce::Rectangle<int> row, const std::vector<SongFx>* fx)
{
    // Insets, chip count, 2 px gaps and the 12 px for the "+N" mark repeat what insertSlotAt()
    // computes for clicks. Change both together, or clicks land on the wrong chip.
    const auto area = row.toFloat().reduced (3.0f, 2.0f);
    if (area.getHeight() <= 2.0f || area.getWidth() <= 4.0f)
        return;
    if (fx == nullptr || fx->empty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.035f));
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (Palette::textFaint.withAlpha (0.4f));
        g.setFont (kerned (5.8f));
        g.drawText ("INSERTS", area, juce::Justification::centred);
        return;
    }
    const int shown = juce::jmin (3, (int)fx->size());
    const bool more = fx->size() > 3;
    const float usable = area.getWidth() - (more ? 12.0f : 0.0f);
    const float chipW = (usable - 2.0f * (float)(shown - 1)) / (float)shown;
    for (int k = 0; k < shown; ++k)
    {
        const auto& slot = (*fx)[(size_t)k];
        const juce::Rectangle<float> chip (area.getX() + (float)k * (chipW + 2.0f), area.getY(), chipW,
                                           area.getHeight());
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff262c3e), 0.0f, chip.getY(),
                                                 juce::Colour (0xff1a1f2c), 0.0f, chip.getBottom(), false));
        g.fillRoundedRectangle (chip, 3.0f);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawRoundedRectangle (chip, 3.0f, 0.8f);
        const auto lamp = juce::Rectangle<float> (2.5f, 2.5f).withCentre ({ chip.getX() + 3.0f, chip.getCentreY() });
        if (slot.bypass)
        {
            g.setColour (Palette::textFaint.withAlpha (0.35f));
        }
        else
        {
            g.setColour (Palette::green.withAlpha (0.35f));
            g.fillEllipse (lamp.withSizeKeepingCentre (5.0f, 5.0f));
            g.setColour (Palette::green);
        }
        g.fillEllipse (lamp);
        g.setColour (slot.bypass ? Palette::textFaint : Palette::text.withAlpha (0.85f));
        g.setFont (VexaFonts::mono (6.8f));
        g.drawText (insertLetters (slot), chip.withTrimmedLeft (5.0f), juce::Justification::centred, false);
    }
    if (more)
    {
        g.setColour (Palette::textDim);
        g.setFont (VexaFonts::mono (7.0f));
        g.drawText ("+" + juce::String ((int)fx->size() - 3), area.withTrimmedLeft (usable),
                    juce::Justification::centred);
    }
}

void MixerPanel::paintVu (juce::Graphics& g, juce::Rectangle<int> row)
{
    const auto plate = row.toFloat().reduced (2.0f, 1.0f);
    if (plate.getWidth() < 8.0f || plate.getHeight() < 8.0f)
        return;
    // The clip to the plate hides the needle's lower end, whose pivot lies below it; the saved
    // state lifts the clip on return.
    juce::Graphics::ScopedSaveState clip (g);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222941), 0.0f, plate.getY(), juce::Colour (0xff10141f),
                                             0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle (plate, 4.0f);
    g.reduceClipRegion (plate.toNearestInt());

    const juce::Point<float> pivot (plate.getCentreX(), plate.getBottom() + 8.0f);
    // The needle is R - 4 long. The first limit keeps its tip 2 px inside the plate's sides at 45
    // degrees, where the sine is 0.707; the second keeps radius R 6 px below the plate's top edge.
    // A 60 x 42 px plate gives 43.6 and 44, so the width decides.
    const float R = juce::jmin ((plate.getWidth() * 0.5f - 2.0f) / 0.707f + 4.0f, plate.getHeight() + 2.0f);
    const auto angleOf = [] (float db)
    {
        // The dial spans -24 to +4 dB over -45 to +45 degrees. 0 dB gives 24/28, or 0.857, hence
        // 32.1 degrees; readings beyond the ends rest at the stops.
        const float n = juce::jlimit (0.0f, 1.0f, (db + 24.0f) / 28.0f);
        return juce::degreesToRadians (90.0f * n - 45.0f);
    };
    const auto at = [&] (float angle, float radius)
    { return pivot + juce::Point<float> (std::sin (angle) * radius, -std::cos (angle) * radius); };

    juce::Path hot;
    // In radians: 0.561 is the 32.1 degrees of 0 dB, 0.785 the 45 degrees at the right end. A
    // change of the scale in angleOf() must be carried over here.
    hot.addCentredArc (pivot.x, pivot.y, R - 2.0f, R - 2.0f, 0.0f, 0.561f, 0.785f, true);
    g.setColour (Palette::pink.withAlpha (0.55f));
    g.strokePath (hot, juce::PathStrokeType (2.0f));
    for (float db : { -20.0f, -10.0f, -6.0f, -3.0f, 0.0f, 3.0f })
    {
        const float a = angleOf (db);
        g.setColour ((db >= 0.0f ? Palette::pink : Palette::textFaint).withAlpha (0.8f));
        g.drawLine ({ at (a, R - 7.0f), at (a, R - 2.5f) }, db == 0.0f ? 1.4f : 0.9f);
    }
    const float needle = angleOf (vuNeedleDb);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawLine ({ pivot.translated (1.0f, 1.0f), at (needle, R - 4.0f).translated (1.0f, 1.0f) }, 1.6f);
    g.setColour (juce::Colour (0xffe8e2cf));
    g.drawLine ({ pivot, at (needle, R - 4.0f) }, 1.4f);
    g.setColour (vuNeedleDb >= 0.0f ? Palette::pink : Palette::accent);
    g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (at (needle, R - 5.5f)));
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRoundedRectangle (plate.withHeight (plate.getHeight() * 0.42f), 4.0f);
    g.setColour (Palette::textFaint.withAlpha (0.8f));
    g.setFont (kerned (6.0f));
    g.drawText ("VU", plate.reduced (4.0f), juce::Justification::bottomLeft);
    g.setColour (Palette::accent.withAlpha (0.3f));
    g.drawRoundedRectangle (plate, 4.0f, 1.0f);
}

// 15 px on the right hold the 12 px meter and a 3 px space, so the 44 px row of a 76 px strip
// leaves a 23 px track. Top and bottom stay those of the row: faderValueAt() measures the row and
// faderY() the track, and they agree only for that reason.
juce::Rectangle<float> faderTrackOf (juce::Rectangle<int> faderRow)
{
    auto area = faderRow.toFloat();
    area.removeFromRight (15.0f);
    area.removeFromLeft (juce::jmin (faderScaleRoom, area.getWidth()));
    return area;
}

std::vector<FaderScaleMark> faderScaleMarks (juce::Rectangle<int> faderRow, bool isMaster)
{
    // The numbers left of the track, in a face and size that read, in the
    // room between the strip's inner edge and the track.
    std::vector<FaderScaleMark> marks;
    const auto track = faderTrackOf (faderRow);
    // The fader row starts 16 px into the strip, so this lies 4 px inside the strip's edge. The
    // box ends 2 px before the track, 16 px wide in all.
    const float left = (float)faderRow.getX() - 12.0f;
    for (int db : { 0, -6, -12, -18 })
    {
        const float y = faderY (db, isMaster, track);
        marks.push_back (
            { db, juce::String (db), VexaFonts::sans (8.5f),
              juce::Rectangle<float> (left, y - 5.0f, juce::jmax (0.0f, track.getX() - 2.0f - left), 10.0f) });
    }
    return marks;
}

void MixerPanel::paintFaderTrack (juce::Graphics& g, juce::Rectangle<int> row, bool isMaster)
{
    // The meter column takes 15 px, so a row under 16 px has no track. paintFader() makes the same
    // test, so track and cap vanish together.
    if (row.getHeight() < 4 || row.getWidth() < 16)
        return;
    const auto track = faderTrackOf (row);

    g.setColour (Palette::ink);
    g.fillRoundedRectangle (track, 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.4f), 0.0f, track.getY(),
                                             juce::Colours::transparentBlack, 0.0f, track.getY() + 8.0f, false));
    g.fillRoundedRectangle (track.withHeight (juce::jmin (8.0f, track.getHeight())), 4.0f);

    for (const auto& mark : faderScaleMarks (row, isMaster))
    {
        // Through the same faderY() as the cap, so the cap's centre sits on the line when the gain
        // equals the mark.
        const float y = faderY (mark.db, isMaster, track);
        g.setColour (mark.db == 0 ? Palette::textFaint : Palette::raised);
        g.drawHorizontalLine ((int)y, track.getX(), track.getRight());
        g.setColour (Palette::textDim.withAlpha (mark.db == 0 ? 1.0f : 0.85f));
        g.setFont (mark.font);
        g.drawText (mark.text, mark.box, juce::Justification::centredRight, false);
    }
    g.setColour (Palette::raised.withAlpha (0.5f));
    for (int db : { -3, -9, -15, -21 })
        g.drawHorizontalLine ((int)faderY (db, isMaster, track), track.getX(), track.getX() + 3.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (track.getCentreX() - 1.0f, track.getY() + 3.0f, 2.0f, juce::jmax (0.0f, track.getHeight() - 6.0f));
}

void MixerPanel::paintFader (juce::Graphics& g, juce::Rectangle<int> row, const StripLook& s)
{
    if (row.getHeight() < 4 || row.getWidth() < 16)
        return;
    const auto meter = row.toFloat().removeFromRight (12.0f);
    const auto track = faderTrackOf (row);

    const float capY = faderY (s.gainDb, s.isMaster, track);
    // The tint fills the track from below the cap to the bottom; with the cap within 6 px of the
    // bottom nothing is left to fill.
    const float fillTop = capY + 4.0f, fillBottom = track.getBottom() - 2.0f;
    if (fillBottom > fillTop)
    {
        g.setColour (s.colour.withAlpha (0.16f));
        g.fillRoundedRectangle (track.getX() + 2.0f, fillTop, track.getWidth() - 4.0f, fillBottom - fillTop, 3.0f);
    }
    // 15 px high and centred on the gain, so at either end of the range the cap reaches 7.5 px
    // past the track.
    const juce::Rectangle<float> cap (track.getX() - 1.0f, capY - 7.5f, track.getWidth() + 2.0f, 15.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (cap.translated (0.0f, 1.5f), 4.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4054), 0.0f, cap.getY(), juce::Colour (0xff181c28),
                                             0.0f, cap.getBottom(), false));
    g.fillRoundedRectangle (cap, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.fillRect (cap.getX() + 2.0f, cap.getY() + 1.0f, cap.getWidth() - 4.0f, 1.0f);
    g.setColour (s.colour.withAlpha (0.95f));
    g.fillRect (cap.getX() + 2.5f, cap.getCentreY() - 1.25f, cap.getWidth() - 5.0f, 2.5f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (cap, 4.0f, 1.0f);

    // Meter column: the clip lamp, then the bar and its held peak.
    const auto lamp = meter.withHeight (7.0f);
    // The lamp follows the held peak, not the present level, so a short clip stays visible until
    // the hold has fallen to -0.05 dB.
    const bool clipLit = s.holdDb > -0.05f;
    g.setColour (clipLit ? Palette::pink : juce::Colour (0xff2c1218));
    g.fillRoundedRectangle (lamp, 2.0f);
    if (clipLit)
    {
        g.setColour (Palette::pink.withAlpha (0.4f));
        g.drawRoundedRectangle (lamp.expanded (1.5f), 3.0f, 1.2f);
    }
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.drawRoundedRectangle (lamp, 2.0f, 0.8f);
    const auto bar = meter.withTrimmedTop (9.0f);
    drawMeterBar (g, bar, meterLevelForDb (s.levelDb), Palette::green, meterColour (s.levelDb), true);
    // A hold at -47 dB or lower is not drawn, which leaves a silent strip without a stray line.
    // Bar and line go through meterLevelForDb(), so they share one scale.
    if (s.holdDb > -47.0f)
    {
        const float y = bar.getBottom() - meterLevelForDb (s.holdDb) * bar.getHeight();
        g.setColour (s.holdDb > -3.0f ? Palette::pink : Palette::text.withAlpha (0.9f));
        g.fillRect (bar.getX() - 1.0f, y - 1.0f, bar.getWidth() + 2.0f, 2.0f);
    }
}

} // namespace vexadaw
