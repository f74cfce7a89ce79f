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
#include "look/TrackColour.h"

namespace vexadaw
{

namespace
{
// One row of the verb bar. The label is what the user sees, the verb is what the request carries,
// and a guarded row is refused while a take is pending.
struct VerbButton
{
    const char *label, *verb;
    bool guarded;
    const char* tooltip;
};

// Row order is button order, because verbClicked gets the row index. Doctor is the one unguarded
// row. The label "Finish" is also looked up by text in setUpProducer, so renaming it there and
// here must go together.
const VerbButton verbTable[] = {
    { "Doctor", "doctor", false, "what is wrong + which tool fixes it - symbolic, instant, changes nothing" },
    { "Fix", "prescribe", true, "doctor + auto-apply the safe fixes - lands as a proposal" },
    { "Mix", "automix", true, "mix laws by role: center subs, widen pads, sidechain, unmask - proposal" },
    { "Feel", "humanize", true, "microtiming + velocity humanization on every unlocked track - proposal" },
    { "Finish", "finish", true, "the full production chain: arrange, harmonize, transitions, mix, master - proposal" },
};

// One row of the colour bar; the word goes into the request of the shared "color" verb.
struct ColourButton
{
    const char *label, *word, *tooltip;
};

const ColourButton colourTable[] = {
    { "Warm+", "warmer", "filter tilt down + a touch of drive on melodic voices (repeat to taste - it clamps)" },
    { "Bright+", "brighter", "air EQ + re-opens filters (repeat to taste - it clamps)" },
    { "Wide+", "wider", "widen pads/keys/lead - kick and bass NEVER widen (mono law)" },
};

// These texts are more than captions: partnerOf compares them, and promptState sends the text of
// chips that are on as lab constraints. Changing one changes both behaviours.
const char* const labChipNames[] = { "same key",    "same sounds",           "denser", "sparser", "drums only",
                                     "melody only", "6 variations to scenes" };

// Names the chip that contradicts the given one, in both directions, or returns an empty string
// for a chip that can be combined freely, such as "same key".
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

// Call this once, since a second call would add a second set of buttons. The producer controls are
// added hidden; placeProducerControls decides later which ones show.
void MainComponent::setUpProducer()
{
    auto& p = producer;
    // Agent > Mock Agent as the user left it; VEXADAW_MOCK, when set, decides.
    if (! environmentValue ("VEXADAW_MOCK") && ! snapshotRun)
        agent.setMock (uiPrefBool ("mockAgent", false));
    for (int i = 0; i < (int)std::size (verbTable); ++i)
    {
        // The owned array keeps the button alive and hands back the pointer for the lines below.
        auto* b = p.verbs.add (new juce::TextButton (verbTable[i].label));
        b->setTooltip (verbTable[i].tooltip);
        // The index is captured by value, because the loop variable is gone when the click comes.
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
        // A chip keeps its state between prompts; nothing is sent on the click itself, and
        // promptState reads the chips when a prompt is made.
        b->setClickingTogglesState (true);
        b->onClick = [this, i] { labChipClicked (i); };
        addChildComponent (b);
    }

    p.restyle.onClick = [this] { restyleClicked(); };
    // Shift is read at the moment of the click and selects the lossless mode.
    p.make.onClick = [this] { makeClicked (juce::ModifierKeys::currentModifiers.isShiftDown()); };
    p.hum.onClick = [this] { humClicked(); };
    p.finish.setTooltip ("arrange, mix and master what is already here - lands as a take");
    p.finish.onClick = [this]
    {
        // Clicks the verb button of that name, so FINISH takes the same guard and the same request
        // as the verb. The verb list is searched first, which makes it win over a like-named
        // button.
        if (auto* verb = findProducerButton ("Finish"))
            verb->triggerClick();
    };
    p.seed.setClickingTogglesState (true);
    // Restores the saved choice without a notification, so loading it is not treated as a click.
    p.seed.setToggleState (uiPrefBool ("seedSkeleton", false), juce::dontSendNotification);
    p.seed.onClick = [this] { setUiPrefBool ("seedSkeleton", producer.seed.getToggleState()); };
    p.lab.setClickingTogglesState (true);
    p.lab.onClick = [this]
    {
        // promptState reads this flag, not the button, so it must follow each toggle.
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
        // Hiding the producer panel also leaves agent mode. The ghost panes are told before the
        // layout below runs.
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
        // The first item leaves the source empty; another choice is marked as the user's own, to
        // tell it from a genre set by the agent. The source must be set before it is remembered
        // with the song.
        genreSource = genreBox.getSelectedId() == 1 ? juce::String() : juce::String ("user");
        rememberSongGenre (session.songName(), genreBox.getText(), genreSource);
    };

    // Conversations, the producer model and the program's own account.
    p.chats.setTooltip ("conversations: each project keeps SEPARATE stored chats - switch or start a new one (fresh "
                        "context)");
    p.chats.onClick = [this] { showConvsMenu (&producer.chats); };
    // Item ids start at 1 because a JUCE combo box uses 0 for no selection. The change handler
    // subtracts 1 again, so id 3 is model index 2.
    int itemId = 1;
    for (const auto& m : agent.models.getModels())
        p.modelBox.addItem (m.label, itemId++);
    p.modelBox.setSelectedId (agent.models.getSelectedItemId(), juce::dontSendNotification);
    p.modelBox.onChange = [this]
    {
        const int index = producer.modelBox.getSelectedId() - 1;
        const auto& models = agent.models.getModels();
        // With nothing selected the index is -1, and this check drops it.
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
    // A hook that was installed earlier is kept; this default just fills an empty one.
    if (! promptHooks.send)
        promptHooks.send = [this] { producing.sendPrompt (prompt.box.getText()); };
    producer.send.setComponentID ("primary");
    // The hook is looked up on each click, so replacing it later also changes what this button
    // does.
    producer.send.onClick = [this]
    {
        if (promptHooks.send)
            promptHooks.send();
    };
    addChildComponent (producer.send);
    producerHooks.openWithDesktop = [] (const juce::File& f) { return openWithDesktop (f); };
    if (! mixerHooks.patchLeads)
        mixerHooks.patchLeads = [this] { return buildLeads(); };
    attachButton.setTooltip ("attach files to the chat - ANY type becomes producer context (docs, tables, midi, "
                             "scores, images, audio w/ ears numbers)");
    attachButton.onClick = [this] { attachClicked(); };
    addChildComponent (attachButton);
}

// Finds a button by its exact current text, case included, searching the three lists before the
// single buttons, and gives null if none matches. Some texts change at run time: Send reads "Stop"
// while the agent is busy, and the account button switches between "Acct" and "DAW*".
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

// Applies the computed layout to the producer's controls. An empty rectangle means no place for a
// control, which hides it even while the panel is on.
void MainComponent::placeProducerControls()
{
    const auto& l = layout;
    const bool agentOn = agentButton.getToggleState();
    auto placeList =
        [agentOn] (juce::OwnedArray<juce::TextButton>& buttons, const std::vector<juce::Rectangle<int>>& rects)
    {
        for (int i = 0; i < buttons.size(); ++i)
        {
            // Buttons beyond the end of the rectangle list get an empty one. With five verbs and
            // three rectangles, the last two are hidden instead of keeping old bounds.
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
    // The account button does not depend on the panel toggle; a rectangle is enough to show it.
    producer.account.setBounds (l.account);
    producer.account.setVisible (! l.account.isEmpty());
    // These three are just positioned; their visibility is not touched here.
    filesButton.setBounds (l.files);
    soundsButton.setBounds (l.sounds);
    historyButton.setBounds (l.historyButton);
}

// Makes the button's text and tooltip match the account state at the time of the call, so call it
// again after anything that may log in or out.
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
    // The button is refreshed first, so it agrees with the menu built from the same state.
    refreshAcctButton();
    const bool armed = isDawAccountArmed();
    juce::PopupMenu menu;
    menu.addSectionHeader (armed ? "DAW account: ARMED (separate login)"
                                 : "DAW account: none - using the machine's Claude Code login");
    menu.addItem (1, armed ? "re-login DAW account (opens terminal)..." : "log in DAW account (opens terminal)...");
    // Logging out is greyed out unless the separate account is armed.
    menu.addItem (2, "log out DAW account (back to Claude Code login)", armed);
    // The menu returns its result later, when the window may have been deleted; the safe pointer
    // is null by then and the callback stops.
    juce::Component::SafePointer<MainComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&producer.account),
                        [safe] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            // A dismissed menu arrives here too, as result 0. An empty status
                            // leaves the status line as it is.
                            const auto status = accountMenuResult (result);
                            // The choice may have changed the login state, so the button is
                            // brought up to date again.
                            safe->refreshAcctButton();
                            if (status.isNotEmpty())
                                safe->setStatus (status);
                        });
}

//==============================================================================
// Hand-sent requests: each through the producer's one request path.

void MainComponent::verbClicked (int index)
{
    if (! juce::isPositiveAndBelow (index, (int)std::size (verbTable)))
        return;
    const auto& v = verbTable[index];
    // A guarded verb is refused while a take waits for its decision, before any request is made.
    if (v.guarded && take.takePending)
    {
        logToChat (guardLine);
        return;
    }
    // Label and verb can differ: the Fix button sends "prescribe" and shows "Fix (zero tokens)..."
    // as its status. The label also goes along as the last argument.
    producing.request ("verb", verbRequestFields (v.verb, {}), juce::String (v.label) + " (zero tokens)...", v.label);
}

void MainComponent::colourClicked (int index)
{
    if (! juce::isPositiveAndBelow (index, (int)std::size (colourTable)))
        return;
    // Every colour is guarded, so unlike the verb table its rows carry no flag.
    if (take.takePending)
    {
        logToChat (guardLine);
        return;
    }
    const auto& c = colourTable[index];
    // The word is written as JSON, with its quotes. Warm+ gives a word of "warmer" and the fixed
    // amount 0.4, so a stronger effect comes from clicking again.
    producing.request (
        "verb",
        verbRequestFields ("color", "\"word\": " + juce::JSON::toString (juce::var (c.word)) + ", \"amount\": 0.4"),
        juce::String (c.label) + " (zero tokens)...", c.label);
}

// Turns the box's "(auto)" entry into an empty string, which callers read as no genre chosen.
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
    // Restyling has no default target, so an empty genre ends here with a hint and no request.
    if (genre.isEmpty())
    {
        setStatus ("RESTYLE needs a target - pick a genre in the box first");
        return;
    }
    // The genre goes through the JSON writer so that quotes or backslashes in it are escaped.
    producing.request ("verb", verbRequestFields ("restyle", "\"genre\": " + juce::JSON::toString (genre)),
                       "restyling to " + genre + " (notes kept, sound swapped)...", "RESTYLE to " + genre);
}

void MainComponent::makeClicked (bool lossless)
{
    const auto& tracks = session.song().tracks;
    const int t = hand.primaryTrack;
    // The range check comes first, so a primary track of -1 or one past the end is never used as
    // an index. A track without audio clips is refused in the same way.
    if (! juce::isPositiveAndBelow (t, (int)tracks.size()) || tracks[(size_t)t].audioClips.empty())
    {
        panels.chat.appendMessage (chat::Error, "MAKE turns AUDIO into MIDI - select a track with audio on it first "
                                                "(record, drop a file, or import a song)");
        setStatus ("MAKE needs an audio track selected");
        return;
    }
    const auto& name = tracks[(size_t)t].name;
    // This field text goes straight to request and ends in a comma, as in pickVariant; the text
    // given to verbRequestFields has none. Keep the two forms apart when adding fields.
    juce::String fields = "\"track\": " + juce::JSON::toString (name) + ",";
    // Shift-click adds the mode field; without it the request names just the track.
    if (lossless)
        fields << "\n  \"mode\": \"lossless\",";
    producing.request ("audio_to_midi", fields,
                       lossless ? "MAKE: SPECTRAL CAPTURE of '" + name + "' (byte-exact reconstruction MIDI)..."
                                : "MAKE: transcribing '" + name + "' to editable MIDI (zero tokens)...",
                       (lossless ? "SPECTRAL MAKE from '" : "MAKE MIDI from '") + name + "'");
}

void MainComponent::humClicked()
{
    // No extra fields are sent, so the track selection plays no part here.
    producing.request ("hum_topline", {}, "humming a topline over the lead (zero tokens)...", "HUM a wordless topline");
}

//==============================================================================
// The chat's callbacks

void MainComponent::playRenderedTake()
{
    // The player is made on first use and then shared with auditionVariant.
    if (browser.audition == nullptr)
        browser.audition = std::make_unique<AuditionPlayer> (deviceManager);
    auto* player = browser.audition.get();
    const auto songs = projectRoot().getChildFile ("songs");
    // The proposal's render is preferred to the song's own. For a song named demo this tries
    // _prop_demo.wav and then demo.wav, both in the songs folder.
    auto file = songs.getChildFile ("_prop_" + session.songName() + ".wav");
    if (! file.existsAsFile())
        file = songs.getChildFile (session.songName() + ".wav");
    // A missing file and a player that fails to start lead to the same message.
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
    // The checks are made on the resolved file, not on the text as received. Blank text fails at
    // once, before the folder and file tests.
    const bool inside = path.trim().isNotEmpty() && isInsideFolder (file, root) && isRegularFile (file);
    // The player is made just for a file that passed. The next test relies on this: when inside is
    // true, the player exists and can be used without a null check.
    if (inside && browser.audition == nullptr)
        browser.audition = std::make_unique<AuditionPlayer> (deviceManager);
    if (inside && browser.audition->play (file))
        setStatus ("playing a blind take - identities hidden until you pick");
    else
        setStatus ("that take's audio is gone (round already decided?)");
}

void MainComponent::pickVariant (const juce::String& label)
{
    producing.request ("pick_variant", "\"label\": " + juce::JSON::toString (label) + ",",
                       "picked take " + label + " - crowning it as THE proposal", {});
    auto& messages = panels.chat.getMessagesForEdit();
    // Searches from the newest message backwards and stops at the first blind round, so the pick
    // is written to the latest round and earlier ones keep their text.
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
    // Kind and label are joined into one key, so the same label under two kinds makes two pins.
    // The comparison respects case, and a repeated pin is dropped without a log line.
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
    // The opener answers with a problem text, and an empty answer is reported as opened.
    setStatus (problem.isNotEmpty() ? problem : "opened " + file.getFileName() + " (system viewer)");
}

void MainComponent::attachClicked()
{
    // The chooser is a member because launchAsync returns at once and the dialog needs the object
    // to stay alive until it finishes.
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
            // Cancelling gives an empty result. The window may also have gone while the dialog was
            // open, so the pointer is tested before its hook.
            if (safe != nullptr && ! files.isEmpty() && safe->producerHooks.attachFiles)
                safe->producerHooks.attachFiles (files);
        });
}

//==============================================================================
// The prompt

void MainComponent::promptReturn()
{
    const auto text = prompt.box.getText().trim();
    // Text starting with a slash is a command, except "/fable" alone or followed by a space, which
    // is sent as a prompt. So "/fable slower" is sent, while "/fables" runs as a command. Spaces
    // around the text are trimmed first.
    if (text.startsWith ("/") && text != "/fable" && ! text.startsWith ("/fable "))
    {
        runSlashCommand (text);
        return;
    }
    if (promptHooks.send)
        promptHooks.send();
}

// Keeps contradicting chips from being on together: switching on "denser" switches off "sparser".
void MainComponent::labChipClicked (int index)
{
    auto* chip = producer.labChips[index];
    // The chip has already toggled when the click arrives, so one that was just switched off ends
    // here. An index out of range gives null from the owned array.
    if (chip == nullptr || ! chip->getToggleState())
        return;
    const auto partner = partnerOf (chip->getButtonText());
    if (partner.isEmpty())
        return;
    for (auto* other : producer.labChips)
        if (other->getButtonText() == partner)
            other->setToggleState (false, juce::dontSendNotification);
}

//==============================================================================
/** The window as the producer controller sees it: each call forwards to the
    window's panels and state. */
class ProducerWindow final : public ProducerController::Window
{
public:
    explicit ProducerWindow (MainComponent& window)
        : mc (window)
    {
    }

    void setStatus (const juce::String& text) override { mc.setStatus (text); }
    void logToChat (const juce::String& line) override { mc.logToChat (line); }

    // Gathers what a prompt depends on at the moment of the call: song, pending take, lab,
    // selection, loop region and genre. It returns a filled value, so later changes in the window
    // do not reach a prompt already being built.
    PromptInput promptState() override
    {
        PromptInput in;
        const auto& song = mc.session.song();
        const auto& hand = mc.hand;
        in.songLoaded = mc.session.songName().isNotEmpty();
        in.takePending = mc.take.takePending;
        in.labOn = mc.view.labOn;
        for (auto* chip : mc.producer.labChips)
            if (chip->getToggleState())
                in.labConstraints.add (chip->getButtonText());
        // The bars are set just when a loop region exists, and are converted from beats by the
        // session's song. The context further down gets the same region in beats.
        const auto& loop = mc.transportCtl.getState();
        if (loop.hasLoopRegion())
            in.seedBars = std::make_pair (song.barAtBeat (loop.loopStart), song.barAtBeat (loop.loopEnd));
        AgentContextState context;
        for (const auto& t : song.tracks)
            context.trackNames.add (t.name);
        context.explicitTrackSelection = hand.selectionInContext;
        context.selectedTracks = hand.selectedTracks;
        context.contextPins = mc.producer.contextPins;
        context.masterInContext = hand.masterInContext;
        context.regionStart = loop.loopStart;
        context.regionEnd = loop.loopEnd;
        if (mc.cardHooks.selectedSlot)
        {
            // The hook returns track and scene together. If the grid has no slot there, the
            // position is still passed on and the name stays empty.
            std::tie (context.slotTrack, context.slotScene) = mc.cardHooks.selectedSlot();
            if (auto* slot = mc.panels.liveGrid.slotAt (context.slotTrack, context.slotScene))
                context.slotName = slot->name;
        }
        // The context is turned into request fields here, so anything added to it must be filled
        // in above this line.
        in.contextFields = agentContextFields (context);
        in.seedOn = mc.producer.seed.getToggleState();
        in.genre = mc.chosenGenre();
        in.genreSource = mc.genreSource;
        return in;
    }

    void waitForSaves() override { mc.session.waitForSaves(); }
    bool verdictInFlight() override { return mc.panels.deck.isVerdictInFlight(); }
    void promptToHistory (const juce::String& text) override { mc.pushPromptHistory (text); }

    // The voice ledger is reset together with the box, so no record of earlier dictated text
    // outlives the text itself.
    void clearPromptBox() override
    {
        mc.prompt.box.clear();
        mc.resetVoiceLedger();
    }

    void showRetry (const juce::String& last) override
    {
        // The prompt is put back for the user without a change notification. The chat line shows
        // at most 80 characters: a prompt of 95 is cut and gets dots, one of exactly 80 is shown
        // whole.
        mc.prompt.box.setText (last, juce::dontSendNotification);
        mc.panels.chat.addMessage (chat::Status,
                                   "retrying: " + last.substring (0, 80) + (last.length() > 80 ? "..." : ""));
    }

    void showBusy (bool busy) override
    {
        // Just the caption changes. The click still runs the same send hook, so telling a stop
        // from a send is left to what that hook calls.
        mc.producer.send.setButtonText (busy ? "Stop" : "Send");
        mc.panels.chat.composing = busy;
        mc.panels.chat.stateChanged();
    }

    void showOffline (bool offline) override
    {
        mc.panels.chat.offline = offline;
        // Going offline also ends the composing state. Coming back does not restore it; the next
        // showBusy call sets it.
        if (offline)
            mc.panels.chat.composing = false;
        mc.panels.chat.stateChanged();
    }

    // The agent's own transcript entries: action cards, errors, listening
    // reports, perceptions, blind rounds and run receipts.
    void chatMessage (AgentMessageKind kind, const juce::String& text, const juce::StringArray& chips) override
    {
        // Kinds that are not listed fall through to a plain status line, so a new kind needs its
        // own branch to look different.
        const int chatKind = kind == AgentMessageKind::actionCard     ? chat::Action
                             : kind == AgentMessageKind::error        ? chat::Error
                             : kind == AgentMessageKind::earsAnalysis ? chat::Ears
                             : kind == AgentMessageKind::perception   ? chat::Perception
                             : kind == AgentMessageKind::blindRound   ? chat::BlindRound
                                                                      : chat::Status;
        mc.panels.chat.addMessage (chatKind, text, chips);
    }

    // The reply as it is written, the thinking lines and the token rate.
    void chatStream (const juce::String& text, bool thinking) override { mc.panels.chat.appendStream (text, thinking); }

    // An action card is painted in the colour of the track it touched.
    juce::String trackColour (const juce::String& name) override
    {
        // Matches by exact name, and the first track wins if two share it. The index goes along
        // because the colour function takes it, and an unknown name gives an empty string. The
        // leading colons are needed since this method hides the free function of the same name.
        const auto& tracks = mc.session.song().tracks;
        for (int i = 0; i < (int)tracks.size(); ++i)
            if (tracks[(size_t)i].name == name)
                return ::trackColour (tracks[(size_t)i], i).toString();
        return {};
    }

    // The agent's genre moves the genre box (once: the same genre again is
    // no news) and is remembered for the song as the agent's choice.
    juce::String currentGenre() override { return mc.chosenGenre(); }
    void agentGenre (const juce::String& genre) override { mc.showAgentGenre (genre); }

    void loopsArrived (const juce::StringArray& items) override
    {
        // Names and prompt are stored before the cards are built, so that the cards match this
        // arrival.
        mc.browser.loopNames = items;
        mc.browser.loopPrompt = mc.agent.getLastLoopText();
        mc.buildLoopCards();
    }

private:
    // Held by reference, so the window must outlive this object.
    MainComponent& mc;
};

std::unique_ptr<ProducerController::Window> MainComponent::makeProducerWindow (MainComponent& window)
{
    return std::make_unique<ProducerWindow> (window);
}

// The agent has gone: a take being streamed ends with it, and nothing writes
// the streamed copy any more.
void MainComponent::AgentEventHost::agentOffline()
{
    // A take that is already pending is left alone, file included; just one still being streamed
    // is dropped.
    if (mc.take.liveTakeStreaming && ! mc.take.takePending)
    {
        // The stream is ended before its file is deleted, so the file is not removed from under a
        // stream still marked as running.
        mc.endTakeStream();
        mc.takeFile (".ghost.json").deleteFile();
    }
}

} // namespace vexadaw
