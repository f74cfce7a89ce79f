#pragma once

#include "ClickGenerator.h"
#include "EditPlayer.h"
#include "PlanUpdater.h"
#include "TransportRecorder.h"
#include "../model/Edit.h"
#include "../util/LockFreeHandoff.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

class AbletonLink;
class EditPlaybackContext;

/** What one audio callback hands the transport: the device's input channels
    (may be none), the MIDI that arrived for this block (sample offsets within
    the block) and the stereo output to fill. */
struct TransportBlock
{
    const float* const* inputs = nullptr;
    int numInputs = 0;
    const juce::MidiBuffer* midiIn = nullptr;
    /** What the tracks that monitor the input hear instead of midiIn, when
        set: midiIn after note-ons for the keys held on the input as this
        transport took the device over. Never recorded. */
    const juce::MidiBuffer* monitorMidi = nullptr;
    juce::AudioBuffer<float>* output = nullptr; ///< channels 0 and 1 are written, others cleared
    int outputStart = 0;
    int numSamples = 0;
    bool fadingOut = false; ///< a transport handing the device over: it plays, but records nothing
};

/** The edit's transport: play, stop, position, loop range, record arm, click
    track and count-in, recording.

    Positions are edit time in seconds; internally the transport counts
    samples at the rate it was prepared with (prepareToPlay, 44100 Hz until
    then). Beats follow the edit's tempo sequence exactly: getCurrentBeat()
    is the engine beat of the position (TempoMap::timeToBeats), and
    getCurrentQuarterNote() counts quarter notes through the time signatures.

    Stop keeps the position (play after stop resumes there) and silences
    every sounding note: the first stopped block sends the note-offs. Plug-ins
    keep running while stopped, so tails ring out. With looping on and a loop
    range longer than zero, playback that reaches the loop end at or after the
    loop start continues at the loop start (sample-accurate within a block); a
    position beyond the loop end plays on without wrapping.

    Record arm is a property of the track's node ("recordArm"), so it is saved
    and undone with the edit.

    Threads
    - Everything except processBlock(): the message thread (the edit's owner).
      State the audio thread needs goes to it through atomics and a lock-free
      handoff; what the audio thread reports (position, playing, counting in)
      comes back through atomics, and a timer turns those into Listener
      calls on the message thread (dispatchPendingEvents() does the same at
      once for callers without a message loop). The timer runs at 30 Hz
      while the transport plays or moves and for a second after, and at
      4 Hz at rest; play, record and setPosition bring it back to 30 Hz at
      once.
    - processBlock(): one audio thread (a device callback, or a test driving
      the transport offline). It never allocates, locks or waits. */
class TransportControl : private juce::Timer, private Edit::Listener
{
public:
    explicit TransportControl (Edit&);
    ~TransportControl() override;

    Edit& getEdit() const noexcept { return edit; }

    //==============================================================================
    /** Compiles the edit for this rate and block size (the largest block
        processBlock will be given) and keeps it up to date as the edit
        changes. Until it is called, processBlock() outputs silence. */
    void prepareToPlay (double sampleRate, int maxBlockSize, int numInputChannels = 2);
    /** Drops the plan (processBlock() then outputs silence). Call after the
        audio thread stopped calling processBlock(). */
    void releaseResources();

    /** Makes the transport play on a device manager's device: creates the
        playback context (kept until freePlaybackContext() or the transport
        goes) and attaches it. A context for another device manager is
        replaced. Message thread. */
    EditPlaybackContext& ensureContextAllocated (juce::AudioDeviceManager&);
    void freePlaybackContext();
    EditPlaybackContext* getCurrentPlaybackContext() const noexcept { return context.get(); }

    /** Takes over another transport's playback context while it plays (a
        rebuilt edit replacing the old one): this transport is prepared for
        the device, takes the play state, looping and loop range, and goes on
        at the same beat (so a tempo change keeps the bar); the device
        crossfades from the old transport to this one without a gap (see
        EditPlaybackContext::handOverTo). The old transport plays on under
        the fade and must live until the context's isHandingOver() is false
        (or its finishHandover() returned).

        trackOrigins says which track of the old edit each audio track of
        this one continues (its index there, -1 for a new track); empty, a
        track continues the one at its own place. The launcher goes on on
        those tracks: a slot playing there plays on here from the switch at
        the same beat (the same scene row; its held notes start again in this
        edit's instrument, its follow action comes after the loops it had
        left), launches and stops queued there act here at the boundary they
        were quantised to, and a slot that is empty here stops. A recording goes on across
        the handover: this transport arms the tracks that continue the ones
        the old one had armed and records from the sample where the device
        switched; the old one's takes up to that sample are copied onto those
        tracks here and count among this recording's clips
        (getLastRecordedClips() after the stop lists them first). That one
        waits for the fade (some 30 ms). False, and nothing changes, when the
        other transport has no context. Message thread. */
    bool takeOverPlaybackFrom (TransportControl& previous, const std::vector<int>& trackOrigins = {});

    /** Continues at this sample from the next block on, as setPosition does,
        without the message thread (the playback context calls it when it
        switches transports). */
    void continueAt (juce::int64 sample) noexcept
    {
        position = sample;
        pendingJump = sample;
    }

    /** Goes on counting loop passes from `passes` when a playing transport
        takes the device over (the playback context calls it as it switches;
        takeOverPlaybackFrom sets it first): what counts passes (a looping
        recording's takes) keeps counting after a rebuild. Nothing when this
        transport is not asked to play. */
    void continueLoopPasses (int passes) noexcept
    {
        if (playRequested.load())
            carriedPasses = juce::jmax (0, passes);
    }

    /** The edit's Ableton Link object, created on first use with the Debian
        ableton-link session (disabled until enabled). Message thread. */
    AbletonLink& getAbletonLink();

    double getSampleRate() const noexcept { return sampleRate.load(); }
    bool isPrepared() const noexcept { return updater != nullptr; }

    /** Prepared for exactly these settings (as prepareToPlay takes them):
        preparing again would only do the same work once more. */
    bool isPreparedFor (double sampleRate, int maxBlockSize, int numInputChannels) const noexcept;

    /** How often prepareToPlay ran (each compiles the plan). */
    int getNumPreparations() const noexcept { return numPreparations; }

    //==============================================================================
    /** Starts playback at the current position; with withCountIn the edit's
        count-in (see ClickSettings) sounds first: its beats at the tempo in
        force at the position, the timeline silent and the playhead still
        until it ends. Nothing when already playing. */
    void play (bool withCountIn = false);

    /** Starts playing and recording the armed tracks (see TransportRecorder)
        from the current position; the count-in sounds first when the edit
        has one and withCountIn is set, and nothing is recorded during it.
        Recording runs (and plays) even when no track is armed. */
    void record (bool withCountIn = true);

    /** Stops playback (and recording, keeping what was recorded: the takes
        become clips on the armed tracks before this returns, see
        getLastRecordedClips()). The position stays where playback stopped.
        While recording, it waits for the audio thread to leave the block it
        is in. */
    void stop();

    /** The clips the last recording added, and its problems (one line each). */
    const juce::ReferenceCountedArray<Clip>& getLastRecordedClips() const noexcept { return lastRecordedClips; }
    juce::StringArray getRecordingErrors() const { return recorder->getErrors(); }

    bool isPlaying() const noexcept { return playRequested.load(); }
    bool isRecording() const noexcept { return recordRequested.load(); }
    /** True while the audio thread plays a count-in. */
    bool isCountingIn() const noexcept { return countingIn.load(); }

    /** Moves the playhead (seconds, limited to >= 0; a value that is not
        finite is ignored). Playing, the jump happens at the next block. */
    void setPosition (double seconds);
    double getPosition() const noexcept;
    juce::int64 getPositionSample() const noexcept;

    /** Engine beats and quarter notes of the position. */
    double getCurrentBeat() const;
    double getCurrentQuarterNote() const;

    /** The loop range, seconds; a reversed, negative or non-finite range is
        refused (false, unchanged). */
    bool setLoopRange (TimeRange);
    TimeRange getLoopRange() const noexcept;
    void setLooping (bool);
    bool isLooping() const noexcept { return looping.load(); }

    /** The metronome and count-in settings of the edit (see ClickSettings);
        setting them takes effect at the next block. */
    ClickSettings getClickSettings() const { return ClickSettings::read (edit); }
    void setClickSettings (const ClickSettings&);

    /** Loop passes completed since playback started (wraps to the loop
        start); a transport that took over from a playing one goes on from
        that one's count. */
    int getLoopPassCount() const noexcept { return loopPasses.load(); }

    //==============================================================================
    /** Arms a track to record MIDI (into MIDI clips) or audio (into wave clips).
        A track armed for MIDI also monitors it: the MIDI input plays
        through its instrument as it comes, transport running or not. */
    static void setRecordArm (AudioTrack&, bool armed, RecordSource = RecordSource::midi,
                              juce::UndoManager* undoManager = nullptr);
    static bool isRecordArmed (const AudioTrack&);

    /** Gives a track the input settings of another (a track of a replaced
        edit that it continues): its record arm, what it records ("midi" or
        "audio") and whether an armed audio track monitors its input. Not
        undoable: the track keeps what it had. */
    static void copyInputSettings (const AudioTrack& from, AudioTrack& to) { copyInputSettings (from.state, to.state); }
    /** The same between track nodes (or a node that keeps them aside); an
        invalid `from` clears them. */
    static void copyInputSettings (const juce::ValueTree& from, juce::ValueTree to);
    /** Whether any input setting is set on the track. */
    static bool hasInputSettings (const AudioTrack&);

    static const juce::Identifier recordArmProperty;
    /** False on an armed audio track that records without hearing its input. */
    static const juce::Identifier monitorInputProperty;

    /** The notes the track sounds now (see EditPlayer::getSoundingNotes). */
    std::vector<std::pair<int, int>> getSoundingNotes (const AudioTrack& track) const
    {
        return player.getSoundingNotes (track.getItemID());
    }

    //==============================================================================
    struct Listener
    {
        virtual ~Listener() = default;
        /** The audio side started or stopped playing (count-in included). */
        virtual void playStateChanged (bool isPlaying, bool isRecording)
        {
            juce::ignoreUnused (isPlaying, isRecording);
        }
        /** The playhead moved since the last call (seconds). */
        virtual void playheadMoved (double seconds) { juce::ignoreUnused (seconds); }
        /** About 30 times a second: time to read the level measurers. */
        virtual void meterTick() {}
    };

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Delivers what the timer would now (tests and programs without a loop). */
    void dispatchPendingEvents();

    /** See Edit::adoptCurrentThread: a transport prepared on a worker starts
        its timer on the message thread that adopts it. */
    void ownerThreadAdopted();

    /** See Edit::releaseOwnerThreadTies: stops the timer and drops the Link
        object. Message thread. */
    void releaseOwnerThreadTies();

    //==============================================================================
    /** Renders one block: timeline (with loop wraps), click, count-in,
        recording. Audio thread. Blocks longer than the prepared size are
        processed in pieces. */
    void processBlock (const TransportBlock&) noexcept;

    /** The player that runs the plan (its thread count follows the engine
        behaviour). */
    EditPlayer& getPlayer() noexcept { return player; }

    struct Snapshot;

private:
    static constexpr int busyTimerHz = 30, restTimerHz = 4;
    void timerCallback() override;
    /** Back to the busy rate (message thread): the caller is about to make
        the transport move. */
    void hurryTimer();
    void editChanged (Edit&) override { publishSnapshot(); }
    void publishSnapshot();
    juce::int64 toSample (double seconds) const noexcept;
    void startPlaying (bool recording, bool withCountIn);
    /** Ends a recording (takes into clips) at endSample (below 0: the
        position); beforeTakes runs once the audio thread has stopped
        recording, before the takes are made. */
    void finishRecordingAt (juce::int64 endSample, const std::function<void()>& beforeTakes = {});

    Edit& edit;
    EditPlayer player;
    std::unique_ptr<TransportRecorder> recorder;
    juce::ReferenceCountedArray<Clip> lastRecordedClips;
    int numInputs = 2;
    std::atomic<bool> capturing{ false }, inBlock{ false };
    std::atomic<juce::int64> capturedUpTo{ -1 };    ///< timeline sample after the last one recorded
    juce::ReferenceCountedArray<Clip> carriedClips; ///< takes of a replaced transport's recording
    std::unique_ptr<EditPlaybackContext> context;
    std::unique_ptr<AbletonLink> link;
    juce::AudioDeviceManager* contextDeviceManager = nullptr;
    std::unique_ptr<PlanUpdater> updater;
    int numPreparations = 0;
    LockFreeHandoff<Snapshot> snapshots;

    std::atomic<double> sampleRate{ 44100.0 };
    int maxBlock = 512;

    // Written by the message thread, read by the audio thread.
    std::atomic<bool> playRequested{ false }, recordRequested{ false }, countInRequested{ false };
    std::atomic<juce::int64> pendingJump;
    std::atomic<juce::int64> loopStart{ 0 }, loopEnd{ 0 };
    std::atomic<bool> looping{ false };
    std::atomic<juce::uint32> playSerial{ 0 }; ///< bumped by every play()/record()

    // Written by the audio thread.
    std::atomic<juce::int64> position{ 0 };
    std::atomic<bool> audioPlaying{ false }, countingIn{ false };
    std::atomic<int> loopPasses{ 0 };
    std::atomic<int> carriedPasses{ 0 };  ///< the count the next start goes on from (a handover)
    std::atomic<int> recordPassBase{ 0 }; ///< the count where the running recording started
    std::atomic<float> peaks[2];

    // Audio thread only.
    struct AudioState
    {
        juce::int64 position = 0;
        juce::uint32 playSerial = 0;
        bool playing = false;
        juce::int64 countInLeft = 0, countInTotal = 0;
        double countInBeatSamples = 0.0;
        int countInBeats = 0, countInBar = 1;
        ClickGenerator click;
    } audio;

    // Message thread only.
    bool lastPlaying = false, lastRecording = false;
    double lastPosition = -1.0;
    int quietTicks = 0; ///< timer ticks in a row that saw the transport still
    juce::ListenerList<Listener> listeners;

    static constexpr juce::int64 noJump = std::numeric_limits<juce::int64>::min();

    JUCE_DECLARE_NON_COPYABLE (TransportControl)
};

} // namespace vexadaw::engine
