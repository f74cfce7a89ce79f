/*
 * Builds a run of segments from time signatures and converts positions between units by a linear
 * step within one segment. Both factories sort their points first, then append through
 * addSegment(), which stores where a change starts in all three units. A conversion picks its
 * segment in segmentAt() by binary search, so the starts must not decrease along the vector.
 */
#include "Metre.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

namespace
{
// The sign test comes first, so zero is rejected and value - 1 cannot overflow. After it, clearing
// the lowest set bit leaves zero for powers of two alone: 8 & 7 is 0, but 6 & 5 is 4.
bool isPowerOfTwo (int value) noexcept
{
    return value > 0 && (value & (value - 1)) == 0;
}

void sortByPosition (std::vector<MetrePoint>& points)
{
    // Has to happen before the sort: a NaN would break the strict ordering std::stable_sort relies
    // on, and an infinite start would turn later sums into NaN.
    for (auto& p : points)
        if (! std::isfinite (p.position))
            p.position = 0.0;

    std::stable_sort (points.begin(), points.end(),
                      [] (const MetrePoint& a, const MetrePoint& b) { return a.position < b.position; });
}
} // namespace

MetrePoint MetreMap::repaired (MetrePoint point) noexcept
{
    point.numerator = std::max (1, point.numerator);
    point.denominator = isPowerOfTwo (point.denominator) ? point.denominator : 4;
    return point;
}

MetreMap::MetreMap()
{
    segments.push_back ({});
}

MetreMap MetreMap::fromBars (std::vector<MetrePoint> points)
{
    sortByPosition (points);
    MetreMap map;

    for (auto& point : points)
        map.addSegment (Unit::bar, point);

    return map;
}

MetreMap MetreMap::fromEngineBeats (std::vector<MetrePoint> points)
{
    sortByPosition (points);
    MetreMap map;

    if (points.empty())
        return map;

    // Overwrites the implicit 4/4 instead of appending after it, so this point's own position is
    // dropped.
    const auto first = repaired (points.front());
    map.segments.front().numerator = first.numerator;
    map.segments.front().denominator = first.denominator;

    for (size_t i = 1; i < points.size(); ++i)
        map.addSegment (Unit::engineBeat, points[i]);

    return map;
}

void MetreMap::addSegment (Unit unit, const MetrePoint& given)
{
    const auto point = repaired (given);
    const auto& last = segments.back();
    Segment next;
    next.numerator = point.numerator;
    next.denominator = point.denominator;

    // Each start follows from the previous one in a single step, the same
    // sum a conversion makes, so a position on a change converts exactly.
    if (unit == Unit::bar)
    {
        // With 4/4 from 0 and 6/8 at bar 2, that change starts at quarter note 8 and beat 8. A
        // further point at bar 4 then starts at quarter note 8 + 2 * 3 = 14 and beat 8 + 6 * 2 =
        // 20.
        next.bar = std::max (last.bar, point.position);
        next.quarterNote = last.quarterNote + (next.bar - last.bar) * last.quarterNotesPerBar();
        next.engineBeat = last.engineBeat + (next.quarterNote - last.quarterNote) * last.engineBeatsPerQuarterNote();
    }
    else
    {
        next.engineBeat = std::max (last.engineBeat, point.position);
        next.quarterNote = last.quarterNote + (next.engineBeat - last.engineBeat) * last.quarterNotesPerEngineBeat();
        next.bar = last.bar + (next.engineBeat - last.engineBeat) / last.numerator;
    }

    // `last` refers into this vector and may dangle once it grows, so its last use has to come
    // before the push.
    segments.push_back (next);
}

const MetreMap::Segment& MetreMap::segmentAt (Unit unit, double position) const noexcept
{
    auto startOf = [unit] (const Segment& s) {
        return unit == Unit::bar ? s.bar : unit == Unit::quarterNote ? s.quarterNote : s.engineBeat;
    };

    // Finds the first start beyond the position, then steps back one; among equal starts this
    // yields the segment added last.
    auto it = std::upper_bound (segments.begin(), segments.end(), position,
                                [&startOf] (double p, const Segment& s) { return p < startOf (s); });
    return it == segments.begin() ? segments.front() : *std::prev (it);
}

int MetreMap::segmentAtEngineBeat (double engineBeats) const noexcept
{
    return (int)(&segmentAt (Unit::engineBeat, engineBeats) - segments.data());
}

double MetreMap::barsToQuarterNotes (double bars) const noexcept
{
    const auto& s = segmentAt (Unit::bar, bars);
    return (bars - s.bar) * s.quarterNotesPerBar() + s.quarterNote;
}

double MetreMap::quarterNotesToBars (double quarterNotes) const noexcept
{
    // The tolerance affects only which segment is chosen; the sum below uses the position as
    // given.
    const auto& s = segmentAt (Unit::quarterNote, quarterNotes + tolerance);
    return (quarterNotes - s.quarterNote) / s.quarterNotesPerBar() + s.bar;
}

double MetreMap::quarterNotesToEngineBeats (double quarterNotes) const noexcept
{
    const auto& s = segmentAt (Unit::quarterNote, quarterNotes + tolerance);
    return (quarterNotes - s.quarterNote) * s.engineBeatsPerQuarterNote() + s.engineBeat;
}

double MetreMap::engineBeatsToQuarterNotes (double engineBeats) const noexcept
{
    const auto& s = segmentAt (Unit::engineBeat, engineBeats);
    return (engineBeats - s.engineBeat) * s.quarterNotesPerEngineBeat() + s.quarterNote;
}

double MetreMap::quarterNotesPerBarAt (double bars) const noexcept
{
    return segmentAt (Unit::bar, bars + tolerance).quarterNotesPerBar();
}

} // namespace vexadaw
