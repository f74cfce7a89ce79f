#pragma once

#include "ScorePitch.h"
#include "song/Song.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vexadaw::score
{
/** What the page asks of a score. Positions are beats (quarter notes). */
struct ScoreOptions
{
    double grid = 0.0;          ///< quantize step; 0 or less: automatic (1/4, 1/3 in triplet beats)
    bool mergeDrums = true;     ///< every drum track on one "DRUMS" staff
    const Song* take = nullptr; ///< when set, notes, bars and marks come from this song (a take preview)
    std::optional<std::map<int, std::set<juce::String>>> addedKeys;   ///< track -> noteKey()s the take adds or changes
    std::optional<std::map<int, std::vector<SongNote>>> removedNotes; ///< track -> notes the take removes
};

/** One note head. Step 0 is the bottom line, 4 the middle line, 8 the top line. */
struct ScoreHead
{
    int step = 0;
    int alter = 0;
    int accidental = -9; ///< -2..2 (0 a natural sign), -9 none
    int notehead = 0;    ///< 0 normal, 1 cross, 2 circled cross
    bool shifted = false;
    bool ghost = false;
    float velocity = 0.8f;
    int sourceTrack = -1;
    int sourceNote = -1;
};

/** One note, chord or rest; positions are beats from the bar start. */
struct ScoreElement
{
    double start = 0.0;
    double dur = 0.0;
    bool rest = false;
    int type = 4; ///< 1 whole .. 32 thirty-second
    int dots = 0;
    bool triplet = false;
    bool tieNext = false;
    bool tiedFrom = false;
    int voice = 0;
    bool stemUp = true;
    int beam = -1;  ///< index into the measure's beams
    int artics = 0; ///< bit 1 staccato, bit 2 accent
    std::vector<ScoreHead> heads;
    bool wholeBar = false; ///< whole-bar rest of voice 0
};

struct ScoreBeam
{
    int voice = 0;
    std::vector<int> elements; ///< ascending indexes into the measure's voices[voice]
};

struct ScoreMeasure
{
    double start = 0.0;  ///< song beat of the bar's first beat
    double length = 4.0; ///< beats
    int num = 4, den = 4;
    bool showMeter = false;
    std::vector<double> groups;
    std::vector<ScoreElement> voices[2];
    std::vector<ScoreBeam> beams;
    std::vector<double> onsets;
};

struct ScoreRemoval
{
    int bar = 0;
    double beat = 0.0; ///< within the bar
    int step = 0;
};

struct ScoreDynamic
{
    double beat = 0.0; ///< song beats
    int level = 3;     ///< 0 pp, 1 p, 2 mp, 3 mf, 4 f, 5 ff
};

struct ScoreHairpin
{
    double start = 0.0, end = 0.0; ///< song beats
    bool crescendo = true;
};

struct ScoreStaff
{
    juce::String name;
    int track = -1;          ///< -1 for the merged drum staff
    std::vector<int> tracks; ///< merged tracks; empty means only `track`
    int clef = 0;            ///< 0 treble, 1 bass, 2 percussion
    bool drums = false;
    std::vector<ScoreMeasure> measures;
    std::vector<ScoreRemoval> removals;
    int minStep = 0, maxStep = 8;
    std::vector<ScoreDynamic> dynamics;
    std::vector<ScoreHairpin> hairpins;
};

struct ScoreChordMark
{
    int bar = 0;
    juce::String symbol;
};

struct ScoreSectionMark
{
    int bar = 0;
    juce::String name;
};

struct ScoreTempoMark
{
    int bar = 0;
    double bpm = 120.0;
};

struct ScoreLyric
{
    double beat = 0.0;
    juce::String text;
};

/** The whole score of a song: a pure value, rebuilt whole after every change. */
struct ScoreLayout
{
    std::vector<ScoreStaff> staves;
    int numMeasures = 1; ///< 1..512
    ScoreKey key;
    std::vector<ScoreChordMark> chords;
    std::vector<ScoreSectionMark> sections;
    std::vector<ScoreTempoMark> tempos;
    std::vector<ScoreLyric> lyrics;
    int lyricStaff = -1;
    bool swing = false;
    double grid = 0.25;
};

/** Writes a song as a score. Never fails: bad or extreme input is absorbed
    (at most 512 bars; notes before beat 0 move to 0). Reads only its
    arguments; any thread, one call at a time per song. */
ScoreLayout buildScore (const Song& song, const ScoreOptions& options = {});

/** The first staff whose lower-cased name contains "vocal", "vox", "voice"
    or "sing", or -1. */
int findLyricStaff (const std::vector<ScoreStaff>& staves);
} // namespace vexadaw::score
