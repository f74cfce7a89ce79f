#include "EditPlayer.h"
#include "../util/DelayLine.h"
#include "../util/Denormals.h"

#include <algorithm>
#include <array>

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
    for (auto w : bits)
        if (w != 0)
            return true;

    return false;
}

void addNoteOffs (juce::MidiBuffer& midi, NoteBits& bits, int offset = 0) noexcept
{
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (isSet (bits, channel, note))
            {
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
} // namespace

//==============================================================================
struct EditPlayer::TrackState : public AuxBusAccess
{
    const PlaybackPlan::TrackPlan* plan = nullptr;
    Session* session = nullptr;

    size_t midiCursor = 0;
    NoteBits active{}, pendingOffs{};

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<DelayLine> bypassDelays, inputDelays, routeDelays; // one per step
    std::vector<juce::AudioBuffer<float>> routeBuffers;            // one per step; sized for routed steps
    DelayLine compensation;
    std::vector<std::shared_ptr<ClipAudioSource>> clipSources; // one per plan audio clip
    LauncherTrackState* launcher = nullptr;                    // null when the track has no filled slot
    std::vector<std::shared_ptr<ClipAudioSource>> slotSources; // one per launcher slot; null without audio
    SlotVoices ownVoices;                                      // slot notes left when the track's slots went

    SlotVoices& slotVoices() noexcept { return launcher != nullptr ? launcher->voices : ownVoices; }
    juce::AudioBuffer<float> clipScratch;
    const PlaybackPlan::Step* currentStep = nullptr;
    int currentStepIndex = -1;

    juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override;
};

struct EditPlayer::Session : public juce::ReferenceCountedObject, public AuxBusAccess
{
    /** The master chain reads complete buses (an aux return on the master). */
    juce::AudioBuffer<float>* getBusBuffer (int busNumber) noexcept override
    {
        auto& numbers = plan->busNumbers;
        auto it = std::lower_bound (numbers.begin(), numbers.end(), busNumber);

        if (it == numbers.end() || *it != busNumber)
            return nullptr;

        return &busBuffers[(size_t)std::distance (numbers.begin(), it)];
    }

    PlaybackPlan::Ptr plan;
    std::vector<std::unique_ptr<TrackState>> tracks; // plan order
    std::vector<juce::AudioBuffer<float>> busBuffers;
    juce::AudioBuffer<float> master;
    std::vector<DelayLine> masterBypassDelays;
    std::unique_ptr<LauncherRuntime> launcher;
    juce::MidiBuffer emptyMidi;

    // The block being processed; written by the calling thread before a stage.
    PluginRenderContext block;
    juce::int64 blockStart = 0;
    bool jumped = false;
    int stageFirst = 0;
};

juce::AudioBuffer<float>* EditPlayer::TrackState::getBusBuffer (int busNumber) noexcept
{
    if (currentStep == nullptr || currentStep->busIndex < 0 ||
        session->plan->busNumbers[(size_t)currentStep->busIndex] != busNumber)
        return nullptr;

    // A send writes to its own buffer, added to the bus in plan order after
    // the stage, so the sum does not depend on which thread ran first.
    if (currentStep->route == PlaybackPlan::Step::Route::send)
        return &routeBuffers[(size_t)currentStepIndex];

    if (currentStep->route == PlaybackPlan::Step::Route::returnBus)
        return currentStep->routeDelay > 0 ? &routeBuffers[(size_t)currentStepIndex]
                                           : &session->busBuffers[(size_t)currentStep->busIndex];

    return nullptr;
}

//==============================================================================
namespace
{
void runPlugin (const PlaybackPlan& plan, const PlaybackPlan::Step& step, const PluginRenderContext& context)
{
    auto& plugin = *step.plugin;

    if (! plan.measurePluginTime || step.isMixer)
    {
        plugin.applyToBufferWithAutomation (context);
        return;
    }

    const auto before = juce::Time::getHighResolutionTicks();
    plugin.applyToBufferWithAutomation (context);
    plan.pluginTicks.fetch_add (juce::Time::getHighResolutionTicks() - before, std::memory_order_relaxed);
}

/** Adds the timeline events in [from, to); with onlySounding, note-offs of
    notes that are not sounding (they started under a slot) are left out. */
void addTimelineMidi (EditPlayer::TrackState& ts, juce::int64 from, juce::int64 to, juce::int64 blockStart,
                      bool onlySounding) noexcept
{
    auto& events = ts.plan->midi;
    auto& cursor = ts.midiCursor;

    while (cursor < events.size() && events[cursor].sample < from)
        ++cursor;

    while (cursor < events.size() && events[cursor].sample < to)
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
}

bool playsSlots (const EditPlayer::TrackState& ts) noexcept
{
    return ts.launcher != nullptr && ! ts.launcher->isPlainTimeline();
}

void gatherMidi (EditPlayer::TrackState& ts, const PlaybackPlan& plan, juce::int64 start, int numSamples, bool jumped,
                 bool isPlaying) noexcept
{
    auto& midi = ts.midi;
    midi.clear();

    if (anySet (ts.pendingOffs))
        addNoteOffs (midi, ts.pendingOffs);

    auto& events = ts.plan->midi;

    if (! isPlaying)
    {
        // A stopped transport plays nothing of the timeline, and what still
        // sounds stops here.
        addNoteOffs (midi, ts.active);

        if (ts.slotVoices().serial != 0)
            endSlotNotes (ts.slotVoices(), midi, 0);

        return;
    }

    if (jumped)
    {
        addNoteOffs (midi, ts.active);
        ts.midiCursor = (size_t)std::distance (
            events.begin(), std::lower_bound (events.begin(), events.end(), start,
                                              [] (const PlannedMidiEvent& e, juce::int64 s) { return e.sample < s; }));

        if (ts.slotVoices().serial != 0)
            endSlotNotes (ts.slotVoices(), midi, 0);
    }

    const auto end = start + numSamples;

    if (! playsSlots (ts))
    {
        if (ts.slotVoices().serial != 0)
            endSlotNotes (ts.slotVoices(), midi, 0);

        addTimelineMidi (ts, start, end, start, false);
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

        addSlotMidi (span, plan, start, ts.slotVoices(), midi);
    }
}

void runTrack (EditPlayer::TrackState& ts, const EditPlayer::Session& session) noexcept
{
    const auto& plan = *session.plan;
    const int n = session.block.bufferNumSamples;
    auto& buffer = ts.buffer;
    buffer.clear();
    gatherMidi (ts, plan, session.blockStart, n, session.jumped, session.block.isPlaying);

    if (session.block.isPlaying && ! playsSlots (ts))
    {
        if (! ts.plan->audioClips.empty())
            addClipAudio (ts.plan->audioClips, ts.clipSources, buffer, ts.clipScratch, session.blockStart, n);
    }
    else if (session.block.isPlaying)
    {
        for (int i = 0; i < ts.launcher->numSpans; ++i)
        {
            const auto& span = ts.launcher->spans[(size_t)i];
            const int offset = (int)(span.from - session.blockStart);

            if (span.slot == nullptr && ! ts.plan->audioClips.empty())
            {
                addClipAudio (ts.plan->audioClips, ts.clipSources, buffer, ts.clipScratch, span.from,
                              (int)(span.to - span.from), offset);
            }
            else if (span.slot != nullptr && span.slot->hasAudio)
            {
                const auto index = (size_t)(span.slot - ts.launcher->plan->slots.data());

                if (auto* source = ts.slotSources[index].get())
                    addSlotAudio (span, plan, *source, buffer, ts.clipScratch, session.blockStart);
            }
        }
    }

    auto context = session.block;
    context.destBuffer = &buffer;
    context.bufferForMidiMessages = &ts.midi;
    context.auxBuses = &ts;

    for (size_t i = 0; i < ts.plan->steps.size(); ++i)
    {
        const auto& step = ts.plan->steps[i];

        if (step.inputDelay > 0)
            ts.inputDelays[i].process (buffer, 0, n);

        if (step.route == PlaybackPlan::Step::Route::send)
        {
            ts.routeBuffers[i].clear();
        }
        else if (step.route == PlaybackPlan::Step::Route::returnBus && step.routeDelay > 0)
        {
            auto& delayed = ts.routeBuffers[i];

            for (int ch = 0; ch < 2; ++ch)
                delayed.copyFrom (ch, 0, session.busBuffers[(size_t)step.busIndex], ch, 0, n);

            ts.routeDelays[i].process (delayed, 0, n);
        }

        if (step.plugin->isEnabled())
        {
            ts.currentStep = &step;
            ts.currentStepIndex = (int)i;
            runPlugin (plan, step, context);
            ts.currentStep = nullptr;
            ts.currentStepIndex = -1;
        }
        else if (step.latency > 0)
        {
            // Bypassed, the plug-in's latency stays in the path, so nothing else moves.
            ts.bypassDelays[i].process (buffer, 0, n);
        }
    }

    // Followers hear the track as its plug-ins left it, before the delay that
    // lines it up with the other tracks.
    for (auto* follower : ts.plan->followers)
        follower->processTrackOutput (buffer, n, session.blockStart);

    ts.compensation.process (buffer, 0, n);
}

void runTrackJob (void* context, int index) noexcept
{
    auto& session = *static_cast<EditPlayer::Session*> (context);
    runTrack (*session.tracks[(size_t)(session.stageFirst + index)], session);
}
} // namespace

//==============================================================================
EditPlayer::EditPlayer() = default;

EditPlayer::~EditPlayer()
{
    workers.reset();
}

void EditPlayer::setNumThreads (int numThreads)
{
    numThreads = juce::jlimit (1, 64, numThreads);

    if (numThreads == getNumThreads())
        return;

    workers.reset();

    if (numThreads > 1)
        workers = std::make_unique<TrackWorkers> (numThreads);
}

juce::StringArray EditPlayer::getClipAudioErrors() const
{
    return clipStore.getErrors();
}

void EditPlayer::setLaunchScript (std::vector<ScriptedLaunch> script)
{
    std::stable_sort (script.begin(), script.end(),
                      [] (const ScriptedLaunch& a, const ScriptedLaunch& b) { return a.sample < b.sample; });
    launchScript = std::move (script);
    launchScriptCursor = 0;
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
        ts->session = session.get();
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

        ts->compensation.prepare (tp.compensationSamples, blockSize);

        // Clip sources are opened and decoded here, off the audio thread, and
        // kept by clip id while their material stays the same.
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
        session->tracks.push_back (std::move (ts));
    }

    clipStore.purgeUnused();
    session->busBuffers.resize (plan->busNumbers.size());

    for (auto& b : session->busBuffers)
        prepareBuffer (b, blockSize);

    prepareBuffer (session->master, blockSize);
    session->masterBypassDelays.resize (plan->masterSteps.size());

    for (size_t i = 0; i < plan->masterSteps.size(); ++i)
        session->masterBypassDelays[i].prepare (plan->masterSteps[i].latency, blockSize);

    handoff.publish (session);
}

void EditPlayer::adoptState (Session* previous, Session& next, juce::int64 atSample) noexcept
{
    if (previous == nullptr)
        return;

    next.launcher->adoptFrom (*previous->launcher);

    for (size_t i = 0; i < next.tracks.size(); ++i)
    {
        auto& ts = *next.tracks[i];
        const TrackState* old = nullptr;

        // Usually the track sits where it did; search only when it moved.
        if (i < previous->tracks.size() && previous->tracks[i]->plan->itemID == ts.plan->itemID)
            old = previous->tracks[i].get();

        for (size_t j = 0; old == nullptr && j < previous->tracks.size(); ++j)
            if (previous->tracks[j]->plan->itemID == ts.plan->itemID)
                old = previous->tracks[j].get();

        auto& events = ts.plan->midi;
        ts.midiCursor = (size_t)std::distance (
            events.begin(), std::lower_bound (events.begin(), events.end(), atSample,
                                              [] (const PlannedMidiEvent& e, juce::int64 s) { return e.sample < s; }));

        if (old == nullptr)
            continue;

        ts.pendingOffs = old->pendingOffs;
        ts.slotVoices() = old->launcher != nullptr ? old->launcher->voices : old->ownVoices;

        for (int channel = 0; channel < 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (isSet (old->active, channel, note))
                {
                    const bool kept = planHoldsNoteAt (*ts.plan, channel, note, atSample);
                    setBit (ts.active, channel, note, kept);
                    setBit (ts.pendingOffs, channel, note, ! kept);
                }

        ts.compensation.copyStateFrom (old->compensation);

        for (size_t s = 0; s < ts.plan->steps.size(); ++s)
            for (size_t o = 0; o < old->plan->steps.size(); ++o)
                if (old->plan->steps[o].plugin == ts.plan->steps[s].plugin)
                {
                    ts.bypassDelays[s].copyStateFrom (old->bypassDelays[o]);
                    ts.inputDelays[s].copyStateFrom (old->inputDelays[o]);
                    ts.routeDelays[s].copyStateFrom (old->routeDelays[o]);
                    break;
                }
    }

    for (size_t s = 0; s < next.plan->masterSteps.size(); ++s)
        for (size_t o = 0; o < previous->plan->masterSteps.size(); ++o)
            if (previous->plan->masterSteps[o].plugin == next.plan->masterSteps[s].plugin)
            {
                next.masterBypassDelays[s].copyStateFrom (previous->masterBypassDelays[o]);
                break;
            }
}

void EditPlayer::process (juce::AudioBuffer<float>& output, int outputStartSample, int numSamples,
                          juce::int64 editStartSample, bool isPlaying)
{
    const ScopedDspThreadFlags flags;
    auto* session = handoff.acquire ([editStartSample] (Session* previous, Session* next) noexcept
                                     { adoptState (previous, *next, editStartSample); });

    if (session == nullptr)
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.clear (ch, outputStartSample, numSamples);

        return;
    }

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (session->plan->blockSize, numSamples - done);
        done += processBlock (*session, output, outputStartSample + done, n, editStartSample + done, isPlaying);
    }
}

int EditPlayer::processBlock (Session& session, juce::AudioBuffer<float>& output, int outputStart, int numSamples,
                              juce::int64 editStart, bool isPlaying)
{
    const auto& plan = *session.plan;

    if (! session.launcher->isEmpty() || plan.launchRequests != nullptr)
        numSamples = (int)(session.launcher->run (editStart, numSamples, isPlaying, nextExpectedSample, launchScript,
                                                  launchScriptCursor) -
                           editStart);

    session.jumped = nextExpectedSample != editStart;
    nextExpectedSample = isPlaying ? editStart + numSamples : -1;
    session.blockStart = editStart;

    for (auto& bus : session.busBuffers)
        bus.clear();

    auto& context = session.block;
    context.bufferStartSample = 0;
    context.bufferNumSamples = numSamples;
    context.editTime = { sampleToTime (editStart, plan.sampleRate),
                         sampleToTime (editStart + numSamples, plan.sampleRate) };
    context.isPlaying = isPlaying;
    context.isRendering = plan.isRendering;

    for (auto& [first, last] : plan.getStages())
    {
        session.stageFirst = first;

        if (workers != nullptr)
            workers->run (last - first, runTrackJob, &session);
        else
            for (int i = first; i < last; ++i)
                runTrack (*session.tracks[(size_t)i], session);

        for (int i = first; i < last; ++i)
        {
            auto& ts = *session.tracks[(size_t)i];

            for (size_t s = 0; s < ts.plan->steps.size(); ++s)
            {
                const auto& step = ts.plan->steps[s];

                if (step.route != PlaybackPlan::Step::Route::send)
                    continue;

                auto& sent = ts.routeBuffers[s];
                ts.routeDelays[s].process (sent, 0, numSamples);

                if (! sent.hasBeenCleared())
                    for (int ch = 0; ch < 2; ++ch)
                        session.busBuffers[(size_t)step.busIndex].addFrom (ch, 0, sent, ch, 0, numSamples);
            }
        }
    }

    auto& master = session.master;
    master.clear();

    for (auto& ts : session.tracks)
        if (! ts->buffer.hasBeenCleared())
            for (int ch = 0; ch < 2; ++ch)
                master.addFrom (ch, 0, ts->buffer, ch, 0, numSamples);

    session.emptyMidi.clear();
    auto masterContext = context;
    masterContext.destBuffer = &master;
    masterContext.bufferForMidiMessages = &session.emptyMidi;
    masterContext.auxBuses = &session;

    for (size_t i = 0; i < plan.masterSteps.size(); ++i)
    {
        auto& step = plan.masterSteps[i];

        if (step.plugin->isEnabled())
        {
            runPlugin (plan, step, masterContext);
        }
        else if (step.latency > 0)
        {
            session.masterBypassDelays[i].process (master, 0, numSamples);
        }
    }

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        if (ch < 2 && ! master.hasBeenCleared())
            output.copyFrom (ch, outputStart, master, ch, 0, numSamples);
        else
            output.clear (ch, outputStart, numSamples);
    }

    return numSamples;
}

} // namespace vexadaw::engine
