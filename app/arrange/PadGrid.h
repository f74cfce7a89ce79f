#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The row of big scene pads above the live grid, 8 to a page: a click
    launches the pad's scene, the scene playing now pulses, and the grid
    turns to the page of a scene launched elsewhere. It holds no song data:
    the owner hands it four callbacks into the live grid.

    Pads of page p: scenes p * 8 .. min(S, p * 8 + 8) - 1 share the width
    (width / n each, integer division). With more than one page a page
    button (width - 40 .. width - 4, y 2 .. 16) cycles the pages and the
    wheel steps them without wrapping.

    Message thread only. */
class PadGrid : public juce::Component, public juce::Timer
{
public:
    PadGrid();

    std::function<int()> sceneCountFn;
    std::function<juce::String (int)> sceneNameFn;
    std::function<int()> currentSceneFn;
    std::function<void (int)> onLaunch;

    int page = 0;
    int hoverPad = -1;
    int lastScene = -2, lastCount = -1;

    int pageCount() const;
    int currentPage() const;
    /** The scene of the pad under a point's x, or -1. */
    int padAt (juce::Point<int>) const;
    /** The full-height strip of a scene's pad on the shown page. */
    juce::Rectangle<int> padBounds (int scene) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    /** The click of mouseDown at a position. */
    void clickAt (juce::Point<int>);

private:
    int scenes() const { return sceneCountFn ? sceneCountFn() : 0; }
    int padWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGrid)
};

} // namespace vexadaw
