/*
 * Runs the roll's editing commands on small songs and checks the resulting notes, the selection
 * and the number of edits. Commands go in through keys, wheel events, mouse gestures or direct op
 * calls, and the rig counts willEdits and changes while the session holds the undo stack. A
 * command is expected to announce one edit however many notes it touches, and one that finds
 * nothing to do must announce none. The table tests build a fresh Rig for each case, so no
 * selection, lock or clock value carries over.
 */
#include "RollTestRig.h"

using namespace RollTest;

namespace
{
std::vector<int> pitchesOf (const std::vector<SongNote>& notes)
{
    std::vector<int> p;
    for (const auto& n : notes)
        p.push_back (n.pitch);
    return p;
}

// The mask has one bit for each pitch class: { 0, 4, 7 } sets 1 + 16 + 128 = 0x91. The root is
// stored separately and is not added to the mask, so callers list it among the classes.
SongChord chord (double bar, int root, std::initializer_list<int> classes, const char* symbol)
{
    SongChord c;
    c.bar = bar;
    c.root = root;
    for (auto pc : classes)
        c.mask |= 1 << pc;
    c.symbol = symbol;
    return c;
}
} // namespace

// Each case supplies notes, an action and a check, and the loop at the end adds the rules shared
// by all of them. Checks index into the note vector, so they also pin its order: transforms keep a
// note's index, while arp and repeat append their new notes at the end.
TEST (RollOperations, TransformsGiveTheExpectedNotes)
{
    struct Case
    {
        const char* name;
        std::vector<SongNote> notes;
        std::function<void (Rig&)> act;
        std::function<void (const std::vector<SongNote>&)> check;
    };
    const Case cases[] = {
        { "quantize 50 % with grid 0.25",
          { note (0.1, 0.2, 60), note (0.375, 0.2, 62) },
          [] (Rig& rig) { rig.key ('Q', shift, 'Q'); },
          [] (const auto& n)
          {
              // Half strength moves a note half the way to its grid line: 0.1 goes towards 0 and
              // lands on 0.05. The start 0.375 lies exactly between 0.25 and 0.5 and goes up, to
              // (0.375 + 0.5) / 2 = 0.4375.
              EXPECT_NEAR (n[0].start, 0.05, 1.0e-12);
              EXPECT_NEAR (n[1].start, 0.4375, 1.0e-12);
          } },
        { "legato of a chord followed by a note",
          { note (0.0, 0.3, 60), note (0.0, 0.3, 64), note (0.0, 0.3, 67), note (1.0, 0.5, 72) },
          [] (Rig& rig) { rig.key ('L', ctrl); },
          [] (const auto& n)
          {
              // Each note is stretched to the start of the next one in order. Within the chord
              // that distance is 0, so the minimum length 0.05 applies; only the chord's last note
              // reaches beat 1, and the final note keeps its length.
              EXPECT_DOUBLE_EQ (n[0].len, 0.05);
              EXPECT_DOUBLE_EQ (n[1].len, 0.05);
              EXPECT_DOUBLE_EQ (n[2].len, 1.0);
              EXPECT_DOUBLE_EQ (n[3].len, 0.5);
          } },
        { "mirror",
          { note (0.0, 1.0, 60), note (1.0, 1.0, 64), note (2.0, 1.0, 67) },
          [] (Rig& rig) { rig.roll.opMirror(); },
          [] (const auto& n) {
              // Mirroring maps a pitch to lowest + highest - pitch, here 127 - pitch, so 64
              // becomes 63 and the outer notes swap.
              EXPECT_EQ (pitchesOf (n), std::vector<int> ({ 67, 63, 60 }));
          } },
        { "strum up 35 ms at 60 bpm",
          { note (1.0, 1.0, 67), note (1.0, 1.0, 60), note (1.0, 1.0, 64) },
          [] (Rig& rig)
          {
              // At 60 bpm a beat lasts 1000 ms, so 35 ms is 0.035 beats.
              rig.session.song().bpm = 60.0;
              rig.roll.opStrum (35.0, true);
          },
          [] (const auto& n)
          {
              // Delays follow pitch, not index: 60 stays, 64 waits one step and 67 waits two. The
              // length shrinks by the same delay, 1 - 0.07 = 0.93, so the note still ends at beat
              // 2.
              EXPECT_DOUBLE_EQ (n[1].start, 1.0);
              EXPECT_NEAR (n[2].start, 1.035, 1.0e-12);
              EXPECT_NEAR (n[0].start, 1.07, 1.0e-12);
              EXPECT_NEAR (n[0].len, 0.93, 1.0e-12);
          } },
        { "arp up-down on a one-beat chord",
          { note (0.0, 1.0, 67), note (0.0, 1.0, 60), note (0.0, 1.0, 64) },
          [] (Rig& rig) { rig.roll.opArp (2); },
          [] (const auto& n)
          {
              // Up-down does not repeat the top or bottom note at the turn, so three pitches make
              // a cycle of four, which fills one beat in steps of 0.25.
              EXPECT_EQ (pitchesOf (n), std::vector<int> ({ 60, 64, 67, 64 }));
              for (size_t i = 0; i < n.size(); ++i)
              {
                  EXPECT_DOUBLE_EQ (n[i].start, 0.25 * (double)i);
                  EXPECT_DOUBLE_EQ (n[i].len, 0.25);
              }
          } },
        { "arp up-down on a two-beat chord",
          { note (0.0, 2.0, 60), note (0.0, 2.0, 64), note (0.0, 1.0, 67) },
          [] (Rig& rig) { rig.roll.opArp (2); },
          [] (const auto& n) {
              // The longest chord note sets the duration, 2 / 0.25 = 8 steps, and 67 sounds in the
              // second beat too although its own note was only one beat long.
              EXPECT_EQ (pitchesOf (n), std::vector<int> ({ 60, 64, 67, 64, 60, 64, 67, 64 }));
          } },
        { "arp leaves single notes alone",
          { note (0.0, 1.0, 60), note (0.0, 1.0, 64), note (3.0, 1.0, 50) },
          [] (Rig& rig) { rig.roll.opArp (1); },
          [] (const auto& n)
          {
              ASSERT_EQ (n.size(), 5u);
              // The chord's notes are replaced by new ones at the end, so the untouched single
              // note moves from index 2 to index 0.
              EXPECT_EQ (n[0].pitch, 50);
              EXPECT_EQ (pitchesOf ({ n.begin() + 1, n.end() }), std::vector<int> ({ 64, 60, 64, 60 }));
          } },
        { "repeat right with grid 0.125 shifts by a whole beat",
          { note (0.0, 0.5, 60), note (0.4, 0.5, 62), note (15.5, 0.4, 64) },
          [] (Rig& rig)
          {
              rig.roll.grid = 0.125;
              // The third note stays unselected, so the copies get indices 3 and 4 and become the
              // new selection.
              rig.roll.selection = { 0, 1 };
              rig.key ('B', ctrl);
              EXPECT_EQ (rig.roll.selection, std::set<int> ({ 3, 4 }));
          },
          [] (const auto& n)
          {
              ASSERT_EQ (n.size(), 5u);
              // The selected notes end at 0.9 but the copies move by 1.0, which keeps 0.4 on the
              // same place within its beat.
              EXPECT_DOUBLE_EQ (n[3].start, 1.0);
              EXPECT_DOUBLE_EQ (n[4].start, 1.4);
          } },
        { "repeat right drops copies at the song end",
          { note (14.0, 1.0, 60), note (15.0, 1.0, 62) },
          [] (Rig& rig)
          {
              // With nothing selected the command takes all the notes. They end at beat 16, so the
              // copies would start at 16 and 17, at or past the song end, and none is kept. The
              // loop below still expects one edit for this case.
              rig.roll.opRepeatRight();
              EXPECT_TRUE (rig.roll.selection.empty());
          },
          [] (const auto& n) { EXPECT_EQ (n.size(), 2u); } },
        { "stretch x2 from the earliest start, clamped at the end",
          { note (2.0, 1.0, 60), note (4.0, 4.0, 62), note (9.0, 1.0, 64) },
          [] (Rig& rig) { rig.roll.opStretch (2.0); },
          [] (const auto& n)
          {
              EXPECT_DOUBLE_EQ (n[0].start, 2.0);
              EXPECT_DOUBLE_EQ (n[0].len, 2.0);
              // Starts scale around beat 2: 4 becomes 2 + 2 * 2 = 6. The last note would start at
              // 2 + 7 * 2 = 16, the song end, so it is held at 15.95 with the 0.05 that is left.
              EXPECT_DOUBLE_EQ (n[1].start, 6.0);
              EXPECT_DOUBLE_EQ (n[1].len, 8.0);
              EXPECT_DOUBLE_EQ (n[2].start, 15.95);
              EXPECT_NEAR (n[2].len, 0.05, 1.0e-12);
          } },
        { "retrograde plays the span backwards",
          { note (0.0, 1.0, 60), note (1.0, 2.0, 62) },
          [] (Rig& rig) { rig.roll.opRetrograde(); },
          [] (const auto& n)
          {
              // The span is 0..3 and a note's new start is 3 minus its old end: 3 - 1 = 2 and 3 -
              // 3 = 0.
              EXPECT_DOUBLE_EQ (n[0].start, 2.0);
              EXPECT_DOUBLE_EQ (n[1].start, 0.0);
          } },
        { "velocity ramp down in time order",
          { note (2.0, 1.0, 60), note (0.0, 1.0, 62), note (1.0, 1.0, 64) },
          [] (Rig& rig) { rig.roll.opVelocityRamp (false); },
          [] (const auto& n)
          {
              // The ramp runs from 1.0 to 0.4 by start time, so the note at beat 1 gets the middle
              // value 0.7 whatever its index.
              EXPECT_DOUBLE_EQ (n[1].vel, 1.0);
              EXPECT_DOUBLE_EQ (n[2].vel, 0.7);
              EXPECT_NEAR (n[0].vel, 0.4, 1.0e-12);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (songOf (16.0, c.notes));
        const auto before = rig.notes();
        c.act (rig);
        c.check (rig.notes());
        EXPECT_EQ (rig.willEdits, 1);
        EXPECT_EQ (rig.changes, 1);
        rig.session.undo();
        // Undo changes the song behind the roll's back, so the roll is told before the notes are
        // compared with the copy taken earlier.
        rig.roll.songReplaced();
        expectSameNotes (rig.notes(), before);
    }
}

TEST (RollOperations, OperationsWithNothingToDoPushNoUndoStep)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60), note (1.0, 1.0, 64) }));
    // A ramp needs at least two notes. Strum and arp then run over the whole track, where no two
    // notes share a start; the last two calls can change only the selection or the view.
    rig.roll.selection = { 0 };
    rig.roll.opVelocityRamp (true);
    rig.roll.selection.clear();
    rig.roll.opStrum (15.0, true);
    rig.roll.opArp (0);
    rig.roll.opSelectStacked();
    rig.roll.zoomToFit (false);
    EXPECT_EQ (rig.willEdits, 0);
    EXPECT_EQ (rig.changes, 0);
    EXPECT_TRUE (rig.session.undoStack().isEmpty());
}

TEST (RollOperations, HumanizeIsReproducibleButNotIdempotent)
{
    const std::vector<SongNote> passage = { note (0.0, 0.5, 60, 0.7), note (0.5, 0.5, 64, 0.8),
                                            note (1.0, 0.5, 67, 0.9) };
    Rig a (songOf (16.0, passage)), b (songOf (16.0, passage));
    a.key ('H', {}, 'h');
    b.roll.opHumanize();
    // One rig uses the key and the other the direct call, so equal results show both that the
    // outcome is repeatable and that both routes lead to the same command.
    expectSameNotes (a.notes(), b.notes());

    bool anyMoved = false;
    for (size_t i = 0; i < passage.size(); ++i)
    {
        EXPECT_LE (std::abs (a.notes()[i].start - passage[i].start), 0.03);
        EXPECT_LE (std::abs (a.notes()[i].vel / passage[i].vel - 1.0), 0.08 + 1.0e-12);
        anyMoved |= a.notes()[i].start != passage[i].start;
    }
    EXPECT_TRUE (anyMoved);

    // A second run starts from the moved notes and must move them again instead of settling on the
    // first result.
    const auto once = a.notes();
    a.roll.opHumanize();
    bool differs = false;
    for (size_t i = 0; i < once.size(); ++i)
        differs |= std::abs (a.notes()[i].start - once[i].start) > 1.0e-12;
    EXPECT_TRUE (differs);
}

TEST (RollOperations, SelectionCommandsAndZoomToggle)
{
    Rig rig (songOf (64.0, { note (0.0, 1.0, 60), note (0.0, 1.0, 60), note (4.0, 1.0, 60), note (8.0, 1.0, 62) }));
    rig.roll.opSelectStacked();
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 0, 1 }));
    rig.roll.loopStart = 2.0;
    rig.roll.loopEnd = 6.0;
    rig.roll.opSelectSamePitch (60, true);
    // Notes 0 and 1 have the pitch but start at beat 0, outside the loop 2..6; only the one at
    // beat 4 qualifies.
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 2 }));
    rig.roll.selection.clear();
    rig.roll.opInvertSelection();
    EXPECT_EQ (rig.roll.selection.size(), 4u);

    // Double click on a note selects its pitch.
    rig.roll.selection.clear();
    rig.roll.mouseDoubleClick (rig.event (rig.centreOf (3)));
    EXPECT_EQ (rig.roll.selection, std::set<int> ({ 3 }));

    // Z with a selection fits it, Z again restores the view.
    rig.roll.loopStart = rig.roll.loopEnd = -1.0;
    const auto zoomBefore = rig.roll.pixelsPerBeat();
    const auto scrollBefore = rig.roll.scrollBeat;
    EXPECT_TRUE (rig.key ('Z', {}, 'z'));
    // The selected note is one beat long and gets a margin of 6 % on each side, hence 1.12 beats
    // across the grid and a scroll of 7.94. Zoom stops at 240 pixels per beat.
    EXPECT_NEAR (rig.roll.zoom, std::min (240.0, rig.roll.gridArea().getWidth() / 1.12), 1.0e-9);
    EXPECT_NEAR (rig.roll.scrollBeat, 8.0 - 0.06, 1.0e-9);
    EXPECT_TRUE (rig.key ('Z', {}, 'z'));
    EXPECT_NEAR (rig.roll.pixelsPerBeat(), zoomBefore, 1.0e-9);
    EXPECT_EQ (rig.roll.scrollBeat, scrollBefore);
    EXPECT_EQ (rig.willEdits + rig.changes, 0);
}

TEST (RollOperations, ChordStampsAddTheirTonesOnce)
{
    struct Case
    {
        const char* name;
        int mode;
        int drawn;
        bool chordLock;
        std::vector<SongChord> chords;
        std::vector<int> added;
    };
    const std::vector<SongChord> aMinor = { chord (1.0, 9, { 9, 0, 4 }, "Am") };
    const std::vector<SongChord> cMajor = { chord (1.0, 0, { 0, 4, 7 }, "C") };
    // The drawn note comes first and the stamped tones follow in the order listed. With the A
    // minor lock, 67 goes up to 69 and 70 goes down to 69, so that tone is added once. At 125 both
    // 129 and 132 clamp to 127, which again leaves one.
    const Case cases[] = {
        { "7 without locks", 3, 60, false, {}, { 64, 67, 70 } },
        { "7 with chord lock on A minor", 3, 60, true, aMinor, { 64, 69 } },
        { "maj at 125 clamps and drops the duplicate", 1, 125, false, {}, { 127 } },
        { "spine on 72 over C major", 9, 72, false, cMajor, { 60, 67, 64 } },
        { "spine without a chord", 9, 72, false, {}, {} },
        { "add9", 8, 48, false, {}, { 52, 55, 62 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto song = songOf (16.0, {}, "C");
        song.chords = c.chords;
        Rig rig (song);
        rig.roll.stampMode = c.mode;
        rig.roll.chordLock = c.chordLock;
        // The drawn pitch must be on screen, or the gesture would miss its row.
        rig.roll.ensurePitchesVisible (c.drawn, c.drawn);
        // Beat 6.1 snaps back to 6.0, and the stamped tones take the same start.
        rig.gesture (rig.at (6.1, c.drawn));
        ASSERT_GE (rig.notes().size(), 1u);
        EXPECT_EQ (rig.notes()[0].pitch, c.drawn);
        EXPECT_EQ (pitchesOf ({ rig.notes().begin() + 1, rig.notes().end() }), c.added);
        for (const auto& n : rig.notes())
            EXPECT_DOUBLE_EQ (n.start, 6.0);
        EXPECT_EQ (rig.roll.selection.size(), rig.notes().size());
        EXPECT_EQ (rig.willEdits, 1);
        EXPECT_EQ (rig.changes, 1);
    }
}

TEST (RollOperations, DrawingWhereAStampToneStartsAddsNoDuplicate)
{
    Rig rig (songOf (16.0));
    rig.roll.stampMode = 1;
    rig.gesture (rig.at (0.1, 60));
    ASSERT_EQ (rig.notes().size(), 3u);
    rig.roll.stampMode = 0;
    rig.held = 'b';
    // The first click stamped 60, 64 and 67. Dragging with b held then draws 62 and crosses 64 at
    // the same start, where a note already exists.
    rig.gesture (rig.at (0.1, 62), { rig.at (0.1, 64) });
    EXPECT_EQ (rig.notes().size(), 4u); // 62 is new, 64 was stamped
}

TEST (RollOperations, PitchLocksSnapToTheChordThenTheScaleDownwardFirst)
{
    auto song = songOf (16.0, {}, "C");
    song.chords = { chord (2.0, 9, { 9, 0, 4 }, "Am") };
    Rig rig (song);
    EXPECT_EQ (rig.roll.snapPitch (61, 0.0), 61);
    rig.roll.scaleLock = true;
    // 60 and 62 are equally near to 61, and the lower one wins.
    EXPECT_EQ (rig.roll.snapPitch (61, 0.0), 60);
    EXPECT_EQ (rig.roll.snapPitch (66, 0.0), 65);
    rig.roll.chordLock = true;
    // The nearest chord tone comes before the downward preference: 69 is 2 away from 67, while 64
    // is 3 away.
    EXPECT_EQ (rig.roll.snapPitch (67, 4.0), 69);
    EXPECT_EQ (rig.roll.snapPitch (66, 0.0), 65); // no chord yet: the scale

    // The key chip cycles scale lock, chord lock, off.
    rig.roll.scaleLock = rig.roll.chordLock = false;
    // The chip's rectangle is laid out while painting, so it has no place to click before the
    // first paint.
    rig.paintOnce();
    const auto chip = rig.roll.keyChip.getCentre();
    rig.gesture (chip);
    EXPECT_TRUE (rig.roll.scaleLock);
    rig.gesture (chip);
    EXPECT_TRUE (rig.roll.chordLock);
    EXPECT_FALSE (rig.roll.scaleLock);
    rig.gesture (chip);
    EXPECT_FALSE (rig.roll.chordLock || rig.roll.scaleLock);
}

TEST (RollOperations, VelocityWheelIsExactBothWaysAndGroupsNotchesByTime)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60, 0.5), note (1.0, 1.0, 62, 0.98) }));
    rig.roll.selection = { 0, 1 };
    const auto at = rig.roll.gridArea().getCentre().toFloat();
    // The rig's clock advances 100 ms after each notch, close enough for the six notches to form
    // one gesture.
    for (int i = 0; i < 3; ++i, rig.now += 100)
        rig.wheel (at, 1.0f, alt);
    EXPECT_EQ (rig.notes()[1].vel, 1.0);
    // Three notches multiply by 1.05 each, 1.157625 in total. The other note would pass 1.0 at the
    // first notch and is held there; the bubble shows 0.5788 * 127 as 74.
    EXPECT_NEAR (rig.notes()[0].vel, 0.5 * 1.157625, 1.0e-12);
    EXPECT_EQ (rig.roll.getBubbleText(), "vel x1.16   74-127");
    for (int i = 0; i < 3; ++i, rig.now += 100)
        rig.wheel (at, -1.0f, alt);
    EXPECT_NEAR (rig.notes()[0].vel, 0.5, 1.0e-12);
    // Getting 0.98 back after the clamp works only if the factor is applied to the velocities from
    // the start of the gesture, not to the clamped ones.
    EXPECT_NEAR (rig.notes()[1].vel, 0.98, 1.0e-12);
    EXPECT_EQ (rig.willEdits, 1);
    EXPECT_EQ (rig.changes, 6);

    struct Gap
    {
        int ms, gestures;
    };
    // A gap of 300 ms still joins the running gesture, while 500 ms starts a new one with its own
    // undo step.
    for (const auto gap : { Gap{ 300, 1 }, Gap{ 500, 2 } })
    {
        Rig r (songOf (16.0, { note (0.0, 1.0, 60, 0.5) }));
        r.roll.selection = { 0 };
        r.roll.velWheelNotch (1, false, { 200, 200 });
        r.now += gap.ms;
        r.roll.velWheelNotch (1, true, { 200, 200 });
        EXPECT_EQ (r.willEdits, gap.gestures) << gap.ms;
    }
}

// The two wheel notches are only 100 ms apart, so time alone would join them. The deletion between
// them has to end the gesture, because index 0 now belongs to a different note.
TEST (RollOperations, AnyOtherEditEndsAWheelGesture)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60, 0.5), note (1.0, 1.0, 62, 0.5) }));
    rig.roll.selection = { 0, 1 };
    rig.roll.velWheelNotch (1, false, { 200, 200 });
    rig.now += 50;
    rig.key (juce::KeyPress::deleteKey); // the wheel's notes are gone
    rig.roll.selection = {};
    rig.notes().push_back (note (2.0, 1.0, 64, 0.4));
    rig.roll.selection = { 0 };
    rig.now += 50;
    rig.roll.velWheelNotch (1, false, { 200, 200 });
    // The edits are wheel, delete and wheel; the note pushed straight into the vector is not
    // counted. Its velocity must start from its own 0.4 and give 0.42, not from the deleted note's
    // 0.5.
    EXPECT_EQ (rig.willEdits, 3);
    EXPECT_NEAR (rig.notes()[0].vel, 0.4 * 1.05, 1.0e-12);
}
