/*
 * Checks how the roll maps beats to x and pitches to rows, and how scrolling, zooming and the
 * moving playhead change that mapping. Each test builds a Rig around a small song, sets fields or
 * sends wheel events, then compares the mapping with values worked out from the grid's own width
 * and height, so no screen size is fixed. Flags such as compact, fold and scaleView are plain
 * fields, and the tests call rebuildRows() after setting them or changing the notes, before they
 * read rows.
 */
#include "RollTestRig.h"

#include "editors/roll/RollMusic.h"

using namespace RollTest;

TEST (RollGeometry, SongsLongerThan64BeatsShow64AndShorterOnesFillTheGrid)
{
    Rig longSong (songOf (100.0));
    const auto grid = longSong.roll.gridArea();
    EXPECT_NEAR (grid.getWidth() / longSong.roll.pixelsPerBeat(), 64.0, 1.0e-9);
    // The right edge reads as beat 64 only if the view also starts at beat 0, which the width
    // check alone would not show.
    EXPECT_NEAR (longSong.roll.xToBeat (grid.getRight()), 64.0, 1.0e-9);

    Rig shortSong (songOf (32.0));
    EXPECT_NEAR (shortSong.roll.beatToX (32.0), shortSong.roll.gridArea().getRight(), 1.0e-6);
}

TEST (RollGeometry, CtrlWheelNeverZoomsOutPastTheWholeSongAndKeepsTheBeatUnderThePointer)
{
    Rig rig (songOf (100.0));
    const auto grid = rig.roll.gridArea();
    const juce::Point<float> pointer ((float)grid.getX() + 300.0f, (float)grid.getCentreY());

    // Six notches zoom in first, so the seventh is measured from an already zoomed view; the beat
    // is read just before it.
    for (int i = 0; i < 6; ++i)
        rig.wheel (pointer, 1.0f, ctrl);
    const auto beat = rig.roll.xToBeat (pointer.x);
    rig.wheel (pointer, 1.0f, ctrl);
    EXPECT_NEAR (rig.roll.xToBeat (pointer.x), beat, 1.0e-6);

    // Forty notches out outweigh the seven in and run into the limit, where 100 beats span the
    // grid and the scroll is back at exactly 0.
    for (int i = 0; i < 40; ++i)
        rig.wheel (pointer, -1.0f, ctrl);
    EXPECT_GE (rig.roll.pixelsPerBeat(), grid.getWidth() / 100.0 - 1.0e-9);
    EXPECT_LE (rig.roll.beatToX (100.0), grid.getRight() + 1.0e-6);
    EXPECT_EQ (rig.roll.scrollBeat, 0.0);
}

TEST (RollGeometry, AnEmptyTrackShowsRowsAroundMiddleC)
{
    struct Case
    {
        bool compact, fold;
        int first, last, count;
    };
    // Rows run from high pitch to low. Compact without notes shows 60 plus and minus 6, so 66 down
    // to 54 is 13 rows; fold without notes keeps the single row 60 instead of leaving rows empty.
    for (const auto& c : { Case{ false, false, 127, 0, 128 }, Case{ true, false, 66, 54, 13 },
                           Case{ true, true, 60, 60, 1 }, Case{ false, true, 60, 60, 1 } })
    {
        Rig rig (songOf (16.0));
        rig.roll.compact = c.compact;
        rig.roll.fold = c.fold;
        rig.roll.rebuildRows();
        ASSERT_EQ ((int)rig.roll.rows.size(), c.count) << c.compact << c.fold;
        EXPECT_EQ (rig.roll.rows.front(), c.first);
        EXPECT_EQ (rig.roll.rows.back(), c.last);
    }
}

TEST (RollGeometry, ScaleFoldGivesAnOutOfScalePitchARowOnlyWhileANoteSitsOnIt)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 60) }, "C"));
    rig.roll.scaleView = 2;
    rig.roll.rebuildRows();
    const int fSharp3 = 54;
    EXPECT_EQ (rig.roll.rowOfPitch (fSharp3), -1);
    // Pitches 0..119 are ten octaves with 7 white keys each, and 120..127 add C, D, E, F and G: 70
    // + 5 = 75.
    EXPECT_EQ ((int)rig.roll.rows.size(), 75); // the white keys of 0..127

    rig.notes().push_back (note (1.0, 1.0, fSharp3));
    rig.roll.rebuildRows();
    const auto row = rig.roll.rowOfPitch (fSharp3);
    // A row of -1 cast to size_t would index far outside rows, so the test has to stop here.
    ASSERT_GE (row, 0);
    EXPECT_EQ (rig.roll.rows[(size_t)row], fSharp3);

    // Drawn, hit and dragged in the row whose key shows its pitch.
    rig.roll.ensurePitchesVisible (fSharp3, fSharp3);
    const auto centre = rig.centreOf (1);
    EXPECT_EQ (rig.roll.rows[(size_t)rig.roll.rowAtY (centre.y)], fSharp3);
    bool right = false;
    EXPECT_EQ (rig.roll.hitNote (centre.toInt(), right), 1);

    rig.notes().pop_back();
    rig.roll.rebuildRows();
    EXPECT_EQ (rig.roll.rowOfPitch (fSharp3), -1);
}

TEST (RollGeometry, KeyTextsGiveTonicAndScale)
{
    struct Case
    {
        const char* key;
        bool known;
        int tonic;
        std::vector<int> scale;
    };
    // Each scale is listed from its tonic but compared as a set of pitch classes, so order is
    // irrelevant. "Cmaj7" must not be taken for minor because of its m, and " eb minor" covers a
    // leading space and a lower-case tonic.
    const Case cases[] = {
        { "C#m", true, 1, { 1, 3, 4, 6, 8, 9, 11 } },
        { "Cmaj7", true, 0, { 0, 2, 4, 5, 7, 9, 11 } },
        { " eb minor", true, 3, { 3, 5, 6, 8, 10, 11, 1 } },
        { "Bb", true, 10, { 10, 0, 2, 3, 5, 7, 9 } },
        { "H", false, 0, {} },
        { "", false, 0, {} },
    };
    for (const auto& c : cases)
    {
        std::array<bool, 12> scale{};
        int tonic = 0;
        ASSERT_EQ (vexadaw::roll::parseKeyScale (c.key, scale, tonic), c.known) << c.key;
        if (! c.known)
            continue;
        EXPECT_EQ (tonic, c.tonic) << c.key;
        std::array<bool, 12> expected{};
        for (auto pc : c.scale)
            expected[(size_t)pc] = true;
        EXPECT_EQ (scale, expected) << c.key;
    }

    // No key: no tint and no scale lock.
    Rig rig (songOf (16.0, {}, "H"));
    EXPECT_FALSE (rig.roll.keyKnown);
    rig.roll.scaleLock = true;
    EXPECT_EQ (rig.roll.snapPitch (61, 0.0), 61);
}

TEST (RollGeometry, ChaseJumpsOnceAndAHorizontalScrollPausesFollowUntilTheTransportStops)
{
    Rig rig (songOf (400.0));
    const auto visible = rig.roll.gridArea().getWidth() / rig.roll.pixelsPerBeat();

    // With 64 beats visible the view starts at 200 - 9.6 = 190.4, leaving 15 % of it before the
    // playhead.
    rig.roll.setPlayhead (200.0);
    EXPECT_NEAR (rig.roll.scrollBeat, 200.0 - visible * 0.15, 1.0e-9);
    EXPECT_FALSE (rig.roll.chasePending);

    // Follow pages when the playhead passes 85 % of the view.
    rig.roll.setPlayhead (rig.roll.scrollBeat + visible * 0.9);
    EXPECT_NEAR (rig.roll.scrollBeat, rig.roll.playhead - visible * 0.15, 1.0e-9);

    const auto grid = rig.roll.gridArea();
    rig.wheel (grid.getCentre().toFloat(), -1.0f, shift);
    EXPECT_TRUE (rig.roll.followPaused);
    const auto scrolled = rig.roll.scrollBeat;
    // A whole view further would page if follow were active, so an unchanged scroll proves the
    // pause.
    rig.roll.setPlayhead (rig.roll.playhead + visible);
    EXPECT_EQ (rig.roll.scrollBeat, scrolled);

    // A negative playhead means the transport has stopped.
    rig.roll.setPlayhead (-1.0);
    EXPECT_FALSE (rig.roll.followPaused);
}

TEST (RollGeometry, TheFitShowsTheNotesAndWheelAndRowSizeKeepTheirAnchors)
{
    Rig rig (songOf (16.0, { note (0.0, 1.0, 36), note (1.0, 1.0, 48) }));
    const auto grid = rig.roll.gridArea();
    for (const auto pitch : { 36, 48 })
    {
        const auto top = rig.roll.rowTop (rig.roll.rowOfPitch (pitch));
        EXPECT_GE (top, grid.getY());
        EXPECT_LE (top + rig.roll.rowHeight(), grid.getBottom());
    }

    const juce::Point<float> pointer ((float)grid.getCentreX(), (float)grid.getY() + 100.0f);
    const auto pitch = rig.roll.rows[(size_t)rig.roll.rowAtY (pointer.y)];
    // Ctrl and shift together change the row height; the pitch under the pointer must stay there.
    rig.wheel (pointer, 1.0f, juce::ModifierKeys (ctrl.getRawFlags() | shift.getRawFlags()));
    EXPECT_EQ (rig.roll.rows[(size_t)rig.roll.rowAtY (pointer.y)], pitch);
    EXPECT_NEAR (rig.roll.rowHeight(), std::min (40.0, rig.roll.rowHeightSetting), 1.0e-9);

    const auto before = rig.roll.scrollY;
    rig.wheel (pointer, -0.5f);
    // Half a notch scrolls by 7.5 % of the grid height, stopping at maxScrollY().
    EXPECT_NEAR (rig.roll.scrollY, std::min (rig.roll.maxScrollY(), before + grid.getHeight() * 0.5 * 0.15), 1.0e-9);
}

TEST (RollGeometry, APlayheadStepWithinTheViewRepaintsOnlyTwoStripsAroundThePlayhead)
{
    Rig rig (songOf (64.0));
    rig.roll.chase = false;
    rig.roll.openTrack (&rig.session.song(), 0, false);
    rig.roll.setPlayhead (10.0);
    // The scroll is read after the first setPlayhead(), so the comparison covers just the step of
    // 0.1 beats.
    const auto scroll = rig.roll.scrollBeat;
    rig.roll.setPlayhead (10.1);
    EXPECT_EQ (rig.roll.scrollBeat, scroll);

    const auto strips = rig.roll.playheadStrips (10.0, 10.1);
    ASSERT_EQ (strips.size(), 2u);
    for (const auto& [strip, beat] : { std::pair (strips[0], 10.0), std::pair (strips[1], 10.1) })
    {
        const auto x = rig.roll.beatToX (beat);
        EXPECT_EQ (strip.getWidth(), 82);
        EXPECT_EQ (strip.getHeight(), rig.roll.getHeight());
        // The strip holds the playhead line, its bar and the 72-px trail's newest part.
        EXPECT_LE (strip.getX(), x - 72.0);
        EXPECT_GE (strip.getRight(), x + 3.0);
    }
    // From -1 there is no old playhead line to erase, which leaves one strip for the new position.
    EXPECT_EQ (rig.roll.playheadStrips (-1.0, 4.0).size(), 1u);
}
