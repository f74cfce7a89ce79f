/*
 * Turns the live edit of one song into that of another without a rebuild, when every difference
 * can be made in place. Planning works by elimination: both songs become JSON documents, each step
 * queues operations for the differences it can handle and removes their keys from both documents,
 * and the plan holds only if the remaining texts are equal. Steps go through tracks, master, song
 * automation and buses, and a single refusal ends the plan. No operation runs before the whole
 * plan has succeeded; then they run in the order queued. Engine tracks are addressed by song
 * position, with the bus tracks behind the song tracks.
 */
#include "EditDelta.h"

#include "builder/Automation.h"
#include "builder/TrackSources.h"
#include "core/JsonText.h"
#include "engine/plugins/CompressorPlugin.h"
#include "engine/plugins/EqualiserPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/SamplerPlugin.h"
#include "plugins/faust_plugins/FaustFxPlugin.h"
#include "plugins/faust_plugins/FaustInstrumentPlugin.h"
#include "song/SongWriter.h"

#include <cstring>

namespace vexadaw
{

// A class is listed once however many operations share it, in order of first use; applyEditDelta
// joins the list in that order, for example "mix+notes".
void DeltaPlan::addDeltaClass (const juce::String& name)
{
    classes.addIfNotAlreadyThere (name);
}

// The id can overrule the kind: a "faustfx" slot whose id starts with "nam:" is not plain.
// planFxParams counts these slots against the FaustFxPlugin objects of the chain, so this test and
// faustFxChain have to select the same entries.
bool isPlainFaustFx (const SongFx& fx)
{
    return fx.kind == "faustfx" && ! fx.id.startsWith ("vst3:") && ! fx.id.startsWith ("nam:") &&
           ! fx.id.startsWith ("clap:") && fx.id != "fx_retune";
}

// Looks through the slots of the tracks, the buses and the master. The planner refuses when either
// song has such a slot, even if that slot did not change.
bool usesRetune (const Song& song)
{
    auto inSlots = [] (const std::vector<SongFx>& slots)
    {
        for (auto& fx : slots)
            if (fx.id == "fx_retune")
                return true;
        return false;
    };

    for (auto& track : song.tracks)
        if (inSlots (track.fx))
            return true;

    for (auto& bus : song.buses)
        if (inSlots (bus.fx))
            return true;

    return inSlots (song.master);
}

// Fails when an old name is missing from the new values, because a change can only write a value,
// not take one away. Old {a:1, b:2} and new {a:1, b:3, c:4} give (b,3) and (c,4); new {a:1} fails.
// The missing names are looked for first, so a failure leaves the list of changes as it was.
bool diffParams (const SongParams& oldParams, const SongParams& newParams, ParamChanges& changes)
{
    for (auto& [name, value] : oldParams)
        if (newParams.find (name) == newParams.end())
            return false;

    for (auto& [name, value] : newParams)
    {
        auto old = oldParams.find (name);

        // Bit equality: a NaN read from a file is "unchanged" when it was NaN before.
        if (old == oldParams.end() || std::memcmp (&old->second, &value, sizeof (float)) != 0)
            changes.emplace_back (name, value);
    }

    return true;
}

// Joins the text of the target's lanes in list order, and is empty when there are none. Moving a
// lane among the lanes of other targets therefore does not count as a change, but reordering lanes
// of the same target does.
juce::String autoLaneJson (const std::vector<SongAuto>& lanes, const juce::String& target)
{
    juce::String text;

    for (auto& lane : lanes)
        if (lane.target == target)
            text << toJsonText (automationToJson ({ lane }), JsonLayout::singleLine);

    return text;
}

// Keeps list order and skips other plug-ins, so entry n belongs to the nth plain Faust slot of the
// chain, not to slot n.
juce::ReferenceCountedArray<engine::Plugin> faustFxChain (const engine::PluginList& list)
{
    juce::ReferenceCountedArray<engine::Plugin> chain;

    for (auto* plugin : list.getPlugins())
        if (dynamic_cast<FaustFxPlugin*> (plugin) != nullptr)
            chain.add (plugin);

    return chain;
}

namespace
{
// Parameters are left out on purpose: they can be written into the existing plug-in, while a
// change of any field compared here takes a new chain.
bool sameSlotShape (const SongFx& a, const SongFx& b)
{
    return a.id == b.id && a.kind == b.kind && a.preset == b.preset && a.bypass == b.bypass;
}

bool sameParams (const SongParams& a, const SongParams& b)
{
    if (a.size() != b.size())
        return false;

    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia->first != ib->first || std::memcmp (&ia->second, &ib->second, sizeof (float)) != 0)
            return false;

    return true;
}

/** The slot kinds whose plug-in the engine can recognise at a chain index. */
enum class SlotKind
{
    faust,
    equaliser,
    compressor,
    nam,
    clap,
    // Stops mapChain and planFxShape: a chain with such a slot is neither matched nor replaced.
    unmapped
};

// The order of the tests decides. A "faustfx" slot with a "nam:" id fails the first test and ends
// as nam, while one with a "vst3:" id or the id "fx_retune" passes none of them and stays
// unmapped.
SlotKind slotKindOf (const SongFx& fx)
{
    if (isPlainFaustFx (fx))
        return SlotKind::faust;
    if (fx.kind == "eq")
        return SlotKind::equaliser;
    if (fx.kind == "comp")
        return SlotKind::compressor;
    if (fx.id.startsWith ("nam:"))
        return SlotKind::nam;
    if (fx.id.startsWith ("clap:"))
        return SlotKind::clap;
    return SlotKind::unmapped;
}

// Only a Faust effect is matched by its own id. The others are matched by plug-in type alone, so
// two equalisers in one chain are told apart only by their position.
bool pluginMatchesSlot (engine::Plugin& plugin, const SongFx& fx)
{
    switch (slotKindOf (fx))
    {
        case SlotKind::faust:
            if (auto* faust = dynamic_cast<FaustFxPlugin*> (&plugin))
                return faust->getDspId() == fx.id;
            return false;
        case SlotKind::equaliser:
            return plugin.getPluginType() == engine::EqualiserPlugin::xmlTypeName;
        case SlotKind::compressor:
            return plugin.getPluginType() == engine::CompressorPlugin::xmlTypeName;
        case SlotKind::nam:
            return plugin.getPluginType() == "namCapture";
        case SlotKind::clap:
            return plugin.getPluginType() == "clapHost";
        case SlotKind::unmapped:
            break;
    }

    return false;
}

/** The plug-ins at chain indexes 1..n when they match the n slots in order;
    false when the chain is shorter, a slot is unmapped or a plug-in differs. */
bool mapChain (const engine::PluginList& list, const std::vector<SongFx>& slots,
               juce::ReferenceCountedArray<engine::Plugin>& mapped)
{
    mapped.clear();

    // Index 0 belongs to the source or the bus return, so two slots need at least three plug-ins.
    // Plug-ins beyond the slots, such as the fader and sends, are ignored.
    if (list.size() < 1 + (int)slots.size())
        return false;

    for (size_t s = 0; s < slots.size(); ++s)
    {
        auto plugin = list[(int)s + 1];

        // A failure here can leave the first matches in the output, so the array may be used only
        // after a true result.
        if (slotKindOf (slots[s]) == SlotKind::unmapped || ! pluginMatchesSlot (*plugin, slots[s]))
            return false;

        mapped.add (plugin);
    }

    return true;
}

// Makes the test for the plug-in at index 0, the one a chain replacement keeps. The kind is
// captured by value, so the test does not depend on the song staying alive.
InstrumentCheck instrumentCheckFor (const juce::String& kind)
{
    return [kind] (engine::Plugin& plugin)
    {
        if (kind == "faust")
            return dynamic_cast<FaustInstrumentPlugin*> (&plugin) != nullptr;
        if (kind == "sample")
            return dynamic_cast<engine::SamplerPlugin*> (&plugin) != nullptr;
        if (kind == "spectral")
            return plugin.getPluginType() == "spectralVoice";
        if (kind == "vst3")
            return dynamic_cast<engine::ExternalPlugin*> (&plugin) != nullptr;
        // Here index 0 is expected to hold the fader, as no instrument stands in front of it.
        if (kind == "audio")
            return dynamic_cast<engine::VolumeAndPanPlugin*> (&plugin) != nullptr;
        // A kind without a test of its own fails, so planFxShape refuses to replace that track's
        // chain.
        return false;
    };
}

// A null list counts as having no lanes, which is how planBuses calls planFxShape.
bool anyLaneStartsWith (const std::vector<SongAuto>* lanes, const char* prefix)
{
    if (lanes != nullptr)
        for (auto& lane : *lanes)
            if (lane.target.startsWith (prefix))
                return true;

    return false;
}

/** Whether a modulator binds to a track of that name (its target's track or
    a follower's source). */
bool modulatorNames (const Song& song, const juce::String& trackName)
{
    for (auto& mod : song.modulators)
    {
        // Skips the seven characters of "tracks." and reads up to the next dot, so
        // "tracks.Bass.pan" names the track "Bass".
        if (mod.target.startsWith ("tracks.") &&
            mod.target.substring (7).upToFirstOccurrenceOf (".", false, false) == trackName)
            return true;

        if (mod.kind == "follower" && mod.source == trackName)
            return true;
    }

    return false;
}

juce::String textOf (const juce::var& value)
{
    return toJsonText (value, JsonLayout::singleLine);
}

/** A copy of the song whose tracks hold no timeline notes. */
Song withoutTimelineNotes (const Song& song)
{
    // Track by track: a whole copy would copy every note first.
    Song copy = songWithoutTracks (song);
    copy.tracks.reserve (song.tracks.size());

    // The notes left out here are compared directly by planNotes and planTrackRemoval.
    for (const auto& track : song.tracks)
        copy.tracks.push_back (trackWithoutNotes (track));

    return copy;
}

/** The two comparison documents and their "tracks" arrays. */
struct Documents
{
    // A var holding an object shares it instead of copying it, so removing a property through a
    // pointer from trackOf changes the document itself.
    juce::var oldDoc, newDoc;

    // Gives null for a missing array, an index out of range or an entry that is not an object, so
    // callers can test the pointer instead of checking sizes first.
    juce::DynamicObject* trackOf (const juce::var& doc, int index) const
    {
        if (auto* tracks = doc["tracks"].getArray())
            if (index >= 0 && index < tracks->size())
                return tracks->getReference (index).getDynamicObject();

        return nullptr;
    }

    // Uses one index for both documents, so it fits only where track i of the old song corresponds
    // to track i of the new one.
    void dropTrackKey (int index, const juce::Identifier& key)
    {
        for (auto* doc : { &oldDoc, &newDoc })
            if (auto* track = trackOf (*doc, index))
                track->removeProperty (key);
    }

    /** Removes a key from the object at doc[listKey][index][subKey][subIndex]
        (subKey empty: from doc[listKey][index]) of both documents. */
    void dropNested (const juce::Identifier& listKey, int index, const juce::Identifier& subKey, int subIndex,
                     const juce::Identifier& key, bool inTrack)
    {
        // With inTrack set, listKey is ignored and the search starts at tracks[index]. The
        // arguments ({}, 1, "fx", 0, "params", true) remove tracks[1].fx[0].params, and ("master",
        // 2, {}, 0, "params", false) remove master[2].params.
        for (auto* doc : { &oldDoc, &newDoc })
        {
            juce::var container = inTrack ? juce::var (trackOf (*doc, index)) : (*doc)[listKey];

            if (! inTrack)
            {
                auto* list = container.getArray();

                // Skips this document only; the other one still gets its removal.
                if (list == nullptr || index < 0 || index >= list->size())
                    continue;

                container = list->getReference (index);
            }

            juce::var target = container;

            if (subKey.isValid())
            {
                auto* list = container[subKey].getArray();

                if (list == nullptr || subIndex < 0 || subIndex >= list->size())
                    continue;

                target = list->getReference (subIndex);
            }

            if (auto* object = target.getDynamicObject())
                object->removeProperty (key);
        }
    }

    void dropTopKey (const juce::Identifier& key)
    {
        for (auto* doc : { &oldDoc, &newDoc })
            if (auto* object = doc->getDynamicObject())
                object->removeProperty (key);
    }
};

// Meant for a single call of plan(), which uses up the documents while filling the result. It
// keeps references to the edit and both songs, so all three must outlive it.
class DeltaPlanner
{
public:
    // The shared pointer is built with an empty owner: it points at the new song but neither
    // deletes it nor keeps it alive.
    DeltaPlanner (engine::Edit& e, const Song& o, const Song& n)
        : edit (e)
        , oldSong (o)
        , newSong (n)
        // The operations run and go within applyEditDelta, while the caller's
        // song is alive: they point at it instead of a copy of the song.
        , shared (SharedSong(), &n)
    {
    }

    // Returns false as soon as one difference cannot be made in place. The result may then hold
    // operations from earlier steps and must be thrown away, not run.
    bool plan (bool allowTrackCountChange)
    {
        const auto oldCount = (int)oldSong.tracks.size(), newCount = (int)newSong.tracks.size();

        // Later steps index the engine tracks by song position, so their number has to fit
        // exactly: 3 song tracks and 2 buses need 5 audio tracks. Bus and master slot counts must
        // match because those lists are compared pair by pair.
        if (oldCount == 0 || newCount == 0 || oldSong.buses.size() != newSong.buses.size() ||
            oldSong.master.size() != newSong.master.size() || (oldCount != newCount && ! allowTrackCountChange) ||
            usesRetune (oldSong) || usesRetune (newSong) ||
            edit.getNumAudioTracks() != oldCount + (int)oldSong.buses.size())
            return false;

        // The timeline notes are compared as records (they are most of a
        // song's text); the documents carry every other key.
        docs.oldDoc = songToJson (withoutTimelineNotes (oldSong));
        docs.newDoc = songToJson (withoutTimelineNotes (newSong));

        if (docs.oldDoc.getDynamicObject() == nullptr || docs.newDoc.getDynamicObject() == nullptr)
            return false;

        // Removed before anything is compared, so a difference in these keys neither refuses the
        // delta nor queues an operation.
        for (auto* key : { "provenance", "_loop", "sections" })
            docs.dropTopKey (key);

        auto* oldTracks = docs.oldDoc["tracks"].getArray();
        auto* newTracks = docs.newDoc["tracks"].getArray();

        // Equal sizes make an index into a document's tracks the same as an index into the song's
        // tracks.
        if (oldTracks == nullptr || newTracks == nullptr || oldTracks->size() != oldCount ||
            newTracks->size() != newCount)
            return false;

        // Taken once, before any operation runs: entry i is song track i and entry oldCount + b is
        // bus b, for the whole of planning.
        tracks = edit.getAudioTracks();

        // A removal skips planTrack, so the surviving tracks have to be unchanged; removing a
        // track and editing another in one delta is refused.
        if (newCount < oldCount)
        {
            if (! planTrackRemoval())
                return false;
        }
        else
        {
            for (int i = 0; i < oldCount; ++i)
                if (! planTrack (i))
                    return false;

            if (newCount > oldCount && ! planTrackAddition())
                return false;
        }

        // The text comparison has to come last. A difference that no step handled still has its
        // key in the documents and makes the texts unequal, so a song key unknown to this planner
        // leads to a refusal instead of a lost change.
        return planMaster() && planSongAutomation() && planBuses() && textOf (docs.oldDoc) == textOf (docs.newDoc);
    }

    // Complete only after plan() has returned true.
    DeltaPlan result;

private:
    engine::Edit& edit;
    const Song& oldSong;
    const Song& newSong;
    SharedSong shared;
    Documents docs;
    // Plain pointers, used while planning; the operations queued for a track take counted
    // references of their own.
    juce::Array<engine::AudioTrack*> tracks;

    // Differences in these keys need no operation, so they are dropped without looking at the
    // values.
    void dropInvisibleTrackKeys (int i)
    {
        for (auto* key : { "color", "locked", "groove", "trackId" })
            docs.dropTrackKey (i, key);
    }

    // Finds the removed tracks in one pass over the old ones, with j counting the new tracks
    // matched so far. Old A B C D and new A C: A matches, B is removed, C matches, D is removed,
    // and j ends at 2. A reordered or edited survivor finds no match, j stays below the new count
    // and the delta is refused.
    bool planTrackRemoval()
    {
        const auto oldCount = (int)oldSong.tracks.size(), newCount = (int)newSong.tracks.size();

        for (int k = 0; k < oldCount; ++k)
            dropInvisibleTrackKeys (k);

        for (int k = 0; k < newCount; ++k)
            if (auto* track = docs.trackOf (docs.newDoc, k))
                for (auto* key : { "color", "locked", "groove", "trackId" })
                    track->removeProperty (key);

        std::vector<int> removed;
        int j = 0;

        for (int k = 0; k < oldCount; ++k)
        {
            // The documents carry no timeline notes, so equal text alone would not prove two
            // tracks equal.
            if (j < newCount && equalNotes (newSong.tracks[(size_t)j].notes, oldSong.tracks[(size_t)k].notes) &&
                textOf (docs.trackOf (docs.newDoc, j)) == textOf (docs.trackOf (docs.oldDoc, k)))
                ++j;
            else
                removed.push_back (k);
        }

        if (j != newCount)
            return false;

        // A modulator that names a removed track would lose what it binds to.
        for (auto k : removed)
            if (modulatorNames (oldSong, oldSong.tracks[(size_t)k].name))
                return false;

        // Each operation holds its track object, so it does not matter that the positions of later
        // tracks shift as earlier ones go.
        for (auto k : removed)
            result.queue (deleteTrackOperation (edit, tracks[k]));

        result.addDeltaClass ("trackremove");
        // The survivors have compared equal, but the two arrays still differ in length, so the key
        // has to go as a whole.
        docs.dropTopKey ("tracks");
        return true;
    }

    // Plans one track present in both songs. Each step finds its part unchanged, queues operations
    // and drops the key, or refuses. Automation comes last, since its targets are resolved on the
    // plug-ins now in the edit, and the source and effect steps have by then refused replacements
    // that would pull those plug-ins from under a lane.
    bool planTrack (int i)
    {
        const auto& o = oldSong.tracks[(size_t)i];
        const auto& n = newSong.tracks[(size_t)i];
        engine::AudioTrack::Ptr track = tracks[i];
        auto volume = track->getVolumePlugin();
        auto& list = track->getPluginList();

        dropInvisibleTrackKeys (i);

        if (o.name != n.name)
        {
            // Modulators find their track by name, so a rename could break a binding to the old
            // name or create one to the new name.
            if (modulatorNames (oldSong, o.name) || modulatorNames (newSong, n.name))
                return false;

            result.queue (renameOperation (track, n.name));
            result.addDeltaClass ("name");
        }

        docs.dropTrackKey (i, "name");

        // The key is dropped only together with a queued operation; equal values may stay, as they
        // give the same text in both documents.
        if (o.gainDb != n.gainDb)
        {
            if (volume == nullptr)
                return false;

            result.queue (levelOperation (volume, (float)n.gainDb));
            result.addDeltaClass ("mix");
            docs.dropTrackKey (i, "gainDb");
        }

        if (o.pan != n.pan)
        {
            if (volume == nullptr)
                return false;

            result.queue (panOperation (volume, n.pan));
            result.addDeltaClass ("mix");
            docs.dropTrackKey (i, "pan");
        }

        if (o.muted != n.muted)
        {
            result.queue (muteOperation (track, n.muted));
            result.addDeltaClass ("mix");
            docs.dropTrackKey (i, "muted");
        }

        if (! planNotes (i, *track, o, n))
            return false;

        if (! planSource (i, *track, o, n))
            return false;

        if (! planTrackEffects (i, *track, o, n))
            return false;

        if (! planSends (i, list, o, n))
            return false;

        return planTrackAutomation (i, *track, o, n);
    }

    // Compares the notes as records and replaces all of the track's notes when they differ, with
    // no attempt at single-note edits.
    bool planNotes (int i, engine::AudioTrack& track, const SongTrack& o, const SongTrack& n)
    {
        if (equalNotes (o.notes, n.notes))
        {
            docs.dropTrackKey (i, "notes");
            return true;
        }

        // Tests the new kind only. If the kind itself changed to or from one of these, planSource
        // refuses afterwards, so the notes are not written for a mismatched source.
        const auto& kind = n.source.kind;

        if (kind != "faust" && kind != "sample" && kind != "vst3")
            return false;

        engine::MidiClip::Ptr clip;
        int clipCount = 0;

        for (auto* c : track.getClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (c))
            {
                clip = midi;
                ++clipCount;
            }

        // The edit must hold one MIDI clip if the old track had notes and none if it was empty.
        // Otherwise it does not correspond to the old song, and it would be unclear which clip to
        // rewrite. Going from no notes to some leaves the clip null, which makes the operation
        // create one.
        if (clipCount != (o.notes.empty() ? 0 : 1))
            return false;

        // A kit with velocity layers maps notes onto the sampler notes it
        // was loaded with; the map travels with the sampler.
        KitNoteMap kitMap;

        if (kind == "sample" && track.getPluginList().size() > 0)
            kitMap = kitNoteMapOf (*track.getPluginList()[0]);

        // The notes differ, so an empty new list means the old one had notes, and the count above
        // has ensured that there is a clip to delete.
        if (n.notes.empty())
            result.queue (clipDeletionOperation (clip));
        else
            result.queue (noteRewriteOperation (edit, &track, clip, shared, i, std::move (kitMap)));

        result.addDeltaClass ("notes");
        docs.dropTrackKey (i, "notes");
        return true;
    }

    // Tries the cheaper way first: new values for the running instrument, then a swap of the whole
    // instrument. Both are for Faust sources only; other kinds must stay as they are.
    bool planSource (int i, engine::AudioTrack& track, const SongTrack& o, const SongTrack& n)
    {
        const auto& a = o.source;
        const auto& b = n.source;

        // The source key stays in the documents, so a difference in a source field not tested here
        // still shows up in the final comparison.
        if (a.kind == b.kind && a.id == b.id && a.preset == b.preset && sameParams (a.params, b.params))
            return true;

        if (a.kind != "faust" || b.kind != "faust")
            return false;

        auto& list = track.getPluginList();
        engine::Plugin::Ptr instrument;

        for (auto* plugin : list.getPlugins())
            if (dynamic_cast<FaustInstrumentPlugin*> (plugin) != nullptr)
            {
                instrument = plugin;
                break;
            }

        ParamChanges changes;

        // Falls through to the swap when the id or preset differs, or when a parameter was taken
        // out, since diffParams cannot express a return to its default.
        if (a.id == b.id && a.preset == b.preset && instrument != nullptr && diffParams (a.params, b.params, changes))
        {
            result.queue (sourceParamOperation (instrument, std::move (changes)));
            result.addDeltaClass ("srcparam");

            // Removes only the parameters, so the rest of the source is still compared at the end.
            for (auto* doc : { &docs.oldDoc, &docs.newDoc })
                if (auto* object = docs.trackOf (*doc, i))
                    if (auto* source = object->getProperty ("source").getDynamicObject())
                        source->removeProperty ("params");

            return true;
        }

        // Lanes are resolved to parameters of the present instrument while planning; after a swap
        // they would belong to the deleted one.
        if (anyLaneStartsWith (&o.automation, "source.") || anyLaneStartsWith (&n.automation, "source."))
            return false;

        if (modulatorNames (oldSong, o.name) || modulatorNames (newSong, n.name))
            return false;

        // The swap builds the new source at index 0, so the instrument it replaces has to stand
        // there.
        if (list.size() == 0 || dynamic_cast<FaustInstrumentPlugin*> (list[0].get()) == nullptr)
            return false;

        result.queue (sourceSwapOperation (edit.getEngine(), edit, &track, list[0], b));
        result.addDeltaClass ("srcswap");
        docs.dropTrackKey (i, "source");
        return true;
    }

    // Tries new values in the existing plug-ins first and replaces the chain only if that fails.
    // An unchanged chain also counts as handled, with nothing queued.
    bool planTrackEffects (int i, engine::AudioTrack& track, const SongTrack& o, const SongTrack& n)
    {
        bool handled = false;

        if (o.fx.size() == n.fx.size())
        {
            bool sameShape = true;

            for (size_t s = 0; s < o.fx.size(); ++s)
                sameShape = sameShape && sameSlotShape (o.fx[s], n.fx[s]);

            if (sameShape)
            {
                // planFxParams may queue changes for the first slots and then refuse a later one.
                // A plan of its own lets those be discarded before the chain is replaced.
                DeltaPlan attempt;
                handled = planFxParams (attempt, o.fx, n.fx, faustFxChain (track.getPluginList()), [] (int) {});

                if (handled)
                {
                    // Only now, so that a fall-back to a chain replacement
                    // starts from untouched documents.
                    for (size_t s = 0; s < o.fx.size(); ++s)
                        if (! sameParams (o.fx[s].params, n.fx[s].params))
                            docs.dropNested ({}, i, "fx", (int)s, "params", true);

                    adopt (attempt);
                }
            }
        }

        if (handled)
            return true;

        if (modulatorNames (oldSong, o.name) || modulatorNames (newSong, n.name))
            return false;

        // The check uses the old source's kind, because the track still carries the old source
        // while the plan is made.
        return planFxShape (result, edit, track, o.fx, n.fx, instrumentCheckFor (o.source.kind), &o.automation,
                            &n.automation, [this, i] (int) { docs.dropTrackKey (i, "fx"); });
    }

    // Appends the attempt's operations in their order. They are moved out, so the attempt must not
    // be used again.
    void adopt (DeltaPlan& attempt)
    {
        for (auto& op : attempt.operations)
            result.queue (std::move (op));

        for (auto& name : attempt.classes)
            result.addDeltaClass (name);
    }

    // Only send gains can change in place; another number of sends or another bus refuses the
    // delta.
    bool planSends (int i, engine::PluginList& list, const SongTrack& o, const SongTrack& n)
    {
        if (o.sends.size() != n.sends.size())
            return false;

        juce::Array<engine::AuxSendPlugin*> sends;

        for (auto* plugin : list.getPlugins())
            if (auto* send = dynamic_cast<engine::AuxSendPlugin*> (plugin))
                sends.add (send);

        for (size_t s = 0; s < o.sends.size(); ++s)
        {
            if (o.sends[s].bus != n.sends[s].bus)
                return false;

            if (o.sends[s].gainDb != n.sends[s].gainDb)
            {
                // Send plug-ins are paired with the song's sends by position, which holds only
                // when the counts agree. The check is needed only once a gain has to be written.
                if (sends.size() != (int)o.sends.size())
                    return false;

                result.queue (sendLevelOperation (sends[(int)s], (float)n.sends[s].gainDb));
                result.addDeltaClass ("send");
                docs.dropNested ({}, i, "sends", (int)s, "gainDb", true);
            }
        }

        return true;
    }

    bool planTrackAutomation (int i, engine::AudioTrack& track, const SongTrack& o, const SongTrack& n)
    {
        if (textOf (automationToJson (o.automation)) == textOf (automationToJson (n.automation)))
            return true;

        juce::ReferenceCountedArray<engine::Plugin> mapped;
        // Mapped with the old slots, since the chain in the edit is still the old one. If a
        // replacement is already queued, planFxShape has made sure that no lane addresses an
        // effect.
        const bool mappingHolds = mapChain (track.getPluginList(), o.fx, mapped);

        TrackPlugins plugins;
        auto volume = track.getVolumePlugin();
        plugins.volume = volume.get();

        if (track.getPluginList().size() > 0)
        {
            auto* first = track.getPluginList()[0].get();

            // On a track without a source plug-in the list can open with the fader or the level
            // meter; neither may be taken for the source.
            if (first != volume.get() && first != track.getLevelMeterPlugin().get())
                plugins.source = first;
        }

        if (mappingHolds)
            for (auto* plugin : mapped)
                plugins.effects.push_back (plugin);

        // The two failures differ: ok set to false makes planAutoCurves refuse the delta, while a
        // null parameter only skips the target.
        auto resolver = [mappingHolds, plugins] (const juce::String& target)
        {
            ResolvedTarget resolved;

            if (target.startsWith ("fx[") && ! mappingHolds)
            {
                resolved.ok = false;
                return resolved;
            }

            juce::String reason;
            resolved.parameter = resolveAutomationTarget (target, plugins, resolved.isDb, reason);
            return resolved;
        };

        // When a target's last lane is gone, its parameter goes back to the fixed value of the new
        // song. Only fader and pan have one here; for another target the false result refuses the
        // delta.
        auto levelReset = [this, volume, &n] (const juce::String& target)
        {
            if (volume == nullptr)
                return false;

            if (target == "gainDb")
                result.queue (levelOperation (volume, (float)n.gainDb));
            else if (target == "pan")
                result.queue (panOperation (volume, n.pan));
            else
                return false;

            return true;
        };

        return planAutoCurves (result, edit, o.automation, n.automation, resolver, levelReset, shared,
                               [this, i] (int) { docs.dropTrackKey (i, "automation"); });
    }

    // Handles tracks appended at the end; tracks 0 to oldCount - 1 have already been planned as
    // pairs. New tracks with audio clips, slots or automation are refused, as
    // trackCreationOperation does not make these.
    bool planTrackAddition()
    {
        if (! newSong.scenes.isEmpty())
            return false;

        for (auto& track : oldSong.tracks)
            if (! track.slots.empty())
                return false;

        const auto oldCount = (int)oldSong.tracks.size();

        for (size_t t = (size_t)oldCount; t < newSong.tracks.size(); ++t)
        {
            const auto& added = newSong.tracks[t];
            const auto& kind = added.source.kind;

            if ((kind != "faust" && kind != "sample" && kind != "vst3") || ! added.audioClips.empty() ||
                ! added.slots.empty() || ! added.automation.empty())
                return false;

            // A send needs its bus among the new song's buses, since its bus number is derived
            // from them.
            for (auto& send : added.sends)
            {
                bool known = false;

                for (auto& bus : newSong.buses)
                    known = known || bus.id == send.bus;

                if (! known)
                    return false;
            }

            if (modulatorNames (newSong, added.name))
                return false;
        }

        // The new tracks go after the last old song track and so ahead of the buses. With 2 old
        // and 4 new tracks, song tracks 2 and 3 are created, the first of them after engine track
        // 1.
        result.queue (trackCreationOperation (edit.getEngine(), edit, shared, oldCount, tracks[oldCount - 1]));
        result.addDeltaClass ("trackadd");

        // Cuts the added tracks from the new document, leaving pairs of equal number for the final
        // comparison.
        if (auto* newTracks = docs.newDoc["tracks"].getArray())
            newTracks->removeRange (oldCount, newTracks->size() - oldCount);

        return true;
    }

    bool planMaster()
    {
        if (oldSong.masterGainDb != newSong.masterGainDb)
        {
            auto master = edit.getMasterVolumePlugin();

            if (master == nullptr)
                return false;

            result.queue (levelOperation (master, (float)newSong.masterGainDb));
            result.addDeltaClass ("mix");
            docs.dropTopKey ("masterGainDb");
        }

        // Works on the result directly, without a separate attempt: the master has no chain
        // replacement to fall back on, so a failure refuses the whole delta.
        return planFxParams (result, oldSong.master, newSong.master, faustFxChain (edit.getMasterPluginList()),
                             [this] (int s) { docs.dropNested ("master", s, {}, 0, "params", false); });
    }

    bool planSongAutomation()
    {
        if (textOf (automationToJson (oldSong.automation)) == textOf (automationToJson (newSong.automation)))
            return true;

        const auto masterFaust = faustFxChain (edit.getMasterPluginList());
        // A master target gives a slot index, while the array holds Faust effects only. The two
        // numberings agree only if every slot is a plain Faust effect and each has its plug-in.
        bool masterMapping = masterFaust.size() == (int)oldSong.master.size();

        for (auto& fx : oldSong.master)
            masterMapping = masterMapping && isPlainFaustFx (fx);

        auto master = edit.getMasterVolumePlugin();

        auto resolver = [masterFaust, masterMapping, master] (const juce::String& target)
        {
            ResolvedTarget resolved;

            if (target == "masterGainDb")
            {
                resolved.ok = master != nullptr;
                resolved.parameter = master != nullptr ? master->volParam : nullptr;
                resolved.isDb = true;
                return resolved;
            }

            if (target.startsWith ("master[") && target.contains ("]."))
            {
                if (! masterMapping)
                {
                    resolved.ok = false;
                    return resolved;
                }

                // For "master[1].mix" the digits after the seven characters of "master[" give
                // index 1, and the text after "]." is the parameter id "mix". More than nine
                // digits might not fit an int and count as no index, so the parameter stays null.
                const auto digits = target.substring (7).initialSectionContainingOnly ("0123456789");
                const int index = digits.isEmpty() || digits.length() > 9 ? -1 : digits.getIntValue();

                if (index >= 0 && index < masterFaust.size())
                    resolved.parameter = masterFaust[index]->getAutomatableParameterByID (
                        target.fromFirstOccurrenceOf ("].", false, false));
            }

            return resolved;
        };

        // The master fader is the only song-wide target with a fixed value to return to.
        auto levelReset = [this, master] (const juce::String& target)
        {
            if (target != "masterGainDb" || master == nullptr)
                return false;

            result.queue (levelOperation (master, (float)newSong.masterGainDb));
            return true;
        };

        return planAutoCurves (result, edit, oldSong.automation, newSong.automation, resolver, levelReset, shared,
                               [this] (int) { docs.dropTopKey ("automation"); });
    }

    bool planBuses()
    {
        // The old track count is right even when tracks are added or removed in this delta,
        // because the array was filled before any operation ran.
        const auto first = (int)oldSong.tracks.size();

        for (size_t b = 0; b < oldSong.buses.size(); ++b)
        {
            const auto& o = oldSong.buses[b];
            const auto& n = newSong.buses[b];
            engine::AudioTrack* track = tracks[first + (int)b];

            // Buses are paired by position, so a reordered or replaced bus is refused.
            if (o.id != n.id)
                return false;

            if (o.gainDb != n.gainDb)
            {
                auto volume = track->getVolumePlugin();

                if (volume == nullptr)
                    return false;

                result.queue (levelOperation (volume, (float)n.gainDb));
                result.addDeltaClass ("mix");
                docs.dropNested ("buses", (int)b, {}, 0, "gainDb", false);
            }

            bool handled = false;

            if (o.fx.size() == n.fx.size())
            {
                bool sameShape = true;

                for (size_t s = 0; s < o.fx.size(); ++s)
                    sameShape = sameShape && sameSlotShape (o.fx[s], n.fx[s]);

                if (sameShape)
                {
                    // Kept apart from the result for the same reason as on a track: a half-made
                    // attempt must not remain when the chain is replaced.
                    DeltaPlan attempt;
                    handled = planFxParams (attempt, o.fx, n.fx, faustFxChain (track->getPluginList()), [] (int) {});

                    if (handled)
                    {
                        for (size_t s = 0; s < o.fx.size(); ++s)
                            if (! sameParams (o.fx[s].params, n.fx[s].params))
                                docs.dropNested ("buses", (int)b, "fx", (int)s, "params", false);

                        adopt (attempt);
                    }
                }
            }

            if (handled)
                continue;

            // On a bus the return plug-in holds index 0, the place an instrument has on a track,
            // and has to stay there when the chain is replaced.
            auto isReturn = [] (engine::Plugin& plugin)
            { return dynamic_cast<engine::AuxReturnPlugin*> (&plugin) != nullptr; };

            if (! planFxShape (result, edit, *track, o.fx, n.fx, isReturn, nullptr, nullptr,
                               [this, b] (int) { docs.dropNested ("buses", (int)b, {}, 0, "fx", false); }))
                return false;
        }

        return true;
    }
};
} // namespace

// Pairs Faust plug-ins with plain slots by counting. With slots eq, Faust A, Faust B and a change
// in B, c is 0 at the eq and at A and 1 at B, so the change goes to faustPlugins[1]. A false
// result may leave operations for earlier slots in the plan.
bool planFxParams (DeltaPlan& plan, const std::vector<SongFx>& oldSlots, const std::vector<SongFx>& newSlots,
                   const juce::ReferenceCountedArray<engine::Plugin>& faustPlugins, const DropFunction& drop)
{
    if (oldSlots.size() != newSlots.size())
        return false;

    int plainCount = 0;

    // Counts the old slots, because the plug-ins passed in come from the chain as it is before the
    // delta.
    for (auto& fx : oldSlots)
        if (isPlainFaustFx (fx))
            ++plainCount;

    int c = 0;

    for (size_t s = 0; s < oldSlots.size(); ++s)
    {
        const auto& o = oldSlots[s];
        const auto& n = newSlots[s];
        const bool plain = isPlainFaustFx (o);

        if (! sameSlotShape (o, n))
            return false;

        if (! sameParams (o.params, n.params))
        {
            ParamChanges changes;

            // Without equal counts, c could point at the wrong plug-in. The check is made only for
            // a slot that changed, so a chain that cannot be paired still passes when nothing in
            // it differs.
            if (! plain || faustPlugins.size() != plainCount || ! diffParams (o.params, n.params, changes))
                return false;

            plan.queue (fxParamOperation (faustPlugins[c], std::move (changes)));
            plan.addDeltaClass ("fxparam");
            drop ((int)s);
        }

        // Advances for unchanged slots too, to keep c in step with the plug-ins.
        if (plain)
            ++c;
    }

    return true;
}

bool planFxShape (DeltaPlan& plan, engine::Edit& edit, engine::AudioTrack& track, const std::vector<SongFx>& oldSlots,
                  const std::vector<SongFx>& newSlots, const InstrumentCheck& instrumentCheck,
                  const std::vector<SongAuto>* oldLanes, const std::vector<SongAuto>* newLanes,
                  const DropFunction& drop)
{
    // Such lanes address effects by index and are bound to parameters of the present plug-ins,
    // which a replacement deletes.
    if (anyLaneStartsWith (oldLanes, "fx[") || anyLaneStartsWith (newLanes, "fx["))
        return false;

    // Both lists are tested: the old chain has to be recognised in the edit, and the new one has
    // to be recognisable when a later delta maps it.
    for (auto* slots : { &oldSlots, &newSlots })
        for (auto& fx : *slots)
            if (slotKindOf (fx) == SlotKind::unmapped)
                return false;

    auto& list = track.getPluginList();
    juce::ReferenceCountedArray<engine::Plugin> oldChain;

    // The order matters: a successful mapChain guarantees at least one plug-in, so list[0] exists
    // when it is checked.
    if (! mapChain (list, oldSlots, oldChain) || ! instrumentCheck (*list[0]))
        return false;

    plan.queue (chainReplacementOperation (edit, &track, oldChain, newSlots));
    plan.addDeltaClass ("fxshape");
    // The index -1 stands for the whole list; the callers' functions ignore it and drop the
    // complete key.
    drop (-1);
    return true;
}

bool planAutoCurves (DeltaPlan& plan, engine::Edit& edit, const std::vector<SongAuto>& oldLanes,
                     const std::vector<SongAuto>& newLanes, const TargetResolver& resolver,
                     const LevelReset& levelReset, const SharedSong& newSong, const DropFunction& drop)
{
    // Collects the targets of both songs, so that one whose lanes were all removed is visited too
    // and gets its curve cleared.
    juce::StringArray targets;

    for (auto* lanes : { &oldLanes, &newLanes })
        for (auto& lane : *lanes)
            if (! targets.contains (lane.target))
                targets.add (lane.target);

    for (auto& target : targets)
    {
        if (autoLaneJson (newLanes, target) == autoLaneJson (oldLanes, target))
            continue;

        const auto resolved = resolver (target);

        if (! resolved.ok)
            return false;

        // With no parameter there is no curve to write, and the target does not stand in the way
        // of the rest of the delta.
        if (resolved.parameter == nullptr)
            continue;

        std::vector<SongAuto> lanes;

        // All lanes of the target go into one operation, because the rewrite clears the curve
        // first and a second one would erase the lanes of the first.
        for (auto& lane : newLanes)
            if (lane.target == target)
                lanes.push_back (lane);

        if (! lanes.empty())
        {
            plan.queue (curveRewriteOperation (edit, resolved.parameter, std::move (lanes), resolved.isDb, newSong));
        }
        else
        {
            // Queues the fixed value ahead of the clearing, and refuses the delta when the target
            // has none.
            if (! levelReset (target))
                return false;

            plan.queue (curveClearOperation (resolved.parameter));
        }

        plan.addDeltaClass ("autocurve");
    }

    // Called once, after all targets have passed; until then a refusal leaves the automation key
    // in the documents.
    drop (-1);
    return true;
}

// On false no operation has run and the reason text is not written. Both songs must stay alive
// during the call, and oldSong must be the song the edit currently represents.
bool applyEditDelta (engine::Edit& edit, const Song& oldSong, const Song& newSong, juce::String* why,
                     bool allowTrackCountChange)
{
    DeltaPlanner planner (edit, oldSong, newSong);

    if (! planner.plan (allowTrackCountChange))
        return false;

    for (auto& operation : planner.result.operations)
        operation();

    // The song's own history is the program's undo. What the operations left
    // in the edit's history would undo part of a delta behind the song's
    // back (one undo took every Faust plug-in's dsp away), and what was there
    // before may name objects the delta replaced.
    edit.getUndoManager().clearUndoHistory();

    // "noop" means that nothing was queued: the songs are equal or differ only in what the planner
    // drops or skips. The result is still true, and the undo history has been cleared in this case
    // as well.
    if (why != nullptr)
        *why = planner.result.classes.isEmpty() ? juce::String ("noop") : planner.result.classes.joinIntoString ("+");

    return true;
}

} // namespace vexadaw
