// The note editors' controller without a window: a real session, a live edit
// built from a small song, the real piano roll and score page, a clipboard
// that is a plain text, and a window that only records what it was told.
// Every change from either editor must be one undo step of the song and
// reach the window on the one path that makes the engine catch up.

#include "arrange/BlockEdits.h"
#include "arrange/Selection.h"
#include "builder/BuilderTestSupport.h"
#include "editors/roll/NotesClipboard.h"
#include "live/LiveEdit.h"
#include "session/SongSession.h"
#include "song/SongWriter.h"
#include "window/controllers/EditorsController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The rest of the window, as far as the editors reach it. */
struct EditorsWindowFake final : EditorsController::Window
{
    void markEdited() override { ++edits; }
    void notesChanged (int track) override { changedTracks.push_back (track); }
    void blockChanged() override { ++blockChanges; }
    void takeNoteClicked (unsigned) override {}
    void askAgent (const juce::String& prompt) override { asked = prompt; }
    void exportScore (const juce::String&) override {}
    void noticeWithFolder (const juce::String&, const juce::File&) override {}
    void reportError (int, const juce::String&) override {}
    void setStatus (const juce::String& text) override { status = text; }
    void logToChat (const juce::String&) override {}
    double transportBeat() const override { return 0.0; }
    void seekToBeat (double) override {}
    std::pair<double, double> loopRegion() const override { return { -1.0, -1.0 }; }
    void setTrackMuted (int, bool) override {}
    void setTrackSoloed (int, bool) override {}
    bool rollInView() const override { return true; }

    int edits = 0, blockChanges = 0;
    std::vector<int> changedTracks;
    juce::String status, asked;
};

/** The system clipboard as a text, or a refusal. */
struct TextClipboard final : EditorsController::Clipboard
{
    ClipboardText read() override { return { problem.isEmpty() ? text : juce::String(), problem }; }
    void write (const juce::String& written) override { text = written; }
    juce::String text, problem;
};

SongNote note (double start, int pitch)
{
    SongNote n;
    n.start = start;
    n.len = 0.5;
    n.pitch = pitch;
    return n;
}

class Editors : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    buildertest::TempRoot root;
    std::unique_ptr<engine::Engine> engine = buildertest::makeEngine();
    LiveEdit live{ *engine };
    SongSession session{ root.root };
    EditorsWindowFake window;
    TextClipboard clipboard;
    BlockSelection block;
    BlockClipboard blockClipboard;
    EditorsController editors{ window, session, block, blockClipboard };
    PianoRollEditor roll{ editors };
    ScorePage page{ editors };

    void SetUp() override
    {
        Song song;
        song.bpm = 120.0;
        auto lead = buildertest::faustTrack ("lead", "bass_warm");
        lead.notes = { note (0.0, 60), note (1.0, 64), note (2.0, 67) };
        auto bass = buildertest::faustTrack ("bass", "bass_warm");
        bass.notes = { note (0.0, 36) };
        song.tracks = { lead, bass };
        const auto file = root.file ("songs/edit.json", songToText (song));
        ASSERT_TRUE (session.loadSong (file));
        live.rebuildEdit (session.song());
        ASSERT_NE (live.getEdit(), nullptr);
        editors.attach (live, roll, page);
        editors.setClipboard (clipboard);
        roll.setSize (800, 400);
    }

    std::vector<int> pitches (int track) const
    {
        std::vector<int> result;
        for (const auto& n : session.song().tracks[(size_t)track].notes)
            result.push_back (n.pitch);
        return result;
    }
};
} // namespace

TEST_F (Editors, AnEditInEitherEditorIsOneUndoStepOnTheOnePathThatMakesTheEngineCatchUp)
{
    // The roll: Delete on two selected notes of the lead.
    roll.openTrack (&session.song(), 0, false);
    roll.selection = { 0, 2 };
    ASSERT_TRUE (roll.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (pitches (0), std::vector<int> ({ 64 }));
    EXPECT_EQ (window.edits, 1) << "the autosave starts counting";
    EXPECT_EQ (window.changedTracks, std::vector<int> ({ 0 })) << "the lead's notes changed under the engine";

    // The score page: the bass's note deleted, through the same path (the
    // page may touch several staves: any track).
    editors.scoreSongChanged (session.song());
    page.selection[ScorePage::selectionKey ({ 1, 0 })] = { 1, 0 };
    page.deleteSelection();
    EXPECT_TRUE (pitches (1).empty());
    EXPECT_EQ (window.edits, 2);
    EXPECT_EQ (window.changedTracks, std::vector<int> ({ 0, -1 }));

    // Each edit was one step back.
    session.undo();
    EXPECT_EQ (pitches (1), std::vector<int> ({ 36 }));
    EXPECT_EQ (pitches (0), std::vector<int> ({ 64 }));
    session.undo();
    EXPECT_EQ (pitches (0), std::vector<int> ({ 60, 64, 67 }));
    EXPECT_FALSE (session.canUndo());

    // A read-only roll (the take's track) changes nothing and tells nobody.
    roll.openTrack (&session.song(), 0, true);
    roll.selection = { 0 };
    roll.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (pitches (0), std::vector<int> ({ 60, 64, 67 }));
    EXPECT_EQ (window.changedTracks.size(), 2u);
}

TEST_F (Editors, CopyAndPasteGoThroughTheClipboardAcrossTracksAndViews)
{
    // A copy in the roll fills the shared block clipboard (on the lead's
    // lane, for an arrangement paste) and the system clipboard.
    roll.openTrack (&session.song(), 0, false);
    roll.selection = { 1, 2 };
    roll.copySelection();
    EXPECT_EQ (blockClipboard.notes.size(), 2u);
    EXPECT_EQ (blockClipboard.noteLanes, std::vector<int> ({ 0, 0 }));
    EXPECT_EQ (roll::notesFromJson (clipboard.text).size(), 2u);

    // Another view (or program) put three notes on the clipboard: the roll
    // on the bass pastes those, as one undo step, and the shared clipboard
    // follows onto the bass's lane.
    clipboard.text = roll::notesToJson ({ note (0.0, 40), note (0.5, 41), note (1.0, 43) });
    roll.openTrack (&session.song(), 1, false);
    ASSERT_TRUE (roll.pasteClipboard());
    EXPECT_EQ (pitches (1), std::vector<int> ({ 36, 40, 41, 43 }));
    EXPECT_EQ (blockClipboard.noteLanes, std::vector<int> ({ 1, 1, 1 }));
    EXPECT_EQ (window.changedTracks, std::vector<int> ({ 1 }));
    session.undo();
    EXPECT_EQ (pitches (1), std::vector<int> ({ 36 }));

    // A clipboard too large to paste is refused with its reason on the
    // status line; the next good read forgets the refusal.
    clipboard.problem = "the clipboard holds more than 10 bytes - too large to paste";
    EXPECT_TRUE (editors.readClipboard().isEmpty());
    EXPECT_EQ (editors.clipboardProblem(), clipboard.problem);
    EXPECT_EQ (window.status, "! " + clipboard.problem);
    clipboard.problem = {};
    EXPECT_FALSE (editors.readClipboard().isEmpty());
    EXPECT_TRUE (editors.clipboardProblem().isEmpty());
}

TEST_F (Editors, TheScoresSelectionBecomesTheBlockAndItsComposeGoesToTheProducer)
{
    block.notes[1] = { 0 }; // an older block on the bass
    editors.scoreSelectionChanged ({ { 0, { 0, 2 } }, { 1, {} } });
    ASSERT_EQ (block.notes.size(), 1u) << "tracks without selected notes are not in the block";
    EXPECT_EQ (block.notes.at (0), (std::set<juce::uint64>{ 0, 2 }));
    EXPECT_EQ (window.blockChanges, 1) << "the lanes and the producer's context follow";

    editors.composeFromScore ("make the lead darker");
    EXPECT_EQ (window.asked, "make the lead darker");

    // Guide notes for a track the edit does not have do nothing.
    editors.playGuideNote (7, 60, 100);
    editors.stopGuideNotes();
}
