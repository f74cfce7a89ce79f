/*
 * Draws the program's buttons, menus, text fields, combo boxes, sliders, scroll bars and tooltips
 * in place of JUCE's stock look. JUCE calls the overrides while it paints and lays out components;
 * they take their colours mainly from Palette and share the small helpers near the top. Buttons
 * and labels choose their appearance by component ID, so a panel changes a look by setting an ID,
 * not by subclassing. Several overrides work in pairs that must agree on sizes: editor background
 * and outline, popup item size and drawing, tooltip bounds and drawing.
 */
#include "look/VexaLookAndFeel.h"

#include "look/Fonts.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/SevenSegment.h"

#include <algorithm>
#include <cmath>

// The match is exact and case-sensitive, and an empty or unknown ID gives the standard role.
// drawButtonBackground and drawButtonText both ask here, which keeps a button's fill and its text
// colour in step.
ButtonRole buttonRoleFor (const juce::String& id)
{
    if (id == "primary")
        return ButtonRole::primary;
    if (id == "danger")
        return ButtonRole::danger;
    if (id == "confirm")
        return ButtonRole::confirm;
    if (id == "mute")
        return ButtonRole::mute;
    if (id == "solo")
        return ButtonRole::solo;
    if (id == "keycap")
        return ButtonRole::keycap;
    return ButtonRole::standard;
}

namespace
{
const juce::Colour white = juce::Colours::white;
const juce::Colour black = juce::Colours::black;

// The gradient spans exactly the height of r. A shape that reaches beyond r continues in the end
// colours, so callers pass the rectangle they are about to fill.
juce::ColourGradient vertical (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> r)
{
    return juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom());
}

juce::ColourGradient horizontal (juce::Colour left, juce::Colour right, juce::Rectangle<float> r)
{
    return juce::ColourGradient::horizontal (left, r.getX(), right, r.getRight());
}

// The half-pixel inset keeps the whole 1 px stroke inside body, since a stroke is centred on its
// path.
void outline (juce::Graphics& g, juce::Rectangle<float> body, juce::Colour c, float corner)
{
    g.setColour (c);
    g.drawRoundedRectangle (body.reduced (0.5f), corner, 1.0f);
}

// The circle takes the shorter side of the body and sits at its centre, so a wide button still
// gets a round face. When lit, a translucent halo 2 px larger goes down first and the face covers
// its middle; when unlit, a faint white disc and rim let the background show through. There is no
// pressed look, only lit and highlighted.
void drawRoundButton (juce::Graphics& g, juce::Rectangle<float> body, juce::Colour c, bool lit, bool highlighted)
{
    const auto d = std::min (body.getWidth(), body.getHeight());
    const auto circle = juce::Rectangle<float> (d, d).withCentre (body.getCentre());
    if (lit)
    {
        g.setColour (c.withAlpha (0.28f));
        g.fillEllipse (circle.expanded (2.0f));
        g.setGradientFill (vertical (c.brighter (highlighted ? 0.15f : 0.05f), c.darker (0.14f), circle));
        g.fillEllipse (circle);
    }
    else
    {
        g.setColour (white.withAlpha (highlighted ? 0.1f : 0.045f));
        g.fillEllipse (circle);
        g.setColour (white.withAlpha (highlighted ? 0.22f : 0.1f));
        g.drawEllipse (circle.reduced (0.5f), 1.0f);
    }
}

// Paints from back to front: drop shadow, halo when on, face, top highlight, outline. Pressing
// moves just the face down by 0.6 px while the shadow, highlight and outline stay put, which makes
// the cap appear to sink.
void drawKeycap (juce::Graphics& g, juce::Rectangle<float> body, bool on, bool highlighted, bool down)
{
    const auto face = on ? Palette::accent : Palette::keycapFace;
    g.setColour (black.withAlpha (0.45f));
    g.fillRoundedRectangle (body.translated (0.0f, 1.2f), 6.0f);
    if (on)
    {
        g.setColour (Palette::accent.withAlpha (0.28f));
        g.fillRoundedRectangle (body.expanded (1.5f), 7.0f);
    }
    // The states rank on, down, highlighted, rest. A cap that is on keeps 0.1 whether hovered or
    // pressed, and a pressed cap loses its hover brightening.
    const auto k = on ? 0.1f : (down ? 0.0f : (highlighted ? 0.14f : 0.06f));
    const auto faceArea = down ? body.translated (0.0f, 0.6f) : body;
    g.setGradientFill (vertical (face.brighter (k), face.darker (0.24f), faceArea));
    g.fillRoundedRectangle (faceArea, 5.5f);
    g.setColour (white.withAlpha (on ? 0.35f : 0.12f));
    g.drawHorizontalLine ((int)(body.getY() + 1.0f), body.getX() + 3.0f, body.getRight() - 3.0f);
    outline (g, body, black.withAlpha (0.5f), 5.5f);
}

void drawFilledRole (juce::Graphics& g, juce::Rectangle<float> body, ButtonRole role, bool highlighted, bool down)
{
    const auto base = role == ButtonRole::danger    ? Palette::pink
                      : role == ButtonRole::confirm ? Palette::green
                                                    : Palette::accent;
    // A pressed button loses its top pixel row while its bottom edge stays in place: y 1 and
    // height 28 become y 2 and height 27, both ending at 29. The glow and both fills below use the
    // shrunken body.
    if (down)
        body = body.withY (body.getY() + 1.0f).withHeight (body.getHeight() - 1.0f);
    drawSoftGlow (g, body, role == ButtonRole::primary ? Palette::violet : base, 7.0f, 2.5f);
    if (role == ButtonRole::primary)
        g.setGradientFill (verticalGradient (body, highlighted ? 1.0f : 0.92f));
    else
        g.setColour (highlighted ? base.brighter (0.12f) : base);
    g.fillRoundedRectangle (body, 7.0f);
    // A gloss over the upper part: white at alpha 0.22 fades to nothing at 55 % of the height, and
    // the rest of the second fill is transparent.
    g.setGradientFill (juce::ColourGradient::vertical (
        white.withAlpha (0.22f), body.getY(), juce::Colours::transparentWhite, body.getY() + 0.55f * body.getHeight()));
    g.fillRoundedRectangle (body, 7.0f);
}

// The toggled look is complete in itself and returns early, so a toggled button shows hovering but
// no pressed state. The untoggled look is a translucent tint over whatever lies behind the button,
// with a glow and an accent outline added while it is hovered or pressed.
void drawStandard (juce::Graphics& g, juce::Rectangle<float> body, bool on, bool highlighted, bool down)
{
    const auto x = body.getX();
    const auto y = body.getY();
    const auto w = body.getWidth();
    if (on)
    {
        drawSoftGlow (g, body, Palette::accent, 7.0f, 1.5f);
        const auto base = Palette::surface.interpolatedWith (Palette::accent, highlighted ? 0.28f : 0.22f);
        g.setGradientFill (vertical (base.brighter (0.1f), base.darker (0.08f), body));
        g.fillRoundedRectangle (body, 7.0f);
        // The accent bar along the top edge is inset 3 px at each side; the clamp stops a button
        // narrower than 6 px from giving a negative width.
        const juce::Rectangle<float> bar (x + 3.0f, y + 0.5f, std::max (w - 6.0f, 0.0f), 2.0f);
        g.setGradientFill (
            horizontal (Palette::accent.withMultipliedAlpha (0.9f), Palette::violet.withMultipliedAlpha (0.9f), bar));
        g.fillRoundedRectangle (bar, 1.0f);
        outline (g, body, Palette::accent.withAlpha (0.35f), 7.0f);
        return;
    }

    const auto tint = white.interpolatedWith (Palette::accent, 0.22f);
    // The alpha at the top edge; the bottom gets 0.4 of it. At rest that is 0.075 falling to 0.03,
    // when pressed 0.15 falling to 0.06.
    const auto a = down ? 0.15f : (highlighted ? 0.11f : 0.075f);
    g.setGradientFill (vertical (tint.withAlpha (a), tint.withAlpha (0.4f * a), body));
    g.fillRoundedRectangle (body, 7.0f);
    g.setColour (white.withAlpha (highlighted ? 0.11f : 0.06f));
    g.drawHorizontalLine ((int)(y + 1.0f), x + 4.0f, x + w - 4.0f);
    if (highlighted || down)
    {
        drawSoftGlow (g, body, Palette::accent, 6.0f, down ? 1.2f : 0.8f);
        outline (g, body, Palette::accent.withAlpha (down ? 0.3f : 0.18f), 7.0f);
    }
}

// Angles follow JUCE's rotary convention: radians, clockwise from twelve o'clock. Cosine is
// subtracted because y grows downwards, so angle 0 gives the point straight above the centre and a
// quarter turn the point to its right.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

// Sets the defaults that components find when they have no colour of their own. Of the overrides
// below, the standard button's text and the horizontal slider's track go through findColour, so a
// single component can still change those. Button, text-editor and combo-box fills come straight
// from Palette, so a change to their background IDs here does not alter those fills.
VexaLookAndFeel::VexaLookAndFeel()
{
    using namespace juce;
    setColour (ResizableWindow::backgroundColourId, Palette::voidBg);
    setColour (TextButton::buttonColourId, Palette::panelHi);
    setColour (TextButton::buttonOnColourId, Palette::accent.withAlpha (0.25f));
    setColour (TextButton::textColourOffId, Palette::text);
    setColour (TextButton::textColourOnId, Palette::text);
    setColour (TextEditor::backgroundColourId, Palette::panelHi);
    setColour (TextEditor::textColourId, Palette::text);
    setColour (TextEditor::outlineColourId, Palette::edge);
    setColour (TextEditor::focusedOutlineColourId, Palette::accent.withAlpha (0.6f));
    setColour (Label::textColourId, Palette::textDim);
    setColour (Slider::trackColourId, Palette::accent.withAlpha (0.5f));
    setColour (Slider::backgroundColourId, Palette::raised);
    setColour (Slider::thumbColourId, Palette::text);
    setColour (PopupMenu::backgroundColourId, Palette::surface);
    setColour (PopupMenu::textColourId, Palette::text);
    setColour (PopupMenu::highlightedBackgroundColourId, Palette::accent.withAlpha (0.25f));
    setColour (ComboBox::backgroundColourId, Palette::panelHi);
    setColour (ComboBox::textColourId, Palette::text);
    setColour (ComboBox::outlineColourId, Palette::edge);
    setColour (ComboBox::arrowColourId, Palette::textDim);
    setColour (ScrollBar::thumbColourId, Palette::edgeHi);
    setColour (ScrollBar::trackColourId, Palette::ink);
    setColour (TooltipWindow::backgroundColourId, Palette::surface);
    setColour (TooltipWindow::textColourId, Palette::text);
    setColour (TooltipWindow::outlineColourId, Palette::edge);
}

// Paints a thumb 6 px thick, centred across the bar, and no track, so whatever lies behind the bar
// stays visible. In a vertical bar 14 px wide the thumb starts 4 px in from the left. The thumb's
// start and size are already pixel positions along the bar.
void VexaLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                     bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    constexpr float thickness = 6.0f;
    juce::Rectangle<float> thumb;
    if (vertical)
        thumb = { (float)x + ((float)width - thickness) * 0.5f, (float)thumbStart, thickness, (float)thumbSize };
    else
        thumb = { (float)thumbStart, (float)y + ((float)height - thickness) * 0.5f, (float)thumbSize, thickness };
    g.setColour (mouseOver || mouseDown ? Palette::accent.withAlpha (0.55f) : Palette::edgeHi);
    g.fillRoundedRectangle (thumb, 3.0f);
}

// The program's own typefaces come first; a null result hands the font to JUCE's lookup, so fonts
// unknown to VexaFonts still resolve.
juce::Typeface::Ptr VexaLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (auto t = VexaFonts::typefaceForFont (font))
        return t;
    return LookAndFeel_V4::getTypefaceForFont (font);
}

// The role decides which painter runs, and the colour JUCE passes in is ignored. The 1 px inset
// leaves a margin around the body for shadows and glows that reach past it.
void VexaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                            bool highlighted, bool down)
{
    // The layer must be a named local: it has to last until the function returns to cover all the
    // painting below. drawButtonText opens its own, because JUCE calls the two separately.
    const ScopedDisabledLayer layer (g, ! button.isEnabled());
    const auto body = button.getLocalBounds().toFloat().reduced (1.0f);
    const auto on = button.getToggleState();

    // There is no default case, so a role added to ButtonRole needs a case here and in
    // drawButtonText. Without one it would get no background, and its text would be drawn in
    // whatever colour and font were set before.
    switch (const auto role = buttonRoleFor (button.getComponentID()))
    {
        case ButtonRole::mute:
        case ButtonRole::solo:
            drawRoundButton (g, body, role == ButtonRole::mute ? Palette::muteLit : Palette::green, on, highlighted);
            break;
        case ButtonRole::keycap:
            drawKeycap (g, body, on, highlighted, down);
            break;
        case ButtonRole::primary:
        case ButtonRole::danger:
        case ButtonRole::confirm:
            drawFilledRole (g, body, role, highlighted, down);
            break;
        case ButtonRole::standard:
            drawStandard (g, body, on, highlighted, down);
            break;
    }
}

// Picks text colours to contrast with the fill that drawButtonBackground chose: dark ink on the
// filled roles and on lit mute, solo and keycap buttons, light text otherwise. Filled and standard
// buttons give up 4 px at each side, while the small-type roles use the full width. Text that does
// not fit ends in an ellipsis.
void VexaLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const ScopedDisabledLayer layer (g, ! button.isEnabled());
    const auto on = button.getToggleState();
    auto area = button.getLocalBounds();

    switch (buttonRoleFor (button.getComponentID()))
    {
        case ButtonRole::primary:
        case ButtonRole::danger:
        case ButtonRole::confirm:
            g.setColour (Palette::ink);
            g.setFont (VexaFonts::sans (13.5f, true));
            area = area.reduced (4, 0);
            break;
        case ButtonRole::mute:
        case ButtonRole::solo:
            g.setColour (on ? Palette::ink : Palette::textFaint.brighter (0.15f));
            g.setFont (VexaFonts::sans (9.5f, true));
            break;
        case ButtonRole::keycap:
            g.setColour (on ? Palette::ink : Palette::text.withAlpha (0.88f));
            g.setFont (VexaFonts::mono (9.5f, true));
            break;
        case ButtonRole::standard:
            g.setColour (button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
            g.setFont (VexaFonts::sans (13.0f));
            area = area.reduced (4, 0);
            break;
    }
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

// Fills a dark trough, then shades its top edge from black at alpha 0.35 to nothing at y = 8,
// which makes the field look sunken. The rectangle and the corner radius of 9 match those in
// drawTextEditorOutline; change them together, or the fill will show outside the rim.
void VexaLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    const juce::Rectangle<float> r (1.0f, 1.0f, (float)width - 2.0f, (float)height - 2.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (r, 9.0f);
    g.setGradientFill (
        juce::ColourGradient::vertical (black.withAlpha (0.35f), 1.0f, juce::Colours::transparentBlack, 8.0f));
    g.fillRoundedRectangle (r, 9.0f);
}

void VexaLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const juce::Rectangle<float> r (1.0f, 1.0f, (float)width - 2.0f, (float)height - 2.0f);
    // Passing true also counts focus held by a child component. The glow is drawn before the
    // colour is set, so that the rim's colour is the last one chosen before the stroke.
    if (editor.hasKeyboardFocus (true))
    {
        drawSoftGlow (g, r, Palette::accent, 9.0f, 2.5f);
        g.setColour (Palette::accent.withAlpha (0.7f));
    }
    else
    {
        g.setColour (white.withAlpha (0.06f));
    }
    g.drawRoundedRectangle (r.reduced (0.5f), 9.0f, 1.2f);
}

// Builds the menu panel in layers: window background, shadow, header band, a faint texture with a
// sheen at the top, then two rims. The order matters because most layers are translucent and tint
// what lies beneath them.
void VexaLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The menu's window is opaque (its background colour is), and the menu
    // clears it to white before this runs: the corners outside the rounded
    // panel take the window background instead, so they vanish on the dark
    // screen behind the menu.
    const auto w = (float)width;
    const auto h = (float)height;
    g.fillAll (Palette::voidBg);
    g.setColour (black.withAlpha (0.5f));
    // The shadow has the panel's size but sits 2.5 px lower, so it shows along the bottom edge.
    g.fillRoundedRectangle ({ 1.0f, 3.5f, w - 2.0f, h - 2.0f }, 10.0f);
    const juce::Rectangle<float> panelArea (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    drawHeaderBand (g, panelArea, Palette::surface, 10.0f);

    {
        // The clip keeps the lines and the square-cornered sheen inside the rounded panel. It must
        // end with this block: the accent rim below is inset by 0.5 px, outside the panel's 1 px
        // inset, and would otherwise be cut away.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (panelArea, 10.0f);
        g.reduceClipRegion (clip);
        g.setColour (white.withAlpha (0.012f));
        for (int y = 4; y < height; y += 3)
            g.drawHorizontalLine (y, 3.0f, w - 3.0f);
        g.setGradientFill (
            juce::ColourGradient::vertical (white.withAlpha (0.06f), 0.0f, juce::Colours::transparentWhite, 14.0f));
        g.fillRect (0.0f, 0.0f, w, 14.0f);
    }

    g.setColour (white.withAlpha (0.085f));
    g.drawRoundedRectangle ({ 1.5f, 1.5f, w - 3.0f, h - 3.0f }, 10.0f, 1.0f);
    g.setColour (Palette::accent.withAlpha (0.1f));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, w - 1.0f, h - 1.0f }, 10.5f, 1.0f);
}

// An item takes one of three forms: a separator, a colour swatch, or a text row with optional
// tick, shortcut and submenu arrow. The first two return early. The icon JUCE passes is not drawn.
void VexaLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String& shortcutKeyText,
                                         const juce::Drawable*, const juce::Colour* textColour)
{
    const auto x = (float)area.getX();
    const juce::Rectangle<float> row (x + 4.0f, (float)area.getY() + 1.0f,
                                      std::max ((float)area.getWidth() - 8.0f, 0.0f),
                                      std::max ((float)area.getHeight() - 2.0f, 0.0f));
    const auto cy = row.getCentreY();

    if (isSeparator)
    {
        g.setColour (Palette::edge);
        g.drawLine (row.getX() + 6.0f, cy, row.getRight() - 6.0f, cy, 1.0f);
        return;
    }

    // Blank text together with a text colour marks a swatch: the colour fills the row instead of
    // colouring letters. A blank item without a colour falls through to the text path.
    // getIdealPopupMenuItemSize tests for blank text in the same way, so both tests need to stay
    // alike.
    if (textColour != nullptr && text.trim().isEmpty())
    {
        const auto c = *textColour;
        const auto swatch = row.reduced (8.0f, 3.0f);
        g.setColour (black.withAlpha (0.35f));
        g.fillRoundedRectangle (swatch.expanded (1.0f), 6.0f);
        g.setGradientFill (vertical (c.brighter (0.15f), c.darker (0.1f), swatch));
        g.fillRoundedRectangle (swatch, 5.0f);
        g.setColour (white.withAlpha (0.28f));
        g.fillRoundedRectangle (swatch.withHeight (std::max (0.34f * swatch.getHeight(), 2.0f)), 5.0f);
        outline (g, swatch.expanded (0.5f), black.withAlpha (0.45f), 5.0f);
        // A ring outside the swatch stands in for the usual tick and highlight bar. When an item
        // is both, the stronger ticked ring wins.
        if (isHighlighted || isTicked)
        {
            g.setColour (white.withAlpha (isTicked ? 0.95f : 0.75f));
            g.drawRoundedRectangle (swatch.expanded (1.5f), 6.5f, isTicked ? 1.6f : 1.2f);
        }
        return;
    }

    // Inactive comes first, so a disabled item is faint even if it has a colour of its own; that
    // colour in turn outranks the highlight colour.
    const auto colour = ! isActive              ? Palette::textFaint
                        : textColour != nullptr ? *textColour
                        : isHighlighted         ? Palette::text
                                                : Palette::textDim;

    // Inactive items get no highlight, so hovering over one does not suggest that it can be
    // chosen. The bold font further down follows the same test.
    if (isHighlighted && isActive)
    {
        g.setGradientFill (
            horizontal (Palette::accent.withMultipliedAlpha (0.26f), Palette::violet.withMultipliedAlpha (0.26f), row));
        g.fillRoundedRectangle (row, 6.0f);
        g.setColour (white.withAlpha (0.07f));
        g.drawHorizontalLine ((int)(row.getY() + 1.0f), row.getX() + 6.0f, row.getRight() - 6.0f);
        g.setColour (Palette::accent.withAlpha (0.85f));
        g.fillRoundedRectangle ({ row.getX() + 1.0f, row.getY() + 3.5f, 2.5f, std::max (row.getHeight() - 7.0f, 0.0f) },
                                1.2f);
    }

    // The tick spans x + 9.5 to x + 16.6 and would run into text that starts at x + 16, so a
    // ticked item's text moves to x + 25.
    if (isTicked)
    {
        juce::Path tick;
        tick.startNewSubPath (x + 9.5f, cy + 0.2f);
        tick.lineTo (x + 12.0f, cy + 2.8f);
        tick.lineTo (x + 16.6f, cy - 2.8f);
        g.setColour (Palette::violet);
        g.strokePath (tick, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const auto textLeft = x + (isTicked ? 25.0f : 16.0f);
    // The right limit shared by text, shortcut and arrow, 12 px inside the row. With x = 0 and an
    // area 200 px wide, the row is 192 px wide, ends at 196, and this gives 184.
    const auto textRight = x + 4.0f + 12.0f + std::max (row.getWidth() - 24.0f, 0.0f);
    g.setColour (colour);
    g.setFont (VexaFonts::sans (13.0f, isHighlighted && isActive));
    // The larger of the two edges becomes the right side, so a very narrow menu gives an empty
    // rectangle rather than one of negative width.
    g.drawText (text,
                juce::Rectangle<float>::leftTopRightBottom (textLeft, row.getY(), std::max (textLeft, textRight),
                                                            row.getBottom()),
                juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        const auto keyFont = VexaFonts::mono (9.5f, true);
        // The cap is as wide as its text plus 5 px at each side and ends at textRight, so
        // shortcuts of different lengths line up on the right.
        const auto k = textWidth (keyFont, shortcutKeyText) + 10.0f;
        const juce::Rectangle<float> cap (textRight - k, cy - 8.0f, k, 16.0f);
        g.setColour (Palette::ink.withAlpha (0.85f));
        g.fillRoundedRectangle (cap, 4.0f);
        g.setColour (white.withAlpha (0.08f));
        g.drawRoundedRectangle (cap.reduced (0.5f), 4.0f, 1.0f);
        g.setColour (Palette::textDim);
        g.setFont (keyFont);
        g.drawText (shortcutKeyText, cap, juce::Justification::centred, false);
    }

    if (hasSubMenu)
    {
        juce::Path arrow;
        // The arrow points right and ends 1 px short of textRight, its base 5 px further left.
        arrow.addTriangle (textRight - 6.0f, cy - 3.5f, textRight - 6.0f, cy + 3.5f, textRight - 1.0f, cy);
        g.setColour (isHighlighted ? Palette::text : Palette::textDim);
        g.fillPath (arrow);
    }
}

void VexaLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  const juce::String& sectionName)
{
    const auto x = (float)area.getX();
    const auto y = (float)area.getY();
    const auto w = (float)area.getWidth();
    const auto h = (float)area.getHeight();
    // The width left after a 10 px margin at each side. For an area 200 px wide it is 180: the
    // hairline runs from x + 10 to x + 190 and the heading from x + 18 to the same right end.
    const auto span = std::max (w - 20.0f, 0.0f);

    g.setColour (Palette::accent.withAlpha (0.85f));
    g.fillRoundedRectangle ({ x + 8.0f, y + h * 0.5f - 4.0f, 3.0f, 8.0f }, 1.5f);
    g.setColour (Palette::textFaint.brighter (0.15f));
    g.setFont (trackedFont (9.0f));
    g.drawText (
        sectionName.toUpperCase(),
        juce::Rectangle<float>::leftTopRightBottom (x + 18.0f, y, std::max (x + 18.0f, x + 10.0f + span), y + h),
        juce::Justification::centredLeft, true);
    g.setColour (white.withAlpha (0.05f));
    g.drawHorizontalLine ((int)(y + h - 1.0f), x + 10.0f, x + 10.0f + span);
}

// JUCE asks for this size before it lays out the menu, and drawPopupMenuItem then paints into the
// result. The base class must run first, because its width and height are the starting values
// adjusted here; separators keep them unchanged.
void VexaLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                 int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    if (isSeparator)
        return;
    if (text.trim().isNotEmpty())
    {
        // A text row is at least 24 px high and gets 14 px of extra width; drawPopupMenuItem keeps
        // text 16 px away from each side of the item, or 25 px from the left when ticked.
        idealHeight = std::max (idealHeight, 24);
        idealWidth += 14;
    }
    else
    {
        // The height for a swatch row: after the row inset of 1 px and the swatch inset of 3 px,
        // top and bottom, 20 px leave a swatch 12 px high. The 150 px minimum is needed because
        // blank text has next to no width of its own.
        idealHeight = 20;
        idealWidth = std::max (idealWidth, 150);
    }
}

// Below the minimum width nothing is painted, neither gradient nor line. Otherwise the separator
// goes on the last pixel row, height - 1, inside the bar.
void VexaLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    if (width < menuBarMinimumPaintedWidth)
        return;
    g.setGradientFill (
        juce::ColourGradient::vertical (Palette::night.brighter (0.035f), 0.0f, Palette::night, (float)height));
    g.fillRect (0, 0, width, height);
    g.setColour (Palette::edge.withAlpha (0.7f));
    g.drawHorizontalLine (height - 1, 0.0f, (float)width);
}

// JUCE measures the menu titles with this font to set their widths. drawMenuBarItem must draw with
// the same font, or titles would be cut short or spaced too widely.
juce::Font VexaLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return VexaFonts::sans (13.0f);
}

// An open menu outranks hovering, so its title stays marked while the pointer is over it. The
// clamps keep the background from getting a negative size when the item is narrower than 4 px or
// lower than 6 px.
void VexaLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                       bool mouseOverItem, bool menuOpen, bool, juce::MenuBarComponent&)
{
    const juce::Rectangle<float> item (2.0f, 3.0f, (float)std::max (width - 4, 0), (float)std::max (height - 6, 0));
    if (menuOpen)
    {
        g.setGradientFill (horizontal (Palette::accent.withMultipliedAlpha (0.24f),
                                       Palette::violet.withMultipliedAlpha (0.24f), item));
        g.fillRoundedRectangle (item, 5.0f);
        g.setColour (Palette::accent.withAlpha (0.45f));
        g.drawRoundedRectangle (item.reduced (0.5f), 5.0f, 1.0f);
        g.setColour (Palette::text);
    }
    else if (mouseOverItem)
    {
        g.setColour (white.withAlpha (0.06f));
        g.fillRoundedRectangle (item, 5.0f);
        g.setColour (Palette::text.withAlpha (0.9f));
    }
    else
    {
        g.setColour (Palette::textDim);
    }
    g.setFont (VexaFonts::sans (13.0f));
    g.drawText (itemText, 0, 0, width, height, juce::Justification::centred, true);
}

// JUCE keeps this many pixels between the menu's edge and its items, which holds the rows away
// from the rims and rounded corners that drawPopupMenuBackground paints.
int VexaLookAndFeel::getPopupMenuBorderSize()
{
    return 7;
}

// Decides whether a menu opens inside an existing window or in one of its own. A parent given in
// the options wins. Otherwise the target's top-level component is used, provided that it is not
// the target itself, is on the desktop and has a title bar. Null makes JUCE open a separate
// window; a menu with a parent is instead confined to that parent's area.
juce::Component* VexaLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    // On X11 a pop-up menu in a window of its own is dismissed by every
    // ConfigureNotify its owner's framed window receives while the pointer is
    // outside the menu, on the control that opened it. A window manager that
    // raises a window on click (openbox does) sends one for the very click
    // that opened the menu, and when it arrives after the click the menu
    // closes before it is drawn: about one click in five on a menu title
    // opened nothing. Inside the window, the menu is no window of its own and
    // nothing reconfigures it.
    if (auto* target = options.getTargetComponent())
        if (auto* top = target->getTopLevelComponent(); top != nullptr && top != target)
            if (auto* peer = top->getPeer();
                peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0)
                return top;
    return nullptr;
}

// Paints a translucent trough, a rim that turns accent-coloured with focus, and a chevron at a
// fixed distance from the right edge, between w - 18 and w - 10. The button rectangle JUCE passes
// is ignored. Focus includes children, so an editable box stays marked while its inner text field
// is being typed in.
void VexaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                    juce::ComboBox& box)
{
    const auto w = (float)width;
    const auto h = (float)height;
    const auto focused = box.hasKeyboardFocus (true);
    g.setColour (Palette::ink.withAlpha (0.55f));
    g.fillRoundedRectangle ({ 1.0f, 1.0f, w - 2.0f, h - 2.0f }, 7.0f);
    const juce::Rectangle<float> rim (1.5f, 1.5f, w - 3.0f, h - 3.0f);
    if (! focused)
    {
        g.setColour (white.withAlpha (0.075f));
        g.drawRoundedRectangle (rim, 7.0f, 1.0f);
    }
    else
    {
        g.setColour (Palette::accent.withAlpha (0.55f));
        g.drawRoundedRectangle (rim, 7.0f, 1.0f);
    }
    juce::Path chevron;
    chevron.startNewSubPath (w - 18.0f, h * 0.5f - 2.0f);
    chevron.lineTo (w - 14.0f, h * 0.5f + 2.5f);
    chevron.lineTo (w - 10.0f, h * 0.5f - 2.0f);
    g.setColour (Palette::accent);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font VexaLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return VexaFonts::sans (13.0f);
}

// A label whose component ID is "sevenseg" becomes a numeric display: its text is drawn as segment
// digits and its name as a small caption at the lower right. Any other label keeps JUCE's drawing.
void VexaLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (label.getComponentID() != "sevenseg")
    {
        LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const auto body = label.getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (Palette::accent.withAlpha (0.1f));
    g.fillRoundedRectangle (body.reduced (2.0f), 4.5f);
    outline (g, body, Palette::edge, 6.0f);

    // While the label is edited its text field lies on top, so just the plate is painted; the old
    // digits would otherwise show around or behind the typed text.
    if (label.isBeingEdited())
        return;

    // W is the inner width, C the caption column of at most 22 px and H the digit height. A label
    // of 100 by 30 has a body of 98 by 28, so W = 82, C = 22 and H = 18: digits end within x 9 to
    // 69 and the caption takes 69 to 91.
    const auto W = std::max (body.getWidth() - 16.0f, 0.0f);
    const auto C = std::min (W, 22.0f);
    const auto H = std::max (body.getHeight() - 10.0f, 0.0f);
    const auto x = body.getX() + 8.0f;
    const auto y = body.getY() + 5.0f;
    drawSevenSegment (g, { x, y, W - C, H }, label.getText(), Palette::accent.brighter (0.35f));

    g.setColour (Palette::textFaint);
    g.setFont (trackedFont (6.5f));
    g.drawText (label.getName(), juce::Rectangle<float> (x + W - C, y, C, H), juce::Justification::bottomLeft, false);
}

// Restyles the plain horizontal slider and leaves every other style to JUCE. The value bar starts
// at the left end, or at zero when the range lies on both sides of it. The thumb is three stacked
// discs of 20, 14 and 9 px, the outer two translucent for a soft glow.
void VexaLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                        juce::Slider& slider)
{
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto fx = (float)x;
    const auto fw = (float)width;
    const auto cy = (float)y + (float)height * 0.5f;
    g.setColour (Palette::ink);
    g.fillRoundedRectangle ({ fx, cy - 2.5f, fw, 5.0f }, 2.4f);
    g.setColour (Palette::raised.brighter (0.06f));
    g.fillRoundedRectangle ({ fx, cy - 1.75f, fw, 3.5f }, 2.0f);

    auto start = fx;
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();
    // Zero is placed by plain proportion between the ends: for a range of -24 to 12 over 120 px it
    // lies 24 / 36 of the way along, at 80 px. A range that merely touches zero, such as 0 to 1,
    // keeps the left end as its start.
    if (minimum < 0.0 && maximum > 0.0)
        start = fx + (float)((0.0 - minimum) / (maximum - minimum)) * fw;
    const auto track = slider.findColour (juce::Slider::trackColourId);
    g.setColour (track);
    // The thumb may lie on either side of the start, so the smaller of the two is the left edge
    // and the distance between them the width.
    g.fillRoundedRectangle ({ std::min (sliderPos, start), cy - 1.75f, std::abs (sliderPos - start), 3.5f }, 2.0f);

    const juce::Point<float> thumb (sliderPos, cy);
    g.setColour (track.withAlpha (0.16f));
    g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (thumb));
    g.setColour (track.withAlpha (0.45f));
    g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (thumb));
    g.setColour (Palette::text);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (thumb));
    g.setColour (Palette::ink);
    g.drawEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (thumb), 1.0f);
}

// Paints the trough, the value arc over it, then the knob body with a pointer and a bright dot at
// the arc's end. The position is a proportion from 0 to 1, mapped linearly to an angle: with ends
// at 1.2 pi and 2.8 pi, 0.5 gives 2 pi, straight up.
void VexaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                        float startAngle, float endAngle, juce::Slider&)
{
    const auto angle = startAngle + position * (endAngle - startAngle);
    // The ring leaves 4 px free on the shorter side, because strokes reach past its radius: the
    // widest, 6.5 px, extends 3.25 px beyond it. For a 48 px square, D is 40 and R is 20.
    const auto D = (float)std::min (width, height) - 8.0f;
    const auto R = D * 0.5f;
    const auto square = juce::Rectangle<float> (D, D).withCentre (
        juce::Rectangle<int> (x, y, width, height).toFloat().reduced (4.0f).getCentre());
    const auto centre = square.getCentre();

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, R, R, 0.0f, startAngle, endAngle, true);
    const juce::PathStrokeType round (4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (Palette::ink);
    g.strokePath (track, round);

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, R, R, 0.0f, startAngle, angle, true);
    g.setColour (Palette::accent.withAlpha (0.18f));
    g.strokePath (value, juce::PathStrokeType (6.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setGradientFill (horizontal (Palette::accent, Palette::violet, square));
    g.strokePath (value, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The body shrinks with the ring to stay clear of it. With R = 20 the inset is 5.6, giving a
    // body 28.8 px wide and a pointer that runs from about 9.2 to 12.4 px from the centre.
    const auto body = square.reduced (0.28f * R);
    g.setGradientFill (vertical (Palette::surface.brighter (0.18f), Palette::panelHi.darker (0.2f), body));
    g.fillEllipse (body);
    g.setColour (Palette::edge.brighter (0.15f));
    g.drawEllipse (body, 1.0f);

    const auto bodyRadius = body.getWidth() * 0.5f;
    g.setColour (Palette::text);
    g.drawLine ({ onCircle (centre, 0.32f * body.getWidth(), angle), onCircle (centre, bodyRadius - 2.0f, angle) },
                2.2f);

    const auto tip = onCircle (centre, R - 1.0f, angle);
    g.setColour (Palette::violet.withAlpha (0.55f));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre (tip));
    g.setColour (white);
    g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (tip));
}

// Both tooltip overrides lay the text out here, so the size that was measured matches what is
// painted. Lines wrap at 300 px; changing the font or the width here affects both.
juce::TextLayout layoutTooltipText (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.append (text, VexaFonts::sans (12.0f), Palette::text.withAlpha (0.95f));
    juce::TextLayout layout;
    layout.createLayout (s, 300.0f);
    return layout;
}

// Places the tip on the side of the pointer that faces the middle of the area, then pushes it back
// inside. In an area 1000 px wide starting at 0, with the pointer at x = 900 and a tip 200 px
// wide, x is 900 - 200 - 12 = 688.
juce::Rectangle<int> VexaLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                        juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText);
    // Rounding up keeps a fraction of a pixel from cutting off the last letter or line.
    const auto layoutW = (int)std::ceil (layout.getWidth());
    const auto layoutH = (int)std::ceil (layout.getHeight());
    // The 24 and 15 are the margins that drawTooltip takes off again: 12 px at each side and 7.5
    // px above and below. A tip larger than the area is cut to the area's size.
    const auto w = std::min (layoutW + 24, parentArea.getWidth());
    const auto h = std::min (layoutH + 15, parentArea.getHeight());

    auto x = screenPos.x < parentArea.getCentreX() ? screenPos.x + 18 : screenPos.x - w - 12;
    // Above the pointer, the tip's bottom edge lands 8 px over it, since the height is layoutH +
    // 15 and the offset layoutH + 23.
    auto y = screenPos.y < parentArea.getCentreY() ? screenPos.y + 22 : screenPos.y - layoutH - 23;
    // jlimit needs its upper limit to be no smaller than its lower one; the inner max ensures that
    // when the tip fills the whole area.
    x = juce::jlimit (parentArea.getX(), parentArea.getX() + std::max (parentArea.getWidth() - w, 0), x);
    y = juce::jlimit (parentArea.getY(), parentArea.getY() + std::max (parentArea.getHeight() - h, 0), y);
    return { x, y, w, h };
}

// Paints a shadow shifted down by 1.5 px, the body, an accent hairline along the top and a faint
// rim, with the text last so that nothing covers it.
void VexaLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float)width;
    const auto h = (float)height;
    g.setColour (black.withAlpha (0.32f));
    g.fillRoundedRectangle ({ 0.0f, 1.5f, w, h }, 9.0f);
    const juce::Rectangle<float> body (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    g.setGradientFill (vertical (Palette::surface.brighter (0.07f), Palette::surface.darker (0.05f), body));
    g.fillRoundedRectangle (body, 8.0f);
    const juce::Rectangle<float> hairline (5.0f, 1.5f, w - 10.0f, 1.6f);
    g.setGradientFill (
        horizontal (Palette::accent.withMultipliedAlpha (0.6f), Palette::violet.withMultipliedAlpha (0.6f), hairline));
    g.fillRoundedRectangle (hairline, 0.8f);
    g.setColour (white.withAlpha (0.07f));
    g.drawRoundedRectangle ({ 1.5f, 1.5f, w - 3.0f, h - 3.0f }, 8.0f, 1.0f);
    layoutTooltipText (text).draw (g, { 12.0f, 7.5f, w - 24.0f, h - 15.0f });
}
