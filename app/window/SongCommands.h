#pragma once

#include "song/Song.h"

#include <optional>
#include <vector>

namespace vexadaw
{

/** Song-level rules behind the main window's hand commands: the new song,
    return buses, the effect rack's targets and slots. Pure functions apart
    from createUntitledSong, which writes one file. */

/** The starter song of "+ NEW": 120 bpm, 8 bars, "A minor", four Faust
    tracks (kick, hats, bass, keys) and a brickwall on the master. */
Song starterSong();

/** Writes the starter song as the first free "untitled_<i>.json" (i = 1 ..
    998) in the folder. The file is written whole under a temporary name and
    linked into place only when no file of that name exists, so an existing
    song is never overwritten, even by a window racing this one. Returns the
    file, or a default File with `error` set when every name is taken or the
    folder cannot be written. */
juce::File createUntitledSong (const juce::File& songsFolder, juce::String& error);

/** The track an add-track menu item makes: the section "audio" (an empty
    audio track), "faust" (a Faust instrument id), "sample" (a kit name) or
    "vst3" (Dexed); nothing for another section or an empty id. */
std::optional<SongTrack> trackForMenuItem (const juce::String& section, const juce::String& id);

/** The id a new return bus of a kind gets: "bus" for "empty", else the kind,
    followed by 2, 3, ... while the song has a bus of that id. */
juce::String freeBusId (const Song&, const juce::String& kind);

/** A return bus with the preset effects of its kind ("verb", "space",
    "delay", "drive"; none for any other). */
SongBus makeReturnBus (const juce::String& kind, const juce::String& id);

/** What the effect rack shows: a track, a bus or the master. */
struct RackTarget
{
    enum Kind
    {
        track = 0,
        bus = 1,
        master = 2
    };
    int kind = track;
    int index = 0;

    bool operator== (const RackTarget& o) const { return kind == o.kind && index == o.index; }
    bool operator!= (const RackTarget& o) const { return ! operator== (o); }
};

/** A mixer channel number as a rack target: 0 and above a track, -1 the
    master, -2 and below bus (-channel - 2). */
RackTarget rackTargetForChannel (int channel);

/** The rack's effect chain of a target in a song, or null when the target
    does not exist. */
std::vector<SongFx>* rackChain (Song&, RackTarget);

/** The rack's selected slot after the slot `removed` was taken out: -1 when
    it was the removed one, one less when it lay behind it, else unchanged. */
int selectedSlotAfterRemoval (int selected, int removed);

} // namespace vexadaw
