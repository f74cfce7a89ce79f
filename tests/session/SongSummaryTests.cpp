/*
 * Checks the short texts that sum up a song and the rule for which files in a folder count as
 * songs. The info line is driven by a table of length, tempo and track count; the song list is
 * read from a real temporary folder.
 */
#include "session/SongSummary.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vexadaw;

TEST (SongSummary, InfoLineFromLengthTempoAndTracks)
{
    struct Case
    {
        // A bar is four beats: 2.5 bars at 120 BPM are 10 beats, so 5 s, though the bar count
        // shows 2. Tempos from 20 to 400 count as given: 4 bars last 48 s at 20 and 2.4 s at 400.
        double bars, bpm;
        int tracks;
        const char* text;
    } cases[] = {
        { 4, 120, 3, "4 BARS | 0:08 | 3 TRACKS" },
        { 2.5, 120, 0, "2 BARS | 0:05 | 0 TRACKS" },
        { 4, 90, 2, "4 BARS | 0:11 | 2 TRACKS" }, // 10.67 s rounds up
        { 64, 60, 1, "64 BARS | 4:16 | 1 TRACKS" },
        // Tempos the edit refuses play at its default of 120 BPM.
        { 4, 0, 1, "4 BARS | 0:08 | 1 TRACKS" },
        { 4, -5, 1, "4 BARS | 0:08 | 1 TRACKS" },
        { 4, 19.9, 1, "4 BARS | 0:08 | 1 TRACKS" },
        { 4, 20, 1, "4 BARS | 0:48 | 1 TRACKS" },
        { 4, 400, 1, "4 BARS | 0:02 | 1 TRACKS" },
        { 4, 401, 1, "4 BARS | 0:08 | 1 TRACKS" },
        { 4, std::numeric_limits<double>::quiet_NaN(), 1, "4 BARS | 0:08 | 1 TRACKS" },
    };
    for (const auto& c : cases)
    {
        Song song;
        song.lengthBars = c.bars;
        song.bpm = c.bpm;
        song.tracks.resize ((size_t)c.tracks);
        EXPECT_EQ (songInfoText (song), c.text);
    }
}

TEST (SongSummary, TempoInShortestForm)
{
    EXPECT_EQ (tempoText (120), "120 BPM");
    EXPECT_EQ (tempoText (92.5), "92.5 BPM");
    EXPECT_EQ (tempoText (128.123456789), "128.123 BPM");
}

TEST (SongSummary, SongListSkipsTakesCompanionsFoldersAndHiddenFiles)
{
    // Only a unique path is reserved here, so the first listing meets a folder that does not
    // exist.
    juce::TemporaryFile temp;
    auto songs = temp.getFile().getChildFile ("songs");
    EXPECT_TRUE (listSongNames (songs).isEmpty());

    ASSERT_TRUE (songs.createDirectory().wasOk());
    for (auto* name : { "a.json", "_prop_a.json", "a.report.json", "a.refs.json", "notes.txt", ".a_temp1234.json" })
        ASSERT_TRUE (songs.getChildFile (name).replaceWithText ("{}"));
    // A folder named like a song must stay off the list.
    ASSERT_TRUE (songs.getChildFile ("b.json").createDirectory().wasOk());
    ASSERT_TRUE (songs.getChildFile (".journal").createDirectory().wasOk());

    EXPECT_EQ (listSongNames (songs), juce::StringArray ("a"));
    EXPECT_TRUE (isSongSidecarFile (juce::File ("/x/a.report.json")));
    EXPECT_FALSE (isSongSidecarFile (juce::File ("/x/a.REPORT.json")));
    temp.getFile().deleteRecursively();
}
