/*
 * Builds small songs in memory, runs them through buildScore and checks the layout that comes
 * back, from note values and ties to staves, marks and take previews. Positions and lengths are in
 * quarter-note beats from the song's start, so a 4/4 bar spans 4.0. One helper turns a voice into
 * a short text that can be compared whole. Another checks rules that hold whatever notes went in,
 * which lets the random test run without an expected result.
 */
#include "score/ScoreModel.h"
#include "song/SongReader.h"
#include "song/SongTime.h"

#include <gtest/gtest.h>

#include <random>

using namespace vexadaw;
using namespace vexadaw::score;

namespace
{
SongTrack track (const juce::String& name, const juce::String& id, std::vector<SongNote> notes)
{
    SongTrack t;
    t.name = name;
    t.source.id = id;
    t.notes = std::move (notes);
    return t;
}

SongNote note (double start, double len, int pitch = 60, double vel = 0.8)
{
    SongNote n;
    n.start = start;
    n.len = len;
    n.pitch = pitch;
    n.vel = vel;
    return n;
}

/** A voice as text: "q" quarter, "8." dotted eighth, "3" triplet eighth, "r"
    prefix for rests, "~" after a tied element; bars separated by "|". */
std::string rhythm (const ScoreStaff& staff, int voice = 0)
{
    std::string s;
    for (size_t m = 0; m < staff.measures.size(); ++m)
    {
        if (m > 0)
            s += "|";
        for (const auto& el : staff.measures[m].voices[voice])
        {
            if (! s.empty() && s.back() != '|')
                s += " ";
            if (el.rest)
                s += "r";
            // The number is the note type, 4 for a quarter and 8 for an eighth; an element marked
            // as filling the whole bar prints W instead, so such a rest reads rW. A triplet eighth
            // comes out as 8t, and one point stands for however many dots there are.
            s += el.wholeBar ? "W" : std::to_string (el.type);
            if (el.dots)
                s += ".";
            if (el.triplet)
                s += "t";
            if (el.tieNext)
                s += "~";
        }
    }
    return s;
}

std::string describe (const ScoreMeasure& bar)
{
    std::string s = std::to_string (bar.num) + "/" + std::to_string (bar.den) + "\n";
    for (int v = 0; v < 2; ++v)
        for (const auto& el : bar.voices[v])
            s += "v" + std::to_string (v) + " " + std::to_string (el.start) + " +" + std::to_string (el.dur) +
                 (el.rest ? " rest" : "") + (el.triplet ? " triplet" : "") + "\n";
    return s;
}

/** Every voice-0 bar is filled exactly, elements never overlap or spill. */
void expectWellFormed (const ScoreLayout& layout, const std::string& label)
{
    for (const auto& staff : layout.staves)
        for (size_t m = 0; m < staff.measures.size(); ++m)
        {
            const auto& bar = staff.measures[m];
            for (int v = 0; v < 2; ++v)
            {
                double sum = 0.0, end = 0.0;
                for (const auto& el : bar.voices[v])
                {
                    EXPECT_GE (el.start, end - 1e-6) << label << " m" << m;
                    EXPECT_LE (el.start + el.dur, bar.length + 1e-5) << label << " m" << m;
                    EXPECT_GT (el.dur, 0.0) << label;
                    end = el.start + el.dur;
                    sum += el.dur;
                }
                // With order and bounds checked above, durations that add up to the bar length
                // leave no room for gaps. Only voice 0 has to fill its bar; voice 1 may be empty
                // or start late.
                if (v == 0)
                    EXPECT_NEAR (sum, bar.length, 1e-5) << label << " " << staff.name << " m" << m << "\n"
                                                        << describe (bar);
            }
        }
}
} // namespace

TEST (ScoreModel, SmallSongsBecomeTheExpectedNotation)
{
    struct Case
    {
        const char* label;
        Song song;
        const char* expected; // rhythm of the first staff's voice 0
    };
    std::vector<Case> cases;

    {
        Song s; // a C major scale in quarters over two bars
        std::vector<SongNote> scale;
        const int pitches[] = { 60, 62, 64, 65, 67, 69, 71, 72 };
        for (int i = 0; i < 8; ++i)
            scale.push_back (note (i, 1.0, pitches[i]));
        s.lengthBars = 2;
        s.tracks.push_back (track ("Piano", "piano", scale));
        cases.push_back ({ "scale", s, "4 4 4 4|4 4 4 4" });
    }
    {
        Song s; // syncopation across the bar line
        s.lengthBars = 2;
        // The note from 1 to 3.5 breaks at beat 2 into a quarter and a dotted quarter. The one
        // from 3.5 to 4.5 crosses the bar line as two tied eighths. Rests then fill 0.5 to 4 of
        // the second bar, each ending on a beat: 1, 2 and 4.
        s.tracks.push_back (track ("Lead", "lead", { note (0, 1), note (1, 2.5), note (3.5, 1.0) }));
        cases.push_back ({ "syncopation", s, "4 4~ 4. 8~|8 r8 r4 r2" }); // split at the middle of the bar
    }
    {
        Song s; // a 6/8 phrase: dotted quarters and eighths
        s.lengthBars = 1;
        s.meterMap.push_back ({ 0.0, 6, 8 });
        s.tracks.push_back (
            track ("Flute", "flute", { note (0, 1.5), note (1.5, 0.5), note (2.0, 0.5), note (2.5, 0.5) }));
        cases.push_back ({ "six-eight", s, "4. 8 8 8" });
    }
    {
        Song s; // eighth-note triplets on beat 1
        s.lengthBars = 1;
        s.tracks.push_back (track (
            "Keys", "keys", { note (0, 1.0 / 3), note (1.0 / 3, 1.0 / 3), note (2.0 / 3, 1.0 / 3), note (1, 1) }));
        cases.push_back ({ "triplets", s, "8t 8t 8t 4 r2" });
    }
    {
        Song s; // a long note over the bar line
        s.lengthBars = 1;
        s.tracks.push_back (track ("Pad", "pad", { note (0, 5) }));
        cases.push_back ({ "tie over the bar", s, "1~|4 r4 r2" });
    }
    {
        Song s; // the gap rule: a short note before a silence
        s.lengthBars = 1;
        // The 0.25-beat note is written out to the next note at beat 1. The 0.4-beat note becomes
        // an eighth, and two rests cover the time from 1.5 to 3.
        s.tracks.push_back (track ("Lead", "lead", { note (0, 0.25), note (1, 0.4), note (3, 1) }));
        cases.push_back ({ "gap rule", s, "4 8 r8 r4 4" });
    }

    for (auto& c : cases)
    {
        const auto layout = buildScore (c.song);
        ASSERT_FALSE (layout.staves.empty()) << c.label;
        EXPECT_EQ (rhythm (layout.staves[0]), c.expected) << c.label;
        expectWellFormed (layout, c.label);
    }
}

// A note that crosses a bar line becomes one element in each bar. Both ends must be marked, with
// tieNext and tiedFrom, and keep the same staff step, or the tie would join different heads.
TEST (ScoreModel, TiesCarryTheSameHeadsAndSecondaryMarks)
{
    Song s;
    s.lengthBars = 1;
    s.tracks.push_back (track ("Pad", "pad", { note (0, 5, 64) }));
    const auto layout = buildScore (s);
    ASSERT_EQ (layout.numMeasures, 2);
    const auto& first = layout.staves[0].measures[0].voices[0][0];
    const auto& second = layout.staves[0].measures[1].voices[0][0];
    EXPECT_TRUE (first.tieNext);
    EXPECT_TRUE (second.tiedFrom);
    ASSERT_EQ (first.heads.size(), 1u);
    EXPECT_EQ (first.heads[0].step, 0); // E4 on the bottom line
    EXPECT_EQ (second.heads[0].step, first.heads[0].step);

    // Gap rule: a sixteenth before silence is written as a staccato quarter.
    Song g;
    g.tracks.push_back (track ("Lead", "lead", { note (0, 0.25) }));
    const auto& el = buildScore (g).staves[0].measures[0].voices[0][0];
    EXPECT_EQ (el.type, 4);
    EXPECT_EQ (el.artics & 1, 1);
}

TEST (ScoreModel, KeysAndAccidentalsHoldForTheBar)
{
    Song s;
    s.key = "Eb minor"; // six flats
    s.lengthBars = 2;
    // D natural twice in one bar (one sign), D an octave up (its own sign),
    // then Cb (in the key: no sign) and D again in the next bar (sign again).
    s.tracks.push_back (track (
        "Lead", "lead", { note (0, 1, 62), note (1, 1, 62), note (2, 1, 74), note (3, 1, 71), note (4, 1, 62) }));
    const auto layout = buildScore (s);
    EXPECT_EQ (layout.key.fifths, -6);
    EXPECT_TRUE (layout.key.minor);
    const auto& staff = layout.staves[0];
    // One entry per sounding element, in playing order; each note lasts one beat inside its bar,
    // so no tie adds an entry. 0 is a drawn natural sign and -9 means that no sign is drawn, so a
    // test for zero can't tell whether an accidental is shown.
    std::vector<int> signs;
    for (const auto& m : staff.measures)
        for (const auto& el : m.voices[0])
            if (! el.rest)
                signs.push_back (el.heads[0].accidental);
    EXPECT_EQ (signs, (std::vector<int>{ 0, -9, 0, -9, 0 }));
}

// Six tracks become three staves: bass and keys get one each, kick, snare and hats share the drum
// staff at the end, and the audio track gets none although it has a note. The id sub_808 does not
// make the bass a drum.
TEST (ScoreModel, StavesClefsAndDrums)
{
    Song s;
    s.tracks.push_back (track ("Kick", "kick_808", { note (0, 0.25, 36), note (2, 0.25, 36) }));
    s.tracks.push_back (track ("Bass", "sub_808", { note (0, 1, 48), note (1, 1, 50), note (2, 1, 60) }));
    s.tracks.push_back (track ("Snare", "snare", { note (1, 0.25, 38), note (3, 0.25, 38) }));
    s.tracks.push_back (track ("Hats", "hat", { note (0, 0.25, 42), note (0.5, 0.25, 42), note (1, 0.25, 42) }));
    s.tracks.push_back (track ("Keys", "ep_keys", { note (0, 1, 48), note (1, 1, 60) }));
    SongTrack audio = track ("Loop", "", { note (0, 1) });
    audio.source.kind = "audio";
    s.tracks.push_back (audio);

    auto layout = buildScore (s);
    ASSERT_EQ (layout.staves.size(), 3u);
    EXPECT_EQ (layout.staves[0].name, "Bass");
    EXPECT_EQ (layout.staves[0].clef, 1); // median of 48, 50, 60 is 50
    // With an even count the upper of the two middle pitches is the median, which gives the treble
    // clef, value 0.
    EXPECT_EQ (layout.staves[1].clef, 0); // median of 48, 60 is 60
    const auto& drums = layout.staves[2];
    EXPECT_EQ (drums.name, "DRUMS");
    EXPECT_TRUE (drums.drums);
    EXPECT_EQ (drums.clef, 2);
    EXPECT_EQ (drums.tracks, (std::vector<int>{ 0, 2, 3 }));
    // Kick in the lower voice on the first space; hats with cross heads above the staff.
    const auto& bar = drums.measures[0];
    ASSERT_FALSE (bar.voices[1].empty());
    EXPECT_EQ (bar.voices[1][0].heads[0].step, 1);
    EXPECT_FALSE (bar.voices[1][0].stemUp);
    const auto& top = bar.voices[0][0];
    ASSERT_FALSE (top.heads.empty());
    EXPECT_EQ (top.heads.back().step, 9);
    EXPECT_EQ (top.heads.back().notehead, 1);
    expectWellFormed (layout, "drums");

    ScoreOptions separate;
    separate.mergeDrums = false;
    layout = buildScore (s, separate);
    ASSERT_EQ (layout.staves.size(), 5u);
    EXPECT_EQ (layout.staves[0].name, "Kick");
    EXPECT_TRUE (layout.staves[0].drums);
}

TEST (ScoreModel, BarCountMarksAndLyrics)
{
    Song s;
    s.lengthBars = 4;
    // lengthBars is a lower limit: the note from 20 to 23 lies in the sixth bar, beats 20 to 24,
    // so the score has six bars instead of four.
    s.tracks.push_back (track ("Vocal lead", "voice", { note (20, 3) }));
    EXPECT_EQ (buildScore (s).numMeasures, 6); // the note ends in beat 23

    // Ending at beat 5001, this note would need 1251 bars of four beats; the score stops at 512.
    s.tracks[0].notes.push_back (note (5000, 1));
    EXPECT_EQ (buildScore (s).numMeasures, 512);

    Song marks;
    SongChord chord;
    // Chord bars count from 1 in the song and from 0 in the layout, so this one must come out as
    // bar 0. Sections and tempo changes count from 0 in both, and a tempo change at 2.5 is placed
    // in bar 2.
    chord.bar = 1;
    chord.symbol = "Am";
    marks.chords.push_back (chord);
    marks.sections.push_back ({ "Verse", 1.0 });
    marks.tempoMap.push_back ({ 0.0, 100.0, 1.0 });
    marks.tempoMap.push_back ({ 2.5, 90.0, 1.0 });
    marks.tracks.push_back (track ("Vox", "voice", { note (0, 1) }));
    juce::String error;
    ASSERT_TRUE (parseSongText (
        R"({"tracks":[{}],"lyrics":[{"words":[{"beat":0,"text":"la"}]},{"beat":1,"text":"di"}]})", marks, &error))
        << error;
    marks.tracks.push_back (track ("Vox", "voice", { note (0, 1) }));
    marks.chords.push_back (chord);
    marks.sections.push_back ({ "Verse", 1.0 });
    marks.tempoMap.push_back ({ 2.5, 90.0, 1.0 });
    const auto layout = buildScore (marks);
    ASSERT_EQ (layout.chords.size(), 1u);
    EXPECT_EQ (layout.chords[0].bar, 0);
    ASSERT_EQ (layout.sections.size(), 1u);
    EXPECT_EQ (layout.sections[0].bar, 1);
    ASSERT_EQ (layout.tempos.size(), 2u);
    EXPECT_EQ (layout.tempos[1].bar, 2);
    ASSERT_EQ (layout.lyrics.size(), 2u);
    // The line given with its own text comes before the word, although the word has the earlier
    // beat, so this list can't be read as sorted by the beats in the song text.
    EXPECT_EQ (layout.lyrics[0].text, "di");
    EXPECT_EQ (layout.lyrics[1].text, "la");
    EXPECT_EQ (layout.lyricStaff, 0);

    // A track without notes gets no staff, yet the score still has 4 bars, so callers can meet a
    // layout with bars but no staves.
    Song empty;
    empty.tracks.push_back (track ("Loop", "", {}));
    const auto none = buildScore (empty);
    EXPECT_TRUE (none.staves.empty());
    EXPECT_EQ (none.numMeasures, 4);
}

TEST (ScoreModel, OverlappingNotesUseTheSecondVoice)
{
    Song s;
    // Note 0 takes voice 0 and would sound until 2. Note 1 enters at 1 and needs voice 1. Note 2
    // enters at 1.5, when both voices are busy, so one of them has to give way.
    s.tracks.push_back (track ("Piano", "piano", { note (0, 2, 60), note (1, 2, 64), note (1.5, 1, 67) }));
    const auto layout = buildScore (s);
    const auto& bar = layout.staves[0].measures[0];
    ASSERT_FALSE (bar.voices[1].empty());
    EXPECT_EQ (bar.voices[1][0].heads[0].sourceNote, 1);
    // The third note starts while both sound: voice 0's note is cut at 1.5.
    double upperNoteEnd = 0.0;
    // The cut note may be written as several tied elements, so the loop keeps the end of the last
    // one.
    for (const auto& el : bar.voices[0])
        if (! el.rest && el.heads[0].sourceNote == 0)
            upperNoteEnd = el.start + el.dur;
    EXPECT_NEAR (upperNoteEnd, 1.5, 1e-9);
    expectWellFormed (layout, "overlap");
}

TEST (ScoreModel, RandomNoteListsAlwaysGiveWellFormedBars)
{
    std::mt19937 random (1234);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int round = 0; round < 300; ++round)
    {
        Song s;
        s.lengthBars = 1 + (int)(unit (random) * 6);
        // The round number picks the variations, and the different divisors mix them: round 7 gets
        // a random first meter, the change to 7/8 and starts shifted two beats down, some of them
        // below zero.
        if (round % 3 == 1)
            s.meterMap.push_back ({ 0.0, 1 + (int)(unit (random) * 12), round % 2 == 0 ? 8 : 4 });
        if (round % 5 == 2)
            s.meterMap.push_back ({ 2.0, 7, 8 });
        const int numTracks = 1 + (int)(unit (random) * 3);
        for (int t = 0; t < numTracks; ++t)
        {
            std::vector<SongNote> notes;
            const int count = (int)(unit (random) * 40);
            for (int i = 0; i < count; ++i)
            {
                const double grid = round % 4 == 0 ? 1.0 / 3.0 : 0.25;
                double start = unit (random) < 0.5 ? std::floor (unit (random) * 32 / grid) * grid : unit (random) * 32;
                if (round % 7 == 0)
                    start -= 2.0;
                // About one note in ten can last up to 20 beats and cross several bars. Lengths
                // near zero can occur too, and each element must still get a positive duration.
                notes.push_back (note (start, unit (random) < 0.1 ? 20.0 * unit (random) : unit (random) * 3.0,
                                       (int)(unit (random) * 128), unit (random)));
            }
            s.tracks.push_back (track (t == 2 ? "Drums" : "Lead", "", notes));
        }
        ScoreOptions options;
        options.grid = round % 6 == 3 ? 0.5 : 0.0;
        options.mergeDrums = round % 2 == 0;
        expectWellFormed (buildScore (s, options), "round " + std::to_string (round));
        // The checks in expectWellFormed don't end the loop by themselves; stopping at the first
        // bad round keeps its bar dump readable.
        if (HasFailure())
            break;
    }
}

TEST (ScoreModel, TakePreviewMarksAddedAndRemovedNotes)
{
    Song current;
    current.tracks.push_back (track ("Lead", "lead", { note (0, 1, 60), note (5, 1, 64) }));
    Song take = current;
    take.tracks[0].notes = { note (0, 1, 60), note (1, 1, 62) };

    ScoreOptions options;
    // Only the address is stored, so take has to stay alive until buildScore has returned. Both
    // maps below are keyed by track index, and added notes are named by their noteKey text.
    options.take = &take;
    options.addedKeys = std::map<int, std::set<juce::String>>{ { 0, { noteKey (take.tracks[0].notes[1]) } } };
    options.removedNotes = std::map<int, std::vector<SongNote>>{ { 0, { current.tracks[0].notes[1] } } };
    const auto layout = buildScore (current, options);
    const auto& bar = layout.staves[0].measures[0];
    ASSERT_GE (bar.voices[0].size(), 2u);
    EXPECT_FALSE (bar.voices[0][0].heads[0].ghost);
    // Only the take has a note at beat 1, so this head shows that the staff is drawn from the
    // take's notes.
    EXPECT_TRUE (bar.voices[0][1].heads[0].ghost);
    ASSERT_EQ (layout.staves[0].removals.size(), 1u);
    EXPECT_EQ (layout.staves[0].removals[0].bar, 1);
    EXPECT_NEAR (layout.staves[0].removals[0].beat, 1.0, 1e-9);
    EXPECT_EQ (layout.staves[0].removals[0].step, 0); // E4 on the bottom line
}
