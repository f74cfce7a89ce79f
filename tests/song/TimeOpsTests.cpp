// Time edits of the whole song: inserting a gap (with or without a copy),
// deleting a span, the section operations, removing a bus.
#include "song/SongReader.h"
#include "song/SongTime.h"
#include "song/SongWriter.h"
#include "song/TimeOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vexadaw;

namespace
{
// Starts and lengths are in beats. Velocity keeps the SongNote default, so a test that cares about
// it sets vel itself.
SongNote note (double start, int pitch, double len = 1.0, double chance = 1.0)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    n.len = len;
    n.chance = chance;
    return n;
}

/** Eight bars of 4/4: intro at bar 0, verse at bar 2, a note at beats 0, 4
    and 8 (pitches 36, 38, 40). */
Song introVerse()
{
    // With four beats a bar the intro spans beats 0 to 8, so the notes at 0 and 4 belong to it and
    // the note at 8 sits exactly on the first beat of the verse. That last note shows which side
    // of an edit a boundary note falls on.
    Song song;
    song.lengthBars = 8.0;
    song.sections = { { "intro", 0.0 }, { "verse", 2.0 } };
    SongTrack t;
    t.name = "Drums";
    t.notes = { note (0, 36), note (4, 38), note (8, 40) };
    song.tracks.push_back (t);
    return song;
}

// Keeps the order of the track's note list instead of sorting, so a comparison with an expected
// list also checks that an edit leaves the notes in ascending order of start. The doubles are
// compared exactly, which works because the tests use beats that are exact in binary.
std::vector<std::pair<double, int>> startsAndPitches (const SongTrack& t)
{
    std::vector<std::pair<double, int>> out;
    for (const auto& n : t.notes)
        out.emplace_back (n.start, n.pitch);
    return out;
}
} // namespace

TEST (TimeOps, DuplicateThenDeleteTheIntroEndToEnd)
{
    auto song = introVerse();
    // The plan only describes the edit: planSectionOp works out the beat, the length, the source
    // and the label, and the song changes when those are handed to insertTime.
    const auto plan = planSectionOp (song, "duplicate", 0);
    ASSERT_EQ (plan.kind, SectionOpPlan::Kind::insert);
    EXPECT_EQ (plan.status, "duplicated section 'intro' (2 bars)");
    const double added = insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
    // The return value is in bars although the arguments are in beats: 8 beats at four a bar give
    // 2.0. The summary also turns the 0-based position into a 1-based bar, so beat 8, which is bar
    // index 2, reads as "bar 3".
    EXPECT_DOUBLE_EQ (added, 2.0);
    EXPECT_EQ (timeEditSummary (song, "duplicated", added, plan.atBeat), "duplicated 2 bars at bar 3");

    EXPECT_DOUBLE_EQ (song.lengthBars, 10.0);
    EXPECT_DOUBLE_EQ (song.totalBeats(), 40.0);
    ASSERT_EQ (song.sections.size(), 3u);
    EXPECT_EQ (song.sections[0].name, "intro");
    // The copy's marker takes its name from plan.label and lands where the copied bars begin,
    // while the verse marker moves from bar 2 to bar 4.
    EXPECT_EQ (song.sections[1].name, "intro");
    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 2.0);
    EXPECT_EQ (song.sections[2].name, "verse");
    EXPECT_DOUBLE_EQ (song.sections[2].startBar, 4.0);
    // The copies are the source beats plus 8, so 0 and 4 also appear at 8 and 12. The verse note
    // at 8 moves to 16, since a note exactly on the insertion beat counts as being after the gap.
    const std::vector<std::pair<double, int>> afterCopy{ { 0, 36 }, { 4, 38 }, { 8, 36 }, { 12, 38 }, { 16, 40 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), afterCopy);

    // Cuts beats 8 to 16, the copy made above. The end is exclusive: the verse note at beat 16
    // survives and moves back to 8, which restores the original three notes.
    const double removed = deleteTime (song, 8.0, 8.0);
    EXPECT_DOUBLE_EQ (removed, 2.0);
    EXPECT_EQ (timeEditSummary (song, "deleted", removed, 8.0), "deleted 2 bars at bar 3");
    const std::vector<std::pair<double, int>> afterDelete{ { 0, 36 }, { 4, 38 }, { 8, 40 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), afterDelete);
    EXPECT_DOUBLE_EQ (song.totalBeats(), 32.0);
    ASSERT_EQ (song.sections.size(), 2u) << "the copied intro went with its bars";
    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 2.0);
}

TEST (TimeOps, InsertBeforeASectionAddsFourBarsAndMovesTheMapsTheMetreAndTheSongsAutomation)
{
    Song song;
    song.lengthBars = 12.0;
    song.sections = { { "a", 0.0 }, { "b", 4.0 } };
    song.tempoMap = { { 0.0, 120.0, 1.0 }, { 4.0, 90.0, 1.0 } };
    // The metre change lies at bar 10, well after the insertion point, so the gap is measured in
    // 4/4 and the change is simply carried along by four bars.
    song.meterMap = { { 0.0, 4, 4 }, { 10.0, 3, 4 } };
    SongAuto songLane;
    songLane.target = "masterGainDb";
    songLane.points = { { 20.0, -3.0, 0.0 } };
    song.automation = { songLane };
    SongTrack t;
    SongAuto lane;
    lane.target = "gainDb";
    // One point lies before the insertion at beat 16 and one exactly on it, so the test pins down
    // both sides of the boundary for automation. The two notes below do the same: the first ends
    // at 16 but starts before it, and must stay.
    lane.points = { { 2.0, 0.0, 0.0 }, { 16.0, -6.0, 0.0 } };
    t.automation = { lane };
    SongAudioClip clip;
    clip.file = "x.wav";
    clip.startBeat = 17.0;
    t.audioClips = { clip };
    t.notes = { note (15.0, 60), note (16.0, 62) };
    song.tracks = { t };

    const auto plan = planSectionOp (song, "insert_before", 1);
    ASSERT_EQ (plan.kind, SectionOpPlan::Kind::insert);
    // Section 'b' starts at bar 4, which is beat 16, and the gap is four bars of four beats, also
    // 16. Anything at or after beat 16 therefore moves by 16 beats, or by 4 where a position is
    // held in bars.
    EXPECT_DOUBLE_EQ (plan.atBeat, 16.0);
    EXPECT_DOUBLE_EQ (plan.beats, 16.0);
    EXPECT_EQ (plan.status, "inserted 4 bars before 'b'");
    const double added = insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
    EXPECT_EQ (timeEditSummary (song, "inserted", added, plan.atBeat), "inserted 4 bars at bar 5");

    // Index 1 is still 'b', now at bar 8: a plain gap adds no marker of its own, unlike a
    // duplicate.
    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 8.0);
    EXPECT_DOUBLE_EQ (song.tempoMap[0].bar, 0.0);
    EXPECT_DOUBLE_EQ (song.tempoMap[1].bar, 8.0);
    EXPECT_DOUBLE_EQ (song.meterMap[1].bar, 14.0) << "the metre change moves with its music";
    EXPECT_DOUBLE_EQ (song.automation[0].points[0].beat, 36.0) << "the song's own automation moves";
    EXPECT_DOUBLE_EQ (song.lengthBars, 16.0);
    const auto& track = song.tracks[0];
    EXPECT_DOUBLE_EQ (track.notes[0].start, 15.0);
    EXPECT_DOUBLE_EQ (track.notes[1].start, 32.0);
    EXPECT_DOUBLE_EQ (track.audioClips[0].startBeat, 33.0);
    EXPECT_DOUBLE_EQ (track.automation[0].points[0].beat, 2.0);
    EXPECT_DOUBLE_EQ (track.automation[0].points[1].beat, 32.0);
}

TEST (TimeOps, CopiesKeepEveryNoteFieldAndCarryClipsAndAutomation)
{
    Song song;
    song.lengthBars = 4.0;
    SongTrack t;
    t.notes = { note (1.0, 60, 0.5, 0.5) };
    t.notes[0].vel = 0.3;
    SongAudioClip clip;
    clip.file = "loop.wav";
    clip.startBeat = 2.0;
    clip.gainDb = -4.0;
    t.audioClips = { clip };
    SongAuto lane;
    lane.target = "pan";
    lane.points = { { 3.0, 0.5, 0.25 } };
    t.automation = { lane };
    song.tracks = { t };

    // Calls insertTime directly, without a plan. A source beat of 0 makes it copy beats 0 to 4
    // into the new gap at beat 4, so each copied item sits 4 beats after its source: the note goes
    // from 1 to 5, the clip from 2 to 6 and the automation point from 3 to 7.
    insertTime (song, 4.0, 4.0, 0.0, "again");
    const auto& track = song.tracks[0];
    ASSERT_EQ (track.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (track.notes[0].chance, 0.5) << "the source keeps its chance";
    EXPECT_DOUBLE_EQ (track.notes[1].start, 5.0);
    EXPECT_DOUBLE_EQ (track.notes[1].chance, 0.5) << "a copy keeps its play chance";
    EXPECT_DOUBLE_EQ (track.notes[1].vel, 0.3);
    EXPECT_EQ (track.notes[1].pitch, 60);
    EXPECT_DOUBLE_EQ (track.notes[1].len, 0.5);
    ASSERT_EQ (track.audioClips.size(), 2u);
    EXPECT_DOUBLE_EQ (track.audioClips[1].startBeat, 6.0);
    EXPECT_EQ (track.audioClips[1].file, "loop.wav");
    EXPECT_DOUBLE_EQ (track.audioClips[1].gainDb, -4.0);
    // The copied point joins the existing lane instead of opening a second one, and it brings its
    // curve along as well as its value's position.
    ASSERT_EQ (track.automation[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ (track.automation[0].points[1].beat, 7.0);
    EXPECT_DOUBLE_EQ (track.automation[0].points[1].curve, 0.25);
    // The song had no sections, so this marker comes from the label alone. It stands at the
    // insertion point, beat 4, which is bar 1.
    ASSERT_EQ (song.sections.size(), 1u);
    EXPECT_EQ (song.sections[0].name, "again");
    EXPECT_DOUBLE_EQ (song.sections[0].startBar, 1.0);
}

TEST (TimeOps, DeleteKeepsStraddlersCountsBarsInTheMetreAndNeverEmptiesTheSong)
{
    // 6/8 from bar 0: three quarter-note beats a bar.
    Song song;
    song.lengthBars = 8.0;
    song.meterMap = { { 0.0, 6, 8 }, { 6.0, 4, 4 } };
    song.tempoMap = { { 1.0, 100.0, 1.0 }, { 4.0, 80.0, 1.0 } };
    song.sections = { { "in", 1.0 }, { "out", 4.0 } };
    SongTrack t;
    // The three notes cover the cases for the span from beat 3 to beat 9: one starts before it and
    // sounds until beat 8, one starts inside it, and one starts exactly on its end.
    t.notes = { note (2.0, 50, 6.0), note (4.0, 52), note (9.0, 54) };
    song.tracks = { t };

    const double removed = deleteTime (song, 3.0, 6.0);
    // Six beats of 6/8 at three quarter-note beats a bar make two bars. Dividing by four would
    // give 1.5, so this fails if the metre is ignored.
    EXPECT_DOUBLE_EQ (removed, 2.0);
    EXPECT_EQ (timeEditSummary (song, "deleted", removed, 3.0), "deleted 2 bars at bar 2");
    // Whether a note is deleted depends on its start, not on where it sounds. The note at 2 stays,
    // the one at 4 goes, and the one at 9 moves back by 6 to beat 3.
    const std::vector<std::pair<double, int>> left{ { 2.0, 50 }, { 3.0, 54 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), left);
    EXPECT_DOUBLE_EQ (song.tracks[0].notes[0].len, 6.0) << "the straddling note survives unchanged";
    // "in" starts at bar 1, which is beat 3, the first beat of the span, so the start of a deleted
    // span is inclusive. "out" starts at beat 12 and moves to beat 6, which is bar 2.
    ASSERT_EQ (song.sections.size(), 1u) << "the section inside the span goes";
    EXPECT_EQ (song.sections[0].name, "out");
    EXPECT_DOUBLE_EQ (song.sections[0].startBar, 2.0);
    // The point has to outlive its bars because the music from beat 9 to beat 12 was playing at
    // its 100 bpm. That music now fills bar 1, up to the next point at bar 2; dropping the point
    // would change its tempo.
    EXPECT_DOUBLE_EQ (song.tempoMap[0].bar, 1.0) << "a tempo point inside the span stays";
    EXPECT_DOUBLE_EQ (song.tempoMap[1].bar, 2.0);
    EXPECT_DOUBLE_EQ (song.meterMap[1].bar, 4.0) << "the 4/4 music starts two 6/8 bars earlier";
    EXPECT_DOUBLE_EQ (song.lengthBars, 6.0);

    Song tiny;
    tiny.lengthBars = 1.0;
    // The whole bar is reported as removed, yet the song keeps a length of one bar, so the return
    // value and the change in lengthBars can differ here.
    EXPECT_DOUBLE_EQ (deleteTime (tiny, 0.0, 4.0), 1.0);
    EXPECT_DOUBLE_EQ (tiny.lengthBars, 1.0);
}

TEST (TimeOps, RefusedOperationsChangeNothing)
{
    auto song = introVerse();
    song.sections.push_back ({ "blip", 7.9 }); // 0.4 beat to the end of an 8-bar song
    const auto before = song;
    struct Case
    {
        const char* op;
        int index;
    };
    // Covers an index past the end, a negative index, an unknown operation, and "blip", which has
    // just 0.4 beat before the song ends and is too short to duplicate or delete.
    for (const auto& c : { Case{ "duplicate", 5 }, Case{ "duplicate", -1 }, Case{ "explode", 0 },
                           Case{ "duplicate", 2 }, Case{ "delete_time", 2 } })
        EXPECT_EQ (planSectionOp (song, c.op, c.index).kind, SectionOpPlan::Kind::none) << c.op << c.index;
    // A zero or negative length returns 0.0 bars and leaves the song alone. The label "x" must not
    // produce a marker either, which the section count below checks.
    EXPECT_DOUBLE_EQ (insertTime (song, 4.0, 0.0, -1.0, "x"), 0.0);
    EXPECT_DOUBLE_EQ (deleteTime (song, 4.0, -2.0), 0.0);
    EXPECT_EQ (song.sections.size(), before.sections.size());
    EXPECT_EQ (startsAndPitches (song.tracks[0]), startsAndPitches (before.tracks[0]));
    EXPECT_DOUBLE_EQ (song.lengthBars, before.lengthBars);

    // Removing a marker has its own plan kind, and the plan leaves the marker in place: the caller
    // erases it from song.sections. The text to show is in summary here, where the insert plans
    // above are checked through status.
    const auto marker = planSectionOp (song, "remove_marker", 1);
    EXPECT_EQ (marker.kind, SectionOpPlan::Kind::removeMarker);
    EXPECT_EQ (marker.summary, "removed marker 'verse'");
}

TEST (TimeOps, DeleteBusDropsItsSends)
{
    Song song;
    song.buses = { SongBus{ "verb", 0.0, {} }, SongBus{ "delay", 0.0, {} } };
    SongTrack t;
    t.sends = { SongSend{ "verb", -6.0 }, SongSend{ "delay", -9.0 }, SongSend{ "verb", -3.0 } };
    song.tracks = { t };
    // With two buses index 2 is one past the end, so the call reports false and both buses stay.
    EXPECT_FALSE (deleteBus (song, 2));
    EXPECT_EQ (song.buses.size(), 2u);
    EXPECT_TRUE (deleteBus (song, 0));
    ASSERT_EQ (song.buses.size(), 1u);
    EXPECT_EQ (song.buses[0].id, "delay");
    // Sends refer to a bus by its id, so both sends to "verb" go with it, including the one after
    // "delay". Left behind, they would name a bus that no longer exists.
    ASSERT_EQ (song.tracks[0].sends.size(), 1u);
    EXPECT_EQ (song.tracks[0].sends[0].bus, "delay");
}

//==============================================================================
namespace
{
/** Twelve bars of 4/4 with sections A (bar 0), B (bar 4) and C (bar 8), a
    marker "C2" at bar 9, and one of every kind of timed item twice: inside B
    at beat 20 and inside C at beat 36. The steps (tempo, metre, chord) hold
    the values 0 from the start, 1 from beat 20 and 2 from beat 36: tempo
    120, 100, 140; metre 4/4, 8/8, 16/16 (all four beats a bar, so bars stay
    four beats whatever moves); chords C, Dm, G. */
const char* const everyKindOfTimedItem = R"json({
  "bpm": 120, "lengthBars": 12,
  "tempoMap": [ { "bar": 0, "bpm": 120 }, { "bar": 5, "bpm": 100 }, { "bar": 9, "bpm": 140 } ],
  "meterMap": [ { "bar": 0, "num": 4, "den": 4 }, { "bar": 5, "num": 8, "den": 8 }, { "bar": 9, "num": 16, "den": 16 } ],
  "sections": [ { "name": "A", "startBar": 0 }, { "name": "B", "startBar": 4 }, { "name": "C", "startBar": 8 },
                { "name": "C2", "startBar": 9 } ],
  "chords": [ { "bar": 1, "chord": "C" }, { "bar": 6, "chord": "Dm" }, { "bar": 10, "chord": "G" } ],
  "automation": [ { "target": "masterGainDb", "points": [ { "beat": 20, "v": -1 }, { "beat": 36, "v": -2 } ] } ],
  "lyrics": [ { "beat": 20, "text": "in" }, { "beat": 36, "text": "after" },
              { "line": 1, "words": [ { "beat": 20, "text": "in" }, { "beat": 36, "text": "after" } ] } ],
  "tracks": [ {
    "name": "Keys",
    "notes": [ { "start": 20, "len": 1, "pitch": 60, "vel": 0.5, "chance": 0.25 },
               { "start": 36, "len": 1, "pitch": 72, "vel": 0.5, "chance": 0.25 } ],
    "audioClips": [ { "file": "in.wav", "startBeat": 20 }, { "file": "after.wav", "startBeat": 36 } ],
    "automation": [ { "target": "pan", "points": [ { "beat": 20, "v": -0.5 }, { "beat": 36, "v": 0.5 } ] } ],
    "takes": [ { "name": "take 1 (rec)", "notes": [ { "start": 20, "pitch": 60 }, { "start": 36, "pitch": 72 } ] } ]
  } ]
})json";

using Beats = std::vector<double>;

/** Where each kind of event sits, split by the item it started as: the one
    inside B ("in") or the one inside C ("after"). */
struct EventKind
{
    // Shown in the failure trace, and also compared with "section marker" in the main loop to skip
    // a check, so the two spellings must agree.
    const char* name;
    bool copied; ///< a duplicate copies it
    // Returns the beats in ascending order. The flag picks the item that started inside C when
    // true, and the one inside B when false.
    std::function<Beats (const Song&, bool after)> beats;
};

Beats sorted (Beats b)
{
    std::sort (b.begin(), b.end());
    return b;
}

// Finds the items of a JSON list whose member equals the text and returns their beats. A value
// that is not an array gives an empty list. An item without the member does not match, which is
// how the lyric line, having "words" but no "text", is passed over when single words are looked
// up.
Beats jsonBeats (const juce::var& list, const char* key, const juce::String& text, const juce::String& member)
{
    Beats out;
    if (auto* array = list.getArray())
        for (const auto& item : *array)
            if (item.getProperty (member, {}).toString() == text)
                out.push_back ((double)item.getProperty (key, {}));
    return sorted (out);
}

const std::vector<EventKind>& eventKinds()
{
    // Each entry recognises its item by something a time edit must not alter: pitch, file name,
    // automation value, text or marker name. An item can then be found wherever it has moved, and
    // a copy is found alongside its source.
    static const std::vector<EventKind> kinds{
        { "note", true,
          [] (const Song& s, bool after)
          {
              Beats b;
              for (const auto& n : s.tracks[0].notes)
                  if (n.pitch == (after ? 72 : 60))
                      b.push_back (n.start);
              return sorted (b);
          } },
        { "audio clip", true,
          [] (const Song& s, bool after)
          {
              Beats b;
              for (const auto& c : s.tracks[0].audioClips)
                  if (c.file == (after ? "after.wav" : "in.wav"))
                      b.push_back (c.startBeat);
              return sorted (b);
          } },
        { "track automation", true,
          [] (const Song& s, bool after)
          {
              Beats b;
              for (const auto& p : s.tracks[0].automation[0].points)
                  if (p.v == (after ? 0.5 : -0.5))
                      b.push_back (p.beat);
              return sorted (b);
          } },
        { "song automation", true,
          [] (const Song& s, bool after)
          {
              Beats b;
              for (const auto& p : s.automation[0].points)
                  if (p.v == (after ? -2.0 : -1.0))
                      b.push_back (p.beat);
              return sorted (b);
          } },
        { "lyric word", true,
          [] (const Song& s, bool after)
          { return jsonBeats (s.extras["lyrics"], "beat", after ? "after" : "in", "text"); } },
        { "word of a lyric line", true,
          [] (const Song& s, bool after)
          {
              auto* lines = s.extras["lyrics"].getArray();
              // The lyrics list mixes single words with lines, so this looks for the first entry
              // that holds "words" and searches inside it.
              for (const auto& line : *lines)
                  if (line.hasProperty ("words"))
                      return jsonBeats (line["words"], "beat", after ? "after" : "in", "text");
              return Beats();
          } },
        { "banked take note", false,
          [] (const Song& s, bool after)
          {
              Beats b;
              // Takes are kept as raw JSON in the track's extras rather than as SongNote objects,
              // so the beats are read through the "start" key.
              for (const auto& n : *s.tracks[0].extras["takes"][0]["notes"].getArray())
                  if ((int)n["pitch"] == (after ? 72 : 60))
                      b.push_back ((double)n["start"]);
              return sorted (b);
          } },
        { "section marker", false,
          [] (const Song& s, bool after)
          {
              Beats b;
              // No marker of this kind starts inside B, so a query for "in" returns an empty list
              // and the test does not compare it. For "after", the bar is converted with the
              // song's current metre map.
              if (after)
                  for (const auto& section : s.sections)
                      if (section.name == "C2")
                          b.push_back (s.barToBeat (section.startBar));
              return b;
          } },
    };
    return kinds;
}

/** Runs of a step kind as (start beat, value index) with equal neighbours
    merged: what plays where, whatever points make it so. */
using Runs = std::vector<std::pair<double, int>>;

// Points must arrive in order of beat, because each is compared only with the last run kept. Two
// points on one beat leave the later one. If that one repeats the value already playing, the run
// disappears: (0, 0), (36, 1), (36, 0) gives just (0, 0).
Runs merged (const std::vector<std::pair<double, int>>& points)
{
    Runs runs;
    for (const auto& p : points)
    {
        // The tolerance is in beats and absorbs rounding from converting bars to beats.
        if (! runs.empty() && std::abs (runs.back().first - p.first) < 1.0e-9)
            runs.pop_back();
        if (runs.empty() || runs.back().second != p.second)
            runs.push_back (p);
    }
    return runs;
}

Runs tempoRuns (const Song& s)
{
    const auto index = [] (double bpm) { return bpm == 120.0 ? 0 : bpm == 100.0 ? 1 : bpm == 140.0 ? 2 : -1; };
    // The song's own bpm rules until the first tempo point, so it stands as a point at beat 0. A
    // map entry at bar 0 replaces it in merged. A tempo outside the three expected values becomes
    // -1 and fails the comparison.
    std::vector<std::pair<double, int>> points{ { 0.0, index (s.bpm) } };
    for (const auto& p : s.tempoMap)
        points.emplace_back (s.barToBeat (p.bar), index (p.bpm));
    return merged (points);
}

Runs metreRuns (const Song& s)
{
    std::vector<std::pair<double, int>> points{ { 0.0, 0 } };
    // The denominator alone identifies the step, since the test song uses 4/4, 8/8 and 16/16. The
    // starting value 0 stands for 4/4 before the first point.
    for (const auto& m : s.meterMap)
        points.emplace_back (s.barToBeat (m.bar), m.den == 4 ? 0 : m.den == 8 ? 1 : m.den == 16 ? 2 : -1);
    return merged (points);
}

Runs chordRunsOf (const Song& s)
{
    const auto index = [] (const juce::String& c) { return c == "C" ? 0 : c == "Dm" ? 1 : c == "G" ? 2 : -1; };
    // Unlike tempo and metre, there is no starting value at beat 0: a song may open without a
    // chord, and the first run then begins later.
    std::vector<std::pair<double, int>> points;
    for (const auto& [beat, symbol] : chordRuns (s))
        points.emplace_back (beat, index (symbol));
    return merged (points);
}

Runs chordViewRuns (const Song& s)
{
    const auto index = [] (const juce::String& c) { return c == "C" ? 0 : c == "Dm" ? 1 : c == "G" ? 2 : -1; };
    std::vector<std::pair<double, int>> points;
    // Chord bars count from 1 while barToBeat counts from 0, hence the subtraction. In the test
    // song the chord at bar 6 becomes bar index 5, beat 20, in line with the tempo and metre
    // changes there.
    for (const auto& c : s.chords)
        points.emplace_back (s.barToBeat (c.bar - 1.0), index (c.symbol));
    return merged (points);
}
} // namespace

TEST (TimeOps, EverythingTimedMovesWithTheMusicAndCopiesKeepTheirSteps)
{
    struct Row
    {
        const char* op;
        // Index into the song's sections before the edit, so 0 is A and 1 is B.
        int section;
        Beats in, after; ///< beats of the items that started inside B and inside C
        Runs steps;      ///< tempo, metre and chords
        Runs chords;     ///< when the chords differ from the other steps
        double lengthBars;
    };
    // A and B each last 16 beats, so the expected numbers are shifts of 16. Duplicating B copies
    // beats 16 to 32 to beat 32: the item at 20 gains a copy at 36 and the one at 36 moves to 52.
    // B opened with value 0 but ended with value 1, so the copy needs a step back to 0 at beat 32.
    // Deleting B moves the item at 36 to 20, and value 1 must start at 16 because C was already
    // playing under it.
    const std::vector<Row> rows{
        { "insert_before", 1, { 36 }, { 52 }, { { 0, 0 }, { 36, 1 }, { 52, 2 } }, {}, 16 },
        // The copy of B starts as B started (value 0) and C keeps its value.
        { "duplicate", 1, { 20, 36 }, { 52 }, { { 0, 0 }, { 20, 1 }, { 32, 0 }, { 36, 1 }, { 52, 2 } }, {}, 16 },
        // C's first bars played under value 1, and still do.
        { "delete_time", 1, {}, { 20 }, { { 0, 0 }, { 16, 1 }, { 20, 2 } }, {}, 8 },
        { "delete_time", 0, { 4 }, { 20 }, { { 0, 0 }, { 4, 1 }, { 20, 2 } }, {}, 8 },
        // Empty bars at the start keep the song's tempo and metre, and hold no chord.
        { "insert_before",
          0,
          { 36 },
          { 52 },
          { { 0, 0 }, { 36, 1 }, { 52, 2 } },
          { { 16, 0 }, { 36, 1 }, { 52, 2 } },
          16 },
        { "remove_marker", 1, { 20 }, { 36 }, { { 0, 0 }, { 20, 1 }, { 36, 2 } }, {}, 12 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.op) + " " + juce::String (row.section));
        Song song;
        ASSERT_TRUE (parseSongText (everyKindOfTimedItem, song));
        // Taken as text because the copy below shares its JSON lists with the song. If an edit
        // wrote into those lists in place, the copy would change too, and only an independent
        // snapshot would show it.
        const auto before = songToText (song);
        const Song untouched = song; // shares the JSON values with `song`

        const auto plan = planSectionOp (song, row.op, row.section);
        if (plan.kind == SectionOpPlan::Kind::insert)
            insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
        else if (plan.kind == SectionOpPlan::Kind::remove)
            deleteTime (song, plan.atBeat, plan.beats);
        else
            song.sections.erase (song.sections.begin() + row.section);

        // What is saved is what is checked.
        Song saved;
        ASSERT_TRUE (parseSongText (songToText (song), saved));
        EXPECT_DOUBLE_EQ (saved.lengthBars, row.lengthBars);
        for (const auto& kind : eventKinds())
        {
            SCOPED_TRACE (kind.name);
            // A duplicate leaves kinds such as take notes without a copy. The expected beats are
            // ascending with the source first, so {20, 36} is cut down to {20}.
            auto in = row.in;
            if (! kind.copied && in.size() > 1)
                in.resize (1);
            if (juce::String (kind.name) != "section marker")
            {
                EXPECT_EQ (kind.beats (saved, false), in);
            }
            EXPECT_EQ (kind.beats (saved, true), row.after);
        }
        EXPECT_EQ (tempoRuns (saved), row.steps) << "tempo";
        EXPECT_EQ (metreRuns (saved), row.steps) << "metre";
        EXPECT_EQ (chordRunsOf (saved), row.chords.empty() ? row.steps : row.chords) << "chords";
        // This reads the edited song itself, not the reloaded one, so the chord list in memory
        // must follow the edit without a save and reload.
        EXPECT_EQ (chordViewRuns (song), row.chords.empty() ? row.steps : row.chords) << "the chords the song shows";
        EXPECT_EQ (songToText (untouched), before) << "a copy of the song made before the edit is left as it was";
    }
}

TEST (TimeOps, CopiedNotesKeepEveryField)
{
    Song song;
    ASSERT_TRUE (parseSongText (everyKindOfTimedItem, song));
    // Held by value, because the insertion adds notes to this vector and a reference into it could
    // be left dangling.
    const auto source = song.tracks[0].notes[0];
    const auto plan = planSectionOp (song, "duplicate", 1);
    insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
    const auto& notes = song.tracks[0].notes;
    // Beat 36 singles out the copy: the source stays at 20, and the note that used to be at 36 has
    // moved to 52.
    const auto copy = std::find_if (notes.begin(), notes.end(), [] (const SongNote& n) { return n.start == 36.0; });
    // Stops the test before the iterator is dereferenced if the copy is not there.
    ASSERT_NE (copy, notes.end());
    EXPECT_EQ (copy->pitch, source.pitch);
    EXPECT_DOUBLE_EQ (copy->len, source.len);
    EXPECT_DOUBLE_EQ (copy->vel, source.vel);
    EXPECT_DOUBLE_EQ (copy->chance, 0.25);
}

TEST (TimeOps, ADuplicatedSectionKeepsItsMetreAndTheMusicAfterItKeepsItsOwn)
{
    // A: 2 bars of 4/4; B: 2 bars of 3/4 (beats 8-14); C: 4/4 from bar 4.
    Song song;
    song.lengthBars = 8.0;
    song.meterMap = { { 0.0, 4, 4 }, { 2.0, 3, 4 }, { 4.0, 4, 4 } };
    song.sections = { { "A", 0.0 }, { "B", 2.0 }, { "C", 4.0 } };
    SongTrack t;
    // One note opens B and the other opens C, exactly on the beat where the copy goes in.
    t.notes = { note (8.0, 60), note (14.0, 62) };
    song.tracks = { t };

    const auto plan = planSectionOp (song, "duplicate", 1);
    ASSERT_EQ (plan.kind, SectionOpPlan::Kind::insert);
    EXPECT_EQ (plan.status, "duplicated section 'B' (2 bars)");
    // B's six beats are counted as two 3/4 bars. Counted in the 4/4 that begins at the insertion
    // point, they would come to 1.5.
    EXPECT_DOUBLE_EQ (insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label), 2.0);

    ASSERT_EQ (song.sections.size(), 4u);
    EXPECT_DOUBLE_EQ (song.sections[2].startBar, 4.0) << "the copy of B";
    EXPECT_DOUBLE_EQ (song.sections[3].startBar, 6.0) << "C, two 3/4 bars later";
    // Two bars of 4/4 and four bars of 3/4 make 8 + 12 = 20 beats, where C's note now starts. The
    // change back to 4/4 has to move from bar 4 to bar 6; left at bar 4, it would put the copy in
    // 4/4 and pull the markers away from the music.
    EXPECT_DOUBLE_EQ (song.barToBeat (6.0), 20.0);
    EXPECT_DOUBLE_EQ (song.beatsPerBarAt (4.0), 3.0) << "the copy is in 3/4";
    EXPECT_DOUBLE_EQ (song.beatsPerBarAt (6.0), 4.0) << "C is still in 4/4";
    EXPECT_DOUBLE_EQ (song.lengthBars, 10.0);
    const std::vector<std::pair<double, int>> notes{ { 8, 60 }, { 14, 60 }, { 20, 62 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), notes);
}

TEST (TimeOps, ATempoChangeBroughtToTheStartBecomesTheSongsTempo)
{
    Song song;
    song.bpm = 120.0;
    song.lengthBars = 8.0;
    song.sections = { { "slow", 0.0 }, { "fast", 4.0 } };
    song.tempoMap = { { 4.0, 150.0, 1.0 } };
    song.tracks = { SongTrack() };

    const auto plan = planSectionOp (song, "delete_time", 0);
    deleteTime (song, plan.atBeat, plan.beats);
    // Deleting the first four bars brings the tempo point from bar 4 to bar 0. The song's base
    // tempo has to follow it, while the point itself stays in the map.
    EXPECT_DOUBLE_EQ (song.bpm, 150.0) << "the fast section's music still plays at 150";
    ASSERT_EQ (song.tempoMap.size(), 1u);
    EXPECT_DOUBLE_EQ (song.tempoMap[0].bar, 0.0);
}

TEST (TimeOps, FourBarsInsertedBeforeASectionAreFourBarsOfItsMetreWhateverFollows)
{
    // 4/4 until bar 6, then 3/4; the verse starts at bar 4, two bars before the change.
    Song song;
    song.lengthBars = 8.0;
    song.meterMap = { { 6.0, 3, 4 } };
    song.sections = { { "intro", 0.0 }, { "verse", 4.0 } };
    song.tracks = { SongTrack() };

    const auto plan = planSectionOp (song, "insert_before", 1);
    // Bars 4 to 8 of the existing song last 4 + 4 + 3 + 3 = 14 beats, but the gap is measured by
    // the metre where the verse starts, giving 4 × 4 = 16. A gap of 14 beats would not fill four
    // 4/4 bars, and the verse would miss the bar line.
    EXPECT_DOUBLE_EQ (plan.beats, 16.0);
    EXPECT_DOUBLE_EQ (insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label), 4.0);
    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 8.0);
    ASSERT_EQ (song.meterMap.size(), 1u);
    EXPECT_DOUBLE_EQ (song.meterMap[0].bar, 10.0) << "the 3/4 change moves four bars on";
    EXPECT_DOUBLE_EQ (song.lengthBars, 12.0);
}
