#include "LiveEdit.h"

#include "EditDelta.h"
#include "TrackMatch.h"
#include "builder/SlotRecord.h"
#include "builder/EditBuilder.h"
#include "engine/playback/EditPlaybackContext.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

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

LiveEdit::LiveEdit (engine::Engine& e)
    : engine (e)
{
}

LiveEdit::~LiveEdit()
{
    midiBindings.clear();
    releaseRetiredEdit (true);
    edit.reset();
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
    retired.reset();
}

void LiveEdit::rebuildEdit (const Song& song)
{
    const auto start = Clock::now();
    releaseRetiredEdit (true);

    // Built first: the old edit plays on meanwhile.
    auto replacement = buildEdit (engine, song, 0);

    // A track keeps its record arm, monitoring and input across the rebuild,
    // wherever it moved.
    std::vector<int> origins;

    if (edit != nullptr)
    {
        origins = matchTracks (lastBuilt, song);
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

    if (edit != nullptr)
        replacement->getTransport().takeOverPlaybackFrom (edit->getTransport(), origins);

    std::swap (edit, replacement);

    // The device may still fade out of the old edit: it goes when it is done.
    retired = std::move (replacement);
    releaseRetiredEdit (false);

    if (retired != nullptr)
        retireTimer.startTimer (10);

    listeners.call ([this] (Listener& l) { l.editReplaced (*edit); });
    lastBuilt = song;
    applyMuteSolo();
    rebindMidiMap();
    listeners.call ([this] (Listener& l) { l.editRefreshed (*edit); });

    if (std::getenv ("VEXADAW_PERF") != nullptr)
        std::printf ("PERF buildEdit ms=%.1f tracks=%d\n", msSince (start), (int)song.tracks.size());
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
    const auto origins = inputsBefore.empty() ? std::vector<int>{} : matchTracks (lastBuilt, song);
    juce::String classes;

    if (! applyEditDelta (*edit, lastBuilt, song, &classes, allowTrackCountChange))
        return false;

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

    lastBuilt = song;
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

void LiveEdit::renewEdit (const Song& shownSong)
{
    if (! applyLiveDelta (shownSong, true))
        rebuildEdit (shownSong);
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
    const auto tracks = target.getAudioTracks();

    for (int i = 0; i < tracks.size(); ++i)
    {
        tracks[i]->setMute (muteSet.count (i) > 0);
        tracks[i]->setSolo (soloSet.count (i) > 0);
    }
}

engine::Plugin::Ptr LiveEdit::enginePluginFor (int track, int slot) const
{
    if (edit == nullptr || track < 0 || track >= (int)lastBuilt.tracks.size() || track >= edit->getNumAudioTracks())
        return {};

    auto* audioTrack = edit->getAudioTracks()[track];
    const int slotCount = (int)lastBuilt.tracks[(size_t)track].fx.size();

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

    for (auto& entry : lastBuilt.midiMap)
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
