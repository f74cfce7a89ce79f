#include "TakeMerge.h"

#include "SongDiff.h"

#include "song/SongReader.h"
#include "song/SongTime.h"
#include "song/SongWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace vexadaw
{

namespace
{
using Members = juce::NamedValueSet;

const juce::Array<juce::var> noEntries;

const juce::Array<juce::var>& entriesOf (const juce::var& list)
{
    const auto* array = list.getArray();
    return array != nullptr ? *array : noEntries;
}

// Structural equality of two JSON values: member order does not count, a
// missing value (void) equals only another missing one, numbers compare by
// value whatever their storage.
bool same (const juce::var& a, const juce::var& b)
{
    if (a.isVoid() || b.isVoid())
        return a.isVoid() && b.isVoid();
    // Versions share the arrays of the notes they have in common.
    if (const auto* array = a.getArray(); array != nullptr && array == b.getArray())
        return true;
    auto* objectA = a.getDynamicObject();
    auto* objectB = b.getDynamicObject();
    if (objectA != nullptr || objectB != nullptr)
    {
        if (objectA == nullptr || objectB == nullptr)
            return false;
        const auto& membersA = objectA->getProperties();
        const auto& membersB = objectB->getProperties();
        if (membersA.size() != membersB.size())
            return false;
        for (int i = 0; i < membersA.size(); ++i)
        {
            const auto* other = membersB.getVarPointer (membersA.getName (i));
            if (other == nullptr || ! same (membersA.getValueAt (i), *other))
                return false;
        }
        return true;
    }
    const auto* arrayA = a.getArray();
    const auto* arrayB = b.getArray();
    if (arrayA != nullptr || arrayB != nullptr)
    {
        if (arrayA == nullptr || arrayB == nullptr || arrayA->size() != arrayB->size())
            return false;
        for (int i = 0; i < arrayA->size(); ++i)
            if (! same (arrayA->getReference (i), arrayB->getReference (i)))
                return false;
        return true;
    }
    if (a.isString() || b.isString())
        return a.isString() && b.isString() && a.toString() == b.toString();
    if (a.isBool() || b.isBool())
        return a.isBool() && b.isBool() && (bool)a == (bool)b;
    return (double)a == (double)b;
}

juce::String valueText (const juce::var& value)
{
    if (value.isVoid())
        return "removed";
    if (value.isBool())
        return (bool)value ? "on" : "off";
    if (value.isString())
    {
        const auto text = value.toString();
        return text.length() > 40 ? text.substring (0, 40) + "..." : text;
    }
    if (value.isInt() || value.isInt64() || value.isDouble())
        return diffNumberText ((double)value);
    return {};
}

juce::String childPath (const juce::String& where, const juce::String& key)
{
    return where.isEmpty() || where.endsWith (": ") ? where + key : where + "." + key;
}

// What identifies an entry of a list across versions: the members that name
// it. Empty for an entry without any (a point, a plain value).
juce::String identityOf (const juce::var& entry)
{
    if (entry.getDynamicObject() == nullptr)
        return {};
    juce::String identity;
    for (const auto* key : { "name", "id", "type", "target", "bus", "file" })
        if (entry.hasProperty (key))
            identity << key << "=" << entry[key].toString() << ";";
    return identity;
}

/** The first naming member of an entry, for reports. */
juce::String labelOf (const juce::var& entry)
{
    for (const auto* key : { "name", "id", "type", "target", "bus", "file" })
        if (entry.hasProperty (key))
            return entry[key].toString();
    return {};
}

bool hasUniqueIdentities (const juce::Array<juce::var>& list)
{
    std::set<juce::String> seen;
    for (const auto& entry : list)
    {
        const auto identity = identityOf (entry);
        if (identity.isEmpty() || ! seen.insert (identity).second)
            return false;
    }
    return true;
}

juce::String noteIdentity (const juce::var& entry)
{
    const auto note = readSongNote (entry);
    return noteKey (note) + ":" + juce::String (juce::roundToInt (note.chance * 1000.0));
}

/** Where each entry of `other` sits in `base` (-1: not there), matched by
    identity; each base entry matches once. */
std::vector<int> matchByIdentity (const juce::Array<juce::var>& base, const juce::Array<juce::var>& other)
{
    std::vector<int> found ((size_t)other.size(), -1);
    std::vector<bool> used ((size_t)base.size(), false);
    for (int i = 0; i < other.size(); ++i)
    {
        const auto identity = identityOf (other[i]);
        for (int j = 0; j < base.size(); ++j)
            if (! used[(size_t)j] && identityOf (base[j]) == identity)
            {
                found[(size_t)i] = j;
                used[(size_t)j] = true;
                break;
            }
    }
    return found;
}

/** Tracks by identity: every track carries one by the time they merge
    (see giveVersionsIds). */
std::vector<int> matchTracks (const juce::Array<juce::var>& base, const juce::Array<juce::var>& other)
{
    std::map<juce::String, int> baseById;
    for (int j = 0; j < base.size(); ++j)
        baseById.emplace (base[j]["trackId"].toString(), j);
    std::vector<int> found ((size_t)other.size(), -1);
    std::vector<bool> used ((size_t)base.size(), false);
    for (int i = 0; i < other.size(); ++i)
    {
        const auto id = other[i]["trackId"].toString();
        const auto at = baseById.find (id);
        if (id.isNotEmpty() && at != baseById.end() && ! used[(size_t)at->second])
        {
            found[(size_t)i] = at->second;
            used[(size_t)at->second] = true;
        }
    }
    return found;
}

/** Equal tracks, whatever identity each carries. */
bool sameTrack (const juce::var& a, const juce::var& b)
{
    auto withoutId = [] (const juce::var& track)
    {
        auto copy = track.clone();
        if (auto* object = copy.getDynamicObject())
            object->removeProperty ("trackId");
        return copy;
    };
    return same (withoutId (a), withoutId (b));
}

std::vector<int> inverse (const std::vector<int>& toBase, int baseCount)
{
    std::vector<int> fromBase ((size_t)baseCount, -1);
    for (size_t i = 0; i < toBase.size(); ++i)
        if (toBase[i] >= 0)
            fromBase[(size_t)toBase[i]] = (int)i;
    return fromBase;
}

/** A list being put together from mine's entries, with theirs' new entries
    placed after the entry that precedes them in theirs. */
struct MergedList
{
    juce::Array<juce::var> entries;
    std::vector<int> positionOfTheirs; ///< by theirs' index; -1 when not in the list

    explicit MergedList (int theirsCount)
        : positionOfTheirs ((size_t)theirsCount, -1)
    {
    }

    void append (const juce::var& entry, int theirsIndex)
    {
        entries.add (entry);
        if (theirsIndex >= 0)
            positionOfTheirs[(size_t)theirsIndex] = entries.size() - 1;
    }

    void insertFromTheirs (const juce::var& entry, int theirsIndex)
    {
        int at = 0;
        for (int p = theirsIndex; --p >= 0;)
            if (positionOfTheirs[(size_t)p] >= 0)
            {
                at = positionOfTheirs[(size_t)p] + 1;
                break;
            }
        for (auto& position : positionOfTheirs)
            if (position >= at)
                ++position;
        entries.insert (at, entry);
        positionOfTheirs[(size_t)theirsIndex] = at;
    }
};

class Merger
{
public:
    juce::StringArray notApplied;

    /** One value in three versions (void: missing), at a path for reports. */
    juce::var value (const juce::var& b, const juce::var& m, const juce::var& t, const juce::String& where,
                     const juce::String& key)
    {
        // Tracks are paired by their identities before they merge; one both
        // sides added is the user's track.
        if (key == "trackId")
            return m.isVoid() ? t : m;
        if (same (m, t) || same (b, t))
            return m;
        if (same (b, m))
            return t;

        // Both sides changed it, and not in the same way.
        const bool lists = m.isArray() && t.isArray() && (b.isArray() || b.isVoid());
        if (where == "tracks" && lists)
            return tracks (b, m, t);
        if (key == "notes" && lists)
            return notes (b, m, t);
        if (m.getDynamicObject() != nullptr && t.getDynamicObject() != nullptr &&
            (b.getDynamicObject() != nullptr || b.isVoid()))
            return object (b, m, t, where);
        if (lists)
            if (auto merged = list (b, m, t, where))
                return *merged;
        // The written format version follows from the content.
        if (where != "version")
            conflict (where, t);
        return m;
    }

private:
    void conflict (const juce::String& where, const juce::var& theirs)
    {
        const auto text = valueText (theirs);
        notApplied.add (text.isEmpty() ? where : where + " " + text);
    }

    juce::var object (const juce::var& b, const juce::var& m, const juce::var& t, const juce::String& where)
    {
        juce::StringArray keys;
        for (const auto* side : { &m, &t })
            if (auto* o = side->getDynamicObject())
                for (const auto& member : o->getProperties())
                    keys.addIfNotAlreadyThere (member.name.toString());

        auto* merged = new juce::DynamicObject();
        juce::var result (merged);
        for (const auto& key : keys)
        {
            const juce::Identifier id (key);
            auto v = value (b[id], m[id], t[id], childPath (where, key), key);
            if (! v.isVoid())
                merged->setProperty (id, v);
        }
        return result;
    }

    std::optional<juce::var> list (const juce::var& b, const juce::var& m, const juce::var& t,
                                   const juce::String& where)
    {
        const auto &base = entriesOf (b), &mine = entriesOf (m), &theirs = entriesOf (t);
        auto at = [&where] (const juce::String& part) { return where + "[" + part + "]"; };

        if (hasUniqueIdentities (base) && hasUniqueIdentities (mine) && hasUniqueIdentities (theirs))
        {
            const auto mineToBase = matchByIdentity (base, mine), theirsToBase = matchByIdentity (base, theirs);
            const auto baseToTheirs = inverse (theirsToBase, base.size());
            const auto mineInTheirs = matchByIdentity (theirs, mine);
            MergedList merged (theirs.size());
            for (int k = 0; k < mine.size(); ++k)
            {
                const int j = mineToBase[(size_t)k];
                const int i = j >= 0 ? baseToTheirs[(size_t)j] : mineInTheirs[(size_t)k];
                auto v = value (j >= 0 ? base[j] : juce::var(), mine[k], i >= 0 ? theirs[i] : juce::var(),
                                at (labelOf (mine[k])), {});
                if (! v.isVoid())
                    merged.append (v, i);
            }
            const auto theirsInMine = matchByIdentity (mine, theirs);
            for (int i = 0; i < theirs.size(); ++i)
            {
                if (theirsInMine[(size_t)i] >= 0)
                    continue;
                const int j = theirsToBase[(size_t)i];
                auto v = value (j >= 0 ? base[j] : juce::var(), {}, theirs[i], at (labelOf (theirs[i])), {});
                if (! v.isVoid())
                    merged.insertFromTheirs (v, i);
            }
            return juce::var (merged.entries);
        }

        if (mine.size() == theirs.size() && (base.size() == mine.size() || b.isVoid()))
        {
            juce::Array<juce::var> merged;
            for (int i = 0; i < mine.size(); ++i)
                merged.add (value (b.isVoid() ? juce::var() : base[i], mine[i], theirs[i], at (juce::String (i)), {}));
            return juce::var (merged);
        }
        return std::nullopt;
    }

    // Notes are a set: what either side added is in, what either side
    // removed is out. Counted, because a song may hold a note twice.
    juce::var notes (const juce::var& b, const juce::var& m, const juce::var& t)
    {
        std::map<juce::String, int> inBase, inMine, inTheirs;
        for (const auto& note : entriesOf (b))
            ++inBase[noteIdentity (note)];
        for (const auto& note : entriesOf (m))
            ++inMine[noteIdentity (note)];
        for (const auto& note : entriesOf (t))
            ++inTheirs[noteIdentity (note)];

        auto wanted = [&] (const juce::String& key)
        {
            const int cb = inBase[key], cm = inMine[key], ct = inTheirs[key];
            if (cm == cb)
                return ct;
            if (ct == cb)
                return cm;
            if (cm > cb && ct > cb)
                return std::max (cm, ct);
            if (cm < cb && ct < cb)
                return std::min (cm, ct);
            return std::max (0, cm + ct - cb);
        };

        juce::Array<juce::var> merged;
        std::map<juce::String, int> placed;
        for (const auto* side : { &m, &t })
            for (const auto& note : entriesOf (*side))
            {
                const auto key = noteIdentity (note);
                if (placed[key] < wanted (key))
                {
                    ++placed[key];
                    merged.add (note);
                }
            }
        std::stable_sort (merged.begin(), merged.end(),
                          [] (const juce::var& x, const juce::var& y)
                          { return (double)x["start"] < (double)y["start"]; });
        return juce::var (merged);
    }

    juce::var track (const juce::var& b, const juce::var& m, const juce::var& t)
    {
        return object (b, m, t, m["name"].toString() + ": ");
    }

    juce::var tracks (const juce::var& b, const juce::var& m, const juce::var& t)
    {
        const auto &base = entriesOf (b), &mine = entriesOf (m), &theirs = entriesOf (t);
        const auto mineToBase = matchTracks (base, mine), theirsToBase = matchTracks (base, theirs);
        const auto baseToMine = inverse (mineToBase, base.size()), baseToTheirs = inverse (theirsToBase, base.size());

        // A track both sides added under one name is one track.
        std::vector<int> addedPair ((size_t)mine.size(), -1);
        std::vector<bool> theirsPaired ((size_t)theirs.size(), false);
        for (int k = 0; k < mine.size(); ++k)
            if (mineToBase[(size_t)k] < 0)
                for (int i = 0; i < theirs.size(); ++i)
                    if (theirsToBase[(size_t)i] < 0 && ! theirsPaired[(size_t)i] &&
                        theirs[i]["name"].toString() == mine[k]["name"].toString())
                    {
                        addedPair[(size_t)k] = i;
                        theirsPaired[(size_t)i] = true;
                        break;
                    }

        MergedList merged (theirs.size());
        for (int k = 0; k < mine.size(); ++k)
        {
            const int j = mineToBase[(size_t)k];
            if (j < 0)
            {
                const int i = addedPair[(size_t)k];
                merged.append (i >= 0 ? track ({}, mine[k], theirs[i]) : mine[k], i);
                continue;
            }
            const int i = baseToTheirs[(size_t)j];
            if (i >= 0)
                merged.append (track (base[j], mine[k], theirs[i]), i);
            else if (! sameTrack (base[j], mine[k]))
            {
                notApplied.add ("removal of track '" + mine[k]["name"].toString() + "'");
                merged.append (mine[k], -1);
            }
        }
        for (int j = 0; j < base.size(); ++j)
        {
            const int i = baseToTheirs[(size_t)j];
            if (baseToMine[(size_t)j] < 0 && i >= 0 && ! sameTrack (base[j], theirs[i]))
                notApplied.add (theirs[i]["name"].toString() + ": changes to a track you removed");
        }
        for (int i = 0; i < theirs.size(); ++i)
            if (theirsToBase[(size_t)i] < 0 && ! theirsPaired[(size_t)i])
                merged.insertFromTheirs (theirs[i], i);
        return juce::var (merged.entries);
    }
};
} // namespace

namespace
{
std::vector<int> fallbackMatch (const std::vector<SongTrack>& base, const std::vector<SongTrack>& other,
                                std::vector<int> found)
{
    std::vector<bool> used (base.size(), false);
    for (int j : found)
        if (j >= 0)
            used[(size_t)j] = true;
    // By name, the n-th of a name to the n-th; then a track left over that
    // kept its position and its source was renamed.
    for (size_t i = 0; i < other.size(); ++i)
        for (size_t j = 0; j < base.size() && found[i] < 0; ++j)
            if (! used[j] && base[j].name == other[i].name)
            {
                found[i] = (int)j;
                used[j] = true;
            }
    for (size_t i = 0; i < other.size() && i < base.size(); ++i)
        if (found[i] < 0 && ! used[i] && sourceSignature (other[i].source) == sourceSignature (base[i].source))
        {
            found[i] = (int)i;
            used[i] = true;
        }
    return found;
}
} // namespace

std::vector<int> matchTakeTracks (const Song& base, const Song& other)
{
    std::map<juce::String, int> baseById;
    for (size_t j = 0; j < base.tracks.size(); ++j)
        if (base.tracks[j].trackId.isNotEmpty())
            baseById.emplace (base.tracks[j].trackId, (int)j);
    std::vector<int> found (other.tracks.size(), -1);
    std::vector<bool> used (base.tracks.size(), false);
    bool sharesIds = false;
    for (size_t i = 0; i < other.tracks.size(); ++i)
    {
        const auto at = baseById.find (other.tracks[i].trackId);
        if (other.tracks[i].trackId.isNotEmpty() && at != baseById.end() && ! used[(size_t)at->second])
        {
            found[i] = at->second;
            used[(size_t)at->second] = true;
            sharesIds = true;
        }
    }
    if (! sharesIds)
        return fallbackMatch (base.tracks, other.tracks, std::move (found));

    // A version that keeps identities: a track with another one is another
    // track (one deleted and one added under its name stay two); only a
    // track without any is matched as tracks without identities are.
    std::vector<SongTrack> withoutIds;
    std::vector<size_t> at;
    for (size_t i = 0; i < other.tracks.size(); ++i)
        if (other.tracks[i].trackId.isEmpty())
        {
            withoutIds.push_back (other.tracks[i]);
            at.push_back (i);
        }
    if (withoutIds.empty())
        return found;
    std::vector<SongTrack> openBase;
    std::vector<int> openAt;
    for (size_t j = 0; j < base.tracks.size(); ++j)
        if (! used[j])
        {
            openBase.push_back (base.tracks[j]);
            openAt.push_back ((int)j);
        }
    const auto extra = fallbackMatch (openBase, withoutIds, std::vector<int> (withoutIds.size(), -1));
    for (size_t k = 0; k < extra.size(); ++k)
        if (extra[k] >= 0)
            found[at[k]] = openAt[(size_t)extra[k]];
    return found;
}

SongDiff diffTake (const Song& song, const Song& take)
{
    return diffSongs (song, take, matchTakeTracks (song, take));
}

namespace
{
/** Copies of the three versions whose tracks all carry identities, the
    take's and the user's tracks those of the base tracks they match; and
    what each identity a merged track can carry was in the user's song or
    the take (empty where it had none). */
struct Versions
{
    Song base, mine, theirs;
    std::map<juce::String, juce::String> originalIds;
};

Versions giveVersionsIds (const Song& base, const Song& mine, const Song& theirs)
{
    Versions v{ base, mine, theirs, {} };
    giveTracksIds (v.base.tracks);
    std::set<juce::String> baseIds;
    for (const auto& b : v.base.tracks)
        baseIds.insert (b.trackId);
    // The take first: where the user kept a track, its identity is the user's.
    for (auto* other : { &v.theirs, &v.mine })
    {
        const auto original = *other;
        const auto found = matchTakeTracks (v.base, *other);
        // A matched track carries its base track's identity, an unmatched
        // one never any base track's.
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i] >= 0)
                other->tracks[i].trackId = v.base.tracks[(size_t)found[i]].trackId;
            else if (baseIds.count (other->tracks[i].trackId) > 0)
                other->tracks[i].trackId.clear();
        giveTracksIds (other->tracks);
        for (size_t i = 0; i < found.size(); ++i)
            v.originalIds[other->tracks[i].trackId] = original.tracks[i].trackId;
    }
    return v;
}
} // namespace

TakeMerge mergeTake (const Song& base, const Song& mine, const Song& theirs)
{
    Merger merger;
    const auto v = giveVersionsIds (base, mine, theirs);
    // A track whose notes are the same in two versions (most of them, in a
    // big song) shares one array of them: made once, and found the same at
    // once instead of note by note.
    std::map<juce::String, std::vector<std::pair<const std::vector<SongNote>*, juce::var>>> made;
    const auto json = [&] (const Song& song)
    {
        std::vector<juce::var> notes;
        for (const auto& track : song.tracks)
        {
            auto& candidates = made[track.trackId];
            juce::var found;
            for (const auto& [source, array] : candidates)
                if (equalNotes (*source, track.notes))
                {
                    found = array;
                    break;
                }
            if (found.isVoid())
            {
                found = trackNotesToJson (track.notes);
                candidates.emplace_back (&track.notes, found);
            }
            notes.push_back (found);
        }
        return songToJson (song, notes);
    };
    const auto merged = merger.value (json (v.base), json (v.mine), json (v.theirs), {}, {});
    TakeMerge result;
    // The merged text is the writer's own, so it reads; a song whose tracks
    // all went still takes every other member.
    parseSongJson (merged, result.song);
    // Each track keeps the identity it has in the user's song (or the take,
    // for one the take added), none where it had none.
    for (auto& track : result.song.tracks)
        if (const auto found = v.originalIds.find (track.trackId); found != v.originalIds.end())
            track.trackId = found->second;
    result.notApplied = merger.notApplied;
    return result;
}

} // namespace vexadaw
