#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The song picker: a full-window overlay with a filter field and the list
    of songs under an anchor (the song box). Typing filters the names (every
    blank-separated word must appear, ignoring case); Return or a click picks
    the highlighted song, Escape or a click outside the list dismisses. */
class SongPicker : public juce::Component, private juce::ListBoxModel
{
public:
    /** The songs of a folder: "*.json" names without extension, sorted
        ignoring case; hidden files, takes under review ("_prop_") and
        export copies ("_export") left out. */
    static juce::StringArray songNames (const juce::File& songsFolder);

    SongPicker (const juce::File& songsFolder, const juce::String& currentSong);
    ~SongPicker() override;

    std::function<void (const juce::String&)> onPick;
    std::function<void()> onDismiss;

    void setAnchor (juce::Rectangle<int> anchorInParent);
    void setFilter (const juce::String&);
    const juce::StringArray& getShownNames() const noexcept { return shown; }
    juce::TextEditor& getFilterField() noexcept { return filter; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    int getNumRows() override { return shown.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;
    void pick (int row);
    void dismiss();

    juce::StringArray all, shown;
    juce::String current;
    juce::TextEditor filter;
    juce::ListBox list;
    juce::Rectangle<int> anchor, card;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongPicker)
};

} // namespace vexadaw
