// The song controller without a window: a real session on a temporary
// project, a window that records what it was asked, and a listener that
// records what it heard. Every open, save, autosave, undo and redo goes
// through the controller's one path, and the parts that follow the song hear
// each change once, in order.

#include "builder/BuilderTestSupport.h"
#include "session/SongSession.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/controllers/SongController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The rest of the window, as far as the song side reaches it. */
struct RecordingWindow final : SongController::Window
{
    void setStatus (const juce::String& text) override { status = text; }
    void showErrorToast (const juce::String& title) override { toasts.add (title); }
    bool showTitle (const juce::String& text) override
    {
        titles.add (text);
        return true;
    }
    void reportError (int level, const juce::String& message) override
    {
        errors.add (juce::String (level) + " " + message);
    }
    void logToChat (const juce::String& line) override { chat.add (line); }
    void refreshSongList() override { ++songListRefreshes; }
    bool isSnapshotRun() const override { return true; } // the user's preferences stay untouched
    Song adoptSong (Song song) override
    {
        ++adoptions;
        return song;
    }
    void requestFirstTake() override { ++firstTakes; }

    juce::String status;
    juce::StringArray toasts, titles, errors, chat;
    int songListRefreshes = 0, adoptions = 0, firstTakes = 0;
};

/** Writes down every notification, with what the session held when it came. */
struct RecordingListener final : SongController::Listener
{
    explicit RecordingListener (SongSession& s)
        : session (s)
    {
    }
    void songAboutToSwitch() override { heard.add ("aboutToSwitch " + session.songName()); }
    void previousSongLeft() override { heard.add ("left -> " + session.songName()); }
    void leftoverTakeFound (const juce::String& name) override { heard.add ("leftover " + name); }
    void songChanged (bool anotherSong) override
    {
        heard.add (juce::String ("changed ") + (anotherSong ? "another " : "same ") + session.songName());
    }
    void songReplaced() override { heard.add ("replaced " + juce::String (session.song().bpm)); }
    void historyStepping() override { heard.add ("stepping " + juce::String (session.song().bpm)); }
    void historyStepped (const Song& before) override
    {
        heard.add ("stepped " + juce::String (before.bpm) + " -> " + juce::String (session.song().bpm));
    }
    void songSaved (bool saved) override { heard.add (saved ? "saved" : "save failed"); }

    SongSession& session;
    juce::StringArray heard;
};

class Songs : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    buildertest::TempRoot root;
    SongSession session{ root.root };
    RecordingWindow window;
    RecordingListener listener{ session };
    SongController songs{ window, session };

    void SetUp() override { songs.addListener (&listener); }

    /** A song file in the songs folder: two tracks without identities. */
    juce::File writeSong (const juce::String& name, double bpm)
    {
        Song song;
        song.bpm = bpm;
        song.tracks = { buildertest::faustTrack ("bass", "bass_warm"), buildertest::faustTrack ("keys", "bass_warm") };
        return root.file ("songs/" + name + ".json", songToText (song));
    }

    static Song read (const juce::File& file)
    {
        Song song;
        EXPECT_TRUE (parseSong (file, song)) << file.getFullPathName();
        return song;
    }

    /** One hand edit as the window's parts make it: the undo snapshot, the
        change, the autosave started. */
    void editTempo (double bpm)
    {
        session.snapshotUndo();
        session.song().bpm = bpm;
        songs.markEdited();
    }
};
} // namespace

TEST_F (Songs, OpenEditSaveAndOpenAgainGivesTheSongBackWithEachTrackNamedByItsIdentity)
{
    const auto file = writeSong ("first", 100.0);
    ASSERT_TRUE (songs.load (file));
    EXPECT_EQ (session.songName(), "first");
    // The tracks got their identities on opening; the file does not have them yet.
    ASSERT_EQ (session.song().tracks.size(), 2u);
    EXPECT_TRUE (session.song().tracks[0].trackId.isNotEmpty());
    EXPECT_FALSE (songs.getState().trackIdsSaved);
    EXPECT_TRUE (read (file).tracks[0].trackId.isEmpty());

    editTempo (133.0);
    EXPECT_TRUE (songs.isDirty());
    EXPECT_TRUE (songs.titleText().contains ("133")) << songs.titleText();
    ASSERT_TRUE (songs.save());
    EXPECT_FALSE (songs.isDirty());
    EXPECT_TRUE (songs.getState().trackIdsSaved);
    EXPECT_EQ (window.titles[window.titles.size() - 1], songs.titleText());

    const auto saved = read (file);
    EXPECT_DOUBLE_EQ (saved.bpm, 133.0);
    ASSERT_EQ (saved.tracks.size(), 2u);
    EXPECT_EQ (saved.tracks[0].trackId, session.song().tracks[0].trackId);
    EXPECT_EQ (saved.tracks[1].trackId, session.song().tracks[1].trackId);

    // Opened again, the song is what was saved, identities and all.
    const auto ids = session.song().tracks[0].trackId;
    ASSERT_TRUE (songs.load (file));
    EXPECT_DOUBLE_EQ (session.song().bpm, 133.0);
    EXPECT_EQ (session.song().tracks[0].trackId, ids);
    EXPECT_TRUE (songs.getState().trackIdsSaved);
}

TEST_F (Songs, TheAutosaveWritesTheSongOnceAfterTheQuietTicksOfTheLastEdit)
{
    const auto file = writeSong ("auto", 100.0);
    ASSERT_TRUE (songs.load (file));
    listener.heard.clear();

    editTempo (110.0);
    for (int i = 0; i < 10; ++i)
        songs.tickAutosave();
    editTempo (120.0); // a new edit starts the count again
    for (int i = 0; i < SongController::autosaveTicks - 1; ++i)
        songs.tickAutosave();
    EXPECT_DOUBLE_EQ (read (file).bpm, 100.0) << "saved before the last edit had its quiet ticks";
    const juce::String unsavedMark (juce::CharPointer_UTF8 ("\xe2\x97\x8f "));
    EXPECT_TRUE (songs.titleText().startsWith (unsavedMark)) << songs.titleText();

    songs.tickAutosave();
    EXPECT_DOUBLE_EQ (read (file).bpm, 120.0);
    EXPECT_FALSE (songs.isDirty());
    EXPECT_FALSE (songs.titleText().startsWith (unsavedMark)) << songs.titleText();
    EXPECT_EQ (listener.heard, juce::StringArray ({ "saved" }));
    for (int i = 0; i < SongController::autosaveTicks + 2; ++i)
        songs.tickAutosave();
    EXPECT_EQ (listener.heard.size(), 1) << "the autosave wrote an unchanged song again";
}

TEST_F (Songs, UndoAndRedoTakeOneStepPerEditAndTellTheSongTheyLeave)
{
    ASSERT_TRUE (songs.load (writeSong ("steps", 100.0)));
    editTempo (110.0);
    editTempo (120.0);
    listener.heard.clear();

    songs.undo();
    EXPECT_DOUBLE_EQ (session.song().bpm, 110.0);
    songs.undo();
    EXPECT_DOUBLE_EQ (session.song().bpm, 100.0);
    songs.undo(); // nothing left: the song stays, and the listeners hear it stay
    EXPECT_DOUBLE_EQ (session.song().bpm, 100.0);
    songs.redo();
    EXPECT_DOUBLE_EQ (session.song().bpm, 110.0);
    songs.redo();
    songs.redo();
    EXPECT_DOUBLE_EQ (session.song().bpm, 120.0);

    EXPECT_EQ (listener.heard,
               juce::StringArray ({ "stepping 120", "stepped 120 -> 110", "stepping 110", "stepped 110 -> 100",
                                    "stepping 100", "stepped 100 -> 100", "stepping 100", "stepped 100 -> 110",
                                    "stepping 110", "stepped 110 -> 120", "stepping 120", "stepped 120 -> 120" }));
    EXPECT_TRUE (window.titles[window.titles.size() - 1].contains ("120")) << window.titles.joinIntoString ("|");
}

TEST_F (Songs, ASwitchSavesWhatWasPendingThenTellsEachPartOnceInOrderAndStartsAFreshHistory)
{
    const auto first = writeSong ("first", 100.0), second = writeSong ("second", 90.0);
    ASSERT_TRUE (songs.load (first));
    editTempo (140.0);
    listener.heard.clear();

    ASSERT_TRUE (songs.load (second));
    // The edit still waiting for the autosave went to the song it belongs to.
    EXPECT_DOUBLE_EQ (read (first).bpm, 140.0);
    EXPECT_DOUBLE_EQ (read (second).bpm, 90.0);
    EXPECT_EQ (listener.heard,
               juce::StringArray ({ "aboutToSwitch first", "saved", "left -> second", "changed another second" }));
    EXPECT_FALSE (session.canUndo()) << "the history of the song left came along";
    EXPECT_TRUE (songs.titleText().contains ("second")) << songs.titleText();

    // The same file again is no other song; an unreadable one changes nothing
    // but the stop before it.
    listener.heard.clear();
    ASSERT_TRUE (songs.load (second));
    EXPECT_EQ (listener.heard, juce::StringArray ({ "aboutToSwitch second", "left -> second", "changed same second" }));
    listener.heard.clear();
    EXPECT_FALSE (songs.load (root.root.getChildFile ("songs/missing.json")));
    EXPECT_EQ (listener.heard, juce::StringArray ({ "aboutToSwitch second" }));
    EXPECT_EQ (session.songName(), "second");

    // The song box's names are files of the songs folder, never paths out of it.
    root.file ("elsewhere.json", songToText (read (first)));
    listener.heard.clear();
    for (const auto* name : { "../elsewhere", "", ".hidden", "second", "nothere" })
        songs.pick (name);
    EXPECT_TRUE (listener.heard.isEmpty()) << listener.heard.joinIntoString ("|");
    songs.pick ("first");
    EXPECT_EQ (session.songName(), "first");
}

TEST_F (Songs, ASongChosenFromOutsideOpensAsACopyAndTheOriginalStaysAsItWas)
{
    writeSong ("current", 100.0);
    ASSERT_TRUE (songs.load (root.root.getChildFile ("songs/current.json")));
    const auto outside =
        root.file ("downloads/tune.json", songToText (read (root.root.getChildFile ("songs/current.json"))));
    const auto before = outside.loadFileAsString();

    ASSERT_TRUE (songs.openChosen (outside, "drop: "));
    EXPECT_EQ (session.songFile().getParentDirectory(), root.root.getChildFile ("songs"));
    EXPECT_EQ (window.songListRefreshes, 1);
    EXPECT_TRUE (window.status.startsWith ("drop: imported tune.json as songs/")) << window.status;
    editTempo (150.0);
    ASSERT_TRUE (songs.save());
    EXPECT_EQ (outside.loadFileAsString(), before);

    // What is no song is refused in one line and opens nothing.
    const auto junk = root.file ("downloads/notes.json", "not a song");
    EXPECT_FALSE (songs.openChosen (junk));
    EXPECT_EQ (window.errors.size(), 1) << window.errors.joinIntoString ("|");
    EXPECT_TRUE (window.errors[0].startsWith ("2 ")) << window.errors[0];
    EXPECT_DOUBLE_EQ (session.song().bpm, 150.0);
}

TEST_F (Songs, ASongReadAgainOrAdoptedFromAnotherWindowReachesTheEditAndIsOneUndoStep)
{
    const auto file = writeSong ("shared", 100.0);
    ASSERT_TRUE (songs.load (file));
    listener.heard.clear();

    // Another writer's version replaces the song; Undo brings back the song before it.
    auto theirs = read (file);
    theirs.bpm = 96.0;
    songs.adoptOutsideVersion (theirs);
    EXPECT_DOUBLE_EQ (session.song().bpm, 96.0);
    EXPECT_EQ (window.adoptions, 1);
    songs.undo();
    EXPECT_DOUBLE_EQ (session.song().bpm, 100.0);

    // Read again from its file: the file's song, through the same path.
    theirs.bpm = 104.0;
    ASSERT_TRUE (saveSongFile (theirs, file));
    songs.reload();
    EXPECT_DOUBLE_EQ (session.song().bpm, 104.0);
    EXPECT_EQ (window.adoptions, 2);
    EXPECT_EQ (listener.heard,
               juce::StringArray ({ "replaced 96", "stepping 96", "stepped 96 -> 100", "replaced 104" }));
}
