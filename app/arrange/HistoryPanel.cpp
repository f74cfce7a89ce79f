/*
 * Turns version records into positioned rows, storyline points and filter chips, and maps mouse
 * and key input back onto them. setHistory, setFilter and chip clicks change the stored state,
 * then call rebuildRows, which lays out the rows and clamps the scroll; painting and hit testing
 * read the result. Picks and scope changes leave through callbacks without touching the panel's
 * own preview or scope, which change when setPreviewRev or setHistory is called. Rows and story
 * cells hold indices into revs, so new records need a rebuild before the rows are read.
 */
#include "HistoryPanel.h"

#include "look/Painters.h"

#include <cmath>
#include <ctime>

namespace vexadaw
{
namespace
{
// Chips end at 46 (28 + 18), the storyline band runs from 51 to 85, and headerHeight gives 88 when
// it shows. paintStoryline writes the same numbers out, so change them together.
constexpr int stripHeight = 51;
constexpr int storyTop = 51, storyBottom = 85;
} // namespace

HistoryPanel::HistoryPanel()
{
    setWantsKeyboardFocus (true);
    nowSeconds = [] { return (juce::int64)std::time (nullptr); };
}

// Adds the zone offset in force at that moment, then divides rounding down, since integer division
// rounds towards zero. With an offset of 7200, epoch 82800 becomes 90000 and falls on day 1,
// though UTC is still on day 0.
juce::int64 HistoryPanel::localDay (juce::int64 epoch)
{
    if (epoch <= 0)
        return -1;
    const auto t = (std::time_t)epoch;
    std::tm local{};
    localtime_r (&t, &local);
    const auto shifted = epoch + (juce::int64)local.tm_gmtoff;
    return shifted >= 0 ? shifted / 86400 : (shifted - 86399) / 86400;
}

// Compares local day numbers, not elapsed hours: a version from 23:50 reads YESTERDAY twenty
// minutes later.
juce::String HistoryPanel::dayLabel (juce::int64 epoch) const
{
    const auto day = localDay (epoch);
    const auto today = localDay (nowSeconds ? nowSeconds() : (juce::int64)std::time (nullptr));
    if (day == today)
        return "TODAY";
    if (today == day + 1)
        return "YESTERDAY";
    static const char* const months[] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    const auto t = (std::time_t)epoch;
    std::tm local{};
    localtime_r (&t, &local);
    return juce::String (months[juce::jlimit (0, 11, local.tm_mon)]) + " " + juce::String (local.tm_mday);
}

// Depends on the filter through showLanes, so filtering can change the list height and the scroll
// limit too.
int HistoryPanel::headerHeight() const
{
    if (allSongs)
        return 30;
    return showLanes() ? 88 : stripHeight;
}

bool HistoryPanel::matchesFilter (const Rev& r) const
{
    return filter.isEmpty() || r.touched.contains (filter);
}

// Uses the same test as the dots in storyCells, so a storyline that shows has at least two dots to
// join.
bool HistoryPanel::showLanes() const
{
    if (allSongs)
        return false;
    int n = 0;
    for (const auto& r : revs)
        if (r.hasStats && r.kind <= 2 && matchesFilter (r) && ++n >= 2)
            return true;
    return false;
}

void HistoryPanel::clampScroll()
{
    if (scroll < 0.0f)
        scroll = 0.0f;
    else
        scroll = std::min (scroll, (float)std::max (0, contentHeight - listHeight()));
}

void HistoryPanel::setHistory (std::vector<Rev> newRevs, const juce::String& song, bool all, const juce::String& sum,
                               const juce::StringArray& names)
{
    // Must be worked out before the members below are overwritten. A refresh of the same song and
    // scope keeps the scroll and the preview.
    const bool same = song == songName && all == allSongs && ! revs.empty();
    revs = std::move (newRevs);
    songName = song;
    allSongs = all;
    summary = sum;
    trackNames = names;
    if (filter.isNotEmpty() && ! trackNames.contains (filter))
        filter.clear();
    // Strip colours follow a track's position in trackNames, which the cache key does not hold, so
    // old images could show wrong colours.
    stripCache.clear();
    rebuildRows();
    if (! same)
    {
        scroll = 0.0f;
        previewRev.clear();
    }
    clampScroll();
    hoverRow = hoverCell = -1;
    repaint();
}

// An unchanged value returns early, so repeating it does not pull back a list the user has
// scrolled away.
void HistoryPanel::setPreviewRev (const juce::String& rev)
{
    if (rev == previewRev)
        return;
    previewRev = rev;
    if (rev.isNotEmpty())
        scrollToRev (rev);
    repaint();
}

void HistoryPanel::setFilter (const juce::String& trackName)
{
    filter = trackNames.contains (trackName) ? trackName : juce::String();
    rebuildRows();
    scroll = 0.0f;
    repaint();
}

// Puts the entry 35% down the list: with y 400 and a list height of 200 the scroll becomes 330. An
// entry hidden by the filter leaves the scroll alone.
void HistoryPanel::scrollToRev (const juce::String& rev)
{
    for (const auto& row : rows)
        if (row.kind == 2 && revs[(size_t)row.index].sha == rev)
        {
            scroll = (float)row.y - (float)listHeight() * 0.35f;
            clampScroll();
            repaint();
            return;
        }
}

// Stacks rows from y 4 with gaps of 2. One dated entry in song scope gives NOW at 4, its day
// header at 36, the entry at 54 and a content height of 114.
void HistoryPanel::rebuildRows()
{
    rows.clear();
    int y = 4;
    const auto add = [&] (Row row)
    {
        row.y = y;
        y += row.height + 2;
        rows.push_back (row);
    };
    if (! allSongs && ! revs.empty())
        add ({ 0, -1, 0, 30, {} });
    juce::int64 lastDay = -2;
    for (size_t i = 0; i < revs.size(); ++i)
    {
        const auto& r = revs[i];
        if (! matchesFilter (r))
            continue;
        const auto day = localDay (r.epoch);
        // An undated record (day -1) gets no header and stays under the rows before it. The header
        // test compares neighbours, so it relies on records sorted by time.
        if (day >= 0 && day != lastDay)
        {
            add ({ 1, -1, 0, 16, dayLabel (r.epoch) });
            lastDay = day;
        }
        add ({ 2, (int)i, 0, allSongs ? 22 : 54, {} });
    }
    contentHeight = y + 4;
    clampScroll();
}

// Cuts a known prefix up to its colon: "accept proposal on Song: warmer bass" becomes "warmer
// bass". If nothing is left, the kind supplies the wording.
juce::String HistoryPanel::describeRev (const Rev& r) const
{
    auto caption = r.subject;
    for (const char* prefix : { "accept proposal on ", "reject take on ", "revise take on " })
        if (caption.startsWith (juce::String (prefix) + songName))
            caption = caption.fromFirstOccurrenceOf (":", false, false).trim();
    if (caption == "(ui)" || caption.isEmpty())
    {
        switch (r.kind)
        {
            case 0:
                return "accepted from the canvas";
            case 3:
                return "a take that was let go";
            case 4:
                return "reshaped by feedback";
            default:
                return r.subject;
        }
    }
    return caption;
}

//==============================================================================
int HistoryPanel::chipWidth (int chip) const
{
    if (chip == 0)
        return 74;
    // The " 00" reserves room for a count, so a chip's width does not move with its number.
    const auto name = trackNames[chip - 1].substring (0, 9) + " 00";
    return juce::jlimit (44, 108, (int)textWidth (trackedFont (8.5f), name) + 26);
}

juce::Rectangle<int> HistoryPanel::chipRowBounds (int chip) const
{
    int x = 14;
    for (int k = 0; k < chip; ++k)
        x += chipWidth (k) + 6;
    return { x, 28, chipWidth (chip), 18 };
}

// Counts track chips, not chip 0. If some stay hidden, 56 pixels are kept free at the right: a gap
// of 6, the 36 wide "+n" chip and the margin of 14.
int HistoryPanel::visibleChipCount() const
{
    const int total = std::min (trackNames.size(), 12);
    int c = 0;
    while (c < total && chipRowBounds (c + 1).getRight() <= getWidth() - 14)
        ++c;
    if (c < total)
        while (c > 0 && chipRowBounds (c).getRight() > getWidth() - 56)
            --c;
    return c;
}

// Returns dots oldest first, then markers. The result is rebuilt on each call, and cell indices
// such as hoverCell refer to this order.
std::vector<HistoryPanel::StoryCell> HistoryPanel::storyCells() const
{
    std::vector<StoryCell> cells;
    const float B = (float)std::max (0, getWidth() - 48);
    std::vector<int> dots;
    for (int i = (int)revs.size() - 1; i >= 0; --i)
        if (revs[(size_t)i].hasStats && revs[(size_t)i].kind <= 2 && matchesFilter (revs[(size_t)i]))
            dots.push_back (i);
    int lo = std::numeric_limits<int>::max(), hi = 1;
    for (int i : dots)
    {
        lo = std::min (lo, revs[(size_t)i].mass);
        hi = std::max (hi, revs[(size_t)i].mass);
    }
    // Starting the scale at 92% of the least mass keeps small differences readable. Masses 100 and
    // 200 give a base of 92 and a span of 108, so y is about 75.1 and 64.
    const double gBase = (double)lo * 0.92;
    const double s = std::max (1.0, (double)hi - gBase);
    const size_t n = dots.size();
    for (size_t j = 0; j < n; ++j)
    {
        const float x = n == 1 ? 24.0f + B / 2.0f : 24.0f + B * (float)j / (float)(n - 1);
        const float y =
            76.0f - (float)juce::jlimit (0.0, 1.0, ((double)revs[(size_t)dots[j]].mass - gBase) / s) * 12.0f;
        cells.push_back ({ dots[j], x, y, false });
    }
    for (size_t i = 0; i < revs.size(); ++i)
    {
        const auto& r = revs[i];
        if (! r.hasStats || r.kind < 3 || ! matchesFilter (r))
            continue;
        float x = 24.0f + B;
        // The last dot at or before the marker's time wins. cells[j] matches dots[j] because the
        // dots were added first.
        for (size_t j = 0; j < n; ++j)
            if (revs[(size_t)dots[j]].epoch <= r.epoch)
                x = j + 1 < n ? cells[j].x + (cells[j + 1].x - cells[j].x) / 2.0f : cells[j].x + 6.0f;
        cells.push_back ({ (int)i, std::min (x, 24.0f + B), 81.0f, true });
    }
    return cells;
}

// Takes the nearest cell closer than 9 pixels; 81 is that distance squared.
int HistoryPanel::storyCellAt (juce::Point<float> p) const
{
    int best = -1;
    float bestD = 81.0f;
    const auto cells = storyCells();
    for (size_t k = 0; k < cells.size(); ++k)
    {
        const float d = juce::square (cells[k].x - p.x) + juce::square (cells[k].y - p.y);
        if (d < bestD)
        {
            bestD = d;
            best = (int)k;
        }
    }
    return best;
}

bool HistoryPanel::pinnedNow() const
{
    return ! allSongs && ! rows.empty() && rows.front().kind == 0 && scroll > (float)rows.front().y + 2.0f;
}

int HistoryPanel::rowAt (juce::Point<int> p) const
{
    const int header = headerHeight();
    if (p.x < 8 || p.x >= getWidth() - 8 || p.y < header || p.y >= getHeight() - 6)
        return -1;
    if (pinnedNow() && p.y - header < pinnedNowHeight)
        return 0;
    // Truncates the scroll just as paintList does, so hits agree with the drawn rows. The 2 pixel
    // gaps between rows hit nothing.
    const int y = p.y - header + (int)scroll;
    for (size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].y && y < rows[i].y + rows[i].height)
            return (int)i;
    return -1;
}

//==============================================================================
void HistoryPanel::resized()
{
    // Row positions do not depend on the size, but the scroll limit does, and rebuildRows clamps
    // to it.
    rebuildRows();
}

void HistoryPanel::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    const int cell = showLanes() ? storyCellAt (e.position) : -1;
    if (row != hoverRow || cell != hoverCell)
    {
        hoverRow = row;
        hoverCell = cell;
        repaint();
    }
}

void HistoryPanel::mouseExit (const juce::MouseEvent&)
{
    hoverRow = hoverCell = -1;
    repaint();
}

void HistoryPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    scroll -= wheel.deltaY * 110.0f;
    clampScroll();
    repaint();
}

void HistoryPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int W = getWidth();
    if (p.x >= W - 30 && p.x < W - 10 && p.y >= 6 && p.y < 26)
    {
        if (onClose)
            onClose();
        return;
    }
    // These areas repeat the pill rectangles in paintHeader. Clicking the active scope does
    // nothing.
    if (p.x >= W - 252 && p.x < W - 152 && p.y >= 7 && p.y < 26)
    {
        if (allSongs && onScope)
            onScope (false);
        return;
    }
    if (p.x >= W - 148 && p.x < W - 48 && p.y >= 7 && p.y < 26)
    {
        if (! allSongs && onScope)
            onScope (true);
        return;
    }
    if (! allSongs)
        for (int chip = 0; chip <= visibleChipCount(); ++chip)
            if (chipRowBounds (chip).contains (p))
            {
                const auto name = chip == 0 ? juce::String() : trackNames[chip - 1];
                // Clicking the active chip again clears the filter.
                filter = filter == name ? juce::String() : name;
                rebuildRows();
                scroll = 0.0f;
                repaint();
                return;
            }
    if (showLanes())
    {
        const int cell = storyCellAt (e.position);
        if (cell >= 0)
        {
            const auto& r = revs[(size_t)storyCells()[(size_t)cell].index];
            scrollToRev (r.sha);
            if (onPick)
                onPick (r.sha, r.path);
            return;
        }
        if (p.x >= 14 && p.x < W - 14 && p.y >= storyTop && p.y < storyBottom)
            return;
    }
    const int row = rowAt (p);
    if (row < 0)
        return;
    const auto& r = rows[(size_t)row];
    if (r.kind == 0 && previewRev.isNotEmpty())
    {
        if (onPick)
            onPick ({}, {});
    }
    else if (r.kind == 2 && ! allSongs && onPick)
        onPick (revs[(size_t)r.index].sha, revs[(size_t)r.index].path);
}

// Steps through the entries left by the filter. From the working state, down picks the newest; up
// from the newest returns to the working state, sent as two empty texts. Arrows at either end are
// still consumed.
bool HistoryPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        return true;
    }
    const bool down = key == juce::KeyPress::downKey, up = key == juce::KeyPress::upKey;
    if (! down && ! up)
        return false;
    std::vector<int> entries;
    for (const auto& r : rows)
        if (r.kind == 2)
            entries.push_back (r.index);
    if (allSongs || ! onPick || entries.empty())
        return false;
    int current = -1;
    if (previewRev.isNotEmpty())
        for (size_t k = 0; k < entries.size(); ++k)
            if (revs[(size_t)entries[k]].sha == previewRev)
            {
                current = (int)k;
                break;
            }
    if (down)
    {
        const int next = current + 1;
        if (next < (int)entries.size())
            onPick (revs[(size_t)entries[(size_t)next]].sha, revs[(size_t)entries[(size_t)next]].path);
    }
    else if (current > 0)
        onPick (revs[(size_t)entries[(size_t)current - 1]].sha, revs[(size_t)entries[(size_t)current - 1]].path);
    else if (previewRev.isNotEmpty())
        onPick ({}, {});
    return true;
}

} // namespace vexadaw
