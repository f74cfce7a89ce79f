#include "MainComponent.h"
#include "plugins/own/DeviceStats.h"

#include "StartupOptions.h"
#include "console/SongLoading.h"
#include "core/CheckedFileOutputStream.h"
#include "core/ProjectRoot.h"
#include "core/UiPrefs.h"
#include "session/SongImport.h"

#include <cstdio>

namespace vexadaw
{

namespace
{
/** Gives the editor the keyboard focus once its window is on screen and
    holds the keys (asked again every 100 ms for up to 30 s); gives up for
    good as soon as a control other than the editor's parents has the focus
    (the user chose another control). The top-level window around the
    component holding the focus does not count: a window manager gives it the
    focus as it maps the window. */
void focusOnceShown (juce::Component& window, juce::TextEditor& editor, int tries = 300)
{
    juce::Component::SafePointer<juce::Component> safeWindow (&window);
    juce::Component::SafePointer<juce::TextEditor> safeEditor (&editor);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (tries <= 0 || editor.hasKeyboardFocus (false) || (focused != nullptr && ! focused->isParentOf (&editor)))
        return;
    if (window.isShowing())
        editor.grabKeyboardFocus();
    if (! editor.hasKeyboardFocus (false))
        juce::Timer::callAfterDelay (100,
                                     [safeWindow, safeEditor, tries]
                                     {
                                         if (safeWindow != nullptr && safeEditor != nullptr)
                                             focusOnceShown (*safeWindow, *safeEditor, tries - 1);
                                     });
}
} // namespace

MainComponent::MainComponent()
    : session (projectRoot())
{
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    snapshotRun = environmentValue ("VEXADAW_SNAPSHOT").has_value();
    perfEnabled = environmentValue ("VEXADAW_PERF").has_value();

    // The song the window will open is read and parsed while the window and
    // the audio device are set up; the load below takes it when it is the
    // same file.
    if (auto likely = chooseFirstSong (projectRoot(), snapshotRun ? juce::String() : uiPrefString ("lastSong", {}),
                                       snapshotRun, environmentValue ("VEXADAW_SONG"));
        likely.existsAsFile() && isInSongsFolder (projectRoot().getChildFile ("songs"), likely))
        session.prepareLoad (likely);

    juce::Logger::setCurrentLogger (&quietLogger);

    engine = console::createStandardEngine ("vexadaw");
    applyAudioThreads();
    live = std::make_unique<LiveEdit> (*engine);
    live->addListener (this);
    transportCtl.attach (*live, { playButton, recButton, loopButton });

    session.onLog = [this] (const juce::String& line) { logToChat (line); };
    session.onChatMessage = [this] (const juce::String& line) { logToChat (line); };
    session.onStatus = [this] (const juce::String& text) { setStatus (text); };
    // A big song is written by the session's writer thread; the window goes
    // on meanwhile and hears how it went from pollSaves() on its timer.
    session.setBackgroundSaveThreshold (20000);
    // The window follows the song (SongWindow is the song side's view of it
    // and the window's listener).
    songs.addListener (dynamic_cast<SongController::Listener*> (songWindow.get()));
    setUpChat();
    setUpPrompt();
    wireLanes();
    wireRuler();
    wireNavigator();
    wireGroups();
    loadLaneHeights();

    for (auto* c : { (juce::Component*)&playButton, (juce::Component*)&loopButton, (juce::Component*)&undoButton,
                     (juce::Component*)&redoButton, (juce::Component*)&exportButton, (juce::Component*)&tempoLabel,
                     (juce::Component*)&statusLabel, (juce::Component*)&panels.chat, (juce::Component*)&panels.ruler,
                     (juce::Component*)&recButton, (juce::Component*)&agentButton, (juce::Component*)&panels.lanes,
                     (juce::Component*)&panels.navigator, (juce::Component*)&clickButton,
                     (juce::Component*)&newSongButton, (juce::Component*)&genreBox })
        addAndMakeVisible (c);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &panels.deck, &panels.liveGrid, &panels.mixer, &panels.rack, &panels.pianoRoll, &panels.scorePage,
             &panels.history, &panels.stageVeil, &panels.factoryPort, &panels.patchField })
        addChildComponent (c);
    addAndMakeVisible (panels.browserRail);
    editors.attach (*live, panels.pianoRoll, panels.scorePage);
    setUpRack();
    setUpBrowser();
    bindMixer();
    setUpLive();
    setUpStage();
    setUpHistory();
    setUpProducer();
    setUpLibrary();
    setUpDrops();

    agentButton.setClickingTogglesState (true);
    agentButton.setToggleState (true, juce::dontSendNotification);

    // Genre box: "(auto)" first, then the genres of agent/genres.json or the built-in list.
    genreBox.setTitle ("Genre");
    genreBox.addItem ("(auto)", 1);
    genreBox.addItemList (genreNames (projectRoot()), 2);
    genreBox.setSelectedId (1, juce::dontSendNotification);

    logToChat ("Ready. Tell me what to build - I compose, mix, automate, and import your world (.als / .flp / "
               ".dawproject / any mp3). Bold asks get bold moves.");
    addLoginHint();
    if (environmentValue ("VEXADAW_FIRST_RUN"))
        logToChat (firstRunWelcome());

    setUpAudio();
    setUpHandControls();
    setUpHeaderRow();
    setUpTake();
    setUpCards();
    setUpControls();
    setPromptEditor (&prompt.box);
    setUpMidi();
    setUpTools();
    setUpMenuActions();

    auto prefs = readStartupPreferences (snapshotRun, environmentValue ("VEXADAW_CLOCK_FOLLOW").has_value());
    clickButton.setClickingTogglesState (true);
    clickButton.setToggleState (prefs.click, juce::dontSendNotification);
    auto click = transportCtl.getState().click;
    click.on = prefs.click;
    transportCtl.setClickOptions (click);
    if (prefs.applyUiScale)
    {
        uiScale = prefs.uiScale;
        juce::Desktop::getInstance().setGlobalScaleFactor ((float)uiScale);
    }

    // The IPC folder and where the agent's append-only files will be read from.
    auto ipc = environmentValue ("VEXADAW_IPC");
    paths.ipc =
        ipc ? juce::File::getCurrentWorkingDirectory().getChildFile (*ipc) : projectRoot().getChildFile ("agent/ipc");
    paths.ipc.createDirectory();
    paths.events = paths.ipc.getChildFile ("events.jsonl");
    paths.receipts = paths.ipc.getChildFile ("receipts.jsonl");
    paths.ears = paths.ipc.getChildFile ("ears.jsonl");
    if (auto earsTest = environmentValue ("VEXADAW_EARS_E2E"); earsTest && earsTest->containsChar ('/'))
        paths.ears = juce::File::getCurrentWorkingDirectory().getChildFile (*earsTest);
    paths.eventsOffset = paths.events.getSize();
    // A request an earlier run left unread would be answered under that
    // run's request id: it is taken back, and a verdict is asked again.
    const auto leftover = agent.requests.withdrawLeftover();
    paths.receiptsOffset = paths.receipts.getSize();
    paths.earsOffset = paths.ears.getSize();
    earsChip = std::make_unique<EarsChipReader> (paths.ears, environmentValue ("VEXADAW_EARS_E2E").has_value());

    // The first song.
    // Read before the first load, which remembers the song it opens.
    const auto lastSong = snapshotRun ? juce::String() : uiPrefString ("lastSong", {});
    auto first = chooseFirstSong (projectRoot(), lastSong, snapshotRun, environmentValue ("VEXADAW_SONG"));
    // VEXADAW_SONG may name a file outside songs/ (an absolute path, "../x"):
    // like a dropped song, it opens as an imported copy and the status says so.
    if (first.existsAsFile() && ! isInSongsFolder (projectRoot().getChildFile ("songs"), first))
        songs.openChosen (first, "VEXADAW_SONG: ");
    else if (first.existsAsFile())
        songs.load (first);

    // First run: no song remembered and none asked for.
    if (! snapshotRun && lastSong.isEmpty() && ! environmentValue ("VEXADAW_SONG"))
    {
        // The promise below holds: the prompt carries a request and gets the
        // keys as soon as the window has them, so Enter sends it; the mock
        // producer answers it with a track. Without the mock the stand-in
        // sidecar answers nothing, so nothing is promised.
        firstRunPrompt = "make a house track";
        prompt.box.setText (firstRunPrompt, juce::dontSendNotification);
        // A suggestion, not the user's words: selected, so that what the
        // user types replaces it (a click into the box keeps it selected
        // until the first edit).
        prompt.box.setSelectAllWhenFocused (true);
        prompt.box.selectAll();
        focusOnceShown (*this, prompt.box);
        if (agent.sidecar.isMock())
        {
            setStatus ("WELCOME - press Enter to hear your first track in ~15s (or type any genre: trap, dnb, "
                       "amapiano, 128 more)");
            logToChat ("first run: the prompt is loaded - press Enter and the mock producer builds a track as a "
                       "take: KEEP puts it in the song. Every note it makes is yours to drag.");
        }
        else
        {
            setStatus ("WELCOME - press Enter to send the prompt to the producer agent (none installed? Agent > Mock "
                       "Agent tries the loop)");
            logToChat ("first run: the prompt is loaded - Enter sends it to the producer agent, which builds the "
                       "track as a take. Without an agent installed, Agent > Mock Agent answers with a track.");
        }
    }

    if (leftover.isNotEmpty())
        logToChat (
            "[ui] withdrew a" +
            juce::String (leftover == "accept"   ? " KEEP"
                          : leftover == "reject" ? " PASS"
                                                 : "n unanswered " + leftover) +
            " left from an earlier run" +
            (leftover == "accept" || leftover == "reject" ? " - the take is here to review again" : juce::String()));

    errorStack.onChanged = [this] { resized(); };
    addChildComponent (errorStack);

    setSize (1220, 720);
    panelTimers.add (panels.liveGrid, panels.liveGrid);
    panelTimers.add (liveState.pads, liveState.pads);
    panelTimers.add (panels.rack, panels.rack);
    panelTimers.add (panels.scorePage, panels.scorePage);
    tickClock.start();

    if (snapshotRun)
    {
        juce::String census ("[menus] ");
        for (int i = 0; i < getMenuBarNames().size(); ++i)
            census << getMenuBarNames()[i] << "=" << countTopLevelEntries (getMenuForIndex (i, {})) << " ";
        std::printf ("%s\n", census.toRawUTF8());
        std::fflush (stdout);
    }
}

MainComponent::~MainComponent()
{
    tickClock.stop();
    // Outside programs first (each with its process group): none may
    // outlive the window or keep working on a song that is going away.
    tearDownTools();
    panels.hearStrip.stopForGood();
    toolJobs.cancelAll();
    rackDesk.reset();
    mixing.detach(); // its faces and the rack's knobs let go of the edit's plug-ins first
    // A KEEP still on its way is given up: the agent must not merge it into
    // a song this window no longer answers for.
    takes.withdrawKeep();
    agent.shutdown();
    tearDownMidi();
    controls.menuBar.setModel (nullptr);
    children.teardown();
    tearDownBrowser();
    songPicker.reset();
    if (masterMeasurer != nullptr)
        masterMeasurer->removeClient (masterMeter);
    masterMeasurer = nullptr;

    if (live != nullptr)
    {
        if (auto* edit = live->getEdit())
            edit->getTransport().freePlaybackContext();
        live->removeListener (this);
    }
    deviceHealth.remove();
    setDeviceStats (nullptr);
    deviceManager.closeAudioDevice();
    juce::Logger::setCurrentLogger (nullptr);
    // A change of look and feel repaints every component on the screen, and
    // some of them read the song and the edit as they paint: both must still
    // be there.
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    live.reset();
    engine.reset();
}

//==============================================================================
void MainComponent::addLoginHint()
{
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const bool loggedIn = home.getChildFile (".claude").isDirectory() ||
                          projectRoot().getChildFile ("agent/.byok").existsAsFile() ||
                          environmentValue ("ANTHROPIC_API_KEY").value_or (juce::String()).isNotEmpty() ||
                          home.getChildFile (".codex/auth.json").existsAsFile();
    if (! loggedIn)
        logToChat ("The producer needs a login: use the Key/Acct controls for Claude, or run 'codex login' and pick a "
                   "GPT model. The engine works without a producer - the producer is what makes this place magic.");
}

juce::String MainComponent::firstRunWelcome()
{
    return "Welcome to your new workspace. Try one of these:\n"
           "- make a dark garage beat at 134 with shuffled hats\n"
           "- make a funk groove: real brass stabs, clav comping, gospel organ\n"
           "- import ~/Music/anything.mp3 and remix it at 140 (stems warp to follow)\n"
           "- build a DJ SET from my tracks - it beat-matches close tempos and\n"
           "  echo-out cuts the big jumps, any genre to any genre\n"
           "- chop the drums stem into pads and flip it\n"
           "- spin 6 variations of this loop into scenes\n"
           "- write a hook about city lights and SING it over the drop\n"
           "Every sound I make is editable - notes, code, curves. No black boxes.\n"
           "(Agent needs a logged-in 'claude' or 'codex' CLI; the engine runs without it.)";
}

void MainComponent::later (int delayMs, std::function<void()> callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (callback != nullptr);
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Timer::callAfterDelay (delayMs,
                                 [safe, callback = std::move (callback)]
                                 {
                                     if (safe != nullptr)
                                         callback();
                                 });
}

MainComponent::ThreadPoster MainComponent::makeThreadPoster()
{
    JUCE_ASSERT_MESSAGE_THREAD
    return ThreadPoster (this);
}

void MainComponent::ThreadPoster::post (std::function<void()> work) const
{
    // Copying the safe pointer only touches its shared, atomically counted
    // holder; it is dereferenced on the message thread alone.
    juce::MessageManager::callAsync (
        [safe = target, work = std::move (work)]
        {
            if (safe != nullptr)
                work();
        });
}

void MainComponent::reportError (int level, const juce::String& message, const juce::String& actionLabel,
                                 std::function<void()> action)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (level >= 2)
    {
        errorStack.push (message, actionLabel, std::move (action));
        logToChat ("[error] " + message);
    }
    else if (level == 1)
        setStatus ("! " + message);
    else
        setStatus (message);
}

void MainComponent::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void MainComponent::editAboutToBeReplaced (engine::Edit& edit)
{
    for (auto& lane : panels.lanes.getLanes())
        lane->detachMeter();
    if (masterMeasurer != nullptr)
        masterMeasurer->removeClient (masterMeter);
    masterMeasurer = nullptr;
    if (controls.midiOutputs != nullptr)
        controls.midiOutputs->setTransport (nullptr);
    if (controls.attachedLink != nullptr)
        controls.attachedLink->removeListener (controls.linkBridge.get());
    controls.attachedLink = nullptr;
    // The playback context is not freed: the rebuilt edit takes it over and
    // plays on from the same beat.
    juce::ignoreUnused (edit);
}

void MainComponent::editReplaced (engine::Edit& edit)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        edit.getTransport().ensureContextAllocated (deviceManager);
    attachLevelMeters();
    transportCtl.applyLoopRange();
    playButton.setButtonText (edit.getTransport().isPlaying() ? "Stop" : "Play");
    attachLinkToEdit();
}

void MainComponent::editRefreshed (engine::Edit&)
{
    transportCtl.applyClickSettings();
    checkOpenedEdit();
}

} // namespace vexadaw
