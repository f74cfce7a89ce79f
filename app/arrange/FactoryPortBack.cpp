/*
 * Paints the back view in one pass from the song and a precomputed layout, and leaves behind
 * geometry that other methods read. The background, right column and track plates go down first;
 * while the track loop runs, the trunk and the sends of each track are only collected as Cable
 * records. Those are stroked after the last plate and their jacks after the last cable, so no
 * plate covers a cable and no cable hides a jack. Along the way outputSocket, masterTap, rowRects
 * and rowTracks are filled.
 */
#include "FactoryPort.h"

#include "look/Painters.h"
#include "look/Palette.h"
#include "look/TrackColour.h"

#include <cmath>

// The engine room's back: the song's routing as a patch bay, one plate per
// track, the return plates and the master bus, a trunk from every track to
// the master and a cable for every send into a shown return.

namespace vexadaw
{
namespace
{
// One cable waiting to be drawn. It holds everything the later passes need, so they no longer have
// to look at the song.
struct Cable
{
    // The directions are those in which the cable leaves each plug: trunks leave rightwards and
    // arrive from above the master, sends arrive from the left of a return.
    juce::Point<float> start, startDir, end, endDir;
    juce::Colour colour;
    // Strength is an opacity from 0 to 1 that scales every stroke of the cable; sagFactor
    // multiplies the natural droop, so cables with similar ends hang at different depths.
    float strength, thickness, sagFactor;
};
} // namespace

// Names at most three effects and counts the rest, so five effects end in " +2". An empty chain
// gives an empty string, which paintBack tests before drawing.
juce::String FactoryPort::effectChainText (const SongTrack& t)
{
    juce::StringArray ids;
    for (size_t k = 0; k < std::min<size_t> (t.fx.size(), 3); ++k)
    {
        auto id = t.fx[k].id;
        // The prefix goes before the cut to nine characters, so "fx_compressor" becomes
        // "COMPRESSO" and not a string that wastes three places on the prefix.
        if (id.startsWith ("fx_"))
            id = id.substring (3);
        ids.add (id.toUpperCase().substring (0, 9));
    }
    auto text = ids.joinIntoString (" > ");
    if (t.fx.size() > 3)
        text << " +" << (int)(t.fx.size() - 3);
    return text;
}

// Needs a loaded song, since the pointer is dereferenced right away. The order of the steps is the
// stacking order of the picture.
void FactoryPort::paintBack (juce::Graphics& g, const Layout& l)
{
    const auto& s = *song;
    const auto& a = l.stripA;
    auto whole = l.hasPanelB ? a.getUnion (l.panelB) : a;
    // Grows the area by 6 px on the left and right, 2 px above and 4 px below, as the height also
    // has to make up for the raised top.
    whole = { whole.getX() - 6.0f, whole.getY() - 2.0f, whole.getWidth() + 12.0f, whole.getHeight() + 6.0f };
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff141821), whole.getY(),
                                                       juce::Colour (0xff07090e), whole.getBottom()));
    g.fillRect (whole);
    g.setColour (juce::Colours::white.withAlpha (0.028f));
    for (float y = whole.getY(); y < whole.getBottom(); y += 5.0f)
        g.fillRect (whole.getX(), y, whole.getWidth(), 1.0f);

    // The right column: returns from its top, the master plate at its bottom.
    const auto column =
        l.hasPanelB ? juce::Rectangle<float> (l.panelB.getX() + 2.0f, l.panelB.getY() + 6.0f,
                                              l.panelB.getWidth() - 4.0f, l.panelB.getHeight() - 12.0f)
                    : juce::Rectangle<float> (a.getRight() - 66.0f, a.getY() + 4.0f, 60.0f, a.getHeight() - 8.0f);
    // The master plate takes 36 % of the column up to 24 px: a 50 px column gives 18 px, and from
    // about 67 px on the cap holds.
    const float masterH = std::min (0.36f * column.getHeight(), 24.0f);
    const juce::Rectangle<float> master (column.getX(), column.getBottom() - masterH, column.getWidth(), masterH);

    // Sits midway between the top edges of the outer and inner frames, above the master plate; the
    // line drawn next joins the two.
    outputSocket = { column.getCentreX(), (l.outer.getY() + l.inner.getY()) / 2.0f };
    g.setColour (Palette::accent.withAlpha (0.3f));
    g.drawLine (column.getCentreX(), l.inner.getY(), column.getCentreX(), master.getY(), 1.4f);
    g.setColour (juce::Colour (0xff262c38));
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (outputSocket));
    g.setColour (Palette::accent.withAlpha (0.55f));
    g.drawEllipse (juce::Rectangle<float> (6.4f, 6.4f).withCentre (outputSocket), 1.1f);

    const int returns = std::min ((int)s.buses.size(), 4);
    // The space above the master is shared among the returns, up to 15 px each. Counting at least
    // one return keeps the division valid for a song without buses.
    const float returnH = std::min (15.0f, (column.getHeight() - masterH - 6.0f) / (float)std::max (returns, 1));
    // Index k here is the same as in s.buses, which lets the send loop go from a matching bus
    // straight to its jack.
    std::vector<juce::Point<float>> jacks;
    for (int k = 0; k < returns; ++k)
    {
        const juce::Rectangle<float> plate (column.getX(), column.getY() + (returnH + 3.0f) * (float)k,
                                            column.getWidth(), returnH);
        g.setColour (juce::Colour (0xff1a2029));
        g.fillRoundedRectangle (plate, 2.0f);
        g.setColour (Palette::orange.withAlpha (0.45f));
        g.drawRoundedRectangle (plate.reduced (0.5f), 2.0f, 0.8f);
        g.setColour (Palette::text.withAlpha (0.62f));
        g.setFont (trackedFont (6.0f));
        g.drawText ("RET " + s.buses[(size_t)k].id.toUpperCase().substring (0, 7), plate.withTrimmedLeft (9.0f),
                    juce::Justification::centredLeft, true);
        jacks.push_back ({ plate.getX() + 4.5f, plate.getCentreY() });
    }

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff252c3a), master.getY(),
                                                       juce::Colour (0xff12151d), master.getBottom()));
    g.fillRoundedRectangle (master, 2.5f);
    g.setColour (Palette::accent.withAlpha (0.6f));
    g.drawRoundedRectangle (master.reduced (0.5f), 2.5f, 1.0f);
    g.setColour (Palette::text.withAlpha (0.8f));
    g.setFont (juce::Font (6.6f, juce::Font::bold));
    g.drawText ("MASTER BUS", master, juce::Justification::centred, true);
    masterTap = { column.getCentreX(), master.getY() - 2.5f };

    // Track plates.
    const int n = std::min ((int)s.tracks.size(), 12);
    const float top = a.getY() + 7.0f;
    const float avail = std::max (0.0f, a.getHeight() - 7.0f);
    // Rows shrink below 15 px once the tracks no longer fit. With 100 px available, 4 tracks keep
    // 15 px rows and start 20 px down to be centred, while 10 tracks get 10 px rows and start at
    // the top.
    const float rowH = std::min (15.0f, avail / (float)n);
    const float y0 = rowH >= 15.0f ? top + (avail - rowH * (float)n) / 2.0f : top;
    const float plateW = std::min (0.55f * a.getWidth(), 470.0f);
    std::vector<Cable> cables;
    // Counts the cables already led into each return, across all tracks, to fan out their ends and
    // vary their sag.
    std::vector<int> sendsInto ((size_t)returns, 0);
    for (int i = 0; i < n; ++i)
    {
        const auto& t = s.tracks[(size_t)i];
        const juce::Rectangle<float> row (a.getX(), y0 + rowH * (float)i, a.getWidth(), rowH);
        // Both lists grow together, so a row index found in rowRects is valid in rowTracks. This
        // method only appends to them.
        rowRects.push_back (row);
        rowTracks.push_back (i);
        const juce::Rectangle<float> plate (a.getX(), row.getY() + 0.8f, plateW, std::max (rowH - 1.6f, 2.0f));
        const auto colour = trackColour (t, i);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff20242e), plate.getY(),
                                                           juce::Colour (0xff10131a), plate.getBottom()));
        g.fillRect (plate);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawRect (plate, 0.6f);
        g.setColour (colour.withAlpha (t.muted ? 0.3f : 0.7f));
        g.fillRect (plate.getX(), plate.getY(), 2.6f, plate.getHeight());
        // Plates of 7 px or less stay blank because the text would not fit; their colour strip and
        // cables are still drawn.
        if (plate.getHeight() > 7.0f)
        {
            g.setColour (Palette::text.withAlpha (t.muted ? 0.4f : 0.78f));
            g.setFont (juce::Font (6.4f, juce::Font::bold));
            g.drawText (t.name.toUpperCase().substring (0, 14),
                        juce::Rectangle<float> (plate.getX() + 8.0f, plate.getY(), 120.0f, plate.getHeight()),
                        juce::Justification::centredLeft, true);
            const auto mono = juce::Font (juce::Font::getDefaultMonospacedFontName(), 5.8f, juce::Font::plain);
            const auto chain = effectChainText (t);
            if (chain.isNotEmpty())
            {
                g.setColour (Palette::textDim.withAlpha (0.7f));
                g.setFont (mono);
                // The chain starts 130 px in and is 190 px narrower than the plate, which leaves
                // 60 px at the right for the gain figure.
                g.drawText (chain,
                            juce::Rectangle<float> (plate.getX() + 130.0f, plate.getY(),
                                                    std::max (0.0f, plate.getWidth() - 190.0f), plate.getHeight()),
                            juce::Justification::centredLeft, true);
            }
            g.setColour (Palette::textFaint.withAlpha (0.85f));
            g.setFont (mono);
            g.drawText (
                juce::String (t.gainDb, 1),
                juce::Rectangle<float> (plate.getX() + 6.0f, plate.getY(), plate.getWidth() - 12.0f, plate.getHeight()),
                juce::Justification::centredRight, false);
        }

        const juce::Point<float> start (plate.getRight() - 3.5f, plate.getCentreY());
        // The trunks land at even steps across the master, 9 px in from its sides. A 58 px master
        // with 4 tracks has 10 px steps, so the ends lie 14, 24, 34 and 44 px from its left edge.
        cables.push_back ({ start,
                            { 1.0f, 0.0f },
                            { master.getX() + 9.0f + ((float)i + 0.5f) * (master.getWidth() - 18.0f) / (float)n,
                              master.getY() + 2.0f },
                            { 0.0f, -1.0f },
                            colour,
                            t.muted ? 0.26f : 0.5f,
                            1.9f,
                            1.0f + 0.05f * (float)i });
        // A send whose bus is not among the shown returns gets no cable. The break stops at the
        // first bus with that id, so one send never draws twice.
        for (const auto& send : t.sends)
            for (int k = 0; k < returns; ++k)
                if (send.bus == s.buses[(size_t)k].id)
                {
                    // Takes the count before raising it: the first three cables into a return end
                    // 3 px above, on and 3 px below its jack, then the pattern repeats.
                    const int drawn = sendsInto[(size_t)k]++;
                    // Maps -30 to 0 dB onto 0.3 to 0.85, so -15 dB gives 0.575. Quieter and louder
                    // sends are clamped to these ends.
                    const float strength = (float)((juce::jlimit (-30.0, 0.0, send.gainDb) + 30.0) * 0.55 / 30.0 + 0.3);
                    cables.push_back ({ start,
                                        { 1.0f, 0.0f },
                                        jacks[(size_t)k].translated (0.0f, (float)(drawn % 3 - 1) * 3.0f),
                                        { -1.0f, 0.0f },
                                        colour.brighter (0.15f),
                                        strength,
                                        2.3f,
                                        1.1f + 0.16f * (float)drawn });
                    break;
                }
    }

    const float limit = l.inner.getBottom() - 9.0f;
    for (const auto& c : cables)
    {
        const auto d = c.end - c.start;
        // The droop grows with the distance, is capped at 46 px and then scaled. A span of 200 by
        // 40 px gives 24 + 8 + 1 = 33 px at factor 1. If the lower end is only 20 px above the
        // limit, 20 px is used, and 3 px is the least.
        const float sag = std::max (
            3.0f, std::min (limit - std::max (c.start.y, c.end.y),
                            std::min (46.0f, 0.12f * std::abs (d.x) + 8.0f + 0.025f * std::abs (d.y)) * c.sagFactor));
        const auto path = makeCablePath (c.start, c.startDir, c.end, c.endDir, sag, 0.0f, 8.0f);
        const auto stroke = [&] (float width, juce::Colour colour, float dx, float dy)
        {
            g.setColour (colour);
            g.strokePath (path,
                          juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                          juce::AffineTransform::translation (dx, dy));
        };
        // Strokes run from back to front: offset shadow, dark rim, body, then a thin highlight
        // shifted up. Another order would bury the highlight or the body.
        stroke (c.thickness + 0.3f, juce::Colours::black.withAlpha (0.56f * c.strength), 1.4f, 2.4f);
        stroke (c.thickness + 1.0f, juce::Colours::black.withAlpha (0.45f * c.strength), 0.0f, 0.0f);
        const auto body = c.colour.darker (0.3f);
        stroke (c.thickness, body.withSaturation (body.getSaturation() * 0.85f).withAlpha (c.strength), 0.0f, 0.0f);
        stroke (0.8f, c.colour.brighter (0.55f).withAlpha (0.4f * c.strength), -0.2f, -0.75f);
    }
    for (const auto& c : cables)
    {
        // The 0.4 threshold catches the trunk of a muted track (0.26) and also sends below about
        // -24.5 dB.
        paintCableJack (g, c.start, { 1.0f, 0.0f }, c.colour, c.strength < 0.4f, false);
        paintCableJack (g, c.end, c.endDir, c.colour, c.strength < 0.4f, false);
    }
}

} // namespace vexadaw
