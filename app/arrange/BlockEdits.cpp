/*
 * Applies block edits to a song's notes and audio clips: move, clone, transpose, delete, copy and
 * paste. A selection is a set of list indices per track, so an edit that adds or removes items
 * also replaces or clears the selection it was given. The editing functions return early when
 * there is nothing to do, call beforeChange once before they first alter the song, and describe
 * the outcome in a HandEdit. Copying fills a BlockClipboard and also returns it as JSON text;
 * adoptClipboardText takes such text back in, and pasteBlock inserts the clipboard's contents.
 */
#include "arrange/BlockEdits.h"

#include "core/JsonText.h"
#include "core/OutsideFiles.h"
#include "editors/roll/NotesClipboard.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
juce::String twoDecimals (double v)
{
    return juce::String (v, 2);
}

// Selections and clipboards hold track numbers, not references, so each number is checked against
// the song at hand before it is used as an index.
bool validTrack (const Song& song, int t)
{
    return t >= 0 && t < (int)song.tracks.size();
}

void addName (HandEdit& edit, const juce::String& name)
{
    edit.touched.addIfNotAlreadyThere (name);
}

juce::String plural (int n, const char* one, const char* many)
{
    return juce::String (n) + (n == 1 ? one : many);
}

/** "N notes + C audio clips", each part only when its count is above 0. */
juce::String noteClipCounts (int notes, int clips, bool notesPresent, bool clipsPresent)
{
    juce::String text;
    if (notesPresent)
        text << notes << " notes";
    if (clipsPresent)
        text << (text.isEmpty() ? "" : " + ") << clips << " audio clips";
    return text;
}

// A length of 0 or less means that the clip runs to the end of the song, but for at least half a
// beat. In a song of 64 beats such a clip at beat 60 is 4 beats long, and one at 63.9 is 0.5.
double clipLength (const SongAudioClip& c, double songBeats)
{
    return c.lengthBeats > 0.0 ? c.lengthBeats : std::max (0.5, songBeats - c.startBeat);
}

// Falls back to the song's tempo when the clip names none. The floor of 1 keeps copyBlock's
// division by the result finite.
double sourceTempo (const SongAudioClip& c, const Song& song)
{
    return c.sourceBpm > 0.0 ? c.sourceBpm : std::max (song.bpm, 1.0);
}

// Text, booleans and missing keys count as 0, and so do infinity and NaN, so clipboard text from
// elsewhere cannot put a non-finite number into a clip.
double finiteNumber (const juce::var& object, const char* key)
{
    const auto v = object.getProperty (key, {});
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return 0.0;
    const auto d = (double)v;
    return std::isfinite (d) ? d : 0.0;
}

// Compares pairwise in list order. The small tolerance absorbs the rounding of numbers that went
// through JSON text.
bool sameClips (const std::vector<SongAudioClip>& a, const std::vector<SongAudioClip>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].file != b[i].file || std::abs (a[i].startBeat - b[i].startBeat) > 1e-9 ||
            std::abs (a[i].lengthBeats - b[i].lengthBeats) > 1e-9 || std::abs (a[i].offsetSec - b[i].offsetSec) > 1e-9)
            return false;
    return true;
}
} // namespace

//==============================================================================
HandEdit moveBlock (Song& song, BlockSelection& block, double x, int n, bool clone, const BeforeChange& beforeChange)
{
    HandEdit edit;
    // A clone with no offset is still an edit, since it adds copies in place; a move with no
    // offset is not.
    if (block.empty() || (x == 0.0 && n == 0 && ! clone) || ! std::isfinite (x))
        return edit;
    beforeChange();
    edit.snapshot = true;
    const double total = song.totalBeats();
    const int trackCount = (int)song.tracks.size();

    // Copies are collected before any list changes, because the selected indices refer to the
    // lists as they stand now.
    std::vector<std::pair<int, SongNote>> notes;
    for (const auto& [t, set] : block.notes)
    {
        if (! validTrack (song, t))
            continue;
        // Lanes past either edge end up on the edge lane: with 4 tracks, a note on track 3 moved
        // down by 2 stays on 3. Notes from several lanes can therefore meet on one.
        const int destination = juce::jlimit (0, trackCount - 1, t + n);
        const auto& list = song.tracks[(size_t)t].notes;
        for (const auto j : set)
            if (j < list.size())
            {
                auto copy = list[(size_t)j];
                // Each note is clamped on its own, so a block pushed against an edge loses its
                // spacing. In a song of 64 beats, a note at 60 moved by 8 lands on 63.95.
                copy.start = juce::jlimit (0.0, std::max (0.0, total - 0.05), copy.start + x);
                notes.push_back ({ destination, copy });
            }
        addName (edit, song.tracks[(size_t)t].name);
    }
    std::vector<std::pair<int, SongAudioClip>> clips;
    for (const auto& [t, set] : block.clips)
    {
        if (! validTrack (song, t))
            continue;
        const auto& list = song.tracks[(size_t)t].audioClips;
        for (const auto j : set)
            if (j >= 0 && j < (int)list.size())
            {
                auto copy = list[(size_t)j];
                copy.startBeat = juce::jlimit (0.0, std::max (0.0, total - 0.25), copy.startBeat + x);
                // Clips keep their track and move only in time; the lane offset applies to notes
                // alone.
                clips.push_back ({ t, copy });
            }
        if (! set.empty())
            addName (edit, song.tracks[(size_t)t].name);
    }
    // Reached when the selected indices no longer match anything. The song is untouched, but
    // beforeChange has run, so the caller gets snapshot set and changed unset.
    if (notes.empty() && clips.empty())
        return edit;

    // A move removes the originals, from the highest index down so that the lower indices still to
    // come stay valid. This precedes the appending below, which takes its new indices from the
    // shortened lists.
    if (! clone)
        for (int t = 0; t < trackCount; ++t)
        {
            auto& track = song.tracks[(size_t)t];
            if (auto it = block.notes.find (t); it != block.notes.end())
                for (auto j = it->second.rbegin(); j != it->second.rend(); ++j)
                    if (*j < track.notes.size())
                        track.notes.erase (track.notes.begin() + (std::ptrdiff_t)*j);
            if (auto it = block.clips.find (t); it != block.clips.end())
                for (auto j = it->second.rbegin(); j != it->second.rend(); ++j)
                    if (*j >= 0 && *j < (int)track.audioClips.size())
                        track.audioClips.erase (track.audioClips.begin() + *j);
        }

    BlockSelection moved;
    for (const auto& [t, note] : notes)
    {
        auto& list = song.tracks[(size_t)t].notes;
        // The size before the append is the index that the new note gets, which makes the moved
        // copies the new selection.
        moved.notes[t].insert ((juce::uint64)list.size());
        list.push_back (note);
        addName (edit, song.tracks[(size_t)t].name);
        edit.tracks.insert (t);
    }
    for (const auto& [t, clip] : clips)
    {
        auto& list = song.tracks[(size_t)t].audioClips;
        moved.clips[t].insert ((int)list.size());
        list.push_back (clip);
        edit.tracks.insert (t);
    }
    // The tracks that notes came from are reported too, because a move to another lane changes
    // them as well. This reads the old selection, so it must run before block is replaced.
    for (const auto& [t, set] : block.notes)
        if (validTrack (song, t))
            edit.tracks.insert (t);
    block = std::move (moved);
    edit.changed = true;

    // The status reads, for example, "selection: 2 notes + 1 clip moved 1.50 beats down 1 lane".
    // The beats and lanes parts drop out when their offset is 0, while the summary gives both
    // numbers in either case.
    const int noteCount = (int)notes.size(), clipCount = (int)clips.size();
    juce::String what = plural (noteCount, " note", " notes");
    if (clipCount > 0)
        what = (noteCount < 1 ? juce::String() : what + " + ") + plural (clipCount, " clip", " clips");
    const juce::String verb = clone ? " cloned" : " moved";
    const juce::String beats = x != 0.0 ? " " + twoDecimals (x) + " beats" : juce::String();
    juce::String lanes;
    if (n > 0)
        lanes = " down " + plural (n, " lane", " lanes");
    else if (n < 0)
        lanes = " up " + plural (-n, " lane", " lanes");
    edit.status = "selection: " + what + verb + beats + lanes;
    edit.tool = clone ? "hand.block_clone" : "hand.block_move";
    edit.summary = what + verb + " (dBeats " + twoDecimals (x) + ", dLane " + juce::String (n) + ")";
    return edit;
}

// Finds the earliest start and the latest end of the selected notes. When no index matches, the
// starting values remain and a is greater than b, which callers must test before using the span.
void selectedNotesSpan (const Song& song, const NoteSelection& notes, double& a, double& b)
{
    a = 1e300;
    b = -1e300;
    for (const auto& [t, set] : notes)
    {
        if (! validTrack (song, t))
            continue;
        const auto& list = song.tracks[(size_t)t].notes;
        for (const auto j : set)
            if (j < list.size())
            {
                a = std::min (a, list[(size_t)j].start);
                b = std::max (b, list[(size_t)j].start + list[(size_t)j].len);
            }
    }
}

// Gives the shift that places a duplicate after the selected notes: their span rounded up to whole
// snap steps of at least a quarter beat. A span of 3.5 beats with a step of 1 gives 4. Without a
// note of positive span the result is 0.
double duplicateRightOffset (const Song& song, const BlockSelection& block, double snapBeats)
{
    double a, b;
    selectedNotesSpan (song, block.notes, a, b);
    if (b <= a)
        return 0.0;
    const double s = std::max (0.25, snapBeats);
    // Subtracting 1e-9 keeps rounding noise from adding a step: a span of 4.0000000001 with a step
    // of 1 stays 4 and does not become 5.
    return std::ceil ((b - a) / s - 1e-9) * s;
}

HandEdit transposeBlock (Song& song, const BlockSelection& block, int k, const BeforeChange& beforeChange)
{
    HandEdit edit;
    if (block.notes.empty() || k == 0)
        return edit;
    beforeChange();
    edit.snapshot = true;
    int count = 0;
    for (const auto& [t, set] : block.notes)
    {
        if (! validTrack (song, t))
            continue;
        auto& list = song.tracks[(size_t)t].notes;
        for (const auto j : set)
            if (j < list.size())
            {
                auto& note = list[(size_t)j];
                // Pitches stop at the ends of the MIDI range, so 125 raised by 12 becomes 127, and
                // lowering it by 12 afterwards gives 115, not 125. The notes keep their places in
                // the list, so the selection stays valid.
                note.pitch = juce::jlimit (0, 127, note.pitch + k);
                ++count;
            }
        addName (edit, song.tracks[(size_t)t].name);
        edit.tracks.insert (t);
    }
    if (count == 0)
        return edit;
    edit.changed = true;
    const auto amount = (k > 0 ? "+" : "") + juce::String (k);
    edit.status = "selection: " + juce::String (count) + " notes " + amount + " st";
    edit.tool = "hand.block_transpose";
    edit.summary = juce::String (count) + " notes transposed " + amount + " st";
    return edit;
}

HandEdit deleteBlock (Song& song, BlockSelection& block, const BeforeChange& beforeChange)
{
    HandEdit edit;
    if (block.empty())
        return edit;
    beforeChange();
    edit.snapshot = true;
    int notes = 0, clips = 0;
    for (const auto& [t, set] : block.notes)
    {
        if (! validTrack (song, t))
            continue;
        auto& list = song.tracks[(size_t)t].notes;
        // Erasing starts at the highest index. With 1 and 3 selected, removing 1 first would shift
        // the other note to index 2, and index 3 would then hit a wrong note or none.
        for (auto j = set.rbegin(); j != set.rend(); ++j)
            if (*j < list.size())
            {
                list.erase (list.begin() + (std::ptrdiff_t)*j);
                ++notes;
            }
        addName (edit, song.tracks[(size_t)t].name);
        edit.tracks.insert (t);
    }
    for (const auto& [t, set] : block.clips)
    {
        if (! validTrack (song, t))
            continue;
        auto& list = song.tracks[(size_t)t].audioClips;
        for (auto j = set.rbegin(); j != set.rend(); ++j)
            if (*j >= 0 && *j < (int)list.size())
            {
                list.erase (list.begin() + *j);
                ++clips;
            }
        addName (edit, song.tracks[(size_t)t].name);
        edit.tracks.insert (t);
    }
    // The indices refer to items that are gone or have shifted, so keeping them would select other
    // notes.
    block.clear();
    edit.changed = true;
    const auto what = noteClipCounts (notes, clips, notes > 0, clips > 0);
    // When no index matched an item, the status says "selection: nothing deleted".
    edit.status = "selection: " + (what.isEmpty() ? juce::String ("nothing") : what) + " deleted";
    edit.tool = "hand.block_delete";
    edit.summary = what + " deleted";
    return edit;
}

//==============================================================================
juce::String copyBlock (const Song& song, const BlockSelection& block, double loopStart, double loopEnd,
                        BlockClipboard& clipboard, juce::String& status)
{
    if (block.empty())
        return {};
    // From here the previous clipboard is gone, even if the selection turns out to hold nothing
    // that can be copied. An empty selection returned earlier and left it alone.
    clipboard = {};
    const bool braced = loopEnd > loopStart && loopStart >= 0.0;
    const double total = song.totalBeats();
    // Touching edges do not count as overlap: with a loop from 4 to 8, a clip from 0 to 4 is
    // outside.
    const auto overlaps = [&] (double start, double length)
    { return ! (loopStart >= start + length || loopEnd <= start); };

    // The anchor is the earliest start among the copied items and becomes beat 0 of the clipboard,
    // which keeps their distances to one another. A clip that begins before the loop counts from
    // the loop's start, where its snippet will begin.
    double anchor = 1e18;
    for (const auto& [t, set] : block.notes)
        if (validTrack (song, t))
            for (const auto j : set)
                if (j < song.tracks[(size_t)t].notes.size())
                    anchor = std::min (anchor, song.tracks[(size_t)t].notes[(size_t)j].start);
    for (const auto& [t, set] : block.clips)
        if (validTrack (song, t))
            for (const auto j : set)
                if (j >= 0 && j < (int)song.tracks[(size_t)t].audioClips.size())
                {
                    const auto& c = song.tracks[(size_t)t].audioClips[(size_t)j];
                    const double length = clipLength (c, total);
                    if (! braced)
                        anchor = std::min (anchor, c.startBeat);
                    else if (overlaps (c.startBeat, length))
                        anchor = std::min (anchor, std::max (loopStart, c.startBeat));
                }
    // The starting value is still there, so no selected note exists and no selected clip does
    // within the loop.
    if (anchor > 1e17)
        return {};

    // Notes are copied whole whether or not a loop is set; only clips are cut to it.
    for (const auto& [t, set] : block.notes)
        if (validTrack (song, t))
            for (const auto j : set)
                if (j < song.tracks[(size_t)t].notes.size())
                {
                    auto copy = song.tracks[(size_t)t].notes[(size_t)j];
                    copy.start -= anchor;
                    clipboard.notes.push_back (copy);
                    clipboard.noteLanes.push_back (t);
                }
    bool trimmed = false;
    for (const auto& [t, set] : block.clips)
        if (validTrack (song, t))
            for (const auto j : set)
                if (j >= 0 && j < (int)song.tracks[(size_t)t].audioClips.size())
                {
                    auto copy = song.tracks[(size_t)t].audioClips[(size_t)j];
                    const double length = clipLength (copy, total);
                    if (braced && ! overlaps (copy.startBeat, length))
                        continue;
                    // The length is written out even where the clip had none, so that after
                    // pasting it does not stretch to the end of the song again.
                    copy.lengthBeats = length;
                    if (braced && (copy.startBeat < loopStart || copy.startBeat + length > loopEnd))
                    {
                        // With a loop from 4 to 8 and a clip at beat 2, 8 beats long with a source
                        // tempo of 120, the snippet starts at 4. Its offset grows by 60 / 120 * 2
                        // = 1 second and its length is min (8, 10) - 4 = 4 beats. A fade is
                        // dropped only on a side that was cut. The clip's own start must stay
                        // unchanged until the offset, fades and length have been worked out.
                        const double start = std::max (loopStart, copy.startBeat);
                        copy.offsetSec += 60.0 / sourceTempo (copy, song) * (start - copy.startBeat);
                        if (start > copy.startBeat)
                            copy.fadeInBeats = 0.0;
                        if (copy.startBeat + length > loopEnd)
                            copy.fadeOutBeats = 0.0;
                        copy.lengthBeats = std::min (loopEnd, copy.startBeat + length) - start;
                        copy.startBeat = start;
                        trimmed = true;
                    }
                    copy.startBeat -= anchor;
                    clipboard.clips.push_back (copy);
                    clipboard.clipLanes.push_back (t);
                }

    const int n = (int)clipboard.notes.size(), c = (int)clipboard.clips.size();
    status = "copied " + noteClipCounts (n, c, n > 0, c > 0) + (trimmed ? " (braced snippet)" : "");
    return blockClipboardJson (clipboard.notes, clipboard.clips);
}

// Stretch, fades and curve are written only when set; clipFromJson reads a missing key as 0 or
// empty text, so nothing is lost.
juce::var clipToJson (const SongAudioClip& c)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("file", c.file);
    o->setProperty ("s", c.startBeat);
    o->setProperty ("len", c.lengthBeats);
    o->setProperty ("off", c.offsetSec);
    o->setProperty ("g", c.gainDb);
    o->setProperty ("bpm", c.sourceBpm);
    if (c.stretch.isNotEmpty())
        o->setProperty ("st", c.stretch);
    if (c.fadeInBeats > 0.0)
        o->setProperty ("fi", c.fadeInBeats);
    if (c.fadeOutBeats > 0.0)
        o->setProperty ("fo", c.fadeOutBeats);
    if (c.fadeCurve.isNotEmpty())
        o->setProperty ("fc", c.fadeCurve);
    return juce::var (o);
}

juce::String blockClipboardJson (const std::vector<SongNote>& notes, const std::vector<SongAudioClip>& clips)
{
    juce::Array<juce::var> noteList;
    for (const auto& n : notes)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("s", n.start);
        o->setProperty ("l", n.len);
        o->setProperty ("p", n.pitch);
        o->setProperty ("v", n.vel);
        if (n.chance < 1.0)
            o->setProperty ("c", n.chance);
        noteList.add (juce::var (o));
    }
    auto* root = new juce::DynamicObject();
    // This key must be set first: parseBlockClipboard recognises the text by its opening
    // characters, and the object writes its keys in the order they were added. It is present even
    // when only clips were copied.
    root->setProperty ("vexadaw_notes", noteList);
    if (! clips.empty())
    {
        juce::Array<juce::var> clipList;
        for (const auto& c : clips)
            clipList.add (clipToJson (c));
        root->setProperty ("vexadaw_clips", clipList);
    }
    return juce::JSON::toString (juce::var (root), true, 15);
}

SongAudioClip clipFromJson (const juce::var& value)
{
    SongAudioClip c;
    if (! value.isObject())
        return c;
    c.file = value.getProperty ("file", {}).toString();
    c.startBeat = finiteNumber (value, "s");
    c.lengthBeats = finiteNumber (value, "len");
    // A missing or tiny length becomes 0.05 beats. Left at 0, it would be taken by clipLength as
    // running to the end of the song.
    if (c.lengthBeats <= 0.05)
        c.lengthBeats = 0.05;
    c.offsetSec = finiteNumber (value, "off");
    c.gainDb = finiteNumber (value, "g");
    c.sourceBpm = finiteNumber (value, "bpm");
    c.stretch = value.getProperty ("st", {}).toString();
    c.fadeInBeats = finiteNumber (value, "fi");
    c.fadeOutBeats = finiteNumber (value, "fo");
    c.fadeCurve = value.getProperty ("fc", {}).toString();
    return c;
}

std::vector<SongAudioClip> parseBlockClipboard (const juce::String& text)
{
    std::vector<SongAudioClip> clips;
    // The prefix and size are checked first, so unrelated or oversized clipboard text is turned
    // away without being parsed.
    if (! text.startsWith ("{\"vexadaw_notes\"") || text.getNumBytesAsUTF8() > (size_t)maxClipboardJsonBytes)
        return clips;
    juce::var parsed;
    if (parseJsonText (text, parsed).failed() || ! parsed.isObject())
        return clips;
    if (const auto* list = parsed.getProperty ("vexadaw_clips", {}).getArray())
        for (const auto& entry : *list)
        {
            auto clip = clipFromJson (entry);
            // An entry that is not an object, or that names no file, is dropped here while the
            // rest of the list is kept.
            if (clip.file.isNotEmpty())
                clips.push_back (std::move (clip));
        }
    return clips;
}

void adoptClipboardText (BlockClipboard& clipboard, const juce::String& text, juce::String* problem)
{
    auto notes = roll::notesFromJson (text, problem);
    if (problem != nullptr && problem->isNotEmpty())
        return;
    auto clips = parseBlockClipboard (text);
    // Text without notes or clips leaves the present clipboard as it is.
    if (notes.empty() && clips.empty())
        return;
    // Text that matches the clipboard is most likely its own copy coming back. Returning here
    // keeps the lane numbers, which the JSON text does not carry.
    if (roll::sameNotes (notes, clipboard.notes) && sameClips (clips, clipboard.clips))
        return;
    clipboard.notes = std::move (notes);
    clipboard.clips = std::move (clips);
    // The lanes belonged to the replaced contents. With the lists empty, pasteBlock sees that
    // their sizes differ from the contents and chooses the tracks itself.
    clipboard.noteLanes.clear();
    clipboard.clipLanes.clear();
}

// Rounds to the nearest grid line, with steps of at least a quarter beat: position 5.6 on a grid
// of 1 gives 6, and a step of 0.1 is treated as 0.25.
double pasteBeatFor (double position, double gridStepBeats)
{
    const double s = std::max (0.25, gridStepBeats);
    return std::round (position / s) * s;
}

HandEdit pasteBlock (Song& song, const BlockClipboard& clipboard, double h, int primaryTrack, BlockSelection& block,
                     const BeforeChange& beforeChange, bool& pasteTrackMade, bool& lengthened)
{
    HandEdit edit;
    pasteTrackMade = lengthened = false;
    if (clipboard.empty() || song.tracks.empty() || ! std::isfinite (h))
        return edit;

    // Where the clips would end: refuse before anything changes.
    double w = 0.0;
    // Uses the same clamped start as the paste below, so the end tested here is the end the clips
    // will really have.
    for (const auto& c : clipboard.clips)
        w = std::max (w, std::max (0.0, c.startBeat + h) + c.lengthBeats);
    if (! std::isfinite (w) || song.barAtBeat (w) > maxPasteBars)
    {
        edit.status = "paste refused: its clips would reach past bar " + juce::String ((int)maxPasteBars);
        return edit;
    }

    beforeChange();
    edit.snapshot = true;
    // Length and last track are taken before anything is inserted, so notes stay within the song's
    // old length and never go to a track made for clips.
    const double total = song.totalBeats();
    const int last = (int)song.tracks.size() - 1;
    const int defaultTrack = primaryTrack < 0 ? 0 : std::min (primaryTrack, last);

    BlockSelection pasted;
    // Lane numbers are used only when there is one for each note; otherwise all notes go to the
    // primary track, or to track 0 when none is chosen. Numbers past the last track fall back to
    // the last one.
    const bool noteLanes = clipboard.noteLanes.size() == clipboard.notes.size();
    for (size_t i = 0; i < clipboard.notes.size(); ++i)
    {
        int t = defaultTrack;
        if (noteLanes)
            t = clipboard.noteLanes[i] < 0 ? 0 : std::min (clipboard.noteLanes[i], last);
        auto copy = clipboard.notes[i];
        copy.start = juce::jlimit (0.0, std::max (0.0, total - 0.05), copy.start + h);
        auto& list = song.tracks[(size_t)t].notes;
        pasted.notes[t].insert ((juce::uint64)list.size());
        list.push_back (copy);
        addName (edit, song.tracks[(size_t)t].name);
        edit.tracks.insert (t);
    }

    const bool clipLanes = clipboard.clipLanes.size() == clipboard.clips.size();
    int pasteTrack = -1;
    w = 0.0;
    for (size_t i = 0; i < clipboard.clips.size(); ++i)
    {
        auto copy = clipboard.clips[i];
        copy.startBeat = std::max (0.0, copy.startBeat + h);
        int t = clipLanes ? clipboard.clipLanes[i] : -1;
        // A clip returns to its own lane only if that is an audio track. All the others share one
        // new track named "paste", made when the first of them needs it.
        if (! (validTrack (song, t) && song.tracks[(size_t)t].source.kind == "audio"))
        {
            if (pasteTrack < 0)
            {
                SongTrack track;
                track.name = "paste";
                track.source.kind = "audio";
                song.tracks.push_back (track);
                pasteTrack = (int)song.tracks.size() - 1;
                pasteTrackMade = true;
            }
            t = pasteTrack;
        }
        // This reference is taken after a track may have been added, because growing the track
        // list can move the tracks and leave earlier references dangling.
        auto& list = song.tracks[(size_t)t].audioClips;
        pasted.clips[t].insert ((int)list.size());
        list.push_back (copy);
        addName (edit, song.tracks[(size_t)t].name);
        edit.tracks.insert (t);
        w = std::max (w, copy.startBeat + copy.lengthBeats);
    }
    if (! clipboard.clips.empty())
    {
        // Clips may extend the song, unlike notes, which were clamped to it. An end at 8.25 bars
        // makes the song 9 bars long, and a longer song is never shortened.
        const double bars = std::ceil (song.barAtBeat (std::max (w, 0.0)));
        if (bars > song.lengthBars)
        {
            song.lengthBars = bars;
            lengthened = true;
        }
    }
    block = std::move (pasted);
    edit.changed = true;

    const auto counts = noteClipCounts ((int)clipboard.notes.size(), (int)clipboard.clips.size(),
                                        ! clipboard.notes.empty(), ! clipboard.clips.empty());
    edit.status = "selection: pasted " + counts + " at beat " + twoDecimals (h);
    edit.tool = "hand.block_paste";
    edit.summary = counts + " pasted at beat " + twoDecimals (h);
    return edit;
}

} // namespace vexadaw
