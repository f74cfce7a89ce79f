/*
 * Runs tables of inputs through the key parser, the pitch speller, the staff and step conversions
 * and the drum word matcher, and compares each result with a fixed value. The parsed key is the
 * input of the pitch functions, so an error in parsing also shows up as wrong names and steps. The
 * drum tests stand apart and need no key.
 */
#include "score/ScoreDrums.h"
#include "score/ScorePitch.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::score;

TEST (ScoreKey, ParsesKeyTexts)
{
    struct Case
    {
        const char* text;
        // Sharps count up and flats down, held to -7 to 7: Bbb would be -9 and gives -7, and C
        // with seven sharps would be 49 and gives 7.
        int fifths;
        bool minor;
        int tonic;
        // Text without a readable tonic falls back to C major and its text becomes C; otherwise
        // the input is kept, apart from outer spaces.
        const char* kept;
    } cases[] = {
        { "", 0, false, 0, "C" },
        { "H", 0, false, 0, "C" },
        { "1", 0, false, 0, "C" },
        { "  A minor ", 0, true, 5, "A minor" },
        { "Am", 0, true, 5, "Am" },
        { "Eb", -3, false, 2, "Eb" },
        { "Eb major", -3, false, 2, "Eb major" },
        { "f# minor", 3, true, 3, "f# minor" },
        { "c# aeolian", 4, true, 0, "c# aeolian" },
        { "D dorian", -1, true, 1, "D dorian" },
        { "Bb", -2, false, 6, "Bb" },
        { "F maj", -1, false, 3, "F maj" },
        { "Bbb", -7, false, 6, "Bbb" },
        { "BB", 5, false, 6, "BB" },
        { "Eb minor", -6, true, 2, "Eb minor" },
        { "C#######", 7, false, 0, "C#######" },
    };
    for (const auto& c : cases)
    {
        const auto key = parseKey (c.text);
        EXPECT_EQ (key.fifths, c.fifths) << c.text;
        EXPECT_EQ (key.minor, c.minor) << c.text;
        EXPECT_EQ (key.tonic, c.tonic) << c.text;
        EXPECT_EQ (key.text, juce::String (c.kept)) << c.text;
    }
}

TEST (ScoreKey, SpellsPitchesByScaleDegree)
{
    struct Case
    {
        const char* key;
        int pitch;
        const char* name;
    } cases[] = {
        { "C", 60, "C4" },        { "C", 61, "C#4" },       { "C", 63, "Eb4" },        { "C", 66, "F#4" },
        { "C", 68, "Ab4" },       { "C", 70, "Bb4" },       { "F", 61, "Db4" },        { "F", 66, "Gb4" },
        { "F", 58, "Bb3" },       { "Am", 68, "G#4" },      { "Am", 72, "C5" },        { "E minor", 65, "F4" },
        { "E minor", 66, "F#4" }, { "Eb minor", 62, "D4" }, { "Eb minor", 63, "Eb4" }, { "Eb minor", 59, "Cb4" },
        { "C", 0, "C-1" },        { "C", 127, "G9" },       { "C#", 60, "B#3" },       { "Cb", 71, "Cb5" },
    };
    // The octave number follows the letter, not the sound: 71 in Cb is Cb5 though a plain B there
    // would be B4, and 60 in C# is B#3.
    for (const auto& c : cases)
        EXPECT_EQ (pitchName (c.pitch, parseKey (c.key)), juce::String (c.name)) << c.key << " " << c.pitch;

    // Staff positions: E4 on the treble staff's bottom line, G2 on the bass's.
    const auto c = parseKey ("C");
    // diatonic counts letters, seven to an octave: E4 is 4 * 7 + 2 = 30 and G2 is 2 * 7 + 4 = 18.
    EXPECT_EQ (spellPitch (64, c).diatonic - 30, 0);
    EXPECT_EQ (spellPitch (43, c).diatonic - 18, 0);
    EXPECT_EQ (spellPitch (66, parseKey ("E minor")).alter, 1);
}

TEST (ScoreKey, StepsLettersAndPositionsStayInTheKey)
{
    const auto c = parseKey ("C");
    EXPECT_EQ (moveByStep (61, 1, c), 62);
    EXPECT_EQ (moveByStep (61, 7, c), 72);
    EXPECT_EQ (moveByStep (127, 20, c), 127);
    EXPECT_EQ (moveByStep (64, -1, parseKey ("F")), 62);
    // Letters count from A here, so 4 is E and 2 is C, unlike the tonic numbers in the key test,
    // where C is 0.
    EXPECT_EQ (letterToPitch (4, 60, c), 64);
    EXPECT_EQ (letterToPitch (2, 66, c), 60); // 60 and 72 are equally near: the lower wins
    EXPECT_EQ (letterToPitch (1, 60, parseKey ("F")), 58);
    EXPECT_EQ (letterToPitch (99, 60, c), 55); // clamped to G; 55 is nearer than 67
    EXPECT_EQ (pitchAtStep (0, 0, c), 64);
    EXPECT_EQ (pitchAtStep (0, 1, c), 43);
    EXPECT_EQ (pitchAtStep (4, 0, parseKey ("Bb")), 70);
}

TEST (ScoreDrums, PiecesFromTrackWords)
{
    struct Case
    {
        const char* name;
        const char* id;
        // 12 stands for a track that isn't taken as a drum. A pitched word wins over a drum word,
        // as in bass drum and synth perc.
        int piece;
    } cases[] = {
        { "Kick", "kick_808", 0 },  { "Drums", "", 9 },      { "Sub", "bass_warm", 12 }, { "", "ride_cymbal", 6 },
        { "Ride Bell", "", 12 },    { "", "timpani", 12 },   { "", "reese", 12 },        { "open hat", "", 3 },
        { "OpenHat", "", 4 },       { "floor tom", "", 10 }, { "custom", "", 9 },        { "bass drum", "", 12 },
        { "synth perc", "", 12 },   { "Rimshot", "", 1 },    { "Clap", "clap_909", 2 },  { "Crash", "", 7 },
        { "Shaker", "shaker", 11 }, { "Conga", "", 9 },
    };
    for (const auto& c : cases)
    {
        SongTrack t;
        t.name = c.name;
        t.source.id = c.id;
        EXPECT_EQ (drumPieceOf (t), c.piece) << c.name << " " << c.id;
    }
    EXPECT_EQ (drumStepOf (0), 1);
    EXPECT_EQ (drumVoiceOf (0), 1);
    EXPECT_EQ (drumStepOf (9), 6);
    EXPECT_EQ (drumNoteheadOf (4), 2);
    EXPECT_EQ (drumStepOf (12), 9);
    EXPECT_EQ (drumNoteheadOf (12), 1);
    EXPECT_EQ (drumVoiceOf (12), 0);
}
