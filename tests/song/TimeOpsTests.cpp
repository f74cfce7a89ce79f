// Time edits of the whole song: inserting a gap (with or without a copy),
// deleting a span, the section operations, removing a bus.
#include "song/TimeOps.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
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
    Song song;
    song.lengthBars = 8.0;
    song.sections = { { "intro", 0.0 }, { "verse", 2.0 } };
    SongTrack t;
    t.name = "Drums";
    t.notes = { note (0, 36), note (4, 38), note (8, 40) };
    song.tracks.push_back (t);
    return song;
}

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
    const auto plan = planSectionOp (song, "duplicate", 0);
    ASSERT_EQ (plan.kind, SectionOpPlan::Kind::insert);
    EXPECT_EQ (plan.status, "duplicated section 'intro' (2 bars)");
    const double added = insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
    EXPECT_DOUBLE_EQ (added, 2.0);
    EXPECT_EQ (timeEditSummary (song, "duplicated", added, plan.atBeat), "duplicated 2 bars at bar 3");

    EXPECT_DOUBLE_EQ (song.lengthBars, 10.0);
    EXPECT_DOUBLE_EQ (song.totalBeats(), 40.0);
    ASSERT_EQ (song.sections.size(), 3u);
    EXPECT_EQ (song.sections[0].name, "intro");
    EXPECT_EQ (song.sections[1].name, "intro");
    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 2.0);
    EXPECT_EQ (song.sections[2].name, "verse");
    EXPECT_DOUBLE_EQ (song.sections[2].startBar, 4.0);
    const std::vector<std::pair<double, int>> afterCopy{ { 0, 36 }, { 4, 38 }, { 8, 36 }, { 12, 38 }, { 16, 40 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), afterCopy);

    const double removed = deleteTime (song, 8.0, 8.0);
    EXPECT_DOUBLE_EQ (removed, 2.0);
    EXPECT_EQ (timeEditSummary (song, "deleted", removed, 8.0), "deleted 2 bars at bar 3");
    const std::vector<std::pair<double, int>> afterDelete{ { 0, 36 }, { 4, 38 }, { 8, 40 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), afterDelete);
    EXPECT_DOUBLE_EQ (song.totalBeats(), 32.0);
    ASSERT_EQ (song.sections.size(), 2u) << "the copied intro went with its bars";
    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 2.0);
}

TEST (TimeOps, InsertBeforeASectionAddsFourBarsAndMovesTheMapsButNotTheMetre)
{
    Song song;
    song.lengthBars = 12.0;
    song.sections = { { "a", 0.0 }, { "b", 4.0 } };
    song.tempoMap = { { 0.0, 120.0, 1.0 }, { 4.0, 90.0, 1.0 } };
    song.meterMap = { { 0.0, 4, 4 }, { 10.0, 3, 4 } };
    SongAuto songLane;
    songLane.target = "masterGainDb";
    songLane.points = { { 20.0, -3.0, 0.0 } };
    song.automation = { songLane };
    SongTrack t;
    SongAuto lane;
    lane.target = "gainDb";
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
    EXPECT_DOUBLE_EQ (plan.atBeat, 16.0);
    EXPECT_DOUBLE_EQ (plan.beats, 16.0);
    EXPECT_EQ (plan.status, "inserted 4 bars before 'b'");
    const double added = insertTime (song, plan.atBeat, plan.beats, plan.sourceBeat, plan.label);
    EXPECT_EQ (timeEditSummary (song, "inserted", added, plan.atBeat), "inserted 4 bars at bar 5");

    EXPECT_DOUBLE_EQ (song.sections[1].startBar, 8.0);
    EXPECT_DOUBLE_EQ (song.tempoMap[0].bar, 0.0);
    EXPECT_DOUBLE_EQ (song.tempoMap[1].bar, 8.0);
    EXPECT_DOUBLE_EQ (song.meterMap[1].bar, 10.0) << "the metre map stays";
    EXPECT_DOUBLE_EQ (song.automation[0].points[0].beat, 20.0) << "the song's own automation stays";
    EXPECT_DOUBLE_EQ (song.lengthBars, 16.0);
    const auto& track = song.tracks[0];
    EXPECT_DOUBLE_EQ (track.notes[0].start, 15.0);
    EXPECT_DOUBLE_EQ (track.notes[1].start, 32.0);
    EXPECT_DOUBLE_EQ (track.audioClips[0].startBeat, 33.0);
    EXPECT_DOUBLE_EQ (track.automation[0].points[0].beat, 2.0);
    EXPECT_DOUBLE_EQ (track.automation[0].points[1].beat, 32.0);
}

TEST (TimeOps, CopiesPlayAlwaysAndCarryClipsAndAutomation)
{
    Song song;
    song.lengthBars = 4.0;
    SongTrack t;
    t.notes = { note (1.0, 60, 0.5, 0.5) };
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

    insertTime (song, 4.0, 4.0, 0.0, "again");
    const auto& track = song.tracks[0];
    ASSERT_EQ (track.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (track.notes[0].chance, 0.5) << "the source keeps its chance";
    EXPECT_DOUBLE_EQ (track.notes[1].start, 5.0);
    EXPECT_DOUBLE_EQ (track.notes[1].chance, 1.0);
    EXPECT_DOUBLE_EQ (track.notes[1].len, 0.5);
    ASSERT_EQ (track.audioClips.size(), 2u);
    EXPECT_DOUBLE_EQ (track.audioClips[1].startBeat, 6.0);
    EXPECT_EQ (track.audioClips[1].file, "loop.wav");
    EXPECT_DOUBLE_EQ (track.audioClips[1].gainDb, -4.0);
    ASSERT_EQ (track.automation[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ (track.automation[0].points[1].beat, 7.0);
    EXPECT_DOUBLE_EQ (track.automation[0].points[1].curve, 0.25);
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
    t.notes = { note (2.0, 50, 6.0), note (4.0, 52), note (9.0, 54) };
    song.tracks = { t };

    const double removed = deleteTime (song, 3.0, 6.0);
    EXPECT_DOUBLE_EQ (removed, 2.0);
    EXPECT_EQ (timeEditSummary (song, "deleted", removed, 3.0), "deleted 2 bars at bar 2");
    const std::vector<std::pair<double, int>> left{ { 2.0, 50 }, { 3.0, 54 } };
    EXPECT_EQ (startsAndPitches (song.tracks[0]), left);
    EXPECT_DOUBLE_EQ (song.tracks[0].notes[0].len, 6.0) << "the straddling note survives unchanged";
    ASSERT_EQ (song.sections.size(), 1u) << "the section inside the span goes";
    EXPECT_EQ (song.sections[0].name, "out");
    EXPECT_DOUBLE_EQ (song.sections[0].startBar, 2.0);
    EXPECT_DOUBLE_EQ (song.tempoMap[0].bar, 1.0) << "a tempo point inside the span stays";
    EXPECT_DOUBLE_EQ (song.tempoMap[1].bar, 2.0);
    EXPECT_DOUBLE_EQ (song.meterMap[1].bar, 6.0);
    EXPECT_DOUBLE_EQ (song.lengthBars, 6.0);

    Song tiny;
    tiny.lengthBars = 1.0;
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
    for (const auto& c : { Case{ "duplicate", 5 }, Case{ "duplicate", -1 }, Case{ "explode", 0 },
                           Case{ "duplicate", 2 }, Case{ "delete_time", 2 } })
        EXPECT_EQ (planSectionOp (song, c.op, c.index).kind, SectionOpPlan::Kind::none) << c.op << c.index;
    EXPECT_DOUBLE_EQ (insertTime (song, 4.0, 0.0, -1.0, "x"), 0.0);
    EXPECT_DOUBLE_EQ (deleteTime (song, 4.0, -2.0), 0.0);
    EXPECT_EQ (song.sections.size(), before.sections.size());
    EXPECT_EQ (startsAndPitches (song.tracks[0]), startsAndPitches (before.tracks[0]));
    EXPECT_DOUBLE_EQ (song.lengthBars, before.lengthBars);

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
    EXPECT_FALSE (deleteBus (song, 2));
    EXPECT_EQ (song.buses.size(), 2u);
    EXPECT_TRUE (deleteBus (song, 0));
    ASSERT_EQ (song.buses.size(), 1u);
    EXPECT_EQ (song.buses[0].id, "delay");
    ASSERT_EQ (song.tracks[0].sends.size(), 1u);
    EXPECT_EQ (song.tracks[0].sends[0].bus, "delay");
}
