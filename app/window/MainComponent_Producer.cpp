// The producer's controls: the zero-token verb and colour buttons, Restyle,
// MAKE, HUM, FINISH, SEED and the loop lab; the chat's take, retry, blind
// round and audition callbacks; context pins, attachments and Return in the
// prompt box. Every request goes through the one request writer.
#include "MainComponent.h"

#include "DesktopOpener.h"
#include "StartupOptions.h"
#include "agent/chat/ChatMessage.h"
#include "core/ProjectRoot.h"
#include "core/SafePaths.h"
#include "core/UiPrefs.h"

namespace vexadaw
{

namespace
{
struct VerbButton
{
    const char *label, *verb;
    bool guarded;
    const char* tooltip;
};

const VerbButton verbTable[] = {
    { "Doctor", "doctor", false, "what is wrong + which tool fixes it - symbolic, instant, changes nothing" },
    { "Fix", "prescribe", true, "doctor + auto-apply the safe fixes - lands as a proposal" },
    { "Mix", "automix", true, "mix laws by role: center subs, widen pads, sidechain, unmask - proposal" },
    { "Feel", "humanize", true, "microtiming + velocity humanization on every unlocked track - proposal" },
    { "Finish", "finish", true, "the full production chain: arrange, harmonize, transitions, mix, master - proposal" },
};

struct ColourButton
{
    const char *label, *word, *tooltip;
};

const ColourButton colourTable[] = {
    { "Warm+", "warmer", "filter tilt down + a touch of drive on melodic voices (repeat to taste - it clamps)" },
    { "Bright+", "brighter", "air EQ + re-opens filters (repeat to taste - it clamps)" },
    { "Wide+", "wider", "widen pads/keys/lead - kick and bass NEVER widen (mono law)" },
};

const char* const labChipNames[] = { "same key",    "same sounds",           "denser", "sparser", "drums only",
                                     "melody only", "6 variations to scenes" };

juce::String partnerOf (const juce::String& chip)
{
    if (chip == "denser")
        return "sparser";
    if (chip == "sparser")
        return "denser";
    if (chip == "drums only")
        return "melody only";
    if (chip == "melody only")
        return "drums only";
    return {};
}

const juce::String guardLine = "[ui] resolve the pending take first (KEEP/PASS)";
} // namespace

void MainComponent::setUpProducer()
{
    auto& p = producer;
    // Agent > Mock Agent as the user left it; VEXADAW_MOCK, when set, decides.
    if (! environmentValue ("VEXADAW_MOCK") && ! snapshotRun)
        agent.setMock (uiPrefBool ("mockAgent", false));
    for (int i = 0; i < (int)std::size (verbTable); ++i)
    {
        auto* b = p.verbs.add (new juce::TextButton (verbTable[i].label));
        b->setTooltip (verbTable[i].tooltip);
        b->onClick = [this, i] { verbClicked (i); };
        addChildComponent (b);
    }
    for (int i = 0; i < (int)std::size (colourTable); ++i)
    {
        auto* b = p.colours.add (new juce::TextButton (colourTable[i].label));
        b->setTooltip (colourTable[i].tooltip);
        b->onClick = [this, i] { colourClicked (i); };
        addChildComponent (b);
    }
    for (int i = 0; i < (int)std::size (labChipNames); ++i)
    {
        auto* b = p.labChips.add (new juce::TextButton (labChipNames[i]));
        b->setClickingTogglesState (true);
        b->onClick = [this, i] { labChipClicked (i); };
        addChildComponent (b);
    }

    p.restyle.onClick = [this] { restyleClicked(); };
    p.make.onClick = [this] { makeClicked (juce::ModifierKeys::currentModifiers.isShiftDown()); };
    p.hum.onClick = [this] { humClicked(); };
    p.finish.setTooltip ("arrange, mix and master what is already here - lands as a take");
    p.finish.onClick = [this]
    {
        if (auto* verb = findProducerButton ("Finish"))
            verb->triggerClick();
    };
    p.seed.setClickingTogglesState (true);
    p.seed.setToggleState (uiPrefBool ("seedSkeleton", false), juce::dontSendNotification);
    p.seed.onClick = [this] { setUiPrefBool ("seedSkeleton", producer.seed.getToggleState()); };
    p.lab.setClickingTogglesState (true);
    p.lab.onClick = [this]
    {
        view.labOn = producer.lab.getToggleState();
        refreshPromptPlaceholder();
        setStatus (view.labOn ? "LOOP LAB armed - your next prompt generates 4 loop variations"
                              : "loop lab off - prompts edit the song again");
        resized();
        repaint();
    };
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &p.restyle, &p.make, &p.hum, &p.finish, &p.seed, &p.lab })
        addChildComponent (c);

    agentButton.setTooltip ("show/hide the producer panel - F4 flips AGENT MODE (chat-first)");
    agentButton.onClick = [this]
    {
        if (! agentButton.getToggleState() && view.agentMode)
        {
            view.agentMode = false;
            if (hooks.updateGhostPanes)
                hooks.updateGhostPanes();
        }
        resized();
        repaint();
    };
    genreBox.onChange = [this]
    {
        genreSource = genreBox.getSelectedId() == 1 ? juce::String() : juce::String ("user");
        rememberSongGenre (session.songName(), genreBox.getText(), genreSource);
    };

    // Conversations, the producer model and the program's own account.
    p.chats.setTooltip ("conversations: each project keeps SEPARATE stored chats - switch or start a new one (fresh "
                        "context)");
    p.chats.onClick = [this] { showConvsMenu (&producer.chats); };
    int itemId = 1;
    for (const auto& m : agent.models.getModels())
        p.modelBox.addItem (m.label, itemId++);
    p.modelBox.setSelectedId (agent.models.getSelectedItemId(), juce::dontSendNotification);
    p.modelBox.onChange = [this]
    {
        const int index = producer.modelBox.getSelectedId() - 1;
        const auto& models = agent.models.getModels();
        if (juce::isPositiveAndBelow (index, (int)models.size()))
            agent.models.setModelChoice (models[(size_t)index].id, true);
    };
    p.account.onClick = [this] { showAcctMenu(); };
    refreshAcctButton();
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &p.chats, &p.modelBox, &p.account })
        addChildComponent (c);

    // The lanes' groove drop asks the producer; Return in the prompt routes
    // slash words; Send and the agent's busy state.
    prompt.box.onReturnKey = [this] { promptReturn(); };
    if (! promptHooks.send)
        promptHooks.send = [this] { sendPrompt(); };
    producer.send.setComponentID ("primary");
    producer.send.onClick = [this]
    {
        if (promptHooks.send)
            promptHooks.send();
    };
    addChildComponent (producer.send);
    agent.onBusyChanged = [this] (bool busy)
    {
        producer.send.setButtonText (busy ? "Stop" : "Send");
        panels.chat.composing = busy;
        panels.chat.stateChanged();
    };
    // The watchdog's verdict: the offline pill, and what waited for the agent
    // that has gone ends with it (a hand request's composing strip, a take
    // being streamed).
    agent.onOfflineChanged = [this] (bool offline)
    {
        panels.chat.offline = offline;
        if (offline)
        {
            panels.chat.composing = false;
            if (take.liveTakeStreaming && ! take.takePending)
            {
                endTakeStream();
                // Nothing writes the streamed copy any more.
                takeFile (".ghost.json").deleteFile();
            }
        }
        panels.chat.stateChanged();
    };
    agent.onPromptConsumed = [this]
    {
        if (prompt.sendingHeld)
            return;
        prompt.box.clear();
        resetVoiceLedger();
    };
    producerHooks.openWithDesktop = [] (const juce::File& f) { return openWithDesktop (f); };
    if (! mixerHooks.patchLeads)
        mixerHooks.patchLeads = [this] { return buildLeads(); };
    attachButton.setTooltip ("attach files to the chat - ANY type becomes producer context (docs, tables, midi, "
                             "scores, images, audio w/ ears numbers)");
    attachButton.onClick = [this] { attachClicked(); };
    addChildComponent (attachButton);
}

juce::TextButton* MainComponent::findProducerButton (const juce::String& text)
{
    for (auto* list : { &producer.verbs, &producer.colours, &producer.labChips })
        for (auto* b : *list)
            if (b->getButtonText() == text)
                return b;
    for (auto* b : { &producer.restyle, &producer.make, &producer.hum, &producer.finish, &producer.seed, &producer.lab,
                     &producer.chats, &producer.account, &producer.send })
        if (b->getButtonText() == text)
            return b;
    return nullptr;
}

void MainComponent::placeProducerControls()
{
    const auto& l = layout;
    const bool agentOn = agentButton.getToggleState();
    auto placeList =
        [agentOn] (juce::OwnedArray<juce::TextButton>& buttons, const std::vector<juce::Rectangle<int>>& rects)
    {
        for (int i = 0; i < buttons.size(); ++i)
        {
            const auto r = i < (int)rects.size() ? rects[(size_t)i] : juce::Rectangle<int>();
            buttons[i]->setBounds (r);
            buttons[i]->setVisible (agentOn && ! r.isEmpty());
        }
    };
    placeList (producer.verbs, l.verbButtons);
    placeList (producer.colours, l.colourButtons);
    placeList (producer.labChips, l.loopLabChips);
    auto place = [agentOn] (juce::Component& c, juce::Rectangle<int> r)
    {
        c.setBounds (r);
        c.setVisible (agentOn && ! r.isEmpty());
    };
    place (producer.restyle, l.restyle);
    place (producer.make, l.make);
    place (producer.hum, l.hum);
    place (producer.finish, l.finish);
    place (producer.seed, l.seed);
    place (producer.lab, l.labButton);
    place (crateButton, l.crate);
    place (moreButton, l.more);
    place (attachButton, l.attach);
    place (producer.send, l.send);
    place (producer.chats, l.chats);
    place (producer.modelBox, l.modelBox);
    producer.account.setBounds (l.account);
    producer.account.setVisible (! l.account.isEmpty());
    filesButton.setBounds (l.files);
    soundsButton.setBounds (l.sounds);
    historyButton.setBounds (l.historyButton);
}

void MainComponent::refreshAcctButton()
{
    const bool armed = isDawAccountArmed();
    producer.account.setButtonText (armed ? "DAW*" : "Acct");
    producer.account.setTooltip (armed
                                     ? "DAW Anthropic account ARMED - agent runs bill THIS login, not Claude Code's "
                                       "(click to manage)"
                                     : "log the DAW into its OWN Anthropic account, separate from Claude Code on this "
                                       "machine");
}

void MainComponent::showAcctMenu()
{
    refreshAcctButton();
    const bool armed = isDawAccountArmed();
    juce::PopupMenu menu;
    menu.addSectionHeader (armed ? "DAW account: ARMED (separate login)"
                                 : "DAW account: none - using the machine's Claude Code login");
    menu.addItem (1, armed ? "re-login DAW account (opens terminal)..." : "log in DAW account (opens terminal)...");
    menu.addItem (2, "log out DAW account (back to Claude Code login)", armed);
    juce::Component::SafePointer<MainComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&producer.account),
                        [safe] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            const auto status = accountMenuResult (result);
                            safe->refreshAcctButton();
                            if (status.isNotEmpty())
                                safe->setStatus (status);
                        });
}

//==============================================================================
// Hand-sent requests

AgentRequestWriter::Outcome MainComponent::sendHandRequest (const juce::String& type, const juce::String& fields,
                                                            const juce::String& status, const juce::String& userLine)
{
    const auto outcome = agent.sendWork (type, fields);
    setStatus (status);
    if (userLine.isNotEmpty())
        logToChat ("you: " + userLine);
    return outcome;
}

void MainComponent::verbClicked (int index)
{
    if (! juce::isPositiveAndBelow (index, (int)std::size (verbTable)))
        return;
    const auto& v = verbTable[index];
    if (v.guarded && take.takePending)
    {
        logToChat (guardLine);
        return;
    }
    sendHandRequest ("verb", verbRequestFields (v.verb, {}), juce::String (v.label) + " (zero tokens)...", v.label);
}

void MainComponent::colourClicked (int index)
{
    if (! juce::isPositiveAndBelow (index, (int)std::size (colourTable)))
        return;
    if (take.takePending)
    {
        logToChat (guardLine);
        return;
    }
    const auto& c = colourTable[index];
    sendHandRequest (
        "verb",
        verbRequestFields ("color", "\"word\": " + juce::JSON::toString (juce::var (c.word)) + ", \"amount\": 0.4"),
        juce::String (c.label) + " (zero tokens)...", c.label);
}

juce::String MainComponent::chosenGenre() const
{
    const auto genre = genreBox.getText().trim();
    return genre == "(auto)" ? juce::String() : genre;
}

void MainComponent::restyleClicked()
{
    if (take.takePending)
    {
        logToChat (guardLine);
        return;
    }
    const auto genre = chosenGenre();
    if (genre.isEmpty())
    {
        setStatus ("RESTYLE needs a target - pick a genre in the box first");
        return;
    }
    sendHandRequest ("verb", verbRequestFields ("restyle", "\"genre\": " + juce::JSON::toString (genre)),
                     "restyling to " + genre + " (notes kept, sound swapped)...", "RESTYLE to " + genre);
}

void MainComponent::makeClicked (bool lossless)
{
    const auto& tracks = session.song().tracks;
    const int t = hand.primaryTrack;
    if (! juce::isPositiveAndBelow (t, (int)tracks.size()) || tracks[(size_t)t].audioClips.empty())
    {
        panels.chat.appendMessage (chat::Error, "MAKE turns AUDIO into MIDI - select a track with audio on it first "
                                                "(record, drop a file, or import a song)");
        setStatus ("MAKE needs an audio track selected");
        return;
    }
    const auto& name = tracks[(size_t)t].name;
    juce::String fields = "\"track\": " + juce::JSON::toString (name) + ",";
    if (lossless)
        fields << "\n  \"mode\": \"lossless\",";
    sendHandRequest ("audio_to_midi", fields,
                     lossless ? "MAKE: SPECTRAL CAPTURE of '" + name + "' (byte-exact reconstruction MIDI)..."
                              : "MAKE: transcribing '" + name + "' to editable MIDI (zero tokens)...",
                     (lossless ? "SPECTRAL MAKE from '" : "MAKE MIDI from '") + name + "'");
}

void MainComponent::humClicked()
{
    sendHandRequest ("hum_topline", {}, "humming a topline over the lead (zero tokens)...", "HUM a wordless topline");
}

//==============================================================================
// The chat's callbacks

void MainComponent::retryLastPrompt()
{
    if (agent.isBusy())
    {
        setStatus ("producer mid-take - retry when it goes idle");
        return;
    }
    const auto last = agent.getLastPrompt();
    if (last.isEmpty())
        return;
    prompt.box.setText (last, juce::dontSendNotification);
    panels.chat.addMessage (chat::Status, "retrying: " + last.substring (0, 80) + (last.length() > 80 ? "..." : ""));
    sendPrompt();
}

void MainComponent::playRenderedTake()
{
    if (browser.audition == nullptr)
        browser.audition = std::make_unique<AuditionPlayer> (deviceManager);
    auto* player = browser.audition.get();
    const auto songs = projectRoot().getChildFile ("songs");
    auto file = songs.getChildFile ("_prop_" + session.songName() + ".wav");
    if (! file.existsAsFile())
        file = songs.getChildFile (session.songName() + ".wav");
    if (file.existsAsFile() && player->play (file))
        setStatus ("playing " + file.getFileName());
    else
        setStatus ("no rendered take to play yet");
}

void MainComponent::auditionVariant (const juce::String& path)
{
    // The path comes from an agent's message: only files inside the project
    // are played.
    const auto root = projectRoot();
    const auto file = resolveAgainst (root, path.trim());
    const bool inside = path.trim().isNotEmpty() && isInsideFolder (file, root) && isRegularFile (file);
    if (inside && browser.audition == nullptr)
        browser.audition = std::make_unique<AuditionPlayer> (deviceManager);
    if (inside && browser.audition->play (file))
        setStatus ("playing a blind take - identities hidden until you pick");
    else
        setStatus ("that take's audio is gone (round already decided?)");
}

void MainComponent::pickVariant (const juce::String& label)
{
    sendHandRequest ("pick_variant", "\"label\": " + juce::JSON::toString (label) + ",",
                     "picked take " + label + " - crowning it as THE proposal", {});
    auto& messages = panels.chat.getMessagesForEdit();
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->kind == chat::BlindRound)
        {
            it->text = label;
            break;
        }
    panels.chat.repaint();
}

void MainComponent::pinContext (const juce::String& kind, const juce::String& label)
{
    const auto pin = kind + "|" + label;
    if (producer.contextPins.contains (pin, false))
        return;
    producer.contextPins.add (pin);
    logToChat ("[ui] pinned to context: " + label);
    if (producerHooks.refreshContextTray)
        producerHooks.refreshContextTray();
}

void MainComponent::openAttachment (const juce::File& file)
{
    // Shown with the desktop's viewer, as one argument and never run: an
    // attachment may be an executable.
    const auto problem = producerHooks.openWithDesktop ? producerHooks.openWithDesktop (file) : juce::String();
    setStatus (problem.isNotEmpty() ? problem : "opened " + file.getFileName() + " (system viewer)");
}

void MainComponent::attachClicked()
{
    producer.attachChooser =
        std::make_unique<juce::FileChooser> ("Attach files to the chat (any type)",
                                             juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*", true);
    juce::Component::SafePointer<MainComponent> safe (this);
    producer.attachChooser->launchAsync (
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::canSelectMultipleItems,
        [safe] (const juce::FileChooser& chooser)
        {
            const auto files = chooser.getResults();
            if (safe != nullptr && ! files.isEmpty() && safe->producerHooks.attachFiles)
                safe->producerHooks.attachFiles (files);
        });
}

//==============================================================================
// The prompt

void MainComponent::promptReturn()
{
    const auto text = prompt.box.getText().trim();
    if (text.startsWith ("/") && text != "/fable" && ! text.startsWith ("/fable "))
    {
        runSlashCommand (text);
        return;
    }
    if (promptHooks.send)
        promptHooks.send();
}

void MainComponent::sendPrompt()
{
    const auto text = prompt.box.getText();
    if (agent.isBusy() && text.trim().isNotEmpty())
    {
        // Send on a running agent asks it to stop; the prompt leaves the box
        // and goes out by itself once the agent has stopped, so that what
        // is typed next is a prompt of its own.
        pushPromptHistory (text.trim());
        agent.sendPrompt ({});
        prompt.held.add (text.trim());
        prompt.box.clear();
        resetVoiceLedger();
        logToChat ("[ui] \"" + text.trim().substring (0, 80) + (text.trim().length() > 80 ? "..." : "") +
                   "\" goes out once the agent has stopped");
        return;
    }
    sendPromptText (text);
}

void MainComponent::sendHeldPrompt()
{
    if (prompt.held.isEmpty() || agent.isBusy() || panels.deck.isVerdictInFlight())
        return;
    const auto text = prompt.held[0];
    prompt.held.remove (0);
    const juce::ScopedValueSetter<bool> held (prompt.sendingHeld, true);
    sendPromptText (text);
}

void MainComponent::sendPromptText (const juce::String& text)
{
    PromptInput in;
    in.text = text;
    in.songLoaded = session.songName().isNotEmpty();
    in.takePending = take.takePending;
    in.labOn = view.labOn;
    for (auto* chip : producer.labChips)
        if (chip->getToggleState())
            in.labConstraints.add (chip->getButtonText());
    if (hand.loopStart >= 0.0 && hand.loopEnd > hand.loopStart)
        in.seedBars =
            std::make_pair (session.song().barAtBeat (hand.loopStart), session.song().barAtBeat (hand.loopEnd));
    AgentContextState context;
    for (const auto& t : session.song().tracks)
        context.trackNames.add (t.name);
    context.explicitTrackSelection = hand.selectionInContext;
    context.selectedTracks = hand.selectedTracks;
    context.contextPins = producer.contextPins;
    context.masterInContext = hand.masterInContext;
    context.regionStart = hand.loopStart;
    context.regionEnd = hand.loopEnd;
    if (cardHooks.selectedSlot)
    {
        std::tie (context.slotTrack, context.slotScene) = cardHooks.selectedSlot();
        if (auto* slot = panels.liveGrid.slotAt (context.slotTrack, context.slotScene))
            context.slotName = slot->name;
    }
    in.contextFields = agentContextFields (context);
    in.seedOn = producer.seed.getToggleState();
    in.genre = chosenGenre();
    in.genreSource = genreSource;
    if (in.text.trim().isNotEmpty())
        pushPromptHistory (in.text.trim());
    session.waitForSaves(); // the agent reads the song file
    agent.sendPrompt (in);
}

void MainComponent::labChipClicked (int index)
{
    auto* chip = producer.labChips[index];
    if (chip == nullptr || ! chip->getToggleState())
        return;
    const auto partner = partnerOf (chip->getButtonText());
    if (partner.isEmpty())
        return;
    for (auto* other : producer.labChips)
        if (other->getButtonText() == partner)
            other->setToggleState (false, juce::dontSendNotification);
}

} // namespace vexadaw
