/*
 * Checks a built score against engraving rules and reports its contents as numbers. One walk over
 * staves, measures and voices, in count, fills both the tallies and the list of violations.
 * checkEngraving runs it on a finished layout and keeps just the violations, while scoreProbeJson
 * first builds the layout from a song and then writes tallies, staff summaries and violations as
 * JSON. The layout is read and not changed.
 */
#include "ScoreProbe.h"

#include "core/JsonText.h"

#include <cmath>

namespace vexadaw::score
{
namespace
{
// The same ten values as plainRows in ScoreRhythm.cpp. The two tables must change together, or
// correctly written notes are reported as unspellable.
constexpr double plainDurations[] = { 4.0, 3.0, 2.0, 1.5, 1.0, 0.75, 0.5, 0.375, 0.25, 0.125 };
constexpr double tripletDurations[] = { 1.0 / 3.0, 2.0 / 3.0, 1.0 / 6.0 };

// N is deduced from the array, so a table can grow without a separate size. The tolerance is
// needed because thirds and sixths have no exact binary form.
template <size_t N>
bool isOneOf (double d, const double (&list)[N])
{
    for (double x : list)
        if (std::abs (d - x) < 1.0e-6)
            return true;
    return false;
}

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

struct Counts
{
    int elements = 0, rests = 0, ties = 0, beams = 0, accidentals = 0, triplets = 0, ghostAdds = 0, notes = 0,
        dynamics = 0, hairpins = 0, artics = 0;
    juce::StringArray violations;
};

// Adds to c without clearing it, so callers pass a fresh Counts. Violations come out in walk
// order, and measure and voice numbers in them start at 0.
void count (const ScoreLayout& layout, Counts& c)
{
    for (const auto& staff : layout.staves)
    {
        for (size_t mi = 0; mi < staff.measures.size(); ++mi)
        {
            const auto& m = staff.measures[mi];
            const auto prefix = staff.name + " m" + juce::String ((int)mi);
            for (int v = 0; v < 2; ++v)
            {
                // Starting below zero keeps a first element at position 0 from counting as an
                // overlap.
                double previousEnd = -1.0, sum = 0.0;
                for (const auto& el : m.voices[v])
                {
                    ++c.elements;
                    ++(el.rest ? c.rests : c.notes);
                    c.ties += el.tieNext ? 1 : 0;
                    c.triplets += el.triplet ? 1 : 0;
                    c.artics += el.artics != 0 ? 1 : 0;
                    for (const auto& h : el.heads)
                    {
                        c.accidentals += h.accidental != -9 ? 1 : 0;
                        c.ghostAdds += h.ghost ? 1 : 0;
                    }

                    // A whole-bar element may have any length, such as 3.5 beats in 7/8. The
                    // triplet flag adds the triplet values but does not rule out the plain ones.
                    const bool spellable = el.wholeBar || (el.triplet && isOneOf (el.dur, tripletDurations)) ||
                                           isOneOf (el.dur, plainDurations);
                    if (! spellable)
                        c.violations.add (prefix + " v" + juce::String (v) + ": unspellable dur " + fixed (el.dur, 4));
                    if (el.start < previousEnd - 1.0e-6)
                        c.violations.add (prefix + " v" + juce::String (v) + ": overlap at " + fixed (el.start, 3));
                    previousEnd = el.start + el.dur;
                    sum += el.dur;
                    // Wider than the overlap tolerance; rounding errors of added durations still
                    // pass.
                    if (el.start + el.dur > m.length + 1.0e-5)
                        c.violations.add (prefix + ": element spills the bar");
                }
                // Only voice 0 has to fill the bar; voice 1 may leave gaps, and an empty voice 0
                // is not reported. Three elements of one beat in a bar of 4 give "fills 3.0000 of
                // 4.00".
                if (v == 0 && ! m.voices[0].empty() && std::abs (sum - m.length) > 1.0e-5)
                    c.violations.add (prefix + " v0: fills " + fixed (sum, 4) + " of " + fixed (m.length, 2));
            }
            for (const auto& beam : m.beams)
            {
                // Any voice number but 1 selects voice 0, which keeps the index within the two
                // voices.
                const auto& voice = m.voices[beam.voice == 1 ? 1 : 0];
                // Element indices outside the voice are passed over without a report. Types below
                // 8 are quarters and longer, which carry no beam, so each such element or rest
                // adds one violation.
                for (int i : beam.elements)
                    if (i >= 0 && i < (int)voice.size() && (voice[(size_t)i].rest || voice[(size_t)i].type < 8))
                        c.violations.add (prefix + ": beam over rest/long value");
                ++c.beams;
            }
        }
        // Dynamics and hairpins hang on the staff, not on a measure, so they are added once per
        // staff.
        c.dynamics += (int)staff.dynamics.size();
        c.hairpins += (int)staff.hairpins.size();
    }
}
} // namespace

juce::StringArray checkEngraving (const ScoreLayout& layout)
{
    Counts c;
    count (layout, c);
    return c.violations;
}

juce::String scoreProbeJson (const Song& song)
{
    // These options fix how the score is built, so the counts describe this setup and may differ
    // from a score shown with other options.
    ScoreOptions options;
    options.grid = 0.0;
    options.mergeDrums = true;
    const auto layout = buildScore (song, options);
    Counts c;
    count (layout, c);

    juce::Array<juce::var> staves;
    for (const auto& staff : layout.staves)
    {
        // The object is reference counted; wrapping it in a var below hands over its ownership, so
        // it is not deleted here.
        auto* o = new juce::DynamicObject();
        o->setProperty ("name", staff.name);
        o->setProperty ("clef", staff.clef == 0 ? "treble" : staff.clef == 1 ? "bass" : "perc");
        o->setProperty ("drums", staff.drums);
        o->setProperty ("measures", (int)staff.measures.size());
        staves.add (juce::var (o));
    }
    juce::Array<juce::var> violations;
    for (const auto& v : c.violations)
        violations.add (v);

    auto* result = new juce::DynamicObject();
    // The var takes hold of the object before any property is set and keeps it alive until the
    // text is made; the raw pointer is just a shorthand for filling it.
    juce::var root (result);
    // Properties keep the order in which they are set, and readers are promised a fixed key order,
    // so moving these calls changes the output.
    result->setProperty ("staves", staves);
    result->setProperty ("numMeasures", layout.numMeasures);
    result->setProperty ("key", layout.key.text);
    result->setProperty ("fifths", layout.key.fifths);
    result->setProperty ("minor", layout.key.minor);
    result->setProperty ("elements", c.elements);
    result->setProperty ("rests", c.rests);
    result->setProperty ("ties", c.ties);
    result->setProperty ("beams", c.beams);
    result->setProperty ("accidentals", c.accidentals);
    result->setProperty ("triplets", c.triplets);
    result->setProperty ("ghostAdds", c.ghostAdds);
    result->setProperty ("notes", c.notes);
    result->setProperty ("dynamics", c.dynamics);
    result->setProperty ("hairpins", c.hairpins);
    result->setProperty ("artics", c.artics);
    result->setProperty ("chords", (int)layout.chords.size());
    result->setProperty ("sections", (int)layout.sections.size());
    result->setProperty ("lyrics", (int)layout.lyrics.size());
    result->setProperty ("violations", violations);
    return toJsonText (root, JsonLayout::singleLine);
}
} // namespace vexadaw::score
