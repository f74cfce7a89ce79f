#include "TrackRename.h"

namespace vexadaw
{

bool renameTrack (Song& song, int trackIndex, const juce::String& requestedName)
{
    if (! juce::isPositiveAndBelow (trackIndex, (int)song.tracks.size()))
        return false;
    const auto newName = requestedName.trim().substring (0, maxTrackNameLength);
    auto& track = song.tracks[(size_t)trackIndex];
    if (newName.isEmpty() || newName == track.name)
        return false;

    const auto oldName = track.name;
    track.name = newName;

    // Another track of the old name (names need not be unique) keeps its
    // entries: they then still find a track.
    bool oldNameStillUsed = false;
    for (const auto& t : song.tracks)
        oldNameStillUsed = oldNameStillUsed || t.name == oldName;
    if (! oldNameStillUsed)
        for (auto& entry : song.midiMap)
            if (entry.track == oldName)
                entry.track = newName;
    return true;
}

} // namespace vexadaw
