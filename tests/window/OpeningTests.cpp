// Opening a big song: the window shows its lanes from the song while the
// engine edit is built on the build worker, and plays once the edit is there.
// Runs under Xvfb and a JACK dummy server (the window_hand executable).
#include "WindowTestSupport.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
/** `tracks` tracks of the built-in voices, an eighth note on every other
    step of `bars` bars at 128 bpm. */
Song generatedSong (int tracks, int bars)
{
    static const char* const voices[] = { "kick_808",  "snare",  "hat",      "clap_909",
                                          "bass_warm", "rhodes", "supersaw", "pad_evolve" };
    Song song;
    song.bpm = 128.0;
    song.lengthBars = bars;
    for (int t = 0; t < tracks; ++t)
    {
        SongTrack track;
        track.name = "t" + juce::String (t + 1);
        track.source.kind = "faust";
        track.source.id = voices[t % 8];
        for (int bar = 0; bar < bars; ++bar)
            for (int step = (t % 2); step < 16; step += 2)
                track.notes.push_back ({ bar * 4.0 + step * 0.25, 0.25, 36 + (t * 5 + step) % 48, 0.8, 1.0 });
        song.tracks.push_back (std::move (track));
    }
    return song;
}

int songLanes (MainComponent& mc)
{
    int lanes = 0;
    auto& panel = mc.getLanePanel();
    for (int i = 0; i < panel.getNumLanes(); ++i)
        if (panel.getKind (i) == LanePanel::Kind::song)
            ++lanes;
    return lanes;
}
} // namespace

TEST (Opening, ABigSongShowsItsLanesBeforeItsEditIsBuiltAndPlaysOnceItIs)
{
    FixtureRoot fixture;
    ScopedEnv songVariable{ "VEXADAW_SONG", "big" };
    constexpr int tracks = 48;
    ASSERT_TRUE (saveSongFile (generatedSong (tracks, 64), fixture.song ("big")));

    MainComponent mc;
    mc.setSize (1400, 900);

    // Straight out of the constructor: the song's lanes are there, its edit
    // is not yet.
    ASSERT_TRUE (mc.isEditPending());
    EXPECT_EQ ((int)mc.getSession().song().tracks.size(), tracks);
    EXPECT_EQ (songLanes (mc), tracks);
    EXPECT_EQ (mc.getLiveEdit()->getEdit(), nullptr);

    // Play waits for the edit and says why.
    mc.getTransport().togglePlay();
    EXPECT_TRUE (mc.getStatus().startsWith ("loading big")) << mc.getStatus();
    ASSERT_TRUE (waitFor ([&] { return ! mc.isEditPending(); }, 60000));

    auto* edit = mc.getLiveEdit()->getEdit();
    ASSERT_NE (edit, nullptr);
    EXPECT_EQ (edit->getAudioTracks().size(), tracks);
    EXPECT_TRUE (edit->getTransport().isPlaying()) << "the press made while it was loading";
    EXPECT_EQ (songLanes (mc), tracks);

    // A press while it plays stops it, as ever.
    mc.getTransport().togglePlay();
    EXPECT_FALSE (edit->getTransport().isPlaying());
}

TEST (Opening, APressWhileLoadingCanBeTakenBackAndASmallSongIsBuiltAtOnce)
{
    {
        FixtureRoot fixture;
        ScopedEnv songVariable{ "VEXADAW_SONG", "big" };
        ASSERT_TRUE (saveSongFile (generatedSong (40, 32), fixture.song ("big")));
        MainComponent mc;
        ASSERT_TRUE (mc.isEditPending());
        mc.getTransport().togglePlay();
        mc.getTransport().togglePlay();
        EXPECT_TRUE (mc.getStatus().contains ("play called off")) << mc.getStatus();
        ASSERT_TRUE (waitFor ([&] { return ! mc.isEditPending(); }, 60000));
        ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
        EXPECT_FALSE (mc.getLiveEdit()->getEdit()->getTransport().isPlaying());
    }
    {
        FixtureRoot fixture;
        ScopedEnv songVariable{ "VEXADAW_SONG", "small" };
        ASSERT_TRUE (saveSongFile (generatedSong (4, 8), fixture.song ("small")));
        MainComponent mc;
        EXPECT_FALSE (mc.isEditPending());
        ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
        EXPECT_EQ (mc.getLiveEdit()->getEdit()->getAudioTracks().size(), 4);
    }
}

/** A song's text without its tracks' identities: the window gives each
    track of a song that has none an identity when it opens it, and the file
    gets them at the next save. */
static juce::String textWithoutIds (Song song)
{
    for (auto& track : song.tracks)
        track.trackId = {};
    return songToText (song);
}

TEST (Opening, ASaveRightAfterOpeningWritesTheSameSongAndStillSeesAnotherWriter)
{
    // The file's bytes are read once: what the window shows and what the
    // save later compares the file with must be the same read.
    const struct
    {
        const char* what;
        bool otherWriter; ///< another program rewrites the file after the open
    } cases[] = { { "untouched", false }, { "written by another program meanwhile", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FixtureRoot fixture;
        ScopedEnv songVariable{ "VEXADAW_SONG", "big" };
        // With a byte-order mark, which the reader drops: the save compares
        // the file's bytes, not the text they decode to.
        auto song = generatedSong (40, 32);
        const auto file = fixture.song ("big");
        juce::MemoryBlock bytes ("\xef\xbb\xbf", 3);
        bytes.append (songToText (song).toRawUTF8(), songToText (song).getNumBytesAsUTF8());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        MainComponent mc;
        ASSERT_TRUE (mc.isEditPending());
        ASSERT_TRUE (waitFor ([&] { return ! mc.isEditPending(); }, 60000));
        EXPECT_EQ (textWithoutIds (mc.getSession().song()), songToText (song));

        juce::String theirs;
        if (c.otherWriter)
        {
            auto changed = song;
            changed.bpm = 97.0;
            theirs = songToText (changed);
            ASSERT_TRUE (file.replaceWithText (theirs));
        }

        // Ctrl+S; a song this big goes to the session's writer.
        mc.getSongs().saveAndReport();
        ASSERT_TRUE (mc.getSession().waitForSaves());
        const auto conflicts = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*conflict*");
        if (! c.otherWriter)
        {
            EXPECT_EQ (textWithoutIds (mc.getSession().song()), songToText (song));
            Song saved;
            ASSERT_TRUE (parseSong (file, saved));
            EXPECT_EQ (textWithoutIds (saved), songToText (song)) << "the save wrote another song";
            for (const auto& track : saved.tracks)
                EXPECT_TRUE (track.trackId.isNotEmpty()) << "the save names each track";
            EXPECT_TRUE (conflicts.isEmpty()) << "the song's own bytes were taken for another writer's";
        }
        else
        {
            EXPECT_EQ (file.loadFileAsString(), theirs) << "the other program's version was written over";
            ASSERT_EQ (conflicts.size(), 1);
            Song copy;
            ASSERT_TRUE (parseSong (conflicts[0], copy));
            EXPECT_EQ (textWithoutIds (copy), songToText (song));
        }
    }
}
