#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vexadaw::selftest
{

/** What the accessibility census found under a root component. Interactive
    controls are shown buttons, sliders, combo boxes and text editors (and
    their subclasses); a control is named by its accessibility title, a
    button also by its text, else by its component name. */
struct CensusReport
{
    int walked = 0, interactive = 0, named = 0, focusable = 0;
    /** Per unnamed control, in walk order: "<class> @x y w h" (bounds in its parent). */
    juce::StringArray unnamed;

    /** "walked=.. interactive=.. named=.. unnamed=.. focusable=..", then one
        line "[a11y-unnamed] <entry>" per unnamed control. */
    juce::String text() const;
};

/** Walks the root's children depth first in child order (the root itself is
    not counted). A hidden component is walked with its children, which then
    count as hidden too. Reads the tree only. Message thread. */
CensusReport takeCensus (const juce::Component& root);

/** The class name as the compiler's run-time type information spells it,
    with every digit and every capital "N" taken out. With GCC's mangled
    names that reads e.g. "vexadawHearStripE" for vexadaw::HearStrip (and
    a class name's own "N" goes too); kept that way so lists from earlier
    runs compare line by line. */
juce::String censusClassName (const juce::Component&);

} // namespace vexadaw::selftest
