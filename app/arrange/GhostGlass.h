#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vexadaw
{

/** Translucent glass panes over the lanes a take changes, tinted by the
    take's state (1 streaming: violet, 2 pending: accent, 3 shown: green,
    outlines only), pulsing softly, each with a tab carrying the agent mark.
    A verdict plays a short closing animation: a green sweep for KEEP (470
    ms), a pink shrink-and-sink for PASS (380 ms).

    Times come from `clock`, a wrapping 32-bit millisecond counter (the
    system's by default; tests set their own). In the still mode of snapshot
    runs nothing animates. Never takes clicks. Message thread only. */
class GhostGlass : public juce::Component
{
public:
    GhostGlass();

    std::function<juce::uint32()> clock;
    /** True in the snapshot still mode (any of VEXADAW_SNAPSHOT,
        VEXADAW_SNAP_GHOST, VEXADAW_SNAP_AUDSTREAM set at construction). */
    bool stillMode = false;

    /** New panes (overlay coordinates), their lanes' track names and the take
        state 0..3. New names are stamped now; names that stay keep their time. */
    void setPanes (const std::vector<juce::Rectangle<int>>& panes, const juce::StringArray& names, int mode);
    /** The closing animation of KEEP (true) or PASS; nothing in the still
        mode, before the first tick or without panes. */
    void beginVerdictTransition (bool kept);
    /** One main-timer step: repaints what animates and ends a finished
        closing animation. */
    void tick();

    int getMode() const noexcept { return mode; }
    const std::vector<juce::Rectangle<int>>& getPanes() const noexcept { return panes; }
    bool isTransitioning() const noexcept { return ! transitionPanes.empty(); }
    int getTransitionMs() const noexcept { return transitionMs; }

    /** A pane's fade-in 0..1 at the clock's time (1 without animation). */
    float paneFade (const juce::String& name) const;
    /** The blend from the previous mode's look to the current one, 0..1. */
    float modeBlend() const;
    /** Fill strength of the panes: 0 in mode 3 (the lanes already show the take). */
    float glassStrength() const;
    /** The tab of a pane reduced by 1 px (empty when the pane is too small). */
    static juce::Rectangle<float> tabFor (juce::Rectangle<float> r);

    static juce::Colour modeColour (int mode);
    static float smoothstep (float e) { return e * e * (3.0f - 2.0f * e); }

    void paint (juce::Graphics&) override;

private:
    juce::uint32 now() const { return clock ? clock() : juce::Time::getMillisecondCounter(); }
    /** Milliseconds since a stamp, across the counter's wrap. */
    float since (juce::uint32 stamp) const { return (float)(juce::uint32) (now() - stamp); }
    void paintTransition (juce::Graphics&, float progress) const;

    int tickCount = 0;
    std::vector<juce::Rectangle<int>> panes;
    juce::StringArray paneNames;
    std::map<juce::String, juce::uint32> firstSeen;
    int mode = 0, previousMode = 0;
    juce::uint32 modeChangedAt = 0;
    std::vector<juce::Rectangle<int>> transitionPanes;
    juce::uint32 transitionStart = 0;
    int transitionMs = 0;
    bool transitionKept = false;
    bool animating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GhostGlass)
};

} // namespace vexadaw
