#pragma once

#include "song/Song.h"

#include <memory>
#include <vector>

namespace vexadaw
{

/** A song as it was at one moment, kept for undo and redo. Its tracks are
    shared with the states around it that hold the same track, so a state
    costs what changed since its neighbour: the song without its tracks, and
    a copy of each track that differs.

    The JSON values a song holds (extras, provenance, loop, clip tuning) are
    shared between plain Song copies and some edits change them in place; a
    state therefore holds deep copies of them, and so does the song made
    from it. Immutable once made; any thread may read it. */
class SongState
{
public:
    /** The state of `song`; each track equal to one of `like` (at the same
        position, else the first of the same name) is shared with it. */
    static std::shared_ptr<const SongState> capture (const Song& song, const SongState* like);

    /** Makes `song` this state: its tracks that already equal the state's
        (at the same position, else of the same name) are kept, the others
        copied from it. */
    void restoreInto (Song& song) const;

    /** The song this state holds. */
    Song toSong() const;

    int numTracks() const noexcept { return (int)tracks.size(); }
    /** True when this state's track `mine` is the very copy the other
        state keeps as its track `theirs`. */
    bool sharesTrack (const SongState& other, int mine, int theirs) const noexcept;

private:
    Song rest; ///< the song without its tracks
    std::vector<std::shared_ptr<const SongTrack>> tracks;
};

/** The states of an undo or a redo stack, oldest first. */
class SongStates
{
public:
    int size() const noexcept { return (int)states.size(); }
    bool isEmpty() const noexcept { return states.empty(); }
    /** The song of the i-th state, oldest first. */
    Song operator[] (int i) const { return states[(size_t)i]->toSong(); }
    const SongState& state (int i) const { return *states[(size_t)i]; }

    void push (std::shared_ptr<const SongState> s) { states.push_back (std::move (s)); }
    std::shared_ptr<const SongState> pop();
    /** The newest state, or null. */
    const SongState* newest() const noexcept { return states.empty() ? nullptr : states.back().get(); }
    /** Drops the oldest states until at most `count` are left. */
    void keepNewest (int count);
    void clear() noexcept { states.clear(); }

private:
    std::vector<std::shared_ptr<const SongState>> states;
};

/** Exactly equal tracks: every field, numbers bit for bit, JSON values by
    content. */
bool sameTrack (const SongTrack& a, const SongTrack& b);

/** JSON values equal by content: the same kind, numbers bit for bit, object
    members in the same order. */
bool sameJson (const juce::var& a, const juce::var& b);

} // namespace vexadaw
