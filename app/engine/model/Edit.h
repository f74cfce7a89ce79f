#pragma once

#include "AudioTrack.h"
#include "PluginList.h"
#include "TempoSequence.h"
#include "../Engine.h"

#include <memory>

namespace vexadaw::engine
{

class VolumeAndPanPlugin;

/** An edit: the tracks, master chain, master volume and tempo sequence that the
    engine turns into sound.

    State: one juce::ValueTree ("EDIT") holds everything; getState() can be
    saved and handed to createEditFromState() later. The edit's UndoManager is
    for plug-ins' own properties (bind juce::CachedValue through
    Plugin::getUndoManager()); structural changes and parameter values are
    not recorded in it.

    Threads: create, change and destroy an edit on one thread (the message
    thread, or k4's main thread); the audio thread only sees compiled playback
    plans. The Engine must outlive the edit. */
class Edit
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
    juce::Array<AudioTrack*> getAllTracks() const { return getAudioTracks(); }
    int getNumAudioTracks() const noexcept { return tracks.size(); }

    /** Appends tracks until there are at least n. Returns false when n exceeds
        the edit's track limit (then nothing is added). */
    bool ensureNumberOfAudioTracks (int n);

    /** Inserts a new track right after precedingTrack (at the start when null).
        Null when the track limit is reached or precedingTrack is not in this edit. */
    AudioTrack::Ptr insertNewAudioTrack (AudioTrack* precedingTrack);

    /** Removes a track; false when it is not in this edit. */
    bool deleteTrack (AudioTrack*);

    //==============================================================================
    /** The master chain, applied in order to the sum of the tracks. Limited to
        EditLimits::maxNumMasterPlugins. */
    PluginList& getMasterPluginList() noexcept { return *masterPlugins; }

    /** The master volume-and-pan, applied after the master chain. */
    juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> getMasterVolumePlugin() const;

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

private:
    Edit (Engine&, const juce::ValueTree&, EditRole);

    Engine& engine;
    EditRole role;
    juce::ValueTree state;
    juce::UndoManager undoManager;
    std::unique_ptr<TempoSequence> tempoSequence;
    std::unique_ptr<PluginList> masterPlugins, masterVolumeList;
    juce::ReferenceCountedArray<AudioTrack> tracks;
    juce::ValueTree tracksState;
    OwnerThread ownerThread;

    AudioTrack::Ptr createTrackAt (int index);

    JUCE_DECLARE_WEAK_REFERENCEABLE (Edit)
    JUCE_DECLARE_NON_COPYABLE (Edit)
};

} // namespace vexadaw::engine
