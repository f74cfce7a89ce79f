#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw
{

/** The dark dress of the stage while the agent-first view fades in: a
    backdrop with a grid and a glow, a light column behind the agent's centre
    column, an equipment rack behind the card rails, a hazard-striped top bar,
    bolts and brackets, and the "SESSION" card at the top left listing tempo,
    key, length, track count and the sections (the one under the playhead
    lit). Everything but the card is rendered into an image keyed by size,
    rack, focus and one of 64 alpha steps.

    The veil takes clicks without acting on them, so the lanes under it
    cannot be clicked while it is up. All of it is set from outside by the
    main component. Message thread only. */
class StageVeil : public juce::Component
{
public:
    StageVeil();

    float alpha = 0.0f;             ///< 0..1; nothing drawn at 0.01 or below
    juce::Rectangle<int> focusRect; ///< the agent view's centre column, veil coordinates
    juce::Rectangle<int> rackRect;  ///< behind the card rails, veil coordinates
    juce::String songKey;
    double bpm = 120.0;
    int lengthBars = 0;
    int trackCount = 0;
    int currentSection = -1;
    juce::StringArray sectionNames;

    /** The stage card's rectangle; empty when it is not drawn at this alpha
        and focus column. */
    juce::Rectangle<float> cardBounds() const;
    /** The key of the cached image for the current size, rack, focus and
        alpha step. */
    juce::String imageKey() const;
    /** How many times the image was rendered (each key change renders once). */
    int getRenderCount() const noexcept { return renderCount; }

    void paint (juce::Graphics&) override;

private:
    void renderImage (juce::Graphics&) const;
    void paintCard (juce::Graphics&) const;

    juce::Image cache;
    juce::String cacheKey;
    int renderCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageVeil)
};

} // namespace vexadaw
