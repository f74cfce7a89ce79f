/*
 * Checks how a Song becomes JSON and file text, and what comes back when that text is read. Table
 * cases change a one-track song, convert it, and compare key lists in order, because the layout
 * fixes where a key stands and leaves out many values the reader would assume anyway. Keys without
 * a place of their own travel in the extras of the song or track and come after the known ones.
 * The saving test works on real files in a temporary folder, and the last test holds songFileText
 * to the plain JSON route, byte for byte.
 */
#include <song/SongReader.h>
#include <song/SongWriter.h>
#include <core/JsonText.h>
#include "../support/FileReplaceProbe.h"
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vexadaw;

namespace
{
Song oneTrackSong()
{
    Song song;
    song.tracks.push_back ({});
    return song;
}

// JUCE keeps an object's properties in the order they were first set, so comparing this list
// checks position as well as presence. A value that is not an object gives an empty list, which
// then fails the comparison.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

Song reread (const Song& song)
{
    Song back;
    juce::String error;
    // EXPECT is needed here: googletest's ASSERT macros return without a value and do not compile
    // in a function that returns a Song. After a failed read the caller still gets whatever was
    // filled in.
    EXPECT_TRUE (parseSongText (songToText (song), back, &error)) << error;
    return back;
}
} // namespace

TEST (SongWriter, DefaultSongIsWrittenSparselyInTheFileLayout)
{
    // Some defaults are written all the same: version, tempo, length, gains, pan and the empty
    // note list. Swing, effects, slots and the track flags are left out. Lines end in CRLF, the
    // indent is two spaces, and no line end follows the last brace.
    auto text = songToText (oneTrackSong());
    EXPECT_EQ (text, juce::String ("{\r\n"
                                   "  \"version\": 1,\r\n"
                                   "  \"bpm\": 120.0,\r\n"
                                   "  \"lengthBars\": 4.0,\r\n"
                                   "  \"masterGainDb\": 0.0,\r\n"
                                   "  \"tracks\": [\r\n"
                                   "    {\r\n"
                                   "      \"name\": \"\",\r\n"
                                   "      \"source\": {\r\n"
                                   "        \"kind\": \"faust\",\r\n"
                                   "        \"id\": \"\"\r\n"
                                   "      },\r\n"
                                   "      \"gainDb\": 0.0,\r\n"
                                   "      \"pan\": 0.0,\r\n"
                                   "      \"notes\": []\r\n"
                                   "    }\r\n"
                                   "  ]\r\n"
                                   "}"));
}

TEST (SongWriter, VersionRisesToTwoForRoutingAndAutomation)
{
    struct Case
    {
        const char* name;
        std::function<void (Song&)> change;
        // For a plain song 1 is a floor, so 0 becomes 1 and 5 stays 5. Sends, buses and automation
        // give 2, and the bus case shows this holds even over a 5.
        int version;
    } cases[] = {
        { "default", [] (Song&) {}, 1 },
        { "read as 0", [] (Song& s) { s.version = 0; }, 1 },
        { "read as 5", [] (Song& s) { s.version = 5; }, 5 },
        { "a send",
          [] (Song& s) {
              s.tracks[0].sends.push_back ({ "verb", -6.0 });
          },
          2 },
        { "a bus",
          [] (Song& s)
          {
              s.version = 5;
              s.buses.push_back ({ "verb", 0.0, {} });
          },
          2 },
        { "song automation",
          [] (Song& s) {
              // The inner braces make one default point, so this automation entry does not have an
              // empty point list.
              s.automation.push_back ({ "masterGainDb", { {} } });
          },
          2 },
        { "track automation",
          [] (Song& s) {
              s.tracks[0].automation.push_back ({ "pan", { {} } });
          },
          2 },
    };
    for (auto& c : cases)
    {
        auto song = oneTrackSong();
        c.change (song);
        EXPECT_EQ ((int)songToJson (song)["version"], c.version) << c.name;
    }
}

TEST (SongWriter, ValuesEqualToReadDefaultsAreOmitted)
{
    // What a change writes (present) or not, and what reads back.
    struct Case
    {
        const char* name;
        std::function<void (Song&)> change;
        // The check gets the JSON tree of the changed song and the song reread from its text, so a
        // case can test both what was written and what the reader fills in for a missing key.
        std::function<void (const juce::var& json, const Song& back)> check;
    } cases[] = {
        { "straight swing", [] (Song& s) { s.swingAmount = 0.4; },
          [] (const juce::var& j, const Song& b)
          {
              // 0.4 is not the default, yet it counts as straight: the swing object is left out
              // and the reader falls back to 0.5.
              EXPECT_FALSE (j.hasProperty ("swing"));
              EXPECT_EQ (b.swingAmount, 0.5);
          } },
        { "swung",
          [] (Song& s)
          {
              s.swingAmount = 0.66;
              s.swingGrid = "8th";
          },
          [] (const juce::var& j, const Song& b)
          {
              EXPECT_EQ (keysOf (j["swing"]), juce::StringArray ({ "grid", "amount" }));
              EXPECT_EQ (b.swingAmount, 0.66);
              EXPECT_EQ (b.swingGrid, "8th");
          } },
        { "almost certain note",
          [] (Song& s) {
              s.tracks[0].notes.push_back ({ 0, 1, 60, 0.8, 0.9995 });
          },
          [] (const juce::var& j, const Song& b)
          {
              // 0.9995 is close enough to 1 to count as certain, so the key is dropped and the
              // note reads back with exactly 1.0. The next case shows 0.5 being written.
              EXPECT_EQ (keysOf (j["tracks"][0]["notes"][0]), juce::StringArray ({ "start", "len", "pitch", "vel" }));
              EXPECT_EQ (b.tracks[0].notes[0].chance, 1.0);
          } },
        { "chancy note",
          [] (Song& s) {
              s.tracks[0].notes.push_back ({ 0, 1, 60, 0.8, 0.5 });
          },
          [] (const juce::var& j, const Song& b)
          {
              EXPECT_TRUE (j["tracks"][0]["notes"][0].hasProperty ("chance"));
              EXPECT_EQ (b.tracks[0].notes[0].chance, 0.5);
          } },
        { "tempo point curve",
          [] (Song& s) {
              s.tempoMap = { { 2, 100, 1 }, { 4, 90, 0 } };
          },
          [] (const juce::var& j, const Song& b)
          {
              // The reader assumes curve 1 for a tempo point, so the first point omits it. A curve
              // of 0 has to be written, or it would come back as 1.
              EXPECT_EQ (keysOf (j["tempoMap"][0]), juce::StringArray ({ "bar", "bpm" }));
              EXPECT_EQ (keysOf (j["tempoMap"][1]), juce::StringArray ({ "bar", "bpm", "curve" }));
              EXPECT_EQ (b.tempoMap[1].curve, 0.0);
          } },
        { "follow slot",
          [] (Song& s)
          {
              SongSlot slot;
              slot.filled = true;
              slot.follow = "next";
              slot.followChance = 0.5;
              slot.notes.push_back ({ 0, 1, 62, 0.7, 0.3 });
              s.tracks[0].slots = { SongSlot(), slot };
          },
          [] (const juce::var& j, const Song& b)
          {
              // An unfilled slot is written as null instead of being skipped, so the filled one
              // stays at index 1.
              EXPECT_TRUE (j["tracks"][0]["slots"][0].isVoid());
              EXPECT_EQ (keysOf (j["tracks"][0]["slots"][1]),
                         juce::StringArray ({ "lengthBeats", "follow", "followChance", "notes" }));
              EXPECT_FALSE (b.tracks[0].slots[0].filled);
              EXPECT_EQ (b.tracks[0].slots[1].follow, "next");
              EXPECT_EQ (b.tracks[0].slots[1].followChance, 0.5);
              // A chance on a note inside a slot does not survive the round trip: 0.3 went in and
              // 1.0 comes back.
              EXPECT_EQ (b.tracks[0].slots[1].notes[0].chance, 1.0);
          } },
        { "audio slot",
          [] (Song& s)
          {
              SongSlot slot;
              slot.filled = true;
              slot.audioFile = "a.wav";
              slot.sourceBpm = 0;
              slot.offsetSec = 0.5;
              slot.stretch = "fast";
              s.tracks[0].slots = { slot };
          },
          [] (const juce::var& j, const Song&)
          {
              // A sourceBpm of 0 is left out, as are the follow keys at their defaults. A filled
              // slot still writes lengthBeats and notes, even when they were not touched.
              EXPECT_EQ (keysOf (j["tracks"][0]["slots"][0]),
                         juce::StringArray ({ "lengthBeats", "audioFile", "offsetSec", "stretch", "notes" }));
          } },
        { "clip without crossfade",
          [] (Song& s)
          {
              SongAudioClip clip;
              clip.file = "a.wav";
              clip.crossfade = false;
              s.tracks[0].audioClips = { clip };
          },
          [] (const juce::var& j, const Song& b)
          {
              // crossfade defaults to true, so the key appears just for false. A clip without the
              // key must read back as true, which the next case checks.
              EXPECT_EQ (keysOf (j["tracks"][0]["audioClips"][0]),
                         juce::StringArray ({ "file", "startBeat", "crossfade" }));
              EXPECT_FALSE (b.tracks[0].audioClips[0].crossfade);
          } },
        { "clip with crossfade",
          [] (Song& s)
          {
              SongAudioClip clip;
              clip.file = "a.wav";
              clip.lengthBeats = -1;
              s.tracks[0].audioClips = { clip };
          },
          [] (const juce::var& j, const Song& b)
          {
              EXPECT_EQ (keysOf (j["tracks"][0]["audioClips"][0]), juce::StringArray ({ "file", "startBeat" }));
              EXPECT_TRUE (b.tracks[0].audioClips[0].crossfade);
          } },
        { "master chain",
          [] (Song& s)
          {
              SongFx limiter, eq, tape;
              limiter.id = "master_limiter";
              limiter.params["ceiling"] = -1.0f;
              eq.kind = "eq";
              eq.id = "eq";
              tape.id = "fx_tape";
              tape.bypass = true;
              tape.preset = "Warm";
              s.master = { limiter, eq, tape };
          },
          [] (const juce::var& j, const Song& b)
          {
              // The master chain writes a type for each effect and params even when empty. The
              // limiter and the tape both leave kind at its default, yet the id "master_limiter"
              // gives the type "limiter" where the tape gets "faustfx". The eq's id only repeats
              // its kind and is dropped.
              EXPECT_EQ (
                  toJsonText (j["master"], JsonLayout::singleLine),
                  juce::String (
                      R"([{"type": "limiter", "id": "master_limiter", "params": {"ceiling": -1.0}}, )"
                      R"({"type": "eq", "params": {}}, )"
                      R"({"type": "faustfx", "id": "fx_tape", "preset": "Warm", "bypass": true, "params": {}}])"));
              EXPECT_EQ (b.master[0].id, "master_limiter");
              EXPECT_EQ (b.master[1].kind, "eq");
              EXPECT_TRUE (b.master[2].bypass);
          } },
        { "track effects",
          [] (Song& s)
          {
              SongFx drive, comp;
              drive.id = "fx_drive";
              comp.kind = "comp";
              comp.id = "comp";
              // Widened to a double, this float is about 0.100000001, which would fail the
              // comparison with 0.1 below. Reading 0.1 back must give the same float again.
              comp.params["ratio"] = 0.1f;
              s.tracks[0].fx = { drive, comp };
          },
          [] (const juce::var& j, const Song& b)
          {
              // Track effects are sparser than master effects: one of the default kind with no
              // settings is its id alone, with neither a type nor empty params.
              EXPECT_EQ (keysOf (j["tracks"][0]["fx"][0]), juce::StringArray ({ "id" }));
              EXPECT_EQ (keysOf (j["tracks"][0]["fx"][1]), juce::StringArray ({ "type", "params" }));
              EXPECT_EQ ((double)j["tracks"][0]["fx"][1]["params"]["ratio"], 0.1); // the float's short text
              EXPECT_EQ (b.tracks[0].fx[1].params.at ("ratio"), 0.1f);
          } },
        { "source keys by kind",
          [] (Song& s)
          {
              s.tracks = { SongTrack(), SongTrack(), SongTrack() };
              s.tracks[0].source = { "sample", "909", "", {} };
              s.tracks[1].source = { "vst3", "Surge", "Init", { { "cutoff", 0.5f } } };
              s.tracks[2].source = { "audio", "", "", {} };
          },
          [] (const juce::var& j, const Song& b)
          {
              // The key that holds source.id depends on the kind: "kit" for sample, "plugin" for
              // vst3, "id" for audio. The audio track's empty id is still written, while empty
              // presets and params are dropped.
              EXPECT_EQ (keysOf (j["tracks"][0]["source"]), juce::StringArray ({ "kind", "kit" }));
              EXPECT_EQ (keysOf (j["tracks"][1]["source"]),
                         juce::StringArray ({ "kind", "plugin", "preset", "params" }));
              EXPECT_EQ (keysOf (j["tracks"][2]["source"]), juce::StringArray ({ "kind", "id" }));
              EXPECT_EQ (b.tracks[0].source.id, "909");
              EXPECT_EQ (b.tracks[1].source.id, "Surge");
          } },
        { "track flags and groove",
          [] (Song& s)
          {
              auto& t = s.tracks[0];
              t.muted = t.locked = true;
              t.color = "#112233";
              t.grooveName = "MPC";
              // An amount of 0 is not the same as having no groove: the groove is still written
              // and must read back as 0.0, not as some default.
              t.grooveAmount = 0.0;
          },
          [] (const juce::var& j, const Song& b)
          {
              EXPECT_EQ (keysOf (j["tracks"][0]), juce::StringArray ({ "name", "source", "gainDb", "pan", "muted",
                                                                       "locked", "color", "notes", "groove" }));
              EXPECT_EQ (b.tracks[0].grooveAmount, 0.0);
          } },
        { "scenes and sections",
          [] (Song& s)
          {
              s.scenes = { "A", "" };
              s.sections = { { "Intro", 0 } };
          },
          [] (const juce::var& j, const Song& b)
          {
              // A scene with an empty name still gets its entry, so the number and order of scenes
              // survive the round trip.
              EXPECT_EQ (toJsonText (j["scenes"], JsonLayout::singleLine),
                         juce::String (R"([{"name": "A"}, {"name": ""}])"));
              EXPECT_EQ (b.scenes, juce::StringArray ({ "A", "" }));
          } },
        { "automation points",
          [] (Song& s) {
              s.tracks[0].automation = { { "pan", { { 0, -1, 0 }, { 4, 1, 0.5 } } } };
          },
          [] (const juce::var& j, const Song& b)
          {
              // Automation points assume curve 0, unlike tempo points, which assume 1. The first
              // point therefore omits it, though its beat of 0 is written.
              EXPECT_EQ (keysOf (j["tracks"][0]["automation"][0]["points"][0]), juce::StringArray ({ "beat", "v" }));
              EXPECT_EQ (keysOf (j["tracks"][0]["automation"][0]["points"][1]),
                         juce::StringArray ({ "beat", "v", "curve" }));
              EXPECT_EQ (b.tracks[0].automation[0].points[1].curve, 0.5);
          } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh song per case keeps one change from leaking into the next. The JSON for the
        // check and the text for the reread are made separately from the same changed song.
        auto song = oneTrackSong();
        c.change (song);
        c.check (songToJson (song), reread (song));
    }
}

TEST (SongWriter, EveryKnownKeyHasItsFixedPlace)
{
    Song song;
    // The song starts from text because zz, zt, provenance, _loop and chords come in through the
    // reader. The fields below are then set to values that get written instead of omitted, so that
    // a missing key or a wrong place shows up.
    ASSERT_TRUE (parseSongText (R"({"zz": 1, "scenes": ["A"], "tracks": [{"zt": 2}], "_loop": {"bars": 4},
                                    "provenance": {"by": "agent"}, "chords": [{"chord": "C"}]})",
                                song));
    song.key = "A minor";
    song.swingAmount = 0.6;
    song.tempoMap = { { 4, 100, 1 } };
    song.meterMap = { { 0, 3, 4 } };
    song.sections = { { "Intro", 0 } };
    song.midiMap = { { 74, "Pad", "cutoff" } };
    song.master = { SongFx() };
    song.master[0].id = "master_limiter";
    song.buses = { { "verb", 0.0, {} } };
    song.automation = { { "masterGainDb", { {} } } };

    auto& track = song.tracks[0];
    track.source.preset = "Init";
    track.source.params["cutoff"] = 0.5f;
    track.muted = track.locked = true;
    track.color = "#112233";
    SongAudioClip clip;
    clip.file = "a.wav";
    // 1.0 differs from the values that are left out, so these six keys must appear.
    clip.lengthBeats = clip.offsetSec = clip.gainDb = clip.sourceBpm = clip.fadeInBeats = clip.fadeOutBeats = 1.0;
    clip.stretch = "fast";
    clip.crossfade = false;
    clip.fadeCurve = "convex";
    clip.tuning = juce::var (440);
    track.audioClips = { clip };
    track.fx = { SongFx() };
    track.fx[0].id = "fx_drive";
    track.sends = { { "verb", -6.0 } };
    track.automation = { { "pan", { {} } } };
    track.notes = { SongNote() };
    SongSlot slot;
    slot.filled = true;
    slot.name = "A";
    slot.audioFile = "loop.wav";
    slot.offsetSec = slot.sourceBpm = 1.0;
    slot.stretch = "fast";
    slot.follow = "next";
    slot.followChance = 0.5;
    track.slots = { slot };
    track.grooveName = "MPC";

    auto json = songToJson (song);
    // provenance and _loop have fixed places before midiMap, although the text gives them in the
    // opposite order and after the tracks. zz and chords have none, so they follow scenes in the
    // order of the text.
    EXPECT_EQ (keysOf (json),
               juce::StringArray ({ "version", "bpm", "key", "lengthBars", "masterGainDb", "swing", "tempoMap",
                                    "meterMap", "sections", "provenance", "_loop", "midiMap", "master", "buses",
                                    "automation", "tracks", "scenes", "zz", "chords" }));
    auto trackJson = json["tracks"][0];
    EXPECT_EQ (keysOf (trackJson),
               juce::StringArray ({ "name", "source", "gainDb", "pan", "muted", "locked", "color", "audioClips", "fx",
                                    "sends", "automation", "notes", "slots", "groove", "zt" }));
    EXPECT_EQ (keysOf (trackJson["source"]), juce::StringArray ({ "kind", "id", "preset", "params" }));
    EXPECT_EQ (keysOf (trackJson["audioClips"][0]),
               juce::StringArray ({ "file", "startBeat", "lengthBeats", "offsetSec", "gainDb", "sourceBpm", "stretch",
                                    "crossfade", "fadeInBeats", "fadeOutBeats", "fadeCurve", "tuning" }));
    EXPECT_EQ (keysOf (trackJson["slots"][0]),
               juce::StringArray ({ "name", "lengthBeats", "audioFile", "offsetSec", "sourceBpm", "stretch", "follow",
                                    "followChance", "notes" }));
    EXPECT_EQ (keysOf (json["midiMap"][0]), juce::StringArray ({ "cc", "track", "param" }));
    EXPECT_EQ (keysOf (json["meterMap"][0]), juce::StringArray ({ "bar", "num", "den" }));
    EXPECT_EQ (keysOf (json["buses"][0]), juce::StringArray ({ "id", "gainDb" }));
    EXPECT_EQ (keysOf (trackJson["sends"][0]), juce::StringArray ({ "bus", "gainDb" }));
}

TEST (SongWriter, ExtrasReturnAfterTheKnownKeysAndTheParsedViewsAreNotWritten)
{
    Song song;
    ASSERT_TRUE (parseSongText (R"({"zz": 1, "chords": [{"chord": "C"}], "bpm": 100, "modulators": [],
                                    "tracks": [{"instrument": "bass_warm", "name": "B"}], "aa": {"k": [1.5]}})",
                                song));
    song.chords.clear(); // views: changes are not saved
    song.modulators.push_back ({});
    auto json = songToJson (song);
    // bpm moves to its fixed place, while the remaining keys keep the order of the text: zz,
    // chords, modulators, aa.
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "version", "bpm", "lengthBars", "masterGainDb", "tracks", "zz",
                                                   "chords", "modulators", "aa" }));
    // The counts come from the text that was read: one chord although the list was cleared, and no
    // modulators although one was added.
    EXPECT_EQ (json["chords"].size(), 1);
    EXPECT_EQ (json["modulators"].size(), 0);
    // "instrument" is carried along as an extra, after notes, while source is written beside it
    // with the id that was read from it.
    EXPECT_EQ (keysOf (json["tracks"][0]),
               juce::StringArray ({ "name", "source", "gainDb", "pan", "notes", "instrument" }));

    // The older "instrument" key is written back but "source" wins on the next read.
    Song back;
    ASSERT_TRUE (parseSongText (songToText (song), back));
    EXPECT_EQ (back.tracks[0].source.id, "bass_warm");
    // The next text holds both instrument "bass_warm" and source id "pad_warm". If the reader
    // preferred the older key, this edit would be lost on the next load.
    back.tracks[0].source.id = "pad_warm";
    Song again;
    ASSERT_TRUE (parseSongText (songToText (back), again));
    EXPECT_EQ (again.tracks[0].source.id, "pad_warm");
}

TEST (SongWriter, SavesUtf8WithoutBomThroughATemporaryFile)
{
    // createTempFile only picks an unused name; the folder has to be made before a file can go
    // into it.
    auto dir = juce::File::createTempFile ("songs");
    dir.createDirectory();
    auto file = dir.getChildFile ("night.json");
    file.replaceWithText ("previous");

    auto song = oneTrackSong();
    // Accented letters take two bytes each in UTF-8, so a wrong encoding shows in the byte
    // comparison. The escape \xa9 ends at the t because t is not a hex digit.
    song.tracks[0].name = juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9");
    juce::String error;
    ASSERT_TRUE (saveSongFile (song, file, &error)) << error;

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    auto* data = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_NE (data[0], 0xef);
    EXPECT_EQ (data[0], '{');
    EXPECT_EQ (juce::String::fromUTF8 ((const char*)data, (int)bytes.getSize()), songToText (song));
    EXPECT_TRUE (bytes.toString().contains ("\r\n"));
    // With the CRLF pairs removed, no line feed may be left, which rules out mixed line ends.
    EXPECT_FALSE (bytes.toString().replace ("\r\n", "").containsChar ('\n'));
    // A single child means that no temporary file stayed beside the saved one.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A folder that does not exist: false, with a reason, and nothing created.
    auto missing = dir.getChildFile ("gone/night.json");
    EXPECT_FALSE (saveSongFile (song, missing, &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (missing.getParentDirectory().exists());

    // Saving again moves a new file over the old one, with the same bytes.
    EXPECT_TRUE (vexadaw::test::replacesByMovingANewFileIntoPlace (
        file, [&] { EXPECT_TRUE (saveSongFile (song, file, &error)) << error; }));
    juce::MemoryBlock again;
    file.loadFileAsData (again);
    EXPECT_TRUE (again == bytes);

    // A save that fails part-way (a file size limit stands in for a full
    // disk): false with a reason, the previous file whole, no temporary left.
    auto changed = song;
    changed.tracks[0].name = "changed";
    // Starting from true makes the check below fail if the save did not run at all.
    bool saved = true;
    // The song's text runs to several hundred bytes, so a limit of 64 stops the write part-way.
    // The old file stays whole only if the new text goes to another file first.
    vexadaw::test::withFileSizeLimit (64, [&] { saved = saveSongFile (changed, file, &error); });
    EXPECT_FALSE (saved);
    EXPECT_TRUE (error.isNotEmpty());
    juce::MemoryBlock afterFailure;
    file.loadFileAsData (afterFailure);
    EXPECT_TRUE (afterFailure == bytes);
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    dir.deleteRecursively();
}

// A big song's file text is made with its notes written straight to text on
// several threads; it must be, byte for byte, the single-line layout of the
// song's JSON, whatever the notes' numbers and whatever the song's own texts
// hold (even the marker that stands for the notes while they are written).
TEST (SongWriter, ABigSongsFileTextIsExactlyTheSingleLineLayoutOfItsJson)
{
    // Builds tracks of 40 notes whose lengths and velocities step by 0.1 and 0.05, so many have no
    // exact binary form: 0.1 * 3 gives 0.30000000000000004. The edit runs after the notes are
    // added and before the track is copied into the song, so a case may extend or clear them.
    const auto withNotes = [] (int tracks, std::function<void (SongTrack&, int)> edit)
    {
        Song song;
        song.bpm = 97.5;
        for (int t = 0; t < tracks; ++t)
        {
            SongTrack track;
            track.name = "t" + juce::String (t);
            for (int i = 0; i < 40; ++i)
                track.notes.push_back ({ i * 0.25 + t, 0.1 * (i + 1), 30 + i, 0.05 * (i % 20), 1.0 });
            edit (track, t);
            song.tracks.push_back (track);
        }
        return song;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* what;
        Song song;
    } cases[] = {
        { "plain tracks", withNotes (12, [] (SongTrack&, int) {}) },
        { "a track without notes", withNotes (3,
                                              [] (SongTrack& t, int i)
                                              {
                                                  // The empty track sits between two with notes, so
                                                  // notes put in the wrong track's place would show.
                                                  if (i == 1)
                                                      t.notes.clear();
                                              }) },
        { "numbers of every form",
          withNotes (2,
                     [inf] (SongTrack& t, int)
                     {
                         // Pitches -3 and 200 lie outside 0 to 127, and JSON has no numbers for
                         // NaN or infinity. The test asks that both routes write such values
                         // alike, without saying what the text should be.
                         t.notes.push_back ({ 4.0, 1.0e-7, -3, 1.5e7, 0.5 });
                         t.notes.push_back ({ 1.0 / 3.0, 2.0e-300, 200, -0.0, 0.9995 });
                         t.notes.push_back ({ std::nan (""), inf, 0, -inf, 0.998 });
                         // 0.1 + 0.2 is 0.30000000000000004 and needs 17 digits, so a route that
                         // rounds to fewer would differ.
                         t.notes.push_back ({ 123456.789012345678, 0.1 + 0.2, 127, 1.0, -1.0 });
                     }) },
        { "texts with quotes and other scripts",
          withNotes (2, [] (SongTrack& t, int)
                     { t.name = juce::String::fromUTF8 ("ke\"ys \\ \xc3\xa9\xe2\x82\xac\n"); }) },
        { "the marker as a track's name (written the plain way)", withNotes (3,
                                                                             [] (SongTrack& t, int i)
                                                                             {
                                                                                 // The escape ends before the v, which is not a hex
                                                                                 // digit, so the name is exactly the marker. Blindly
                                                                                 // replacing each marker with notes would overwrite
                                                                                 // this name.
                                                                                 if (i == 2)
                                                                                     t.name = "\x01vexadaw notes\x01";
                                                                             }) },
        { "the marker in the song's own keys and a track's extra 'notes'",
          [&withNotes]
          {
              auto song = withNotes (2,
                                     [] (SongTrack& t, int)
                                     {
                                         // The var shares ownership of the new object by reference
                                         // counting, so no delete is needed.
                                         auto* extras = new juce::DynamicObject();
                                         // This extra has the same name as the track's own note
                                         // list, and both routes have to settle the clash in the
                                         // same way.
                                         extras->setProperty ("notes", "theirs");
                                         extras->setProperty ("x", "\x01vexadaw notes\x01");
                                         t.extras = juce::var (extras);
                                     });
              auto* extras = new juce::DynamicObject();
              extras->setProperty ("later", "\x01vexadaw notes\x01");
              song.extras = juce::var (extras);
              return song;
          }() },
        { "slots with notes", withNotes (2,
                                         [] (SongTrack& t, int)
                                         {
                                             // Slot notes form a second list inside the track,
                                             // beside the 40 of its own, and have to come out
                                             // under the slot.
                                             SongSlot slot;
                                             slot.filled = true;
                                             slot.notes = { { 0.5, 0.25, 60, 0.7, 1.0 } };
                                             t.slots.push_back (slot);
                                         }) },
    };
    // The expected text comes from songToJson and toJsonText, so a change to how notes are written
    // has to be made in both routes to keep them equal.
    for (const auto& c : cases)
        EXPECT_EQ (songFileText (c.song, 0), toJsonText (songToJson (c.song), JsonLayout::singleLine)) << c.what;
}
