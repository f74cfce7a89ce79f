/*
 * Drives the piano roll with simulated mouse, key and typed input, and checks the notes, the
 * selection and the number of commits. A table of single edits runs through one loop that also
 * undoes each edit and compares the notes with a copy made before. Further tests cover input that
 * must not edit, lists that shrink under the editor, the clipboard, the property editor and the
 * operations menu. The rig counts the host's calls before and after an edit, and those counts show
 * whether a gesture made one undo step or several.
 */
#include "RollTestRig.h"

using namespace RollTest;

namespace
{
/** One gesture, key or typed value: it must call the host's rollWillEdit
    and rollEdited the given number of times and one undo must restore the
    notes exactly. */
struct EditCase
{
    // Put into the failure trace, so it has to identify the case without a line number.
    const char* name;
    double beats;
    std::vector<SongNote> notes;
    // act runs on a fresh rig and check follows before the undo. A failed ASSERT in either leaves
    // that lambda alone, so the loop still goes on to the counts and the undo.
    std::function<void (Rig&)> act;
    std::function<void (Rig&)> check;
    // Defaults for the usual case of one commit. A case that must be refused sets both to 0, and
    // the loop then expects the notes untouched without an undo.
    int willEdits = 1, changes = 1;
};

// Two pixels inside the right border, at mid height: still on the note, but close enough to the
// edge to resize it instead of moving it.
juce::Point<float> rightEdgeOf (Rig& rig, size_t index)
{
    const auto r = rig.roll.noteRect (rig.notes()[index]);
    return { r.getRight() - 2.0f, r.getCentreY() };
}

// Unless a case sets the grid itself, it runs on the default of 0.25 beats, and the expected
// numbers depend on that.
std::vector<EditCase> editCases()
{
    return {
        { "click-create at 3.9 of a 4-beat song",
          4.0,
          {},
          [] (Rig& rig) { rig.gesture (rig.at (3.9, 64)); },
          [] (Rig& rig)
          {
              ASSERT_EQ (rig.notes().size(), 1u);
              // The start is the cell under the mouse, not the nearest grid line: 3.9 would round
              // to 4.0, which is already the end of the song.
              EXPECT_DOUBLE_EQ (rig.notes()[0].start, 3.75);
              EXPECT_DOUBLE_EQ (rig.notes()[0].len, 0.25);
              EXPECT_EQ (rig.notes()[0].pitch, 64);
              EXPECT_EQ (rig.roll.selection, std::set<int> ({ 0 }));
          } },
        { "move past the song end",
          4.0,
          { note (0.0, 1.0, 60) },
          [] (Rig& rig) {
              rig.gesture (rig.centreOf (0), { rig.at (2.0, 60), rig.at (40.0, 60) });
          },
          [] (Rig& rig)
          {
              // A start may come no closer to the song end than 0.05 beats: 4.0 - 0.05 = 3.95. The
              // limit applies to the start, so this note of one beat reaches beyond the end.
              EXPECT_DOUBLE_EQ (rig.notes()[0].start, 3.95);
              EXPECT_EQ (rig.notes()[0].pitch, 60);
          } },
        { "chord move one row up in SCALE FOLD moves by rows",
          16.0,
          { note (0.0, 1.0, 60), note (0.0, 1.0, 64), note (0.0, 1.0, 67) },
          [] (Rig& rig)
          {
              // The view is set directly instead of through its chip, so the rows have to be
              // rebuilt by hand. The scroll then brings the chord into view, as the gesture needs
              // real positions on screen.
              rig.roll.scaleView = 2;
              rig.roll.rebuildRows();
              rig.roll.ensurePitchesVisible (60, 67);
              rig.roll.selection = { 0, 1, 2 };
              const auto from = rig.centreOf (0);
              rig.gesture (from, { from.translated (0.0f, (float)-rig.roll.rowHeight()) });
          },
          [] (Rig& rig)
          {
              // One row is one step of the scale, so the notes move by 2, 1 and 2 semitones. A
              // move by semitones would give 61, 65 and 68.
              EXPECT_EQ (rig.notes()[0].pitch, 62);
              EXPECT_EQ (rig.notes()[1].pitch, 65);
              EXPECT_EQ (rig.notes()[2].pitch, 69);
              for (const auto& n : rig.notes())
                  EXPECT_DOUBLE_EQ (n.start, 0.0);
          } },
        { "right-drag erase over three notes",
          16.0,
          { note (0.0, 1.0, 60), note (1.0, 1.0, 60), note (2.0, 1.0, 60), note (2.0, 1.0, 72) },
          [] (Rig& rig) {
              // The drag crosses one note per step and all three removals must share a single
              // commit. The note at pitch 72 overlaps the third in time and shows that the row
              // matters as well.
              rig.gesture (rig.at (0.5, 60), { rig.at (1.5, 60), rig.at (2.5, 60), rig.at (3.5, 60) }, rightButton);
          },
          [] (Rig& rig)
          {
              ASSERT_EQ (rig.notes().size(), 1u);
              EXPECT_EQ (rig.notes()[0].pitch, 72);
          } },
        { "knife at half a beat",
          16.0,
          { note (1.0, 1.0, 60, 0.7, 0.5) },
          [] (Rig& rig)
          {
              // Stands for the key being held down during the click.
              rig.held = 'k';
              rig.gesture (rig.at (1.55, 60));
          },
          [] (Rig& rig)
          {
              ASSERT_EQ (rig.notes().size(), 2u);
              // The cut at 1.55 snaps to 1.5, giving 1.0 to 1.5 and 1.5 to 2.0. The right half is
              // a new note that must inherit velocity and chance, and it takes the focus.
              EXPECT_DOUBLE_EQ (rig.notes()[0].len, 0.5);
              EXPECT_DOUBLE_EQ (rig.notes()[1].start, 1.5);
              EXPECT_DOUBLE_EQ (rig.notes()[1].len, 0.5);
              EXPECT_EQ (rig.notes()[1].vel, 0.7);
              EXPECT_EQ (rig.notes()[1].chance, 0.5);
              EXPECT_EQ (rig.roll.focusNote, 1);
          } },
        { "right edge drag to a length of 2",
          16.0,
          { note (0.0, 1.0, 60) },
          [] (Rig& rig) {
              // The edge snaps as a start does: 2.02 becomes 2.0.
              rig.gesture (rightEdgeOf (rig, 0), { rig.at (1.5, 60), rig.at (2.02, 60) });
          },
          [] (Rig& rig) { EXPECT_DOUBLE_EQ (rig.notes()[0].len, 2.0); } },
        { "right edge of an eighth at the default zoom of 16 bars drags to a length of 1",
          64.0,
          { note (4.0, 0.5, 60) },
          [] (Rig& rig)
          {
              // Guards the premise: if the default zoom drew this note wider, the case would no
              // longer test the narrow one, where the zones for resizing and moving compete for
              // few pixels.
              ASSERT_LT (rig.roll.noteRect (rig.notes()[0]).getWidth(), 15.0f) << "a short note on screen";
              rig.gesture (rightEdgeOf (rig, 0), { rig.at (4.8, 60), rig.at (5.02, 60) });
          },
          [] (Rig& rig)
          {
              EXPECT_DOUBLE_EQ (rig.notes()[0].start, 4.0) << "resized, not moved";
              // The end snaps from 5.02 to 5.0, and 5.0 - 4.0 leaves a length of 1.
              EXPECT_DOUBLE_EQ (rig.notes()[0].len, 1.0);
          } },
        { "VEL chip drag to the top",
          16.0,
          { note (0.0, 1.0, 60, 0.5), note (1.0, 1.0, 62, 0.6) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              // Painted with the selection already in place, so that the chip rectangle read next
              // matches what is on screen.
              rig.paintOnce();
              const auto chip = rig.roll.propChips[1].getCentre();
              rig.gesture (chip, { chip.translated (100.0f, 0.0f), chip.translated (400.0f, 0.0f) });
          },
          [] (Rig& rig)
          {
              // The drag is far longer than needed, so both notes stop at exactly 1.0 although
              // they began at different velocities.
              EXPECT_EQ (rig.notes()[0].vel, 1.0);
              EXPECT_EQ (rig.notes()[1].vel, 1.0);
          } },
        { "LEN chip drag two steps",
          16.0,
          { note (0.0, 1.0, 60) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0 };
              rig.paintOnce();
              const auto chip = rig.roll.propChips[3].getCentre();
              // 48 pixels make two steps of one grid unit: 1.0 + 2 * 0.25 = 1.5.
              rig.gesture (chip, { chip.translated (48.0f, 0.0f) });
          },
          [] (Rig& rig) { EXPECT_DOUBLE_EQ (rig.notes()[0].len, 1.5); } },
        { "typed AT 2.3",
          32.0,
          { note (1.0, 1.0, 60), note (1.5, 1.0, 64) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              rig.roll.applyPropertyText (2, "2.3");
          },
          [] (Rig& rig)
          {
              // The text is bar and beat, both counted from 1: (2 - 1) * 4 + (3 - 1) = 6. The
              // earliest selected note lands there and the other keeps its distance of 0.5.
              EXPECT_DOUBLE_EQ (rig.notes()[0].start, 6.0);
              EXPECT_DOUBLE_EQ (rig.notes()[1].start, 6.5);
          } },
        { "typed AT 0.1 is rejected",
          32.0,
          { note (1.0, 1.0, 60) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0 };
              // Bars count from 1, so bar 0 does not exist. The text is refused as a whole,
              // without a commit, and not moved to the nearest valid place.
              rig.roll.applyPropertyText (2, "0.1");
          },
          [] (Rig& rig) { EXPECT_DOUBLE_EQ (rig.notes()[0].start, 1.0); },
          0,
          0 },
        { "typed LEN 1/8",
          32.0,
          { note (1.0, 1.0, 60) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0 };
              // A fraction is read as part of a whole note of four beats: 4 / 8 = 0.5.
              rig.roll.applyPropertyText (3, "1/8");
          },
          [] (Rig& rig) { EXPECT_DOUBLE_EQ (rig.notes()[0].len, 0.5); } },
        { "typed empty VEL",
          32.0,
          { note (1.0, 1.0, 60), note (2.0, 1.0, 60, 0.3) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              rig.roll.applyPropertyText (1, "");
          },
          [] (Rig& rig)
          {
              // Empty text is not refused here, unlike a bad position: it sets the lowest
              // velocity, 0.05, on both notes.
              EXPECT_DOUBLE_EQ (rig.notes()[0].vel, 0.05);
              EXPECT_DOUBLE_EQ (rig.notes()[1].vel, 0.05);
          } },
        { "paste while stopped anchors at the scrolled beat, 6.1 -> 6.0",
          100.0,
          { note (0.0, 0.5, 60), note (0.25, 0.5, 64) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              EXPECT_TRUE (rig.key ('C', ctrl));
              // Cleared so that the selection checked below can only come from the paste.
              rig.roll.selection.clear();
              rig.roll.scrollBeat = 6.1;
              EXPECT_TRUE (rig.key ('V', ctrl));
          },
          [] (Rig& rig)
          {
              ASSERT_EQ (rig.notes().size(), 4u);
              // Pasted notes go behind the existing ones, hence indexes 2 and 3. The earliest
              // copied note sits on the anchor and the other keeps its offset of 0.25.
              EXPECT_DOUBLE_EQ (rig.notes()[2].start, 6.0);
              EXPECT_DOUBLE_EQ (rig.notes()[3].start, 6.25);
              EXPECT_EQ (rig.roll.selection, std::set<int> ({ 2, 3 }));
          } },
        { "paste while playing anchors at the playhead, 9.37 -> 9.25",
          100.0,
          { note (3.0, 0.5, 60) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0 };
              rig.key ('C', ctrl);
              // A playhead position takes precedence over the scrolled beat as the anchor.
              rig.roll.playhead = 9.37;
              rig.key ('V', ctrl);
          },
          [] (Rig& rig) { EXPECT_DOUBLE_EQ (rig.notes()[1].start, 9.25); } },
        { "paste past the song end stops at the end",
          8.0,
          { note (0.0, 0.5, 60), note (2.0, 0.5, 60) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              rig.key ('C', ctrl);
              rig.roll.playhead = 7.0;
              rig.key ('V', ctrl);
          },
          [] (Rig& rig)
          {
              EXPECT_DOUBLE_EQ (rig.notes()[2].start, 7.0);
              // The second note would start at 7.0 + 2.0 = 9.0, beyond the end at 8, so it stops
              // at 8.0 - 0.05. It is kept rather than dropped, at the cost of its spacing.
              EXPECT_DOUBLE_EQ (rig.notes()[3].start, 7.95);
          } },
        { "Ctrl+D with grid 0.25 repeats half a beat of notes one beat later",
          16.0,
          { note (0.0, 0.25, 60), note (0.25, 0.25, 62) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              rig.key ('D', ctrl);
          },
          [] (Rig& rig)
          {
              // The selection spans 0.5 beats, but with a grid the repeat distance is rounded up
              // to a whole beat, so the copies start at 1.0 and not at 0.5.
              EXPECT_DOUBLE_EQ (rig.notes()[2].start, 1.0);
              EXPECT_DOUBLE_EQ (rig.notes()[3].start, 1.25);
              EXPECT_EQ (rig.roll.selection, std::set<int> ({ 2, 3 }));
          } },
        { "Ctrl+D without a grid repeats exactly the span",
          16.0,
          { note (0.0, 0.25, 60), note (0.25, 0.25, 62) },
          [] (Rig& rig)
          {
              // With no grid the distance is the bare span, from 0 to 0.5.
              rig.roll.grid = 0.0;
              rig.roll.selection = { 0, 1 };
              rig.key ('D', ctrl);
          },
          [] (Rig& rig) { EXPECT_DOUBLE_EQ (rig.notes()[2].start, 0.5); } },
        { "Shift+Up at 120 stops at 127",
          16.0,
          { note (0.0, 1.0, 120), note (1.0, 1.0, 100) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              rig.key (juce::KeyPress::upKey, shift);
          },
          [] (Rig& rig)
          {
              // Shift moves by an octave: 120 + 12 would be 132 and stops at 127, while 100
              // becomes 112. Each note is limited by itself, so the interval between them shrinks
              // from 20 to 15.
              EXPECT_EQ (rig.notes()[0].pitch, 127);
              EXPECT_EQ (rig.notes()[1].pitch, 112);
          } },
        { "Left nudge by the grid, clamped at 0",
          16.0,
          { note (0.1, 1.0, 60), note (2.0, 1.0, 60) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              rig.key (juce::KeyPress::leftKey, ctrl);
          },
          [] (Rig& rig)
          {
              // 0.1 - 0.25 would be negative and stops at 0, while the other note still moves the
              // full 0.25.
              EXPECT_DOUBLE_EQ (rig.notes()[0].start, 0.0);
              EXPECT_DOUBLE_EQ (rig.notes()[1].start, 1.75);
          } },
        { "brush across four cells with B held",
          16.0,
          {},
          [] (Rig& rig)
          {
              rig.held = 'b';
              // The press and the first step fall into the same cell, so five positions must give
              // four notes. The rise to pitch 62 comes in the third cell.
              rig.gesture (rig.at (0.1, 60),
                           { rig.at (0.2, 60), rig.at (0.35, 60), rig.at (0.6, 62), rig.at (0.85, 62) });
          },
          [] (Rig& rig)
          {
              ASSERT_EQ (rig.notes().size(), 4u);
              const double starts[] = { 0.0, 0.25, 0.5, 0.75 };
              const int pitches[] = { 60, 60, 62, 62 };
              for (size_t i = 0; i < 4; ++i)
              {
                  EXPECT_DOUBLE_EQ (rig.notes()[i].start, starts[i]);
                  EXPECT_EQ (rig.notes()[i].pitch, pitches[i]);
              }
              EXPECT_EQ (rig.roll.selection.size(), 4u);
          } },
        { "velocity lane drag sets the selected notes",
          16.0,
          { note (0.0, 1.0, 60, 0.5), note (0.0, 1.0, 64, 0.5), note (2.0, 1.0, 67, 0.5) },
          [] (Rig& rig)
          {
              rig.roll.selection = { 0, 1 };
              // Beat 0.2 lies under both selected notes and well away from the third. The lane is
              // at the bottom edge, so its heights are measured from there.
              const auto x = (float)rig.roll.beatToX (0.2);
              const auto bottom = (float)rig.roll.getHeight();
              rig.gesture ({ x, bottom - 20.0f }, { { x, bottom - 70.0f } });
          },
          [] (Rig& rig)
          {
              EXPECT_DOUBLE_EQ (rig.notes()[0].vel, 1.0);
              EXPECT_DOUBLE_EQ (rig.notes()[1].vel, 1.0);
              EXPECT_DOUBLE_EQ (rig.notes()[2].vel, 0.5);
          } },
        { "left edge drag keeps the end",
          16.0,
          { note (1.0, 2.0, 60) },
          [] (Rig& rig)
          {
              const auto r = rig.roll.noteRect (rig.notes()[0]);
              rig.gesture ({ r.getX() + 2.0f, r.getCentreY() }, { rig.at (1.4, 60), rig.at (1.52, 60) });
          },
          [] (Rig& rig)
          {
              // The start snaps from 1.52 to 1.5 and the end stays at 3.0, which leaves a length
              // of 1.5.
              EXPECT_DOUBLE_EQ (rig.notes()[0].start, 1.5);
              EXPECT_DOUBLE_EQ (rig.notes()[0].len, 1.5);
          } },
        { "Delete removes the selected notes",
          16.0,
          { note (0.0, 1.0, 60), note (1.0, 1.0, 61), note (2.0, 1.0, 62) },
          [] (Rig& rig)
          {
              // The gap matters: once index 0 is erased the later notes move down, and a careless
              // second erase would hit the wrong one.
              rig.roll.selection = { 0, 2 };
              rig.key (juce::KeyPress::deleteKey);
          },
          [] (Rig& rig)
          {
              ASSERT_EQ (rig.notes().size(), 1u);
              EXPECT_EQ (rig.notes()[0].pitch, 61);
              EXPECT_EQ (rig.roll.focusNote, -1);
          } },
    };
}
} // namespace

TEST (RollEditing, EachEditCommitsOnceAndOneUndoRestoresTheNotes)
{
    for (const auto& c : editCases())
    {
        SCOPED_TRACE (c.name);
        Rig rig (songOf (c.beats, c.notes));
        // This has to be a copy, since notes() gives access to the list that the edit is about to
        // change.
        const auto before = rig.notes();
        c.act (rig);
        c.check (rig);
        EXPECT_EQ (rig.willEdits, c.willEdits);
        EXPECT_EQ (rig.changes, c.changes);
        // Each announced edit must leave one entry on the undo stack, and a refused one none.
        EXPECT_EQ (rig.session.undoStack().size(), c.willEdits);
        if (c.willEdits > 0)
        {
            rig.session.undo();
            // Undo swaps the notes without the editor's knowledge, so the editor is told to drop
            // indexes that belong to the edited list.
            rig.roll.songReplaced();
            expectSameNotes (rig.notes(), before);
        }
        else
            expectSameNotes (rig.notes(), before);
    }
}

TEST (RollEditing, ACreatedNoteDraggedAfterwardsCommitsAgainAtTheRelease)
{
    Rig rig (songOf (16.0));
    const auto from = rig.at (2.1, 60);
    // The press alone creates and commits the note. The drag that follows stays uncommitted until
    // the release, which reports a second change but announces no second edit, so one undo covers
    // both.
    rig.roll.mouseDown (rig.event (from));
    EXPECT_EQ (rig.willEdits, 1);
    EXPECT_EQ (rig.changes, 1);
    rig.roll.mouseDrag (rig.event (rig.at (5.1, 60)));
    rig.roll.mouseDrag (rig.event (rig.at (6.1, 62)));
    EXPECT_EQ (rig.changes, 1);
    rig.roll.mouseUp (rig.event (rig.at (6.1, 62)));
    EXPECT_EQ (rig.willEdits, 1);
    EXPECT_EQ (rig.changes, 2);
    ASSERT_EQ (rig.notes().size(), 1u);
    EXPECT_EQ (rig.notes()[0].pitch, 62);
    // The note was created at 2.0 and the mouse moved by 4 beats, from 2.1 to 6.1.
    EXPECT_DOUBLE_EQ (rig.notes()[0].start, 6.0);
}

TEST (RollEditing, GesturesThatChangeNothingCommitNothing)
{
    Rig rig (songOf (16.0, { note (1.0, 1.0, 60), note (1.0, 1.0, 64) }));

    // A plain click on a note selects it; the knife too close to an end does nothing.
    rig.gesture (rig.centreOf (0));
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 0 }));
    rig.held = 'k';
    // 1.01 snaps to 1.0, the very start of the note, where a cut would leave a piece without
    // length.
    rig.gesture (rig.at (1.01, 60));
    rig.held = 0;

    // Escape and selection commands change no note.
    EXPECT_TRUE (rig.key (juce::KeyPress::escapeKey));
    // The first Escape is used up by what there was to cancel. The second finds nothing and
    // returns false, so the key can go on to others.
    EXPECT_FALSE (rig.key (juce::KeyPress::escapeKey));
    EXPECT_TRUE (rig.key ('A', ctrl));
    // Inverting a full selection empties it, and the key tests below rely on that.
    EXPECT_TRUE (rig.key ('I', ctrl));
    EXPECT_TRUE (rig.roll.selection.empty());

    // Copy never edits; an empty clipboard leaves Ctrl+V to the main component.
    EXPECT_TRUE (rig.key ('C', ctrl));
    // The copy just before had nothing selected, so the clipboard is still empty here.
    EXPECT_FALSE (rig.key ('V', ctrl));
    EXPECT_FALSE (rig.key (juce::KeyPress::upKey));
    EXPECT_FALSE (rig.key ('P'));

    EXPECT_EQ (rig.willEdits, 0);
    EXPECT_EQ (rig.changes, 0);
}

TEST (RollEditing, AReadOnlyEditorEditsNothingAndForwardsTakeNoteClicks)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60) }));
    TrackDiff diff;
    diff.added.push_back (note (2.0, 1.0, 67));
    // The last argument makes the editor read-only. The take's notes come from the diff, and the
    // rows are rebuilt so that its pitch has one.
    rig.roll.openTrack (&rig.session.song(), 0, true);
    rig.roll.takeDiff = &diff;
    rig.roll.rebuildRows();
    rig.paintOnce();

    // In turn: a click that would create, a drag that would move, a right click on a take note and
    // a press on the key strip. The take note alone may reach the host, as its index in the list
    // of added notes.
    rig.gesture (rig.at (5.0, 60));
    rig.gesture (rig.centreOf (0), { rig.at (6.0, 62) });
    rig.gesture (rig.roll.noteRect (diff.added[0]).getCentre(), {}, rightButton);
    rig.gesture ({ 20.0f, (float)rig.roll.gridArea().getCentreY() });

    EXPECT_EQ (rig.takeClicks, std::vector<unsigned> ({ 0 }));
    EXPECT_TRUE (rig.auditions.empty());
    EXPECT_FALSE (rig.key ('A', ctrl));
    EXPECT_FALSE (rig.key (juce::KeyPress::deleteKey));
    ASSERT_EQ (rig.notes().size(), 1u);
    EXPECT_EQ (rig.willEdits + rig.changes, 0);
}

TEST (RollEditing, IndexesLeftByAShrunkenListAreNeverUsed)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60), note (1.0, 1.0, 62), note (2.0, 1.0, 64), note (3.0, 1.0, 65) }));
    // Index 3 is about to vanish and index 1 survives, so the paint has to remove single entries
    // and not clear the whole selection.
    rig.roll.selection = { 1, 3 };
    rig.roll.focusNote = 3;

    // A change behind the editor's back leaves fewer notes than its indexes assume.
    auto& song = rig.session.song();
    song.tracks[0].notes = { note (0.0, 1.0, 60), note (1.0, 1.0, 62) };

    rig.paintOnce();
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 1 }));
    EXPECT_EQ (rig.roll.focusNote, -1);
    // Delete acts on what the paint left selected, so the note at index 1 goes and pitch 60
    // remains.
    EXPECT_TRUE (rig.key (juce::KeyPress::deleteKey));
    ASSERT_EQ (rig.notes().size(), 1u);
    EXPECT_EQ (rig.notes()[0].pitch, 60);

    // The track itself can go: nothing is read, keys fall through.
    rig.roll.selection = { 0 };
    song.tracks.clear();
    rig.paintOnce();
    EXPECT_FALSE (rig.key (juce::KeyPress::deleteKey));
    // Nothing is expected of these last two calls except that they return with no track there.
    rig.gesture (rig.roll.gridArea().getCentre().toFloat());
    rig.wheel (rig.roll.gridArea().getCentre().toFloat(), 1.0f, alt);
}

TEST (RollEditing, ADragWhoseNotesVanishMidwayStopsSafely)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60), note (1.0, 1.0, 62) }));
    rig.roll.selection = { 0, 1 };
    // The grabbed note is index 1, the one that disappears. The drag is given up for the whole
    // selection, so note 0 must not move either although it still exists.
    rig.roll.mouseDown (rig.event (rig.centreOf (1)));
    rig.notes().pop_back(); // a reload shrank the list while the button is held
    rig.roll.mouseDrag (rig.event (rig.at (4.0, 64)));
    rig.roll.mouseUp (rig.event (rig.at (4.0, 64)));
    ASSERT_EQ (rig.notes().size(), 1u);
    EXPECT_EQ (rig.notes()[0].pitch, 60);
    EXPECT_DOUBLE_EQ (rig.notes()[0].start, 0.0);
}

TEST (RollEditing, SongReplacedClearsEveryIndex)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60), note (1.0, 1.0, 62) }));
    rig.roll.selection = { 0, 1 };
    rig.roll.focusNote = 1;
    rig.roll.velWheelNotch (1, false, { 100, 100 });
    // Makes sure the wheel has stored velocities; otherwise the check after songReplaced would
    // pass with nothing to clear.
    EXPECT_FALSE (rig.roll.wheel.velocities.empty());
    rig.roll.songReplaced();
    EXPECT_TRUE (rig.roll.selection.empty());
    EXPECT_EQ (rig.roll.focusNote, -1);
    EXPECT_TRUE (rig.roll.dragSnapshot.empty());
    EXPECT_TRUE (rig.roll.wheel.velocities.empty());
}

TEST (RollEditing, TheSystemClipboardCarriesNotesBetweenTwoEditors)
{
    Rig source (songOf (16.0, { note (2.0, 0.5, 60, 0.8), note (2.5, 0.5, 64, 0.6, 0.5) }));
    Rig target (songOf (16.0));
    // Two windows of separate processes: each has its own application clipboard.
    std::vector<SongNote> sourceClipboard, targetClipboard;
    source.roll.sharedClipboard = &sourceClipboard;
    target.roll.sharedClipboard = &targetClipboard;
    // The source gets a writer and the target a reader, so the system clipboard is the only path
    // between the two.
    source.roll.writeSystemClipboard = [] (const juce::String& t) { juce::SystemClipboard::copyTextToClipboard (t); };
    target.roll.readSystemClipboard = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    // A reference, so that it follows the counter through both pastes.
    const auto& targetChanged = target.clipboardChanges;

    source.roll.selection = { 0, 1 };
    ASSERT_TRUE (source.key ('C', ctrl));
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().startsWith ("{\"vexadaw_notes\":"));

    target.roll.scrollBeat = 4.0;
    ASSERT_TRUE (target.key ('V', ctrl));
    EXPECT_EQ (targetChanged, 1);
    ASSERT_EQ (target.notes().size(), 2u);
    // The copied notes began at 2.0 and 2.5; the paste moves them to the scrolled beat and keeps
    // their distance.
    EXPECT_DOUBLE_EQ (target.notes()[0].start, 4.0);
    EXPECT_DOUBLE_EQ (target.notes()[1].start, 4.5);
    EXPECT_EQ (target.notes()[1].chance, 0.5);

    // Text that differs only in chance does not replace the application clipboard.
    targetClipboard[1].chance = 1.0;
    // The system text still says 0.5 for this chance, but the comparison ignores chance. The
    // application clipboard therefore counts as up to date and the paste uses its own notes.
    ASSERT_TRUE (target.key ('V', ctrl));
    EXPECT_EQ (targetChanged, 1);
    EXPECT_EQ (targetClipboard[1].chance, 1.0);
}

TEST (RollEditing, ThePropertyEditorAppliesOnReturnOnly)
{
    Rig rig (songOf (16.0, { note (1.0, 1.0, 60, 0.5) }));
    // The text editor posts its Return, Escape and focus-loss messages: the
    // message loop runs until one of them has closed the editor.
    const auto deliver = [&rig]
    {
        // A limit of 20 seconds, so that an editor that never closes fails the expectation after
        // deliver instead of hanging the run.
        const auto end = juce::Time::getMillisecondCounter() + 20000u;
        while (rig.roll.isPropEditorShowing() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    rig.roll.selection = { 0 };
    rig.paintOnce();
    rig.roll.mouseDoubleClick (rig.event (rig.roll.propChips[0].getCentre(), {}, 2));
    // The same text editor serves every property, so this pointer stays in use for the later
    // openings.
    auto* editor = rig.roll.getPropEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (rig.roll.isPropEditorShowing());
    EXPECT_EQ (editor->getText(), "C4");

    // The new text is a valid pitch, so an unchanged note shows that Escape discarded it and not
    // that parsing failed.
    editor->setText ("D#3");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    deliver();
    EXPECT_FALSE (rig.roll.isPropEditorShowing());
    EXPECT_EQ (rig.notes()[0].pitch, 60);

    rig.roll.openPropEditor (0, "E4");
    // Clicking elsewhere discards the text just as Escape does.
    editor->focusLost (juce::Component::focusChangedByMouseClick);
    deliver();
    EXPECT_FALSE (rig.roll.isPropEditorShowing());
    EXPECT_EQ (rig.notes()[0].pitch, 60);
    EXPECT_EQ (rig.willEdits + rig.changes, 0);

    rig.roll.openPropEditor (1, rig.roll.propertyText (1));
    // Velocity is shown on the MIDI scale: 0.5 * 127 = 63.5, rounded to 64. Typed values go back
    // the same way, 100 / 127.
    EXPECT_EQ (editor->getText(), "64");
    editor->setText ("100");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    deliver();
    EXPECT_FALSE (rig.roll.isPropEditorShowing());
    EXPECT_DOUBLE_EQ (rig.notes()[0].vel, 100.0 / 127.0);
    EXPECT_EQ (rig.willEdits, 1);
    EXPECT_EQ (rig.changes, 1);
}

TEST (RollEditing, LassoKeysOverviewAndChipsChangeTheViewButNoNote)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60), note (2.0, 1.0, 62), note (8.0, 1.0, 72) }));
    const auto& auditions = rig.auditions;
    const auto& offs = rig.noteOffs;

    // Ctrl-drag lasso over the first two notes.
    rig.gesture (rig.at (0.5, 63).translated (0.0f, -2.0f), { rig.at (3.5, 59) }, ctrl);
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 0, 1 }));
    EXPECT_EQ (rig.roll.focusNote, 0);

    // A press on the key strip auditions the key, louder towards its tip; a drag flies the rows.
    const auto c4 = rig.at (0.0, 60);
    rig.roll.mouseDown (rig.event ({ 50.0f, c4.y }));
    ASSERT_EQ (auditions.size(), 1u);
    EXPECT_EQ (auditions[0].first, 60);
    // The loudness runs from 0.35 at the left of a strip 52 pixels wide to 1 at its tip. At x = 50
    // that gives 0.975 * 127, rounded to 124.
    EXPECT_EQ (auditions[0].second, (int)std::lround ((50.0 / 52.0 * 0.65 + 0.35) * 127.0));
    const auto scroll = rig.roll.scrollY;
    rig.roll.mouseDrag (rig.event ({ 50.0f, c4.y + 30.0f }));
    // Dragging down by 30 pixels takes 30 off the scroll position, which cannot fall below 0.
    EXPECT_NEAR (rig.roll.scrollY, std::max (0.0, scroll - 30.0), 1.0e-9);
    rig.roll.mouseUp (rig.event ({ 50.0f, c4.y + 30.0f }));
    EXPECT_EQ (offs, 1);

    // The overview strip scrolls to the place clicked.
    const auto grid = rig.roll.gridArea();
    // Just right of the grid. The top edge must give exactly 0 and the last pixel exactly the
    // maximum, so both ends of the range can be reached.
    rig.gesture ({ (float)grid.getRight() + 5.0f, (float)grid.getY() });
    EXPECT_EQ (rig.roll.scrollY, 0.0);
    rig.gesture ({ (float)grid.getRight() + 5.0f, (float)grid.getBottom() - 1.0f });
    EXPECT_EQ (rig.roll.scrollY, rig.roll.maxScrollY());

    // CHASE toggles, the scale chip cycles its three views, FOLLOW OFF turns follow back on.
    rig.paintOnce();
    rig.gesture (rig.roll.chaseChip.getCentre());
    EXPECT_FALSE (rig.roll.chase);
    // Kept for comparison: the folded view must have fewer rows, and the view after it the same
    // number again.
    const auto rowsTinted = rig.roll.rows.size();
    rig.gesture (rig.roll.scaleChip.getCentre());
    EXPECT_EQ (rig.roll.scaleView, 2);
    EXPECT_LT (rig.roll.rows.size(), rowsTinted);
    rig.paintOnce();
    rig.gesture (rig.roll.scaleChip.getCentre());
    EXPECT_EQ (rig.roll.scaleView, 0);
    EXPECT_EQ (rig.roll.rows.size(), rowsTinted);
    rig.roll.setPlayhead (1.0);
    rig.key ('F', {}, 'f');
    rig.paintOnce();
    // An ASSERT, because the centre of an empty rectangle would send the click somewhere else and
    // the next failure would mislead.
    ASSERT_FALSE (rig.roll.followChip.isEmpty());
    rig.gesture (rig.roll.followChip.getCentre());
    EXPECT_TRUE (rig.roll.follow);

    EXPECT_EQ (rig.willEdits + rig.changes, 0);
    EXPECT_EQ (rig.notes().size(), 3u);
}

TEST (RollOperations, TheMenuOffersTheOperationsAndSetsTheStamp)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60), note (0.0, 1.0, 64) }));
    rig.roll.selection = { 0 };
    auto menu = rig.roll.buildOpsMenu (1);
    juce::StringArray names;
    // Starts as true, so a menu without any "spine" entry fails the check below as well.
    bool spineEnabled = true;
    // The second argument makes the iterator enter submenus, so an entry is found at whatever
    // depth it sits.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        auto& item = it.getItem();
        if (item.text.isNotEmpty())
            names.add (item.text);
        if (item.text.startsWith ("spine"))
            spineEnabled = item.isEnabled;
    }
    for (const auto* expected :
         { "Quantize to grid", "50% (shift+Q)", "Humanize (H)", "Legato (ctrl+L)", "Mirror pitch", "Retrograde",
           "Stretch x2", "Stretch /2", "Velocity ramp up", "Arp up-down @ grid", "Repeat right (ctrl+B)",
           "Select same pitch (dbl-click)", "Select stacked notes", "Invert selection (ctrl+I)",
           "Chord stamp (rides click + brush)", "add9" })
        EXPECT_TRUE (names.contains (expected)) << expected;
    EXPECT_FALSE (spineEnabled);

    // The menu's note joins the selection as the only note when it was not selected.
    rig.roll.opsMenu (1);
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 1 }));

    // Item ids are looked up by their text, so the test does not depend on how the menu numbers
    // its entries.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "maj7")
            rig.roll.runOpsMenuItem (it.getItem().itemID, 1);
    EXPECT_EQ (rig.roll.stampMode, 5);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Mirror pitch")
            rig.roll.runOpsMenuItem (it.getItem().itemID, 1);
    EXPECT_EQ (rig.notes()[1].pitch, 64); // one note mirrors onto itself
    // Choosing the chord stamp only sets a mode. The one edit comes from the mirror, which commits
    // even though the pitch stays the same.
    EXPECT_EQ (rig.willEdits, 1);
}
