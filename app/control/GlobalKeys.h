#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vexadaw
{

/** Undo, redo and save, caught before the focused component sees them: a
    key listener on the main component and on the text editors inside it
    (which would otherwise swallow ctrl+Z as their own undo).

    Only keys with ctrl count: Z undo, shift+Z or Y redo, S save; those are
    consumed, every other key is passed on. Message thread. */
class GlobalKeys : public juce::KeyListener
{
public:
    enum class Command
    {
        none,
        undo,
        redo,
        save
    };

    static Command classify (const juce::KeyPress&);

    std::function<void (Command)> onCommand;

    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
};

} // namespace vexadaw
