#pragma once

#include "live/LiveEdit.h"
#include "mixer/MixerPanel.h"
#include "window/SongCommands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vexadaw
{
class FxRackPanel;
class SongSession;
namespace engine
{
class Engine;
}

/** What the mixing side remembers between calls: the rack's target and
    selection, whether it shows, and the armed MIDI learn. MixingController
    keeps it; the window's other parts read it (the menus, the context tray,
    the painter), and two write it still: the MIDI input ends a learn
    (learnTrack back to -1) and the snapshot views close the rack. */
struct MixState
{
    RackTarget rackTarget;
    bool rackVisible = false;
    int rackSelectedSlot = -1;
    int learnTrack = -1;         ///< the track an armed MIDI learn goes to, -1 none
    juce::String learnParameter; ///< "volume" or "pan" while armed
};

/** The mixing side of the window: the mixer desk, the effect rack and the
    plug-in faces, without a component of its own.

    It binds the mixer's and the rack's controls to its own methods and is
    the mixer's Host, so a fader, a send, a bus, a rack edit or a face is
    handled here and nowhere else. Each change reaches the song (the
    session's current song) and the live edit: a fader or the master gain
    sets the engine's volume at once and starts the autosave; a rack chain
    change is one undo step (snapshot before the first change), saved, and
    the edit rebuilt from the song it plays; a new bus or a send is saved
    and brought to the edit by the window's engine update. A face window
    closes when its plug-in leaves the edit (a replaced edit, or a delta
    that removed it).

    It reaches the rest of the window only through Window, which it
    declares. Message thread only. Built with the window, before the
    panels; attach() hands it the live edit and the panels once they exist,
    and detach() lets go of the edit's plug-ins before the edit goes. Every
    operation is a no-op before attach() or without an edit. The window,
    the session, the live edit and the panels must outlive it. */
class MixingController final : public MixerPanel::Host, private LiveEdit::Listener
{
public:
    /** What the mixing side needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        /** A hand edit happened: the autosave starts counting. */
        virtual void markEdited() = 0;
        /** Saves now; false when the song could not be written (reported). */
        virtual bool saveSong() = 0;
        /** Brings the edit up to the song (delta, else rebuild) after a change. */
        virtual void engineUpdate() = 0;
        /** The song the edit plays: the take while it is auditioned, else
            the session's song. */
        virtual const Song& playedSong() const = 0;
        virtual void rebuildLanes() = 0;
        virtual void refreshContextTray() = 0;
        /** The rack opened or closed: the window lays itself out again. */
        virtual void rackShown (bool open) = 0;
        virtual void setStatus (const juce::String&) = 0;
        virtual void logToChat (const juce::String&) = 0;
        /** A channel strip chose the rack: the track (or the master, for a
            channel below 0) becomes the selection the producer sees. */
        virtual void selectChannel (int channel, RackTarget target) = 0;
        /** The mixer's producer-context toggle. */
        virtual void setMasterInContext (bool on) = 0;
        /** The master level in dB for the desk's meter. */
        virtual float masterLevelDb() const = 0;
        /** The rename dialog of a channel. */
        virtual void renameChannel (int track) = 0;
        /** The master card's jobs, and a prompt the rack hands to the producer. */
        virtual void runMasterCheck() = 0;
        virtual void runAutoMaster() = 0;
        virtual void askAgent (const juce::String& prompt) = 0;
        /** The engine's known plug-ins (null in a test without one). */
        virtual engine::Engine* getEngine() = 0;
        /** Where face windows open on screen, and whether they may show on
            the desktop (not in a window-less run). */
        virtual juce::Point<int> faceOrigin() const = 0;
        virtual bool mayShowFaceWindows() const = 0;
    };

    MixingController (Window&, SongSession&, MixState&);
    ~MixingController() override;

    /** Binds the mixer's and the rack's controls and listens to the edit. */
    void attach (LiveEdit&, MixerPanel&, FxRackPanel&);
    /** Closes the faces and empties the rack before the edit goes. */
    void detach();

    //==============================================================================
    // The desk.

    /** A track's fader (dB): the song and the track's volume plug-in. */
    void setTrackGain (int track, double dB);
    /** The master fader (dB): the song and the master volume plug-in. */
    void setMasterGain (double dB);
    /** Arms MIDI learn on a track's volume or pan. */
    void requestMidiLearn (int track, bool pan);
    /** The desk changed its sends (after the undo snapshot it asked for). */
    void sendsCommitted();
    /** A new return bus of a kind ("reverb", "delay", ...), one undo step. */
    void addReturnBus (const juce::String& kind);
    /** The main tick: the learn mark and the meters' wake-up. */
    void tick();

    //==============================================================================
    // The rack.

    /** Shows the rack on a target (0 track, 1 bus, 2 master). */
    void openRack (int kind, int index);
    /** The rack on a mixer channel (track, -1 master, -2 - b bus b). */
    void openRackForChannel (int channel);
    /** The undo snapshot before the rack changes its chain. */
    void rackChainAboutToChange();
    /** The rack changed its chain: save, rebuild from the played song, log. */
    void rackChainChanged();
    /** Removes a slot of the target's chain: one undo step, the selection
        moving with its effect. Out-of-range slots do nothing. */
    void removeRackSlot (int slot);
    /** The engine plug-in a slot of the target's chain made (none for a
        slot that made none). */
    engine::Plugin::Ptr rackPluginForSlot (int slot) const;
    /** The effect ids of instruments/fx_*.dsp, sorted without case. */
    juce::StringArray rackEffectIds() const;
    const MixState& getState() const noexcept { return state; }

    //==============================================================================
    // Faces.

    /** The face of a track's source (slot below 0) or effect slot. */
    void openPluginFace (int track, int slot);
    /** The face of a bus or master plug-in (none: "no plugin there to open"). */
    void spawnPluginFace (engine::Plugin::Ptr, const juce::String& label, juce::Colour);
    int getNumFaceWindows() const noexcept { return (int)faceWindows.size(); }

    // MixerPanel::Host
    void openFace (int track) override;
    void openInsert (int strip, int slot) override;

private:
    struct Face;
    void finishFaceWindow (juce::Component* content, const juce::String& title, const juce::String& kind,
                           const juce::String& label, juce::Colour, engine::Plugin::Ptr plugin);
    void bindMixer();
    void bindRack();
    /** The rack's own chips change its target; the handlers follow it. */
    void followRackTarget();
    void refreshRackModules();
    engine::AudioTrack* editTrack (int index) const;

    void editAboutToBeReplaced (engine::Edit&) override;
    void editReplaced (engine::Edit&) override { refreshRackModules(); }
    void editRefreshed (engine::Edit&) override { refreshRackModules(); }
    void pluginsRemoved (const juce::ReferenceCountedArray<engine::Plugin>& removed) override;

    Window& window;
    SongSession& session;
    MixState& state;
    LiveEdit* live = nullptr;
    MixerPanel* mixer = nullptr;
    FxRackPanel* rack = nullptr;
    std::vector<std::unique_ptr<Face>> faceWindows;

    JUCE_DECLARE_NON_COPYABLE (MixingController)
};

} // namespace vexadaw
