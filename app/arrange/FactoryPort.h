#pragma once

#include "session/SongDiff.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <set>
#include <vector>

namespace vexadaw
{

/** The engine room: a pill-shaped hardware panel at the bottom of the stage
    in the agent-first view. Its front is a compact overview of the song that
    plays or is proposed (title, tempo, sections, up to twelve track rows,
    faders, the master level history, playhead and loop); flipped, its back
    shows the signal routing as a patch bay.

    The panel keeps no song of its own: the main timer feeds it every tick
    (feed) and, while it is visible, steps its animations (animate). What
    depends only on the song is rendered into a cached image, re-rendered
    when the content hash or an explicit dirty mark says so; the moving parts
    are drawn live on every paint. Every change to the song or the transport
    goes out through the nine callbacks. Message thread only. */
class FactoryPort : public juce::Component
{
public:
    FactoryPort();

    //==============================================================================
    std::function<void()> onDive, onTogglePlay, onStop;
    std::function<void (double beat)> onSeek;
    std::function<void (int track, bool add)> onSelectTrack;
    std::function<void (int track)> onToggleMute, onToggleSolo;
    std::function<void (double start, double end)> onLoopRange;
    std::function<void (int track, double gainDb)> onTrackGain;

    enum Mode
    {
        liveFeed = 0,
        composing = 1,
        takePending = 2,
        hearing = 3
    };

    enum Button
    {
        noButton = 0,
        playButton = 1,
        stopButton = 2,
        diveButton = 3,
        sparkleTab = 4,
        flipButton = 5,
        clipLamp = 6
    };

    /** What the main timer copies in on every tick. */
    struct Feed
    {
        const Song* song = nullptr;         ///< the shown song (the take while the canvas shows it)
        const SongDiff* takeDiff = nullptr; ///< the streaming or pending take's diff, else null
        int primaryTrack = -1;
        std::set<int> selected, soloed;
        double loopStart = -1.0, loopEnd = -1.0;
        double playheadBeat = -1.0; ///< -1 without an edit
        bool playing = false;
        int mode = liveFeed;
        double bpm = 120.0;
        juce::String key;
        float levelDb = -100.0f;
    };

    /** One tick's copy: selection, solo and primary changes mark the cache
        dirty; the level goes into the history, the peak hold and the clip
        latch; a changed content hash marks the cache dirty. */
    void feed (const Feed&);

    /** One tick's animation while visible: pulse and sweep phases, the flip
        turned by at most 0.11, then a repaint. */
    void animate();

    /** The point where the master output leaves the panel, in window (top
        level) coordinates: the start of the engine room's patch lead. (0, 0)
        until the first render that had a master box. */
    juce::Point<float> outputSocketInWindow() const;
    /** The same in this component's coordinates. */
    juce::Point<float> getOutputSocket() const noexcept { return outputSocket; }
    juce::Point<float> getMasterTap() const noexcept { return masterTap; }

    /** Marks the cached image stale (mute, solo and song saves do). */
    void markDirty() noexcept { dirty = true; }
    bool isDirty() const noexcept { return dirty; }

    //==============================================================================
    /** Geometry of one panel size, recomputed on every use. */
    struct Layout
    {
        juce::Rectangle<float> outer, inner, stripA, panelB, play, stop, dive, flip, tab;
        float pad = 0, half = 0, side = 0;
        bool hasPanelB = false, hasButtons = false, hasFlip = false;
    };
    static Layout layoutFor (juce::Rectangle<float> bounds);
    Layout layout() const { return layoutFor (getLocalBounds().toFloat()); }

    /** The content hash over everything the cached image shows: the first 12
        tracks (at most 600 notes each), buses, sections, length, selection,
        solo, primary, mode, tempo and key. */
    static juce::uint64 computeContentHash (const Feed&);

    int buttonAt (juce::Point<float>) const;
    double beatAt (float x) const;
    int rowAt (juce::Point<float>) const;
    /** The clip lamp's box (empty without side panel B). */
    static juce::Rectangle<float> clipLampBox (const Layout&);
    /** The level-history band and the fader area of side panel B. */
    static juce::Rectangle<float> historyBand (const Layout&);

    //==============================================================================
    // State the tests and the main component read.
    const std::vector<juce::Rectangle<float>>& getRowRects() const noexcept { return rowRects; }
    const std::vector<int>& getRowTracks() const noexcept { return rowTracks; }
    const std::vector<juce::Rectangle<float>>& getFaderRects() const noexcept { return faderRects; }
    const std::vector<int>& getFaderTracks() const noexcept { return faderTracks; }
    struct SectionSpan
    {
        float x0, x1;
        double startBeat;
    };
    const std::vector<SectionSpan>& getSectionSpans() const noexcept { return sectionSpans; }
    bool isFlipped() const noexcept { return flipped; }
    float getFlipProgress() const noexcept { return flipProgress; }
    int getCachedSide() const noexcept { return cachedSide; }
    bool isClipLatched() const noexcept { return clipLatched; }
    float getPeakHoldDb() const noexcept { return peakHoldDb; }
    double getRangeStart() const noexcept { return rangeStart; }
    double getRangeEnd() const noexcept { return rangeEnd; }
    bool isScrubbing() const noexcept { return scrubbing; }
    int getMode() const noexcept { return mode; }
    juce::uint64 getContentHash() const noexcept { return contentHash; }
    float getPulsePhase() const noexcept { return pulsePhase; }
    float getSweepPhase() const noexcept { return sweepPhase; }
    /** Renders the cache now when it is stale (paint does the same). */
    void renderIfStale();

    /** "REVERB > DELAY > EQ +2": the first three effect ids ("fx_" dropped,
        upper-cased, 9 characters each) and the count of the others. */
    static juce::String effectChainText (const SongTrack&);
    /** The engine-room title for a mode. */
    static juce::String titleFor (int mode);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void renderPanel (juce::Graphics&, const Layout&);
    void paintFront (juce::Graphics&, const Layout&);
    void paintBack (juce::Graphics&, const Layout&);
    void paintLive (juce::Graphics&, const Layout&);
    void paintButtons (juce::Graphics&, const Layout&, juce::Colour modeColour);
    double songBeats() const;
    bool hasTracks() const { return song != nullptr && ! song->tracks.empty(); }

    const Song* song = nullptr;
    const SongDiff* takeDiff = nullptr;
    double playheadBeat = -1.0;
    double bpm = 120.0;
    float levelDb = -100.0f;
    bool playing = false, hover = false;
    int mode = liveFeed;
    juce::String songKey;
    float pulsePhase = 0.0f, sweepPhase = 0.0f;
    juce::Image cache;
    bool dirty = true;
    juce::uint64 contentHash = 0;
    int primaryTrack = -1, hoverButton = 0, pressedButton = -1;
    bool scrubbing = false;
    std::array<float, 96> levelHistory;
    int historyIndex = 0;
    std::vector<juce::Rectangle<float>> rowRects;
    std::vector<int> rowTracks;
    std::vector<SectionSpan> sectionSpans;
    std::vector<juce::Rectangle<float>> faderRects;
    std::vector<int> faderTracks;
    juce::Point<float> masterTap, outputSocket;
    std::set<int> selected, soloed;
    bool flipped = false;
    float flipProgress = 0.0f;
    int cachedSide = 0;
    double loopStart = -1.0, loopEnd = -1.0;
    bool rangeDragging = false;
    double rangeAnchor = -1.0, rangeStart = -1.0, rangeEnd = -1.0;
    float peakHoldDb = -100.0f;
    int peakHoldTicks = 0;
    bool clipLatched = false;
    int faderTrack = -1;
    float faderStartY = 0.0f;
    double faderStartGain = 0.0;
    juce::Point<float> pressPoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FactoryPort)
};

} // namespace vexadaw
