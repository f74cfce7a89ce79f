/*
 * Paints the roll into images and checks single pixels, chip rectangles and row lists. Most tests
 * build a song, set the roll's fields directly, paint once or twice and then look up positions
 * through noteRect(), rowTop() or beatToX(), so the samples follow the layout. Colours are
 * compared by the distance between channels or by brightness rather than by exact value, which
 * leaves room for shading. Chip rectangles are filled in by painting, so they are read after it.
 * Several images also go to writeGallery(), one of them without any check on its content.
 */
#include "LookTestEnvironment.h"
#include "RollTestRig.h"

#include "look/Palette.h"

using namespace RollTest;

namespace
{
// The order of the notes matters to the tests: indices 0..15 are the short run and 16 is the long
// note they select. Stepping by 5 modulo 12 visits each of the twelve pitches from 60 to 71, so
// white and black rows both get notes, with velocities rising from 0.4 to 0.925.
Song showcaseSong()
{
    auto song = songOf (32.0, {}, "C");
    auto& notes = song.tracks[0].notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back (note (i * 0.5, 0.5, 60 + (i * 5) % 12, 0.4 + 0.035 * i, i == 5 ? 0.5 : 1.0));
    notes.push_back (note (9.0, 4.0, 67, 0.95));
    SongTrack bass;
    bass.name = "bass";
    bass.notes = { note (0.0, 2.0, 48), note (2.0, 2.0, 55) };
    song.tracks.push_back (bass);
    song.sections = { { "intro", 0.0 }, { "verse", 2.0 } };
    SongChord c;
    c.bar = 1.0;
    c.root = 0;
    // Bits 0, 4 and 7 are set: C, E and G.
    c.mask = 0x91;
    c.symbol = "C";
    song.chords = { c };
    return song;
}

TrackDiff showcaseDiff()
{
    TrackDiff diff;
    diff.added = { note (14.0, 1.0, 64, 0.8), note (15.0, 1.0, 62, 0.8) };
    diff.removed = { note (12.0, 1.0, 65) };
    return diff;
}

// Coordinates are cut to whole pixels, so a point inside a very thin shape can land on the pixel
// beside it.
juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt ((int)p.x, (int)p.y);
}
} // namespace

TEST (RollPainting, TheFullEditorPaintsKeysNotesChipsAndTakeNotes)
{
    Rig rig (showcaseSong());
    const auto diff = showcaseDiff();
    // The roll keeps a pointer to the diff, so the local object has to live through every paint
    // below.
    rig.roll.takeDiff = &diff;
    // The number is an index into diff.added, so the note at beat 15 is the one held back.
    rig.roll.heldBack = { 1 };
    rig.roll.rebuildRows();
    rig.roll.selection = { 16 };
    rig.roll.playhead = 10.0;
    rig.roll.loopStart = 4.0;
    rig.roll.loopEnd = 8.0;
    auto image = rig.paintOnce();
    image = rig.paintOnce();
    LookTest::writeGallery (image, "roll_full");

    // The selected long note is orange, a plain one takes the track colour.
    const auto selected = pixelAt (image, rig.roll.noteRect (rig.notes()[16]).getCentre().translated (20.0f, 0.0f));
    EXPECT_GT (selected.getRed(), selected.getBlue() + 60) << selected.toDisplayString (true);
    const auto plain = pixelAt (image, rig.roll.noteRect (rig.notes()[0]).getCentre().translated (10.0f, 0.0f));
    EXPECT_GT (plain.getBlue(), plain.getRed() + 40) << plain.toDisplayString (true); // the first palette colour

    // A white key of the full strip is light, a black key dark.
    const auto c4Row = rig.roll.rowTop (rig.roll.rowOfPitch (60));
    // Three pixels below the row's top and 10 from the left lies inside the key strip, not the
    // grid.
    EXPECT_GT (image.getPixelAt (10, (int)(c4Row + 3)).getBrightness(), 0.7f);
    const auto cSharpRow = rig.roll.rowTop (rig.roll.rowOfPitch (61));
    EXPECT_LT (image.getPixelAt (10, (int)(cSharpRow + rig.roll.rowHeight() * 0.5)).getBrightness(), 0.3f);

    // Take notes: added green, held back pink.
    const auto added = pixelAt (image, rig.roll.noteRect (diff.added[0]).getCentre().translated (15.0f, 4.0f));
    EXPECT_GT (added.getGreen(), added.getRed() + 20) << added.toDisplayString (true);
    const auto heldRect = rig.roll.noteRect (diff.added[1]);
    // The held-back colour is sampled half a pixel inside the left edge, not in the middle of the
    // note.
    const auto held = pixelAt (image, { heldRect.getX() + 0.5f, heldRect.getCentreY() });
    EXPECT_GT (held.getRed(), held.getGreen() + 40) << held.toDisplayString (true);

    // The chips are laid out and clickable.
    EXPECT_FALSE (rig.roll.keyChip.isEmpty());
    EXPECT_FALSE (rig.roll.chaseChip.isEmpty());
    EXPECT_FALSE (rig.roll.scaleChip.isEmpty());
    for (const auto& chip : rig.roll.propChips)
        EXPECT_FALSE (chip.isEmpty());
    EXPECT_EQ (rig.roll.propertyText (3), "1 beat x4");
    EXPECT_TRUE (rig.roll.followChip.isEmpty());
    // The follow chip appears only while follow is off, and the flag takes effect on the chip at
    // the next paint.
    rig.roll.follow = false;
    rig.paintOnce();
    EXPECT_FALSE (rig.roll.followChip.isEmpty());
}

TEST (RollPainting, ChipsHideOnNarrowGridsAndHugeSelections)
{
    Rig narrow (songOf (16.0, { note (0.0, 1.0, 60) }), 620, 400);
    narrow.roll.selection = { 0 };
    narrow.paintOnce();
    EXPECT_TRUE (narrow.roll.propChips[0].isEmpty());

    // 20001 selected notes hide the property chips and 20000 show them. Only the selection shrinks
    // between the two paints, so its size decides and not the number of notes in the track.
    std::vector<SongNote> many (20001, note (0.0, 0.25, 60));
    Rig huge (songOf (16.0, many));
    for (int i = 0; i < 20001; ++i)
        huge.roll.selection.insert (i);
    huge.paintOnce();
    EXPECT_TRUE (huge.roll.propChips[0].isEmpty());
    huge.roll.selection.erase (0);
    huge.paintOnce();
    EXPECT_FALSE (huge.roll.propChips[0].isEmpty());
}

TEST (RollPainting, CompactStepViewAndZoomedRulerImages)
{
    // The chat card's compact roll with take notes.
    auto song = showcaseSong();
    const auto diff = showcaseDiff();
    {
        // The host is declared before the roll that refers to it, so it is destroyed after it. The
        // song and the diff sit outside the block for the same reason.
        QuietHost host;
        PianoRollEditor roll (host);
        roll.compact = true;
        roll.readOnly = true;
        roll.setSize (420, 160);
        roll.openTrack (&song, 0, true);
        roll.takeDiff = &diff;
        // takeDiff is a plain field set after the track was opened, so the rows are built again
        // with it in place.
        roll.rebuildRows();
        juce::Image image (juce::Image::ARGB, 420, 160, true);
        juce::Graphics g (image);
        roll.paint (g);
        LookTest::writeGallery (image, "roll_compact");
        EXPECT_TRUE (roll.chaseChip.isEmpty());
        const auto added = image.getPixelAt ((int)roll.noteRect (diff.added[0]).getCentreX(),
                                             (int)roll.noteRect (diff.added[0]).getCentreY());
        EXPECT_GT (added.getGreen(), added.getRed() + 20) << added.toDisplayString (true);
    }

    // A drum card: compact and fold paint the step view.
    {
        auto drums = songOf (8.0, { note (0.0, 0.25, 36, 1.0), note (1.0, 0.25, 38, 0.9), note (0.5, 0.25, 42, 0.5),
                                    note (1.5, 0.25, 42, 0.5) });
        QuietHost host;
        PianoRollEditor roll (host);
        roll.compact = roll.fold = true;
        roll.setSize (420, 110);
        roll.openTrack (&drums, 0, true);
        // Only the pitches in use get a row, highest first, so the kick on 36 is the bottom one.
        EXPECT_EQ (roll.rows, std::vector<int> ({ 42, 38, 36 }));
        juce::Image image (juce::Image::ARGB, 420, 110, true);
        juce::Graphics g (image);
        roll.paint (g);
        LookTest::writeGallery (image, "roll_steps");
        // Three equal rows fill the grid, and 2.5 row heights down is the middle of the bottom
        // row. The two samples sit 6 pixels into the steps at beats 0 and 0.25, of which only the
        // first holds a note on 36.
        const auto h = roll.gridArea().getHeight() / 3.0;
        const auto kick = image.getPixelAt ((int)roll.beatToX (0.0) + 6, (int)(roll.gridArea().getY() + 2.5 * h));
        const auto rest = image.getPixelAt ((int)roll.beatToX (0.25) + 6, (int)(roll.gridArea().getY() + 2.5 * h));
        EXPECT_GT (kick.getGreen(), rest.getGreen() + 60)
            << kick.toDisplayString (true) << " " << rest.toDisplayString (true);
    }

    // Zoomed in far enough for sixteenth labels.
    {
        Rig rig (showcaseSong());
        // At 160 pixels per beat a sixteenth is 40 pixels wide. The bubble is set by hand because
        // no wheel event takes place here, and the image is only written out.
        rig.roll.zoom = 160.0;
        rig.roll.selection = { 1, 2 };
        rig.roll.wheel.bubble = "vel x1.16   70-118";
        rig.roll.wheel.anchor = { 300, 300 };
        LookTest::writeGallery (rig.paintOnce(), "roll_chips_zoomed");
    }
}

TEST (RollPainting, TheVelocityLaneShowsNotesScrolledOutOfTheGrid)
{
    // High notes, the view scrolled to the lowest rows: no note is in the
    // grid, yet the lane still shows (and edits) their velocities.
    Rig rig (songOf (16.0, { note (1.0, 1.0, 96, 0.9), note (5.0, 1.0, 100, 0.5) }));
    // Without any vertical scroll range the notes could not leave the grid, and the test would
    // prove nothing.
    ASSERT_GT (rig.roll.maxScrollY(), 0.0);
    rig.roll.scrollY = rig.roll.maxScrollY();
    ASSERT_TRUE (rig.roll.noteRect (rig.notes()[0]).isEmpty()) << "the fixture scrolls the notes out of the grid";
    // Both ends of the scroll range are painted, so the lane is checked with the lowest rows in
    // view and with the highest.
    for (const auto scroll : { rig.roll.maxScrollY(), 0.0 })
    {
        rig.roll.scrollY = scroll;
        rig.roll.clampScrollY();
        // The same view is painted with and without notes, so a pixel that differs must come from
        // the notes. They are put back before the next pass, which needs them again.
        const auto withNotes = rig.paintOnce();
        const auto kept = rig.notes();
        rig.notes().clear();
        const auto empty = rig.paintOnce();
        rig.notes() = kept;

        const auto laneTop = rig.roll.getHeight() - rig.roll.velocityLaneHeight();
        for (const auto& n : kept)
        {
            const int x = (int)rig.roll.beatToX (n.start);
            int changed = 0;
            // Only the lane is scanned, from 2 pixels below its top down to the bottom, in the two
            // columns at the note's start. More than 10 changed pixels are required, so a stray
            // dot does not pass for a stem.
            for (int y = laneTop + 2; y < rig.roll.getHeight(); ++y)
                for (int dx = 0; dx < 2; ++dx)
                    changed += withNotes.getPixelAt (x + dx, y) != empty.getPixelAt (x + dx, y) ? 1 : 0;
            EXPECT_GT (changed, 10) << "stem of the note at beat " << n.start << ", scrollY " << scroll;
        }
    }
}
