#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vexadaw
{

/** The prompt box's placeholder for the current mode. `voiceMode` is the mic
    button's display state: 1 listening, 2 speaking, 3 transcripts still in
    flight after voice mode ended, 0 none. The longer texts are chosen only
    when they fit the box: their width in the plain font at 13.5 px at most
    the box's width minus 18. */
juce::String promptPlaceholder (int voiceMode, bool labOn, int boxWidth);

/** Where the inline question about selected notes goes (400 by 30): under
    the docked piano roll's top-left corner when it has selected notes
    (`rollOrigin`, the roll's position), else above the earliest selected
    lane note (`laneAnchor`, that note's x on the first selected lane's top,
    in the window's coordinates), else centred near the top. W and H are the
    window's size. */
juce::Rectangle<int> inlineAskBounds (int W, int H, std::optional<juce::Point<int>> rollOrigin,
                                      std::optional<juce::Point<int>> laneAnchor);

} // namespace vexadaw
