/*
 * Makes the single steps that bring a live edit in line with a changed song. Apart from
 * insertBeforeFader, which acts at once, each function here only captures its arguments and
 * returns an operation; the edit changes when that operation runs. Operations hold tracks, clips,
 * plug-ins and parameters by counted pointer, so these objects live at least as long as the
 * operation, but they hold the edit and the engine by plain reference, so both must outlive it.
 * Track creation goes through the same source, effect and note helpers as the smaller steps.
 */
#include "DeltaOperations.h"

#include "builder/Automation.h"
#include "builder/EffectSlots.h"
#include "builder/SlotRecord.h"
#include "builder/TimelineNotes.h"
#include "builder/TrackSources.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"

#include <cmath>
#include <map>

namespace vexadaw
{

void insertBeforeFader (engine::AudioTrack& track, const engine::Plugin::Ptr& plugin, int index)
{
    auto& list = track.getPluginList();
    const int fader = list.indexOf (track.getVolumePlugin().get());

    // Inserting at the fader's index pushes the fader back, so the plug-in lands before it: with a
    // source at 0 and the fader at 1, a wanted index of 3 becomes 1. Without a fader, indexOf
    // gives -1 and the index stays as asked.
    if (fader >= 0)
        index = std::min (index, fader);

    list.insertPlugin (plugin, index);
}

namespace
{
float limitedPan (double pan)
{
    // NaN would pass through the limits, so it is tested first. Any value that is not finite
    // becomes centre, even infinity, while 1.7 becomes 1.0.
    return (float)juce::jlimit (-1.0, 1.0, std::isfinite (pan) ? pan : 0.0);
}

void writeNotesInto (engine::MidiClip& clip, const Song& song, int trackIndex, const KitNoteMap& kitMap)
{
    // Clearing first makes this a full rewrite; otherwise the old notes would stay beside the new
    // ones.
    clip.getSequence().clear();
    writeTimelineNotes (clip.getSequence(), song, song.tracks[(size_t)trackIndex], kitMap);
}
} // namespace

DeltaOperation deleteTrackOperation (engine::Edit& edit, engine::AudioTrack::Ptr track)
{
    return [&edit, track] { edit.deleteTrack (track.get()); };
}

DeltaOperation renameOperation (engine::AudioTrack::Ptr track, const juce::String& newName)
{
    return [track, newName] { track->setName (newName); };
}

// The engine ignores a level that is not finite (a song's 1e300 dB is
// infinite as a float), so a built fader keeps its default: a level change
// must then return to that default rather than keep the old level.
DeltaOperation levelOperation (engine::VolumeAndPanPlugin::Ptr volume, float gainDb)
{
    return [volume, gainDb]
    {
        if (std::isfinite (gainDb))
            volume->setVolumeDb (gainDb);
        else
            volume->volParam->setParameter (volume->volParam->getDefaultValue(), juce::sendNotification);
    };
}

DeltaOperation panOperation (engine::VolumeAndPanPlugin::Ptr volume, double pan)
{
    // The limit is applied when the operation is made, so the lambda carries a finished value.
    const float value = limitedPan (pan);
    return [volume, value] { volume->setPan (value); };
}

DeltaOperation muteOperation (engine::AudioTrack::Ptr track, bool muted)
{
    return [track, muted] { track->setMute (muted); };
}

DeltaOperation sendLevelOperation (engine::AuxSendPlugin::Ptr send, float gainDb)
{
    return [send, gainDb]
    {
        // Follows the same rule as levelOperation: a level that is not finite returns the send to
        // its default gain.
        if (std::isfinite (gainDb))
            send->setGainDb (gainDb);
        else
            send->gainParam->setParameter (send->gainParam->getDefaultValue(), juce::sendNotification);
    };
}

DeltaOperation clipDeletionOperation (engine::MidiClip::Ptr clip)
{
    return [clip]
    {
        // A clip that no longer sits on a track is left alone.
        if (auto* track = clip->getTrack())
            track->removeClip (clip.get());
    };
}

DeltaOperation noteRewriteOperation (engine::Edit& edit, engine::AudioTrack::Ptr track, engine::MidiClip::Ptr clip,
                                     SharedSong song, int trackIndex, KitNoteMap kitMap)
{
    return [&edit, track, clip, song, trackIndex, kitMap]
    {
        auto target = clip;

        // A null clip means the track had none, so one is made from 0.0 to the timeline's end when
        // the operation runs. If that fails too, nothing is written.
        if (target == nullptr)
            target = track->insertMIDIClip (song->tracks[(size_t)trackIndex].name, 0.0, timelineClipEnd (edit, *song));

        if (target != nullptr)
            writeNotesInto (*target, *song, trackIndex, kitMap);
    };
}

DeltaOperation sourceParamOperation (engine::Plugin::Ptr plugin, ParamChanges changes)
{
    return [plugin, changes]
    {
        // A plug-in of another type fails the cast, and the changes are then dropped without
        // effect.
        if (auto* faust = dynamic_cast<FaustInstrumentPlugin*> (plugin.get()))
            for (auto& [name, value] : changes)
                faust->setZoneValue (name, value);
    };
}

DeltaOperation fxParamOperation (engine::Plugin::Ptr plugin, ParamChanges changes)
{
    return [plugin, changes]
    {
        if (auto* faust = dynamic_cast<FaustFxPlugin*> (plugin.get()))
            for (auto& [name, value] : changes)
                faust->setZoneValue (name, value);
    };
}

DeltaOperation sourceSwapOperation (engine::Engine& engine, engine::Edit& edit, engine::AudioTrack::Ptr track,
                                    engine::Plugin::Ptr oldInstrument, SongSource newSource)
{
    return [&engine, &edit, track, oldInstrument, newSource]
    {
        // The old instrument must not be null, and it leaves the track before the new source is
        // built. The temporary SongTrack carries only the source, and the kit map is thrown away,
        // so this step leaves the notes as they are.
        oldInstrument->deleteFromParent();
        SongTrack songTrack;
        songTrack.source = newSource;
        KitNoteMap unused;
        buildSource (engine, edit, *track, songTrack, unused);
    };
}

DeltaOperation chainReplacementOperation (engine::Edit& edit, engine::AudioTrack::Ptr track,
                                          juce::ReferenceCountedArray<engine::Plugin> oldChain,
                                          std::vector<SongFx> newSlots)
{
    return [&edit, track, oldChain, newSlots]
    {
        // The loop walks the operation's own array, not the track's list, so removing plug-ins
        // does not disturb it.
        for (auto* plugin : oldChain)
            plugin->deleteFromParent();

        // A built track keeps its effects together right after the source; a
        // slot that makes no plug-in leaves no gap, so the next plug-in goes
        // right after the last one made (never behind the sends).
        auto& list = track->getPluginList();
        // If the fader comes first there is no source before it and the first effect goes to 0;
        // otherwise index 0 is taken and it goes to 1.
        const bool opensWithFader = list.size() > 0 && list[0].get() == track->getVolumePlugin().get();
        int index = opensWithFader ? 0 : 1;

        for (size_t s = 0; s < newSlots.size(); ++s)
        {
            const auto& slot = newSlots[s];
            auto plugin = makeFxPlugin (edit, slot);

            if (plugin == nullptr)
                continue;

            if (slot.bypass)
                plugin->setEnabled (false);

            // The record keeps the slot's number in the song, not its place in the list: if slot 1
            // of three makes no plug-in, slot 2 is still recorded as 2 but goes right behind slot
            // 0.
            recordEffectSlot (*plugin, (int)s);
            insertBeforeFader (*track, plugin, index++);
        }
    };
}

DeltaOperation curveRewriteOperation (engine::Edit& edit, engine::AutomatableParameter::Ptr parameter,
                                      std::vector<SongAuto> lanes, bool isDb, SharedSong song)
{
    return [&edit, parameter, lanes, isDb, song]
    {
        // Cleared once, before the loop, so the points of several lanes add up on one curve; with
        // no lanes the curve ends up empty.
        parameter->getCurve().clear();

        for (auto& lane : lanes)
            writeAutomationPoints (edit, *song, *parameter, lane, isDb);
    };
}

DeltaOperation curveClearOperation (engine::AutomatableParameter::Ptr parameter)
{
    return [parameter] { parameter->getCurve().clear(); };
}

DeltaOperation trackCreationOperation (engine::Engine& engine, engine::Edit& edit, SharedSong song, int firstAdded,
                                       engine::AudioTrack::Ptr after)
{
    return [&engine, &edit, song, firstAdded, after]
    {
        std::map<juce::String, int> busNumbers;

        // Buses are numbered from 1 in song order, and the sends below look their number up by id.
        for (size_t i = 0; i < song->buses.size(); ++i)
            busNumbers[song->buses[i].id] = (int)i + 1;

        const double clipEnd = timelineClipEnd (edit, *song);
        auto previous = after;

        for (size_t t = (size_t)firstAdded; t < song->tracks.size(); ++t)
        {
            const auto& songTrack = song->tracks[t];
            auto track = edit.insertNewAudioTrack (previous.get());

            // A failed insertion ends the whole operation: tracks made so far stay, later ones are
            // not created.
            if (track == nullptr)
                return;

            // Each new track goes behind the one before it, which keeps the song's order.
            previous = track;
            track->setName (songTrack.name);
            KitNoteMap kitMap;
            buildSource (engine, edit, *track, songTrack, kitMap);

            int insertIndex = 1;

            for (auto& slot : songTrack.fx)
            {
                auto plugin = makeFxPlugin (edit, slot);

                if (plugin != nullptr)
                {
                    if (slot.bypass)
                        plugin->setEnabled (false);

                    recordEffectSlot (*plugin, insertIndex - 1);
                    insertBeforeFader (*track, plugin, insertIndex);
                }

                // Counts slots even when no plug-in was made, so insertIndex - 1 above is the
                // slot's number in the song. The index may then be too high for the list, but
                // insertBeforeFader lowers it to the fader's place.
                ++insertIndex;
            }

            for (auto& send : songTrack.sends)
            {
                auto bus = busNumbers.find (send.bus);

                // A send to an unknown bus id is skipped and takes up no index.
                if (bus == busNumbers.end())
                    continue;

                auto plugin = edit.createNewPlugin (engine::AuxSendPlugin::xmlTypeName);

                if (auto* aux = dynamic_cast<engine::AuxSendPlugin*> (plugin.get()))
                {
                    aux->setBusNumber (bus->second);
                    aux->setGainDb ((float)send.gainDb);
                    insertBeforeFader (*track, plugin, insertIndex++);
                }
            }

            if (auto volume = track->getVolumePlugin())
            {
                volume->setVolumeDb ((float)songTrack.gainDb);
                volume->setPan (limitedPan (songTrack.pan));
            }

            // Notes come after buildSource, which receives the kit map that they are written with;
            // a track without notes gets no clip.
            if (! songTrack.notes.empty())
                if (auto clip = track->insertMIDIClip (songTrack.name, 0.0, clipEnd))
                    writeNotesInto (*clip, *song, (int)t, kitMap);

            if (songTrack.muted)
                track->setMute (true);
        }
    };
}

} // namespace vexadaw
