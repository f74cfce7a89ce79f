// The per-user lane heights file.
#include "arrange/LaneHeights.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Gives a test its own folder and removes it with its contents on the way out. `createTempFile`
// only picks an unused name, so the constructor has to create the directory.
struct Folder
{
    juce::File dir = juce::File::createTempFile ("heights");
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
};
} // namespace

TEST (LaneHeights, ValuesAreClampedAndTextCountsAsTheSmallest)
{
    Folder f;
    const auto file = f.dir.getChildFile ("lane_heights.json");
    // Heights are held between 22 and 320: 500 becomes 320 and 5 becomes 22. Fractions are cut
    // off, so 64.7 gives 64, and text and null end up at the minimum instead of being skipped.
    file.replaceWithText (R"({"Drums": 500, "Bass": 5, "Keys": "x", "Lead": 64.7, "Pad": null})");
    const auto heights = loadLaneHeights (file);
    const LaneHeights expected{ { "Drums", 320 }, { "Bass", 22 }, { "Keys", 22 }, { "Lead", 64 }, { "Pad", 22 } };
    EXPECT_EQ (heights, expected);
}

TEST (LaneHeights, AnythingButAnObjectGivesNoHeights)
{
    Folder f;
    const auto file = f.dir.getChildFile ("lane_heights.json");
    // Valid JSON of the wrong shape is treated like malformed text: no heights, and no error to
    // handle.
    for (const char* text : { "[1, 2]", "42", "{not json", "", "\"Drums\"" })
    {
        file.replaceWithText (text);
        EXPECT_TRUE (loadLaneHeights (file).empty()) << text;
    }
    EXPECT_TRUE (loadLaneHeights (f.dir.getChildFile ("missing.json")).empty());
    EXPECT_TRUE (loadLaneHeights (f.dir).empty()) << "a folder is not a file";
}

TEST (LaneHeights, SaveWritesOneLineThatReadsBackAndCreatesTheFolder)
{
    Folder f;
    // The subfolder does not exist yet, so the save has to create it.
    const auto file = f.dir.getChildFile ("vexadaw/lane_heights.json");
    // A quote and a non-ASCII letter in the names check that escaping and UTF-8 survive the round
    // trip.
    const LaneHeights heights{ { "Drums", 60 },
                               { "Bass \"sub\"", 44 },
                               { juce::CharPointer_UTF8 ("Gr\xc3\xbc"
                                                         "n"),
                                 120 } };
    ASSERT_TRUE (saveLaneHeights (file, heights).wasOk());
    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_EQ (loadLaneHeights (file), heights);

    // A save that cannot happen keeps the old file whole.
    const auto blocked = f.dir.getChildFile ("blocked");
    // A plain file stands where the parent folder would have to be, so creating that folder fails
    // whatever the user's permissions.
    blocked.replaceWithText ("a file where the folder should be");
    EXPECT_TRUE (saveLaneHeights (blocked.getChildFile ("lane_heights.json"), heights).failed());
    EXPECT_EQ (blocked.loadFileAsString(), "a file where the folder should be");
}
