#pragma once

#include "Song.h"

#include <functional>
#include <utility>

namespace vexadaw
{

/** Pure functions that place things in time and name notes and chords.
    None keeps state or fails; any thread may call them on a song it owns.

    Units: a beat is a quarter note from the song start; an engine beat is one
    denominator note of the time signature in force (a quarter note under x/4,
    an eighth under x/8; a quarter note before the first meter point). */

/** Engine beat of a quarter-note beat, through the song's meter map
    (MetreMap::quarterNotesToEngineBeats of Song::metre()). */
double editBeatAt (const Song& song, double beat);

/** One chord run: the beat where it starts and the chord symbol as written. */
using ChordRun = std::pair<double, juce::String>;

/** Chord runs of the song's raw "chords" array (kept in Song::extras), in
    file order; neighbours with the same symbol merge into one run. Symbols
    are not parsed. Empty when the song has no "chords" array. */
std::vector<ChordRun> chordRuns (const Song& song);

/** Chord runs of any "chords" array: each element's "chord" text (elements
    without one are skipped) at its "bar" (counted from 1, default 1), turned
    into a beat by toBeat (given a bar position from 0). Anything that is not
    an array gives no runs. */
std::vector<ChordRun> chordRunsFromJson (const juce::var& chords, const std::function<double (double)>& toBeat);

/** Identity of a note across two songs: round(start*1000) ":" pitch ":"
    round(len*1000) ":" round(vel*100), halves away from zero. A product that
    is not finite counts as 0. */
juce::String noteKey (const SongNote& note);

/** Note name with octave: 60 is "C4", 0 is "C-1", 127 is "G9". */
juce::String pitchName (int noteNumber);

/** MIDI note number 0..127 of a text such as "C4", "c#4", "Eb3" or "61"
    (numbers and octaves are clamped into range), or -1 when the text names
    no pitch. */
int parsePitch (const juce::String& text);

/** New value of a typed numeric edit: "+5", "*2" and "/2" act on the current
    value ("/0" keeps it), anything else is absolute (its leading number, 0
    when there is none); units "bpm", "db", "hz", "ms" and "%" are ignored and
    an empty text keeps the current value, as does a result that is not
    finite. */
double parseNumberEdit (const juce::String& text, double currentValue);

} // namespace vexadaw
