/*
 * Checks the rules that turn a song's notes and clips into what is played: chance, swing,
 * velocity, kit layers, crossfades and follow actions. The functions are called directly with
 * plain values, without an engine or files. Most tests run a table of inputs and expected results,
 * chosen around limits and invalid values. The rules must also be repeatable, so that the same
 * note gets the same decision on every call.
 */
#include "builder/NoteRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vexadaw;

namespace
{
// pitch, start and index together identify a note for the hash.
struct ChanceCase
{
    int pitch;
    double start;
    int index;
    juce::uint32 hash; // the 24-bit hash of the note, from an independent reference
};
} // namespace

TEST (NoteRules, ChanceKeepsANoteExactlyWhenItsChanceExceedsItsHash)
{
    const ChanceCase cases[] = {
        { 36, 0.0, 0, 12447238 },
        { 60, 1.5, 3, 3789282 },
        { 42, 0.25, 7, 12933940 },
        { 64, 12.125, 100, 10997482 },
    };

    for (auto& c : cases)
    {
        // Dividing by 2^24 maps the hash to 0..1 without rounding, so the comparison at the exact
        // threshold is meaningful: 12447238 becomes about 0.742. The 1.0e-7 used below is a little
        // more than one hash step of about 6.0e-8.
        const double threshold = c.hash / 16777216.0;
        SCOPED_TRACE (c.pitch);
        EXPECT_FALSE (passesChance (threshold, c.pitch, c.start, c.index)); // strictly greater
        EXPECT_TRUE (passesChance (threshold + 1.0e-7, c.pitch, c.start, c.index));
        EXPECT_FALSE (passesChance (threshold - 1.0e-7, c.pitch, c.start, c.index));
    }
}

TEST (NoteRules, ChanceEndsAndOddInputs)
{
    // Pitch 0 at 0 hashes to 0, so any chance above 0.001 plays it.
    EXPECT_TRUE (passesChance (0.002, 0, 0.0, 0));
    // A hash of 0 is below 0.001, yet the note is silent: chances up to 0.001 count as never.
    EXPECT_FALSE (passesChance (0.001, 0, 0.0, 0));
    EXPECT_TRUE (passesChance (0.999, 36, 0.0, 0));
    EXPECT_TRUE (passesChance (1.0, 36, 0.0, 0));
    EXPECT_FALSE (passesChance (0.0, 0, 0.0, 0));
    // NaN must not play a note.
    EXPECT_FALSE (passesChance (std::nan (""), 36, 0.0, 0));
    // Starts that are not finite or huge must still give an answer.
    passesChance (0.5, 36, std::numeric_limits<double>::infinity(), 0);
    // The results are ignored here; what matters is that the calls return.
    passesChance (0.5, 36, 1.0e300, -5);

    // The same note decides the same way every time, and a different index
    // is a different decision for some notes.
    int differs = 0;

    for (int pitch = 30; pitch < 90; ++pitch)
    {
        EXPECT_EQ (passesChance (0.5, pitch, 2.0, 4), passesChance (0.5, pitch, 2.0, 4));
        // Counts the pitches whose decision changes with the index alone. Independent decisions at
        // chance 0.5 would differ for about 30 of the 60, so requiring more than 5 leaves a wide
        // margin.
        differs += passesChance (0.5, pitch, 2.0, 4) != passesChance (0.5, pitch, 2.0, 5) ? 1 : 0;
    }

    EXPECT_GT (differs, 5);
}

TEST (NoteRules, SwingMovesOnlyOffBeatGridSteps)
{
    struct Case
    {
        const char* grid;
        double amount, beat, expected;
    };

    // An off-beat step moves to the given share of its pair of steps. For sixteenths at 0.66 the
    // pair is half a beat, so 0.75 becomes 0.5 + 0.33 = 0.83; for eighths at 0.75 it is a whole
    // beat, so 0.5 becomes 0.75. Amounts of 0.5 or less move nothing, an empty grid acts as
    // sixteenths, and negative beats follow the same pattern: -0.25 becomes -0.5 + 0.33 = -0.17.
    const Case cases[] = {
        { "16th", 0.66, 0.25, 0.33 },   { "16th", 0.66, 0.75, 0.83 }, { "16th", 0.66, 0.0, 0.0 },
        { "16th", 0.66, 0.5, 0.5 },     { "16th", 0.66, 0.3, 0.3 },   { "8th", 0.75, 0.5, 0.75 },
        { "8th", 0.75, 1.0, 1.0 },      { "8th", 0.75, 0.25, 0.25 },  { "8th", 0.5, 0.5, 0.5 },
        { "16th", 0.4, 0.25, 0.25 },    { "", 0.66, 1.25, 1.33 },     { "16th", 0.66, 0.2500005, 0.3300005 },
        { "16th", 0.66, -0.25, -0.17 },
    };

    for (auto& c : cases)
    {
        Song song;
        song.swingGrid = c.grid;
        song.swingAmount = c.amount;
        SCOPED_TRACE (juce::String (c.grid) + " " + juce::String (c.amount) + " " + juce::String (c.beat));
        // The tolerance is far below the 5.0e-7 by which one case misses its step, so a note
        // slightly off the grid must be swung and still keep its small offset.
        EXPECT_NEAR (swingBeat (song, c.beat), c.expected, 1.0e-9);
    }
}

TEST (NoteRules, VelocityRoundsAndStaysInMidiRange)
{
    // The value is scaled by 127 and rounded: 0.5 gives 63.5 and so 64, 0.3 gives 38.1 and so 38.
    // The lowest result is 1 because a MIDI note-on with velocity 0 means note-off.
    const std::pair<double, int> cases[] = { { 0.0, 1 },   { 1.0, 127 }, { 0.5, 64 },  { -3.0, 1 },
                                             { 7.0, 127 }, { 0.3, 38 },  { 0.004, 1 }, { 100.0 / 127.0, 100 } };

    for (auto& [vel, midi] : cases)
        EXPECT_EQ (noteVelocity (vel), midi) << vel;

    EXPECT_EQ (noteVelocity (std::nan ("")), 1);
}

TEST (NoteRules, KitLayersChooseByVelocityAndTurnRoundRobin)
{
    KitNoteMap map;
    // Layers stand in rising order of their upper velocity limit, each with the notes it takes
    // turns on.
    map[36] = { { 0.5, { 100 } }, { 1.0, { 101, 102 } } };
    map[38] = { { 1.01, { 40, 41 } } };

    // The limit belongs to its layer: 0.5 still picks the first one, 0.51 the next.
    EXPECT_EQ (kitNoteFor (map, 36, 0.5, 0), 100);
    EXPECT_EQ (kitNoteFor (map, 36, 0.51, 0), 101);
    EXPECT_EQ (kitNoteFor (map, 36, 0.51, 1), 102);
    // The turn wraps round the notes of the chosen layer: turn 2 of two notes is the first again.
    EXPECT_EQ (kitNoteFor (map, 36, 5.0, 2), 101); // above every layer: the last one
    EXPECT_EQ (kitNoteFor (map, 38, 0.2, 0), 40);
    EXPECT_EQ (kitNoteFor (map, 38, 0.2, 1), 41);
    EXPECT_EQ (kitNoteFor (map, 38, 0.2, 2), 40);
    EXPECT_EQ (kitNoteFor (map, 42, 0.2, 0), 42); // not a kit note: played as is
}

TEST (NoteRules, CrossfadesOnlyWhereBothClipsAskAndTheOverlapFits)
{
    auto clip = [] (double start, double length, bool crossfade = true)
    {
        SongAudioClip c;
        c.startBeat = start;
        c.lengthBeats = length;
        c.crossfade = crossfade;
        return c;
    };

    struct Case
    {
        std::vector<SongAudioClip> clips;
        std::vector<AutoFade> expected;
    };

    // Fades are returned in the order the clips are listed, although neighbours are found by
    // start. In the first case the clip at 3.5 is listed first and overlaps the one ending at 4.0
    // by 0.5, so entry 0 fades in and entry 1 fades out over 0.5 beat. In the last case the middle
    // clip overlaps by 1.0 before and 0.5 after, so it gets both fades.
    const Case cases[] = {
        // Listed out of order: neighbours are taken by start.
        { { clip (3.5, 2.0), clip (0.0, 4.0) }, { { 0.5, 0.0 }, { 0.0, 0.5 } } },
        { { clip (0.0, 4.0, false), clip (3.5, 2.0) }, { {}, {} } },
        { { clip (0.0, 4.0), clip (3.5, 2.0, false) }, { {}, {} } },
        { { clip (0.0, 4.0), clip (3.5, 0.5) }, { {}, {} } },   // overlap not shorter than the later clip
        { { clip (0.0, 4.0), clip (3.995, 2.0) }, { {}, {} } }, // 0.005 beat: too small
        { { clip (0.0, 4.0), clip (4.0, 2.0) }, { {}, {} } },   // touching
        { { clip (0.0, 4.0), clip (3.0, 2.0), clip (4.5, 2.0) }, { { 0.0, 1.0 }, { 1.0, 0.5 }, { 0.5, 0.0 } } },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto fades = automaticCrossfades (cases[i].clips);
        // Stops the test on a wrong count, as the loop below indexes both lists with the same k.
        ASSERT_EQ (fades.size(), cases[i].expected.size());

        for (size_t k = 0; k < fades.size(); ++k)
        {
            EXPECT_NEAR (fades[k].in, cases[i].expected[k].in, 1.0e-12) << "case " << i << " clip " << k;
            EXPECT_NEAR (fades[k].out, cases[i].expected[k].out, 1.0e-12) << "case " << i << " clip " << k;
        }
    }
}

TEST (NoteRules, FollowActionsAndTheirWeights)
{
    using T = FollowActionType;

    struct Case
    {
        const char* follow;
        double chance;
        std::vector<WeightedFollowAction> expected;
    };

    // The chance is limited to 0..1 and the remainder goes to globalPlayAgain, which is left out
    // when nothing remains. At chance -1 the named action stays in the list with weight 0. Texts
    // are matched with their case, so "Next" gives no action at all.
    const Case cases[] = {
        { "next", 0.7, { { T::trackNext, 0.7 }, { T::globalPlayAgain, 0.3 } } },
        { "next", 1.0, { { T::trackNext, 1.0 } } },
        { "any", 0.25, { { T::trackAny, 0.25 }, { T::globalPlayAgain, 0.75 } } },
        { "stop", 3.0, { { T::globalStop, 1.0 } } },
        { "stop", -1.0, { { T::globalStop, 0.0 }, { T::globalPlayAgain, 1.0 } } },
        { "", 0.5, {} },
        { "Next", 0.5, {} },
        { "loop", 1.0, {} },
    };

    for (auto& c : cases)
    {
        const auto actions = followActionsFor (c.follow, c.chance);
        ASSERT_EQ (actions.size(), c.expected.size()) << c.follow;

        for (size_t k = 0; k < actions.size(); ++k)
        {
            EXPECT_EQ (actions[k].type, c.expected[k].type) << c.follow;
            // Compared with a tolerance because 1 - 0.7 is not exactly 0.3 in binary floating
            // point.
            EXPECT_NEAR (actions[k].weight, c.expected[k].weight, 1.0e-12) << c.follow;
        }
    }
}
