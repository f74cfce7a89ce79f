// The ruler's geometry, hit areas and painting.
#include "LookTestEnvironment.h"

#include "arrange/Ruler.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

using namespace vexadaw;

TEST (Ruler, BarLabelsThinOutAsTheZoomFalls)
{
    // The widths come in pairs that straddle a limit: 26 still labels every bar while 25 drops to
    // every fourth, 7.0 and 6.9 split steps 4 and 16, and 2.0 and 1.9 split 16 and 64. Moving a
    // limit by even 0.1 px at the low end breaks a case.
    struct Case
    {
        double pixelsPerBar;
        int step;
    };
    for (const auto& c : { Case{ 48.0, 1 }, Case{ 26.0, 1 }, Case{ 25.0, 4 }, Case{ 7.0, 4 }, Case{ 6.9, 16 },
                           Case{ 2.0, 16 }, Case{ 1.9, 64 } })
        EXPECT_EQ (Ruler::barStep (c.pixelsPerBar), c.step) << c.pixelsPerBar;
}

TEST (Ruler, TimeAxisStartsAtTheInsetAndClampsToTheSong)
{
    Ruler r;
    r.setSize (614, 24);
    // With no zoom set the song fills the width: 614 px less the 214 px inset leaves 400 px for 16
    // beats, so 25 px a beat, and beat 4 lies at 214 + 100 = 314.
    r.totalBeats = 16.0;
    EXPECT_NEAR (r.effectivePixelsPerBeat(), 25.0, 1e-9);
    EXPECT_NEAR (r.beatToX (4.0), 314.0f, 1e-4);
    // Half a beat is 12.5 px, so 12 px past beat 4 rounds back to it and 13 px rounds on to 5.
    EXPECT_DOUBLE_EQ (r.xToBeat (314 + 12), 4.0);
    EXPECT_DOUBLE_EQ (r.xToBeat (314 + 13), 5.0) << "nearest beat";
    EXPECT_DOUBLE_EQ (r.xToBeat (0), 0.0);
    EXPECT_DOUBLE_EQ (r.xToBeat (5000), 16.0);
    // An explicit zoom replaces the fitted one and the view start is subtracted first: 214 + (9 -
    // 8) * 40 = 254.
    r.viewStart = 8.0;
    r.pixelsPerBeat = 40.0;
    EXPECT_NEAR (r.beatToX (9.0), 254.0f, 1e-4);
    r.barToBeat = [] (double bar) { return bar * 3.0; };
    EXPECT_DOUBLE_EQ (r.barStartBeat (2.0), 6.0);
}

TEST (Ruler, MetreChipSitsRightOfTheTempoChipOfItsBar)
{
    Ruler r;
    r.setSize (800, 24);
    r.totalBeats = 32.0;
    r.tempoPoints = { { 2.0, 120.0, 1.0 } };
    r.meterPoints = { { 2.0, 4, 4 }, { 4.0, 3, 4 } };
    r.sections = { { "Verse", 0.0 }, { "Chorus", 4.0 } };
    // Chip positions are given in bars but beatToX takes beats, so bar 2 of 4/4 is beat 8.
    const auto barX = r.beatToX (8.0);
    const int y = 16;
    EXPECT_EQ (r.tempoChipAt ({ (int)barX + 4, y }), 0);
    EXPECT_EQ (r.meterChipAt ({ (int)barX + 4, y }), -1) << "the tempo chip's place";
    const auto offset = r.meterChip (0).getX() - barX;
    EXPECT_GT (offset, 20.0f);
    EXPECT_EQ (r.meterChipAt ({ (int)(barX + offset) + 3, y }), 0);
    // Bar 4 has no tempo point but the "Chorus" chip: the metre chip starts right of it.
    const auto chorus = r.sectionChip (1);
    EXPECT_NEAR (r.meterChip (1).getX(), chorus.getRight() + 4.0f, 1e-4);
    EXPECT_FALSE (r.meterChip (1).intersects (chorus));
    EXPECT_EQ (r.sectionAt (chorus.getCentre().toInt()), 1);
    EXPECT_EQ (r.sectionAt ({ (int)chorus.getCentreX(), 5 }), -1);
    EXPECT_EQ (r.sectionAt (r.meterChip (1).getCentre().toInt()), -1) << "the metre chip is not the section's";
    EXPECT_EQ (r.meterChipAt (r.meterChip (1).getCentre().toInt()), 1);
}

TEST (Ruler, LoopRegionIsClippedToTheInset)
{
    // The sampled pixel lies 2 px right of the inset, which is beat 8.1 at 20 px a beat. A loop
    // over 2 to 12 covers it; one over 2 to 6 ends left of the inset and must leave no colour
    // there.
    const auto violetAt = [] (double start, double end)
    {
        Ruler r;
        r.setSize (600, 24);
        r.totalBeats = 32.0;
        r.viewStart = 8.0;
        r.pixelsPerBeat = 20.0;
        r.loopStart = start;
        r.loopEnd = end;
        auto image = r.createComponentSnapshot (r.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (r.leftInset + 2, 12);
    };
    const auto none = violetAt (-1.0, -1.0);
    const auto starting = violetAt (2.0, 12.0); // starts left of the view
    const auto ended = violetAt (2.0, 6.0);     // ends left of it
    EXPECT_GT (LookTest::distance (starting, none), 8);
    EXPECT_EQ (ended, none);
}

TEST (Ruler, Gallery)
{
    Ruler r;
    r.setSize (1000, 24);
    r.totalBeats = 64.0;
    r.sections = { { "Intro", 0.0 }, { "Verse", 4.0 }, { "Chorus", 8.0 } };
    r.tempoPoints = { { 0.0, 120.0, 1.0 }, { 8.0, 128.0, 0.0 } };
    r.meterPoints = { { 0.0, 4, 4 }, { 12.0, 7, 8 } };
    r.chords = { { 0.0, "Am" }, { 4.0, "F" }, { 8.0, "C" }, { 12.0, "G" }, { 16.0, "Am7" } };
    r.energy = { 0.2f, 0.3f, 0.4f, 0.4f, 0.6f, 0.6f, 0.7f, 0.8f, 1.0f, 0.9f, 0.9f, 1.0f, 0.5f, 0.4f, 0.3f, 0.2f };
    r.loopStart = 16.0;
    r.loopEnd = 32.0;
    r.playheadBeat = 20.0;
    auto image = r.createComponentSnapshot (r.getLocalBounds(), true, 1.0f);
    LookTest::writeGallery (image, "ruler");
    // The playhead's white line.
    EXPECT_GT (image.getPixelAt ((int)r.beatToX (20.0), 18).getBrightness(), 0.85f);

    r.pixelsPerBeat = 50.0; // beat ticks and every bar numbered
    LookTest::writeGallery (r.createComponentSnapshot (r.getLocalBounds(), true, 1.0f), "ruler_zoomed");
}
