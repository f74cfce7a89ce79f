/*
 * Turns a song into JSON values and then into the text and bytes of a song file. Small functions
 * each build one kind of object; trackToJson() gathers them for a track, and songJson() puts the
 * remaining song members around a finished tracks value. The three ways of producing the tracks
 * (from the notes, from ready-made note arrays, with markers for the compact text) all go through
 * those two functions, so member order is decided in one place. Saving counts the events to pick a
 * layout, checks the byte size and only then replaces the file. No state outlives a call; threads
 * run only while the compact text is made.
 */
#include "SongWriter.h"

#include <core/JsonText.h>
#include <core/SafePaths.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <thread>
#include <vector>

namespace vexadaw
{

namespace
{
// A JSON object built member by member; the text keeps this order.
struct Obj
{
    // Reference counted: the object lives as long as this Obj or a var made by get() refers to it,
    // so a chain on a temporary Obj may end in get().
    juce::DynamicObject::Ptr object{ new juce::DynamicObject() };

    Obj& set (const char* key, const juce::var& value)
    {
        object->setProperty (key, value);
        return *this;
    }
    // The value is an ordinary argument, so it is computed even when the condition is false: it
    // must be valid then too, and an empty list still costs the building of an empty array.
    Obj& setIf (bool condition, const char* key, const juce::var& value)
    {
        if (condition)
            object->setProperty (key, value);
        return *this;
    }
    // Shares the object instead of copying it; a set() after get() would show in the var already
    // handed out.
    juce::var get() const { return juce::var (object.get()); }
};

// Keeps the order of the items. An empty vector gives an empty array, not a void value; callers
// that want the key left out test for that themselves.
template <typename Item, typename Function>
juce::var arrayOf (const std::vector<Item>& items, Function&& toJson)
{
    juce::Array<juce::var> array;
    array.ensureStorageAllocated ((int)items.size());
    for (auto& item : items)
        array.add (toJson (item));
    return array;
}

// Parameter values are floats; writing the double nearest to the float's
// shortest text keeps files readable (0.1, not 0.10000000149011612) and
// reads back as the same float.
juce::var floatToJson (float value)
{
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // float, far below 64 characters. It adds no terminator, so the length is taken from r.ptr.
    char buf[64];
    auto r = std::to_chars (buf, buf + sizeof (buf), value);
    return parseLeadingDouble (juce::String (buf, (size_t)(r.ptr - buf)));
}

juce::var paramsToJson (const SongParams& params)
{
    // An empty name (legal JSON) is kept; juce::Identifier() is its key. The
    // map's names are distinct.
    juce::Array<juce::NamedValueSet::NamedValue> members;
    members.ensureStorageAllocated ((int)params.size());
    for (auto& [name, value] : params)
        members.add (juce::NamedValueSet::NamedValue (name.isEmpty() ? juce::Identifier() : juce::Identifier (name),
                                                      floatToJson (value)));
    return makeJsonObject (std::move (members));
}

// Slot notes pass false for withChance, so their chance is not written; track notes pass true.
juce::var noteToJson (const SongNote& note, bool withChance)
{
    Obj o;
    o.set ("start", note.start).set ("len", note.len).set ("pitch", note.pitch).set ("vel", note.vel);
    // A chance of 0.9985 is written, while 0.9995 counts as certain and is left out.
    // appendNotesText() repeats this limit and has to change with it.
    o.setIf (withChance && note.chance < 0.999, "chance", note.chance);
    return o.get();
}

juce::var masterSlotToJson (const SongFx& slot)
{
    Obj o;
    const bool faustFx = slot.kind == "faustfx";
    // A "faustfx" slot whose id is "master_limiter" is written with type "limiter", other
    // "faustfx" slots with type "faustfx"; both also get their id below. Any other kind is its own
    // type and has no id.
    o.set ("type", ! faustFx                     ? slot.kind
                   : slot.id == "master_limiter" ? juce::String ("limiter")
                                                 : juce::String ("faustfx"));
    o.setIf (faustFx, "id", slot.id);
    o.setIf (slot.preset.isNotEmpty(), "preset", slot.preset);
    o.setIf (slot.bypass, "bypass", true);
    // Written even when there are no parameters, unlike in fxListToJson().
    o.set ("params", paramsToJson (slot.params));
    return o.get();
}

juce::var audioClipToJson (const SongAudioClip& clip)
{
    Obj o;
    o.set ("file", clip.file).set ("startBeat", clip.startBeat);
    // A length of zero or less is left out, as are a source tempo and fades of zero or less;
    // offset and gain may be negative and are left out only at exactly 0.
    o.setIf (clip.lengthBeats > 0.0, "lengthBeats", clip.lengthBeats);
    o.setIf (clip.offsetSec != 0.0, "offsetSec", clip.offsetSec);
    o.setIf (clip.gainDb != 0.0, "gainDb", clip.gainDb);
    o.setIf (clip.sourceBpm > 0.0, "sourceBpm", clip.sourceBpm);
    o.setIf (clip.stretch.isNotEmpty(), "stretch", clip.stretch);
    // Inverted compared with the other flags: true is the assumed value, so only false is written.
    o.setIf (! clip.crossfade, "crossfade", false);
    o.setIf (clip.fadeInBeats > 0.0, "fadeInBeats", clip.fadeInBeats);
    o.setIf (clip.fadeOutBeats > 0.0, "fadeOutBeats", clip.fadeOutBeats);
    o.setIf (clip.fadeCurve.isNotEmpty(), "fadeCurve", clip.fadeCurve);
    o.setIf (! clip.tuning.isVoid(), "tuning", clip.tuning);
    return o.get();
}

juce::var slotToJson (const SongSlot& slot)
{
    // An unfilled slot becomes a void element instead of being skipped, so the slots after it keep
    // their index in the array.
    if (! slot.filled)
        return {};

    Obj o;
    o.setIf (slot.name.isNotEmpty(), "name", slot.name);
    o.set ("lengthBeats", slot.lengthBeats);
    // Offset, source tempo and stretch belong to the audio file and are dropped when the slot has
    // none.
    if (slot.audioFile.isNotEmpty())
    {
        o.set ("audioFile", slot.audioFile);
        o.setIf (slot.offsetSec != 0.0, "offsetSec", slot.offsetSec);
        o.setIf (slot.sourceBpm > 0.0, "sourceBpm", slot.sourceBpm);
        o.setIf (slot.stretch.isNotEmpty(), "stretch", slot.stretch);
    }
    o.setIf (slot.follow.isNotEmpty(), "follow", slot.follow);
    o.setIf (slot.followChance < 1.0, "followChance", slot.followChance);
    o.set ("notes", arrayOf (slot.notes, [] (const SongNote& n) { return noteToJson (n, false); }));
    return o.get();
}

// Extras that are not an object add nothing. Call it after the last set(), since only keys already
// present are protected from an extra of the same name.
void appendExtras (Obj& o, const juce::var& extras)
{
    if (auto* object = extras.getDynamicObject())
    {
        // A key the writer already set keeps the written value.
        juce::Array<juce::NamedValueSet::NamedValue> members;
        // Both references point into live objects, and o.object is replaced only after the last
        // read through them.
        auto& written = o.object->getProperties();
        auto& properties = object->getProperties();
        members.ensureStorageAllocated (written.size() + properties.size());

        for (int i = 0; i < written.size(); ++i)
            members.add (juce::NamedValueSet::NamedValue (written.getName (i), *written.getVarPointerAt (i)));

        // The written members stand first and have distinct names, so they still fill the first
        // ownCount places once duplicates are merged.
        const int ownCount = members.size();
        for (int i = 0; i < properties.size(); ++i)
            members.add (juce::NamedValueSet::NamedValue (properties.getName (i), properties.getValueAt (i)));

        // Duplicates keep the first position and take the last value; put the
        // written values back over any extra of the same name.
        uniqueJsonMembers (members);
        // With name and gainDb written and gainDb and foo as extras, the merge leaves name,
        // gainDb, foo, with gainDb holding the extra's value; this loop restores the written one
        // by index.
        for (int i = 0; i < ownCount; ++i)
            members.getReference (i).value = *written.getVarPointerAt (i);

        o.object = makeJsonObject (std::move (members)).getDynamicObject();
    }
}

/** A track's JSON object; with `notes`, that value stands for its notes. */
juce::var trackToJson (const SongTrack& track, const juce::var* notes = nullptr)
{
    Obj source;
    source.set ("kind", track.source.kind);
    // The key for the source's id depends on its kind: "kit" for "sample", "plugin" for "vst3",
    // "id" for anything else.
    source.set (track.source.kind == "sample" ? "kit" : track.source.kind == "vst3" ? "plugin" : "id", track.source.id);
    source.setIf (track.source.preset.isNotEmpty(), "preset", track.source.preset);
    source.setIf (! track.source.params.empty(), "params", paramsToJson (track.source.params));

    Obj o;
    o.set ("name", track.name);
    o.setIf (track.trackId.isNotEmpty(), "trackId", track.trackId);
    o.set ("source", source.get());
    o.set ("gainDb", track.gainDb).set ("pan", track.pan);
    o.setIf (track.muted, "muted", true);
    o.setIf (track.locked, "locked", true);
    o.setIf (track.color.isNotEmpty(), "color", track.color);
    o.setIf (! track.audioClips.empty(), "audioClips", arrayOf (track.audioClips, audioClipToJson));
    o.setIf (! track.fx.empty(), "fx", fxListToJson (track.fx));
    o.setIf (! track.sends.empty(), "sends",
             arrayOf (track.sends,
                      [] (const SongSend& s) { return Obj().set ("bus", s.bus).set ("gainDb", s.gainDb).get(); }));
    o.setIf (! track.automation.empty(), "automation", automationToJson (track.automation));
    // A given value is placed unchecked: it may be an array made earlier or the marker of
    // compactSongText().
    o.set ("notes",
           notes != nullptr ? *notes : arrayOf (track.notes, [] (const SongNote& n) { return noteToJson (n, true); }));
    o.setIf (! track.slots.empty(), "slots", arrayOf (track.slots, slotToJson));
    // The amount is written only together with a name.
    if (track.grooveName.isNotEmpty())
        o.set ("groove", Obj().set ("name", track.grooveName).set ("amount", track.grooveAmount).get());
    appendExtras (o, track.extras);
    return o.get();
}

// A bus, a send or an automation lane anywhere gives version 2, even a lane without points,
// because only the lists are tested. Otherwise the song's own version is kept, raised to 1 if it
// is lower.
int writtenVersion (const Song& song)
{
    bool routed = ! song.buses.empty() || ! song.automation.empty();
    for (auto& track : song.tracks)
        routed = routed || ! track.sends.empty() || ! track.automation.empty();
    return routed ? 2 : juce::jmax (1, song.version);
}

/** The song's JSON object with `tracks` as its tracks' value. */
juce::var songJson (const Song& song, const juce::var& tracks);

/** Appends a track's notes as the single-line layout writes noteToJson()'s
    objects: the same members in the same order, the same numbers. */
void appendNotesText (std::string& out, const std::vector<SongNote>& notes)
{
    // The separators must match the single-line layout exactly, or a song's text would depend on
    // which route wrote it. No notes give "[]".
    out += '[';
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& n = notes[i];
        out += i > 0 ? ", {\"start\": " : "{\"start\": ";
        appendJsonDouble (out, n.start);
        out += ", \"len\": ";
        appendJsonDouble (out, n.len);
        out += ", \"pitch\": ";
        out += std::to_string (n.pitch);
        out += ", \"vel\": ";
        appendJsonDouble (out, n.vel);
        if (n.chance < 0.999)
        {
            out += ", \"chance\": ";
            appendJsonDouble (out, n.chance);
        }
        out += '}';
    }
    out += ']';
}

/** The single-line text of a song, its notes written straight to text on
    every core instead of as one JSON object each (most of a big song: the
    objects cost about twenty times the text). The song is written with a
    marker in place of each track's notes, which are then put in its place;
    when the marker's text is not found exactly once a track (a song whose
    own texts hold it), the song is written the plain way. */
juce::String compactSongText (const Song& song)
{
    const auto plain = [&song] { return toJsonText (songToJson (song), JsonLayout::singleLine); };
    // The v after \x01 is not a hex digit, so the escape ends there; a digit or a letter from a to
    // f in its place would be read as part of it.
    const juce::var marker (juce::String ("\x01vexadaw notes\x01"));
    // The search uses the marker as the writer prints it, quotes and escapes included, so the
    // whole string value is replaced by the array.
    const auto markerText = toJsonText (marker, JsonLayout::singleLine).toStdString();

    // Slot notes are still written as objects here; only the notes of the tracks themselves are
    // replaced. The markers stand in track order, so the marker at index t belongs to track t.
    const auto shellText = toJsonText (
        songJson (song, arrayOf (song.tracks, [&marker] (const SongTrack& t) { return trackToJson (t, &marker); })),
        JsonLayout::singleLine);
    const auto shell = shellText.toStdString();
    std::vector<size_t> at;
    for (auto pos = shell.find (markerText); pos != std::string::npos; pos = shell.find (markerText, pos + 1))
        at.push_back (pos);
    // Two tracks with three hits cannot be told apart from a text holding the marker, so the plain
    // route takes over. A song without tracks has no hits and goes on with its shell unchanged.
    if (at.size() != song.tracks.size())
        return plain();

    const size_t count = song.tracks.size();
    std::vector<std::string> notes (count);
    // Three tracks on sixteen cores give 3 workers, twenty tracks give 8. hardware_concurrency()
    // may return 0, which counts as 1, and no tracks still give 1.
    const size_t workers = std::max<size_t> (
        1, std::min<size_t> (count, std::min (8u, std::max (1u, std::thread::hardware_concurrency()))));
    std::atomic<size_t> next{ 0 };
    const auto work = [&]
    {
        // Each index goes to one worker, so no two threads write the same string, and the vector
        // already has its full size. Taking tracks one at a time lets the others carry on while
        // one worker is busy with a long track.
        for (size_t t; (t = next++) < count;)
            appendNotesText (notes[t], song.tracks[t].notes);
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back (work);
    // The calling thread is one of the workers, which is why the loop above starts at 1.
    work();
    // The joins must come before the strings are read and before the locals that the workers hold
    // by reference go away.
    for (auto& thread : threads)
        thread.join();

    // An upper bound, since the shell's size still includes the markers that are cut out; the
    // appends below therefore fit the reserved space.
    size_t total = shell.size();
    for (const auto& text : notes)
        total += text.size();
    std::string out;
    out.reserve (total);
    size_t from = 0;
    for (size_t t = 0; t < count; ++t)
    {
        // With a 20-byte marker at 40 and the next at 70, the first pass copies bytes 0 to 39 and
        // sets from to 60, and the second copies 60 to 69.
        out.append (shell, from, at[t] - from);
        out += notes[t];
        // Swapping with an empty string frees the buffer at once, so the notes are not all held
        // twice until the end.
        std::string().swap (notes[t]);
        from = at[t] + markerText.size();
    }
    out.append (shell, from, std::string::npos);
    return juce::String::fromUTF8 (out.data(), (int)out.size());
}
} // namespace

//==============================================================================
juce::var songToJson (const Song& song)
{
    return songJson (song, arrayOf (song.tracks, [] (const SongTrack& t) { return trackToJson (t); }));
}

juce::var trackNotesToJson (const std::vector<SongNote>& notes)
{
    return arrayOf (notes, [] (const SongNote& n) { return noteToJson (n, true); });
}

juce::var songToJson (const Song& song, const std::vector<juce::var>& notes)
{
    juce::Array<juce::var> tracks;
    tracks.ensureStorageAllocated ((int)song.tracks.size());
    // Missing or non-array entries fall back to the track's own notes: with three tracks and two
    // arrays, the third is built here. Whether an array matches its track is not checked.
    for (size_t i = 0; i < song.tracks.size(); ++i)
        tracks.add (trackToJson (song.tracks[i], i < notes.size() && notes[i].isArray() ? &notes[i] : nullptr));
    return songJson (song, tracks);
}

namespace
{
// Reopening the unnamed namespace continues the same one, so this defines the function declared
// above for compactSongText().
juce::var songJson (const Song& song, const juce::var& tracks)
{
    Obj o;
    o.set ("version", writtenVersion (song));
    o.set ("bpm", song.bpm);
    o.setIf (song.key.isNotEmpty(), "key", song.key);
    o.set ("lengthBars", song.lengthBars);
    o.set ("masterGainDb", song.masterGainDb);
    // An amount of 0.5 or less drops the grid as well.
    if (song.swingAmount > 0.5)
        o.set ("swing", Obj().set ("grid", song.swingGrid).set ("amount", song.swingAmount).get());
    o.setIf (
        ! song.tempoMap.empty(), "tempoMap",
        arrayOf (song.tempoMap,
                 [] (const SongTempoPoint& p) {
                     // The assumed curve of a tempo point is 1, that of an automation point 0.
                     return Obj().set ("bar", p.bar).set ("bpm", p.bpm).setIf (p.curve != 1.0, "curve", p.curve).get();
                 }));
    o.setIf (! song.meterMap.empty(), "meterMap",
             arrayOf (song.meterMap, [] (const SongMeterPoint& p)
                      { return Obj().set ("bar", p.bar).set ("num", p.num).set ("den", p.den).get(); }));
    o.setIf (! song.sections.empty(), "sections",
             arrayOf (song.sections, [] (const SongSection& s)
                      { return Obj().set ("name", s.name).set ("startBar", s.startBar).get(); }));
    o.setIf (! song.provenance.isVoid(), "provenance", song.provenance);
    o.setIf (! song.loop.isVoid(), "_loop", song.loop);
    o.setIf (! song.midiMap.empty(), "midiMap",
             arrayOf (song.midiMap, [] (const SongCcMap& m)
                      { return Obj().set ("cc", m.cc).set ("track", m.track).set ("param", m.param).get(); }));
    // Master slots have their own form; bus and track chains share fxListToJson().
    o.setIf (! song.master.empty(), "master", arrayOf (song.master, masterSlotToJson));
    o.setIf (! song.buses.empty(), "buses",
             arrayOf (song.buses,
                      [] (const SongBus& b) {
                          return Obj()
                              .set ("id", b.id)
                              .set ("gainDb", b.gainDb)
                              .setIf (! b.fx.empty(), "fx", fxListToJson (b.fx))
                              .get();
                      }));
    o.setIf (! song.automation.empty(), "automation", automationToJson (song.automation));
    o.set ("tracks", tracks);
    if (! song.scenes.isEmpty())
    {
        juce::Array<juce::var> scenes;
        for (auto& name : song.scenes)
            scenes.add (Obj().set ("name", name).get());
        o.set ("scenes", scenes);
    }
    // Brings back "chords", "modulators" and every key the reader did not know.
    appendExtras (o, song.extras);
    return o.get();
}
} // namespace

juce::String songToText (const Song& song)
{
    return toJsonText (songToJson (song), JsonLayout::multiLine);
}

// Clips, sections and tempo points are not counted. A track with 3 notes, a lane of 2 points and a
// slot of 4 notes gives 9.
size_t countSongEvents (const Song& song)
{
    size_t events = 0;
    for (const auto& lane : song.automation)
        events += lane.points.size();
    for (const auto& track : song.tracks)
    {
        events += track.notes.size();
        for (const auto& lane : track.automation)
            events += lane.points.size();
        for (const auto& slot : track.slots)
            events += slot.notes.size();
    }
    return events;
}

juce::String songFileText (const Song& song, int compactAbove)
{
    // Exactly compactAbove events still use the multi-line layout. The limit is raised to 0 before
    // the cast, since a negative int would become a huge size_t.
    if (countSongEvents (song) <= (size_t)std::max (0, compactAbove))
        return songToText (song);
    return compactSongText (song);
}

juce::String songFileTextProblem (const juce::String& text, juce::int64 limit)
{
    // Counts encoded bytes, not characters, the same measure saveSongFile() passes on for writing.
    // A text of exactly the limit is accepted.
    const auto bytes = (juce::int64)text.getNumBytesAsUTF8();
    if (bytes <= limit)
        return {};
    return "the song is too large to save (" + juce::String (bytes) + " bytes, the limit is " + juce::String (limit) +
           " bytes)";
}

bool saveSongFile (const Song& song, const juce::File& file, juce::String* error)
{
    const auto text = songFileText (song);
    auto problem = songFileTextProblem (text, maxSongFileBytes);
    // A text over the limit fails here without the file being touched.
    auto result = problem.isNotEmpty() ? juce::Result::fail (problem)
                                       : replaceFileContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    // A successful result has an empty message, so the caller's string is cleared on success.
    if (error != nullptr)
        *error = result.getErrorMessage();
    return result.wasOk();
}

juce::var automationToJson (const std::vector<SongAuto>& lanes)
{
    // A lane without points is kept, with an empty "points" array.
    return arrayOf (lanes,
                    [] (const SongAuto& lane)
                    {
                        return Obj()
                            .set ("target", lane.target)
                            .set ("points", arrayOf (lane.points,
                                                     [] (const SongAutoPoint& p) {
                                                         return Obj()
                                                             .set ("beat", p.beat)
                                                             .set ("v", p.v)
                                                             .setIf (p.curve != 0.0, "curve", p.curve)
                                                             .get();
                                                     }))
                            .get();
                    });
}

juce::var fxListToJson (const std::vector<SongFx>& slots)
{
    return arrayOf (slots,
                    [] (const SongFx& slot)
                    {
                        Obj o;
                        // A slot gets either "type" or "id", never both, unlike a master slot.
                        if (slot.kind != "faustfx")
                            o.set ("type", slot.kind);
                        else
                            o.set ("id", slot.id);
                        o.setIf (slot.preset.isNotEmpty(), "preset", slot.preset);
                        o.setIf (slot.bypass, "bypass", true);
                        o.setIf (! slot.params.empty(), "params", paramsToJson (slot.params));
                        return o.get();
                    });
}

} // namespace vexadaw
