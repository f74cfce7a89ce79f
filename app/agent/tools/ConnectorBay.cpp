/*
 * Paints the connectors card in two columns and turns mouse and keyboard input into onAction and
 * onClose calls. Painting drives the rest: paint() lays out the card and paintTile() each column,
 * and together they record the clickable areas in hits. The mouse handlers look positions up there
 * through idAt(), so they answer for the layout last painted. The hovered id flows back the other
 * way, from mouseMove() into the highlights of the next paint.
 */
#include "ConnectorBay.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace vexadaw
{

ConnectorBay::ConnectorBay()
{
    // Escape arrives through keyPressed(), which needs the component to be able to take keyboard
    // focus.
    setWantsKeyboardFocus (true);
    // The first flag makes the whole component take clicks, the dimmed surround included, where a
    // click closes the overlay.
    setInterceptsMouseClicks (true, true);
}

const std::vector<ConnectorBay::Tile>& ConnectorBay::tiles()
{
    // The ids are more than labels: paintTile() sorts a tile into its column by the "in_" prefix,
    // setUnavailable() uses ids as keys, and onAction receives them. The list is built on the
    // first call and shared from then on.
    static const std::vector<Tile> list{
        { "in_audio", "WAV", "Song audio -> stems session", "any mp3/wav/flac: stems + editable MIDI sketches" },
        { "in_als", "ALS", "Ableton Live set", "tracks, clips, devices land as a session" },
        { "in_flp", "FLP", "FL Studio project", "patterns + playlist through the PyFLP bridge" },
        { "in_dawproject", "DWP", "DAWproject", "Bitwig / Cubase / Nuendo / Studio One, round-trip exact" },
        { "in_rpp", "RPP", "REAPER project", "round-trip exact at MIDI resolution" },
        { "in_midi", "MID", "Standard MIDI file", "any DAW's notes -> lanes, byte-idempotent bridge" },
        { "in_rekordbox", "RBX", "Rekordbox collection", "bpm / Camelot / first-beat truth + a ready DJ set plan" },
        { "out_master", "WAV", "Master WAV", "the loudness-normalised master, its figures beside it" },
        { "out_als", "ALS", "Ableton Live set", "open this song in Live, lanes intact" },
        { "out_dawproject", "DWP", "DAWproject", "Bitwig / Cubase / Nuendo / Studio One" },
        { "out_rpp", "RPP", "REAPER project", "round-trip exact - come back any time" },
        { "out_midi", "MID", "Standard MIDI file", "the notes, for anything with a piano roll" },
    };
    return list;
}

void ConnectorBay::setSongName (const juce::String& name)
{
    songName = name;
    repaint();
}

// Replaces the whole map, so a tile left out of the new one is available again. Its click area
// follows with the next paint.
void ConnectorBay::setUnavailable (std::map<juce::String, juce::String> reasons)
{
    unavailable = std::move (reasons);
    repaint();
}

void ConnectorBay::paint (juce::Graphics& g)
{
    // Areas from the previous paint must go first, since idAt() returns the first match and an old
    // layout would win over the new one.
    hits.clear();
    const float w = (float)getWidth(), h = (float)getHeight();
    g.fillAll (Palette::ink.withAlpha (0.62f));

    // The card keeps 30 pixels free on each side until it reaches its full size. A window of 1000
    // by 700 gives a card of 760 by 472 at (120, 114); one 600 wide gives a card 540 wide.
    const float cw = juce::jmin (w - 60.0f, 760.0f), ch = juce::jmin (h - 60.0f, 472.0f);
    card = { (w - cw) * 0.5f, (h - ch) * 0.5f, cw, ch };

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (card.expanded (2.0f).translated (0.0f, 6.0f), 16.0f);
    g.setColour (Palette::panelHi.withAlpha (0.985f));
    g.fillRoundedRectangle (card, 14.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.075f), 0.0f, card.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, card.getY() + 90.0f, false));
    g.fillRoundedRectangle (card, 14.0f);
    g.setColour (Palette::accent.withAlpha (0.3f));
    g.drawRoundedRectangle (card.reduced (0.5f), 14.0f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRoundedRectangle (card.reduced (2.5f), 12.0f, 1.0f);

    auto content = juce::Rectangle<float> (card.getX() + 22.0f, card.getY() + 16.0f, card.getWidth() - 44.0f,
                                           card.getHeight() - 32.0f);
    const float headerH = juce::jmin (card.getHeight() - 32.0f, 34.0f);
    auto header = content.removeFromTop (headerH);

    g.setColour (Palette::text);
    g.setFont (VexaFonts::sans (13.0f, true).withExtraKerningFactor (0.09f));
    g.drawText ("CONNECTORS", header, juce::Justification::topLeft, false);
    g.setColour (Palette::textFaint);
    g.setFont (VexaFonts::sans (10.0f));
    g.drawText ("bridges between this song and every other world", header.withTrimmedTop (17.0f),
                juce::Justification::topLeft, false);

    const auto close = juce::Rectangle<float> (header.getRight() - 24.0f, header.getY() - 2.0f, 24.0f, 24.0f);
    const bool closeHot = hovered == "close";
    g.setColour (Palette::ink.withAlpha (closeHot ? 1.0f : 0.75f));
    g.fillRoundedRectangle (close, 7.0f);
    g.setColour (closeHot ? Palette::text : Palette::textDim.withAlpha (0.9f));
    const auto c = close.getCentre();
    g.drawLine (c.x - 4.0f, c.y - 4.0f, c.x + 4.0f, c.y + 4.0f, 1.4f);
    g.drawLine (c.x - 4.0f, c.y + 4.0f, c.x + 4.0f, c.y - 4.0f, 1.4f);
    hits.push_back ({ close, "close" });

    // Each strip is clamped to the height that is left, so a very small card yields empty
    // rectangles instead of negative ones. At full size the content is 440 high, and the header,
    // footer and gap leave 382 for the columns.
    auto footer = content.removeFromBottom (juce::jmin (content.getHeight(), 18.0f));
    content.removeFromBottom (juce::jmin (content.getHeight(), 6.0f));
    g.setColour (Palette::textFaint.withAlpha (0.75f));
    g.setFont (VexaFonts::sans (9.5f));
    g.drawText ("or just drop any .als / .flp / .rpp / .dawproject / .mid / audio file straight onto the canvas",
                footer, juce::Justification::centred, true);

    // Half the gap comes off each column: a content width of 716 gives 349 for the importers, 18
    // for the gap and 349 for the exporters.
    const float importW = juce::jmin (content.getWidth(), content.getWidth() / 2.0f - 9.0f);
    auto importArea = content.removeFromLeft (importW);
    content.removeFromLeft (juce::jmin (content.getWidth(), 18.0f));
    paintTile (g, importArea, true);
    paintTile (g, content, false);
}

// Draws one column with its heading and appends its clickable rows to hits, so it must run after
// paint() has cleared the list.
void ConnectorBay::paintTile (juce::Graphics& g, juce::Rectangle<float> area, bool import)
{
    const auto colour = import ? Palette::accent : Palette::green;
    auto header = area.removeFromTop (juce::jmin (area.getHeight(), 20.0f));
    g.setColour (colour.withAlpha (0.9f));
    g.setFont (VexaFonts::sans (9.0f, true).withExtraKerningFactor (0.09f));
    g.drawText (import ? "IMPORT A WORLD" : "EXPORT THIS SONG", header, juce::Justification::centredLeft, false);
    if (! import && songName.isNotEmpty())
    {
        g.setColour (Palette::textFaint);
        g.setFont (VexaFonts::mono (9.0f));
        g.drawText (songName, header, juce::Justification::centredRight, true);
    }
    g.setColour (Palette::edge.withAlpha (0.7f));
    g.drawHorizontalLine ((int)header.getBottom(), header.getX(), header.getRight());

    std::vector<const Tile*> rows;
    for (const auto& t : tiles())
        if (juce::String (t.id).startsWith ("in_") == import)
            rows.push_back (&t);

    area.removeFromTop (juce::jmin (area.getHeight(), 7.0f));
    const int count = (int)rows.size();
    // Rows share the height left after the gaps, up to 48 each. With 355 left, seven importers get
    // (355 - 42) / 7, about 44.7, while five exporters would get 65.4 and are capped at 48. On a
    // tiny card the result can be negative, which the loop clamps to zero.
    const float rowH = juce::jmin ((area.getHeight() - 7.0f * (float)(count - 1)) / (float)count, 48.0f);

    for (const auto* tile : rows)
    {
        auto row = area.removeFromTop (juce::jmax (0.0f, rowH));
        area.removeFromTop (juce::jmin (area.getHeight(), 7.0f));
        const auto reason = unavailable.find (tile->id);
        const bool off = reason != unavailable.end();
        // The hovered id can outlast a tile's availability when the mouse rests on it while
        // setUnavailable() is called, so both are checked.
        const bool hot = hovered == tile->id && ! off;
        // A conversion this build cannot do: greyed, its reason instead of
        // its promise, and no click.
        juce::Graphics::ScopedSaveState greyed (g);
        // The layer fades the finished tile as one picture; fading each colour separately would
        // let the overlapping fills show through one another.
        if (off)
            g.beginTransparencyLayer (0.45f);

        if (hot)
        {
            // Three outlines, each 0.4 pixels further out and fainter than the last, add up to a
            // soft glow.
            const float alphas[] = { 0.165f, 0.11f, 0.055f };
            for (int i = 0; i < 3; ++i)
            {
                g.setColour (colour.withAlpha (alphas[i]));
                g.drawRoundedRectangle (row.expanded (0.4f * (float)(i + 1)), 7.5f, 1.4f);
            }
        }
        g.setColour (Palette::surface.withAlpha (hot ? 1.0f : 0.96f));
        g.fillRoundedRectangle (row, 9.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (hot ? 0.09f : 0.05f), 0.0f, row.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), 0.0f, row.getCentreY(), false));
        g.fillRoundedRectangle (row, 9.0f);
        g.setColour (colour.withAlpha (hot ? 0.75f : 0.28f));
        g.drawRoundedRectangle (row.reduced (0.5f), 9.0f, 1.0f);

        const auto inner = row.reduced (0.0f, 6.0f);
        const float badgeSpan = juce::jmin (row.getWidth() - 20.0f, 40.0f);
        const auto badge = juce::Rectangle<float> (row.getX() + 10.0f + (badgeSpan - 38.0f) / 2.0f,
                                                   inner.getCentreY() - 10.0f, 38.0f, 20.0f);
        g.setColour (Palette::ink);
        g.fillRoundedRectangle (badge, 5.0f);
        g.setColour (colour.withAlpha (hot ? 0.55f : 0.3f));
        g.drawRoundedRectangle (badge.reduced (0.5f), 5.0f, 1.0f);
        g.setColour (hot ? Palette::text : Palette::textDim);
        g.setFont (VexaFonts::mono (9.5f, true));
        g.drawText (tile->badge, badge, juce::Justification::centred, false);

        // The arrow tells the direction: for an import its tip points left at the badge, for an
        // export it points right, away from it.
        const float ax = badge.getRight() + 6.0f, ay = badge.getCentreY();
        juce::Path arrow;
        if (import)
            arrow.addTriangle (ax + 5.4f, ay - 3.4f, ax + 5.4f, ay + 3.4f, ax, ay);
        else
            arrow.addTriangle (ax, ay - 3.4f, ax, ay + 3.4f, ax + 5.4f, ay);
        g.setColour (colour.withAlpha (0.8f));
        g.fillPath (arrow);

        // For a row 349 wide starting at x = 0, the badge spans 11 to 49, the arrow starts at 55
        // and the text at 10 + 40 + 14 + 6 = 70, which leaves 271 for the text before the right
        // margin of 8.
        const float textX = row.getX() + 10.0f + badgeSpan + juce::jmin (row.getRight() - ax, 14.0f) + 6.0f;
        auto texts = juce::Rectangle<float> (textX, inner.getY(), juce::jmax (0.0f, row.getRight() - textX - 8.0f),
                                             inner.getHeight());
        // The title sits at the bottom of its 52 percent and the subtitle at the top of the rest,
        // so the two lines stay together whatever the row height.
        auto top = texts.removeFromTop (juce::jmin (texts.getHeight(), 0.52f * inner.getHeight()));
        g.setColour (hot ? Palette::text : Palette::text.withAlpha (0.92f));
        g.setFont (VexaFonts::sans (12.0f, true));
        g.drawText (tile->title, top, juce::Justification::bottomLeft, true);
        g.setColour (Palette::textFaint.withAlpha (hot ? 1.0f : 0.85f));
        g.setFont (VexaFonts::sans (9.5f));
        g.drawText (off ? reason->second : juce::String (tile->subtitle), texts, juce::Justification::topLeft, true);

        // The layer has to end before the saved graphics state is restored at the end of this
        // pass. A greyed tile adds no hit, so a click on it counts as a click on the bare card and
        // does nothing.
        if (off)
            g.endTransparencyLayer();
        else
            hits.push_back ({ row, tile->id });
    }
}

// An empty id means no target: bare card, a greyed tile, the surround, or any point before the
// first paint.
juce::String ConnectorBay::idAt (juce::Point<float> p) const
{
    for (const auto& hit : hits)
        if (hit.area.contains (p))
            return hit.id;
    return {};
}

void ConnectorBay::mouseMove (const juce::MouseEvent& e)
{
    const auto id = idAt (e.position);
    // Mouse moves come in quick succession, so the overlay repaints only when the target changes.
    if (id == hovered)
        return;
    hovered = id;
    setMouseCursor (id.isNotEmpty() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

// No further move arrives once the mouse has left, so the last tile would stay lit without this.
void ConnectorBay::mouseExit (const juce::MouseEvent&)
{
    hovered.clear();
    repaint();
}

// Only the point of release counts, wherever the press began. Off every target, a release outside
// the card closes the overlay and one inside it is ignored.
void ConnectorBay::mouseUp (const juce::MouseEvent& e)
{
    const auto id = idAt (e.position);
    if (id == "close")
    {
        if (onClose)
            onClose();
    }
    else if (id.isNotEmpty())
    {
        if (onAction)
            onAction (id);
    }
    else if (! card.contains (e.position) && onClose)
        onClose();
}

// Other keys return false so that they can travel on to the parent components. Escape counts as
// handled even when no onClose is set.
bool ConnectorBay::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    if (onClose)
        onClose();
    return true;
}

} // namespace vexadaw
