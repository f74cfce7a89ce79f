/*
 * Builds a complete engine edit from a song. The order of steps matters: tempo and metre come
 * first because positions in seconds are computed from them, buses are numbered before tracks look
 * up their sends, and modulators wait until the tracks exist. Along the way the builder fills maps
 * and lists (bus numbers, the plug-ins of each track, master effects) that the later steps read. A
 * part that cannot be built usually adds a line to the warnings, and the build goes on with the
 * rest.
 */
#include "EditBuilder.h"

#include "Automation.h"
#include "EffectSlots.h"
#include "SlotRecord.h"
#include "LauncherSlots.h"
#include "NoteRules.h"
#include "SafePaths.h"
#include "TimelineNotes.h"
#include "TrackSources.h"
#include "song/SongTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <optional>

namespace vexadaw
{
namespace
{
using Clock = std::chrono::steady_clock;

bool envSet (const char* name)
{
    // Only the presence of the variable counts, so a value of "0" switches the option on as well.
    return std::getenv (name) != nullptr;
}

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Adds the elapsed time of its scope to a phase sum. */
struct PhaseTimer
{
    explicit PhaseTimer (double& sumToAddTo)
        : sum (sumToAddTo)
    {
    }
    // Adding on destruction sums a phase over all tracks and also covers an early exit from the
    // scope.
    ~PhaseTimer() { sum += msSince (start); }

    double& sum;
    Clock::time_point start = Clock::now();
};

// Keeps a built track within reach after buildTrack has returned, so that modulators can resolve
// parameter paths on it and add modifiers to it. The track pointer does not own the track.
struct ModGraph
{
    engine::AudioTrack* track = nullptr;
    TrackPlugins plugins;
};

/** Inserts at the nominal index, but never past the track's volume-and-pan:
    an index counts every slot, also those that made no plug-in, and a track
    without a source has nothing at index 0, so the nominal index alone would
    put later effects and sends after the fader and the meter. */
void insertBeforeMixer (engine::AudioTrack& track, const engine::Plugin::Ptr& plugin, int index)
{
    auto& list = track.getPluginList();
    const int mixer = list.indexOf (track.getVolumePlugin().get());

    // On a track without a source the mixer starts at 0: the first effect asks for 1 and gets 0,
    // the second asks for 2 and gets 1. Without a volume plug-in indexOf gives -1 and the nominal
    // index is used.
    if (mixer >= 0)
        index = std::min (index, mixer);

    list.insertPlugin (plugin, index);
}

// Serves a single build: build() moves the edit out, so it must not be called a second time on the
// same object. Engine and song are held by reference and must outlive it.
class Builder
{
public:
    // Role 1 means rendering, and every other value gives an edit for editing.
    Builder (engine::Engine& e, const Song& s, int role)
        : engine (e)
        , song (s)
        , forRendering (role == 1)
        , edit (engine::Edit::createEmptyEdit (e, role == 1 ? engine::Edit::EditRole::forRendering
                                                            : engine::Edit::EditRole::forEditing))
    {
    }

    std::unique_ptr<engine::Edit> build (juce::String* warningsOut)
    {
        const auto start = Clock::now();
        // The song's tracks take the first engine tracks and the buses take the ones behind them.
        const int wanted = (int)(song.tracks.size() + song.buses.size());

        if (! edit->ensureNumberOfAudioTracks (wanted))
        {
            // The full number was refused, so as many tracks as the limit allows are asked for;
            // the loops below leave out what does not fit.
            edit->ensureNumberOfAudioTracks (engine.getEngineBehaviour().getEditLimits().maxNumTracks);
            warn ("edit track limit reached: " + juce::String (edit->getNumAudioTracks()) + " of " +
                  juce::String (wanted) + " tracks and buses built");
        }

        // Whatever turns beats into seconds further down reads this tempo sequence, so both maps
        // must be finished first.
        buildTempo();
        buildMetre();

        if (auto master = edit->getMasterVolumePlugin())
            master->setVolumeDb ((float)song.masterGainDb);

        buildMasterChain();
        buildScenes();

        // Computed once, after the tempo is known, and used as the end of the MIDI clip of each
        // track that has notes.
        midiEndTime = timelineClipEnd (*edit, song);

        for (size_t i = 0; i < song.buses.size(); ++i)
            busNumbers[song.buses[i].id] = (int)i + 1;

        const auto tracks = edit->getAudioTracks();
        setupMs = msSince (start);

        for (size_t i = 0; i < song.tracks.size(); ++i)
        {
            if ((int)i < tracks.size())
                buildTrack (*tracks[(int)i], song.tracks[i]);
            else
                warn (song.tracks[i], "no engine track (edit track limit reached)");
        }

        {
            PhaseTimer t (busesMs);

            // With 5 tracks and 2 buses, the buses use engine tracks 5 and 6. A bus that does not
            // fit is covered by the limit warning above.
            for (size_t j = 0; j < song.buses.size(); ++j)
                if ((int)(song.tracks.size() + j) < tracks.size())
                    buildBus (*tracks[(int)(song.tracks.size() + j)], song.buses[j]);
        }

        // A modulator may name any track as its target or its follower source, so this has to wait
        // until all tracks are built.
        buildModulators();
        buildSongAutomation();

        if (envSet ("VEXADAW_PERF"))
            std::printf ("PERF buildEdit phases ms: total=%.1f setup=%.1f source=%.1f fx=%.1f autom=%.1f midi=%.1f "
                         "clips=%.1f slots=%.1f buses=%.1f tracks=%d\n",
                         msSince (start), setupMs, sourceMs, fxMs, automMs, midiMs, clipsMs, slotsMs, busesMs,
                         (int)song.tracks.size());

        if (warningsOut != nullptr)
            *warningsOut = warnings;

        // A built edit starts with nothing to undo: undoing the build would
        // leave its plug-ins without their dsp.
        edit->getUndoManager().clearUndoHistory();
        // A member is not moved implicitly on return, and a unique_ptr cannot be copied, hence the
        // explicit move.
        return std::move (edit);
    }

private:
    engine::Engine& engine;
    const Song& song;
    const bool forRendering;
    std::unique_ptr<engine::Edit> edit;
    juce::String warnings;
    std::map<juce::String, int> busNumbers;
    // Keyed by track name, so of two tracks with one name the later one is found. Filled only when
    // the song has modulators.
    std::map<juce::String, ModGraph> modGraphs;
    // The master effects in slot order, for "master[N]" targets. Only plug-ins that were created
    // are added, so no entry is null.
    juce::Array<engine::Plugin*> masterList;
    double midiEndTime = 0.0;
    double setupMs = 0, sourceMs = 0, fxMs = 0, automMs = 0, midiMs = 0, clipsMs = 0, slotsMs = 0, busesMs = 0;

    void warn (const juce::String& line) { warnings << line << "\n"; }
    void warn (const SongTrack& track, const juce::String& problem) { warn (track.name + ": " + problem); }

    static juce::String skippedPoints (int count, const juce::String& target)
    {
        return juce::String (count) + " point(s) without a finite beat, value or curve skipped: " + target;
    }

    // The song's metre map, made once: a map of n points takes n steps to
    // make, and the tempo and metre maps ask it once per point.
    mutable std::optional<MetreMap> metreOfSong;

    double engineBeatAtBar (double bar) const
    {
        if (! metreOfSong)
            metreOfSong = song.metre();
        return metreOfSong->quarterNotesToEngineBeats (metreOfSong->barsToQuarterNotes (bar));
    }

    void buildTempo()
    {
        auto& tempo = edit->getTempoSequence();
        // The empty edit already has a tempo at index 0; it becomes the song's base tempo, and the
        // points of the map are added to it.
        tempo.getTempo (0)->setBpm (song.bpm);

        for (auto& point : song.tempoMap)
        {
            // Written as negated comparisons so that a NaN bar or tempo is left out too. Points at
            // bar 0 or before do not replace the base tempo.
            if (! (point.bar > 0.0) || ! (point.bpm >= 20.0 && point.bpm <= 400.0))
                continue;

            const float curve = std::isfinite (point.curve) ? (float)juce::jlimit (-1.0, 1.0, point.curve) : 1.0f;
            tempo.insertTempo (engineBeatAtBar (point.bar), point.bpm, curve);
        }
    }

    void buildMetre()
    {
        auto& tempo = edit->getTempoSequence();

        for (auto& point : song.meterMap)
        {
            // A point at bar 0 or before changes the signature the edit already has, while later
            // ones insert a new one. Positions come from the song's own metre map, not from the
            // signatures inserted so far.
            auto sig = point.bar <= 0.0 ? tempo.getTimeSig (0) : tempo.insertTimeSig (engineBeatAtBar (point.bar));

            if (sig != nullptr)
            {
                sig->setNumerator (point.num);
                sig->setDenominator (point.den);
            }
        }

        if (! song.meterMap.empty() && envSet ("VEXADAW_GRID_DEBUG"))
            for (int i = 0; i < tempo.getNumTimeSigs(); ++i)
                std::fprintf (stderr, "[worldgrid] timesig %d/%d at beat %.2f\n", tempo.getTimeSig (i)->getNumerator(),
                              tempo.getTimeSig (i)->getDenominator(), tempo.getTimeSig (i)->getStartBeat());
    }

    // Creates all master effects first and appends them afterwards, then adds the two closing
    // plug-ins. The slot number recorded on a plug-in counts every slot of the song, also those
    // that made nothing.
    void buildMasterChain()
    {
        const bool debug = envSet ("VEXADAW_FX_DEBUG");
        auto& list = edit->getMasterPluginList();
        juce::Array<engine::Plugin::Ptr> created;

        for (size_t slot = 0; slot < song.master.size(); ++slot)
        {
            const auto& fx = song.master[slot];
            juce::String refusal;
            auto plugin = makeFx (*edit, fx, &refusal);

            if (plugin != nullptr)
                recordEffectSlot (*plugin, (int)slot);

            // A refusal takes precedence over a slot problem, so one slot gives at most one
            // warning here.
            if (refusal.isNotEmpty())
                warn ("master: " + refusal);
            else if (plugin != nullptr)
                if (auto problem = slotProblem (*plugin, fx.id, fx.params); problem.isNotEmpty())
                    warn ("master: " + problem);

            if (debug)
                std::fprintf (stderr, "[fxdbg] create %s(%s) -> %s\n", fx.id.toRawUTF8(), fx.kind.toRawUTF8(),
                              plugin != nullptr ? "ok" : "NULL");

            if (plugin != nullptr)
                created.add (plugin);
        }

        for (auto& plugin : created)
        {
            masterList.add (plugin.get());
            list.insertPlugin (plugin, -1);

            if (debug && ! list.contains (plugin.get()))
                std::fprintf (stderr, "[fxdbg] INSERT FAILED for %s\n", plugin->getName().toRawUTF8());
        }

        // Appended after the effects, so they sit behind the whole chain.
        for (auto* type : { "level", "earsTap" })
            if (auto plugin = edit->createNewPlugin (type))
                list.insertPlugin (plugin, -1);

        if (debug)
        {
            std::fprintf (stderr, "[fxdbg] master list size=%d:", list.size());

            for (auto* plugin : list.getPlugins())
                std::fprintf (stderr, " %s", plugin->getName().toRawUTF8());

            std::fprintf (stderr, "\n");
        }
    }

    void buildScenes()
    {
        if (auto warning = buildLauncherScenes (*edit, song); warning.isNotEmpty())
            warn (warning);
    }

    // Works in the order of dependence: the source fills kitMap, which the timeline notes need,
    // and the source, effects and volume complete graph.plugins, through which automation paths
    // are resolved.
    void buildTrack (engine::AudioTrack& track, const SongTrack& songTrack)
    {
        track.setName (songTrack.name);
        KitNoteMap kitMap;
        ModGraph graph;
        graph.track = &track;

        {
            PhaseTimer t (sourceMs);
            const auto result = buildSource (engine, *edit, track, songTrack, kitMap);

            if (result.isNotEmpty())
                warn (songTrack, result);
        }

        // The source is taken to be whatever sits at index 0 once buildSource is done; this must
        // be read before effects are inserted, because on a track without a source an effect would
        // land there.
        if (track.getPluginList().size() > 0)
        {
            auto* first = track.getPluginList()[0].get();

            // A track without a source starts with its mixer plug-ins.
            if (first != track.getVolumePlugin().get() && first != track.getLevelMeterPlugin().get())
                graph.plugins.source = first;
        }

        // Index 0 belongs to the source. The count goes up for every effect slot, so insertIndex -
        // 1 is the slot number in the song.
        int insertIndex = 1;

        {
            PhaseTimer t (fxMs);

            for (auto& fx : songTrack.fx)
            {
                juce::String refusal;
                auto plugin = makeFxPlugin (*edit, fx, &refusal);

                if (refusal.isNotEmpty())
                    warn (songTrack, refusal);
                else if (plugin != nullptr)
                    if (auto problem = slotProblem (*plugin, fx.id, fx.params); problem.isNotEmpty())
                        warn (songTrack, problem);

                // A bypassed effect is still built and inserted, only disabled, so its parameters
                // can still be addressed.
                if (plugin != nullptr && fx.bypass)
                    plugin->setEnabled (false);

                if (plugin != nullptr)
                    recordEffectSlot (*plugin, insertIndex - 1);

                if (plugin != nullptr && plugin->getPluginType() == "vexaRetune")
                    writeRetuneGrid (*plugin, songTrack.name);

                // Null is stored as well; otherwise "fx[N]" would point at the wrong effect after
                // a slot that made no plug-in.
                graph.plugins.effects.push_back (plugin);

                if (plugin != nullptr)
                    insertBeforeMixer (track, plugin, insertIndex);

                ++insertIndex;
            }
        }

        for (auto& send : songTrack.sends)
        {
            auto bus = busNumbers.find (send.bus);

            if (bus == busNumbers.end())
            {
                warn (songTrack, "unknown send bus '" + send.bus + "'");
                continue;
            }

            auto plugin = edit->createNewPlugin (engine::AuxSendPlugin::xmlTypeName);

            if (auto* aux = dynamic_cast<engine::AuxSendPlugin*> (plugin.get()))
            {
                aux->setBusNumber (bus->second);
                aux->setGainDb ((float)send.gainDb);
                // The index carries on from the effects and is capped at the mixer, so sends sit
                // behind the effects and ahead of the volume plug-in, and the track's fader does
                // not change what they send.
                insertBeforeMixer (track, plugin, insertIndex++);
            }
        }

        auto volume = track.getVolumePlugin();
        graph.plugins.volume = volume.get();

        if (volume != nullptr)
        {
            volume->setVolumeDb ((float)songTrack.gainDb);
            // jlimit lets a NaN through, so a pan that is not finite is replaced by the centre
            // first.
            volume->setPan ((float)juce::jlimit (-1.0, 1.0, std::isfinite (songTrack.pan) ? songTrack.pan : 0.0));
        }

        {
            PhaseTimer t (automMs);

            for (auto& lane : songTrack.automation)
            {
                // Starts as false for each lane, because the resolver sets it for "gainDb" but
                // does not clear it for other targets.
                bool isDb = false;
                juce::String reason;
                auto parameter = resolveAutomationTarget (lane.target, graph.plugins, isDb, reason);

                if (parameter == nullptr)
                    warn (songTrack, "automation: " + reason);
                else if (const int skipped = writeAutomationPoints (*edit, song, *parameter, lane, isDb); skipped > 0)
                    warn (songTrack, "automation: " + skippedPoints (skipped, lane.target));
            }
        }

        // Stored only now, as the graph is copied and its source, effects and volume have to be
        // complete.
        if (! song.modulators.empty())
            modGraphs[songTrack.name] = graph;

        {
            PhaseTimer t (midiMs);
            buildTimelineNotes (track, songTrack, kitMap);
        }

        {
            PhaseTimer t (clipsMs);
            buildAudioClips (track, songTrack);
        }

        {
            PhaseTimer t (slotsMs);
            // A slot's file obeys the same rule as a clip's: inside the
            // project or not at all (such a slot stays empty).
            buildLauncherSlots (track, song, songTrack,
                                [this, &songTrack] (const juce::String& path)
                                {
                                    juce::String problem;
                                    auto file = resolveProjectAudioFile (path, problem);
                                    if (problem.isNotEmpty())
                                        warn (songTrack, "slot " + problem);
                                    return file;
                                });

            if (songTrack.muted)
                track.setMute (true);
        }
    }

    // Gives a retune plug-in its note grid and key through its state. An unreadable key leaves
    // root at -1 and minor at false, while "A minor" gives 9 and 1. The properties are set without
    // an undo manager.
    void writeRetuneGrid (engine::Plugin& plugin, const juce::String& trackName)
    {
        int root = -1;
        bool minor = false;
        retuneKeyFromSong (song.key, root, minor);
        plugin.state.setProperty ("grid", computeRetuneGrid (song, trackName), nullptr);
        plugin.state.setProperty ("keyRoot", root, nullptr);
        plugin.state.setProperty ("keyMinor", minor ? 1 : 0, nullptr);
    }

    // Puts all notes of the track into one clip that runs from time 0 to midiEndTime. A track
    // without notes gets no clip.
    void buildTimelineNotes (engine::AudioTrack& track, const SongTrack& songTrack, const KitNoteMap& kitMap)
    {
        if (songTrack.notes.empty())
            return;

        auto clip = track.insertMIDIClip (songTrack.name, 0.0, midiEndTime);

        if (clip == nullptr)
        {
            warn (songTrack, "notes skipped: the song's end is not a usable time");
            return;
        }

        writeTimelineNotes (clip->getSequence(), song, songTrack, kitMap);
    }

    /** What a clip's file text leads to: the file and its header, or the
        warning that keeps it out. */
    struct AudioSource
    {
        juce::File file;
        engine::AudioFileInfo info;
        juce::String problem;
    };

    // Keyed by the path text as the song writes it. Failures are kept too, so a bad file is
    // examined once while each clip that uses it still gives its warning.
    std::map<juce::String, AudioSource> audioSources;

    // Songs repeat one loop file many times; resolving and opening it once
    // per build keeps the clip phase linear in the number of files.
    const AudioSource& audioSourceFor (const juce::String& path)
    {
        if (auto found = audioSources.find (path); found != audioSources.end())
            return found->second;

        AudioSource source;
        // The checks run from path to existence to header, and the first problem stops the later
        // ones, so a file outside the rules is not opened.
        source.file = resolveProjectAudioFile (path, source.problem);

        if (source.problem.isEmpty() && ! source.file.existsAsFile())
            source.problem = "missing audio file " + path;

        if (source.problem.isEmpty())
        {
            source.info = engine::AudioFileInfo::read (source.file);

            // A file the engine cannot decode would play as silence.
            if (! source.info.isValid)
                source.problem = "unreadable audio file " + path;
        }

        // The reference returned is to the entry in the map, not to the local value. A std::map
        // does not move its entries when others are added, so it stays valid for the rest of the
        // build.
        return audioSources[path] = source;
    }

    // Places each clip with its gain, fades and stretching. A clip that cannot be used gives a
    // warning and is skipped, but it keeps its index, so automatic[k] still belongs to clip k.
    void buildAudioClips (engine::AudioTrack& track, const SongTrack& songTrack)
    {
        if (songTrack.audioClips.empty())
            return;

        const auto automatic = automaticCrossfades (songTrack.audioClips);
        auto& tempo = edit->getTempoSequence();
        const bool debug = envSet ("VEXADAW_CLIP_DEBUG");

        for (size_t k = 0; k < songTrack.audioClips.size(); ++k)
        {
            const auto& clip = songTrack.audioClips[k];
            const auto& source = audioSourceFor (clip.file);

            if (source.problem.isNotEmpty())
            {
                warn (songTrack, source.problem);
                continue;
            }

            const auto& file = source.file;
            const auto& info = source.info;
            const double fileSeconds = info.getLengthInSeconds();

            // Such a clip holds only silence, and a read that far past the end
            // of a file is not safe in the file reader.
            if (clip.offsetSec >= fileSeconds)
            {
                warn (songTrack, "audio clip offset past the end of the file: " + clip.file);
                continue;
            }
            const double ts = tempo.beatsToTime (editBeatAt (song, clip.startBeat));
            // Start and end are converted separately, so a tempo change inside the clip is
            // accounted for. A length of zero or less means the rest of the file after the offset.
            double duration = clip.lengthBeats > 0.0
                                  ? tempo.beatsToTime (editBeatAt (song, clip.startBeat + clip.lengthBeats)) - ts
                                  : fileSeconds - clip.offsetSec;
            // A clip lasts at least 0.1 s: a 2 s file without a given length and with an offset of
            // 1.95 s would otherwise last 0.05 s.
            duration = std::max (duration, 0.1);

            auto* wave =
                track.insertWaveClip (file.getFileNameWithoutExtension(), file, ts, ts + duration, clip.offsetSec);

            if (wave == nullptr)
            {
                warn (songTrack, "audio clip not placed (start, length or offset out of range): " + clip.file);
                continue;
            }

            wave->setAutoTempo (false);
            wave->setAutoPitch (false);
            wave->setGainDb ((float)clip.gainDb);

            // The longer of the automatic crossfade and the fade written in the song wins. The
            // convex shape is used only when the automatic one is strictly longer; on a tie the
            // clip's own curve stays.
            const double fadeIn = std::max (automatic[k].in, clip.fadeInBeats);
            const double fadeOut = std::max (automatic[k].out, clip.fadeOutBeats);
            const auto curveType = clip.fadeCurve == "convex"    ? engine::WaveAudioClip::convex
                                   : clip.fadeCurve == "concave" ? engine::WaveAudioClip::concave
                                   : clip.fadeCurve == "s"       ? engine::WaveAudioClip::sCurve
                                                                 : engine::WaveAudioClip::linear;

            if (fadeIn > 0.0)
            {
                // The fade length is the difference of two converted positions in engine beats. It
                // is then added at the clip's start and turned back into seconds, so the tempo at
                // that place counts.
                const double beats = editBeatAt (song, clip.startBeat + fadeIn) - editBeatAt (song, clip.startBeat);
                wave->setFadeIn (tempo.beatsToTime (tempo.timeToBeats (ts) + beats) - ts);
                wave->setFadeInType (automatic[k].in > clip.fadeInBeats ? engine::WaveAudioClip::convex : curveType);
            }

            if (fadeOut > 0.0)
            {
                const double end = clip.startBeat + clip.lengthBeats;
                // Measured backwards from the clip's end. A clip without a length has no end in
                // song beats, so its fade is converted at the start instead.
                const double beats = clip.lengthBeats > 0.0 ? editBeatAt (song, end) - editBeatAt (song, end - fadeOut)
                                                            : editBeatAt (song, clip.startBeat + fadeOut) -
                                                                  editBeatAt (song, clip.startBeat);
                const double te = ts + duration;
                // Counts back from the real end te, which includes the minimum duration.
                wave->setFadeOut (te - tempo.beatsToTime (tempo.timeToBeats (te) - beats));
                wave->setFadeOutType (automatic[k].out > clip.fadeOutBeats ? engine::WaveAudioClip::convex : curveType);
            }

            if (clip.sourceBpm > 0.0)
            {
                wave->setTimeStretchMode (clip.stretch == "fast" ? engine::WaveAudioClip::soundtouchBetter
                                                                 : engine::WaveAudioClip::defaultMode);
                // Tells the engine how many beats the file holds: 8 s at 90 BPM are 12 beats. It
                // is set before auto tempo is switched on, which stretches the clip by it.
                wave->setLoopInfoBeats (fileSeconds * clip.sourceBpm / 60.0);
                wave->setAutoTempo (true);
            }

            if (debug)
            {
                const auto range = wave->getEditTimeRange();
                std::fprintf (stderr, "[clipdbg] %s file=%s pos=[%.3f,%.3f] fadeIn=%.3fs fadeOut=%.3fs\n",
                              songTrack.name.toRawUTF8(), clip.file.toRawUTF8(), range.getStart(), range.getEnd(),
                              wave->getFadeIn(), wave->getFadeOut());
            }

            // A render reads the clip's audio without waiting for or using a proxy file.
            if (forRendering)
                wave->setUsesProxy (false);
        }
    }

    // Builds a bus as a track that has an aux return in the place of a source, so its effects
    // start at index 1 as on other tracks. Buses are not entered in modGraphs, which means
    // modulators cannot target them.
    void buildBus (engine::AudioTrack& track, const SongBus& bus)
    {
        track.setName ("bus:" + bus.id);
        auto plugin = edit->createNewPlugin (engine::AuxReturnPlugin::xmlTypeName);

        if (auto* aux = dynamic_cast<engine::AuxReturnPlugin*> (plugin.get()))
        {
            // The same number the sends were given; this link by number is what connects them to
            // the return.
            aux->setBusNumber (busNumbers[bus.id]);
            track.getPluginList().insertPlugin (plugin, 0);
        }

        int index = 1;

        for (auto& fx : bus.fx)
        {
            juce::String refusal;
            auto effect = makeFxPlugin (*edit, fx, &refusal);

            if (refusal.isNotEmpty())
                warn ("bus:" + bus.id + ": " + refusal);
            else if (effect != nullptr)
                if (auto problem = slotProblem (*effect, fx.id, fx.params); problem.isNotEmpty())
                    warn ("bus:" + bus.id + ": " + problem);

            if (effect != nullptr)
            {
                if (fx.bypass)
                    effect->setEnabled (false);

                recordEffectSlot (*effect, index - 1);

                insertBeforeMixer (track, effect, index);
            }

            // Goes up for slots without a plug-in too, which keeps index - 1 equal to the slot
            // number.
            ++index;
        }

        if (auto volume = track.getVolumePlugin())
            volume->setVolumeDb ((float)bus.gainDb);
    }

    void buildModulators()
    {
        const bool debug = envSet ("VEXADAW_MOD_DEBUG");

        for (auto& mod : song.modulators)
        {
            if (! mod.target.startsWith ("tracks."))
            {
                warn ("modulator: v1 targets are tracks.<name>.<param>: " + mod.target);
                continue;
            }

            // "tracks.Bass.fx[0].mix" splits into the track "Bass" and the path "fx[0].mix". The
            // name ends at the first dot.
            const auto rest = mod.target.substring (7);
            const auto trackName = rest.upToFirstOccurrenceOf (".", false, false);
            const auto path = rest.fromFirstOccurrenceOf (".", false, false);
            auto graph = modGraphs.find (trackName);

            if (graph == modGraphs.end() || path.isEmpty())
            {
                warn ("modulator: unknown target track '" + trackName + "'");
                continue;
            }

            bool isDb = false;
            juce::String reason;
            auto parameter = resolveAutomationTarget (path, graph->second.plugins, isDb, reason);

            if (parameter == nullptr)
            {
                warn ("modulator " + mod.target + ": " + reason);
                continue;
            }

            // The modifier is put on the receiver track. For an LFO that is the target's own
            // track, while a follower goes onto the source track whose level it is to follow; the
            // parameter stays on the target track either way.
            auto receiver = graph;

            if (mod.kind == "follower")
            {
                receiver = modGraphs.find (mod.source);

                if (receiver == modGraphs.end())
                {
                    warn ("modulator: follower needs source=<track name>, got '" + mod.source + "'");
                    continue;
                }
            }

            auto* track = receiver->second.track;
            auto& modifiers = track->getModifierList();
            engine::Modifier::Ptr modifier;
            // Depth is applied in one place only: a follower carries it itself and keeps the
            // amount at 1, while an LFO runs at depth 1 and gets the song's depth as its amount.
            float amount = 1.0f;

            if (mod.kind == "follower")
            {
                auto follower = modifiers.insertEnvelopeFollower();

                if (follower != nullptr)
                {
                    follower->setAttackMs ((float)std::max (mod.attackMs, 0.3));
                    follower->setReleaseMs ((float)std::max (mod.releaseMs, 1.0));
                    follower->setDepth ((float)juce::jlimit (-1.0, 1.0, mod.depth));
                }

                modifier = follower;

                if (debug)
                    std::fprintf (stderr, "[modgraph] follower %s -> %s depth=%.2f\n", mod.source.toRawUTF8(),
                                  mod.target.toRawUTF8(), mod.depth);
            }
            else
            {
                // A synced rate comes from the song's base tempo; the points of the tempo map do
                // not change it.
                const double rate = lfoRateHz (song.bpm, mod.sync, mod.rateHz);
                auto lfo = modifiers.insertLFO();

                if (lfo != nullptr)
                {
                    lfo->setWave ((float)mod.shape);
                    // A rate of zero becomes 0.01 Hz and a very fast one stops at 50 Hz.
                    lfo->setRateHz ((float)juce::jlimit (0.01, 50.0, rate));
                    lfo->setDepth (1.0f);
                    lfo->setBipolar (mod.bipolar);
                    lfo->setPhase ((float)mod.phase);
                }

                modifier = lfo;
                amount = (float)mod.depth;

                if (debug)
                    std::fprintf (stderr, "[modgraph] lfo %.2fHz -> %s depth=%.2f\n", rate, mod.target.toRawUTF8(),
                                  mod.depth);
            }

            if (modifier == nullptr)
            {
                warn ("modulator: no modifier list on " + track->getName());
                continue;
            }

            // A depth that is not a number leaves nothing to assign; an
            // unassigned modifier would only cost time, so it goes again.
            if (! parameter->addModifier (*modifier, amount, 0.0f, 0.5f))
            {
                modifiers.removeModifier (modifier.get());
                warn ("modulator " + mod.target + ": depth is not a number");
            }
        }
    }

    // Writes the lanes that belong to the song as a whole, which can address the master volume in
    // dB or a parameter of a master effect. It needs masterList, so buildMasterChain must have
    // run.
    void buildSongAutomation()
    {
        for (auto& lane : song.automation)
        {
            engine::AutomatableParameter::Ptr parameter;
            bool isDb = false;

            if (lane.target == "masterGainDb")
            {
                auto master = edit->getMasterVolumePlugin();

                if (master == nullptr)
                    continue;

                parameter = master->volParam;
                // Sends the values through the fader law, as "gainDb" does on a track.
                isDb = true;
            }
            else if (lane.target.startsWith ("master[") && lane.target.contains ("]."))
            {
                const auto after = lane.target.substring (7);
                const auto digits =
                    after.substring (after.startsWithChar ('-') ? 1 : 0).initialSectionContainingOnly ("0123456789");
                // Up to nine digits fit an int; longer numbers become INT32_MAX and fail the range
                // check below. "-1" fails it as a negative number.
                auto n = digits.length() > 9 ? (juce::int64)INT32_MAX : digits.getLargeIntValue();

                if (after.startsWithChar ('-') && n > 0)
                    n = -n;

                // Must come before the access below, because a juce::Array gives a null pointer
                // for an index outside its range.
                if (n < 0 || n >= masterList.size())
                {
                    warn ("song automation: master index out of range: " + lane.target);
                    continue;
                }

                // Master effects are addressed by exact parameter id; the search by part of a name
                // that track paths use does not apply here.
                parameter = masterList[(int)n]->getAutomatableParameterByID (
                    lane.target.fromFirstOccurrenceOf ("].", false, false));

                if (parameter == nullptr)
                {
                    warn ("song automation: param not found: " + lane.target);
                    continue;
                }
            }
            else
            {
                warn ("song automation: unknown target: " + lane.target);
                continue;
            }

            if (const int skipped = writeAutomationPoints (*edit, song, *parameter, lane, isDb); skipped > 0)
                warn ("song automation: " + skippedPoints (skipped, lane.target));
        }
    }
};
} // namespace

std::unique_ptr<engine::Edit> buildEdit (engine::Engine& engine, const Song& song, int role, juce::String* warnings)
{
    // The Builder lives only for this call, so its references to the engine and the song are not
    // kept once the edit is returned.
    return Builder (engine, song, role).build (warnings);
}

} // namespace vexadaw
