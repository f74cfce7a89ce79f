#pragma once

#include <juce_graphics/juce_graphics.h>

/** The rack's small rules, apart from any component so that they are easy to
    read and test. Pure functions unless said otherwise. */
namespace vexadaw::rack
{

/** The song key under which a knob of a slot of this kind stores the engine
    parameter with this id: the equaliser's and compressor's own names for the
    built-in devices ("Mid freq 1" -> "midFreq", "output gain" -> "outputDb"),
    the id itself for every other kind; empty when the parameter has no key. */
juce::String songKeyFor (const juce::String& kind, const juce::String& parameterID);

/** The value a knob of a slot of this kind stores in the song for an engine
    value: a compressor's linear threshold as dB (floored at -100 dB, the
    compressor's own floor, so 0 never becomes -inf) and its reciprocal ratio
    as n to 1 (at most 100:1, so 0 never becomes inf); anything else
    unchanged. */
double songValueFor (const juce::String& kind, const juce::String& key, double engineValue);

/** A knob's value text: two decimals when its range spans 20 or less, else
    at most six significant digits ("1200", "1234.57"). */
juce::String knobValueText (double value, double rangeSpan);

/** A number in general notation with at most six significant digits, as a
    standard stream writes a double ("87.5", "1234.57"). */
juce::String generalNumber (double value);

/** The module's display name: a VST3 slot's name after "vst3:", else the id
    (the kind when the id is empty), without a leading "fx_". */
juce::String displayNameFor (const juce::String& id, const juce::String& kind);

/** How the add menu shows a built-in effect: its name and its family. */
struct FxLabel
{
    juce::String name, family;
};

/** The display name and family of a built-in effect id ("fx_dubdelay" is
    "Dub Delay" in "DELAY + REVERB"). An id the table does not know is named
    from its words ("fx_tape_wow" -> "Tape Wow") in the family "OTHER". */
FxLabel faustFxLabel (const juce::String& id);

/** The colour of a module's accent stripe by the lower-cased display name. */
juce::Colour fxTintColour (const juce::String& lowerCaseName);

/** Module width by knob count: 132 for none, 110 for one or two, 158 for
    three, 206 for four or more. */
int moduleWidthFor (int knobCount);

/** Where a module dragged from `from` goes when dropped into gap `gap`
    (0 = before the first module): the target index of the move, or -1 when
    the drop moves nothing (either gap next to the module). */
int dropTarget (int from, int gap);

/** Removes every entry equal to the name from the quarantine file and writes
    it back (temporary file, then moved into place). False when the file
    could not be written; the file is left untouched then. */
bool unquarantinePlugin (const juce::String& name);

} // namespace vexadaw::rack
