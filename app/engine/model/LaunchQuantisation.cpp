/*
 * Finds the beat at which a quantised launch may happen, given a tempo map whose time signatures
 * can change. The search walks the signature segments in order, carrying a running bar count so
 * that multi-bar grids stay aligned to the start of the edit across metre changes. Note-value
 * grids restart at each bar line instead. The sample-based entry point converts to beats, uses the
 * same search, and checks the result against the sample clock.
 */
#include "LaunchQuantisation.h"
#include "../util/EngineTime.h"

#include <cmath>

namespace vexadaw::engine
{

namespace
{
// Tolerance for rounding errors: a position this close to a grid line counts as being on it, so it
// is not pushed a whole step further.
constexpr double onGrid = 1.0e-9;

// Returns 0 for anything that is not a bar grid, which is how the caller picks the note-value
// branch.
int barsOf (LaunchQuantisation q) noexcept
{
    switch (q)
    {
        case LaunchQuantisation::eightBars:
            return 8;
        case LaunchQuantisation::fourBars:
            return 4;
        case LaunchQuantisation::twoBars:
            return 2;
        case LaunchQuantisation::bar:
            return 1;
        default:
            return 0;
    }
}

/** Length of a note-value grid in quarter notes (0 for bar grids). */
double quartersOf (LaunchQuantisation q) noexcept
{
    constexpr double third = 1.0 / 3.0;

    switch (q)
    {
        case LaunchQuantisation::halfTriplet:
            return 4.0 * third;
        case LaunchQuantisation::half:
            return 2.0;
        case LaunchQuantisation::halfDotted:
            return 3.0;
        case LaunchQuantisation::quarterTriplet:
            return 2.0 * third;
        case LaunchQuantisation::quarter:
            return 1.0;
        case LaunchQuantisation::quarterDotted:
            return 1.5;
        case LaunchQuantisation::eighthTriplet:
            return third;
        case LaunchQuantisation::eighth:
            return 0.5;
        case LaunchQuantisation::eighthDotted:
            return 0.75;
        case LaunchQuantisation::sixteenthTriplet:
            return 0.5 * third;
        case LaunchQuantisation::sixteenth:
            return 0.25;
        case LaunchQuantisation::sixteenthDotted:
            return 0.375;
        case LaunchQuantisation::thirtySecondTriplet:
            return 0.25 * third;
        case LaunchQuantisation::thirtySecond:
            return 0.125;
        case LaunchQuantisation::thirtySecondDotted:
            return 0.1875;
        default:
            return 0.0;
    }
}

/** Whole bars from `from` to `to` in a metre segment (a short last bar counts). */
juce::int64 barsBetween (double from, double to, double barLength) noexcept
{
    return (juce::int64)std::ceil ((to - from) / barLength - onGrid);
}

// Steps needed to cover the distance: 5 beats in steps of 4 gives 2, and exactly 4 gives 1.
double ceilSteps (double distance, double step) noexcept
{
    return std::ceil (distance / step - onGrid);
}
} // namespace

LaunchQuantisation launchQuantisationFromInt (int value) noexcept
{
    return value >= 0 && value <= (int)LaunchQuantisation::thirtySecondDotted ? (LaunchQuantisation)value
                                                                              : LaunchQuantisation::bar;
}

// Returns `beat` itself when it already lies on the grid. Negative beats are clamped to 0 and
// non-finite ones give 0.
double getNextLaunchBoundary (const TempoMap& map, LaunchQuantisation q, double beat) noexcept
{
    if (! std::isfinite (beat))
        return 0.0;

    beat = juce::jmax (0.0, beat);

    if (q == LaunchQuantisation::none)
        return beat;

    const auto& sigs = map.getTimeSigs();
    const int everyBars = barsOf (q);
    const double quarters = quartersOf (q);
    juce::int64 barsBefore = 0;

    for (size_t i = 0; i < sigs.size(); ++i)
    {
        const double start = i == 0 ? 0.0 : sigs[i].beat;
        const bool last = i + 1 == sigs.size();
        const double end = last ? std::numeric_limits<double>::infinity() : sigs[i + 1].beat;
        // Beats here are denominator notes, so a bar is as long as its numerator; the floor of 1
        // prevents a division by zero.
        const double barLength = juce::jmax (1, sigs[i].numerator);

        if (beat < end - onGrid)
        {
            const double target = juce::jmax (beat, start);

            if (everyBars > 0)
            {
                auto m = (juce::int64)ceilSteps (target - start, barLength);
                const auto index = barsBefore + m;
                // Rounds up to the next multiple of everyBars counted from the edit's start. With
                // 4/4 changing to 3/4 at beat 8, four-bar launch from beat 9: m is 1, the index is
                // 2 + 1 = 3, one more bar is added, and the result is 8 + 2 * 3 = 14. The outer
                // modulo adds nothing when the index is already a multiple.
                m += (everyBars - index % everyBars) % everyBars;
                const double candidate = start + (double)m * barLength;

                // A candidate at or past the segment's end was measured with the wrong bar length,
                // so the search carries on from the next segment's start.
                if (last || candidate < end - onGrid)
                    return candidate;
            }
            else
            {
                // Note grids restart at every bar line.
                const double barStart = start + std::floor ((target - start) / barLength + onGrid) * barLength;
                // Converts quarter notes to beats of this metre: in 6/8 a quarter is 1 * 8 / 4 = 2
                // beats.
                const double step = quarters * sigs[i].denominator / 4.0;
                const double candidate = barStart + ceilSteps (target - barStart, step) * step;
                // Caps the result at the bar line, or at the metre change if that cuts the bar
                // short. A dotted quarter in 4/4 from beat 7.2 would give 8.5, so 8 is returned.
                const double nextBar = juce::jmin (end, barStart + barLength);

                return candidate < nextBar - onGrid ? candidate : nextBar;
            }
        }

        if (! last)
            barsBefore += barsBetween (start, end, barLength);
    }

    // Reached only when the map has no time signatures, as the last segment always returns.
    return beat;
}

double getLaunchBoundaryAtOrAfterSample (const TempoMap& map, LaunchQuantisation q, juce::int64 sample,
                                         double sampleRate) noexcept
{
    const double beat = map.timeToBeats (sampleToTime (sample, sampleRate));

    if (q == LaunchQuantisation::none)
        return beat;

    // A beat rounded a hair past a boundary that lands on this very sample
    // still counts as on it.
    double boundary = getNextLaunchBoundary (map, q, beat - 1.0e-6);

    // Steps to the next boundary while the current one still lands before the requested sample.
    // The nudge is far larger than onGrid, so the search does not return the same boundary again,
    // and the guard bounds the work.
    for (int guard = 0; guard < 4 && timeToSample (map.beatsToTime (boundary), sampleRate) < sample; ++guard)
        boundary = getNextLaunchBoundary (map, q, boundary + 1.0e-6);

    return boundary;
}

} // namespace vexadaw::engine
