/*
 * Paints a fading backdrop and, over it, a small card of song facts. The costly, mostly static
 * part is drawn by renderImage into an image that paint reuses until imageKey changes; the card is
 * drawn afresh on each paint, straight onto the component. Both depend on the public fields, which
 * are plain data: setting one does not repaint, so the caller has to ask for that. The fade is
 * staged, with the backdrop first, then rack and column above alpha 0.35, bar and bolts above 0.4,
 * brackets above 0.5 and the card above 0.55.
 */
#include "StageVeil.h"

#include "look/Painters.h"
#include "look/Palette.h"
#include "look/SectionColour.h"

#include <sstream>
#include <tuple>

namespace vexadaw
{
namespace
{
// The content width of 124 in paintCard is this less 14 pixels on either side, so change the two
// together.
constexpr float cardWidth = 152.0f;
}

StageVeil::StageVeil()
{
    setInterceptsMouseClicks (true, false);
    // During the fade the backdrop is translucent, so JUCE has to paint what lies behind this
    // component first.
    setOpaque (false);
}

juce::String StageVeil::imageKey() const
{
    const auto four = [] (juce::Rectangle<int> r)
    {
        return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " +
               juce::String (r.getHeight());
    };
    return juce::String (getWidth()) + "x" + juce::String (getHeight()) + "|" + four (rackRect) + "|" +
           four (focusRect) + "|" + juce::String (juce::roundToInt (alpha * 64.0f));
}

juce::Rectangle<float> StageVeil::cardBounds() const
{
    const float left = 24.0f, top = 18.0f;
    // The card gives way when the focus column comes within 10 pixels of its right edge at 176: a
    // column at x 186 hides it, one at 187 does not.
    if (alpha <= 0.55f || (! focusRect.isEmpty() && (float)focusRect.getX() - 10.0f <= left + cardWidth))
        return {};
    const int rows = songKey.isNotEmpty() ? 4 : 3;
    const int sections = sectionNames.size();
    // These sums mirror the steps of y in paintCard. Four rows and three sections give 120 + 52 +
    // 51 + 30 = 253 pixels. In a component 40 pixels high or less the result is zero or negative,
    // which makes the rectangle empty and the card is skipped.
    const float h = std::min ((float)(rows * 30 + 52 + (sections > 0 ? std::min (sections, 10) * 17 + 30 : 0)),
                              (float)getHeight() - 40.0f);
    return { left, top, cardWidth, h };
}

void StageVeil::paint (juce::Graphics& g)
{
    if (alpha <= 0.01f)
        return;
    const auto key = imageKey();
    if (cache.isNull() || key != cacheKey)
    {
        cacheKey = key;
        // The minimum of 1 keeps the image valid for a component without size. It starts out
        // cleared, so translucent layers blend over nothing left from before.
        cache = juce::Image (juce::Image::ARGB, std::max (getWidth(), 1), std::max (getHeight(), 1), true);
        juce::Graphics cg (cache);
        renderImage (cg);
        ++renderCount;
    }
    g.drawImageAt (cache, 0, 0);
    // Tempo, counts and sections are not in the key, so the card stays outside the cache; a
    // playhead entering another section then costs no new image.
    paintCard (g);
}

// Layers go from back to front, so their order matters: the darkening towards the corners covers
// rack and column, while the bar, bolts and brackets come after it and keep their brightness.
void StageVeil::renderImage (juce::Graphics& g) const
{
    const auto b = getLocalBounds().toFloat();
    const float W = b.getWidth(), H = b.getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff0b0c13).withAlpha (alpha), 0.0f,
                                                       juce::Colour (0xff050609).withAlpha (alpha), H));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (Palette::violet.withAlpha (alpha * 0.12f), W / 2.0f, -40.0f,
                                             Palette::violet.withAlpha (0.0f), W / 2.0f, 0.66f * H, true));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (alpha * 0.018f));
    for (float x = 0.0f; x < W; x += 72.0f)
        g.fillRect (x, 0.0f, 1.0f, H);
    for (float y = 0.0f; y < H; y += 72.0f)
        g.fillRect (0.0f, y, W, 1.0f);

    if (! rackRect.isEmpty() && alpha > 0.35f)
    {
        // Maps alpha 0.35..1 to 0..1 so that the rack fades in from nothing instead of popping up;
        // alpha 0.675 gives 0.5.
        const float t = std::min ((alpha - 0.35f) / 0.65f, 1.0f);
        const auto r = rackRect.toFloat();
        g.setColour (juce::Colours::black.withAlpha (t * 0.3f));
        g.fillRoundedRectangle (r.translated (0.0f, 3.0f), 16.0f);
        juce::Path body;
        body.addRoundedRectangle (r, 16.0f);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff181d31).withAlpha (t * 0.95f), r.getY(),
                                                           juce::Colour (0xff0d101a).withAlpha (t * 0.95f),
                                                           r.getBottom()));
        g.fillPath (body);
        {
            // The clip holds the sheen, dots and rails inside the rounded corners. It ends with
            // this scope because the outer outline below lies half a pixel outside the body.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (body);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (t * 0.065f), r.getY(),
                                                               juce::Colours::transparentWhite,
                                                               r.getY() + std::min (0.42f * r.getHeight(), 170.0f)));
            g.fillRect (r);
            g.setColour (juce::Colours::white.withAlpha (t * 0.028f));
            for (float y = r.getY() + 18.0f; y < r.getBottom(); y += 24.0f)
                for (float x = r.getX() + 18.0f; x < r.getRight(); x += 24.0f)
                    g.fillRect (x, y, 2.0f, 2.0f);
            g.setColour (juce::Colours::white.withAlpha (t * 0.006f));
            for (float y = r.getY(); y < r.getBottom(); y += 3.0f)
                g.fillRect (r.getX(), y, r.getWidth(), 1.0f);
            // Both rails sit 6 pixels from their edge; on the right that is 6 plus the rail's
            // width of 14, hence 20.
            for (float x : { r.getX() + 6.0f, r.getRight() - 20.0f })
            {
                const juce::Rectangle<float> rail (x, r.getY() + 10.0f, 14.0f, r.getHeight() - 20.0f);
                g.setColour (juce::Colour (0xff090b10).withAlpha (t * 0.85f));
                g.fillRect (rail);
                g.setColour (juce::Colours::white.withAlpha (t * 0.05f));
                g.drawRect (rail, 1.0f);
                for (float y = rail.getY() + 12.0f; y < rail.getBottom(); y += 46.0f)
                {
                    g.setColour (juce::Colour (0xff1c2030).withAlpha (t));
                    g.fillEllipse (rail.getCentreX() - 3.0f, y - 3.0f, 6.0f, 6.0f);
                    g.setColour (juce::Colours::black.withAlpha (t * 0.7f));
                    g.drawLine (rail.getCentreX() - 2.0f, y, rail.getCentreX() + 2.0f, y, 1.0f);
                }
            }
            g.setColour (juce::Colours::white.withAlpha (t * 0.05f));
            g.fillRect (r.getX(), r.getY() + 30.0f, r.getWidth(), 1.0f);
        }
        g.setColour (juce::Colours::white.withAlpha (t * 0.09f));
        g.drawRoundedRectangle (r.reduced (0.5f), 16.0f, 1.0f);
        g.setColour (Palette::accent.withAlpha (t * 0.12f));
        g.drawRoundedRectangle (r.expanded (0.5f), 16.5f, 1.0f);
    }

    if (! focusRect.isEmpty() && alpha > 0.35f)
    {
        const float u = std::min ((alpha - 0.35f) / 0.65f, 1.0f);
        const auto f = focusRect.toFloat();
        // Both ends are transparent and the middle stop carries the colour, so the band has no
        // hard edges. A column at x 400, 500 wide, gets a band from 250 to 1050.
        juce::ColourGradient band (Palette::violet.withAlpha (0.0f), f.getX() - 0.3f * f.getWidth(), 0.0f,
                                   Palette::violet.withAlpha (0.0f), f.getX() + 1.3f * f.getWidth(), 0.0f, false);
        band.addColour (0.5, Palette::violet.withAlpha (u * 0.05f));
        g.setGradientFill (band);
        g.fillRect (f.getX() - 0.3f * f.getWidth(), 0.0f, 1.6f * f.getWidth(), H);
    }

    // Radial from the centre to a corner, so the corners are darkest and the middle stays clear.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, W / 2.0f, H / 2.0f,
                                             juce::Colours::black.withAlpha (alpha * 0.34f), 0.0f, 0.0f, true));
    g.fillAll();

    if (alpha > 0.4f)
    {
        const float w = std::min ((alpha - 0.4f) / 0.6f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (w * 0.007f));
        for (float y = 24.0f; y < H; y += 3.0f)
            g.fillRect (0.0f, y, W, 1.0f);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1c1f28).withAlpha (w), 0.0f,
                                                           juce::Colour (0xff0c0e14).withAlpha (w), 15.0f));
        g.fillRect (0.0f, 0.0f, W, 15.0f);
        {
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (0, 0, (int)W, 15);
            g.setColour (juce::Colours::black.withAlpha (w * 0.28f));
            // Each stripe leans 15 pixels to the right on its way up, so the first starts 15
            // pixels outside to fill the left end.
            for (float x = -15.0f; x < W; x += 6.0f)
                g.drawLine (x, 15.0f, x + 15.0f, 0.0f, 2.0f);
        }
        g.setColour (juce::Colours::white.withAlpha (w * 0.055f));
        g.fillRect (0.0f, 15.0f, W, 1.0f);
        for (auto p : { juce::Point<float> (26.0f, 30.0f),
                        { W - 26.0f, 30.0f },
                        { 26.0f, H - 26.0f },
                        { W - 26.0f, H - 26.0f } })
        {
            const auto r = juce::Rectangle<float> (8.0f, 8.0f).withCentre (p);
            g.setColour (juce::Colour (0xff0b0c11));
            g.fillEllipse (r);
            g.setColour (juce::Colours::white.withAlpha (w * 0.14f));
            g.drawEllipse (r, 1.0f);
            g.setColour (juce::Colours::black.withAlpha (w * 0.8f));
            g.drawLine (p.x - 2.5f, p.y + 2.5f, p.x + 2.5f, p.y - 2.5f, 1.0f);
        }
    }
    if (alpha > 0.5f)
    {
        g.setColour (Palette::accent.withAlpha ((alpha - 0.5f) * 0.56f));
        const float in = 18.0f, arm = 26.0f, th = 1.4f;
        // Each entry holds a corner and the direction inwards from it. Where the sign is negative
        // the rectangle is moved back by its own size, since its width and height must stay
        // positive: at W = 1000 the top right arm spans 956 to 982.
        for (auto [cx, cy, sx, sy] : { std::tuple<float, float, float, float>{ in, in, 1.0f, 1.0f },
                                       { W - in, in, -1.0f, 1.0f },
                                       { in, H - in, 1.0f, -1.0f },
                                       { W - in, H - in, -1.0f, -1.0f } })
        {
            g.fillRect (sx > 0 ? cx : cx - arm, sy > 0 ? cy : cy - th, arm, th);
            g.fillRect (sx > 0 ? cx : cx - th, sy > 0 ? cy : cy - arm, th, arm);
        }
    }
}

void StageVeil::paintCard (juce::Graphics& g) const
{
    const auto card = cardBounds();
    if (card.isEmpty())
        return;
    // Starts at the threshold of cardBounds and is complete at alpha 0.9; alpha 0.725 gives 0.5.
    const float a = std::min ((alpha - 0.55f) / 0.35f, 1.0f);
    g.setColour (juce::Colour (0xff0c0e15).withAlpha (0.8f * a));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (Palette::accent.withAlpha (0.14f * a));
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);

    const juce::Rectangle<float> content (card.getX() + 14.0f, card.getY() + 12.0f, 124.0f, card.getHeight() - 24.0f);
    drawSparkle (g, { content.getX(), content.getY() + 1.5f, 8.0f, 8.0f }, Palette::magenta.withAlpha (a));
    g.setColour (Palette::text.withAlpha (0.82f * a));
    g.setFont (trackedFont (8.5f));
    g.drawText ("SESSION", juce::Rectangle<float> (content.getX() + 13.0f, content.getY(), 110.0f, 11.0f),
                juce::Justification::centredLeft, true);

    struct Row
    {
        const char* label;
        juce::String value;
        juce::Colour colour;
    };
    std::vector<Row> rows;
    {
        // The stream's default format drops trailing zeros: 120.0 reads "120" and 120.5 reads
        // "120.5".
        std::ostringstream tempo;
        tempo << bpm;
        rows.push_back ({ "TEMPO", juce::String (tempo.str()) + " BPM", Palette::accent });
    }
    // This condition must match the choice of 4 or 3 rows in cardBounds, or the card's height no
    // longer fits its content.
    if (songKey.isNotEmpty())
        rows.push_back ({ "KEY", keyCaption (songKey), Palette::violet });
    rows.push_back ({ "LENGTH", juce::String (lengthBars) + " BARS", Palette::text });
    rows.push_back ({ "TRACKS", juce::String (trackCount), Palette::text });
    float y = content.getY() + 22.0f;
    const auto mono = juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::bold);
    for (const auto& r : rows)
    {
        g.setColour (Palette::textFaint.withAlpha (0.65f * a));
        g.setFont (juce::Font (8.0f));
        g.drawText (r.label, juce::Rectangle<float> (content.getX(), y, content.getWidth(), 10.0f),
                    juce::Justification::topLeft, true);
        g.setColour (r.colour.withMultipliedAlpha (a));
        g.setFont (mono);
        g.drawText (r.value, juce::Rectangle<float> (content.getX(), y + 9.0f, content.getWidth(), 15.0f),
                    juce::Justification::centredLeft, true);
        y += 30.0f;
    }
    if (sectionNames.isEmpty())
        return;
    g.setColour (juce::Colours::white.withAlpha (0.06f * a));
    g.fillRect (content.getX(), y - 4.0f, content.getWidth(), 1.0f);
    y += 5.0f;
    g.setColour (Palette::textFaint.withAlpha (0.65f * a));
    g.setFont (juce::Font (8.0f));
    g.drawText ("ARRANGEMENT", juce::Rectangle<float> (content.getX(), y, content.getWidth(), 10.0f),
                juce::Justification::topLeft);
    y += 14.0f;
    // The second test leaves out sections starting in the card's last 12 pixels, which matters
    // when a low component has cut the card short.
    for (int i = 0; i < sectionNames.size() && y <= card.getBottom() - 12.0f; ++i, y += 17.0f)
    {
        // With currentSection at -1 no row matches, so none is lit.
        const bool current = i == currentSection;
        const auto colour = sectionColour (sectionNames[i]);
        const juce::Rectangle<float> line (content.getX(), y, content.getWidth(), 15.0f);
        if (current)
        {
            g.setColour (colour.withAlpha (0.16f * a));
            g.fillRoundedRectangle (line.expanded (3.0f, 0.0f), 3.0f);
        }
        g.setColour (colour.withAlpha ((current ? 1.0f : 0.55f * 0.7f) * a));
        g.fillEllipse (line.getX(), line.getCentreY() - 2.0f, 4.0f, 4.0f);
        g.setColour ((current ? Palette::text : Palette::textDim).withAlpha (a));
        g.setFont (juce::Font (9.5f, current ? juce::Font::bold : juce::Font::plain));
        g.drawText (sectionNames[i], line.withTrimmedLeft (12.0f), juce::Justification::centredLeft, true);
    }
}

} // namespace vexadaw
