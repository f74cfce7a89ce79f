#pragma once

#include "session/SongDiff.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <vector>

namespace vexadaw
{

/** The review of a take, without a window: what the deck, its items bar and
    the chat show of a take, what KEEP trims from the take file and sends,
    and which take names an agent event may use. Pure functions of songs,
    diffs and files; any thread unless a function says otherwise. */

/** One chip of the deck's summary row: a changed track's name with its
    counts, in the track's colour. */
struct TakeItem
{
    juce::String label;
    juce::Colour colour;
};

/** One reviewable item of a take: a changed, added or removed track (by its
    row in the take diff) or the song-wide settings. The user can hold any of
    them back before KEEP. */
struct ReviewItem
{
    juce::String kind;   ///< "changed", "added", "removed" or "settings"
    juce::String name;   ///< the track's name, or "song settings"
    int trackIndex = -1; ///< row in the take diff (the song's track for "changed" and "removed"); -1 for the settings
    int takeTrack = -1;  ///< position in the take; -1 for "removed" and the settings

    /** kind + "|" + name, as the items bar shows it. */
    juce::String text() const { return kind + "|" + name; }
};

/** The items of a take, row by row of its diff (see SongDiff): "changed" for
    a track both songs have and the take changes (song's name), "removed" for
    a song track the take lacks (song's name), "added" for a take track the
    song lacks (take's name); then "settings" when the diff has song-wide
    change lines. */
std::vector<ReviewItem> reviewItems (const Song& song, const Song& take, const SongDiff& diff);

/** What the deck's summary row shows. */
struct DeckSummary
{
    int added = 0, removed = 0, changed = 0; ///< over every track
    std::vector<TakeItem> items;             ///< at most maxItems
    juce::StringArray sections;              ///< the take's section names

    static constexpr int maxItems = 8;
};

/** Counts over all tracks; a chip per changed track (name, " +" added,
    "/-" removed, " ~" change lines where not zero) up to maxItems, coloured
    like the track (the ten-colour table for a track beyond both songs). */
DeckSummary summariseTake (const Song& song, const Song& take, const SongDiff& diff);

/** The lines of the "[take] " summary: the badge text (when not empty), then
    "+A/-R notes" when notes changed, "N property changes" when any, then the
    song-wide change lines. */
juce::StringArray takeSummaryLines (const SongDiff& diff, const juce::String& badgeText);

/** "[take] " and the lines joined by "  |  ", or "[take] (no changes
    detected)". */
juce::String takeChatLine (const juce::StringArray& lines);

/** "[ui] MERGED: " and the merged changes: "+A/-R notes" when notes changed,
    the song-wide lines, then each track's change lines led by the name of
    the (merged) song's track on that row ("track" where there is none); "(no visible changes?)" when
    there are none. */
juce::String mergedChatLine (const SongDiff& keptDiff, const Song& mergedSong);

/** Added take notes the user holds back, by the take track's row in the
    take diff (never by name: names repeat and change), as noteKey()s. */
using HeldHunks = std::map<int, std::set<juce::String>>;

/** The same notes by the take track's position in the take (what
    heldBackList and trimTakeFile read); rows without a take track are left
    out. */
HeldHunks hunksByTakeTrack (const SongDiff& diff, const HeldHunks& byRow);

/** The "held_back" entries of an accept: the take track's name, ": ", the
    note name and " @ b" with the 1-based bar of the note's start (two
    decimals), sorted by track name, then note key. Keys with fewer than two
    fields and positions beyond the take's tracks are left out. */
juce::StringArray heldBackList (const Song& take, const HeldHunks& hunks);

/** True for the only names a take event may carry for a song: "_prop_" +
    song, or that followed by ".ghost" (with `allowGhost`). The name becomes
    a path under songs/, so nothing else is taken. */
bool isTakeNameForSong (const juce::String& name, const juce::String& song, bool allowGhost);

/** The song a take name from an agent event is for: what follows "_prop_"
    (without ".ghost" when `allowGhost` and it ends so). Empty when the name
    is no take name, or what follows could not name a song file (empty, a
    path separator, "..", a control character, over 200 characters). */
juce::String songOfTakeName (const juce::String& name, bool allowGhost);

/** A name from an agent event as a chat line quotes it: control characters
    shown as '?', cut to 60 characters. */
juce::String quotedEventName (const juce::String& name);

/** What trimming a take file before KEEP did. */
struct TakeTrim
{
    bool ok = true; ///< false: nothing was written; `error` says why
    juce::String error;
    int revertedItems = 0; ///< held items put back to the song's version
    int keptItems = 0;     ///< the other items
    int removedNotes = 0;  ///< held-back notes taken out of the take
};

/** Trims the take file before KEEP: removes the held-back notes from the take
    tracks at their positions (`hunks` by take track position, see
    hunksByTakeTrack; only the copies the take added: a note of the song in
    `baseFile` that the take doubles stays once), then reverts each held item
    by the tracks it names (a changed track becomes the base's track it is,
    an added one is removed, a removed one is restored at the end, the
    settings take the base's ten song-wide keys or lose those the base
    lacks). The take file is
    replaced through a temporary file; it stays untouched when either file is
    not a JSON object with a "tracks" array, when the result would not read
    back, or when it cannot be written. Items out of range are skipped. */
TakeTrim trimTakeFile (const juce::File& baseFile, const juce::File& takeFile, const std::vector<ReviewItem>& items,
                       const std::set<int>& heldItems, const HeldHunks& hunks);

/** The surgical badge's text, colour and tooltip from the agent's receipt;
    an empty text hides the badge. */
struct BadgeText
{
    juce::String text;
    juce::Colour colour;
    juce::String tooltip;
};
BadgeText surgicalBadgeText (const juce::var& receipt);

} // namespace vexadaw
