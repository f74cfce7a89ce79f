/*
 * Turns key texts, beats and chord stamp numbers into the scales, labels and chord lookups of a
 * piano roll. The functions work only from their arguments, so they share no state and need no
 * order of calls. Beats go through the song's bar map: positionLabel builds on barIndexAt, and
 * chordAt on chordStartBeat. Small tolerances absorb floating-point error, so a beat a hair before
 * a barline counts as on it.
 */
#include "editors/roll/RollMusic.h"

#include <cmath>

namespace vexadaw::roll
{

bool parseKeyScale (const juce::String& keyText, std::array<bool, 12>& inScale, int& tonic)
{
    const auto text = keyText.trim();
    if (text.isEmpty())
        return false;

    int pc = 0;
    switch (juce::CharacterFunctions::toUpperCase (text[0]))
    {
        case 'A':
            pc = 9;
            break;
        case 'B':
            pc = 11;
            break;
        case 'C':
            pc = 0;
            break;
        case 'D':
            pc = 2;
            break;
        case 'E':
            pc = 4;
            break;
        case 'F':
            pc = 5;
            break;
        case 'G':
            pc = 7;
            break;
        default:
            return false;
    }

    auto rest = text.substring (1);
    if (rest.startsWith ("#"))
    {
        pc = (pc + 1) % 12;
        rest = rest.substring (1);
    }
    else if (rest.startsWith ("b"))
    {
        // Adding 11 modulo 12 is one semitone down without going negative: "Cb" gives 0 + 11 = 11,
        // "Bb" gives 11 + 11 = 22, so 10.
        pc = (pc + 11) % 12;
        rest = rest.substring (1);
    }
    rest = rest.trim().toLowerCase();
    const bool minor = rest.startsWith ("m") && ! rest.startsWith ("maj");

    static constexpr int majorSteps[] = { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr int minorSteps[] = { 0, 2, 3, 5, 7, 8, 10 };
    inScale.fill (false);
    // Degrees wrap past the octave: for "Am" the tonic is 9 and the minor third lands on (9 + 3) %
    // 12 = 0.
    for (int i = 0; i < 7; ++i)
        inScale[(size_t)((pc + (minor ? minorSteps[i] : majorSteps[i])) % 12)] = true;
    tonic = pc;
    return true;
}

juce::String lengthLabel (double beats)
{
    const auto quarters = beats * 4.0;
    const auto n = std::round (quarters);
    if (std::abs (quarters - n) > 1.0e-6 || n <= 0.0)
        return juce::String (beats, 2) + "b";

    // The denominator is a power of two, so halving is enough to reduce fully: 1.5 beats are 6
    // sixteenths, and 6/16 becomes 3/8.
    auto numerator = (long long)n;
    long long denominator = 16;
    while (numerator % 2 == 0 && denominator % 2 == 0)
    {
        numerator /= 2;
        denominator /= 2;
    }
    if (denominator == 1)
        return numerator == 1 ? juce::String ("1 beat x4") : juce::String (numerator) + "b";
    return juce::String (numerator) + "/" + juce::String (denominator);
}

int barIndexAt (const Song& song, double beat)
{
    return (int)std::floor (song.barAtBeat (beat) + 1.0e-9);
}

juce::String positionLabel (const Song& song, double beat)
{
    const auto bar = barIndexAt (song, beat);
    // barIndexAt may round up into a bar that starts just after the beat, so the tiny negative
    // remainder is clamped to 0.
    const auto inBar = std::max (0.0, beat - song.barToBeat (bar));
    const auto wholeBeats = std::floor (inBar + 1.0e-9);
    const auto sixteenth = std::floor ((inBar - wholeBeats) * 4.0 + 1.0e-9);
    return juce::String (bar + 1) + "." + juce::String ((int)wholeBeats + 1) + "." +
           juce::String ((int)std::max (0.0, sixteenth) + 1);
}

// The case numbers must stay in step with the label order in stampLabel: 4 gives 3, 7, 10 and is
// labelled "m7".
std::vector<int> stampIntervals (int mode)
{
    switch (mode)
    {
        case 1:
            return { 4, 7 };
        case 2:
            return { 3, 7 };
        case 3:
            return { 4, 7, 10 };
        case 4:
            return { 3, 7, 10 };
        case 5:
            return { 4, 7, 11 };
        case 6:
            return { 2, 7 };
        case 7:
            return { 5, 7 };
        case 8:
            return { 4, 7, 14 };
        default:
            return {};
    }
}

juce::String stampLabel (int mode)
{
    static const char* const labels[] = {
        "none (single note)", "maj", "min", "7", "m7", "maj7", "sus2", "sus4", "add9", "spine (chord track, voiced)"
    };
    return mode >= 0 && mode < 10 ? juce::String (labels[mode]) : juce::String();
}

double chordStartBeat (const Song& song, const SongChord& chord)
{
    return song.barToBeat (chord.bar - 1.0);
}

const SongChord* chordAt (const Song& song, double beat)
{
    const SongChord* best = nullptr;
    double bestStart = 0.0;
    for (const auto& chord : song.chords)
    {
        const auto start = chordStartBeat (song, chord);
        // The whole list is scanned, so chords need no order; on equal starts >= lets the later
        // entry win.
        if (start <= beat + 1.0e-6 && (best == nullptr || start >= bestStart))
        {
            best = &chord;
            bestStart = start;
        }
    }
    return best;
}

bool isBarStart (const Song& song, double beat)
{
    const auto bar = std::round (song.barAtBeat (beat));
    return std::abs (song.barToBeat (bar) - beat) < 1.0e-6;
}

} // namespace vexadaw::roll
