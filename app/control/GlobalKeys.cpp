/*
 * Sorts a key press into undo, redo, save or none, hands a recognised command to the callback and
 * tells JUCE whether the key was consumed.
 */
#include "GlobalKeys.h"

namespace vexadaw
{

GlobalKeys::Command GlobalKeys::classify (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCtrlDown())
        return Command::none;

    switch (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar)key.getKeyCode()))
    {
        case 'Z':
            return mods.isShiftDown() ? Command::redo : Command::undo;
        case 'Y':
            return Command::redo;
        case 'S':
            return Command::save;
        default:
            return Command::none;
    }
}

bool GlobalKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto command = classify (key);
    if (command == Command::none)
        return false;
    if (onCommand)
        onCommand (command);
    // The key counts as consumed even when no callback is set.
    return true;
}

} // namespace vexadaw
