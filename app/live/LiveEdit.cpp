#include "LiveEdit.h"

#include "EditDelta.h"
#include "TrackMatch.h"
#include "builder/SlotRecord.h"
#include "builder/EditBuilder.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vexadaw
{
namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Track indexes of a set as track identities, and back: deltas may remove
    tracks or insert them ahead of the bus tracks, and a set must keep
    pointing at the same tracks. */
std::vector<juce::int64> identitiesOf (const std::set<int>& indexes, const juce::Array<engine::AudioTrack*>& tracks)
{
    std::vector<juce::int64> ids;

    for (auto i : indexes)
        if (i >= 0 && i < tracks.size())
            ids.push_back (tracks[i]->getItemID());

    return ids;
}

/** Outside plug-ins (VST3, CLAP, NAM) are created on the message thread:
    their hosts expect it. */
bool hostsOutsidePlugins (const Song& song)
{
    const auto outside = [] (const std::vector<SongFx>& chain)
    {
        for (auto& fx : chain)
            if (fx.id.startsWith ("vst3:") || fx.id.startsWith ("clap:") || fx.id.startsWith ("nam:"))
                return true;

        return false;
    };

    for (auto& track : song.tracks)
        if (track.source.kind == "vst3" || outside (track.fx))
            return true;

    for (auto& bus : song.buses)
        if (outside (bus.fx))
            return true;

    return outside (song.master);
}

bool sameClickSettings (const std::optional<engine::ClickSettings>& a, const std::optional<engine::ClickSettings>& b)
{
    if (! a.has_value() || ! b.has_value())
        return a.has_value() == b.has_value();

    return a->enabled == b->enabled && a->recordingOnly == b->recordingOnly && a->emphasiseBars == b->emphasiseBars &&
           a->gain == b->gain && a->countInMode == b->countInMode;
}

void applyMuteSoloSets (engine::Edit& target, const std::set<int>& muted, const std::set<int>& soloed)
{
    const auto tracks = target.getAudioTracks();

    for (int i = 0; i < tracks.size(); ++i)
    {
        tracks[i]->setMute (muted.count (i) > 0);
        tracks[i]->setSolo (soloed.count (i) > 0);
    }
}

std::set<int> indexesOf (const std::vector<juce::int64>& ids, const juce::Array<engine::AudioTrack*>& tracks)
{
    std::map<juce::int64, int> position;

    for (int i = 0; i < tracks.size(); ++i)
        position[tracks[i]->getItemID()] = i;

    std::set<int> indexes;

    for (auto id : ids)
        if (auto found = position.find (id); found != position.end())
            indexes.insert (found->second);

    return indexes;
}

/** The input settings of the tracks that have any (see
    TransportControl::copyInputSettings), by track index. */
std::map<int, juce::ValueTree> inputSettingsOf (const juce::Array<engine::AudioTrack*>& tracks)
{
    std::map<int, juce::ValueTree> settings;

    for (int i = 0; i < tracks.size(); ++i)
        if (engine::TransportControl::hasInputSettings (*tracks[i]))
        {
            juce::ValueTree copy ("input");
            engine::TransportControl::copyInputSettings (tracks[i]->state, copy);
            settings[i] = copy;
        }

    return settings;
}
} // namespace

//==============================================================================
/** The thread that builds edits for a LiveEdit, one at a time, brings a
    finished one up to date when the message thread asks (a later song, other
    mute and solo sets), and destroys the edits the LiveEdit lets go of. An
    edit it builds belongs to it until the message thread adopts it to
    install it; an edit it was handed back to bring up to date or to drop is
    its own again (the message thread never adopted it). An edit nobody took
    goes with the worker, on it. */
class LiveEdit::BuildWorker
{
public:
    struct Job
    {
        std::shared_ptr<const Song> song;
        juce::uint64 generation = 0;
        double sampleRate = 0.0; ///< the device's; 0: prepare nothing
        int blockSize = 0, numInputs = 0;
        std::set<int> muteSet, soloSet;
        Clock::time_point requested;

        /** When set: an edit built from fromSong to bring up to `song` with a
            delta (built afresh from it when the delta is refused). */
        std::unique_ptr<engine::Edit> edit;
        std::shared_ptr<const Song> fromSong;
        std::optional<engine::ClickSettings> clickSettings;
    };

    struct Result
    {
        std::unique_ptr<engine::Edit> edit; ///< null when the build failed
        std::shared_ptr<const Song> song;
        juce::uint64 generation = 0;
        std::set<int> muteSet, soloSet;                     ///< as applied to the edit
        std::optional<engine::ClickSettings> clickSettings; ///< as applied to the edit
        Clock::time_point requested;
    };

    BuildWorker (engine::Engine& e, const BuildFunction& b, std::function<void()> done)
        : engine (e)
        , build (b)
        , onFinished (std::move (done))
        , thread ([this] { run(); })
    {
    }

    /** Finishes what it is doing (a build in flight is dropped) and destroys
        the edits waiting to go. */
    ~BuildWorker()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    void start (Job job)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            jassert (! job_ && ! busy);
            job_ = std::move (job);
            busy = true;
        }

        wake.notify_all();
    }

    /** Destroys an edit on this thread: one the message thread owns and has
        released the ties of (Edit::releaseOwnerThreadTies), or one this
        worker built and nobody adopted. */
    void free (std::unique_ptr<engine::Edit> edit)
    {
        if (edit == nullptr)
            return;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            toFree.push_back (std::move (edit));
        }

        wake.notify_all();
    }

    std::optional<Result> takeResult()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto taken = std::move (result);
        result.reset();
        return taken;
    }

    void waitForResult()
    {
        std::unique_lock<std::mutex> lock (mutex);
        wake.wait (lock, [this] { return result.has_value() || ! busy; });
    }

private:
    void run()
    {
        // Preparing plug-ins may run their DSP.
        const juce::ScopedNoDenormals noDenormals;

        for (;;)
        {
            Job job;
            std::vector<std::unique_ptr<engine::Edit>> freeing;
            bool hasJob = false, stopping = false;

            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return quit || job_.has_value() || ! toFree.empty(); });
                freeing.swap (toFree);
                stopping = quit;

                if (! stopping && job_.has_value())
                {
                    job = std::move (*job_);
                    job_.reset();
                    hasJob = true;
                }
            }

            // Edits go first: nothing waits for them, but they hold memory.
            for (auto& edit : freeing)
            {
                edit->adoptCurrentThread();
                edit.reset();
            }

            if (stopping)
                break;

            if (! hasJob)
                continue;

            Result done;
            done.muteSet = job.muteSet;
            done.soloSet = job.soloSet;
            done.clickSettings = job.clickSettings;
            done.edit = buildAndPrepare (job);
            done.song = std::move (job.song);
            done.generation = job.generation;
            done.requested = job.requested;

            {
                const std::lock_guard<std::mutex> lock (mutex);

                if (quit)
                    break; // `done` goes here, on this thread

                result = std::move (done);
                busy = false;
            }

            wake.notify_all();
            onFinished();
        }

        // A result or a job nobody took: its edit goes on the thread that
        // owns it.
        const std::lock_guard<std::mutex> lock (mutex);
        result.reset();
        job_.reset();

        for (auto& edit : toFree)
        {
            edit->adoptCurrentThread();
            edit.reset();
        }

        toFree.clear();
    }

    std::unique_ptr<engine::Edit> buildAndPrepare (Job& job)
    {
        std::unique_ptr<engine::Edit> built;

        // Brought up to date where a delta reaches; the edit is this
        // thread's (built here, never adopted by the message thread).
        if (job.edit != nullptr && applyEditDelta (*job.edit, *job.fromSong, *job.song, nullptr, true))
            built = std::move (job.edit);

        job.edit.reset();

        if (built == nullptr)
        {
            try
            {
                built = build (engine, *job.song);
            }
            catch (const std::exception& e)
            {
                DBG ("background edit build failed: " << e.what());
                return {};
            }
        }

        if (built == nullptr)
            return {};

        applyMuteSoloSets (*built, job.muteSet, job.soloSet);

        if (job.clickSettings.has_value())
            built->getTransport().setClickSettings (*job.clickSettings);

        // What changed since the last plan (the build, a delta, the sets) is
        // delivered here: a transport prepared already compiles it now.
        built->dispatchPendingEditChange();

        // The transport is prepared here for the device (the plan, the
        // plug-ins, the player's buffers and threads), so taking the device
        // over prepares and compiles nothing.
        if (job.sampleRate > 0.0)
        {
            auto& transport = built->getTransport();

            if (! transport.isPreparedFor (job.sampleRate, job.blockSize, job.numInputs))
                transport.prepareToPlay (job.sampleRate, job.blockSize, job.numInputs);
        }

        return built;
    }

    engine::Engine& engine;
    const BuildFunction& build;
    std::function<void()> onFinished;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Job> job_;
    std::optional<Result> result;
    std::vector<std::unique_ptr<engine::Edit>> toFree;
    bool busy = false, quit = false;

    std::thread thread; // last: starts once everything above exists
};

//==============================================================================
LiveEdit::LiveEdit (engine::Engine& e, BuildFunction buildFunction)
    : engine (e)
    , build (std::move (buildFunction))
{
    if (! build)
        build = [] (engine::Engine& en, const Song& song) { return buildEdit (en, song, 0); };
}

LiveEdit::~LiveEdit()
{
    cancelPendingUpdate();
    midiBindings.clear();
    releaseRetiredEdit (true);

    // The worker finishes the build in flight and drops it, and destroys the
    // edits handed to it, before anything they could reach goes.
    worker.reset();
    edit.reset();
}

bool LiveEdit::collectRetiredEdit()
{
    releaseRetiredEdit (false);
    return retired == nullptr;
}

void LiveEdit::releaseRetiredEdit (bool wait)
{
    if (retired == nullptr)
    {
        retireTimer.stopTimer();
        return;
    }

    auto* context = edit != nullptr ? edit->getTransport().getCurrentPlaybackContext() : nullptr;

    if (context != nullptr && context->isHandingOver())
    {
        if (! wait)
            return;

        context->finishHandover();
    }

    retireTimer.stopTimer();
    freeEdit (std::move (retired));
}

void LiveEdit::freeEdit (std::unique_ptr<engine::Edit> old)
{
    if (old == nullptr)
        return;

    // Freeing a played edit (its plans, plug-ins and buffers) takes
    // milliseconds: the worker does it, unless something of it must die
    // here (a hosted plug-in, a sampler still loading).
    if (old->releaseOwnerThreadTies())
    {
        ensureWorker();
        worker->free (std::move (old));
    }
}

void LiveEdit::ensureWorker()
{
    if (worker == nullptr)
        worker = std::make_unique<BuildWorker> (engine, build, [this] { triggerAsyncUpdate(); });
}

void LiveEdit::rebuildEdit (const Song& song)
{
    const auto start = Clock::now();
    install (build (engine, song), std::make_shared<const Song> (song));
    liveGeneration = ++latestGeneration;

    if (std::getenv ("VEXADAW_PERF") != nullptr)
        std::printf ("PERF buildEdit ms=%.1f tracks=%d\n", msSince (start), (int)song.tracks.size());
}

void LiveEdit::install (std::unique_ptr<engine::Edit> replacement, std::shared_ptr<const Song> song)
{
    jassert (replacement != nullptr);
    releaseRetiredEdit (true);

    // A track keeps its record arm, monitoring and input across the rebuild,
    // wherever it moved.
    std::vector<int> origins;

    if (edit != nullptr)
    {
        origins = matchTracks (*lastBuilt, *song);
        const auto oldTracks = edit->getAudioTracks();
        const auto newTracks = replacement->getAudioTracks();

        for (int i = 0; i < juce::jmin (newTracks.size(), (int)origins.size()); ++i)
            if (juce::isPositiveAndBelow (origins[(size_t)i], oldTracks.size()))
                engine::TransportControl::copyInputSettings (*oldTracks[origins[(size_t)i]], *newTracks[i]);
    }

    if (edit != nullptr)
        listeners.call ([this] (Listener& l) { l.editAboutToBeReplaced (*edit); });

    // The bindings point into the old edit.
    midiBindings.clear();

    // A device playing the old edit goes on with the new one from the same
    // beat, crossfaded: a rebuild never stops the music. The mute and solo
    // sets are in place before it sounds.
    applyMuteSolo (*replacement);

    if (clickSettings.has_value())
        replacement->getTransport().setClickSettings (*clickSettings);

    // A transport prepared on the build worker compiles what changed since
    // (the sets, a delta that brought it up to date) before it sounds.
    replacement->dispatchPendingEditChange();

    if (edit != nullptr)
        replacement->getTransport().takeOverPlaybackFrom (edit->getTransport(), origins);

    std::swap (edit, replacement);

    // The device may still fade out of the old edit: it goes when it is done.
    retired = std::move (replacement);
    releaseRetiredEdit (false);

    if (retired != nullptr)
        retireTimer.startTimer (10);

    listeners.call ([this] (Listener& l) { l.editReplaced (*edit); });
    lastBuilt = std::move (song);
    deltaBuilt.reset();
    applyMuteSolo();
    rebindMidiMap();
    listeners.call ([this] (Listener& l) { l.editRefreshed (*edit); });
}

void LiveEdit::rebuildEditInBackground (const Song& song)
{
    if (edit == nullptr || hostsOutsidePlugins (song))
    {
        rebuildEdit (song);
        return;
    }

    wantedSong = std::make_shared<const Song> (song);
    wantedGeneration = ++latestGeneration;

    // A build in flight is brought up to this song when it is done.
    if (! building)
        startBackgroundBuild();
}

void LiveEdit::buildEditInBackground (const Song& song)
{
    if (hostsOutsidePlugins (song))
    {
        rebuildEdit (song);
        return;
    }

    buildEditInBackground (std::make_shared<const Song> (song));
}

void LiveEdit::buildEditInBackground (std::shared_ptr<const Song> song)
{
    jassert (song != nullptr);

    if (hostsOutsidePlugins (*song))
    {
        rebuildEdit (*song);
        return;
    }

    wantedSong = std::move (song);
    wantedGeneration = ++latestGeneration;

    if (! building)
        startBackgroundBuild();
}

void LiveEdit::rebuildEdit (const Song& song, Rebuild how)
{
    const bool playing = edit != nullptr && edit->getTransport().isPlaying();

    if (how == Rebuild::inBackground || (how == Rebuild::inBackgroundWhilePlaying && playing))
        rebuildEditInBackground (song);
    else
        rebuildEdit (song);
}

void LiveEdit::setDeviceFormat (double sampleRate, int blockSize, int numInputs)
{
    deviceRate = sampleRate;
    deviceBlock = blockSize;
    deviceInputs = numInputs;
}

void LiveEdit::setClickSettings (const engine::ClickSettings& settings)
{
    clickSettings = settings;

    if (edit != nullptr)
        edit->getTransport().setClickSettings (settings);
}

void LiveEdit::startBackgroundBuild (std::unique_ptr<engine::Edit> builtEdit, std::shared_ptr<const Song> builtSong)
{
    ensureWorker();

    BuildWorker::Job job;
    job.edit = std::move (builtEdit);
    job.fromSong = std::move (builtSong);
    job.song = wantedSong;
    job.generation = wantedGeneration;
    job.muteSet = muteSet;
    job.soloSet = soloSet;
    job.clickSettings = clickSettings;
    job.requested = Clock::now();

    if (auto* context = edit != nullptr ? edit->getTransport().getCurrentPlaybackContext() : nullptr)
    {
        job.sampleRate = context->getDeviceSampleRate();
        job.blockSize = context->getDeviceBlockSize();
        job.numInputs = context->getDeviceInputs();
    }
    else if (deviceRate > 0.0 && deviceBlock > 0)
    {
        job.sampleRate = deviceRate;
        job.blockSize = deviceBlock;
        job.numInputs = deviceInputs;
    }

    building = true;
    worker->start (std::move (job));
}

bool LiveEdit::handOverBuiltEdit()
{
    if (worker == nullptr)
        return false;

    auto result = worker->takeResult();

    if (! result.has_value())
        return false;

    // A rebuild or an applied delta since the request has made the live edit
    // the last song asked for: this one is out of date. The worker built it
    // and destroys it.
    if (liveGeneration == latestGeneration)
    {
        building = false;
        worker->free (std::move (result->edit));
        return true;
    }

    if (result->edit == nullptr)
    {
        // A failed build leaves the old edit playing; a later request still
        // gets its own.
        if (result->generation != wantedGeneration)
            startBackgroundBuild();
        else
            building = false;

        return true;
    }

    if (result->generation != wantedGeneration || result->muteSet != muteSet || result->soloSet != soloSet ||
        ! sameClickSettings (result->clickSettings, clickSettings))
    {
        // Asked for again, muted, soloed or given other click settings while
        // it was built: the
        // worker brings it up to the last song and the sets (a delta, or a
        // build of that song when the delta is refused) and compiles its
        // plan, so the hand-over compiles nothing here.
        startBackgroundBuild (std::move (result->edit), std::move (result->song));
        return true;
    }

    // Ours from here on; what waited for the owner is delivered now.
    result->edit->adoptCurrentThread();
    building = false;
    install (std::move (result->edit), result->song);
    liveGeneration = result->generation;

    if (std::getenv ("VEXADAW_PERF") != nullptr)
        std::printf ("PERF buildEdit ms=%.1f tracks=%d\n", msSince (result->requested),
                     (int)result->song->tracks.size());

    return true;
}

void LiveEdit::finishRebuild()
{
    while (building)
    {
        worker->waitForResult();
        handOverBuiltEdit();
    }
}

bool LiveEdit::applyLiveDelta (const Song& song, bool allowTrackCountChange)
{
    if (edit == nullptr || std::getenv ("VEXADAW_NO_DELTA") != nullptr)
        return false;

    const auto start = Clock::now();
    const auto tracksBefore = edit->getAudioTracks();
    const auto mutedIds = identitiesOf (muteSet, tracksBefore);
    const auto soloedIds = identitiesOf (soloSet, tracksBefore);
    juce::ReferenceCountedArray<engine::Plugin> pluginsBefore;

    for (auto* plugin : edit->getAllPlugins())
        pluginsBefore.add (plugin);

    // A delta may move a song track's content to another engine track (two
    // tracks of one source swapped): its input settings go with it.
    const auto inputsBefore = inputSettingsOf (tracksBefore);
    const auto origins = inputsBefore.empty() ? std::vector<int>{} : matchTracks (*lastBuilt, song);
    juce::String classes;

    if (! applyEditDelta (*edit, *lastBuilt, song, &classes, allowTrackCountChange))
        return false;

    // A background build in flight is out of date now.
    liveGeneration = ++latestGeneration;

    if (! inputsBefore.empty())
    {
        const auto tracks = edit->getAudioTracks();

        for (int i = 0; i < juce::jmin (tracks.size(), (int)origins.size()); ++i)
        {
            const auto found = inputsBefore.find (origins[(size_t)i]);
            engine::TransportControl::copyInputSettings (
                found != inputsBefore.end() ? found->second : juce::ValueTree(), tracks[i]->state);
        }
    }

    keepDeltaBuilt (song);
    lastDeltaClass = classes;

    const auto tracksAfter = edit->getAudioTracks();
    muteSet = indexesOf (mutedIds, tracksAfter);
    soloSet = indexesOf (soloedIds, tracksAfter);

    const auto pluginsAfter = edit->getAllPlugins();
    juce::ReferenceCountedArray<engine::Plugin> removed;

    for (auto* plugin : pluginsBefore)
        if (! pluginsAfter.contains (plugin))
            removed.add (plugin);

    if (! removed.isEmpty())
    {
        // Bindings may point at a removed plug-in's parameters.
        midiBindings.clear();
        listeners.call ([&removed] (Listener& l) { l.pluginsRemoved (removed); });
    }

    applyMuteSolo();
    rebindMidiMap();
    listeners.call ([this] (Listener& l) { l.editRefreshed (*edit); });

    if (std::getenv ("VEXADAW_PERF") != nullptr)
        std::printf ("PERF delta ms=%.2f class=%s tracks=%d\n", msSince (start), classes.toRawUTF8(),
                     (int)song.tracks.size());

    return true;
}

void LiveEdit::keepDeltaBuilt (const Song& song)
{
    // Held by this object alone (lastBuilt and deltaBuilt): no build job
    // reads it, so it is written over in place.
    if (deltaBuilt != nullptr && lastBuilt.get() == deltaBuilt.get() && deltaBuilt.use_count() == 2)
    {
        *deltaBuilt = song;
        return;
    }
    deltaBuilt = std::make_shared<Song> (song);
    lastBuilt = deltaBuilt;
}

void LiveEdit::renewEdit (const Song& shownSong, Rebuild how)
{
    if (applyLiveDelta (shownSong, true))
        return;

    rebuildEdit (shownSong, how);
}

Song LiveEdit::adoptReloadedSong (Song song)
{
    double latestEnd = 0.0;

    for (auto& track : song.tracks)
        for (auto& clip : track.audioClips)
            if (clip.lengthBeats > 0.0)
                latestEnd = std::max (latestEnd, clip.startBeat + clip.lengthBeats);

    const double neededBars = std::ceil (song.barAtBeat (latestEnd));

    if (std::isfinite (neededBars) && song.lengthBars < neededBars)
        song.lengthBars = neededBars;

    muteSet.clear();
    soloSet.clear();

    for (size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].muted)
            muteSet.insert ((int)i);

    if (! applyLiveDelta (song, true))
        rebuildEdit (song);

    return song;
}

void LiveEdit::applyMuteSolo()
{
    if (edit != nullptr)
        applyMuteSolo (*edit);
}

void LiveEdit::applyMuteSolo (engine::Edit& target)
{
    applyMuteSoloSets (target, muteSet, soloSet);
}

engine::Plugin::Ptr LiveEdit::enginePluginFor (int track, int slot) const
{
    if (edit == nullptr || track < 0 || track >= (int)lastBuilt->tracks.size() || track >= edit->getNumAudioTracks())
        return {};

    auto* audioTrack = edit->getAudioTracks()[track];
    const int slotCount = (int)lastBuilt->tracks[(size_t)track].fx.size();

    // An effect slot finds the plug-in the builder recorded for it, so a slot
    // that made none never hands its neighbour's plug-in to the caller.
    if (slot >= 0 && slot < slotCount)
        return pluginForEffectSlot (audioTrack->getPluginList(), slot);

    // The source, and past the effect slots the sends, in chain order.
    engine::Plugin::Ptr instrument;
    juce::ReferenceCountedArray<engine::Plugin> sends;

    for (auto* plugin : audioTrack->getPluginList().getPlugins())
    {
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) != nullptr ||
            dynamic_cast<engine::LevelMeterPlugin*> (plugin) != nullptr || recordedEffectSlot (*plugin) >= 0)
            continue;

        if (instrument == nullptr && (plugin->isSynth() || dynamic_cast<FaustInstrumentPlugin*> (plugin) != nullptr))
            instrument = plugin;
        else
            sends.add (plugin);
    }

    if (slot < 0)
        return instrument;

    return slot - slotCount < sends.size() ? sends[slot - slotCount] : nullptr;
}

engine::AutomatableParameter::Ptr LiveEdit::findParameter (const juce::String& trackName,
                                                           const juce::String& paramName) const
{
    if (edit == nullptr)
        return {};

    juce::Array<engine::Plugin*> plugins;

    if (trackName == "master")
    {
        for (auto* plugin : edit->getMasterPluginList().getPlugins())
            plugins.add (plugin);

        if (auto master = edit->getMasterVolumePlugin())
            plugins.add (master.get());
    }
    else
    {
        for (auto* track : edit->getAudioTracks())
            if (track->getName() == trackName)
            {
                for (auto* plugin : track->getPluginList().getPlugins())
                    plugins.add (plugin);

                break;
            }
    }

    for (auto* plugin : plugins)
        for (auto* parameter : plugin->getAutomatableParameters())
            if (parameter->getParameterName().containsIgnoreCase (paramName))
                return parameter;

    return {};
}

void LiveEdit::rebindMidiMap()
{
    midiBindings.clear();

    for (auto& entry : lastBuilt->midiMap)
    {
        if (entry.cc < 0)
            continue;

        if (auto parameter = findParameter (entry.track, entry.param))
            midiBindings.push_back ({ entry.cc, parameter });
    }
}

double LiveEdit::quarterBeatAt (double seconds, const Song& meterSong) const
{
    if (edit == nullptr)
        return 0.0;

    const double e = edit->getTempoSequence().timeToBeats (seconds);

    if (meterSong.meterMap.empty())
        return e;

    double unitsPerBeat = 1.0, songMark = 0.0, engineMark = 0.0;

    for (auto& point : meterSong.meterMap)
    {
        const double b = meterSong.barToBeat (point.bar);

        if (b > songMark)
        {
            const double u = (b - songMark) * unitsPerBeat + engineMark;

            if (e - 1.0e-9 <= u)
                break;

            songMark = b;
            engineMark = u;
        }

        unitsPerBeat = point.den * 0.25;
    }

    return (e - engineMark) / unitsPerBeat + songMark;
}

} // namespace vexadaw
