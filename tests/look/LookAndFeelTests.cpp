/*
 * Checks what VexaLookAndFeel draws and measures. Some tests paint a single component into a blank
 * image and compare a few pixels with palette colours or alpha limits; others call its menu and
 * tooltip methods directly. The painted components are given no look-and-feel, so they take JUCE's
 * default one, which has to be a VexaLookAndFeel for the expected colours to come out. Sample
 * points are picked to miss captions and gloss, so moving the drawing can mean moving them too.
 */
#include "LookTestEnvironment.h"

#include "look/Palette.h"
#include "look/VexaLookAndFeel.h"

#include <gtest/gtest.h>

using LookTest::blank;
using LookTest::distance;

namespace
{
// Resizes the component and paints it into a new blank image. Two calls on one component therefore
// give independent pictures of the same size, which the tests use to compare states.
juce::Image paint (juce::Component& c, int w, int h)
{
    c.setSize (w, h);
    auto image = blank (w, h);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (VexaLookAndFeel, SetsTheColourScheme)
{
    VexaLookAndFeel lf;
    const std::pair<int, juce::Colour> cases[] = {
        { juce::ResizableWindow::backgroundColourId, Palette::voidBg },
        { juce::TextButton::buttonColourId, Palette::panelHi },
        { juce::TextButton::buttonOnColourId, Palette::accent.withAlpha (0.25f) },
        { juce::Label::textColourId, Palette::textDim },
        { juce::PopupMenu::backgroundColourId, Palette::surface },
        { juce::ScrollBar::trackColourId, Palette::ink },
        { juce::TooltipWindow::outlineColourId, Palette::edge },
    };
    // The ID is printed in hex because JUCE defines its colour IDs that way.
    for (const auto& [id, colour] : cases)
        EXPECT_EQ (lf.findColour (id).getARGB(), colour.getARGB()) << std::hex << id;
}

// The captions are empty, so no text can cover the sample. It lies 22 px down a height of 30,
// about 73 %, and so past the gloss.
TEST (VexaLookAndFeel, FilledRolesPaintTheirColour)
{
    // Below the gloss (which fades out at 55 % of the height) the fill shows plain.
    const std::pair<const char*, juce::Colour> cases[] = {
        { "confirm", Palette::green },
        { "danger", Palette::pink },
    };
    for (const auto& [id, colour] : cases)
    {
        juce::TextButton button ("");
        button.setComponentID (id);
        const auto image = paint (button, 100, 30);
        EXPECT_LE (distance (image.getPixelAt (50, 22), colour), 3) << id;
    }

    // A role differing only in case is the default role: a faint wash, not a filled pill.
    juce::TextButton wrongCase ("");
    wrongCase.setComponentID ("Confirm");
    EXPECT_LT (paint (wrongCase, 100, 30).getPixelAt (50, 22).getAlpha(), 40);
}

// The off state must be nearly transparent at the centre and the on state close to the role's
// colour. The corner has to stay fully transparent, which a square fill would break.
TEST (VexaLookAndFeel, MuteAndSoloLightInTheirColours)
{
    const std::pair<const char*, juce::Colour> cases[] = { { "mute", Palette::muteLit }, { "solo", Palette::green } };
    for (const auto& [id, colour] : cases)
    {
        juce::TextButton button ("");
        button.setComponentID (id);
        const auto off = paint (button, 24, 24);
        button.setToggleState (true, juce::dontSendNotification);
        const auto on = paint (button, 24, 24);
        EXPECT_LT (off.getPixelAt (12, 13).getAlpha(), 30) << id;
        EXPECT_LE (distance (on.getPixelAt (12, 13), colour), 24) << id;
        EXPECT_EQ (on.getPixelAt (0, 0).getAlpha(), 0) << "a circle, not a square";
    }
}

// Paints the same button enabled and disabled and compares alpha at two points. Were the glow
// drawn outside the 38 % opacity, the second point, on the left edge, would keep its full alpha
// and fail.
TEST (VexaLookAndFeel, DisabledPrimaryButtonIsDrawnAtThirtyEightPercentGlowIncluded)
{
    juce::TextButton button ("GO");
    button.setComponentID ("primary");
    const auto enabled = paint (button, 100, 30);
    button.setEnabled (false);
    const auto disabled = paint (button, 100, 30);
    for (const auto& p : { juce::Point<int> (10, 22), { 0, 15 } }) // the fill, then the glow ring
    {
        const auto a = enabled.getPixelAt (p.x, p.y).getFloatAlpha();
        // Guards the comparison below: with almost no alpha in the enabled picture, the tolerance
        // of 0.03 would accept anything.
        ASSERT_GT (a, 0.05f) << p.toString();
        EXPECT_NEAR (disabled.getPixelAt (p.x, p.y).getFloatAlpha(), 0.38f * a, 0.03f) << p.toString();
    }
}

TEST (VexaLookAndFeel, BipolarSliderFillsFromTheCentre)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (-1.0, 1.0);
    // The size must be set before positions are asked for, and must equal the one passed to
    // paint(), or the samples would miss the values they stand for.
    slider.setSize (220, 30);
    const auto groove = Palette::raised.brighter (0.06f);
    // The fill is the accent at half opacity laid over the groove, so the expected colour is mixed
    // in the same way.
    const auto fill = groove.overlaidWith (Palette::accent.withAlpha (0.5f));
    // Holds the slider by reference, so after the later setRange it gives positions in the new
    // range.
    const auto at = [&] (double value) { return (int)slider.getPositionOfValue (value); };

    slider.setValue (0.0, juce::dontSendNotification);
    auto image = paint (slider, 220, 30);
    EXPECT_LE (distance (image.getPixelAt (at (0.6), 15), groove), 2) << "no fill at zero";
    EXPECT_LE (distance (image.getPixelAt (at (-0.6), 15), groove), 2);

    // The fill now runs from 0 to 0.5: 0.2 lies within it, -0.3 lies on the far side of the
    // centre, and 0.5 is under the thumb.
    slider.setValue (0.5, juce::dontSendNotification);
    image = paint (slider, 220, 30);
    EXPECT_LE (distance (image.getPixelAt (at (0.2), 15), fill), 3) << "fills right of the centre";
    EXPECT_LE (distance (image.getPixelAt (at (-0.3), 15), groove), 2) << "nothing left of it";
    EXPECT_LE (distance (image.getPixelAt (at (0.5), 15), Palette::text), 2) << "thumb";

    // A unipolar range fills from the left edge.
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    image = paint (slider, 220, 30);
    // The middle of this range is 0.5, the value itself, so a fill from the centre would leave 0.2
    // bare; seeing it filled proves the start at the left edge.
    EXPECT_LE (distance (image.getPixelAt (at (0.2), 15), fill), 3);
}

// Paints the label empty and with "888" and samples one spot in both. The spot is accent-coloured
// with the digits and shows the plain frame without them, so the lit segment has to come from the
// text.
TEST (VexaLookAndFeel, SevenSegmentLabelShowsDigitsOrOnlyItsFrame)
{
    juce::Label label ("BPM", "");
    label.setComponentID ("sevenseg");
    const auto empty = paint (label, 120, 40);
    label.setText ("888", juce::dontSendNotification);
    const auto digits = paint (label, 120, 40);
    const auto frame = Palette::ink.overlaidWith (Palette::accent.withAlpha (0.1f));

    // Frame: the inner fill everywhere inside, also with no text.
    EXPECT_LE (distance (empty.getPixelAt (20, 20), frame), 2);
    // "888" right-aligned before the caption: the rightmost digit's middle segment is lit.
    const auto h = 40.0f - 2.0f - 10.0f;
    const auto right = 1.0f + 8.0f + (118.0f - 16.0f) - 22.0f;
    const auto d = 0.52f * h;
    const auto x = (int)(right - 1.34f * d + d * 0.5f);
    const auto y = (int)(6.0f + h * 0.5f);
    EXPECT_LE (distance (digits.getPixelAt (x, y), Palette::accent.brighter (0.35f)), 3);
    EXPECT_LE (distance (empty.getPixelAt (x, y), frame), 2);

    // An ordinary label goes to the framework and has no frame.
    juce::Label plain ("n", "text");
    EXPECT_EQ (paint (plain, 120, 40).getPixelAt (3, 3).getAlpha(), 0);
}

// A single space as text marks a swatch row, which is 20 px high. Ordinary items are measured
// against the size from LookAndFeel_V4, so the test holds whatever font widths that yields.
TEST (VexaLookAndFeel, PopupItemSizes)
{
    VexaLookAndFeel lf;
    int w = 0, h = 0;
    lf.getIdealPopupMenuItemSize (" ", false, -1, w, h);
    EXPECT_EQ (h, 20) << "a swatch";
    EXPECT_GE (w, 150);

    int baseW = 0, baseH = 0;
    // The qualified name calls the base class version, past the override, to get the size that the
    // override builds on.
    lf.LookAndFeel_V4::getIdealPopupMenuItemSize ("Save as", false, -1, baseW, baseH);
    lf.getIdealPopupMenuItemSize ("Save as", false, -1, w, h);
    EXPECT_GE (h, 24);
    EXPECT_EQ (w, baseW + 14);

    int sepW = 0, sepH = 0;
    // Overwrites baseW and baseH, so the checks on "Save as" have to come before this.
    lf.LookAndFeel_V4::getIdealPopupMenuItemSize ("", true, -1, baseW, baseH);
    lf.getIdealPopupMenuItemSize ("", true, -1, sepW, sepH);
    EXPECT_EQ (sepH, baseH);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 7);
}

// The swatch colour travels as the text colour pointer of an item whose text is a single space.
// The image starts blank, so zero alpha at x = 4 shows that the fill stops short of the row's
// edge.
TEST (VexaLookAndFeel, PopupSwatchFillsWithItsColour)
{
    VexaLookAndFeel lf;
    auto image = blank (170, 20);
    juce::Graphics g (image);
    const auto colour = juce::Colour (0xff3080f0);
    lf.drawPopupMenuItem (g, { 0, 0, 170, 20 }, false, true, false, false, false, " ", {}, nullptr, &colour);
    // Lower half of the swatch: the body gradient, near the colour itself.
    EXPECT_LE (distance (image.getPixelAt (85, 14), colour), 20);
    EXPECT_EQ (image.getPixelAt (4, 10).getAlpha(), 0) << "inset from the row";
}

TEST (VexaLookAndFeel, MenuBarGetsItsBackgroundFromSixHundredPixels)
{
    VexaLookAndFeel lf;
    juce::MenuBarComponent bar;
    // The two widths lie on either side of the limit: at 599 nothing may be painted, at 600 the
    // bar must be opaque.
    for (const auto& [width, painted] : { std::pair<int, bool>{ 599, false }, { 600, true } })
    {
        auto image = blank (width, 24);
        juce::Graphics g (image);
        lf.drawMenuBarBackground (g, width, 24, false, bar);
        EXPECT_EQ (image.getPixelAt (width / 2, 8).getAlpha(), painted ? 255 : 0) << width;
        if (painted)
        {
            EXPECT_LE (distance (image.getPixelAt (width / 2, 22), Palette::night), 2);
        }
    }
}

// With room to spare the tooltip goes to the lower right of the pointer; near the far corner it
// flips to the upper left. In both cases it has to lie inside the parent.
TEST (VexaLookAndFeel, TooltipOpensAwayFromTheNearestCornerAndStaysInside)
{
    VexaLookAndFeel lf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto text = juce::String ("Loop the selected bars");

    const auto corner = lf.getTooltipBounds (text, { 990, 790 }, parent);
    EXPECT_LE (corner.getRight(), 990 - 12) << "left of the pointer";
    EXPECT_LE (corner.getBottom(), 790) << "above the pointer";
    EXPECT_TRUE (parent.contains (corner));

    const auto topLeft = lf.getTooltipBounds (text, { 5, 5 }, parent);
    // The offset is 18 px right and 22 px down: 5 + 18 = 23 and 5 + 22 = 27.
    EXPECT_EQ (topLeft.getPosition(), juce::Point<int> (23, 27));

    // A long text in a small parent is clipped to the parent.
    const juce::Rectangle<int> small (100, 100, 120, 40);
    const auto clipped = lf.getTooltipBounds (juce::String::repeatedString ("wide words ", 40), { 150, 110 }, small);
    EXPECT_TRUE (small.contains (clipped)) << clipped.toString();

    // The layout wraps at 300 px.
    EXPECT_LE (layoutTooltipText (juce::String::repeatedString ("wrap ", 80)).getWidth(), 300.0f);
}
