#include "EditBuilder.h"

#include "Automation.h"
#include "EffectSlots.h"
#include "LauncherSlots.h"
#include "NoteRules.h"
#include "TrackSources.h"
#include "core/ProjectRoot.h"
#include "song/SongTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>

namespace vexadaw
{
namespace
{
using Clock = std::chrono::steady_clock;

bool envSet (const char* name)
{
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
    ~PhaseTimer() { sum += msSince (start); }

    double& sum;
    Clock::time_point start = Clock::now();
};

struct ModGraph
{
    engine::AudioTrack* track = nullptr;
    TrackPlugins plugins;
};

/** A file a song names for audio: absolute, else under VEXADAW_ROOT when
    set, else under the project root found once for the process. */
juce::File songAudioFile (const juce::String& path)
{
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    if (auto* root = std::getenv ("VEXADAW_ROOT"))
        return juce::File::getCurrentWorkingDirectory().getChildFile (root).getChildFile (path);

    static const juce::File found = findProjectRoot();
    return found.getChildFile (path);
}

/** Inserts at the nominal index, but never past the track's volume-and-pan:
    an index counts every slot, also those that made no plug-in, and a track
    without a source has nothing at index 0, so the nominal index alone would
    put later effects and sends after the fader and the meter. */
void insertBeforeMixer (engine::AudioTrack& track, const engine::Plugin::Ptr& plugin, int index)
{
    auto& list = track.getPluginList();
    const int mixer = list.indexOf (track.getVolumePlugin().get());

    if (mixer >= 0)
        index = std::min (index, mixer);

    list.insertPlugin (plugin, index);
}

class Builder
{
public:
    Builder (engine::Engine& e, const Song& s, int role)
        : engine (e)
        , song (s)
        , edit (engine::Edit::createEmptyEdit (e, role == 1 ? engine::Edit::EditRole::forRendering
                                                            : engine::Edit::EditRole::forEditing))
    {
    }

    std::unique_ptr<engine::Edit> build (juce::String* warningsOut)
    {
        const auto start = Clock::now();
        const int wanted = (int)(song.tracks.size() + song.buses.size());

        if (! edit->ensureNumberOfAudioTracks (wanted))
        {
            edit->ensureNumberOfAudioTracks (engine.getEngineBehaviour().getEditLimits().maxNumTracks);
            warn ("edit track limit reached: " + juce::String (edit->getNumAudioTracks()) + " of " +
                  juce::String (wanted) + " tracks and buses built");
        }

        buildTempo();
        buildMetre();

        if (auto master = edit->getMasterVolumePlugin())
            master->setVolumeDb ((float)song.masterGainDb);

        buildMasterChain();
        buildScenes();

        auto& tempo = edit->getTempoSequence();
        midiEndTime = tempo.beatsToTime (editBeatAt (song, song.totalBeats()) + 4.0);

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

            for (size_t j = 0; j < song.buses.size(); ++j)
                if ((int)(song.tracks.size() + j) < tracks.size())
                    buildBus (*tracks[(int)(song.tracks.size() + j)], song.buses[j]);
        }

        buildModulators();
        buildSongAutomation();

        if (envSet ("VEXADAW_PERF"))
            std::printf ("PERF buildEdit phases ms: total=%.1f setup=%.1f source=%.1f fx=%.1f autom=%.1f midi=%.1f "
                         "clips=%.1f slots=%.1f buses=%.1f tracks=%d\n",
                         msSince (start), setupMs, sourceMs, fxMs, automMs, midiMs, clipsMs, slotsMs, busesMs,
                         (int)song.tracks.size());

        if (warningsOut != nullptr)
            *warningsOut = warnings;

        return std::move (edit);
    }

private:
    engine::Engine& engine;
    const Song& song;
    std::unique_ptr<engine::Edit> edit;
    juce::String warnings;
    std::map<juce::String, int> busNumbers;
    std::map<juce::String, ModGraph> modGraphs;
    juce::Array<engine::Plugin*> masterList;
    double midiEndTime = 0.0;
    double setupMs = 0, sourceMs = 0, fxMs = 0, automMs = 0, midiMs = 0, clipsMs = 0, slotsMs = 0, busesMs = 0;

    void warn (const juce::String& line) { warnings << line << "\n"; }
    void warn (const SongTrack& track, const juce::String& problem) { warn (track.name + ": " + problem); }

    double engineBeatAtBar (double bar) const { return editBeatAt (song, song.barToBeat (bar)); }

    void buildTempo()
    {
        auto& tempo = edit->getTempoSequence();
        tempo.getTempo (0)->setBpm (song.bpm);

        for (auto& point : song.tempoMap)
        {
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

    void buildMasterChain()
    {
        const bool debug = envSet ("VEXADAW_FX_DEBUG");
        auto& list = edit->getMasterPluginList();
        juce::Array<engine::Plugin::Ptr> created;

        for (auto& fx : song.master)
        {
            juce::String refusal;
            auto plugin = makeFx (*edit, fx, &refusal);

            if (refusal.isNotEmpty())
                warn ("master: " + refusal);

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

        if (track.getPluginList().size() > 0)
        {
            auto* first = track.getPluginList()[0].get();

            // A track without a source starts with its mixer plug-ins.
            if (first != track.getVolumePlugin().get() && first != track.getLevelMeterPlugin().get())
                graph.plugins.source = first;
        }

        int insertIndex = 1;

        {
            PhaseTimer t (fxMs);

            for (auto& fx : songTrack.fx)
            {
                juce::String refusal;
                auto plugin = makeFxPlugin (*edit, fx, &refusal);

                if (refusal.isNotEmpty())
                    warn (songTrack, refusal);

                if (plugin != nullptr && fx.bypass)
                    plugin->setEnabled (false);

                if (plugin != nullptr && plugin->getPluginType() == "vexaRetune")
                    writeRetuneGrid (*plugin, songTrack.name);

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
                insertBeforeMixer (track, plugin, insertIndex++);
            }
        }

        auto volume = track.getVolumePlugin();
        graph.plugins.volume = volume.get();

        if (volume != nullptr)
        {
            volume->setVolumeDb ((float)songTrack.gainDb);
            volume->setPan ((float)juce::jlimit (-1.0, 1.0, std::isfinite (songTrack.pan) ? songTrack.pan : 0.0));
        }

        {
            PhaseTimer t (automMs);

            for (auto& lane : songTrack.automation)
            {
                bool isDb = false;
                juce::String reason;
                auto parameter = resolveAutomationTarget (lane.target, graph.plugins, isDb, reason);

                if (parameter == nullptr)
                    warn (songTrack, "automation: " + reason);
                else if (! writeAutomationPoints (*edit, song, *parameter, lane, isDb))
                    warn (songTrack, "automation: curves are not available in this engine: " + lane.target);
            }
        }

        if (! song.modulators.empty())
            modGraphs[songTrack.name] = graph;

        {
            PhaseTimer t (midiMs);
            buildTimelineNotes (track, songTrack, kitMap);
        }

        {
            PhaseTimer t (clipsMs);
            buildAudioClips (songTrack);
        }

        {
            PhaseTimer t (slotsMs);
            buildLauncherSlots (track, song, songTrack, songAudioFile);

            if (songTrack.muted)
                track.setMute (true);
        }
    }

    void writeRetuneGrid (engine::Plugin& plugin, const juce::String& trackName)
    {
        int root = -1;
        bool minor = false;
        retuneKeyFromSong (song.key, root, minor);
        plugin.state.setProperty ("grid", computeRetuneGrid (song, trackName), nullptr);
        plugin.state.setProperty ("keyRoot", root, nullptr);
        plugin.state.setProperty ("keyMinor", minor ? 1 : 0, nullptr);
    }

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

        std::map<int, juce::uint32> roundRobin;
        auto& sequence = clip->getSequence();

        for (size_t n = 0; n < songTrack.notes.size(); ++n)
        {
            const auto& note = songTrack.notes[n];

            if (! passesChance (note.chance, note.pitch, note.start, (int)n))
                continue;

            int pitch = note.pitch;

            if (auto found = kitMap.find (note.pitch); found != kitMap.end() && ! found->second.empty())
                pitch = kitNoteFor (kitMap, note.pitch, note.vel, roundRobin[note.pitch]++);

            const double s = swingBeat (song, note.start);
            const double from = editBeatAt (song, s);
            sequence.addNote (pitch, from, editBeatAt (song, s + note.len) - from, noteVelocity (note.vel), 0);
        }
    }

    void buildAudioClips (const SongTrack& songTrack)
    {
        for (auto& clip : songTrack.audioClips)
        {
            if (! songAudioFile (clip.file).existsAsFile())
                warn (songTrack, "missing audio file " + clip.file);
            else
                warn (songTrack, "audio clips are not available in this engine: " + clip.file);
        }
    }

    void buildBus (engine::AudioTrack& track, const SongBus& bus)
    {
        track.setName ("bus:" + bus.id);
        auto plugin = edit->createNewPlugin (engine::AuxReturnPlugin::xmlTypeName);

        if (auto* aux = dynamic_cast<engine::AuxReturnPlugin*> (plugin.get()))
        {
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

            if (effect != nullptr)
            {
                if (fx.bypass)
                    effect->setEnabled (false);

                insertBeforeMixer (track, effect, index);
            }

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

            if (resolveAutomationTarget (path, graph->second.plugins, isDb, reason) == nullptr)
            {
                warn ("modulator " + mod.target + ": " + reason);
                continue;
            }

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

            // The engine's tracks have no modifier list yet.
            warn ("modulator: no modifier list on " + receiver->second.track->getName());

            if (debug)
            {
                if (mod.kind == "follower")
                    std::fprintf (stderr, "[modgraph] follower %s -> %s depth=%.2f\n", mod.source.toRawUTF8(),
                                  mod.target.toRawUTF8(), mod.depth);
                else
                    std::fprintf (stderr, "[modgraph] lfo %.2fHz -> %s depth=%.2f\n",
                                  lfoRateHz (song.bpm, mod.sync, mod.rateHz), mod.target.toRawUTF8(), mod.depth);
            }
        }
    }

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
                isDb = true;
            }
            else if (lane.target.startsWith ("master[") && lane.target.contains ("]."))
            {
                const auto after = lane.target.substring (7);
                const auto digits =
                    after.substring (after.startsWithChar ('-') ? 1 : 0).initialSectionContainingOnly ("0123456789");
                auto n = digits.length() > 9 ? (juce::int64)INT32_MAX : digits.getLargeIntValue();

                if (after.startsWithChar ('-') && n > 0)
                    n = -n;

                if (n < 0 || n >= masterList.size())
                {
                    warn ("song automation: master index out of range: " + lane.target);
                    continue;
                }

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

            if (! writeAutomationPoints (*edit, song, *parameter, lane, isDb))
                warn ("song automation: curves are not available in this engine: " + lane.target);
        }
    }
};
} // namespace

std::unique_ptr<engine::Edit> buildEdit (engine::Engine& engine, const Song& song, int role, juce::String* warnings)
{
    return Builder (engine, song, role).build (warnings);
}

} // namespace vexadaw
