/*
 * Converts positions between bars, quarter notes and engine beats under changing time signatures
 * and compares them with values worked out by hand. The first test runs a table of maps, taking
 * each position in both directions. Two shared point lists describe one run of metres in different
 * units, and the second test uses them to show that both builders lead to matching segments and
 * conversions. The last test covers points given out of order and lookups right beside a change.
 */
#include <core/Metre.h>

#include <gtest/gtest.h>

#include <string>

using namespace vexadaw;

namespace
{
struct Position
{
    // One moment in three units, counted from 0 and allowed to be fractional or negative, with the
    // length of the bar in force there.
    double bar, quarterNote, engineBeat, quarterNotesPerBar;
};

struct MetreCase
{
    std::string name;
    MetreMap map;
    std::vector<Position> positions;
};

// 3/4 for bars 0-4, 6/8 for bars 4-8, 3/4 again: in engine beats the 6/8
// stretch starts at 12 and the last 3/4 at 36.
const std::vector<MetrePoint> threeFourSixEightInBars{ { 0, 3, 4 }, { 4, 6, 8 }, { 8, 3, 4 } };
// Four bars of 3 beats end at 12, and four bars of 6 eighths add 24 to reach 36.
const std::vector<MetrePoint> threeFourSixEightInBeats{ { 0, 3, 4 }, { 12, 6, 8 }, { 36, 3, 4 } };
} // namespace

TEST (MetreMap, OneEngineBeatIsOneDenominatorNoteThroughEveryChange)
{
    // Bar 6.5 of the 3/4 6/8 map shows the sums: 12 quarter notes lead to bar 4, then 2.5 bars of
    // 3 give 19.5, while 2.5 bars of 6 eighths give engine beat 27. With 7/16 from bar 2 a bar is
    // 7 * 4 / 16 = 1.75 quarter notes, so bar 4 lies at 8 + 3.5 = 11.5.
    const std::vector<MetreCase> cases{
        { "no points: 4/4", MetreMap::fromBars ({}), { { 0, 0, 0, 4 }, { 2, 8, 8, 4 }, { 1.5, 6, 6, 4 } } },
        { "3/4 6/8 3/4 by bars",
          MetreMap::fromBars (threeFourSixEightInBars),
          { { 2, 6, 6, 3 },
            { 4, 12, 12, 3 },
            { 5, 15, 18, 3 },
            { 6.5, 19.5, 27, 3 },
            { 8, 24, 36, 3 },
            { 10, 30, 42, 3 } } },
        { "3/4 6/8 3/4 by engine beats",
          MetreMap::fromEngineBeats (threeFourSixEightInBeats),
          { { 2, 6, 6, 3 },
            { 4, 12, 12, 3 },
            { 5, 15, 18, 3 },
            { 6.5, 19.5, 27, 3 },
            { 8, 24, 36, 3 },
            { 10, 30, 42, 3 } } },
        { "4/4 then 7/16 at bar 2: a sixteenth per engine beat",
          MetreMap::fromBars ({ { 2, 7, 16 } }),
          { { 1, 4, 4, 4 }, { 2, 8, 8, 1.75 }, { 4, 11.5, 22, 1.75 } } },
        { "two points at one bar: the later holds",
          MetreMap::fromBars ({ { 0, 4, 4 }, { 0, 5, 8 } }),
          { { 2, 5, 10, 2.5 } } },
        { "a 2/2 bar holds two half-note beats", MetreMap::fromBars ({ { 1, 2, 2 } }), { { 3, 12, 8, 4 } } },
        { "by bars, 4/4 holds before bar 0", MetreMap::fromBars ({ { 0, 6, 8 } }), { { -1, -4, -4, 4 } } },
        { "by engine beats, the first point holds before 0",
          MetreMap::fromEngineBeats ({ { 0, 6, 8 } }),
          { { -1, -3, -6, 3 } } },
        { "a negative point starts at 0", MetreMap::fromBars ({ { -3, 3, 4 } }), { { 2, 6, 6, 3 } } },
        { "nonsense numerator and denominator are repaired to 1/4",
          MetreMap::fromBars ({ { 0, 0, 3 } }),
          { { 2, 2, 2, 1 } } },
    };

    for (auto& c : cases)
    {
        for (auto& p : c.positions)
        {
            SCOPED_TRACE (c.name + ", bar " + std::to_string (p.bar));
            EXPECT_DOUBLE_EQ (c.map.barsToQuarterNotes (p.bar), p.quarterNote);
            EXPECT_DOUBLE_EQ (c.map.quarterNotesToBars (p.quarterNote), p.bar);
            EXPECT_DOUBLE_EQ (c.map.quarterNotesToEngineBeats (p.quarterNote), p.engineBeat);
            EXPECT_DOUBLE_EQ (c.map.engineBeatsToQuarterNotes (p.engineBeat), p.quarterNote);
            EXPECT_DOUBLE_EQ (c.map.quarterNotesPerBarAt (p.bar), p.quarterNotesPerBar);
        }
    }
}

TEST (MetreMap, BarsAndEngineBeatsBuildTheSameSegments)
{
    const auto byBars = MetreMap::fromBars (threeFourSixEightInBars);
    const auto byBeats = MetreMap::fromEngineBeats (threeFourSixEightInBeats);

    // The map from bars starts with the implicit 4/4 at bar 0.
    ASSERT_EQ (byBars.getSegments().size(), byBeats.getSegments().size() + 1);

    // The extra 4/4 segment shifts the map from bars by one, hence i + 1. Exact comparison works
    // because these positions are small whole numbers.
    for (size_t i = 0; i < byBeats.getSegments().size(); ++i)
    {
        const auto& a = byBars.getSegments()[i + 1];
        const auto& b = byBeats.getSegments()[i];
        EXPECT_EQ (a.bar, b.bar) << i;
        EXPECT_EQ (a.quarterNote, b.quarterNote) << i;
        EXPECT_EQ (a.engineBeat, b.engineBeat) << i;
        EXPECT_EQ (a.numerator, b.numerator) << i;
        EXPECT_EQ (a.denominator, b.denominator) << i;
    }

    // Walking every sixteenth: the engine beat grows by 0.25 per sixteenth
    // under 3/4 and by 0.5 under 6/8.
    for (double q = 0.0; q < 40.0; q += 0.25)
    {
        // A quarter of a quarter note is exact in binary, so q gathers no rounding error and lands
        // exactly on the changes at 12 and 24.
        const double step = byBeats.quarterNotesToEngineBeats (q + 0.25) - byBeats.quarterNotesToEngineBeats (q);
        EXPECT_DOUBLE_EQ (step, q >= 12.0 && q < 24.0 ? 0.5 : 0.25) << q;
        EXPECT_DOUBLE_EQ (byBars.quarterNotesToEngineBeats (q), byBeats.quarterNotesToEngineBeats (q)) << q;
    }
}

TEST (MetreMap, AChangeTakesEffectOnItsOwnEngineBeat)
{
    // The points come unsorted, and one at beat 0 leaves no need for an implicit 4/4, so three
    // segments remain. The 7/8 holds for just one beat, from 5 up to but not including 6.
    const auto map = MetreMap::fromEngineBeats ({ { 5, 7, 8 }, { 0, 3, 4 }, { 6, 6, 8 } });
    ASSERT_EQ (map.getSegments().size(), 3u);
    EXPECT_EQ (map.getSegments()[(size_t)map.segmentAtEngineBeat (5.999)].numerator, 7);
    EXPECT_EQ (map.getSegments()[(size_t)map.segmentAtEngineBeat (6.0)].numerator, 6);
    EXPECT_EQ (map.getSegments()[(size_t)map.segmentAtEngineBeat (-1.0)].numerator, 3);

    // A quarter note a hair before a change, as rounding leaves it, is already in the new metre.
    const auto bars = MetreMap::fromBars ({ { 4, 6, 8 } });
    EXPECT_DOUBLE_EQ (bars.quarterNotesPerBarAt (4.0 - 1.0e-12), 3.0);
    // The tolerance is narrow: a millionth of a bar early still counts as the old 4/4.
    EXPECT_DOUBLE_EQ (bars.quarterNotesPerBarAt (4.0 - 1.0e-6), 4.0);
}
