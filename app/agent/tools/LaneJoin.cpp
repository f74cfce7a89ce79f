/*
 * Appends the imported song's tracks to the current song in a single pass that settles each one's
 * name and clip tempos before moving it over. While doing so it folds the end of every clip and
 * note into one running maximum. The song's length is compared with that maximum only after the
 * last track, so it changes at most once.
 */
#include "LaneJoin.h"

#include <cmath>
#include <set>

namespace vexadaw::tools
{

JoinOutcome joinLanes (Song& current, const Song& imported)
{
    JoinOutcome outcome;
    outcome.importedBpm = imported.bpm;

    std::set<juce::String> taken;
    for (const auto& t : current.tracks)
        taken.insert (t.name);

    double latestEnd = 0.0;
    for (auto track : imported.tracks)
    {
        if (track.notes.empty() && track.audioClips.empty())
            continue;

        if (taken.count (track.name) > 0)
        {
            juce::String name;
            for (int n = 2;; ++n)
                if (name = track.name + "_" + juce::String (n); taken.count (name) == 0)
                    break;
            track.name = name;
        }
        taken.insert (track.name);

        for (auto& clip : track.audioClips)
        {
            if (! (clip.sourceBpm > 0.0))
                clip.sourceBpm = imported.bpm;
            latestEnd = juce::jmax (latestEnd, clip.startBeat + clip.lengthBeats);
        }
        for (const auto& note : track.notes)
            latestEnd = juce::jmax (latestEnd, note.start + note.len);

        current.tracks.push_back (std::move (track));
        ++outcome.joined;
    }

    if (outcome.joined > 0)
    {
        // The 1e-9 keeps rounding noise from adding a bar: 8.0000000001 bars gives 8, not 9.
        const double bars = std::ceil (current.barAtBeat (latestEnd) - 1e-9);
        if (bars > current.lengthBars)
        {
            current.lengthBars = bars;
            outcome.grew = true;
        }
    }
    return outcome;
}

} // namespace vexadaw::tools
