#pragma once

#include "song/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** The note a new instrument track starts with, so it has something to
    play: pitch 60, a sixteenth long, velocity 0.8, at the given beat. */
SongNote seedNote (double start);

/** The source kind a rail section gives: "KITS" "sample", "VST3" "vst3",
    any other "faust". */
juce::String sourceKindForSection (const juce::String& section);

/** The start of the bar holding a beat, the beat first kept within 0 and
    the song's last beat (its length less 1, not below 0). */
double seedBeatInSong (const Song& song, double beat);

/** A new track from a rail item dropped at a beat: named with the first 24
    characters of the id, the section's source kind with the whole id, -8 dB
    for a kit and -6 dB otherwise, and a seed note at the start of the bar
    holding the beat. */
SongTrack makeRailTrack (const Song& song, const juce::String& section, const juce::String& id, double beat);

/** The add-track menu's templates. */
SongTrack makeAudioTrack();
SongTrack makeFaustTrack (const juce::String& id);
SongTrack makeKitTrack (const juce::String& kit);
SongTrack makeDexedTrack();

/** Gives a track a new source: the section's kind, the id, its parameters
    cleared (its preset kept). False, with nothing changed, for a track
    index outside the song. */
bool assignTrackSource (Song& song, int track, const juce::String& section, const juce::String& id);

/** The add-track menu: "Audio (empty)", then the voices under the heading
    "Instruments", one sub-menu per family of the sound library (drums,
    bass, keys ... as librarySectionOf names them), each sorted by name, then
    the sub-menu "Sample kit" (the kits) and the item "Dexed (VST3)";
    choosing one hands its track to onChosen. */
juce::PopupMenu buildAddTrackMenu (const juce::StringArray& voices, const juce::StringArray& kits,
                                   std::function<void (SongTrack)> onChosen);

/** The sound menu of a track: "Faust instrument", "Sample kit" and, with
    plug-ins, "VST3" sub-menus with the track's current source ticked, then
    "Browse the sound library (Sounds rail)...". A choice calls onAssign with
    the section ("INSTRUMENTS", "KITS" or "VST3") and the name. */
juce::PopupMenu buildSoundMenu (const SongTrack& track, const juce::StringArray& voices, const juce::StringArray& kits,
                                const juce::StringArray& plugins,
                                std::function<void (const juce::String& section, const juce::String& id)> onAssign,
                                std::function<void()> onBrowsePresets);

} // namespace vexadaw
