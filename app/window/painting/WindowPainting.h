#pragma once

#include "window/layout/WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The main window's own painting: what belongs to no child panel (backdrop,
    header band with the agent mark and title, swing and tempo frames, output
    meter, load chip, job badge, dock card, empty-canvas drop zone) and what is
    drawn over the children (toolbar dividers, focus ring, lasso, note spans,
    lane reorder marker, help card).

    Free functions over plain state: `MainComponent::paint` and
    `paintOverChildren` fill these structs from their members and call them,
    and tests and snapshots call them without a window. Message thread;
    nothing is kept between calls. */

/** A running connector job as the badge over the status line shows it. */
struct JobBadgeState
{
    bool busy = false;
    juce::String label;     ///< e.g. "stems: /songs/media/take.wav"
    juce::String stage;     ///< empty shows "WORKING"
    juce::String detail;    ///< empty falls back to the label's file name
    double progress = -1.0; ///< 0..1, negative while indeterminate
    juce::uint32 startMs = 0;
};

struct WindowPaintState
{
    int width = 0, height = 0;
    juce::uint32 nowMs = 0; ///< the millisecond counter at paint time

    juce::Rectangle<int> swingArea, swingSlider, tempoLabel, outputMeterArea, loadChipArea, statusLabel;
    juce::Rectangle<int> agentDockArea, emptyCanvasArea;

    /** Bottom of the header band (the layout's headerBottom); 0 takes the
        one-row header, 103 px from headerTop. Taller where the top bar or
        the tool row wrapped. */
    int headerBottom = 0;
    /** Width of the logo space; 0 takes it from the window width. The title
        shows only in the full 200-px space, never in the 52-px mark. */
    int logoWidth = 0;

    float breath = 0.0f; ///< 0..1, the agent mark's breathing
    bool takePending = false;
    bool agentOn = false;
    CentreView centre = CentreView::arrange;

    bool engineExists = false;
    bool outputDeviceOpen = true;
    float masterLevelDb = -120.0f, leftLevelDb = -120.0f, rightLevelDb = -120.0f;
    float leftPeakDb = -120.0f, rightPeakDb = -120.0f;

    int xrunCount = 0;
    juce::uint32 xrunShowUntilMs = 0;
    float audioLoad = 0.0f;

    JobBadgeState job;

    bool dragHover = false;
    juce::Point<int> dragPoint;
};

/** Paints the window's own layers under its children, in order. */
void paintWindow (juce::Graphics& g, const WindowPaintState& state);

/** Top of the header band: 26 px lower while the menu bar takes its strip. */
int headerTop (int windowWidth);

/** The output meter's readout: "-inf" at -99 dB or less, else one decimal and " dB". */
juce::String meterReadout (float db);

/** One channel of the header's master level meter: an ink trough, the level
    filled over a 48 dB range with a gradient from green to its colour (pink
    above -1.5 dB, gold above -8 dB, else green), and a thin peak mark. */
void paintMasterMeter (juce::Graphics& g, juce::Rectangle<float> area, float levelDb, float peakDb);

/** What the load chip shows: XRUNs while their display deadline lies ahead
    (orange), else a load above 0.85 (pink), else nothing (empty text). */
struct LoadChip
{
    juce::String text;
    juce::Colour colour;
};
LoadChip loadChipFor (int xrunCount, juce::uint32 showUntilMs, juce::uint32 nowMs, float audioLoad);
/** What the chip's text means and what to do about it, for its tooltip
    (empty for no chip). */
juce::String loadChipTooltip (const LoadChip& chip);

/** The job badge's three texts. */
struct JobBadgeTexts
{
    juce::String stage, time, detail;
};
JobBadgeTexts jobBadgeTexts (const JobBadgeState& job, juce::uint32 nowMs);

/** Where the job badge paints, over a status label of these bounds, for a
    stage text and a time text of these widths. The badge covers the label
    grown by 2 px sideways and 4 px up and down. Where the label is wide
    enough the contents sit in one row (stage, file name over its progress
    track, time); where that row would cut the stage or leave the file name
    less than minBadgeDetailWidth, they stack in two lines and the file name
    and track take the whole inner width. */
struct JobBadgeLayout
{
    juce::Rectangle<float> badge, stage, time, detail, track;
    bool stacked = false;
};
inline constexpr float minBadgeDetailWidth = 80.0f;
JobBadgeLayout jobBadgeLayout (juce::Rectangle<int> statusLabel, float stageWidth, float timeWidth);

/** Left edge of the indeterminate progress segment (90 px, one sweep per 1400 ms). */
float sweepSegmentX (float trackX, float trackWidth, juce::uint32 nowMs);

struct ReorderMarker
{
    juce::Rectangle<int> lane; ///< the dragged lane
    juce::Colour colour;       ///< its track colour
    int insertionY = 0;        ///< where the lane would land
};

struct WindowOverlayState
{
    std::vector<std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> dividerPairs; ///< visible neighbours
    juce::Rectangle<int> focusTarget;                                                ///< empty: no ring
    bool lasso = false;
    juce::Point<int> lassoStart, lassoEnd;
    std::vector<juce::Rectangle<int>> noteSpans; ///< in window coordinates
    bool reordering = false;
    ReorderMarker reorder;
};

/** Paints over the children: dividers, focus ring, lasso, note spans and the
    reorder marker (the help card has its own function). */
void paintWindowOverlays (juce::Graphics& g, const WindowOverlayState& state);

/** The divider between two toolbar neighbours, or empty when they are not
    4..34 px apart, not level within 8 px, or overlap less than 6 px. */
juce::Rectangle<float> toolbarDivider (juce::Rectangle<int> left, juce::Rectangle<int> right);
