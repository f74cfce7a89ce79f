/*
 * Decides how a stretch of time in a bar is cut into writable note and rest values. beatGroups
 * turns a meter into groups, whose running sums become the boundaries of a ScoreGrid. splitNote
 * and splitRest then share one splitting routine: it asks fitsNote or fitsRest whether the stretch
 * can stand as one value and, if not, cuts at the strongest point that stepAfter finds and goes on
 * with both parts. Positions are doubles in quarter-note beats, so comparisons go through a
 * tolerance.
 */
#include "ScoreRhythm.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::score
{
namespace
{
struct Row
{
    // Length in quarter-note beats, and the written value that lasts that long.
    double beats;
    int type, dots;
};
constexpr Row plainRows[] = { { 4.0, 1, 0 },  { 3.0, 2, 1 }, { 2.0, 2, 0 },    { 1.5, 4, 1 },   { 1.0, 4, 0 },
                              { 0.75, 8, 1 }, { 0.5, 8, 0 }, { 0.375, 16, 1 }, { 0.25, 16, 0 }, { 0.125, 32, 0 } };
// A triplet value sounds two thirds of its written length: an eighth is 0.5 * 2 / 3 = 1/3 beat.
constexpr Row tripletRows[] = { { 1.0 / 3.0, 8, 0 }, { 2.0 / 3.0, 4, 0 }, { 1.0 / 6.0, 16, 0 } };

bool equal (double a, double b)
{
    return std::abs (a - b) < scoreEpsilon;
}

const Row* plainRowOf (double beats)
{
    for (const auto& r : plainRows)
        if (equal (beats, r.beats))
            return &r;
    return nullptr;
}

bool isTripletDuration (double beats)
{
    for (const auto& r : tripletRows)
        if (equal (beats, r.beats))
            return true;
    return false;
}

bool isWhole (double x)
{
    return std::abs (x - std::round (x)) < scoreEpsilon;
}

// Compares against the nearest multiple instead of taking a remainder, which could come out near
// `unit` for a position a hair below a multiple.
bool isMultipleOf (double x, double unit)
{
    return std::abs (x - std::round (x / unit) * unit) < scoreEpsilon;
}
} // namespace

std::vector<double> beatGroups (int num, int den)
{
    std::vector<double> groups;
    if (den == 8 && num > 0 && num % 3 == 0)
    {
        groups.assign ((size_t)(num / 3), 1.5);
    }
    else if (den == 8 && num > 0)
    {
        // Other eighth meters open with a group of three eighths, go on in pairs and put a
        // left-over eighth last. 7/8 gives 1.5, 1, 1; 8/8 gives 1.5, 1, 1, 0.5.
        groups.push_back (1.5);
        if (num >= 5)
            groups.insert (groups.end(), (size_t)((num - 3) / 2), 1.0);
        if (num > 3 && num % 2 == 0)
            groups.push_back (0.5);
    }
    else if (num > 0 && den > 0)
    {
        groups.assign ((size_t)num, 4.0 / den);
    }
    if (groups.empty())
        groups.push_back (4.0);
    return groups;
}

// On failure `value` is left as it was, so the caller must look at the result before using it.
bool durationOf (double beats, bool allowTriplet, NoteValue& value)
{
    if (allowTriplet)
        for (const auto& r : tripletRows)
            if (equal (beats, r.beats))
            {
                value = { r.type, r.dots };
                return true;
            }
    if (auto* r = plainRowOf (beats))
    {
        value = { r->type, r->dots };
        return true;
    }
    return false;
}

ScoreGrid::ScoreGrid (double len, int n, int d, const std::vector<double>& groups, std::vector<bool> flags)
    : length (len)
    , num (n)
    , den (d)
    , triplets (std::move (flags))
{
    // Yields one more boundary than there are groups: 7/8 gives 0, 1.5, 2.5, 3.5. Group k runs
    // from boundary k to k + 1, which the loops below rely on.
    boundaries.push_back (0.0);
    double sum = 0.0;
    for (auto g : groups)
        boundaries.push_back (sum += g);
}

bool ScoreGrid::isTripletBeat (double position) const
{
    if (triplets.empty())
        return false;
    // Flags count quarter-note beats, whatever the meter's groups are. The epsilon puts 0.9999999
    // in beat 1, and positions past the last flag use the last one.
    const auto index = (long long)std::floor (position + scoreEpsilon);
    return triplets[(size_t)std::clamp<long long> (index, 0, (long long)triplets.size() - 1)];
}

// Walks the grid points inside the span, in sixths or eighths of a beat depending on the beat at
// `from`, and keeps the one with the highest weight. In 4/4 the span 0.5 to 2.5 contains the
// boundaries 1 and 2; the middle of the bar weighs 5 against 4, so 2 is returned.
double ScoreGrid::stepAfter (double from, double to, bool* onGrid) const
{
    const double c = isTripletBeat (from) ? 1.0 / 6.0 : 1.0 / 8.0;
    // First multiple of c after `from`; the tiny addend stops a quotient just under a whole number
    // from yielding `from` itself. From 0.5 with c = 1/8 this is 5 * 0.125 = 0.625.
    const double first = c * std::floor (from / c + 1.0 + 1.0e-9);

    double best = (from + to) / 2.0;
    int bestWeight = -1;
    for (int k = 0;; ++k)
    {
        const double d = first + k * c;
        if (! (d < to - scoreEpsilon))
            break;
        if (d <= from + scoreEpsilon)
            continue;

        int weight = 0;
        const bool boundary =
            std::any_of (boundaries.begin(), boundaries.end(), [d] (double b) { return equal (b, d); });
        // Tested in order from strong to weak, because a boundary would also pass the finer tests
        // below it.
        if (num == 4 && den == 4 && equal (d, 2.0))
            weight = 5;
        else if (boundary)
            weight = 4;
        else if (isWhole (2.0 * d))
            weight = 3;
        else if (isWhole (4.0 * d))
            weight = 2;
        else if (isWhole (8.0 * d))
            weight = 1;
        else if (isWhole (3.0 * d) || isWhole (6.0 * d))
            weight = 2;

        // Strictly greater, so the earliest of equally strong points wins: 1 rather than 2 in 3/4.
        if (weight > bestWeight)
        {
            bestWeight = weight;
            best = d;
        }
    }
    if (onGrid != nullptr)
        *onGrid = bestWeight >= 0;
    return best;
}

bool ScoreGrid::fitsNote (double a, double b) const
{
    if (isTripletBeat (a))
    {
        const double beat = std::floor (a + scoreEpsilon);
        // A note that begins in a triplet beat must also end there; longer ones get cut.
        if (a + b > beat + 1.0 + scoreEpsilon)
            return false;
        if (! isTripletDuration (b) && plainRowOf (b) == nullptr)
            return false;
        return isMultipleOf (a - beat, b >= 0.5 ? 1.0 / 3.0 : 1.0 / 6.0);
    }

    const Row* row = plainRowOf (b);
    if (row == nullptr)
        return false;

    // A run of whole beat groups from a group boundary.
    for (size_t k = 0; k + 1 < boundaries.size(); ++k)
    {
        // Such a run may cross the middle of the bar: in 4/4 a half note from beat 1 to 3 stays
        // whole, while fitsRest refuses the same span.
        if (! equal (a, boundaries[k]))
            continue;
        for (size_t m = k + 1; m < boundaries.size(); ++m)
            if (equal (b, boundaries[m] - boundaries[k]))
                return true;
    }

    if (den == 4 && (equal (b, 3.0) || equal (b, 2.0) || equal (b, 1.5) || equal (b, 1.0)))
    {
        // Simple syncopations stay in one piece: a quarter may start on any sixteenth, a dotted
        // quarter on any half beat, and halves need a whole beat.
        bool aligned = equal (b, 1.5) ? isWhole (2.0 * a) : equal (b, 1.0) ? isWhole (4.0 * a) : isWhole (a);
        return aligned && a + b <= length + scoreEpsilon;
    }

    for (size_t k = 0; k + 1 < boundaries.size(); ++k)
    {
        if (a >= boundaries[k] - scoreEpsilon && a + b <= boundaries[k + 1] + scoreEpsilon)
        {
            const double undotted = 4.0 / row->type;
            // Within one group a dotted value starts on multiples of half its undotted length, a
            // plain one on sixteenths, or on its own length if shorter. An eighth at 0.75 in 4/4
            // crosses into the next group, reaches no return here and is refused.
            const double unit = row->dots > 0 ? undotted / 2.0 : std::min (0.25, undotted);
            return isMultipleOf (a - boundaries[k], unit);
        }
    }
    return false;
}

bool ScoreGrid::fitsRest (double a, double b) const
{
    // Comes first because a silent bar is one rest even when no table row has its length, as with
    // 3.5 beats in 7/8.
    if (equal (a, 0.0) && equal (b, length))
        return true;

    if (isTripletBeat (a))
    {
        const double beat = std::floor (a + scoreEpsilon);
        if (a + b > beat + 1.0 + scoreEpsilon)
            return false;
        if (! isTripletDuration (b) && plainRowOf (b) == nullptr)
            return false;
        return isMultipleOf (a - beat, 1.0 / 6.0);
    }

    const Row* row = plainRowOf (b);
    if (row == nullptr)
        return false;
    // Quarter-based meters use no dotted rests: 1.5 beats of silence from the start of a 4/4 bar
    // become 1 and 0.5.
    if (den == 4 && row->dots > 0)
        return false;
    if (num == 4 && den == 4 && equal (b, 2.0))
        return equal (a, 0.0) || equal (a, 2.0);

    for (size_t k = 0; k + 1 < boundaries.size(); ++k)
    {
        if (a >= boundaries[k] - scoreEpsilon && a + b <= boundaries[k + 1] + scoreEpsilon)
        {
            // Stricter than for notes: a plain rest must lie on a multiple of its own length
            // within the group.
            const double unit = 4.0 / row->type;
            return isMultipleOf (a - boundaries[k], row->dots > 0 ? unit / 2.0 : unit);
        }
    }
    return false;
}

// Recurses into the left part and loops on the right, so spans are appended in time order. In 4/4
// a note from 0.5 to 2.5 does not fit, is cut at 2, and comes out as 1.5 beats and 0.5.
template <typename Fits>
void ScoreGrid::split (double from, double to, int depth, const Fits& fits, std::vector<Span>& out) const
{
    for (;;)
    {
        if (to - from < scoreEpsilon)
            return;
        if (depth > 24 || fits (from, to - from))
            break;
        bool onGrid = false;
        const double e = stepAfter (from, to, &onGrid);
        if (! onGrid || e <= from + 1.0e-9 || e >= to - 1.0e-9)
            break;
        // Counts cuts in the loop as well as in the recursion, so the limit covers both. At the
        // limit the rest of the span is still written, as one piece, and no time is lost.
        ++depth;
        split (from, e, depth, fits, out);
        from = e;
    }
    out.push_back ({ from, to - from });
}

std::vector<ScoreGrid::Span> ScoreGrid::splitNote (double from, double to) const
{
    std::vector<Span> spans;
    split (
        from, to, 1, [this] (double a, double b) { return fitsNote (a, b); }, spans);
    return spans;
}

std::vector<ScoreGrid::Span> ScoreGrid::splitRest (double from, double to) const
{
    std::vector<Span> spans;
    split (
        from, to, 1, [this] (double a, double b) { return fitsRest (a, b); }, spans);
    return spans;
}
} // namespace vexadaw::score
