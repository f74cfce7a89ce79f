// The lane's paint: header card, chips and meter, the cached body picture,
// and the cheap overlays drawn over it on every paint.
#include "arrange/TrackLane.h"

#include "look/Painters.h"
#include "look/Palette.h"
#include "look/SectionColour.h"

namespace vexadaw
{

// Runs in a fixed order. refreshBindings comes first because the steps after it read the track,
// and the body picture is brought up to date before the card, which leaves a hole exactly where a
// valid body will go. The outlines and ghosts come last so that changing them never needs a new
// body picture.
void TrackLane::paint (juce::Graphics& g)
{
    refreshBindings();
    const int w = getWidth(), h = getHeight();
    // When bandTop and bandBottom cover less than the lane, drawing is limited to that band. An
    // inverted band becomes zero height through jmax, and the clip is then empty. Returning here
    // also skips renderBody, so a stale body out of view costs nothing until it is next painted.
    if (bandTop > 0 || bandBottom < h)
    {
        g.reduceClipRegion (0, bandTop, w, juce::jmax (0, bandBottom - bandTop));
        if (g.isClipEmpty())
            return;
    }

    const auto H0 = (float)headerPixels();
    // The 8 is a 4 px margin on either side of the body. A lane 800 wide with a header of 150 gets
    // a body of 642, drawn from x = 154 to 796.
    const int bw = juce::jmax (0, w - (int)H0 - 8), bh = bodyImageHeight();
    if (bodyStale || bodyImage.getWidth() != bw || bodyImage.getHeight() != bh || ! bodyImage.isValid())
        renderBody (bw, bh);
    paintCardAndHeader (g);
    if (bodyImage.isValid())
    {
        g.setOpacity (1.0f); // an image is drawn at the opacity of the last colour
        g.drawImageAt (shownBody(), (int)H0 + 4, 4);
    }

    const auto colour = laneColour();
    if (headerLit)
    {
        // A wide faint stroke under a thin strong one makes a soft outline. Both are inset so that
        // most of the stroke stays inside the lane.
        g.setColour (colour.withAlpha (0.16f));
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 9.5f, 2.6f);
        g.setColour (colour.withAlpha (0.75f));
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 9.0f, 1.2f);
    }
    if (highlight)
    {
        g.setColour (Palette::accent.withAlpha (0.14f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setColour (Palette::accent.withAlpha (0.8f));
        g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.5f);
    }

    // The playhead is drawn over the lanes by their panel (paintPlayhead).
    paintGhosts (g);
}

void TrackLane::paintCardAndHeader (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight(), H0 = headerPixels();
    // The card comes from pictures kept per lane size: an ARGB one for its
    // rounded edge and an opaque copy whose pixels are copied rather than
    // blended wherever the card covers the whole pixel (all but the outer
    // ring and the four corners).
    if (cardImage.getWidth() != w || cardImage.getHeight() != h)
    {
        // A lane without area gets null images, which the validity test further down turns into an
        // early return.
        cardImage = w > 0 && h > 0 ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
        cardOpaque = w > 0 && h > 0 ? juce::Image (juce::Image::RGB, w, h, true) : juce::Image();
        // headerOpaque has card pixels baked in, so a new card must force a new header picture.
        // The header key doesn't include the lane's width, so without this reset a change of width
        // alone would keep the old one.
        headerKey = 0;
        if (cardImage.isValid())
        {
            juce::Graphics cg (cardImage);
            cg.setGradientFill (cardGradient());
            cg.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 9.0f);
            cg.setColour (juce::Colours::white.withAlpha (0.03f));
            // The light line stops 9 px short of either side, where the rounded corners begin.
            cg.drawHorizontalLine (2, 9.0f, (float)w - 9.0f);
            // An RGB image has no alpha and starts out black, so the card's soft edge is mixed
            // with black here. Those pixels must never reach the screen, which is why the copying
            // path below keeps clear of the ring and corners.
            juce::Graphics og (cardOpaque);
            og.drawImageAt (cardImage, 0, 0);
        }
    }
    if (! cardImage.isValid())
        return;

    // A repaint of the body alone (a zoom or scroll step) leaves the header
    // as it is on screen.
    const juce::Rectangle<int> strip (0, 0, H0, h);
    // Everything that reads the track on the header's behalf hangs on this flag, so
    // keepHeaderPicture and headerPictureKey can use track without a null test of their own.
    const bool withHeader = track != nullptr && g.clipRegionIntersects (strip);
    if (track == nullptr)
    {
        sourceChipBounds = fxChipBounds = {};
        // Clearing the key along with the chip bounds matters: if a track with the same inputs
        // came back, a matching key would skip paintHeader and the bounds would stay empty.
        headerKey = 0;
    }
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (withHeader)
        keepHeaderPicture (scale);

    // The body picture carries the card behind it, so the card is drawn
    // around it only.
    const auto body = bodyImage.isValid() ? bodyBounds() : juce::Rectangle<int>();
    g.setOpacity (1.0f);
    // Copying works only when one picture pixel is one screen pixel. The blended path also serves
    // a body repaint at scale 1 before any opaque header has been made.
    if (scale != 1.0f || ! headerOpaque.isValid())
    {
        {
            juce::Graphics::ScopedSaveState save (g);
            g.excludeClipRegion (body);
            g.drawImageAt (cardImage, 0, 0);
        }
        if (withHeader)
        {
            // The picture is kept in physical pixels and scaled back to lane units. At scale 1.5 a
            // 150 px header is a 225 px picture, drawn 150 wide.
            g.drawImageTransformed (headerImage, juce::AffineTransform::scale (1.0f / scale));
            paintLevelParts (g);
        }
        return;
    }

    // Two crossing rectangles cover the card without its 1 px ring and its corners, which a 9 px
    // radius inset by 1 px keeps within 10 px squares. For a 200 by 60 lane they are 198 by 40 and
    // 180 by 58. In a lane under about 20 px high the first is empty and adds nothing.
    juce::RectangleList<int> whole;
    whole.addWithoutMerging ({ 1, 10, w - 2, h - 20 });
    whole.addWithoutMerging ({ 10, 1, w - 20, h - 2 });
    whole.subtract (body);
    {
        // The ring and the corners, blended.
        juce::Graphics::ScopedSaveState save (g);
        g.excludeClipRegion (body);
        // Excluding the same list that the copying step clips to makes the two steps
        // complementary, so no part of the card is blended over pixels that are copied.
        for (const auto& r : whole)
            g.excludeClipRegion (r);
        if (! g.isClipEmpty())
        {
            g.drawImageAt (cardImage, 0, 0);
            if (withHeader)
                g.drawImageAt (headerImage, 0, 0);
        }
    }
    {
        // The rest, copied.
        juce::Graphics::ScopedSaveState save (g);
        if (g.reduceClipRegion (whole))
        {
            if (withHeader)
            {
                {
                    juce::Graphics::ScopedSaveState inner (g);
                    // The opaque header already contains the card, so the card is kept out of the
                    // strip and those pixels aren't drawn twice.
                    g.excludeClipRegion (strip);
                    g.drawImageAt (cardOpaque, 0, 0);
                }
                g.reduceClipRegion (strip);
                g.drawImageAt (headerOpaque, 0, 0);
            }
            else
                g.drawImageAt (cardOpaque, 0, 0);
        }
    }
    // The level parts are drawn last and outside the saved clips, since they lie over both the
    // blended edge and the copied middle.
    if (withHeader)
        paintLevelParts (g);
}

// Anything new that paintHeader draws from must be added here, or the header will keep showing its
// old picture. Requires a non-null track.
juce::uint64 TrackLane::headerPictureKey (float scale) const
{
    // FNV-1a over everything paintHeader reads.
    juce::uint64 value = 1469598103934665603ull;
    const auto bytes = [&value] (const void* data, size_t size)
    {
        const auto* b = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ b[i]) * 1099511628211ull;
    };
    // Hashes the raw bytes of a value, so it suits plain numbers and flags, not types with padding
    // or pointers inside.
    const auto add = [&] (auto v) { bytes (&v, sizeof (v)); };
    // The closing zero byte is hashed too, so that neighbouring texts can't run together: "ab"
    // then "c" differs from "a" then "bc".
    const auto text = [&] (const juce::String& t) { bytes (t.toRawUTF8(), t.getNumBytesAsUTF8() + 1); };
    add (scale);
    add (headerPixels());
    add (getHeight());
    add (laneColour().getARGB());
    // The glow reads the level through glowLevel, so the key does the same. Hashing meterLevel
    // itself would redraw the picture on every small change of the meter.
    add (glowLevel (meterLevel));
    add (headerLit);
    for (const auto* slider : { &volumeSlider, &panSlider })
    {
        add (slider->isVisible());
        const auto b = slider->getBounds();
        add (b.getX());
        add (b.getBottom());
    }
    text (track->source.kind);
    text (track->source.id);
    // Counts are enough for the fx and sends because their chips show nothing else. The changes
    // below are hashed as text because the header prints them.
    add (track->fx.size());
    add (track->sends.size());
    add (diff != nullptr ? diff->changes.size() : -1);
    if (diff != nullptr)
        for (const auto& change : diff->changes)
            text (change);
    return value;
}

// Brings headerImage, and at scale 1 headerOpaque, up to date for this scale. Must run after the
// card pictures are made, because the opaque header is built on cardOpaque.
void TrackLane::keepHeaderPicture (float scale)
{
    const int H0 = headerPixels(), h = getHeight();
    const int pw = juce::roundToInt ((float)H0 * scale), ph = juce::roundToInt ((float)h * scale);
    if (pw < 1 || ph < 1)
    {
        headerImage = headerOpaque = {};
        headerKey = 0;
        return;
    }
    const auto key = headerPictureKey (scale);
    if (key == headerKey && headerImage.isValid() && headerImage.getWidth() == pw && headerImage.getHeight() == ph)
    {
        // What paintHeader left in fxChipBounds still holds: its inputs are in the key.
        return;
    }
    // A picture of the right size is reused to save an allocation. It has to be cleared first
    // because paintHeader blends translucent colours, which would build up over the old ones.
    if (headerImage.isValid() && headerImage.getWidth() == pw && headerImage.getHeight() == ph)
        headerImage.clear (headerImage.getBounds());
    else
        headerImage = juce::Image (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics hg (headerImage);
        // With the transform in place paintHeader works in lane units at any scale, so the chip
        // bounds it stores are lane coordinates too.
        hg.addTransform (juce::AffineTransform::scale (scale));
        paintHeader (hg); // sets fxChipBounds
    }
    headerKey = key;
    // At the picture's own scale, the header over the opaque card: copied
    // where the card covers whole pixels.
    if (scale == 1.0f && cardOpaque.isValid())
    {
        // Created without clearing, since the card is drawn into it before the header.
        if (! headerOpaque.isValid() || headerOpaque.getWidth() != pw || headerOpaque.getHeight() != ph)
            headerOpaque = juce::Image (juce::Image::RGB, pw, ph, false);
        juce::Graphics og (headerOpaque);
        og.drawImageAt (cardOpaque, 0, 0);
        og.drawImageAt (headerImage, 0, 0);
    }
    else
        headerOpaque = {};
}

juce::ColourGradient TrackLane::cardGradient() const
{
    // The gradient runs from y = 1 to height - 1, the same top and bottom edges as the card's
    // rounded rectangle.
    return juce::ColourGradient::vertical (Palette::panel.brighter (0.075f), 1.0f, Palette::panel.darker (0.06f),
                                           (float)getHeight() - 1.0f);
}

// Draws the slowly changing part of the header and, as a side effect, records sourceChipBounds and
// fxChipBounds. It runs only when the key or picture size changes, so nothing that must follow
// each paint belongs here.
void TrackLane::paintHeader (juce::Graphics& g)
{
    const int h = getHeight();
    const int H0 = headerPixels();
    const auto colour = laneColour();
    // Maps -42 to 0 onto 0 to 1. A glow level of -21 gives 0.5, and so a glow alpha of 0.5 * 0.16
    // + 0.11 = 0.19 when the header isn't lit.
    const float b = juce::jlimit (0.0f, 1.0f, (glowLevel (meterLevel) + 42.0f) / 42.0f);

    // The glow and the selection bar; the colour strip, its halo and the
    // meter follow the level more closely and are drawn over the picture
    // (paintLevelParts).
    {
        juce::Path glow;
        // Only the two left corners are rounded, to follow the card; the right side meets the body
        // straight.
        glow.addRoundedRectangle (1.0f, 1.0f, (float)H0 - 2.0f, (float)h - 2.0f, 9.0f, 9.0f, true, false, true, false);
        g.setGradientFill (juce::ColourGradient::horizontal (colour.withAlpha (b * 0.16f + (headerLit ? 0.18f : 0.11f)),
                                                             1.0f, colour.withAlpha (0.0f), (float)H0 - 1.0f));
        g.fillPath (glow);
    }
    if (headerLit)
    {
        g.setColour (colour.withAlpha (0.35f));
        g.fillRoundedRectangle (1.0f, 3.0f, 6.0f, (float)h - 6.0f, 3.0f);
    }

    {
        g.setFont (trackedFont (6.5f));
        g.setColour (Palette::textFaint.withAlpha (0.7f));
        for (const auto& [slider, text] : { std::pair (&volumeSlider, "VOL"), std::pair (&panSlider, "PAN") })
            if (const auto slot = sliderCaption (*slider); ! slot.isEmpty())
                g.drawText (text, slot, juce::Justification::centredRight, false);
    }

    const float room = (float)juce::jmax (0, H0 - 18);
    // Chips are laid from left to right, with x as the next free position and left as the width
    // still unused. An empty row draws none and clears both chip bounds.
    if (const auto row = chipRow().toFloat(); ! row.isEmpty())
    {
        const float top = row.getY(), chipH = row.getHeight();
        const juce::Font chipFont (8.5f, juce::Font::bold);
        const auto& source = track->source;
        const auto sourceText = source.id.isNotEmpty() ? source.id : source.kind;
        // The library's section colours are not loaded here; the source id's
        // own section colour stands in for them.
        const auto sourceColour = source.kind == "faust"    ? sectionColour (source.id)
                                  : source.kind == "sample" ? Palette::green
                                  : source.kind == "audio"  ? Palette::gold
                                                            : Palette::orange;
        float x = 9.0f;
        float left = room;
        // The narrowest of three limits wins. With H0 = 150, room is 132 and the cap is 98, so a
        // 90 px text wanting 114 gets 98 and leaves 34. After the 4 px gap the fx chip can have at
        // most 30. A header under 52 px makes the cap negative, hence the clamps to 0.
        const float sourceW = juce::jmin (textWidth (chipFont, sourceText) + 24.0f, (float)H0 - 52.0f, room);
        drawChip (g, { x, top, juce::jmax (0.0f, sourceW), chipH }, sourceColour, sourceText, chipFont, 0.13f, 0.45f,
                  true);
        sourceChipBounds = juce::Rectangle<float> (x, top, juce::jmax (0.0f, sourceW), chipH).toNearestInt();
        x += juce::jmax (0.0f, sourceW);
        left -= juce::jmax (0.0f, sourceW);
        const auto gap = [&] (float wanted)
        {
            const float gp = juce::jmin (wanted, juce::jmax (0.0f, left));
            x += gp;
            left -= gp;
        };

        gap (4.0f);
        const auto fxText =
            track->fx.empty() ? juce::String ("+fx") : "+" + juce::String ((int)track->fx.size()) + " fx";
        const float fxW = juce::jmax (0.0f, juce::jmin (left, textWidth (chipFont, fxText) + 16.0f));
        drawChip (g, { x, top, fxW, chipH }, Palette::textDim, fxText, chipFont, 0.1f, 0.35f, false);
        fxChipBounds = juce::Rectangle<float> (x, top, fxW, chipH).toNearestInt();
        x += fxW;
        left -= fxW;

        if (! track->sends.empty())
        {
            gap (4.0f);
            // A chip too narrow to read is left out. At exactly 31 px left the sends chip may be
            // 27 wide, as 4 px are held back.
            if (left >= 31.0f)
            {
                const auto text = "s" + juce::String ((int)track->sends.size());
                const float sw = juce::jmin (left - 4.0f, textWidth (chipFont, text) + 14.0f);
                drawChip (g, { x, top, sw, chipH }, Palette::orange, text, chipFont, 0.12f, 0.4f, false);
                x += sw;
                left -= sw;
            }
        }
        if (diff != nullptr && ! diff->changes.isEmpty())
        {
            gap (4.0f);
            if (left > 44.0f)
            {
                const auto text =
                    juce::String (juce::CharPointer_UTF8 ("\xce\x94 ")) + juce::String (diff->changes.size());
                const float tw = juce::jmin (left - 4.0f, textWidth (chipFont, text) + 16.0f);
                drawChip (g, { x, top, tw, chipH }, Palette::green, text, chipFont, 0.16f, 0.5f, false);
            }
        }
    }
    else
        sourceChipBounds = fxChipBounds = {};

    if (diff != nullptr && ! diff->changes.isEmpty())
    {
        const int ih = juce::jmax (0, h - 8);
        const int t = juce::jmin (ih, 40);
        // Height left for the list of changes after 40 px at the top and 19 at the bottom. A lane
        // 80 high gives 72 - 40 - 19 = 13 and shows it; at 75 the result is 8 and it is skipped,
        // so the lane must be at least 76 high.
        const int r = ih - t - juce::jmin (ih - t, 19);
        if (r > 8)
        {
            g.setColour (Palette::green.withAlpha (0.9f));
            g.setFont (juce::Font (9.0f));
            g.drawFittedText (diff->changes.joinIntoString ("  "), 9, t + 2, (int)room, r, juce::Justification::topLeft,
                              1);
        }
    }

    if (headerLit)
    {
        const float mx = (float)(H0 - juce::jmin (H0, 6));
        // In lanes over 33 px high the dot sits at the top, just left of the meter. Lower lanes
        // put it near the left edge, centred vertically.
        const juce::Point<float> dot =
            h > 33 ? juce::Point<float> (mx - 12.0f, 6.0f) : juce::Point<float> (15.0f, (float)(h / 2 - 3));
        g.setColour (juce::Colour (0xffd04a4a).withAlpha (0.3f));
        g.fillEllipse (dot.x - 2.5f, dot.y - 2.5f, 11.0f, 11.0f);
        g.setColour (juce::Colour (0xffe05555));
        g.fillEllipse (dot.x, dot.y, 6.0f, 6.0f);
    }
}

// Draws what follows meterLevel directly, over the kept header picture. Each half tests the clip
// first, so a repaint of just the colour edge or just the meter does only its own work.
void TrackLane::paintLevelParts (juce::Graphics& g)
{
    const int h = getHeight();
    const int H0 = headerPixels();
    if (g.clipRegionIntersects (colourEdge()))
    {
        const auto colour = laneColour();
        const float b = juce::jlimit (0.0f, 1.0f, (meterLevel + 42.0f) / 42.0f);
        // The halo is left out below 0.03, which is a level of about -40.7.
        if (b > 0.03f)
        {
            g.setColour (colour.withAlpha (b * 0.45f));
            g.fillRoundedRectangle (0.0f, 2.5f, 8.5f, (float)h - 5.0f, 4.0f);
        }
        g.setColour (colour.brighter (b * 0.65f).withAlpha (headerLit ? 1.0f : b * 0.15f + 0.85f));
        g.fillRoundedRectangle (2.0f, 4.0f, 3.5f, (float)h - 8.0f, 1.75f);
    }

    if (g.clipRegionIntersects (meterColumn()))
    {
        // The level meter at the header's right edge.
        const int mw = H0 < 1 ? 0 : juce::jmin (H0, 6);
        const float mx = (float)(H0 - juce::jmin (H0, 6));
        const float mh = (float)juce::jmax (0, h - 8);
        const auto top = meterLevel > -3.0f ? Palette::pink : meterLevel > -10.0f ? Palette::gold : Palette::green;
        // The bar spans -48 to 0, so a level of -12 fills 0.75 of it. The colour strip above uses
        // a range of 42 instead.
        drawMeterBar (g, { mx, 4.0f, (float)mw, mh }, juce::jlimit (0.0f, 1.0f, (meterLevel + 48.0f) / 48.0f),
                      Palette::green, top, true);
        if (meterPeak > -47.0f)
        {
            const float p = juce::jlimit (0.0f, 1.0f, (meterPeak + 48.0f) / 48.0f);
            g.setColour (meterPeak > -3.0f ? Palette::pink : Palette::text.withAlpha (0.9f));
            // In a lane 68 high the bar is 60 tall, and a peak of -12 puts the mark at 4 + 0.25 *
            // 60 = 19.
            g.fillRect (mx - 1.0f, 4.0f + (1.0f - p) * mh, (float)mw + 2.0f, 2.0f);
        }
    }
}

// paintLevelParts uses this as its clip test, so a wider halo needs a wider rectangle here.
juce::Rectangle<int> TrackLane::colourEdge() const
{
    // The halo is 8.5 px wide from the lane's left edge.
    return { 0, 0, juce::jmin (headerPixels(), 9), getHeight() };
}

juce::Rectangle<int> TrackLane::meterColumn() const
{
    // The bar is the header's last 6 px; the peak mark reaches 1 px beyond
    // either side of it.
    const int H0 = headerPixels();
    // For a 150 px header this is x = 143 to 151, exactly the span of the peak mark.
    return { H0 - juce::jmin (H0, 6) - 1, 0, juce::jmin (H0, 6) + 2, getHeight() };
}

void TrackLane::paintPlayhead (juce::Graphics& g)
{
    // Nothing is drawn at beat 0 itself or from totalBeats on.
    if (! (playheadBeat > 0.0 && playheadBeat < totalBeats))
        return;
    const int H0 = headerPixels();
    const auto px = (float)playheadX (playheadBeat);
    if (px < (float)(H0 + 4) || px > (float)(getWidth() - 4))
        return;
    const float bh = (float)bodyImageHeight();
    // The trail is up to 34 px long and is cut at the body's left edge so that it doesn't run over
    // the header.
    const float x0 = juce::jmax (px - 34.0f, (float)(H0 + 4));
    g.setGradientFill (
        juce::ColourGradient::horizontal (Palette::accent.withAlpha (0.0f), x0, Palette::accent.withAlpha (0.22f), px));
    g.fillRect (x0, 4.0f, px - x0, bh);
    g.setColour (Palette::accent.withAlpha (0.34f));
    g.fillRect (px - 2.0f, 4.0f, 5.0f, bh);
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRect (px, 4.0f, 1.0f, bh);

    // Drum lanes skip the note glow once a quarter of a beat is at least 5.5 px wide, that is from
    // 22 px per beat.
    if (track == nullptr || track->notes.empty() || (isDrumLane() && pixelsPerBeat() * 0.25 >= 5.5))
        return;
    // The notes just played light up behind the playhead.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion ((int)px - 72, 4, 73, (int)bh);
    // One gradient is set for all the notes, so brightness depends on distance from the playhead:
    // full at the line, gone 72 px behind it.
    g.setGradientFill (juce::ColourGradient::horizontal (juce::Colours::white.withAlpha (0.0f), px - 72.0f,
                                                         juce::Colours::white.withAlpha (0.42f), px));
    const auto rows = noteRows();
    const double ppb = pixelsPerBeat();
    for (const auto& n : track->notes)
    {
        const float x = beatToX (n.start);
        const float pw = (float)juce::jmax (2.0, n.len * ppb - 1.0);
        // Skips notes not yet reached and those that ended more than 72 px back. It goes on to the
        // next note instead of stopping, so the notes needn't be sorted.
        if (x > px || x + pw < px - 72.0f)
            continue;
        // Higher pitches sit higher. With bh = 92 and a span of 20, a note 5 above rows.lo lands
        // at 4 + 3 + 0.75 * 80 = 67. The 12 px taken off leave room for the 8 px note at the
        // lowest pitch.
        const float y = 4.0f + (float)(3.0 + (1.0 - (double)(n.pitch - rows.lo) / rows.span) * (bh - 12.0f));
        g.fillRoundedRectangle (x, y, pw, 8.0f, juce::jmin (pw * 0.42f, 2.5f));
    }
}

void TrackLane::paintGhosts (juce::Graphics& g)
{
    if (track == nullptr)
        return;
    const auto ghost = [&] (double start, double length)
    {
        const float x0 = beatToX (start), x1 = beatToX (start + length);
        // At least 3 px wide, so a very short clip still shows a ghost.
        const juce::Rectangle<float> r (x0, 6.0f, juce::jmax (x1 - x0, 3.0f), (float)getHeight() - 12.0f);
        g.setColour (Palette::accent.withAlpha (0.16f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (Palette::accent.withAlpha (0.9f));
        g.drawRoundedRectangle (r, 4.0f, 1.4f);
    };
    const auto& clips = track->audioClips;
    const auto shifted = [&] (int skip)
    {
        // Indices in litClips are checked against the clip list before use. Starts are held at
        // beat 0: a clip at 2 moved by -3 is shown at 0.
        for (const auto c : litClips)
            if (c != skip && c >= 0 && c < (int)clips.size())
                ghost (juce::jmax (0.0, clips[(size_t)c].startBeat + blockOffset),
                       effectiveClipLength (clips[(size_t)c]));
    };
    // The dragged clip has its own start and length, so it is skipped when the other lit clips are
    // shown shifted by blockOffset. Without a drag here, clipBlockElsewhere shows all the lit
    // clips shifted, with -1 matching no index, and an offset of practically zero draws nothing.
    if (dragClip >= 0)
    {
        ghost (dragStart, dragLength);
        if (dragZone == 1 && litClips.size() > 1)
            shifted (dragClip);
    }
    else if (clipBlockElsewhere && ! litClips.empty() && std::abs (blockOffset) > 1e-9)
        shifted (-1);
}

} // namespace vexadaw
