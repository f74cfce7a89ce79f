#pragma once

#include "song/Song.h"

#include <vector>

namespace vexadaw
{

/** The rules that turn song notes and slots into engine material. Pure
    functions; any thread. */

/** Whether a note with a chance below 1 plays: deterministic in the note's
    chance, pitch, start (beats) and its index in its list, so the same song
    always plays the same notes. Chance at or above 0.999 always plays, at or
    below 0.001 never. */
bool passesChance (double chance, int pitch, double start, int index);

/** The beat after the song's swing: with swingAmount above 0.5, off-beat grid
    steps (eighths for swingGrid "8th", else sixteenths) move later by
    (swingAmount - 0.5) * 2 steps; every other beat is returned unchanged. */
double swingBeat (const Song& song, double beat);

/** MIDI velocity of a 0..1 note velocity: rounded (halves away from zero)
    and limited to 1..127. A value that is not finite gives 1. */
int noteVelocity (double vel);

/** The velocity layers of one kit note: ascending velHi, each with its
    non-empty list of sampler notes played in turn. */
struct KitLayer
{
    double velHi = 1.01;
    std::vector<int> notes;
};

/** Kit note -> its velocity layers, filled by loadKit and read for the
    timeline notes of a kit track. */
using KitNoteMap = std::map<int, std::vector<KitLayer>>;

/** The sampler note that plays a kit note: the first layer whose velHi is
    not below vel (else the last layer), and in it the note at position
    counter modulo its size. Returns the pitch itself when the map holds no
    layer for it. */
int kitNoteFor (const KitNoteMap& map, int pitch, double vel, juce::uint32 counter);

/** One automatic crossfade per audio clip: fade-in and fade-out, in beats. */
struct AutoFade
{
    double in = 0.0, out = 0.0;
};

/** The automatic crossfades of a track's audio clips (same order as the
    clips): neighbours by start that overlap by more than 0.01 beat, both with
    crossfade set, where the overlap is shorter than the later clip, fade out
    and in over the overlap. */
std::vector<AutoFade> automaticCrossfades (const std::vector<SongAudioClip>& clips);

/** A follow action of a launched clip. */
enum class FollowActionType
{
    trackNext,
    trackAny,
    globalStop,
    globalPlayAgain
};

struct WeightedFollowAction
{
    FollowActionType type;
    double weight;
};

/** The follow actions of a slot's follow text and chance: "next", "any" or
    "stop" with weight chance (limited to 0..1), plus globalPlayAgain with
    weight 1 - chance when chance is below 1. Any other text (the empty one
    included) gives no actions: the clip just loops. */
std::vector<WeightedFollowAction> followActionsFor (const juce::String& follow, double chance);

} // namespace vexadaw
