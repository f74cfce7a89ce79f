#include "song/TimeOps.h"

#include <algorithm>
#include <cmath>

namespace vexadaw
{

namespace
{
constexpr double positionTolerance = 1.0e-6;

double nearest (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

template <typename Item, typename Beat>
void sortByBeat (std::vector<Item>& items, Beat beatOf)
{
    std::stable_sort (items.begin(), items.end(),
                      [&] (const Item& a, const Item& b) { return beatOf (a) < beatOf (b); });
}

/** Removes what starts in [lo, hi) and moves what starts at or after hi back
    by `beats`, keeping the order of the rest. */
template <typename Item, typename Beat>
void cutSpan (std::vector<Item>& items, double lo, double hi, double beats, Beat beatOf)
{
    items.erase (std::remove_if (items.begin(), items.end(),
                                 [&] (Item& item)
                                 {
                                     const double b = beatOf (item);
                                     return b >= lo && b < hi;
                                 }),
                 items.end());
    for (auto& item : items)
        if (beatOf (item) >= hi)
            beatOf (item) -= beats;
}
} // namespace

double beatsPerBarAtBeat (const Song& song, double beat)
{
    const double bar = song.barAtBeat (beat);
    double perBar = 4.0;
    for (const auto& m : song.meterMap)
        if (m.bar <= bar + 1.0e-9 && m.den > 0)
            perBar = m.num * 4.0 / m.den;
    return perBar;
}

double insertTime (Song& song, double a, double n, double s, const juce::String& label)
{
    if (! (n > 0.0) || ! std::isfinite (a) || ! std::isfinite (n))
        return 0.0;

    const auto noteBeat = [] (SongNote& x) -> double& { return x.start; };
    const auto clipBeat = [] (SongAudioClip& x) -> double& { return x.startBeat; };
    const auto pointBeat = [] (SongAutoPoint& x) -> double& { return x.beat; };
    const bool copying = s >= 0.0;

    for (auto& track : song.tracks)
    {
        std::vector<SongNote> noteCopies;
        std::vector<SongAudioClip> clipCopies;
        std::vector<std::vector<SongAutoPoint>> pointCopies (track.automation.size());
        if (copying)
        {
            for (const auto& note : track.notes)
                if (note.start >= s && note.start < s + n)
                {
                    SongNote copy;
                    copy.start = note.start - s + a;
                    copy.len = note.len;
                    copy.pitch = note.pitch;
                    copy.vel = note.vel;
                    copy.chance = 1.0; // a copy always plays
                    noteCopies.push_back (copy);
                }
            for (const auto& clip : track.audioClips)
                if (clip.startBeat >= s && clip.startBeat < s + n)
                {
                    auto copy = clip;
                    copy.startBeat = clip.startBeat - s + a;
                    clipCopies.push_back (copy);
                }
            for (size_t l = 0; l < track.automation.size(); ++l)
                for (const auto& point : track.automation[l].points)
                    if (point.beat >= s && point.beat < s + n)
                    {
                        auto copy = point;
                        copy.beat = point.beat - s + a;
                        pointCopies[l].push_back (copy);
                    }
        }

        for (auto& note : track.notes)
            if (noteBeat (note) >= a)
                note.start += n;
        for (auto& clip : track.audioClips)
            if (clipBeat (clip) >= a)
                clip.startBeat += n;
        for (auto& lane : track.automation)
            for (auto& point : lane.points)
                if (pointBeat (point) >= a)
                    point.beat += n;

        track.notes.insert (track.notes.end(), noteCopies.begin(), noteCopies.end());
        track.audioClips.insert (track.audioClips.end(), clipCopies.begin(), clipCopies.end());
        for (size_t l = 0; l < track.automation.size(); ++l)
        {
            auto& points = track.automation[l].points;
            points.insert (points.end(), pointCopies[l].begin(), pointCopies[l].end());
            sortByBeat (points, [] (const SongAutoPoint& p) { return p.beat; });
        }
        sortByBeat (track.notes, [] (const SongNote& x) { return x.start; });
    }

    // Positions in beats are read before any bar moves: the metre map stays.
    const double added = n / beatsPerBarAtBeat (song, a);
    for (auto& section : song.sections)
        if (song.barToBeat (section.startBar) >= a - positionTolerance)
            section.startBar += added;
    for (auto& tempo : song.tempoMap)
        if (song.barToBeat (tempo.bar) >= a - positionTolerance)
            tempo.bar += added;
    song.lengthBars += added;

    if (label.isNotEmpty())
    {
        song.sections.push_back ({ label, song.barAtBeat (a) });
        sortByBeat (song.sections, [] (const SongSection& x) { return x.startBar; });
    }
    return added;
}

double deleteTime (Song& song, double a, double n)
{
    if (! (n > 0.0) || ! std::isfinite (a) || ! std::isfinite (n))
        return 0.0;

    const double perBar = beatsPerBarAtBeat (song, a);
    const double lo = a - positionTolerance, hi = a + n - positionTolerance;
    for (auto& track : song.tracks)
    {
        cutSpan (track.notes, lo, hi, n, [] (SongNote& x) -> double& { return x.start; });
        cutSpan (track.audioClips, lo, hi, n, [] (SongAudioClip& x) -> double& { return x.startBeat; });
        for (auto& lane : track.automation)
            cutSpan (lane.points, lo, hi, n, [] (SongAutoPoint& x) -> double& { return x.beat; });
    }

    const double removed = n / perBar;
    auto& sections = song.sections;
    std::vector<double> sectionBeats;
    for (const auto& s : sections)
        sectionBeats.push_back (song.barToBeat (s.startBar));
    std::vector<SongSection> kept;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const double b = sectionBeats[i];
        if (b >= lo && b < hi)
            continue;
        auto s = sections[i];
        if (b >= hi)
            s.startBar -= removed;
        kept.push_back (s);
    }
    sections.swap (kept);
    for (auto& tempo : song.tempoMap)
        if (song.barToBeat (tempo.bar) >= hi)
            tempo.bar -= removed;
    song.lengthBars = std::max (song.lengthBars - removed, 1.0);
    return removed;
}

SectionOpPlan planSectionOp (const Song& song, const juce::String& op, int index)
{
    SectionOpPlan plan;
    const auto& sections = song.sections;
    if (index < 0 || index >= (int)sections.size())
        return plan;

    const double start = song.barToBeat (sections[(size_t)index].startBar);
    const double end = index + 1 < (int)sections.size() ? song.barToBeat (sections[(size_t)index + 1].startBar)
                                                        : song.barToBeat (song.lengthBars);
    const double span = std::max (end - start, 0.0);
    const auto& name = sections[(size_t)index].name;
    const auto bars = juce::String (song.barAtBeat (start + span) - song.barAtBeat (start));

    if (op == "duplicate" && span >= 1.0)
    {
        plan = { SectionOpPlan::Kind::insert, start + span, span, start, name, {}, {} };
        plan.status = "duplicated section '" + name + "' (" + bars + " bars)";
    }
    else if (op == "insert_before")
    {
        const double beats = song.barToBeat (nearest (song.barAtBeat (start)) + 4.0) - start;
        plan = { SectionOpPlan::Kind::insert, start, beats, -1.0, {}, {}, {} };
        plan.status = "inserted 4 bars before '" + name + "'";
    }
    else if (op == "delete_time" && span >= 1.0)
    {
        plan = { SectionOpPlan::Kind::remove, start, span, -1.0, {}, {}, {} };
        plan.status = "deleted section '" + name + "' and its " + bars + " bars";
    }
    else if (op == "remove_marker")
    {
        plan.kind = SectionOpPlan::Kind::removeMarker;
        plan.summary = "removed marker '" + name + "'";
    }
    return plan;
}

bool deleteBus (Song& song, int bus)
{
    if (bus < 0 || bus >= (int)song.buses.size())
        return false;
    const auto id = song.buses[(size_t)bus].id;
    song.buses.erase (song.buses.begin() + bus);
    for (auto& track : song.tracks)
        track.sends.erase (
            std::remove_if (track.sends.begin(), track.sends.end(), [&] (const SongSend& s) { return s.bus == id; }),
            track.sends.end());
    return true;
}

juce::String timeEditSummary (const Song& song, const juce::String& verb, double bars, double atBeat)
{
    return verb + " " + juce::String (bars) + " bars at bar " + juce::String (song.barAtBeat (atBeat) + 1.0);
}

} // namespace vexadaw
