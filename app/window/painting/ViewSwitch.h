#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The segmented switch of the second row: "AGENT", "ARRANGE", "SCORE",
    "MIX", "LIVE". It shows whatever `currentView` reports (polled at 6 Hz, so
    a view changed elsewhere shows too) and reports clicks through `onPick`.
    Message thread. */
class ViewSwitch : public juce::Component, private juce::Timer
{
public:
    ViewSwitch();
    ~ViewSwitch() override;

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

    /** The 6-Hz poll of currentView (public so tests can drive it). */
    void timerCallback() override;

private:
    int hover = -1;
    int shownView = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewSwitch)
};
