#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The top bar's one-line status label: the text in a font of height 11 in
    `textDim`, left-aligned and vertically centred, on one line whatever its
    length. Line breaks in a text show as " - ". A text wider than the line
    is never cut mid-word: at its start (the first pause, at rest and in
    still pictures) it shows the words that fit and "...", and while it
    moves it scrolls left, whole, until its end shows, pauses there and
    starts over; after scrollRuns runs it rests at its start until the text
    changes or the pointer enters the line, and hovering shows the whole
    text as a tooltip. In still pictures (snapshots) it stays at its start.
    Message thread; the scroll runs on the label's own
    timer only while it moves and the label shows, and repaints only when the
    line has moved by a pixel. */
class StatusLine : public juce::Label, private juce::Timer
{
public:
    StatusLine();
    ~StatusLine() override;

    static constexpr int pauseMs = 2000; ///< at the start and at the end of a scroll
    static constexpr float pixelsPerSecond = 40.0f;
    static constexpr int scrollRuns = 2; ///< runs through the text before it rests

    /** How far a text `overflow` px wider than the line is scrolled left
        `elapsedMs` after the text was set: 0 during the first pause, then
        rising at pixelsPerSecond to `overflow`, held there for a pause, and
        then the cycle starts over; 0 again once scrollRuns cycles have run,
        and 0 when nothing overflows. */
    static float scrollOffset (float overflow, juce::uint32 elapsedMs);

    /** The text as the one line shows it: each run of line breaks becomes " - ". */
    static juce::String oneLine (const juce::String& text);

    /** The line as it shows unscrolled in `width` px of `font`: whole when
        it fits, else the words that fit followed by "..." (a first word
        wider than the line is cut, with "..."). */
    static juce::String elideAtWord (const juce::String& line, const juce::Font& font, float width);

    /** Overflow of the shown line: its width less the space for it, at least 0. */
    float overflow() const;

    /** Sets the time the scroll counts from (tests). */
    void setScrollStart (juce::uint32 ms) noexcept { scrollStartMs = ms; }

    /** True while the scroll's timer runs. */
    bool isScrolling() const noexcept { return isTimerRunning(); }

    juce::String getTooltip() override { return getText(); }
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;

private:
    void textWasChanged() override;
    void visibilityChanged() override;
    void timerCallback() override;
    void updateTimer();
    juce::Rectangle<float> lineArea() const;
    /** True while the text overflows and its scroll runs have not ended. */
    bool isMoving() const;
    /** The scroll offset now, in whole pixels (0 when still). */
    int offsetNow() const;

    bool still = false;
    juce::uint32 scrollStartMs = 0;
    int paintedOffset = 0; ///< the offset of the last paint, whole pixels

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};
