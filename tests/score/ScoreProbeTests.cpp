/*
 * Checks the reports made from a score: first the engraving checks on a layout built by hand with
 * known errors, then the JSON summary of a song that goes the whole way from notes to counts. Both
 * tests compare order as well as content, so moving a check or a key breaks them.
 */
#include "core/JsonText.h"
#include "score/ScoreProbe.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::score;

namespace
{
ScoreElement element (double start, double dur, int type = 4, bool rest = false, bool triplet = false)
{
    ScoreElement el;
    el.start = start;
    el.dur = dur;
    el.type = type;
    el.rest = rest;
    el.triplet = triplet;
    // A default head makes the element a note with one head; rests stay without heads.
    if (! rest)
        el.heads.push_back ({});
    return el;
}
} // namespace

TEST (ScoreProbe, EngravingChecksSayWhereAndWhat)
{
    ScoreLayout layout;
    ScoreStaff staff;
    staff.name = "Lead";
    staff.measures.resize (5);
    // Measure 3: a 0.2-beat element, and voice 0 filled to 3.5 of 4 beats.
    staff.measures[3].voices[0] = { element (0, 0.2), element (0.2, 1.0 / 3, 8, false, true), element (1, 1.0 / 3),
                                    element (1.5, 2.0 - 0.2 - 1.0 / 3 - 1.0 / 3 - 0.0) };
    // Measure 4: a beam over a quarter and a rest, and an overlap in voice 1.
    staff.measures[4].voices[0] = { element (0, 0.5, 8), element (0.5, 1), element (1.5, 0.5, 8, true),
                                    element (2, 2) };
    // The beam lists elements of voice 0 by index. The eighth at 0 is fine; the quarter and the
    // rest each cause a line, which is why the same message is expected twice.
    staff.measures[4].beams.push_back ({ 0, { 0, 1, 2 } });
    staff.measures[4].voices[1] = { element (0, 2, 2), element (1.5, 2.5) };
    layout.staves.push_back (staff);

    // Measure 3's durations add up to 0.2 + 1/3 + 1/3 + 1.1333 = 2, so it is reported as half
    // full. A third of a beat passes with the triplet flag and fails without it. Measures 0 to 2
    // are empty and give no message.
    const auto v = checkEngraving (layout);
    const juce::StringArray expected{
        "Lead m3 v0: unspellable dur 0.2000", "Lead m3 v0: unspellable dur 0.3333",
        "Lead m3 v0: unspellable dur 1.1333", "Lead m3 v0: fills 2.0000 of 4.00",
        "Lead m4 v1: unspellable dur 2.5000", "Lead m4 v1: overlap at 1.500",
        "Lead m4: beam over rest/long value", "Lead m4: beam over rest/long value",
    };
    EXPECT_EQ (v.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST (ScoreProbe, CountsInTheirFixedOrder)
{
    Song song;
    song.key = "Bb";
    SongTrack lead;
    lead.name = "Lead";
    lead.source.id = "lead";
    for (int i = 0; i < 4; ++i)
    {
        SongNote n;
        n.start = i * 0.5;
        n.len = 0.5;
        n.pitch = 64 + i; // E, F, F#, G in Bb: accidentals
        lead.notes.push_back (n);
    }
    song.tracks.push_back (lead);
    SongTrack kick;
    kick.name = "Kick";
    kick.source.id = "kick_808";
    kick.notes.push_back ({});
    song.tracks.push_back (kick);

    const auto text = scoreProbeJson (song);
    juce::var json;
    ASSERT_TRUE (parseJsonText (text, json).wasOk()) << text;
    auto* object = json.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray keys;
    // JUCE keeps properties in the order they were parsed, so this list shows the order in the
    // text.
    for (auto& p : object->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "staves,numMeasures,key,fifths,minor,elements,rests,ties,beams,accidentals,"
                                          "triplets,ghostAdds,notes,dynamics,hairpins,artics,chords,sections,lyrics,"
                                          "violations");
    EXPECT_TRUE (text.startsWith (R"({"staves": [{"name": "Lead", "clef": "treble", "drums": false, "measures": 4}, )"
                                  R"({"name": "DRUMS", "clef": "perc", "drums": true, "measures": 4}], )"
                                  R"("numMeasures": 4, "key": "Bb", "fifths": -2, "minor": false, )"))
        << text;
    EXPECT_EQ ((int)json["notes"], 5);
    EXPECT_EQ ((int)json["beams"], 1);
    EXPECT_EQ ((int)json["accidentals"], 3); // in Bb: E natural, G flat, then G natural
    EXPECT_EQ (json["violations"].size(), 0);
}
