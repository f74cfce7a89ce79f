/*
 * Turns a song into a snapshot for undo and redo and back again, reusing equal tracks where it
 * can. Capturing and restoring both ask a TrackMatcher which track at hand will serve; it decides
 * with sameTrack, built on the small comparison helpers. A track with no match goes through
 * ownCopy and the rest of the song through withoutTracks, so snapshot and live song hold separate
 * JSON values. SongStates stacks the results, newest at the back.
 */
#include "SongStates.h"

#include <cstring>
#include <map>

namespace vexadaw
{

// The comparisons and copies below name every field. A field added to one of
// these records must be added here too, or undo would keep an old value:
// these sizes make the build say so. The release build checks them: a debug
// build adds checking members to some of the framework's types.
#if defined(NDEBUG)
static_assert (sizeof (void*) != 8 || sizeof (SongNote) == 40, "SongNote changed: update sameTrack");
// Where pointers are not 8 bytes wide the first half is true, so the sizes are checked on 64-bit
// builds only.
static_assert (sizeof (void*) != 8 || sizeof (SongTrack) == 296, "SongTrack changed: update sameTrack");
// (The song's other fields are copied by songWithoutTracks, which checks them.)
static_assert (sizeof (void*) != 8 || sizeof (SongAudioClip) == 104, "SongAudioClip changed: update sameTrack");
static_assert (sizeof (void*) != 8 || sizeof (SongSlot) == 96, "SongSlot changed: update sameTrack");
static_assert (sizeof (void*) != 8 || sizeof (SongFx) == 80, "SongFx changed: update sameTrack");
static_assert (sizeof (void*) != 8 || sizeof (SongSource) == 72, "SongSource changed: update sameTrack");
static_assert (sizeof (void*) != 8 || sizeof (SongAuto) == 32, "SongAuto changed: update sameTrack");
#endif

namespace
{
// Compares the stored bytes, not the values: 0.0 and -0.0 differ, and a NaN equals the same NaN.
// With == a track holding a NaN would never match itself and would be copied at each capture.
bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

bool sameParams (const SongParams& a, const SongParams& b)
{
    if (a.size() != b.size())
        return false;
    // Both sides are walked in step; the size check above keeps j from running past its end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || ! sameBits (i->second, j->second))
            return false;
    return true;
}

template <typename T, typename Same>
bool sameList (const std::vector<T>& a, const std::vector<T>& b, Same same)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! same (a[i], b[i]))
            return false;
    return true;
}

bool sameNote (const SongNote& a, const SongNote& b)
{
    return sameBits (a.start, b.start) && sameBits (a.len, b.len) && a.pitch == b.pitch && sameBits (a.vel, b.vel) &&
           sameBits (a.chance, b.chance);
}

bool sameFx (const SongFx& a, const SongFx& b)
{
    return a.id == b.id && a.kind == b.kind && a.preset == b.preset && a.bypass == b.bypass &&
           sameParams (a.params, b.params);
}

bool sameAuto (const SongAuto& a, const SongAuto& b)
{
    return a.target == b.target &&
           sameList (a.points, b.points,
                     [] (const SongAutoPoint& x, const SongAutoPoint& y)
                     { return sameBits (x.beat, y.beat) && sameBits (x.v, y.v) && sameBits (x.curve, y.curve); });
}

// The tuning is compared by content because a state holds a clone of it, which is never the same
// object as the live clip's.
bool sameClip (const SongAudioClip& a, const SongAudioClip& b)
{
    return a.file == b.file && sameBits (a.startBeat, b.startBeat) && sameBits (a.lengthBeats, b.lengthBeats) &&
           sameBits (a.offsetSec, b.offsetSec) && sameBits (a.gainDb, b.gainDb) &&
           sameBits (a.sourceBpm, b.sourceBpm) && a.stretch == b.stretch && sameBits (a.fadeInBeats, b.fadeInBeats) &&
           sameBits (a.fadeOutBeats, b.fadeOutBeats) && a.fadeCurve == b.fadeCurve && a.crossfade == b.crossfade &&
           sameJson (a.tuning, b.tuning);
}

bool sameSlot (const SongSlot& a, const SongSlot& b)
{
    return a.filled == b.filled && a.name == b.name && sameBits (a.lengthBeats, b.lengthBeats) &&
           sameList (a.notes, b.notes, sameNote) && a.audioFile == b.audioFile && sameBits (a.offsetSec, b.offsetSec) &&
           sameBits (a.sourceBpm, b.sourceBpm) && a.stretch == b.stretch && a.follow == b.follow &&
           sameBits (a.followChance, b.followChance);
}

/** A track with its JSON values of its own. */
SongTrack ownCopy (const SongTrack& track)
{
    // This copy still shares its JSON objects with the source; the clones below replace them one
    // by one. A new JSON field in a track or clip needs its own clone here.
    SongTrack copy (track);
    copy.extras = track.extras.clone();
    for (auto& clip : copy.audioClips)
        clip.tuning = clip.tuning.clone();
    return copy;
}

Song withoutTracks (const Song& s)
{
    Song r = songWithoutTracks (s);
    r.provenance = s.provenance.clone();
    r.loop = s.loop.clone();
    r.extras = s.extras.clone();
    return r;
}

/** Finds, for each wanted track, an equal one among `have`: at the same
    position, else the first unused one of the same name. */
template <typename Have>
class TrackMatcher
{
public:
    TrackMatcher (const Have& h)
        : have (h)
        , used (h.size(), false)
    {
    }

    // Returns an index into `have`, or -1. With have = Bass, Drums, Lead and a New track inserted
    // in front, the wanted tracks 0 to 3 give -1, 0, 1, 2: New has no namesake, the others are
    // found by name one place earlier. The name index is built once, so `have` must not change
    // between calls.
    int find (size_t i, const SongTrack& wanted)
    {
        if (i < have.size() && ! used[i] && sameTrack (at (i), wanted))
            return take (i);
        // Built at the first miss by position, so an unchanged song never pays for it. Walking
        // down lets the lowest index overwrite later ones.
        if (byName.empty() && ! have.empty())
            for (size_t j = have.size(); j-- > 0;)
                byName[at (j).name] = j; // the first of a name wins
        auto it = byName.find (wanted.name);
        if (it == byName.end())
            return -1;
        for (size_t j = it->second; j < have.size(); ++j)
            if (! used[j] && at (j).name == wanted.name && sameTrack (at (j), wanted))
                return take (j);
        return -1;
    }

private:
    const SongTrack& at (size_t i) const;
    // Each track is handed out once. restoreInto moves the tracks it is given, so a second taker
    // would get an emptied one.
    int take (size_t i)
    {
        used[i] = true;
        return (int)i;
    }

    // Only a reference: the container must outlive the matcher.
    const Have& have;
    std::vector<bool> used;
    std::map<juce::String, size_t> byName;
};

// These two specialisations let one search run over shared pointers and over plain tracks. They
// must stand before the first use of the matcher.
template <>
const SongTrack& TrackMatcher<std::vector<std::shared_ptr<const SongTrack>>>::at (size_t i) const
{
    return *have[i];
}

template <>
const SongTrack& TrackMatcher<std::vector<SongTrack>>::at (size_t i) const
{
    return have[i];
}
} // namespace

// The kind counts as well as the value: an int 1 and a double 1.0 are different. Arrays and
// objects are compared recursively.
bool sameJson (const juce::var& a, const juce::var& b)
{
    if (a.isVoid() || a.isUndefined())
        return a.isVoid() == b.isVoid() && a.isUndefined() == b.isUndefined();
    if (a.isBool())
        return b.isBool() && (bool)a == (bool)b;
    if (a.isInt())
        return b.isInt() && (int)a == (int)b;
    if (a.isInt64())
        return b.isInt64() && (juce::int64)a == (juce::int64)b;
    if (a.isDouble())
        return b.isDouble() && sameBits ((double)a, (double)b);
    if (a.isString())
        return b.isString() && a.toString() == b.toString();
    if (a.isArray())
    {
        if (! b.isArray())
            return false;
        const auto& x = *a.getArray();
        const auto& y = *b.getArray();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i)
            if (! sameJson (x.getReference (i), y.getReference (i)))
                return false;
        return true;
    }
    if (a.isObject())
    {
        if (! b.isObject())
            return false;
        if (a.getObject() == b.getObject())
            return true;
        auto* x = a.getDynamicObject();
        auto* y = b.getDynamicObject();
        // An object that is not a DynamicObject has no properties to compare, so it equals only
        // itself, by the pointer test above.
        if (x == nullptr || y == nullptr)
            return false;
        const auto& px = x->getProperties();
        const auto& py = y->getProperties();
        if (px.size() != py.size())
            return false;
        for (int i = 0; i < px.size(); ++i)
            if (px.getName (i) != py.getName (i) || ! sameJson (px.getValueAt (i), py.getValueAt (i)))
                return false;
        return true;
    }
    if (a.isBinaryData())
        return b.isBinaryData() && *a.getBinaryData() == *b.getBinaryData();
    return false; // methods: never taken for equal
}

// A wrong false only costs a copy, but a wrong true would make undo keep the track it should
// replace, so a doubtful case must answer false.
bool sameTrack (const SongTrack& a, const SongTrack& b)
{
    if (&a == &b)
        return true;
    // The notes first: they are what most edits change.
    return a.notes.size() == b.notes.size() && a.name == b.name && a.trackId == b.trackId &&
           sameList (a.notes, b.notes, sameNote) && a.source.kind == b.source.kind && a.source.id == b.source.id &&
           a.source.preset == b.source.preset && sameParams (a.source.params, b.source.params) &&
           sameBits (a.gainDb, b.gainDb) && sameBits (a.pan, b.pan) && a.muted == b.muted && a.locked == b.locked &&
           a.color == b.color && sameList (a.fx, b.fx, sameFx) &&
           sameList (a.sends, b.sends,
                     [] (const SongSend& x, const SongSend& y)
                     { return x.bus == y.bus && sameBits (x.gainDb, y.gainDb); }) &&
           sameList (a.automation, b.automation, sameAuto) && sameList (a.audioClips, b.audioClips, sameClip) &&
           sameList (a.slots, b.slots, sameSlot) && a.grooveName == b.grooveName &&
           sameBits (a.grooveAmount, b.grooveAmount) && sameJson (a.extras, b.extras);
}

//==============================================================================
std::shared_ptr<const SongState> SongState::capture (const Song& song, const SongState* like)
{
    auto state = std::make_shared<SongState>();
    state->rest = withoutTracks (song);
    state->tracks.reserve (song.tracks.size());

    // A named empty list, since the matcher keeps a reference to it. Without `like` nothing
    // matches and every track is copied.
    std::vector<std::shared_ptr<const SongTrack>> none;
    TrackMatcher<std::vector<std::shared_ptr<const SongTrack>>> matcher (like != nullptr ? like->tracks : none);
    for (size_t i = 0; i < song.tracks.size(); ++i)
    {
        const auto& track = song.tracks[i];
        // If only the second of two tracks was edited, the first find gives 0 and shares that
        // pointer, the second gives -1 and makes a copy. Shared tracks stay alive even after the
        // state `like` is dropped.
        const int found = matcher.find (i, track);
        if (found >= 0)
            state->tracks.push_back (like->tracks[(size_t)found]);
        else
            state->tracks.push_back (std::make_shared<const SongTrack> (ownCopy (track)));
    }
    return state;
}

void SongState::restoreInto (Song& song) const
{
    std::vector<SongTrack> out;
    out.reserve (tracks.size());
    {
        TrackMatcher<std::vector<SongTrack>> matcher (song.tracks);
        std::vector<int> from;
        from.reserve (tracks.size());
        // All matches are found before any track is moved; a search after a move would compare
        // against emptied tracks.
        for (size_t i = 0; i < tracks.size(); ++i)
            from.push_back (matcher.find (i, *tracks[i]));
        for (size_t i = 0; i < tracks.size(); ++i)
            if (from[i] >= 0)
                out.push_back (std::move (song.tracks[(size_t)from[i]]));
            else
                out.push_back (ownCopy (*tracks[i]));
    }
    // This replaces the whole song, so it must come after the wanted tracks were moved out and
    // before they are put back. Live tracks that matched nothing are dropped here.
    song = withoutTracks (rest);
    song.tracks = std::move (out);
}

Song SongState::toSong() const
{
    Song song = withoutTracks (rest);
    song.tracks.reserve (tracks.size());
    for (const auto& track : tracks)
        song.tracks.push_back (ownCopy (*track));
    return song;
}

bool SongState::sharesTrack (const SongState& other, int mine, int theirs) const noexcept
{
    // The range checks come first, so a bad index gives false. Pointers are compared: equal tracks
    // in separate copies also give false.
    return mine >= 0 && mine < numTracks() && theirs >= 0 && theirs < other.numTracks() &&
           tracks[(size_t)mine] == other.tracks[(size_t)theirs];
}

//==============================================================================
std::shared_ptr<const SongState> SongStates::pop()
{
    if (states.empty())
        return {};
    auto s = std::move (states.back());
    states.pop_back();
    return s;
}

void SongStates::keepNewest (int count)
{
    // With 5 states and a count of 3 the first 2 are erased; a negative count acts as 0 and
    // empties the stack. Tracks that newer states share survive.
    if ((int)states.size() > count)
        states.erase (states.begin(), states.begin() + (std::ptrdiff_t) (states.size() - (size_t)std::max (count, 0)));
}

} // namespace vexadaw
