/*
 * Checks how recorded takes and loop files become part of a song, mostly against a SongSession
 * over a temporary project folder. The fixture gives the session a 7-bar song with 'Bass' at track
 * index 0 and 'Keys' at index 1, and catches log lines and edit callbacks. A test writes small
 * recordings or loops stored as song JSON, passes them to a harvest or placement call, then
 * compares the song in memory, the files on disk and the last log line. A bar is 4 beats, so the
 * fixture's song ends at beat 28, which decides where notes are cut or dropped.
 */
#include "session/LoopsAndTakes.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{

// The chance of 0.5 differs from the 1.0 expected after placing, so PlacedLoopTilesOverTheSong can
// tell that a placed note does not keep the loop's own chance.
SongNote note (double start, int pitch)
{
    SongNote n;
    n.start = start;
    n.pitch = pitch;
    n.len = 0.5;
    n.chance = 0.5;
    return n;
}

// Members are initialised in declaration order: root needs tempRoot, and songs and session need
// root, so this order has to stay.
struct LoopFixture : public ::testing::Test
{
    juce::TemporaryFile tempRoot;
    juce::File root = tempRoot.getFile();
    juce::File songs = root.getChildFile ("songs");
    SongSession session{ root };
    juce::StringArray logLines;
    int engineUpdates = 0;

    // The callbacks are in place before setSong, and the tests count engineUpdates from zero: a
    // refused loop must leave it at 0 and a placed one at 1. So setSong itself must not raise
    // onSongEdited.
    void SetUp() override
    {
        ASSERT_TRUE (songs.createDirectory().wasOk());
        session.onLog = [this] (const juce::String& l) { logLines.add (l); };
        session.onSongEdited = [this] (const Song&) { ++engineUpdates; };
        Song song;
        song.lengthBars = 7;
        SongTrack bass;
        bass.name = "Bass";
        bass.source.id = "bass_warm";
        SongTrack keys;
        keys.name = "Keys";
        song.tracks = { bass, keys };
        session.setSong (song, songs.getChildFile ("tune.json"));
    }

    void TearDown() override { root.deleteRecursively(); }

    // The write is checked with EXPECT_TRUE because the ASSERT macros need a function that returns
    // void. A failed write is reported, but the path is still returned.
    juce::File writeLoop (const juce::String& name, const Song& loop)
    {
        auto f = songs.getChildFile (name + ".json");
        EXPECT_TRUE (saveSongFile (loop, f));
        return f;
    }

    // Two bars are 8 beats, the tile length. The drums hold five notes and the synth two, so
    // "fullest track" and "track whose name matches Bass" give different answers when one lane is
    // filled. The drum note at beat 4 also falls exactly on the song end in the fourth tile.
    Song twoBarLoop()
    {
        Song loop;
        loop.lengthBars = 2;
        SongTrack drums;
        drums.name = "drums";
        drums.notes = { note (0, 36), note (2, 38), note (4, 36), note (6, 38), note (7, 42) };
        SongTrack synth;
        synth.name = "bass synth";
        synth.notes = { note (0, 40), note (4, 43) };
        loop.tracks = { drums, synth };
        return loop;
    }
};

// Writes n zero bytes. There is no WAV header in them, so the harvest tests built on this depend
// on file size and not on decoded audio.
juce::File writeBytes (const juce::File& f, size_t n)
{
    juce::MemoryBlock block (n, true);
    f.replaceWithData (block.getData(), block.getSize());
    return f;
}

} // namespace

TEST (TakeNames, TrackNamesNeverLeaveTheTakesFolder)
{
    juce::TemporaryFile temp;
    auto takes = temp.getFile();
    ASSERT_TRUE (takes.createDirectory().wasOk());
    // A separator, colon or line break turns into one underscore. Of leading dots only the first
    // is replaced, so ".." becomes "_." and no longer means the parent folder. An empty track name
    // becomes a single "_", which gives three underscores in a row in the file name.
    struct Case
    {
        const char* song;
        const char* track;
        const char* file;
    } cases[] = {
        { "tune", "Bass", "tune_Bass_take.wav" },
        { "tune", "bus:drums", "tune_bus_drums_take.wav" },
        { "tune", "../../etc/passwd", "tune__._.._etc_passwd_take.wav" },
        { "tune", "a\\b/c\nd", "tune_a_b_c_d_take.wav" },
        { "..", "x", "_._x_take.wav" },
        { "tune", "", "tune___take.wav" },
    };
    for (const auto& c : cases)
    {
        auto f = freeTakeFile (takes, c.song, c.track);
        EXPECT_EQ (f.getFileName(), c.file) << c.track;
        EXPECT_EQ (f.getParentDirectory(), takes) << c.track;
    }

    // Numbering follows the files present in the folder: with the plain name taken the next is
    // (2), and with that taken too it is (3).
    writeBytes (takes.getChildFile ("tune_Bass_take.wav"), 10);
    EXPECT_EQ (freeTakeFile (takes, "tune", "Bass").getFileName(), "tune_Bass_take (2).wav");
    writeBytes (takes.getChildFile ("tune_Bass_take (2).wav"), 10);
    EXPECT_EQ (freeTakeFile (takes, "tune", "Bass").getFileName(), "tune_Bass_take (3).wav");
    takes.deleteRecursively();
}

// Goes through three harvests on the same track: a 127-byte file that counts as silence and is
// deleted, a real take with a slightly negative start, and a very short take whose name collides
// with the previous one.
TEST_F (LoopFixture, AudioHarvestCopiesRealTakesAndDropsSilentOnes)
{
    auto rec = root.getChildFile ("rec");
    rec.createDirectory();
    auto tiny = writeBytes (rec.getChildFile ("a.wav"), 127);
    auto real = writeBytes (rec.getChildFile ("b.wav"), 4000);

    auto none = harvestAudioTakes (session, 0, { { tiny, 0, 4 } });
    EXPECT_EQ (none.takes, 0);
    EXPECT_FALSE (tiny.exists());
    EXPECT_TRUE (session.song().tracks[0].audioClips.empty());
    EXPECT_EQ (logLines.strings.getLast(), "[rec] no audio captured (input silent or not armed?)");

    // The start is clamped to 0, but the length comes from the unclamped start: 29.12345 + 0.0004
    // = 29.12385, rounded to 29.124. Using the clamped start would give 29.123. The clip end then
    // needs 29.124 / 4 = 7.28 bars, so the song grows from 7 to 8.
    auto first = harvestAudioTakes (session, 0, { { real, -0.0004, 29.12345 } });
    ASSERT_EQ (first.takes, 1);
    EXPECT_EQ (first.lastFile, "songs/takes/tune_Bass_take.wav");
    EXPECT_EQ (first.lastBytes, 4000);
    EXPECT_FALSE (real.exists());
    // This refers into audioClips, and the next harvest adds to that vector, so clip must not be
    // read after it.
    const auto& clip = session.song().tracks[0].audioClips.at (0);
    EXPECT_DOUBLE_EQ (clip.startBeat, 0.0);
    EXPECT_DOUBLE_EQ (clip.lengthBeats, 29.124); // end - start, to 0.001
    EXPECT_DOUBLE_EQ (session.song().lengthBars, 8.0) << "length fitted to the clip end";
    EXPECT_EQ (logLines.strings.getLast(), "[rec] 1 audio take(s) -> songs/takes, on 'Bass' (part of the song now)");

    // The first harvest took the recorder's file away, so it has to be written again. The span of
    // 0.1 beats is raised to the shortest clip length, 0.25.
    writeBytes (real, 4000);
    auto second = harvestAudioTakes (session, 0, { { real, 8, 8.1 } });
    EXPECT_EQ (second.lastFile, "songs/takes/tune_Bass_take (2).wav");
    EXPECT_DOUBLE_EQ (second.lastLengthBeats, 0.25);
    EXPECT_TRUE (root.getChildFile (second.lastFile).existsAsFile());
    Song saved;
    ASSERT_TRUE (parseSong (session.songFile(), saved));
    EXPECT_EQ (saved.tracks[0].audioClips.size(), 2u);
}

TEST_F (LoopFixture, LoopedAudioHarvestPlacesTheLastPassThatHoldsAudioAndKeepsTheEarlierFiles)
{
    auto rec = root.getChildFile ("rec");
    rec.createDirectory();
    // Passes 0 and 1 hold audio; pass 2 was cut short right after the loop start.
    const std::vector<RecordedAudio> passes{ { writeBytes (rec.getChildFile ("p0.wav"), 3000), 2, 8, 0 },
                                             { writeBytes (rec.getChildFile ("p1.wav"), 4000), 4, 8, 1 },
                                             { writeBytes (rec.getChildFile ("p2.wav"), 100), 4, 4.01, 2 } };

    // The last argument turns on loop recording. Pass 2 has only 100 bytes and is dropped, so pass
    // 1 becomes the clip and pass 0 counts as the one earlier pass.
    auto harvest = harvestAudioTakes (session, 0, passes, true);
    EXPECT_EQ (harvest.takes, 1);
    EXPECT_EQ (harvest.earlierPasses, 1);
    EXPECT_EQ (harvest.lastBytes, 4000);
    const auto& clips = session.song().tracks[0].audioClips;
    ASSERT_EQ (clips.size(), 1u) << "the passes would all play at once";
    EXPECT_DOUBLE_EQ (clips[0].startBeat, 4.0);
    EXPECT_EQ (root.getChildFile (clips[0].file).getSize(), 4000);

    // The earlier pass is kept beside it; the recorder's files are gone.
    auto kept = root.getChildFile ("songs/takes").findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (kept.size(), 2);
    // The sum of 3000 and 4000 is compared because the order in which the folder search returns
    // the two files does not matter here.
    EXPECT_EQ (kept[0].getSize() + kept[1].getSize(), 7000);
    for (auto& r : passes)
        EXPECT_FALSE (r.file.exists());
    EXPECT_EQ (logLines.strings.getLast(), "[rec] 1 audio take(s) -> songs/takes, on 'Bass' (part of the song now) + 1 "
                                           "earlier pass(es) kept in songs/takes");
}

TEST_F (LoopFixture, MidiHarvestKeepsTheLastPassAndBanksEarlierOnes)
{
    std::vector<RecordedNote> pass1{ { 0.0, 0.5, 60, 127 } };
    std::vector<RecordedNote> pass2{ { 1.0, 0.01, 62, 1 } };
    // The start 2.0004 is rounded to 2.0. The other two notes start before beat 0 and after beat
    // 28, so one note of this pass remains.
    std::vector<RecordedNote> pass3{ { 2.0004, 1.0, 64, 64 }, { -5.0, 1, 30, 90 }, { 30.0, 1, 31, 90 } };
    RecordedMidiClip clip{ 0.0, { pass1, pass2, pass3 } };

    EXPECT_EQ (harvestMidiTakes (session, 1, { clip }, true), 1) << "notes outside the song are dropped";
    const auto& keys = session.song().tracks[1];
    ASSERT_EQ (keys.notes.size(), 1u);
    EXPECT_DOUBLE_EQ (keys.notes[0].start, 2.0);
    EXPECT_NEAR (keys.notes[0].vel, 64 / 127.0, 1e-9);

    auto takes = keys.extras["takes"];
    ASSERT_EQ (takes.size(), 2);
    EXPECT_EQ (takes[0]["name"].toString(), "take 1 (rec)");
    EXPECT_EQ (takes[1]["name"].toString(), "take 2 (rec)");
    // Pass 2 was played with length 0.01 and velocity 1 of 127, about 0.008. Both are raised to
    // the minimum of 0.05, so a very short, soft note stays audible in the banked take.
    EXPECT_DOUBLE_EQ ((double)takes[1]["notes"][0]["len"], 0.05);
    EXPECT_DOUBLE_EQ ((double)takes[1]["notes"][0]["vel"], 0.05);
    EXPECT_TRUE (logLines.strings.getLast().contains ("+ 2 earlier pass(es) banked as takes[]"));

    // Without loop recording every pass becomes notes.
    harvestMidiTakes (session, 1, { clip }, false);
    // The one note from the first harvest stays, and each of the three passes adds one valid note:
    // 1 + 3 = 4.
    EXPECT_EQ (session.song().tracks[1].notes.size(), 4u);
    EXPECT_EQ (logLines.strings.getLast(), "[rec] 3 notes recorded into 'Keys' (now part of the song)");
}

TEST (CrateSlug, KeepsLowercaseLettersDigitsAndBlanks)
{
    // Capitals are dropped, not lowered, so "Dark" becomes "ark". Blanks become underscores, and a
    // prompt with no usable letter or digit falls back to "loop". The long prompt below ends up 24
    // characters long.
    EXPECT_EQ (crateSlug ("Dark Techno Loop!"), "ark_echno_oop");
    EXPECT_EQ (crateSlug (""), "loop");
    EXPECT_EQ (crateSlug ("!!! ???"), "loop");
    EXPECT_EQ (crateSlug ("a very long prompt for a loop of house"), "a_very_long_prompt_for_a");
}

TEST_F (LoopFixture, KeptLoopCarriesItsCrateRecordAndAudio)
{
    writeLoop ("loop_1", twoBarLoop());
    writeBytes (songs.getChildFile ("loop_1.wav"), 500);

    // The index counts from 0 while the file name counts from 1, so index 2 gives the ending "-3".
    // The WAV beside the loop is copied under the same base name.
    auto kept = keepLoopInCrate (session, "loop_1", "dusty hats", 2);
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_TRUE (kept.getFileName().startsWith ("dusty_hats-"));
    EXPECT_TRUE (kept.getFileName().endsWith ("-3.json"));
    EXPECT_TRUE (kept.withFileExtension (".wav").existsAsFile());
    auto json = juce::JSON::parse (kept);
    EXPECT_EQ (json["_crate"]["prompt"].toString(), "dusty hats");
    EXPECT_EQ (json["_crate"]["fromSong"].toString(), "tune");
    EXPECT_TRUE (kept.loadFileAsString().contains ("\r\n"));

    EXPECT_EQ (keepLoopInCrate (session, "missing", "x", 0), juce::File());
}

TEST_F (LoopFixture, PlacedLoopTilesOverTheSong)
{
    auto loopFile = writeLoop ("loop_2", twoBarLoop());
    ASSERT_TRUE (placeLoop (session, loopFile));
    const auto& song = session.song();
    ASSERT_EQ (song.tracks.size(), 4u);
    const auto& drums = song.tracks[2];
    EXPECT_EQ (drums.name, "drums_loop");
    EXPECT_EQ (song.tracks[3].name, "bass synth_loop");
    // 7 bars of 4/4: tiles at 0, 8, 16, 24, notes cut at beat 28.
    std::vector<double> starts;
    for (const auto& n : drums.notes)
        starts.push_back (n.start);
    // The fourth tile starts at beat 24 and adds only 24 and 26. Its next note would start at 28,
    // exactly the song end, and is cut, so the end is exclusive: 3 x 5 + 2 = 17 notes.
    std::vector<double> expected{ 0, 2, 4, 6, 7, 8, 10, 12, 14, 15, 16, 18, 20, 22, 23, 24, 26 };
    EXPECT_EQ (starts, expected);
    EXPECT_DOUBLE_EQ (drums.notes[0].chance, 1.0);
    EXPECT_TRUE (session.canUndo());
    EXPECT_EQ (engineUpdates, 1);
}

TEST_F (LoopFixture, LoopsThatCannotBePlacedLeaveTheSongAlone)
{
    auto zero = twoBarLoop();
    zero.lengthBars = 0;
    auto sliver = twoBarLoop();
    // Positive, so a plain check for zero does not catch it, yet tiling 7 bars with it would take
    // 7 billion copies.
    sliver.lengthBars = 1e-9;
    auto noNotes = twoBarLoop();
    for (auto& t : noNotes.tracks)
        t.notes.clear();
    auto garbage = songs.getChildFile ("garbage.json");
    garbage.replaceWithText ("{ nope");

    struct Case
    {
        juce::File file;
        bool lane;
        const char* log;
    } cases[] = {
        { writeLoop ("zero", zero), false, "[ui] empty loop" },
        { writeLoop ("sliver", sliver), false, "[ui] loop too short to tile" },
        { garbage, false, "[ui] bad loop file" },
        { garbage, true, "[ui] bad loop file" },
        { writeLoop ("silent", noNotes), true, "[ui] empty loop" },
    };
    // Comparing the whole song as text catches a change in any saved field. Together with the undo
    // and callback checks it shows that a refusal happens before the song is touched.
    const auto before = songToText (session.song());
    for (const auto& c : cases)
    {
        EXPECT_FALSE (c.lane ? placeLoopAt (session, 0, c.file, 0) : placeLoop (session, c.file));
        EXPECT_EQ (logLines.strings.getLast(), c.log);
    }
    EXPECT_EQ (songToText (session.song()), before);
    EXPECT_FALSE (session.canUndo());
    EXPECT_EQ (engineUpdates, 0);
    EXPECT_FALSE (placeLoopAt (session, 5, cases[0].file, 0));
}

TEST_F (LoopFixture, DroppedLoopPicksTheMatchingTrackAndClampsTheBeat)
{
    auto loopFile = writeLoop ("groove", twoBarLoop());
    session.song().lengthBars = 4; // 16 beats

    // Beat 100 is clamped to 15.75, a quarter beat before the end at 16. The synth's notes would
    // land at 15.75 and 19.75, so only the first fits. Beat 15.75 lies in the fourth bar, which
    // the log counts from 1.
    ASSERT_TRUE (placeLoopAt (session, 0, loopFile, 100));
    const auto& bass = session.song().tracks[0];
    ASSERT_EQ (bass.notes.size(), 1u) << "only the notes before beat 16 land";
    EXPECT_EQ (bass.notes[0].pitch, 40) << "the track named like the lane, not the fullest";
    EXPECT_DOUBLE_EQ (bass.notes[0].start, 15.75);
    EXPECT_EQ (logLines.strings.getLast(), "[ui] groove -> Bass @ bar 4 (1 notes)");

    // A negative beat is clamped to 0. Neither loop track matches 'Keys', so the five drum notes
    // are used, and they all end before beat 16.
    ASSERT_TRUE (placeLoopAt (session, 1, loopFile, -3));
    EXPECT_EQ (session.song().tracks[1].notes.size(), 5u) << "no name match: the fullest track";
    EXPECT_EQ (logLines.strings.getLast(), "[ui] groove -> Keys @ bar 1 (5 notes)");
}
