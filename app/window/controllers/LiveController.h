#pragma once

#include "song/Song.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace vexadaw
{
class LiveEdit;
class LiveGrid;
class PadGrid;
class SongSession;

/** The live page's launcher, without a component of its own: the clip-launch
    grid's binding, the scene pads and their lights, scene launches from the
    keys, the menus and a controller's pads, and the edits of the launcher
    that come from outside the grid (a crate drop on a slot, a loop made a
    scene).

    A scene launch, from any of those, goes through launchScene(): the grid
    starts the scene's slots in the live edit (the transport starts first,
    through the window, so Play, the display and the end-of-song stop see
    it) and the pads' lights follow. Every change of the song's launcher
    takes the session's undo snapshot before it and is saved, brought to the
    edit and shown in the lanes after it: one undo step each.

    It reaches the rest of the window only through Window, and the pads'
    lights go out through PadLights (the controller's output unless
    replaced: tests give a fake); it declares both. Message thread only.
    attach() binds the grid and the pads; before it every operation is a
    no-op. The window, the session, the live edit and the panels must
    outlive it. */
class LiveController final
{
public:
    /** What the launcher needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        /** Saves now; false when the song could not be written (reported). */
        virtual bool saveSong() = 0;
        /** Brings the edit up to the song (delta, else rebuild) after a change. */
        virtual void engineUpdate() = 0;
        virtual void rebuildLanes() = 0;
        /** The launcher's size may have changed: the window lays itself out. */
        virtual void layoutChanged() = 0;
        /** The window's transport, from where it stands (a launch) and stop. */
        virtual void startTransport() = 0;
        virtual void stopTransport() = 0;
        /** The song beat at the transport (only asked with an edit). */
        virtual double transportBeat() const = 0;
        /** The song the lanes show (the take while it is auditioned). */
        virtual const Song& shownSong() const = 0;
        /** A sound dropped on a slot becomes the track's source. */
        virtual void assignSource (int track, const juce::String& kind, const juce::String& name) = 0;
        /** Shows the live page (the "Live" toggle). */
        virtual void showLivePage() = 0;
        virtual void setStatus (const juce::String&) = 0;
        virtual void logToChat (const juce::String&) = 0;
    };

    /** Where the pads' lights go. */
    class PadLights
    {
    public:
        virtual ~PadLights() = default;
        virtual void send (const juce::MidiMessage&) = 0;
    };

    LiveController (Window&, SongSession&, PadLights&);

    /** Binds the grid's and the pads' callbacks to this controller. */
    void attach (LiveEdit&, LiveGrid&, PadGrid&);

    /** Replaces the pads' lights (tests); it must outlive the controller. */
    void setPadLights (PadLights& replacement) noexcept { lights = &replacement; }

    //==============================================================================
    // Scenes.

    /** Launches a scene of the grid (nothing for one it does not have); the
        pads' lights follow the launch. */
    void launchScene (int scene);
    /** The next or previous scene from the last launched one. */
    void stepScene (bool next);
    /** A controller pad: 36 + n launches scene n, 51 stops every slot. */
    void padPressed (int note);
    void stopAllSlots();
    int sceneCount() const;
    int lastLaunchedScene() const;
    /** Sends one note per scene (36 + scene, channel 1; velocity 19 playing,
        13 filled, 0 empty) to the pads' lights. */
    void sendPadLeds();

    //==============================================================================
    // Launcher edits.

    /** The undo snapshot before the grid changes the song, and after it: save,
        engine update, lanes, repaint. */
    void gridWillEdit();
    void gridEdited();
    /** An item dropped on a grid slot: "CRATE" loads that crate loop into
        the slot (the slots and scene names grow to reach it), any other kind
        becomes the track's sound source. A track outside the song or a crate
        name that is not a plain file name is ignored; a drop is one undo step. */
    void dropOnGridSlot (int track, int scene, const juce::String& kind, const juce::String& name);
    /** Adds a loop song's tracks as the launcher slots of a new scene (one
        undo step) and shows the live page. */
    void loopToLauncherScene (const juce::File& loopFile);
    /** The crate file of a loop name; a non-existent file for a name that
        is not a plain file name. */
    static juce::File crateLoopFile (const juce::String& name);

private:
    Window& window;
    SongSession& session;
    PadLights* lights;
    LiveEdit* live = nullptr;
    LiveGrid* grid = nullptr;
    PadGrid* pads = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LiveController)
};

} // namespace vexadaw
