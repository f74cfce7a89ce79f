/*
 * Turns song positions, chords, notes and typed values into forms an editor can show, compare or
 * apply. chordRuns() takes the chord list out of the song's extras and passes it to
 * chordRunsFromJson() with a bar-to-beat conversion, so the merging logic itself needs no Song.
 * pitchName() and parsePitch() share one octave numbering, in which note 60 is C4. Nothing here
 * changes the song or keeps state between calls.
 */
#include "SongTime.h"

#include <core/JsonText.h>

#include <cmath>

namespace vexadaw
{

namespace
{
// Rounded to the nearest integer, halves away from zero, as decimal text.
juce::String roundedText (double value)
{
    if (! std::isfinite (value))
        return "0";
    auto rounded = std::round (value);
    // The limit lies just under the int64 maximum of about 9.22e18, beyond which the cast would be
    // undefined.
    if (std::abs (rounded) < 9.0e18)
        return juce::String ((juce::int64)rounded);
    return juce::String (rounded, 0);
}

int pitchClassOfLetter (juce::juce_wchar letter)
{
    switch (juce::CharacterFunctions::toUpperCase (letter))
    {
        case 'A':
            return 9;
        case 'B':
            return 11;
        case 'C':
            return 0;
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return 5;
        case 'G':
            return 7;
        default:
            return -1;
    }
}

bool isAllOf (const juce::String& text, const char* allowed)
{
    // The empty check matters because containsOnly() is true for empty text, so a bare "C" would
    // otherwise pass as having an octave.
    return text.isNotEmpty() && text.containsOnly (allowed);
}
} // namespace

double editBeatAt (const Song& song, double beat)
{
    return song.metre().quarterNotesToEngineBeats (beat);
}

std::vector<ChordRun> chordRuns (const Song& song)
{
    if (auto* extras = song.extras.getDynamicObject())
        if (extras->hasProperty ("chords"))
            return chordRunsFromJson (extras->getProperty ("chords"),
                                      [&song] (double bar) { return song.barToBeat (bar); });
    return {};
}

// Repeats of the previous symbol are merged: Am, Am, F in bars 1, 2, 3 give two runs, at toBeat
// (0) and toBeat (2). Entries are taken in array order, without sorting, and skipped ones do not
// break a run.
std::vector<ChordRun> chordRunsFromJson (const juce::var& chords, const std::function<double (double)>& toBeat)
{
    std::vector<ChordRun> runs;
    auto* array = chords.getArray();
    if (array == nullptr)
        return runs;

    for (auto& element : *array)
    {
        auto* object = element.getDynamicObject();
        if (object == nullptr || ! object->hasProperty ("chord"))
            continue;
        auto symbol = jsonToText (object->getProperty ("chord"), {});
        if (symbol.isEmpty())
            continue;
        // Bars count from 1 in the JSON but from 0 for toBeat, hence the subtraction below.
        auto bar = object->hasProperty ("bar") ? jsonToNumber (object->getProperty ("bar"), 1.0) : 1.0;
        if (runs.empty() || runs.back().second != symbol)
            runs.emplace_back (toBeat (bar - 1.0), symbol);
    }
    return runs;
}

juce::String noteKey (const SongNote& note)
{
    return roundedText (note.start * 1000.0) + ":" + juce::String (note.pitch) + ":" + roundedText (note.len * 1000.0) +
           ":" + roundedText (note.vel * 100.0);
}

juce::String pitchName (int noteNumber)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int octave = noteNumber / 12;
    const int index = ((noteNumber - 12 * octave) + 12) % 12;
    return juce::String (names[index]) + juce::String ((juce::int64)octave - 1);
}

int parsePitch (const juce::String& input)
{
    auto text = input.trim();
    if (text.isEmpty())
        return -1;

    if (text.containsOnly ("0123456789"))
    {
        // Dropping leading zeros makes the length reflect the size, so long input becomes 127
        // without overflowing getIntValue().
        auto digits = text.trimCharactersAtStart ("0");
        return digits.length() > 3 ? 127 : juce::jlimit (0, 127, digits.getIntValue());
    }

    int pitchClass = pitchClassOfLetter (text[0]);
    if (pitchClass < 0)
        return -1;

    int nameLength = 1;
    if (text[1] == '#')
    {
        pitchClass = (pitchClass + 1) % 12;
        nameLength = 2;
    }
    else if ((text[1] == 'b' || text[1] == 'B') && text.substring (2).trim().isNotEmpty())
    {
        pitchClass = (pitchClass + 11) % 12;
        nameLength = 2;
    }

    auto octaveText = text.substring (nameLength).trim();
    if (! isAllOf (octaveText, "-0123456789"))
        return -1;

    // Far-out octaves only need to land beyond the range before clamping.
    auto octave = (int)juce::jlimit (-1000.0, 1000.0, parseLeadingDouble (octaveText));
    // "C4" gives 0 + (4 + 1) * 12 = 60, and "G#9" gives 128, which is clamped to 127.
    return juce::jlimit (0, 127, pitchClass + (octave + 1) * 12);
}

// A leading +, * or / works on the current value, so "+3 dB" at 2 gives 5. A leading minus is an
// absolute value: "-6" sets -6.
double parseNumberEdit (const juce::String& input, double currentValue)
{
    auto text = input.trim().toLowerCase();
    // Units are only removed, never converted, so "50%" reads as 50.
    for (auto* unit : { "bpm", "db", "hz", "ms", "%" })
        text = text.replace (unit, "");
    text = text.trim();

    if (text.isEmpty())
        return currentValue;

    double result;
    auto rest = parseLeadingDouble (text.substring (1));
    switch (text[0])
    {
        case '+':
            result = currentValue + rest;
            break;
        case '*':
            result = currentValue * rest;
            break;
        case '/':
            result = rest != 0.0 ? currentValue / rest : currentValue;
            break;
        default:
            result = parseLeadingDouble (text);
            break;
    }
    return std::isfinite (result) ? result : currentValue;
}

} // namespace vexadaw
