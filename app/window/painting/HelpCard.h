#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The help card: every key binding and every mouse gesture, by section, in
    three columns over the dimmed window. Shown while the help flag is set. */

/** One fixed row of the gesture table. */
struct HelpGesture
{
    int column;
    const char* section;
    const char* gesture;
    const char* description;
};

/** The 57 gesture rows, in order. */
const std::vector<HelpGesture>& helpGestures();

/** A key binding as the help card lists it (the key map's own type stays
    with the key map; its owner fills these). */
struct HelpKey
{
    juce::String section;
    int column = 0;
    juce::String keyLabel, description;
    bool hidden = false;
};

struct HelpSection
{
    juce::String name;
    int column = 0;
    std::vector<std::pair<juce::String, juce::String>> rows; ///< key or gesture, description
};

/** Sections in order of first appearance (bindings first, then the gesture
    table); a section's column is that of its first binding unless the gesture
    table names one, which then decides. Hidden bindings are left out. */
std::vector<HelpSection> collectHelpSections (const std::vector<HelpKey>& bindings);

/** Paints the card centred in a component of width x height. */
void paintHelpCard (juce::Graphics& g, int width, int height, const std::vector<HelpKey>& bindings);
