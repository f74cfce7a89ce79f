/*
 * Pins the arithmetic between bars, quarter-note beats and engine beats, along with helpers for
 * chord runs, note keys, pitch names and typed numbers. Several tests run a table of cases through
 * one function. Songs are built in memory with a meter map, or parsed from JSON where the reader's
 * handling of order and odd entries matters. Bars count from 0 in the meter map and the
 * conversions, but from 1 in chord JSON.
 */
#include <song/SongReader.h>
#include <song/SongTime.h>
#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Points are { bar, numerator, denominator }, the bar counting from 0. Other fields keep their
// defaults, and bars before the first point are in 4/4.
Song songWithMeters (std::initializer_list<SongMeterPoint> points)
{
    Song song;
    song.meterMap = points;
    return song;
}
} // namespace

TEST (SongTime, DefaultSongIsFourBarsOfFourFour)
{
    Song song;
    EXPECT_EQ (song.version, 1);
    EXPECT_EQ (song.bpm, 120.0);
    EXPECT_EQ (song.lengthBars, 4.0);
    EXPECT_EQ (song.swingGrid, "16th");
    EXPECT_EQ (song.swingAmount, 0.5);
    EXPECT_TRUE (song.tracks.empty());
    EXPECT_EQ (song.totalBeats(), 16.0);

    SongTrack track;
    EXPECT_EQ (track.source.kind, "faust");
    EXPECT_TRUE (track.source.id.isEmpty());
    SongSlot slot;
    EXPECT_FALSE (slot.filled);
    EXPECT_EQ (slot.lengthBeats, 16.0);
    EXPECT_EQ (slot.followChance, 1.0);
    EXPECT_TRUE (SongAudioClip().crossfade);
}

TEST (SongTime, CopiesAreIndependentDocuments)
{
    Song a;
    a.tracks.push_back ({});
    Song b = a;
    b.tracks[0].notes.push_back ({});
    b.tracks[0].fx.push_back ({});
    b.tracks.push_back ({});
    EXPECT_EQ (a.tracks.size(), 1u);
    EXPECT_TRUE (a.tracks[0].notes.empty());
    EXPECT_TRUE (a.tracks[0].fx.empty());
}

TEST (SongTime, ConvertsBarsBeatsAndEngineBeatsThroughMeterChanges)
{
    // bar -> beat, beat -> bar, beats per bar at bar, beat -> engine beat
    struct Case
    {
        const char* name;
        Song song;
        // Beats are quarter notes, while engine beats count the meter's own denominator. With 7/16
        // from bar 2, bar 4 lies at 2 * 4 + 2 * 1.75 = 11.5 beats but at 8 + 14 = 22 engine beats.
        double bar, beat, perBar, engineBeat;
    } cases[] = {
        { "no map, bar 2", Song(), 2.0, 8.0, 4.0, 8.0 },
        { "no map, bar 1.5", Song(), 1.5, 6.0, 4.0, 6.0 },
        { "6/8 from 0", songWithMeters ({ { 0, 6, 8 } }), 2.0, 6.0, 3.0, 12.0 },
        { "4/4 then 3/4 at 4", songWithMeters ({ { 4, 3, 4 } }), 6.0, 22.0, 3.0, 22.0 },
        { "on the change", songWithMeters ({ { 4, 3, 4 } }), 4.0, 16.0, 3.0, 16.0 },
        { "before the change", songWithMeters ({ { 4, 3, 4 } }), 3.5, 14.0, 4.0, 14.0 },
        // 3/4 for bars 0-4 (12 beats), 6/8 for bars 4-8 (12 beats, 24 eighths), 3/4 again
        { "3/4 6/8 3/4: inside 6/8", songWithMeters ({ { 0, 3, 4 }, { 4, 6, 8 }, { 8, 3, 4 } }), 5.0, 15.0, 3.0, 18.0 },
        { "3/4 6/8 3/4: end of 6/8", songWithMeters ({ { 0, 3, 4 }, { 4, 6, 8 }, { 8, 3, 4 } }), 8.0, 24.0, 3.0, 36.0 },
        { "3/4 6/8 3/4: back in 3/4", songWithMeters ({ { 0, 3, 4 }, { 4, 6, 8 }, { 8, 3, 4 } }), 10.0, 30.0, 3.0,
          42.0 },
        { "7/16 from 2", songWithMeters ({ { 2, 7, 16 } }), 4.0, 11.5, 1.75, 22.0 },
        { "same bar twice: later wins", songWithMeters ({ { 0, 4, 4 }, { 0, 5, 8 } }), 2.0, 5.0, 2.5, 10.0 },
    };
    for (auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (c.song.barToBeat (c.bar), c.beat) << c.name;
        EXPECT_DOUBLE_EQ (c.song.barAtBeat (c.beat), c.bar) << c.name;
        EXPECT_DOUBLE_EQ (c.song.beatsPerBarAt (c.bar), c.perBar) << c.name;
        EXPECT_DOUBLE_EQ (editBeatAt (c.song, c.beat), c.engineBeat) << c.name;
    }
}

TEST (SongTime, TotalBeatsFollowsTheMeterMap)
{
    Song plain;
    EXPECT_EQ (plain.totalBeats(), 16.0);

    auto odd = songWithMeters ({ { 0, 3, 4 }, { 4, 6, 8 }, { 8, 3, 4 } });
    odd.lengthBars = 12;
    // The three stretches have 4 bars of 3 quarter notes each, 6/8 included, so 12 bars make 36
    // beats.
    EXPECT_EQ (odd.totalBeats(), 36.0);
}

TEST (SongTime, EngineBeatsOfAReadSongWithOddMeters)
{
    Song song;
    // The entry for bar 4 comes before the one for bar 0, and the results must still follow bar
    // order.
    ASSERT_TRUE (parseSongText (R"({"meterMap": [{"bar": 4, "num": 6, "den": 8}, {"bar": 0, "num": 3, "den": 4},
                                                 {"bar": 8, "num": 3, "den": 4}], "tracks": [{}]})",
                                song));
    // Walk every eighth note: engine beats grow by 0.5 under 3/4 and by 1 under 6/8.
    double previous = editBeatAt (song, 0.0);
    for (double beat = 0.5; beat <= 36.0; beat += 0.5)
    {
        auto engine = editBeatAt (song, beat);
        // A step is judged by its end beat: the one ending at 12 still lies in 3/4, and the one
        // ending at 24 still in 6/8.
        bool inSixEight = beat > 12.0 && beat <= 24.0;
        EXPECT_DOUBLE_EQ (engine - previous, inSixEight ? 1.0 : 0.5) << beat;
        EXPECT_NEAR (song.barToBeat (song.barAtBeat (beat)), beat, 1e-9);
        previous = engine;
    }
}

TEST (SongTime, ChordRunsMergeRepeatedNeighbours)
{
    Song song;
    // Bar 1 is beat 0, and an entry without a bar lands there too. The two C entries merge, the
    // entry without a chord is skipped, and F at bar 3 starts at 2 * 4 = 8.
    ASSERT_TRUE (parseSongText (R"({"chords": [{"bar": 1, "chord": "C"}, {"bar": 2, "chord": "C"}, {"bar": 3},
                                               {"bar": 3, "chord": "F"}, {"bar": 4, "chord": "H7"}, {"chord": "C"}],
                                    "tracks": [{}]})",
                                song));
    auto runs = chordRuns (song);
    ASSERT_EQ (runs.size(), 4u);
    EXPECT_EQ (runs[0], ChordRun (0.0, "C"));
    EXPECT_EQ (runs[1], ChordRun (8.0, "F"));
    EXPECT_EQ (runs[2], ChordRun (12.0, "H7")); // unparsable symbols still form runs
    EXPECT_EQ (runs[3], ChordRun (0.0, "C"));   // not sorted
    EXPECT_EQ (song.chords.size(), 4u);         // the parsed list keeps only symbols that parse

    EXPECT_TRUE (chordRuns (Song()).empty());
    EXPECT_TRUE (chordRunsFromJson (juce::var ("C"), [] (double b) { return b; }).empty());
    // The converter receives the bar counted from 0, so bar 3 arrives as 2 and becomes 20.
    auto viaConverter =
        chordRunsFromJson (juce::JSON::parse (R"([{"bar": 3, "chord": "Am"}])"), [] (double b) { return b * 10; });
    EXPECT_EQ (viaConverter, std::vector<ChordRun> ({ { 20.0, "Am" } }));
}

TEST (SongTime, NoteKeysRoundHalvesAwayFromZero)
{
    // A key is start:pitch:length:velocity, with times in thousandths and velocity in hundredths.
    // 2.0625 gives 2062.5 and then 2063, and -0.0625 gives -62.5 and then -63. The chance has no
    // part in it.
    struct Case
    {
        SongNote note;
        const char* key;
    } cases[] = {
        { { 2.0625, 0.25, 60, 0.8, 1.0 }, "2063:60:250:80" },
        { { 0.0, 0.25, 36, 1.0, 1.0 }, "0:36:250:100" },
        { { -0.0625, 0.0625, 0, 0.125, 1.0 }, "-63:0:63:13" },
        { { 1.0004999, 0.25, 127, 0.8, 0.5 }, "1000:127:250:80" },
    };
    for (auto& c : cases)
        EXPECT_EQ (noteKey (c.note), c.key);

    // Absurd values still give a key instead of overflowing.
    SongNote huge{ 1.0e300, std::numeric_limits<double>::quiet_NaN(), 61, 0.5, 1.0 };
    // Only the tail is compared, so the text for the huge start stays open; the NaN length must
    // come out as 0.
    EXPECT_TRUE (noteKey (huge).endsWith (":61:0:50"));
}

TEST (SongTime, PitchNamesBothWays)
{
    struct Named
    {
        int number;
        const char* name;
    } names[] = { { 60, "C4" }, { 0, "C-1" }, { 127, "G9" }, { 61, "C#4" }, { 70, "A#4" }, { -1, "B-1" } };
    for (auto& n : names)
        EXPECT_EQ (pitchName (n.number), n.name);

    struct Parsed
    {
        const char* text;
        // Pitches out of range clamp to 0..127 (A#9 would be 130, C-5 would be -48), which leaves
        // -1 free to mean unreadable text, such as a letter without an octave.
        int number;
    } parsed[] = {
        { "C4", 60 },
        { "c#4", 61 },
        { "Eb3", 51 },
        { "EB3", 51 },
        { " 64 ", 64 },
        { "200", 127 },
        { "99999999999999999999999", 127 },
        { "G9", 127 },
        { "A#9", 127 },
        { "C-1", 0 },
        { "C-5", 0 },
        { "B 3", 59 },
        { "Bb", -1 },
        { "H2", -1 },
        { "C4x", -1 },
        { "", -1 },
        { "C", -1 },
        { "C99999999999999999999", 127 },
    };
    for (auto& p : parsed)
        EXPECT_EQ (parsePitch (p.text), p.number) << p.text;
}

TEST (SongTime, NumberEditsActOnTheCurrentValue)
{
    struct Case
    {
        const char* text;
        // A leading +, * or / acts on the current 120, but a leading minus makes an absolute
        // negative number. Blank text, division by zero and results that are not finite keep 120,
        // while a word such as "fast" reads as 0.
        double result;
    } cases[] = {
        { "+5", 125.0 },      { "*2", 240.0 },     { "/2", 60.0 },     { "/0", 120.0 },   { "-5", -5.0 },
        { "128 bpm", 128.0 }, { "128BPM", 128.0 }, { "", 120.0 },      { "   ", 120.0 },  { "fast", 0.0 },
        { "-3 dB", -3.0 },    { "50%", 50.0 },     { "1e999", 120.0 }, { "*inf", 120.0 }, { "nan", 120.0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (parseNumberEdit (c.text, 120.0), c.result) << c.text;
}
