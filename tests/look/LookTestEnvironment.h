#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Helpers for the look tests: an image to paint into and pixel checks that
    tolerate anti-aliasing. */
namespace LookTest
{
/** A transparent ARGB image of this size. */
juce::Image blank (int width, int height);

/** An image filled with a flat opaque colour. */
juce::Image filled (int width, int height, juce::Colour colour);

/** Largest channel difference between two colours (alpha included). */
int distance (juce::Colour a, juce::Colour b);

/** Writes the image as PNG into the gallery folder of the build tree;
    returns the file written. */
juce::File writeGallery (const juce::Image& image, const juce::String& name);
} // namespace LookTest
