#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** The tune lab panel: style chips, strength, ears, guide, region and LIVE
    pills, the TUNE button and the report of the last run (notes sorted by
    how far they moved, biggest first; a click on a row auditions it).
    Filled by the main component (MainComponent::refreshTune); talks back
    only through its four callbacks. Message thread. */
class TunePanel : public juce::Component
{
public:
    std::function<void (const juce::String& style, float strength, bool wetEars, const juce::String& guide,
                        bool useRegion)>
        onTune;
    std::function<void (bool on, float amount, float retuneMs)> onLive;
    std::function<void (double beat)> onAudition;
    std::function<void()> onClose;

    int reportScroll = 0;
    juce::String trackName, regionText;
    juce::StringArray guideCandidates;
    juce::var report;
    bool hasAudioClip = false, tuning = false, wetEars = false, liveOn = false, tunedClip = false;
    int style = 1;
    int guideRow = -1;
    float strength = 0.85f;

    struct RowHit
    {
        juce::Rectangle<float> area;
        double beat0 = 0.0;
    };
    const std::vector<RowHit>& getRowHits() const noexcept { return rowHits; }

    /** The report's footer text while rows are hidden (empty when all fit),
        as the last paint wrote it. */
    const juce::String& getFooterText() const noexcept { return footer; }

    /** "b<start>-<end>" of a loop in beats with no decimals, or empty when
        the loop is not valid (0 <= start < end). */
    static juce::String regionTextFor (double loopStart, double loopEnd);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void drawPill (juce::Graphics&, juce::Rectangle<float>, juce::Colour, const juce::String&, bool active);
    void paintReport (juce::Graphics&);
    std::vector<RowHit> rowHits;
    juce::String footer;
    juce::Point<float> mouse{ -1.0f, -1.0f };
};

} // namespace vexadaw
