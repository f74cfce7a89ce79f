#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vexadaw
{

/** The dialog in which the user stores an API key for the agent (bring your
    own key): a password field and Save / Cancel. The key goes only to
    `onSave`; it is never written to a log, the chat or the status line. */
struct AgentKeyDialog
{
    /** The dialog window, not yet shown: titled "Agent API key (BYOK)", one
        password field named "key", "Save" (1, Return) and "Cancel" (0,
        Escape). */
    static std::unique_ptr<juce::AlertWindow> create();

    /** Shows it modally; on Save `onSave` gets the typed key, trimmed (empty:
        remove the stored key). The window deletes itself after either
        button. Returns the window (owned by itself), for tests. */
    static juce::AlertWindow* launch (std::function<void (const juce::String& key)> onSave);

    /** Save's result for a dialog: the field's trimmed text. */
    static juce::String typedKey (juce::AlertWindow& w);
};

} // namespace vexadaw
