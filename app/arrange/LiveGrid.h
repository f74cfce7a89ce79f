#pragma once

#include "engine/model/Launcher.h"
#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexadaw
{
namespace engine
{
class Edit;
}

/** The clip-launch view of the live page: rows are the song's tracks,
    columns are scenes, and each cell is the launcher slot of that track for
    that scene (a SongSlot of the track, played through the engine clip slot
    with the same track and slot index).

    The grid reads the song for what a slot holds and asks the engine's launch
    handles what plays or waits to play. Apart from launching and stopping it
    changes only the song: every change calls onSongWillChange first (the
    owner's undo snapshot, taken while the song is still as it was) and
    onSongChanged after (save, rebuild). Without a song it paints only its
    backdrop and ignores every gesture.

    Geometry: cells start 143 px in and 39 px down; a cell is cellWidth wide
    (118..208) and rowHeight - 2 high (rowHeight 42..84), 5 px apart. The
    header band is y < 34, the track column x < 138; their corner holds the
    "stop" (x < 81) and capture buttons.

    Message thread only. */
class LiveGrid : public juce::Component, public juce::Timer, public juce::DragAndDropTarget
{
public:
    struct LaunchEvent
    {
        double beat = 0.0;
        int track = 0, scene = 0;
        bool started = false;
    };

    LiveGrid();
    ~LiveGrid() override;

    static constexpr int headerBand = 34, trackColumn = 138, firstCellX = 143, firstCellY = 39, gap = 5;

    //==============================================================================
    Song* song = nullptr; ///< not owned; the owner keeps it in place

    int cellWidth = 118, rowHeight = 42;
    int scrollX = 0, scrollY = 0;
    int hoverTrack = -1, hoverScene = -1;
    bool dragOver = false;
    juce::Point<int> dragPos;
    /** The cell the producer is pointed at (the agent's context reads it). */
    int pointedTrack = -1, pointedScene = -1;
    /** The scene launchScene launched last. */
    int currentScene = -1;
    bool capturing = false;
    double captureStartBeat = 0.0;
    /** Launches and stops recorded while capturing, in order. */
    std::vector<LaunchEvent> launchHistory;
    /** Display overrides for screenshots: this cell paints as playing, and a
        playing cell's progress shows this fraction when it is 0 or more. */
    int previewPlayingTrack = -1, previewPlayingScene = -1;
    double previewProgress = -1.0;
    std::unique_ptr<juce::TextEditor> renameEditor;
    int tickCount = 0;
    /** What the timer's last tick saw: a slot playing, waiting or previewed. */
    bool wasActive = false;
    /** The cells the last tick repainted because they pulse (track, scene). */
    std::vector<std::pair<int, int>> pulsedCells;

    //==============================================================================
    // Set once by the owner; an empty callback is skipped or its fallback used.
    std::function<engine::Edit*()> getEdit;
    /** Right before the grid changes the song: the owner's undo snapshot. */
    std::function<void()> onSongWillChange;
    /** After the grid changed the song: save, rebuild the edit, repaint. */
    std::function<void()> onSongChanged;
    /** Before any launch: a stopped transport starts. */
    std::function<void()> onWillLaunch;
    /** After a scene launch: the controller's pad lights. */
    std::function<void()> onSceneLaunched;
    /** After stopAll: the owner stops the transport, so that nothing plays
        on past the song's end and the transport's controls show it stopped. */
    std::function<void()> onStoppedAll;
    /** The transport position as a song beat (0 without it). */
    std::function<double()> playheadBeat;
    /** An item dropped on a cell: track, scene, line 0 (kind) and line 1 (name). */
    std::function<void (int track, int scene, const juce::String& kind, const juce::String& name)> onDropToSlot;
    /** Meter-map conversions (bar * 4 and beat / 4 without them). */
    std::function<double (double)> barsToBeats, beatsToBars;

    //==============================================================================
    // Geometry.

    /** Scenes shown: the largest of 4, the scene-name count and every
        track's slot count; 4 without a song. */
    int sceneCount() const;
    /** Recomputes cellWidth and rowHeight from the size. */
    void updateCellSize();
    void clampScroll();
    /** The cell rectangle (x, y, cellWidth, rowHeight - 2) in local pixels. */
    juce::Rectangle<int> cellBounds (int track, int scene) const;
    /** The cell under a point: {track, scene}, or nothing. */
    std::optional<std::pair<int, int>> cellAt (juce::Point<int>) const;
    /** The scene under a header x (truncating toward zero); may be invalid. */
    int headerSceneAt (int x) const;
    /** One drag-hover step: scrolls near the edges; true when it scrolled. */
    bool autoScrollForDrag (juce::Point<int>);

    //==============================================================================
    // Slots and scenes.

    /** The song beat of the next bar line at or after the playhead. */
    double nextBarBeat() const;
    /** The engine's handle for a slot's clip; null when any step is missing. */
    engine::LaunchHandle::Ptr launchHandleFor (int track, int slot) const;
    /** The song slot when it exists, else null. */
    SongSlot* slotAt (int track, int scene) const;
    bool isFilled (int track, int scene) const;

    void toggleSlot (int track, int scene);
    /** Plays the scene's slot on every track that has one filled there and
        stops every other slot, so a track without a slot in it falls silent. */
    void launchScene (int scene);
    /** Stops every slot that plays or waits to start, then onStoppedAll. */
    void stopAll();
    /** True while any engine slot of the song's tracks plays or waits to start. */
    bool anySlotActive() const;
    /** The cells that pulse and show their progress: a slot that plays or
        waits to start, and the previewed one (track, scene). */
    std::vector<std::pair<int, int>> pulsingCells() const;
    /** What a cell paints, with the glow round it (component coordinates). */
    juce::Rectangle<int> cellArea (int track, int scene) const;
    void toggleCapture();
    void recordLaunch (int track, int scene, bool started);
    /** Lays the captured launches into the arrangement up to endBeat (an end
        at or before the start captures 4 beats); empties the history. */
    void captureToArrangement (double endBeat);
    /** Fills an empty slot with the track's notes of its first 16 beats. */
    void seedLoop (int track, int scene);
    void clearSlot (int track, int scene);
    void clearColumn (int scene);
    void setSlotFollow (int track, int scene, const juce::String& follow);
    void setSlotChance (int track, int scene, int percent);
    void beginSceneRename (int scene);
    void finishSceneRename (bool commit);
    /** Ctrl-click on a filled cell: points the producer there, or clears
        the pointer when it is already there. */
    void togglePointed (int track, int scene);

    /** The stored name when the index is inside the name list and not empty,
        else "Scene " + the 1-based number. */
    juce::String sceneName (int scene) const;
    /** Entry (scene + 3) mod 10 of the track palette, hue rotated by 0.02. */
    static juce::Colour sceneColour (int scene);

    /** The pad-light velocity of each scene, for at most 64 scenes: 19 when
        any track's engine slot there plays, else 13 when any song slot there
        is filled, else 0. */
    std::vector<int> padLightVelocities() const;

    //==============================================================================
    // Menus (each item runs its action when chosen).
    juce::PopupMenu buildSceneMenu (int scene);
    juce::PopupMenu buildSlotMenu (int track, int scene);
    juce::PopupMenu buildEmptyCellMenu (int track, int scene);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    /** The click dispatch of mouseUp for a position and its modifiers. */
    void clickAt (juce::Point<int>, juce::ModifierKeys);
    /** The drop of a description text at a position. */
    void dropAt (const juce::String& description, juce::Point<int>);

private:
    bool validTrack (int track) const;
    void willChange();
    void changed();
    /** The slot, grown with default slots so that the index exists. */
    SongSlot& growSlot (int track, int scene);
    void paintHeaders (juce::Graphics&, int sceneTotal);
    /** Everything but the cells that play or wait: drawn into `baseImage`
        while `baseKey` stays the same. */
    void paintBase (juce::Graphics&);
    /** A hash of everything the base picture shows. */
    juce::uint64 baseContentKey() const;
    /** idleOnly: the cell as it looks stopped and not queued (the base
        picture); else as the engine reports it now. */
    void paintCell (juce::Graphics&, int track, int scene, float pulse, float queuedAlpha, bool idleOnly);
    juce::Image baseImage;
    juce::uint64 baseKey = 0;
    float baseScale = 0.0f;
    void showMenu (juce::PopupMenu);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveGrid)
};

} // namespace vexadaw
