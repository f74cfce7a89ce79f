#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vexadaw
{

/** One keyboard command of the main window: an id ("transport.play"), its
    help-card entry, the key that runs it and what it does.

    A binding has a key press, or a plain character (lower case, matched
    without ctrl and alt, with or without shift), or neither: a command
    without a key runs from the command palette only. */
struct KeyBinding
{
    juce::String id;
    juce::String description;      ///< help text; empty for hidden aliases
    juce::String section;          ///< "TRANSPORT + VIEW", "AGENT" or "ARRANGE"
    int column = 0;                ///< the help card's column of the section
    juce::KeyPress keyPress;       ///< key code 0: none
    int character = 0;             ///< a lower-case character code; 0: none
    juce::String keyLabel;         ///< how the key is shown beside the description
    bool hidden = false;           ///< an alias: the help card skips it (the palette too, without a description)
    std::function<bool()> enabled; ///< empty: always enabled
    std::function<void()> action;

    bool isEnabled() const { return ! enabled || enabled(); }
    bool hasKey() const noexcept { return character != 0 || keyPress.getKeyCode() != 0; }
};

/** The ordered table: registration order is the order dispatch tries. A
    rebuild destroys every binding, so nothing may keep pointers into it
    across one. */
using KeyMap = std::vector<KeyBinding>;

/** Appends a binding (not hidden) and returns it so that the caller can set
    hidden. */
KeyBinding& addKeyBinding (KeyMap&, const juce::String& id, const juce::String& description,
                           const juce::String& section, int column, const juce::KeyPress& keyPress, int character,
                           const juce::String& keyLabel, std::function<bool()> enabled, std::function<void()> action);

/** Re-binds the command with this id to a key text: one character that is
    not a decimal digit is a plain-character binding (lower-cased); anything
    else is a key description ("ctrl+shift+Z", "F5", "5"). The key is taken
    from every other binding that holds it (that one keeps its label). The
    label becomes the text as written. False, with nothing changed, when no
    command has the id or the text gives no key. */
bool rebindKey (KeyMap&, const juce::String& id, const juce::String& keyText);

/** Runs the first binding that matches the key press and is enabled (a
    disabled match is skipped, so a later binding of the same key can run).
    True when one ran. */
bool dispatchKeyBinding (const KeyMap&, const juce::KeyPress&);

/** Re-binds from every member of a JSON object whose name does not begin
    with "_", in member order; returns how many re-bound. Anything else than
    an object re-binds nothing. */
int applyKeymapOverlay (KeyMap&, const juce::var& overlay);

/** The key-map file as JSON: a void var when it is missing, unreadable, not
    JSON or not an object. It is read by readJsonFile() (at most
    maxSettingsFileBytes); when given, `problem` receives why a file that
    exists could not be read. */
juce::var readKeymapFile (const juce::File&, juce::String* problem = nullptr);

//==============================================================================
/** The dialects offered by the Settings menu, in menu order. "fresh" (like
    an empty name) is the built-in table alone. */
struct KeymapDialect
{
    const char* id;
    const char* label;
};
const std::vector<KeymapDialect>& keymapDialects();

/** The dialect file: app/keymaps/<name>.json under the root. */
juce::File keymapDialectFile (const juce::File& root, const juce::String& dialect);

/** ~/.config/vexadaw/keymap.json (beside ui.json). */
juce::File userKeymapFile();

/** The "_dialect" member of the user file; empty when the file is missing,
    not an object or lacks it. */
juce::String readKeymapDialect (const juce::File& userFile);

/** Stores the dialect in the user file, keeping every other member (the
    user's own re-bindings). A file that exists but does not parse as an
    object is kept aside as keymap.json.bad first (nothing is written when
    that fails), so a typo never costs the user their bindings; the new file
    is written to a temporary file and moved into place. */
juce::Result writeKeymapDialect (const juce::File& userFile, const juce::String& dialect);

} // namespace vexadaw
