/*
 * Changes the song model in place for arrange view gestures: clip edits, block moves, track order
 * and names, region notes and automation points. The methods check their input where they can
 * refuse it, then call the caller's beforeChange callback once, and only then touch the song, so a
 * refused gesture leaves no empty undo step. Clip edits report through a HandEdit receipt, while
 * the others answer with a count, an index or a small state. The plain helpers for names, loops
 * and region notes take no snapshot, so a caller that wants undo must take it first.
 */
#include "arrange/ClipEdits.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{
namespace
{
// A stored length of zero or less means the clip runs to the end of the song. In a song of 16
// beats a clip at 12 then counts as 4 beats, and one at 15.8 as the floor of 0.5.
double effectiveLength (const SongAudioClip& c, double total)
{
    return c.lengthBeats > 0.0 ? c.lengthBeats : std::max (0.5, total - c.startBeat);
}

// A clip without its own tempo follows the song's. The floor of 1 keeps the beat to second
// conversion, 60 / tempo, from dividing by zero.
double sourceTempo (const SongAudioClip& c, const Song& song)
{
    return c.sourceBpm > 0.0 ? c.sourceBpm : std::max (song.bpm, 1.0);
}

double startInside (double v, double total)
{
    return v < 0.0 ? 0.0 : std::min (std::max (0.0, total - 0.25), v);
}

const char* toolOf (int kind)
{
    switch (kind)
    {
        case clipMove:
            return "hand.clip_move";
        case clipTrimStart:
        case clipTrimEnd:
            return "hand.clip_trim";
        case clipFadeIn:
        case clipFadeOut:
        case clipFadeCurve:
            return "hand.clip_fade";
        case clipGain:
            return "hand.clip_gain";
        case clipSplit:
            return "hand.clip_split";
        case clipClone:
            return "hand.clip_clone";
        case clipRemove:
            return "hand.clip_remove";
        default:
            return "clip.edit";
    }
}
} // namespace

// All reads of the old state go through the copy `clip`, and writes go through `target`, so a
// later line in a case never sees a half-edited value by accident.
HandEdit applyClipEdit (Song& song, int t, int c, int kind, double v, const BeforeChange& beforeChange)
{
    HandEdit edit;
    if (t < 0 || t >= (int)song.tracks.size())
        return edit;
    auto& track = song.tracks[(size_t)t];
    if (c < 0 || c >= (int)track.audioClips.size() || ! std::isfinite (v))
        return edit;

    const double total = song.totalBeats();
    const auto clip = track.audioClips[(size_t)c];
    const double s = clip.startBeat, length = effectiveLength (clip, total);
    // The tiny tolerance lets a clip of two minimum parts through when subtraction has left its
    // length a hair under 0.2. Refusing here also guarantees that the split limits below are in
    // order.
    if (kind == clipSplit && length < 2.0 * minSplitPart - 1e-9)
    {
        edit.status = "a clip shorter than " + juce::String (2.0 * minSplitPart, 1) + " beat cannot be split";
        return edit;
    }

    // Must stay after every refusal and before the first write, since the snapshot has to hold the
    // untouched song.
    beforeChange();
    edit.snapshot = true;
    auto& target = track.audioClips[(size_t)c];
    const double q = sourceTempo (clip, song);
    switch (kind)
    {
        case clipMove:
            target.startBeat = startInside (v, total);
            break;
        case clipTrimStart:
        {
            // The end is the fixed point. A clip at 4 with length 8 and tempo 120, trimmed to 6,
            // skips 60 / 120 * 2 = 1 more second of its source and keeps 6 beats, so it still ends
            // at 12.
            const double b = v < 0.0 ? 0.0 : std::min (s + length - 0.25, v);
            target.offsetSec = std::max (0.0, target.offsetSec + 60.0 / q * (b - s));
            target.lengthBeats = std::max (0.25, length - (b - s));
            target.startBeat = b;
            break;
        }
        case clipTrimEnd:
            target.lengthBeats = v < 0.25 ? 0.25 : std::min (std::max (0.25, total - s), v);
            // A fade longer than the shortened clip would start before the clip does.
            target.fadeOutBeats = std::min (target.fadeOutBeats, target.lengthBeats);
            break;
        case clipFadeIn:
            target.fadeInBeats = v < 0.0 ? 0.0 : std::min (length, v);
            break;
        case clipFadeOut:
            target.fadeOutBeats = v < 0.0 ? 0.0 : std::min (length, v);
            break;
        case clipGain:
            target.gainDb = juce::jlimit (-60.0, 12.0, v);
            break;
        case clipSplit:
        {
            // Splitting a clip at 4 with length 8 and tempo 120 at beat 7 leaves 3 beats on the
            // left. The right part starts at 7, lasts 5 beats and reads its source 1.5 seconds
            // further in.
            const double b = v < s + minSplitPart ? s + minSplitPart : std::min (s + length - minSplitPart, v);
            auto right = clip;
            right.startBeat = b;
            right.offsetSec = clip.offsetSec + 60.0 / q * (b - s);
            right.lengthBeats = s + length - b;
            right.fadeInBeats = 0.0;
            target.lengthBeats = b - s;
            target.fadeOutBeats = std::min (target.fadeOutBeats, b - s);
            // push_back may move the vector's storage and leave `target` dangling, so the left
            // part is finished before this line.
            track.audioClips.push_back (right);
            break;
        }
        case clipClone:
        {
            auto copy = clip;
            copy.startBeat = startInside (v, total);
            track.audioClips.push_back (copy);
            break;
        }
        case clipRemove:
            track.audioClips.erase (track.audioClips.begin() + c);
            break;
        case clipFadeCurve:
        {
            static const char* const names[] = { "linear", "convex", "concave", "s" };
            // The fraction is cut off and the index held in the table: 2.7 picks "concave", 5
            // picks "s".
            target.fadeCurve = names[juce::jlimit (0, 3, (int)v)];
            break;
        }
        default:
            break;
    }
    edit.changed = true;
    edit.tracks.insert (t);
    edit.tool = toolOf (kind);
    edit.touched.add (track.name);
    edit.summary = edit.tool.fromFirstOccurrenceOf (".", false, false) + " on " + track.name;
    return edit;
}

HandEdit moveClipBlock (Song& song, const ClipSelection& lit, int t, const std::vector<int>& clips, double d,
                        bool clone, const BeforeChange& beforeChange)
{
    HandEdit edit;
    if (! std::isfinite (d))
        return edit;
    std::vector<std::pair<int, int>> pairs;
    int tracksWithClips = 0;
    for (const auto& entry : lit)
        tracksWithClips += entry.second.empty() ? 0 : 1;
    // Lit clips on several tracks move as one block whatever clip was grabbed; otherwise the
    // caller's own list for track t decides.
    if (tracksWithClips > 1)
    {
        for (const auto& [track, set] : lit)
            for (const auto c : set)
                pairs.push_back ({ track, c });
    }
    else
        for (const auto c : clips)
            pairs.push_back ({ t, c });

    // Stale indices are dropped before the snapshot, and a block with none left returns an
    // untouched receipt.
    std::vector<std::pair<int, int>> valid;
    for (const auto& [track, c] : pairs)
        if (track >= 0 && track < (int)song.tracks.size() && c >= 0 &&
            c < (int)song.tracks[(size_t)track].audioClips.size())
        {
            valid.push_back ({ track, c });
            edit.touched.addIfNotAlreadyThere (song.tracks[(size_t)track].name);
        }
    if (valid.empty())
        return edit;

    const double total = song.totalBeats();
    beforeChange();
    edit.snapshot = true;
    const double limit = std::max (0.0, total - 0.25);
    for (const auto& [track, c] : valid)
    {
        auto& list = song.tracks[(size_t)track].audioClips;
        // Each start is clamped by itself, so a block pushed over the edge closes up: starts 1 and
        // 3 moved by -2 become 0 and 1.
        const double start = juce::jlimit (0.0, limit, list[(size_t)c].startBeat + d);
        if (clone)
        {
            auto copy = list[(size_t)c];
            copy.startBeat = start;
            // Copies go to the end of the list, so the indices still waiting in `valid` keep
            // pointing at their clips.
            list.push_back (copy);
        }
        else
            list[(size_t)c].startBeat = start;
        edit.tracks.insert (track);
    }
    edit.changed = true;
    edit.tool = clone ? "hand.clip_clone" : "hand.clip_move";
    edit.summary = "clip block x" + juce::String ((int)valid.size()) +
                   (edit.touched.size() < 2 ? " on " + edit.touched[0]
                                            : " across " + juce::String (edit.touched.size()) + " tracks");
    return edit;
}

// The index t is not checked here. With "Bass" and "Bass 2" present, a copy of either is called
// "Bass 3".
juce::String duplicateTrackName (const Song& song, int t)
{
    // A trailing number is the count of an earlier copy ("Bass 2"); a name
    // that is a number ("808") is kept whole.
    auto base = song.tracks[(size_t)t].name.trim();
    const auto tail = base.fromLastOccurrenceOf (" ", false, false);
    if (base.contains (" ") && tail.isNotEmpty() && tail.containsOnly ("0123456789"))
        base = base.upToLastOccurrenceOf (" ", false, false).trim();
    juce::String candidate;
    for (int n = 2; n <= 98; ++n)
    {
        // The base is cut to 24 characters so that repeated copying cannot grow a name. If every
        // number is taken, the last candidate is returned although it is in use.
        candidate = base.substring (0, 24) + " " + juce::String (n);
        const bool taken = std::any_of (song.tracks.begin(), song.tracks.end(),
                                        [&] (const SongTrack& other) { return other.name == candidate; });
        if (! taken)
            return candidate;
    }
    return candidate;
}

int moveTrackInSong (Song& song, int from, int to)
{
    const int count = (int)song.tracks.size();
    if (from < 0 || from >= count)
        return -1;
    const int target = juce::jlimit (0, count, to);
    // The gaps just above and just below a track both mean its present place.
    if (target == from || target == from + 1)
        return -1;
    // Removing the track shifts later rows up by one. In A B C D, moving row 0 to gap 2 lands at
    // index 1 and gives B A C D.
    const int landed = target > from ? target - 1 : target;
    auto track = std::move (song.tracks[(size_t)from]);
    song.tracks.erase (song.tracks.begin() + from);
    song.tracks.insert (song.tracks.begin() + landed, std::move (track));
    return landed;
}

bool loopAroundNotes (const Song& song, const NoteSelection& notes, double& start, double& end)
{
    double a, b;
    selectedNotesSpan (song, notes, a, b);
    if (b <= a)
        return false;
    start = song.barToBeat (std::floor (song.barAtBeat (a)));
    // Without the small subtraction, a note ending on a bar line but computed slightly past it
    // would stretch the loop by a whole bar.
    end = std::min (song.barToBeat (std::ceil (song.barAtBeat (b) - 1e-9)), song.totalBeats());
    return true;
}

int duplicateRegionNotes (Song& song, int t, double start, double end)
{
    auto& notes = song.tracks[(size_t)t].notes;
    const double span = end - start;
    // Copies are gathered apart because inserting into `notes` while walking it would invalidate
    // the loop. For the region 4 to 8, a note at 5 gets a copy at 9.
    std::vector<SongNote> copies;
    for (const auto& n : notes)
        if (n.start >= start && n.start < end)
        {
            auto copy = n; // every field, the play chance too
            copy.start = n.start + span;
            copies.push_back (copy);
        }
    notes.insert (notes.end(), copies.begin(), copies.end());
    // The stable sort keeps notes with equal starts in their former order, originals ahead of
    // copies.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const SongNote& x, const SongNote& y) { return x.start < y.start; });
    song.lengthBars = std::max (song.lengthBars, song.barAtBeat (end + span));
    return (int)copies.size();
}

// Only the start decides: a note that begins before the region and sounds into it stays.
int clearRegionNotes (Song& song, int t, double start, double end)
{
    auto& notes = song.tracks[(size_t)t].notes;
    const auto before = notes.size();
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [&] (const SongNote& n) { return n.start >= start && n.start < end; }),
                 notes.end());
    return (int)(before - notes.size());
}

AutomationChange editAutomationPoint (Song& song, int t, int autoLane, int point, double beat, double value, int kind,
                                      bool& dragUndo, const BeforeChange& beforeChange)
{
    if (t < 0 || t >= (int)song.tracks.size())
        return AutomationChange::none;
    auto& lanes = song.tracks[(size_t)t].automation;
    const auto pointExists = [&]
    {
        return autoLane >= 0 && autoLane < (int)lanes.size() && point >= 0 &&
               point < (int)lanes[(size_t)autoLane].points.size();
    };

    switch (kind)
    {
        case 1:
            dragUndo = false;
            return AutomationChange::ended;
        case 2:
        {
            if (lanes.empty() || ! std::isfinite (beat) || ! std::isfinite (value))
                return AutomationChange::none;
            auto& points = lanes[(size_t)juce::jlimit (0, (int)lanes.size() - 1, autoLane)].points;
            beforeChange();
            // The search needs the points sorted by beat; the neighbour limits in the move case
            // preserve that order.
            const auto at = std::upper_bound (points.begin(), points.end(), beat,
                                              [] (double b, const SongAutoPoint& p) { return b < p.beat; });
            points.insert (at, SongAutoPoint{ beat, value, 0.0 });
            return AutomationChange::changed;
        }
        case 3:
            if (! pointExists())
                return AutomationChange::none;
            beforeChange();
            lanes[(size_t)autoLane].points.erase (lanes[(size_t)autoLane].points.begin() + point);
            // After this erase the caller's lane indices above autoLane are one too high.
            if (lanes[(size_t)autoLane].points.empty())
                lanes.erase (lanes.begin() + autoLane);
            return AutomationChange::changed;
        default:
        {
            if (! pointExists() || ! std::isfinite (beat) || ! std::isfinite (value))
                return AutomationChange::none;
            // One snapshot covers the whole drag, so a single undo returns the point to where the
            // drag began.
            if (! dragUndo)
            {
                beforeChange();
                dragUndo = true;
            }
            auto& points = lanes[(size_t)autoLane].points;
            double b = beat < 0.0 ? 0.0 : std::min (beat, song.totalBeats());
            // Between neighbours at 4 and 8, a drag to beat 9 stops at 8; two points may share a
            // beat but never swap.
            if (point > 0)
                b = std::max (b, points[(size_t)point - 1].beat);
            if (point + 1 < (int)points.size())
                b = std::min (b, points[(size_t)point + 1].beat);
            points[(size_t)point].beat = b;
            points[(size_t)point].v = value;
            return AutomationChange::moved;
        }
    }
}

} // namespace vexadaw
