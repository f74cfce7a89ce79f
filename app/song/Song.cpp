#include "Song.h"

namespace vexadaw
{

MetreMap Song::metre() const
{
    std::vector<MetrePoint> points;
    points.reserve (meterMap.size());

    for (auto& point : meterMap)
        points.push_back ({ point.bar, point.num, point.den });

    return MetreMap::fromBars (std::move (points));
}

double Song::barToBeat (double bar) const
{
    return metre().barsToQuarterNotes (bar);
}

double Song::barAtBeat (double beat) const
{
    return metre().quarterNotesToBars (beat);
}

double Song::beatsPerBarAt (double bar) const
{
    return metre().quarterNotesPerBarAt (bar);
}

double Song::totalBeats() const
{
    return barToBeat (lengthBars);
}

} // namespace vexadaw
