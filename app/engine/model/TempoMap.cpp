/*
 * Turns tempo points into a table of pieces, each with a start beat, start time, start tempo and
 * slope, and converts between beats and seconds with it. The constructor repairs and sorts the
 * points, then walks them while summing the elapsed time, so each piece starts where the one
 * before ended. A lookup finds the piece by binary search and applies pieceTime or pieceBeats to
 * the remainder.
 */
#include "TempoMap.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::engine
{

namespace
{
// Seconds taken by beatsIn beats from the start of a piece, the integral of 60 / tempo. A ramp
// from 60 to 120 bpm over 4 beats has slope 15 and takes 60 / 15 * ln 2, about 2.77 s.
double pieceTime (double bpm, double slope, double beatsIn) noexcept
{
    if (slope == 0.0)
        return 60.0 * beatsIn / bpm;

    // log1p keeps nearly flat ramps as precise as constant pieces.
    return 60.0 / slope * std::log1p (slope * beatsIn / bpm);
}

double pieceBeats (double bpm, double slope, double secondsIn) noexcept
{
    if (slope == 0.0)
        return secondsIn * bpm / 60.0;

    return bpm / slope * std::expm1 (slope * secondsIn / 60.0);
}
} // namespace

TempoMap::TempoMap (std::vector<TempoPoint> t, std::vector<TimeSigPoint> s)
    : tempos (std::move (t))
    , timeSigs (std::move (s))
{
    // Repair what no tempo sequence lets through, so that no point can make a
    // conversion divide by zero or return NaN.
    for (auto& p : tempos)
    {
        p.beat = std::isfinite (p.beat) ? juce::jmax (0.0, p.beat) : 0.0;
        p.bpm = std::isfinite (p.bpm) && p.bpm > 0.0 ? p.bpm : 120.0;
        p.curve = std::isfinite (p.curve) ? juce::jlimit (-1.0f, 1.0f, p.curve) : 1.0f;
    }

    for (auto& sig : timeSigs)
    {
        sig.beat = std::isfinite (sig.beat) ? juce::jmax (0.0, sig.beat) : 0.0;
        const auto point = MetreMap::repaired ({ sig.beat, sig.numerator, sig.denominator });
        sig.numerator = point.numerator;
        sig.denominator = point.denominator;
    }

    auto byBeat = [] (const auto& a, const auto& b) { return a.beat < b.beat; };
    // Stable, so points on the same beat keep the order they were given in, which decides below
    // which of them takes effect.
    std::stable_sort (tempos.begin(), tempos.end(), byBeat);
    std::stable_sort (timeSigs.begin(), timeSigs.end(), byBeat);

    if (tempos.empty())
        tempos.push_back ({});

    if (timeSigs.empty())
        timeSigs.push_back ({});

    // The front point has the smallest beat, so moving it to 0 keeps the list sorted.
    tempos.front().beat = 0.0;
    timeSigs.front().beat = 0.0;

    std::vector<MetrePoint> metrePoints;

    for (auto& sig : timeSigs)
        metrePoints.push_back ({ sig.beat, sig.numerator, sig.denominator });

    metre = MetreMap::fromEngineBeats (std::move (metrePoints));

    double time = 0.0;

    auto addPiece = [&] (double beat, double bpm, double slope) { pieces.push_back ({ beat, time, bpm, slope }); };

    for (size_t i = 0; i < tempos.size(); ++i)
    {
        const auto& p = tempos[i];

        if (i + 1 == tempos.size())
        {
            // The last point gets a flat piece whatever its curve, so pieces is never empty and
            // the lookups can use pieces.front().
            addPiece (p.beat, p.bpm, 0.0);
            break;
        }

        const auto& next = tempos[i + 1];
        const double span = next.beat - p.beat;

        // Of several points on one beat only the last makes a piece; the others have no length and
        // would divide by zero in the slope.
        if (span <= 0.0)
            continue;

        const double c = juce::jlimit (-1.0, 1.0, (double)p.curve);
        const double t0 = p.bpm, t1 = next.bpm;

        if (c >= 1.0 || t0 == t1)
        {
            addPiece (p.beat, t0, 0.0);
            time += pieceTime (t0, 0.0, span);
        }
        else if (c <= -1.0)
        {
            addPiece (p.beat, t1, 0.0);
            time += pieceTime (t1, 0.0, span);
        }
        else if (c == 0.0)
        {
            const double slope = (t1 - t0) / span;
            addPiece (p.beat, t0, slope);
            time += pieceTime (t0, slope, span);
        }
        else
        {
            // A curve of 0.5 gives power 3: from 100 to 200 bpm, the tempo halfway is 100 + 100 *
            // 0.125 = 112.5.
            const double power = (1.0 + c) / (1.0 - c);
            double beat = p.beat, bpm = t0;

            for (int k = 1; k <= curveSteps; ++k)
            {
                const double x = (double)k / curveSteps;
                // The last step takes the next point's own values, so rounding leaves no gap
                // before the following piece.
                const double nextBeat = k == curveSteps ? next.beat : p.beat + span * x;
                const double nextBpm = k == curveSteps ? t1 : t0 + (t1 - t0) * std::pow (x, power);
                const double slope = (nextBpm - bpm) / (nextBeat - beat);
                addPiece (beat, bpm, slope);
                time += pieceTime (bpm, slope, nextBeat - beat);
                beat = nextBeat;
                bpm = nextBpm;
            }
        }
    }
}

int TempoMap::pieceForBeat (double beat) const noexcept
{
    // upper_bound finds the first piece that starts after beat, and the one before it holds beat.
    // A beat exactly on a boundary belongs to the later piece.
    auto it = std::upper_bound (pieces.begin(), pieces.end(), beat,
                                [] (double b, const Piece& piece) { return b < piece.beat; });
    return juce::jmax (0, (int)std::distance (pieces.begin(), it) - 1);
}

int TempoMap::pieceForTime (double seconds) const noexcept
{
    auto it = std::upper_bound (pieces.begin(), pieces.end(), seconds,
                                [] (double t, const Piece& piece) { return t < piece.time; });
    return juce::jmax (0, (int)std::distance (pieces.begin(), it) - 1);
}

double TempoMap::beatsToTime (double beats) const noexcept
{
    // Positions before the start extend the first piece's opening tempo backwards: at 120 bpm,
    // beat -2 is at -1 s.
    if (beats <= 0.0)
        return 60.0 * beats / pieces.front().bpm;

    const auto& p = pieces[(size_t)pieceForBeat (beats)];
    return p.time + pieceTime (p.bpm, p.slope, beats - p.beat);
}

double TempoMap::timeToBeats (double seconds) const noexcept
{
    if (seconds <= 0.0)
        return seconds * pieces.front().bpm / 60.0;

    const auto& p = pieces[(size_t)pieceForTime (seconds)];
    return p.beat + pieceBeats (p.bpm, p.slope, seconds - p.time);
}

double TempoMap::getBpmAt (double beats) const noexcept
{
    if (beats <= 0.0)
        return pieces.front().bpm;

    const auto& p = pieces[(size_t)pieceForBeat (beats)];
    return p.bpm + p.slope * (beats - p.beat);
}

const TempoMap::TimeSigPoint& TempoMap::getTimeSigAt (double beats) const noexcept
{
    // The segment number indexes timeSigs directly, which works because metre was built from that
    // list after sorting.
    return timeSigs[(size_t)metre.segmentAtEngineBeat (beats)];
}

std::vector<double> TempoMap::getPieceStartBeats() const
{
    std::vector<double> beats;

    for (auto& p : pieces)
        beats.push_back (p.beat);

    return beats;
}

} // namespace vexadaw::engine
