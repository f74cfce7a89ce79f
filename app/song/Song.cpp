/*
 * Converts song positions between bars and quarter-note beats, copies songs and tracks without
 * their bulkiest lists, gives tracks identities and compares note lists. The four conversions
 * share metre(), which builds a new MetreMap from meterMap on each call, so they follow a changed
 * meter map at once. The two partial copies go field by field, and the size checks above them tie
 * them to the layout of the records.
 */
#include "Song.h"

#include <algorithm>
#include <random>
#include <set>

namespace vexadaw
{

MetreMap Song::metre() const
{
    std::vector<MetrePoint> points;
    points.reserve (meterMap.size());

    for (auto& point : meterMap)
        points.push_back ({ point.bar, point.num, point.den });

    return MetreMap::fromBars (std::move (points));
}

double Song::barToBeat (double bar) const
{
    return metre().barsToQuarterNotes (bar);
}

double Song::barAtBeat (double beat) const
{
    return metre().quarterNotesToBars (beat);
}

double Song::beatsPerBarAt (double bar) const
{
    return metre().quarterNotesPerBarAt (bar);
}

// lengthBars is a bar position counted from 0, so the beat at that position is the song's length:
// 4 bars of 4/4 give 16 beats.
double Song::totalBeats() const
{
    return barToBeat (lengthBars);
}

// The copies below name every field. A field added to one of these records
// must be added there too: these sizes make the build say so. The release
// build checks them, since a debug build adds checking members to some of the
// framework's types.
#if defined(NDEBUG)
static_assert (sizeof (void*) != 8 || sizeof (SongTrack) == 296, "SongTrack changed: update trackWithoutNotes");
static_assert (sizeof (void*) != 8 || sizeof (Song) == 360, "Song changed: update songWithoutTracks");
#endif

Song songWithoutTracks (const Song& s)
{
    Song r;
    r.version = s.version;
    r.bpm = s.bpm;
    r.lengthBars = s.lengthBars;
    r.masterGainDb = s.masterGainDb;
    r.key = s.key;
    r.swingGrid = s.swingGrid;
    r.swingAmount = s.swingAmount;
    r.tempoMap = s.tempoMap;
    r.chords = s.chords;
    r.modulators = s.modulators;
    r.meterMap = s.meterMap;
    r.sections = s.sections;
    r.midiMap = s.midiMap;
    r.master = s.master;
    r.buses = s.buses;
    r.automation = s.automation;
    r.provenance = s.provenance;
    r.loop = s.loop;
    r.extras = s.extras;
    r.scenes = s.scenes;
    return r;
}

// Notes inside slots are still copied, as part of slots. The trackId goes along too, so the copy
// stands for the same track and not for a duplicate.
SongTrack trackWithoutNotes (const SongTrack& t)
{
    SongTrack r;
    r.name = t.name;
    r.trackId = t.trackId;
    r.source = t.source;
    r.gainDb = t.gainDb;
    r.pan = t.pan;
    r.muted = t.muted;
    r.locked = t.locked;
    r.color = t.color;
    r.fx = t.fx;
    r.sends = t.sends;
    r.automation = t.automation;
    r.audioClips = t.audioClips;
    r.slots = t.slots;
    r.grooveName = t.grooveName;
    r.grooveAmount = t.grooveAmount;
    r.extras = t.extras;
    return r;
}

juce::String newTrackId()
{
    // One generator per thread: songs are read on worker threads too.
    thread_local std::mt19937_64 generator{ std::random_device{}() ^
                                            (std::uint64_t)juce::Time::getHighResolutionTicks() };
    // The mask keeps 48 bits, which is twelve hexadecimal digits, and the padding restores leading
    // zeros: 0xabc becomes 000000000abc.
    return juce::String::toHexString ((juce::int64) (generator() & 0xffffffffffffull)).paddedLeft ('0', 12);
}

bool giveTracksIds (std::vector<SongTrack>& tracks)
{
    std::set<juce::String> seen;
    bool changed = false;
    for (auto& track : tracks)
    {
        // The first holder of an id keeps it: the ids A, A and empty become A, new, new.
        if (track.trackId.isEmpty() || seen.count (track.trackId) > 0)
        {
            do
                track.trackId = newTrackId();
            while (seen.count (track.trackId) > 0);
            changed = true;
        }
        seen.insert (track.trackId);
    }
    return changed;
}

bool equalNotes (const std::vector<SongNote>& a, const std::vector<SongNote>& b)
{
    // The sizes are compared first because std::equal with three iterators reads b for as long as
    // a lasts.
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin(),
                                               [] (const SongNote& x, const SongNote& y) {
                                                   return x.start == y.start && x.len == y.len && x.pitch == y.pitch &&
                                                          x.vel == y.vel && x.chance == y.chance;
                                               });
}

} // namespace vexadaw
