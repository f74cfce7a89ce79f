/*
 * Turns a song and a marquee into sets of selected note and clip indices, and words those sets for
 * a status line. lassoBlock builds a fresh block from pixels, while selectEverything refills the
 * caller's block in place. Both store sets by track index, and those indices point into the song's
 * own vectors, so a block stays meaningful just as long as the order of tracks, notes and clips
 * does.
 */
#include "arrange/Selection.h"

#include <algorithm>

namespace vexadaw
{

int BlockSelection::noteCount() const
{
    int n = 0;
    for (const auto& [track, set] : notes)
        n += (int)set.size();
    return n;
}

int BlockSelection::clipCount() const
{
    int n = 0;
    for (const auto& [track, set] : clips)
        n += (int)set.size();
    return n;
}

juce::String selectionSummaryText (const BlockSelection& block)
{
    if (block.empty())
        return {};
    const int n = block.noteCount(), c = block.clipCount();
    // A set counts a track once even when it holds both kinds: notes on tracks 0 and 2 with clips
    // on track 2 give 2 tracks.
    std::set<int> tracks;
    for (const auto& entry : block.notes)
        tracks.insert (entry.first);
    for (const auto& entry : block.clips)
        tracks.insert (entry.first);
    const int t = (int)tracks.size();

    juce::String text;
    if (n > 0)
        text << n << (n == 1 ? " note" : " notes");
    if (c > 0)
        text << (n > 0 ? " + " : "") << c << (c == 1 ? " clip" : " clips");
    text << " selected on " << t << (t == 1 ? " track" : " tracks") << " - the agent sees them (esc clears)";
    return text;
}

juce::String selectEverything (const Song& song, BlockSelection& block)
{
    if (song.tracks.empty())
        return {};
    block.clear();
    int notes = 0, clips = 0;
    for (int i = 0; i < (int)song.tracks.size(); ++i)
    {
        const auto& track = song.tracks[(size_t)i];
        if (! track.notes.empty())
        {
            // operator[] creates the key, so it runs after the emptiness check; otherwise a track
            // without notes would gain an empty set and block.empty() would turn false.
            auto& set = block.notes[i];
            for (juce::uint64 j = 0; j < track.notes.size(); ++j)
                set.insert (set.end(), j);
            notes += (int)track.notes.size();
        }
        if (! track.audioClips.empty())
        {
            auto& set = block.clips[i];
            for (int j = 0; j < (int)track.audioClips.size(); ++j)
                set.insert (set.end(), j);
            clips += (int)track.audioClips.size();
        }
    }
    juce::String text;
    text << "selected ALL: " << (int)song.tracks.size() << " tracks, " << notes << " notes";
    if (clips > 0)
        text << " + " << clips << " clips";
    return text + " - drag a lit note to carry it all (esc clears)";
}

BlockSelection lassoBlock (const Song& song, const std::vector<LassoLane>& lanes, juce::Rectangle<int> area)
{
    BlockSelection block;
    // The smaller count keeps i valid for both vectors.
    const int count = std::min ((int)song.tracks.size(), (int)lanes.size());
    if (area.getWidth() < 4 || count == 0)
        return block;

    const double songEnd = song.totalBeats();
    for (int i = 0; i < count; ++i)
    {
        const auto& lane = lanes[(size_t)i];
        const auto& b = lane.bounds;
        if (b.getWidth() <= 0 || b.getHeight() <= 0 || area.getHeight() <= 0)
            continue;
        if (! (area.getX() < b.getRight() && area.getY() < b.getBottom() && b.getX() < area.getRight() &&
               b.getY() < area.getBottom()))
            continue;

        const double ppb = lane.pixelsPerBeat > 0.0 ? lane.pixelsPerBeat : 1.0;
        // Beats start right of the lane header, at most 210 pixels wide, plus a 4-pixel margin.
        // With a wide lane at x 0, 20 pixels per beat and a view starting at beat 0, x 254 gives
        // (254 - 214) / 20 = beat 2.
        const double inset = std::min (b.getWidth(), 210) + 4;
        const auto toBeat = [&] (int x) { return (x - b.getX() - inset) / ppb + lane.viewStartBeat; };
        double b1 = toBeat (area.getX()), b2 = toBeat (area.getRight());
        if (b1 > b2)
            std::swap (b1, b2);

        const auto& track = song.tracks[(size_t)i];
        std::set<juce::uint64> notes;
        for (juce::uint64 j = 0; j < track.notes.size(); ++j)
        {
            const auto& n = track.notes[(size_t)j];
            // Strict comparisons leave out spans that merely touch: a note from 1.5 to 2.0 is not
            // caught by a sweep starting at 2.0.
            if (b2 > n.start && b1 < n.start + std::max (n.len, 0.05))
                notes.insert (notes.end(), j);
        }
        std::set<int> clips;
        for (int j = 0; j < (int)track.audioClips.size(); ++j)
        {
            const auto& c = track.audioClips[(size_t)j];
            const double length = c.lengthBeats > 0.0 ? c.lengthBeats : std::max (songEnd - c.startBeat, 0.5);
            if (b2 > c.startBeat && b1 < c.startBeat + length)
                clips.insert (clips.end(), j);
        }
        // Storing just the filled sets keeps the rule that no key maps to an empty set.
        if (! notes.empty())
            block.notes[i] = std::move (notes);
        if (! clips.empty())
            block.clips[i] = std::move (clips);
    }
    return block;
}

} // namespace vexadaw
