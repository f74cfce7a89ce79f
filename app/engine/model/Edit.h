#pragma once

#include "AudioTrack.h"
#include "GuideNotes.h"
#include "PluginList.h"
#include "TempoSequence.h"
#include "../Engine.h"

#include <memory>

namespace vexadaw::engine
{

class VolumeAndPanPlugin;
class LevelMeterPlugin;
class Launcher;
class TransportControl;

/** The property that holds the stable identity of a track or clip node: a
    positive integer, unique within the edit, kept by saves, copies and undo. */
extern const juce::Identifier itemIDProperty;

/** An edit: the tracks, master chain, master volume and tempo sequence that the
    engine turns into sound.

    State: one juce::ValueTree ("EDIT") holds everything and is the only
    store: tracks, clips, notes and plug-ins are views of it, so whatever
    changes the tree (a model call, undo, redo, a restore) changes what
    plays. getState() can be saved and handed to createEditFromState() later.
    The edit's UndoManager records plug-ins' own properties (bind
    juce::CachedValue through Plugin::getUndoManager()) and every structural
    change that is handed it (the mutating calls take an optional undo
    manager; without one the change is not recorded). Parameter values are
    not recorded.

    Change signal: every change of the tree marks the edit changed; the
    listeners hear editChanged() once per batch of changes, asynchronously on
    the message thread, or at once from dispatchPendingEditChange(). A
    parameter's value stored by AutomatableParameter::setParameter is the
    exception (see ScopedValueWrite): the audio thread reads it from the
    parameter's atomic, so a knob move compiles no plan.

    Threads: create, change and destroy an edit on one thread (the message
    thread, or k4's main thread); the audio thread only sees compiled playback
    plans. The Engine must outlive the edit. */
class Edit : private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    enum class EditRole
    {
        forEditing = 0,
        forRendering = 1
    };

    /** A new edit with no tracks, 120 bpm, 4/4, an empty master list and a
        master volume at 0 dB. */
    static std::unique_ptr<Edit> createEmptyEdit (Engine&, EditRole);

    /** An edit from a saved state (copied). Null when the tree is not an "EDIT"
        node. Unknown plug-in types are kept as pass-through placeholders with
        their state untouched. */
    static std::unique_ptr<Edit> createEditFromState (Engine&, const juce::ValueTree&, EditRole);

    ~Edit();

    Engine& getEngine() const noexcept { return engine; }
    EditRole getEditRole() const noexcept { return role; }
    juce::ValueTree getState() const { return state; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    TempoSequence& getTempoSequence() noexcept { return *tempoSequence; }

    //==============================================================================
    /** Audio tracks in order. The edit holds no other track kinds, so this is
        also the full track list that track sets (BigInteger bits) index. */
    juce::Array<AudioTrack*> getAudioTracks() const;
    int getNumAudioTracks() const noexcept { return tracks.size(); }

    /** Appends tracks until there are at least n. Returns false when n exceeds
        the edit's track limit (then nothing is added). */
    bool ensureNumberOfAudioTracks (int n);

    /** Inserts a new track right after precedingTrack (at the start when null).
        Null when the track limit is reached or precedingTrack is not in this edit. */
    AudioTrack::Ptr insertNewAudioTrack (AudioTrack* precedingTrack);

    /** Removes a track; false when it is not in this edit. */
    bool deleteTrack (AudioTrack*, juce::UndoManager* undoManager = nullptr);

    /** Moves a track to newIndex (clamped to the track list); false when it
        is not in this edit. */
    bool moveTrack (AudioTrack*, int newIndex, juce::UndoManager* undoManager = nullptr);

    /** The track with that identity, or null. */
    AudioTrack* findTrackByItemID (juce::int64 itemID) const;

    //==============================================================================
    struct Listener
    {
        virtual ~Listener() = default;
        /** Message thread; once for any number of changes since the last call. */
        virtual void editChanged (Edit&) = 0;
    };

    void addListener (Listener* l) { editListeners.add (l); }
    void removeListener (Listener* l) { editListeners.remove (l); }

    /** Delivers a pending change signal now (for callers without a message loop). */
    void dispatchPendingEditChange();

    /** Counts the changes of the tree; any thread may read it. */
    juce::uint64 getChangeCount() const noexcept { return changeCount.load(); }

    /** Gives the node a fresh identity unless it has one already. */
    void assignItemID (juce::ValueTree& node);

    //==============================================================================
    /** The master chain, applied in order to the sum of the tracks. Limited to
        EditLimits::maxNumMasterPlugins. */
    PluginList& getMasterPluginList() noexcept { return *masterPlugins; }

    /** The master volume-and-pan, applied after the master chain. */
    juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> getMasterVolumePlugin() const;

    /** The master output's level meter, after the master volume: what the
        window's output meter reads. Playback only; renders leave it out. */
    juce::ReferenceCountedObjectPtr<LevelMeterPlugin> getMasterLevelMeterPlugin() const;

    /** A new plug-in of a registered type, not yet in any list; null for an
        unknown type. */
    Plugin::Ptr createNewPlugin (const juce::String& type);

    /** A new plug-in from a description ("vst"); null when it cannot be
        instantiated. See PluginManager::createNewPlugin. */
    Plugin::Ptr createNewPlugin (const juce::String& type, const juce::PluginDescription&);

    /** End of the last clip in seconds (0 for an edit without clips). */
    double getLength() const;

    /** Every plug-in of the edit: track chains in track order, then the master
        chain, then the master volume. */
    juce::Array<Plugin*> getAllPlugins() const;

    /** Scenes, launch quantisation and launch handles of the clip launcher. */
    Launcher& getLauncher() noexcept { return *launcher; }

    /** Where the tracks' guide notes go (see AudioTrack::playGuideNote); the
        live plans carry it to the player. */
    const std::shared_ptr<GuideNoteQueue>& getGuideNoteQueue() const noexcept { return guideNotes; }

    /** Ends the guide notes of every track. False when the queue was full. */
    bool turnOffGuideNotes();

    /** The edit's transport, created on first use (message thread). It goes
        before anything else of the edit. */
    TransportControl& getTransport();

    /** Makes the calling thread the edit's owner: the edit, its tempo
        sequence and every plug-in. For an edit built (and prepared) on a
        worker and handed to the message thread, once the worker is done with
        it; the hand-over must order the two threads (a join, a lock, a
        future). Change signals and background results that arrived meanwhile
        wait for the owner and are delivered from here on. The worker may
        prepare the edit's transport for a device as its last step: it must
        touch nothing of the edit after that. */
    void adoptCurrentThread();

    /** Before the edit is handed to another thread to be destroyed there (a
        replaced edit that nothing plays any more), on the owner thread: stops
        what would call it back on this thread (the transport's timer, the
        Link object, pending change signals, the plug-ins' own, see
        Plugin::releaseOwnerThreadTies). False when the edit must be destroyed
        on this thread (a hosted plug-in, a plug-in still loading); it is then
        unchanged but for plug-ins that let go already, which is harmless for
        an edit about to go. The other thread adopts it (adoptCurrentThread)
        before destroying it. */
    bool releaseOwnerThreadTies();

private:
    Edit (Engine&, const juce::ValueTree&, EditRole);

    Engine& engine;
    EditRole role;
    juce::ValueTree state;
    juce::UndoManager undoManager;
    std::unique_ptr<TempoSequence> tempoSequence;
    std::unique_ptr<PluginList> masterPlugins, masterVolumeList;
    std::unique_ptr<Launcher> launcher;
    std::shared_ptr<GuideNoteQueue> guideNotes = std::make_shared<GuideNoteQueue>();
    juce::ReferenceCountedArray<AudioTrack> tracks;
    juce::ValueTree tracksState;
    OwnerThread ownerThread;

    AudioTrack::Ptr createTrackAt (int index);
    AudioTrack::Ptr findTrackFor (const juce::ValueTree&) const;
    void markChanged();
    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { markChanged(); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;

    juce::int64 nextItemID = 1;
    std::atomic<juce::uint64> changeCount{ 0 };
    bool changePending = false;
    juce::ListenerList<Listener> editListeners;
    std::unique_ptr<TransportControl> transport;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Edit)
    JUCE_DECLARE_NON_COPYABLE (Edit)
};

} // namespace vexadaw::engine
