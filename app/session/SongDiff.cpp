/*
 * Compares two songs. Nested parts such as effect chains, sends and automation are turned into
 * signature texts and count as changed when those texts differ, so the decimals printed in a
 * signature set how small a change is noticed. Plain numbers such as gain and tempo are compared
 * with a tolerance instead, and notes are counted by key. diffSongs() lets diffSummary() write the
 * song-level lines first, then lays out one row per song track, followed by the take tracks
 * without a partner; diffTrack() fills each row. The result holds copies, and nothing is kept
 * between calls.
 */
#include "SongDiff.h"

#include "song/SongTime.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace vexadaw
{

namespace
{
juce::String fixed (double value, int decimals)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    return buffer;
}

// 17 significant digits tell any two different finite doubles apart, so a signature made with this
// notices the smallest change: 0.1 prints as 0.10000000000000001.
juce::String full (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.17g", value);
    return buffer;
}

// llround() has no defined result for infinities and NaN, so all of them share the text "nan".
juce::String rounded (double value)
{
    return std::isfinite (value) ? juce::String ((juce::int64)std::llround (value)) : juce::String ("nan");
}

// Values count at four decimals: 0.50001 and 0.50002 both print as 0.5000 and make no difference.
juce::String paramsSignature (const SongParams& params)
{
    juce::String s;
    for (const auto& [name, value] : params) // std::map: ascending by name
        s << name << "=" << fixed (value, 4) << ",";
    return s;
}

/** A track's notes by noteKey(): how many times each is there (a song may
    hold a note twice, and a take may double one), and one of them. */
std::map<juce::String, std::pair<SongNote, int>> notesByKey (const SongTrack* track)
{
    // A null track gives an empty map, so a track missing on one side compares like one without
    // notes.
    std::map<juce::String, std::pair<SongNote, int>> notes;
    if (track != nullptr)
        for (const auto& note : track->notes)
        {
            // The first use of a key creates its entry with a count of 0, which the increment
            // below relies on.
            auto& entry = notes[noteKey (note)];
            entry.first = note;
            ++entry.second;
        }
    return notes;
}
} // namespace

// The zeros go before the point, and the point keeps the trim from eating whole digits: 100
// becomes "100.00", "100." and then "100". Text without a point, such as "inf", is left alone.
// -0.001 runs through "-0.00" and "-0." to "-0", which the last line turns into "0".
juce::String diffNumberText (double value)
{
    auto text = fixed (value, 2);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A change like -0.001 -> 1 reads "0->1", not "-0->1".
    return text == "-0" ? juce::String ("0") : text;
}

// The order of the chain is part of the text, so moving an effect counts as a change even when its
// settings stay the same.
juce::String fxChainSignature (const std::vector<SongFx>& chain)
{
    juce::String s;
    for (const auto& fx : chain)
        s << fx.id << "|" << fx.kind << "|" << fx.preset << "|" << (fx.bypass ? "1" : "0") << "|"
          << paramsSignature (fx.params) << ";";
    return s;
}

juce::String busesSignature (const std::vector<SongBus>& buses)
{
    juce::String s;
    for (const auto& bus : buses)
        s << bus.id << "|" << fixed (bus.gainDb, 2) << "|" << fxChainSignature (bus.fx) << " ";
    return s;
}

juce::String automationSignature (const std::vector<SongAuto>& lanes)
{
    juce::String s;
    for (const auto& lane : lanes)
    {
        s << lane.target << "|";
        // Points count in steps of 1/1000 beat, 1/10000 of value and 1/100 of curve: beats 1.0001
        // and 1.0004 both give 1000 and compare as equal.
        for (const auto& p : lane.points)
            s << rounded (p.beat * 1000.0) << "," << rounded (p.v * 10000.0) << "," << rounded (p.curve * 100.0) << ";";
    }
    return s;
}

// diffTrack() also shows this text to the reader in its "sends:" label, so a change of format here
// changes the label too. Gains count at one decimal.
juce::String sendsSignature (const std::vector<SongSend>& sends)
{
    juce::StringArray parts;
    for (const auto& send : sends)
        parts.add (send.bus + fixed (send.gainDb, 1));
    return parts.joinIntoString (",");
}

juce::String audioClipsSignature (const std::vector<SongAudioClip>& clips)
{
    juce::String s;
    for (const auto& c : clips)
        s << c.file << "|" << fixed (c.startBeat, 3) << "|" << fixed (c.lengthBeats, 3) << "|" << fixed (c.gainDb, 2)
          << "|" << fixed (c.offsetSec, 3) << "|" << fixed (c.sourceBpm, 2) << "|" << c.stretch << "|"
          << fixed (c.fadeInBeats, 2) << "," << fixed (c.fadeOutBeats, 2) << ";";
    return s;
}

juce::String sourceSignature (const SongSource& source)
{
    return source.kind + "|" + source.id + "|" + source.preset + "|" + paramsSignature (source.params);
}

// Positions are written in full rather than rounded, so any shift of a section start shows up.
juce::String sectionsSignature (const std::vector<SongSection>& sections)
{
    juce::String s;
    for (const auto& section : sections)
        s << section.name << "@" << full (section.startBar) << ";";
    return s;
}

juce::String tempoMapSignature (const std::vector<SongTempoPoint>& points)
{
    juce::String s;
    for (const auto& p : points)
        s << full (p.bar) << ":" << full (p.bpm) << ":" << full (p.curve) << ";";
    return s;
}

// replace() takes out each "fx_" in an id, not just a leading one. An empty chain gives an empty
// text, which diffTrack() words as "(none)".
juce::String fxChainSummary (const std::vector<SongFx>& chain)
{
    juce::StringArray ids;
    for (const auto& fx : chain)
        ids.add (fx.id.replace ("fx_", ""));
    return ids.joinIntoString ("+");
}

juce::String automationSummary (const std::vector<SongAuto>& lanes)
{
    juce::StringArray parts;
    for (const auto& lane : lanes)
        parts.add (lane.target + "(" + juce::String ((int)lane.points.size()) + ")");
    return parts.joinIntoString (",");
}

namespace
{
// A null `a` means a track only the take has, a null `b` one the take lacks. The latter gets its
// notes as removed and no change label.
TrackDiff diffTrack (const SongTrack* a, const SongTrack* b)
{
    auto change = [] (double x, double y) { return diffNumberText (x) + "->" + diffNumberText (y); };
    TrackDiff td;

    // Notes equal one by one add and remove nothing (most tracks of a big
    // song): only tracks whose notes changed are compared by key.
    if (a == nullptr || b == nullptr || ! equalNotes (a->notes, b->notes))
    {
        // Counted: a note the take doubles is a note it adds.
        const auto before = notesByKey (a);
        const auto after = notesByKey (b);
        auto countIn = [] (const auto& notes, const juce::String& key)
        {
            const auto found = notes.find (key);
            return found == notes.end() ? 0 : found->second.second;
        };
        // Only the surplus of a key is listed: a note held once before and three times after runs
        // n from 1 to 2 and is added twice, while the loop for removed notes finds nothing.
        // Walking the maps keeps both lists in key order.
        for (const auto& [key, entry] : after)
            for (int n = countIn (before, key); n < entry.second; ++n)
                td.added.push_back (entry.first);
        for (const auto& [key, entry] : before)
            for (int n = countIn (after, key); n < entry.second; ++n)
                td.removed.push_back (entry.first);
    }

    if (a != nullptr && b != nullptr)
    {
        auto& labels = td.changes;
        if (a->name != b->name)
            labels.add ("renamed->" + b->name);
        if (std::abs (a->gainDb - b->gainDb) > 0.01)
            labels.add ("gain " + change (a->gainDb, b->gainDb));
        if (std::abs (a->pan - b->pan) > 0.001)
            labels.add ("pan " + change (a->pan, b->pan));
        if (a->muted != b->muted)
            labels.add (b->muted ? "muted" : "unmuted");
        if (a->color != b->color)
            labels.add ("recolored");
        if (fxChainSignature (a->fx) != fxChainSignature (b->fx))
        {
            auto summary = fxChainSummary (b->fx);
            labels.add ("fx: " + (summary.isEmpty() ? juce::String ("(none)") : summary));
        }
        if (automationSignature (a->automation) != automationSignature (b->automation))
        {
            labels.add ("auto: " +
                        (b->automation.empty() ? juce::String ("(cleared)") : automationSummary (b->automation)));
            // Lanes the take cleared leave this as empty as unchanged ones do; only the
            // "(cleared)" label tells the two apart.
            td.automation = b->automation;
        }
        if (sendsSignature (a->sends) != sendsSignature (b->sends))
            labels.add ("sends: " + (b->sends.empty() ? juce::String ("(none)") : sendsSignature (b->sends)));
        if (audioClipsSignature (a->audioClips) != audioClipsSignature (b->audioClips))
        {
            auto n = (int)b->audioClips.size();
            labels.add ("audio: " + juce::String (n) + " clip" + (n == 1 ? "" : "s"));
        }
        // A different id hides differences in the other fields, so a track gets one source label
        // at most. With the same id, "source params" also covers a changed kind or preset.
        if (a->source.id != b->source.id)
            labels.add ("source->" + b->source.id);
        else if (sourceSignature (a->source) != sourceSignature (b->source))
            labels.add ("source params");
    }
    else if (b != nullptr)
    {
        td.changes.add ("NEW TRACK: " + b->name + " (" + b->source.id + ")");
    }
    return td;
}

// Fills only the summary; the track rows stay empty until diffSongs() adds them.
SongDiff diffSummary (const Song& from, const Song& to)
{
    SongDiff diff;
    auto& lines = diff.summary;
    auto change = [] (double a, double b) { return diffNumberText (a) + "->" + diffNumberText (b); };

    if (std::abs (from.bpm - to.bpm) > 0.01)
        lines.add ("bpm " + change (from.bpm, to.bpm));
    if (std::abs (from.swingAmount - to.swingAmount) > 0.001)
        lines.add ("swing " + change (from.swingAmount, to.swingAmount));
    if (std::abs (from.masterGainDb - to.masterGainDb) > 0.01)
        lines.add ("master " + change (from.masterGainDb, to.masterGainDb) + " dB");
    if (std::abs (from.lengthBars - to.lengthBars) > 0.01)
        lines.add ("bars " + change (from.lengthBars, to.lengthBars));
    if (fxChainSignature (from.master) != fxChainSignature (to.master))
        lines.add ("master chain changed");
    if (busesSignature (from.buses) != busesSignature (to.buses))
    {
        // Once any bus differs, the line lists all buses of the take, not just the changed ones.
        juce::StringArray buses;
        for (const auto& bus : to.buses)
            buses.add (bus.id + ":" + fxChainSummary (bus.fx));
        lines.add ("buses: " + (to.buses.empty() ? juce::String ("(none)") : buses.joinIntoString (" ")));
    }
    if (automationSignature (from.automation) != automationSignature (to.automation))
        lines.add ("song auto: " +
                   (to.automation.empty() ? juce::String ("(cleared)") : automationSummary (to.automation)));
    // A take without a key adds no line, even when the song has one.
    if (from.key != to.key && to.key.isNotEmpty())
        lines.add ("key " + (from.key.isEmpty() ? juce::String ("(none)") : from.key) + "->" + to.key);
    if (sectionsSignature (from.sections) != sectionsSignature (to.sections))
        lines.add ("sections changed");
    if (tempoMapSignature (from.tempoMap) != tempoMapSignature (to.tempoMap))
        lines.add ("tempo map changed");

    return diff;
}
} // namespace

int SongDiff::takeTrackOf (int row) const
{
    if (row < 0 || row >= (int)tracks.size())
        return -1;
    return takeTracks.empty() ? row : row < (int)takeTracks.size() ? takeTracks[(size_t)row] : -1;
}

// Negative indexes must be turned away first: takeTracks holds -1 for song tracks the take lacks,
// and a search for -1 would find such a row.
int SongDiff::rowOfTakeTrack (int index) const
{
    if (index < 0)
        return -1;
    if (takeTracks.empty())
        return index < (int)tracks.size() ? index : -1;
    for (size_t row = 0; row < takeTracks.size(); ++row)
        if (takeTracks[row] == index)
            return (int)row;
    return -1;
}

SongDiff diffSongs (const Song& from, const Song& to)
{
    // With two song tracks and three take tracks this becomes {0, 1, -1}: the third is new.
    std::vector<int> pairs (to.tracks.size(), -1);
    for (size_t i = 0; i < to.tracks.size() && i < from.tracks.size(); ++i)
        pairs[i] = (int)i;
    return diffSongs (from, to, pairs);
}

SongDiff diffSongs (const Song& from, const Song& to, const std::vector<int>& pairs)
{
    auto diff = diffSummary (from, to);
    // The pairing turned round: for each song track, the take track that claims it. Pairs {2, -1,
    // 0} over three song tracks give {2, -1, 0} here and leave take track 1 in `added`, so
    // takeTracks ends as {2, -1, 0, 1}.
    std::vector<int> takeOf (from.tracks.size(), -1);
    std::vector<int> added;
    for (size_t i = 0; i < to.tracks.size(); ++i)
    {
        const int at = i < pairs.size() ? pairs[i] : -1;
        // The first claim on a song track wins. A later claim, an index out of range or a missing
        // pair sends the take track to `added`, so each take track gets exactly one row.
        if (at >= 0 && at < (int)from.tracks.size() && takeOf[(size_t)at] < 0)
            takeOf[(size_t)at] = (int)i;
        else
            added.push_back ((int)i);
    }
    for (size_t row = 0; row < from.tracks.size(); ++row)
    {
        const int t = takeOf[row];
        diff.tracks.push_back (diffTrack (&from.tracks[row], t >= 0 ? &to.tracks[(size_t)t] : nullptr));
        diff.takeTracks.push_back (t);
    }
    for (int t : added)
    {
        diff.tracks.push_back (diffTrack (nullptr, &to.tracks[(size_t)t]));
        diff.takeTracks.push_back (t);
    }
    return diff;
}

} // namespace vexadaw
