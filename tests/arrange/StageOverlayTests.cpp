// The stage veil and the ghost glass painted into images, with a clock the
// test moves; the PNGs land in the build tree's gallery.
#include "LookTestEnvironment.h"

#include "arrange/GhostGlass.h"
#include "arrange/StageVeil.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
// Calls paint directly, so a component that is hidden or has no window still draws. The image has
// the component's size, which lets tests probe it with component coordinates, and the transparent
// default background keeps alpha readable as a sign that something was painted.
juce::Image paintInto (juce::Component& c, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paint (g);
    return image;
}

juce::Colour at (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// The probe points of the tests depend on these rectangles: (190, 400) is the middle of the rack,
// and x = 700 runs down the middle of the focus column, which spans 440 to 960.
struct VeilRig
{
    StageVeil veil;
    VeilRig()
    {
        veil.setSize (1400, 700);
        veil.rackRect = { 40, 200, 300, 400 };
        veil.focusRect = { 440, 0, 520, 700 };
        veil.bpm = 124;
        veil.songKey = "F# minor";
        veil.lengthBars = 32;
        veil.trackCount = 6;
        veil.sectionNames = { "intro", "verse", "drop" };
        veil.currentSection = 1;
    }
};

// The clock lambda captures this, so a rig must stay where it was built; a copy would still read
// the first rig's time. Time moves only when a test adds to nowMs.
struct GlassRig
{
    GhostGlass glass;
    juce::uint32 nowMs = 5000;
    GlassRig()
    {
        glass.clock = [this] { return nowMs; };
        glass.stillMode = false;
        glass.setSize (800, 300);
    }
};
} // namespace

TEST (StageVeil, AlphaStepsBringInTheLayersInOrder)
{
    VeilRig rig;
    rig.veil.alpha = 0.01f;
    const auto none = paintInto (rig.veil);
    EXPECT_EQ (at (none, 700, 350).getAlpha(), 0);
    // An almost invisible veil has to return before it renders its image, not merely draw it
    // faintly.
    EXPECT_EQ (rig.veil.getRenderCount(), 0);

    // Between 0.35 and 0.4: the rack shows, the top bar does not.
    rig.veil.alpha = 0.38f;
    const auto low = paintInto (rig.veil);
    EXPECT_GT (at (low, 190, 400).getAlpha(), 0);
    EXPECT_NE (at (low, 190, 400), at (low, 700, 400));
    // Both points lie in the same column, one inside the top bar's height and one below it. A
    // small difference means no bar is drawn; at full alpha the same pair has to differ clearly.
    EXPECT_LT (LookTest::distance (at (low, 700, 7), at (low, 700, 40)), 6);
    EXPECT_TRUE (rig.veil.cardBounds().isEmpty());

    rig.veil.alpha = 1.0f;
    const auto full = paintInto (rig.veil);
    EXPECT_GT (LookTest::distance (at (full, 700, 7), at (full, 700, 40)), 12);
    EXPECT_FALSE (rig.veil.cardBounds().isEmpty());
    LookTest::writeGallery (full, "stage_veil");

    // The card shows only above 0.55.
    rig.veil.alpha = 0.55f;
    EXPECT_TRUE (rig.veil.cardBounds().isEmpty());
    rig.veil.alpha = 0.56f;
    EXPECT_FALSE (rig.veil.cardBounds().isEmpty());
}

TEST (StageVeil, CardKeepsClearOfTheCentreColumnAndSizesToItsRows)
{
    VeilRig rig;
    rig.veil.alpha = 1.0f;
    // The card's right edge is 24 + 152 = 176: the column must start beyond 186.
    rig.veil.focusRect = { 186, 0, 500, 700 };
    EXPECT_TRUE (rig.veil.cardBounds().isEmpty());
    rig.veil.focusRect = { 187, 0, 500, 700 };
    EXPECT_FALSE (rig.veil.cardBounds().isEmpty());
    // An empty rectangle starts at x = 0 and would fail the clearance rule, so it has to count as
    // no column at all.
    rig.veil.focusRect = {};
    EXPECT_FALSE (rig.veil.cardBounds().isEmpty());

    // Four rows with a key, three without; sections reserve at most ten lines.
    EXPECT_FLOAT_EQ (rig.veil.cardBounds().getHeight(), 4 * 30 + 52 + 3 * 17 + 30);
    rig.veil.songKey = {};
    rig.veil.sectionNames.clear();
    EXPECT_FLOAT_EQ (rig.veil.cardBounds().getHeight(), 3 * 30 + 52);
    for (int i = 0; i < 25; ++i)
        rig.veil.sectionNames.add ("part " + juce::String (i));
    EXPECT_FLOAT_EQ (rig.veil.cardBounds().getHeight(), 3 * 30 + 52 + 10 * 17 + 30);
    // The 342 px card no longer fits a veil 200 px high, so its height is capped 40 px below the
    // veil's. The paint afterwards checks that drawing copes with more names than the card has
    // room for.
    rig.veil.setSize (1400, 200);
    EXPECT_FLOAT_EQ (rig.veil.cardBounds().getHeight(), 160.0f);
    paintInto (rig.veil);
}

TEST (StageVeil, RendersItsImageOncePerKey)
{
    VeilRig rig;
    rig.veil.alpha = 0.7f;
    paintInto (rig.veil);
    paintInto (rig.veil);
    EXPECT_EQ (rig.veil.getRenderCount(), 1);
    // The image key holds the alpha rounded to 64ths: 0.7 gives 44.8 and 0.705 gives 45.12, both
    // step 45, while 0.75 gives 48 and forces a new image.
    rig.veil.alpha = 0.705f; // the same of 64 steps
    paintInto (rig.veil);
    EXPECT_EQ (rig.veil.getRenderCount(), 1);
    rig.veil.alpha = 0.75f;
    paintInto (rig.veil);
    rig.veil.currentSection = 2; // the card is live, not in the image
    paintInto (rig.veil);
    // The count covers both paints above: the alpha step cost one render and the section change
    // none. The rack rectangle is part of the key, so a shift of one pixel renders again.
    EXPECT_EQ (rig.veil.getRenderCount(), 2);
    rig.veil.rackRect = rig.veil.rackRect.translated (1, 0);
    paintInto (rig.veil);
    EXPECT_EQ (rig.veil.getRenderCount(), 3);
}

TEST (GhostGlass, TabsOnlyOnPanesOverSixtyByTwenty)
{
    struct Case
    {
        float w, h;
        bool tab;
    };
    // Both limits are exclusive and both must be passed: 60 x 40 fails on width alone and 200 x 20
    // on height alone.
    for (const auto& c : { Case{ 61, 21, true }, Case{ 60, 40, false }, Case{ 200, 20, false }, Case{ 300, 80, true } })
        EXPECT_EQ (GhostGlass::tabFor ({ 10.0f, 10.0f, c.w, c.h }).isEmpty(), ! c.tab) << c.w << "x" << c.h;
}

TEST (GhostGlass, ModesBlendAndShownTakesKeepOnlyOutlines)
{
    GlassRig rig;
    const std::vector<juce::Rectangle<int>> panes{ { 20, 20, 400, 60 }, { 20, 100, 400, 60 } };
    rig.glass.setPanes (panes, { "bass", "keys" }, 2);
    EXPECT_TRUE (rig.glass.isVisible());
    rig.glass.tick();
    EXPECT_FLOAT_EQ (rig.glass.paneFade ("bass"), 0.0f);
    // The fade-in lasts 200 ms, so 100 ms gives 0.5; at 250 ms the value has to stay clamped at 1.
    rig.nowMs += 100;
    EXPECT_FLOAT_EQ (rig.glass.paneFade ("bass"), 0.5f);
    rig.nowMs += 150;
    EXPECT_FLOAT_EQ (rig.glass.paneFade ("bass"), 1.0f);
    LookTest::writeGallery (paintInto (rig.glass, juce::Colour (0xff11131b)), "ghost_glass_mode2");

    rig.glass.setPanes (panes, { "bass", "keys" }, 3);
    rig.nowMs += 110; // half way through the 220 ms blend
    EXPECT_FLOAT_EQ (rig.glass.glassStrength(), 0.5f);
    LookTest::writeGallery (paintInto (rig.glass, juce::Colour (0xff11131b)), "ghost_glass_mid_blend");
    rig.nowMs += 200;
    EXPECT_FLOAT_EQ (rig.glass.glassStrength(), 0.0f);
    const auto shown = paintInto (rig.glass, juce::Colour (0xff11131b));
    // Inside a pane, away from its outline and tab: the lanes show through.
    EXPECT_EQ (at (shown, 200, 50), juce::Colour (0xff11131b));
    LookTest::writeGallery (shown, "ghost_glass_mode3");

    rig.glass.setPanes (panes, { "bass", "keys" }, 1);
    rig.nowMs += 400;
    LookTest::writeGallery (paintInto (rig.glass, juce::Colour (0xff11131b)), "ghost_glass_mode1");
    EXPECT_NE (paintInto (rig.glass, juce::Colour (0xff11131b)).getPixelAt (200, 50), juce::Colour (0xff11131b));

    // Names that stay keep their first-seen time; new names start fading in.
    rig.glass.setPanes ({ panes[0], { 20, 180, 400, 60 } }, { "bass", "pad" }, 1);
    EXPECT_FLOAT_EQ (rig.glass.paneFade ("bass"), 1.0f);
    EXPECT_FLOAT_EQ (rig.glass.paneFade ("pad"), 0.0f);
}

TEST (GhostGlass, VerdictsCloseWithTheirOwnDurationsAcrossTheCounterWrap)
{
    GlassRig rig;
    // The closing starts at this time and ends after the 32-bit counter has passed zero, so the
    // elapsed time must come from an unsigned difference; comparing the raw values would go wrong
    // once now is smaller than the start.
    rig.nowMs = 0xffffff00u; // 256 ms before the counter wraps
    rig.glass.setPanes ({ { 20, 20, 400, 60 } }, { "bass" }, 2);
    rig.glass.beginVerdictTransition (true); // before the first tick: nothing
    EXPECT_FALSE (rig.glass.isTransitioning());
    rig.glass.tick();

    rig.glass.beginVerdictTransition (true);
    EXPECT_TRUE (rig.glass.isTransitioning());
    EXPECT_EQ (rig.glass.getTransitionMs(), 470);
    // Taking the panes away must not hide the glass while the closing still plays; the tick that
    // ends the closing hides it.
    rig.glass.setPanes ({}, {}, 0);
    EXPECT_TRUE (rig.glass.isVisible());
    rig.nowMs += 235; // mid-way, still before the wrap
    LookTest::writeGallery (paintInto (rig.glass, juce::Colour (0xff11131b)), "ghost_glass_keep_mid");
    rig.glass.tick();
    EXPECT_TRUE (rig.glass.isTransitioning());
    // 235 + 234 = 469 ms, one short of the 470 ms duration, so the closing is still running; the
    // next millisecond ends it.
    rig.nowMs += 234; // now past the wrap, 469 ms in
    rig.glass.tick();
    EXPECT_TRUE (rig.glass.isTransitioning());
    rig.nowMs += 1;
    rig.glass.tick();
    EXPECT_FALSE (rig.glass.isTransitioning());
    EXPECT_FALSE (rig.glass.isVisible());

    rig.glass.setPanes ({ { 20, 20, 400, 60 } }, { "bass" }, 2);
    rig.glass.beginVerdictTransition (false);
    EXPECT_EQ (rig.glass.getTransitionMs(), 380);
    // Half of the 380 ms closing, so the picture shows its middle.
    rig.nowMs += 190;
    LookTest::writeGallery (paintInto (rig.glass, juce::Colour (0xff11131b)), "ghost_glass_pass_mid");
}

TEST (GhostGlass, StillModeShowsPanesAtFullStrengthAndPlaysNoClosing)
{
    GlassRig rig;
    // Set before the panes arrive, and the clock is not moved afterwards: the full fade and blend
    // must come from still mode, not from elapsed time.
    rig.glass.stillMode = true;
    rig.glass.setPanes ({ { 20, 20, 400, 60 } }, { "bass" }, 3);
    rig.glass.tick();
    EXPECT_FLOAT_EQ (rig.glass.paneFade ("bass"), 1.0f);
    EXPECT_FLOAT_EQ (rig.glass.modeBlend(), 1.0f);
    rig.glass.beginVerdictTransition (true);
    EXPECT_FALSE (rig.glass.isTransitioning());
}
