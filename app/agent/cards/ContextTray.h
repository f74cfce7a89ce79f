#pragma once

#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>

namespace vexadaw
{

/** What the window points at, as the context tray lists it; every index is
    a track index of `song`. */
struct ContextTrayInput
{
    const Song* song = nullptr;     ///< the current song (track names, metre map)
    const Song* loopSong = nullptr; ///< where loop bars are measured (the shown take), else `song`

    bool rollVisible = false;
    int rollTrack = -1;
    int rollSelectedNotes = 0;

    std::map<int, int> laneNotes; ///< track -> selected notes in the lanes
    std::set<int> selectedTracks;
    int primaryTrack = -1;

    double loopStartBeat = -1.0, loopEndBeat = -1.0;

    juce::String librarySection, libraryId;
    bool masterInContext = false;

    /** The effect rack's selected module: "fx|" + id + " @ " + target, or
        "fx|" when the index lies outside the chain; empty: none. */
    juce::String rackItem;

    int slotTrack = -1, slotScene = -1;
};

/** The tray's list: every pin with "pin:" in front, in pin order, then the
    automatic chips of the selection that are not themselves pins. Built
    from memory only (the timer calls it every third tick). */
juce::StringArray contextTrayItems (const ContextTrayInput& input, const juce::StringArray& pins);

/** "PRODUCER SEES": a row of chips naming what the next request points at.
    A drag from a lane ("CTX", kind, label) or the library (section, id)
    pins an item; a click on a pinned chip unpins it. Message thread only. */
class ContextTray : public juce::Component, public juce::DragAndDropTarget
{
public:
    ContextTray();

    /** Stores and repaints only when the list differs; true when it did. */
    bool setItems (const juce::StringArray& newItems);
    const juce::StringArray& getItems() const noexcept { return items; }
    const std::vector<juce::Rectangle<float>>& getChipRects() const noexcept { return chipRects; }
    bool isDragOver() const noexcept { return dragOver; }

    std::function<juce::Colour (int trackIndex)> trackColourOf;
    std::function<void (const juce::String& kind, const juce::String& label)> onPin;
    std::function<void (int index)> onChipClicked;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The drop protocol without a drag: pins what a description names. */
    void dropDescription (const juce::String& description);

private:
    juce::StringArray items;
    std::vector<juce::Rectangle<float>> chipRects;
    bool dragOver = false;
};

} // namespace vexadaw
