#pragma once

#include "RailSources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace vexadaw
{

/** The chip shown under the mouse while a sound is dragged: the text on a
    dark rounded pill tinted and outlined in the colour, with a dot; drawn at
    scale 2 (logical size: width 64..240 by 24). */
juce::Image makeDragImage (const juce::String& text, juce::Colour colour);

/** The drag description of a rail entry: section, a newline and the id. */
juce::String railDragText (const juce::String& section, const juce::String& id);

/** The sound library rail beside the arrangement: a filter box over one
    scrolling list of five sections (INSTRUMENTS grouped by library section,
    GROOVES, KITS, VST3, CRATE). A click selects a row, a double-click
    activates it, a right-click opens its menu and a drag carries its
    description to the lanes and the canvas (inside a drag-and-drop
    container). Message thread only. */
class BrowserRail : public juce::Component
{
public:
    struct Item
    {
        juce::String section; ///< top-level section, or a library section for a group header
        juce::String id;      ///< empty for every header
        juce::Colour colour;
        bool isSubHeader = false;
        int count = -1; ///< headers: the matches of the section or group; entries: -1
    };

    static constexpr int rowHeight = 21;

    BrowserRail();
    ~BrowserRail() override;

    std::map<juce::String, juce::String> crateLabels, grooveLabels;

    std::function<void (const juce::String&section, const juce::String&id)> onActivate, onAddNew;
    std::function<void (const juce::String& crateName)> onToLauncher;
    std::function<void (const Item&)> onSelect;

    /** Takes the five lists and both label maps, then refilters. */
    void setSources (const RailSources& sources);

    /** Rebuilds the rows from the lists, the filter text and the open
        sections; clears the selection. */
    void refilter();

    /** Sets the filter text and refilters at once (typing refilters too). */
    void setFilterText (const juce::String& text);

    /** True while the trimmed filter is not empty, or the section or group
        is open. */
    bool isOpen (const juce::String& name) const;

    const std::vector<Item>& getRows() const noexcept { return rows; }
    int getSelected() const noexcept { return selected; }
    const juce::StringArray& getExpanded() const noexcept { return expanded; }
    juce::TextEditor& getFilterBox() noexcept { return filter; }
    juce::Component& getContent() noexcept;
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** The row under a y position of the content, or -1. */
    int rowAt (int y) const noexcept;
    /** What a drag carries once the mouse moved `distance` pixels from a
        press at y: the entry's drag description, or empty while the move is
        5 pixels or less or the press was not on an entry. */
    juce::String dragDescriptionFor (int pressY, int distance) const;
    /** The colour an entry paints and drags with. */
    juce::Colour entryColour (const Item& item) const;
    /** The text of an entry row (the id, and a crate or groove label). */
    juce::String entryText (const Item& item) const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Content;
    friend class Content;

    void pressed (int row, const juce::MouseEvent&);
    void showEntryMenu (const Item& item);
    void sizeContent();

    int selected = -1;
    juce::StringArray expanded{ "CRATE" };
    std::vector<Item> rows;
    juce::TextEditor filter;
    juce::StringArray instruments, kits, plugins, crate, grooves;
    juce::Viewport viewport;
    std::unique_ptr<Content> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserRail)
};

} // namespace vexadaw
