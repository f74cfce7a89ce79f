/*
 * Checks beat and time conversion at two levels: a TempoMap built straight from points, and the
 * TempoSequence of an edit, which edits or loads those points and hands out a map of its own. The
 * map tests convert beats to seconds and back, against closed formulas or a numeric integral. The
 * sequence tests first make an engine and an empty edit on it, which starts with one tempo of 120
 * bpm and a 4/4 signature, then change it or feed it bad values. The engine is declared before the
 * edit so that it is destroyed after it.
 */
#include "EngineTestSupport.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
/** Seconds to a beat by summing 60 / bpm over many small steps of the map's own tempo. */
double integrateSeconds (const TempoMap& map, double toBeat)
{
    // Each step is toBeat / steps wide: for 8 beats that is 0.00004 beats, fine enough for the
    // 1e-6 tolerance of the caller.
    const int steps = 200000;
    double seconds = 0.0;

    for (int i = 0; i < steps; ++i)
    {
        // Sampled at the middle of the step, so no sample lands on toBeat itself, where the next
        // tempo may already apply.
        const double b = toBeat * (i + 0.5) / steps;
        seconds += 60.0 / map.getBpmAt (b) * toBeat / steps;
    }

    return seconds;
}
} // namespace

TEST (TempoMap, ConvertsBeatsToSecondsForEachCurveShape)
{
    struct Case
    {
        const char* name;
        float curve;
        double beat, expectedSeconds;
    };
    // With 60 bpm at beat 0 and 120 at beat 4, a step takes 4 s to beat 4 and 1 s more to beat 6.
    // A jump takes 4 * 0.5 = 2 s. The ramp is the integral of 60 / (60 + 15b) over 4 beats, 4 ln 2
    // or about 2.77 s.
    const Case cases[] = {
        { "step holds the first tempo", 1.0f, 4.0, 4.0 },
        { "step then the second tempo", 1.0f, 6.0, 4.0 + 1.0 },
        { "jump plays the second tempo at once", -1.0f, 4.0, 2.0 },
        { "linear ramp 60 to 120 over 4 beats", 0.0f, 4.0, 4.0 * std::log (2.0) },
    };

    for (auto& c : cases)
    {
        TempoMap map ({ { 0.0, 60.0, c.curve }, { 4.0, 120.0, 1.0f } }, {});
        EXPECT_NEAR (map.beatsToTime (c.beat), c.expectedSeconds, 1.0e-12) << c.name;
        EXPECT_NEAR (map.timeToBeats (c.expectedSeconds), c.beat, 1.0e-12) << c.name;
    }

    // The ramp is linear in beats, not in seconds: halfway to beat 4 the tempo is the mean of 60
    // and 120.
    TempoMap linear ({ { 0.0, 60.0, 0.0f }, { 4.0, 120.0, 1.0f } }, {});
    EXPECT_DOUBLE_EQ (linear.getBpmAt (2.0), 90.0);
}

TEST (TempoMap, CurvedRampsAreExactAndInvertible)
{
    // Curves strictly between the two step shapes at -1 and 1, which the test above covers.
    for (float curve : { -0.9f, -0.5f, 0.0f, 0.3f, 0.5f, 0.9f })
    {
        TempoMap map ({ { 0.0, 100.0, curve }, { 8.0, 160.0, 1.0f }, { 20.0, 70.0, 1.0f } }, {});

        // The table is exact for its own tempo shape: compare with brute-force integration.
        EXPECT_NEAR (map.beatsToTime (8.0), integrateSeconds (map, 8.0), 1.0e-6) << curve;

        // Eased curves stay below (c > 0) or above (c < 0) the straight ramp at the midpoint.
        if (curve > 0.0f)
        {
            // The straight ramp from 100 to 160 bpm passes 130 at beat 4, half of its 8 beats.
            EXPECT_LT (map.getBpmAt (4.0), 130.0);
        }
        else if (curve < 0.0f)
        {
            EXPECT_GT (map.getBpmAt (4.0), 130.0);
        }

        double lastTime = -1.0e9;

        // The walk starts before the first point and ends beyond the last one at beat 20, so it
        // also covers the extrapolation at both ends. Time must rise strictly, or a time would
        // have no single beat to convert back to.
        for (double beat = -2.0; beat < 30.0; beat += 0.37)
        {
            const double t = map.beatsToTime (beat);
            EXPECT_GT (t, lastTime);
            EXPECT_NEAR (map.timeToBeats (t), beat, 1.0e-9) << "curve " << curve << " beat " << beat;
            lastTime = t;
        }
    }
}

TEST (TempoSequence, TimeSignaturesGroupBeatsButDoNotChangeTheirTime)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto& seq = edit->getTempoSequence();

    EXPECT_EQ (seq.getNumTempos(), 1);
    EXPECT_DOUBLE_EQ (seq.getTempo (0)->getBpm(), 120.0);
    EXPECT_EQ (seq.getTimeSig (0)->getNumerator(), 4);

    // Taken before the signature is inserted, to compare with the same beat afterwards: 12 beats
    // at 120 bpm are 6 s.
    const double before = seq.beatsToTime (12.0);
    auto sig = seq.insertTimeSig (8.0);
    ASSERT_NE (sig, nullptr);
    EXPECT_EQ (sig->getDenominator(), 4) << "a new signature copies the one in force";
    EXPECT_TRUE (sig->setNumerator (6));
    EXPECT_TRUE (sig->setDenominator (8));
    EXPECT_EQ (seq.insertTimeSig (8.0), sig) << "one signature per beat";

    // An engine beat is one denominator note and the bpm counts those, so times stay.
    EXPECT_DOUBLE_EQ (seq.beatsToTime (12.0), before);
    // 8 quarter-note beats, then 4 eighth-note beats: 10 quarter notes.
    EXPECT_DOUBLE_EQ (seq.getTempoMap()->beatsToQuarterNotes (12.0), 10.0);
    EXPECT_EQ (seq.getTempoMap()->getTimeSigAt (9.0).denominator, 8);
}

TEST (TempoSequence, RefusesBadTemposAndSignatures)
{
    auto engine = makeEngine();
    auto edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    auto& seq = edit->getTempoSequence();
    const double nan = std::nan ("");

    struct Case
    {
        double beat, bpm;
    };
    // A refused insert returns null and adds nothing, which the count of one tempo below confirms.
    for (auto c : { Case{ -1.0, 120.0 }, Case{ nan, 120.0 }, Case{ 4.0, 0.0 }, Case{ 4.0, -60.0 }, Case{ 4.0, 1.0e6 },
                    Case{ 4.0, nan }, Case{ 4.0, std::numeric_limits<double>::infinity() } })
        EXPECT_EQ (seq.insertTempo (c.beat, c.bpm, 0.0f), nullptr) << c.beat << " " << c.bpm;

    EXPECT_EQ (seq.getNumTempos(), 1);
    // A refused setter returns false and leaves the old value, here 120 bpm.
    EXPECT_FALSE (seq.getTempo (0)->setBpm (0.0));
    EXPECT_FALSE (seq.getTempo (0)->setBpm (nan));
    EXPECT_DOUBLE_EQ (seq.getTempo (0)->getBpm(), 120.0);

    auto t = seq.insertTempo (4.0, 90.0, 7.0f);
    ASSERT_NE (t, nullptr);
    EXPECT_FLOAT_EQ (t->getCurve(), 1.0f) << "curves are clamped to -1..1";
    EXPECT_EQ (seq.insertTempo (4.0, 100.0, -3.0f), t) << "a second tempo at a beat updates the first";
    EXPECT_DOUBLE_EQ (t->getBpm(), 100.0);
    EXPECT_FLOAT_EQ (t->getCurve(), -1.0f);
    // The first tempo cannot be removed, so the sequence keeps a tempo to convert with; the one
    // added at beat 4 can.
    EXPECT_FALSE (seq.removeTempo (0));
    EXPECT_TRUE (seq.removeTempo (1));

    EXPECT_EQ (seq.insertTimeSig (-2.0), nullptr);
    auto sig = seq.getTimeSig (0);
    for (int d : { 0, 3, 128, -4 })
        EXPECT_FALSE (sig->setDenominator (d)) << d;
    for (int n : { 0, -1, 100 })
        EXPECT_FALSE (sig->setNumerator (n)) << n;
    EXPECT_EQ (sig->getNumerator(), 4);
    EXPECT_EQ (sig->getDenominator(), 4);
}

TEST (TempoSequence, ALoadedStateWithImpossibleValuesStillConvertsSanely)
{
    auto engine = makeEngine();
    // The temporary edit is gone after this statement; the deep copy keeps its state usable and
    // free to change.
    auto state = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing)->getState().createCopy();
    // A ValueTree is a handle to shared data, so children added to seq appear in state too.
    auto seq = state.getChildWithName ("TEMPOSEQUENCE");
    const double nan = std::nan ("");

    struct Point
    {
        const char* type;
        double beat, value;
        float curve;
    };
    // For a TIMESIG only the beat is written; its value and curve here are ignored. The NaN and
    // 5.0 curves must both end up as steps for the sum at the end to hold.
    const Point points[] = {
        { "TEMPO", nan, 90.0, 1.0f },  { "TEMPO", -3.0, 60.0, 1.0f }, { "TEMPO", 4.0, 240.0, std::nanf ("") },
        { "TEMPO", 8.0, 120.0, 5.0f }, { "TIMESIG", nan, 0.0, 0.0f }, { "TIMESIG", -1.0, 0.0, 0.0f },
    };

    for (auto& p : points)
    {
        juce::ValueTree v (p.type);
        v.setProperty ("startBeat", p.beat, nullptr);

        if (juce::String (p.type) == "TEMPO")
            v.setProperty ("bpm", p.value, nullptr).setProperty ("curve", p.curve, nullptr);

        seq.addChild (v, -1, nullptr);
    }

    auto loaded = Edit::createEditFromState (*engine, state, Edit::EditRole::forEditing);
    ASSERT_NE (loaded, nullptr);
    auto& tempo = loaded->getTempoSequence();

    for (int i = 0; i < tempo.getNumTempos(); ++i)
    {
        // A comparison with NaN is false, so these checks also fail for a beat or curve that
        // stayed NaN.
        EXPECT_GE (tempo.getTempo (i)->getStartBeat(), 0.0) << i;
        EXPECT_LE (std::abs (tempo.getTempo (i)->getCurve()), 1.0f) << i;
    }

    for (int i = 0; i < tempo.getNumTimeSigs(); ++i)
        EXPECT_GE (tempo.getTimeSig (i)->getStartBeat(), 0.0) << i;

    // Below zero, so that beat 0 at 0 s passes the strict comparison.
    double last = -1.0;

    for (double beat = 0.0; beat <= 12.0; beat += 0.5)
    {
        const double t = tempo.beatsToTime (beat);
        ASSERT_TRUE (std::isfinite (t)) << beat;
        EXPECT_GT (t, last) << beat;
        EXPECT_NEAR (tempo.timeToBeats (t), beat, 1.0e-9) << beat;
        last = t;
    }

    // From beat 4 on the tempo steps: 240 bpm for four beats, then 120.
    EXPECT_NEAR (tempo.beatsToTime (12.0) - tempo.beatsToTime (4.0), 1.0 + 2.0, 1.0e-9);

    // The map defends itself as well when handed such points directly.
    TempoMap map ({ { 0.0, 0.0, std::nanf ("") }, { nan, -5.0, 0.0f } }, { { 2.0, 3, 0 } });
    // Two beats in 1 s mean 120 bpm: the map plays the default tempo in place of the 0 bpm it was
    // given.
    EXPECT_DOUBLE_EQ (map.beatsToTime (2.0), 1.0);
    // The signature starts at beat 2, so the two beats before it count as quarter notes.
    EXPECT_DOUBLE_EQ (map.beatsToQuarterNotes (2.0), 2.0);
}
