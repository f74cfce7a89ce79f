/*
 * Pairs tracks in passes of falling certainty, from shared identities down to mere position, and
 * writes each pairing into one list of origins. The passes share two lists of taken flags, so a
 * pairing made early is never revised and a later pass sees only what is still open. Their order
 * therefore decides the result. Buses follow separately, by id, behind the song tracks.
 */
#include "TrackMatch.h"

#include "song/SongWriter.h"

#include <algorithm>
#include <map>

namespace vexadaw
{
namespace
{
// Counts only tracks not skipped, so skip needs an entry per track. A name whose tracks are all
// skipped is absent from the map, not zero.
std::map<juce::String, int> nameCounts (const std::vector<SongTrack>& tracks, const std::vector<bool>& skip)
{
    std::map<juce::String, int> counts;

    for (size_t i = 0; i < tracks.size(); ++i)
        if (! skip[i])
            ++counts[tracks[i].name];

    return counts;
}

// Serialises the whole song once and splits it by track, so that comparing two strings compares
// everything the writer stores for a track. The resize guarantees one text per track, padding with
// empty ones, so callers can index by track number.
std::vector<juce::String> trackTexts (const Song& song)
{
    std::vector<juce::String> texts;

    const auto json = songToJson (song);
    const auto list = json.getProperty ("tracks", {});

    if (auto* tracks = list.getArray())
        for (auto& t : *tracks)
            texts.push_back (juce::JSON::toString (t, true));

    texts.resize (song.tracks.size());
    return texts;
}
} // namespace

std::vector<int> matchTracks (const Song& before, const Song& after)
{
    const auto& oldTracks = before.tracks;
    const auto& newTracks = after.tracks;
    // With 3 new tracks and 2 buses this holds 5 entries, the first bus at index 3. Whatever stays
    // unpaired keeps -1.
    std::vector<int> origins (newTracks.size() + after.buses.size(), -1);
    std::vector<bool> oldTaken (oldTracks.size(), false), newTaken (newTracks.size(), false);

    const auto pair = [&] (size_t n, size_t o)
    {
        origins[n] = (int)o;
        newTaken[n] = true;
        oldTaken[o] = true;
    };

    // A track's identity (SongTrack::trackId) names it whatever it is called
    // and wherever it stands: two songs that share identities pair by them.
    {
        std::map<juce::String, int> oldIds, newIds;

        for (const auto& t : oldTracks)
            if (t.trackId.isNotEmpty())
                ++oldIds[t.trackId];

        for (const auto& t : newTracks)
            if (t.trackId.isNotEmpty())
                ++newIds[t.trackId];

        // An id that occurs twice in either song is ambiguous, so its tracks are left to the later
        // passes.
        for (size_t n = 0; n < newTracks.size(); ++n)
        {
            const auto& id = newTracks[n].trackId;

            if (id.isEmpty() || newIds[id] != 1 || oldIds.count (id) == 0 || oldIds[id] != 1)
                continue;

            for (size_t o = 0; o < oldTracks.size(); ++o)
                if (! oldTaken[o] && oldTracks[o].trackId == id)
                    pair (n, o);
        }
    }

    // Unique names where they were: the usual rebuild (a tempo change) ends here.
    {
        const auto oldNames = nameCounts (oldTracks, oldTaken);
        const auto newNames = nameCounts (newTracks, newTaken);

        // The taken checks must come first: at() throws for a name that has no open track. From
        // Bass, Drums to Bass, Lead, Drums, only Bass pairs here.
        for (size_t i = 0; i < std::min (oldTracks.size(), newTracks.size()); ++i)
            if (! newTaken[i] && ! oldTaken[i] && oldTracks[i].name == newTracks[i].name &&
                oldNames.at (oldTracks[i].name) == 1 && newNames.at (newTracks[i].name) == 1)
                pair (i, i);
    }

    // Unchanged tracks that moved (also among tracks of one name).
    if (std::find (newTaken.begin(), newTaken.end(), false) != newTaken.end())
    {
        // Serialising both songs is costly, so it happens only while a new track is still open.
        const auto oldTexts = trackTexts (before);
        const auto newTexts = trackTexts (after);

        // The inner loop stops once the new track is paired, so identical copies pair in order,
        // first with first.
        for (size_t n = 0; n < newTracks.size(); ++n)
            for (size_t o = 0; o < oldTracks.size() && ! newTaken[n]; ++o)
                if (! oldTaken[o] && newTexts[n] == oldTexts[o])
                    pair (n, o);
    }

    // Changed tracks that moved, by a name no other open track has.
    {
        // Counted afresh, because earlier pairings can make a name unique: of two old tracks
        // called Pad, once one is taken the other counts 1.
        const auto oldNames = nameCounts (oldTracks, oldTaken);
        const auto newNames = nameCounts (newTracks, newTaken);

        for (size_t n = 0; n < newTracks.size(); ++n)
        {
            if (newTaken[n] || newNames.at (newTracks[n].name) != 1)
                continue;

            const auto found = oldNames.find (newTracks[n].name);

            if (found == oldNames.end() || found->second != 1)
                continue;

            for (size_t o = 0; o < oldTracks.size(); ++o)
                if (! oldTaken[o] && oldTracks[o].name == newTracks[n].name)
                    pair (n, o);
        }
    }

    // What is left, where it stands.
    for (size_t i = 0; i < std::min (oldTracks.size(), newTracks.size()); ++i)
        if (! newTaken[i] && ! oldTaken[i])
            pair (i, i);

    // Taken flags let buses with a repeated id pair one to one, in order. With 4 old tracks, old
    // bus 1 gives origin 5.
    std::vector<bool> busTaken (before.buses.size(), false);

    for (size_t b = 0; b < after.buses.size(); ++b)
        for (size_t o = 0; o < before.buses.size(); ++o)
            if (! busTaken[o] && before.buses[o].id == after.buses[b].id)
            {
                origins[newTracks.size() + b] = (int)(oldTracks.size() + o);
                busTaken[o] = true;
                break;
            }

    return origins;
}

} // namespace vexadaw
