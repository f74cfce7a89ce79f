#pragma once

#include <juce_graphics/juce_graphics.h>

/** The look of a generated plug-in face, chosen from the plug-in's id or name,
    and the rules that pick its hero knob, sort its knobs into sections and
    place a value on a knob. Pure functions; any thread. */
namespace faces
{

/** Colours and category of one face; copied into every face, knob and chrome. */
struct Skin
{
    juce::Colour accent; ///< the library section colour brightened by 0.1
    juce::Colour shade;  ///< the section colour, hue turned by 0.09, darkened by 0.15
    juce::String label;  ///< "eq", "dynamics", "sampler", "utility", "effect", "drum", "bass", "pad", "keys" or "voice"
    juce::Colour tint;   ///< title-strip tint; transparent for none
};

/** The skin of a plug-in id or name: its library section's colours and the
    category of the first rule its lower-cased name meets. */
Skin skinFor (const juce::String& name);

/** How much a parameter is worth as the hero knob of a category: 110 minus 10
    per place of the first of the category's keywords that the lower-cased
    name contains; 0 when none does. */
int heroScore (const juce::String& label, const juce::String& parameterName);

/** "ENVELOPE", "TONE", "MOTION", "SPACE / DRIVE" or "CHARACTER": the first
    section with a keyword that the lower-cased name contains. */
juce::String sectionForKnob (const juce::String& parameterName);

/** The sections in the order a face shows them. */
const juce::StringArray& sectionOrder();

/** A knob position 0..1 for a value, by the parameter's exact name ("mix",
    "cutoff", "gain", ...); other names take a soft curve around 0.5. */
float knobNormFor (const juce::String& parameterName, float value);

/** The category backdrop: a vertical gradient below the top inset and a
    motif of the skin's category in its colours at low opacity. */
void paintCategoryPill (juce::Graphics&, juce::Rectangle<float> bounds, const Skin&, int topInset);

} // namespace faces
