/*
 * Checks how a bar is cut into note and rest lengths that can be written, using grids built
 * straight from a meter without a song. Beat groups come first, since the grid is built from them;
 * then whether a span fits as one note or rest, where it splits otherwise, and which note value a
 * length has. All lengths are in quarter-note beats.
 */
#include "score/ScoreRhythm.h"

#include <gtest/gtest.h>

using namespace vexadaw::score;

namespace
{
// num * 4 / den turns the meter into quarter beats: 6/8 gives a bar of 3. The flags mark the beats
// that hold triplets, first beat first.
ScoreGrid grid (int num, int den, std::vector<bool> triplets = {})
{
    return ScoreGrid (num * 4.0 / den, num, den, beatGroups (num, den), std::move (triplets));
}

std::string spansText (const std::vector<ScoreGrid::Span>& spans)
{
    std::string s;
    // Five characters keep three decimals and cut the rest, so a third prints as 0.333.
    for (auto [start, dur] : spans)
        s += "[" + std::to_string (start).substr (0, 5) + "+" + std::to_string (dur).substr (0, 5) + "]";
    return s;
}
} // namespace

TEST (ScoreRhythm, BeatGroupsOfMeters)
{
    struct Case
    {
        int num, den;
        std::vector<double> groups;
    } cases[] = {
        { 4, 4, { 1, 1, 1, 1 } },
        { 6, 8, { 1.5, 1.5 } },
        { 9, 8, { 1.5, 1.5, 1.5 } },
        { 3, 8, { 1.5 } },
        { 5, 8, { 1.5, 1 } },
        { 7, 8, { 1.5, 1, 1 } },
        { 4, 8, { 1.5, 0.5 } },
        { 8, 8, { 1.5, 1, 1, 0.5 } },
        { 2, 8, { 1.5 } },
        { 2, 2, { 2, 2 } },
        { 7, 16, std::vector<double> (7, 0.25) },
        { 0, 4, { 4 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (beatGroups (c.num, c.den), c.groups) << c.num << "/" << c.den;
}

TEST (ScoreRhythm, NotesSplitAtMetricPoints)
{
    struct Case
    {
        int num, den;
        double from, to;
        const char* spans;
    } cases[] = {
        { 4, 4, 1.0, 3.0, "[1.000+2.000]" },              // a half note on beat 2
        { 4, 4, 0.5, 2.5, "[0.500+1.500][2.000+0.500]" }, // dotted quarter tied to an eighth
        { 4, 4, 0.0, 4.0, "[0.000+4.000]" },
        { 4, 4, 0.0, 3.0, "[0.000+3.000]" },
        { 4, 4, 1.0, 4.0, "[1.000+3.000]" },
        { 6, 8, 0.0, 1.5, "[0.000+1.500]" },
        { 6, 8, 0.5, 3.0, "[0.500+1.000][1.500+1.500]" },
        { 4, 4, 0.25, 1.0, "[0.250+0.750]" },
    };
    for (const auto& c : cases)
    {
        const auto g = grid (c.num, c.den);
        std::vector<ScoreGrid::Span> spans;
        if (g.fitsNote (c.from, c.to - c.from))
            spans.push_back ({ c.from, c.to - c.from });
        else
        {
            // A span that can't be one note is cut at the step the grid gives, and both sides are
            // split further. From 0.5 to 2.5 in 4/4 the pieces meet at beat 2: 0.5 + 1.5 = 2.
            const double e = g.stepAfter (c.from, c.to);
            spans = g.splitNote (c.from, e);
            for (auto s : g.splitNote (e, c.to))
                spans.push_back (s);
        }
        EXPECT_EQ (spansText (spans), c.spans) << c.num << "/" << c.den << " " << c.from << ".." << c.to;
    }
}

TEST (ScoreRhythm, RestsFollowTheirOwnRules)
{
    struct Case
    {
        int num, den;
        double start, dur;
        bool fits;
    } cases[] = {
        { 4, 4, 0.0, 1.5, false }, // no dotted rests in quarter meters
        { 6, 8, 0.0, 1.5, true },
        { 6, 8, 1.5, 1.5, true },
        { 4, 4, 1.0, 2.0, false }, // a half rest only at beat 1
                                   // or 3
        { 4, 4, 2.0, 2.0, true },
        { 4, 4, 0.0, 4.0, true },
        { 3, 4, 0.0, 3.0, true },
        { 4, 4, 0.5, 0.5, true },
        { 4, 4, 0.25, 0.5, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (grid (c.num, c.den).fitsRest (c.start, c.dur), c.fits) << c.num << "/" << c.den << " " << c.start;

    const auto g = grid (4, 4);
    // As a note, 1 to 3 is one half; as a rest it becomes two quarters, because a half rest may
    // not cross the middle of the bar.
    EXPECT_EQ (spansText (g.splitRest (1.0, 3.0)), "[1.000+1.000][2.000+1.000]");
}

TEST (ScoreRhythm, TripletBeatsAndDurations)
{
    const auto g = grid (4, 4, { true, false, false, false, false });
    EXPECT_TRUE (g.isTripletBeat (0.5));
    EXPECT_FALSE (g.isTripletBeat (1.0));
    EXPECT_TRUE (g.fitsNote (1.0 / 3.0, 1.0 / 3.0));
    EXPECT_FALSE (g.fitsNote (2.0 / 3.0, 2.0 / 3.0)); // reaches past the beat
    EXPECT_NEAR (g.stepAfter (0.0, 1.0), 0.5, 1e-9);

    NoteValue v;
    // A triplet eighth lasts 0.5 * 2 / 3 = 1/3 beat. The length alone isn't enough: without the
    // flag the same value is refused.
    ASSERT_TRUE (durationOf (1.0 / 3.0, true, v));
    EXPECT_EQ (v.type, 8);
    EXPECT_FALSE (durationOf (1.0 / 3.0, false, v));
    ASSERT_TRUE (durationOf (0.75, false, v));
    EXPECT_EQ (v.type, 8);
    EXPECT_EQ (v.dots, 1);
    EXPECT_FALSE (durationOf (0.2, true, v));
}
