#pragma once

#include "KeyMap.h"

namespace vexadaw
{

/** The conditions the built-in bindings are enabled under; an empty one
    counts as true. */
struct KeyConditions
{
    std::function<bool()> promptFree;        ///< no focus in the prompt editor or its children
    std::function<bool()> rollHidden;        ///< the docked piano roll is not showing
    std::function<bool()> somethingSelected; ///< a note or an audio clip is selected
    std::function<bool()> notesSelected;     ///< at least one note is selected
    std::function<bool()> liveGridShowing;
    std::function<bool()> pasteAvailable; ///< the block clipboard or the system clipboard holds notes
};

/** Registers the built-in table in its order. Each binding's action runs
    actionFor(id) at the moment it is pressed, so handlers may land or change
    without a rebuild. */
void registerBuiltInBindings (KeyMap&, const KeyConditions&, std::function<void (const juce::String& id)> run);

/** The nudge step in beats for a snap box item id (1 SLIP .. 6 1/8): never
    below a quarter beat. */
double nudgeStepBeats (int snapItemId);

} // namespace vexadaw
