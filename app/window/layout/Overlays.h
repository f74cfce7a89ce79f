#pragma once

#include "window/layout/WindowLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Pure pieces of the window's overlays: when the keyboard focus ring shows,
    where the ghost panes of a pending take lie, and how the help card is
    sized. Tested with tables; the main component applies them. */

/** A focus change shows the ring only when it came from the keyboard: more
    than 400 ms after the last mouse press anywhere. */
bool focusRingShouldShow (juce::uint32 nowMs, juce::uint32 lastMouseDownMs);

/** The ring's area round a component's bounds (main-component coordinates):
    5 px out on every side; empty without a target. */
juce::Rectangle<int> focusRingArea (juce::Rectangle<int> target);

struct GhostPane
{
    juce::Rectangle<int> bounds;
    juce::String name;
};

struct GhostPaneInput
{
    int deckMode = 0; ///< 0 none, else streaming, pending or auditioned
    CentreView centre = CentreView::arrange;
    float veilAlpha = 0.0f;
    int windowHeight = 0;
    juce::Rectangle<int> ruler;                   ///< empty when the ruler is hidden
    juce::Rectangle<int> laneScrollBarH;          ///< empty when hidden
    juce::Rectangle<int> hearingStrip;            ///< empty when it has no size
    std::vector<juce::Rectangle<int>> laneBounds; ///< per lane, in window coordinates; empty when hidden
    std::vector<bool> laneChanged;                ///< the take changes notes, clips or parameters of lane i
    juce::StringArray songTrackNames, takeTrackNames;
};

/** The ghost panes over lanes the pending take changes, clipped between the
    ruler and the lane scroll bar (or hearing strip); none while the piano
    roll, mixer or live grid shows, without a deck mode, or while the stage
    covers the lanes (veil above 0.5). */
std::vector<GhostPane> computeGhostPanes (const GhostPaneInput& input);

struct HelpCardLayout
{
    int columnWidth = 0; ///< F
    float scale = 1.0f;  ///< s
    juce::Rectangle<int> card;
};

/** Sizes the help card for a window of W x H whose three columns hold these
    rows: per column the number of section titles and of other rows. */
HelpCardLayout layoutHelpCard (int width, int height, const int titles[3], const int rows[3]);
