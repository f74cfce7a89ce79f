#include "song/TimeOps.h"

#include <core/JsonText.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace vexadaw
{

namespace
{
constexpr double positionTolerance = 1.0e-6;

double nearest (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

// Bar positions come back from beats through a division: a whole bar that
// the arithmetic left a hair off is written as the whole bar.
double tidyBar (double bar)
{
    const double whole = std::round (bar);
    return std::abs (bar - whole) < 1.0e-9 ? whole : bar;
}

/** One edit of the time line, in quarter-note beats: a gap of `beats` at
    `at` (filled with a copy of [source, source + beats) when source >= 0),
    or the removal of [at, at + beats). */
struct SpanEdit
{
    double at = 0.0, beats = 0.0, source = -1.0;
    bool removal = false;

    bool copying() const { return ! removal && source >= 0.0; }
    double lo() const { return at - positionTolerance; }
    double hi() const { return at + beats - positionTolerance; }
};

template <typename Item, typename Beat>
void sortByBeat (std::vector<Item>& items, Beat beatOf)
{
    std::stable_sort (items.begin(), items.end(),
                      [&] (const Item& a, const Item& b) { return beatOf (a) < beatOf (b); });
}

//==============================================================================
// Events: things that happen at a beat (notes, clips, automation points,
// lyrics). A gap moves what starts at or after it and takes copies of what
// starts in the source span; a removal drops what starts in the span and
// pulls back what starts after it, keeping the order of the rest.

template <typename Item, typename Beat>
void editEvents (std::vector<Item>& items, const SpanEdit& e, Beat beatOf)
{
    if (e.removal)
    {
        items.erase (std::remove_if (items.begin(), items.end(),
                                     [&] (Item& item)
                                     {
                                         const double b = beatOf (item);
                                         return b >= e.lo() && b < e.hi();
                                     }),
                     items.end());
        for (auto& item : items)
            if (beatOf (item) >= e.hi())
                beatOf (item) -= e.beats;
        return;
    }

    std::vector<Item> copies;
    if (e.copying())
        for (const auto& item : items)
        {
            auto copy = item; // every field of the source, only its position changes
            auto& b = beatOf (copy);
            if (b >= e.source && b < e.source + e.beats)
            {
                b += e.at - e.source;
                copies.push_back (copy);
            }
        }
    for (auto& item : items)
        if (beatOf (item) >= e.at)
            beatOf (item) += e.beats;
    items.insert (items.end(), copies.begin(), copies.end());
}

void editLanes (std::vector<SongAuto>& lanes, const SpanEdit& e)
{
    const auto pointBeat = [] (SongAutoPoint& p) -> double& { return p.beat; };
    for (auto& lane : lanes)
    {
        editEvents (lane.points, e, pointBeat);
        sortByBeat (lane.points, [] (const SongAutoPoint& p) { return p.beat; });
    }
}

/** A JSON array's objects as events at their number member `key`; elements
    without a finite number there stay as they are and are never copied.
    Copies are appended, like the song's own events. The objects are cloned
    before they change: JSON values are shared between copies of a song. */
juce::var editJsonEvents (const juce::var& list, const juce::Identifier& key, SpanEdit e, bool copies)
{
    auto* array = list.getArray();
    if (array == nullptr)
        return list;

    struct Event
    {
        double beat = 0.0;
        int index = -1;
    };
    std::vector<Event> events;
    std::vector<double> oldBeat ((size_t)array->size(), std::nan (""));
    for (int i = 0; i < array->size(); ++i)
        if (auto* object = array->getReference (i).getDynamicObject(); object != nullptr && object->hasProperty (key))
            if (const double b = jsonToNumber (object->getProperty (key), std::nan ("")); std::isfinite (b))
            {
                events.push_back ({ b, i });
                oldBeat[(size_t)i] = b;
            }

    if (! copies)
        e.source = -1.0;
    const size_t count = events.size();
    editEvents (events, e, [] (Event& x) -> double& { return x.beat; });
    // editEvents keeps the order of the originals and appends the copies.
    const size_t originals = e.removal ? events.size() : count;

    const auto at = [&] (const Event& x)
    {
        auto clone = array->getReference (x.index).getDynamicObject()->clone();
        clone->setProperty (key, x.beat);
        return juce::var (clone.get());
    };
    juce::Array<juce::var> out;
    size_t next = 0;
    for (int i = 0; i < array->size(); ++i)
    {
        if (! std::isfinite (oldBeat[(size_t)i]))
            out.add (array->getReference (i));
        else if (next < originals && events[next].index == i)
        {
            const auto& x = events[next++];
            out.add (x.beat == oldBeat[(size_t)i] ? array->getReference (i) : at (x));
        }
    }
    for (; next < events.size(); ++next)
        out.add (at (events[next]));
    return out;
}

//==============================================================================
// Steps: values that hold from their point until the next one (metre,
// tempo, chords). What plays after an edited span keeps the value it had
// there, and a copy starts with the value its source started with, so
// boundary points are added where the neighbours no longer give it.

template <typename Point>
struct Step
{
    double beat = 0.0;
    Point point;
};

template <typename Point>
std::optional<Point> valueAt (const std::vector<Step<Point>>& steps, double beat, const std::optional<Point>& initial)
{
    auto value = initial;
    for (const auto& s : steps)
        if (s.beat <= beat + positionTolerance)
            value = s.point;
    return value;
}

template <typename Point, typename Same>
bool sameValue (const std::optional<Point>& a, const std::optional<Point>& b, Same same)
{
    return a.has_value() == b.has_value() && (! a.has_value() || same (*a, *b));
}

/** `steps` ascending by beat; `initial` is what holds before the first step
    (none: no boundary step can be made of it). An empty gap takes the value
    that holds just before it, or with `gapTakesStart` the value in force at
    its start (a step right there then stays and holds over the gap). */
template <typename Point, typename Same>
void editSteps (std::vector<Step<Point>>& steps, const SpanEdit& e, const std::optional<Point>& initial, Same same,
                bool gapTakesStart = false)
{
    using Steps = std::vector<Step<Point>>;
    const double a = e.at, n = e.beats;

    if (e.removal)
    {
        const auto afterSpan = valueAt (steps, a + n, initial);
        Steps kept;
        size_t gapIndex = 0;
        bool removed = false;
        for (auto s : steps)
        {
            if (s.beat < e.lo())
            {
                kept.push_back (s);
                gapIndex = kept.size();
            }
            else if (s.beat >= e.hi())
            {
                s.beat -= n;
                kept.push_back (s);
            }
            else
                removed = true;
        }
        if (removed && afterSpan && ! sameValue (valueAt (kept, a, initial), afterSpan, same))
            kept.insert (kept.begin() + (std::ptrdiff_t)gapIndex, Step<Point>{ a, *afterSpan });
        steps.swap (kept);
        return;
    }

    if (! e.copying())
    {
        const double from = gapTakesStart ? a + positionTolerance : a - positionTolerance;
        for (auto& s : steps)
            if (gapTakesStart ? s.beat > from : s.beat >= from)
                s.beat += n;
        return;
    }

    const auto atSource = valueAt (steps, e.source, initial);
    const auto atGap = valueAt (steps, a, initial);
    Steps before, copies, after;
    for (auto s : steps)
    {
        if (s.beat >= e.source - positionTolerance && s.beat < e.source + n - positionTolerance)
            copies.push_back ({ s.beat - e.source + a, s.point });
        if (s.beat < a - positionTolerance)
            before.push_back (s);
        else
        {
            s.beat += n;
            after.push_back (s);
        }
    }
    if ((copies.empty() || copies.front().beat > a + positionTolerance) && atSource &&
        ! sameValue (valueAt (before, a, initial), atSource, same))
        copies.insert (copies.begin(), Step<Point>{ a, *atSource });
    before.insert (before.end(), copies.begin(), copies.end());
    if ((after.empty() || after.front().beat > a + n + positionTolerance) && atGap &&
        ! sameValue (valueAt (before, a + n, initial), atGap, same))
        after.insert (after.begin(), Step<Point>{ a + n, *atGap });
    before.insert (before.end(), after.begin(), after.end());
    steps.swap (before);
}

template <typename Point, typename Bar>
std::vector<Step<Point>> stepsOf (const std::vector<Point>& points, const Song& song, Bar barOf)
{
    std::vector<Step<Point>> steps;
    const auto metre = song.metre();
    for (const auto& p : points)
        steps.push_back ({ metre.barsToQuarterNotes (barOf (p)), p });
    std::stable_sort (steps.begin(), steps.end(), [] (const auto& x, const auto& y) { return x.beat < y.beat; });
    return steps;
}

/** The metre map of steps placed in beats: each point's bar follows from
    the bars before it (4/4 before the first). */
std::vector<SongMeterPoint> metreFromSteps (const std::vector<Step<SongMeterPoint>>& steps)
{
    std::vector<SongMeterPoint> points;
    double bar = 0.0, beat = 0.0, perBar = 4.0;
    for (const auto& s : steps)
    {
        bar += (s.beat - beat) / perBar;
        beat = s.beat;
        auto p = s.point;
        p.bar = std::max (tidyBar (bar), 0.0);
        points.push_back (p);
        const auto repaired = MetreMap::repaired ({ 0.0, p.num, p.den });
        perBar = repaired.numerator * 4.0 / repaired.denominator;
    }
    return points;
}

//==============================================================================
/** Chords live in the song's raw "chords" array (bars from 1), which the
    writer brings back; Song::chords is the parsed view of it. */
void editChords (Song& song, const Song& old, const SpanEdit& e)
{
    const auto sameSymbol = [] (const SongChord& x, const SongChord& y) { return x.symbol == y.symbol; };
    auto view = stepsOf (song.chords, old, [] (const SongChord& c) { return c.bar - 1.0; });
    editSteps (view, e, std::optional<SongChord>(), sameSymbol);
    song.chords.clear();
    for (const auto& s : view)
    {
        auto c = s.point;
        c.bar = tidyBar (song.barAtBeat (s.beat)) + 1.0;
        song.chords.push_back (c);
    }

    auto* extras = song.extras.getDynamicObject();
    auto* array = extras != nullptr ? extras->getProperty ("chords").getArray() : nullptr;
    if (array == nullptr)
        return;

    struct Element
    {
        juce::var value;
        juce::String symbol;
    };
    std::vector<Element> others;
    std::vector<Element> positioned;
    for (const auto& element : *array)
    {
        auto* object = element.getDynamicObject();
        if (object != nullptr && object->hasProperty ("chord"))
            positioned.push_back ({ element, jsonToText (object->getProperty ("chord"), {}) });
        else
            others.push_back ({ element, {} });
    }
    auto steps =
        stepsOf (positioned, old,
                 [] (const Element& x)
                 {
                     auto* object = x.value.getDynamicObject();
                     return (object->hasProperty ("bar") ? jsonToNumber (object->getProperty ("bar"), 1.0) : 1.0) - 1.0;
                 });
    editSteps (steps, e, std::optional<Element>(),
               [] (const Element& x, const Element& y) { return x.symbol == y.symbol; });

    juce::Array<juce::var> out;
    for (const auto& s : steps)
    {
        auto clone = s.point.value.getDynamicObject()->clone();
        clone->setProperty ("bar", tidyBar (song.barAtBeat (s.beat)) + 1.0);
        out.add (juce::var (clone.get()));
    }
    for (const auto& x : others)
        out.add (x.value);
    extras->setProperty ("chords", out);
}

/** Lyrics: "lyrics" holds words at beats, or lines whose "words" do. */
void editLyrics (Song& song, const SpanEdit& e)
{
    auto* extras = song.extras.getDynamicObject();
    if (extras == nullptr || ! extras->hasProperty ("lyrics"))
        return;
    auto lyrics = editJsonEvents (extras->getProperty ("lyrics"), "beat", e, true);
    if (auto* lines = lyrics.getArray())
        for (auto& line : *lines)
            if (auto* object = line.getDynamicObject(); object != nullptr && object->hasProperty ("words"))
            {
                auto clone = object->clone();
                clone->setProperty ("words", editJsonEvents (object->getProperty ("words"), "beat", e, true));
                line = juce::var (clone.get());
            }
    extras->setProperty ("lyrics", lyrics);
}

/** Passes banked by loop recording ("takes", each with "notes" at song
    beats) move with the music; they are alternatives for the bars they were
    played over, so a copy does not repeat them. */
void editBankedTakes (SongTrack& track, const SpanEdit& e)
{
    auto* extras = track.extras.getDynamicObject();
    auto* takes = extras != nullptr ? extras->getProperty ("takes").getArray() : nullptr;
    if (takes == nullptr)
        return;
    juce::Array<juce::var> out;
    for (const auto& take : *takes)
    {
        auto* object = take.getDynamicObject();
        if (object == nullptr || ! object->hasProperty ("notes"))
        {
            out.add (take);
            continue;
        }
        auto clone = object->clone();
        clone->setProperty ("notes", editJsonEvents (object->getProperty ("notes"), "start", e, false));
        out.add (juce::var (clone.get()));
    }
    extras->setProperty ("takes", out);
}

/** Gives the song its own copies of the JSON objects an edit changes: a
    copy of a song shares them with the original (an undo snapshot, the
    shown song). */
void ownExtras (juce::var& extras)
{
    if (auto* object = extras.getDynamicObject())
        extras = juce::var (object->clone().get());
}

/** Applies one edit to everything in the song that sits in time. */
void editSong (Song& song, const SpanEdit& e)
{
    const Song old = song;

    const auto noteBeat = [] (SongNote& x) -> double& { return x.start; };
    const auto clipBeat = [] (SongAudioClip& x) -> double& { return x.startBeat; };
    for (auto& track : song.tracks)
    {
        editEvents (track.notes, e, noteBeat);
        sortByBeat (track.notes, [] (const SongNote& x) { return x.start; });
        editEvents (track.audioClips, e, clipBeat); // clips keep their list order
        editLanes (track.automation, e);
        ownExtras (track.extras);
        editBankedTakes (track, e);
    }
    editLanes (song.automation, e);

    // The metre first: every bar position below is read back through the
    // new map from where its music now sits. An empty gap is measured in
    // the metre of the bar it opens at, so it keeps that metre.
    const auto sameMetre = [] (const SongMeterPoint& x, const SongMeterPoint& y)
    { return x.num == y.num && x.den == y.den; };
    auto metre = stepsOf (old.meterMap, old, [] (const SongMeterPoint& p) { return p.bar; });
    editSteps (metre, e, std::optional<SongMeterPoint> (SongMeterPoint{ 0.0, 4, 4 }), sameMetre, true);
    song.meterMap = metreFromSteps (metre);

    // Before the first point the song's own tempo holds, and a point at bar
    // 0 restates it: that one stays at the start, and a point that an edit
    // brings to the start becomes the song's tempo.
    const auto sameTempo = [] (const SongTempoPoint& x, const SongTempoPoint& y)
    { return x.bpm == y.bpm && x.curve == y.curve; };
    auto tempo = stepsOf (old.tempoMap, old, [] (const SongTempoPoint& p) { return p.bar; });
    editSteps (tempo, e, std::optional<SongTempoPoint> (SongTempoPoint{ 0.0, old.bpm, 1.0 }), sameTempo,
               e.at <= positionTolerance);
    song.tempoMap.clear();
    for (const auto& s : tempo)
    {
        auto p = s.point;
        p.bar = std::max (tidyBar (song.barAtBeat (s.beat)), 0.0);
        song.tempoMap.push_back (p);
    }
    const auto startTempo = [] (const std::vector<SongTempoPoint>& map)
    {
        std::optional<double> bpm;
        for (const auto& p : map)
            if (p.bar <= 0.0)
                bpm = p.bpm;
        return bpm;
    };
    if (const auto start = startTempo (song.tempoMap);
        start && start != startTempo (old.tempoMap) && *start >= 20.0 && *start <= 400.0)
        song.bpm = *start;

    // Sections are markers: one inside a removed span goes with it.
    song.sections.clear();
    for (const auto& section : old.sections)
    {
        double beat = old.barToBeat (section.startBar);
        if (e.removal && beat >= e.lo() && beat < e.hi())
            continue;
        if (e.removal ? beat >= e.hi() : beat >= e.at - positionTolerance)
            beat += e.removal ? -e.beats : e.beats;
        song.sections.push_back ({ section.name, tidyBar (song.barAtBeat (beat)) });
    }

    ownExtras (song.extras);
    editChords (song, old, e);
    editLyrics (song, e);

    double length = old.totalBeats();
    if (! e.removal)
        length += e.beats;
    else if (length >= e.at + e.beats)
        length -= e.beats;
    else if (length > e.at)
        length = e.at;
    song.lengthBars = tidyBar (song.barAtBeat (length));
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
    if (! (n > 0.0) || ! std::isfinite (a) || ! std::isfinite (n) || ! std::isfinite (s))
        return 0.0;

    editSong (song, { a, n, s, false });
    const double added = tidyBar (song.barAtBeat (a + n) - song.barAtBeat (a));

    if (label.isNotEmpty())
    {
        song.sections.push_back ({ label, tidyBar (song.barAtBeat (a)) });
        sortByBeat (song.sections, [] (const SongSection& x) { return x.startBar; });
    }
    return added;
}

double deleteTime (Song& song, double a, double n)
{
    if (! (n > 0.0) || ! std::isfinite (a) || ! std::isfinite (n))
        return 0.0;

    const double removed = tidyBar (song.barAtBeat (a + n) - song.barAtBeat (a));
    editSong (song, { a, n, -1.0, true });
    song.lengthBars = std::max (song.lengthBars, 1.0);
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
        // Four bars of the metre the section starts in, which the gap keeps,
        // whatever metre changes follow within them.
        const double bar = nearest (song.barAtBeat (start));
        const double beats = song.barToBeat (bar) + 4.0 * song.beatsPerBarAt (bar) - start;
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

void setSongTempo (Song& song, double bpm)
{
    song.bpm = bpm;
    for (auto& point : song.tempoMap)
        if (point.bar <= 0.0)
            point.bpm = bpm;
}

void adoptStartTempo (Song& song)
{
    std::optional<double> start;
    for (const auto& point : song.tempoMap)
        if (point.bar <= 0.0 && point.bpm >= 20.0 && point.bpm <= 400.0)
            start = point.bpm;
    if (start)
        setSongTempo (song, *start);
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
