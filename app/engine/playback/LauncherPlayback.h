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
};

/** Notes a track's launched slots have sounding (MIDI channel 1). */
struct SlotVoices
{
    std::array<juce::int64, 128> offAt; ///< edit sample of each pitch's note-off, -1 when silent
    juce::uint64 serial = 0;            ///< the launch that owns them, 0 for none

    SlotVoices() { offAt.fill (-1); }
    bool anySounding() const noexcept;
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

    /** What the track's slots left sounding in its plug-ins; kept here so a
        muted track (which runs no plug-ins) still ends them when it plays
        again. Written by the track's job only. */
    SlotVoices voices;

    /** True when the whole last block played the timeline. */
    bool isPlainTimeline() const noexcept { return numSpans == 1 && spans[0].slot == nullptr; }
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
};

/** Adds to `midi` the slot notes of a span (note-ons and their note-offs,
    cut at every loop end); offsets are relative to blockStart. Audio thread. */
void addSlotMidi (const LaunchSpan&, const PlaybackPlan&, juce::int64 blockStart, SlotVoices&,
                  juce::MidiBuffer& midi) noexcept;

/** Ends every sounding slot note at the offset. */
void endSlotNotes (SlotVoices&, juce::MidiBuffer& midi, int offset) noexcept;

/** Adds the wave material of a span's slot (from its start at every loop) to
    buffer, whose sample 0 is edit sample blockStart. Audio thread. */
void addSlotAudio (const LaunchSpan&, const PlaybackPlan&, ClipAudioSource&, juce::AudioBuffer<float>& buffer,
                   juce::AudioBuffer<float>& scratch, juce::int64 blockStart) noexcept;

} // namespace vexadaw::engine
