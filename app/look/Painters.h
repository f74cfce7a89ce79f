#pragma once

#include <juce_graphics/juce_graphics.h>

/** The painters every panel shares: soft glows, glass cards, chips, level bars,
    the accent gradient and the agent's star. Colours come from Palette.
    All run on the message thread and draw into the given context; none keeps
    state between calls. */

/** Three rounded outlines round the area, the innermost the strongest. */
void drawSoftGlow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float cornerRadius,
                   float spread);

/** The accent gradient: accent at the area's top-left corner to violet at its
    top-right corner, both with alpha multiplied by `alpha`. (Horizontal in
    direction, despite the name every caller knows it by.) */
juce::ColourGradient verticalGradient (juce::Rectangle<float> area, float alpha);

/** A raised band with a top hairline. */
void drawHeaderBand (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float cornerRadius);

/** A floating card: shadows, body gradient, top sheen, outline and hairline,
    with outline and hairline scaled by `edgeStrength`. */
void drawGlassCard (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, float cornerRadius,
                    float edgeStrength);

/** A pill with left-aligned text, optionally led by a dot. The fill alpha is
    capped at 0.34. */
void drawChip (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, const juce::String& text,
               const juce::Font& font, float fillAlpha, float outlineAlpha, bool withDot);

/** A segmented level bar. `level` 0..1 (values above 1 are clamped; 0.004 or
    less draws no fill); the gradient runs from `low` at the bar's start to
    `high` at its end over the whole area. */
void drawMeterBar (juce::Graphics& g, juce::Rectangle<float> area, float level, juce::Colour low, juce::Colour high,
                   bool vertical);

/** Meter level 0..1 for a level in dB: (dB + 48) / 48, clamped. */
float meterLevelForDb (float db);

/** The high colour of a level meter at this level in dB: pink above -1.5 dB,
    gold above -8 dB, meterGreen otherwise. */
juce::Colour meterHighColour (float db);

/** The four-pointed star that marks the producer agent; its size follows the
    area's width on both axes. */
void drawSparkle (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** A key as a capitals caption: "Bb minor" reads "Bb MINOR" (the flat's b
    stays small, not "BB"), "F#m" reads "F#m" (a minor's m stays small, not
    the "M" of major); "" stays "". */
juce::String keyCaption (const juce::String& key);

/** Width in pixels of the text laid out on one line in the font. */
float textWidth (const juce::Font& font, const juce::String& text);

/** Bold font of this height with extra kerning 0.09, for upper-case captions. */
juce::Font trackedFont (float height);

/** Paints everything drawn while it lives at 38 % opacity when `disabled`;
    the layer ends with the scope, also on an early return. */
class ScopedDisabledLayer
{
public:
    ScopedDisabledLayer (juce::Graphics& g, bool disabled);
    ~ScopedDisabledLayer();

    ScopedDisabledLayer (const ScopedDisabledLayer&) = delete;
    ScopedDisabledLayer& operator= (const ScopedDisabledLayer&) = delete;

    static constexpr float disabledOpacity = 0.38f;

private:
    juce::Graphics& graphics;
    bool active;
};

/** A patch-cable plug at the point, turned along the direction (atan2): a
    metal sleeve ahead of the point, a tip ring, a tapered boot in the cable's
    colour with grip lines, and a hexagonal nut on the point. `dim` multiplies
    every alpha by 0.62; `socketPlate` adds the screwed plate behind the nut;
    `thin` draws it at three quarters of the size (the secondary cables). */
void paintCableJack (juce::Graphics& g, juce::Point<float> at, juce::Point<float> direction, juce::Colour colour,
                     bool dim, bool socketPlate, bool thin = false);

/** A sagging cable from `from` (leaving along fromDir) to `to` (entering
    along -toDir): straight stubs along both port directions, then two cubic
    segments through a low point `sag` below the lower stub end, shifted
    sideways by `swing`. */
juce::Path makeCablePath (juce::Point<float> from, juce::Point<float> fromDir, juce::Point<float> to,
                          juce::Point<float> toDir, float sag, float swing, float stub);
