#pragma once

#include "ClipAudio.h"
#include "../model/GuideNotes.h"
#include "../model/Launcher.h"
#include "../model/TempoMap.h"
#include "../plugins/Plugin.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace vexadaw::engine
{

class Edit;

/** A MIDI message at an absolute sample position of the edit timeline. */
struct PlannedMidiEvent
{
    juce::int64 sample = 0;
    juce::uint8 bytes[3]{};
};

/** A note of the plan: [onSample, offSample) of the edit timeline. */
struct PlannedNote
{
    juce::int64 onSample = 0, offSample = 0;
    int channel = 0, pitch = 0;
    juce::uint8 velocity = 0; ///< of the note-on
};

/** A note of a launcher slot: beats from the slot's loop start. */
struct PlannedSlotNote
{
    double beat = 0.0, length = 0.0;
    int pitch = 60, velocity = 100;
};

/** A launcher slot as the plan holds it. */
struct PlannedSlot
{
    juce::int64 itemID = 0;
    LaunchHandle::Ptr handle;           ///< null for an empty slot
    double loopBeats = 4.0;             ///< engine beats of one loop
    std::vector<PlannedSlotNote> notes; ///< sorted by beat, all inside [0, loopBeats)
    bool hasAudio = false;
    PlannedAudioClip audio; ///< a wave clip's material from sample 0, played from the start of every loop
    std::vector<FollowAction> followActions;
    double followLoops = 1.0;
    int group = -1; ///< index into LauncherTrackPlan::groups; -1 when empty

    bool isFilled() const noexcept { return handle != nullptr; }
};

/** The launcher slots of one track. */
struct LauncherTrackPlan
{
    int trackIndex = -1;
    juce::int64 itemID = 0;
    std::vector<PlannedSlot> slots;          ///< scene order
    std::vector<int> filled;                 ///< indices of the filled slots, ascending
    std::vector<std::pair<int, int>> groups; ///< runs of adjacent filled slots: [first, last) positions in `filled`
};

/** What to compile and at which settings. */
struct PlanOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool isRendering = false;
    bool allTracks = true;          ///< when false, only the tracks whose bit is set in `tracks`
    juce::BigInteger tracks;        ///< bits index Edit::getAudioTracks()
    bool measurePluginTime = false; ///< accumulate time inside plug-ins other than the engine's mixer (benchmarks)
};

/** An immutable description of how to process an edit, compiled from the model
    on the message thread. It holds no running state (sounding notes, cursors,
    delay lines, scratch buffers belong to the player that runs it), so any
    number of players may run one plan, and a plan can be replaced at any time.

    Tracks that take part: selected (PlanOptions), not muted, and soloed when
    any track of the edit is soloed. A plan for playback (not rendering) also
    holds the muted and soloed-out tracks, marked silenced: they run as any
    other track (their notes end, their instruments and effects decay), and
    the player fades their output and sends to silence.

    Launcher: every selected track with a filled launcher slot has a
    LauncherTrackPlan, muted or not (a muted track's slots go on running
    silently, so unmuting finds them where they are).

    Placement: every track feeding an aux bus comes before the tracks
    returning that bus, and every track whose envelope follower modulates
    another track comes before it; otherwise track order (a loop is broken by
    taking the first remaining track in track order).

    The graph: every track runs its plug-ins in list order on its own buffer,
    then feeds its envelope followers with the result. Tracks are grouped in
    stages: a track runs one stage after the last track sending to a bus it
    returns, and one stage after every earlier-placed track that its
    followers modulate or whose followers modulate it; the others run in
    stage 0. So a follower is never fed and read by two tracks of one stage.
    Tracks of one stage are independent and may run on several threads.
    After a stage, its sends are added to their buses in plan order; after
    all stages, the track outputs are added to the master in plan order,
    then the master chain runs, then the master volume. So the output never
    depends on the number of threads. A send from a track that is not placed
    before every return of its bus (a loop through buses) is cut.

    Latency (measured after the plug-ins are initialised; a bypassed plug-in
    counts as if it ran, the player delays its input instead): every path is
    compensated. At an aux return the track's own signal or the bus is
    delayed so both arrive together; each send's contribution is delayed to
    the latest sender of its bus; each track's output is delayed to the most
    latent track; an aux return in the master chain reads its bus delayed to
    the master sum at that point of the chain. getOutputLatency() adds the
    master chain: an offline render skips that many samples so its output
    starts at edit time zero. */
class PlaybackPlan : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PlaybackPlan>;

    /** One plug-in of a chain and how the player runs it. Every block reads
        the steps of every track: 32 bytes each, two to a cache line. */
    struct Step
    {
        enum class Route : juce::uint8
        {
            none,
            send,
            returnBus
        };

        Plugin* plugin = nullptr;
        int latency = 0;    ///< samples
        int busIndex = -1;  ///< into busNumbers
        int inputDelay = 0; ///< return: the track's signal is delayed by this before the plug-in
        int routeDelay = 0; ///< return: the bus it reads is delayed; send: its contribution is delayed
        int latencyAtInput = 0;
        Route route = Route::none;
        bool isMixer = false; ///< the engine's own volume, meter, send or return
    };

    static_assert (sizeof (Step) <= 32);

    struct TrackPlan
    {
        int trackIndex = -1;
        juce::int64 itemID = 0;
        juce::ReferenceCountedArray<Plugin> plugins;
        juce::ReferenceCountedArray<Modifier> followers; ///< fed with the track's output after its plug-ins
        std::vector<Step> steps;
        std::vector<PlannedMidiEvent> midi;       ///< sorted; note-offs before note-ons at one sample
        std::vector<PlannedNote> notes;           ///< sorted by onSample
        std::vector<PlannedAudioClip> audioClips; ///< wave clips, added to the track's buffer before its plug-ins
        juce::int64 longestNote = 0;
        int latencySamples = 0;
        int compensationSamples = 0;
        int stage = 0;
        bool silenced = false;      ///< muted or soloed out: runs, but is heard nowhere
        bool monitorsMidi = false;  ///< live plans: armed for MIDI, plays the live MIDI input through its instrument
        bool monitorsAudio = false; ///< live plans: armed for audio, plays the device's input through its chain
    };

    /** Compiles a plan of the edit; never fails (bad options are replaced by the
        defaults: 44100 Hz, 512 frames). Latencies are read from the plug-ins as
        they are now; initialisePlugins() measures them again. Message thread. */
    static Ptr compile (Edit&, const PlanOptions&);

    /** Calls Plugin::baseClassInitialise on every plug-in of the plan (with
        forceReset the plug-ins start from a clean state even when they were
        already initialised with the same settings), then measures the
        latencies. Call before the plan is handed to a player. Message thread. */
    void initialisePlugins (bool forceReset);
    void deinitialisePlugins();

    /** Samples from an event on the timeline to the master output. */
    int getOutputLatency() const noexcept { return maxLatencySamples + masterLatencySamples; }

    /** The stage ranges [first, last) of `tracks`. */
    const std::vector<std::pair<int, int>>& getStages() const noexcept { return stages; }

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool isRendering = false;
    bool measurePluginTime = false;
    int maxLatencySamples = 0;    ///< the most latent track
    int masterLatencySamples = 0; ///< the master chain
    std::shared_ptr<const TempoMap> tempoMap;

    std::vector<TrackPlan> tracks;                     ///< stage by stage, track order within a stage
    juce::ReferenceCountedArray<Plugin> masterPlugins; ///< master chain, then master volume
    std::vector<Step> masterSteps;
    std::vector<int> busNumbers; ///< sorted; buses some return (on a track or the master) reads
    int midiCapacity = 0;        ///< MIDI bytes one track's block may need

    std::vector<LauncherTrackPlan> launcherTracks; ///< track order
    LaunchQuantisation launchQuantisation = LaunchQuantisation::bar;
    std::shared_ptr<LaunchRequestQueue> launchRequests; ///< the edit's; the player takes requests from it
    std::shared_ptr<GuideNoteQueue> guideNotes;         ///< the edit's, live plans only; the player plays them

    /** Time inside plug-ins other than the engine's own volume, meter, send
        and return (with measurePluginTime; benchmarks), in seconds. */
    double getPluginSeconds() const noexcept;

    /** Reads the processor's time-stamp counter where it has one (a few
        cycles, where a clock call costs as much as a small plug-in's block
        at 64 frames), else the high-resolution ticks. Inline: an out-of-line
        call around every plug-in would itself show up as engine time. */
    static juce::int64 readPluginClock() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        return (juce::int64)__rdtsc();
#else
        return juce::Time::getHighResolutionTicks();
#endif
    }

    /** readPluginClock() counts inside plug-ins (with measurePluginTime). */
    mutable std::atomic<juce::int64> pluginClocks{ 0 };
    juce::int64 clockAtCompile = 0, ticksAtCompile = 0; ///< relate the clock to seconds

private:
    PlaybackPlan() = default;
    void measureLatencies();

    std::vector<std::pair<int, int>> stages;
    std::vector<std::vector<int>> trackReturns; ///< bus indices each track returns, by plan track
};

} // namespace vexadaw::engine
