#pragma once

#include "song/Song.h"

#include <array>
#include <vector>

/** Small pure helpers of the piano roll: key scales, the musical labels of
    positions and lengths, chord stamp shapes and the chord in force at a beat.
    None keeps state or fails; any thread. */
namespace vexadaw::roll
{

/** Reads a key text such as "C#m", "Eb" or "Cmaj7": a tonic letter A..G
    (any case), an optional "#" or "b", then a mode that is natural minor when
    it starts with "m" but not "maj", else major. Fills the seven scale
    degrees into `inScale` (cleared first) and the tonic's pitch class.
    False, with `inScale` untouched, for an empty text or another letter
    (an "H" key names no scale here). */
bool parseKeyScale (const juce::String& keyText, std::array<bool, 12>& inScale, int& tonic);

/** A length as musicians read it: whole quarter beats as a reduced fraction
    of a whole note ("1/16", "1/8", "3/8", "3/4"), whole notes as "1 beat x4"
    or "2b", anything else with two decimals and "b". */
juce::String lengthLabel (double beats);

/** Bar, beat and sixteenth of a beat (all counted from 1, through the meter
    map) joined by ".", e.g. "2.3.1". */
juce::String positionLabel (const Song& song, double beat);

/** The bar (from 0) that holds a beat, through the meter map. */
int barIndexAt (const Song& song, double beat);

/** The semitone intervals above the drawn pitch of chord stamp shapes 1..8
    (0 and 9 have none here). */
std::vector<int> stampIntervals (int mode);

/** The menu label of a chord stamp shape 0..9. */
juce::String stampLabel (int mode);

/** Beat at which a chord starts (its bar counts from 1, fractions through
    the meter map). */
double chordStartBeat (const Song& song, const SongChord& chord);

/** The chord in force at a beat: the one whose start is the latest at or
    before beat + 1e-6; nullptr when none. */
const SongChord* chordAt (const Song& song, double beat);

/** True when the beat is the start of a bar, within 1e-6. */
bool isBarStart (const Song& song, double beat);

} // namespace vexadaw::roll
