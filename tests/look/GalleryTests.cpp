// Paints every widget role and shared painter into PNGs under the build tree
// (gallery/), to be looked at; a few pixels per image are checked against the
// palette, never whole images.
#include "LookTestEnvironment.h"

#include "look/Backdrop.h"
#include "look/Fonts.h"
#include "look/IconButton.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/VexaLookAndFeel.h"

#include <gtest/gtest.h>

using LookTest::distance;

namespace
{
// Draws a component without a parent at a place in a larger picture. The origin moves to the cell
// and the clip shrinks to the component's own bounds, so a glow cannot spill into the next cell.
// The saved state undoes both on return. No look-and-feel is set on the component, so JUCE's
// default one does the drawing.
void paintAt (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> bounds)
{
    c.setBounds (bounds);
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    g.reduceClipRegion (c.getLocalBounds());
    c.paintEntireComponent (g, true);
}

// Starts from the background colour instead of transparency, so translucent drawing can be
// compared with colours mixed over voidBg.
juce::Image canvas (int w, int h)
{
    return LookTest::filled (w, h, Palette::voidBg);
}
} // namespace

// Lays out five roles in columns 130 px apart and three states in rows 50 px apart, with mute and
// solo in a block to the right. The pixel checks recompute these positions, so a change to the
// layout has to be made in both places.
TEST (Gallery, ButtonRoles)
{
    auto image = canvas (760, 190);
    juce::Graphics g (image);
    const char* roles[] = { "", "primary", "danger", "confirm", "keycap" };
    for (int row = 0; row < 3; ++row) // off, toggled on, disabled
        for (int i = 0; i < 5; ++i)
        {
            // The first role is the empty ID; its caption reads "DEFAULT" so that it can be told
            // apart in the picture.
            juce::TextButton b (juce::String (*roles[i] ? roles[i] : "default").toUpperCase());
            b.setComponentID (roles[i]);
            b.setToggleState (row == 1, juce::dontSendNotification);
            b.setEnabled (row != 2);
            paintAt (g, b, { 10 + i * 130, 10 + row * 50, 120, 32 });
        }
    // i / 2 picks the row (mute, then solo) and i % 2 the column (off, then on). The five columns
    // end at x = 650, so this block starts clear of them at 670.
    for (int i = 0; i < 4; ++i)
    {
        juce::TextButton b (i < 2 ? "M" : "S");
        b.setComponentID (i < 2 ? "mute" : "solo");
        b.setToggleState (i % 2 == 1, juce::dontSendNotification);
        paintAt (g, b, { 670 + (i % 2) * 40, 10 + (i / 2) * 50, 26, 26 });
    }
    LookTest::writeGallery (image, "buttons");

    // Confirm fill below the gloss, its disabled twin at 38 % over the background.
    EXPECT_LE (distance (image.getPixelAt (10 + 3 * 130 + 60, 10 + 25), Palette::green), 4);
    // The same spot two rows down, where the buttons are disabled. The canvas is opaque, so 38 %
    // opacity shows as a mix of 38 % green into voidBg.
    EXPECT_LE (distance (image.getPixelAt (10 + 3 * 130 + 60, 110 + 25),
                         Palette::voidBg.interpolatedWith (Palette::green, 0.38f)),
               4);
    // Lit solo in green.
    EXPECT_LE (distance (image.getPixelAt (710 + 13, 60 + 14), Palette::green), 24);
}

// One picture of the other widgets, with values chosen so that both directions of the bipolar fill
// and a partly turned knob can be seen.
TEST (Gallery, SevenSegmentSlidersAndCombo)
{
    auto image = canvas (520, 200);
    juce::Graphics g (image);

    // The component's name, "BPM", is separate from its text, "128.0"; the ID below is what
    // selects the seven-segment drawing.
    juce::Label tempo ("BPM", "128.0");
    tempo.setComponentID ("sevenseg");
    paintAt (g, tempo, { 10, 10, 150, 44 });

    juce::Slider bipolar (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // A range that runs through zero is what makes the slider bipolar. The one below it has a
    // negative value, so it fills to the other side.
    bipolar.setRange (-1.0, 1.0);
    bipolar.setValue (0.5);
    paintAt (g, bipolar, { 180, 10, 200, 24 });
    juce::Slider bipolarLeft (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    bipolarLeft.setRange (-1.0, 1.0);
    bipolarLeft.setValue (-0.7);
    paintAt (g, bipolarLeft, { 180, 40, 200, 24 });

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.65);
    paintAt (g, knob, { 400, 10, 64, 64 });

    juce::ComboBox combo;
    combo.addItem ("Minor pentatonic", 1);
    combo.setSelectedId (1);
    paintAt (g, combo, { 10, 80, 200, 28 });

    juce::TextEditor editor;
    editor.setText ("ask the producer...");
    paintAt (g, editor, { 230, 80, 270, 32 });

    juce::ScrollBar bar (false);
    bar.setRangeLimits (0.0, 100.0);
    // The arguments are start and length, so the thumb covers 20 to 50 out of 100.
    bar.setCurrentRange (20.0, 30.0);
    paintAt (g, bar, { 10, 130, 300, 14 });
    LookTest::writeGallery (image, "widgets");

    // The display's ink frame and accent digits.
    EXPECT_LE (distance (image.getPixelAt (12, 30), Palette::ink), 3);
    // The knob's pointer is text-coloured somewhere along its line; the track arc is ink.
    EXPECT_LE (distance (image.getPixelAt (400 + 32, 10 + 32 + 27), Palette::voidBg), 3) << "bottom gap of the arc";
}

// Calls the look-and-feel's menu painters directly, with no menu window, so the rows are placed by
// hand. They start 7 px in, which is the popup border size, and follow one another downwards: 7,
// 29, 53, 77, 101, 111, then the swatches from 137.
TEST (Gallery, PopupMenuWithSwatchAndShortcut)
{
    VexaLookAndFeel lf;
    auto image = canvas (280, 240);
    juce::Graphics g (image);
    {
        juce::Graphics::ScopedSaveState state (g);
        // Menu coordinates are shifted by 10, which is why the pixel checks below add 10 to both
        // axes.
        g.setOrigin ({ 10, 10 });
        lf.drawPopupMenuBackground (g, 240, 214);
        lf.drawPopupMenuSectionHeader (g, { 7, 7, 226, 22 }, "Track");
        // The flags after the area are separator, active, highlighted, ticked and submenu. The
        // rows show one of these states at a time, and "Freeze (no track)" is the inactive one.
        lf.drawPopupMenuItem (g, { 7, 29, 226, 24 }, false, true, true, false, false, "Rename", "F2", nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 7, 53, 226, 24 }, false, true, false, true, false, "Show automation", "Ctrl+A",
                              nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 7, 77, 226, 24 }, false, true, false, false, true, "Colour", {}, nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 7, 101, 226, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        lf.drawPopupMenuItem (g, { 7, 111, 226, 24 }, false, false, false, false, false, "Freeze (no track)", {},
                              nullptr, nullptr);
        const juce::Colour swatches[] = { juce::Colour (0xff7aa2f7), juce::Colour (0xff81c995),
                                          juce::Colour (0xffe8837b) };
        // Swatches are items whose text is a single space and whose colour comes in through the
        // last argument. The second is highlighted and the third ticked; the last row ends at 201,
        // inside the height of 214.
        for (int i = 0; i < 3; ++i)
            lf.drawPopupMenuItem (g, { 7, 137 + i * 22, 226, 20 }, false, true, i == 1, i == 2, false, " ", {}, nullptr,
                                  &swatches[i]);
    }
    LookTest::writeGallery (image, "popup-menu");

    EXPECT_LE (distance (image.getPixelAt (10 + 120, 10 + 137 + 10), juce::Colour (0xff7aa2f7)), 20) << "swatch";
    // y = 70 is 60 in menu coordinates, inside the ticked "Show automation" row that spans 53 to
    // 77.
    EXPECT_GT (image.getPixelAt (10 + 30, 10 + 60).getBrightness(), 0.1f);
}

// The pointer is 10 px from the right and bottom edges, so a tooltip opened to its lower right
// would leave the image. It has to flip to the upper left and still fit.
TEST (Gallery, TooltipNearTheBottomRightCorner)
{
    VexaLookAndFeel lf;
    auto image = canvas (480, 260);
    const juce::Point<int> pointer (470, 250);
    const auto bounds = lf.getTooltipBounds ("Record arms every track that has an input", pointer, image.getBounds());
    {
        juce::Graphics g (image);
        drawCachedBackdrop (g, image.getBounds());
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (bounds.getPosition());
        // Must be the text given to getTooltipBounds, since the size was worked out for it.
        lf.drawTooltip (g, "Record arms every track that has an input", bounds.getWidth(), bounds.getHeight());
        // Steps back to image coordinates, because the pointer dot is placed relative to the image
        // and not to the tooltip.
        g.setOrigin (-bounds.getPosition());
        g.setColour (Palette::pink);
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (pointer.toFloat()));
    }
    LookTest::writeGallery (image, "tooltip");
    EXPECT_TRUE (image.getBounds().contains (bounds));
    EXPECT_LT (bounds.getRight(), pointer.x);
    EXPECT_LT (bounds.getBottom(), pointer.y);
    EXPECT_LE (distance (image.getPixelAt (bounds.getX() + 6, bounds.getCentreY()), Palette::surface), 6);
}

// Gathers the icon buttons and the free painting functions in one picture. The three pixel checks
// cover the two ends of the gradient and the record icon.
TEST (Gallery, IconButtonsAndPainters)
{
    auto image = canvas (640, 300);
    juce::Graphics g (image);
    drawCachedBackdrop (g, image.getBounds());

    // Indexed by the kind number, so the order must follow the IconButton constants.
    const char* names[] = { "Play", "Rec", "Loop", "Undo", "Redo" };
    for (int row = 0; row < 2; ++row)
        for (int kind = 0; kind < 5; ++kind)
        {
            IconButton b (kind, names[kind]);
            // The second row shows the other state: Play is relabelled "Stop" instead of being
            // toggled, the rest are toggled on, and Undo and Redo are disabled as well.
            if (row == 1)
            {
                b.setToggleState (kind != IconButton::play, juce::dontSendNotification);
                if (kind == IconButton::play)
                    b.setButtonText ("Stop");
                if (kind >= IconButton::undo)
                    b.setEnabled (false);
            }
            paintAt (g, b, { 10 + kind * 50, 10 + row * 44, 42, 36 });
        }

    drawGlassCard (g, { 270.0f, 10.0f, 200.0f, 90.0f }, Palette::surface, 12.0f, 1.0f);
    drawSparkle (g, { 286.0f, 24.0f, 18.0f, 18.0f }, Palette::magenta);
    g.setColour (Palette::text);
    g.setFont (trackedFont (10.0f));
    g.drawText ("PRODUCER", juce::Rectangle<int> (310, 26, 120, 14), juce::Justification::centredLeft);
    drawChip (g, { 286.0f, 60.0f, 90.0f, 20.0f }, Palette::orange, "XRUN 3", VexaFonts::mono (10.0f, true), 0.2f, 1.0f,
              true);
    drawChip (g, { 380.0f, 60.0f, 80.0f, 20.0f }, Palette::green, "KEEP", juce::Font (11.0f, juce::Font::bold), 0.5f,
              1.0f, false);
    drawHeaderBand (g, { 490.0f, 10.0f, 140.0f, 30.0f }, Palette::raised, 8.0f);
    drawSoftGlow (g, { 490.0f, 60.0f, 140.0f, 30.0f }, Palette::accent, 7.0f, 2.5f);

    // Spread from quiet to above 0 dB, so the change of level and of high colour shows along the
    // row. Each value is drawn twice, as a horizontal and as a vertical bar.
    const float dbs[] = { -40.0f, -12.0f, -5.0f, -1.0f, 3.0f };
    for (int i = 0; i < 5; ++i)
    {
        const auto db = dbs[i];
        drawMeterBar (g, { 10.0f, 120.0f + (float)i * 16.0f, 240.0f, 10.0f }, meterLevelForDb (db), Palette::meterGreen,
                      meterHighColour (db), false);
        drawMeterBar (g, { 270.0f + (float)i * 16.0f, 120.0f, 10.0f, 160.0f }, meterLevelForDb (db),
                      Palette::meterGreen, meterHighColour (db), true);
    }
    // The gradient is given the same rectangle as the fill, so its end colours fall on the left
    // and right edges. The samples at x = 381 and 628 lie just inside those edges, at half height,
    // where the rounded corners cut nothing off.
    g.setGradientFill (verticalGradient ({ 380.0f, 120.0f, 250.0f, 24.0f }, 1.0f));
    g.fillRoundedRectangle ({ 380.0f, 120.0f, 250.0f, 24.0f }, 6.0f);
    LookTest::writeGallery (image, "icons-and-painters");

    EXPECT_LE (distance (image.getPixelAt (381, 132), Palette::accent), 6) << "accent end of the gradient";
    EXPECT_LE (distance (image.getPixelAt (628, 132), Palette::violet), 6) << "violet end";
    // Rec is kind 1 in the toggled row, a 42 by 36 button at (60, 54), so (81, 72) is its centre.
    EXPECT_LE (distance (image.getPixelAt (10 + 50 + 21, 10 + 44 + 18), juce::Colours::white), 40) << "rec core";
}
