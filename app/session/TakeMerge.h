#pragma once

#include "session/SongDiff.h"
#include "song/Song.h"

namespace vexadaw
{

/** What merging an accepted take with the song as the user has it gives. */
struct TakeMerge
{
    /** The song the take was built on, with the user's changes since and the
        take's changes, where they do not meet. */
    Song song;
    /** The take's changes that met a change of the user's to the same thing
        and were left out, one text each, in song order: "bpm 110",
        "bass: gainDb -6", "removal of track 'pads'", "pads: changes to a
        track you removed". Empty when everything of the take went in. */
    juce::StringArray notApplied;
};

/** Merges three versions of a song: `base`, the song a take was built on;
    `mine`, the song as the user has it now (with edits made while the take
    waited); `theirs`, the song with the take merged in, as the agent wrote
    it.

    The songs are compared in the form the song writer gives them, member by
    member, with the song model's own identities:
    - a track is the same track in two versions as matchTakeTracks() pairs
      them: by its identity (SongTrack::trackId), whatever its name or
      place; tracks that carry none are matched by name and place;
    - notes are a set of noteKey()s with their chance: both sides' additions
      and both sides' removals apply;
    - objects (parameters, the swing, unknown members) merge member by
      member; lists whose entries carry a name, id, type, target, bus or file
      merge entry by entry when those are unique in each version, other lists
      entry by entry only when all three have the same length, else whole.

    Where only one side changed something since `base`, its change is taken.
    Where both changed the same thing differently, the user's version stays
    and the take's is listed in `notApplied`. Pure; any thread. */
TakeMerge mergeTake (const Song& base, const Song& mine, const Song& theirs);

/** Which track of `base` each track of `other` is (its index; -1 for a
    track `base` lacks). A version that shares track identities with `base`
    is matched by them: a track with an identity `base` lacks is a new track
    even under a known name. A version that shares none (an agent that left
    the identities out, or songs made without them) is matched as before
    identities: by name, the n-th of a name to the n-th, then a track left
    over that kept its position and its source. Tracks without an identity
    in a version that shares some are matched that way among the base tracks
    left over. Each base track matches once. Pure; any thread. */
std::vector<int> matchTakeTracks (const Song& base, const Song& other);

/** The comparison of `song` with a take of it, each take track on the row
    of the song track matchTakeTracks() pairs it with (see SongDiff): what
    the review shows, the trim holds back and the merge applies name the
    same tracks. Pure; any thread. */
SongDiff diffTake (const Song& song, const Song& take);

} // namespace vexadaw
