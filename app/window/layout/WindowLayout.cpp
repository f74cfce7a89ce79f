#include "window/layout/WindowLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
using Rect = juce::Rectangle<int>;

/** Cuts min(n, what is left) px from the left of r. */
Rect cutLeft (Rect& r, int n)
{
    return r.removeFromLeft (std::max (0, std::min (n, r.getWidth())));
}

Rect cutRight (Rect& r, int n)
{
    return r.removeFromRight (std::max (0, std::min (n, r.getWidth())));
}

Rect cutTop (Rect& r, int n)
{
    return r.removeFromTop (std::max (0, std::min (n, r.getHeight())));
}

Rect cutBottom (Rect& r, int n)
{
    return r.removeFromBottom (std::max (0, std::min (n, r.getHeight())));
}

/** A rectangle with width and height clamped at 0. */
Rect box (int x, int y, int w, int h)
{
    return { x, y, std::max (0, w), std::max (0, h) };
}

/** A button in a tool-row slot: 2 px in, 4 px narrower and lower. */
Rect inSlot (Rect slot, int insetX = 2, int insetY = 2)
{
    return box (slot.getX() + insetX, slot.getY() + insetY, slot.getWidth() - 2 * insetX,
                slot.getHeight() - 2 * insetY);
}

int lerp (int from, int to, float v)
{
    return from + juce::roundToInt ((float)(to - from) * v);
}

/** Flows items of the given widths left to right in rows `pitch` apart,
    starting a new row when one would pass the width. Returns the rows used. */
int flow (const std::vector<int>& widths, Rect area, int height, int pitch, int gap, std::vector<Rect>& out,
          int maxRows = 1 << 30)
{
    out.clear();
    int x = area.getX(), row = 0;
    for (auto w : widths)
    {
        if (x > area.getX() && x + w > area.getRight())
        {
            if (row + 1 >= maxRows)
                break;
            ++row;
            x = area.getX();
        }
        out.push_back (box (x, area.getY() + row * pitch, w, height));
        x += w + gap;
    }
    return out.empty() ? 0 : row + 1;
}

// The top bar's widths. The transport block takes 600 px and gives way
// down to 556, where the swing slot (what is left after TAP and CLK) keeps
// 48 px; the status block (meter, load chip, status line) keeps at least
// 192 px, a 72-px status line among them.
constexpr int transportWidth = 600, transportFloor = 556;
constexpr int rightButtonsWidth = 2 * 84;
constexpr int statusBlockFloor = 30 + 4 + 62 + 24 + 72;
constexpr int statusRowHeight = 40;

void layoutTransport (Rect block, int y, int m, WindowLayout& out)
{
    out.transportArea = block;
    auto slots = block.withWidth (std::max (0, block.getWidth() - 16));
    const auto iconSlot = [&] (Rect& target)
    {
        const auto slot = cutLeft (slots, 44);
        target = box (slot.getX() + 9, y + 5, slot.getWidth() - 2, m - 10);
    };
    iconSlot (out.play);
    iconSlot (out.record);
    iconSlot (out.loop);
    cutLeft (slots, 6);
    auto slot = cutLeft (slots, 182);
    out.transportLcd = box (slot.getX() + 8, y + 5, slot.getWidth(), m - 10);
    cutLeft (slots, 6);
    slot = cutLeft (slots, 90);
    out.tempoLabel = box (slot.getX() + 8, y + 7, slot.getWidth(), m - 14);
    slot = cutLeft (slots, 38);
    out.tap = box (slot.getX() + 9, y + 9, slot.getWidth() - 2, m - 18);
    slot = cutLeft (slots, 38);
    out.clock = box (slot.getX() + 9, y + 9, slot.getWidth() - 2, m - 18);
    const auto left = slots.getWidth();
    out.swingSlider = box (slots.getX() + 12, y + 19, left - 8, m - 33);
    // The frame behind the slider holds its caption above it and keeps 8 px either side.
    out.swingArea = left > 8 ? box (slots.getX() + 4, y + 5, left, m - 10) : Rect();
}

/** "Agent" and "History" from the right end of `bar`, then the output
    meter, the load chip and the status line in what remains. */
void layoutStatusBlock (Rect bar, WindowLayout& out)
{
    const auto m = bar.getHeight();
    const auto y = bar.getY();
    auto slot = cutRight (bar, 84);
    out.agentButton = box (slot.getX() + 2, y + 9, slot.getWidth() - 4, m - 18);
    slot = cutRight (bar, 84);
    out.historyButton = box (slot.getX() + 2, y + 9, slot.getWidth() - 4, m - 18);

    const auto remaining = bar.getWidth();
    const auto meterWidth = remaining < 450 ? 30 : std::min (210, remaining - 420);
    slot = cutRight (bar, meterWidth);
    out.outputMeterArea = box (slot.getX() + 7, y + 3, slot.getWidth() - 14, m - 6);
    cutRight (bar, 4);
    slot = cutRight (bar, 62);
    out.loadChipArea = box (slot.getX(), y + 12, slot.getWidth(), m - 24);
    out.statusLabel = box (bar.getX() + 12, y + 6, bar.getWidth() - 24, m - 12);
}

/** The top bar, cut from the top of `content`. In one row when the logo,
    the menu, a transport of at least its floor width, the status block and
    "Agent" and "History" fit; the swing slot gives way first, then the logo
    keeps only its 52-px mark. Narrower than that, the status block with
    "Agent" and "History" wraps into a 40-px row of its own under the bar. */
void layoutTopBar (Rect& content, const WindowLayoutState& s, WindowLayout& out)
{
    auto bar = cutTop (content, 52);
    const auto m = bar.getHeight();
    const auto y = bar.getY();
    out.topBar = bar;
    const auto menuWidth = s.width >= 1400 ? 380 + 6 : 0;
    const auto fixed = menuWidth + rightButtonsWidth + statusBlockFloor;
    auto logoWidth = s.width >= 1400 && s.width < 1600 ? 52 : 200;
    if (bar.getWidth() - logoWidth - fixed < transportFloor)
        logoWidth = 52;
    const bool oneRow = bar.getWidth() - logoWidth - fixed >= transportFloor;

    out.logoArea = cutLeft (bar, logoWidth);
    if (menuWidth > 0)
    {
        out.menuBar = cutLeft (bar, 380).reduced (0, 12);
        cutLeft (bar, 6);
    }
    const auto transport = oneRow ? bar.getWidth() - rightButtonsWidth - statusBlockFloor : bar.getWidth();
    layoutTransport (cutLeft (bar, std::min (transportWidth, transport)), y, m, out);

    if (oneRow)
    {
        layoutStatusBlock (bar, out);
        return;
    }
    cutTop (content, 2);
    const auto row = cutTop (content, statusRowHeight);
    out.statusRow = row;
    layoutStatusBlock (row, out);
}

struct ToolSlot
{
    Rect* target;
    int width;
};

/** The tool row's buttons in groups that stay together, flowed left to
    right; a group that would pass the right edge starts a new row 2 px
    below, so at narrow widths the row wraps rather than cutting a button
    off. Each button sits 2 px in, 4 px narrower and lower than its slot.
    Rows are cut from the top of `content`; `rest` is what the last row
    leaves free right of its last button. */
void layoutToolRows (Rect& content, WindowLayout& out, Rect& rest)
{
    constexpr int rowHeight = 34;
    const std::vector<std::vector<ToolSlot>> groups = {
        { { &out.viewSwitch, 360 } },
        { { &out.files, 56 }, { &out.sounds, 64 } },
        { { &out.undo, 34 }, { &out.redo, 34 } },
        { { &out.songPicker, 134 }, { &out.newSong, 58 } },
        { { &out.addTrack, 72 },
          { &out.exportButton, 64 },
          { &out.connect, 68 },
          { &out.keyButton, 44 },
          { &out.account, 52 } },
        { { &out.gridSnap, 96 } },
    };
    // Narrow enough that the default 1220-px window keeps the save chip.
    const std::vector<int> gapsAfter = { 6, 6, 6, 0, 0, 0 };

    auto row = cutTop (content, rowHeight);
    out.secondRow = row;
    out.toolRows = { row };
    bool rowEmpty = true;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        int width = 0;
        for (const auto& slot : groups[i])
            width += slot.width;
        if (! rowEmpty && width > row.getWidth())
        {
            cutTop (content, 2);
            row = cutTop (content, rowHeight);
            out.toolRows.push_back (row);
            rowEmpty = true;
        }
        for (const auto& slot : groups[i])
        {
            const auto cell = cutLeft (row, slot.width);
            if (slot.target == &out.viewSwitch)
                out.viewSwitch = box (cell.getX(), cell.getY() + 1, cell.getWidth(), cell.getHeight() - 2);
            else if (slot.target == &out.gridSnap)
                out.gridSnap = inSlot (cell, 2, 3);
            else
                *slot.target = inSlot (cell);
        }
        // The save chip follows "+ NEW" only where more than 420 px remain
        // and the rest of the row still fits beside it: it drops out before
        // it would push the snap box off the row.
        if (groups[i].front().target == &out.songPicker)
        {
            int rest = 0;
            for (size_t j = i + 1; j < groups.size(); ++j)
                for (const auto& slot : groups[j])
                    rest += slot.width;
            if (row.getWidth() > 420 && row.getWidth() - 46 >= rest)
                out.saveChip = inSlot (cutLeft (row, 46), 2, 4);
        }
        rowEmpty = false;
        if (row.getWidth() > 0)
            cutLeft (row, gapsAfter[i]);
    }
    rest = row;
}

void layoutStage (Rect main, Rect docked, const WindowLayoutState& s, WindowLayout& out)
{
    const auto W = main.getWidth();
    auto H = main.getHeight();
    const auto a = juce::jlimit (0.0f, 1.0f, s.veilAlpha);
    const auto v = (3.0f - 2.0f * a) * a * a;

    const auto portH = juce::jlimit (160, 198, juce::roundToInt (0.205f * (float)H));
    const auto wide = juce::jlimit (760, 1600, juce::roundToInt (0.8f * (float)W));
    out.enginePort = box (main.getCentreX() - wide / 2, main.getBottom() - portH, wide, portH);
    out.enginePortVisible = a > 0.15f;
    H -= portH + 12;
    out.patchField = main;
    out.patchFieldVisible = a > 0.6f;

    if (s.historyOpen && s.centre != CentreView::pianoRoll)
    {
        const auto historyH = juce::jlimit (200, 324, juce::roundToInt (0.34f * (float)H));
        out.stageHistory = box (main.getCentreX() - wide / 2, main.getY() + H - historyH, wide, historyH);
        H -= historyH + 6;
    }

    const auto logoSide = W >= 1181 ? 196 : 0;
    const auto U = W - logoSide;
    const auto columnW = juce::jlimit (520, 820, juce::roundToInt (0.46f * (float)U));
    const Rect target (main.getX() + logoSide + (U - columnW) / 2, main.getY(), columnW, std::max (0, H));
    out.agentColumn =
        box (lerp (docked.getX(), target.getX(), v), lerp (docked.getY(), target.getY(), v),
             lerp (docked.getWidth(), target.getWidth(), v), lerp (docked.getHeight(), target.getHeight(), v));

    const auto side = (U - columnW) / 2;
    const auto railW = side < 554 ? side - 34 : 520;
    out.railsVisible = railW > 199 && a > 0.15f;
    out.railAlpha = v;
    if (out.railsVisible)
    {
        const auto slide = juce::roundToInt ((float)std::min (side + 26, 580) * (1.0f - v));
        const auto top = out.agentColumn.getY() + 6;
        out.leftRail = box (out.agentColumn.getX() - 20 - railW - slide, top, railW, H - 12);
        out.rightRail = box (out.agentColumn.getRight() + 20 + slide, top, railW, H - 12);
    }

    out.stageVeil = main;
    out.stageColumn = out.agentColumn - main.getPosition();
}
} // namespace

void layoutAgentColumn (Rect column, const WindowLayoutState& s, WindowLayout& out)
{
    out.agentColumn = column;
    auto rest = column;

    // From the top: loop cards, then the loop-lab chips.
    std::vector<int> cardWidths;
    for (auto w : s.loopCardTextWidths)
        cardWidths.push_back (w + 24);
    const auto cardRows = flow (cardWidths, rest, 22, 24, 6, out.loopCards);
    if (cardRows > 0)
        rest.removeFromTop (std::min (rest.getHeight(), (cardRows - 1) * 24 + 26));

    out.loopLabChips.clear();
    if (s.dockMore && s.labOn)
    {
        std::vector<int> chipWidths;
        for (auto w : s.loopLabChipTextWidths)
            chipWidths.push_back (w + 22);
        const auto chipArea = rest.withTrimmedTop (std::min (20, rest.getHeight()));
        const auto rows = flow (chipWidths, chipArea, 20, 22, 6, out.loopLabChips);
        rest.removeFromTop (std::min (rest.getHeight(), 20 + (rows > 0 ? (rows - 1) * 22 + 20 : 0) + 4));
    }

    // From the bottom up: prompt row, attachments, tool rows, context tray.
    out.promptRow = cutBottom (rest, juce::jlimit (50, 58, s.promptHeight));
    {
        const auto row = out.promptRow;
        auto inner = row.reduced (12, 0);
        auto slot = cutRight (inner, 64);
        out.send = box (slot.getX(), row.getBottom() - 43, slot.getWidth() - 4, 36);
        slot = cutRight (inner, 40);
        out.voice = box (slot.getX(), row.getBottom() - 43, slot.getWidth() - 4, 36);
        slot = cutLeft (inner, 28);
        out.attach = box (slot.getX(), row.getBottom() - 37, slot.getWidth(), row.getHeight() - 26);
        out.promptEditor = box (inner.getX(), row.getY() + 6, inner.getWidth(), row.getHeight() - 12);
    }

    out.attachmentChips.clear();
    out.attachmentTray = {};
    if (! s.attachmentChipWidths.empty())
    {
        // At most two rows of 34 px: count the rows first, then flow the chips into the tray.
        std::vector<Rect> probe;
        const auto rows = flow (s.attachmentChipWidths, rest.reduced (6, 0).withHeight (68), 30, 34, 6, probe, 2);
        out.attachmentTray = cutBottom (rest, rows * 34 + 4);
        flow (s.attachmentChipWidths, out.attachmentTray.reduced (6, 0).withTrimmedTop (2), 30, 34, 6,
              out.attachmentChips, 2);
    }

    {
        const auto row = cutBottom (rest, 30);
        auto inner = row.reduced (6, 0);
        const auto innerWidth = column.getWidth() - 12;
        // The "..." toggle (Chats, Lab, Crate, the verbs) keeps its room at
        // the right end however narrow the dock is.
        out.more = inSlot (cutRight (inner, 40));
        out.genreBox = inSlot (cutLeft (inner, 146));
        out.make = inSlot (cutLeft (inner, 68));
        out.hum = inSlot (cutLeft (inner, 54));
        out.newSongFromDock = innerWidth >= 490 ? inSlot (cutLeft (inner, 70)) : Rect();
        out.finish = inSlot (cutLeft (inner, 64));
    }

    out.verbButtons.clear();
    out.colourButtons.clear();
    out.modelBox = out.labButton = out.chats = out.crate = out.restyle = out.seed = {};
    if (s.dockMore)
    {
        auto row = cutBottom (rest, 30).reduced (6, 0);
        out.modelBox = inSlot (cutLeft (row, 132));
        out.labButton = inSlot (cutLeft (row, 44));
        out.chats = inSlot (cutLeft (row, 56));
        out.crate = inSlot (cutLeft (row, 48));

        row = cutBottom (rest, 26).reduced (6, 0);
        const auto verbs = std::max (1, s.verbButtonCount);
        for (int i = 0; i < s.verbButtonCount; ++i)
        {
            const auto x0 = row.getX() + row.getWidth() * i / verbs;
            const auto x1 = row.getX() + row.getWidth() * (i + 1) / verbs;
            out.verbButtons.push_back (inSlot (Rect (x0, row.getY(), x1 - x0, row.getHeight())));
        }

        row = cutBottom (rest, 26).reduced (6, 0);
        const auto part = row.getWidth() / (s.colourButtonCount + 2);
        for (int i = 0; i < s.colourButtonCount; ++i)
            out.colourButtons.push_back (inSlot (cutLeft (row, part)));
        out.restyle = inSlot (cutLeft (row, part));
        out.seed = inSlot (row);
    }

    out.contextTray = cutBottom (rest, 24).reduced (12, 0);
    out.agentDockArea = Rect::leftTopRightBottom (column.getX(), std::max (column.getY(), out.contextTray.getY() - 6),
                                                  column.getRight(), column.getBottom());
    out.chatPanel = rest;
    out.chatDropZone = rest;
}

int surgicalBadgeWidth (int textWidth)
{
    return juce::jlimit (90, 250, textWidth + 30);
}

double canvasWidth (int windowWidth, bool agentOn, bool filesOn)
{
    return std::max (60.0, (double)windowWidth - (agentOn ? 574.0 : 238.0) - (filesOn ? 206.0 : 0.0));
}

juce::Rectangle<int> toastStackBounds (int windowWidth, int windowHeight, int toastCount, int dockTop)
{
    if (toastCount <= 0)
        return {};
    const auto h = std::min (toastCount, 3) * 44 + (toastCount >= 4 ? 16 : 0);
    const auto bottom = dockTop > 100 ? dockTop - 6 : windowHeight - 12 - 6;
    return { windowWidth - 370, std::max (40, bottom - h), 360, h };
}

WindowLayout layoutWindow (const WindowLayoutState& s)
{
    WindowLayout out;
    const Rect window (0, 0, std::max (0, s.width), std::max (0, s.height));
    out.connectorBay = out.dropVeil = out.ghostGlass = window;

    auto content = window;
    if (s.width < 1400)
        out.menuBar = cutTop (content, 26);
    content = content.reduced (10);

    layoutTopBar (content, s, out);
    cutTop (content, 2);
    Rect toolRowRest;
    layoutToolRows (content, out, toolRowRest);
    // The status line moves to the free end of a single tool row where that
    // is wider than what the top bar leaves it, so its messages read whole.
    if (out.toolRows.size() == 1)
    {
        const auto free = box (toolRowRest.getX() + 12, toolRowRest.getY() + 4, toolRowRest.getWidth() - 24,
                               toolRowRest.getHeight() - 8);
        if (free.getWidth() > out.statusLabel.getWidth())
            out.statusLabel = free;
    }
    out.headerBottom = content.getY() + std::min (5, content.getHeight());
    cutTop (content, 5);

    if (s.deckHasModeOrSliding)
    {
        out.surgicalBadgeHeight = 24;
        out.deck = cutTop (content, s.deckPreferredHeight).reduced (8, 0);
        cutTop (content, 4);
    }

    auto main = content;
    if (s.agentOn)
    {
        const auto whole = main;
        const auto docked = cutRight (main, 330);
        cutRight (main, 6);
        if (s.veilAlpha > 0.001f)
            layoutStage (whole, docked, s, out);
        else
            out.agentColumn = docked;
        layoutAgentColumn (out.agentColumn, s, out);
        out.chatWide = s.veilAlpha > 0.55f;
    }

    cutTop (main, 4);
    if (s.filesOn)
    {
        out.browserRail = cutLeft (main, 200);
        cutLeft (main, 6);
    }
    if (s.soundsOn)
    {
        out.presetBrowser = cutLeft (main, 230);
        cutLeft (main, 6);
    }
    const auto bottomPanelsAllowed = s.centre != CentreView::pianoRoll && s.centre != CentreView::live;
    if (s.rackOpen && bottomPanelsAllowed)
        out.effectRack = cutBottom (main, juce::jlimit (150, 208, main.getHeight() / 3));
    if (s.tuneLabOpen && bottomPanelsAllowed)
        out.tuneLab = cutBottom (main, juce::jlimit (170, 236, main.getHeight() / 3));
    // The history is the song's: it shows over the live grid as over the lanes.
    if (s.veilAlpha <= 0.001f && s.historyOpen && s.centre != CentreView::pianoRoll)
        out.historyPanel = cutBottom (main, juce::jlimit (200, 324, juce::roundToInt (0.4f * (float)main.getHeight())));

    out.centreArea = main;
    switch (s.centre)
    {
        case CentreView::pianoRoll:
        {
            const auto row = cutTop (main, 26);
            out.backButton = box (row.getX() + 2, row.getY() + 2, std::min (110, row.getWidth()) - 4, 22);
            out.pianoRoll = main;
            break;
        }
        case CentreView::mixer:
            out.mixer = main;
            break;
        case CentreView::score:
            out.scorePage = main;
            break;
        case CentreView::live:
        {
            auto band = cutTop (main, 78);
            out.jamBand = band;
            auto right = cutRight (band, 206);
            cutRight (band, 6);
            auto top = cutTop (right, 18);
            out.jamGenre = cutLeft (top, juce::roundToInt (0.55f * (float)top.getWidth()));
            out.jamVibe = top;
            cutTop (right, 2);
            out.jamButton = cutTop (right, 30);
            auto micRow = cutTop (right, 16);
            out.micButton = cutLeft (micRow, 48);
            if (s.micTakeWaiting)
                out.micToSong = cutRight (micRow, 68);
            out.bandSlider = micRow;

            auto pads = band.withTrimmedLeft (std::min (143, band.getWidth()));
            if (s.sceneCount >= 1 && s.sceneCount <= 8)
            {
                const auto n = s.sceneCount;
                const auto column = juce::jlimit (123, 213, (main.getWidth() - 5 * n - 157) / n + 5);
                pads.setWidth (std::min (pads.getWidth(), n * column));
            }
            out.padGrid = pads;
            cutTop (main, 4);
            if (s.jamStripHasContent)
            {
                out.jamStrip = cutTop (main, 24);
                cutTop (main, 2);
            }
            out.liveGrid = main;
            break;
        }
        case CentreView::arrange:
        {
            out.ruler = cutTop (main, 24);
            {
                auto pips = box (out.ruler.getX() + 4, out.ruler.getY() + 3,
                                 std::min ({ 59, out.ruler.getWidth() - 8, 202 }), out.ruler.getHeight() - 6);
                out.laneSmaller = cutLeft (pips, 19);
                cutLeft (pips, 1);
                out.laneReset = cutLeft (pips, 19);
                cutLeft (pips, 1);
                out.laneLarger = cutLeft (pips, 19);
            }
            cutTop (main, 2);
            auto navRow = cutTop (main, 30);
            const auto captionSlot = cutLeft (navRow, 210);
            out.navigatorCaption =
                box (captionSlot.getX() + 8, captionSlot.getY(), captionSlot.getWidth() - 16, captionSlot.getHeight());
            out.navigator = navRow;
            cutTop (main, 2);
            out.hearingStrip = cutBottom (main, 46);
            cutBottom (main, 3);
            out.laneScrollBarH = cutBottom (main, 10).withTrimmedLeft (std::min (214, main.getWidth()));

            // Loop cards with the producer's column hidden take a row of
            // their own above the lanes (in the column they head it).
            if (! s.agentOn && ! s.loopCardTextWidths.empty())
            {
                std::vector<int> cardWidths;
                for (auto w : s.loopCardTextWidths)
                    cardWidths.push_back (w + 24);
                flow (cardWidths, cutTop (main, 26).reduced (4, 2), 22, 24, 4, out.loopCards, 1);
            }
            auto lanes = s.lanes;
            lanes.space = main;
            out.laneSpace = main;
            out.lanes = layoutLaneStack (lanes);
            if (out.lanes.scrollBarShown)
            {
                out.navigator.setWidth (std::max (0, out.navigator.getWidth() - 10));
                out.hearingStrip.setWidth (std::max (0, out.hearingStrip.getWidth() - 10));
            }
            out.arrangeShown = ! (s.agentOn && s.veilAlpha > 0.6f);
            // Under the stage the free canvas takes no drops or clicks.
            out.emptyCanvasArea = out.arrangeShown ? out.lanes.emptyArea : juce::Rectangle<int>();
            break;
        }
    }

    // Toasts stand above the producer's dock (PRODUCER SEES, its buttons and
    // the prompt), which stays readable and usable under them.
    out.toastStack = toastStackBounds (s.width, s.height, s.toastCount, s.agentOn ? out.agentDockArea.getY() : -1);
    return out;
}
