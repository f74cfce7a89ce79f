#pragma once

#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** The thin overview strip of the whole song: one band per track (where it
    has notes, and how many, and where audio clips sound), the sections as
    tinted spans, faint lines every four bars, the loop region, the playhead
    and, while the arrangement is zoomed in, the visible window.

    Dragging the window scrolls the arrangement, dragging outside it picks a
    range to zoom to, a double-click moves the playhead and the wheel zooms;
    each goes to the owner through a callback. The overview is painted once
    into an image, re-rendered only for a model with a new signature or a new
    size.

    Message thread only. */
class Navigator : public juce::Component
{
public:
    struct Band
    {
        juce::Colour colour;
        bool muted = false;
        std::vector<float> activity;    ///< per bar, 0..1 of the busiest bar
        std::vector<juce::uint8> audio; ///< per bar, 1 where an audio clip sounds
    };
    struct SectionSpan
    {
        juce::String name;
        double beat = 0.0;
    };
    struct Model
    {
        double totalBeats = 16.0;
        double loopStart = -1.0, loopEnd = -1.0;
        std::vector<Band> bands;
        std::vector<SectionSpan> sections;
        std::vector<double> barStarts; ///< bar 0 .. bar n: one more entry than bars
        juce::uint64 signature = 0;    ///< equal signatures, equal pictures
    };

    Navigator();

    std::function<void (double startBeat)> onScrollTo;
    std::function<void (double beat)> onDoubleClick;
    std::function<void (double beat, float delta)> onWheel;
    std::function<void (double start, double length)> onRangeZoom;

    /** Takes the model unless it has the held model's signature. */
    void setModel (Model&&);
    const Model& getModel() const noexcept { return model; }
    bool hasModel() const noexcept { return modelHeld; }
    bool isOverviewDirty() const noexcept { return overviewDirty; }

    /** The arrangement's visible window in beats (0 beats: nothing drawn). */
    void setView (double startBeat, double beats);
    double getViewStart() const noexcept { return viewStart; }
    double getViewBeats() const noexcept { return viewBeats; }

    /** The playhead (-1 when stopped); repaints only the strips it leaves and
        enters while showing. */
    void setPlayhead (double beat);
    double getPlayhead() const noexcept { return playheadBeat; }

    double xToBeat (float x) const;
    float beatToX (double beat) const;
    /** The visible window is drawn (and can be grabbed) only while the
        arrangement shows part of the song. */
    bool windowShown() const;

    /** Renders the cached overview image. */
    void paintOverview();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    Model model;
    bool modelHeld = false, overviewDirty = true;
    juce::Image overviewImage;
    double viewStart = 0.0, viewBeats = 0.0;
    double playheadBeat = -1.0, hoverBeat = -1.0;
    double grabOffset = 0.0, rangeStart = 0.0, rangeEnd = 0.0;
    bool draggingWindow = false, rangeDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Navigator)
};

/** The navigator's model of a song: `totalBeats` is the view length (at
    least 4 beats is shown), the loop and the sections are the ruler's (bar
    positions). Each band follows the track's colour and muted flag; the
    signature covers every note's pitch and start, every clip's file, start
    and length, each track's name, mute and colour, the sections, the loop and
    the bars. */
Navigator::Model buildNavigatorModel (const Song& shown, double viewLengthBeats, double loopStart, double loopEnd,
                                      const std::vector<std::pair<juce::String, double>>& sectionBars);

/** The arrangement's zoom (pixels per beat; at or below `fit` the whole song
    shows) and scroll (first visible beat) after one wheel step: with zoom,
    x1.18 up or its inverse down, kept between fit and 80 pixels a beat, the
    beat under the pointer staying in place; without, the scroll moves by a
    quarter of the visible beats per unit of delta (up goes toward the
    start). The caller clamps the scroll to the song. */
struct ArrangeView
{
    double scroll = 0.0, zoom = 0.0;
};
ArrangeView arrangeWheelStep (ArrangeView, double fit, double visibleBeats, double anchorBeat, double delta, bool zoom);

} // namespace vexadaw
