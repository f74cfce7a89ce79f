#pragma once

#include "window/layout/LaneStack.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The main window's layout as one pure function of its size and what it
    shows: top bar, tool row, proposal deck, agent column with its animated
    stage, side and bottom panels, the centre view and the error toasts.

    `MainComponent::resized` fills a WindowLayoutState from its members, calls
    layoutWindow and applies the rectangles and visibility flags to its
    children; nothing here touches a component, so the whole layout is tested
    with tables. Logical pixels; every computed size is clamped at 0. An empty
    rectangle means "hidden or zero bounds". */

enum class CentreView
{
    arrange,
    pianoRoll, ///< the docked piano roll
    mixer,
    score,
    live
};

struct WindowLayoutState
{
    int width = 0, height = 0;

    // Agent column and stage
    bool agentOn = false;                   ///< the "Agent" button's toggle state
    bool dockMore = false;                  ///< the "..." flag: the lab rows of the dock show
    bool labOn = false;                     ///< the "Lab" toggle: the loop-lab chips show
    float veilAlpha = 0.0f;                 ///< 0..1, the stage's animated opacity
    int promptHeight = 50;                  ///< what the prompt box wants (clamped to 50..58)
    std::vector<int> loopCardTextWidths;    ///< the loop cards' text widths (the layout adds their margins)
    std::vector<int> loopLabChipTextWidths; ///< the seven loop-lab chips' text widths
    std::vector<int> attachmentChipWidths;  ///< whole chip widths
    int verbButtonCount = 0;
    int colourButtonCount = 0;

    // Second row and panels
    bool filesOn = false, soundsOn = false;
    bool deckHasModeOrSliding = false;
    int deckPreferredHeight = 44; ///< 66 with the items bar
    bool historyOpen = false, rackOpen = false, tuneLabOpen = false;
    CentreView centre = CentreView::arrange;

    // Live grid
    int sceneCount = 0;
    bool jamStripHasContent = false;
    bool micTakeWaiting = false;

    // Lanes (the space is filled in by the layout)
    LaneStackInput lanes;

    int toastCount = 0;
};

struct WindowLayout
{
    // Top bar and menu
    juce::Rectangle<int> menuBar; ///< the 26-px strip below 1400 px, else inside the top bar
    juce::Rectangle<int> topBar, logoArea;
    juce::Rectangle<int> transportArea, play, record, loop, transportLcd, tempoLabel, tap, clock, swingSlider;
    juce::Rectangle<int> swingArea; ///< the frame behind the swing slider
    juce::Rectangle<int> agentButton, historyButton;
    /** The status line is what the status block leaves beside the load chip,
        or the free end of a single tool row where that is wider. */
    juce::Rectangle<int> outputMeterArea, loadChipArea, statusLabel;
    /** Empty while the top bar holds everything in one row; in a bar too
        narrow for that, the 40-px row under it with the status line, the
        meter, the load chip, "History" and "Agent". */
    juce::Rectangle<int> statusRow;

    // Second row
    juce::Rectangle<int> secondRow, viewSwitch, files, sounds, undo, redo, songPicker, newSong, saveChip;
    juce::Rectangle<int> addTrack, exportButton, connect, keyButton, account, gridSnap;
    /** The tool rows: the second row alone where it holds every button,
        else the rows it wrapped into (secondRow is the first). */
    std::vector<juce::Rectangle<int>> toolRows;
    int headerBottom = 0; ///< bottom of the header band: 5 px under the last tool row

    // Proposal deck
    juce::Rectangle<int> deck;
    int surgicalBadgeHeight = 0;

    // Agent column
    juce::Rectangle<int> agentColumn; ///< where the column is now (docked, centred or between)
    juce::Rectangle<int> stageVeil, stageColumn, enginePort, patchField, leftRail, rightRail, stageHistory;
    bool enginePortVisible = false, patchFieldVisible = false, railsVisible = false;
    float railAlpha = 0.0f;
    bool chatWide = false;
    std::vector<juce::Rectangle<int>> loopCards, loopLabChips, attachmentChips, verbButtons, colourButtons;
    juce::Rectangle<int> chatPanel, chatDropZone, agentDockArea, contextTray, attachmentTray;
    juce::Rectangle<int> promptRow, promptEditor, send, voice, attach;
    juce::Rectangle<int> genreBox, make, hum, newSongFromDock, finish, more;
    juce::Rectangle<int> modelBox, labButton, chats, crate, restyle, seed;

    // Side and bottom panels
    juce::Rectangle<int> browserRail, presetBrowser, effectRack, tuneLab, historyPanel;
    juce::Rectangle<int> ghostGlass, connectorBay, dropVeil;

    // Centre
    juce::Rectangle<int> centreArea; ///< what the centre view had to fill
    juce::Rectangle<int> backButton, pianoRoll, mixer, scorePage;
    juce::Rectangle<int> jamBand, padGrid, jamGenre, jamVibe, jamButton, micButton, micToSong, bandSlider, jamStrip,
        liveGrid;
    juce::Rectangle<int> ruler, laneSmaller, laneReset, laneLarger, navigatorCaption, navigator, hearingStrip,
        laneScrollBarH;
    bool arrangeShown = false;      ///< lanes, ruler and navigator show (not covered by the stage)
    juce::Rectangle<int> laneSpace; ///< where the lanes go (their scroll bar column included)
    LaneStackLayout lanes;
    juce::Rectangle<int> emptyCanvasArea;

    juce::Rectangle<int> toastStack;
};

WindowLayout layoutWindow (const WindowLayoutState& state);

/** Lays the agent column's contents out in `column` (the docked, centred or
    animated column rectangle). Fills the column fields of `out`. */
void layoutAgentColumn (juce::Rectangle<int> column, const WindowLayoutState& state, WindowLayout& out);

/** Width of the surgical badge for a text of this width in a bold 9-pt font. */
int surgicalBadgeWidth (int textWidth);

/** Width of the arrange canvas: the window width less 574 with the agent
    column (else 238), less 206 more with the "Files" rail, at least 60. */
double canvasWidth (int windowWidth, bool agentOn, bool filesOn);

/** The error toasts' stack for n queued toasts, 6 px above `dockTop`: the
    top of the producer's dock (its context row, buttons and prompt) when it
    shows, else negative (the stack then stands on the window's bottom). */
juce::Rectangle<int> toastStackBounds (int windowWidth, int windowHeight, int toastCount, int dockTop);
