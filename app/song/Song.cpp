#include "Song.h"

namespace vexadaw
{

namespace
{
constexpr double defaultBeatsPerBar = 4.0;
constexpr double epsilon = 1.0e-9;

double beatsPerBar (const SongMeterPoint& point)
{
    return 4.0 / point.den * point.num;
}
} // namespace

double Song::barToBeat (double bar) const
{
    if (meterMap.empty())
        return defaultBeatsPerBar * bar;

    double perBar = defaultBeatsPerBar, segmentBar = 0.0, beats = 0.0;
    for (auto& point : meterMap)
    {
        if (point.bar >= bar)
            break;
        if (point.bar > segmentBar)
        {
            beats += (point.bar - segmentBar) * perBar;
            segmentBar = point.bar;
        }
        perBar = beatsPerBar (point);
    }
    return (bar - segmentBar) * perBar + beats;
}

double Song::barAtBeat (double beat) const
{
    if (meterMap.empty())
        return beat * 0.25;

    double perBar = defaultBeatsPerBar, segmentBeat = 0.0, segmentBar = 0.0;
    for (auto& point : meterMap)
    {
        auto pointBeat = barToBeat (point.bar);
        if (pointBeat >= beat + epsilon)
            break;
        perBar = beatsPerBar (point);
        segmentBeat = pointBeat;
        segmentBar = point.bar;
    }
    return (beat - segmentBeat) / perBar + segmentBar;
}

double Song::beatsPerBarAt (double bar) const
{
    double perBar = defaultBeatsPerBar;
    for (auto& point : meterMap)
    {
        if (bar + epsilon < point.bar)
            break;
        perBar = beatsPerBar (point);
    }
    return perBar;
}

double Song::totalBeats() const
{
    return meterMap.empty() ? lengthBars * defaultBeatsPerBar : barToBeat (lengthBars);
}

} // namespace vexadaw
