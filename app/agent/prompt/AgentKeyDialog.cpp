#include "AgentKeyDialog.h"

namespace vexadaw
{

std::unique_ptr<juce::AlertWindow> AgentKeyDialog::create()
{
    auto w = std::make_unique<juce::AlertWindow> (
        "Agent API key (BYOK)",
        "Paste your Anthropic API key. Stored ONLY in agent/.byok on this machine;\nthe agent uses it for its API "
        "calls. Leave empty and Save to remove.",
        juce::MessageBoxIconType::NoIcon);
    w->addTextEditor ("key", {}, "sk-ant-... (starts with sk-ant-)", true);
    w->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return w;
}

juce::String AgentKeyDialog::typedKey (juce::AlertWindow& w)
{
    auto* field = w.getTextEditor ("key");
    return field != nullptr ? field->getText().trim() : juce::String();
}

juce::AlertWindow* AgentKeyDialog::launch (std::function<void (const juce::String& key)> onSave)
{
    auto* w = create().release();
    // The window deletes itself when the modal state ends (either button).
    w->enterModalState (true,
                        juce::ModalCallbackFunction::create (
                            [w, onSave = std::move (onSave)] (int result)
                            {
                                if (result == 1 && onSave)
                                    onSave (typedKey (*w));
                            }),
                        true);
    return w;
}

} // namespace vexadaw
