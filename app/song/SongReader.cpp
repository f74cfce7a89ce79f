/*
 * Turns the text of a song file into a Song. The entry points for files, bytes and text first try
 * parsePlainSong(), where PlainNotes reads the timeline notes straight from the text and the JSON
 * reader gets the rest; a text of any other shape goes through the JSON reader whole. Both ways
 * meet in parseSongJson(), which has readTopLevel() fill the song and then refuses one without
 * tracks. The Song is filled in place, so after a refusal it may hold the values of the refused
 * text.
 */
#include "SongReader.h"

#include <core/JsonText.h>
#include <core/SafePaths.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <set>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

namespace vexadaw
{

namespace
{
constexpr double defaultBpm = 120.0;
constexpr double minBpm = 20.0;
constexpr double maxBpm = 400.0;

// Key lookups on one JSON object with the reader's rules: a missing key
// gives the default, a present one is converted (null reads as 0, empty
// text or false). Anything that is not an object has no keys.
struct Fields
{
    // Not an owning reference: the JSON tree must outlive the Fields. Building one from the
    // temporary that get() returns works, because the parent object still holds the same child
    // object.
    juce::DynamicObject* object;

    explicit Fields (const juce::var& value)
        : object (value.getDynamicObject())
    {
    }

    bool has (const char* key) const { return object != nullptr && object->hasProperty (key); }
    // A missing key gives a void value, which is neither an array nor an object, so the list
    // readers and a nested Fields treat it as empty.
    juce::var get (const char* key) const { return has (key) ? object->getProperty (key) : juce::var(); }

    double number (const char* key, double fallback) const
    {
        return has (key) ? jsonToNumber (object->getProperty (key), fallback) : fallback;
    }
    int integer (const char* key, int fallback) const
    {
        return has (key) ? jsonToInt (object->getProperty (key), fallback) : fallback;
    }
    juce::String text (const char* key, const juce::String& fallback = {}) const
    {
        return has (key) ? jsonToText (object->getProperty (key), fallback) : fallback;
    }
    bool flag (const char* key, bool fallback) const
    {
        return has (key) ? jsonToBool (object->getProperty (key), fallback) : fallback;
    }
};

// Visits the elements in file order. A value that is not an array has no elements, so a missing
// list and one of the wrong type both read as an empty list.
template <typename Function>
void forEachElement (const juce::var& array, Function&& function)
{
    if (auto* elements = array.getArray())
        for (auto& element : *elements)
            function (element);
}

double readTempo (const Fields& song)
{
    // A tempo of 0 (an explicit null reads as 0) would stop time for the
    // engine; it means "no usable tempo", not "slowest tempo".
    auto bpm = song.number ("bpm", defaultBpm);
    // A tempo of 500 becomes 400 and 5 becomes 20, but 0 and -3 become 120. The comparison is also
    // false for a NaN, which therefore gets the default as well.
    return bpm > 0.0 ? juce::jlimit (minBpm, maxBpm, bpm) : defaultBpm;
}

/** A note's members by name, null when missing. */
struct NoteValues
{
    // The values are not owned: they lie in a JSON object's properties or in the local array of
    // PlainNotes::note(), and must still exist when noteFrom() runs. This common form lets both
    // ways of reading a note end in the same conversions.
    const juce::var *start = nullptr, *len = nullptr, *pitch = nullptr, *vel = nullptr, *chance = nullptr;
};

// Only the pitch is limited, so 130 becomes 127. Without withChance the note gets a chance of 1
// whatever the file says, which is the rule for slot notes.
SongNote noteFrom (const NoteValues& v, bool withChance)
{
    const auto number = [] (const juce::var* value, double fallback)
    { return value != nullptr ? jsonToNumber (*value, fallback) : fallback; };
    SongNote note;
    note.start = number (v.start, 0.0);
    note.len = number (v.len, 0.25);
    note.pitch = juce::jlimit (0, 127, v.pitch != nullptr ? jsonToInt (*v.pitch, 60) : 60);
    note.vel = number (v.vel, 0.8);
    note.chance = withChance ? number (v.chance, 1.0) : 1.0;
    return note;
}

// An element that is not an object leaves all five pointers null and becomes a default note (start
// 0, length 0.25, pitch 60). It is not dropped, so the list keeps one note per element.
SongNote readNote (const juce::var& element, bool withChance)
{
    NoteValues v;
    if (auto* object = element.getDynamicObject())
    {
        auto& properties = object->getProperties();
        v.start = properties.getVarPointer ("start");
        v.len = properties.getVarPointer ("len");
        v.pitch = properties.getVarPointer ("pitch");
        v.vel = properties.getVarPointer ("vel");
        v.chance = properties.getVarPointer ("chance");
    }
    return noteFrom (v, withChance);
}

std::vector<SongNote> readNotes (const juce::var& array, bool withChance)
{
    std::vector<SongNote> notes;
    forEachElement (array, [&] (const juce::var& e) { notes.push_back (readNote (e, withChance)); });
    return notes;
}

// Any type other than "eq" and "comp" is stored as kind "faustfx", and the type then serves as the
// id when none is given. For example, a slot with only the type "limiter" becomes kind "faustfx",
// id "master_limiter", ceiling -1; one with only "comp" becomes kind "comp", id "comp".
SongFx readMasterSlot (const juce::var& element)
{
    Fields f (element);
    SongFx slot;
    auto type = f.text ("type", "faustfx");
    slot.kind = (type == "eq" || type == "comp") ? type : juce::String ("faustfx");
    slot.id = f.text ("id", type == "limiter" ? juce::String ("master_limiter") : type);
    slot.preset = f.text ("preset");
    slot.bypass = f.flag ("bypass", false);
    slot.params = parseParams (f.get ("params"));
    // The writer names every master limiter by the type "limiter", so a
    // limiter given only by its id gets the same ceiling here; otherwise it
    // would gain one on the next read. -1 dB is the limiter's own default.
    const bool isLimiter = type == "limiter" || (slot.kind == "faustfx" && slot.id == "master_limiter");
    // Only a missing ceiling is filled in; one from the file stays. Without the test, operator[]
    // would overwrite the value the user chose.
    if (isLimiter && slot.params.count ("ceiling") == 0)
        slot.params["ceiling"] = -1.0f;
    return slot;
}

// A clip without a file is returned with an empty file name; readTrack() is the one that drops it.
SongAudioClip readAudioClip (const juce::var& element)
{
    Fields f (element);
    SongAudioClip clip;
    clip.file = f.text ("file");
    clip.startBeat = f.number ("startBeat", 0.0);
    clip.lengthBeats = f.number ("lengthBeats", 0.0);
    clip.offsetSec = f.number ("offsetSec", 0.0);
    clip.gainDb = f.number ("gainDb", 0.0);
    clip.sourceBpm = f.number ("sourceBpm", 0.0);
    clip.stretch = f.text ("stretch");
    clip.crossfade = f.flag ("crossfade", true);
    clip.fadeInBeats = f.number ("fadeInBeats", 0.0);
    clip.fadeOutBeats = f.number ("fadeOutBeats", 0.0);
    clip.fadeCurve = f.text ("fadeCurve");
    clip.tuning = f.get ("tuning");
    return clip;
}

// An element that is not an object, such as null, gives an unfilled slot instead of nothing. Slots
// are addressed by scene index, so leaving it out would move each later slot to the wrong scene.
SongSlot readSlot (const juce::var& element)
{
    SongSlot slot;
    if (element.getDynamicObject() == nullptr)
        return slot;

    Fields f (element);
    slot.filled = true;
    slot.name = f.text ("name");
    slot.lengthBeats = f.number ("lengthBeats", 16.0);
    slot.audioFile = f.text ("audioFile");
    slot.offsetSec = f.number ("offsetSec", 0.0);
    slot.sourceBpm = f.number ("sourceBpm", 0.0);
    slot.stretch = f.text ("stretch");
    slot.follow = f.text ("follow");
    slot.followChance = juce::jlimit (0.0, 1.0, f.number ("followChance", 1.0));
    slot.notes = readNotes (f.get ("notes"), false);
    return slot;
}

// Keeps the keys the reader has no field for, in the order of the object, so that they are not
// lost from the song. The name comparison is case-sensitive, so "Fx" counts as unknown beside
// "fx". The values themselves are shared with the JSON tree, not cloned.
juce::var collectExtras (juce::DynamicObject* object, const juce::StringArray& knownKeys)
{
    if (object == nullptr)
        return {};

    juce::Array<juce::NamedValueSet::NamedValue> extras;
    auto& properties = object->getProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        auto name = properties.getName (i);
        if (! knownKeys.contains (name.toString()))
            extras.add (juce::NamedValueSet::NamedValue (name, properties.getValueAt (i)));
    }
    // The names are distinct: they come from one object.
    return extras.isEmpty() ? juce::var() : makeJsonObject (std::move (extras));
}

// Reads one element of "tracks" and returns a track for anything it is given, so the song gets
// exactly one track per element. PlainNotes counts on this when it matches its notes to tracks by
// index. A trackId counts only when it is text, and is trimmed and cut to 64 characters.
SongTrack readTrack (const juce::var& element)
{
    // A key read below but not listed here is kept in extras as well, as happens with
    // "instrument". A new track field needs its key in this list, or its value would sit both in
    // the field and in extras.
    static const juce::StringArray knownKeys{ "name",       "trackId", "source",     "gainDb", "pan",
                                              "muted",      "locked",  "color",      "fx",     "sends",
                                              "automation", "notes",   "audioClips", "slots",  "groove" };
    Fields f (element);
    SongTrack track;

    auto sourceValue = f.get ("source");
    if (sourceValue.getDynamicObject() != nullptr)
    {
        Fields source (sourceValue);
        track.source.kind = source.text ("kind", "faust");
        // The first of the three keys that is present gives the id, even when its text is empty. A
        // source with only "kit" therefore takes the kit's name as its id.
        for (auto* key : { "id", "kit", "plugin" })
        {
            if (source.has (key))
            {
                track.source.id = source.text (key);
                break;
            }
        }
        track.source.preset = source.text ("preset");
        track.source.params = parseParams (source.get ("params"));
    }
    else
    {
        // Older files name the Faust voice directly on the track.
        track.source.kind = "faust";
        track.source.id = f.text ("instrument", "kick_808");
    }

    // A track without a name is called after its source id, so the source has to be read before
    // this line.
    track.name = f.text ("name", track.source.id);
    // None in an older file, or on a track an agent added: it gets one when
    // the song next goes to the agent.
    if (f.get ("trackId").isString())
        track.trackId = f.text ("trackId").trim().substring (0, 64);
    track.gainDb = f.number ("gainDb", 0.0);
    track.pan = f.number ("pan", 0.0);
    track.muted = f.flag ("muted", false);
    track.locked = f.flag ("locked", false);
    track.color = f.text ("color");

    forEachElement (f.get ("audioClips"),
                    [&] (const juce::var& e)
                    {
                        auto clip = readAudioClip (e);
                        // A clip that names no file has nothing to play and is left out.
                        if (clip.file.isNotEmpty())
                            track.audioClips.push_back (std::move (clip));
                    });

    parseFxList (f.get ("fx"), track.fx);

    forEachElement (f.get ("sends"),
                    [&] (const juce::var& e)
                    {
                        Fields s (e);
                        SongSend send;
                        send.bus = s.text ("bus");
                        send.gainDb = s.number ("gainDb", -6.0);
                        // A send needs a target, so one without a bus is left out.
                        if (send.bus.isNotEmpty())
                            track.sends.push_back (send);
                    });

    parseAutomation (f.get ("automation"), track.automation);
    // Timeline notes keep their chance. When PlainNotes has taken the notes out of the text, this
    // reads an empty array and parsePlainSong() puts the notes in afterwards.
    track.notes = readNotes (f.get ("notes"), true);

    auto groove = f.get ("groove");
    if (groove.getDynamicObject() != nullptr)
    {
        Fields g (groove);
        track.grooveName = g.text ("name");
        // A groove object without an amount reads as 1, while a track without a groove object
        // keeps the record's 0.
        track.grooveAmount = g.number ("amount", 1.0);
    }

    // Nothing is filtered here, unlike in the lists above, because a slot's position in the list
    // is its scene index.
    forEachElement (f.get ("slots"), [&] (const juce::var& e) { track.slots.push_back (readSlot (e)); });

    track.extras = collectExtras (f.object, knownKeys);
    return track;
}

// Sets every field of the song from the JSON object and clears each list before filling it, so a
// Song that was used before keeps no old entries. JSON that is not an object goes through as well
// and yields the defaults and no tracks, which parseSongJson() then refuses.
void readTopLevel (const juce::var& json, Song& song)
{
    // "chords" and "modulators" are read below but are left out of this list on purpose of their
    // storage: they stay in extras, and song.chords and song.modulators are only views of them.
    // Listing them here would take them out of extras.
    static const juce::StringArray knownKeys{ "version", "bpm",      "key",      "lengthBars", "masterGainDb",
                                              "swing",   "tempoMap", "meterMap", "sections",   "provenance",
                                              "_loop",   "midiMap",  "master",   "buses",      "automation",
                                              "tracks",  "scenes" };
    Fields f (json);

    // A missing version reads as 0, which sets such a file apart from one that states version 1,
    // the initial value of a new Song.
    song.version = f.integer ("version", 0);
    song.bpm = readTempo (f);
    song.key = f.text ("key");
    song.lengthBars = f.number ("lengthBars", 4.0);
    song.masterGainDb = f.number ("masterGainDb", 0.0);

    Fields swing (f.get ("swing"));
    song.swingGrid = swing.text ("grid", "16th");
    song.swingAmount = swing.number ("amount", 0.5);

    song.tempoMap.clear();
    forEachElement (
        f.get ("tempoMap"),
        [&] (const juce::var& e)
        {
            Fields p (e);
            // A tempo point without its own bpm takes the song's tempo, so song.bpm must be read,
            // with its limits applied, before the tempo map.
            song.tempoMap.push_back ({ p.number ("bar", 0.0), p.number ("bpm", song.bpm), p.number ("curve", 1.0) });
        });

    song.sections.clear();
    forEachElement (f.get ("sections"),
                    [&] (const juce::var& e)
                    {
                        Fields s (e);
                        song.sections.push_back ({ s.text ("name"), s.number ("startBar", 0.0) });
                    });

    song.chords.clear();
    forEachElement (f.get ("chords"),
                    [&] (const juce::var& e)
                    {
                        Fields c (e);
                        SongChord chord;
                        chord.bar = c.number ("bar", 1.0);
                        chord.symbol = c.text ("chord");
                        // A symbol that cannot be read is left out of this view only; its entry is
                        // still in extras.
                        if (parseChord (chord.symbol, chord.root, chord.mask))
                            song.chords.push_back (chord);
                    });

    song.meterMap.clear();
    forEachElement (f.get ("meterMap"),
                    [&] (const juce::var& e)
                    {
                        Fields m (e);
                        SongMeterPoint point;
                        point.bar = m.number ("bar", 0.0);
                        point.num = juce::jlimit (1, 32, m.integer ("num", 4));
                        point.den = m.integer ("den", 4);
                        // The denominator divides in num * 4 / den, so 0 must not get through. Any
                        // value outside the five allowed ones becomes 4: 7/5 is read as 7/4.
                        if (point.den != 1 && point.den != 2 && point.den != 4 && point.den != 8 && point.den != 16)
                            point.den = 4;
                        // Bar positions start at 0, so a point before the song is dropped and not
                        // moved to bar 0, where it could replace the meter meant for the start.
                        if (point.bar >= 0.0)
                            song.meterMap.push_back (point);
                    });
    // Stable, so that of two points at the same bar the later one in the
    // file stays in force.
    std::stable_sort (song.meterMap.begin(), song.meterMap.end(),
                      [] (const SongMeterPoint& a, const SongMeterPoint& b) { return a.bar < b.bar; });

    song.modulators.clear();
    forEachElement (f.get ("modulators"),
                    [&] (const juce::var& e)
                    {
                        Fields m (e);
                        SongModulator mod;
                        mod.kind = m.text ("kind", "lfo").toLowerCase();
                        mod.target = m.text ("target");
                        mod.source = m.text ("source");
                        mod.sync = m.text ("sync");
                        mod.rateHz = m.number ("rateHz", 1.0);
                        mod.depth = m.number ("depth", 0.5);
                        mod.phase = m.number ("phase", 0.0);
                        mod.shape = m.number ("shape", 0.0);
                        mod.attackMs = m.number ("attackMs", 10.0);
                        mod.releaseMs = m.number ("releaseMs", 150.0);
                        mod.bipolar = m.flag ("bipolar", true);
                        // A modulator without a target drives nothing and is left out of the view;
                        // like an unreadable chord, it remains in extras.
                        if (mod.target.isNotEmpty())
                            song.modulators.push_back (mod);
                    });

    song.provenance = f.get ("provenance");
    song.loop = f.get ("_loop");

    song.midiMap.clear();
    forEachElement (f.get ("midiMap"),
                    [&] (const juce::var& e)
                    {
                        Fields m (e);
                        song.midiMap.push_back ({ m.integer ("cc", -1), m.text ("track"), m.text ("param") });
                    });

    song.master.clear();
    forEachElement (f.get ("master"),
                    [&] (const juce::var& e)
                    {
                        auto slot = readMasterSlot (e);
                        // An id can be empty only when the file gives it as empty, since
                        // readMasterSlot() fills in a missing one. An "eq" or "comp" is known by
                        // its kind and stays without an id; a "faustfx" without one names no
                        // effect and is dropped.
                        if (slot.id.isNotEmpty() || slot.kind != "faustfx")
                            song.master.push_back (std::move (slot));
                    });

    song.buses.clear();
    forEachElement (f.get ("buses"),
                    [&] (const juce::var& e)
                    {
                        Fields b (e);
                        SongBus bus;
                        bus.id = b.text ("id");
                        bus.gainDb = b.number ("gainDb", 0.0);
                        parseFxList (b.get ("fx"), bus.fx);
                        if (bus.id.isNotEmpty())
                            song.buses.push_back (std::move (bus));
                    });

    // parseAutomation() adds to the list it is given, so the old lanes have to go first.
    song.automation.clear();
    parseAutomation (f.get ("automation"), song.automation);

    song.tracks.clear();
    forEachElement (f.get ("tracks"), [&] (const juce::var& e) { song.tracks.push_back (readTrack (e)); });
    // A track copied whole (by hand or by an agent) is another track.
    std::set<juce::String> ids;
    // The first track with an id keeps it and a later one loses its own: A, A becomes A, empty.
    // The id is cleared and not replaced here; giveTracksIds() hands out the new one.
    for (auto& track : song.tracks)
        if (track.trackId.isNotEmpty() && ! ids.insert (track.trackId).second)
            track.trackId.clear();

    song.scenes.clear();
    forEachElement (
        f.get ("scenes"), [&] (const juce::var& e)
        { song.scenes.add (e.getDynamicObject() != nullptr ? Fields (e).text ("name") : jsonToText (e, {})); });

    song.extras = collectExtras (f.object, knownKeys);
}

//==============================================================================
// Nearly all of a big song's text is its tracks' "notes" arrays. They are
// read here straight into notes, without a JSON value per note, when they
// have the plain shape the program writes: objects of the note's own members
// whose values are plain numbers. The rest of the text, with those arrays
// left empty, goes through the JSON reader and the song reader as usual, and
// the notes read here take their place. Every value goes through the same
// conversions as on that path, so the song is the same; anything else in a
// notes array, and anything unusual around it, sends the whole text down the
// usual path instead.
class PlainNotes
{
public:
    // track counts all elements of "tracks", including those that are not objects. begin and end
    // point into the text given to read(), which must stay in place until the remaining text has
    // been put together.
    struct Span
    {
        size_t track = 0;
        const char* begin = nullptr; ///< the array's '['
        const char* end = nullptr;   ///< past its ']'
        std::vector<SongNote> notes;
    };

    /** The plain notes arrays of the top-level "tracks" array; false when the
        text is not of the shape read here. */
    bool read (const char* text)
    {
        // The text must end with a NUL byte. No length is passed, and the scanning loops stop at
        // that byte instead.
        p = text;
        blanks();
        if (! take ('{'))
            return false;
        int tracksKeys = 0;
        for (blanks(); ! take ('}');)
        {
            std::string_view key;
            if (! member (key))
                return false;
            if (key == "tracks")
            {
                // With a second "tracks" key it would be unclear which array the notes belong to,
                // so such a text is left to the JSON reader.
                if (++tracksKeys > 1 || *p != '[' || ! tracks())
                    return false;
            }
            else if (! skipValue())
                return false;
            if (! next ('}'))
                return false;
        }
        // What follows the closing brace is not examined here. It stays in the text handed to the
        // JSON reader, which judges it.
        return tracksKeys == 1;
    }

    // Filled in text order, at most one span per track; parsePlainSong() needs that order to cut
    // the arrays out in one pass. read() does not clear it and may leave some spans behind when it
    // fails, so use one PlainNotes per text and look here only after a true result.
    std::vector<Span> spans;

private:
    static bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isDigit (char c) { return c >= '0' && c <= '9'; }
    void blanks()
    {
        while (isBlank (*p))
            ++p;
    }
    bool take (char c)
    {
        if (*p != c)
            return false;
        ++p;
        return true;
    }

    /** After a member or an element: a comma and the next one, or the
        closing bracket (taken). A trailing comma is not of this shape. */
    bool next (char closing)
    {
        blanks();
        // The closing bracket is left in place here: the caller's loop condition takes it and ends
        // the loop.
        if (*p == closing)
            return true;
        if (! take (','))
            return false;
        blanks();
        // After a comma there must be another member or element, so a closing bracket or the end
        // of the text refuses it.
        return *p != closing && *p != 0;
    }

    /** A double-quoted name without escapes, the colon and the blanks after it. */
    bool member (std::string_view& key)
    {
        if (! take ('"'))
            return false;
        auto* start = p;
        while (*p != '"' && *p != '\\' && *p != 0)
            ++p;
        // Keys are compared byte for byte, so an escaped spelling of "notes" would not be
        // recognised. A key with a backslash therefore refuses the text instead of being passed
        // over.
        if (*p != '"')
            return false;
        // A view into the text, without a copy. On success p is left at the first character of the
        // value.
        key = std::string_view (start, (size_t)(p - start));
        ++p;
        blanks();
        if (! take (':'))
            return false;
        blanks();
        return true;
    }

    // Starts on the opening quote, single or double, and ends past the matching one. A backslash
    // makes the loop step over the next character too, so an escaped quote does not end the
    // string, and a text that stops right after a backslash is refused.
    bool skipString()
    {
        const char quote = *p++;
        for (; *p != quote; ++p)
        {
            if (*p == 0)
                return false;
            if (*p == '\\' && *++p == 0)
                return false;
        }
        ++p;
        return true;
    }

    // Steps over one value without checking that it is valid: it counts both kinds of bracket
    // together and does not compare their shapes. That is enough because the skipped text stays in
    // what the JSON reader gets, and mismatched brackets are refused there.
    bool skipValue()
    {
        if (*p == '"' || *p == '\'')
            return skipString();
        if (*p == '{' || *p == '[')
        {
            int depth = 0;
            do
            {
                if (*p == '"' || *p == '\'')
                {
                    if (! skipString())
                        return false;
                    // In a do-while loop this goes to the condition, which holds: strings are met
                    // only after the first bracket, when depth is at least 1. Brackets inside a
                    // string are thus not counted.
                    continue;
                }
                if (*p == 0)
                    return false;
                if (*p == '{' || *p == '[')
                    ++depth;
                else if (*p == '}' || *p == ']')
                    --depth;
                ++p;
            } while (depth > 0);
            return true;
        }
        auto* start = p;
        while (*p != 0 && *p != ',' && *p != '}' && *p != ']' && ! isBlank (*p))
            ++p;
        // A value of no characters, as in a member with nothing after its colon, is refused.
        return p != start;
    }

    bool tracks()
    {
        ++p;
        size_t index = 0;
        // The index rises for elements that are not objects as well, since readTopLevel() makes a
        // track from those too.
        for (blanks(); ! take (']'); ++index)
        {
            if (*p == '{')
            {
                if (! track (index))
                    return false;
            }
            else if (! skipValue())
                return false;
            if (! next (']'))
                return false;
        }
        return true;
    }

    // Looks for the track's own "notes" member only. Notes within slots are passed over by
    // skipValue() as part of the "slots" value and go through the JSON reader, where they get the
    // fixed chance of slot notes.
    bool track (size_t index)
    {
        ++p;
        int notesKeys = 0;
        for (blanks(); ! take ('}');)
        {
            std::string_view key;
            if (! member (key))
                return false;
            if (key == "notes" && *p == '[')
            {
                // A second "notes" array in one track refuses the text, as does a "notes" value
                // that is not an array in the branch below; the JSON reader then decides what they
                // mean.
                if (++notesKeys > 1 || ! notes (index))
                    return false;
            }
            else if (key == "notes" || ! skipValue())
                return false;
            if (! next ('}'))
                return false;
        }
        return true;
    }

    // Records where the array stands, brackets included, together with its notes. An empty array
    // gives a span without notes, which changes nothing in the result.
    bool notes (size_t index)
    {
        Span span;
        span.track = index;
        span.begin = p++;
        for (blanks(); ! take (']');)
        {
            if (! note (span.notes))
                return false;
            if (! next (']'))
                return false;
        }
        span.end = p;
        spans.push_back (std::move (span));
        return true;
    }

    bool note (std::vector<SongNote>& out)
    {
        if (! take ('{'))
            return false;
        // v points into this array, so noteFrom() has to be called before it goes out of scope.
        // The values are kept as JSON values so that they pass through the same conversions as
        // those from the JSON reader.
        juce::var values[5];
        NoteValues v;
        for (blanks(); ! take ('}');)
        {
            std::string_view key;
            if (! member (key))
                return false;
            int slot = key == "start"    ? 0
                       : key == "len"    ? 1
                       : key == "pitch"  ? 2
                       : key == "vel"    ? 3
                       : key == "chance" ? 4
                                         : -1;
            // An unknown key or a value that is not a plain number, such as text or null, gives up
            // on the whole text and not just on this note.
            if (slot < 0 || ! number (values[slot]))
                return false;
            const juce::var** pointers[] = { &v.start, &v.len, &v.pitch, &v.vel, &v.chance };
            *pointers[slot] = &values[slot];
            if (! next ('}'))
                return false;
        }
        out.push_back (noteFrom (v, true));
        return true;
    }

    /** A number as the JSON reader makes it: an integer as int when it fits
        in 31 bits, else as int64; a fraction as the nearest double. Longer
        integers and exponents beyond two digits are left to that reader. */
    bool number (juce::var& value)
    {
        // The sign is taken off first, so digits points at the magnitude and the sign is put back
        // once the value is known.
        const bool negative = take ('-');
        auto* digits = p;
        while (isDigit (*p))
            ++p;
        const auto count = (size_t)(p - digits);
        if (count == 0)
            return false;
        if (*p == '.' || *p == 'e' || *p == 'E')
        {
            if (take ('.'))
            {
                if (! isDigit (*p))
                    return false;
                while (isDigit (*p))
                    ++p;
            }
            if (*p == 'e' || *p == 'E')
            {
                ++p;
                if (*p == '+' || *p == '-')
                    ++p;
                auto* exponent = p;
                while (isDigit (*p))
                    ++p;
                // An exponent needs one or two digits: 1e-5 is read here, 1e and 1e100 are not.
                if (p == exponent || p - exponent > 2)
                    return false;
            }
            // The "C" locale fixes the decimal sign as a point. Under a locale that writes a
            // comma, plain strtod would read 0.5 as 0 and stop at the point. The locale is created
            // once and kept for later calls.
            static locale_t cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
            char* end = nullptr;
            const double d = strtod_l (digits, &end, cLocale);
            // The conversion must end where the scan above ended, or the two disagree about what
            // the number is.
            if (end != p)
                return false;
            // Values near zero depend on how the thread treats subnormals:
            // the JSON reader takes care of that.
            if (std::fpclassify (d) == FP_SUBNORMAL ||
                (d == 0.0 && std::find_if (digits, p, [] (char c) { return c >= '1' && c <= '9'; }) != p))
                return false;
            value = negative ? -d : d;
        }
        else
        {
            // Eighteen digits stay below 10^18, well under the int64 limit of about 9.22 * 10^18,
            // so the loop below cannot overflow.
            if (count > 18)
                return false;
            juce::int64 magnitude = 0;
            for (auto* q = digits; q < p; ++q)
                magnitude = magnitude * 10 + (*q - '0');
            // The magnitude decides the type: 2147483647 becomes an int, while 2147483648 and
            // -2147483648 both become int64.
            const auto signedValue = negative ? -magnitude : magnitude;
            if ((magnitude >> 31) != 0)
                value = signedValue;
            else
                value = (int)signedValue;
        }
        // A number has to end at a blank, a comma or a closing bracket, so 12abc and 0x10 are
        // refused although they begin with digits.
        return isBlank (*p) || *p == ',' || *p == '}' || *p == ']';
    }

    const char* p = nullptr;
};
} // namespace

//==============================================================================
bool parseSong (const juce::File& file, Song& song, juce::String* error)
{
    // When the file cannot be read, the reason goes to error and song is left untouched, since
    // parsing has not begun.
    juce::String text;
    if (auto read = readRegularTextFile (file, maxSongFileBytes, text); read.failed())
    {
        if (error != nullptr)
            *error = read.getErrorMessage();
        return false;
    }
    return parseSongText (text, song, error);
}

namespace
{
/** parseSongText() of NUL-terminated UTF-8 through PlainNotes; nothing when
    the text is not of its shape. */
std::optional<bool> parsePlainSong (const char* raw, Song& song, juce::String* error)
{
    PlainNotes plain;
    // Without any notes array there is nothing to put back, and the text takes the usual path.
    if (plain.read (raw) && ! plain.spans.empty())
    {
        std::string rest;
        const char* from = raw;
        for (auto& span : plain.spans)
        {
            // Copies the text between the arrays and puts an empty array in place of each one, so
            // a track with the member "notes":[{"pitch":60}] reaches the JSON reader with
            // "notes":[]. This relies on the spans being in text order and not overlapping.
            rest.append (from, span.begin);
            rest += "[]";
            from = span.end;
        }
        rest.append (from);

        juce::var json;
        if (parseJsonText (juce::String::fromUTF8 (rest.data(), (int)rest.size()), json).wasOk() &&
            json.getDynamicObject() != nullptr)
        {
            // This has to come before the notes are moved in, because readTopLevel() clears and
            // rebuilds song.tracks.
            const bool parsed = parseSongJson (json, song, error);
            for (auto& span : plain.spans)
                if (span.track < song.tracks.size())
                    song.tracks[span.track].notes = std::move (span.notes);
            return parsed;
        }
        // A text the reader refuses is refused with its own words.
    }
    // Nothing means that the caller must read the text the usual way, while a result of false
    // means that the song was read and refused.
    return std::nullopt;
}

/** Strict UTF-8 up to its end or a NUL byte (no overlong forms, no
    surrogates, nothing past U+10FFFF): the framework's string of such bytes
    holds those very bytes. */
bool isStrictUtf8 (const juce::uint8* p, size_t size)
{
    const auto* end = p + size;
    while (p < end && *p != 0)
    {
        const auto lead = *p++;
        if (lead < 0x80)
            continue;
        int extra = 0;
        // The limits apply to the second byte only. After 0xe0 it must be at least 0xa0 and after
        // 0xf0 at least 0x90, or the form is overlong; after 0xed it may reach 0x9f, which shuts
        // out surrogates, and after 0xf4 only 0x8f, which ends the range at U+10FFFF.
        juce::uint8 low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        // The remaining length is tested first, so a sequence cut off by the end of the data is
        // refused before its bytes are read.
        if (end - p < extra || *p < low || *p > high)
            return false;
        // The second byte has passed its limits already, so a four-byte sequence checks two more
        // bytes here and a two-byte one checks none.
        for (++p; --extra > 0; ++p)
            if ((*p & 0xc0) != 0x80)
                return false;
    }
    return true;
}
} // namespace

bool parseSongFileBytes (juce::MemoryBlock bytes, Song& song, juce::String* error)
{
    // Valid UTF-8, with or without its byte-order mark, is the text itself:
    // read in place instead of copied into a string first.
    const auto size = bytes.getSize();
    const auto* data = static_cast<const char*> (bytes.getData());
    // UTF-16 text has to be converted first, so data with either of its byte-order marks goes to
    // the string path at the end.
    if (size >= 3 && ! juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data) &&
        ! juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data))
    {
        const size_t skip = juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
        if (isStrictUtf8 (reinterpret_cast<const juce::uint8*> (data) + skip, size - skip))
        {
            // Adds the NUL byte at which PlainNotes stops. Appending may move the block, so the
            // pointer is fetched anew on the next line instead of using data.
            bytes.append ("", 1);
            if (auto parsed = parsePlainSong (static_cast<const char*> (bytes.getData()) + skip, song, error))
                return *parsed;
            // Takes the added NUL off again, so that the string path sees the bytes of the file
            // alone.
            bytes.setSize (size);
        }
    }
    return parseSongText (juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize()), song, error);
}

bool parseSongText (const juce::String& text, Song& song, juce::String* error)
{
    // The spans point into the string's own buffer; text outlives this call, and the notes have
    // been moved into the song by the time it returns.
    if (auto parsed = parsePlainSong (text.toRawUTF8(), song, error))
        return *parsed;

    juce::var json;
    auto parsed = parseJsonText (text, json);
    if (parsed.failed() || json.isVoid())
    {
        if (error != nullptr)
            *error =
                parsed.failed() ? "not a JSON song: " + parsed.getErrorMessage() : juce::String ("empty song file");
        return false;
    }
    return parseSongJson (json, song, error);
}

// The song is filled first and judged afterwards by its tracks. A value that is not an object also
// ends up without tracks, so one test covers both cases and only the message differs. On success
// error is cleared, which lets a caller reuse the same string.
bool parseSongJson (const juce::var& json, Song& song, juce::String* error)
{
    readTopLevel (json, song);

    if (song.tracks.empty())
    {
        if (error != nullptr)
            *error = json.getDynamicObject() != nullptr ? "song has no tracks" : "song is not a JSON object";
        return false;
    }
    if (error != nullptr)
        error->clear();
    return true;
}

// Adds the lanes to the list without clearing it. A point is either an array of beat, value and
// optional curve, or an object with those as members: [4, 0.5] gives beat 4, value 0.5 and curve
// 0.
void parseAutomation (const juce::var& array, std::vector<SongAuto>& lanes)
{
    forEachElement (
        array,
        [&] (const juce::var& element)
        {
            Fields f (element);
            SongAuto lane;
            lane.target = f.text ("target");

            forEachElement (
                f.get ("points"),
                [&] (const juce::var& p)
                {
                    if (auto* items = p.getArray())
                    {
                        // This leaves the function for one point only, so the points after a too
                        // short one are still read.
                        if (items->size() < 2)
                            return;
                        SongAutoPoint point;
                        point.beat = jsonToNumber (items->getReference (0), 0.0);
                        point.v = jsonToNumber (items->getReference (1), 0.0);
                        point.curve = items->size() >= 3 ? jsonToNumber (items->getReference (2), 0.0) : 0.0;
                        lane.points.push_back (point);
                        return;
                    }
                    Fields o (p);
                    lane.points.push_back ({ o.number ("beat", 0.0), o.number ("v", 0.0), o.number ("curve", 0.0) });
                });

            // The order by beat is what SongAuto::points promises. A stable sort keeps two points
            // at the same beat in file order, so a jump from one value to another keeps its
            // direction.
            std::stable_sort (lane.points.begin(), lane.points.end(),
                              [] (const SongAutoPoint& a, const SongAutoPoint& b) { return a.beat < b.beat; });

            // A lane without a target or without points has no effect and is left out.
            if (lane.target.isNotEmpty() && ! lane.points.empty())
                lanes.push_back (std::move (lane));
        });
}

// Reads the effects of a track or a bus and adds them to the list. Unlike readMasterSlot(), it
// keeps the type as the kind whatever it is, and adds no limiter ceiling.
void parseFxList (const juce::var& array, std::vector<SongFx>& slots)
{
    forEachElement (array,
                    [&] (const juce::var& element)
                    {
                        Fields f (element);
                        SongFx slot;
                        slot.kind = f.text ("type", "faustfx");
                        slot.id = f.text ("id", slot.kind);
                        slot.preset = f.text ("preset");
                        slot.bypass = f.flag ("bypass", false);
                        slot.params = parseParams (f.get ("params"));
                        // A slot with neither type nor id ends up as "faustfx" in both fields,
                        // which names no effect, so it is dropped. One with only the type "eq"
                        // becomes kind "eq", id "eq" and stays.
                        if (! (slot.kind == "faustfx" && slot.id == "faustfx"))
                            slots.push_back (std::move (slot));
                    });
}

// Anything but an object gives an empty map. The limit below turns 1e300 into the largest float
// before the cast.
SongParams parseParams (const juce::var& value)
{
    SongParams params;
    if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            // A double beyond the float range has no float value at all.
            auto number =
                juce::jlimit ((double)-FLT_MAX, (double)FLT_MAX, jsonToNumber (properties.getValueAt (i), 0.0));
            params[properties.getName (i).toString()] = (float)number;
        }
    }
    return params;
}

// Splits a symbol into root letter, accidentals and quality, and builds the pitch-class mask from
// them. "Bbm7" goes from B (11) to 10, matches "m7" and gets the pitch classes 10, 1, 5 and 8,
// which is the mask 1314. On a false result the outputs are left as they were.
bool parseChord (const juce::String& input, int& rootOut, int& maskOut)
{
    struct Quality
    {
        const char* prefix;
        // Semitones above the root, in any order; a ninth is written as 2 because the mask has no
        // octaves. In this table a longer prefix must stand before a shorter one it begins with,
        // unless both have the same notes: with "m" ahead of "m7", the seventh would never be
        // found.
        std::vector<int> intervals;
    };
    // Prefix tests in this order: the first match wins.
    static const std::vector<Quality> qualities{
        { "m7b5", { 0, 3, 6, 10 } },
        { "dim7", { 0, 3, 6, 9 } },
        { "dim", { 0, 3, 6 } },
        { "aug", { 0, 4, 8 } },
        { "sus2", { 0, 2, 7 } },
        { "sus", { 0, 5, 7 } },
        { "maj9", { 0, 4, 7, 11, 2 } },
        { "maj7", { 0, 4, 7, 11 } },
        { "maj", { 0, 4, 7 } },
        { "madd9", { 0, 3, 7, 2 } },
        { "m9", { 0, 3, 7, 10, 2 } },
        { "min9", { 0, 3, 7, 10, 2 } },
        { "m7", { 0, 3, 7, 10 } },
        { "min7", { 0, 3, 7, 10 } },
        { "m6", { 0, 3, 7, 9 } },
        { "min6", { 0, 3, 7, 9 } },
        { "m", { 0, 3, 7 } },
        { "min", { 0, 3, 7 } },
        { "add9", { 0, 4, 7, 2 } },
        { "9", { 0, 4, 7, 10, 2 } },
        { "7", { 0, 4, 7, 10 } },
        { "6", { 0, 4, 7, 9 } },
        { "5", { 0, 7 } },
    };
    static const std::vector<int> majorTriad{ 0, 4, 7 };

    auto symbol = input.trim();
    if (symbol.isEmpty())
        return false;

    int root;
    switch (juce::CharacterFunctions::toUpperCase (symbol[0]))
    {
        case 'A':
            root = 9;
            break;
        case 'B':
            root = 11;
            break;
        case 'C':
            root = 0;
            break;
        case 'D':
            root = 2;
            break;
        case 'E':
            root = 4;
            break;
        case 'F':
            root = 5;
            break;
        case 'G':
            root = 7;
            break;
        default:
            return false;
    }

    // Accidentals add up, so F## gives 7. A flat adds 11 instead of subtracting 1, which keeps the
    // root from going negative: Cb gives 11.
    int i = 1;
    for (; i < symbol.length(); ++i)
    {
        if (symbol[i] == '#')
            root = (root + 1) % 12;
        else if (symbol[i] == 'b')
            root = (root + 11) % 12;
        else
            break;
    }

    // Blanks and parentheses are dropped, so "C(add9)" leaves "add9" and "Cm7(b5)" leaves "m7b5".
    juce::String quality;
    for (auto c : symbol.substring (i).trim())
        if (! juce::CharacterFunctions::isWhitespace (c) && c != '(' && c != ')')
            quality += juce::String::charToString (c);

    // Case matters only here: an upper-case "M" (not "Min") and the triangle
    // mean major, so they are spelt "maj" before the prefix tests.
    if (quality.startsWith (juce::CharPointer_UTF8 ("\xce\x94")) ||
        quality.startsWith (juce::CharPointer_UTF8 ("\xe2\x96\xb3")))
        quality = "maj" + quality.substring (1);
    else if (quality.startsWithChar ('M') && ! quality.substring (1).startsWithIgnoreCase ("in"))
        quality = "maj" + quality.substring (quality.substring (1).startsWithIgnoreCase ("aj") ? 3 : 1);

    // Lower-casing must wait until the major signs are spelt out, or "CM7" would turn into the
    // minor "m7". As it is, "CM7" and "CMaj7" both arrive as "maj7", and "CMin7" as "min7".
    quality = quality.toLowerCase();

    // A symbol with no quality, or one that matches no prefix, counts as a major triad. "C/E"
    // leaves "/e", which matches nothing, so it gives the notes of C and the mask 145; the bass
    // note is not used.
    const std::vector<int>* intervals = &majorTriad;
    for (auto& q : qualities)
    {
        if (quality.startsWith (q.prefix))
        {
            intervals = &q.intervals;
            break;
        }
    }

    // The remainder folds each note into one octave: for G, root 7, the fifth is 14 % 12 = 2.
    int mask = 0;
    for (auto interval : *intervals)
        mask |= 1 << ((root + interval) % 12);

    rootOut = root;
    maskOut = mask;
    return true;
}

// Reads a single note by the rules for timeline notes, its chance included.
SongNote readSongNote (const juce::var& element)
{
    return readNote (element, true);
}

} // namespace vexadaw
