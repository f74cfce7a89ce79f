/*
 * Checks the text form in which notes travel over the clipboard: notesToJson writes it,
 * notesFromJson reads it back, and sameNotes tells whether two lists match. Reading is strict
 * about how the text begins and ends but lenient inside the list, where odd entries are skipped
 * and values are brought into range. A text that is refused gives an empty list.
 */
#include "editors/roll/NotesClipboard.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using namespace vexadaw::roll;

TEST (NotesClipboard, WritesOneLineThatRoundTrips)
{
    // The third note holds the awkward values: a start with no finite decimal form, and zeros that
    // must not be mistaken for absent fields.
    const std::vector<SongNote> notes = { { 0.0, 0.25, 60, 0.8, 1.0 },
                                          { 0.5, 0.5, 64, 0.6, 0.5 },
                                          { 1.0 / 3.0, 0.1, 0, 0.0, 0.0 } };
    const auto text = notesToJson (notes);
    EXPECT_TRUE (text.startsWith ("{\"vexadaw_notes\":"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    int chanceKeys = 0;
    // Searching again from at + 1 steps past the match just found; from at itself the loop would
    // never end.
    for (auto at = text.indexOf ("\"c\""); at >= 0; at = text.indexOf (at + 1, "\"c\""))
        ++chanceKeys;
    EXPECT_EQ (chanceKeys, 2); // only the notes whose chance is below 1

    const auto back = notesFromJson (text);
    ASSERT_EQ (back.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // The start gets a tiny tolerance because 1/3 goes through decimal text; the other fields
        // must come back exactly.
        EXPECT_NEAR (back[i].start, notes[i].start, 1.0e-14);
        EXPECT_EQ (back[i].len, notes[i].len);
        EXPECT_EQ (back[i].pitch, notes[i].pitch);
        EXPECT_EQ (back[i].vel, notes[i].vel);
        EXPECT_EQ (back[i].chance, notes[i].chance);
    }
    EXPECT_TRUE (sameNotes (back, notes));
    EXPECT_EQ (notesToJson ({}), "{\"vexadaw_notes\": []}");
}

TEST (NotesClipboard, ChanceIsWrittenOnlyBelowOne)
{
    EXPECT_FALSE (notesToJson ({ { 0.0, 1.0, 60, 0.8, 1.0 } }).contains ("\"c\""));
    const auto text = notesToJson ({ { 0.0, 1.0, 60, 0.8, 0.25 } });
    EXPECT_TRUE (text.contains ("\"c\": 0.25"));
    EXPECT_EQ (notesFromJson (text)[0].chance, 0.25);
}

TEST (NotesClipboard, ReadsOnlyTextsThatStartWithTheNotesKey)
{
    // Each text pairs with the number of notes it must give. One leading space, another key in
    // front or a capital letter is enough for zero, while a further key after the notes does no
    // harm. Of the two mixed lists, the one without its closing brace gives nothing, and the
    // complete one keeps its single object.
    const juce::String entry = "[{\"s\": 1, \"l\": 1, \"p\": 60, \"v\": 0.5}]";
    struct Case
    {
        juce::String text;
        size_t notes;
    };
    const Case cases[] = {
        { "{\"vexadaw_notes\": " + entry + "}", 1 },
        { "{\"vexadaw_notes\":" + entry + ", \"vexadaw_clips\": []}", 1 },
        { " {\"vexadaw_notes\": " + entry + "}", 0 },
        { "\n{\"vexadaw_notes\": " + entry + "}", 0 },
        { "{\"other\": 1, \"vexadaw_notes\": " + entry + "}", 0 },
        { "{\"Vexadaw_notes\": " + entry + "}", 0 },
        { "{\"vexadaw_notes\": {\"s\": 1}}", 0 },
        { "{\"vexadaw_notes\": [1, \"x\", null, {\"p\": 62}]", 0 },
        { "{\"vexadaw_notes\": [1, \"x\", null, {\"p\": 62}]}", 1 },
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (notesFromJson (c.text).size(), c.notes) << c.text;
}

TEST (NotesClipboard, OutOfRangeValuesAreMadeSafeForTheSong)
{
    // Absent fields are covered too: without "v" the velocity is 0, without "l" the length is
    // 0.05, and without "c" the chance is 1. A negative start passes through unchanged, so whoever
    // inserts the notes has to deal with it.
    const auto notes = notesFromJson ("{\"vexadaw_notes\": [{\"s\": -1, \"l\": 0, \"p\": 200, \"v\": 2}, {\"p\": -5}, "
                                      "{\"s\": 1, \"c\": 3.5}, {\"c\": -2}]}");
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[0].start, -1.0);
    EXPECT_EQ (notes[0].len, 0.05);
    EXPECT_EQ (notes[0].pitch, 127);
    EXPECT_EQ (notes[0].vel, 1.0);
    EXPECT_EQ (notes[0].chance, 1.0);
    EXPECT_EQ (notes[1].pitch, 0);
    EXPECT_EQ (notes[1].vel, 0.0);
    EXPECT_EQ (notes[1].len, 0.05);
    EXPECT_EQ (notes[2].chance, 1.0);
    EXPECT_EQ (notes[3].chance, 0.0);
}

TEST (NotesClipboard, SameNotesIgnoresChanceOnly)
{
    const std::vector<SongNote> a = { { 0.0, 1.0, 60, 0.8, 1.0 } };
    auto b = a;
    b[0].chance = 0.3;
    EXPECT_TRUE (sameNotes (a, b));
    for (auto change : { 0, 1, 2, 3 })
    {
        // A fresh copy each round, so that one field alone differs. The 1e-6 steps show that any
        // tolerance in sameNotes must be smaller than that.
        auto c = a;
        if (change == 0)
            c[0].start += 1.0e-6;
        if (change == 1)
            c[0].len += 1.0e-6;
        if (change == 2)
            c[0].pitch += 1;
        if (change == 3)
            c[0].vel -= 1.0e-6;
        EXPECT_FALSE (sameNotes (a, c)) << change;
    }
    // Lists of different length never match, even when one is empty.
    EXPECT_FALSE (sameNotes (a, {}));
}
