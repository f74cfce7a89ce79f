// The hearing strip on screen: clicks that seek and its two pictures.
#include "HearToolRoot.h"
#include "mixer/HearStrip.h"

#include "LookTestEnvironment.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::ToolRoot;
using vexadaw::test::twoSeconds;
using vexadaw::test::waitUntil;

//==============================================================================
TEST (HearStrip, ClicksSeekOnlyOverAResult)
{
    ToolRoot t;
    HearStrip strip;
    // Clicks below count on this size: the picture starts at headerWidth 210 and ends 6 px before
    // the right edge, so it is 1010 - 210 - 6 = 794 px wide.
    strip.setSize (1010, 46);
    strip.headerWidth = 210;
    std::vector<double> seeks;
    strip.onSeek = [&] (double f) { seeks.push_back (f); };
    // The event is built by hand and given straight to mouseDown, so no window is needed. The
    // strip is both event and original component, which makes x a position in the strip itself.
    const auto click = [&] (int x, juce::ModifierKeys mods = {})
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> p ((float)x, 20.0f);
        strip.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, &strip, &strip, now, p, now, 1, false));
    };
    click (500);
    EXPECT_TRUE (seeks.empty());

    strip.listen (t.audio ("mix.wav", twoSeconds), 0.0, "SONG", t.root.getFullPathName());
    // The answer comes from a tool process, so the clicks must wait until the grid is filled;
    // before that they are ignored, as just checked.
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    // 0 px into the picture gives 0.0, 397 of 794 px gives 0.5, and x = 5000 is clamped to 1.0.
    // The right click must add no fourth entry.
    click (210);
    click (210 + 397);
    click (5000);
    click (500, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (seeks, (std::vector<double>{ 0.0, 0.5, 1.0 }));
}

TEST (HearStrip, GalleryIdleAndAnalysed)
{
    ToolRoot t;
    HearStrip strip;
    strip.setSize (1000, 46);
    strip.headerWidth = 210;
    const auto shot = [&] (const juce::String& name)
    {
        auto image = LookTest::filled (1000, 46, juce::Colour (0xff07080d));
        juce::Graphics g (image);
        strip.paint (g);
        LookTest::writeGallery (image, "mixer_" + name);
        return image;
    };
    shot ("hear_idle");

    juce::String grid = "[";
    for (int row = 0; row < 8; ++row)
    {
        grid << (row > 0 ? "," : "") << "[";
        // The factor (8 - row) / 8 fades the rows and is applied last, in whole numbers: a 9 stays
        // 9 in row 0, becomes 9 * 4 / 8 = 4 in row 4 and 1 in row 7.
        for (int c = 0; c < 64; ++c)
            grid << (c > 0 ? "," : "") << ((c * 7 + row * 3) % 10 * (8 - row) / 8);
        grid << "]";
    }
    grid << "]";
    juce::String onsets = "[";
    for (int c = 0; c < 64; ++c)
        onsets << (c > 0 ? "," : "") << (c % 8 == 0 ? 9 : 1);
    onsets << "]";
    strip.listen (t.audio ("mix.wav", "{\"grid\":" + grid + ",\"onsets\":" + onsets + ",\"dur_s\":32,\"bpm\":120}"),
                  120.0, "demo_track", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    const auto image = shot ("hear_result");
    // The brightest cells of the heat map are near white-violet; a bar line every 2 s.
    bool bright = false;
    // The scan covers the picture area only, x from 210 to 993, and stops at the first hit. The
    // background fill is nearly black, so a hit must have been painted.
    for (int x = 210; x < 994 && ! bright; ++x)
        for (int y = 4; y < 40 && ! bright; ++y)
            bright = image.getPixelAt (x, y).getBrightness() > 0.85f;
    EXPECT_TRUE (bright);
}

TEST (HearStrip, ThePlayheadIsStoredAlwaysAndDrawnOnlyOverAResult)
{
    ToolRoot t;
    HearStrip strip;
    strip.setSize (1000, 46);
    strip.headerWidth = 210;
    bool analysed = false;
    // The strip painted with the playhead at a fraction (negative: none).
    const auto paintWith = [&] (double fraction)
    {
        strip.exchangePlayhead (fraction, analysed);
        auto image = LookTest::filled (1000, 46, juce::Colour (0xff07080d));
        juce::Graphics g (image);
        strip.paint (g);
        return image;
    };
    // 3/4 of the song lies at 210 + 0.75 * 784 = 798.
    const int x = 798, elsewhere = 700;

    analysed = true;
    // The call returns the playhead it replaces, which is negative while none is set. The flag
    // starts as true so that the call has to clear it.
    EXPECT_LT (strip.exchangePlayhead (0.75, analysed), 0.0);
    EXPECT_FALSE (analysed); // nothing to repaint yet
    EXPECT_DOUBLE_EQ (strip.getPlayhead(), 0.75);
    EXPECT_EQ (paintWith (0.75).getPixelAt (x, 30), paintWith (-1.0).getPixelAt (x, 30));

    strip.listen (t.audio ("mix.wav", twoSeconds), 0.0, "SONG", t.root.getFullPathName());
    ASSERT_TRUE (waitUntil ([&] { return ! strip.getResult().grid.empty(); }));
    const auto with = paintWith (0.75);
    EXPECT_TRUE (analysed);
    const auto without = paintWith (-1.0);
    EXPECT_NE (with.getPixelAt (x, 30), without.getPixelAt (x, 30));
    // A column away from the playhead must stay equal, so the difference at x comes from the line
    // and not from a changed picture.
    EXPECT_EQ (with.getPixelAt (elsewhere, 30), without.getPixelAt (elsewhere, 30));
}
