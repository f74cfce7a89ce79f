#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** What attachFiles did: the names stored and the status line to show. */
struct AttachOutcome
{
    juce::StringArray names;
    juce::String status;
};

/** Copies every readable file into the attachment folder (created when
    missing). A name already taken by a file of the same content is reused;
    by a different file the copy takes the first free stem + "_" + n. Each
    copy goes through a temporary file that is renamed into place, so a
    failed copy never leaves half a file or damages an attachment. */
AttachOutcome attachFiles (const juce::File& folder, const juce::String& songName, const juce::StringArray& paths);

/** The size of an attachment's thumbnail: 26 px high, as wide as the
    picture's proportions give, 12..64 px. */
juce::Rectangle<int> attachThumbnailSize (int imageWidth, int imageHeight);

/** The attached files of the current song, as chips with a thumbnail for
    pictures: a click opens one, its cross removes it. At most 12 are listed;
    the rest are counted in a "+n MORE" label. Message thread only. */
class AttachTray : public juce::Component
{
public:
    struct Entry
    {
        juce::File file;
        juce::Image thumbnail;
        juce::Rectangle<float> chip, cross;
    };

    static constexpr int maxEntries = 12;

    /** Lists the folder's files (sorted, without dot-files). */
    void refresh (const juce::File& folder);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    int getOverflow() const noexcept { return overflow; }

    /** Whole chip widths, as the window's layout flows them. */
    std::vector<int> chipWidths() const;

    std::function<void (const juce::File&)> onOpen, onRemove;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override { layoutChips(); }

private:
    int chipWidth (const Entry&) const;
    void layoutChips();

    std::vector<Entry> entries;
    int overflow = 0;
};

} // namespace vexadaw
