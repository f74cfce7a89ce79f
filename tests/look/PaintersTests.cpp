/*
 * Paints chips, meters, digits, backdrops and icon buttons into small in-memory images and checks
 * single pixels against known colours, while level colours and key captions are checked by their
 * return values. The painted images start transparent, so a pixel's alpha tells how much was drawn
 * there and 0 means untouched. The backdrop cache is shared by the whole process, so the tests
 * that count its entries or compare its output clear it before and after.
 */
#include "LookTestEnvironment.h"

#include "look/Backdrop.h"
#include "look/IconButton.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/SevenSegment.h"

#include <gtest/gtest.h>

using LookTest::blank;
using LookTest::distance;

// The uncapped values follow a factor of 1.55: 0.1 gives 0.155, while 0.5 would give 0.775 and
// stops at 0.34. White on a transparent image makes the alpha at the centre the fill alpha itself.
TEST (Painters, ChipFillAlphaIsCapped)
{
    // Fill alpha 0.5 would be 0.775 uncapped; the pill fills at 0.34. 0.1 gives 0.155.
    const std::pair<float, float> cases[] = { { 0.5f, 0.34f }, { 0.1f, 0.155f }, { 0.0f, 0.0f } };
    for (const auto& [fill, expected] : cases)
    {
        auto image = blank (80, 20);
        juce::Graphics g (image);
        drawChip (g, { 0.0f, 0.0f, 80.0f, 20.0f }, juce::Colours::white, {}, juce::Font (11.0f), fill, 0.0f, false);
        EXPECT_NEAR (image.getPixelAt (40, 10).getFloatAlpha(), expected, 0.01f) << "fill alpha " << fill;
    }
}

TEST (Painters, MeterBarFillsByLevelAndClampsAboveOne)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 100.0f, 10.0f);
    // Both directions use the same 100 x 100 image; only the bar changes, from 100 x 10 lying to
    // 10 x 100 standing, so one pixel is one percent of the level either way.
    const auto paint = [&] (float level, bool vertical)
    {
        auto image = blank (100, 100);
        juce::Graphics g (image);
        drawMeterBar (g, vertical ? juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 100.0f) : area, level,
                      Palette::meterGreen, Palette::pink, vertical);
        return image;
    };

    // At or below 0.004 only the trough and its segment lines: every pixel inside is ink.
    for (auto level : { 0.004f, 0.0f, -1.0f })
    {
        const auto image = paint (level, false);
        for (int x = 4; x < 96; ++x)
            EXPECT_LE (distance (image.getPixelAt (x, 5), Palette::ink), 1) << "level " << level << " x " << x;
    }

    // Half a bar: filled up to the middle, trough beyond (x = 20 and 80 are off the segment lines).
    const auto half = paint (0.5f, false);
    // The gradient spans the whole bar, not the filled part: x = 20 of 100 is a 0.2 mix although
    // the fill ends at 50, where a gradient over the fill alone would already be at 0.4.
    EXPECT_LE (distance (half.getPixelAt (20, 5), Palette::meterGreen.interpolatedWith (Palette::pink, 0.2f)), 6);
    EXPECT_LE (distance (half.getPixelAt (80, 5), Palette::ink), 1);

    const auto up = paint (0.5f, true);
    // A vertical bar fills from the bottom, so y = 80 is 20 px up and has the same 0.2 mix as x =
    // 20 above, and y = 20 lies in the empty trough.
    EXPECT_LE (distance (up.getPixelAt (5, 80), Palette::meterGreen.interpolatedWith (Palette::pink, 0.2f)), 6);
    EXPECT_LE (distance (up.getPixelAt (5, 20), Palette::ink), 1);

    // 1.5 draws exactly the full bar of 1.0, hot highlight at its strongest.
    const auto over = paint (1.5f, false);
    const auto full = paint (1.0f, false);
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ (over.getPixelAt (x, 5).getARGB(), full.getPixelAt (x, 5).getARGB()) << x;
    EXPECT_GT (full.getPixelAt (92, 5).getRed(), full.getPixelAt (80, 5).getRed()) << "hot highlight at the end";
}

TEST (Painters, MeterColoursFollowTheLevelInDb)
{
    // The cases sit on both sides of each limit. A level of exactly -1.5 dB already has the middle
    // colour and exactly -8 dB the low one, so the upper colour of each pair needs a level
    // strictly above the limit.
    const std::pair<float, juce::uint32> cases[] = {
        { 0.0f, 0xffff6b8a },  { -1.4f, 0xffff6b8a }, { -1.5f, 0xffffd36b },
        { -7.9f, 0xffffd36b }, { -8.0f, 0xff3ddc97 }, { -60.0f, 0xff3ddc97 },
    };
    for (const auto& [db, colour] : cases)
        EXPECT_EQ (meterHighColour (db).getARGB(), colour) << db;
    // The level is linear in dB over 48 dB and clamped at both ends: (-24 + 48) / 48 = 0.5, +6 dB
    // stays at 1 and -90 dB at 0.
    EXPECT_FLOAT_EQ (meterLevelForDb (-48.0f), 0.0f);
    EXPECT_FLOAT_EQ (meterLevelForDb (-24.0f), 0.5f);
    EXPECT_FLOAT_EQ (meterLevelForDb (6.0f), 1.0f);
    EXPECT_FLOAT_EQ (meterLevelForDb (-90.0f), 0.0f);
}

TEST (Painters, SparkleFollowsTheAreaWidthOnBothAxes)
{
    // A 20 x 10 area: the star is 20 px high and overflows the area above and below.
    auto image = blank (40, 40);
    juce::Graphics g (image);
    drawSparkle (g, { 10.0f, 15.0f, 20.0f, 10.0f }, juce::Colours::white);
    // The area is centred on (20, 20) and 20 px wide, so the tips lie 10 px out, at y = 10 and y =
    // 30, while the area itself only covers y = 15 to 25. These four points are 6 px from the
    // centre along the arms.
    for (const auto& p : { juce::Point<int> (20, 14), { 20, 26 }, { 14, 20 }, { 26, 20 } })
        EXPECT_GT (image.getPixelAt (p.x, p.y).getAlpha(), 200) << p.toString();
    EXPECT_GT (image.getPixelAt (20, 11).getAlpha(), 0) << "the top tip reaches above the area";
    EXPECT_GT (image.getPixelAt (20, 28).getAlpha(), 0) << "the bottom tip reaches below it";
    // 7 px out on both axes is within the star's bounding square but outside its concave outline.
    EXPECT_EQ (image.getPixelAt (13, 13).getAlpha(), 0) << "the sides curve in";
    EXPECT_EQ (image.getPixelAt (20, 8).getAlpha(), 0);
}

TEST (Painters, SevenSegmentLightsOnlyTheMiddleForMinus)
{
    // One '-' right-aligned at x = 100, digit height 40: the digit's left edge is 100 - 1.34 d.
    auto image = blank (120, 40);
    juce::Graphics g (image);
    drawSevenSegment (g, { 0.0f, 0.0f, 100.0f, 40.0f }, "-", juce::Colours::white);
    // With height 40, d is 20.8, the digit's left edge is at about 72.1 and cx, its middle, is 82.
    // The last check at 82 - 20 = 62 is therefore clear of the digit.
    const auto d = 0.52f * 40.0f;
    const auto cx = (int)(100.0f - 1.34f * d + d * 0.5f);
    EXPECT_EQ (image.getPixelAt (cx, 20).getAlpha(), 255) << "g lit";
    for (const auto y : { 2, 37 }) // a and d: unlit but visible
        EXPECT_NEAR (image.getPixelAt (cx, y).getFloatAlpha(), 0.1f, 0.02f) << y;
    EXPECT_EQ (image.getPixelAt (cx - (int)d, 20).getAlpha(), 0) << "nothing left of the digit";

    // An empty text draws no digit at all, not even the faint unlit segments.
    auto empty = blank (120, 40);
    juce::Graphics ge (empty);
    drawSevenSegment (ge, { 0.0f, 0.0f, 100.0f, 40.0f }, "", juce::Colours::white);
    EXPECT_EQ (empty.getPixelAt (cx, 20).getAlpha(), 0);
}

TEST (Backdrop, CacheHoldsAtMostNineSizes)
{
    // Earlier tests may have left sizes in the shared cache, and the counts below are absolute.
    Backdrop::clearCache();
    auto target = blank (60, 60);
    juce::Graphics g (target);

    drawCachedBackdrop (g, { 0, 0, 1, 500 });
    drawCachedBackdrop (g, { 0, 0, 500, 1 });
    EXPECT_EQ (Backdrop::cachedSizeCount(), 0);
    EXPECT_EQ (target.getPixelAt (0, 0).getAlpha(), 0) << "a 1-px area draws nothing";

    // Widths 10 to 18 at one height make nine different sizes, which just fills the cache.
    for (int i = 0; i < 9; ++i)
        drawCachedBackdrop (g, { 0, 0, 10 + i, 20 });
    EXPECT_EQ (Backdrop::cachedSizeCount(), 9);
    drawCachedBackdrop (g, { 5, 5, 10, 20 }); // a size already held, elsewhere
    EXPECT_EQ (Backdrop::cachedSizeCount(), 9);
    drawCachedBackdrop (g, { 0, 0, 30, 20 }); // the tenth size empties the cache first
    EXPECT_EQ (Backdrop::cachedSizeCount(), 1);

    // Same width and height swapped are different sizes.
    drawCachedBackdrop (g, { 0, 0, 20, 30 });
    EXPECT_EQ (Backdrop::cachedSizeCount(), 2);
    Backdrop::clearCache();
}

TEST (Backdrop, CachedImageMatchesADirectPaint)
{
    Backdrop::clearCache();
    auto direct = blank (160, 90);
    {
        juce::Graphics g (direct);
        // The direct paint sits at the origin and the cached one at (20, 10), so a match also
        // shows that the picture moves with its area instead of being fixed to the target image.
        renderBackdrop (g, { 0, 0, 160, 90 });
    }
    auto cached = blank (200, 120);
    {
        juce::Graphics g (cached);
        drawCachedBackdrop (g, { 20, 10, 160, 90 });
        // The backdrop is opaque, so this draw replaces the first one instead of blending with it,
        // and the pixels can still equal a single direct paint.
        drawCachedBackdrop (g, { 20, 10, 160, 90 }); // second draw from the cache
    }
    for (const auto& p : { juce::Point<int> (0, 0), { 80, 45 }, { 159, 89 }, { 130, 5 } })
        EXPECT_EQ (cached.getPixelAt (p.x + 20, p.y + 10).getARGB(), direct.getPixelAt (p.x, p.y).getARGB());
    EXPECT_EQ (cached.getPixelAt (5, 5).getAlpha(), 0) << "nothing outside the area";
    EXPECT_EQ (direct.getPixelAt (80, 45).getAlpha(), 255) << "the backdrop is opaque";
    // Darkest at the top-left corner (vignette), a violet-blue wash elsewhere.
    EXPECT_LT (direct.getPixelAt (0, 0).getBrightness(), direct.getPixelAt (120, 30).getBrightness());
    Backdrop::clearCache();
}

TEST (Backdrop, GrainTileIsTheSameEveryRun)
{
    // Two freshly made tiles and the shared one have to agree in every pixel, so the grain may not
    // depend on a changing seed or on how often a tile was made.
    const auto a = Backdrop::makeGrainTile();
    const auto b = Backdrop::makeGrainTile();
    ASSERT_EQ (a.getWidth(), 128);
    ASSERT_EQ (a.getHeight(), 128);
    int light = 0, dark = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const auto p = a.getPixelAt (x, y);
            // ASSERT ends the test at the first differing pixel; EXPECT could report thousands of
            // them.
            ASSERT_EQ (p.getARGB(), b.getPixelAt (x, y).getARGB());
            ASSERT_EQ (p.getARGB(), Backdrop::grainTile().getPixelAt (x, y).getARGB());
            if (p.getAlpha() == 14)
                ++light;
            else if (p.getAlpha() == 18)
                ++dark;
            else
                ASSERT_EQ (p.getAlpha(), 0);
        }
    // About 3.8 % light and 3.5 % dark pixels of 16,384.
    EXPECT_NEAR (light, 623, 80);
    EXPECT_NEAR (dark, 573, 80);
    EXPECT_EQ (Backdrop::dotTile().getPixelAt (13, 13).getAlpha() > 0, true);
    EXPECT_EQ (Backdrop::dotTile().getPixelAt (3, 3).getAlpha(), 0);
}

namespace
{
// Paints the button without a window. It needs a size first, as a component without one has
// nothing to paint. The true makes JUCE ignore the component's own alpha, so any transparency
// measured comes from the paint code.
juce::Image paintButton (juce::Button& button, int w = 60, int h = 40)
{
    button.setSize (w, h);
    auto image = blank (w, h);
    juce::Graphics g (image);
    button.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (IconButton, PlayPulsesWithTheBeatOnlyWhilePhaseIsValid)
{
    IconButton play (IconButton::play, "Play");
    const auto idle = paintButton (play);
    // Only the text changes between the idle and the lit picture, so the text alone lights the
    // button.
    play.setButtonText ("Stop");
    const auto litNoPhase = paintButton (play);
    // A negative phase means no beat to follow and has to look exactly like having no callback.
    play.phase = [] { return -1.0f; };
    const auto litIdlePhase = paintButton (play);
    play.phase = [] { return 0.0f; };
    const auto onBeat = paintButton (play);
    play.phase = [] { return 0.999f; };
    const auto beforeBeat = paintButton (play);

    const juce::Point<int> body (8, 20); // inside the body, outside the icon box
    EXPECT_LT (idle.getPixelAt (body.x, body.y).getAlpha(), 40) << "unlit is a faint white wash";
    EXPECT_GT (litNoPhase.getPixelAt (body.x, body.y).getAlpha(), 250);
    EXPECT_EQ (litIdlePhase.getPixelAt (body.x, body.y).getARGB(), litNoPhase.getPixelAt (body.x, body.y).getARGB());
    EXPECT_GT (onBeat.getPixelAt (body.x, body.y).getBrightness(),
               litNoPhase.getPixelAt (body.x, body.y).getBrightness() + 0.03f)
        << "on the beat the button flashes";
    // The flash fades over the beat: at phase 0.999 it is nearly gone, so the brightness is back
    // at the steady lit level just before the next beat raises it again.
    EXPECT_NEAR (beforeBeat.getPixelAt (body.x, body.y).getBrightness(),
                 litNoPhase.getPixelAt (body.x, body.y).getBrightness(), 0.01f);
    // Stop shows an accent square in the icon box.
    EXPECT_LE (distance (litNoPhase.getPixelAt (30, 20), Palette::accent), 2);
}

TEST (IconButton, DisabledDrawsAtThirtyEightPercent)
{
    IconButton record (IconButton::record, "Rec");
    record.setToggleState (true, juce::dontSendNotification);
    const auto enabled = paintButton (record);
    record.setEnabled (false);
    const auto disabled = paintButton (record);
    const auto a = enabled.getPixelAt (8, 20).getFloatAlpha();
    // Without this the comparison below would also hold for a button that draws nothing, as 0.38 x
    // 0 is 0.
    ASSERT_GT (a, 0.9f);
    EXPECT_NEAR (disabled.getPixelAt (8, 20).getFloatAlpha(), 0.38f * a, 0.02f);
    // Recording: a red disc round a white core.
    EXPECT_GT (enabled.getPixelAt (30, 20).getBrightness(), 0.9f);
}

TEST (Painters, KeyCaptionsKeepTheFlatAndTheMinorSmall)
{
    // The root letter becomes a capital, a flat after it stays a small b, and a word after a space
    // is set in capitals. An m directly after the root stays small, as in Ebm. In "bb minor" the
    // first b is the root and the second the flat; "atonal" has no root and is raised as a whole.
    // Outer spaces are dropped.
    const std::pair<const char*, const char*> cases[] = { { "Bb minor", "Bb MINOR" },
                                                          { "bb minor", "Bb MINOR" },
                                                          { "A minor", "A MINOR" },
                                                          { "F# major", "F# MAJOR" },
                                                          { "Ebm", "Ebm" },
                                                          { "F#m", "F#m" },
                                                          { "B major", "B MAJOR" },
                                                          { "C", "C" },
                                                          { "", "" },
                                                          { "  Db dorian ", "Db DORIAN" },
                                                          { "atonal", "ATONAL" } };
    for (const auto& [key, caption] : cases)
        EXPECT_EQ (keyCaption (key), juce::String (caption)) << key;
}
