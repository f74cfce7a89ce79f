#pragma once

#include "../util/BatchFifo.h"
#include "FollowAction.h"
#include "LaunchQuantisation.h"
#include "WaveAudioClip.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace vexadaw::engine
{

class AudioTrack;
class Edit;

/** One launch request on its way from the message thread to the player. */
struct LaunchRequest
{
    enum class Kind
    {
        play,        ///< the slot (trackID, slotID)
        stop,        ///< the slot (trackID, slotID)
        launchScene, ///< the row `scene`
        stopAll      ///< every slot of the edit
    };

    Kind kind = Kind::play;
    juce::int64 trackID = 0, slotID = 0;
    int scene = -1;
};

/** The lock-free way from launch handles and scene launches (message thread)
    to the one player that runs the edit (audio thread), and the transport
    requests the launcher raises. Shared by the edit, its handles and its
    playback plans. */
class LaunchRequestQueue
{
public:
    static constexpr int capacity = 1024;

    /** Message thread: queues the requests as one batch (the player sees all
        or none of them in one block); false when the queue is full. Raises the
        transport start request for every batch holding a play or a scene. */
    bool push (const LaunchRequest* requests, int num);

    /** Audio thread: hands every queued request, oldest first, to f. */
    template <typename Function>
    void popAll (Function&& f) noexcept
    {
        fifo.popAll (std::forward<Function> (f));
    }

    /** Called (message thread) after every batch holding a play or a scene,
        so a stopped transport can start. */
    std::function<void()> onLaunchRequested;

    std::atomic<bool> transportStartRequested{ false }, transportStopRequested{ false };

private:
    BatchFifo<LaunchRequest, capacity> fifo;
};

/** The message thread's handle on a launcher slot: play and stop requests go
    to the player, which acts on them at the edit's launch quantisation and
    reports back the state and the played range.

    play() on a playing slot starts it again at the next boundary; stop() on
    a slot queued to play cancels that. A track plays one slot at a time: a
    slot launched on it replaces the one playing there at its boundary.

    Threads: play() and stop() on the message thread; the getters on any
    thread (atomics written by the player; each value is consistent, two
    values read one after the other may straddle a block). */
class LaunchHandle : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LaunchHandle>;

    enum class State
    {
        stopped,
        queuedToPlay,
        playing,
        queuedToStop
    };

    LaunchHandle (std::shared_ptr<LaunchRequestQueue>, juce::int64 trackID, juce::int64 slotID);

    /** Asks for the slot to play; false when the request queue is full. */
    bool play();
    /** Asks for the slot to stop; false when the request queue is full. */
    bool stop();

    State getState() const noexcept { return state.load(); }
    /** Playing, or playing and queued to stop. */
    bool isPlaying() const noexcept;
    /** Queued to play or to stop. */
    bool isQueued() const noexcept;

    /** Engine beats of the edit from the launch boundary to the last sample
        the player processed (the clip's own beats: a jump of the transport
        does not count). Empty while the slot has not played since its
        launch. */
    juce::Range<double> getPlayedRange() const noexcept;
    /** The slot's loop length in engine beats, as last played. */
    double getLoopLengthBeats() const noexcept { return loopLength.load(); }
    /** How far through its current loop the slot is, 0..1 (0 when stopped). */
    double getProgress() const noexcept;

    juce::int64 getTrackID() const noexcept { return trackID; }
    juce::int64 getSlotID() const noexcept { return slotID; }

    /** Player (audio thread): the state, and the range played so far. */
    void setState (State s) noexcept { state.store (s); }
    void setPlayed (double launchBeat, double beatsPlayed, double loopLengthBeats) noexcept;

private:
    std::shared_ptr<LaunchRequestQueue> queue;
    juce::int64 trackID, slotID;
    std::atomic<State> state{ State::stopped };
    std::atomic<double> launchStart{ 0.0 }, played{ 0.0 }, loopLength{ 0.0 };
};

/** One cell of the launcher: a track's slot for one scene. It holds at most
    one clip, a MIDI clip or a wave clip (with its loop range and follow
    actions), which plays only when launched; timeline playback ignores it.

    A slot's loop: the clip's loop range in beats when its length is above 0
    (for a MIDI clip the notes starting in that range, for a wave clip the
    range of the file's beats), else the whole clip, its length converted to
    engine beats at the edit's tempo from time 0. Loops shorter than 1/16
    engine beat play as 1/16 beat. A wave clip plays from its start at every
    loop, cut or padded with silence to the loop's length at the tempo in
    force.

    The slot's "SLOT" node (a child of the track's "CLIPSLOTS") is the only
    store. Reference-counted; message thread only. */
class ClipSlot : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ClipSlot>;

    ClipSlot (const juce::ValueTree&, AudioTrack&);

    /** The clip in the slot (MidiClip or WaveAudioClip), or null. */
    Clip::Ptr getClip() const;

    /** Puts a new MIDI clip into the slot, replacing what it held. Null (and
        no change) for the values AudioTrack::insertMIDIClip refuses. */
    MidiClip::Ptr insertMIDIClip (const juce::String& name, double startSeconds, double endSeconds,
                                  juce::UndoManager* undoManager = nullptr);

    /** Puts a new wave clip into the slot, replacing what it held. Null (and
        no change) for the values AudioTrack::insertWaveClip refuses. */
    WaveAudioClip::Ptr insertWaveClip (const juce::String& name, const juce::File& file, double startSeconds,
                                       double endSeconds, double offsetSeconds = 0.0,
                                       juce::UndoManager* undoManager = nullptr);

    /** Empties the slot. */
    void removeClip (juce::UndoManager* undoManager = nullptr);

    /** The follow-action text of the slot's clip for listings
        (FollowActionList::getText); "-" for an empty slot. */
    juce::String getFollowActionText() const;

    /** The handle that launches the slot; null while it holds no clip. */
    LaunchHandle::Ptr getLaunchHandle() const;

    /** Scene index, or -1 once removed. */
    int getIndex() const;
    juce::int64 getItemID() const;
    /** The slot's track; null once the track is gone. */
    AudioTrack* getTrack() const noexcept { return track; }

    juce::ValueTree state;
    static const juce::Identifier slotType;

private:
    friend class ClipSlotList;
    AudioTrack* track;
    mutable Clip::Ptr clip;
};

/** A track's clip slots, one per scene (the "CLIPSLOTS" node). The edit keeps
    every track at least as long as the scene list. Message thread only. */
class ClipSlotList
{
public:
    ClipSlotList (AudioTrack&, const juce::ValueTree& listState);
    ~ClipSlotList();

    /** The slots in scene order. */
    const juce::ReferenceCountedArray<ClipSlot>& getClipSlots() const;
    int size() const { return getClipSlots().size(); }
    ClipSlot::Ptr getSlot (int index) const { return getClipSlots()[index]; }

    /** Appends empty slots until there are at least n. */
    void ensureNumberOfSlots (int n, juce::UndoManager* undoManager = nullptr);

    juce::ValueTree state;
    static const juce::Identifier listType;

private:
    AudioTrack& track;
    mutable juce::ReferenceCountedArray<ClipSlot> slots;
};

/** One launcher row: a name; launching it launches the row on every track. */
class Scene
{
public:
    Scene (Edit&, const juce::ValueTree&);

    bool isValid() const { return state.isValid(); }
    juce::String getName() const;
    void setName (const juce::String&, juce::UndoManager* undoManager = nullptr);
    /** Position in the scene list, or -1 once removed. */
    int getIndex() const;
    /** Edit::getLauncher().launchScene (getIndex()). */
    bool launch();

    juce::ValueTree state;

private:
    Edit& edit;
};

/** The edit's launcher: the scenes, the launch quantisation, the launch
    handles and the request queue to the player. State: the edit's
    "LAUNCHER" node (scenes and quantisation); the tracks' "CLIPSLOTS" hold
    the slots. Message thread only, except the transport requests. */
class Launcher
{
public:
    Launcher (Edit&, const juce::ValueTree& launcherState);

    int getNumScenes() const;
    /** The scene at index; an invalid scene (isValid() false) out of range. */
    Scene getScene (int index) const;

    /** Appends scenes ("" names) until there are n, and gives every track at
        least n slots. False when n exceeds EditLimits::maxClipsInTrack. */
    bool ensureNumberOfScenes (int n, juce::UndoManager* undoManager = nullptr);

    /** The grid launches act on. A new edit uses every bar. */
    LaunchQuantisation getLaunchQuantisation() const;
    void setLaunchQuantisation (LaunchQuantisation, juce::UndoManager* undoManager = nullptr);

    /** Launches a row at the next boundary: on every track the slot of that
        scene plays when it holds a clip, and the track's other slots stop;
        a track whose slot there is empty stops. False for an index out of
        range or a full request queue. */
    bool launchScene (int sceneIndex);

    /** Stops every slot of the edit at the next boundary. */
    bool stopAll();

    /** The handle of a slot (made once per slot identity). */
    LaunchHandle::Ptr getLaunchHandle (juce::int64 trackID, juce::int64 slotID);

    /** The queue the edit's playback plans read. */
    std::shared_ptr<LaunchRequestQueue> getRequestQueue() const { return queue; }

    /** Set by every launch of a slot or a scene: a transport that is stopped
        should start. Any thread; reading clears it. */
    bool consumeTransportStartRequest() noexcept { return queue->transportStartRequested.exchange (false); }
    /** Set by a globalStop follow action: the transport should stop. Any
        thread; reading clears it. */
    bool consumeTransportStopRequest() noexcept { return queue->transportStopRequested.exchange (false); }

    /** Message thread: called after every launch of a slot or a scene. */
    void setLaunchRequestedCallback (std::function<void()> f) { queue->onLaunchRequested = std::move (f); }

    juce::ValueTree state;

private:
    Edit& edit;
    std::shared_ptr<LaunchRequestQueue> queue;
    std::map<juce::int64, LaunchHandle::Ptr> handles;
};

} // namespace vexadaw::engine
