#pragma once

#include "session/TimeMachine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace vexadaw
{

/** The time machine's panel: a song's versions newest first under day
    headers along a time spine, a pinned "NOW" row for the working state,
    lane chips that filter by track and a storyline of the versions over
    time; in ALL SONGS scope a compact list of every commit.

    It keeps only the records it is given (setHistory) and talks back through
    onPick (a version, or two empty texts for the working state), onScope and
    onClose. Day headers use the local time zone; `nowSeconds` is the clock
    (the system's by default). Message thread only. */
class HistoryPanel : public juce::Component
{
public:
    using Rev = HistoryRev;
    using Strip = HistoryRev::Strip;

    struct Row
    {
        int kind = 0;   ///< 0 working state, 1 day header, 2 entry
        int index = -1; ///< entry index for kind 2
        int y = 0, height = 0;
        juce::String label;
    };

    struct StoryCell
    {
        int index = -1;
        float x = 0, y = 0;
        bool marker = false;
    };

    HistoryPanel();

    std::function<void (const juce::String& rev, const juce::String& path)> onPick;
    std::function<void (bool allSongs)> onScope;
    std::function<void()> onClose;
    /** Unix seconds now (the system clock unless set). */
    std::function<juce::int64()> nowSeconds;

    void setHistory (std::vector<Rev> revs, const juce::String& songName, bool allSongs, const juce::String& summary,
                     const juce::StringArray& trackNames);
    void setPreviewRev (const juce::String& rev);
    /** Filters by a track (cleared when the panel has no track of that name)
        and scrolls to the top. */
    void setFilter (const juce::String& trackName);
    void scrollToRev (const juce::String& rev);
    bool showLanes() const;
    void rebuildRows();
    juce::String describeRev (const Rev&) const;
    juce::String dayLabel (juce::int64 epoch) const;
    /** The local day number of an epoch (-1 for an epoch that is not positive). */
    static juce::int64 localDay (juce::int64 epoch);

    int rowAt (juce::Point<int>) const;
    std::vector<StoryCell> storyCells() const;
    int storyCellAt (juce::Point<float>) const;
    int chipWidth (int chip) const;
    juce::Rectangle<int> chipRowBounds (int chip) const;
    int visibleChipCount() const;

    int headerHeight() const;
    int listHeight() const { return getHeight() - headerHeight() - 6; }

    const std::vector<Rev>& getRevs() const noexcept { return revs; }
    /** The song the entries belong to (empty before the first setHistory). */
    const juce::String& getSongName() const noexcept { return songName; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    const juce::String& getFilter() const noexcept { return filter; }
    const juce::String& getPreviewRev() const noexcept { return previewRev; }
    bool isAllSongs() const noexcept { return allSongs; }
    int getContentHeight() const noexcept { return contentHeight; }
    float getScroll() const noexcept { return scroll; }
    void setScroll (float s)
    {
        scroll = s;
        clampScroll();
    }
    int getHoverRow() const noexcept { return hoverRow; }
    size_t getStripCacheSize() const noexcept { return stripCache.size(); }
    /** The strip image of an entry at a size (cached until the next setHistory). */
    juce::Image renderStrips (const Rev&, int w, int h);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

    static juce::Colour kindColour (int kind);

private:
    void clampScroll();
    bool matchesFilter (const Rev&) const;
    bool pinnedNow() const;
    /** The pinned NOW row's height at the top of the list. */
    static constexpr int pinnedNowHeight = 30;
    void paintHeader (juce::Graphics&);
    void paintPill (juce::Graphics&, juce::Rectangle<float>, const juce::String&, bool active, juce::Colour);
    void paintChips (juce::Graphics&);
    void paintStoryline (juce::Graphics&);
    void paintList (juce::Graphics&);
    void paintDayRow (juce::Graphics&, juce::Rectangle<int>, const juce::String&);
    void paintNowRow (juce::Graphics&, juce::Rectangle<int>);
    void paintEntryRow (juce::Graphics&, juce::Rectangle<int>, int rowIndex, const Rev&);
    void paintChangeBars (juce::Graphics&, juce::Rectangle<float>, const Rev&);
    void paintStripBox (juce::Graphics&, juce::Rectangle<float>, const Rev&, bool selected, bool hovered);
    void paintEmptyState (juce::Graphics&, juce::Rectangle<float>);

    std::vector<Rev> revs;
    std::vector<Row> rows;
    std::map<juce::String, juce::Image> stripCache;
    juce::StringArray trackNames;
    juce::String songName, summary, filter, previewRev;
    bool allSongs = false;
    int contentHeight = 8;
    int hoverRow = -1, hoverCell = -1;
    float scroll = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryPanel)
};

} // namespace vexadaw
