#pragma once

#include "MidiClip.h"
#include "PluginList.h"
#include "../plugins/Modifiers.h"

#include <memory>

namespace vexadaw::engine
{

class Edit;
class VolumeAndPanPlugin;
class LevelMeterPlugin;
class WaveAudioClip;
class ClipSlotList;

/** An audio track: a name, mute and solo, an ordered plug-in list and clips.

    A new track's plug-in list is [volume-and-pan, level meter]; insertions by
    index land before them, so a built track reads: source, effects, sends,
    volume-and-pan, meter. The track's output is summed into the master after
    its whole list has run.

    Mute and solo: a muted track is silent and feeds no bus. When any track of
    the edit is soloed, every track that is not soloed is silent too. Mute wins
    over solo.

    The track's "TRACK" node is the only store: clips follow the "CLIPS"
    children and plug-ins the "PLUGINS" children, so undo and redo of the
    tree (through the undo manager handed to a mutating call) add, remove and
    reorder the objects. A clip or plug-in brought back by undo is a new
    object made from the restored node.

    Reference-counted; owned by its Edit. Message thread only. */
class AudioTrack : public juce::ReferenceCountedObject, private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioTrack>;

    AudioTrack (Edit&, const juce::ValueTree& state, bool isNew);
    ~AudioTrack() override;

    Edit* getEdit() const noexcept { return edit; }

    juce::String getName() const;
    void setName (const juce::String&);

    bool isMuted() const;
    void setMute (bool);
    bool isSolo() const;
    void setSolo (bool);

    PluginList& getPluginList() noexcept { return *pluginList; }

    /** The track's LFOs and envelope followers (followers listen to this
        track's output). */
    ModifierList& getModifierList() noexcept { return *modifierList; }

    /** The track's launcher slots, one per scene of the edit. */
    ClipSlotList& getClipSlotList() noexcept { return *clipSlotList; }

    /** The last volume-and-pan plug-in of the list, or null. */
    juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin> getVolumePlugin() const;
    /** The last level-meter plug-in of the list, or null. */
    juce::ReferenceCountedObjectPtr<LevelMeterPlugin> getLevelMeterPlugin() const;

    const juce::ReferenceCountedArray<Clip>& getClips() const noexcept { return clips; }

    /** Inserts a MIDI clip covering [startSeconds, endSeconds). Null (and no
        change) for a negative start, an end before the start, values that are
        not finite, or a track already holding the edit's clip limit. */
    MidiClip::Ptr insertMIDIClip (const juce::String& name, double startSeconds, double endSeconds,
                                  juce::UndoManager* undoManager = nullptr);

    /** Inserts a wave clip playing `file` from offsetSeconds, covering
        [startSeconds, endSeconds). The file is not opened here. Null (and no
        change) for a negative start or offset, an end before the start,
        values that are not finite, or a full track. The clip stays owned by
        the track. */
    WaveAudioClip* insertWaveClip (const juce::String& name, const juce::File& file, double startSeconds,
                                   double endSeconds, double offsetSeconds = 0.0,
                                   juce::UndoManager* undoManager = nullptr);

    /** Removes a clip of this track; false when it is not on this track. */
    bool removeClip (Clip*, juce::UndoManager* undoManager = nullptr);

    /** Moves a clip of this track to another track of the same edit, keeping
        its position and notes; returns the clip object on the destination
        (null, and no change, when the clip is not on this track, the
        destination is in another edit or is full). */
    Clip::Ptr moveClipToTrack (Clip*, AudioTrack& destination, juce::UndoManager* undoManager = nullptr);

    /** Adds a copy of a clip of another edit (a take carried over to a
        rebuilt edit), with a new identity of this edit; null, and no change,
        when the track is full. */
    Clip::Ptr addCopyOfClip (const Clip&);

    /** The track's stable identity in the edit (kept by saves, copies and undo). */
    juce::int64 getItemID() const;

    /** Position in the edit's track list, or -1 once removed. */
    int getIndexInEditTrackList() const;

    /** Plays a note through the track's instrument and effects outside the
        timeline (an editor's audition), heard while the edit's live player
        runs, transport stopped or not. midiChannel is 1..16, velocity
        1..127 (clamped); with stopOthersFirst the track's other guide notes
        end first. The note sounds until turnOffGuideNotes(). Returns false
        (nothing queued) for a note outside 0..127 or a full queue. Message
        thread. */
    bool playGuideNote (int noteNumber, int midiChannel, int velocity, bool stopOthersFirst);

    /** Ends every guide note of the track. False when the queue was full. */
    bool turnOffGuideNotes();

    juce::ValueTree state;

    static const juce::Identifier trackType;

private:
    friend class Edit;
    Edit* edit;
    std::unique_ptr<PluginList> pluginList;
    std::unique_ptr<ModifierList> modifierList;
    std::unique_ptr<ClipSlotList> clipSlotList;
    juce::ReferenceCountedArray<Clip> clips;
    juce::ValueTree clipsState;

    void detachFromEdit();
    Clip::Ptr findClipFor (const juce::ValueTree&) const;
    static Clip* createClipFor (const juce::ValueTree&, AudioTrack*);
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;

    JUCE_DECLARE_NON_COPYABLE (AudioTrack)
};

} // namespace vexadaw::engine
