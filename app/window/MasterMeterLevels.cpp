#include "MasterMeterLevels.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

namespace
{
constexpr float silenceDb = -100.0f;

// A level above the smoothed value replaces it; below, the value glides
// towards it and a little past, so a meter always comes to rest at silence.
float smooth (float smoothed, float level) noexcept
{
    if (level > smoothed)
        return level;
    return std::max (silenceDb, smoothed * 0.9f + level * 0.1f - 0.2f);
}

float hold (float peak, float level) noexcept
{
    if (level >= peak)
        return level;
    return std::max (silenceDb, peak - 0.35f);
}
} // namespace

bool MasterMeterLevels::step (float leftLevelDb, float rightLevelDb) noexcept
{
    leftDb = smooth (leftDb, leftLevelDb);
    rightDb = smooth (rightDb, rightLevelDb);
    leftPeakDb = hold (leftPeakDb, leftLevelDb);
    rightPeakDb = hold (rightPeakDb, rightLevelDb);
    masterDb = smooth (masterDb, std::max (leftLevelDb, rightLevelDb));

    if (std::abs (masterDb - paintedDb) <= 0.25f)
        return false;
    paintedDb = masterDb;
    return true;
}

} // namespace vexadaw
