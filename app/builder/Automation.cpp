/*
 * Turns the song's texts, beats and levels into what the engine's parameters and the retune
 * plug-in take. resolveAutomationTarget chooses a plug-in from a track's TrackPlugins and leaves
 * the search by name to findParamByName; the isDb it reports then tells writeAutomationPoints
 * whether to apply the fader law. The LFO rate, the key reader and the retune grid stand apart
 * from that path and work from their arguments alone. Problems go back to the caller as a reason,
 * a count or false.
 */
#include "Automation.h"

#include "song/SongTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexadaw
{

float faderPosition (double dB)
{
    // 6 dB gives 1.0 and 0 dB gives about 0.74. The comparison is false for NaN, which therefore
    // gives 0.
    return dB > -100.0 ? (float)std::exp ((dB - 6.0) / 20.0) : 0.0f;
}

engine::AutomatableParameter::Ptr findParamByName (juce::String& reason, engine::Plugin* plugin,
                                                   const juce::String& name)
{
    if (plugin == nullptr)
    {
        reason = "no plugin for target";
        return {};
    }

    // The id is tried first, so an exact id wins over a parameter whose name merely contains the
    // text.
    if (auto byId = plugin->getAutomatableParameterByID (name))
        return byId;

    // An empty name is contained in every name; it names no parameter.
    if (name.isNotEmpty())
        for (auto* parameter : plugin->getAutomatableParameters())
            if (parameter->getParameterName().containsIgnoreCase (name))
                return parameter;

    reason = "param not found: " + name + " on " + plugin->getName();
    return {};
}

engine::AutomatableParameter::Ptr resolveAutomationTarget (const juce::String& path, const TrackPlugins& plugins,
                                                           bool& isDb, juce::String& reason)
{
    if (path == "gainDb")
    {
        isDb = true;
        return plugins.volume != nullptr ? plugins.volume->getAutomatableParameterByID ("volume") : nullptr;
    }

    if (path == "pan")
        return plugins.volume != nullptr ? plugins.volume->getAutomatableParameterByID ("pan") : nullptr;

    if (path.startsWith ("fx[") && path.contains ("]."))
    {
        // For "fx[2].mix" this leaves "2].mix"; the digits give slot 2 and the text after "]."
        // gives the name "mix".
        const auto after = path.substring (3);
        const bool negative = after.startsWithChar ('-');
        const auto digits = after.substring (negative ? 1 : 0).initialSectionContainingOnly ("0123456789");
        // A number too long for an int is out of range, not wrapped into it.
        auto n = digits.length() > 9 ? (juce::int64)INT32_MAX : digits.getLargeIntValue();

        if (negative && n > 0)
            n = -n;

        // A slot inside the range may still hold null; findParamByName then reports that there is
        // no plug-in.
        if (n >= 0 && n < (juce::int64)plugins.effects.size())
            return findParamByName (reason, plugins.effects[(size_t)n].get(),
                                    path.fromFirstOccurrenceOf ("].", false, false));

        reason = "fx index out of range: " + path;
        return {};
    }

    if (path.startsWith ("source."))
        return findParamByName (reason, plugins.source, path.substring (7));

    reason = "unknown automation target: " + path;
    return {};
}

int writeAutomationPoints (engine::Edit& edit, const Song& song, engine::AutomatableParameter& parameter,
                           const SongAuto& lane, bool isDb)
{
    auto& tempo = edit.getTempoSequence();
    auto& curve = parameter.getCurve();
    int skipped = 0;

    for (auto& point : lane.points)
    {
        // The fader law maps a NaN level to silence; a NaN is no level at all.
        if (! std::isfinite (point.v) || ! std::isfinite (point.beat))
        {
            ++skipped;
            continue;
        }

        // The time depends on the edit's tempo sequence, so tempo and metre must be in place
        // before lanes are written.
        const double time = tempo.beatsToTime (editBeatAt (song, point.beat));
        const float value = isDb ? faderPosition (point.v) : (float)point.v;

        if (curve.addPoint (time, value, (float)point.curve) < 0)
            ++skipped;
    }

    return skipped;
}

double lfoRateHz (double bpm, const juce::String& sync, double rateHz)
{
    // At 120 BPM "1/4" gives 120 / 60 * 4 * 0.25 = 2 Hz and "1/8" gives 4 Hz. Only the number
    // after the slash is read; a text without a slash or with a zero after it falls through to
    // rateHz.
    if (sync.isNotEmpty())
    {
        const auto after = sync.fromFirstOccurrenceOf ("/", false, false);
        const double d = sync.contains ("/") ? after.getDoubleValue() : 0.0;

        if (d > 0.0)
            return bpm / 60.0 * d * 0.25;
    }

    return rateHz;
}

bool retuneKeyFromSong (const juce::String& key, int& root, bool& minor)
{
    const auto text = key.trim();

    if (text.isEmpty())
        return false;

    // Pitch classes of the letters A to G in that order, with C as 0.
    static const int roots[] = { 9, 11, 0, 2, 4, 5, 7 };
    const auto first = juce::CharacterFunctions::toUpperCase (text[0]);

    if (first < 'A' || first > 'G')
        return false;

    int r = roots[first - 'A'];
    int nameLength = 1;

    if (text[1] == '#')
    {
        r = (r + 1) % 12;
        nameLength = 2;
    }
    else if (text[1] == 'b')
    {
        // Adding 11 modulo 12 goes down a semitone without turning negative: "Cb" gives 11.
        r = (r + 11) % 12;
        nameLength = 2;
    }

    const auto rest = text.substring (nameLength).trim().toLowerCase();
    root = r;
    // A lone "m" has to be the whole rest, so that "maj" is not read as minor.
    minor = rest.startsWith ("min") || rest == "m";
    return true;
}

juce::String computeRetuneGrid (const Song& song, const juce::String& retuneTrackName)
{
    const double total = song.totalBeats();
    // Two cells per beat plus eight spare ones: 16 beats give 40 cells. The clamp comes before the
    // cast, so a huge or non-finite length cannot overflow the int.
    const int cells = (int)std::clamp (std::ceil (2.0 * (std::isfinite (total) ? total : 0.0)), 0.0, 1.0e6) + 8;
    std::vector<std::array<double, 12>> weights ((size_t)cells, std::array<double, 12>{});

    static const char* unpitched[] = { "kick", "snare", "clap", "hat", "perc", "ride", "crash", "shak", "cym", "tom" };

    for (auto& track : song.tracks)
    {
        if (track.name == retuneTrackName)
            continue;

        const auto label = (track.source.id + " " + track.name).toLowerCase();

        if (std::any_of (std::begin (unpitched), std::end (unpitched),
                         [&] (const char* w) { return label.contains (w); }))
            continue;

        for (auto& note : track.notes)
        {
            // Notes below 48 count double, and quiet notes count as at least 0.1: velocity 0.8 at
            // pitch 36 weighs 1.6.
            const double weight = std::max (note.vel, 0.1) * (note.pitch > 47 ? 1.0 : 2.0);
            const double end = note.start + note.len;
            // A note from beat 1.25 to 1.75 touches cells 2 and 3 (from = 2, to = 4) and adds a
            // quarter beat of its weight to each.
            const double from = std::max (std::trunc (2.0 * note.start), 0.0);
            const double to = std::min (std::trunc (std::ceil (2.0 * end)), (double)cells);

            if (! std::isfinite (from) || ! std::isfinite (to) || ! std::isfinite (weight))
                continue;

            // The second modulo keeps negative pitches inside the array: -1 gives 11.
            const int pitchClass = ((note.pitch % 12) + 12) % 12;

            for (int j = (int)from; j < (int)to; ++j)
            {
                const double overlap = std::min ((j + 1) / 2.0, end) - std::max (j / 2.0, note.start);

                if (overlap > 0.0)
                    weights[(size_t)j][(size_t)pitchClass] += overlap * weight;
            }
        }
    }

    std::vector<int> declared ((size_t)cells, 0);
    auto chords = song.chords;
    // Each chord lasts until the next one, so the order by bar matters. Of several chords at one
    // bar, the last in song order decides, since it is written over the others.
    std::stable_sort (chords.begin(), chords.end(),
                      [] (const SongChord& a, const SongChord& b) { return a.bar < b.bar; });

    auto cellAt = [cells] (double x) { return std::isfinite (x) ? (int)std::clamp (x, 0.0, (double)cells) : 0; };

    for (size_t i = 0; i < chords.size(); ++i)
    {
        // Bars count from 1 and have four beats here, so bar 3 starts at beat 8, which is cell 16.
        // The last chord runs to the end of the grid, spare cells included.
        const double e = i + 1 < chords.size() ? 4.0 * (chords[i + 1].bar - 1.0) : cells / 2.0;
        const int from = cellAt (std::trunc (8.0 * (chords[i].bar - 1.0)));
        const int to = cellAt (std::trunc (std::ceil (2.0 * e)));

        for (int j = from; j < to; ++j)
            declared[(size_t)j] = chords[i].mask;
    }

    juce::StringArray values;
    values.ensureStorageAllocated (cells);

    for (size_t j = 0; j < (size_t)cells; ++j)
    {
        int value = declared[j];

        // Without a declared mask, a pitch class is set when it has at least a quarter of the
        // largest weight: of 2.0, 0.5 and 0.4 the first two stay. A cell without notes remains 0.
        if (value == 0)
        {
            const double largest = *std::max_element (weights[j].begin(), weights[j].end());

            if (largest > 0.0)
                for (int p = 0; p < 12; ++p)
                    if (weights[j][(size_t)p] >= largest * 0.25)
                        value |= 1 << p;
        }

        values.add (juce::String (value));
    }

    const auto grid = values.joinIntoString (",");

    if (std::getenv ("VEXADAW_RETUNE_GRID_DEBUG") != nullptr)
    {
        const auto nonZero = std::count_if (declared.begin(), declared.end(), [] (int m) { return m != 0; });
        std::fprintf (stderr, "[retunegrid] %s cells=%d declared=%d first8=%s\n", retuneTrackName.toRawUTF8(), cells,
                      (int)nonZero, grid.substring (0, 40).toRawUTF8());
    }

    return grid;
}

} // namespace vexadaw
