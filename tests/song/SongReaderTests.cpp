/*
 * Pins down how song text becomes a Song: which defaults fill absent members, how values of the
 * wrong type are converted, which entries are dropped and which numbers are clamped. The larger
 * tests are tables that pair a JSON fragment with a check, and two helpers wrap a fragment into
 * the smallest document the reader accepts, one with a non-empty tracks array. Separate tests
 * cover refusals and their messages, chord symbols and track identities. Two more send the same
 * input through two entry points and compare the result, the message and the song written back, so
 * a change to one route has to be matched in the other.
 */
#include <core/JsonText.h>
#include <song/SongReader.h>
#include <song/SongWriter.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <set>

using namespace vexadaw;

namespace
{
// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed parse
// the song comes back as the parser left it, so a caller that indexes into it should check the
// size first.
Song read (const juce::String& json)
{
    Song song;
    juce::String error;
    EXPECT_TRUE (parseSongText (json, song, &error)) << error << " in " << json;
    return song;
}

// A song with one track holding the given members.
Song readTrack (const juce::String& members)
{
    // The members are pasted between braces, so the argument is a comma-separated list without
    // braces of its own.
    return read ("{\"tracks\": [{" + members + "}]}");
}

// Property names come out in the order the object holds them, which in JUCE is insertion order, so
// comparing the result with a StringArray also checks order. A value that is not an object gives
// an empty array, as a void extras does.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST (SongReader, EveryKeyIsOptional)
{
    // A tracks array with one empty object is the least that reads as a song; an empty array is
    // refused.
    auto song = read (R"({"tracks": [{}]})");
    EXPECT_EQ (song.version, 0);
    EXPECT_EQ (song.bpm, 120.0);
    EXPECT_EQ (song.lengthBars, 4.0);
    EXPECT_EQ (song.masterGainDb, 0.0);
    EXPECT_EQ (song.swingGrid, "16th");
    EXPECT_EQ (song.swingAmount, 0.5);
    // With no unknown keys the extras stay void, not an empty object.
    EXPECT_TRUE (song.extras.isVoid());
    ASSERT_EQ (song.tracks.size(), 1u);
    auto& track = song.tracks[0];
    // A missing name falls back to the source id, here itself a default. The vst3 case further
    // down shows the same rule with "Surge".
    EXPECT_EQ (track.name, "kick_808");
    EXPECT_EQ (track.source.kind, "faust");
    EXPECT_EQ (track.source.id, "kick_808");
    // The amount is 0 because there is no groove at all; a groove object without an amount gives 1
    // instead.
    EXPECT_EQ (track.grooveAmount, 0.0);
    EXPECT_TRUE (track.extras.isVoid());
}

TEST (SongReader, TopLevelValuesAreConvertedAndClamped)
{
    struct Case
    {
        const char* members;
        // Gets the whole song, since a value such as a tempo point's bpm can depend on another
        // top-level key.
        std::function<void (const Song&)> check;
    } cases[] = {
        // A tempo the engine could not run falls back to 120; others are kept in 20..400.
        { R"("bpm": null)", [] (const Song& s) { EXPECT_EQ (s.bpm, 120.0); } },
        { R"("bpm": 0)", [] (const Song& s) { EXPECT_EQ (s.bpm, 120.0); } },
        { R"("bpm": -90)", [] (const Song& s) { EXPECT_EQ (s.bpm, 120.0); } },
        { R"("bpm": 1e999)", [] (const Song& s) { EXPECT_EQ (s.bpm, 120.0); } },
        { R"("bpm": 5)", [] (const Song& s) { EXPECT_EQ (s.bpm, 20.0); } },
        { R"("bpm": 9000)", [] (const Song& s) { EXPECT_EQ (s.bpm, 400.0); } },
        { R"("bpm": "131.5 bpm")", [] (const Song& s) { EXPECT_EQ (s.bpm, 131.5); } },
        { R"("bpm": {"x": 1})", [] (const Song& s) { EXPECT_EQ (s.bpm, 120.0); } },
        { R"("version": 2.9, "key": null, "lengthBars": "8")",
          [] (const Song& s)
          {
              // The fraction is cut off, not rounded: 2.9 gives 2. The length arrives as the
              // string "8" and is converted to a number.
              EXPECT_EQ (s.version, 2);
              EXPECT_EQ (s.key, "");
              EXPECT_EQ (s.lengthBars, 8.0);
          } },
        { R"("key": 7, "masterGainDb": true)",
          [] (const Song& s)
          {
              // A number given where text is expected becomes its text, and true given where a
              // number is expected becomes 1.
              EXPECT_EQ (s.key, "7");
              EXPECT_EQ (s.masterGainDb, 1.0);
          } },
        { R"("swing": 0.7)",
          [] (const Song& s)
          {
              // A swing that is not an object is ignored as a whole, so 0.7 is not taken for the
              // amount.
              EXPECT_EQ (s.swingGrid, "16th");
              EXPECT_EQ (s.swingAmount, 0.5);
          } },
        { R"("swing": {"grid": "8th"})",
          [] (const Song& s)
          {
              EXPECT_EQ (s.swingGrid, "8th");
              EXPECT_EQ (s.swingAmount, 0.5);
          } },
        { R"("meterMap": [{"bar": 2, "num": 40, "den": 3}, {"bar": -1, "num": 3}, {"bar": 1, "num": 0, "den": 0},
                          {"num": null, "den": 16}, "junk"])",
          [] (const Song& s)
          {
              // Five entries leave four: the point at bar -1 is dropped and the rest are sorted by
              // bar. The two points at bar 0 keep their file order.
              ASSERT_EQ (s.meterMap.size(), 4u);
              EXPECT_EQ (s.meterMap[0].bar, 0.0); // the null point, sorted before "junk" (also bar 0)
              // An explicit null is not the same as a missing key: null reads as 0 and is raised
              // to the minimum of 1, while a missing num gives 4, as the next point shows.
              EXPECT_EQ (s.meterMap[0].num, 1);
              EXPECT_EQ (s.meterMap[0].den, 16);
              EXPECT_EQ (s.meterMap[1].num, 4); // "junk": every field at its default
              EXPECT_EQ (s.meterMap[2].bar, 1.0);
              // A num of 0 is raised to 1, but a den of 0 is replaced by 4.
              EXPECT_EQ (s.meterMap[2].num, 1);
              EXPECT_EQ (s.meterMap[2].den, 4);
              EXPECT_EQ (s.meterMap[3].bar, 2.0);
              // A num of 40 is held to 32, and a den of 3 is replaced by 4, not moved to a
              // neighbouring value.
              EXPECT_EQ (s.meterMap[3].num, 32);
              EXPECT_EQ (s.meterMap[3].den, 4);
          } },
        { R"("bpm": 90, "tempoMap": [{"bar": 4}, {"bar": 2, "bpm": 500, "curve": 0}])",
          [] (const Song& s)
          {
              ASSERT_EQ (s.tempoMap.size(), 2u); // kept unsorted and unfiltered
              // A tempo point without a bpm takes the song's own, 90 here, and not the general
              // default of 120.
              EXPECT_EQ (s.tempoMap[0].bpm, 90.0);
              EXPECT_EQ (s.tempoMap[0].curve, 1.0);
              // The limit of 400 applied to the song's bpm is not applied to tempo points, so 500
              // stays.
              EXPECT_EQ (s.tempoMap[1].bpm, 500.0);
          } },
        { R"("sections": [{"name": "A"}, 3], "midiMap": [{"track": "Pad"}, {"cc": "74"}])",
          [] (const Song& s)
          {
              // The bare number 3 still makes a section, with its fields at their defaults.
              ASSERT_EQ (s.sections.size(), 2u);
              EXPECT_EQ (s.sections[1].name, "");
              ASSERT_EQ (s.midiMap.size(), 2u);
              // A mapping without a cc is kept and marked with -1, which is outside the MIDI
              // controller range.
              EXPECT_EQ (s.midiMap[0].cc, -1);
              EXPECT_EQ (s.midiMap[1].cc, 74);
          } },
        { R"("modulators": [{"kind": "LFO", "target": "tracks.a.b"}, {"kind": "Follower"}, {"target": "t", "bipolar": 0}])",
          [] (const Song& s)
          {
              // The entry without a target is dropped. The one without a kind stays, so a target
              // is what a modulator must have.
              ASSERT_EQ (s.modulators.size(), 2u);
              // Kinds are lowered in case on reading, so "LFO" and "lfo" mean the same.
              EXPECT_EQ (s.modulators[0].kind, "lfo");
              EXPECT_EQ (s.modulators[0].rateHz, 1.0);
              EXPECT_EQ (s.modulators[0].depth, 0.5);
              EXPECT_EQ (s.modulators[0].releaseMs, 150.0);
              EXPECT_TRUE (s.modulators[0].bipolar);
              EXPECT_FALSE (s.modulators[1].bipolar);
          } },
        { R"("master": [{"type": "limiter"}, {"type": "eq"}, {}, {"type": "limiter", "params": {"ceiling": -3}},
                        {"type": "faustfx", "id": ""}, {"type": "comp", "id": ""}, {"id": "master_limiter"}])",
          [] (const Song& s)
          {
              // Seven entries leave six: the faustfx with an empty id is dropped, while the comp
              // with an empty id stays.
              ASSERT_EQ (s.master.size(), 6u);
              EXPECT_EQ (s.master[0].kind, "faustfx");
              // The type "limiter" is a short form: it reads as a faustfx with the id
              // master_limiter.
              EXPECT_EQ (s.master[0].id, "master_limiter");
              // A limiter without a ceiling gets -1 filled in; the second limiter below gives its
              // own, -3, and keeps it.
              EXPECT_EQ (s.master[0].params.at ("ceiling"), -1.0f);
              EXPECT_EQ (s.master[1].kind, "eq");
              EXPECT_EQ (s.master[1].id, "eq");
              EXPECT_EQ (s.master[2].kind, "faustfx");
              // In the master chain a missing id takes the name of the kind, so an empty object
              // becomes a faustfx called "faustfx". Only an id that is present and empty counts as
              // empty.
              EXPECT_EQ (s.master[2].id, "faustfx");
              EXPECT_EQ (s.master[3].params.at ("ceiling"), -3.0f);
              EXPECT_EQ (s.master[4].kind, "comp");
              EXPECT_EQ (s.master[4].id, "");
              EXPECT_EQ (s.master[5].kind, "faustfx"); // the limiter named by its id alone
              EXPECT_EQ (s.master[5].params.at ("ceiling"), -1.0f);
          } },
        { R"("buses": [{"id": "verb", "fx": [{"id": "fx_plate"}]}, {"gainDb": 3}])",
          [] (const Song& s)
          {
              // The bus without an id is dropped, so its gain of 3 appears nowhere and the
              // remaining bus has the default 0.
              ASSERT_EQ (s.buses.size(), 1u);
              EXPECT_EQ (s.buses[0].gainDb, 0.0);
              ASSERT_EQ (s.buses[0].fx.size(), 1u);
          } },
        { R"("scenes": ["A", {"name": "B"}, null, 5, {}])",
          [] (const Song& s) {
              // An entry is not dropped whatever its type, so scene positions stay as in the file:
              // an object gives its name, a number its text, and null or an object without a name
              // gives "".
              EXPECT_EQ (s.scenes, juce::StringArray ({ "A", "B", "", "5", "" }));
          } },
        { R"("provenance": {"by": "agent"}, "_loop": [1, 2])",
          [] (const Song& s)
          {
              EXPECT_EQ (s.provenance["by"].toString(), "agent");
              EXPECT_EQ (s.loop.size(), 2);
              // Both keys have fields of their own in the song, so they must not show up again
              // among the unknown ones.
              EXPECT_TRUE (s.extras.isVoid());
          } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        // The tracks follow the case's members after a comma, so a fragment must not be empty and
        // must not bring tracks of its own.
        c.check (read (juce::String ("{") + c.members + ", \"tracks\": [{}]}"));
    }
}

// Works like the table for top-level values, but wraps each fragment in a track and hands the
// check that track alone.
TEST (SongReader, TrackValuesAreConvertedDroppedOrClamped)
{
    struct Case
    {
        const char* members;
        std::function<void (const SongTrack&)> check;
    } cases[] = {
        { R"("source": {"kind": "sample", "kit": "x"})", [] (const SongTrack& t) { EXPECT_EQ (t.source.id, "x"); } },
        { R"("source": {"kind": "sample", "kit": "x", "id": "y"})",
          [] (const SongTrack& t) { EXPECT_EQ (t.source.id, "y"); } },
        { R"("source": {"kind": "vst3", "plugin": "Surge"})",
          [] (const SongTrack& t)
          {
              // For a plugin the id comes from the "plugin" member, as a sample's comes from
              // "kit"; an "id" given beside "kit" wins.
              EXPECT_EQ (t.source.id, "Surge");
              EXPECT_EQ (t.name, "Surge");
          } },
        { R"("source": {}, "instrument": "bass_warm")",
          [] (const SongTrack& t)
          {
              // A source object, even an empty one, stops the reader from looking at "instrument".
              // Its id is then empty and does not fall back to kick_808.
              EXPECT_EQ (t.source.kind, "faust");
              EXPECT_EQ (t.source.id, "");
          } },
        { R"("instrument": "bass_warm")",
          [] (const SongTrack& t)
          {
              // Without a source, "instrument" supplies the id. The key also stays in the extras,
              // so it is both used and kept.
              EXPECT_EQ (t.source.kind, "faust");
              EXPECT_EQ (t.source.id, "bass_warm");
              EXPECT_EQ (t.extras["instrument"].toString(), "bass_warm");
          } },
        { R"("source": "pad", "name": {}, "gainDb": "abc", "pan": [1], "muted": "yes", "locked": 2)",
          [] (const SongTrack& t)
          {
              // Values of the wrong type lead back to defaults: a string is no source, an object
              // is no name, and "abc" and [1] read as 0.
              EXPECT_EQ (t.source.id, "kick_808");
              EXPECT_EQ (t.name, "kick_808");
              EXPECT_EQ (t.gainDb, 0.0);
              EXPECT_EQ (t.pan, 0.0);
              // The text "yes" and the number 2 both count as true.
              EXPECT_TRUE (t.muted);
              EXPECT_TRUE (t.locked);
          } },
        { R"("source": {"params": {"a": "0.5", "b": true, "c": 1e300, "d": null, "e": {}, "f": -1e300}})",
          [] (const SongTrack& t)
          {
              EXPECT_EQ (t.source.params.at ("a"), 0.5f);
              EXPECT_EQ (t.source.params.at ("b"), 1.0f);
              // Params are held as float, and 1e300 fits only a double. It is limited to the
              // largest float in either direction, so that no infinity arises.
              EXPECT_EQ (t.source.params.at ("c"), FLT_MAX);
              EXPECT_EQ (t.source.params.at ("d"), 0.0f);
              EXPECT_EQ (t.source.params.at ("e"), 0.0f);
              EXPECT_EQ (t.source.params.at ("f"), -FLT_MAX);
          } },
        { R"("notes": [{}, {"pitch": 60.9, "chance": 2}, {"pitch": 1e300}, 7, {"pitch": -3}, {"pitch": 127}])",
          [] (const SongTrack& t)
          {
              // The bare 7 still gives a note with default values, so six entries make six notes.
              ASSERT_EQ (t.notes.size(), 6u);
              EXPECT_EQ (t.notes[0].start, 0.0);
              EXPECT_EQ (t.notes[0].len, 0.25);
              EXPECT_EQ (t.notes[0].pitch, 60);
              EXPECT_EQ (t.notes[0].vel, 0.8);
              EXPECT_EQ (t.notes[0].chance, 1.0);
              // Pitch is cut to a whole number, 60.9 to 60, not rounded up to 61.
              EXPECT_EQ (t.notes[1].pitch, 60);
              EXPECT_EQ (t.notes[1].chance, 2.0); // notes are not clamped
              // A pitch of 1e300 has to be limited while it is still a double, because converting
              // an out-of-range double to int is undefined in C++.
              EXPECT_EQ (t.notes[2].pitch, 127);  // pitches are clamped to the MIDI range
              EXPECT_EQ (t.notes[3].pitch, 60);
              EXPECT_EQ (t.notes[4].pitch, 0);
              EXPECT_EQ (t.notes[5].pitch, 127);
          } },
        { R"("notes": "many")", [] (const SongTrack& t) { EXPECT_TRUE (t.notes.empty()); } },
        { R"("slots": [{"followChance": 1.7}, null, {"followChance": -0.2, "notes": [{"chance": 0.1}]}, 4])",
          [] (const SongTrack& t)
          {
              // A slot's index carries meaning, so null and the bare 4 become unfilled slots and
              // are not dropped; otherwise the slot after them would move up.
              ASSERT_EQ (t.slots.size(), 4u);
              EXPECT_TRUE (t.slots[0].filled);
              // Unlike a note's chance, followChance is held to 0..1: 1.7 becomes 1 and -0.2
              // becomes 0.
              EXPECT_EQ (t.slots[0].followChance, 1.0);
              EXPECT_EQ (t.slots[0].lengthBeats, 16.0);
              EXPECT_FALSE (t.slots[1].filled);
              EXPECT_EQ (t.slots[2].followChance, 0.0);
              // The 0.1 given in the slot's note does not arrive; such a note keeps a chance of 1,
              // while a track's own notes take theirs from the file.
              EXPECT_EQ (t.slots[2].notes.at (0).chance, 1.0);
              EXPECT_FALSE (t.slots[3].filled);
          } },
        { R"("fx": [{"type": "faustfx"}, {}, {"id": ""}, {"type": "eq"}, {"type": "comp", "id": "c2"}, {"id": "fx_a", "bypass": 1}])",
          [] (const SongTrack& t)
          {
              // Six entries leave four, and the first three of them leave a single one. The
              // survivor has an empty id, whereas the master chain names an empty entry after its
              // kind.
              ASSERT_EQ (t.fx.size(), 4u);
              EXPECT_EQ (t.fx[0].id, "");
              EXPECT_EQ (t.fx[1].kind, "eq");
              EXPECT_EQ (t.fx[1].id, "eq");
              EXPECT_EQ (t.fx[2].id, "c2");
              EXPECT_TRUE (t.fx[3].bypass);
          } },
        { R"("sends": [{"bus": "verb"}, {"gainDb": 0}], "audioClips": [{"file": "a.wav"}, {"startBeat": 4}])",
          [] (const SongTrack& t)
          {
              // A send needs a bus and an audio clip needs a file; entries without them are
              // dropped.
              ASSERT_EQ (t.sends.size(), 1u);
              // The default gain of a send is -6, not the 0 used for tracks and buses.
              EXPECT_EQ (t.sends[0].gainDb, -6.0);
              ASSERT_EQ (t.audioClips.size(), 1u);
              EXPECT_TRUE (t.audioClips[0].crossfade);
              EXPECT_TRUE (t.audioClips[0].tuning.isVoid());
          } },
        { R"("groove": {"name": "MPC"})",
          [] (const SongTrack& t)
          {
              EXPECT_EQ (t.grooveName, "MPC");
              EXPECT_EQ (t.grooveAmount, 1.0);
          } },
        { R"("groove": "MPC")",
          [] (const SongTrack& t)
          {
              // A groove given as plain text is ignored, name included.
              EXPECT_EQ (t.grooveName, "");
              EXPECT_EQ (t.grooveAmount, 0.0);
          } },
        { R"("automation": [{"target": "pan", "points": [[4, 0.5], [4], {"beat": 2}, [1, 2, 3, 4], "x"]},
                            {"target": "gainDb", "points": [[1]]}, {"points": [[0, 1]]}, {"target": "fx[0].mix", "points": 5}])",
          [] (const SongTrack& t)
          {
              // Of four lanes only "pan" remains. The others have no usable point, no target, or
              // points that are not an array.
              ASSERT_EQ (t.automation.size(), 1u);
              auto& p = t.automation[0].points;
              // The array [4] is dropped because a point needs a beat and a value. The other four
              // points are kept and sorted by beat.
              ASSERT_EQ (p.size(), 4u);
              EXPECT_EQ (p[0].beat, 0.0); // "x": an object read with defaults
              EXPECT_EQ (p[1].beat, 1.0);
              EXPECT_EQ (p[1].v, 2.0);
              // The third element is the curve and a fourth is ignored; with two elements, as in
              // [4, 0.5], the curve is 0.
              EXPECT_EQ (p[1].curve, 3.0);
              EXPECT_EQ (p[2].beat, 2.0);
              EXPECT_EQ (p[2].v, 0.0);
              EXPECT_EQ (p[3].beat, 4.0);
              EXPECT_EQ (p[3].v, 0.5);
              EXPECT_EQ (p[3].curve, 0.0);
          } },
        { R"("zeta": 1, "name": "A", "alpha": [true], "instrument": "x")",
          [] (const SongTrack& t) {
              // Unknown keys keep the order of the file, with the known "name" left out from
              // between them.
              EXPECT_EQ (keysOf (t.extras), juce::StringArray ({ "zeta", "alpha", "instrument" }));
          } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        auto song = readTrack (c.members);
        // Must be fatal, since the next line indexes the first track. A failure here ends the
        // whole test, so later cases do not run.
        ASSERT_EQ (song.tracks.size(), 1u);
        c.check (song.tracks[0]);
    }
}

TEST (SongReader, UnknownTopLevelKeysAreKeptInFileOrder)
{
    auto song =
        read (R"({"zz": 1, "bpm": 100, "chords": [{"chord": "C"}], "tracks": [{}], "modulators": [], "aa": null})");
    // "chords" and "modulators" are read into the song and also stay listed here. A key whose
    // value is null is kept too.
    EXPECT_EQ (keysOf (song.extras), juce::StringArray ({ "zz", "chords", "modulators", "aa" }));
    EXPECT_EQ (song.chords.size(), 1u);
}

TEST (SongReader, FailuresSayWhyAndLeaveTheSongAsTheyMust)
{
    // Holds values that no case would produce by itself, so an untouched song can be told from one
    // that was reset.
    Song marked;
    marked.bpm = 77.0;
    marked.tracks.resize (3);

    struct Case
    {
        juce::String text;
        // True where the text is refused before there is any JSON to read. Once the JSON is
        // parsed, the song is reset and filled even if it is then refused.
        bool untouched;        // the song keeps what it held
        const char* errorPart; // in the error line
    } cases[] = {
        { "", true, "empty" },
        { "  \r\n", true, "empty" },
        { "bpm = 120", true, "not a JSON song" },
        { "{\"tracks\": [{}]", true, "not a JSON song" },
        { juce::String::repeatedString ("{\"a\":", 600) + "1" + juce::String::repeatedString ("}", 600), true,
          "nested deeper" },
        { "{\"tracks\": [" + juce::String::repeatedString ("[", 100000), true, "nested deeper" },
        { "{\"bpm\": 90}", false, "no tracks" },
        { "{\"tracks\": []}", false, "no tracks" },
        { "{\"tracks\": {\"a\": {}}}", false, "no tracks" },
        { "[{\"tracks\": [{}]}]", false, "not a JSON object" },
    };
    // An integer too wide for 64 bits is legal JSON: it reads as a double and
    // the key's own clamp applies.
    {
        Song song;
        ASSERT_TRUE (parseSongText ("{\"bpm\": 99999999999999999999999, \"tracks\": [{}]}", song));
        EXPECT_EQ (song.bpm, 400.0);
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 40));
        // A fresh copy for each case, so that one refusal's changes cannot hide in the next.
        Song song = marked;
        juce::String error;
        EXPECT_FALSE (parseSongText (c.text, song, &error));
        EXPECT_TRUE (error.contains (c.errorPart)) << error;
        EXPECT_EQ (song.tracks.size(), c.untouched ? 3u : 0u);
        // In the cases that touch the song, "90" occurs only in the text that sets the bpm to 90.
        // The others must show the default of 120, not the 77 from before.
        EXPECT_EQ (song.bpm, c.untouched ? 77.0 : (c.text.contains ("90") ? 90.0 : 120.0));
    }

    Song song = marked;
    juce::String error;
    EXPECT_FALSE (parseSong (juce::File ("/nonexistent/song.json"), song, &error));
    EXPECT_TRUE (error.contains ("cannot read"));
    // A file that cannot be read counts as an early refusal and leaves the song alone.
    EXPECT_EQ (song.tracks.size(), 3u);
}

TEST (SongReader, ReadsFilesWithByteOrderMarksAndCrLf)
{
    auto file = juce::File::createTempFile (".json");
    // Starts with the three-byte UTF-8 mark; the name is written as raw bytes so that the test
    // does not depend on the encoding of the source file.
    const char bytes[] = "\xef\xbb\xbf{\r\n\"bpm\": 99,\r\n\"tracks\": [{\"name\": \"\xc3\xa9t\xc3\xa9\"}]\r\n}";
    // One less than the array size, to leave the literal's closing zero byte out of the file.
    file.replaceWithData (bytes, sizeof (bytes) - 1);
    Song song;
    ASSERT_TRUE (parseSong (file, song));
    EXPECT_EQ (song.bpm, 99.0);
    EXPECT_EQ (song.tracks[0].name, juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
    file.deleteFile();
}

TEST (SongReader, ChordSymbols)
{
    // Builds the expected mask, in which bit n stands for pitch class n. For C major, 0, 4 and 7
    // give 1 + 16 + 128 = 145.
    auto maskOf = [] (std::initializer_list<int> pitchClasses)
    {
        int mask = 0;
        for (auto pc : pitchClasses)
            mask |= 1 << pc;
        return mask;
    };
    struct Case
    {
        // UTF-8 text. Some literals are split before a 7 because a hex escape takes in the hex
        // digits that follow it, so the digit would become part of the character code.
        const char* symbol;
        bool ok;
        int root;
        // Pitch classes wrap at 12 and may be listed in any order, since they end up as bits. Bbm7
        // has root 10 and adds 3, 7 and 10 semitones: 13, 17 and 20 become 1, 5 and 8. The bass
        // note in C/E changes neither root nor mask.
        std::initializer_list<int> pitchClasses;
    } cases[] = {
        { "C", true, 0, { 0, 4, 7 } },
        { " Bbm7 ", true, 10, { 10, 1, 5, 8 } },
        { "C/E", true, 0, { 0, 4, 7 } },
        // Major spellings: upper-case M, maj in any case, the triangle.
        { "CM7", true, 0, { 0, 4, 7, 11 } },
        { "CM", true, 0, { 0, 4, 7 } },
        { "CMaj7", true, 0, { 0, 4, 7, 11 } },
        { "CMAJ9", true, 0, { 0, 4, 7, 11, 2 } },
        { "Cmaj", true, 0, { 0, 4, 7 } },
        { "C\xce\x94", true, 0, { 0, 4, 7 } },
        { "C\xce\x94"
          "7",
          true,
          0,
          { 0, 4, 7, 11 } },
        { "C\xe2\x96\xb3"
          "7",
          true,
          0,
          { 0, 4, 7, 11 } },
        { "CMin7", true, 0, { 0, 3, 7, 10 } },
        { "Cm", true, 0, { 0, 3, 7 } },
        { "Cmaj7", true, 0, { 0, 4, 7, 11 } },
        { "Dmaj9", true, 2, { 2, 6, 9, 1, 4 } },
        { "F#m7b5", true, 6, { 6, 9, 0, 4 } },
        { "Ebdim7", true, 3, { 3, 6, 9, 0 } },
        { "Gdim", true, 7, { 7, 10, 1 } },
        { "Aaug", true, 9, { 9, 1, 5 } },
        { "Dsus2", true, 2, { 2, 4, 9 } },
        { "Dsus4", true, 2, { 2, 7, 9 } },
        { "Cm(add9)", true, 0, { 0, 3, 7, 2 } }, // parentheses are dropped before the prefix tests
        { "Cmadd9", true, 0, { 0, 3, 7, 2 } },
        { "Am9", true, 9, { 9, 0, 4, 7, 11 } },
        { "Amin7", true, 9, { 9, 0, 4, 7 } },
        { "Em6", true, 4, { 4, 7, 11, 1 } },
        { "Cadd9", true, 0, { 0, 4, 7, 2 } },
        { "G9", true, 7, { 7, 11, 2, 5, 9 } },
        { "G7", true, 7, { 7, 11, 2, 5 } },
        { "A6", true, 9, { 9, 1, 4, 6 } },
        { "E5", true, 4, { 4, 11 } },
        { "c##", true, 2, { 2, 6, 9 } },
        { "Cb", true, 11, { 11, 3, 6 } },
        { "H7", false, 0, {} },
        { "N.C.", false, 0, {} },
        { "", false, 0, {} },
        { "   ", false, 0, {} },
    };
    for (auto& c : cases)
    {
        // The value -7 is neither a valid root nor a valid mask, so it shows whether a refused
        // symbol left both outputs alone.
        int root = -7, mask = -7;
        // The explicit UTF-8 pointer is needed for the triangle and delta symbols; JUCE expects
        // plain ASCII in a bare char pointer.
        EXPECT_EQ (parseChord (juce::CharPointer_UTF8 (c.symbol), root, mask), c.ok) << c.symbol;
        EXPECT_EQ (root, c.ok ? c.root : -7) << c.symbol;
        EXPECT_EQ (mask, c.ok ? maskOf (c.pitchClasses) : -7) << c.symbol;
    }
}

TEST (SongReader, AnyNotesTextReadsAsTheJsonValueReaderReadsIt)
{
    // The text reader takes plain notes arrays straight into notes; whatever
    // the text, the song (or the refusal and its message) must be what the
    // JSON reader followed by the song reader make of it.
    const auto doc = [] (const juce::String& notes, const juce::String& around = {})
    {
        // The text in "around" goes before the tracks, so it has to end with a comma unless it is
        // empty. The track that is the number 7, the name in single quotes and the string holding
        // brackets and an escaped quote are there for both routes to handle alike.
        return "{\"bpm\": 120, " + around + "\"tracks\": [{\"name\": \"a\", \"notes\": " + notes +
               "}, 7, {\"name\": \"b\", 'source': {\"id\": \"x]\\\"[\"}}]}";
    };
    // The list does not say which texts are accepted; the loop only demands that both routes
    // agree. One entry closes its array early to slip a second "notes" into the same track, and
    // another puts a second "tracks" before the real one.
    const juce::String texts[] = {
        doc ("[{\"start\": 0, \"len\": 0.5, \"pitch\": 60, \"vel\": 0.8, \"chance\": 1}]"),
        doc ("[ { \"pitch\" : 64 ,\"start\":1.25 } ,\n{\"vel\": 1, \"len\": 2.5E-1, \"start\": -3e2}\r\n ]"),
        doc ("[{\"pitch\": 60.9, \"start\": 12345678901, \"vel\": 123456789012345678}, {\"pitch\": -4}, {}]"),
        doc ("[{\"pitch\": 200, \"start\": 1, \"start\": 2}]"), // clamped; the last of a name counts
        doc ("[{\"start\": 1e400}, {\"len\": 1e-320}, {\"start\": 0.0000000000001}]"),
        doc ("[{\"start\": 123456789012345678901234}]"),
        doc ("[{\"start\": \"2.5\"}, {\"pitch\": null}, {\"vel\": true}]"),
        doc ("[{\"start\": 1, \"id\": 4}]"),
        doc ("[{\"start\": 1},]"),
        doc ("[{\"start\": - 1}, {\"start\": 1.}]"),
        doc ("[1, [2], {\"start\": 3}]"),
        doc ("{\"start\": 1}"),
        doc ("[]"),
        doc ("[{\"start\": 1}]", "\"tracks\": [{\"notes\": [{\"start\": 9}]}], "),
        doc ("[{\"start\": 1}], \"notes\": [{\"start\": 2}]"),
        doc ("[{\"start\": 1}]", "\"n\\\"otes\": {\"a\": [1, \"]\"]}, "),
        doc ("[{\"start\": 1}]") + " trailing text",
        doc ("[{\"start\": 1e5, \"len\": 01}]"),
        doc ("[{\"start\": 1}"),
        doc ("[{\"start\": 1e1234567}]"),
        doc ("[{\"start\": 1}]").replace ("\"bpm\": 120", "\"bpm\": -"),
        "{\"tracks\": []}",
        "[{\"notes\": [{\"start\": 1}]}]",
        "{\"tracks\": [{\"notes\": [{\"start\": 1}]}]",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.toStdString());
        Song viaText, viaValue;
        juce::String textError, valueError;
        const bool readText = parseSongText (text, viaText, &textError);

        // This is the route under test; the block after it builds the reference result from the
        // separate steps.
        juce::var json;
        // The parser can succeed and still give a void value. That case needs its own message here
        // because parseSongJson is not called for it.
        const auto parsed = parseJsonText (text, json);
        bool readValue = false;
        if (parsed.failed() || json.isVoid())
            valueError =
                parsed.failed() ? "not a JSON song: " + parsed.getErrorMessage() : juce::String ("empty song file");
        else
            readValue = parseSongJson (json, viaValue, &valueError);

        EXPECT_EQ (readText, readValue);
        EXPECT_EQ (textError, valueError);
        // Songs are compared through their written text. This also runs for refused texts, so both
        // routes must leave the song in the same state.
        EXPECT_EQ (songToText (viaText), songToText (viaValue));
    }
}

TEST (SongReader, AFilesBytesReadAsTheirDecodedText)
{
    // A file's bytes are read in place when they are strict UTF-8; the song
    // must be the one of the text the framework decodes from them.
    const juce::String notes = "\"notes\": [{\"start\": 1, \"pitch\": 62}]";
    // Gives std::string because the cases join in raw bytes that are not valid UTF-8, and one
    // carries a zero byte in the middle; std::string holds both unchanged.
    const auto utf8 = [] (const juce::String& s) { return std::string (s.toRawUTF8()); };
    const std::string songs[] = {
        utf8 ("{\"tracks\": [{\"name\": \"plain\", " + notes + "}]}"),
        "\xef\xbb\xbf" + utf8 ("{\"tracks\": [{\"name\": \"marked\", " + notes + "}]}"),
        utf8 ("{\"tracks\": [{\"name\": \"caf") + "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5" +
            utf8 ("\", " + notes + "}]}"),
        utf8 ("{\"tracks\": [{\"name\": \"caf") + "\xe9" + utf8 ("\", " + notes + "}]}"),          // Windows-1252
        utf8 ("{\"tracks\": [{\"name\": \"over") + "\xc0\xaf" + utf8 ("\", " + notes + "}]}"),     // overlong
        utf8 ("{\"tracks\": [{\"name\": \"half") + "\xed\xa0\x80" + utf8 ("\", " + notes + "}]}"), // surrogate
        utf8 ("{\"tracks\": [{\"name\": \"nul\", " + notes + "}]}") + std::string (1, '\0') + "garbage",
        std::string ("\xff\xfe{\0\"\0t\0r\0a\0c\0k\0s\0\"\0:\0[\0{\0}\0]\0}\0", 30), // UTF-16 with its mark
        "{}",
        "[",
    };

    for (const auto& bytes : songs)
    {
        SCOPED_TRACE (bytes);
        Song viaBytes, viaText;
        juce::String bytesError, textError;
        const bool readBytes =
            parseSongFileBytes (juce::MemoryBlock (bytes.data(), bytes.size()), viaBytes, &bytesError);
        // The reference route: JUCE picks the encoding from the bytes and decodes them, then the
        // text reader runs on the result.
        const bool readText =
            parseSongText (juce::String::createStringFromData (bytes.data(), (int)bytes.size()), viaText, &textError);
        EXPECT_EQ (readBytes, readText);
        EXPECT_EQ (bytesError, textError);
        EXPECT_EQ (songToText (viaBytes), songToText (viaText));
    }
}

// A track's identity is read and written back as it was, never changed by a
// rename; a repeated one (a copied track) is dropped until the song gives it
// one of its own; an older reader keeps it among the track's unknown keys.
TEST (SongReader, TracksCarryIdentitiesAcrossSaveAndLoad)
{
    // The four tracks cover an identity of their own, none, a repeat of the first, and a number in
    // place of text.
    auto song = read (R"({"tracks": [{"name": "a", "trackId": "7f3a"}, {"name": "b"},
                                     {"name": "c", "trackId": "7f3a"}, {"name": "d", "trackId": 5}]})");
    ASSERT_EQ (song.tracks.size(), 4u);
    EXPECT_EQ (song.tracks[0].trackId, "7f3a");
    // The first holder of a repeated identity keeps it, and the number 5 is not turned into "5".
    for (size_t i = 1; i < 4; ++i)
        EXPECT_TRUE (song.tracks[i].trackId.isEmpty()) << i;
    // The key is a known one even where its value was not accepted, so a dropped identity must not
    // return through the extras.
    for (const auto& t : song.tracks)
        EXPECT_TRUE (t.extras.isVoid()) << t.name << ": not an unknown key";
    EXPECT_FALSE (songToJson (song)["tracks"][1].hasProperty ("trackId")) << "none until one is given";

    // The result tells whether any track was given an identity, so the second call, with none
    // missing, returns false.
    EXPECT_TRUE (giveTracksIds (song.tracks));
    EXPECT_FALSE (giveTracksIds (song.tracks)) << "given once";
    std::set<juce::String> ids;
    for (const auto& t : song.tracks)
        ids.insert (t.trackId);
    // Four different entries in the set mean that the new identities clash neither with each other
    // nor with the existing one.
    EXPECT_EQ (ids.size(), 4u);
    EXPECT_EQ (song.tracks[0].trackId, "7f3a");

    // Renaming one track and swapping two shows that an identity belongs to the track, not to its
    // name or position.
    song.tracks[1].name = "bee";
    std::swap (song.tracks[1], song.tracks[3]);
    const auto back = read (songToText (song));
    for (size_t i = 0; i < song.tracks.size(); ++i)
        EXPECT_EQ (back.tracks[i].trackId, song.tracks[i].trackId) << i;
    // Fixes the written order, with the identity straight after the name. Members such as muted,
    // sends or fx are left out of a track that does not use them, while source, gains and notes
    // appear even at their defaults.
    EXPECT_EQ (keysOf (songToJson (back)["tracks"][0]).joinIntoString (","), "name,trackId,source,gainDb,pan,notes");
}
