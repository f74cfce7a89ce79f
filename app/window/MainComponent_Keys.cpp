/*
 * Turns key presses and slash text into commands. A key goes through the fixed cases in keyPressed
 * first and then to the keymap, whose built-in bindings call runCommand with an id to be found in
 * the command table. Slash text searches the same keymap, and its matches are kept as pointers
 * into it, so a rebuild has to drop them first. The keymap is built in layers: built-in bindings,
 * then the chosen dialect, then the user's own file.
 */
#include "MainComponent.h"

#include "control/BuiltInKeys.h"
#include "core/ProjectRoot.h"

namespace vexadaw
{

void MainComponent::setUpControls()
{
    controls.globalKeys.onCommand = [this] (GlobalKeys::Command c)
    {
        switch (c)
        {
            case GlobalKeys::Command::undo:
                runCommand ("edit.undo");
                break;
            case GlobalKeys::Command::redo:
                runCommand ("edit.redo");
                break;
            case GlobalKeys::Command::save:
                runCommand ("file.save");
                break;
            case GlobalKeys::Command::none:
                break;
        }
    };
    addKeyListener (&controls.globalKeys);
    setWantsKeyboardFocus (true);

    controls.paletteDrop.onPick = [this] (int row) { runPaletteEntry (row); };
    addChildComponent (controls.paletteDrop);

    controls.menuModel = std::make_unique<MenuModel> (*this);
    controls.menuBar.setModel (controls.menuModel.get());
    addAndMakeVisible (controls.menuBar);

    setUpCommands();
    buildKeymap();
}

bool MainComponent::promptHasFocus() const
{
    auto* prompt = controls.promptEditor.getComponent();
    return prompt != nullptr && (prompt->hasKeyboardFocus (true));
}

// Moves the global key listener from the old prompt editor to the new one; nullptr only detaches.
// The editor needs the listener itself, because JUCE asks a component's key listeners before its
// own keyPressed, and a text editor would otherwise take keys such as undo.
void MainComponent::setPromptEditor (juce::TextEditor* editor)
{
    if (auto* old = controls.promptEditor.getComponent())
        old->removeKeyListener (&controls.globalKeys);
    controls.promptEditor = editor;
    if (editor != nullptr)
        editor->addKeyListener (&controls.globalKeys);
}

//==============================================================================
bool MainComponent::runCommand (const juce::String& id, const juce::var& argument)
{
    auto found = commands.find (id);
    if (found == commands.end() || ! found->second)
    {
        setStatus (id + ": not available yet");
        return false;
    }
    // Copied: a handler may replace the table's entries (a rebuild).
    auto handler = found->second;
    handler (argument);
    return true;
}

void MainComponent::buildKeymap()
{
    // The palette's results point into the table: drop them first.
    controls.paletteResults.clear();
    controls.paletteDrop.rows.clear();
    controls.paletteDrop.setVisible (false);
    controls.keymap.clear();

    KeyConditions when;
    // The conditions are functions, so they read the state at the moment they are asked, not at
    // the time of the build. An unset hook counts as "no".
    when.promptFree = [this] { return ! promptHasFocus(); };
    when.rollHidden = [this] { return ! hand.rollShown; };
    when.somethingSelected = [this] { return controlHooks.anythingSelected && controlHooks.anythingSelected(); };
    when.notesSelected = [this] { return controlHooks.anyNoteSelected && controlHooks.anyNoteSelected(); };
    when.liveGridShowing = [this] { return hand.liveOn; };
    when.pasteAvailable = [this]
    {
        return (controlHooks.clipboardHasBlock && controlHooks.clipboardHasBlock()) ||
               juce::SystemClipboard::getTextFromClipboard().startsWith ("{\"vexadaw_notes\"");
    };
    // Bindings get a way to run an id, not the handler itself. The id is looked up at each run, so
    // a replaced handler takes effect without a new keymap.
    registerBuiltInBindings (controls.keymap, when, [this] (const juce::String& id) { runCommand (id); });

    juce::String problem;
    const auto dialect = currentKeymapDialect();
    // An empty name or "fresh" means the built-in bindings without a dialect on top.
    if (dialect.isNotEmpty() && dialect != "fresh")
    {
        const int count =
            applyKeymapOverlay (controls.keymap, readKeymapFile (keymapDialectFile (projectRoot(), dialect), &problem));
        if (count > 0)
            logToChat ("[ui] keymap dialect '" + dialect + "': " + juce::String (count) + " bindings");
    }
    // Applied last, so that the user's bindings go over both the built-in ones and the dialect.
    const int userCount = applyKeymapOverlay (controls.keymap, readKeymapFile (userKeymapFile(), &problem));
    if (userCount > 0)
        logToChat ("[ui] keymap: " + juce::String (userCount) + " user bindings loaded");
    if (problem.isNotEmpty())
        logToChat ("[ui] keymap ignored: " + problem);
}

juce::String MainComponent::currentKeymapDialect() const
{
    return readKeymapDialect (userKeymapFile());
}

// The file is written first because buildKeymap reads the dialect back from it. If writing fails,
// the keymap in use stays as it was.
void MainComponent::setKeymapDialect (const juce::String& dialect)
{
    const auto result = writeKeymapDialect (userKeymapFile(), dialect);
    if (result.failed())
    {
        reportError (1, "keymap dialect not stored: " + result.getErrorMessage());
        return;
    }
    buildKeymap();
    setStatus ("keymap dialect -> " + dialect + " (your own rebinds still win; '?' re-inked)");
    repaint();
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Any key closes the help and is swallowed, so it does not also run its command.
    if (view.helpShown)
    {
        view.helpShown = false;
        repaint();
        return true;
    }
    // In the prompt a question mark is ordinary text, so the help stays closed while the prompt
    // has the focus.
    if ((key.getTextCharacter() == '?' || key.getKeyCode() == juce::KeyPress::F1Key) && ! promptHasFocus())
    {
        view.helpShown = true;
        repaint();
        return true;
    }
    // Each Escape undoes one thing: first a running MIDI learn, then the open roll, then the
    // selection. With none of these, the key goes on to the keymap.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (hand.learnTrack >= 0)
        {
            cancelMidiLearn();
            return true;
        }
        if (hand.rollShown)
        {
            backFromRoll();
            return true;
        }
        if (controlHooks.anythingSelected && controlHooks.anythingSelected())
        {
            if (controlHooks.clearSelection)
                controlHooks.clearSelection();
            return true;
        }
    }
    // The first run's promise: Enter sends the loaded prompt, wherever the
    // window's keys are (a window manager may leave them off the prompt).
    if (key.getKeyCode() == juce::KeyPress::returnKey && ! key.getModifiers().isAnyModifierKeyDown() &&
        firstRunPrompt.isNotEmpty() && ! promptHasFocus())
    {
        // Compared before firstRunPrompt is cleared. The shortcut is used up by the first plain
        // Enter outside the prompt, even if the text was edited; in that case nothing is sent here
        // and the key goes on.
        const bool unchanged = prompt.box.getText() == firstRunPrompt;
        firstRunPrompt.clear();
        if (unchanged && promptHooks.send)
        {
            prompt.box.grabKeyboardFocus();
            promptHooks.send();
            return true;
        }
    }
    // With the roll open or the focus in the prompt, Ctrl+A is not taken here and goes on to the
    // keymap.
    const auto mods = key.getModifiers();
    if ((key.getKeyCode() == 'A' || key.getKeyCode() == 'a') && mods.isCtrlDown() && ! mods.isShiftDown() &&
        ! hand.rollShown && ! promptHasFocus())
    {
        if (controlHooks.selectAll)
            controlHooks.selectAll();
        else
            setStatus ("select all: not available yet");
        return true;
    }
    return dispatchKeyBinding (controls.keymap, key);
}

//==============================================================================
std::vector<const KeyBinding*> MainComponent::paletteMatches (const juce::String& text, int maxCount) const
{
    // The qualified name reaches the free function; without it the lookup would stop at this
    // member. The pointers returned point into controls.keymap and last only until it is rebuilt.
    return vexadaw::paletteMatches (controls.keymap, text, maxCount);
}

void MainComponent::updateSlashPalette()
{
    auto* prompt = controls.promptEditor.getComponent();
    const auto text = prompt != nullptr ? prompt->getText() : juce::String();
    auto& drop = controls.paletteDrop;
    // A missing prompt gives empty text and leaves here too, so the prompt can be used below
    // without another check.
    if (! text.startsWith ("/"))
    {
        if (drop.isVisible())
        {
            drop.setVisible (false);
            repaint();
        }
        return;
    }

    // Rows are filled in the order of paletteResults, because the picked row number is used as an
    // index into that list.
    controls.paletteResults = paletteMatches (text, 6);
    drop.rows.clear();
    for (auto* b : controls.paletteResults)
        drop.rows.push_back ({ b->description, b->keyLabel });
    if (drop.rows.empty())
    {
        drop.setVisible (false);
        return;
    }
    // The prompt's bounds are relative to its parent, so they are converted to this component's
    // coordinates before the list is placed above it.
    drop.setBounds (PaletteDrop::boundsAbove (getLocalArea (prompt->getParentComponent(), prompt->getBounds()),
                                              (int)drop.rows.size()));
    drop.toFront (false);
    drop.setVisible (true);
    drop.repaint();
}

void MainComponent::runPaletteEntry (int index)
{
    // A row picked after the results were cleared or shortened is ignored.
    if (index < 0 || index >= (int)controls.paletteResults.size())
        return;
    // Copied before anything can rebuild the table.
    const auto description = controls.paletteResults[(size_t)index]->description;
    const auto action = controls.paletteResults[(size_t)index]->action;
    logToChat ("[palette] " + description);
    if (auto* prompt = controls.promptEditor.getComponent())
        prompt->clear();
    controls.paletteDrop.setVisible (false);
    setStatus (description);
    // The enabled condition is not consulted: the palette runs what the key
    // would not in this context.
    if (action)
        action();
}

// True means the text was dealt with as a command, even if nothing matched; false leaves it to the
// caller. "/fable" and "/fable x" are left to the caller, while "/fables" is searched like any
// other command. The first match runs without asking.
bool MainComponent::runSlashCommand (const juce::String& promptText)
{
    const auto text = promptText.trim();
    if (! text.startsWith ("/") || text == "/fable" || text.startsWith ("/fable "))
        return false;
    controls.paletteResults = paletteMatches (text, 6);
    if (! controls.paletteResults.empty())
        runPaletteEntry (0);
    else
        setStatus ("no command matches '" + text + "' - try /fable, /loop, /grid, /arrange");
    return true;
}

} // namespace vexadaw
