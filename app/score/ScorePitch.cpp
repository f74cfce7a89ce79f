/*
 * Turns key texts into signatures and MIDI pitches into letters, and back. A pitch is placed by
 * its distance in semitones from the tonic, which picks a scale degree and so a letter; letter and
 * octave then fold into one diatonic number that counts staff steps. Moving and reading staff
 * positions is plain addition on that number, and pitchOfDiatonic turns the result back into MIDI
 * with the signature applied. The functions share constant tables indexed by letter and keep no
 * state.
 */
#include "ScorePitch.h"

#include <algorithm>
#include <cmath>

namespace vexadaw::score
{
namespace
{
constexpr int naturalClass[7] = { 0, 2, 4, 5, 7, 9, 11 };
// Signed count of sharps in the major key on each natural letter; F is the one with a flat, hence
// -1.
constexpr int circlePosition[7] = { 0, 2, 4, -1, 1, 3, 5 };
constexpr int sharpOrder[7] = { 3, 0, 4, 1, 5, 2, 6 }; // F C G D A E B
constexpr int flatOrder[7] = { 6, 2, 5, 1, 4, 0, 3 };  // B E A D G C F

struct Degree
{
    // Letters above the tonic, and the alteration relative to what the signature already gives
    // that letter.
    int degree, rel;
};
// Indexed by semitones above the tonic. Six semitones give { 3, 1 }, a raised fourth: F# in C
// major.
constexpr Degree majorDegrees[12] = { { 0, 0 }, { 0, 1 }, { 1, 0 },  { 2, -1 }, { 2, 0 },  { 3, 0 },
                                      { 3, 1 }, { 4, 0 }, { 5, -1 }, { 5, 0 },  { 6, -1 }, { 6, 0 } };
constexpr Degree minorDegrees[12] = { { 0, 0 }, { 1, -1 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 3, 0 },
                                      { 3, 1 }, { 4, 0 },  { 5, 0 }, { 5, 1 }, { 6, 0 }, { 6, 1 } };

// The % operator keeps the sign of the dividend, so -1 % 12 is -1 and becomes 11 here.
int positiveModulo (int value, int modulus)
{
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

int letterOf (juce::juce_wchar upper)
{
    switch (upper)
    {
        case 'C':
            return 0;
        case 'D':
            return 1;
        case 'E':
            return 2;
        case 'F':
            return 3;
        case 'G':
            return 4;
        case 'A':
            return 5;
        case 'B':
            return 6;
        default:
            return -1;
    }
}

// Inverse of SpelledPitch::diatonic for notes without their own alteration. Subtracting the letter
// first makes the division exact below zero too. 28 gives letter 0, octave 4 and, in C major,
// pitch 60.
int pitchOfDiatonic (int diatonic, const ScoreKey& key)
{
    const int letter = positiveModulo (diatonic, 7);
    const int octave = (diatonic - letter) / 7;
    return juce::jlimit (0, 127, 12 * (octave + 1) + naturalClass[letter] + keyAlterationOf (letter, key));
}
} // namespace

ScoreKey parseKey (const juce::String& input)
{
    ScoreKey key;
    const auto text = input.trim();
    if (text.isEmpty())
        return key;
    const int tonic = letterOf (juce::CharacterFunctions::toUpperCase (text[0]));
    if (tonic < 0)
        return key;

    // The first character is already taken as the letter, so "bb" reads as B with one flat: 5 - 7
    // = -2 fifths.
    int alteration = 0;
    int i = 1;
    for (; i < text.length(); ++i)
    {
        if (text[i] == '#')
            ++alteration;
        else if (text[i] == 'b')
            --alteration;
        else
            break;
    }
    const auto rest = text.substring (i).trim().toLowerCase();
    key.minor = rest.startsWith ("min") || rest.startsWith ("m ") || rest.startsWith ("aeol") ||
                rest.startsWith ("dor") || rest == "m";
    key.tonic = tonic;
    // Long runs of accidentals saturate; the clamp below decides anyway.
    alteration = juce::jlimit (-100, 100, alteration);
    // A sharp or flat on the tonic moves the key seven fifths, and minor lies three below major.
    // "f# minor" gives -1 + 7 - 3 = 3.
    key.fifths = juce::jlimit (-7, 7, circlePosition[tonic] + 7 * alteration - (key.minor ? 3 : 0));
    key.text = text;
    return key;
}

// The signature is a prefix of the order tables: two fifths check F and C. At most one loop runs,
// since the other bound is zero or negative.
int keyAlterationOf (int letter, const ScoreKey& key)
{
    for (int i = 0; i < std::min (key.fifths, 7); ++i)
        if (sharpOrder[i] == letter)
            return 1;
    for (int i = 0; i < std::min (-key.fifths, 7); ++i)
        if (flatOrder[i] == letter)
            return -1;
    return 0;
}

int naturalClassOf (int letter)
{
    return naturalClass[positiveModulo (letter, 7)];
}

SpelledPitch spellPitch (int pitch, const ScoreKey& key)
{
    // Wrapped because a Cb tonic gives -1 and a B# tonic gives 12.
    const int tonicClass = positiveModulo (naturalClass[key.tonic] + keyAlterationOf (key.tonic, key), 12);
    const int interval = positiveModulo (positiveModulo (pitch, 12) - tonicClass, 12);

    auto degree = key.minor ? minorDegrees[interval] : majorDegrees[interval];
    // In F major pitch 66 becomes Gb rather than F#.
    if (! key.minor && key.fifths < 0 && interval == 1)
        degree = { 1, -1 };

    SpelledPitch spelled;
    spelled.letter = (key.tonic + degree.degree) % 7;
    spelled.alter = juce::jlimit (-2, 2, degree.rel + keyAlterationOf (spelled.letter, key));
    // The octave belongs to the letter, not the sounding pitch: 60 in C# major is B#, (60 - 11 -
    // 1) / 12 - 1 = 3, so B#3.
    spelled.octave = (int)std::lround ((pitch - naturalClass[spelled.letter] - spelled.alter) / 12.0) - 1;
    spelled.diatonic = 7 * spelled.octave + spelled.letter;
    return spelled;
}

juce::String pitchName (int pitch, const ScoreKey& key)
{
    const auto s = spellPitch (pitch, key);
    static const char* alterText[5] = { "bb", "b", "", "#", "##" };
    return juce::String::charToString ("CDEFGAB"[s.letter]) + alterText[s.alter + 2] + juce::String (s.octave);
}

int moveByStep (int pitch, int steps, const ScoreKey& key)
{
    return pitchOfDiatonic (spellPitch (pitch, key).diatonic + steps, key);
}

// Tries the letter in every octave, going upwards; the strict comparison keeps the lower of two
// equally near pitches. C with reference 66 finds 60 and 72, both six away, and returns 60.
int letterToPitch (int letterKey, int referencePitch, const ScoreKey& key)
{
    static const int letterOfKey[7] = { 5, 6, 0, 1, 2, 3, 4 };
    const int letter = letterOfKey[juce::jlimit (0, 6, letterKey)];
    const int pitchClass = naturalClass[letter] + keyAlterationOf (letter, key);
    int best = -1;
    for (int k = 0; k <= 10; ++k)
    {
        const int candidate = 12 * k + pitchClass;
        // Cb in the lowest octave would be -1, which is also the mark for "nothing found yet".
        if (candidate < 0 || candidate > 127)
            continue;
        if (best < 0 || std::abs (candidate - referencePitch) < std::abs (best - referencePitch))
            best = candidate;
    }
    return std::max (best, 0);
}

int pitchAtStep (int step, int clef, const ScoreKey& key)
{
    // Diatonic numbers of the bottom lines: G2 is 7 * 2 + 4 = 18, E4 is 7 * 4 + 2 = 30. Any clef
    // other than 1 is read as treble.
    return pitchOfDiatonic (step + (clef == 1 ? 18 : 30), key);
}
} // namespace vexadaw::score
