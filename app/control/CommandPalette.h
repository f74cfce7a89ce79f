#pragma once

#include "KeyMap.h"

namespace vexadaw
{

/** The bindings a "/" command line finds: every described, visible binding
    whose description and id (lower case) contain each word typed; +1 per
    word, +2 more when the description begins with it; best first, equal
    scores in table order, at most maxCount. Leading slashes are dropped; an
    empty query lists the table in order. The pointers live until the key
    map is rebuilt. */
std::vector<const KeyBinding*> paletteMatches (const KeyMap&, const juce::String& query, int maxCount);

/** The drop-down over the prompt: one 24-px row per entry (description and
    key label), the first (the one Enter runs) highlighted. A click picks the
    row under it. */
class PaletteDrop : public juce::Component
{
public:
    PaletteDrop();
    ~PaletteDrop() override;

    struct Row
    {
        juce::String text, keyLabel;
    };
    std::vector<Row> rows;
    std::function<void (int row)> onPick;

    static constexpr int rowHeight = 24, margin = 4;

    /** The row under a y coordinate, or -1. */
    int rowAt (int y) const;

    /** Where the drop-down goes for a prompt editor's bounds and a row
        count: as wide as the prompt (at least 240 px), its bottom 4 px above
        the prompt's top. */
    static juce::Rectangle<int> boundsAbove (juce::Rectangle<int> prompt, int numRows);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
};

} // namespace vexadaw
