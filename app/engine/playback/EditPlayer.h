#pragma once

#include "LauncherPlayback.h"
#include "PlaybackPlan.h"
#include "TrackWorkers.h"
#include "../util/LockFreeHandoff.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

/** Runs playback plans: renders the edit's output for any stretch of the
    timeline, block by block.

    Running state belongs to the player, not to the plan: per track (keyed by
    the track's item id) the MIDI cursor, the sounding notes, the latency
    delay lines and the scratch buffers. When a new plan takes over, that
    state carries over to the tracks and plug-ins it still contains, so
    unchanged notes keep sounding without a discontinuity (wave clips keep
    their decoded or streamed sources by clip id the same way); a sounding note
    that the new plan no longer holds at that sample gets its note-off at the
    start of the first block of the new plan.

    Transport: while isPlaying is false no timeline MIDI is sent and the
    notes still sounding get their note-offs in the first stopped block. A
    jump in the timeline (a start sample other than where the last call
    ended, or a restart) ends the sounding notes as well.

    Threads
    - setPlan(), setNumThreads(), collectGarbage(): the message thread (the
      thread that owns the edit). setPlan() allocates the new plan's running
      state there; the audio thread only adopts it.
    - process(): the audio thread (or the render thread for offline renders).
      It never allocates, locks or frees, and holds flush-to-zero and
      denormals-are-zero for the whole call. With more than one thread the
      tracks of each stage of the plan run on worker threads; the caller
      waits (spinning) for the stage to end. An offline render (a rendering
      plan) handed a span of two blocks or more, without envelope followers
      or launcher slots, runs instead as tasks over a chunk of blocks: of a
      track (or a piece of one), of the mix of the tracks, or of the
      master's chain. A task starts as soon as what it reads is done, so
      stages and chunks overlap, and idle threads spin briefly, then sleep. The block grid is
      that of the span's start either way, and the result is bit-identical
      whatever the number of threads.

    Automation: the player runs every enabled plug-in with active automation
    through Plugin::applyToBufferWithAutomation, its one hook for automation
    curves and modifiers (the others straight through applyToBuffer, which
    that hook would call): it cuts the block at every
    AutomatableParameter::automationStepSamples of edit time, sets the
    automated parameters to their value at the step's start (so the block
    size changes no value) and hands each piece its own
    share of the track's MIDI (offsets relative to the piece). A plug-in then
    reads getCurrentValue(). After a track's plug-ins, its envelope followers
    are fed with the track's output (before the delay that compensates
    latency).

    The engine's own mixer plug-ins at rest are done by the player itself,
    with the bits their processing would give: a send's buffer while its
    gain holds, a return's bus added while it reads it undelayed, a track's
    last volume applied as the mix sums it and the master's volume at held
    gains.

    Launcher: the player runs the plan's launcher slots (LauncherRuntime):
    it takes the edit's launch requests at the start of each block and the
    scripted ones (setLaunchScript) at their samples, starts and stops
    slots at the launch quantisation's boundaries and fires follow actions,
    on the calling thread before the tracks run, so the choices never
    depend on the number of threads. The launcher's running state (what
    plays since when, queued launches, the follow-action generators, which
    start from a fixed seed per track in a new player) carries over plan
    swaps by track and slot identity like the sounding notes.

    Slots and the timeline: while a slot of a track plays, it replaces the
    track's timeline material (session-view behaviour): from the slot's
    start sample the track's timeline notes get their note-offs and no
    further timeline note or wave clip plays on it; from the sample the
    slot stops, the timeline plays again (notes that started under the slot
    are not caught up; wave clips continue at the position). A stopped
    transport stops every slot; launches queued then start at the first
    boundary once it plays. A jump of the transport keeps a playing slot
    going in its own beats and moves queued launches to the next boundary
    of the new position. */
class EditPlayer
{
public:
    EditPlayer();
    ~EditPlayer();

    /** Offers a plan (initialised, see PlaybackPlan::initialisePlugins); the
        next process() call adopts it. A null plan silences the player. */
    void setPlan (PlaybackPlan::Ptr plan);

    /** One line for each wave clip of the current plan whose file could not
        be played fully (missing, truncated, not audio); such a clip plays
        silence where it has no samples. Clips are loaded in the background
        (silent until loaded), so a live plan reports the clips loaded so
        far; for a render plan setPlan() waits for them all. Message thread. */
    juce::StringArray getClipAudioErrors() const;

    /** Samples of streamed wave clips played as silence because their
        read-ahead was late (see ClipAudioSource::create). Message thread. */
    juce::int64 getClipUnderrunSamples() const;

    /** Releases replaced plans and their state. */
    void collectGarbage();

    /** Launch requests at fixed edit samples (for offline renders), in
        addition to the edit's own. Not while process() may run. */
    void setLaunchScript (std::vector<ScriptedLaunch> script);

    /** Threads to process tracks on (1 = the calling thread only). Not while
        process() may run. Set them before the plan: a rendering plan set
        while the player has one thread keeps to block by block. With
        startInBackground the threads start while the caller goes on (see
        TrackWorkers) and the first process() that needs them waits for
        them: a render has its plan to compile meanwhile. Otherwise they
        have started when this returns, as a live player needs, so that its
        audio thread never waits for them. */
    void setNumThreads (int numThreads, bool startInBackground = false);
    int getNumThreads() const noexcept { return workers != nullptr ? workers->getNumThreads() : 1; }

    /** Renders numSamples of edit time from editStartSample into output
        channels 0 and 1 (replacing what they held) from outputStartSample;
        further channels are cleared. Without a plan the output is cleared.

        liveMidi: the device's MIDI input for this stretch, its events at
        liveMidiStart + (0 .. numSamples - 1); the tracks armed for MIDI
        (TrackPlan::monitorsMidi) play it through their instruments at the
        sample it came, transport running or not.

        liveAudio: the device's input channels (numLiveAudio of them, a
        channel may be null), their samples for this stretch from
        liveMidiStart on; the tracks armed for audio (TrackPlan::monitorsAudio)
        hear it through their chains, sample for sample (the first input on
        both sides of a mono device, else the first two), transport running
        or not. */
    void process (juce::AudioBuffer<float>& output, int outputStartSample, int numSamples, juce::int64 editStartSample,
                  bool isPlaying, const juce::MidiBuffer* liveMidi = nullptr, int liveMidiStart = 0,
                  const float* const* liveAudio = nullptr, int numLiveAudio = 0);

    /** The notes a track of the running live plan sounds now (timeline,
        launcher slot, guide and monitored input notes), as (MIDI channel
        1..16, note number) pairs, ascending; empty for a track the plan does
        not run. Up to maxObservedTracks tracks; read from any thread, a
        block behind the audio at most. */
    std::vector<std::pair<int, int>> getSoundingNotes (juce::int64 trackItemID) const;
    static constexpr int maxObservedTracks = 512;

    /** How a process() call ran: `silent` without a plan, `chunks` when the
        span ran as chunk tasks on the worker threads, `blocks` when it ran
        block by block (one thread, a live plan, a short span, launcher
        slots or envelope followers). */
    enum class Path
    {
        silent,
        blocks,
        chunks
    };

    /** The path of the last process() call (silent before the first). Read
        it on the thread that called process(), after it returned. */
    Path getLastPath() const noexcept { return lastPath; }

    /** How busy the worker threads kept themselves in the last process()
        call that ran as chunk tasks (zeros after any other call), in ticks
        of PlaybackPlan::readPluginClock(): the time inside tasks summed over
        the threads, against the span's time on each of them. What is left
        is time spent waiting for a task to become ready. For benchmarks;
        read it as getLastPath(). */
    struct WorkerLoad
    {
        juce::int64 taskClocks = 0;
        juce::int64 spanClocks = 0;
        int threads = 0;

        /** taskClocks over spanClocks x threads; 0 without a span. */
        double getBusyFraction() const noexcept
        {
            return spanClocks > 0 && threads > 0 ? (double)taskClocks / ((double)spanClocks * threads) : 0.0;
        }
    };

    WorkerLoad getLastWorkerLoad() const noexcept { return lastWorkerLoad; }

    /** Where an offline render in chunks cuts a track into pipelined tasks
        (the first step of each): at the track's first step, then at each
        further plug-in of its own after the last one that takes MIDI (the
        engine's volume, meter, sends and returns ride along with the piece
        before them), at most maxPiecesPerTrack pieces. A piece of one chunk
        runs while the piece before it renders the next chunk. */
    static std::vector<size_t> getPieceStarts (const PlaybackPlan::TrackPlan&);

    /** Whether idle tracks of a live plan sleep while the transport is
        stopped (on by default). A track sleeps once it has had no MIDI, no
        sounding note, no audio input and an output below -120 dBFS for the
        longest tail of its plug-ins (at least a second), and every plug-in
        of it allows that (Plugin::canSleepWhenIdle). Its plug-ins and delay
        lines are then cleared and no longer called; its output is exact
        silence. It wakes for the whole block in which anything could make
        it sound: play, MIDI of any kind (so a note lands on its sample), a
        launched slot, sound on a bus it returns, a change of a parameter,
        bypass or automation of one of its plug-ins, or a new plan.

        The master chain sleeps by the same rules once every track of the
        plan sleeps (its input is then exact silence): after its output has
        been below -120 dBFS for the longest tail of its plug-ins (at least a
        second) and its delays, when every master plug-in allows it. Asleep,
        its plug-ins are cleared and not called and the output is exact
        silence; it wakes for the whole block in which a track wakes, the
        transport plays or one of its plug-ins changes a parameter, its
        bypass or its automation, or with a new plan.

        Offline renders never sleep. Any thread; takes effect at the next
        process() call (switched off, whatever sleeps wakes there). */
    void setSleepsWhenIdle (bool shouldSleep) noexcept
    {
        sleepsWhenIdle.store (shouldSleep, std::memory_order_relaxed);
    }

    /** How many tracks of the current plan sleep after the last process()
        call; read it on the thread that called process(), after it returned. */
    int getNumSleepingTracks() const noexcept;

    /** Whether the master chain of the current plan sleeps after the last
        process() call (see setSleepsWhenIdle); read it as getNumSleepingTracks(). */
    bool isMasterAsleep() const noexcept;
    static constexpr size_t maxPiecesPerTrack = 4;

    /** Whether the player writes a send's buffer itself while the send's
        gain holds (see AuxSendPlugin::takeHeldGain), rather than call the
        send: the same bits either way. On; a test turns it off to compare.
        Not while process() may run. */
    static bool& writesHeldSends() noexcept;

    struct Session;
    struct TrackState;

    /** The next jump (a block that does not follow the last one) starts the
        timeline notes held across its first sample, as if they had been
        playing: a player taking over from another mid-note (see
        TransportControl::takeOverPlaybackFrom). Any thread. */
    void chaseNotesAtNextJump() noexcept { chaseRequested.store (true, std::memory_order_release); }

    /** Before this player takes a device over from another (a rebuilt edit
        replacing the old one): which track of the other edit each track of
        this one continues, as (old item id, new item id) pairs; the launcher
        state of those tracks is carried (carryLauncherFrom). Message thread,
        while process() does not run; allocates. */
    void prepareLauncherCarry (const std::vector<std::pair<juce::int64, juce::int64>>& trackPairs);

    /** As the device switches from `previous` to this player (the thread
        that runs both, or the message thread while neither runs): takes what
        previous's launcher plays and has queued on the prepared tracks, at
        previousSample, where previous's next block would start. This player's
        next process() goes on with it (LauncherRuntime::carryIn). */
    void carryLauncherFrom (EditPlayer& previous, juce::int64 previousSample) noexcept;

private:
    /** Returns the samples processed (fewer than numSamples when the launcher
        cut the block short). */
    int processBlock (Session&, juce::AudioBuffer<float>& output, int outputStart, int numSamples,
                      juce::int64 editStart, bool isPlaying);
    static void adoptState (Session* previous, Session& next, juce::int64 atSample) noexcept;

    LockFreeHandoff<Session> handoff;
    std::unique_ptr<TrackWorkers> workers;
    ClipAudioStore clipStore;
    juce::int64 nextExpectedSample = -1;
    std::vector<ScriptedLaunch> launchScript;
    size_t launchScriptCursor = 0;
    Path lastPath = Path::silent;
    WorkerLoad lastWorkerLoad;
    std::atomic<bool> chaseRequested{ false };
    std::atomic<bool> sleepsWhenIdle{ true };
    std::vector<CarriedLauncherTrack> launcherCarry; ///< sized on the message thread, filled on the audio thread
    bool launcherCarried = false;                    ///< audio thread: launcherCarry waits for the next process()

    struct ObservedTrack
    {
        std::atomic<juce::int64> itemID{ 0 };
        std::array<std::atomic<juce::uint64>, 32> bits{}; // 16 channels x 128 notes
    };
    std::unique_ptr<ObservedTrack[]> observed;
    int numObserved = 0; // audio thread
    void publishSoundingNotes (Session&) noexcept;

    JUCE_DECLARE_NON_COPYABLE (EditPlayer)
};

} // namespace vexadaw::engine
