#pragma once

#include <utility>
#include <vector>

namespace vexadaw::score
{
/** Two positions or durations (beats) are equal when they differ by less
    than this. */
constexpr double scoreEpsilon = 1.0e-6;

/** The beat groups of a meter, in beats (4/4: 1, 1, 1, 1; 6/8: 1.5, 1.5;
    7/8: 1.5, 1, 1); one group of 4 when the meter gives none. */
std::vector<double> beatGroups (int num, int den);

/** A written note value: 1 whole .. 32 thirty-second, with 0 or 1 dot. */
struct NoteValue
{
    int type = 4;
    int dots = 0;
};

/** Looks a duration up in the table of written values (triplet rows 1/3,
    2/3 and 1/6 first when allowed, then the ten plain values from 4 down to
    1/8). Returns false when no row matches. */
bool durationOf (double beats, bool allowTriplet, NoteValue& value);

/** One bar while its rhythm is written: its grid of beat groups and triplet
    beats. Positions are beats from the bar start. */
class ScoreGrid
{
public:
    /** tripletFlags: one per beat of the bar (may be empty: no triplet beats). */
    ScoreGrid (double length, int num, int den, const std::vector<double>& groups, std::vector<bool> tripletFlags);

    bool isTripletBeat (double position) const;

    /** The metrically strongest point strictly inside (from, to); the middle
        when no grid point lies inside (then `onGrid`, when given, is set
        false). */
    double stepAfter (double from, double to, bool* onGrid = nullptr) const;

    /** May the note from `start`, lasting `duration`, be written as one value? */
    bool fitsNote (double start, double duration) const;

    /** May the silence from `start`, lasting `duration`, be one rest? */
    bool fitsRest (double start, double duration) const;

    using Span = std::pair<double, double>; ///< start, duration

    /** Cuts a span into values that fit, left to right, at metric points
        (recursion bounded at depth 24). A span with no grid point inside is
        kept whole, even when no single value writes it: halving it at its
        middle again and again would end in pieces too short to keep and
        leave the bar short. */
    std::vector<Span> splitNote (double from, double to) const;
    std::vector<Span> splitRest (double from, double to) const;

    double getLength() const { return length; }
    const std::vector<double>& getBoundaries() const { return boundaries; }

private:
    double length;
    int num, den;
    std::vector<double> boundaries; ///< 0, then the running sums of the groups
    std::vector<bool> triplets;

    template <typename Fits>
    void split (double from, double to, int depth, const Fits& fits, std::vector<Span>& out) const;
};
} // namespace vexadaw::score
