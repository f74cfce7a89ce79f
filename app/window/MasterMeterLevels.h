#pragma once

namespace vexadaw
{

/** The master output meter as the main timer keeps it: per channel a
    smoothed level (rises at once, falls slowly) and a falling peak hold, and
    the master value (the louder channel, smoothed the same way) with the
    value last painted. Levels are in dB, -100 for silence. */
struct MasterMeterLevels
{
    float leftDb = -100.0f, rightDb = -100.0f;
    float leftPeakDb = -100.0f, rightPeakDb = -100.0f;
    float masterDb = -100.0f, paintedDb = -100.0f;

    /** One tick with the channel levels read from the meter since the last
        tick. True when the master value moved more than 0.25 dB from the
        painted one (it is then taken as painted): the meter area wants a
        repaint. */
    bool step (float leftLevelDb, float rightLevelDb) noexcept;
};

} // namespace vexadaw
