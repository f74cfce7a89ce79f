#pragma once

#include "PlaybackPlan.h"

#include <array>
#include <vector>

namespace vexadaw::engine
{

/** A launch request at a fixed edit sample, for offline renders of launched
    sequences (Renderer::Parameters::launchScript). `track` indexes
    Edit::getAudioTracks(); `slot` is the slot index for play and stop, the
    scene index for launchScene, unused for stopAll. The request acts as if
    made at that sample: at the next quantisation boundary at or after it. */
struct ScriptedLaunch
{
    juce::int64 sample = 0;
    LaunchRequest::Kind kind = LaunchRequest::Kind::play;
    int track = -1, slot = -1;
};

/** A stretch of a block in which a track plays either its timeline material
    (slot null) or one launched slot. */
struct LaunchSpan
{
    juce::int64 from = 0, to = 0; ///< edit samples, [from, to)
    const PlannedSlot* slot = nullptr;
    double anchorBeat = 0.0; ///< edit beat at which the slot's local beat 0 lies
    juce::uint64 serial = 0; ///< changes with every start of a slot on the track
    bool chase = false;      ///< the slot's notes held across `from` start there (see chaseSlotNotes)
};

/** Notes a track's launched slots have sounding (MIDI channel 1). */
struct SlotVoices
{
    juce::uint64 serial = 0;            ///< the launch that owns them, 0 for none (read every block: first)
    std::array<juce::int64, 128> offAt; ///< edit sample of each pitch's note-off, -1 when silent

    SlotVoices() { offAt.fill (-1); }
};

/** The running launcher state of one track (player-held; carried over plan
    swaps by track and slot identity). */
struct LauncherTrackState
{
    static constexpr int maxSpans = 48;

    const LauncherTrackPlan* plan = nullptr;

    int playing = -1;             ///< slot index, -1 for none
    double anchorBeat = 0.0;      ///< edit beat of local beat 0
    double launchBeat = 0.0;      ///< edit beat of the launch boundary
    double followAtLocal = 0.0;   ///< local beat of the next follow choice (infinite for none)
    juce::int64 followSample = 0; ///< its sample
    juce::uint64 serial = 0;

    enum class Queued
    {
        nothing,
        play,
        stop
    };
    Queued queued = Queued::nothing;
    int queuedSlot = -1;
    double queuedBeat = 0.0;
    juce::int64 queuedSample = 0;

    juce::uint64 random = 0; ///< follow-action generator state
    int roundRobin = -1;     ///< slot index the round robin chose last
    int chosenFollow = -1;   ///< scratch of one follow pass

    std::array<LaunchSpan, maxSpans> spans;
    int numSpans = 0;

    /** The next block's first span starts the slot notes held across its
        first sample: the track went on from a replaced edit's launcher, whose
        plug-ins had them sounding. */
    bool chase = false;

    /** What the track's slots left sounding in its plug-ins; kept here so a
        muted track (which runs no plug-ins) still ends them when it plays
        again. Written by the track's job only. */
    SlotVoices voices;

    /** True when the whole last block played the timeline. */
    bool isPlainTimeline() const noexcept { return numSpans == 1 && spans[0].slot == nullptr; }
};

/** What one launcher track of a replaced edit plays and has queued when a
    rebuilt edit takes the device over, for the track of the new edit that
    continues it. Slots are matched by index (the scene row); positions are
    engine beats, which the hand-over keeps. */
struct CarriedLauncherTrack
{
    juce::int64 fromTrack = 0, toTrack = 0; ///< item ids in the old and the new edit
    bool present = false;                   ///< the old launcher ran the track when it was taken

    int playing = -1;
    double anchorBeat = 0.0, launchBeat = 0.0, followAtLocal = 0.0;
    juce::uint64 serial = 0, random = 0;
    int roundRobin = -1;
    LauncherTrackState::Queued queued = LauncherTrackState::Queued::nothing;
    int queuedSlot = -1;
    double queuedBeat = 0.0;
};

/** The launcher of a player session: decides, block by block and on the
    calling thread, which slot each launcher track plays where, so the track
    jobs (on any thread) only read the spans. */
class LauncherRuntime
{
public:
    /** Message thread: state for the plan's launcher tracks (allocates). */
    explicit LauncherRuntime (const PlaybackPlan&);

    /** Audio thread: takes over the running state of a previous session. */
    void adoptFrom (const LauncherRuntime& previous) noexcept;

    /** Audio thread: takes the requests waiting in the edit's queue as the
        next run() would, at the sample `at` where it would start. */
    void takeRequests (juce::int64 at) noexcept;

    /** Audio thread: fills `carried` with the state of its fromTrack (present
        false when this launcher does not run it). */
    void carryOut (CarriedLauncherTrack& carried) const noexcept;

    /** Audio thread: goes on with what a replaced edit's launcher played and
        had queued: each carried track's playing slot at the same beat (its
        held notes start again, see LauncherTrackState::chase), its queued
        launch or stop at the boundary it was quantised to, its follow action
        after the loops it had left. A slot that is empty here stops (its
        notes end with the old edit); the handles report the new state. The
        next run() keeps the queued boundaries instead of taking the start as
        a jump. */
    void carryIn (const CarriedLauncherTrack* carried, size_t num) noexcept;

    /** Audio thread: runs the launcher over [start, start + num): takes the
        queued and scripted requests, fires boundaries and follow actions and
        fills every track's spans. previousEnd is where the last playing
        block ended (-1 when the transport was stopped). Returns the sample
        where the spans end: start + num, or earlier when a track changed
        more often than its spans hold (the caller processes the rest in a
        further call). */
    juce::int64 run (juce::int64 start, int num, bool isPlaying, juce::int64 previousEnd,
                     const std::vector<ScriptedLaunch>& script, size_t& scriptCursor) noexcept;

    /** The state of the launcher track with that item id, or null. */
    const LauncherTrackState* findTrack (juce::int64 itemID) const noexcept;
    LauncherTrackState* findTrack (juce::int64 itemID) noexcept;

    bool isEmpty() const noexcept { return tracks.empty(); }

private:
    double beatAt (juce::int64 sample) const noexcept;
    juce::int64 sampleAt (double beat) const noexcept;
    LauncherTrackState* trackForIndex (int editTrackIndex) noexcept;
    void request (const LaunchRequest&, LauncherTrackState* onlyTrack, int slot, juce::int64 at) noexcept;
    void queuePlay (LauncherTrackState&, int slot, double beat) noexcept;
    void queueStop (LauncherTrackState&, double beat) noexcept;
    void start (LauncherTrackState&, int slot, double beat, juce::int64 at) noexcept;
    void stop (LauncherTrackState&, juce::int64 at) noexcept;
    void openSpan (LauncherTrackState&, juce::int64 at) noexcept;
    int chooseFollow (LauncherTrackState&) noexcept;
    int targetOf (LauncherTrackState&, FollowActionType) noexcept;
    void fireFollowActions (juce::int64 at) noexcept;

    const PlaybackPlan& plan;
    std::vector<LauncherTrackState> tracks;
    bool carried = false; ///< carryIn ran since the last run()
};

/** Adds to `midi` the slot notes of a span (note-ons and their note-offs,
    cut at every loop end); offsets are relative to blockStart. Audio thread. */
void addSlotMidi (const LaunchSpan&, const PlaybackPlan&, juce::int64 blockStart, SlotVoices&,
                  juce::MidiBuffer& midi) noexcept;

/** Starts, at the span's first sample, the notes of its slot that began
    before it and still sound there (the loop it is in), as note-ons at that
    offset from blockStart; voices hold their note-offs. Audio thread. */
void chaseSlotNotes (const LaunchSpan&, const PlaybackPlan&, juce::int64 blockStart, SlotVoices&,
                     juce::MidiBuffer& midi) noexcept;

/** Ends every sounding slot note at the offset. */
void endSlotNotes (SlotVoices&, juce::MidiBuffer& midi, int offset) noexcept;

/** Adds the wave material of a span's slot (from its start at every loop) to
    buffer, whose sample 0 is edit sample blockStart. Audio thread. */
void addSlotAudio (const LaunchSpan&, const PlaybackPlan&, ClipAudioSource&, juce::AudioBuffer<float>& buffer,
                   juce::AudioBuffer<float>& scratch, juce::int64 blockStart) noexcept;

} // namespace vexadaw::engine
