/*
 * Wires the prompt box, its history chip, the voice input and the small question box for selected
 * notes into the main window. setUpPrompt connects the callbacks once; from then on keys, pastes
 * and speech arrive through them, and both the box and the note question are sent through
 * promptHooks.send. Dictated words go into prompt.ledger first and reach the box from there, with
 * hand edits reported to the ledger before each arrival. The callbacks share prompt.writing, which
 * marks text the window itself puts in, and prompt.height, the box height last laid out. The key
 * dialog hands a chosen agent key to the sidecar.
 */
#include "MainComponent.h"

#include "agent/link/AgentFiles.h"
#include "agent/prompt/AgentKeyDialog.h"
#include "agent/prompt/PromptPlaceholder.h"
#include "core/ProjectRoot.h"
#include "look/Palette.h"

#include <limits>

namespace vexadaw
{

// Writes the text to a scratch file, hands that to attachFiles and removes the scratch folder on
// both paths. On failure the status line gives the length and nothing is attached.
void MainComponent::attachPastedText (const juce::String& text)
{
    // The text goes to the song's attachments as a file of its own, which
    // the agent reads with every ask; the prompt keeps what was typed.
    const auto name = "pasted " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S") + ".txt";
    // TemporaryFile supplies just an unused path here. That path becomes a folder, so the file
    // inside can keep the readable name without clashing with another one in the temp directory.
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    const auto file = folder.getChildFile (name);
    if (! folder.createDirectory().wasOk() || ! file.replaceWithText (text, false, false, nullptr))
    {
        setStatus ("! the pasted text (" + juce::String (text.length()) +
                   " characters) is too long for the prompt and could not be attached");
        folder.deleteRecursively();
        return;
    }
    attachFiles ({ file.getFullPathName() });
    // The scratch copy is gone from here on, so attachFiles must have finished with the path by
    // the time it returns.
    folder.deleteRecursively();
    logToChat ("[ui] the pasted text (" + juce::String (text.length()) + " characters) is too long for the prompt (" +
               juce::String (GrowPromptBox::maxChars) + ") - attached as '" + name + "'");
}

void MainComponent::setUpPrompt()
{
    auto& box = prompt.box;
    // Browsing walks the prompts the agent link records as they are sent.
    prompt.browser.setHistory (agent.history);
    box.setWantsKeyboardFocus (true);
    box.historyKeys = [this] (const juce::KeyPress& key) { return recallPromptHistory (key); };
    box.onReturnKey = [this]
    {
        if (promptHooks.send)
            promptHooks.send();
    };
    box.onLongText = [this] (const juce::String& text) { attachPastedText (text); };
    box.onRefused = [this] (const juce::String& why) { setStatus ("! " + why); };
    // Escape lets go of the keys: Space, Delete and the other keys of the
    // window work again (the history browser uses Escape first, to restore
    // the draft).
    box.onEscapeKey = [this]
    {
        if (prompt.box.hasKeyboardFocus (false))
            grabKeyboardFocus();
    };
    box.onTextChange = [this]
    {
        // The first-run suggestion has been replaced or edited: from now on
        // a click places the caret as usual.
        prompt.box.setSelectAllWhenFocused (false);
        // Text written by the window sets prompt.writing and must not end a browse; a change made
        // by hand does, so browsing stops and the chip goes.
        if (! prompt.writing)
        {
            prompt.browser.endBrowse();
            prompt.chip.setVisible (false);
        }
        const int wanted = prompt.box.preferredHeight();
        if (wanted != prompt.height)
        {
            prompt.height = wanted;
            resized();
        }
        updateSlashPalette();
    };
    addChildComponent (box);

    prompt.chip.setJustificationType (juce::Justification::centred);
    prompt.chip.setFont (juce::Font (10.0f));
    prompt.chip.setColour (juce::Label::textColourId, Palette::text);
    prompt.chip.setColour (juce::Label::backgroundColourId, Palette::ink.withAlpha (0.9f));
    prompt.chip.setColour (juce::Label::outlineColourId, Palette::accent.withAlpha (0.6f));
    prompt.chip.setBorderSize ({});
    addChildComponent (prompt.chip);

    // Voice: the root first, then the callbacks, then the pre-warm.
    auto& mic = prompt.mic;
    mic.setRoot (projectRoot());
    mic.onLog = [this] (const juce::String& line)
    {
        logToChat (line);
        // The status line drops the log tag: in "[voice] ready" the match is at 6, so the text
        // from 8, "ready", is shown. A line without a tag is shown whole.
        const int cut = line.indexOf ("] ");
        setStatus (cut >= 0 ? line.substring (cut + 2) : line);
    };
    mic.onPartial = [this] (const juce::String& text)
    {
        // Hand edits have to reach the ledger first, because applyVoiceLedger then replaces the
        // whole text of the box with the ledger's words. The same order holds in the two callbacks
        // below.
        checkPromptEdited();
        prompt.ledger.partialArrived (text);
        applyVoiceLedger();
    };
    mic.onFinalSent = [this] (int generation)
    {
        checkPromptEdited();
        prompt.ledger.finalSent (generation);
        applyVoiceLedger();
    };
    mic.onFinal = [this] (int generation, const juce::String& text)
    {
        checkPromptEdited();
        prompt.ledger.finalArrived (generation, text);
        applyVoiceLedger();
        if (text.isNotEmpty())
            logToChat ("[voice] \"" + text.substring (0, 90) + (text.length() > 90 ? "..." : "") + "\"");
    };
    mic.onStateChange = [this]
    {
        refreshPromptPlaceholder();
        prompt.box.repaint();
    };
    addChildComponent (mic);
    mic.prewarmEar();

    // The inline question about selected notes.
    auto& ask = prompt.inlineAsk;
    ask.setTitle ("Ask about the selected notes");
    ask.setTextToShowWhenEmpty ("ask about these notes...", Palette::textFaint);
    ask.onReturnKey = [this]
    {
        // The text is read before the box is hidden, and hiding it can fire onFocusLost, which
        // merely repeats the two resets below. An empty question closes the box and sends nothing.
        const auto text = prompt.inlineAsk.getText().trim();
        prompt.inlineAsk.setVisible (false);
        prompt.inlineAskActive = false;
        grabKeyboardFocus();
        if (text.isNotEmpty())
        {
            prompt.box.setText (text, juce::dontSendNotification);
            if (promptHooks.send)
                promptHooks.send();
        }
    };
    ask.onEscapeKey = [this]
    {
        prompt.inlineAsk.setVisible (false);
        prompt.inlineAskActive = false;
    };
    ask.onFocusLost = ask.onEscapeKey;
    addChildComponent (ask);

    hooks.promptForKey = [this] { promptForKey(); };
    // The notes lit in the lanes (THE BLOCK), by track, as start beats: what
    // Cmd+Enter asks about and what a prompt carries as its note context.
    promptHooks.laneNoteSelection = [this]
    {
        std::map<int, std::vector<double>> selected;
        const auto& tracks = session.song().tracks;
        // An index past the end of a track's notes is skipped, and a track gets an entry at its
        // first valid note. Block indices 1 and 7 on a track of five notes yield one start beat,
        // and an empty map means nothing is selected.
        for (const auto& [track, notes] : edits.block.notes)
        {
            if (! juce::isPositiveAndBelow (track, (int)tracks.size()))
                continue;
            const auto& list = tracks[(size_t)track].notes;
            for (const auto index : notes)
                if (index < list.size())
                    selected[track].push_back (list[(size_t)index].start);
        }
        return selected;
    };
    refreshPromptPlaceholder();
}

void MainComponent::layoutPrompt()
{
    const bool agentOn = agentButton.getToggleState();
    const auto& l = layout;
    prompt.box.setBounds (l.promptEditor);
    prompt.box.setVisible (agentOn && ! l.promptEditor.isEmpty());
    prompt.mic.setBounds (l.voice);
    prompt.mic.setVisible (agentOn && ! l.voice.isEmpty());
    if (prompt.browser.isBrowsing() && prompt.box.isVisible())
        prompt.chip.setBounds (PromptHistoryBrowser::chipBounds (prompt.box.getBounds()));
    else
        prompt.chip.setVisible (false);
    // The placeholder depends on the width of the box, so it is chosen again after the bounds are
    // set.
    refreshPromptPlaceholder();
}

//==============================================================================
void MainComponent::pushPromptHistory (const juce::String& text)
{
    prompt.browser.push (text);
    prompt.chip.setVisible (false);
}

// Returns true when the browser took the key, false when it did not. The browser works on a copy
// of the text and caret, and the box is rewritten when either differs afterwards.
bool MainComponent::recallPromptHistory (const juce::KeyPress& key)
{
    PromptHistoryBrowser::Box b{ prompt.box.getText(), prompt.box.getCaretPosition() };
    const auto before = b.text;
    if (! prompt.browser.recall (key, b))
        return false;
    if (b.text != before || b.caret != prompt.box.getCaretPosition())
    {
        const juce::ScopedValueSetter<bool> writing (prompt.writing, true);
        prompt.box.setText (b.text, juce::dontSendNotification);
        prompt.box.moveCaretToEnd();
    }
    if (prompt.browser.isBrowsing() && prompt.box.isVisible())
    {
        prompt.chip.setText (prompt.browser.chipText(), juce::dontSendNotification);
        prompt.chip.setBounds (PromptHistoryBrowser::chipBounds (prompt.box.getBounds()));
        prompt.chip.setVisible (true);
        prompt.chip.toFront (false);
    }
    else
        prompt.chip.setVisible (false);
    return true;
}

juce::String MainComponent::promptPlaceholder() const
{
    // The leading :: picks the free function; the member of the same name would hide it.
    return ::vexadaw::promptPlaceholder (prompt.mic.displayState(), view.labOn, prompt.box.getWidth());
}

void MainComponent::refreshPromptPlaceholder()
{
    prompt.box.setTextToShowWhenEmpty (promptPlaceholder(), Palette::textFaint);
}

//==============================================================================
void MainComponent::checkPromptEdited()
{
    const auto line = prompt.ledger.promptEdited (prompt.box.getText(), prompt.mic.isActive());
    if (line.isNotEmpty())
        logToChat (line);
}

void MainComponent::applyVoiceLedger()
{
    const auto text = prompt.ledger.words();
    {
        const juce::ScopedValueSetter<bool> writing (prompt.writing, true);
        prompt.box.setText (text, juce::dontSendNotification);
        prompt.box.moveCaretToEnd();
    }
    // The write sends no change notification, so the height check of onTextChange is repeated
    // here.
    const int wanted = prompt.box.preferredHeight();
    if (wanted != prompt.height)
    {
        prompt.height = wanted;
        resized();
    }
    prompt.ledger.written (text);
}

void MainComponent::resetVoiceLedger()
{
    prompt.ledger.reset (prompt.box.getText());
}

//==============================================================================
void MainComponent::promptForKey()
{
    // The dialog may still be open when the window is destroyed; the safe pointer then reads null
    // and the chosen key is dropped.
    juce::Component::SafePointer<MainComponent> safe (this);
    auto* dialog = AgentKeyDialog::launch (
        [safe] (const juce::String& key)
        {
            if (safe != nullptr)
                safe->agentKeyChosen (key);
        });
    if (auto* field = dialog->getTextEditor ("key"))
        field->grabKeyboardFocus();
}

void MainComponent::agentKeyChosen (const juce::String& key)
{
    // The sidecar reads the key when it starts: the key store restarts it.
    if (agent.sidecar.saveKey (key).wasOk())
        agent.requests.markSidecarStarted();
}

//==============================================================================
juce::Rectangle<int> MainComponent::inlineAskBounds() const
{
    // A visible piano roll with a selection wins; otherwise the lane of the lowest selected track
    // number is the anchor. With neither, both stay empty and the free function places the box
    // from the window size alone.
    std::optional<juce::Point<int>> rollOrigin, laneAnchor;
    if (panels.pianoRoll.isVisible() && ! panels.pianoRoll.selection.empty())
        rollOrigin = panels.pianoRoll.getPosition();
    else if (promptHooks.laneNoteSelection)
    {
        const auto selected = promptHooks.laneNoteSelection();
        if (! selected.empty())
        {
            const int t = selected.begin()->first;
            auto* lane = panels.lanes.getLane (t);
            if (lane != nullptr && t >= 0 && t < (int)session.song().tracks.size())
            {
                // The earliest beat is sought over every selected track, not just the anchor
                // lane's. With beats 8 and 9 on track 1 and beat 4 on track 3, the box hangs on
                // the lane of track 1 at beat 4.
                double lo = std::numeric_limits<double>::max();
                for (const auto& [track, beats] : selected)
                    for (auto b : beats)
                        lo = std::min (lo, b);
                const float x = lo < std::numeric_limits<double>::max() ? lane->beatToX (lo) : lane->getWidth() / 2.0f;
                laneAnchor = getLocalPoint (lane, juce::Point<int> ((int)x, 0));
            }
        }
    }
    return ::vexadaw::inlineAskBounds (getWidth(), getHeight(), rollOrigin, laneAnchor);
}

void MainComponent::askAboutSelectedNotes()
{
    int n = 0;
    // A visible roll decides alone: with nothing selected in it the count stays 0, even when notes
    // are lit in the lanes.
    if (panels.pianoRoll.isVisible())
        n = (int)panels.pianoRoll.selection.size();
    else if (promptHooks.laneNoteSelection)
        for (const auto& [track, beats] : promptHooks.laneNoteSelection())
            n += (int)beats.size();
    if (n == 0)
    {
        setStatus ("select notes first - then Cmd+Enter asks about them");
        return;
    }
    auto& ask = prompt.inlineAsk;
    ask.clear();
    ask.setBounds (inlineAskBounds());
    ask.setVisible (true);
    ask.toFront (true);
    ask.grabKeyboardFocus();
    prompt.inlineAskActive = true;
    setStatus ("ask about " + juce::String (n) + (n == 1 ? " note" : " notes") + " - enter sends, esc cancels");
    repaint();
}

} // namespace vexadaw
