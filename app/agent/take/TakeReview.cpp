/*
 * Turns the diff between a song and a take into items, chips and chat lines, and writes the user's
 * held-back choices into the take file. reviewItems fixes the order of the items, and trimTakeFile
 * reads held indices against that same list. Held notes are keyed by diff row at first;
 * hunksByTakeTrack converts them to take positions, which heldBackList and trimTakeFile expect.
 * Only trimTakeFile writes to disk, and the functions share no state, so they depend on being
 * given songs and diffs that belong together.
 */
#include "TakeReview.h"

#include "agent/link/AgentFiles.h"
#include "agent/link/AgentRequests.h"
#include "core/JsonText.h"
#include "core/OutsideFiles.h"
#include "look/Palette.h"
#include "look/TrackColour.h"
#include "session/TakeMerge.h"
#include "song/SongReader.h"
#include "song/SongTime.h"

#include <algorithm>

namespace vexadaw
{

namespace
{
bool isUnchanged (const TrackDiff& d)
{
    return d.added.empty() && d.removed.empty() && d.changes.isEmpty();
}

juce::String notesLine (int added, int removed)
{
    return "+" + juce::String (added) + "/-" + juce::String (removed) + " notes";
}
} // namespace

// Rows below songCount stand for the song's own tracks, and later rows for tracks only the take
// has. With a three-track song, row 3 that maps to take track 2 is "added", while row 1 that maps
// to no take track is "removed". Unchanged rows yield nothing, so an item's index in the result is
// not its row; use trackIndex for that.
std::vector<ReviewItem> reviewItems (const Song& song, const Song& take, const SongDiff& diff)
{
    std::vector<ReviewItem> items;
    const auto songCount = (int)song.tracks.size(), takeCount = (int)take.tracks.size();
    for (int i = 0; i < (int)diff.tracks.size(); ++i)
    {
        const int t = diff.takeTrackOf (i);
        const bool inTake = t >= 0 && t < takeCount;
        if (i < songCount && inTake)
        {
            if (! isUnchanged (diff.tracks[(size_t)i]))
                items.push_back ({ "changed", song.tracks[(size_t)i].name, i, t });
        }
        else if (i < songCount)
            items.push_back ({ "removed", song.tracks[(size_t)i].name, i, -1 });
        else if (inTake)
            items.push_back ({ "added", take.tracks[(size_t)t].name, i, t });
    }
    if (! diff.summary.isEmpty())
        items.push_back ({ "settings", "song settings", -1, -1 });
    return items;
}

DeckSummary summariseTake (const Song& song, const Song& take, const SongDiff& diff)
{
    DeckSummary s;
    s.changed = diff.summary.size();
    for (size_t i = 0; i < diff.tracks.size(); ++i)
    {
        const auto& d = diff.tracks[i];
        s.added += (int)d.added.size();
        s.removed += (int)d.removed.size();
        s.changed += d.changes.size();
        // This test comes after the counting, so a ninth changed track still adds to the totals
        // although it gets no chip.
        if (isUnchanged (d) || (int)s.items.size() >= DeckSummary::maxItems)
            continue;

        const int t = diff.takeTrackOf ((int)i);
        // The song's track comes first, so a track the take renamed is labelled with its old name.
        // With two notes added, one removed and three change lines, the label reads "bass +2/-1
        // ~3".
        const SongTrack* track = i < song.tracks.size()                  ? &song.tracks[i]
                                 : t >= 0 && t < (int)take.tracks.size() ? &take.tracks[(size_t)t]
                                                                         : nullptr;
        auto label = track != nullptr ? track->name : juce::String ("track");
        if (! d.added.empty())
            label << " +" << (int)d.added.size();
        if (! d.removed.empty())
            label << "/-" << (int)d.removed.size();
        if (! d.changes.isEmpty())
            label << " ~" << d.changes.size();
        const auto colour = track != nullptr ? trackColour (*track, (int)i) : trackColourFor ({}, (int)(i % 10));
        s.items.push_back ({ label, colour });
    }
    for (const auto& section : take.sections)
        s.sections.add (section.name);
    return s;
}

juce::StringArray takeSummaryLines (const SongDiff& diff, const juce::String& badgeText)
{
    juce::StringArray lines;
    if (badgeText.isNotEmpty())
        lines.add (badgeText);
    // Song-wide lines count as property changes and are also listed in full below. Two of them
    // plus three track changes give "5 property changes" followed by the two lines.
    int added = 0, removed = 0, props = diff.summary.size();
    for (const auto& d : diff.tracks)
    {
        added += (int)d.added.size();
        removed += (int)d.removed.size();
        props += d.changes.size();
    }
    if (added != 0 || removed != 0)
        lines.add (notesLine (added, removed));
    if (props > 0)
        lines.add (juce::String (props) + " property changes");
    lines.addArray (diff.summary);
    return lines;
}

juce::String takeChatLine (const juce::StringArray& lines)
{
    return "[take] " + (lines.isEmpty() ? juce::String ("(no changes detected)") : lines.joinIntoString ("  |  "));
}

juce::String mergedChatLine (const SongDiff& kept, const Song& merged)
{
    juce::StringArray items;
    int added = 0, removed = 0;
    for (const auto& d : kept.tracks)
    {
        added += (int)d.added.size();
        removed += (int)d.removed.size();
    }
    if (added != 0 || removed != 0)
        items.add (notesLine (added, removed));
    items.addArray (kept.summary);
    for (size_t j = 0; j < kept.tracks.size(); ++j)
    {
        // The diff's take side is the merged song here, so takeTrackOf gives a position in
        // `merged`. A row that maps to no merged track falls back to "track".
        const int at = kept.takeTrackOf ((int)j);
        const auto name =
            at >= 0 && at < (int)merged.tracks.size() ? merged.tracks[(size_t)at].name : juce::String ("track");
        for (const auto& line : kept.tracks[j].changes)
            items.add (name + ": " + line);
    }
    return "[ui] MERGED: " +
           (items.isEmpty() ? juce::String ("(no visible changes?)") : items.joinIntoString ("  |  "));
}

HeldHunks hunksByTakeTrack (const SongDiff& diff, const HeldHunks& byRow)
{
    HeldHunks byTrack;
    // Rows with no keys create no entry, so an empty result means that no notes are held on any
    // take track. The insert joins the sets if two rows name the same take track.
    for (const auto& [row, keys] : byRow)
        if (const int t = diff.takeTrackOf (row); t >= 0 && ! keys.empty())
            byTrack[t].insert (keys.begin(), keys.end());
    return byTrack;
}

juce::StringArray heldBackList (const Song& take, const HeldHunks& hunks)
{
    struct Entry
    {
        juce::String name, key, text;
    };
    std::vector<Entry> entries;
    for (const auto& [index, keys] : hunks)
    {
        if (index < 0 || index >= (int)take.tracks.size())
            continue;
        const auto& name = take.tracks[(size_t)index].name;
        for (const auto& key : keys)
        {
            // A key starts with the note's start in thousandths of a beat, then its note number.
            // "4500:38" gives beat 4.5 and note 38. Further fields are ignored here but still take
            // part in the sort below.
            const auto fields = juce::StringArray::fromTokens (key, ":", {});
            if (fields.size() < 2)
                continue;
            const double start = fields[0].getDoubleValue() / 1000.0;
            entries.push_back ({ name, key, heldBackEntry (name, fields[1].getIntValue(), take.barAtBeat (start)) });
        }
    }
    // Keys compare as text, not as numbers, so within a track name "10000:38" comes before
    // "4500:38". Tracks that share a name have their entries mixed together.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b)
                      { return a.name != b.name ? a.name < b.name : a.key < b.key; });
    juce::StringArray list;
    for (const auto& e : entries)
        list.add (e.text);
    return list;
}

bool isTakeNameForSong (const juce::String& name, const juce::String& song, bool allowGhost)
{
    // Without this check, an empty song would make the bare prefix "_prop_" pass as a take name.
    if (song.isEmpty())
        return false;
    const auto take = "_prop_" + song;
    return name == take || (allowGhost && name == take + ".ghost");
}

juce::String songOfTakeName (const juce::String& name, bool allowGhost)
{
    if (! name.startsWith ("_prop_"))
        return {};
    // The prefix and the ".ghost" ending are six characters each. "_prop_demo.ghost" gives "demo"
    // with allowGhost and "demo.ghost" without it. The checks run on what is left after both cuts,
    // so with allowGhost "_prop_.ghost" is refused as empty.
    auto song = name.substring (6);
    if (allowGhost && song.endsWith (".ghost"))
        song = song.dropLastCharacters (6);
    if (song.isEmpty() || song.length() > 200 || song.containsAnyOf ("/\\") || song.contains (".."))
        return {};
    for (auto c : song)
        if (c < 0x20 || c == 0x7f)
            return {};
    return song;
}

juce::String quotedEventName (const juce::String& name)
{
    juce::String shown;
    for (auto c : name.substring (0, 60))
        shown += (c < 0x20 || c == 0x7f) ? juce::juce_wchar ('?') : c;
    // The length test uses the original name, so one of exactly 60 characters gets no dots and one
    // of 61 is shown as 60 characters plus "...".
    return name.length() > 60 ? shown + "..." : shown;
}

//==============================================================================
namespace
{
// `out` is set only on success. `problem` is filled only when reading or parsing fails, already in
// brackets so that callers can append it to their message; a missing file or JSON that is not an
// object leaves it as it was.
bool readJsonObject (const juce::File& file, juce::var& out, juce::String& problem)
{
    if (! file.existsAsFile())
        return false;
    juce::var parsed;
    if (auto read = readJsonFile (file, maxSongFileBytes, parsed); read.failed())
    {
        problem = " (" + read.getErrorMessage() + ")";
        return false;
    }
    if (! parsed.isObject())
        return false;
    out = parsed;
    return true;
}

// The pointer leads into the document's own array, so edits through it change `doc`. It is null
// when `doc` is not an object or its "tracks" is not an array.
juce::Array<juce::var>* tracksOf (juce::var& doc)
{
    auto* object = doc.getDynamicObject();
    if (object == nullptr)
        return nullptr;
    return object->getProperty ("tracks").getArray();
}

/** Takes the held-back notes out of the take's tracks: of each, the copies
    the take added, never one the song's own track holds (a take may double a
    note of the song's). The take's tracks are paired with the song's as the
    review pairs them. */
int removeHeldNotes (juce::Array<juce::var>& tracks, const HeldHunks& hunks, const Song& song, const Song& take)
{
    const auto songTrackOf = matchTakeTracks (song, take);
    int removed = 0;
    for (const auto& [index, keys] : hunks)
    {
        if (index < 0 || index >= tracks.size() || keys.empty())
            continue;
        // getProperty returns a var by value, but vars share their array by reference count. The
        // pointer therefore stays valid while the track holds the array, and removing through it
        // edits the take.
        auto* notes = tracks.getReference (index).getProperty ("notes", {}).getArray();
        if (notes == nullptr)
            continue;
        // Per held key, this counts the copies in the take minus those in the song's paired track.
        // A note found twice in the take and once in the song leaves a surplus of 1, so one copy
        // goes and one stays. A count of zero or below removes nothing, and a track with no
        // partner in the song loses every copy of the key.
        std::map<juce::String, int> surplus;
        for (const auto& note : *notes)
            if (const auto key = noteKey (readSongNote (note)); keys.count (key) > 0)
                ++surplus[key];
        if (const int at = index < (int)songTrackOf.size() ? songTrackOf[(size_t)index] : -1; at >= 0)
            for (const auto& note : song.tracks[(size_t)at].notes)
                if (const auto found = surplus.find (noteKey (note)); found != surplus.end())
                    --found->second;
        // Going backwards keeps the positions still to be visited valid after a removal. It also
        // means that the later copies in the array go first.
        for (int n = notes->size(); --n >= 0;)
            if (auto found = surplus.find (noteKey (readSongNote (notes->getReference (n))));
                found != surplus.end() && found->second > 0)
            {
                --found->second;
                notes->remove (n);
                ++removed;
            }
    }
    return removed;
}
} // namespace

// All edits are made to the parsed take in memory, and the file is replaced once at the end. The
// order matters: held notes go first, while the positions in `hunks` still match the take's
// tracks, then settings and changed tracks are reverted in place, then added tracks are dropped,
// and removed ones are appended last.
TakeTrim trimTakeFile (const juce::File& baseFile, const juce::File& takeFile, const std::vector<ReviewItem>& items,
                       const std::set<int>& heldItems, const HeldHunks& hunks)
{
    TakeTrim result;
    // Counts gathered before a failure stay in the returned result, so callers must test `ok`
    // before using them.
    auto fail = [&result] (const juce::String& why)
    {
        result.ok = false;
        result.error = why;
        return result;
    };

    juce::var take, base;
    juce::String problem;
    if (! readJsonObject (takeFile, take, problem) || tracksOf (take) == nullptr)
        return fail ("the take file " + takeFile.getFileName() + " is missing or not a song" + problem);

    std::vector<int> held;
    for (int i : heldItems)
        if (i >= 0 && i < (int)items.size())
            held.push_back (i);
    // The song's JSON is needed only to revert items. When only notes are held, a missing song
    // file is no error.
    if (! held.empty() && ! readJsonObject (baseFile, base, problem))
        return fail ("the song file " + baseFile.getFileName() + " is missing or not a song" + problem);

    // This reference stays valid through the edits below, since "tracks" is not among the settings
    // keys that are replaced or removed.
    auto& tracks = *tracksOf (take);
    if (! hunks.empty())
    {
        // Notes alone need no song file: without one, the song holds none of them.
        Song songNow, takeSong;
        // A missing song counts as empty, but one that exists and does not parse stops the trim.
        // Treating it as empty would make the song's own notes look like copies the take added,
        // and they would be removed.
        if (baseFile.existsAsFile() && ! parseSong (baseFile, songNow, &problem))
            return fail ("the song file " + baseFile.getFileName() + " does not read: " + problem);
        if (! parseSong (takeFile, takeSong, &problem))
            return fail ("the take file " + takeFile.getFileName() + " does not read: " + problem);
        result.removedNotes = removeHeldNotes (tracks, hunks, songNow, takeSong);
    }

    juce::Array<juce::var> emptyTracks;
    auto* baseTracksPointer = base.isObject() ? tracksOf (base) : nullptr;
    const auto& baseTracks = baseTracksPointer != nullptr ? *baseTracksPointer : emptyTracks;

    // Positions first, so that removing an added track or restoring a removed
    // one cannot shift the position another held item names.
    std::vector<int> drop, restore;
    for (int h : held)
    {
        const auto& item = items[(size_t)h];
        const int at = item.trackIndex, inTake = item.takeTrack;
        if (item.kind == "settings")
        {
            static const char* const keys[] = { "bpm",    "swing", "masterGainDb", "lengthBars", "key",
                                                "master", "buses", "sections",     "automation", "tempoMap" };
            auto* takeObject = take.getDynamicObject();
            for (auto* key : keys)
            {
                // clone() makes a deep copy, because a plain var copy would share its objects and
                // arrays with `base`. A key the song lacks is removed, so a setting the take
                // introduced disappears instead of staying behind.
                const juce::Identifier id (key);
                if (base.hasProperty (id))
                    takeObject->setProperty (id, base[id].clone());
                else
                    takeObject->removeProperty (id);
            }
        }
        else if (item.kind == "added")
            drop.push_back (inTake);
        else if (item.kind == "removed")
            restore.push_back (at);
        else if (inTake >= 0 && inTake < tracks.size() && at >= 0 && at < baseTracks.size())
            tracks.set (inTake, baseTracks[at].clone());
        ++result.revertedItems;
    }
    // The reverse iterators sort in descending order. Dropping 5 and then 2 removes the right
    // tracks, while dropping 2 first would move the track at 5 to 4.
    std::sort (drop.rbegin(), drop.rend());
    for (int at : drop)
        if (at >= 0 && at < tracks.size())
            tracks.remove (at);
    // Restored tracks are appended in the song's order, after the tracks that remain, and not at
    // their old positions.
    std::sort (restore.begin(), restore.end());
    for (int at : restore)
        if (at >= 0 && at < baseTracks.size())
            tracks.add (baseTracks[at].clone());
    result.keptItems = (int)items.size() - result.revertedItems;

    if (held.empty() && result.removedNotes == 0)
        return result; // nothing changed: the file stays as the agent wrote it

    const auto text = toJsonText (take, JsonLayout::multiLine);
    // The parsed song is thrown away; parsing serves only as a gate, so text that the song reader
    // rejects never replaces the take file.
    Song check;
    if (! parseSongText (text, check))
        return fail ("the trimmed take would not read back");
    const auto written = replaceFileAtomically (takeFile, text);
    if (! written.wasOk())
        return fail (written.getErrorMessage());
    return result;
}

//==============================================================================
BadgeText surgicalBadgeText (const juce::var& receipt)
{
    BadgeText b;
    b.colour = Palette::green;
    if (! receipt.isObject())
        return b;

    // A missing key, or a value that is not an array, gives an empty list, so the lists need no
    // checks of their own.
    auto strings = [&receipt] (const char* key)
    {
        juce::StringArray list;
        if (auto* array = receipt[key].getArray())
            for (const auto& v : *array)
                list.add (v.toString());
        return list;
    };
    const auto outOfScope = strings ("out_of_scope");
    const auto receipts = strings ("receipts");
    const auto touched = strings ("touched_tracks");
    // Missing fields take the quiet reading: no note changes, clean, and not a full write. An
    // empty receipt object therefore yields no text, which hides the badge.
    const int noteChanges = receipt.hasProperty ("note_changes") ? (int)receipt["note_changes"] : 0;
    const bool clean = receipt.hasProperty ("clean") ? (bool)receipt["clean"] : true;
    const bool fullWrite = receipt.hasProperty ("full_write") ? (bool)receipt["full_write"] : false;

    // The branches are in order of priority: a receipt that is not clean shows the scope warning
    // even if it was also a full write. The number is the size of the out_of_scope list.
    if (! clean)
    {
        b.colour = Palette::orange;
        // CharPointer_UTF8 is needed because juce::String expects ASCII in a plain char literal.
        b.text =
            juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 OUT OF SCOPE: ")) + juce::String (outOfScope.size());
    }
    else if (fullWrite)
    {
        b.colour = Palette::textDim;
        b.text = "FULL REWRITE";
    }
    else if (noteChanges > 0 || ! receipts.isEmpty())
    {
        // One note change with bass and keys touched reads "SURGICAL: 1 note · bass+keys".
        // Receipts without note changes read "0 notes", and the joined track names are cut at 26
        // characters.
        b.text = "SURGICAL: " + juce::String (noteChanges) + " note" + (noteChanges == 1 ? "" : "s");
        if (! touched.isEmpty())
            b.text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                   << touched.joinIntoString ("+").substring (0, 26);
    }

    b.tooltip = receipts.joinIntoString ("\n");
    // The tooltip is built from the lists alone, whichever badge text was chosen above.
    if (! outOfScope.isEmpty())
    {
        if (b.tooltip.isNotEmpty())
            b.tooltip << "\n";
        b.tooltip << "OUT OF SCOPE:\n" << outOfScope.joinIntoString ("\n");
    }
    return b;
}

} // namespace vexadaw
