#include "MainComponent.h"

#include "StartupOptions.h"
#include "agent/cards/ContextTray.h"
#include "core/FileTimes.h"
#include "plugins/guard/PluginGuard.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace vexadaw
{

// The steps of one tick that belong to panels and the agent are wired as
// those land; this is the order they take (see the comments).
void MainComponent::tick()
{
    const double perfStart = perfEnabled ? juce::Time::getMillisecondCounterHiRes() : 0.0;
    swapLiveTake();
    auto* edit = live->getEdit();

    ++ticks.tickCount;
    // Every 4th tick: agent events, receipts, jam, ears, candidates.
    tickTake();
    tickCards();
    if (ticks.tickCount % 4 == 0)
    {
        producing.sendHeldPrompt();
        pollEarsChip();
    }

    if (ticks.tickCount % 8 == 0 && edit != nullptr)
    {
        auto& transport = edit->getTransport();
        // A count-in holds the playhead still on purpose: no stall.
        if (stallGuard.sample (transport.isPlaying() && ! transport.isCountingIn(), transport.getPosition()))
        {
            const auto flight = currentPluginFlight();
            logToChat (StallGuard::chatLine (flight));
            std::cerr << StallGuard::errorLine (flight) << std::endl;
        }
    }

    ++ticks.hotplugTicks;
    // Every 60th tick: the agent's watchdog, and the MIDI hot-plug check.
    if (ticks.tickCount % 60 == 0)
        producing.checkSidecar();
    if (ticks.hotplugTicks % 60 == 0)
        checkMidiHotplug();
    if (controls.midiOutputs != nullptr)
        controls.midiOutputs->refreshTempoMap();

    ++ticks.heartbeatTicks;
    if (ticks.heartbeatTicks % 32 == 0)
        writeHeartbeat();
    if (ticks.heartbeatTicks % 160 == 0)
        healAudioOutput();

    songs.tickAutosave();

    // Lanes and ruler: playheads and the lanes' own animation steps.
    tickLanes();
    editors.tick();
    tickHearPlayhead();
    if (playButton.getButtonText() == "Stop")
        playButton.repaint(); // its beat pulse
    tickNavigator();
    tickMixerParts();
    tickLive();
    tickStage();
    followPlayhead();

    // Master meters: the OUT meter repaints only when its value moved.
    if (hand.meterAttached &&
        hand.masterLevels.step (masterMeter.getAndClearAudioLevel (0).dB, masterMeter.getAndClearAudioLevel (1).dB))
        repaint (layout.outputMeterArea.expanded (5));

    if (ticks.tickCount % 15 == 0)
    {
        songs.refreshTitle();
        saveChip.refresh();
    }
    lcd.refresh();
    viewSwitch.refresh();
    panelTimers.update();

    toolJobs.tick();
    tickTools();
    keyboardHome.check();
    writeStateProbe();

    session.pollSaves();
    checkOpenedEdit();
    if (ticks.tickCount % 45 == 0)
        checkSongFileSync();

    if (perfEnabled)
    {
        const double ms = juce::Time::getMillisecondCounterHiRes() - perfStart;
        perfSumMs += ms;
        perfMaxMs = juce::jmax (perfMaxMs, ms);
        if (++perfTicks >= 150)
        {
            std::printf ("PERF tick mean=%.2fms max=%.2fms n=%d\n", perfSumMs / perfTicks, perfMaxMs, perfTicks);
            std::fflush (stdout);
            perfSumMs = perfMaxMs = 0.0;
            perfTicks = 0;
        }
    }
}

void MainComponent::swapLiveTake()
{
    auto* edit = live->getEdit();
    if (! take.listeningLive || ! take.liveTakeStreaming || edit == nullptr)
        return;
    const auto& takeSong = lanesState.takeSong;
    const double beat = live->quarterBeatAt (edit->getTransport().getPosition(), takeSong);
    if (take.liveTakeUpdated && edit->getTransport().isPlaying())
    {
        // A streamed update lands on a bar line or where the transport jumped
        // back (a loop wrap), never in the middle of a bar.
        const bool jumpedBack = beat < take.lastLiveBeat - 0.5;
        const bool newBar =
            std::floor (takeSong.barAtBeat (beat)) != std::floor (takeSong.barAtBeat (take.lastLiveBeat));
        if (jumpedBack || newBar)
        {
            const double seconds = edit->getTransport().getPosition();
            if (! live->applyLiveDelta (takeSong, false))
            {
                live->rebuildEdit (takeSong);
                if (auto* rebuilt = live->getEdit())
                {
                    rebuilt->getTransport().setPosition (seconds);
                    rebuilt->getTransport().play();
                }
            }
            take.liveTakeUpdated = false;
        }
    }
    take.lastLiveBeat = beat;
}

void MainComponent::followPlayhead()
{
    auto* edit = live->getEdit();
    if (edit == nullptr || ! edit->getTransport().isPlaying())
        return;
    auto& transport = edit->getTransport();
    const auto& song = shownSong();
    const double beat = live->quarterBeatAt (transport.getPosition(), song);
    const double songBeats = song.totalBeats();

    // Zoomed in, the view pages along once the playhead nears its right edge
    // or is left of it.
    const double span = visibleBeats();
    if (hand.zoom > 0.0 && span < songBeats - 0.5 && (beat < hand.scroll || beat > hand.scroll + 0.85 * span))
    {
        hand.scroll = std::max (0.0, beat - 0.15 * span);
        syncTimelineView();
    }

    // Without a loop play ends two beats after the song; launched clips keep
    // the transport running as long as any of them plays or waits to start.
    if (! transport.isLooping() && beat >= songBeats + 2.0 && ! panels.liveGrid.anySlotActive())
        transportCtl.stop();
}

void MainComponent::writeHeartbeat()
{
    auto file = getHeartbeatFile();
    if (! file.existsAsFile() || ! file.setLastModificationTime (juce::Time::getCurrentTime()))
        file.create(); // an empty file: only its time carries information
}

void MainComponent::writeStateProbe()
{
    if (ticks.tickCount == 1)
        if (auto file = environmentValue ("VEXADAW_STATE_PROBE"))
            stateProbe = juce::File::getCurrentWorkingDirectory().getChildFile (*file);
    if (stateProbe == juce::File())
        return;

    auto* edit = live->getEdit();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    juce::String focus = "none";
    if (focused != nullptr)
    {
        focus = focused->getTitle().isNotEmpty() ? focused->getTitle() : focused->getName();
        if (focus.isEmpty())
            focus = focused == this ? "window" : "unnamed";
        if (! focused->isShowing())
            focus << " (hidden)";
    }
    auto* state = new juce::DynamicObject();
    state->setProperty ("status", statusLabel.getText());
    state->setProperty ("song", session.songName());
    state->setProperty ("tracks", (int)session.song().tracks.size());
    state->setProperty ("playing", edit != nullptr && edit->getTransport().isPlaying());
    state->setProperty ("recording", edit != nullptr && edit->getTransport().isRecording());
    state->setProperty ("recArmed", recButton.getToggleState());
    state->setProperty ("focus", focus);
    state->setProperty ("promptFocused", promptHasFocus());
    state->setProperty ("prompt", prompt.box.getText());
    state->setProperty ("takePending", take.takePending);
    // Pop-up menus, dialogs: what runs modally (an open menu is modal).
    state->setProperty ("modal", juce::ModalComponentManager::getInstance()->getNumModalComponents());
    state->setProperty ("uiScale", uiScale);
    state->setProperty ("opening", openingEdit || edit == nullptr);
    // What the window shows a user walking through it: its title, the
    // position display, looping, the producer's context row, the Export
    // button's label and the chat's last lines.
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        state->setProperty ("title", top->getName());
    state->setProperty ("lcd", lcd.text ? lcd.text() : juce::String());
    state->setProperty ("looping", loopButton.getToggleState());
    state->setProperty ("sees", getContextTray().getItems().joinIntoString ("; "));
    state->setProperty ("exportLabel", exportButton.getButtonText());
    state->setProperty ("songPicker", songBox.getText());
    state->setProperty ("back", backButton.isShowing() ? backButton.getButtonText() : juce::String());
    {
        juce::Array<juce::var> chat;
        const auto& messages = panels.chat.getMessages();
        for (size_t i = messages.size() > 12 ? messages.size() - 12 : 0; i < messages.size(); ++i)
            chat.add (messages[i].text);
        state->setProperty ("chat", chat);
    }
    // The tracks that play silence because their voice is missing.
    juce::Array<juce::var> silent;
    for (const auto& name : silentVoiceTracks())
        silent.add (name);
    state->setProperty ("silentVoices", silent);
    // What the centre of the window shows: "arrange" (the lanes), "roll",
    // "mixer", "score" or "live".
    static const char* const centreNames[] = { "arrange", "roll", "mixer", "score", "live" };
    state->setProperty ("view", centreNames[juce::jlimit (0, 4, (int)view.centre)]);
    // The X window a driver sends its pointer and keys to.
    state->setProperty ("window", getPeer() != nullptr
                                      ? (juce::int64) (juce::pointer_sized_int)getPeer()->getNativeHandle()
                                      : (juce::int64)0);
    // Where the controls a journey clicks are, in the window's pixels.
    auto* places = new juce::DynamicObject();
    auto place = [&] (const juce::String& name, juce::Component& c)
    {
        if (! c.isShowing())
            return;
        const auto r = getLocalArea (&c, c.getLocalBounds()) * uiScale;
        places->setProperty (name, juce::Array<juce::var>{ juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                                                           juce::roundToInt (r.getWidth()),
                                                           juce::roundToInt (r.getHeight()) });
    };
    // The menu bar's titles are its children, in the order of its names.
    const auto titles = getMenuBarNames();
    for (int i = 0; i < controls.menuBar.getNumChildComponents() && i < titles.size(); ++i)
        place ("menu" + titles[i].removeCharacters (" "), *controls.menuBar.getChildComponent (i));
    place ("rec", recButton);
    place ("play", playButton);
    place ("keep", takeDesk.keepButton);
    place ("prompt", prompt.box);
    place ("ruler", panels.ruler);
    place ("back", backButton);
    place ("export", exportButton);
    place ("pass", takeDesk.passButton);
    place ("explain", takeDesk.explainButton);
    place ("undo", undoButton);
    place ("lcd", lcd);
    // The ruler's bar lines, x in window pixels: bars[0] is bar 1's.
    if (panels.ruler.isShowing())
    {
        juce::Array<juce::var> bars;
        const auto& song = session.song();
        for (int bar = 0; bar <= juce::jmin ((int)std::ceil (song.lengthBars), 64); ++bar)
            bars.add (juce::roundToInt (
                (getLocalPoint (&panels.ruler, juce::Point<float> (panels.ruler.beatToX (song.barToBeat (bar)), 0.0f))
                     .x) *
                uiScale));
        state->setProperty ("bars", bars);
    }
    // Every lane, and its header's name, buttons and chips as last painted.
    for (int i = 0; i < panels.lanes.getNumLanes(); ++i)
        if (auto* lane = panels.lanes.getLane (i); lane != nullptr && lane->isShowing())
        {
            const auto id = "lane" + juce::String (i);
            place (id, *lane);
            place (id + "Name", lane->nameLabel);
            place (id + "Mute", lane->muteButton);
            place (id + "Solo", lane->soloButton);
            for (const auto& [part, chip] :
                 { std::pair ("Source", lane->sourceChipBounds), std::pair ("Fx", lane->fxChipBounds) })
                if (! chip.isEmpty())
                {
                    const auto r = getLocalArea (lane, chip) * uiScale;
                    places->setProperty (id + part,
                                         juce::Array<juce::var>{ r.getX(), r.getY(), r.getWidth(), r.getHeight() });
                }
        }
    place ("badge", takeDesk.badge);
    state->setProperty ("places", juce::var (places));
    // The items of an open pop-up menu (a window of its own), by their text,
    // in screen pixels.
    auto* menuItems = new juce::DynamicObject();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int m = 0; m < modal->getNumModalComponents(); ++m)
        if (auto* popup = modal->getModalComponent (m))
            for (auto* item : popup->getChildren())
                if (auto* handler = item->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                {
                    const auto r = item->getScreenBounds().toFloat() * scale;
                    menuItems->setProperty (
                        handler->getTitle(),
                        juce::Array<juce::var>{ juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                                                juce::roundToInt (r.getWidth()), juce::roundToInt (r.getHeight()) });
                }
    state->setProperty ("menuItems", juce::var (menuItems));
    const auto text = juce::JSON::toString (juce::var (state), true);
    if (text == lastStateProbe)
        return;
    lastStateProbe = text;
    stateProbe.replaceWithText (text + "\n");
}

bool MainComponent::isBusyForSync() const
{
    auto* edit = live->getEdit();
    const bool playing = edit != nullptr && edit->getTransport().isPlaying();
    // A KEEP in flight: the agent is writing the merge, which its "accepted"
    // reloads and measures against the song the KEEP was sent for.
    const bool keeping = panels.deck.isVerdictInFlight();
    return toolJobs.isRunning (ToolJobKind::masterExport) || isConnectorJobRunning() || take.auditioningTake ||
           take.liveTakeStreaming || keeping || recButton.getToggleState() || playing ||
           juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}

void MainComponent::checkSongFileSync()
{
    const auto& file = session.songFile();
    // The writer changes the file's time before its save is reported. A
    // KEEP given up on after the agent read it may still land: its answer
    // puts the window's song back, so nothing is adopted meanwhile.
    if (file == juce::File() || session.isSaving() || takes.hasWithdrawnKeeps())
        return;

    juce::int64 stamp = session.watchedModTime.toMilliseconds();
    const bool exists = file.existsAsFile();
    const auto action =
        vexadaw::checkSongFileSync (exists ? fileModifiedMs (file) : 0, exists, stamp, session.outsideChangeWarned,
                                    session.unsavedCountdown >= 0, isBusyForSync());
    session.watchedModTime = juce::Time (stamp);

    if (action == SyncAction::warn)
    {
        logToChat (
            "[sync] '" + session.songName() +
            "' changed in another window while this one has edits pending - your next save keeps theirs and puts "
            "yours beside it");
        setStatus ("song changed in another window (edits pending here)");
    }
    else if (action == SyncAction::adopt)
    {
        // Another writer's song replaces this one as an edit: one undo step
        // brings back what the window had.
        Song theirs;
        if (! session.readSongFile (theirs))
        {
            songs.reload();
            return;
        }
        songs.adoptOutsideVersion (std::move (theirs));
        logToChat ("[sync] adopted changes from another window (Undo brings back the song before them)");
        setStatus ("synced from another window");
    }
}

} // namespace vexadaw
