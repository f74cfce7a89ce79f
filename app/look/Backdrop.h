#pragma once

#include <juce_graphics/juce_graphics.h>

/** The dark textured backdrop behind the large panels (main window, mixer,
    effect rack, live grid): gradients and glows, a dot tile, a grain tile and
    a vignette. Message thread only: the cache and tiles have no lock. */

/** Paints the backdrop straight into the area (expensive: five gradient fills
    and two tiled fills). */
void renderBackdrop (juce::Graphics& g, juce::Rectangle<int> area);

/** Draws the backdrop from a process-wide cache of one image per size; the
    cache is emptied before a new size is stored once it holds more than 8.
    Areas narrower or lower than 2 px draw nothing. */
void drawCachedBackdrop (juce::Graphics& g, juce::Rectangle<int> area);

namespace Backdrop
{
/** 28 x 28, transparent with one faint white dot; made once. */
const juce::Image& dotTile();

/** 128 x 128 grain from a fixed seed, so it is the same in every run; made once. */
const juce::Image& grainTile();

/** A fresh grain tile made by the same rule (for checking that it repeats). */
juce::Image makeGrainTile();

/** Number of sizes the cache holds now. */
int cachedSizeCount();

/** Empties the cache. */
void clearCache();
} // namespace Backdrop
