#pragma once

#include <vector>

namespace vexadaw
{

/** A time signature from a position on: numerator over denominator. */
struct MetrePoint
{
    double position = 0.0; ///< in the unit the map was built from (bars or engine beats)
    int numerator = 4, denominator = 4;
};

/** The one rule that relates bars, quarter notes and engine beats through a
    list of time signatures. The song layer and the engine both convert
    through it, so a position means the same everywhere.

    The rule
    - A bar under n/d holds n engine beats and n * 4 / d quarter notes.
    - An engine beat is one denominator note of the time signature in force
      (a quarter note under x/4, an eighth under x/8); a tempo in bpm counts
      engine beats per minute.
    - Bars, quarter notes and engine beats all count from 0 at the song start.
    - The map is a run of segments, each starting where a point starts and
      lasting until the next; the first segment also reaches back before 0.
      Of two points at one position the later one is in force (a stable sort
      keeps the order they were given in).
    - A numerator below 1 counts as 1 and a denominator that is not a power of
      two as 4, so no conversion divides by zero or returns NaN. A position
      that is not finite counts as 0, and a point placed before the one
      preceding it (a negative position) starts where that one starts.

    Lookups take the segment that starts at or before the position. At a
    change both neighbouring segments give the same value, so positions on a
    change convert exactly. Conversions from quarter notes add `tolerance` to
    the position first, so a beat that rounding left a hair before a change
    already counts in the new metre.

    Immutable once built; any thread may read it. Conversions never fail. */
class MetreMap
{
public:
    static constexpr double tolerance = 1.0e-9;

    /** Points placed in bars. Before the first point, and without points,
        4/4 holds (an implicit 4/4 at bar 0 starts the map). */
    static MetreMap fromBars (std::vector<MetrePoint> points);

    /** Points placed in engine beats. The first point holds from beat 0
        whatever position it carries; without points 4/4 holds. */
    static MetreMap fromEngineBeats (std::vector<MetrePoint> points);

    /** A map of 4/4 throughout. */
    MetreMap();

    double barsToQuarterNotes (double bars) const noexcept;
    double quarterNotesToBars (double quarterNotes) const noexcept;
    double quarterNotesToEngineBeats (double quarterNotes) const noexcept;
    double engineBeatsToQuarterNotes (double engineBeats) const noexcept;

    /** Quarter notes per bar of the metre in force at a bar position (the
        position counts as in the new metre up to `tolerance` before a change). */
    double quarterNotesPerBarAt (double bars) const noexcept;

    struct Segment
    {
        double bar = 0.0, quarterNote = 0.0, engineBeat = 0.0; ///< where it starts
        int numerator = 4, denominator = 4;

        double quarterNotesPerBar() const noexcept { return 4.0 / denominator * numerator; }
        double quarterNotesPerEngineBeat() const noexcept { return 4.0 / denominator; }
        double engineBeatsPerQuarterNote() const noexcept { return denominator * 0.25; }
    };

    /** Index into getSegments() of the segment in force at an engine beat (no
        tolerance: a change takes effect on its own beat). */
    int segmentAtEngineBeat (double engineBeats) const noexcept;

    /** In order; never empty. */
    const std::vector<Segment>& getSegments() const noexcept { return segments; }

    /** A numerator of at least 1 and a denominator that is a power of two,
        else 1 and 4 respectively. */
    static MetrePoint repaired (MetrePoint) noexcept;

private:
    enum class Unit
    {
        bar,
        quarterNote,
        engineBeat
    };

    const Segment& segmentAt (Unit, double position) const noexcept;
    void addSegment (Unit, const MetrePoint&);

    std::vector<Segment> segments;
};

} // namespace vexadaw
