#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The words a whole query adds to the search ("dark" adds "deep", "night",
    ...): the query itself first, then its synonyms. */
juce::StringArray expandSearchTerms (const juce::String& query);

/** The brand colour of a plug-in name: TAL gold, Odin blue, Effects violet,
    any other green (case-sensitive tests in that order). */
juce::Colour presetBrandColour (const juce::String& pluginName);

/** A count with thousands commas ("4,366"). */
juce::String withThousands (int count);

/** The preset rail: the factory presets of the preset index (library.json),
    grouped by category, searched with synonyms. A click auditions a preset,
    a double-click applies it to the selected track, a right-click opens its
    menu and a drag carries "PRESETS\nplugin|name". Message thread only. */
class PresetBrowser : public juce::Component
{
public:
    struct Entry
    {
        juce::String plugin, name, category;
    };

    static constexpr int rowHeight = 22;

    PresetBrowser();
    ~PresetBrowser() override;

    std::function<void (const Entry&)> onApply, onAudition, onNewTrack;

    /** Replaces the entries with the file's "vst_presets" (none when the
        file is missing, no JSON or holds no such array), then refilters.
        The search hint counts what was loaded; with nothing loaded the list
        says where the sounds come from. Entries whose plug-in is
        "__faust__" are the program's own voices (the name is the voice id). */
    void loadLibrary (const juce::File& file);
    void setEntries (std::vector<Entry> entries);
    void refilter();
    /** Sets the search text and refilters at once (typing refilters too). */
    void setSearchText (const juce::String& text);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    /** The matching entries in display order. */
    std::vector<Entry> getShown() const;
    int getMatchCount() const noexcept { return matchCount; }
    /** Matches of the last filtering by brand: TAL, Odin, Effects, other. */
    const std::array<int, 4>& getBrandCounts() const noexcept { return brandCounts; }
    /** The statistics strip's left text ("4,366 sounds", "1 match"). */
    juce::String statsText() const;
    /** What the list shows with no rows: "no matches", or with nothing
        loaded where the sounds come from. */
    juce::String emptyListText() const { return entries.empty() ? emptyLibraryText : juce::String ("no matches"); }
    juce::TextEditor& getSearchBox() noexcept { return search; }
    juce::Component& getContent() noexcept;
    juce::Viewport& getViewport() noexcept { return viewport; }
    int rowAt (int y) const noexcept;

    static juce::String dragText (const Entry&);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class Content;
    friend class Content;

    void showRowMenu (const Entry&);
    void showSearchHint();

    juce::TextEditor search;
    juce::Viewport viewport;
    std::unique_ptr<Content> content;
    std::vector<Entry> entries;
    std::vector<const Entry*> shown;
    juce::Rectangle<int> statsArea;
    int matchCount = 0;
    std::array<int, 4> brandCounts{};
    juce::String emptyLibraryText{ "no sounds loaded" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

} // namespace vexadaw
