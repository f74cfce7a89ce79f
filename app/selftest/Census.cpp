/*
 * Counts the controls in a component tree and finds those without a name for accessibility.
 * takeCensus makes two recursive walks over the same tree, one for names and one for keyboard
 * focus, both adding to one CensusReport, which text() then prints.
 */
#include "Census.h"

#include <typeinfo>

namespace vexadaw::selftest
{
namespace
{
bool isInteractive (const juce::Component& c)
{
    return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr ||
           dynamic_cast<const juce::ComboBox*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr;
}

// The order matters: a title wins over a button's text, and the component name is the last resort.
// An empty result is what makes a control unnamed.
juce::String nameOf (const juce::Component& c)
{
    if (c.getTitle().isNotEmpty())
        return c.getTitle();
    if (auto* button = dynamic_cast<const juce::Button*> (&c);
        button != nullptr && button->getButtonText().isNotEmpty())
        return button->getButtonText();
    return c.getName();
}

void visit (const juce::Component& c, bool parentShown, CensusReport& report)
{
    ++report.walked;
    // One hidden ancestor hides the whole subtree. Its components still add to `walked`, but not
    // to the counts of controls.
    const bool shown = parentShown && c.isVisible();
    if (shown && isInteractive (c))
    {
        ++report.interactive;
        if (nameOf (c).isNotEmpty())
            ++report.named;
        else
        {
            const auto b = c.getBounds();
            report.unnamed.add (censusClassName (c) + " @" + juce::String (b.getX()) + " " + juce::String (b.getY()) +
                                " " + juce::String (b.getWidth()) + " " + juce::String (b.getHeight()));
        }
    }
    for (auto* child : c.getChildren())
        visit (*child, shown, report);
}

void visitFocus (const juce::Component& c, bool parentShown, CensusReport& report)
{
    const bool shown = parentShown && c.isVisible();
    // Counts independently of names, so an unnamed control can be focusable; a disabled one is
    // left out.
    if (shown && isInteractive (c) && c.getWantsKeyboardFocus() && c.isEnabled())
        ++report.focusable;
    for (auto* child : c.getChildren())
        visitFocus (*child, shown, report);
}
} // namespace

juce::String censusClassName (const juce::Component& c)
{
    // Component is polymorphic, so typeid on the reference gives the class of the actual object.
    juce::String name (typeid (c).name());
    return name.removeCharacters ("0123456789N");
}

CensusReport takeCensus (const juce::Component& root)
{
    CensusReport report;
    // Passing true leaves the root's own visibility out, so a root that is not shown can still be
    // counted.
    for (auto* child : root.getChildren())
        visit (*child, true, report);
    for (auto* child : root.getChildren())
        visitFocus (*child, true, report);
    return report;
}

juce::String CensusReport::text() const
{
    juce::String s;
    // The unnamed figure is a difference, and equals the size of the list because visit puts each
    // control into exactly one of the two.
    s << "walked=" << walked << " interactive=" << interactive << " named=" << named
      << " unnamed=" << (interactive - named) << " focusable=" << focusable;
    for (const auto& entry : unnamed)
        s << "\n[a11y-unnamed] " << entry;
    return s;
}

} // namespace vexadaw::selftest
