/*
 * Decides how song notes, audio clips and slots are played: which notes sound, when, how hard and
 * on which sampler note, how clips crossfade and what follows a slot. The functions keep no state
 * between calls, so equal arguments give equal results; the turn among a layer's notes comes from
 * the caller's counter.
 */
#include "NoteRules.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vexadaw
{

bool passesChance (double chance, int pitch, double start, int index)
{
    if (chance >= 0.999)
        return true;

    // NaN fails the comparison above and ends here as a note that does not play.
    if (chance <= 0.001 || ! std::isfinite (chance))
        return false;

    // Only the low 32 bits of the tick count take part; a start that is not
    // finite or beyond 64 bits counts as tick 0 rather than being undefined.
    const double ticks = std::trunc (start * 480.0);
    const auto t = std::isfinite (ticks) && std::abs (ticks) < 9.0e18 ? (juce::uint32) (juce::int64)ticks : 0u;

    juce::uint32 h = ((juce::uint32)pitch * 2654435761u) ^ (t * 40503u) ^ ((juce::uint32)index * 2246822519u);
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    // The 24 bits left, divided by 2 to the power of 24, give a value from 0 to just below 1, so a
    // chance of 0.25 passes about a quarter of the hash values.
    h &= 0xFFFFFFu;
    return chance > (double)h / 16777216.0;
}

double swingBeat (const Song& song, double beat)
{
    // Written as a negated comparison so that a NaN swing amount also leaves the beat alone.
    if (! (song.swingAmount > 0.5) || ! std::isfinite (beat))
        return beat;

    const double step = song.swingGrid == "8th" ? 0.5 : 0.25;
    const double k = std::round (beat / step);

    // Only odd steps move. With swing 0.6 on the 0.25 grid, beat 0.25 is step 1 and moves by 0.1 *
    // 2 * 0.25 = 0.05 to 0.30; beat 0.5 is step 2 and stays.
    if (std::abs (beat - k * step) <= 1.0e-6 && std::fmod (std::abs (k), 2.0) == 1.0)
        return beat + (song.swingAmount - 0.5) * 2.0 * step;

    return beat;
}

int noteVelocity (double vel)
{
    const double v = std::round (vel * 127.0);
    return std::isfinite (v) ? (int)std::clamp (v, 1.0, 127.0) : 1;
}

int kitNoteFor (const KitNoteMap& map, int pitch, double vel, juce::uint32 counter)
{
    auto found = map.find (pitch);

    if (found == map.end() || found->second.empty())
        return pitch;

    const auto& layers = found->second;
    size_t layer = 0;

    while (vel > layers[layer].velHi && layer + 1 < layers.size())
        ++layer;

    const auto& notes = layers[layer].notes;
    return notes.empty() ? pitch : notes[counter % notes.size()];
}

std::vector<AutoFade> automaticCrossfades (const std::vector<SongAudioClip>& clips)
{
    std::vector<AutoFade> fades (clips.size());
    std::vector<size_t> order (clips.size());
    std::iota (order.begin(), order.end(), (size_t)0);
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b) { return clips[a].startBeat < clips[b].startBeat; });

    for (size_t i = 1; i < order.size(); ++i)
    {
        const auto& a = clips[order[i - 1]];
        const auto& b = clips[order[i]];
        // A clip from beat 0 to 8 and the next from 6 to 10 overlap by 2 beats, less than the
        // later clip's 4, so the first fades out and the second fades in over 2.
        const double overlap = a.startBeat + a.lengthBeats - b.startBeat;

        if (overlap > 0.01 && a.crossfade && b.crossfade && overlap < b.lengthBeats)
        {
            fades[order[i - 1]].out = std::max (fades[order[i - 1]].out, overlap);
            fades[order[i]].in = std::max (fades[order[i]].in, overlap);
        }
    }

    return fades;
}

std::vector<WeightedFollowAction> followActionsFor (const juce::String& follow, double chance)
{
    FollowActionType type;

    if (follow == "next")
        type = FollowActionType::trackNext;
    else if (follow == "any")
        type = FollowActionType::trackAny;
    else if (follow == "stop")
        type = FollowActionType::globalStop;
    else
        return {};

    // A chance of 0.7 gives weights 0.7 and 0.3. One that is not finite counts as 0, which leaves
    // all the weight on playing again.
    const double x = std::isfinite (chance) ? std::clamp (chance, 0.0, 1.0) : 0.0;
    std::vector<WeightedFollowAction> actions{ { type, x } };

    if (x < 1.0)
        actions.push_back ({ FollowActionType::globalPlayAgain, 1.0 - x });

    return actions;
}

} // namespace vexadaw
