#include "TransportControl.h"
#include "AbletonLink.h"
#include "EditPlaybackContext.h"
#include "../model/Launcher.h"
#include "../util/Denormals.h"

namespace vexadaw::engine
{

const juce::Identifier TransportControl::recordArmProperty ("recordArm");
const juce::Identifier TransportControl::monitorInputProperty ("monitorInput");

/** What the audio thread needs of the edit besides the plan: replaced as a
    whole on every edit change, released on the message thread. */
struct TransportControl::Snapshot : public juce::ReferenceCountedObject
{
    std::shared_ptr<const TempoMap> tempoMap;
    ClickSettings click;
};

namespace
{
void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    auto current = peak.load (std::memory_order_relaxed);

    while (value > current && ! peak.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

TransportControl::TransportControl (Edit& e)
    : edit (e)
    , pendingJump (noJump)
{
    peaks[0] = 0.0f;
    peaks[1] = 0.0f;
    recorder = std::make_unique<TransportRecorder> (edit);
    edit.addListener (this);
    publishSnapshot();

    // A slot or scene launched while the transport stands starts it, as a
    // session view does.
    edit.getLauncher().setLaunchRequestedCallback (
        [this]
        {
            if (edit.getLauncher().consumeTransportStartRequest() && ! isPlaying())
                play();
        });
}

TransportControl::~TransportControl()
{
    edit.getLauncher().setLaunchRequestedCallback (nullptr);
    link.reset();
    freePlaybackContext();
    stopTimer();
    edit.removeListener (this);
    updater.reset();
    player.setPlan (nullptr);
    player.collectGarbage();
}

void TransportControl::prepareToPlay (double newSampleRate, int maxBlockSize, int numInputChannels)
{
    numInputs = juce::jlimit (0, 64, numInputChannels);

    if (! RenderSettings::isValidSampleRate (newSampleRate))
        newSampleRate = 44100.0;

    maxBlockSize = juce::jlimit (1, 8192, maxBlockSize);

    // Keep the playhead at the same time when the rate changes.
    const auto seconds = getPosition();
    sampleRate = newSampleRate;
    maxBlock = maxBlockSize;
    pendingJump = toSample (seconds);
    position = toSample (seconds);

    PlanOptions options;
    options.sampleRate = newSampleRate;
    options.blockSize = maxBlockSize;
    options.isRendering = false;

    updater.reset();
    audio.click.prepare (newSampleRate);
    player.setNumThreads (edit.getEngine().getEngineBehaviour().getNumberOfCPUsToUseForAudio());
    updater = std::make_unique<PlanUpdater> (edit, player, options);
    ++numPreparations;
    publishSnapshot();

    // Prepared on a build worker, it starts calling back once the message
    // thread adopts its edit.
    if (! isTimerRunning() && juce::MessageManager::existsAndIsCurrentThread())
        startTimerHz (busyTimerHz);
}

void TransportControl::ownerThreadAdopted()
{
    if (isPrepared() && ! isTimerRunning() && juce::MessageManager::existsAndIsCurrentThread())
        startTimerHz (busyTimerHz);
}

void TransportControl::timerCallback()
{
    const auto positionBefore = lastPosition;
    dispatchPendingEvents();

    // At rest only a start from the audio side (MIDI, Link) or garbage from
    // an edit can be pending: a few ticks a second see to those.
    const bool moving = lastPlaying || playRequested.load() || lastPosition != positionBefore;
    quietTicks = moving ? 0 : quietTicks + 1;
    const int hz = quietTicks >= busyTimerHz ? restTimerHz : busyTimerHz;
    if (getTimerInterval() != 1000 / hz)
        startTimerHz (hz);
}

void TransportControl::hurryTimer()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    quietTicks = 0;
    if (isTimerRunning() && getTimerInterval() != 1000 / busyTimerHz)
        startTimerHz (busyTimerHz);
}

void TransportControl::releaseOwnerThreadTies()
{
    stopTimer();
    link.reset();
}

bool TransportControl::isPreparedFor (double rate, int maxBlockSize, int numInputChannels) const noexcept
{
    if (! RenderSettings::isValidSampleRate (rate))
        rate = 44100.0;

    return updater != nullptr && rate == sampleRate.load() && juce::jlimit (1, 8192, maxBlockSize) == maxBlock &&
           juce::jlimit (0, 64, numInputChannels) == numInputs;
}

EditPlaybackContext& TransportControl::ensureContextAllocated (juce::AudioDeviceManager& deviceManager)
{
    if (context != nullptr && contextDeviceManager != &deviceManager)
        freePlaybackContext();

    if (context == nullptr)
    {
        context = std::make_unique<EditPlaybackContext> (*this, deviceManager);
        contextDeviceManager = &deviceManager;
        context->attach();
    }

    return *context;
}

bool TransportControl::takeOverPlaybackFrom (TransportControl& previous, const std::vector<int>& trackOrigins)
{
    if (previous.context == nullptr || &previous == this)
        return false;

    // A recording goes on here; one without armed tracks only plays.
    const bool wasRecording = previous.isRecording();
    const bool carryRecording = wasRecording && previous.capturing.load();

    // The track of this edit that goes on with each track of the old one
    // arms, monitors and takes its input as that one did (before the plan
    // for the device is made, so the monitoring is in it from the switch).
    const auto oldTracks = previous.edit.getAudioTracks();
    const auto newTracks = edit.getAudioTracks();
    std::vector<AudioTrack*> successors ((size_t)oldTracks.size(), nullptr);

    for (int i = 0; i < newTracks.size(); ++i)
    {
        const int origin = trackOrigins.empty() ? i : (i < (int)trackOrigins.size() ? trackOrigins[(size_t)i] : -1);

        if (juce::isPositiveAndBelow (origin, oldTracks.size()) && successors[(size_t)origin] == nullptr)
            successors[(size_t)origin] = newTracks[i];
    }

    // The launcher goes on on the same tracks (see EditPlayer::carryLauncherFrom).
    std::vector<std::pair<juce::int64, juce::int64>> launcherTracks;

    for (int i = 0; i < oldTracks.size(); ++i)
        if (auto* successor = successors[(size_t)i])
        {
            copyInputSettings (*oldTracks[i], *successor);
            launcherTracks.emplace_back (oldTracks[i]->getItemID(), successor->getItemID());
        }

    player.prepareLauncherCarry (launcherTracks);

    freePlaybackContext();
    auto& ctx = *previous.context;
    ctx.prepareTransport (*this);
    carriedClips.clear();

    if (carryRecording)
    {
        // The same tracks record here, from the switch on.
        lastRecordedClips.clear();
        capturedUpTo = -1;
        capturing = recorder->start (sampleRate.load(), numInputs);
    }

    // The same beat in this edit's tempo map; a sample the old transport
    // plays from here on counts oldBpm / newBpm samples of this one.
    const auto oldMap = previous.edit.getTempoSequence().getTempoMap();
    const auto newMap = edit.getTempoSequence().getTempoMap();
    const auto rate = sampleRate.load();
    const auto mapSeconds = [&] (double seconds) { return newMap->beatsToTime (oldMap->timeToBeats (seconds)); };

    EditPlaybackContext::Handover where;
    where.fromSample = previous.getPositionSample();
    where.toSample = timeToSample (juce::jmax (0.0, mapSeconds (sampleToTime (where.fromSample, rate))), rate);
    const auto beat = oldMap->timeToBeats (sampleToTime (where.fromSample, rate));
    const auto newBpm = newMap->getBpmAt (beat);
    where.ratio = newBpm > 0.0 ? oldMap->getBpmAt (beat) / newBpm : 1.0;

    const auto loop = previous.getLoopRange();
    setLoopRange ({ mapSeconds (loop.getStart()), mapSeconds (loop.getEnd()) });
    looping = previous.looping.load();
    countInRequested = false;
    recordRequested = wasRecording;

    if (previous.isPlaying())
    {
        // Notes the old edit holds across the switch go on in this one, and
        // so does its count of loop passes (refined as the device switches).
        player.chaseNotesAtNextJump();
        ++playSerial;
        playRequested.store (true, std::memory_order_release);
        continueLoopPasses (previous.getLoopPassCount());
    }
    else
    {
        playRequested = false;
    }

    // Read from here on (the playhead) as where the device will go on; the
    // audio thread refines it by what played until it switches.
    continueAt (where.toSample);
    ctx.handOverTo (*this, where);

    // The old transport plays on under the fade (see
    // EditPlaybackContext::isHandingOver); the context is this one's now.
    context = std::move (previous.context);
    contextDeviceManager = previous.contextDeviceManager;
    previous.contextDeviceManager = nullptr;

    if (carryRecording)
    {
        // The old recording ends where this one began (the fading transport
        // records nothing); its takes move here.
        ctx.finishHandover();
        previous.finishRecordingAt (
            previous.capturedUpTo.load(),
            [&]
            {
                // Its MIDI and this recording's are one take: a key held
                // across the switch stays one note.
                recorder->adoptMidiFrom (
                    *previous.recorder, previous.recordPassBase.load(),
                    [&] (juce::int64 sample)
                    { return timeToSample (juce::jmax (0.0, mapSeconds (sampleToTime (sample, rate))), rate); });
            });

        for (auto* clip : previous.lastRecordedClips)
        {
            const int index = clip->getTrack() != nullptr ? oldTracks.indexOf (clip->getTrack()) : -1;
            auto* successor = juce::isPositiveAndBelow (index, oldTracks.size()) ? successors[(size_t)index] : nullptr;

            if (successor == nullptr)
                continue;

            if (auto copy = successor->addCopyOfClip (*clip))
            {
                // At the same beat here; a MIDI take keeps its beats, a wave
                // take its length in seconds.
                const auto range = clip->getEditTimeRange();
                const auto startHere = juce::jmax (0.0, mapSeconds (range.getStart()));
                const auto endHere = dynamic_cast<MidiClip*> (clip) != nullptr
                                         ? juce::jmax (startHere, mapSeconds (range.getEnd()))
                                         : startHere + range.getLength();
                copy->setPosition (startHere, endHere);
                carriedClips.add (copy.get());
            }
        }

        previous.lastRecordedClips.clear();
    }

    return true;
}

AbletonLink& TransportControl::getAbletonLink()
{
    if (link == nullptr)
        link = std::make_unique<AbletonLink> (*this, LinkSession::createAbletonLinkSession());

    return *link;
}

void TransportControl::freePlaybackContext()
{
    context.reset();
    contextDeviceManager = nullptr;
}

void TransportControl::releaseResources()
{
    updater.reset();
    player.setPlan (nullptr);
    player.collectGarbage();
}

void TransportControl::publishSnapshot()
{
    juce::ReferenceCountedObjectPtr<Snapshot> s (new Snapshot());
    s->tempoMap = edit.getTempoSequence().getTempoMap();
    s->click = ClickSettings::read (edit);
    snapshots.publish (s);
}

juce::int64 TransportControl::toSample (double seconds) const noexcept
{
    return timeToSample (seconds, sampleRate.load());
}

//==============================================================================
void TransportControl::play (bool withCountIn)
{
    if (! playRequested.load())
        startPlaying (false, withCountIn);
}

void TransportControl::record (bool withCountIn)
{
    // A recording still running is finished first and its takes stay listed
    // until this one ends.
    lastRecordedClips.clear();

    if (playRequested.load())
        stop();

    capturing = recorder->start (sampleRate.load(), numInputs);
    startPlaying (true, withCountIn);
}

void TransportControl::startPlaying (bool recording, bool withCountIn)
{
    hurryTimer();
    countInRequested = withCountIn;
    recordRequested = recording;
    ++playSerial;
    playRequested.store (true, std::memory_order_release);
}

void TransportControl::stop()
{
    recordRequested = false;
    playRequested = false;
    finishRecordingAt (-1);
}

void TransportControl::finishRecordingAt (juce::int64 endSample, const std::function<void()>& beforeTakes)
{
    const bool wasCapturing = capturing.exchange (false);

    if (! wasCapturing)
    {
        // The takes of a replaced edit's recording are this one's, also when
        // nothing was armed here to go on with it.
        if (! carriedClips.isEmpty())
            lastRecordedClips = carriedClips;

        carriedClips.clear();
        return;
    }

    // The audio thread reads `capturing` inside a block: once it has left the
    // block it is in, it pushes nothing more.
    while (inBlock.load())
        juce::Thread::yield();

    if (beforeTakes)
        beforeTakes();

    TransportRecorder::LoopInfo loop;
    loop.looping = looping.load();
    loop.loopStart = loopStart.load();
    loop.loopEnd = loopEnd.load();
    loop.firstPassNumber = recordPassBase.load();
    lastRecordedClips =
        recorder->finish (endSample >= 0 ? endSample : position.load(), loopPasses.load() - loop.firstPassNumber, loop);

    // A recording carried over from a replaced edit lists its takes first.
    for (int i = carriedClips.size(); --i >= 0;)
        lastRecordedClips.insert (0, carriedClips[i]);

    carriedClips.clear();
}

void TransportControl::setPosition (double seconds)
{
    if (! std::isfinite (seconds))
        return;

    const auto sample = toSample (juce::jmax (0.0, seconds));
    position = sample;
    pendingJump = sample;
    hurryTimer();
}

juce::int64 TransportControl::getPositionSample() const noexcept
{
    const auto jump = pendingJump.load();
    return jump != noJump ? jump : position.load();
}

double TransportControl::getPosition() const noexcept
{
    return sampleToTime (getPositionSample(), sampleRate.load());
}

double TransportControl::getCurrentBeat() const
{
    return edit.getTempoSequence().getTempoMap()->timeToBeats (getPosition());
}

double TransportControl::getCurrentQuarterNote() const
{
    auto map = edit.getTempoSequence().getTempoMap();
    return map->beatsToQuarterNotes (map->timeToBeats (getPosition()));
}

bool TransportControl::setLoopRange (TimeRange range)
{
    if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()) || range.getStart() < 0.0)
        return false;

    // Two stores: the audio thread checks start < end before it wraps, so a
    // torn pair never makes it loop over a reversed range.
    loopStart = toSample (range.getStart());
    loopEnd = toSample (range.getEnd());
    return true;
}

TimeRange TransportControl::getLoopRange() const noexcept
{
    const auto rate = sampleRate.load();
    return { sampleToTime (loopStart.load(), rate), sampleToTime (loopEnd.load(), rate) };
}

void TransportControl::setLooping (bool shouldLoop)
{
    looping = shouldLoop;
}

void TransportControl::setRecordArm (AudioTrack& track, bool armed, RecordSource source, juce::UndoManager* undoManager)
{
    track.state.setProperty (recordArmProperty, armed, undoManager);
    track.state.setProperty (TransportRecorder::recordSourceProperty, source == RecordSource::audio ? "audio" : "midi",
                             undoManager);
}

namespace
{
const juce::Identifier* const inputSettings[] = { &TransportControl::recordArmProperty,
                                                  &TransportRecorder::recordSourceProperty,
                                                  &TransportControl::monitorInputProperty };
} // namespace

void TransportControl::copyInputSettings (const juce::ValueTree& from, juce::ValueTree to)
{
    for (const auto* id : inputSettings)
    {
        if (from.hasProperty (*id))
            to.setProperty (*id, from.getProperty (*id), nullptr);
        else
            to.removeProperty (*id, nullptr);
    }
}

bool TransportControl::hasInputSettings (const AudioTrack& track)
{
    for (const auto* id : inputSettings)
        if (track.state.hasProperty (*id))
            return true;

    return false;
}

bool TransportControl::isRecordArmed (const AudioTrack& track)
{
    return (bool)track.state.getProperty (recordArmProperty, false);
}

void TransportControl::setClickSettings (const ClickSettings& settings)
{
    settings.write (edit);
    publishSnapshot();
}

//==============================================================================
void TransportControl::dispatchPendingEvents()
{
    snapshots.collectGarbage();
    player.collectGarbage();

    // A follow action that stops everything stops the transport too.
    if (edit.getLauncher().consumeTransportStopRequest() && isPlaying())
        stop();

    const bool playing = audioPlaying.load();
    const bool recording = playing && recordRequested.load();

    if (playing != lastPlaying || recording != lastRecording)
    {
        lastPlaying = playing;
        lastRecording = recording;
        listeners.call ([&] (Listener& l) { l.playStateChanged (playing, recording); });
    }

    const auto seconds = getPosition();

    if (seconds != lastPosition)
    {
        lastPosition = seconds;
        listeners.call ([&] (Listener& l) { l.playheadMoved (seconds); });
    }

    listeners.call ([] (Listener& l) { l.meterTick(); });
}

//==============================================================================
void TransportControl::processBlock (const TransportBlock& block) noexcept
{
    const ScopedDspThreadFlags flags;
    inBlock = true;
    auto& out = *block.output;
    const auto* snapshot = snapshots.acquire();
    const auto rate = sampleRate.load();

    const auto jump = pendingJump.exchange (noJump);

    if (jump != noJump)
        audio.position = jump;

    const bool wantPlaying = playRequested.load (std::memory_order_acquire);
    const auto serial = playSerial.load();
    const bool recording = recordRequested.load();
    const bool capture = recording && capturing.load() && ! block.fadingOut;
    const auto* liveMidi = block.monitorMidi != nullptr ? block.monitorMidi : block.midiIn;

    if (wantPlaying && (! audio.playing || serial != audio.playSerial))
    {
        audio.playing = true;
        audio.playSerial = serial;
        audio.countInLeft = 0;

        // A fresh start counts from 0; a handover goes on with the old count.
        const auto passes = carriedPasses.exchange (0);
        loopPasses = passes;
        recordPassBase = passes;

        if (countInRequested.load() && snapshot != nullptr && snapshot->click.countInMode != ClickSettings::noCountIn)
        {
            // The count-in runs at the tempo and metre in force where playback starts.
            const auto& map = *snapshot->tempoMap;
            const auto beat = map.timeToBeats (sampleToTime (audio.position, rate));
            const auto numerator = map.getTimeSigAt (beat).numerator;
            audio.countInBeats = ClickSettings::countInBeats (snapshot->click.countInMode, numerator);
            audio.countInBar = snapshot->click.countInMode <= ClickSettings::twoBars ? numerator : audio.countInBeats;
            audio.countInBeatSamples = 60.0 / map.getBpmAt (beat) * rate;
            audio.countInTotal = (juce::int64)std::llround (audio.countInBeats * audio.countInBeatSamples);
            audio.countInLeft = audio.countInTotal;
        }
    }
    else if (! wantPlaying)
    {
        audio.playing = false;
        audio.countInLeft = 0;
    }

    const bool clickOn =
        snapshot != nullptr && snapshot->click.enabled && (recording || ! snapshot->click.recordingOnly);
    const auto clickGain = snapshot != nullptr ? snapshot->click.gain : 0.0f;

    for (int done = 0; done < block.numSamples;)
    {
        int n = juce::jmin (maxBlock, block.numSamples - done);
        const int outStart = block.outputStart + done;

        if (! audio.playing)
        {
            player.process (out, outStart, n, audio.position, false, liveMidi, done, block.inputs, block.numInputs);
            audio.click.renderTail (out, outStart, n);
            done += n;
            continue;
        }

        if (audio.countInLeft > 0)
        {
            // The timeline waits (and is silent) while the count-in plays.
            n = (int)juce::jmin ((juce::int64)n, audio.countInLeft);
            player.process (out, outStart, n, audio.position, false, liveMidi, done, block.inputs, block.numInputs);
            audio.click.renderCountIn (out, outStart, n, audio.countInTotal - audio.countInLeft,
                                       audio.countInBeatSamples, audio.countInBeats, audio.countInBar, clickGain);
            audio.countInLeft -= n;
            done += n;
            continue;
        }

        const auto ls = loopStart.load(), le = loopEnd.load();
        const bool wraps = looping.load() && ls < le && audio.position >= ls && audio.position < le;

        if (wraps)
            n = (int)juce::jmin ((juce::int64)n, le - audio.position);

        player.process (out, outStart, n, audio.position, true, liveMidi, done, block.inputs, block.numInputs);

        if (capture)
        {
            const int pass = loopPasses.load() - recordPassBase.load();
            recorder->pushAudio (block.inputs, block.numInputs, done, n, audio.position, pass);

            if (block.midiIn != nullptr)
                for (const auto m : *block.midiIn)
                    if (m.samplePosition >= done && m.samplePosition < done + n)
                        recorder->pushMidi (m.data, m.numBytes, audio.position + (m.samplePosition - done), pass);

            capturedUpTo.store (audio.position + n, std::memory_order_relaxed);
        }

        if (clickOn)
            audio.click.renderTimeline (out, outStart, n, audio.position, *snapshot->tempoMap, clickGain,
                                        snapshot->click.emphasiseBars);
        else
            audio.click.renderTail (out, outStart, n);

        audio.position += n;
        done += n;

        if (wraps && audio.position >= le)
        {
            audio.position = ls;
            ++loopPasses;
        }
    }

    position = audio.position;
    audioPlaying = audio.playing;
    countingIn = audio.countInLeft > 0;

    for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
        raisePeak (peaks[ch], out.getMagnitude (ch, block.outputStart, block.numSamples));

    inBlock = false;
}

} // namespace vexadaw::engine
