/*
 * Draws the shared pieces of the panels' look from layered fills and outlines, and supplies the
 * small rules that go with them: meter scaling, key captions, text width and cable shape. The
 * painters work back to front, so the order of the fills decides what stays visible. They leave
 * their last colour, gradient or font set in the context, so a caller sets its own before drawing
 * on. ScopedDisabledLayer is the exception to plain calls: it brackets what is drawn during its
 * lifetime.
 */
#include "look/Painters.h"

#include "look/Palette.h"

#include <algorithm>
#include <cmath>

void drawSoftGlow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float cornerRadius,
                   float spread)
{
    // Runs from the inside out: alpha 0.165, 0.11, 0.055 at a growth of 0.5, 1 and 1.5 times the
    // spread. A spread of 2 puts the outlines 1, 2 and 3 px outside the area.
    for (int n = 3; n >= 1; --n)
    {
        g.setColour (colour.withAlpha (0.055f * (float)n));
        const auto grow = (float)(4 - n) * spread * 0.5f;
        g.drawRoundedRectangle (area.expanded (grow), cornerRadius + 1.5f, 1.4f);
    }
}

juce::ColourGradient verticalGradient (juce::Rectangle<float> area, float alpha)
{
    // The end points are the area's own corners, so the gradient fits shapes drawn in that same
    // area and has to be made again when it moves.
    return juce::ColourGradient (Palette::accent.withMultipliedAlpha (alpha), area.getTopLeft(),
                                 Palette::violet.withMultipliedAlpha (alpha), area.getTopRight(), false);
}

void drawHeaderBand (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float cornerRadius)
{
    g.setGradientFill (
        juce::ColourGradient::vertical (colour.brighter (0.1f), area.getY(), colour.darker (0.07f), area.getBottom()));
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    // Shortened by the corner radius at both ends to stay on the straight part of the top edge.
    g.drawHorizontalLine ((int)(area.getY() + 1.0f), area.getX() + cornerRadius, area.getRight() - cornerRadius);
}

void drawGlassCard (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, float k, float s)
{
    // Both shadows come before the body, which covers their middles. Their radii grow by the same
    // amount as their rectangles, which keeps the corners parallel to the card's.
    g.setColour (juce::Colours::black.withAlpha (0.24f));
    g.fillRoundedRectangle (r.expanded (2.0f).translated (0.0f, 4.0f), k + 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRoundedRectangle (r.expanded (0.5f).translated (0.0f, 1.6f), k + 0.5f);

    g.setGradientFill (juce::ColourGradient::vertical (c.brighter (0.13f), r.getY(), c.darker (0.09f), r.getBottom()));
    g.fillRoundedRectangle (r, k);

    // A card 100 px high gets a 28 px sheen; from about 143 px up it stays at 40. Just the top
    // corners are rounded, to match the body.
    const auto sheenHeight = std::min (40.0f, 0.28f * r.getHeight());
    juce::Path sheen;
    sheen.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), sheenHeight, k, k, true, true, false, false);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.055f), r.getY(),
                                                       juce::Colours::transparentWhite, r.getY() + sheenHeight));
    g.fillPath (sheen);

    // withAlpha expects 0 to 1, so a large strength has to be clamped: the outline reaches full
    // white near 7.7, the hairline below at 5.
    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.13f * s)));
    g.drawRoundedRectangle (r.reduced (0.5f), k, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.2f * s)));
    g.drawHorizontalLine ((int)(r.getY() + 1.0f), r.getX() + 0.8f * k, r.getRight() - 0.8f * k);
}

void drawChip (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c, const juce::String& text,
               const juce::Font& font, float fillAlpha, float outlineAlpha, bool withDot)
{
    const auto corner = r.getHeight() * 0.5f;
    // A fillAlpha of 0.2 gives 0.31; from about 0.22 upwards the cap of 0.34 holds.
    g.setColour (c.withAlpha (juce::jlimit (0.0f, 0.34f, 1.55f * fillAlpha)));
    g.fillRoundedRectangle (r, corner);
    g.setColour (c.withAlpha (juce::jlimit (0.0f, 1.0f, 0.55f * outlineAlpha)));
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);

    auto textLeft = r.getX() + 7.0f;
    if (withDot)
    {
        g.setColour (c.brighter (0.3f));
        g.fillEllipse (r.getX() + 6.0f, r.getCentreY() - 2.0f, 4.0f, 4.0f);
        // The dot spans 6 to 10 px from the left edge, which leaves 3 px before the text.
        textLeft = r.getX() + 13.0f;
    }
    g.setColour (c.brighter (0.5f));
    g.setFont (font);
    // The max keeps the width from going negative: a 10 px chip with a dot has its text start at
    // 13 and its right limit at 4, and gets an empty text area.
    const auto textArea = juce::Rectangle<float>::leftTopRightBottom (
        textLeft, r.getY(), std::max (textLeft, r.getRight() - 6.0f), r.getBottom());
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
}

void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> r, float level, juce::Colour low, juce::Colour high,
                   bool vertical)
{
    g.setColour (Palette::ink);
    g.fillRoundedRectangle (r, 2.5f);

    // Clamped at the top only; a negative level fails the test below and draws no fill.
    const auto L = std::min (level, 1.0f);
    if (L > 0.004f)
    {
        juce::Rectangle<float> fill;
        if (vertical)
        {
            fill = r.withTop (r.getBottom() - L * r.getHeight());
            g.setGradientFill (juce::ColourGradient (low, r.getX(), r.getBottom(), high, r.getX(), r.getY(), false));
        }
        else
        {
            fill = r.withWidth (L * r.getWidth());
            g.setGradientFill (juce::ColourGradient (low, r.getX(), r.getY(), high, r.getRight(), r.getY(), false));
        }
        g.fillRoundedRectangle (fill, 2.0f);

        if (L > 0.66f)
        {
            // The glow fades in from 0 at level 0.66 to alpha 0.32 at 1; level 0.83 gives 0.16. It
            // covers the last 14 px of the fill, or the whole fill when that is shorter, and
            // sticks out 2 px on both sides of the bar.
            g.setColour (high.withAlpha ((L - 0.66f) * 0.32f / 0.34f));
            const auto hot =
                vertical ? fill.withHeight (std::min (14.0f, fill.getHeight())).expanded (2.0f, 0.0f)
                         : fill.withLeft (fill.getRight() - std::min (14.0f, fill.getWidth())).expanded (0.0f, 2.0f);
            g.fillRoundedRectangle (hot, 3.0f);
        }

        g.setColour (juce::Colours::white.withAlpha (0.22f));
        if (vertical)
            g.fillRect (fill.withHeight (1.5f));
        else
            g.fillRect (fill.withLeft (fill.getRight() - 1.5f));
    }

    // Cuts the bar into segments with a 1 px line every 3 px. This comes after the fill, which
    // would hide the lines, and counts from the bar's start, so the segments stay put as the level
    // moves.
    g.setColour (Palette::ink.withAlpha (0.85f));
    if (vertical)
    {
        for (auto y = r.getBottom() - 3.0f; y > r.getY(); y -= 3.0f)
            g.fillRect (r.getX(), y, r.getWidth(), 1.0f);
    }
    else
    {
        for (auto x = r.getX() + 3.0f; x < r.getRight(); x += 3.0f)
            g.fillRect (x, r.getY(), 1.0f, r.getHeight());
    }
}

float meterLevelForDb (float db)
{
    // -48 dB gives 0, -12 dB gives 0.75 and 0 dB gives 1. The hot end in drawMeterBar thus starts
    // a little above -16.3 dB.
    return juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f);
}

juce::Colour meterHighColour (float db)
{
    // Both limits are exclusive: exactly -1.5 dB is gold and exactly -8 dB is green.
    if (db > -1.5f)
        return Palette::pink;
    if (db > -8.0f)
        return Palette::gold;
    return Palette::meterGreen;
}

void drawSparkle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto b = area.getWidth() * 0.5f;
    // The control points lie this close to the centre and pull the four sides inwards; a larger
    // factor makes a fatter star. At 20 px wide, b is 10 and e is 1.28.
    const auto e = 0.128f * b;
    juce::Path p;
    p.startNewSubPath (cx, cy - b);
    p.quadraticTo (cx + e, cy - e, cx + b, cy);
    p.quadraticTo (cx + e, cy + e, cx, cy + b);
    p.quadraticTo (cx - e, cy + e, cx - b, cy);
    p.quadraticTo (cx - e, cy - e, cx, cy - b);
    p.closeSubPath();
    g.setColour (colour);
    g.fillPath (p);
}

juce::String keyCaption (const juce::String& key)
{
    const auto text = key.trim();
    // Text that does not start with a note letter is no key name and is capitalised whole; the
    // empty test comes first because text[0] is read next.
    if (text.isEmpty() || ! juce::String ("ABCDEFGabcdefg").containsChar (text[0]))
        return text.toUpperCase();
    int tonic = 1;
    juce::String caption = juce::String::charToString (juce::CharacterFunctions::toUpperCase (text[0]));
    // CharPointer_UTF8 makes the multi-byte signs count as single characters, as text[1] does. The
    // accidental is copied as typed, so "bbm" becomes "Bbm".
    if (text.length() > 1 &&
        juce::String (juce::CharPointer_UTF8 ("b#\xe2\x99\xad\xe2\x99\xaf")).containsChar (text[1]))
    {
        caption += juce::String::charToString (text[1]);
        tonic = 2;
    }
    const auto rest = text.substring (tonic);
    // Just a lone "m" keeps its case: "am" reads "Am", while "a minor" reads "A MINOR".
    return caption + (rest == "m" ? rest : rest.toUpperCase());
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in the whole line, and `true` counts spaces, so trailing blanks add to
    // the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::Font trackedFont (float height)
{
    // The factor is a share of the font height: at 12 px it adds about 1.08 px per character.
    return juce::Font (height, juce::Font::bold).withExtraKerningFactor (0.09f);
}

// Fades the drawing as one picture, so overlapping shapes do not show through each other. The
// object needs a name, since a temporary would end the layer at once, and the context must outlive
// it.
ScopedDisabledLayer::ScopedDisabledLayer (juce::Graphics& g, bool disabled)
    : graphics (g)
    , active (disabled)
{
    if (active)
        graphics.beginTransparencyLayer (disabledOpacity);
}

ScopedDisabledLayer::~ScopedDisabledLayer()
{
    if (active)
        graphics.endTransparencyLayer();
}

void paintCableJack (juce::Graphics& g, juce::Point<float> at, juce::Point<float> direction, juce::Colour colour,
                     bool dim, bool socketPlate, bool thin)
{
    const float a = dim ? 0.62f : 1.0f;
    const float s = thin ? 0.75f : 1.0f;
    // Scaling and turning come before the move, so both happen about the socket point, which is
    // the origin of the shapes below. The direction's length does not matter; (0, 1) turns the
    // boot downwards.
    const auto turn =
        juce::AffineTransform::scale (s).rotated (std::atan2 (direction.y, direction.x)).translated (at.x, at.y);
    const auto fill = [&] (const juce::Path& p, juce::Colour c)
    {
        g.setColour (c.withMultipliedAlpha (a));
        g.fillPath (p, turn);
    };
    const auto rect = [] (float x, float y, float w, float h, float corner)
    {
        juce::Path p;
        p.addRoundedRectangle (x, y, w, h, corner);
        return p;
    };
    const auto disc = [] (float diameter)
    {
        juce::Path p;
        p.addEllipse (-diameter / 2, -diameter / 2, diameter, diameter);
        return p;
    };

    // Painted first so that sleeve and nut lie on top; the plate turns with the plug.
    if (socketPlate)
    {
        fill (rect (-13.0f + 1.0f, -8.5f + 1.5f, 18.0f, 17.0f, 2.5f), juce::Colours::black.withAlpha (0.45f));
        fill (rect (-13.0f, -8.5f, 18.0f, 17.0f, 2.5f), juce::Colour (0xff1d2230));
        fill (rect (-13.0f, -8.5f, 18.0f, 6.0f, 2.5f), juce::Colours::white.withAlpha (0.06f));
        for (float y : { -5.4f, 5.4f })
        {
            juce::Path screw;
            screw.addEllipse (-10.5f - 1.5f, y - 1.5f, 3.0f, 3.0f);
            fill (screw, juce::Colour (0xff454e60));
        }
    }

    // Sleeve, tip ring and boot lie along +x from the socket point.
    fill (rect (2.0f, -3.6f, 11.0f, 7.2f, 1.2f), juce::Colour (0xff8f97a6));
    fill (rect (2.0f, -3.6f, 11.0f, 2.0f, 1.0f), juce::Colour (0xffd7dde8));
    fill (rect (2.0f, 1.8f, 11.0f, 1.8f, 0.8f), juce::Colour (0xff3a404d));
    fill (rect (13.0f, -3.3f, 2.4f, 6.6f, 0.6f), juce::Colour (0xff14171f));
    juce::Path boot;
    boot.startNewSubPath (15.4f, -4.4f);
    boot.quadraticTo (22.0f, -4.0f, 28.6f, -2.6f);
    boot.lineTo (28.6f, 2.6f);
    boot.quadraticTo (22.0f, 4.0f, 15.4f, 4.4f);
    boot.closeSubPath();
    const auto bootColour = colour.darker (0.25f);
    fill (boot, bootColour);
    // The last line ends at x = 23, where the boot's half-height is about 3.61, so lines reaching
    // 3.6 just stay inside the taper.
    for (float x : { 17.4f, 20.0f, 22.6f })
        fill (rect (x - 0.4f, -3.6f, 0.8f, 7.2f, 0.3f), bootColour.darker (0.5f));

    // Corners at 30, 90, 150 degrees and so on put flat sides across the cable's axis, about 6.4
    // from the centre. Drawn after the sleeve, the nut hides the sleeve's start at 2.
    juce::Path nut;
    for (int k = 0; k < 6; ++k)
    {
        const float t = juce::MathConstants<float>::pi / 3.0f * (float)k + juce::MathConstants<float>::pi / 6.0f;
        const juce::Point<float> p (7.4f * std::cos (t), 7.4f * std::sin (t));
        if (k == 0)
            nut.startNewSubPath (p);
        else
            nut.lineTo (p);
    }
    nut.closeSubPath();
    fill (nut, juce::Colour (0xff2a3140));
    // The discs share one centre and go from large to small, or the later ones would be covered.
    fill (disc (10.4f), juce::Colour (0xff454e60));
    fill (disc (6.6f), juce::Colour (0xff07090d));
    fill (disc (4.2f), colour.brighter (0.1f));
}

juce::Path makeCablePath (juce::Point<float> from, juce::Point<float> fromDir, juce::Point<float> to,
                          juce::Point<float> toDir, float sag, float swing, float stub)
{
    const auto a = from + fromDir * stub;
    const auto b = to + toDir * stub;
    const float h = 1.1f * stub;
    // y grows downwards, so a.y > b.y means the start is lower. The low point moves towards the
    // lower end: with a (0, 100), b (200, 50), sag 30 and no swing it is (84, 130).
    const float f = a.y > b.y ? 0.42f : 0.58f;
    const float x = a.x + (b.x - a.x) * f + swing;
    const float y = juce::jmax (a.y, b.y) + juce::jmax (2.0f, sag);

    juce::Path path;
    path.startNewSubPath (from);
    path.lineTo (a);
    // c1 and c4 carry on along the stubs, and the inner control points share the low point's y.
    // This keeps the cable free of kinks at the stub ends and level at the bottom.
    const auto c1 = a + fromDir * h;
    path.cubicTo (c1, { x - 0.45f * (x - a.x), y }, { x, y });
    const auto c4 = b + toDir * h;
    path.cubicTo ({ x + 0.45f * (b.x - x), y }, c4, b);
    path.lineTo (to);
    return path;
}
