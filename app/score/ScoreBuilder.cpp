/*
 * Turns a song's notes into a score layout that a drawing step can use directly. buildScore
 * decides the number of bars, the bar list and which tracks share a staff, then a StaffWriter
 * fills each staff in a fixed order: snap the notes, divide them into two voices, cut them at bar
 * lines, add rests, then accidentals, beams, stems and dynamics. Later steps store element indices
 * and pointers, so the voices must be complete and sorted before those run. Finally buildScore
 * adds chords, sections, tempos and lyrics, which are tied to bars or beats and not to a staff.
 */
#include "ScoreDrums.h"
#include "ScoreModel.h"
#include "ScoreRhythm.h"
#include "song/SongTime.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace vexadaw::score
{
namespace
{
constexpr int maxMeasures = 512;
// Limits the search for the bar that holds the last note, so a note at a huge position can't keep
// buildScore looping. The result is then cut to maxMeasures.
constexpr int maxBarSearch = 4096;

// One song note after snapping, in beats from the start of the score. Track and note are indices
// into the song, so a drawn head can be led back to its source. A drum value of 12 means the note
// belongs to no drum piece.
struct Piece
{
    double start = 0.0, end = 0.0;
    int pitch = 60;
    float velocity = 0.8f;
    int track = -1, note = -1;
    int drum = 12;
    bool ghost = false;
};

// Notes of one voice that start together and are written as one chord. The end is the latest end
// among them, so shorter notes are drawn as long as the longest.
struct ChordGroup
{
    double start = 0.0, end = 0.0;
    std::vector<Piece> pieces;
};

bool equal (double a, double b)
{
    return std::abs (a - b) < scoreEpsilon;
}

/** One staff being written: its notes, bars and triplet beats. */
class StaffWriter
{
public:
    // Keeps references only, so the staff, song, options and key must outlive the writer.
    // buildScore uses it as a temporary within one statement.
    StaffWriter (ScoreStaff& s, const Song& source, const ScoreOptions& o, const ScoreKey& k, int measures)
        : staff (s)
        , song (source)
        , options (o)
        , key (k)
        , numMeasures (measures)
    {
    }

    void write (const std::vector<ScoreMeasure>& bars);

private:
    ScoreStaff& staff;
    const Song& song;
    const ScoreOptions& options;
    const ScoreKey& key;
    int numMeasures;
    std::vector<bool> tripletBeats;

    // A pitched staff leaves `tracks` empty and names its one track in `track`; drum staves fill
    // the list.
    std::vector<int> listedTracks() const
    {
        return staff.tracks.empty() ? std::vector<int>{ staff.track } : staff.tracks;
    }

    // The small tolerance puts a position like 2.9999999 into beat 3. Positions outside the table
    // count as plain beats.
    bool isTripletBeatAt (double beat) const
    {
        const auto index = (long long)std::floor (beat + scoreEpsilon);
        return index >= 0 && index < (long long)tripletBeats.size() && tripletBeats[(size_t)index];
    }

    // A fixed grid wins; otherwise the beat decides between thirds and sixteenths. A start at 1.30
    // becomes 1.333 in a triplet beat and 1.25 in a plain one. findTripletBeats must have run
    // before.
    double snap (double x) const
    {
        const double d = options.grid > 0.0 ? options.grid : (isTripletBeatAt (x) ? 1.0 / 3.0 : 0.25);
        return std::round (x / d) * d;
    }

    void findTripletBeats (double scoreEnd);
    std::vector<Piece> collectPieces() const;
    void assignVoices (const std::vector<Piece>& pieces, std::vector<ChordGroup> (&voices)[2]) const;
    std::vector<ScoreHead> headsOf (const ChordGroup& group) const;
    ScoreGrid gridOf (const ScoreMeasure& m) const;
    int barAt (double beat) const;
    void writeGroups (const std::vector<ChordGroup>& groups, int voice);
    void applyGapRule (ScoreMeasure& m);
    void addRests (ScoreMeasure& m, int voice);
    void assignAccidentals (ScoreMeasure& m) const;
    void addBeams (ScoreMeasure& m, int voice) const;
    void setStems (ScoreMeasure& m) const;
    void addAccentsAndDynamics();
    void addRemovals();
};

// Decides for each beat whether its notes lie closer to thirds than to sixteenths, by adding up
// each note's distance to both grids. snap, gridOf and the triplet flags of the elements all
// depend on this table.
void StaffWriter::findTripletBeats (double scoreEnd)
{
    const auto size = (size_t)std::max (0.0, std::ceil (scoreEnd) + 1.0);
    tripletBeats.assign (size, false);
    // With a fixed grid all flags stay false, so nothing is written as a triplet.
    if (options.grid > 0.0)
        return;

    std::vector<std::vector<double>> offsets (size);
    for (int t : listedTracks())
        for (const auto& n : song.tracks[(size_t)t].notes)
        {
            const double b = std::floor (n.start + scoreEpsilon);
            if (b >= 0.0 && b < (double)size)
                offsets[(size_t)b].push_back (n.start - b);
        }
    for (size_t b = 0; b < size; ++b)
    {
        // One note alone says too little about the division, so such a beat stays plain.
        if (offsets[b].size() < 2)
            continue;
        double e16 = 0.0, e3 = 0.0;
        for (double o : offsets[b])
        {
            e16 += std::abs (o - std::round (4.0 * o) / 4.0);
            e3 += std::abs (o - std::round (3.0 * o) / 3.0);
        }
        // Thirds must win by a margin of 15 percent. Offsets 0, 0.33 and 0.67 give about 0.16
        // against 0.007, so the beat is a triplet. Notes that all fall on the beat give zero for
        // both, and the small subtraction keeps that beat plain.
        tripletBeats[b] = e16 - 1.0e-9 > 1.15 * e3;
    }
}

// Snaps the notes of all tracks of the staff into one list. Notes that start at or after the end
// of the last bar are dropped, and longer ones are cut there.
std::vector<Piece> StaffWriter::collectPieces() const
{
    const double scoreEnd = song.barToBeat (numMeasures);
    std::vector<Piece> pieces;
    for (int t : listedTracks())
    {
        const auto& track = song.tracks[(size_t)t];
        // A track on a drum staff that has no piece of its own is drawn as piece 11, since 12 is
        // kept for pitched notes.
        const int trackPiece = staff.drums ? (drumPieceOf (track) == 12 ? 11 : drumPieceOf (track)) : 12;
        const std::set<juce::String>* added = nullptr;
        if (options.addedKeys)
            if (auto it = options.addedKeys->find (t); it != options.addedKeys->end())
                added = &it->second;

        for (size_t i = 0; i < track.notes.size(); ++i)
        {
            const auto& n = track.notes[i];
            Piece p;
            p.start = std::max (0.0, snap (n.start));
            // The step is looked up at the snapped start, which may have moved into the next beat
            // with another division.
            const double step = options.grid > 0.0 ? options.grid : (isTripletBeatAt (p.start) ? 1.0 / 3.0 : 0.25);
            const double minimumEnd = p.start + step;
            // Each note gets at least one grid step: start 1.0 and length 0.05 would snap to an
            // end of 1.0, and becomes 1.25. Drum hits get exactly one step, whatever their length
            // in the song.
            p.end = staff.drums ? minimumEnd : std::max (minimumEnd, snap (n.start + n.len));
            if (! (p.start < scoreEnd - scoreEpsilon))
                continue;
            p.end = std::min (p.end, scoreEnd);
            p.pitch = n.pitch;
            p.velocity = (float)n.vel;
            p.track = t;
            p.note = (int)i;
            p.drum = trackPiece;
            p.ghost = added != nullptr && added->count (noteKey (n)) > 0;
            pieces.push_back (p);
        }
    }
    // Puts notes that start together side by side, lowest first, which assignVoices relies on when
    // it compares only with the last group. Starts are compared exactly, because a comparison with
    // tolerance isn't a valid sort order.
    std::stable_sort (pieces.begin(), pieces.end(),
                      [] (const Piece& a, const Piece& b)
                      { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    return pieces;
}

// Divides the sorted pieces into an upper and a lower voice in one pass, looking only at the last
// group of each. For drums the piece decides the voice; for pitched notes overlaps do, and the
// upper voice is preferred.
void StaffWriter::assignVoices (const std::vector<Piece>& pieces, std::vector<ChordGroup> (&voices)[2]) const
{
    auto startGroup = [] (std::vector<ChordGroup>& voice, const Piece& p) {
        voice.push_back ({ p.start, p.end, { p } });
    };
    auto join = [] (ChordGroup& g, const Piece& p)
    {
        g.pieces.push_back (p);
        g.end = std::max (g.end, p.end);
    };

    for (const auto& p : pieces)
    {
        if (staff.drums)
        {
            auto& voice = voices[drumVoiceOf (p.drum)];
            if (! voice.empty() && equal (voice.back().start, p.start))
                join (voice.back(), p);
            else
                startGroup (voice, p);
            continue;
        }

        auto& upper = voices[0];
        auto& lower = voices[1];
        if (! upper.empty() && equal (upper.back().start, p.start))
        {
            // Joining may lengthen the group beyond its first note, and the longer end then counts
            // for the overlap test of the next piece.
            join (upper.back(), p);
        }
        else if (! upper.empty() && upper.back().end > p.start + scoreEpsilon)
        {
            // An overlap: the lower voice takes the note when it is free.
            if (! lower.empty() && equal (lower.back().start, p.start))
                join (lower.back(), p);
            else if (lower.empty() || p.start >= lower.back().end - scoreEpsilon)
                startGroup (lower, p);
            else
            {
                // Both voices are busy, so the upper note is shortened to make room. With 0 to 4
                // above and 1 to 2 below, a note at 1.5 cuts the upper one to 0 to 1.5 and follows
                // it there.
                upper.back().end = p.start;
                startGroup (upper, p);
            }
        }
        else
        {
            startGroup (upper, p);
        }
    }

    // After this a group ends no later than the next one of its voice starts. The drum branch
    // above makes no overlap check and depends on it.
    for (auto& voice : voices)
        for (size_t i = 0; i + 1 < voice.size(); ++i)
            voice[i].end = std::min (voice[i].end, voice[i + 1].start);
}

// Makes the note heads of one chord, sorted from low to high. write, setStems and the shift of
// neighbouring heads need that order.
std::vector<ScoreHead> StaffWriter::headsOf (const ChordGroup& group) const
{
    std::vector<ScoreHead> heads;
    for (const auto& p : group.pieces)
    {
        ScoreHead h;
        if (staff.drums)
        {
            h.step = drumStepOf (p.drum);
            h.notehead = drumNoteheadOf (p.drum);
        }
        else
        {
            const auto spelled = spellPitch (p.pitch, key);
            // Turns the diatonic index into a staff position, where 4 is the middle line. Index 34
            // is step 4 with clef 0 and step 16 with clef 1. assignAccidentals adds the same
            // offset again, so the two must stay equal.
            h.step = spelled.diatonic - (staff.clef == 1 ? 18 : 30);
            h.alter = spelled.alter;
        }
        h.velocity = p.velocity;
        h.sourceTrack = p.track;
        h.sourceNote = p.note;
        h.ghost = p.ghost;
        heads.push_back (h);
    }
    std::stable_sort (heads.begin(), heads.end(),
                      [] (const ScoreHead& a, const ScoreHead& b) { return a.step < b.step; });
    // Heads at the same step with the same shape would cover each other, so only the first is
    // kept, for instance when two drum tracks with the same piece hit together. Its velocity and
    // source stand for both. The sort before this makes such heads neighbours.
    heads.erase (std::unique (heads.begin(), heads.end(),
                              [] (const ScoreHead& a, const ScoreHead& b)
                              { return a.step == b.step && a.notehead == b.notehead; }),
                 heads.end());
    return heads;
}

// Describes the bar's metre and its triplet beats to the splitting rules. With a fixed grid the
// flags stay empty.
ScoreGrid StaffWriter::gridOf (const ScoreMeasure& m) const
{
    std::vector<bool> flags;
    if (options.grid <= 0.0)
    {
        const auto count = (size_t)std::max (0.0, std::ceil (m.length) + 1.0);
        for (size_t i = 0; i < count; ++i)
            flags.push_back (isTripletBeatAt (m.start + (double)i));
    }
    return ScoreGrid (m.length, m.num, m.den, m.groups, std::move (flags));
}

// Returns the last bar that starts at or before the beat, and 0 for a beat before them all. The
// bars must already be in the staff.
int StaffWriter::barAt (double beat) const
{
    int bar = 0;
    for (int i = 0; i < (int)staff.measures.size(); ++i)
        if (staff.measures[(size_t)i].start <= beat + scoreEpsilon)
            bar = i;
    return bar;
}

// Writes each group as one or more elements: cut at each bar line, then cut again where the bar's
// grid doesn't allow the length as one note. A group from 3 to 5 in 4/4 becomes beat 3 to 4 in one
// bar and 0 to 1 in the next, joined by a tie.
void StaffWriter::writeGroups (const std::vector<ChordGroup>& groups, int voice)
{
    for (const auto& group : groups)
    {
        const auto heads = headsOf (group);
        double u = group.start;
        bool first = true;
        int bar = barAt (u);
        for (;;)
        {
            // u is set to the bar line after each segment, and the tolerance makes this step on to
            // the bar that begins there.
            while (bar + 1 < (int)staff.measures.size() && staff.measures[(size_t)bar + 1].start <= u + scoreEpsilon)
                ++bar;
            auto& m = staff.measures[(size_t)bar];
            const double segmentEnd = std::min (m.start + m.length, group.end);
            // Nothing is left to write in this bar. This also ends the loop in the last bar, where
            // there is no further one to step to.
            if (u + 1.0e-9 >= segmentEnd)
                break;
            const bool last = segmentEnd >= group.end - scoreEpsilon;
            const double from = u - m.start, to = segmentEnd - m.start;

            std::vector<ScoreGrid::Span> spans;
            if (to - from >= scoreEpsilon)
            {
                const auto grid = gridOf (m);
                if (grid.fitsNote (from, to - from))
                    spans.push_back ({ from, to - from });
                else
                {
                    // First tries to bring the note to the next grid step and then splits both
                    // sides separately. When there is no step strictly inside the range, the
                    // length is kept as one span.
                    const double e = grid.stepAfter (from, to);
                    if (e > from + 1.0e-9 && e < to - 1.0e-9)
                    {
                        spans = grid.splitNote (from, e);
                        for (auto& s : grid.splitNote (e, to))
                            spans.push_back (s);
                    }
                    else
                        spans.push_back ({ from, to - from });
                }
            }

            for (size_t i = 0; i < spans.size(); ++i)
            {
                ScoreElement el;
                el.start = spans[i].first;
                el.dur = spans[i].second;
                // Only lengths below a whole beat are marked as triplets; a note of a beat or more
                // in a triplet beat is written plainly. The limit lies just under 1 to allow for
                // rounding.
                el.triplet = isTripletBeatAt (m.start + el.start) && el.dur < 0.999999;
                NoteValue value;
                if (durationOf (el.dur, el.triplet, value))
                {
                    el.type = value.type;
                    el.dots = value.dots;
                }
                // A tie comes from the left unless this is the very first part of the group, and
                // goes on to the right unless it is the very last, counting both bar segments and
                // spans.
                el.tiedFrom = ! first || i > 0;
                el.tieNext = ! last || i + 1 < spans.size();
                el.voice = voice;
                el.heads = heads;
                m.voices[voice].push_back (std::move (el));
            }
            first = false;
            u = segmentEnd;
            if (! (segmentEnd < group.end - scoreEpsilon))
                break;
        }
    }
}

// Lengthens upper-voice notes to the next beat boundary or note where this reads better than a
// short note and rests. The voice must be sorted and still without rests, so write calls this
// before addRests. Tied and triplet notes are left alone, because changing their length would
// break the tie or the group.
void StaffWriter::applyGapRule (ScoreMeasure& m)
{
    auto& voice = m.voices[0];
    const auto grid = gridOf (m);
    const auto& bounds = grid.getBoundaries();
    for (size_t i = 0; i < voice.size(); ++i)
    {
        auto& el = voice[i];
        if (el.rest || el.heads.empty() || el.tieNext || el.tiedFrom || el.triplet ||
            isTripletBeatAt (m.start + el.start))
            continue;

        double v = m.length;
        for (double b : bounds)
            if (b > el.start + scoreEpsilon)
            {
                v = b;
                break;
            }
        if (i + 1 < voice.size())
            v = std::min (v, voice[i + 1].start);
        // Short meters (1/8, 2/8) have a beat group longer than the bar.
        v = std::min (v, m.length) - el.start;

        NoteValue value;
        // Nothing to do when the note already fills the room, or when the room can't be written as
        // one plain value.
        if (el.dur + scoreEpsilon >= v || ! durationOf (v, false, value))
            continue;

        // Uses the length as played, not the snapped one, to judge how the note was meant to
        // sound.
        double longest = 0.0;
        for (const auto& h : el.heads)
            if (h.sourceTrack >= 0 && h.sourceTrack < (int)song.tracks.size())
            {
                const auto& notes = song.tracks[(size_t)h.sourceTrack].notes;
                if (h.sourceNote >= 0 && h.sourceNote < (int)notes.size())
                    longest = std::max (longest, notes[(size_t)h.sourceNote].len);
            }

        // With one beat of room, a played length of 0.75 passes 0.72 and the note becomes a
        // quarter. A sixteenth played for 0.2 is under half the room, so it becomes a quarter with
        // the short mark, bit 1. An eighth played for 0.5 meets neither test and keeps its rest.
        const bool legato = longest >= 0.72 * v;
        const bool veryShort = el.dur < 0.5 * v - scoreEpsilon;
        if (legato || veryShort)
        {
            el.dur = v;
            el.type = value.type;
            el.dots = value.dots;
            if (veryShort && ! legato)
                el.artics |= 1;
        }
    }
}

// Fills the silent stretches of one voice with rests. An empty upper voice gets rests for the
// whole bar, while an empty lower voice stays empty, which setStems uses to tell whether there are
// two voices.
void StaffWriter::addRests (ScoreMeasure& m, int voiceIndex)
{
    auto& voice = m.voices[voiceIndex];
    auto byStart = [] (const ScoreElement& a, const ScoreElement& b) { return a.start < b.start; };
    std::stable_sort (voice.begin(), voice.end(), byStart);
    if (voiceIndex == 1 && voice.empty())
        return;

    std::vector<std::pair<double, double>> gaps;
    double w = 0.0;
    for (const auto& el : voice)
    {
        if (el.start > w + scoreEpsilon)
            gaps.push_back ({ w, el.start });
        // The maximum keeps w from moving back when an element ends before an earlier one.
        w = std::max (w, el.start + el.dur);
    }
    if (w + scoreEpsilon < m.length)
        gaps.push_back ({ w, m.length });

    // The lower voice gives up its first and last gap to keep the bar uncluttered. With notes at 1
    // to 2 and 3 to 3.5 in 4/4, the gaps are 0 to 1, 2 to 3 and 3.5 to 4, and only the middle one
    // gets a rest.
    if (voiceIndex == 1)
    {
        if (! gaps.empty())
            gaps.erase (gaps.begin());
        if (! gaps.empty())
            gaps.pop_back();
    }

    const auto grid = gridOf (m);
    for (auto [g0, g1] : gaps)
    {
        if (g1 - g0 < scoreEpsilon)
            continue;
        std::vector<ScoreGrid::Span> spans;
        // The same cutting as for notes in writeGroups, but with the grid's own rules for rests,
        // and without ties.
        if (grid.fitsRest (g0, g1 - g0))
            spans.push_back ({ g0, g1 - g0 });
        else
        {
            const double e = grid.stepAfter (g0, g1);
            if (e > g0 + 1.0e-9 && e < g1 - 1.0e-9)
            {
                spans = grid.splitRest (g0, e);
                for (auto& s : grid.splitRest (e, g1))
                    spans.push_back (s);
            }
            else
                spans.push_back ({ g0, g1 - g0 });
        }
        for (auto [start, dur] : spans)
        {
            ScoreElement rest;
            rest.start = start;
            rest.dur = dur;
            rest.rest = true;
            rest.voice = voiceIndex;
            rest.triplet = isTripletBeatAt (m.start + start) && dur < 0.999999;
            NoteValue value;
            if (durationOf (dur, rest.triplet, value))
            {
                rest.type = value.type;
                rest.dots = value.dots;
            }
            // A rest over the full bar is written as a whole rest in any metre, so in 3/4 it
            // replaces the dotted value found above.
            if (voiceIndex == 0 && equal (start, 0.0) && equal (dur, m.length))
            {
                rest.wholeBar = true;
                rest.type = 1;
                rest.dots = 0;
            }
            voice.push_back (rest);
        }
    }
    // The rests were appended at the end, and addBeams needs the elements in time order.
    std::stable_sort (voice.begin(), voice.end(), byStart);
}

// Walks both voices together in time order, since a sign written in one voice also holds for the
// other. In C major, the first F sharp of a bar gets a sign, a second one at the same height gets
// none, and an F natural after it gets a natural sign.
void StaffWriter::assignAccidentals (ScoreMeasure& m) const
{
    std::vector<ScoreElement*> order;
    for (auto& voice : m.voices)
        for (auto& el : voice)
            order.push_back (&el);
    std::stable_sort (order.begin(), order.end(),
                      [] (const ScoreElement* a, const ScoreElement* b) { return a->start < b->start; });

    const int offset = staff.clef == 1 ? 18 : 30;
    // Made new for each bar, so signs end at the bar line. The index includes the octave, so a
    // sign counts only at its own height.
    std::map<int, int> inForce; // diatonic index -> alteration
    for (auto* el : order)
        for (auto& h : el->heads)
        {
            const int diatonic = h.step + offset;
            // The second addition keeps the letter within 0 to 6 for negative indices too, where %
            // alone gives a negative result.
            const int letter = ((diatonic % 7) + 7) % 7;
            const auto it = inForce.find (diatonic);
            const int current = it != inForce.end() ? it->second : keyAlterationOf (letter, key);
            // A tied head draws no sign, but its alteration counts as in force for later heads of
            // the bar.
            if (el->tiedFrom)
                inForce[diatonic] = h.alter;
            else if (h.alter != current)
            {
                h.accidental = h.alter;
                inForce[diatonic] = h.alter;
            }
        }
}

// Collects runs of short notes within each beat group and makes each run of two or more a beam.
// Beams hold indices into the voice, so no element may be added or moved afterwards.
void StaffWriter::addBeams (ScoreMeasure& m, int voiceIndex) const
{
    auto& voice = m.voices[voiceIndex];
    std::vector<double> bounds{ 0.0 };
    double sum = 0.0;
    for (double g : m.groups)
        bounds.push_back (sum += g);
    size_t groupEnd = 1;
    double currentEnd = bounds.size() > 1 ? bounds[1] : m.length;

    std::vector<std::vector<int>> candidates;
    std::vector<int> current;
    auto close = [&]
    {
        if (current.size() >= 2)
            candidates.push_back (current);
        current.clear();
    };

    for (int i = 0; i < (int)voice.size(); ++i)
    {
        const auto& el = voice[(size_t)i];
        // May step over several groups when a long note or rest covers them. The last group stays
        // open to the end of the bar.
        while (el.start >= currentEnd - scoreEpsilon && groupEnd + 1 < bounds.size())
        {
            close();
            currentEnd = bounds[++groupEnd];
        }
        // Types count as fractions of a whole note, so anything below 8 has no flag to join and
        // ends the run, just as a rest does.
        if (el.rest || el.type < 8)
        {
            close();
            continue;
        }
        if (! current.empty() && el.triplet != voice[(size_t)current.back()].triplet)
            close();
        current.push_back (i);
    }
    close();

    if (m.num == 4 && m.den == 4)
    {
        auto plainEighths = [&] (const std::vector<int>& c)
        {
            return std::all_of (c.begin(), c.end(),
                                [&] (int i)
                                {
                                    const auto& el = voice[(size_t)i];
                                    return el.type == 8 && el.dots == 0 && ! el.triplet;
                                });
        };
        // In 4/4, joins neighbouring runs of plain eighths within one half of the bar. Pairs at 0
        // and 1 become a beam of four from 0 to 2; a pair at 2 isn't added, because the span 0 to
        // 3 lies in neither half. After a join k stays where it is, so the longer run is tried
        // against its new neighbour.
        for (size_t k = 0; k + 1 < candidates.size();)
        {
            const auto& a = candidates[k];
            const auto& b = candidates[k + 1];
            const double firstStart = voice[(size_t)a.front()].start;
            const auto& lastEl = voice[(size_t)b.back()];
            const double lastEnd = lastEl.start + lastEl.dur;
            const bool firstHalf = firstStart >= -scoreEpsilon && lastEnd <= 2.000001;
            const bool secondHalf = firstStart >= 1.999999 && lastEnd <= 4.000001;
            if (plainEighths (a) && plainEighths (b) && (firstHalf || secondHalf))
            {
                candidates[k].insert (candidates[k].end(), b.begin(), b.end());
                candidates.erase (candidates.begin() + (long)k + 1);
            }
            else
                ++k;
        }
    }

    for (auto& c : candidates)
    {
        // Beam numbers run on across both voices of the bar, so write can call this once per
        // voice.
        const int index = (int)m.beams.size();
        for (int i : c)
            voice[(size_t)i].beam = index;
        m.beams.push_back ({ voiceIndex, c });
    }
}

void StaffWriter::setStems (ScoreMeasure& m) const
{
    const bool bothVoices = ! m.voices[0].empty() && ! m.voices[1].empty();
    for (int v = 0; v < 2; ++v)
        for (auto& el : m.voices[v])
        {
            if (el.rest || el.heads.empty())
                continue;
            // With two drum voices the direction shows which voice a note belongs to, whatever its
            // height.
            if (staff.drums && bothVoices)
            {
                el.stemUp = v == 0;
                continue;
            }
            // The head farthest from the middle line, step 4, decides; below it the stem goes up,
            // on or above it down. The strict comparison keeps the lower of two equally distant
            // heads, so steps 2 and 6 give an upward stem.
            const ScoreHead* farthest = &el.heads.front();
            for (const auto& h : el.heads)
                if (std::abs (h.step - 4) > std::abs (farthest->step - 4))
                    farthest = &h;
            el.stemUp = farthest->step < 4;
        }

    // A beam needs one direction for all its notes, so the majority decides and a draw goes up.
    // This must follow the loop above, which sets the single directions.
    if (m.voices[1].empty() && ! staff.drums)
        for (const auto& beam : m.beams)
        {
            auto& voice = m.voices[beam.voice];
            int up = 0, down = 0;
            for (int i : beam.elements)
                (voice[(size_t)i].stemUp ? up : down)++;
            for (int i : beam.elements)
                voice[(size_t)i].stemUp = up >= down;
        }
}

// Maps a velocity to one of six levels. A limit belongs to the level above it, so 0.58 is already
// level 3.
int dynamicLevel (float v)
{
    if (v < 0.3f)
        return 0;
    if (v < 0.45f)
        return 1;
    if (v < 0.58f)
        return 2;
    if (v < 0.72f)
        return 3;
    if (v < 0.86f)
        return 4;
    return 5;
}

// Derives accents, dynamic marks and hairpins from the velocities of the whole staff, across bar
// lines. The list holds pointers to elements, so nothing may be added to the voices while it is in
// use.
void StaffWriter::addAccentsAndDynamics()
{
    struct Entry
    {
        ScoreElement* element;
        double start, end;
        float velocity;
    };
    std::vector<Entry> entries;
    for (auto& m : staff.measures)
        for (auto& voice : m.voices)
            for (auto& el : voice)
            {
                // The later parts of a tied note aren't new attacks and would count its velocity
                // twice.
                if (el.rest || el.heads.empty() || el.tiedFrom)
                    continue;
                float v = 0.0f;
                for (const auto& h : el.heads)
                    v = std::max (v, h.velocity);
                entries.push_back ({ &el, m.start + el.start, m.start + el.start + el.dur, v });
            }
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.start < b.start; });

    std::deque<float> window;
    for (auto& e : entries)
    {
        // Compares a note with the mean of the six to eight before it. For a mean of 0.6 the limit
        // is 0.78, but 0.85 is needed in any case, so that a loud note in a quiet passage isn't
        // marked too easily.
        if (window.size() >= 6)
        {
            float sum = 0.0f;
            for (float w : window)
                sum += w;
            const float mean = sum / (float)window.size();
            if (e.velocity >= 1.3f * mean && e.velocity >= 0.85f)
                e.element->artics |= 2;
        }
        // Added after the test, so a note isn't part of its own mean.
        window.push_back (e.velocity);
        if (window.size() > 8)
            window.pop_front();
    }

    if (staff.drums || entries.size() < 3)
        return;

    int level = -1;
    size_t begin = 0;
    while (begin < entries.size())
    {
        size_t end = begin + 1;
        // A phrase goes on until two beats or more pass between the end of one note and the start
        // of the next.
        while (end < entries.size() && entries[end].start < entries[end - 1].end + 2.0)
            ++end;

        const size_t firstCount = std::min<size_t> (3, end - begin);
        float sum = 0.0f;
        for (size_t i = begin; i < begin + firstCount; ++i)
            sum += entries[i].velocity;
        // The mean of up to three first notes sets the phrase's level, so one stray note doesn't.
        // The mark is written only when the level differs from the last one written.
        const int phraseLevel = dynamicLevel (sum / (float)firstCount);
        if (phraseLevel != level)
        {
            staff.dynamics.push_back ({ entries[begin].start, phraseLevel });
            level = phraseLevel;
        }

        for (bool crescendo : { true, false })
        {
            int added = 0;
            size_t runStart = begin;
            // Follows runs that rise, or fall, with a slack of 0.03 per note. i also takes the
            // value `end`, which closes the last run of the phrase, and at most two hairpins per
            // direction are added.
            for (size_t i = begin + 1; i <= end && added < 2; ++i)
            {
                const bool continues = i < end && (crescendo ? entries[i].velocity >= entries[i - 1].velocity - 0.03f
                                                             : entries[i].velocity <= entries[i - 1].velocity + 0.03f);
                if (continues)
                    continue;
                const auto& first = entries[runStart];
                const auto& last = entries[i - 1];
                const float change = last.velocity - first.velocity;
                // Velocities 0.5, 0.6 and 0.75 at beats 0, 1 and 2 change by 0.25 over two beats,
                // so they get a hairpin. The phrase began at level 3 and 0.75 is level 4, so a new
                // mark follows.
                if ((crescendo ? change >= 0.18f : change <= -0.18f) && last.start >= first.start + 2.0)
                {
                    staff.hairpins.push_back ({ first.start, last.start, crescendo });
                    ++added;
                    const int lastLevel = dynamicLevel (last.velocity);
                    if (lastLevel != level)
                    {
                        // The small offset puts the mark just after the hairpin's end instead of
                        // at the same position.
                        staff.dynamics.push_back ({ last.start + 0.001, lastLevel });
                        level = lastLevel;
                    }
                }
                runStart = i;
            }
        }
        begin = end;
    }
}

// Records where removed notes stood, with their bar, beat and staff position. These notes are no
// longer in the song, so they come from the options; their beat isn't snapped.
void StaffWriter::addRemovals()
{
    if (! options.removedNotes)
        return;
    for (int t : listedTracks())
    {
        auto it = options.removedNotes->find (t);
        if (it == options.removedNotes->end())
            continue;
        for (const auto& n : it->second)
        {
            ScoreRemoval r;
            r.bar = 0;
            for (int i = 0; i < (int)staff.measures.size(); ++i)
                if (staff.measures[(size_t)i].start <= n.start + scoreEpsilon)
                    r.bar = i;
            r.beat = n.start - staff.measures[(size_t)r.bar].start;
            if (staff.drums)
                r.step = t >= 0 && t < (int)song.tracks.size() ? drumStepOf (drumPieceOf (song.tracks[(size_t)t]))
                                                               : drumStepOf (12);
            else
                r.step = spellPitch (n.pitch, key).diatonic - (staff.clef == 1 ? 18 : 30);
            staff.removals.push_back (r);
        }
    }
}

// Runs all steps for one staff. `bars` must hold at least one bar. The order is binding: triplet
// beats before snapping, bars before groups, the gap rule before rests, and both voices complete
// before accidentals, beams and stems.
void StaffWriter::write (const std::vector<ScoreMeasure>& bars)
{
    const auto& lastBar = bars.back();
    findTripletBeats (lastBar.start + lastBar.length);

    std::vector<ChordGroup> voices[2];
    assignVoices (collectPieces(), voices);

    staff.measures = bars;
    for (int v = 0; v < 2; ++v)
    {
        writeGroups (voices[v], v);
        for (auto& m : staff.measures)
        {
            if (v == 0 && ! staff.drums)
            {
                std::stable_sort (m.voices[0].begin(), m.voices[0].end(),
                                  [] (const ScoreElement& a, const ScoreElement& b) { return a.start < b.start; });
                applyGapRule (m);
            }
            addRests (m, v);
        }
    }

    for (auto& m : staff.measures)
    {
        if (! staff.drums)
            assignAccidentals (m);

        for (auto& voice : m.voices)
            for (auto& el : voice)
                for (size_t i = 1; i < el.heads.size(); ++i)
                    if (el.heads[i].step == el.heads[i - 1].step + 1 && ! el.heads[i - 1].shifted)
                        el.heads[i].shifted = true;

        addBeams (m, 0);
        addBeams (m, 1);
        setStems (m);

        std::set<long> onsets;
        for (auto& voice : m.voices)
            for (auto& el : voice)
                onsets.insert (std::lround (el.start * 5040.0));
        m.onsets.clear();
        for (long o : onsets)
            m.onsets.push_back ((double)o / 5040.0);
        if (m.onsets.empty())
            m.onsets.push_back (0.0);
    }

    int lowest = 0, highest = 8;
    bool any = false;
    for (auto& m : staff.measures)
        for (auto& voice : m.voices)
            for (auto& el : voice)
                for (auto& h : el.heads)
                {
                    lowest = any ? std::min (lowest, h.step) : h.step;
                    highest = any ? std::max (highest, h.step) : h.step;
                    any = true;
                }
    // The range covers at least the staff's own lines, 0 to 8, with two steps of margin beyond the
    // outermost head: a highest step of 9 gives 11, one of 5 leaves 8.
    staff.minStep = any ? std::min (0, lowest - 2) : 0;
    staff.maxStep = any ? std::max (8, highest + 2) : 8;

    addAccentsAndDynamics();
    addRemovals();
}

// Adds the entries that have both a beat and a text and passes over anything else, including a
// value that isn't a list.
void readLyricList (const juce::var& list, std::vector<ScoreLyric>& out)
{
    if (auto* array = list.getArray())
        for (const auto& item : *array)
            if (auto* object = item.getDynamicObject())
                if (object->hasProperty ("beat") && object->hasProperty ("text"))
                    out.push_back ({ (double)object->getProperty ("beat"), object->getProperty ("text").toString() });
}
// A bar index from a position read from the song, limited to the score.
int barIndex (double position, int lastBar)
{
    if (! std::isfinite (position))
        return 0;
    // The inner limit comes before the cast, because converting a double too large for an int is
    // undefined.
    return std::clamp ((int)std::clamp (position, -1.0, 1.0e6), 0, lastBar);
}
} // namespace

// Takes the first staff whose name contains one of these words, in any case, and gives -1 when
// there is none.
int findLyricStaff (const std::vector<ScoreStaff>& staves)
{
    for (int i = 0; i < (int)staves.size(); ++i)
    {
        const auto name = staves[(size_t)i].name.toLowerCase();
        if (name.contains ("vocal") || name.contains ("vox") || name.contains ("voice") || name.contains ("sing"))
            return i;
    }
    return -1;
}

// Notes, metre, chords, sections, tempo changes and lyrics come from the take when one is given.
// Key, swing, length and the opening tempo still come from the song itself.
ScoreLayout buildScore (const Song& song, const ScoreOptions& options)
{
    const Song& s = options.take != nullptr ? *options.take : song;
    ScoreLayout layout;
    layout.key = parseKey (song.key);
    layout.swing = song.swingAmount > 0.515;

    double last = 0.0;
    for (const auto& t : s.tracks)
        for (const auto& n : t.notes)
            if (std::isfinite (n.start + n.len))
                last = std::max (last, n.start + n.len);
    const double wanted = std::isfinite (song.lengthBars) ? std::max (1.0, song.lengthBars) : 1.0;
    int m = (int)std::min<double> (std::ceil (wanted), maxBarSearch);
    // Adds bars until the last note ends inside the score. With 2 bars of 4/4, an end at 8.0 adds
    // none thanks to the tolerance, and an end at 8.5 makes it 3.
    while (m < maxBarSearch && last - scoreEpsilon > s.barToBeat (m))
        ++m;
    layout.numMeasures = std::clamp (m, 1, maxMeasures);

    std::vector<ScoreMeasure> bars;
    for (int i = 0; i < layout.numMeasures; ++i)
    {
        ScoreMeasure bar;
        // No early exit: the last point at or before this bar wins, so the map is expected in bar
        // order.
        for (const auto& point : s.meterMap)
            if (point.bar <= i + 1.0e-9)
            {
                bar.num = point.num;
                bar.den = point.den;
            }
        bar.start = s.barToBeat (i);
        bar.length = s.beatsPerBarAt (i);
        // The test for the first bar has to come first, since `bars` is still empty then.
        bar.showMeter = i == 0 || bar.num != bars.back().num || bar.den != bars.back().den;
        bar.groups = beatGroups (bar.num, bar.den);
        bars.push_back (std::move (bar));
    }

    std::vector<int> drumTracks;
    for (int t = 0; t < (int)s.tracks.size(); ++t)
    {
        const auto& track = s.tracks[(size_t)t];
        // Tracks without notes are left out here, so the median below always has a value to read.
        if (track.source.kind == "audio" || track.notes.empty())
            continue;
        const int piece = drumPieceOf (track);
        if (piece != 12 && options.mergeDrums)
        {
            drumTracks.push_back (t);
            continue;
        }
        ScoreStaff staff;
        staff.name = track.name;
        staff.track = t;
        if (piece == 12)
        {
            std::vector<int> pitches;
            for (const auto& n : track.notes)
                pitches.push_back (n.pitch);
            std::sort (pitches.begin(), pitches.end());
            // The median pitch chooses the clef, so a few stray notes don't change it. Pitches 48,
            // 52 and 60 give 52, which is under 55 and means clef 1.
            staff.clef = pitches[pitches.size() / 2] < 55 ? 1 : 0;
        }
        else
        {
            staff.tracks = { t };
            staff.clef = 2;
            staff.drums = true;
        }
        layout.staves.push_back (std::move (staff));
    }
    // The shared drum staff comes after all other staves, wherever its tracks stand in the song.
    if (! drumTracks.empty())
    {
        ScoreStaff drums;
        drums.name = "DRUMS";
        drums.track = -1;
        drums.tracks = drumTracks;
        drums.clef = 2;
        drums.drums = true;
        layout.staves.push_back (std::move (drums));
    }

    for (auto& staff : layout.staves)
        StaffWriter (staff, s, options, layout.key, layout.numMeasures).write (bars);

    const int lastBar = layout.numMeasures - 1;
    for (const auto& c : s.chords)
        if (c.symbol.isNotEmpty())
            layout.chords.push_back ({ barIndex (std::round (c.bar) - 1.0, lastBar), c.symbol });
    for (const auto& section : s.sections)
        layout.sections.push_back ({ barIndex (std::trunc (section.startBar), lastBar), section.name });
    layout.tempos.push_back ({ 0, song.bpm });
    // Points at bar 0 are passed over, because the entry added just above already gives the tempo
    // there.
    for (const auto& point : s.tempoMap)
        if (point.bar > 1.0e-9)
            layout.tempos.push_back ({ barIndex (std::trunc (point.bar), lastBar), point.bpm });

    if (auto* extras = s.extras.getDynamicObject())
    {
        const auto lyrics = extras->getProperty ("lyrics");
        // Lyrics come in two shapes, a flat list of timed texts or lines that hold a "words" list.
        // Both readers go over the same data, and each one skips what it doesn't recognise.
        readLyricList (lyrics, layout.lyrics);
        if (auto* array = lyrics.getArray())
            for (const auto& item : *array)
                if (auto* object = item.getDynamicObject())
                    readLyricList (object->getProperty ("words"), layout.lyrics);
        if (! layout.lyrics.empty())
            layout.lyricStaff = findLyricStaff (layout.staves);
    }

    // With the automatic grid a sixteenth is reported, although triplet beats were snapped to
    // thirds.
    layout.grid = options.grid > 0.0 ? options.grid : 0.25;
    return layout;
}
} // namespace vexadaw::score
