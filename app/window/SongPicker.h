#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The header's song box: a combo box showing the current song whose
    drop-down is the song picker (onOpenPicker) instead of a list. */
class SongPickBox : public juce::ComboBox
{
public:
    std::function<void()> onOpenPicker;
    void showPopup() override;
};

/** The song picker: a dimmed overlay over the whole window with a floating
    card under the song box: a search box, the sort buttons "A-Z" and "NEW"
    and the songs of the songs folder with their ages. Typing filters,
    Return or a click opens a song (onOpen), Escape or a click outside the
    card closes it (onClose). The folder is read once, at construction. */
class SongPicker : public juce::Component, private juce::ListBoxModel
{
public:
    struct SongFile
    {
        juce::String name;    ///< the file name without ".json"
        juce::int64 time = 0; ///< ms since 1970: creation, else modification; 0 unknown
    };

    /** The song files of a folder: "*.json" directly inside it, except takes
        ("_prop_...") and reports (".report.json", ".refs.json"). */
    static std::vector<SongFile> listSongs (const juce::File& songsFolder);

    /** Ordering: names beginning "_" or "." after all others; then, newest
        first when asked, by time; then by name ignoring case. */
    static bool comesBefore (const SongFile& a, const SongFile& b, bool newestFirst);

    /** The age shown beside a song: "now", minutes, hours, days, or the
        local date ("02 Nov") after 30 days; empty for an unknown time. */
    static juce::String ageText (juce::int64 time, juce::int64 nowMs);

    SongPicker (const juce::File& songsFolder, const juce::String& currentSong);
    ~SongPicker() override;

    std::function<void (const juce::String&)> onOpen;
    std::function<void()> onClose;
    /** The clock of the ages (ms since 1970); the system clock unless set. */
    std::function<juce::int64()> now;

    /** Re-sorts and filters the songs by the search text; selects the first
        match while searching, else the current song. */
    void refilter();
    /** Opens the selected song (row 0 when none is selected). */
    void openSelected();
    void setNewestFirst (bool newest);
    bool isNewestFirst() const noexcept { return newestFirst; }

    /** Sets the search text (as typing would). */
    void setFilter (const juce::String&);
    void setAnchor (juce::Rectangle<int> anchorInPicker);
    juce::StringArray getShownNames() const;
    int getSelectedRow() const { return list.getSelectedRow(); }
    juce::Rectangle<int> getCard() const noexcept { return card; }
    juce::TextEditor& getFilterField() noexcept { return search; }
    juce::ListBox& getList() noexcept { return list; }
    std::vector<SongFile>& getSongs() noexcept { return songs; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    int getNumRows() override { return (int)listed.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

private:
    std::vector<SongFile> songs;
    juce::TextEditor search;
    juce::TextButton azButton{ "A-Z" }, newButton{ "NEW" };
    juce::ListBox list;
    bool newestFirst = true;
    juce::String currentSong;
    std::vector<int> listed;
    juce::Rectangle<int> anchor, card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongPicker)
};

} // namespace vexadaw
