// The card's frame and header, and the body painter of every card kind.

#include "ActionCard.h"
#include "CardKnob.h"

#include "faces/FaceSkin.h"
#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"

#include <cmath>

namespace vexadaw
{
namespace
{
using Rect = juce::Rectangle<float>;

juce::Font kerned (juce::Font f)
{
    return f.withExtraKerningFactor (0.09f);
}

void text (juce::Graphics& g, const juce::String& s, Rect area, juce::Justification just, bool ellipsis = true)
{
    g.drawText (s, area, just, ellipsis);
}

void drawCross (juce::Graphics& g, Rect box, float thickness)
{
    g.drawLine (box.getX(), box.getY(), box.getRight(), box.getBottom(), thickness);
    g.drawLine (box.getX(), box.getBottom(), box.getRight(), box.getY(), thickness);
}

void drawCheck (juce::Graphics& g, Rect box, float thickness)
{
    juce::Path p;
    p.startNewSubPath (box.getX(), box.getCentreY());
    p.lineTo (box.getX() + box.getWidth() * 0.38f, box.getBottom());
    p.lineTo (box.getRight(), box.getY());
    g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// The text width is estimated at 6 px a character: a 200 px card leaves room for 23. Both paint,
// which draws the sparkle, and paintContent, which reserves its place, ask this, so they must get
// the same answer. Everything it reads is part of the cache key.
bool ActionCard::showsSparkle() const
{
    const auto toolText = title + (count >= 2 ? " x" + juce::String (count) : juce::String());
    return state == live && getWidth() > 150 && (float)toolText.length() * 6.0f < (float)getWidth() - 60.0f;
}

void ActionCard::markChanged()
{
    // The revision is part of paint's cache key. It stands for the data the key does not spell
    // out, such as the chain, notes, sends and gain; without the step a changed list would keep
    // showing the old picture.
    ++revision;
    repaint();
}

void ActionCard::paint (juce::Graphics& g)
{
    const auto colour = cardColour();
    const bool isLiveCard = state == live;
    const float w = (float)getWidth(), h = (float)getHeight();
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    // Brings the sine into 0..1, so the alphas below swing between a base and a peak: the live
    // border runs from 0.24 to 0.48.
    const float p = 0.5f * std::sin (phase) + 0.5f;
    const auto t = now();

    // The frame breathes with the phase and flashes when fresh; it is painted
    // every time. What it holds changes only with the card's data and comes
    // from a cached picture.
    g.setColour (juce::Colours::white.withAlpha (isLiveCard ? 0.012f * p + 0.03f : 0.026f));
    g.fillRoundedRectangle (r, 8.0f);
    g.setColour (colour.withAlpha (isLiveCard ? 0.05f : 0.03f));
    g.fillRoundedRectangle (r, 8.0f);

    // The highlight is 14 px deep, or about a third of the height on cards lower than 44 px, so it
    // stays a top edge and does not fill a small card.
    const float sheen = std::min (14.0f, 0.32f * h);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.06f), 0.0f, r.getY(),
                                             juce::Colours::transparentWhite, 0.0f, r.getY() + sheen, false));
    g.fillRoundedRectangle (r, 8.0f);

    // The flash starts at alpha 0.16 and fades linearly, so it is at 0.08 after 300 ms. resync
    // does not touch updatedAt, so re-reading the song alone causes no flash.
    const auto age = (float)(t - updatedAt);
    if (age < 600.0f)
    {
        g.setColour (colour.withAlpha ((1.0f - age / 600.0f) * 0.16f));
        g.fillRoundedRectangle (r, 8.0f);
    }

    if (isLiveCard)
    {
        g.setColour (colour.withAlpha (0.24f * p + 0.24f));
        g.drawRoundedRectangle (r, 8.0f, 1.4f);
    }
    else
    {
        g.setColour (colour.withAlpha (0.4f));
        g.drawRoundedRectangle (r, 8.0f, 1.1f);
    }

    // Drawn here and not in the cached picture, because its alpha follows the phase.
    if (showsSparkle())
        drawSparkle (g, Rect (w - 17.0f, 3.5f, 9.0f, 9.0f), colour.withAlpha (0.3f * p + 0.3f));

    // The picture is made in physical pixels and drawn back at the inverse scale, which keeps the
    // text sharp: at scale 2 a 300 x 95 card gets a 600 x 190 image. The scale is in the key, so
    // moving to another display rebuilds it.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // Anything paintContent reads must be listed here or be announced through markChanged. Phase
    // and time stamps stay out on purpose, since they would force a new picture on every animation
    // frame.
    const auto key = juce::String (kind) + "|" + juce::String (state) + "|" + juce::String (count) + "|" + title + "|" +
                     target + "|" + detail + "|" + which + "|" + juce::String (peakDb) + "|" + juce::String (lufs) +
                     "|" + juce::String (clipped) + "|" + juce::String (getWidth()) + "x" + juce::String (getHeight()) +
                     "@" + juce::String (scale) + "#" + juce::String (revision);
    // The validity test covers the first paint, when no image exists yet.
    if (key != contentKey || ! contentCache.isValid())
    {
        // The minimum of 1 keeps a card without a size from asking for an empty image. The image
        // starts out cleared to transparent, so the frame painted above shows through it.
        contentCache = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (w * scale)),
                                    std::max (1, juce::roundToInt (h * scale)), true);
        juce::Graphics cg (contentCache);
        cg.addTransform (juce::AffineTransform::scale (scale));
        paintContent (cg);
        contentKey = key;
    }
    g.setOpacity (1.0f); // an image is drawn at the current colour's opacity
    g.drawImageTransformed (contentCache, juce::AffineTransform::scale (1.0f / scale));

    // Zero means never copied. Without that test a card would show the note during the first 900
    // ms of the counter.
    if (copiedAt != 0 && t - copiedAt < 900)
    {
        g.setColour (Palette::green.withAlpha (0.9f));
        g.setFont (VexaFonts::sans (8.5f, true));
        text (g, "copied", Rect (9.0f, 2.0f, std::max (0.0f, w - 18.0f), h - 4.0f), juce::Justification::bottomRight,
              false);
    }
}

void ActionCard::paintContent (juce::Graphics& g) const
{
    // This runs only when the cache is rebuilt, so nothing here may depend on the phase or the
    // clock; such a value would freeze in the picture.
    const auto colour = cardColour();
    const float w = (float)getWidth(), h = (float)getHeight();

    // Header: kind word, title, and the tool (with its repeat count) on the right.
    const float left = 9.0f, right = w - 9.0f;
    const Rect header (left, 4.0f, std::max (0.0f, right - left), 16.0f);
    const auto kindWord = cardKindLabel (kind);
    const auto kindFont = kerned (VexaFonts::sans (8.5f, true));
    const float kindW = kindWord.isEmpty() ? 0.0f : textWidth (kindFont, kindWord);
    const auto toolText = title + (count >= 2 ? " x" + juce::String (count) : juce::String());
    const auto toolFont = VexaFonts::mono (8.5f);
    // The right side is given out in a fixed order: sparkle, verdict mark, tool text. The title
    // gets what is left, so each step has to shrink this area before the next one measures it.
    auto toolArea = header;
    if (showsSparkle())
        toolArea.removeFromRight (14.0f);
    if (state == accepted || state == passed)
    {
        // The verdict mark sits left of the tool.
        const Rect mark (toolArea.getRight() - 8.0f, header.getCentreY() - 4.0f, 8.0f, 8.0f);
        g.setColour (colour.withAlpha (0.9f));
        if (state == accepted)
            drawCheck (g, mark, 1.4f);
        else
            drawCross (g, mark.reduced (0.5f), 1.4f);
        toolArea.removeFromRight (12.0f);
    }
    // The tool gets at most half of the remaining header, so a long tool name is shortened before
    // it can push out the title. The 2 px spare keep a text that fits from being cut by rounding.
    const float toolW = std::min (toolArea.getWidth() * 0.5f, textWidth (toolFont, toolText) + 2.0f);

    g.setColour (colour.brighter (0.15f).withAlpha (0.95f));
    g.setFont (kindFont);
    text (g, kindWord, header.withWidth (kindW + 1.0f), juce::Justification::centredLeft, false);

    // Without a kind word there is no gap either, and the title starts at the margin.
    const float titleX = header.getX() + (kindW > 0.0f ? kindW + 7.0f : 0.0f);
    g.setColour (Palette::text.withAlpha (0.88f));
    g.setFont (VexaFonts::sans (10.5f, true));
    text (
        g, kind == ears ? which : target,
        Rect (titleX, header.getY(), std::max (0.0f, toolArea.getRight() - toolW - 6.0f - titleX), header.getHeight()),
        juce::Justification::centredLeft);

    g.setColour (Palette::textFaint.withAlpha (0.85f));
    g.setFont (toolFont);
    text (g, toolText, toolArea.withLeft (toolArea.getRight() - toolW), juce::Justification::centredRight);

    // The body painters get the card below the header and above the detail
    // row; the heights by kind leave exactly that room.
    const Rect body (left, 22.0f, header.getWidth(), std::max (0.0f, h - 22.0f));
    // A listening report has no detail row and keeps the whole body. For the others 19 px come
    // off: a MIX card of 73 px has a body of 51 and leaves 32 for its painter. The minimum keeps a
    // very low card from getting a negative height.
    const auto content = kind == ears ? body : body.withTrimmedBottom (std::min (19.0f, body.getHeight()));
    switch (kind)
    {
        case sound:
            paintSound (g, content);
            break;
        case mix:
            paintLevels (g, content);
            break;
        case sends:
            paintSends (g, content);
            break;
        case motion:
            paintMotion (g, content, colour);
            break;
        case ears:
            paintEars (g, content);
            break;
        case busCard:
            paintBuses (g, content, colour);
            break;
        // FX and MASTER cards share this painter, which tells them apart by kind; a kind outside
        // the enum lands here too.
        default:
            paintChain (g, content, colour);
            break;
    }

    if (kind != ears)
    {
        g.setColour (Palette::textFaint.withAlpha (0.62f));
        g.setFont (VexaFonts::mono (8.5f));
        // The text takes 13 of the 19 reserved px; the other 6 are the bottom margin.
        text (g, detail, Rect (body.getX(), body.getBottom() - 19.0f, body.getWidth(), 13.0f),
              juce::Justification::centredLeft);
    }
}

//==============================================================================

void ActionCard::paintChain (juce::Graphics& g, Rect body, juce::Colour colour) const
{
    // Only an FX card stops here. A MASTER card with an empty chain goes on, because its gain
    // track still has to be drawn.
    if (kind == fx && chain.empty())
    {
        g.setColour (Palette::textFaint.withAlpha (0.5f));
        g.setFont (VexaFonts::mono (9.5f));
        text (g, "chain cleared", body.withHeight (18.0f), juce::Justification::centredLeft);
        return;
    }

    // The body is the card less 18 px, so this gives the same column count as itemRows, on which
    // the card's height rests. Change the 110 or the 59 in both places together. A card too narrow
    // for one tile still gets one column.
    const int perRow = std::max (1, (int)body.getWidth() / 110);
    const int drawable = perRow * 2;
    const int slots = (int)chain.size();
    const auto tileAt = [&] (int i)
    {
        // Tiles of 104 x 54 sit on a 110 x 59 grid, which leaves the gaps. With two columns, tile
        // 3 is in column 1 of row 1, at 110 px right and 60 px down.
        return Rect (body.getX() + (float)(i % perRow) * 110.0f, body.getY() + 1.0f + (float)(i / perRow) * 59.0f,
                     104.0f, 54.0f);
    };

    for (int i = 0; i < std::min (slots, drawable); ++i)
    {
        const auto& slot = chain[(size_t)i];
        const bool byp = slot.bypass;
        const auto tile = tileAt (i);
        g.setColour (Palette::ink.withAlpha (byp ? 0.45f : 0.8f));
        g.fillRoundedRectangle (tile, 5.0f);
        g.setColour (colour.withAlpha (byp ? 0.16f : 0.35f));
        g.drawRoundedRectangle (tile.reduced (0.5f), 5.0f, 1.0f);

        g.setColour (byp ? Palette::textFaint : Palette::text.withAlpha (0.92f));
        g.setFont (kerned (VexaFonts::sans (7.6f, true)));
        const Rect titleRow (tile.getX() + 5.0f, tile.getY() + 1.0f, 94.0f, 11.0f);
        text (g, effectShortName (slot.id).toUpperCase().substring (0, 13), titleRow, juce::Justification::centredLeft);
        if (byp)
        {
            g.setColour (Palette::textFaint.withAlpha (0.8f));
            g.setFont (kerned (VexaFonts::sans (6.0f, true)));
            text (g, "BYP", titleRow, juce::Justification::centredRight, false);
        }

        const auto knobs = chainKnobNames (slot);
        // No knobs means that the effect stores no parameters at all, since any stored one would
        // have been picked.
        if (knobs.isEmpty())
        {
            g.setColour (Palette::textFaint.withAlpha (byp ? 0.35f : 0.6f));
            g.setFont (VexaFonts::mono (7.0f));
            text (g, "default", tile.withTrimmedTop (tile.getHeight() - 40.0f), juce::Justification::centred, false);
            continue;
        }
        const int k = knobs.size();
        for (int j = 0; j < k; ++j)
        {
            const auto& name = knobs[j];
            // Divides the tile into equal columns and takes their centres: two knobs sit at 26 and
            // 78 px, a single one at 52.
            const float cx = tile.getX() + ((float)j + 0.5f) * 104.0f / (float)k;
            const float cy = tile.getY() + 24.0f;
            // The lookup with at() throws on a missing name; it holds because chainKnobNames
            // returns only names found in this same map.
            drawKnob (g, cx, cy, 9.5f, chainKnobNorm (name, slot.params.at (name)), colour, byp);
            g.setColour (Palette::textFaint.withAlpha (byp ? 0.4f : 0.8f));
            g.setFont (VexaFonts::mono (6.4f));
            text (g, name.substring (0, 8), Rect (cx - 20.0f, tile.getY() + 35.5f, 40.0f, 9.0f),
                  juce::Justification::centred, false);
        }
    }

    if (slots > drawable)
    {
        // The rest is counted at the next tile position; when that lies past
        // the two rows it goes into the corner of the last tile, so it stays
        // inside the card.
        const auto next = tileAt (drawable);
        const auto last = tileAt (drawable - 1);
        const auto place = next.getY() < body.getY() + 2.0f * 59.0f
                               ? Rect (next.getX() + 2.0f, next.getY() + 21.0f, 26.0f, 12.0f)
                               : Rect (last.getRight() - 28.0f, last.getBottom() - 13.0f, 26.0f, 12.0f);
        g.setColour (Palette::textDim);
        g.setFont (VexaFonts::mono (8.5f));
        // Seven effects in two columns draw four tiles and "+3".
        text (g, "+" + juce::String (slots - drawable), place, juce::Justification::centredRight, false);
    }

    if (kind == master)
    {
        // Repeats the row count of itemRows, including the one row kept for an empty chain, so
        // that the gain track falls into the space preferredHeight adds below the tiles.
        const int rows = chain.empty() ? 1 : std::min (2, (std::min (slots, 6) + perRow - 1) / perRow);
        const float y = body.getY() + (float)rows * 59.0f + 8.0f;
        // Leaves 64 px on the right for the gain readout.
        const float trackW = std::max (0.0f, body.getWidth() - 64.0f);
        g.setColour (Palette::ink);
        g.fillRoundedRectangle (body.getX(), y, trackW, 5.0f, 2.5f);
        // The tolerance keeps rounding noise around 0 dB from colouring the master as changed.
        const bool moved = std::abs (gainDb) > 0.01;
        // The handle's centre runs 3 px inside both ends, and 2.6 is half its width. On a 206 px
        // track 0 dB puts the centre at 3 + 200 * 0.8 = 163 and the left edge at 160.4.
        const float mx = body.getX() + 3.0f + (trackW - 6.0f) * gainTrackFraction (gainDb) - 2.6f;
        g.setColour ((moved ? Palette::orange : colour).withAlpha (0.95f));
        g.fillRoundedRectangle (mx, y + 2.5f - 5.5f, 5.2f, 11.0f, 2.0f);
        g.setColour (moved ? Palette::orange : Palette::textDim);
        g.setFont (VexaFonts::mono (8.0f));
        text (g, "gain " + juce::String (gainDb, 1) + "dB", Rect (body.getX() + trackW + 6.0f, y - 4.0f, 60.0f, 13.0f),
              juce::Justification::centredLeft);
    }
}

void ActionCard::paintBuses (juce::Graphics& g, Rect body, juce::Colour colour) const
{
    if (buses.empty())
    {
        g.setColour (Palette::textFaint.withAlpha (0.5f));
        g.setFont (VexaFonts::mono (9.5f));
        text (g, "no buses", body.withHeight (15.0f), juce::Justification::centredLeft);
        return;
    }
    float y = body.getY();
    // Three rows of 16 px are what preferredHeight allows for; further buses are not drawn.
    for (size_t i = 0; i < std::min<size_t> (3, buses.size()); ++i, y += 16.0f)
    {
        const auto& bus = buses[i];
        g.setColour (colour.brighter (0.1f).withAlpha (0.9f));
        g.setFont (kerned (VexaFonts::sans (8.0f, true)));
        text (g, bus.id.toUpperCase(), Rect (body.getX(), y, 52.0f, 16.0f), juce::Justification::centredLeft);

        juce::StringArray parts;
        for (const auto& busFx : bus.fx)
        {
            // Brackets mark a bypassed effect and the number counts its stored parameters. A
            // bypassed "fx_delay" with three of them, followed by a plain "fx_reverb", reads
            // "(delay) .3 > reverb".
            auto name = effectShortName (busFx.id);
            if (busFx.bypass)
                name = "(" + name + ")";
            if (! busFx.params.empty())
                name << " ." << (int)busFx.params.size();
            parts.add (name);
        }
        g.setColour (Palette::text.withAlpha (0.78f));
        g.setFont (VexaFonts::mono (8.5f));
        text (g, parts.joinIntoString (" > "),
              Rect (body.getX() + 54.0f, y, std::max (0.0f, body.getWidth() - 54.0f), 16.0f),
              juce::Justification::centredLeft);
    }
}

void ActionCard::paintSound (juce::Graphics& g, Rect area) const
{
    // The panel leaves a 3 px gap above the detail row. The heights from preferredHeight give 51
    // px with parameters, 45 with a sketch and 31 with neither, which is what the limits of 40 and
    // 36 below are set against.
    const float l = std::max (area.getHeight() - 3.0f, 26.0f);
    const Rect panel (area.getX(), area.getY(), area.getWidth(), l);
    // Restores the caller's clip on return; otherwise the detail row painted afterwards would be
    // cut off by this panel. The rounded clip also keeps the plain rectangle fill out of the
    // corners.
    juce::Graphics::ScopedSaveState save (g);
    juce::Path clip;
    clip.addRoundedRectangle (panel, 5.0f);
    g.reduceClipRegion (clip);

    // Until a resync has found the track there is no source id, so the detail text chooses the
    // skin and also serves as the name below.
    const auto skin = faces::skinFor (sourceId.isNotEmpty() ? sourceId : detail);
    faces::paintCategoryPill (g, panel, skin, 0);
    g.setGradientFill (juce::ColourGradient (skin.accent.withAlpha (0.16f), panel.getX(), panel.getY(),
                                             skin.shade.withAlpha (0.05f), panel.getRight(), panel.getBottom(), false));
    g.fillRect (panel);
    g.setColour (skin.accent.withAlpha (0.248f));
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, area.getWidth() - 1.0f, l - 1.0f, 5.0f, 1.0f);

    const Rect inner (area.getX() + 8.0f, area.getY(), std::max (0.0f, area.getWidth() - 16.0f), l);
    g.setColour (Palette::text.withAlpha (0.94f));
    g.setFont (VexaFonts::sans (10.5f, true));
    text (g, sourceId.isNotEmpty() ? sourceId : detail, inner, juce::Justification::centredLeft);

    g.setColour (skin.accent.brighter (0.2f).withAlpha (0.9f));
    g.setFont (kerned (VexaFonts::sans (6.5f, true)));
    text (g, skin.label.toUpperCase(), Rect (inner.getX(), area.getY() + 3.0f, inner.getWidth(), l - 6.0f),
          juce::Justification::topRight, false);

    if (preset.isNotEmpty())
    {
        g.setColour (Palette::textDim.withAlpha (0.9f));
        g.setFont (VexaFonts::mono (7.5f));
        // Only the part after the last slash is shown: "bank/lead/Warm" becomes "Warm".
        text (g, preset.fromLastOccurrenceOf ("/", false, false),
              Rect (inner.getX(), area.getY() + 2.0f, inner.getWidth(), l - 4.0f), juce::Justification::bottomLeft);
    }

    if (params.empty() && ! sketch.empty() && l > 36.0f)
    {
        const float top = area.getY() + 18.0f, s = std::max (l - 22.0f, 0.0f);
        const float x0 = area.getX() + 8.0f, w = area.getWidth() - 16.0f;
        // Divisor for the x positions, so it must not be zero. The minimum of one beat also covers
        // notes without any length.
        const float len = std::max (sketchLength, 1.0f);
        g.setColour (skin.accent.withAlpha (0.1f));
        // One line every four beats: a length of 16 gives five, at 0, 4, 8, 12 and 16.
        for (float beat = 0.0f; beat <= len; beat += 4.0f)
            g.fillRect (x0 + beat / len * w, top, 1.0f, s);
        // The limits start crossed over, so the first note sets both.
        int hi = 0, lo = 127;
        for (const auto& n : sketch)
        {
            hi = std::max (hi, n.pitch);
            lo = std::min (lo, n.pitch);
        }
        // A part on a single pitch would divide by zero; with a span of 1 its dots all lie on the
        // bottom line. With pitches 60 to 72, a 66 sits halfway up.
        const float span = (float)std::max (hi - lo, 1);
        for (const auto& n : sketch)
        {
            // The floor of 0.3 keeps even silent notes visible; a velocity of 0.8 gives 0.74.
            g.setColour (skin.accent.withAlpha (juce::jlimit (0.0f, 1.0f, n.velocity) * 0.55f + 0.3f));
            const float x = x0 + n.start / len * w, y = top + s - (float)(n.pitch - lo) / span * s;
            g.fillEllipse (x - 1.1f, y - 1.1f, 2.2f, 2.2f);
        }
    }

    if (! params.empty() && l > 40.0f)
    {
        const auto names = soundKnobNames (params);
        // At least one name comes back for a non-empty parameter set, so the division by k below
        // is defined.
        const int k = names.size();
        const auto c = state == live ? Palette::violet : Palette::accent;
        // Knobs are greyed once the take is settled or its stream has ended; live cards and
        // selections stay bright.
        const bool dim = state == streamEnded || state == accepted || state == passed;
        // Centres the knobs between the name and the panel's lower edge: with a panel of 51 px, 19
        // + (37 - 6) / 2 = 34.5 px down.
        const float cy = area.getY() + 19.0f + std::max (std::max (l - 14.0f, 0.0f) - 6.0f, 0.0f) / 2.0f;
        for (int i = 0; i < k; ++i)
        {
            const float cx = area.getX() + 8.0f + ((float)i + 0.5f) * (area.getWidth() - 16.0f) / (float)k;
            drawKnob (g, cx, cy, 9.0f, faces::knobNormFor (names[i], params.at (names[i])), c, dim);
            g.setColour (Palette::textFaint.withAlpha (0.8f));
            g.setFont (VexaFonts::mono (6.0f));
            // The last word tells parameters apart best in 44 px, so "Filter Cutoff" is labelled
            // "Cutoff"; longer words end after eight characters.
            g.drawFittedText (names[i].fromLastOccurrenceOf (" ", false, false).substring (0, 8),
                              juce::Rectangle<int> ((int)(cx - 22.0f), (int)(cy + 10.0f), 44, 8),
                              juce::Justification::centred, 1);
        }
    }
}

void ActionCard::paintLevels (juce::Graphics& g, Rect a) const
{
    // The levels stay unset until resync has found the track. Leaving the body blank avoids
    // showing 0 dB and a centred pan that were never read.
    if (! hasLevels)
        return;
    const auto colour = state == live ? Palette::violet : Palette::textFaint;
    // The right-hand side is kept for the readout and the pan knob, which are placed from the
    // right edge, so only the track changes with the card's width.
    const float trackW = std::max (0.0f, a.getWidth() - 106.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (a.getX() + 2.0f, a.getY() + 10.0f, trackW, 5.0f, 2.5f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    // Six ticks divide the 30 dB range into steps of 6 dB, from -24 to +6; the fifth marks 0 dB.
    for (int i = 0; i <= 5; ++i)
        g.fillRect (a.getX() + 2.0f + trackW * (float)i * 0.2f, a.getY() + 8.0f, 1.0f, 2.0f);

    // The 112 is the track's 106 plus 3 px of inset at either end, so the handle stays on the
    // track at both extremes.
    const float hx = a.getX() + 5.0f + std::max (0.0f, a.getWidth() - 112.0f) * gainTrackFraction (gainDb);
    g.setColour (colour.withAlpha (0.35f));
    g.fillRoundedRectangle (hx - 4.5f, a.getY() + 4.5f, 9.0f, 16.0f, 3.0f);
    g.setColour (colour.brighter (0.2f));
    g.fillRoundedRectangle (hx - 3.0f, a.getY() + 6.0f, 6.0f, 13.0f, 2.2f);

    g.setColour (Palette::text.withAlpha (0.9f));
    g.setFont (VexaFonts::mono (8.5f));
    g.drawFittedText (juce::String (gainDb, 1) + "dB",
                      juce::Rectangle<float> (a.getRight() - 98.0f, a.getY() + 3.0f, 44.0f, 14.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1);

    // Maps pan from -1..1 to the knob's 0..1, so the centre points to 0.5.
    drawKnob (g, a.getRight() - 26.0f, a.getY() + 12.0f, 8.0f, (float)(pan * 0.5 + 0.5), colour, false);
    g.setColour (Palette::textFaint.withAlpha (0.8f));
    g.setFont (VexaFonts::mono (6.2f));
    g.drawFittedText (panText (pan),
                      juce::Rectangle<float> (a.getRight() - 46.0f, a.getY() + 22.0f, 42.0f, 9.0f).toNearestInt(),
                      juce::Justification::centred, 1);
}

void ActionCard::paintSends (juce::Graphics& g, Rect a) const
{
    if (sendList.empty())
    {
        g.setColour (Palette::textFaint.withAlpha (0.5f));
        g.setFont (VexaFonts::mono (9.5f));
        text (g, "sends cleared", a.withHeight (15.0f), juce::Justification::centredLeft);
        return;
    }
    const auto colour = state == live ? Palette::violet : Palette::accent;
    float y = a.getY();
    // Draws at most three rows, the number preferredHeight makes room for.
    for (size_t i = 0; i < std::min<size_t> (3, sendList.size()); ++i, y += 16.0f)
    {
        const auto& send = sendList[i];
        const Rect row (a.getX(), y, a.getWidth(), 14.0f);
        g.setColour (Palette::ink.withAlpha (0.7f));
        g.fillRoundedRectangle (row, 3.0f);
        g.setColour (colour.withAlpha (0.32f));
        // The bar lies over the full row as a fill. sendBarFraction never returns less than 0.06,
        // so a very quiet send still shows a sliver and differs from a row without a send.
        g.fillRoundedRectangle (row.withWidth (row.getWidth() * sendBarFraction (send.gainDb)), 3.0f);
        g.setColour (colour.withAlpha (0.85f));
        g.fillEllipse (row.getX() + 4.0f, y + 5.0f, 4.0f, 4.0f);
        g.setColour (Palette::text.withAlpha (0.92f));
        g.setFont (kerned (VexaFonts::sans (7.5f, true)));
        text (g, "-> " + send.bus.toUpperCase(), row.withTrimmedLeft (12.0f), juce::Justification::centredLeft);
        g.setColour (Palette::textDim);
        g.setFont (VexaFonts::mono (7.5f));
        // The number is the stored level, not the clamped one of the bar: a send at -42 dB reads
        // "-42 dB" beside the shortest bar.
        text (g, juce::String (juce::roundToInt (send.gainDb)) + " dB", row.withTrimmedRight (5.0f),
              juce::Justification::centredRight, false);
    }
}

void ActionCard::paintMotion (juce::Graphics& g, Rect a, juce::Colour colour) const
{
    g.setFont (VexaFonts::mono (8.5f));
    float y = a.getY();
    if (automation.empty())
    {
        g.setColour (Palette::textFaint.withAlpha (0.5f));
        text (g, "motion cleared", Rect (a.getX(), y, a.getWidth(), 13.0f), juce::Justification::centredLeft);
        return;
    }
    const size_t shown = std::min<size_t> (2, automation.size());
    g.setColour (Palette::text.withAlpha (0.8f));
    // Shows the end of the list: of five lanes, numbers 3 and 4. When the loop ends y is just
    // below the last row, and the curve is placed from there.
    for (size_t i = automation.size() - shown; i < automation.size(); ++i, y += 14.0f)
    {
        const auto& lane = automation[i];
        g.drawFittedText (lane.target + "  (" + juce::String ((int)lane.points.size()) + " pts)",
                          Rect (a.getX(), y, a.getWidth(), 13.0f).toNearestInt(), juce::Justification::centredLeft, 1);
    }

    const auto& last = automation.back();
    // A single point has no line to draw, and front() and back() below need a list that is not
    // empty.
    if (last.points.size() < 2)
        return;
    // The first and last points are taken as the time range, which relies on the points being in
    // beat order; the value range is searched for instead, since values go up and down.
    const double b = last.points.front().beat, c = last.points.back().beat;
    double hi = last.points.front().v, lo = hi;
    for (const auto& point : last.points)
    {
        hi = std::max (hi, point.v);
        lo = std::min (lo, point.v);
    }
    // Points on one beat, or all of one value, would make a zero divisor. Either range then
    // becomes 1, so a flat lane is drawn along the bottom of the curve area.
    const double span = (c > b ? c : b + 1.0) - b;
    const double range = (hi > lo ? hi : lo + 1.0) - lo;
    juce::Path curve;
    for (size_t i = 0; i < last.points.size(); ++i)
    {
        const auto& point = last.points[i];
        const float px = a.getX() + (float)((point.beat - b) / span) * a.getWidth();
        // The y axis points down, so the value is subtracted: the lowest lies 18 px below y and
        // the highest 2 px below it.
        const float py = y + 18.0f - (float)((point.v - lo) / range) * 16.0f;
        if (i == 0)
            curve.startNewSubPath (px, py);
        else
            curve.lineTo (px, py);
        g.setColour (colour.withAlpha (0.85f));
        g.fillEllipse (px - 1.6f, py - 1.6f, 3.2f, 3.2f);
    }
    g.setColour (colour.withAlpha (0.65f));
    // The line is stroked once after the loop, when the path is complete, and so lies over the
    // point dots.
    g.strokePath (curve, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void ActionCard::paintEars (juce::Graphics& g, Rect a) const
{
    // Three equal columns, each 6 px short of its width so that neighbouring texts do not touch.
    // resync has no case for this kind, so the figures are set from outside; they are in paint's
    // cache key, and a repaint is enough to show new ones.
    const float c = a.getWidth() / 3.0f;
    static const char* const labels[] = { "peak dBFS", "clipped", "LUFS" };
    for (int i = 0; i < 3; ++i)
    {
        const float x = a.getX() + (float)i * c;
        g.setColour (Palette::textFaint);
        g.setFont (VexaFonts::sans (8.0f));
        text (g, labels[i], Rect (x, a.getY(), c - 6.0f, 32.0f), juce::Justification::topLeft);
        g.setFont (VexaFonts::mono (12.5f, true));
        // The value starts 11 px below its label and ends with it at 32 px, inside the 40 px body
        // of a 62 px card.
        const Rect value (x, a.getY() + 11.0f, c - 6.0f, 21.0f);
        if (i == 0)
        {
            g.setColour (Palette::text);
            text (g, juce::String (peakDb, 1), value, juce::Justification::topLeft);
        }
        else if (i == 1)
        {
            // A single clipped count is enough to turn the figure from green to pink.
            g.setColour (clipped != 0 ? Palette::pink : Palette::green);
            text (g, juce::String (clipped), value, juce::Justification::topLeft);
        }
        else
        {
            g.setColour (Palette::text);
            text (g, juce::String (lufs, 1), value, juce::Justification::topLeft);
        }
    }
}

} // namespace vexadaw
