/*
 * Paints a window background from stacked gradients and two repeating tiles, and keeps the
 * finished picture for each size so that a repaint is a plain image copy. A cached draw looks the
 * size up, renders the layers into an image at the origin on a miss, then places that image at the
 * area's position. The tiles are built on first use and kept. The image cache is shared and has no
 * lock, so drawing and clearing belong on one thread.
 */
#include "look/Backdrop.h"

#include "look/Palette.h"

#include <cstdint>
#include <map>

namespace
{
// One faint dot, 1.7 pixels wide and centred at 13.2, on a transparent tile, so the dots repeat
// every 28 pixels.
juce::Image makeDotTile()
{
    juce::Image tile (juce::Image::ARGB, 28, 28, true);
    juce::Graphics g (tile);
    g.setColour (juce::Colours::white.withAlpha (0.055f));
    g.fillEllipse (13.2f - 0.85f, 13.2f - 0.85f, 1.7f, 1.7f);
    return tile;
}

// The tiling starts at the context's origin, not at the area's corner. Saving and restoring the
// state keeps the clip and fill from leaking into later layers.
void fillTiled (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& tile)
{
    g.saveState();
    g.reduceClipRegion (area);
    g.setTiledImageFill (tile, 0, 0, 1.0f);
    g.fillRect (area);
    g.restoreState();
}

std::map<std::uint64_t, juce::Image>& cache()
{
    static std::map<std::uint64_t, juce::Image> images;
    return images;
}

// Width goes above bit 24 and height below it, so sizes with a height under 2^24 never share a
// key.
std::uint64_t sizeKey (int w, int h)
{
    return (std::uint64_t) (std::uint32_t)h ^ ((std::uint64_t) (std::uint32_t)w << 24);
}
} // namespace

namespace Backdrop
{
const juce::Image& dotTile()
{
    static const juce::Image tile = makeDotTile();
    return tile;
}

// The fixed seed gives the same grain on every run. Roughly 3.8% of the pixels turn light and 3.5%
// dark; the others stay transparent.
juce::Image makeGrainTile()
{
    juce::Image tile (juce::Image::ARGB, 128, 128, true);
    juce::Random random (0x50da0a11);
    const auto light = juce::Colours::white.withAlpha ((juce::uint8)14);
    const auto dark = juce::Colours::black.withAlpha ((juce::uint8)18);
    for (int y = 0; y < tile.getHeight(); ++y)
        for (int x = 0; x < tile.getWidth(); ++x)
        {
            const auto r = random.nextFloat();
            if (r > 0.962f)
                tile.setPixelAt (x, y, light);
            else if (r < 0.035f)
                tile.setPixelAt (x, y, dark);
        }
    return tile;
}

const juce::Image& grainTile()
{
    static const juce::Image tile = makeGrainTile();
    return tile;
}

int cachedSizeCount()
{
    return (int)cache().size();
}

// Drops the sized images but not the tiles; each size is rendered again at its next draw.
void clearCache()
{
    cache().clear();
}
} // namespace Backdrop

// Layer order matters: the base gradient goes first and the translucent layers blend over it, with
// the vignette darkening them all.
void renderBackdrop (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto x = (float)area.getX();
    const auto y = (float)area.getY();
    const auto w = (float)area.getWidth();
    const auto h = (float)area.getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (Palette::night, y, Palette::voidBg, 0.55f * h));
    g.fillRect (area);

    juce::ColourGradient wash (Palette::accent.withAlpha (0.0f), x, 0.72f * (y + h), Palette::violet.withAlpha (0.22f),
                               0.82f * (x + w), y, false);
    wash.addColour (0.45, Palette::accent.withAlpha (0.18f));
    wash.addColour (0.8, Palette::violet.withAlpha (0.2f));
    g.setGradientFill (wash);
    g.fillRect (area);

    // A radial gradient's radius is the distance between its two points, hence the second point
    // straight below the centre. Fading to the same colour at zero alpha leaves no visible edge.
    const auto radial = [&] (juce::Colour c, float alpha, float cx, float cy, float radius)
    {
        g.setGradientFill (
            juce::ColourGradient (c.withAlpha (alpha), cx, cy, c.withAlpha (0.0f), cx, cy + radius, true));
        g.fillRect (area);
    };
    // With y = 0 and h = 1000 the centre is at 20 and the radius 680, so the glow ends at 700, 70%
    // of the height.
    radial (Palette::accent, 0.28f, x + 0.82f * w, y + 20.0f, (y + 0.7f * h) - (y + 20.0f));
    radial (Palette::violet, 0.21f, x + 0.12f * w, y + h, 0.62f * h);
    radial (Palette::green, 0.08f, x + 0.9f * w, y + h, 0.45f * h);

    fillTiled (g, area, Backdrop::dotTile());
    fillTiled (g, area, Backdrop::grainTile());

    // The radius runs from the centre to the top left corner. The middle 68% stays clear, then
    // black rises to 0.3 at that corner.
    const juce::Point<float> centre (x + w * 0.5f, 0.95f * (y + h * 0.5f));
    juce::ColourGradient vignette (juce::Colours::transparentBlack, centre, juce::Colours::black.withAlpha (0.3f),
                                   { x, y }, true);
    vignette.addColour (0.68, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (area);
}

void drawCachedBackdrop (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.getWidth() < 2 || area.getHeight() < 2)
        return;

    // The limit is tested before inserting, so up to nine sizes are held and a tenth empties the
    // map first.
    auto& images = cache();
    const auto key = sizeKey (area.getWidth(), area.getHeight());
    auto found = images.find (key);
    if (found == images.end())
    {
        if (images.size() > 8)
            images.clear();
        // The backdrop is opaque: an RGB image blits without blending, which
        // keeps a cached draw of a full window well under a millisecond.
        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        {
            // The inner scope ends this context, completing its drawing, before the image is
            // stored and drawn.
            juce::Graphics ig (image);
            renderBackdrop (ig, image.getBounds());
        }
        // An image is a handle to shared pixels, so storing it copies none.
        found = images.emplace (key, image).first;
    }
    g.drawImageAt (found->second, area.getX(), area.getY());
}
