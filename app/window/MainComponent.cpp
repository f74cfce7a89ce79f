#include "MainComponent.h"

#include "StartupOptions.h"
#include "console/SongLoading.h"
#include "core/ProjectRoot.h"
#include "core/UiPrefs.h"

namespace vexadaw
{

MainComponent::MainComponent()
    : session (projectRoot())
{
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    snapshotRun = environmentValue ("VEXADAW_SNAPSHOT").has_value();
    perfEnabled = environmentValue ("VEXADAW_PERF").has_value();

    juce::Logger::setCurrentLogger (&quietLogger);

    engine = console::createStandardEngine ("vexadaw");
    live = std::make_unique<LiveEdit> (*engine);
    live->addListener (this);

    session.onLog = [this] (const juce::String& line) { logToChat (line); };
    session.onChatMessage = [this] (const juce::String& line) { logToChat (line); };
    session.onError = [this] (const juce::String& title, const juce::String&) { errorStack.push (title); };

    for (auto* c : { (juce::Component*)&playButton, (juce::Component*)&loopButton, (juce::Component*)&undoButton,
                     (juce::Component*)&redoButton, (juce::Component*)&exportButton, (juce::Component*)&tempoLabel,
                     (juce::Component*)&statusLabel, (juce::Component*)&panels.chat, (juce::Component*)&panels.ruler,
                     (juce::Component*)&recButton, (juce::Component*)&agentButton, (juce::Component*)&panels.lanes,
                     (juce::Component*)&panels.navigator, (juce::Component*)&clickButton,
                     (juce::Component*)&newSongButton, (juce::Component*)&genreBox })
        addAndMakeVisible (c);
    for (auto* c : { &panels.deck, &panels.liveGrid, &panels.mixer, &panels.rack, &panels.pianoRoll, &panels.scorePage,
                     &panels.history, &panels.stageVeil, &panels.factoryPort, &panels.patchField })
        addChildComponent (c);
    addAndMakeVisible (panels.browserRail);

    agentButton.setClickingTogglesState (true);
    agentButton.setToggleState (true, juce::dontSendNotification);

    // Genre box: "(auto)" first, then the genres of agent/genres.json or the built-in list.
    genreBox.setTitle ("Genre");
    genreBox.addItem ("(auto)", 1);
    genreBox.addItemList (genreNames (projectRoot()), 2);
    genreBox.setSelectedId (1, juce::dontSendNotification);

    setUpAudio();

    auto prefs = readStartupPreferences (snapshotRun, environmentValue ("VEXADAW_CLOCK_FOLLOW").has_value());
    clickButton.setClickingTogglesState (true);
    clickButton.setToggleState (prefs.click, juce::dontSendNotification);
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
    paths.receiptsOffset = paths.receipts.getSize();
    paths.earsOffset = paths.ears.getSize();

    // The first song.
    auto first = chooseFirstSong (projectRoot(), snapshotRun ? juce::String() : uiPrefString ("lastSong", {}),
                                  snapshotRun, environmentValue ("VEXADAW_SONG"));
    if (first.existsAsFile())
        loadSong (first);

    errorStack.onChanged = [this] { resized(); };
    addChildComponent (errorStack);

    setSize (1220, 720);
    startTimer (1000 / 30);
}

MainComponent::~MainComponent()
{
    stopTimer();
    children.teardown();

    if (live != nullptr)
    {
        if (auto* edit = live->getEdit())
            edit->getTransport().freePlaybackContext();
        live->removeListener (this);
    }
    deviceManager.closeAudioDevice();
    juce::Logger::setCurrentLogger (nullptr);
    live.reset();
    engine.reset();
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

//==============================================================================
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

void MainComponent::logToChat (const juce::String& line)
{
    chatLog.add (line);
    if (chatLog.size() > 500)
        chatLog.removeRange (0, chatLog.size() - 500);
    if (onChatLine)
        onChatLine (line);
}

//==============================================================================
void MainComponent::editAboutToBeReplaced (engine::Edit& edit)
{
    edit.getTransport().freePlaybackContext();
}

void MainComponent::editReplaced (engine::Edit& edit)
{
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        edit.getTransport().ensureContextAllocated (deviceManager);
}

} // namespace vexadaw
