#pragma once

#include "Song.h"

#include <map>

namespace vexadaw
{

/** Longest track name a hand rename stores. */
constexpr int maxTrackNameLength = 24;

/** Renames a track and everything in the song that names it: the MIDI
    controller map's entries follow the track, so a learned control keeps
    moving it. The new name is the trimmed text cut to maxTrackNameLength
    characters. False (song unchanged) for an index outside the song, an
    empty name or the track's own name. */
bool renameTrack (Song&, int trackIndex, const juce::String& requestedName);

/** Moves a per-track value stored under the old track name (a lane height,
    for instance) to the new name; nothing when there is none. */
template <typename Value>
void renameTrackKey (std::map<juce::String, Value>& values, const juce::String& oldName, const juce::String& newName)
{
    auto it = values.find (oldName);
    if (it == values.end() || oldName == newName)
        return;
    auto value = it->second;
    values.erase (it);
    values[newName] = value;
}

} // namespace vexadaw
