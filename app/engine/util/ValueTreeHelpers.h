#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace vexadaw::engine
{

/** The parent's first child of the type, created (without undo) when missing. */
inline juce::ValueTree getOrCreateChild (juce::ValueTree parent, const juce::Identifier& type)
{
    auto child = parent.getChildWithName (type);

    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.addChild (child, -1, nullptr);
    }

    return child;
}

} // namespace vexadaw::engine
