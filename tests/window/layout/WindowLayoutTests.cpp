#include "window/layout/WindowLayout.h"

#include <gtest/gtest.h>

namespace
{
WindowLayoutState window (int width, int height = 1000)
{
    WindowLayoutState s;
    s.width = width;
    s.height = height;
    return s;
}
} // namespace

TEST (WindowLayout, MenuBarAndLogoFollowTheWidth)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> menuBar;
        int logo, transportX, topBarY;
    };
    const Case cases[] = {
        { 1399, { 0, 0, 1399, 26 }, 200, 210, 36 }, // narrow: the menu takes a strip above everything
        { 1400, { 62, 22, 380, 28 }, 52, 448, 10 }, // in the top bar after a 52-px logo
        { 1599, { 62, 22, 380, 28 }, 52, 448, 10 },
        { 1600, { 210, 22, 380, 28 }, 200, 596, 10 },
    };
    for (const auto& c : cases)
    {
        const auto out = layoutWindow (window (c.width));
        EXPECT_EQ (out.menuBar, c.menuBar) << c.width;
        EXPECT_EQ (out.logoArea.getWidth(), c.logo) << c.width;
        EXPECT_EQ (out.transportArea.getX(), c.transportX) << c.width;
        EXPECT_EQ (out.topBar.getY(), c.topBarY) << c.width;
        EXPECT_EQ (out.topBar.getHeight(), 52);
        EXPECT_EQ (out.secondRow.getY(), c.topBarY + 54) << "2 px below the bar";
    }
}

TEST (WindowLayout, TransportSlotsFromTheLeftOfTheBlock)
{
    const auto out = layoutWindow (window (1600));
    // Block at x 596: Play 596 + 9, each icon slot 44 wide.
    EXPECT_EQ (out.play, juce::Rectangle<int> (605, 15, 42, 42));
    EXPECT_EQ (out.record.getX(), 649);
    EXPECT_EQ (out.loop.getX(), 693);
    EXPECT_EQ (out.transportLcd, juce::Rectangle<int> (742, 15, 182, 42)); // after a 6-px gap
    EXPECT_EQ (out.tempoLabel, juce::Rectangle<int> (930, 17, 90, 38));
    EXPECT_EQ (out.tap, juce::Rectangle<int> (1021, 19, 36, 34));
    EXPECT_EQ (out.clock.getX(), 1059);
    // What is left of 584 px: 584 - 3*44 - 6 - 182 - 6 - 90 - 2*38 = 92.
    EXPECT_EQ (out.swingSlider, juce::Rectangle<int> (1088 + 12, 29, 84, 19));
    EXPECT_TRUE (out.swingArea.contains (out.swingSlider));
    EXPECT_EQ (out.agentButton, juce::Rectangle<int> (1590 - 84 + 2, 19, 80, 34));
    EXPECT_EQ (out.historyButton.getRight(), 1590 - 84 - 2);
}

TEST (WindowLayout, AgentAndHistoryKeepTheirPlaceInANarrowBar)
{
    struct Case
    {
        int width, transport, logo;
        bool statusRow;
    };
    // The bar needs the logo, a transport of at least 556 px, the 192-px status
    // block and both buttons. The swing slot gives way first (down to 556),
    // then the logo keeps only its mark (below 1136 px); below 988 px the status block with
    // both buttons wraps into a row under the bar.
    const Case cases[] = {
        { 640, 568, 52, true },    { 987, 600, 52, true },    { 988, 556, 52, false },   { 1135, 600, 52, false },
        { 1136, 556, 200, false }, { 1180, 600, 200, false }, { 1399, 600, 200, false }, { 1400, 582, 52, false },
        { 1680, 600, 200, false }, { 3000, 600, 200, false },
    };
    for (const auto& c : cases)
    {
        const auto out = layoutWindow (window (c.width, 4320));
        EXPECT_EQ (out.transportArea.getWidth(), c.transport) << c.width;
        EXPECT_EQ (out.logoArea.getWidth(), c.logo) << c.width;
        EXPECT_EQ (! out.statusRow.isEmpty(), c.statusRow) << c.width;
        const auto row = c.statusRow ? out.statusRow : out.topBar;
        const auto right = row.getRight();
        const auto h = row.getHeight() - 18;
        EXPECT_EQ (out.agentButton, juce::Rectangle<int> (right - 82, row.getY() + 9, 80, h)) << c.width;
        EXPECT_EQ (out.historyButton, juce::Rectangle<int> (right - 166, row.getY() + 9, 80, h)) << c.width;
        EXPECT_GE (out.statusLabel.getWidth(), 72) << c.width;
        if (out.statusLabel.getY() >= out.secondRow.getY())
            EXPECT_GE (out.statusLabel.getX(), out.gridSnap.getRight() + 12) << "beside the tool row, " << c.width;
        else
            EXPECT_LE (out.statusLabel.getRight(), right - 168) << c.width;
        if (! c.statusRow)
        {
            EXPECT_LE (out.transportArea.getRight(), right - 168) << c.width;
            EXPECT_GE (out.statusLabel.getX(), out.transportArea.getRight()) << c.width;
        }
        else
        {
            EXPECT_EQ (out.statusRow.getY(), out.topBar.getBottom() + 2) << c.width;
            EXPECT_EQ (out.secondRow.getY(), out.statusRow.getBottom() + 2) << c.width;
        }
    }
}

TEST (WindowLayout, HeaderControlsFitInsideTheHeaderAtEveryWidth)
{
    // From the window's smallest width up, every control of the top bar and
    // the tool rows has room, lies inside the window and the header band,
    // and overlaps no other; the content starts under the band.
    for (const auto width : { 640, 700, 800, 987, 988, 1024, 1220, 1399, 1400, 1599, 1600, 1680, 2400 })
    {
        for (const bool agentOn : { false, true })
        {
            auto state = window (width, 720);
            state.agentOn = agentOn;
            const auto out = layoutWindow (state);
            const std::pair<const char*, juce::Rectangle<int>> controls[] = {
                { "menu", out.menuBar },      { "play", out.play },
                { "rec", out.record },        { "loop", out.loop },
                { "lcd", out.transportLcd },  { "tempo", out.tempoLabel },
                { "tap", out.tap },           { "clk", out.clock },
                { "swing", out.swingSlider }, { "history", out.historyButton },
                { "agent", out.agentButton }, { "meter", out.outputMeterArea },
                { "load", out.loadChipArea }, { "status", out.statusLabel },
                { "views", out.viewSwitch },  { "files", out.files },
                { "sounds", out.sounds },     { "undo", out.undo },
                { "redo", out.redo },         { "songs", out.songPicker },
                { "new", out.newSong },       { "save", out.saveChip },
                { "track", out.addTrack },    { "export", out.exportButton },
                { "connect", out.connect },   { "key", out.keyButton },
                { "acct", out.account },      { "snap", out.gridSnap },
            };
            const juce::Rectangle<int> header (0, 0, width, out.headerBottom);
            for (size_t i = 0; i < std::size (controls); ++i)
            {
                const auto& [name, r] = controls[i];
                if (std::string (name) == "save" && r.isEmpty())
                    continue; // the save chip drops out where 420 px do not remain
                EXPECT_FALSE (r.isEmpty()) << name << " at " << width;
                EXPECT_TRUE (header.contains (r)) << name << " at " << width << ": " << r.toString();
                for (size_t j = i + 1; j < std::size (controls); ++j)
                    EXPECT_FALSE (r.intersects (controls[j].second))
                        << name << " and " << controls[j].first << " at " << width;
            }
            // The narrow swing slot keeps the slider 40 px or wider.
            EXPECT_GE (out.swingSlider.getWidth(), 40) << width;
            const auto below = agentOn ? out.agentColumn : out.ruler;
            EXPECT_GE (below.getY(), out.headerBottom) << width;
        }
    }
}

TEST (WindowLayout, ToolRowWrapsWholeGroups)
{
    struct Case
    {
        int width;
        size_t rows;
        bool saveChip;
    };
    // 758 px hold the row up to "+ NEW"; the buttons from "+ Track" to
    // "Acct" (300 px) and the snap box (96 px) follow. A group that does not
    // fit starts the next row at the left edge. The default 1220-px window
    // shows the save chip.
    const Case cases[] = { { 640, 2, false },  { 800, 2, false },  { 1024, 2, false }, { 1173, 2, false },
                           { 1174, 1, false }, { 1219, 1, false }, { 1220, 1, true },  { 1680, 1, true } };
    for (const auto& c : cases)
    {
        const auto out = layoutWindow (window (c.width));
        EXPECT_EQ (out.toolRows.size(), c.rows) << c.width;
        EXPECT_EQ (! out.saveChip.isEmpty(), c.saveChip) << c.width;
        EXPECT_EQ (out.toolRows.front(), out.secondRow) << c.width;
        EXPECT_EQ (out.headerBottom, out.toolRows.back().getBottom() + 5) << c.width;
        EXPECT_EQ (out.viewSwitch.getX(), 10) << c.width;
    }
    // 640: "Undo"/"Redo" end the first row; the song box starts the second.
    const auto narrow = layoutWindow (window (640));
    EXPECT_EQ (narrow.songPicker.getX(), 12);
    EXPECT_EQ (narrow.songPicker.getY(), narrow.toolRows[1].getY() + 2);
    EXPECT_EQ (narrow.gridSnap.getY(), narrow.toolRows[1].getY() + 3);
    // 1024: the song box stays in the first row, "+ Track" starts the second.
    const auto mid = layoutWindow (window (1024));
    EXPECT_EQ (mid.songPicker.getY(), mid.secondRow.getY() + 2);
    EXPECT_EQ (mid.addTrack.getX(), 12);
    EXPECT_EQ (mid.addTrack.getY(), mid.toolRows[1].getY() + 2);
}

TEST (WindowLayout, OutputMeterNarrowsWithTheSpaceLeft)
{
    // Remaining = width - 20 - 200 - 386 - 600 - 168; the meter slot is 30 px below 450 px,
    // else min(210, remaining - 420), stored 14 px narrower.
    const std::pair<int, int> cases[] = { { 1600, 16 }, { 1897, 89 }, { 1898, 90 }, { 2400, 196 } };
    for (const auto& [width, meter] : cases)
    {
        const auto out = layoutWindow (window (width));
        EXPECT_EQ (out.outputMeterArea.getWidth(), meter) << width;
        EXPECT_EQ (out.outputMeterArea.getHeight(), 46);
        EXPECT_EQ (out.loadChipArea.getRight() + 4 + 7, out.outputMeterArea.getX()) << "4 px, then the load chip";
        EXPECT_EQ (out.loadChipArea.getWidth(), 62);
        // The status line takes the rest beside the load chip, or the tool row's wider free end.
        const auto barRest = out.loadChipArea.getX() - 12 - (out.transportArea.getRight() + 12);
        if (out.statusLabel.getY() < out.secondRow.getY())
            EXPECT_EQ (out.statusLabel.getRight() + 12, out.loadChipArea.getX()) << width;
        else
            EXPECT_GT (out.statusLabel.getWidth(), barRest) << width;
    }
}

TEST (WindowLayout, TheStatusLineTakesTheWiderOfItsTwoPlaces)
{
    struct Case
    {
        int width;
        bool inToolRow;
        int minimumWidth;
    };
    // A single tool row ends with the snap box at x 1210 (the save chip
    // shown); right of it the status line has the window's width less 1244
    // px, more than the top bar leaves it at every width; where the tool row
    // is full or wraps, it stays in the top bar.
    const Case cases[] = { { 1024, false, 72 }, { 1173, false, 72 }, { 1220, false, 72 }, { 1400, true, 156 },
                           { 1600, true, 356 }, { 1680, true, 436 }, { 1920, true, 676 }, { 3000, true, 1756 } };
    for (const auto& c : cases)
    {
        const auto out = layoutWindow (window (c.width));
        const auto barRest = out.loadChipArea.getX() - 12 - (out.transportArea.getRight() + 12);
        EXPECT_EQ (out.statusLabel.getY() >= out.secondRow.getY(), c.inToolRow) << c.width;
        EXPECT_GE (out.statusLabel.getWidth(), std::max (barRest, c.minimumWidth)) << c.width;
        if (c.inToolRow)
        {
            EXPECT_TRUE (out.secondRow.contains (out.statusLabel)) << c.width;
            EXPECT_GE (out.statusLabel.getX(), out.gridSnap.getRight() + 12) << c.width;
        }
    }
}

TEST (WindowLayout, SaveChipNeedsMoreThan420PixelsAfterNew)
{
    // The row holds 758 px up to "+ NEW"; the chip shows when more than 420
    // remain and the 396 px of "+ Track" to the snap box still fit beside it:
    // from the default 1220-px window up.
    const std::pair<int, bool> cases[] = { { 1198, false }, { 1219, false }, { 1220, true }, { 1600, true } };
    for (const auto& [width, shown] : cases)
    {
        const auto out = layoutWindow (window (width));
        EXPECT_EQ (! out.saveChip.isEmpty(), shown) << width;
        EXPECT_EQ (out.newSong.getRight() + 2 + (shown ? 46 : 0) + 2, out.addTrack.getX()) << width;
    }
    const auto out = layoutWindow (window (1600));
    EXPECT_EQ (out.viewSwitch, juce::Rectangle<int> (10, 65, 360, 32));
    EXPECT_EQ (out.files, juce::Rectangle<int> (378, 66, 52, 30));
    EXPECT_EQ (out.saveChip.getHeight(), 26) << "inset 4 px top and bottom";
    EXPECT_EQ (out.gridSnap.getHeight(), 28);
}

TEST (WindowLayout, NewSongInTheDockFromA502PixelColumn)
{
    const std::pair<int, bool> cases[] = { { 330, false }, { 501, false }, { 502, true }, { 820, true } };
    for (const auto& [columnWidth, shown] : cases)
    {
        auto s = window (1600);
        s.agentOn = true;
        WindowLayout out;
        layoutAgentColumn ({ 100, 100, columnWidth, 700 }, s, out);
        EXPECT_EQ (! out.newSongFromDock.isEmpty(), shown) << columnWidth;
        EXPECT_FALSE (out.finish.isEmpty());
    }
    // The docked column is 330 px: never.
    auto s = window (1600);
    s.agentOn = true;
    EXPECT_TRUE (layoutWindow (s).newSongFromDock.isEmpty());
}

TEST (WindowLayout, StageCentresTheColumnOverTheWholeWidthUpTo1180)
{
    struct Case
    {
        int mainWidth, columnX, columnWidth;
        bool rails;
    };
    const Case cases[] = {
        { 1180, 10 + (1180 - 543) / 2, 543, true },       // 0.46 * 1180 = 542.8
        { 1181, 10 + 196 + (985 - 520) / 2, 520, false }, // 196 px left for the logo; rails 198 px: hidden
        { 1600, 10 + 196 + (1404 - 646) / 2, 646, true },
    };
    for (const auto& c : cases)
    {
        auto s = window (c.mainWidth + 20);
        s.agentOn = true;
        s.veilAlpha = 1.0f;
        const auto out = layoutWindow (s);
        EXPECT_EQ (out.agentColumn.getX(), c.columnX) << c.mainWidth;
        EXPECT_EQ (out.agentColumn.getWidth(), c.columnWidth) << c.mainWidth;
        EXPECT_EQ (out.railsVisible, c.rails) << c.mainWidth;
        EXPECT_TRUE (out.enginePortVisible);
        EXPECT_TRUE (out.patchFieldVisible);
        EXPECT_FALSE (out.arrangeShown) << "the stage covers the lanes";
        EXPECT_TRUE (out.emptyCanvasArea.isEmpty()) << "and the free canvas under them";
        EXPECT_TRUE (out.chatWide);
        EXPECT_FALSE (out.newSongFromDock.isEmpty()) << "a centred column is at least 520 px";
    }
}

TEST (WindowLayout, StageColumnMovesFromItsDockWithSmoothstep)
{
    auto s = window (1600);
    s.agentOn = true;
    const auto docked = layoutWindow (s).agentColumn;
    EXPECT_EQ (docked, juce::Rectangle<int> (1260, 103, 330, 887));

    s.veilAlpha = 1.0f;
    const auto centred = layoutWindow (s).agentColumn;
    s.veilAlpha = 0.5f; // smoothstep(0.5) = 0.5: half way
    const auto half = layoutWindow (s);
    EXPECT_EQ (half.agentColumn.getX(), docked.getX() + juce::roundToInt ((centred.getX() - docked.getX()) * 0.5f));
    EXPECT_EQ (centred.getWidth(), 637); // 0.46 * (1580 - 196)
    EXPECT_EQ (half.agentColumn.getWidth(), 330 + 154);
    EXPECT_FALSE (half.patchFieldVisible) << "the patch field waits for 0.6";
    EXPECT_TRUE (half.enginePortVisible);
    EXPECT_TRUE (half.arrangeShown);

    s.veilAlpha = 0.25f; // smoothstep(0.25) = 0.15625
    const auto early = layoutWindow (s).agentColumn;
    EXPECT_EQ (early.getWidth(), 330 + 48); // 307 * 0.15625 = 47.97
}

TEST (WindowLayout, AgentColumnStacksPromptToolsAndTray)
{
    auto s = window (1600);
    s.agentOn = true;
    s.promptHeight = 80; // clamped to 58
    s.loopCardTextWidths = { 100, 100, 100 };
    const auto out = layoutWindow (s);
    const auto column = out.agentColumn;
    EXPECT_EQ (out.promptRow, column.withTrimmedTop (column.getHeight() - 58));
    EXPECT_EQ (out.send.getRight(), column.getRight() - 12 - 4);
    EXPECT_EQ (out.send.getHeight(), 36);
    EXPECT_EQ (out.contextTray.getBottom(), out.promptRow.getY() - 30) << "the 30-px tool row between";
    EXPECT_EQ (out.contextTray.getX(), column.getX() + 12);
    EXPECT_EQ (out.agentDockArea.getY(), out.contextTray.getY() - 6);
    EXPECT_EQ (out.agentDockArea.getBottom(), column.getBottom());
    // Two cards of 124 px fit a 330-px row; the third starts a new row 24 px down.
    ASSERT_EQ (out.loopCards.size(), 3u);
    EXPECT_EQ (out.loopCards[1].getY(), out.loopCards[0].getY());
    EXPECT_EQ (out.loopCards[2].getY(), out.loopCards[0].getY() + 24);
    EXPECT_EQ (out.chatPanel.getY(), column.getY() + 24 + 26);
    EXPECT_EQ (out.chatPanel.getBottom(), out.contextTray.getY());
    EXPECT_EQ (out.chatDropZone, out.chatPanel);
    EXPECT_TRUE (out.modelBox.isEmpty()) << "lab rows only with the \"...\" flag";

    s.dockMore = true;
    s.verbButtonCount = 4;
    s.colourButtonCount = 6;
    const auto more = layoutWindow (s);
    EXPECT_FALSE (more.modelBox.isEmpty());
    EXPECT_EQ (more.verbButtons.size(), 4u);
    EXPECT_EQ (more.colourButtons.size(), 6u);
    EXPECT_EQ (more.contextTray.getBottom(), more.promptRow.getY() - 30 - 30 - 26 - 26);
}

TEST (WindowLayout, ToastStackHeightAndPlace)
{
    const std::tuple<int, int, int> cases[] = { // toasts, prompt top, expected height
                                                { 0, -1, 0 },
                                                { 1, -1, 44 },
                                                { 3, -1, 132 },
                                                { 4, -1, 148 },
                                                { 9, -1, 148 }
    };
    for (const auto& [n, promptTop, h] : cases)
        EXPECT_EQ (toastStackBounds (1600, 1000, n, promptTop).getHeight(), h) << n;
    EXPECT_EQ (toastStackBounds (1600, 1000, 2, -1), juce::Rectangle<int> (1230, 1000 - 18 - 88, 360, 88));
    EXPECT_EQ (toastStackBounds (1600, 1000, 2, 900).getBottom(), 894) << "above the prompt box";
    EXPECT_EQ (toastStackBounds (1600, 1000, 2, 90).getBottom(), 982) << "prompt too high: above the window bottom";
    EXPECT_EQ (toastStackBounds (1600, 120, 4, -1).getY(), 40) << "never above y = 40";
}

TEST (WindowLayout, CentreViewsAndPanels)
{
    auto s = window (1600);
    s.filesOn = true;
    s.soundsOn = true;
    s.rackOpen = true;
    auto out = layoutWindow (s);
    EXPECT_EQ (out.browserRail.getWidth(), 200);
    EXPECT_EQ (out.presetBrowser.getX(), out.browserRail.getRight() + 6);
    EXPECT_EQ (out.effectRack.getHeight(), 208);
    EXPECT_EQ (out.ruler.getX(), out.presetBrowser.getRight() + 6);
    EXPECT_EQ (out.ruler.getHeight(), 24);
    EXPECT_EQ (out.laneSmaller, juce::Rectangle<int> (out.ruler.getX() + 4, out.ruler.getY() + 3, 19, 18));
    EXPECT_EQ (out.laneLarger.getX(), out.ruler.getX() + 4 + 40);
    EXPECT_EQ (out.hearingStrip.getHeight(), 46);
    EXPECT_EQ (out.laneScrollBarH.getX(), out.ruler.getX() + 214);
    EXPECT_EQ (out.laneScrollBarH.getBottom() + 3, out.hearingStrip.getY());
    EXPECT_FALSE (out.emptyCanvasArea.isEmpty()) << "no lanes: the whole lane space is free";

    s.centre = CentreView::pianoRoll;
    out = layoutWindow (s);
    EXPECT_TRUE (out.effectRack.isEmpty()) << "no rack under the docked piano roll";
    EXPECT_EQ (out.backButton.getWidth(), 106);
    EXPECT_TRUE (out.hearingStrip.isEmpty());
    EXPECT_TRUE (out.emptyCanvasArea.isEmpty());

    s.centre = CentreView::live;
    s.sceneCount = 4;
    out = layoutWindow (s);
    EXPECT_EQ (out.jamBand.getHeight(), 78);
    EXPECT_EQ (out.jamButton.getHeight(), 30);
    EXPECT_TRUE (out.micToSong.isEmpty());
    // 4 scenes in a 1158-px grid: (1158 - 20 - 157) / 4 + 5 = 250, capped at 213.
    EXPECT_EQ (out.padGrid.getWidth(), std::min (4 * 213, out.jamBand.getWidth() - 206 - 6 - 143));
    EXPECT_EQ (out.liveGrid.getY(), out.jamBand.getBottom() + 4);
}

TEST (WindowLayout, CanvasWidth)
{
    const std::tuple<int, bool, bool, double> cases[] = {
        { 1600, false, false, 1362.0 },
        { 1600, true, false, 1026.0 },
        { 1600, true, true, 820.0 },
        { 700, true, true, 60.0 },
    };
    for (const auto& [width, agent, files, expected] : cases)
        EXPECT_DOUBLE_EQ (canvasWidth (width, agent, files), expected) << width << agent << files;
}

TEST (WindowLayout, SurgicalBadgeWidthIsClamped)
{
    EXPECT_EQ (surgicalBadgeWidth (20), 90);
    EXPECT_EQ (surgicalBadgeWidth (100), 130);
    EXPECT_EQ (surgicalBadgeWidth (400), 250);
}
