#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The segmented switch of the second row: "AGENT", "ARRANGE", "SCORE",
    "MIX", "LIVE". It shows whatever `currentView` reports (the owner's tick
    calls refresh(), so a view changed elsewhere shows too) and reports clicks
    through `onPick`. Message thread. */
class ViewSwitch : public juce::Component
{
public:
    ViewSwitch() = default;

    static constexpr int numSegments = 5;
    static const char* segmentName (int index);

    /** Segment under x in a switch of this width, 0..4. */
    static int segmentAt (float x, float width);

    std::function<void (int)> onPick;
    std::function<int()> currentView;

    int getHover() const noexcept { return hover; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** Repaints when currentView reports another view than the switch last
        showed. */
    void refresh();

private:
    int hover = -1;
    int shownView = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewSwitch)
};
