/*
 * Feeds channel levels to the master meter's smoothing one step at a time and checks the shown
 * values, the peak holds and the returned repaint flag. Each step starts from the values the last
 * one left, so the order of calls matters.
 */
#include "window/MasterMeterLevels.h"

#include <gtest/gtest.h>

namespace vexadaw
{

TEST (MasterMeterLevels, RisesAtOnceFallsSlowlyAndComesToRestAtSilence)
{
    MasterMeterLevels m;
    EXPECT_TRUE (m.step (-6.0f, -12.0f)) << "a jump from silence repaints";
    EXPECT_FLOAT_EQ (m.leftDb, -6.0f);
    EXPECT_FLOAT_EQ (m.rightDb, -12.0f);
    EXPECT_FLOAT_EQ (m.masterDb, -6.0f) << "the master follows the louder channel";
    EXPECT_FLOAT_EQ (m.leftPeakDb, -6.0f);

    // Silence after: smoothed = 0.9 s + 0.1 level - 0.2, the hold falls 0.35.
    m.step (-100.0f, -100.0f);
    // Gives -5.4 - 10 - 0.2 = -15.6 dB.
    EXPECT_FLOAT_EQ (m.leftDb, -6.0f * 0.9f - 10.0f - 0.2f);
    EXPECT_FLOAT_EQ (m.leftPeakDb, -6.35f);
    EXPECT_FLOAT_EQ (m.rightPeakDb, -12.35f);

    // At 0.35 dB a step the left hold needs 268 steps to fall from -6.35 to -100. The smoothing
    // alone would settle at -102, so the floor at -100 is really reached.
    for (int i = 0; i < 400; ++i)
        m.step (-100.0f, -100.0f);
    EXPECT_FLOAT_EQ (m.masterDb, -100.0f) << "never below silence";
    EXPECT_FLOAT_EQ (m.leftPeakDb, -100.0f);
    EXPECT_FLOAT_EQ (m.paintedDb, -100.0f) << "the resting value was painted";
}

TEST (MasterMeterLevels, RepaintsOnlyWhenTheMasterMovedMoreThanAQuarterDecibel)
{
    struct Case
    {
        float painted, level;
        bool repaint;
    };
    const Case cases[] = {
        { -20.0f, -19.8f, false }, // rise of 0.2 dB
        { -20.0f, -19.7f, true },  // rise of 0.3 dB
        { -20.0f, -20.0f, false }, // a fall of 0.2 (the glide's own step) alone
        { -20.0f, -40.0f, true },  // a fall of 2.2 dB
    };
    for (const auto& c : cases)
    {
        MasterMeterLevels m;
        // Starts with nothing left to paint, so one step decides the result.
        m.masterDb = m.paintedDb = c.painted;
        EXPECT_EQ (m.step (c.level, c.level), c.repaint) << c.painted << " -> " << c.level;
        if (c.repaint)
            EXPECT_FLOAT_EQ (m.paintedDb, m.masterDb);
        else
            EXPECT_FLOAT_EQ (m.paintedDb, c.painted);
    }
}

} // namespace vexadaw
