#pragma once

#include "TempoMap.h"

namespace vexadaw::engine
{

/** Where launcher play and stop requests take effect: the next boundary of a
    grid at or after the moment of the request.

    The edit stores the type as an integer; the values:

    | value | grid                  | value | grid                     |
    |-------|-----------------------|-------|--------------------------|
    | 0     | none (at once)        | 10    | dotted quarter           |
    | 1     | every 8 bars          | 11    | eighth-note triplet      |
    | 2     | every 4 bars          | 12    | eighth note              |
    | 3     | every 2 bars          | 13    | dotted eighth            |
    | 4     | every bar             | 14    | sixteenth-note triplet   |
    | 5     | half-note triplet     | 15    | sixteenth note           |
    | 6     | half note             | 16    | dotted sixteenth         |
    | 7     | dotted half           | 17    | 32nd-note triplet        |
    | 8     | quarter-note triplet  | 18    | 32nd note                |
    | 9     | quarter note          | 19    | dotted 32nd              |

    Bars are the bars of the metre in force: a bar of n/d lasts n engine
    beats, and a time signature always starts a new bar (a change inside a
    bar ends that bar short). Multi-bar grids count bars from the start of
    the edit. Note-value grids run from each bar line (a quarter note is
    d/4 engine beats under n/d), so every bar line is also a boundary.
    A value outside 0..19 reads as every bar. */
enum class LaunchQuantisation
{
    none = 0,
    eightBars,
    fourBars,
    twoBars,
    bar,
    halfTriplet,
    half,
    halfDotted,
    quarterTriplet,
    quarter,
    quarterDotted,
    eighthTriplet,
    eighth,
    eighthDotted,
    sixteenthTriplet,
    sixteenth,
    sixteenthDotted,
    thirtySecondTriplet,
    thirtySecond,
    thirtySecondDotted
};

/** The type of a stored integer (outside 0..19: bar). */
LaunchQuantisation launchQuantisationFromInt (int value) noexcept;

/** The first boundary at or after engineBeat (within 1e-9 beats counts as
    on it), in engine beats. `none` returns the beat itself. Any thread;
    never allocates. */
double getNextLaunchBoundary (const TempoMap&, LaunchQuantisation, double engineBeat) noexcept;

/** The first boundary whose sample (timeToSample of its time) is at or after
    `sample`, in engine beats. With `none`, the beat of the sample itself.
    Any thread; never allocates. */
double getLaunchBoundaryAtOrAfterSample (const TempoMap&, LaunchQuantisation, juce::int64 sample,
                                         double sampleRate) noexcept;

} // namespace vexadaw::engine
