#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** What the window will do with one dragged file, as the media import
    classes it from its extension (without the dot). */
struct DropClass
{
    bool accepted = true;
    juce::String kind; ///< "audio" for sound files
    juce::String hint; ///< "lands on the lane under the hand", a refusal, ...
};

/** The whole-window overlay shown while files are dragged over the window:
    a dimmed window, and a card listing up to five of the files with what
    will happen to each, followed by "... and N more" for the rest.

    Never takes mouse clicks; the main component keeps it on top and shows
    it through setFiles(). Message thread only. */
class DropVeil : public juce::Component
{
public:
    struct Entry
    {
        juce::String name, hint;
        bool accepted = true;
    };

    DropVeil();

    /** Classes a file by its extension; without one every file is taken,
        sound files as audio. */
    std::function<DropClass (const juce::String& extension)> classify;

    /** Fills the rows from the dragged paths and shows the veil in front. */
    void setFiles (const juce::StringArray& paths);

    /** The drag moved onto (or off) the chat's drop zone. */
    void setOverChat (bool over);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    int getExtraCount() const noexcept { return extraCount; }
    bool getHasAudio() const noexcept { return hasAudio; }
    bool isOverChat() const noexcept { return overChat; }

    /** Sound files as audio ("lands on the lane under the hand"), any other
        file as chat context; every file accepted. */
    static DropClass defaultClass (const juce::String& extension);

    /** The card for n rows (5 at most) with or without the "more" line,
        centred in a veil of the given size. */
    static juce::Rectangle<float> cardBounds (juce::Rectangle<float> veil, int rows, bool more);
    /** The heading for the current state. */
    juce::String heading() const;

    void paint (juce::Graphics&) override;

    static constexpr int maxRows = 5;

private:
    std::vector<Entry> entries;
    int extraCount = 0;
    bool hasAudio = false;
    bool overChat = false;
};

} // namespace vexadaw
