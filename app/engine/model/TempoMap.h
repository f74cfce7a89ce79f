#pragma once

#include <core/Metre.h>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace vexadaw::engine
{

/** An immutable, precomputed conversion table between edit time (seconds) and
    engine beats, built from a tempo sequence. Safe to share between threads.

    Units: an engine beat is one denominator note of the time signature in
    force; a tempo in bpm counts engine beats per minute. Time signatures do
    not change the time of a beat; they only group beats into bars and
    relate them to quarter notes, by the rule of MetreMap (which the song
    layer converts through as well).

    Tempo-curve shape. Each tempo point has a curve c in -1..1 that shapes the
    way from its tempo t0 to the next point's tempo t1 over the beats between:
      - c = 1 holds t0 until the next point (a step; the default),
      - c = -1 jumps to t1 right at the point,
      - c = 0 ramps linearly in beats from t0 to t1,
      - otherwise the tempo follows t0 + (t1 - t0) * x^p with p = (1 + c) / (1 - c)
        and x the fraction of the way in beats (c > 0 eases in, c < 0 eases out),
        sampled at 32 equal steps of the way and joined by straight lines.
    After the last point the tempo holds. Before beat 0 the first tempo holds.
    Within each straight piece time and beats convert in closed form
    (t = 60/k ln(1 + k b / bpm)), so both directions are exact inverses up to
    rounding, and each lookup is a binary search. */
class TempoMap
{
public:
    struct TempoPoint
    {
        double beat = 0.0;
        double bpm = 120.0;
        float curve = 1.0f;
    };

    struct TimeSigPoint
    {
        double beat = 0.0;
        int numerator = 4, denominator = 4;
    };

    /** Points are sorted here; the first tempo and time signature act from beat 0
        whatever beat they carry. Empty lists give 120 bpm and 4/4. Values no
        TempoSequence lets through are repaired: a negative or non-finite beat
        becomes 0, a bpm that is not a positive number 120, a curve is limited
        to -1..1 (1 when not finite); time signatures as MetreMap::repaired. */
    TempoMap (std::vector<TempoPoint> tempos, std::vector<TimeSigPoint> timeSigs);

    double beatsToTime (double engineBeats) const noexcept;
    double timeToBeats (double seconds) const noexcept;
    double getBpmAt (double engineBeats) const noexcept;

    const TimeSigPoint& getTimeSigAt (double engineBeats) const noexcept;
    const std::vector<TimeSigPoint>& getTimeSigs() const noexcept { return timeSigs; }
    const std::vector<TempoPoint>& getTempos() const noexcept { return tempos; }

    /** Quarter notes from beat 0 to the given engine beat, through the time
        signatures (an engine beat under x/8 is half a quarter note). */
    double beatsToQuarterNotes (double engineBeats) const noexcept
    {
        return metre.engineBeatsToQuarterNotes (engineBeats);
    }

    /** The time signatures as the shared metre rule. */
    const MetreMap& getMetre() const noexcept { return metre; }

    /** Beats at which the tempo changes slope (piece starts), for writers that
        can only store stepped tempos (MIDI files). */
    std::vector<double> getPieceStartBeats() const;

    static constexpr int curveSteps = 32;

private:
    struct Piece
    {
        double beat, time, bpm, slope; // slope in bpm per beat
    };

    int pieceForBeat (double) const noexcept;
    int pieceForTime (double) const noexcept;

    std::vector<TempoPoint> tempos;
    std::vector<TimeSigPoint> timeSigs;
    MetreMap metre; // one segment per entry of timeSigs
    std::vector<Piece> pieces;
};

} // namespace vexadaw::engine
