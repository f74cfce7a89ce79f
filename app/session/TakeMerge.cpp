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

/** Tracks by name, the n-th of a name to the n-th; then a track left over
    that kept its position and its source was renamed. */
std::vector<int> matchTracks (const juce::Array<juce::var>& base, const juce::Array<juce::var>& other)
{
    std::vector<int> found ((size_t)other.size(), -1);
    std::vector<bool> used ((size_t)base.size(), false);
    for (int i = 0; i < other.size(); ++i)
    {
        const auto name = other[i]["name"].toString();
        for (int j = 0; j < base.size(); ++j)
            if (! used[(size_t)j] && base[j]["name"].toString() == name)
            {
                found[(size_t)i] = j;
                used[(size_t)j] = true;
                break;
            }
    }
    for (int i = 0; i < other.size() && i < base.size(); ++i)
        if (found[(size_t)i] < 0 && ! used[(size_t)i] && same (other[i]["source"], base[i]["source"]))
        {
            found[(size_t)i] = i;
            used[(size_t)i] = true;
        }
    return found;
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
            else if (! same (base[j], mine[k]))
            {
                notApplied.add ("removal of track '" + mine[k]["name"].toString() + "'");
                merged.append (mine[k], -1);
            }
        }
        for (int j = 0; j < base.size(); ++j)
        {
            const int i = baseToTheirs[(size_t)j];
            if (baseToMine[(size_t)j] < 0 && i >= 0 && ! same (base[j], theirs[i]))
                notApplied.add (theirs[i]["name"].toString() + ": changes to a track you removed");
        }
        for (int i = 0; i < theirs.size(); ++i)
            if (theirsToBase[(size_t)i] < 0 && ! theirsPaired[(size_t)i])
                merged.insertFromTheirs (theirs[i], i);
        return juce::var (merged.entries);
    }
};
} // namespace

TakeMerge mergeTake (const Song& base, const Song& mine, const Song& theirs)
{
    Merger merger;
    const auto merged = merger.value (songToJson (base), songToJson (mine), songToJson (theirs), {}, {});
    TakeMerge result;
    // The merged text is the writer's own, so it reads; a song whose tracks
    // all went still takes every other member.
    parseSongJson (merged, result.song);
    result.notApplied = merger.notApplied;
    return result;
}

} // namespace vexadaw
