// k4 faces: the generated face of every Faust plug-in on a song's tracks as
// PNG files, run as the built program with its own HOME and project root.

#include "console/Faces.h"
#include "support/ProgramRun.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

using vexadaw::testing::ProgramResult;
using vexadaw::testing::runProgram;

namespace
{
// Runs k4's faces command on small songs and checks which PNG files appear, their names and what
// the program reports. Each test gets a fresh folder that is HOME, the working directory and the
// parent of the project root. faces() writes the song there and starts the program, and
// faceLines() picks the report out of its output for comparison with the files on disk. The last
// test also calls the file-naming function directly.
class K4Faces : public ::testing::Test
{
protected:
    juce::TemporaryFile home{ "k4faces" };
    juce::File folder;

    void SetUp() override
    {
        folder = home.getFile();
        folder.getChildFile ("root").createDirectory();
    }
    // The folder is full by now, so it has to go with all its contents; the TemporaryFile member
    // would only delete a single file.
    void TearDown() override { folder.deleteRecursively(); }

    // Overwrites song.json on each call, so one test can run several songs. Both paths are
    // relative and resolve against the working directory, which keeps the images inside the test's
    // folder.
    ProgramResult faces (const juce::String& song, const juce::String& out)
    {
        folder.getChildFile ("song.json").replaceWithText (song);
        std::map<std::string, std::string> env{
            { "HOME", folder.getFullPathName().toStdString() },
            { "XDG_CONFIG_HOME", "" },
            { "DISPLAY", "" }, // no display is needed
            { "VEXADAW_ROOT", folder.getChildFile ("root").getFullPathName().toStdString() },
        };
        return runProgram (VEXADAW_K4_PROGRAM, { "faces", "song.json", out.toStdString() }, env,
                           folder.getFullPathName().toStdString(), 120.0);
    }

    // The closing "wrote N" line carries the same prefix, so a run with two images yields three
    // lines.
    static juce::StringArray faceLines (const std::string& out)
    {
        juce::StringArray lines;
        for (auto& line : juce::StringArray::fromLines (juce::String (out)))
            if (line.startsWith ("[faces]"))
                lines.add (line);
        return lines;
    }
};
} // namespace

TEST_F (K4Faces, EveryFaustPlugInOfTheTracksInOrderAndNothingElse)
{
    // Only the acid303 source and the fx_delay insert should get an image, in that order. The eq
    // has a type instead of an id, and the reverb and chorus sit on a bus and the master, not on a
    // track.
    const juce::String song =
        R"({"bpm": 120, "lengthBars": 1, "tracks": [)"
        R"({"name": "Bass", "source": {"kind": "faust", "id": "acid303"}, "fx": [{"id": "fx_delay"}, {"type": "eq"}]}],)"
        R"("buses": [{"id": "verb", "fx": [{"id": "fx_reverb"}]}], "master": [{"id": "fx_chorus"}]})";

    for (int run = 0; run < 2; ++run) // the second run replaces the first one's images
    {
        auto r = faces (song, "out/faces");
        ASSERT_EQ (r.exitCode, 0) << r.err;
        const auto lines = faceLines (r.out);
        ASSERT_EQ (lines.size(), 3) << r.out;
        EXPECT_TRUE (lines[0].startsWith ("[faces] Bass_acid303.png 394x")) << lines[0];
        EXPECT_TRUE (lines[1].startsWith ("[faces] Bass_fx_delay.png 394x")) << lines[1];
        EXPECT_EQ (lines[2], "[faces] wrote 2");

        const auto out = folder.getChildFile ("out/faces");
        // Still two after the second run: images saved under new names beside the old ones would
        // raise the count.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2);
        auto image = juce::ImageFileFormat::loadFrom (out.getChildFile ("Bass_fx_delay.png"));
        ASSERT_TRUE (image.isValid());
        // The text after the last space is the reported size, so the height, left open above, is
        // checked against the image itself.
        EXPECT_EQ (juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()),
                   lines[1].fromLastOccurrenceOf (" ", false, false));
    }
}

TEST_F (K4Faces, ASongWithoutFaustPlugInsWritesNothingAndFails)
{
    auto r = faces (
        R"({"bpm": 120, "tracks": [{"name": "Mix", "source": {"kind": "audio"}, "fx": [{"type": "comp"}]}]})", "out");
    EXPECT_EQ (r.exitCode, 1) << r.err;
    EXPECT_EQ (faceLines (r.out), juce::StringArray ({ "[faces] wrote 0" }));

    // JSON that breaks off gives exit code 2 and no count line, which sets it apart from a
    // readable song with nothing to draw.
    r = faces ("{\"tracks\": [", "out");
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_TRUE (faceLines (r.out).isEmpty());
}

TEST_F (K4Faces, TrackNamesThatPointElsewhereStayInsideTheFolder)
{
    auto r = faces (R"({"bpm": 120, "tracks": [)"
                    R"({"name": "../../escaped", "source": {"kind": "faust", "id": "acid303"}},)"
                    R"({"name": "/abs/path", "source": {"kind": "faust", "id": "acid303"}},)"
                    R"({"name": "..", "source": {"kind": "faust", "id": "acid303"}}]})",
                    "out");
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto out = folder.getChildFile ("out");
    // All three tracks use the same plug-in, so three files also show that the cleaned names stay
    // distinct and none overwrites another.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 3);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.png"), 0);
    // From "out", the name "../../escaped" would lead to the parent of the test's folder; the
    // check before this one covers a single level up.
    EXPECT_FALSE (folder.getParentDirectory().getChildFile ("escaped_acid303.png").exists());

    // Each slash, backslash, colon and pair of dots becomes one underscore. "../../x" has two
    // pairs and two slashes, hence four underscores before the x; "..." has one pair, so its third
    // dot stays, followed by the underscore that joins track and id.
    struct Case
    {
        const char *track, *id, *file;
    } cases[] = {
        { "Bass", "acid303", "Bass_acid303.png" },
        { "../../x", "fx_delay", "____x_fx_delay.png" },
        { "a\\b:c", "id", "a_b_c_id.png" },
        { "...", "id", "_._id.png" },
    };
    for (auto c : cases)
        EXPECT_EQ (vexadaw::console::faceFileName (c.track, c.id), c.file) << c.track;
}
