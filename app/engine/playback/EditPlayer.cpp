#include "EditPlayer.h"
#include "../util/DelayLine.h"
#include "../util/LargePageBlock.h"
#include "../util/Denormals.h"
#include "../util/OrderedSum.h"
#include "../plugins/AuxPlugins.h"
#include "../plugins/VolumeAndPanPlugin.h"
#include "../util/BlockOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

namespace vexadaw::engine
{

namespace
{
using NoteBits = std::array<juce::uint64, 32>; // 16 channels x 128 notes

bool isSet (const NoteBits& bits, int channel, int note) noexcept
{
    return ((bits[(size_t)(channel * 2 + note / 64)] >> (note % 64)) & 1) != 0;
}

void setBit (NoteBits& bits, int channel, int note, bool on) noexcept
{
    auto& word = bits[(size_t)(channel * 2 + note / 64)];
    const auto bit = (juce::uint64)1 << (note % 64);
    word = on ? (word | bit) : (word & ~bit);
}

bool anySet (const NoteBits& bits) noexcept
{
    // One OR over all words (vector instructions) rather than a branch per word.
    juce::uint64 any = 0;

    for (auto w : bits)
        any |= w;

    return any != 0;
}

void addNoteOffs (juce::MidiBuffer& midi, NoteBits& bits, int offset = 0) noexcept
{
    // Channel by channel, notes ascending: the words in order, each word's
    // bits from the lowest.
    for (size_t w = 0; w < bits.size(); ++w)
        for (auto word = bits[w]; word != 0; word &= word - 1)
        {
            const int channel = (int)(w / 2), note = (int)(w % 2) * 64 + __builtin_ctzll (word);
            const juce::uint8 off[3] = { (juce::uint8) (0x80 | channel), (juce::uint8)note, 0 };
            midi.addEvent (off, 3, offset);
        }

    bits.fill (0);
}

bool planHoldsNoteAt (const PlaybackPlan::TrackPlan& plan, int channel, int pitch, juce::int64 sample) noexcept
{
    auto& notes = plan.notes;
    auto it = std::upper_bound (notes.begin(), notes.end(), sample,
                                [] (juce::int64 s, const PlannedNote& n) { return s < n.onSample; });

    while (it != notes.begin())
    {
        --it;

        if (it->onSample < sample - plan.longestNote)
            break;

        if (it->channel == channel && it->pitch == pitch && it->onSample <= sample && sample < it->offSample)
            return true;
    }

    return false;
}

void prepareBuffer (juce::AudioBuffer<float>& b, int blockSize)
{
    b.setSize (2, blockSize);
    b.clear();
}

/** Chunk storage is read only where its silence flag says a block was
    written, so it is not cleared: its pages are first touched by the
    threads that fill them during the render, not all at once here. Every
    kept buffer of a session lies in one block of large pages (see
    LargePageBlock), handed out in turn. */
struct ChunkStorage
{
    ChunkStorage (size_t buffers, int frames)
        : block (buffers * 2 * channelStride (frames) * sizeof (float))
        , framesPerBuffer (frames)
    {
    }

    void attach (juce::AudioBuffer<float>& b)
    {
        auto* start = static_cast<float*> (block.getData()) + used;
        const auto stride = channelStride (framesPerBuffer);
        used += 2 * stride;
        jassert (used * sizeof (float) <= block.getSize());
        float* channels[] = { start, start + stride };
        b.setDataToReferTo (channels, 2, framesPerBuffer);
    }

    /** Floats from one channel's start to the next: its frames and five
        cache lines. Channels a power of two apart would share the same
        cache sets and 4 KB offsets, and the mix reads the same block of
        every track at once; the odd number of lines spreads them over the
        sets. */
    static size_t channelStride (int frames) noexcept { return (size_t)frames + 5 * 64 / sizeof (float); }

    LargePageBlock block;
    const int framesPerBuffer;
    size_t used = 0; // floats handed out
};

/** How long a mute, a solo or a bypass takes to fade in or out. */
constexpr double fadeSeconds = 0.005;

float fadeStep (double sampleRate) noexcept
{
    return (float)(1.0 / juce::jmax (1.0, fadeSeconds * sampleRate));
}

/** The gain of sample i of a fade from `from` towards `target`. */
float fadeGainAt (float from, float target, float step, int i) noexcept
{
    const float moved = step * (float)(i + 1);
    return target > from ? juce::jmin (target, from + moved) : juce::jmax (target, from - moved);
}

/** Scales the first n samples of channels 0 and 1 along a fade. */
void applyFade (juce::AudioBuffer<float>& b, int n, float from, float target, float step) noexcept
{
    if (b.hasBeenCleared())
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = b.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
            d[i] *= fadeGainAt (from, target, step, i);
    }
}

/** wet = dry + (wet - dry) x gain along a fade, over the first n samples. */
void crossfade (juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry, int n, float from, float target,
                float step) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* w = wet.getWritePointer (ch);
        const auto* d = dry.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
            w[i] = d[i] + (w[i] - d[i]) * fadeGainAt (from, target, step, i);
    }
}
} // namespace

//==============================================================================
struct alignas (64) EditPlayer::TrackState : public AuxBusAccess
{
    // What every block reads comes first, packed into a few cache lines: the
    // plug-ins between two blocks of a track evict it, and each line fetched
    // again is a wait of the engine's own.
    const PlaybackPlan::TrackPlan* plan = nullptr;
    Session* session = nullptr;
    size_t midiCursor = 0;
    // The sample of the event at midiCursor (max past the last), so that a
    // block without events need not look at them; min when not known (the
    // cursor moved elsewhere).
    juce::int64 nextEventSample = std::numeric_limits<juce::int64>::min();

    // What every block reads of the plan's track, set with `plan` (which
    // never changes under a TrackState): here beside the rest, where the
    // plan's track would be three cache lines more.
    const PlaybackPlan::Step* steps = nullptr;
    size_t numSteps = 0;
    const PlannedMidiEvent* midiEvents = nullptr;
    size_t numMidiEvents = 0;
    bool silenced = false, monitorsMidi = false, monitorsAudio = false, hasAudioClips = false, hasFollowers = false;

    // Sleep (live plans, transport stopped; see EditPlayer::setSleepsWhenIdle):
    // an asleep track costs the engine its MIDI gathering and these fields.
    bool maySleep = false;        ///< every plug-in may sleep, no followers, no audio input
    bool asleep = false;          ///< its plug-ins were cleared and are not called
    bool returnsBuses = false;    ///< a step returns a bus: the bus is its input
    int quietSamples = 0;         ///< how long it has been idle with a quiet output
    int sleepAfterSamples = 0;    ///< the quiet that must pass first: the longest tail, at least a second
    juce::uint32 changesSeen = 0; ///< Plugin::getSoundChangeCount() when last compared
    juce::uint32 stepChanges = 0; ///< the steps' parameter change counts summed, as it fell asleep
    bool publishedAsleep = false; ///< its observed notes were published empty since it fell asleep

    bool offsPending = false; ///< pendingOffs may hold bits: a plan swap set some
    bool chaseNotes = false;  ///< the next jump starts the notes held across its sample
    bool guideQueued = false; ///< guideOffs or guideOns may hold something for the next block

    // Fades: the track's gain (0 while silenced, see TrackPlan::silenced) and
    // each step's share of its own output (wetGains, 0 while bypassed; a
    // render, where nothing toggles, leaves them as they started), the
    // dry signal of a step while it fades, and the MIDI a plug-in gets as it
    // is bypassed (the block's, plus a note-off for every sounding note, so
    // that none is left hanging in it).
    float gain = 1.0f;

    // When the track's last step is a volume and nothing reads the track's
    // audio after it but the mix (no followers, no compensating delay), the
    // block-by-block path leaves a held gain for the mix to apply as it sums
    // the track (OrderedSum), saving a pass over the block. mixGains: what
    // the mix still owes this block (1, 1 when the volume ran).
    VolumeAndPanPlugin* mixVolume = nullptr;
    float mixGains[2]{ 1.0f, 1.0f };

    LauncherTrackState* launcher = nullptr; // null when the track has no filled slot
    const PlaybackPlan::Step* currentStep = nullptr;
    int currentStepIndex = -1;
    juce::int64 pluginClocks = 0; // see PlanOptions::measurePluginTime
    bool timesPlugins = false;    // the running block is one whose plug-ins are timed (timesBlock)

    // The plan's steps of the track, copied here when they are as few as on
    // most tracks (`steps` then points here): on lines next to the fields
    // above, found without first reading where the plan keeps them.
    static constexpr size_t maxHotSteps = 6;
    std::array<PlaybackPlan::Step, maxHotSteps> hotSteps{};

    std::vector<float> wetGains;                                   // one per step
    std::vector<juce::AudioBuffer<float>> routeBuffers;            // one per step; sized for routed steps
    std::vector<DelayLine> bypassDelays, inputDelays, routeDelays; // one per step
    juce::MidiBuffer midi;
    DelayLine compensation;
    juce::AudioBuffer<float> buffer;
    SlotVoices ownVoices; // slot notes left when the track's slots went

    SlotVoices& slotVoices() noexcept { return launcher != nullptr ? launcher->voices : ownVoices; }
    const SlotVoices& slotVoices() const noexcept { return launcher != nullptr ? launcher->voices : ownVoices; }

    NoteBits active{}, pendingOffs{};

    // Guide notes (auditions outside the timeline): what sounds, what ends
    // and what starts at the next block's start.
    struct GuideOn
    {
        juce::uint8 channel = 0, note = 0, velocity = 0;
    };
    static constexpr int maxGuideOns = 32;
    NoteBits guideSounding{}, guideOffs{};
    NoteBits liveSounding{}; // monitored input notes
    std::array<GuideOn, maxGuideOns> guideOns{};
    int numGuideOns = 0;

    void takeGuideEvent (const GuideNoteEvent&) noexcept;

    std::vector<std::shared_ptr<ClipAudioSource>> clipSources; // one per plan audio clip
    std::vector<std::shared_ptr<ClipAudioSource>> slotSources; // one per launcher slot; null without audio

    juce::AudioBuffer<float> dryScratch;
    juce::MidiBuffer bypassMidi;
    juce::AudioBuffer<float> clipScratch;
    // Offline chunks: the track's blocks and each send's contribution for
    // every block of the chunks in flight, and a flag per block for a buffer
    // that stayed cleared. The first piece (below) keeps its blocks in
    // chunkOut, each later piece works on them there, and the last leaves the
    // track's output in them. Returns then sum their bus from the senders'
    // blocks into their own route buffers.
    std::vector<juce::AudioBuffer<float>> chunkOut;                // one per chunk slot
    std::vector<std::vector<juce::AudioBuffer<float>>> chunkSends; // per step: one per chunk slot (sends only)
    std::vector<juce::uint8> outSilent;                            // chunk slot * blocks per chunk + block
    std::vector<std::vector<juce::uint8>> sendSilent;              // per step, as outSilent
    std::vector<int> senders, readers; // plan tracks sending to a bus this track returns; returning its sends

    // In offline chunks a track runs as a pipeline of pieces: the first takes
    // the MIDI and clip input and runs every plug-in that takes MIDI, each
    // further piece a stretch of the effects after them, so the effects of
    // one chunk run while the instrument renders the next. A piece after the
    // first works in place on the blocks its predecessor left in the track's
    // chunkOut, through a buffer of its own that refers to the block it runs,
    // and has its own step cursor, as two pieces of one track may run at the
    // same time (on different chunks, so on different slots).
    struct Piece : public AuxBusAccess
    {
        TrackState* track = nullptr;
        size_t firstStep = 0, endStep = 0;
        juce::AudioBuffer<float> ownBuffer; // pieces after the first: the block being run, in chunkOut
        juce::MidiBuffer noMidi;            // what the effects get: no plug-in of theirs takes MIDI
        std::vector<juce::uint8> inSilent;  // chunk slot * blocks per chunk + block
        const PlaybackPlan::Step* currentStep = nullptr;
        int currentStepIndex = -1;
        juce::int64 pluginClocks = 0; // see PlanOptions::measurePluginTime
        bool timesPlugins = false;

        juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override;
    };
    std::vector<std::unique_ptr<Piece>> pieces;
    int firstTask = 0; // the task number of the first piece within a chunk

    juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override;
};

void EditPlayer::TrackState::takeGuideEvent (const GuideNoteEvent& e) noexcept
{
    const int channel = e.channel & 15, note = e.note & 127;
    guideQueued = true;

    const auto dropQueuedOn = [&]
    {
        for (int i = 0; i < numGuideOns; ++i)
            if (guideOns[(size_t)i].channel == channel && guideOns[(size_t)i].note == note)
            {
                guideOns[(size_t)i] = guideOns[(size_t)--numGuideOns];
                return true;
            }

        return false;
    };

    switch (e.kind)
    {
        case GuideNoteEvent::Kind::allOff:
            // Notes queued in this block never reached the instrument: they
            // are dropped rather than started and ended at the same sample.
            for (int i = 0; i < numGuideOns; ++i)
                setBit (guideSounding, guideOns[(size_t)i].channel, guideOns[(size_t)i].note, false);

            numGuideOns = 0;

            for (size_t w = 0; w < guideSounding.size(); ++w)
                guideOffs[w] |= guideSounding[w];

            guideSounding.fill (0);
            break;

        case GuideNoteEvent::Kind::noteOff:
            if (isSet (guideSounding, channel, note) && ! dropQueuedOn())
                setBit (guideOffs, channel, note, true);

            setBit (guideSounding, channel, note, false);
            break;

        case GuideNoteEvent::Kind::noteOn:
            if (dropQueuedOn())
                setBit (guideSounding, channel, note, false);

            // A note already sounding starts again.
            if (isSet (guideSounding, channel, note))
                setBit (guideOffs, channel, note, true);

            if (numGuideOns < maxGuideOns)
            {
                guideOns[(size_t)numGuideOns++] = { (juce::uint8)channel, (juce::uint8)note,
                                                    (juce::uint8)juce::jlimit (1, 127, (int)e.velocity) };
                setBit (guideSounding, channel, note, true);
            }
            break;
    }
}

struct EditPlayer::Session : public juce::ReferenceCountedObject, public AuxBusAccess
{
    /** The master chain reads complete buses (an aux return on the master),
        delayed to line up with the master sum. */
    juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override
    {
        if (masterStep == nullptr || masterStep->route != PlaybackPlan::Step::Route::returnBus ||
            masterStep->busIndex < 0 || plan->busNumbers[(size_t)masterStep->busIndex] != busNumber)
            return nullptr;

        return masterStep->routeDelay > 0 ? &masterRouteBuffers[(size_t)masterStepIndex]
                                          : &busBuffers[(size_t)masterStep->busIndex];
    }

    PlaybackPlan::Ptr plan;
    std::vector<std::unique_ptr<TrackState>> tracks; // plan order
    std::vector<juce::AudioBuffer<float>> busBuffers;
    juce::AudioBuffer<float> master;
    juce::AudioBuffer<float> outputView; // block by block: the output's channels 0 and 1 of the running block
    std::vector<DelayLine> masterBypassDelays, masterRouteDelays; // one per master step
    std::vector<float> masterWetGains;                            // one per master step, as TrackState::wetGains
    std::vector<VolumeAndPanPlugin*> masterVolumes;               // one per master step: the volumes, else null
    juce::AudioBuffer<float> masterDry;                           // live plans: a master step's dry signal
    std::vector<juce::AudioBuffer<float>> masterRouteBuffers;     // one per master step; sized for returns
    const PlaybackPlan::Step* masterStep = nullptr;
    int masterStepIndex = -1;

    // Sleep of the master chain, by the tracks' rules (see
    // EditPlayer::setSleepsWhenIdle), once every track sleeps.
    bool masterMaySleep = false;        ///< a live plan, every master plug-in may sleep
    bool masterAsleep = false;          ///< its plug-ins were cleared and are not called
    int masterQuietSamples = 0;         ///< how long its output has been quiet at rest
    int masterSleepAfterSamples = 0;    ///< the longest tail (at least a second) and its delays
    juce::uint32 masterChangesSeen = 0; ///< Plugin::getSoundChangeCount() when last compared
    juce::uint32 masterStepChanges = 0; ///< the steps' parameter change counts, as it fell asleep
    juce::int64 masterPluginClocks = 0; // see PlanOptions::measurePluginTime
    bool blockTimesPlugins = false;     // the running block's plug-ins are timed (the master's; block by block, all)
    // What flushPluginClocks scales the timed blocks' clocks by: the samples
    // of the timed blocks and of all blocks, the clocks counted in the timed
    // ones and the estimate of all already added to the plan's.
    juce::int64 timedSamples = 0, allSamples = 0, timedClocks = 0, reportedClocks = 0;
    std::unique_ptr<LauncherRuntime> launcher;
    juce::MidiBuffer emptyMidi;

    /** A send of a track, summed into its bus after the track's stage. */
    struct StageSend
    {
        int busIndex = 0, track = 0; // plan track
        size_t step = 0;
    };
    std::vector<std::vector<StageSend>> stageSends; // per stage: bus by bus, each in plan order

    // The block being processed; written by the calling thread before a stage.
    PluginRenderContext block;
    juce::int64 blockStart = 0;
    bool jumped = false;
    bool sleepAllowed = false;                  // a live plan whose player lets idle tracks sleep
    const juce::MidiBuffer* liveMidi = nullptr; // the device's input for the running call
    int liveMidiFrom = 0;                       // where the running block starts in it (and in liveAudio)
    const float* const* liveAudio = nullptr;    // the device's input channels for the running call
    int numLiveAudio = 0;
    int stageFirst = 0;

    // Offline chunks (rendering plans without envelope followers): each task
    // runs one track, or the master, over the blocks of one chunk; a task
    // starts once the tasks it reads from are done, so the stages of
    // different chunks overlap. 0 blocks per chunk: not used.
    static constexpr int chunkSlots = 6;                // chunks whose blocks are kept at once
    static constexpr int counterSlots = chunkSlots + 2; // chunks whose task counters are live at once
    int blocksPerChunk = 0;
    std::vector<std::vector<std::pair<int, int>>> busSenders; // per bus: (plan track, send step), in plan order
    std::vector<std::pair<int, int>> taskPieces;     // per task of a chunk but the mix and master: (plan track, piece)
    std::vector<juce::AudioBuffer<float>> mixBlocks; // per chunk slot: the block the mix task is summing
    std::vector<juce::AudioBuffer<float>> mixChunks; // per chunk slot: the summed tracks of every block
    std::unique_ptr<ChunkStorage> chunkStorage;      // where every kept buffer's samples lie
    std::vector<juce::uint8> mixSilent;              // chunk slot * blocks per chunk + block: the sum is silence
    std::unique_ptr<std::atomic<int>[]> pending;     // tasks each task still waits for, by counter slot
    TaskQueue ready;
    // The master's next chunk once it may run, else -1: taken before the
    // queue, as the master's chunks run one after another and every track
    // waits for its slots while they lag.
    std::atomic<int> readyMaster{ -1 };
    IdleSignal readySignal; // posted for a queued task while a thread sleeps
    std::atomic<int> sleepers{ 0 };
    std::atomic<int> tasksDone{ 0 };
    std::atomic<juce::int64> taskClocks{ 0 }; // PlaybackPlan::readPluginClock() inside the span's tasks, all threads
    juce::AudioBuffer<float>* spanOutput = nullptr;
    int spanOutputStart = 0, spanSamples = 0, spanChunks = 0, spanTasks = 0;
    juce::int64 spanStart = 0;
    bool spanJumped = false, spanPlaying = false;
};

namespace
{
/** The bus buffer a track's running step reads or writes. In chunks a return
    reads the bus its senders' kept blocks were summed into for it. */
juce::AudioBuffer<float>* busBufferOfStep (EditPlayer::TrackState& ts, const PlaybackPlan::Step* step, int stepIndex,
                                           int busNumber, bool inChunks) noexcept
{
    if (step == nullptr || step->busIndex < 0 || ts.session->plan->busNumbers[(size_t)step->busIndex] != busNumber)
        return nullptr;

    // A send writes to its own buffer, added to the bus in plan order after
    // the stage, so the sum does not depend on which thread ran first.
    if (step->route == PlaybackPlan::Step::Route::send)
        return &ts.routeBuffers[(size_t)stepIndex];

    if (step->route == PlaybackPlan::Step::Route::returnBus)
        return step->routeDelay > 0 || inChunks ? &ts.routeBuffers[(size_t)stepIndex]
                                                : &ts.session->busBuffers[(size_t)step->busIndex];

    return nullptr;
}
} // namespace

juce::AudioBuffer<float>* EditPlayer::TrackState::getBusBuffer (int busNumber) noexcept
{
    return busBufferOfStep (*this, currentStep, currentStepIndex, busNumber, false);
}

juce::AudioBuffer<float>* EditPlayer::TrackState::Piece::getBusBuffer (int busNumber) noexcept
{
    return busBufferOfStep (*track, currentStep, currentStepIndex, busNumber, true);
}

//==============================================================================
namespace
{
/** With measurePluginTime the plug-ins are timed on one block in this many,
    and their time on the others is taken to be the same per sample: two
    clock reads around every plug-in of every block took about a tenth of
    the engine's own time at 64 frames, and counted as engine time. */
constexpr juce::int64 pluginTimingStride = 7;

/** Whether the block starting at `blockStart` times its plug-ins. Every
    track and the master time the same blocks, whichever thread runs them. */
bool timesBlock (const PlaybackPlan& plan, juce::int64 blockStart) noexcept
{
    return plan.measurePluginTime && (blockStart / plan.blockSize) % pluginTimingStride == 0;
}

/** Counts a block of n samples for the scale of the timed blocks' clocks. */
void countTimedBlock (EditPlayer::Session& session, bool timed, int n) noexcept;

/** Without automation applyToBufferWithAutomation is applyToBuffer: the
    plug-in's count of automated parameters (on the line of its bypass flag,
    read already) says so without a call. */
[[gnu::always_inline]] inline void applyPlugin (Plugin& plugin, const PluginRenderContext& context)
{
    if (plugin.hasActiveAutomation())
        plugin.applyToBufferWithAutomation (context);
    else
        plugin.applyToBuffer (context);
}

/** Runs a step's plug-in; when the block is timed (timesBlock) its time goes
    to `clocks`, a count of the thread running it that the player adds to the
    plan's after the call (an atomic add per plug-in and block would cost
    about as much as the engine's own work at small blocks). Inlined: a
    call around each plug-in's call costs as much as what it does. */
[[gnu::always_inline]] inline void runPlugin (const PlaybackPlan::Step& step, const PluginRenderContext& context,
                                              juce::int64& clocks, bool timed)
{
    auto& plugin = *step.plugin;

    if (! timed || step.isMixer)
    {
        applyPlugin (plugin, context);
        return;
    }

    const auto before = PlaybackPlan::readPluginClock();
    applyPlugin (plugin, context);
    clocks += PlaybackPlan::readPluginClock() - before;
}

/** Moves the track's timeline cursor to its first event at or after
    `sample`; the next event's sample is not known until addTimelineMidi
    looks. */
void seekTimeline (EditPlayer::TrackState& ts, juce::int64 sample) noexcept
{
    const auto& events = ts.plan->midi;
    ts.midiCursor = (size_t)std::distance (
        events.begin(), std::lower_bound (events.begin(), events.end(), sample,
                                          [] (const PlannedMidiEvent& e, juce::int64 s) { return e.sample < s; }));
    ts.nextEventSample = std::numeric_limits<juce::int64>::min();
}

/** Adds the timeline events in [from, to); with onlySounding, note-offs of
    notes that are not sounding (they started under a slot) are left out.
    Inlined, as are startTrackBlock and finishTrackBlock: they run for every
    track and block, and a call (its saved registers) costs about as much as
    their work on most blocks. */
[[gnu::always_inline]] inline void addTimelineMidi (EditPlayer::TrackState& ts, juce::int64 from, juce::int64 to,
                                                    juce::int64 blockStart, bool onlySounding) noexcept
{
    if (ts.nextEventSample >= to)
        return;

    const auto* events = ts.midiEvents;
    const auto numEvents = ts.numMidiEvents;
    auto& cursor = ts.midiCursor;

    while (cursor < numEvents && events[cursor].sample < from)
        ++cursor;

    while (cursor < numEvents && events[cursor].sample < to)
    {
        const auto& e = events[cursor++];
        const int channel = e.bytes[0] & 0x0f;
        const int note = e.bytes[1] & 0x7f;
        const int kind = e.bytes[0] & 0xf0;
        const bool isOn = kind == 0x90 && e.bytes[2] > 0;
        const bool isOff = ! isOn && (kind == 0x80 || kind == 0x90);

        if (onlySounding && isOff && ! isSet (ts.active, channel, note))
            continue;

        ts.midi.addEvent (e.bytes, 3, (int)(e.sample - blockStart));

        if (isOn)
            setBit (ts.active, channel, note, true);
        else if (isOff)
            setBit (ts.active, channel, note, false);
    }

    ts.nextEventSample = cursor < numEvents ? events[cursor].sample : std::numeric_limits<juce::int64>::max();
}

/** The guide notes' share of a block: their note-offs, then their note-ons,
    at the block's start, whether the transport runs or not. */
void addGuideMidi (EditPlayer::TrackState& ts) noexcept
{
    // Most blocks of most tracks have no guide notes: one flag says so.
    if (! std::exchange (ts.guideQueued, false))
        return;

    if (anySet (ts.guideOffs))
        addNoteOffs (ts.midi, ts.guideOffs);

    for (int i = 0; i < ts.numGuideOns; ++i)
    {
        const auto& on = ts.guideOns[(size_t)i];
        const juce::uint8 bytes[3] = { (juce::uint8) (0x90 | on.channel), on.note, on.velocity };
        ts.midi.addEvent (bytes, 3, 0);
    }

    ts.numGuideOns = 0;
}

bool playsSlots (const EditPlayer::TrackState& ts) noexcept
{
    return ts.launcher != nullptr && ! ts.launcher->isPlainTimeline();
}

/** Starts, at the block's start, the timeline notes that began before `start`
    and still sound there (a player taking over from another mid-note). */
void chaseHeldNotes (EditPlayer::TrackState& ts, juce::int64 start) noexcept
{
    const auto& plan = *ts.plan;
    const auto& notes = plan.notes;
    auto it = std::lower_bound (notes.begin(), notes.end(), start,
                                [] (const PlannedNote& n, juce::int64 s) { return n.onSample < s; });

    while (it != notes.begin())
    {
        --it;

        if (it->onSample < start - plan.longestNote)
            break;

        if (it->offSample > start && ! isSet (ts.active, it->channel, it->pitch))
        {
            const juce::uint8 on[3] = { (juce::uint8) (0x90 | it->channel), (juce::uint8)it->pitch,
                                        juce::jmax ((juce::uint8)1, it->velocity) };
            ts.midi.addEvent (on, 3, 0);
            setBit (ts.active, it->channel, it->pitch, true);
        }
    }
}

void gatherMidi (EditPlayer::TrackState& ts, const PlaybackPlan& plan, juce::int64 start, int numSamples, bool jumped,
                 bool isPlaying) noexcept
{
    auto& midi = ts.midi;
    midi.clear();

    if (std::exchange (ts.offsPending, false) && anySet (ts.pendingOffs))
        addNoteOffs (midi, ts.pendingOffs);

    if (! isPlaying)
    {
        // A stopped transport plays nothing of the timeline, and what still
        // sounds stops here.
        if (anySet (ts.active))
            addNoteOffs (midi, ts.active);

        if (ts.slotVoices().serial != 0)
            endSlotNotes (ts.slotVoices(), midi, 0);

        addGuideMidi (ts);
        return;
    }

    if (jumped)
    {
        addNoteOffs (midi, ts.active);
        seekTimeline (ts, start);

        if (ts.slotVoices().serial != 0)
            endSlotNotes (ts.slotVoices(), midi, 0);

        if (ts.chaseNotes && ! playsSlots (ts))
            chaseHeldNotes (ts, start);
    }

    ts.chaseNotes = false;

    const auto end = start + numSamples;

    if (! playsSlots (ts))
    {
        if (ts.slotVoices().serial != 0)
            endSlotNotes (ts.slotVoices(), midi, 0);

        addTimelineMidi (ts, start, end, start, false);
        addGuideMidi (ts);
        return;
    }

    for (int i = 0; i < ts.launcher->numSpans; ++i)
    {
        const auto& span = ts.launcher->spans[(size_t)i];
        const int offset = (int)(span.from - start);

        if (span.slot == nullptr)
        {
            if (ts.slotVoices().serial != 0)
                endSlotNotes (ts.slotVoices(), midi, offset);

            addTimelineMidi (ts, span.from, span.to, start, true);
            continue;
        }

        // The slot replaces the timeline: what the timeline has sounding ends here.
        addNoteOffs (midi, ts.active, offset);

        if (ts.slotVoices().serial != span.serial)
        {
            endSlotNotes (ts.slotVoices(), midi, offset);
            ts.slotVoices().serial = span.serial;
        }

        if (span.chase)
            chaseSlotNotes (span, plan, start, ts.slotVoices(), midi);

        addSlotMidi (span, plan, start, ts.slotVoices(), midi);
    }

    addGuideMidi (ts);
}

/** Sums a bus for one block of a chunk from its senders' kept blocks, in plan
    order and skipping silent ones, as the stage-by-stage path builds it. */
void sumBusOfChunk (const EditPlayer::Session& session, int busIndex, int slot, int block, int n,
                    juce::AudioBuffer<float>& bus) noexcept
{
    bus.clear();
    const int at = block * session.plan->blockSize;
    OrderedSum sum (bus, n);

    for (auto [trackIndex, step] : session.busSenders[(size_t)busIndex])
    {
        auto& sender = *session.tracks[(size_t)trackIndex];

        if (sender.sendSilent[(size_t)step][(size_t)(slot * session.blocksPerChunk + block)] == 0)
            sum.add (sender.chunkSends[(size_t)step][(size_t)slot], at);
    }
}

/** Where a block of an offline chunk lives: the chunk slot and the block's index in it. */
struct ChunkBlock
{
    int slot = 0, block = 0;
};

/** The live MIDI input's share of a block on a track armed for it, at the
    samples it came. */
void addLiveMidi (EditPlayer::TrackState& ts, const EditPlayer::Session& session, int numSamples) noexcept
{
    if (! ts.monitorsMidi || session.liveMidi == nullptr)
        return;

    const int from = session.liveMidiFrom;

    for (const auto m : *session.liveMidi)
    {
        if (m.samplePosition < from || m.samplePosition >= from + numSamples || m.numBytes < 1 || m.numBytes > 3)
            continue;

        const int status = m.data[0] & 0xf0, channel = m.data[0] & 0x0f;
        const int note = m.numBytes > 1 ? (m.data[1] & 0x7f) : 0;

        if (status == 0x90 && m.numBytes == 3 && m.data[2] > 0)
            setBit (ts.liveSounding, channel, note, true);
        else if (status == 0x80 || status == 0x90)
            setBit (ts.liveSounding, channel, note, false);
        else if (status == 0xb0 && m.numBytes == 3 && (note == 123 || note == 120))
            for (int n = 0; n < 128; ++n)
                setBit (ts.liveSounding, channel, n, false);

        ts.midi.addEvent (m.data, m.numBytes, m.samplePosition - from);
    }
}

/** The device's input on a track armed for audio, sample for sample. */
void addLiveAudio (EditPlayer::TrackState& ts, const EditPlayer::Session& session, int numSamples) noexcept
{
    if (! ts.monitorsAudio || session.liveAudio == nullptr || session.numLiveAudio < 1)
        return;

    const int from = session.liveMidiFrom;
    const float* left = session.liveAudio[0];
    const float* right = session.numLiveAudio > 1 ? session.liveAudio[1] : left;

    if (left != nullptr)
        ts.buffer.addFrom (0, 0, left + from, numSamples);

    if (right != nullptr)
        ts.buffer.addFrom (1, 0, right + from, numSamples);
}

/** A track's input for one block: its MIDI into ts.midi and its clips' audio
    into ts.buffer (cleared first). */
[[gnu::always_inline]] inline void startTrackBlock (EditPlayer::TrackState& ts, const EditPlayer::Session& session,
                                                    const PluginRenderContext& block, juce::int64 blockStart,
                                                    bool jumped) noexcept
{
    const auto& plan = *session.plan;
    const int n = block.bufferNumSamples;
    auto& buffer = ts.buffer;
    buffer.clear();

    // Most blocks of a playing track hold no MIDI of any kind: no event on
    // the timeline before the block's end, nothing pending from a plan swap,
    // a jump, a slot or a guide note. gatherMidi would only clear the buffer.
    if (block.isPlaying && ! jumped && ts.nextEventSample >= blockStart + n && ! ts.offsPending && ! ts.chaseNotes &&
        ! ts.guideQueued && ts.launcher == nullptr && ts.ownVoices.serial == 0)
        ts.midi.clear();
    else
        gatherMidi (ts, plan, blockStart, n, jumped, block.isPlaying);
    addLiveMidi (ts, session, n);
    addLiveAudio (ts, session, n);

    if (block.isPlaying && ! playsSlots (ts))
    {
        if (ts.hasAudioClips)
            addClipAudio (ts.plan->audioClips, ts.clipSources, buffer, ts.clipScratch, blockStart, n);
    }
    else if (block.isPlaying)
    {
        for (int i = 0; i < ts.launcher->numSpans; ++i)
        {
            const auto& span = ts.launcher->spans[(size_t)i];
            const int offset = (int)(span.from - blockStart);

            if (span.slot == nullptr && ! ts.plan->audioClips.empty())
            {
                addClipAudio (ts.plan->audioClips, ts.clipSources, buffer, ts.clipScratch, span.from,
                              (int)(span.to - span.from), offset);
            }
            else if (span.slot != nullptr && span.slot->hasAudio)
            {
                const auto index = (size_t)(span.slot - ts.launcher->plan->slots.data());

                if (auto* source = ts.slotSources[index].get())
                    addSlotAudio (span, plan, *source, buffer, ts.clipScratch, blockStart);
            }
        }
    }
}

/** Asks, as a plug-in of the track returns, for the line of each later
    step's plug-in that the player reads before calling it (its bypass flag
    beside the virtual table): the plug-in's work has evicted them, and
    fetched one by one as the steps reach them each is a wait of the
    engine's own, where asked for together they arrive together. */
[[gnu::always_inline]] inline void prefetchPlugins (const EditPlayer::TrackState& ts, size_t first, size_t end) noexcept
{
    for (size_t i = first; i < end; ++i)
        __builtin_prefetch (ts.steps[i].plugin);
}

/** A send step's buffer for the block, written by the player while the
    send's gain holds (AuxSendPlugin::takeHeldGain): the bits the send leaves
    in a cleared buffer, channel 0 copied (scaled) from the input, channel 1
    added to zeros, or a cleared buffer where the send adds nothing (silent
    input, a gain of 0, a bus other than the plan's). False when the send
    must run itself (after its buffer is cleared). */
bool writeHeldSend (AuxSendPlugin& send, const PluginRenderContext& context, const juce::AudioBuffer<float>& input,
                    juce::AudioBuffer<float>& sent, int planBusNumber, int n) noexcept
{
    if (! EditPlayer::writesHeldSends())
        return false;

    float gain = 1.0f;
    int busNumber = 0;

    if (! send.takeHeldGain (context, gain, busNumber))
        return false;

    if (gain == 0.0f || busNumber != planBusNumber || input.hasBeenCleared() || input.getNumChannels() == 0)
    {
        sent.clear();
        return true;
    }

    // A short block leaves the rest of the buffer as a cleared one would be.
    if (n != sent.getNumSamples())
        sent.clear();

    const float* left = input.getReadPointer (0);
    const float* right = input.getReadPointer (juce::jmin (1, input.getNumChannels() - 1));

    if (gain == 1.0f)
        std::memcpy (sent.getWritePointer (0), left, sizeof (float) * (size_t)n);
    else
        blockops::copyWithGain (sent.getWritePointer (0), left, gain, n);

    blockops::copyOntoZeros (sent.getWritePointer (1), right, gain, n);
    return true;
}

/** What an aux return does to the track's block, for a return reading its
    bus undelayed: adds the complete bus (when the return asks for the bus
    the plan routes to it and it is not silent), channel by channel. */
void addReturnedBus (const AuxReturnPlugin& ret, const EditPlayer::Session& session, const PlaybackPlan::Step& step,
                     juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (n <= 0 || step.busIndex < 0 || ret.getActiveBusNumber() != session.plan->busNumbers[(size_t)step.busIndex])
        return;

    const auto& bus = session.busBuffers[(size_t)step.busIndex];

    if (bus.hasBeenCleared())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        blockops::addFrom (buffer, ch, 0, bus.getReadPointer (juce::jmin (ch, bus.getNumChannels() - 1)), n);
}

/** Runs a track's steps first..end-1 over one block in `buffer`, with `midi`;
    `cursor` (the track, or one of its pieces) tells a send or return which
    step runs. */
template <typename Cursor>
void runSteps (EditPlayer::TrackState& ts, const EditPlayer::Session& session, const PluginRenderContext& block,
               juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Cursor& cursor, size_t first, size_t end,
               const ChunkBlock* chunk) noexcept
{
    const auto& plan = *session.plan;
    const int n = block.bufferNumSamples;
    auto context = block;
    context.destBuffer = &buffer;
    context.bufferForMidiMessages = &midi;
    context.auxBuses = &cursor;

    for (size_t i = first; i < end; ++i)
    {
        const auto& step = ts.steps[i];

        if (step.inputDelay > 0)
            ts.inputDelays[i].process (buffer, 0, n);

        if (step.route == PlaybackPlan::Step::Route::send)
        {
            // A send at a held gain, running as it is (enabled, not fading),
            // is written here, replacing the last block's: no clear first,
            // no call into the send.
            if (step.latency == 0 && step.plugin->isEnabled() && (plan.isRendering || ts.wetGains[i] == 1.0f) &&
                writeHeldSend (static_cast<AuxSendPlugin&> (*step.plugin), context, buffer, ts.routeBuffers[i],
                               plan.busNumbers[(size_t)step.busIndex], n))
                continue;

            ts.routeBuffers[i].clear();
        }
        else if (step.route == PlaybackPlan::Step::Route::returnBus && chunk != nullptr)
        {
            sumBusOfChunk (session, step.busIndex, chunk->slot, chunk->block, n, ts.routeBuffers[i]);
            ts.routeDelays[i].process (ts.routeBuffers[i], 0, n);
        }
        else if (step.route == PlaybackPlan::Step::Route::returnBus && step.routeDelay == 0 && step.latency == 0 &&
                 step.plugin->isEnabled() && (plan.isRendering || ts.wetGains[i] == 1.0f))
        {
            // A return reading its bus as it is, running as it is: the
            // player adds the bus itself, as the return would.
            addReturnedBus (static_cast<AuxReturnPlugin&> (*step.plugin), session, step, buffer, n);
            continue;
        }
        else if (step.route == PlaybackPlan::Step::Route::returnBus && step.routeDelay > 0)
        {
            auto& delayed = ts.routeBuffers[i];

            for (int ch = 0; ch < 2; ++ch)
                delayed.copyFrom (ch, 0, session.busBuffers[(size_t)step.busIndex], ch, 0, n);

            ts.routeDelays[i].process (delayed, 0, n);
        }

        const bool enabled = step.plugin->isEnabled();
        // Nothing toggles during a render: its plug-ins never fade.
        auto* wet = plan.isRendering ? nullptr : &ts.wetGains[i];
        const float target = enabled ? 1.0f : 0.0f;

        if (! enabled && (wet == nullptr || *wet == target))
        {
            // Bypassed, the plug-in's latency stays in the path, so nothing else moves.
            if (step.latency > 0)
                ts.bypassDelays[i].process (buffer, 0, n);

            continue;
        }

        const auto runStep = [&] (const PluginRenderContext& stepContext)
        {
            // Only a send or a return finds a bus (busBufferOfStep): for any
            // other step the cursor's null step answers the same.
            if (step.route == PlaybackPlan::Step::Route::none)
            {
                runPlugin (step, stepContext, cursor.pluginClocks, cursor.timesPlugins);
                return;
            }

            cursor.currentStep = &step;
            cursor.currentStepIndex = (int)i;
            runPlugin (step, stepContext, cursor.pluginClocks, cursor.timesPlugins);
            cursor.currentStep = nullptr;
            cursor.currentStepIndex = -1;
        };

        // A render neither fades nor keeps a dry signal for a bypass: the
        // plug-in just runs.
        if (wet == nullptr)
        {
            runStep (context);

            if (! step.isMixer)
                prefetchPlugins (ts, i + 1, end);

            continue;
        }

        const bool fading = *wet != target;

        // While the plug-in runs, its bypass delay goes on hearing the dry
        // signal, so a bypass can fade to it at once.
        if (fading || step.latency > 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                ts.dryScratch.copyFrom (ch, 0, buffer, ch, 0, n);

            if (step.latency > 0)
                ts.bypassDelays[i].process (ts.dryScratch, 0, n);
        }

        const PluginRenderContext* stepContext = &context;
        PluginRenderContext bypassContext; // only a plug-in being bypassed gets its own (other MIDI)

        if (fading && ! enabled)
        {
            bypassContext = context;
            stepContext = &bypassContext;
            ts.bypassMidi.clear();
            ts.bypassMidi.addEvents (midi, 0, -1, 0);
            // At the block's end, after any note-on of the block, for the
            // timeline's notes and a playing slot's.
            auto sounding = ts.active;

            for (size_t w = 0; w < sounding.size(); ++w)
                sounding[w] |= ts.guideSounding[w] | ts.liveSounding[w];

            addNoteOffs (ts.bypassMidi, sounding, n - 1);
            const auto& slotNotes = ts.slotVoices();

            for (int pitch = 0; pitch < 128; ++pitch)
                if (slotNotes.offAt[(size_t)pitch] >= 0)
                {
                    const juce::uint8 off[3] = { 0x80, (juce::uint8)pitch, 0 };
                    ts.bypassMidi.addEvent (off, 3, n - 1);
                }
            bypassContext.bufferForMidiMessages = &ts.bypassMidi;
        }

        runStep (*stepContext);

        if (! step.isMixer)
            prefetchPlugins (ts, i + 1, end);

        if (fading)
        {
            const float fadeBy = fadeStep (plan.sampleRate);
            crossfade (buffer, ts.dryScratch, n, *wet, target, fadeBy);

            if (step.route == PlaybackPlan::Step::Route::send)
                applyFade (ts.routeBuffers[i], n, *wet, target, fadeBy);

            *wet = fadeGainAt (*wet, target, fadeBy, n - 1);
        }
    }
}

/** The end of a track's block, after its last step: the fade of a silenced
    track, the envelope followers and the delay that compensates latency. */
[[gnu::always_inline]] inline void finishTrackBlock (EditPlayer::TrackState& ts, const EditPlayer::Session& session,
                                                     juce::AudioBuffer<float>& buffer, int n, juce::int64 blockStart,
                                                     const ChunkBlock* chunk) noexcept
{
    const auto& plan = *session.plan;

    // A silenced track is heard nowhere: it fades out of the mix and its
    // sends, and in again when it plays.
    if (const float target = ts.silenced ? 0.0f : 1.0f; ts.gain != target || target == 0.0f)
    {
        const float fadeBy = fadeStep (plan.sampleRate);

        if (ts.gain == 0.0f && target == 0.0f)
            buffer.clear();
        else
            applyFade (buffer, n, ts.gain, target, fadeBy);

        for (size_t i = 0; i < ts.plan->steps.size() && chunk == nullptr; ++i)
            if (ts.plan->steps[i].route == PlaybackPlan::Step::Route::send)
            {
                if (ts.gain == 0.0f && target == 0.0f)
                    ts.routeBuffers[i].clear();
                else
                    applyFade (ts.routeBuffers[i], n, ts.gain, target, fadeBy);
            }

        ts.gain = fadeGainAt (ts.gain, target, fadeBy, n - 1);
    }

    // Followers hear the track as its plug-ins left it, before the delay that
    // lines it up with the other tracks.
    if (ts.hasFollowers)
        for (auto* follower : ts.plan->followers)
            follower->processTrackOutput (buffer, n, blockStart);

    if (! ts.compensation.isEmpty())
        ts.compensation.process (buffer, 0, n);
}

/** Whether the track's last step, a volume, may leave its gain to the mix
    this block: it runs as it is (enabled, not fading; a render never fades),
    and the track is heard as it is (not fading out or silenced). */
bool mixMayTakeVolume (const EditPlayer::TrackState& ts) noexcept
{
    return ts.mixVolume != nullptr && ts.mixVolume->isEnabled() &&
           (ts.session->plan->isRendering || ts.wetGains.back() == 1.0f) && ! ts.silenced && ts.gain == 1.0f;
}

//==============================================================================
// Sleep. While the transport is stopped, a live track whose plug-ins all allow
// it (Plugin::canSleepWhenIdle) and that has had no MIDI, no sounding note,
// no input and an output (and sends) below -120 dBFS for its longest tail
// falls asleep: its plug-ins and delay lines are cleared once, and from then
// on its blocks are exact silence without calling them. Anything that could
// make it sound wakes it for the whole block it arrives in, so a note lands
// on its sample: play, MIDI of any kind (live input, guide notes, note-offs),
// a launched slot, a bus it returns carrying sound, or a change of a
// parameter, a bypass or automation of one of its plug-ins. Waking, it plays
// what freshly initialised plug-ins would: a stop long enough to sleep makes
// the next start independent of how long the stop lasted.

/** Below -120 dBFS. */
constexpr float quietLevel = 1.0e-6f;

/** The quiet every sleeping track waits for at least, in seconds. */
constexpr double minimumQuietSeconds = 1.0;

bool isQuiet (const juce::AudioBuffer<float>& b, int n) noexcept
{
    if (b.hasBeenCleared() || b.getNumSamples() == 0)
        return true;

    for (int ch = 0; ch < juce::jmin (2, b.getNumChannels()); ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (b.getReadPointer (ch), n);

        if (range.getStart() <= -quietLevel || range.getEnd() >= quietLevel)
            return false;
    }

    return true;
}

juce::uint32 sumParameterChanges (const EditPlayer::TrackState& ts) noexcept
{
    juce::uint32 sum = 0;

    for (size_t i = 0; i < ts.numSteps; ++i)
        sum += ts.steps[i].plugin->getParameterChangeCount();

    return sum;
}

/** No plug-in fades in or out or follows automation, and the track's own
    gain holds. */
bool stepsAtRest (const EditPlayer::TrackState& ts) noexcept
{
    if (ts.gain != (ts.silenced ? 0.0f : 1.0f))
        return false;

    for (size_t i = 0; i < ts.numSteps; ++i)
    {
        auto& plugin = *ts.steps[i].plugin;

        if (ts.wetGains[i] != (plugin.isEnabled() ? 1.0f : 0.0f) || plugin.hasActiveAutomation())
            return false;
    }

    return true;
}

bool anyNoteSounds (const EditPlayer::TrackState& ts) noexcept
{
    return anySet (ts.active) || anySet (ts.guideSounding) || anySet (ts.liveSounding) || ts.slotVoices().serial != 0;
}

/** Whether the live MIDI input has a message for the running block. */
bool liveMidiInBlock (const EditPlayer::Session& session, int numSamples) noexcept
{
    if (session.liveMidi == nullptr)
        return false;

    for (const auto m : *session.liveMidi)
        if (m.samplePosition >= session.liveMidiFrom && m.samplePosition < session.liveMidiFrom + numSamples)
            return true;

    return false;
}

/** Whether the block must run on an asleep track. Everything that could give
    it MIDI is looked at before any is gathered (a stopped, asleep track has
    no sounding note, no note-off pending and no slot playing), so a block it
    sleeps through touches no more of it than these fields. */
bool mustWake (EditPlayer::TrackState& ts, const EditPlayer::Session& session,
               const PluginRenderContext& block) noexcept
{
    if (! session.sleepAllowed || block.isPlaying || ts.guideQueued || ts.offsPending)
        return true;

    if (ts.monitorsMidi && liveMidiInBlock (session, block.bufferNumSamples))
        return true;

    if (ts.returnsBuses)
        for (size_t i = 0; i < ts.numSteps; ++i)
            if (const auto& step = ts.steps[i]; step.route == PlaybackPlan::Step::Route::returnBus &&
                                                step.busIndex >= 0 &&
                                                ! session.busBuffers[(size_t)step.busIndex].hasBeenCleared())
                return true;

    // The process-wide count first, then the plug-ins' own: a change between
    // the two reads shows in the next block.
    if (const auto changes = Plugin::getSoundChangeCount(); changes != ts.changesSeen)
    {
        ts.changesSeen = changes;

        if (sumParameterChanges (ts) != ts.stepChanges || ! stepsAtRest (ts))
            return true;
    }

    return false;
}

/** After a block that ran: whether the track was idle and quiet in it (read
    before a silenced track's fade, which would hide what its plug-ins play). */
bool wasIdleAndQuiet (const EditPlayer::TrackState& ts, const EditPlayer::Session& session,
                      const PluginRenderContext& block) noexcept
{
    const int n = block.bufferNumSamples;

    if (! session.sleepAllowed || block.isPlaying || ! ts.midi.isEmpty() || playsSlots (ts) || anyNoteSounds (ts) ||
        ! isQuiet (ts.buffer, n) || ! stepsAtRest (ts))
        return false;

    for (size_t i = 0; i < ts.numSteps; ++i)
        if (ts.steps[i].route == PlaybackPlan::Step::Route::send && ! isQuiet (ts.routeBuffers[i], n))
            return false;

    return true;
}

void fallAsleep (EditPlayer::TrackState& ts) noexcept
{
    ts.changesSeen = Plugin::getSoundChangeCount();
    ts.stepChanges = sumParameterChanges (ts);

    for (size_t i = 0; i < ts.numSteps; ++i)
    {
        ts.steps[i].plugin->clearAudioState();
        ts.bypassDelays[i].clear();
        ts.inputDelays[i].clear();
        ts.routeDelays[i].clear();
        ts.routeBuffers[i].clear();
    }

    ts.compensation.clear();
    ts.buffer.clear();
    ts.mixGains[0] = ts.mixGains[1] = 1.0f;
    ts.asleep = true;
}

/** Asks for the lines of a track's state that its next block reads before
    any of them is needed: after the plug-ins of the tracks before it they
    are no longer in the nearest caches, and fetched one by one as the block
    reaches them each is a wait of the engine's own, where asked for
    together they arrive together. Addresses inside the state only: nothing
    here waits for a load. */
[[gnu::always_inline]] inline void prefetchTrackState (const EditPlayer::TrackState& ts) noexcept
{
    const auto range = [] (const void* from, size_t bytes)
    {
        const auto* p = static_cast<const char*> (from);

        for (size_t at = 0; at < bytes; at += 64)
            __builtin_prefetch (p + at);

        __builtin_prefetch (p + bytes - 1);
    };

    range (&ts, (size_t)(reinterpret_cast<const char*> (&ts.hotSteps + 1) - reinterpret_cast<const char*> (&ts)));
    range (&ts.buffer, sizeof (ts.buffer));
    range (&ts.midi, sizeof (ts.midi));
}

/** One block of a track on the calling thread, all its steps in a row. */
void runTrack (EditPlayer::TrackState& ts, const EditPlayer::Session& session, const PluginRenderContext& block,
               juce::int64 blockStart, bool jumped) noexcept
{
    if (ts.asleep)
    {
        // Its buffer and sends were left cleared, its mix gains at 1.
        if (! mustWake (ts, session, block))
            return;

        ts.asleep = false;
        ts.publishedAsleep = false;
        ts.quietSamples = 0;
    }

    prefetchPlugins (ts, 0, ts.numSteps);
    startTrackBlock (ts, session, block, blockStart, jumped);
    ts.timesPlugins = session.blockTimesPlugins;
    const auto numSteps = ts.numSteps;
    ts.mixGains[0] = ts.mixGains[1] = 1.0f;

    if (! mixMayTakeVolume (ts))
    {
        runSteps (ts, session, block, ts.buffer, ts.midi, ts, 0, numSteps, nullptr);
    }
    else
    {
        runSteps (ts, session, block, ts.buffer, ts.midi, ts, 0, numSteps - 1, nullptr);
        auto context = block;
        context.destBuffer = &ts.buffer;

        // A gain that moves in this block is applied by the volume itself.
        if (! ts.mixVolume->takeHeldGains (context, ts.mixGains[0], ts.mixGains[1]))
            runSteps (ts, session, block, ts.buffer, ts.midi, ts, numSteps - 1, numSteps, nullptr);
    }

    const bool quiet = ts.maySleep && wasIdleAndQuiet (ts, session, block);
    finishTrackBlock (ts, session, ts.buffer, block.bufferNumSamples, blockStart, nullptr);

    if (ts.maySleep)
    {
        ts.quietSamples = quiet ? ts.quietSamples + block.bufferNumSamples : 0;

        if (quiet && ts.quietSamples >= ts.sleepAfterSamples)
            fallAsleep (ts);
    }
}

void writeMasterOutput (const EditPlayer::Session&, const juce::AudioBuffer<float>& master,
                        juce::AudioBuffer<float>& output, int outputStart, int numSamples) noexcept;

/** Runs the master chain over `master` (the tracks already summed) and
    writes the result to output channels 0 and 1, clearing the others. The
    master may be session.outputView, referring to those channels of the
    output from outputStart: then the chain runs in place there. */
void runMasterChain (EditPlayer::Session& session, const PluginRenderContext& context, juce::AudioBuffer<float>& master,
                     juce::AudioBuffer<float>& output, int outputStart, int numSamples) noexcept
{
    const auto& plan = *session.plan;
    session.emptyMidi.clear();
    auto masterContext = context;
    masterContext.destBuffer = &master;
    masterContext.bufferForMidiMessages = &session.emptyMidi;
    masterContext.auxBuses = &session;

    for (size_t i = 0; i < plan.masterSteps.size(); ++i)
    {
        auto& step = plan.masterSteps[i];

        if (step.route == PlaybackPlan::Step::Route::returnBus && step.routeDelay > 0)
        {
            auto& delayed = session.masterRouteBuffers[i];

            for (int ch = 0; ch < 2; ++ch)
                delayed.copyFrom (ch, 0, session.busBuffers[(size_t)step.busIndex], ch, 0, numSamples);

            session.masterRouteDelays[i].process (delayed, 0, numSamples);
        }

        // A bypass fades as on a track, and the bypass delay of a latent
        // plug-in goes on hearing the dry signal while it runs.
        const bool enabled = step.plugin->isEnabled();
        auto& wet = session.masterWetGains[i];
        const float target = enabled ? 1.0f : 0.0f;

        if (plan.isRendering)
            wet = target;

        if (wet == target && ! enabled)
        {
            if (step.latency > 0)
                session.masterBypassDelays[i].process (master, 0, numSamples);

            continue;
        }

        const bool fading = wet != target;

        // A volume at held gains (the master's own, most blocks) scales the
        // master as its own processing would, without a call into it.
        if (auto* volume = session.masterVolumes[i]; volume != nullptr && ! fading && step.latency == 0)
        {
            float gains[2];

            if (volume->takeHeldGains (masterContext, gains[0], gains[1]))
            {
                for (int ch = 0; ch < 2; ++ch)
                    master.applyGain (ch, 0, numSamples, gains[ch]);

                continue;
            }
        }

        if (fading || (step.latency > 0 && ! plan.isRendering))
        {
            auto& dry = session.masterDry;

            for (int ch = 0; ch < 2; ++ch)
                dry.copyFrom (ch, 0, master, ch, 0, numSamples);

            if (step.latency > 0)
                session.masterBypassDelays[i].process (dry, 0, numSamples);
        }

        session.masterStep = &step;
        session.masterStepIndex = (int)i;
        runPlugin (step, masterContext, session.masterPluginClocks, session.blockTimesPlugins);
        session.masterStep = nullptr;
        session.masterStepIndex = -1;

        if (fading)
        {
            const float fadeBy = fadeStep (plan.sampleRate);
            crossfade (master, session.masterDry, numSamples, wet, target, fadeBy);
            wet = fadeGainAt (wet, target, fadeBy, numSamples - 1);
        }
    }

    writeMasterOutput (session, master, output, outputStart, numSamples);
}

/** Writes the master to output channels 0 and 1 from outputStart, clearing
    the others (in place, channels 0 and 1 already hold it). */
void writeMasterOutput (const EditPlayer::Session& session, const juce::AudioBuffer<float>& master,
                        juce::AudioBuffer<float>& output, int outputStart, int numSamples) noexcept
{
    const bool inPlace = &master == &session.outputView;

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        // In place, a cleared master has cleared its channels of the output.
        if (ch < 2 && inPlace)
            continue;

        if (ch < 2 && ! master.hasBeenCleared())
            output.copyFrom (ch, outputStart, master, ch, 0, numSamples);
        else
            output.clear (ch, outputStart, numSamples);
    }
}

//==============================================================================
// The master chain sleeps by the tracks' rules once every track of the plan
// sleeps: its input is then exact silence, as buses carry only what the
// tracks send and nothing else is summed into it (the click, previews and
// other sources are added to the device's output after the player). Asleep,
// its plug-ins are not called and its output is exact silence; it wakes for
// the whole block in which a track wakes, the transport plays or one of its
// plug-ins changes (a parameter, the bypass, automation), and a new plan
// starts it awake.

juce::uint32 sumMasterParameterChanges (const EditPlayer::Session& session) noexcept
{
    juce::uint32 sum = 0;

    for (const auto& step : session.plan->masterSteps)
        sum += step.plugin->getParameterChangeCount();

    return sum;
}

/** No master plug-in fades in or out or follows automation. */
bool masterAtRest (const EditPlayer::Session& session) noexcept
{
    const auto& steps = session.plan->masterSteps;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        auto& plugin = *steps[i].plugin;

        if (session.masterWetGains[i] != (plugin.isEnabled() ? 1.0f : 0.0f) || plugin.hasActiveAutomation())
            return false;
    }

    return true;
}

/** Whether the block must run on the asleep master chain; tracksAsleep: every
    track slept through the block. */
bool masterMustWake (EditPlayer::Session& session, const PluginRenderContext& block, bool tracksAsleep) noexcept
{
    if (! session.sleepAllowed || block.isPlaying || ! tracksAsleep)
        return true;

    // As on a track: the process-wide count first, then the plug-ins' own.
    if (const auto changes = Plugin::getSoundChangeCount(); changes != session.masterChangesSeen)
    {
        session.masterChangesSeen = changes;

        if (sumMasterParameterChanges (session) != session.masterStepChanges || ! masterAtRest (session))
            return true;
    }

    return false;
}

void masterFallAsleep (EditPlayer::Session& session) noexcept
{
    session.masterChangesSeen = Plugin::getSoundChangeCount();
    session.masterStepChanges = sumMasterParameterChanges (session);

    for (size_t i = 0; i < session.plan->masterSteps.size(); ++i)
    {
        session.plan->masterSteps[i].plugin->clearAudioState();
        session.masterBypassDelays[i].clear();
        session.masterRouteDelays[i].clear();
        session.masterRouteBuffers[i].clear();
    }

    session.masterAsleep = true;
}

/** The master's share of a block run block by block: its chain over the sum
    of the tracks in `master`, or, asleep, that sum (silence) as it is. */
void runMasterBlock (EditPlayer::Session& session, const PluginRenderContext& context, juce::AudioBuffer<float>& master,
                     juce::AudioBuffer<float>& output, int outputStart, int numSamples, bool tracksAsleep) noexcept
{
    if (session.masterAsleep)
    {
        // No track ran: the sum left the master cleared.
        if (! masterMustWake (session, context, tracksAsleep))
        {
            writeMasterOutput (session, master, output, outputStart, numSamples);
            return;
        }

        session.masterAsleep = false;
        session.masterQuietSamples = 0;
    }

    runMasterChain (session, context, master, output, outputStart, numSamples);

    if (! session.masterMaySleep)
        return;

    const bool quiet =
        session.sleepAllowed && ! context.isPlaying && masterAtRest (session) && isQuiet (master, numSamples);
    session.masterQuietSamples =
        quiet ? juce::jmin (session.masterQuietSamples + numSamples, session.masterSleepAfterSamples) : 0;

    if (quiet && tracksAsleep && session.masterQuietSamples >= session.masterSleepAfterSamples)
        masterFallAsleep (session);
}

/** Whether every track of a stage sleeps and the block finds them stopped:
    then the calling thread looks at them alone (each wakes there if it must)
    instead of waking the workers for nothing, block after block at rest. */
bool stageSleeps (const EditPlayer::Session& session, const PluginRenderContext& block, int first, int last) noexcept
{
    if (! session.sleepAllowed || block.isPlaying)
        return false;

    for (int i = first; i < last; ++i)
        if (! session.tracks[(size_t)i]->asleep)
            return false;

    return true;
}

void runTrackJob (void* context, int index) noexcept
{
    auto& session = *static_cast<EditPlayer::Session*> (context);
    runTrack (*session.tracks[(size_t)(session.stageFirst + index)], session, session.block, session.blockStart,
              session.jumped);
}

//==============================================================================
// Offline chunks. Task number = chunk * (pieces + 2) + piece, counting the
// pieces of all tracks in plan order, then the mix (task `pieces`) and the
// master (`pieces + 1`). A piece's task waits for its own previous chunk, for
// the piece before it in its track (the first piece: for the last pieces of
// the tracks sending to the buses it returns), and for the master of the
// chunk that last used its chunk slot. The mix sums the tracks' blocks of its
// chunk, in plan order, once the last piece of every track is done; mixes of
// different chunks may run at once. The master runs its chain on the mix and
// waits for it and for its own previous chunk: its chain is the one part of
// a render that runs chunk after chunk, so it does no summing of its own.
// Frames one task runs before it hands over: the longest of these whose kept
// blocks (every slot of every track's blocks and sends) fit in
// chunkStorageBytes, else the shortest. Longer chunks spend less of the
// render handing tasks over; the memory grows with the song's tracks.
constexpr int chunkFrameChoices[] = { 8192, 4096, 2048 };
constexpr size_t chunkStorageBytes = 32u << 20;

int numTasksPerChunk (const EditPlayer::Session& session) noexcept
{
    return (int)session.taskPieces.size() + 2;
}

PluginRenderContext blockContext (const EditPlayer::Session& session, juce::int64 blockStart, int n) noexcept
{
    PluginRenderContext context;
    context.bufferStartSample = 0;
    context.bufferNumSamples = n;
    context.editTime = { sampleToTime (blockStart, session.plan->sampleRate),
                         sampleToTime (blockStart + n, session.plan->sampleRate) };
    context.isPlaying = session.spanPlaying;
    context.isRendering = session.plan->isRendering;
    return context;
}

void initialiseChunkCounters (EditPlayer::Session& session, int chunk) noexcept
{
    const int perChunk = numTasksPerChunk (session);
    auto* counters = &session.pending[(size_t)((chunk % EditPlayer::Session::counterSlots) * perChunk)];
    const int previous = chunk > 0 ? 1 : 0;
    const int slotUser = chunk >= EditPlayer::Session::chunkSlots ? 1 : 0;

    for (int who = 0; who < perChunk - 2; ++who)
    {
        const auto [track, piece] = session.taskPieces[(size_t)who];
        const int before = piece > 0 ? 1 : (int)session.tracks[(size_t)track]->senders.size();
        counters[who].store (previous + before + slotUser, std::memory_order_relaxed);
    }

    counters[perChunk - 2].store ((int)session.tracks.size(), std::memory_order_relaxed);
    counters[perChunk - 1].store (1 + previous, std::memory_order_relaxed);
}

void releaseTask (EditPlayer::Session& session, int chunk, int who) noexcept
{
    if (chunk >= session.spanChunks)
        return;

    const int perChunk = numTasksPerChunk (session);
    auto& counter = session.pending[(size_t)((chunk % EditPlayer::Session::counterSlots) * perChunk + who)];

    if (counter.fetch_sub (1, std::memory_order_acq_rel) == 1)
    {
        if (who == perChunk - 1)
        {
            session.readyMaster.store (chunk * perChunk + who, std::memory_order_release);
        }
        else
        {
            [[maybe_unused]] const bool queued = session.ready.push (chunk * perChunk + who);
            jassert (queued);
        }

        // Pairs with the fence of a thread going to sleep: either it sees the
        // task, or this sees it asleep and wakes it.
        std::atomic_thread_fence (std::memory_order_seq_cst);

        if (session.sleepers.load (std::memory_order_relaxed) > 0)
            session.readySignal.post();
    }
}

/** Runs one piece of a track over the blocks of a chunk. The first piece
    starts each block from the track's input and keeps it in the track's
    chunkOut; a later one runs on the kept block in place. The last piece
    ends the track's blocks, which stay there for the mix. */
void runPieceChunk (EditPlayer::Session& session, EditPlayer::TrackState& ts, int pieceIndex, int chunk) noexcept
{
    const int blockSize = session.plan->blockSize;
    const int slot = chunk % EditPlayer::Session::chunkSlots;
    auto& piece = *ts.pieces[(size_t)pieceIndex];
    const bool first = pieceIndex == 0, last = pieceIndex + 1 == (int)ts.pieces.size();
    auto& buffer = first ? ts.buffer : piece.ownBuffer;
    auto& midi = first ? ts.midi : piece.noMidi;

    for (int j = 0; j < session.blocksPerChunk; ++j)
    {
        const int offset = (chunk * session.blocksPerChunk + j) * blockSize;

        if (offset >= session.spanSamples)
            break;

        const int n = juce::jmin (blockSize, session.spanSamples - offset);
        const auto blockStart = session.spanStart + offset;
        const ChunkBlock where{ slot, j };
        const auto flag = (size_t)(slot * session.blocksPerChunk + j);
        const auto context = blockContext (session, blockStart, n);

        if (first)
        {
            const bool jumped = offset == 0 ? session.spanJumped : ! session.spanPlaying;
            startTrackBlock (ts, session, context, blockStart, jumped);
        }
        else
        {
            // A block of the full block size, as a working buffer would be
            // (a chunk holds whole blocks), and left as the previous step
            // left it: cleared or not.
            auto* const* kept = ts.chunkOut[(size_t)slot].getArrayOfWritePointers();
            float* block[] = { kept[0] + j * blockSize, kept[1] + j * blockSize };
            buffer.setDataToReferTo (block, 2, blockSize);

            if (piece.inSilent[flag] != 0)
                buffer.clear();
        }

        piece.timesPlugins = timesBlock (*session.plan, blockStart);
        runSteps (ts, session, context, buffer, midi, piece, piece.firstStep, piece.endStep, &where);

        for (size_t s = piece.firstStep; s < piece.endStep; ++s)
        {
            if (ts.steps[s].route != PlaybackPlan::Step::Route::send)
                continue;

            auto& sent = ts.routeBuffers[s];
            ts.routeDelays[s].process (sent, 0, n);
            ts.sendSilent[s][flag] = sent.hasBeenCleared() ? 1 : 0;

            if (! sent.hasBeenCleared())
                for (int ch = 0; ch < 2; ++ch)
                    ts.chunkSends[s][(size_t)slot].copyFrom (ch, j * blockSize, sent, ch, 0, n);
        }

        if (last)
            finishTrackBlock (ts, session, buffer, n, blockStart, &where);

        auto& silentFlags = last ? ts.outSilent : ts.pieces[(size_t)pieceIndex + 1]->inSilent;
        silentFlags[flag] = buffer.hasBeenCleared() ? 1 : 0;

        if (first && ! buffer.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                ts.chunkOut[(size_t)slot].copyFrom (ch, j * blockSize, buffer, ch, 0, n);
    }
}

/** Sums the tracks' blocks of a chunk, block by block in plan order, as the
    master would sum them, and keeps each sum (and whether it is silence) for
    the master's task. */
void runMixChunk (EditPlayer::Session& session, int chunk) noexcept
{
    const int blockSize = session.plan->blockSize;
    const int slot = chunk % EditPlayer::Session::chunkSlots;
    auto& mix = session.mixBlocks[(size_t)slot];

    for (int j = 0; j < session.blocksPerChunk; ++j)
    {
        const int offset = (chunk * session.blocksPerChunk + j) * blockSize;

        if (offset >= session.spanSamples)
            break;

        const int n = juce::jmin (blockSize, session.spanSamples - offset);
        const auto flag = (size_t)(slot * session.blocksPerChunk + j);
        mix.clear();

        {
            OrderedSum sum (mix, n);

            for (auto& ts : session.tracks)
                if (ts->outSilent[flag] == 0)
                    sum.add (ts->chunkOut[(size_t)slot], j * blockSize);
        }

        session.mixSilent[flag] = mix.hasBeenCleared() ? 1 : 0;

        if (! mix.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                session.mixChunks[(size_t)slot].copyFrom (ch, j * blockSize, mix, ch, 0, n);
    }
}

void runMasterChunk (EditPlayer::Session& session, int chunk) noexcept
{
    const int blockSize = session.plan->blockSize;
    const int slot = chunk % EditPlayer::Session::chunkSlots;

    for (int j = 0; j < session.blocksPerChunk; ++j)
    {
        const int offset = (chunk * session.blocksPerChunk + j) * blockSize;

        if (offset >= session.spanSamples)
            break;

        const int n = juce::jmin (blockSize, session.spanSamples - offset);
        const auto flag = (size_t)(slot * session.blocksPerChunk + j);
        auto& master = session.master;
        master.clear(); // then the mix's bits, or silence left flagged as silence

        if (session.mixSilent[flag] == 0)
            for (int ch = 0; ch < 2; ++ch)
                master.copyFrom (ch, 0, session.mixChunks[(size_t)slot], ch, j * blockSize, n);

        // Only the master's own returns read whole buses here (a track's
        // return summed its bus for itself): the master's chunks run one
        // after another, and any work here holds up the render.
        for (const auto& step : session.plan->masterSteps)
            if (step.route == PlaybackPlan::Step::Route::returnBus && step.busIndex >= 0)
                sumBusOfChunk (session, step.busIndex, slot, j, n, session.busBuffers[(size_t)step.busIndex]);

        session.blockTimesPlugins = timesBlock (*session.plan, session.spanStart + offset);
        countTimedBlock (session, session.blockTimesPlugins, n);
        runMasterChain (session, blockContext (session, session.spanStart + offset, n), session.master,
                        *session.spanOutput, session.spanOutputStart + offset, n);
    }
}

void completeChunkTask (EditPlayer::Session& session, int task) noexcept
{
    const int perChunk = numTasksPerChunk (session);
    const int chunk = task / perChunk, who = task % perChunk, masterIndex = perChunk - 1, mixIndex = perChunk - 2;

    if (who < mixIndex)
    {
        releaseTask (session, chunk + 1, who);
        const auto [track, piece] = session.taskPieces[(size_t)who];
        const auto& ts = *session.tracks[(size_t)track];

        if (piece + 1 < (int)ts.pieces.size())
        {
            releaseTask (session, chunk, who + 1);
        }
        else
        {
            for (int reader : ts.readers)
                releaseTask (session, chunk, session.tracks[(size_t)reader]->firstTask);

            releaseTask (session, chunk, mixIndex);
        }
    }
    else if (who == mixIndex)
    {
        releaseTask (session, chunk, masterIndex);
    }
    else
    {
        // The chunk whose counters reuse this one's counter slot can only
        // start after this master, so its counters are set up here, before
        // anything can count them down.
        if (const int next = chunk + EditPlayer::Session::chunkSlots + 1; next < session.spanChunks)
            initialiseChunkCounters (session, next);

        releaseTask (session, chunk + 1, masterIndex);

        for (int t = 0; t < mixIndex; ++t)
            releaseTask (session, chunk + EditPlayer::Session::chunkSlots, t);
    }

    if (session.tasksDone.fetch_add (1, std::memory_order_acq_rel) + 1 == session.spanTasks)
    {
        // Whoever sleeps now may leave; one that went to sleep too late sees
        // the count instead (the same pairing as for a queued task).
        std::atomic_thread_fence (std::memory_order_seq_cst);
        session.readySignal.post (session.sleepers.load (std::memory_order_relaxed));
    }
}

void pauseBriefly() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

/** A task that may run, the master's first; false when none is. */
bool takeReadyTask (EditPlayer::Session& session, int& task) noexcept
{
    if (session.readyMaster.load (std::memory_order_relaxed) >= 0)
    {
        task = session.readyMaster.exchange (-1, std::memory_order_acquire);

        if (task >= 0)
            return true;
    }

    return session.ready.pop (task);
}

void chunkWorkerJob (void* context, int) noexcept
{
    auto& session = *static_cast<EditPlayer::Session*> (context);
    const int masterIndex = numTasksPerChunk (session) - 1;
    int idle = 0;
    juce::int64 busy = 0; // added to the session's count once, as the thread leaves

    while (session.tasksDone.load (std::memory_order_acquire) < session.spanTasks)
    {
        int task = 0;

        if (! takeReadyTask (session, task))
        {
            // Nothing is ready until a running task ends: spin a little, as
            // that is usually soon, then sleep so that the threads still
            // working keep the machine.
            if (++idle < 512)
            {
                pauseBriefly();
                continue;
            }

            session.sleepers.fetch_add (1, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_seq_cst);
            const bool found = takeReadyTask (session, task);

            if (! found && session.tasksDone.load (std::memory_order_acquire) < session.spanTasks)
                session.readySignal.wait();

            session.sleepers.fetch_sub (1, std::memory_order_relaxed);
            idle = 0;

            if (! found)
                continue;
        }

        idle = 0;
        const int chunk = task / (masterIndex + 1), who = task % (masterIndex + 1);
        const auto started = PlaybackPlan::readPluginClock();

        if (who < masterIndex - 1)
        {
            const auto [track, piece] = session.taskPieces[(size_t)who];
            runPieceChunk (session, *session.tracks[(size_t)track], piece, chunk);
        }
        else if (who == masterIndex - 1)
        {
            runMixChunk (session, chunk);
        }
        else
        {
            runMasterChunk (session, chunk);
        }

        busy += PlaybackPlan::readPluginClock() - started;
        completeChunkTask (session, task);
    }

    session.taskClocks.fetch_add (busy, std::memory_order_relaxed);
}

/** Renders a span of whole blocks through chunk tasks on the workers, and
    says how busy they were. */
EditPlayer::WorkerLoad runChunks (EditPlayer::Session& session, TrackWorkers& workers, juce::AudioBuffer<float>& output,
                                  int outputStart, int numSamples, juce::int64 editStart, bool jumped,
                                  bool isPlaying) noexcept
{
    const int chunkLength = session.blocksPerChunk * session.plan->blockSize;
    session.spanOutput = &output;
    session.spanOutputStart = outputStart;
    session.spanSamples = numSamples;
    session.spanStart = editStart;
    session.spanJumped = jumped;
    session.spanPlaying = isPlaying;
    session.spanChunks = (numSamples + chunkLength - 1) / chunkLength;
    session.spanTasks = session.spanChunks * numTasksPerChunk (session);
    session.tasksDone.store (0, std::memory_order_relaxed);
    session.taskClocks.store (0, std::memory_order_relaxed);
    session.readySignal.drain();

    for (int chunk = 0; chunk <= EditPlayer::Session::chunkSlots && chunk < session.spanChunks; ++chunk)
        initialiseChunkCounters (session, chunk);

    session.readyMaster.store (-1, std::memory_order_relaxed);

    for (int who = 0; who < numTasksPerChunk (session); ++who)
        if (session.pending[(size_t)who].load (std::memory_order_relaxed) == 0)
            session.ready.push (who);

    const auto started = PlaybackPlan::readPluginClock();
    workers.run (workers.getNumThreads(), chunkWorkerJob, &session);

    // run() returns once every thread has left chunkWorkerJob, its count added.
    return { session.taskClocks.load (std::memory_order_relaxed), PlaybackPlan::readPluginClock() - started,
             workers.getNumThreads() };
}

void countTimedBlock (EditPlayer::Session& session, bool timed, int n) noexcept
{
    if (! session.plan->measurePluginTime)
        return;

    session.allSamples += n;
    session.timedSamples += timed ? n : 0;
}

/** Adds the plug-in time counted by the tracks, their pieces and the master
    to the plan's count, as the timed blocks' clocks scaled to all blocks.
    The calling thread, after the tracks ran. */
void flushPluginClocks (EditPlayer::Session& session) noexcept
{
    if (! session.plan->measurePluginTime)
        return;

    auto total = std::exchange (session.masterPluginClocks, 0);

    for (auto& ts : session.tracks)
    {
        total += std::exchange (ts->pluginClocks, 0);

        for (auto& piece : ts->pieces)
            total += std::exchange (piece->pluginClocks, 0);
    }

    session.timedClocks += total;

    // Scaled over everything this session ran, so that calls of a block or
    // two (a device's) neither lose nor multiply the blocks they time.
    const auto estimate =
        session.timedSamples > 0
            ? (juce::int64) ((double)session.timedClocks * (double)session.allSamples / (double)session.timedSamples)
            : 0;
    session.plan->pluginClocks.fetch_add (estimate - std::exchange (session.reportedClocks, estimate),
                                          std::memory_order_relaxed);
}
} // namespace

std::vector<size_t> EditPlayer::getPieceStarts (const PlaybackPlan::TrackPlan& track)
{
    const auto& steps = track.steps;
    size_t splitFrom = 0;

    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i].plugin->takesMidiInput() || steps[i].plugin->isSynth())
            splitFrom = i + 1;

    std::vector<size_t> starts{ 0 };
    bool pieceHasWork = false; // the piece so far runs a plug-in of its own

    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (steps[i].isMixer)
            continue;

        if (pieceHasWork && i >= splitFrom && starts.size() < EditPlayer::maxPiecesPerTrack)
            starts.push_back (i);

        pieceHasWork = true;
    }

    return starts;
}

namespace
{
/** Chunk storage and the task graph of a rendering plan; off (0 blocks per
    chunk) when an envelope follower ties tracks together within a block. */
void prepareChunks (EditPlayer::Session& session)
{
    const auto& plan = *session.plan;

    if (! plan.isRendering || session.tracks.size() < 2)
        return;

    for (auto& tp : plan.tracks)
        if (! tp.followers.isEmpty())
            return;

    const int slots = EditPlayer::Session::chunkSlots;
    size_t keptBuffers = 1; // the mix

    for (auto& ts : session.tracks)
    {
        ++keptBuffers; // the track's blocks, which its pieces work on in turn

        for (auto& step : ts->plan->steps)
            if (step.route == PlaybackPlan::Step::Route::send)
                ++keptBuffers;
    }

    int chunkFrames = chunkFrameChoices[std::size (chunkFrameChoices) - 1];

    for (const int frames : chunkFrameChoices)
    {
        if (keptBuffers * (size_t)slots * (size_t)frames * 2 * sizeof (float) <= chunkStorageBytes)
        {
            chunkFrames = frames;
            break;
        }
    }

    const int blocks = juce::jmax (1, chunkFrames / plan.blockSize);
    session.blocksPerChunk = blocks;
    session.chunkStorage = std::make_unique<ChunkStorage> (keptBuffers * (size_t)slots, blocks * plan.blockSize);
    auto& storage = *session.chunkStorage;
    session.busSenders.assign (plan.busNumbers.size(), {});
    session.mixBlocks.resize ((size_t)slots);
    session.mixChunks.resize ((size_t)slots);

    for (int slot = 0; slot < slots; ++slot)
    {
        prepareBuffer (session.mixBlocks[(size_t)slot], plan.blockSize);
        storage.attach (session.mixChunks[(size_t)slot]);
    }

    session.mixSilent.assign ((size_t)(slots * blocks), 1);

    for (int t = 0; t < (int)session.tracks.size(); ++t)
    {
        auto& ts = *session.tracks[(size_t)t];
        const auto& steps = ts.plan->steps;
        ts.chunkOut.resize ((size_t)slots);

        for (auto& b : ts.chunkOut)
            storage.attach (b);

        ts.outSilent.assign ((size_t)(slots * blocks), 1);
        ts.chunkSends.resize (steps.size());
        ts.sendSilent.resize (steps.size());

        for (size_t s = 0; s < steps.size(); ++s)
        {
            if (steps[s].route != PlaybackPlan::Step::Route::send)
                continue;

            ts.chunkSends[s].resize ((size_t)slots);

            for (auto& b : ts.chunkSends[s])
                storage.attach (b);

            ts.sendSilent[s].assign ((size_t)(slots * blocks), 1);
            session.busSenders[(size_t)steps[s].busIndex].push_back ({ t, (int)s });
        }

        const auto starts = EditPlayer::getPieceStarts (*ts.plan);
        ts.firstTask = (int)session.taskPieces.size();

        for (size_t p = 0; p < starts.size(); ++p)
        {
            auto piece = std::make_unique<EditPlayer::TrackState::Piece>();
            piece->track = &ts;
            piece->firstStep = starts[p];
            piece->endStep = p + 1 < starts.size() ? starts[p + 1] : steps.size();

            if (p > 0)
                piece->inSilent.assign ((size_t)(slots * blocks), 1);

            ts.pieces.push_back (std::move (piece));
            session.taskPieces.push_back ({ t, (int)p });
        }
    }

    auto addOnce = [] (std::vector<int>& list, int value)
    {
        if (std::find (list.begin(), list.end(), value) == list.end())
            list.push_back (value);
    };

    for (int t = 0; t < (int)session.tracks.size(); ++t)
        for (auto& step : session.tracks[(size_t)t]->plan->steps)
            if (step.route == PlaybackPlan::Step::Route::returnBus && step.busIndex >= 0)
                for (auto [sender, sendStep] : session.busSenders[(size_t)step.busIndex])
                {
                    addOnce (session.tracks[(size_t)t]->senders, sender);
                    addOnce (session.tracks[(size_t)sender]->readers, t);
                }

    const int counters = EditPlayer::Session::counterSlots * numTasksPerChunk (session);
    session.pending = std::make_unique<std::atomic<int>[]> ((size_t)counters);
    session.ready.prepare (counters);
}
} // namespace

//==============================================================================
EditPlayer::EditPlayer()
    : observed (std::make_unique<ObservedTrack[]> ((size_t)maxObservedTracks))
{
}

EditPlayer::~EditPlayer()
{
    workers.reset();
}

void EditPlayer::setNumThreads (int numThreads, bool startInBackground)
{
    numThreads = juce::jlimit (1, 64, numThreads);

    if (numThreads == getNumThreads())
        return;

    workers.reset();

    if (numThreads > 1)
        workers = std::make_unique<TrackWorkers> (numThreads, startInBackground);
}

juce::StringArray EditPlayer::getClipAudioErrors() const
{
    return clipStore.getErrors();
}

juce::int64 EditPlayer::getClipUnderrunSamples() const
{
    return clipStore.getUnderrunSamples();
}

void EditPlayer::setLaunchScript (std::vector<ScriptedLaunch> script)
{
    std::stable_sort (script.begin(), script.end(),
                      [] (const ScriptedLaunch& a, const ScriptedLaunch& b) { return a.sample < b.sample; });
    launchScript = std::move (script);
    launchScriptCursor = 0;
}

void EditPlayer::prepareLauncherCarry (const std::vector<std::pair<juce::int64, juce::int64>>& trackPairs)
{
    launcherCarried = false;
    launcherCarry.assign (trackPairs.size(), {});

    for (size_t i = 0; i < trackPairs.size(); ++i)
    {
        launcherCarry[i].fromTrack = trackPairs[i].first;
        launcherCarry[i].toTrack = trackPairs[i].second;
    }
}

void EditPlayer::carryLauncherFrom (EditPlayer& previous, juce::int64 previousSample) noexcept
{
    auto* old = previous.handoff.getCurrent();

    if (old == nullptr || launcherCarry.empty())
        return;

    // Launches asked of the old edit just before the switch are its last
    // block's: they go on here too.
    old->launcher->takeRequests (previousSample);

    for (auto& carried : launcherCarry)
        old->launcher->carryOut (carried);

    launcherCarried = true;
}

void EditPlayer::collectGarbage()
{
    handoff.collectGarbage();
}

void EditPlayer::setPlan (PlaybackPlan::Ptr plan)
{
    if (plan == nullptr)
    {
        handoff.publish (nullptr);
        return;
    }

    juce::ReferenceCountedObjectPtr<Session> session (new Session());
    session->plan = plan;
    session->launcher = std::make_unique<LauncherRuntime> (*plan);
    const int blockSize = plan->blockSize;

    for (auto& tp : plan->tracks)
    {
        auto ts = std::make_unique<TrackState>();
        ts->plan = &tp;
        ts->steps = tp.steps.data();
        ts->numSteps = tp.steps.size();

        if (tp.steps.size() <= TrackState::maxHotSteps)
        {
            std::copy (tp.steps.begin(), tp.steps.end(), ts->hotSteps.begin());
            ts->steps = ts->hotSteps.data();
        }

        ts->midiEvents = tp.midi.data();
        ts->numMidiEvents = tp.midi.size();
        ts->silenced = tp.silenced;
        ts->monitorsMidi = tp.monitorsMidi;
        ts->monitorsAudio = tp.monitorsAudio;
        ts->hasAudioClips = ! tp.audioClips.empty();
        ts->hasFollowers = ! tp.followers.isEmpty();
        ts->session = session.get();
        ts->maySleep = ! plan->isRendering && ! tp.monitorsAudio && tp.followers.isEmpty();
        double quietSeconds = minimumQuietSeconds;

        for (const auto& step : tp.steps)
        {
            ts->maySleep = ts->maySleep && step.plugin->canSleepWhenIdle();
            ts->returnsBuses = ts->returnsBuses || step.route == PlaybackPlan::Step::Route::returnBus;
            quietSeconds = juce::jmax (quietSeconds, step.plugin->getTailSeconds());
        }

        ts->sleepAfterSamples = (int)std::ceil (juce::jlimit (0.0, 60.0, quietSeconds) * plan->sampleRate);
        prepareBuffer (ts->buffer, blockSize);
        ts->midi.ensureSize ((size_t)plan->midiCapacity);

        const auto numSteps = tp.steps.size();
        ts->bypassDelays.resize (numSteps);
        ts->inputDelays.resize (numSteps);
        ts->routeDelays.resize (numSteps);
        ts->routeBuffers.resize (numSteps);

        for (size_t i = 0; i < numSteps; ++i)
        {
            const auto& step = tp.steps[i];
            ts->bypassDelays[i].prepare (step.latency, blockSize);
            ts->inputDelays[i].prepare (step.inputDelay, blockSize);
            ts->routeDelays[i].prepare (step.routeDelay, blockSize);

            if (step.route != PlaybackPlan::Step::Route::none)
                prepareBuffer (ts->routeBuffers[i], blockSize);
        }

        // Live, a track keeps half a second of its output: when another
        // path's latency changes its compensation, it glides to the new
        // delay from what it played instead of starting silent.
        ts->compensation.prepare (tp.compensationSamples, blockSize,
                                  plan->isRendering ? 0 : (int)(plan->sampleRate * 0.5));

        if (! tp.steps.empty() && tp.followers.isEmpty() && ts->compensation.isEmpty())
            if (const auto& last = tp.steps.back();
                last.route == PlaybackPlan::Step::Route::none && last.latency == 0 && last.inputDelay == 0)
                ts->mixVolume = dynamic_cast<VolumeAndPanPlugin*> (last.plugin);
        ts->gain = tp.silenced ? 0.0f : 1.0f;

        for (const auto& step : tp.steps)
            ts->wetGains.push_back (step.plugin->isEnabled() ? 1.0f : 0.0f);

        if (! plan->isRendering)
        {
            prepareBuffer (ts->dryScratch, blockSize);
            ts->bypassMidi.ensureSize ((size_t)plan->midiCapacity + 16 * 128 * 16);
        }

        // Clip sources are loaded on the loader's threads and kept by clip id
        // while their material stays the same.
        for (auto& clip : tp.audioClips)
            ts->clipSources.push_back (clipStore.get (clip, plan->sampleRate, blockSize, plan->isRendering));

        bool slotAudio = false;

        if ((ts->launcher = session->launcher->findTrack (tp.itemID)) != nullptr)
            for (auto& slot : ts->launcher->plan->slots)
            {
                slotAudio = slotAudio || slot.hasAudio;
                ts->slotSources.push_back (
                    slot.hasAudio ? clipStore.get (slot.audio, plan->sampleRate, blockSize, plan->isRendering)
                                  : nullptr);
            }

        if (! tp.audioClips.empty() || slotAudio)
            prepareBuffer (ts->clipScratch, blockSize);

        // The first plan of a player (a song just opened) finds its plug-ins
        // freshly initialised, as a track that fell asleep leaves them: such
        // a track starts asleep instead of running silence for its tail.
        // adoptState wakes the tracks a plan takes over from another.
        ts->changesSeen = Plugin::getSoundChangeCount();
        ts->stepChanges = sumParameterChanges (*ts);
        ts->asleep = ts->maySleep;
        session->tracks.push_back (std::move (ts));
    }

    for (const auto& [first, last] : plan->getStages())
    {
        auto& sends = session->stageSends.emplace_back();

        for (int t = first; t < last; ++t)
            for (size_t i = 0; i < plan->tracks[(size_t)t].steps.size(); ++i)
                if (const auto& step = plan->tracks[(size_t)t].steps[i]; step.route == PlaybackPlan::Step::Route::send)
                    sends.push_back ({ step.busIndex, t, i });

        std::stable_sort (sends.begin(), sends.end(),
                          [] (const Session::StageSend& a, const Session::StageSend& b)
                          { return a.busIndex < b.busIndex; });
    }

    clipStore.purgeUnused();

    // A render plays every clip from its first sample, so it waits for the
    // loader here rather than play the silence of a clip still loading.
    if (plan->isRendering)
        clipStore.waitUntilReady();
    session->busBuffers.resize (plan->busNumbers.size());

    for (auto& b : session->busBuffers)
        prepareBuffer (b, blockSize);

    prepareBuffer (session->master, blockSize);
    session->masterMaySleep = ! plan->isRendering;
    double masterQuietSeconds = minimumQuietSeconds;
    int masterDelays = plan->masterLatencySamples;

    for (const auto& step : plan->masterSteps)
    {
        session->masterMaySleep = session->masterMaySleep && step.plugin->canSleepWhenIdle();
        masterQuietSeconds = juce::jmax (masterQuietSeconds, step.plugin->getTailSeconds());
        masterDelays = juce::jmax (masterDelays, plan->masterLatencySamples + step.routeDelay);
    }

    // As its tracks, the master chain of a player's first plan starts asleep.
    session->masterChangesSeen = Plugin::getSoundChangeCount();
    session->masterStepChanges = sumMasterParameterChanges (*session);
    session->masterAsleep = session->masterMaySleep;

    // What its delay lines hold comes out after the plug-ins' tails.
    session->masterSleepAfterSamples =
        (int)std::ceil (juce::jlimit (0.0, 60.0, masterQuietSeconds) * plan->sampleRate) + masterDelays;
    session->masterBypassDelays.resize (plan->masterSteps.size());
    session->masterRouteDelays.resize (plan->masterSteps.size());
    session->masterRouteBuffers.resize (plan->masterSteps.size());

    if (! plan->isRendering)
        prepareBuffer (session->masterDry, blockSize);

    for (size_t i = 0; i < plan->masterSteps.size(); ++i)
    {
        const auto& step = plan->masterSteps[i];
        session->masterWetGains.push_back (step.plugin->isEnabled() ? 1.0f : 0.0f);
        session->masterVolumes.push_back (
            step.route == PlaybackPlan::Step::Route::none ? dynamic_cast<VolumeAndPanPlugin*> (step.plugin) : nullptr);
        session->masterBypassDelays[i].prepare (step.latency, blockSize);
        session->masterRouteDelays[i].prepare (step.routeDelay, blockSize);

        if (step.route == PlaybackPlan::Step::Route::returnBus)
            prepareBuffer (session->masterRouteBuffers[i], blockSize);
    }

    // Chunk storage only serves worker threads: one thread renders block by
    // block and needs none.
    if (workers != nullptr)
        prepareChunks (*session);

    handoff.publish (session);
}

void EditPlayer::adoptState (Session* previous, Session& next, juce::int64 atSample) noexcept
{
    if (previous == nullptr)
        return;

    next.launcher->adoptFrom (*previous->launcher);
    // The master chain of a plan that takes over starts awake.
    next.masterAsleep = false;

    // How far the last track that moved moved: a track inserted or removed
    // shifts every track after it by the same distance, so a big song's swap
    // looks there before it searches.
    std::ptrdiff_t shift = 0;

    for (size_t i = 0; i < next.tracks.size(); ++i)
    {
        auto& ts = *next.tracks[i];
        TrackState* old = nullptr;
        const auto heldAt = [&] (std::ptrdiff_t j)
        {
            return j >= 0 && j < (std::ptrdiff_t)previous->tracks.size() &&
                   previous->tracks[(size_t)j]->plan->itemID == ts.plan->itemID;
        };

        // Usually the track sits where it did; search only when it moved.
        if (heldAt ((std::ptrdiff_t)i))
            old = previous->tracks[i].get();
        else if (heldAt ((std::ptrdiff_t)i + shift))
            old = previous->tracks[(size_t)((std::ptrdiff_t)i + shift)].get();

        for (size_t j = 0; old == nullptr && j < previous->tracks.size(); ++j)
            if (previous->tracks[j]->plan->itemID == ts.plan->itemID)
            {
                old = previous->tracks[j].get();
                shift = (std::ptrdiff_t)j - (std::ptrdiff_t)i;
            }

        seekTimeline (ts, atSample);
        // A track new to a running player starts awake (its plug-ins may
        // have played elsewhere); one the new plan takes over stays asleep
        // only while it slept and keeps the very same plug-ins, whose state
        // that sleep cleared: then nothing of it runs again for its tail.
        const bool staysAsleep =
            old != nullptr && old->asleep && ts.maySleep && old->numSteps == ts.numSteps &&
            std::equal (ts.steps, ts.steps + ts.numSteps, old->steps,
                        [] (const PlaybackPlan::Step& a, const PlaybackPlan::Step& b) { return a.plugin == b.plugin; });
        ts.asleep = staysAsleep;

        if (staysAsleep)
        {
            ts.changesSeen = old->changesSeen;
            ts.stepChanges = old->stepChanges;
        }

        if (old == nullptr)
            continue;

        ts.pendingOffs = old->pendingOffs;
        ts.guideSounding = old->guideSounding;
        ts.guideOffs = old->guideOffs;
        ts.guideOns = old->guideOns;
        ts.numGuideOns = old->numGuideOns;
        ts.guideQueued = old->guideQueued;
        ts.offsPending = true;

        // Disarmed mid-note, the input's notes end; still armed, they go on.
        if (ts.plan->monitorsMidi)
            ts.liveSounding = old->liveSounding;
        else
            for (size_t w = 0; w < ts.pendingOffs.size(); ++w)
                ts.pendingOffs[w] |= old->liveSounding[w];
        ts.slotVoices() = old->launcher != nullptr ? old->launcher->voices : old->ownVoices;

        // Only the notes that sound: a swap of a big song at rest costs no
        // look at each of its tracks' 2048 notes on the audio thread.
        for (size_t w = 0; w < old->active.size(); ++w)
            for (auto word = old->active[w]; word != 0; word &= word - 1)
            {
                const int channel = (int)(w / 2), note = (int)(w % 2) * 64 + __builtin_ctzll (word);
                const bool kept = planHoldsNoteAt (*ts.plan, channel, note, atSample);
                setBit (ts.active, channel, note, kept);
                setBit (ts.pendingOffs, channel, note, ! kept);
            }

        ts.compensation.takeStateFrom (old->compensation);
        ts.gain = old->gain;

        // Asleep, it sounded nothing: no note-off waits for it.
        if (staysAsleep && ! anySet (ts.pendingOffs) && ! ts.guideQueued)
            ts.offsPending = false;
        else
            ts.asleep = false;

        for (size_t s = 0; s < ts.plan->steps.size(); ++s)
            for (size_t o = 0; o < old->plan->steps.size(); ++o)
                if (old->plan->steps[o].plugin == ts.plan->steps[s].plugin)
                {
                    ts.wetGains[s] = old->wetGains[o];
                    ts.bypassDelays[s].takeStateFrom (old->bypassDelays[o]);
                    ts.inputDelays[s].takeStateFrom (old->inputDelays[o]);
                    ts.routeDelays[s].takeStateFrom (old->routeDelays[o]);
                    break;
                }
    }

    for (size_t s = 0; s < next.plan->masterSteps.size(); ++s)
        for (size_t o = 0; o < previous->plan->masterSteps.size(); ++o)
            if (previous->plan->masterSteps[o].plugin == next.plan->masterSteps[s].plugin)
            {
                next.masterWetGains[s] = previous->masterWetGains[o];
                next.masterBypassDelays[s].takeStateFrom (previous->masterBypassDelays[o]);
                next.masterRouteDelays[s].takeStateFrom (previous->masterRouteDelays[o]);
                break;
            }
}

void EditPlayer::process (juce::AudioBuffer<float>& output, int outputStartSample, int numSamples,
                          juce::int64 editStartSample, bool isPlaying, const juce::MidiBuffer* liveMidi,
                          int liveMidiStart, const float* const* liveAudio, int numLiveAudio)
{
    const ScopedDspThreadFlags flags;
    auto* session = handoff.acquire ([editStartSample] (Session* previous, Session* next) noexcept
                                     { adoptState (previous, *next, editStartSample); });

    if (session == nullptr)
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.clear (ch, outputStartSample, numSamples);

        for (int i = 0; i < numObserved; ++i)
            observed[(size_t)i].itemID.store (0, std::memory_order_release);

        numObserved = 0;
        lastPath = Path::silent;
        lastWorkerLoad = {};
        return;
    }

    // An offline span of several blocks runs as overlapping chunk tasks: one
    // hand-over per chunk and track instead of one per block and stage.
    // The launcher decides at block starts and may cut blocks short, so a
    // plan with launcher slots runs block by block. Every plan carries the
    // edit's request queue, but without slots a request has nothing to act
    // on; the live player (which always runs block by block) drains it.
    const bool launches = ! session->launcher->isEmpty() || launchScriptCursor < launchScript.size();

    if (workers != nullptr && session->blocksPerChunk > 0 && ! launches && numSamples >= 2 * session->plan->blockSize)
    {
        lastWorkerLoad = runChunks (*session, *workers, output, outputStartSample, numSamples, editStartSample,
                                    nextExpectedSample != editStartSample, isPlaying);
        flushPluginClocks (*session);
        nextExpectedSample = isPlaying ? editStartSample + numSamples : -1;
        lastPath = Path::chunks;
        return;
    }

    lastPath = Path::blocks;
    lastWorkerLoad = {};
    session->sleepAllowed = ! session->plan->isRendering && sleepsWhenIdle.load (std::memory_order_relaxed);
    session->liveMidi = liveMidi;
    session->liveAudio = liveAudio;
    session->numLiveAudio = liveAudio != nullptr ? numLiveAudio : 0;

    if (chaseRequested.exchange (false, std::memory_order_acq_rel))
        for (auto& ts : session->tracks)
            ts->chaseNotes = true;

    if (std::exchange (launcherCarried, false))
        session->launcher->carryIn (launcherCarry.data(), launcherCarry.size());

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (session->plan->blockSize, numSamples - done);
        session->liveMidiFrom = liveMidiStart + done;
        done += processBlock (*session, output, outputStartSample + done, n, editStartSample + done, isPlaying);
    }

    session->liveMidi = nullptr;
    session->liveAudio = nullptr;
    flushPluginClocks (*session);

    if (! session->plan->isRendering)
        publishSoundingNotes (*session);
}

bool EditPlayer::isMasterAsleep() const noexcept
{
    auto* session = handoff.getCurrent();
    return session != nullptr && session->masterAsleep;
}

bool& EditPlayer::writesHeldSends() noexcept
{
    static bool writes = true;
    return writes;
}

int EditPlayer::getNumSleepingTracks() const noexcept
{
    int num = 0;

    if (auto* session = handoff.getCurrent())
        for (const auto& ts : session->tracks)
            num += ts->asleep ? 1 : 0;

    return num;
}

void EditPlayer::publishSoundingNotes (Session& session) noexcept
{
    const int num = juce::jmin ((int)session.tracks.size(), maxObservedTracks);

    for (int i = 0; i < num; ++i)
    {
        auto& ts = *session.tracks[(size_t)i];

        // An asleep track sounds nothing, and its entry says so since its
        // first block asleep (the entries follow the session's tracks).
        if (ts.asleep && std::exchange (ts.publishedAsleep, true) && i < numObserved)
            continue;

        auto& entry = observed[(size_t)i];
        NoteBits bits = ts.active;

        for (size_t w = 0; w < bits.size(); ++w)
            bits[w] |= ts.guideSounding[w] | ts.liveSounding[w];

        // Slot notes play on channel 1.
        for (int pitch = 0; pitch < 128; ++pitch)
            if (ts.slotVoices().offAt[(size_t)pitch] >= 0)
                setBit (bits, 0, pitch, true);

        entry.itemID.store (0, std::memory_order_relaxed);

        for (size_t w = 0; w < bits.size(); ++w)
            entry.bits[w].store (bits[w], std::memory_order_relaxed);

        entry.itemID.store (ts.plan->itemID, std::memory_order_release);
    }

    for (int i = num; i < numObserved; ++i)
        observed[(size_t)i].itemID.store (0, std::memory_order_release);

    numObserved = num;
}

std::vector<std::pair<int, int>> EditPlayer::getSoundingNotes (juce::int64 trackItemID) const
{
    std::vector<std::pair<int, int>> notes;

    if (trackItemID == 0)
        return notes;

    for (int i = 0; i < maxObservedTracks; ++i)
    {
        auto& entry = observed[(size_t)i];

        if (entry.itemID.load (std::memory_order_acquire) != trackItemID)
            continue;

        for (int channel = 0; channel < 16; ++channel)
            for (int half = 0; half < 2; ++half)
            {
                const auto word = entry.bits[(size_t)(channel * 2 + half)].load (std::memory_order_relaxed);

                for (int bit = 0; bit < 64; ++bit)
                    if (((word >> bit) & 1) != 0)
                        notes.emplace_back (channel + 1, half * 64 + bit);
            }

        break;
    }

    return notes;
}

int EditPlayer::processBlock (Session& session, juce::AudioBuffer<float>& output, int outputStart, int numSamples,
                              juce::int64 editStart, bool isPlaying)
{
    const auto& plan = *session.plan;

    // As in chunks, a render without slots or a script left leaves the
    // request queue alone: there is nothing a request could start.
    const bool launches = ! session.launcher->isEmpty() || launchScriptCursor < launchScript.size();

    if (launches || (plan.launchRequests != nullptr && ! plan.isRendering))
        numSamples = (int)(session.launcher->run (editStart, numSamples, isPlaying, nextExpectedSample, launchScript,
                                                  launchScriptCursor) -
                           editStart);
    session.jumped = nextExpectedSample != editStart;
    nextExpectedSample = isPlaying ? editStart + numSamples : -1;
    session.blockStart = editStart;

    session.blockTimesPlugins = timesBlock (plan, editStart);
    countTimedBlock (session, session.blockTimesPlugins, numSamples);

    if (plan.guideNotes != nullptr)
        plan.guideNotes->popAll (
            [&session] (const GuideNoteEvent& e)
            {
                for (auto& ts : session.tracks)
                    if (e.trackItemID == ts->plan->itemID ||
                        (e.trackItemID == 0 && e.kind == GuideNoteEvent::Kind::allOff))
                        ts->takeGuideEvent (e);
            });

    // A bus holds the last block until the stage that sums its senders
    // replaces it: nothing reads it before (its returns run in later stages,
    // the master's after them all), and a bus no send feeds stays cleared.
    auto& context = session.block;
    context.bufferStartSample = 0;
    context.bufferNumSamples = numSamples;
    context.editTime = { sampleToTime (editStart, plan.sampleRate),
                         sampleToTime (editStart + numSamples, plan.sampleRate) };
    context.isPlaying = isPlaying;
    context.isRendering = plan.isRendering;

    const auto& stages = plan.getStages();

    for (size_t stage = 0; stage < stages.size(); ++stage)
    {
        const auto [first, last] = stages[stage];
        session.stageFirst = first;

        if (workers != nullptr && ! stageSleeps (session, context, first, last))
            workers->run (last - first, runTrackJob, &session);
        else
            for (int i = first; i < last; ++i)
            {
                if (i == first)
                    prefetchTrackState (*session.tracks[(size_t)i]);

                if (i + 1 < last)
                    prefetchTrackState (*session.tracks[(size_t)i + 1]);

                runTrack (*session.tracks[(size_t)i], session, session.block, session.blockStart, session.jumped);
            }

        // Each bus takes the stage's sends to it in one pass, in plan order.
        const auto& sends = session.stageSends[stage];

        for (size_t k = 0; k < sends.size();)
        {
            const int bus = sends[k].busIndex;
            OrderedSum sum (session.busBuffers[(size_t)bus], numSamples, true);

            for (; k < sends.size() && sends[k].busIndex == bus; ++k)
            {
                auto& ts = *session.tracks[(size_t)sends[k].track];

                // Its delay line was cleared as it fell asleep, and holds silence.
                if (ts.asleep)
                    continue;

                auto& sent = ts.routeBuffers[sends[k].step];
                ts.routeDelays[sends[k].step].process (sent, 0, numSamples);

                if (! sent.hasBeenCleared())
                    sum.add (sent, 0);
            }
        }
    }

    // The tracks are summed straight into the output, and the master chain
    // runs there, rather than in a buffer of its own copied out after it.
    auto& master = output.getNumChannels() >= 2 ? session.outputView : session.master;

    if (&master == &session.outputView)
    {
        float* channels[] = { output.getWritePointer (0, outputStart), output.getWritePointer (1, outputStart) };
        master.setDataToReferTo (channels, 2, numSamples);
    }

    bool tracksAsleep = true;

    {
        OrderedSum sum (master, numSamples, true);

        for (auto& ts : session.tracks)
        {
            tracksAsleep = tracksAsleep && ts->asleep;

            if (! ts->asleep && ! ts->buffer.hasBeenCleared())
                sum.add (ts->buffer, 0, ts->mixGains[0], ts->mixGains[1]);
        }
    }

    runMasterBlock (session, context, master, output, outputStart, numSamples, tracksAsleep);
    return numSamples;
}

} // namespace vexadaw::engine
