#pragma once

#include <juce_core/juce_core.h>

namespace vexadaw::score
{
/** A key signature read from a song's key text. Letters: C 0, D 1, E 2, F 3,
    G 4, A 5, B 6. */
struct ScoreKey
{
    int fifths = 0; ///< -7..7, sharps positive
    bool minor = false;
    int tonic = 0;           ///< letter of the tonic
    juce::String text = "C"; ///< the trimmed key text, "C" when it names no key
};

/** A MIDI pitch written as a letter with an alteration. */
struct SpelledPitch
{
    int letter = 0;   ///< 0..6
    int alter = 0;    ///< -2..2
    int octave = 4;   ///< scientific: MIDI 60 is C4
    int diatonic = 0; ///< 7 * octave + letter
};

/** Reads a key text such as "Eb", "f# minor", "Am", "D dorian". An empty
    text, or one whose first character is not a letter A..G, gives C major. */
ScoreKey parseKey (const juce::String& text);

/** The alteration the key signature gives a letter: +1, -1 or 0. */
int keyAlterationOf (int letter, const ScoreKey& key);

/** Pitch class of a natural letter (C 0 .. B 11). */
int naturalClassOf (int letter);

/** Spells a MIDI pitch in a key (scale degrees first, then the key's
    alterations; a flat second in major keys with flats). */
SpelledPitch spellPitch (int pitch, const ScoreKey& key);

/** The pitch's name in the key: letter, "#", "b", "##" or "bb", octave
    ("C4", "Bb3"). */
juce::String pitchName (int pitch, const ScoreKey& key);

/** The pitch a number of staff steps away inside the key (the note's own
    alteration is dropped), limited to 0..127. */
int moveByStep (int pitch, int steps, const ScoreKey& key);

/** The pitch of a typed note letter (0 A .. 6 G, clamped) nearest to the
    reference pitch, the lower one on a tie. */
int letterToPitch (int letterKey, int referencePitch, const ScoreKey& key);

/** The pitch written at a staff step (0 the bottom line) on a treble (clef 0)
    or bass (clef 1) staff, limited to 0..127. */
int pitchAtStep (int step, int clef, const ScoreKey& key);
} // namespace vexadaw::score
