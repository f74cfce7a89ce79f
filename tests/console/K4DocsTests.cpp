// The examples of docs/song-format.md, rendered by k4 as a reader of the page
// would: each must render with exit 0, no warning, and sound when it has
// timeline notes.

#include "support/ProgramRun.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using vexadaw::testing::runProgram;

namespace
{
// Cuts the fenced JSON examples out of the song format page and runs k4 on those that are songs.
// Each block is parsed, and one without a tracks array is skipped; a song goes to its own file in
// a temporary folder, which also holds the child process's HOME and project root. The exit code,
// the error text and the peak of the WAV then decide whether the example holds.
juce::StringArray jsonBlocksOf (const juce::String& markdown)
{
    juce::StringArray blocks;
    const auto lines = juce::StringArray::fromLines (markdown);

    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i] != "```json")
            continue;

        juce::StringArray block;

        // Moves the outer loop's index on to the closing fence, which the outer ++i then steps
        // over. A block with no closing fence runs to the last line.
        for (++i; i < lines.size() && lines[i] != "```"; ++i)
            block.add (lines[i]);

        blocks.add (block.joinIntoString ("\n"));
    }

    return blocks;
}

// A missing or non-array member gives a null pointer here, so a song whose clips sit only in
// launcher slots counts as having no timeline notes and is not required to sound.
bool hasTimelineNotes (const juce::var& song)
{
    if (auto* tracks = song["tracks"].getArray())
        for (auto& track : *tracks)
            if (auto* notes = track["notes"].getArray(); notes != nullptr && ! notes->isEmpty())
                return true;

    return false;
}

// Returns -1 for a file that no reader accepts, which fails the caller's 0.01 threshold just as
// silence does.
float peakOf (const juce::File& wav)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));

    if (reader == nullptr)
        return -1.0f;

    juce::Range<float> ranges[2];
    reader->readMaxLevels (0, reader->lengthInSamples, ranges, 2);
    // The lowest sample counts too: a channel ranging from -0.5 to 0.2 peaks at 0.5.
    return juce::jmax (ranges[0].getEnd(), -ranges[0].getStart(), ranges[1].getEnd(), -ranges[1].getStart());
}
} // namespace

TEST (SongFormatDocs, EveryExampleSongRendersWithoutAWarning)
{
    const auto page = juce::File (VEXADAW_SOURCE_ROOT "/docs/song-format.md");
    const auto blocks = jsonBlocksOf (page.loadFileAsString());
    // Without a lower bound, a page whose fences are not recognised would skip the loop and pass.
    ASSERT_GE (blocks.size(), 8) << page.getFullPathName();

    juce::TemporaryFile temp;
    // TemporaryFile only picks a name; creating "root" below it makes this folder as well.
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.getChildFile ("root").createDirectory().wasOk());
    int songs = 0;

    for (int i = 0; i < blocks.size(); ++i)
    {
        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (blocks[i], json).wasOk()) << "example " << i << " is no JSON:\n" << blocks[i];

        if (! json["tracks"].isArray())
            continue; // the kit file

        ++songs;
        const auto song = folder.getChildFile ("example" + juce::String (i) + ".json");
        const auto wav = song.withFileExtension ("wav");
        ASSERT_TRUE (song.replaceWithText (blocks[i]));
        const auto r = runProgram (
            VEXADAW_K4_PROGRAM, { "render", song.getFullPathName().toStdString(), wav.getFullPathName().toStdString() },
            { { "HOME", folder.getFullPathName().toStdString() },
              { "XDG_CONFIG_HOME", "" },
              { "VEXADAW_ROOT", folder.getChildFile ("root").getFullPathName().toStdString() } },
            folder.getFullPathName().toStdString(), 120.0);
        EXPECT_EQ (r.exitCode, 0) << "example " << i << ":\n" << blocks[i] << "\n" << r.err;
        // Exit code 0 is not enough: a single line on standard error fails the example.
        EXPECT_EQ (r.err, "") << "example " << i << ":\n" << blocks[i];

        if (hasTimelineNotes (json))
            EXPECT_GT (peakOf (wav), 0.01f) << "example " << i << " is silent:\n" << blocks[i];
    }

    EXPECT_GE (songs, 8);
    folder.deleteRecursively();
}
