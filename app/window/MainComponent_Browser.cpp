// The sound browser inside the window: the sound and preset rails and their
// jobs, auditions and the crate, the add-track and sound menus, and the
// files a drag leaving the window offers.

#include "MainComponent.h"

#include "browser/RailSources.h"
#include "browser/SoundMenus.h"
#include "browser/TrackMidi.h"
#include "StartupOptions.h"
#include "core/ProjectRoot.h"
#include "core/SafePaths.h"
#include "session/LoopsAndTakes.h"
#include "song/SongReader.h"
#include "song/SongTime.h"

namespace vexadaw
{

namespace
{
/** The plug-in name under which the sound library lists the program's own voices. */
const juce::String ownVoicePlugin{ "__faust__" };

const char* const pickTrackFirst = "select a track first (click its header), then double-click a sound";
const char* const resolveTakeFirst = "resolve the pending take first (KEEP/PASS)";

// Maps a crate entry's bare name to its file: "riff" becomes songs/crate/riff.json under the
// project root.
juce::File crateFile (const juce::String& name)
{
    return projectRoot().getChildFile ("songs").getChildFile ("crate").getChildFile (name + ".json");
}

// Lists the scanned plug-ins by name, or nothing while there is no engine. With unique set, a name
// that several entries share appears once; otherwise each entry adds its own, repeats included.
juce::StringArray knownPluginNames (engine::Engine* engine, bool unique)
{
    juce::StringArray names;
    if (engine != nullptr)
        for (const auto& d : engine->getKnownPluginList().getTypes())
        {
            if (unique)
                names.addIfNotAlreadyThere (d.name);
            else
                names.add (d.name);
        }
    return names;
}

} // namespace

// Wires the rail, the preset browser, the menus and lane drops to the methods below, then fills
// the rail. Each callback captures this and looks up the selected track when it fires, so a
// selection made later is honoured.
void MainComponent::setUpBrowser()
{
    // Added hidden; setSoundsShown() loads the library and makes it visible.
    browser.presets = std::make_unique<PresetBrowser>();
    addChildComponent (*browser.presets);

    auto& rail = panels.browserRail;
    rail.onSelect = [this] (const BrowserRail::Item& item)
    {
        // A single click makes sound only for instruments; items of other sections are merely
        // selected.
        if (item.section == "INSTRUMENTS")
            auditionPreset ("__faust__", item.id);
    };
    rail.onActivate = [this] (const juce::String& section, const juce::String& id)
    {
        // A crate loop is auditioned without a track. Anything else becomes the source of the
        // primary track, so an index of -1, or one equal to the track count, ends in the hint
        // instead.
        if (section == "CRATE")
            auditionCrate (crateFile (id));
        else if (juce::isPositiveAndBelow (hand.primaryTrack, (int)session.song().tracks.size()))
            assignSource (hand.primaryTrack, section, id);
        else
            setStatus (pickTrackFirst);
    };
    rail.onAddNew = [this] (const juce::String& section, const juce::String& id)
    {
        if (section == "CRATE")
        {
            // Taken before the loop goes in, so undo returns to the song without it.
            session.snapshotUndo();
            if (placeLoop (session, crateFile (id)))
                afterSoundChange (false);
        }
        else
            addTrackFromRail (section, id, 0.0);
    };

    auto& presets = *browser.presets;
    presets.onAudition = [this] (const PresetBrowser::Entry& e) { auditionPreset (e.plugin, e.name); };
    // The library's own voices ("__faust__") become a track's source as the
    // Files rail's instruments do; every other entry is a plug-in preset.
    presets.onApply = [this] (const PresetBrowser::Entry& e)
    {
        if (! juce::isPositiveAndBelow (hand.primaryTrack, (int)session.song().tracks.size()))
            setStatus (pickTrackFirst);
        else if (e.plugin == ownVoicePlugin)
            assignSource (hand.primaryTrack, "INSTRUMENTS", e.name);
        else
            applyPresetToTrack (hand.primaryTrack, e.plugin, e.name);
    };
    presets.onNewTrack = [this] (const PresetBrowser::Entry& e)
    {
        if (e.plugin == ownVoicePlugin)
            addTrackFromRail ("INSTRUMENTS", e.name, 0.0);
        else
            addPresetTrack (e.plugin, e.name);
    };

    hooks.addTrackMenu = [this] { addTrackMenu(); };
    hooks.refreshLoopCards = [this] { refreshLoopCardToggles(); };
    panels.lanes.actions.buildSoundMenu = [this] (int track) { return buildSoundMenu (track); };
    panels.lanes.actions.dropItem = [this] (int track, const juce::String& section, const juce::String& id, double beat)
    {
        // A dropped preset arrives as "plugin|preset", cut at the first bar: "__faust__|pad"
        // assigns the instrument "pad", while "Synth|A|B" applies preset "A|B" of "Synth".
        if (section == "PRESETS" && id.upToFirstOccurrenceOf ("|", false, false) == ownVoicePlugin)
            assignSource (track, "INSTRUMENTS", id.fromFirstOccurrenceOf ("|", false, false));
        else if (section == "PRESETS")
            applyPresetToTrack (track, id.upToFirstOccurrenceOf ("|", false, false),
                                id.fromFirstOccurrenceOf ("|", false, false));
        else if (section == "CRATE")
        {
            // placeLoopAt takes the undo snapshot itself, only when it places.
            if (placeLoopAt (session, track, crateFile (id), beat))
                afterSoundChange (false);
        }
        else if (section == "GROOVES")
            return; // the producer applies grooves: the agent link's verb, once it lands here
        else
            assignSource (track, section, id);
    };
    populateRails();
}

void MainComponent::tearDownBrowser()
{
    // The drains were started with raw pointers to these child processes, so they stop before the
    // processes are killed.
    for (auto* drain : { &browser.probeDrain, &browser.presetDrain })
        drain->stop (1000);
    for (auto* job : { &browser.probe, &browser.presetJob })
        if (*job != nullptr)
            (*job)->kill();
    browser.audition.reset(); // before the device manager goes
}

// The common last step after the song's sounds or tracks change: save, bring the live edit up to
// date, then rebuild the lanes. Callers alter the song and take their undo snapshot beforehand.
// New sources and loaded presets pass true for a full rebuild; tracks from the rail and loops from
// the crate pass false, which renews the edit instead.
void MainComponent::afterSoundChange (bool rebuild)
{
    songs.save();
    // With no edit yet there is nothing to bring up to date, but the song is still saved and the
    // lanes still follow.
    if (live->getEdit() != nullptr)
    {
        // While the music plays a rebuild runs on the build worker.
        if (rebuild)
            live->rebuildEdit (session.song(), LiveEdit::Rebuild::inBackgroundWhilePlaying);
        else
            live->renewEdit (session.song(), LiveEdit::Rebuild::inBackgroundWhilePlaying);
    }
    if (hooks.rebuildLanes)
        hooks.rebuildLanes();
}

//==============================================================================
// The rails

void MainComponent::populateRails()
{
    // Reads the sources afresh on each call, so a loop just kept or deleted shows up. Only the
    // presence of VEXADAW_SNAPSHOT counts, not its value.
    const auto sources = readRailSources (projectRoot(), knownPluginNames (engine.get(), true),
                                          environmentValue ("VEXADAW_SNAPSHOT").has_value());
    panels.browserRail.setSources (sources);
    panels.browserRail.setVisible (view.filesOn);
}

void MainComponent::setFilesShown (bool shown)
{
    // The flag is set first because populateRails() takes the rail's visibility from it.
    view.filesOn = shown;
    populateRails();
    resized();
    repaint();
}

void MainComponent::setSoundsShown (bool shown)
{
    view.soundsOn = shown;
    if (shown)
    {
        // Opening the sounds closes the Files rail; closing them again does not bring it back.
        view.filesOn = false;
        panels.browserRail.setVisible (false);
        // The library is loaded at each opening rather than once at start-up.
        browser.presets->loadLibrary (projectRoot().getChildFile ("library.json"));
    }
    browser.presets->setVisible (shown);
    resized();
    repaint();
}

//==============================================================================
// Preset auditions and loads

void MainComponent::auditionPreset (const juce::String& plugin, const juce::String& preset)
{
    // Made at the first audition and kept for later ones. It is built on the device manager, which
    // is why tearDownBrowser() drops it before that goes.
    if (browser.audition == nullptr)
        browser.audition = std::make_unique<AuditionPlayer> (deviceManager);
    // The newest click wins: the sound now playing stops, and a probe still running is killed
    // rather than waited for.
    browser.audition->stop();

    // The drain holds a raw pointer to the old probe, so it must stop before that process is
    // killed and replaced.
    browser.probeDrain.stop (1000);
    if (browser.probe != nullptr)
        browser.probe->kill();
    browser.probe = std::make_unique<ChildProcess>();
    browser.pendingProbe = plugin + "|" + preset;
    // Marks this audition's polls. If audition 4 is waiting when a click starts number 5, the poll
    // carrying 4 finds 5 and returns without touching the new probe.
    const auto generation = ++browser.probeGeneration;
    if (! browser.probe->start (
            { venvPython(), projectRoot().getChildFile ("tools/preset_probe.py").getFullPathName(), plugin, preset }))
    {
        browser.probe.reset();
        reportError (2, "audition failed");
        return;
    }
    browser.probeDrain.start (browser.probe.get());
    setStatus ("auditioning '" + preset + "'...");
    // Checks back every 250 ms through pollProbe() instead of blocking the window until the tool
    // ends.
    later (250, [this, generation] { pollProbe (generation); });
}

void MainComponent::pollProbe (int generation)
{
    // Either a newer audition has taken over, or the probe has already been dealt with and reset.
    if (generation != browser.probeGeneration || browser.probe == nullptr)
        return;
    if (browser.probe->isRunning())
    {
        later (250, [this, generation] { pollProbe (generation); });
        return;
    }
    // The drain stops before the direct read so that two readers do not compete for the same pipe.
    // Its text goes first, followed by whatever the process had left, and only then is the process
    // released.
    browser.probeDrain.stop (4000);
    const auto output = browser.probeDrain.takeOutput() + browser.probe->readAllOutput (1000);
    browser.probe.reset();
    const auto file = probeCandidate (output);
    // The tool's output names the sound file; a missing file and a player that refuses it both end
    // in the same error.
    if (file.existsAsFile() && browser.audition != nullptr && browser.audition->play (file))
    {
        setStatus ("hearing '" + browser.pendingProbe.fromFirstOccurrenceOf ("|", false, false) +
                   "' - double-click to keep it");
        return;
    }
    reportError (2, "audition failed");
}

// Starts a child process that fetches the preset and returns at once; the song is changed only
// when pollPreset() gets a usable answer. One load runs at a time: unlike an audition, a second
// request is refused while the first is running.
void MainComponent::applyPresetToTrack (int track, const juce::String& plugin, const juce::String& preset)
{
    if (! juce::isPositiveAndBelow (track, (int)session.song().tracks.size()))
        return;
    if (browser.presetJob != nullptr && browser.presetJob->isRunning())
    {
        setStatus ("still loading the previous preset...");
        return;
    }
    // The last job may have finished without its poll having run yet. Its drain still points at
    // it, so it stops before the process is replaced.
    browser.presetDrain.stop (1000);
    browser.presetJob = std::make_unique<ChildProcess>();
    const auto tool = projectRoot().getChildFile ("tools").getChildFile (presetToolFor (plugin));
    if (! browser.presetJob->start ({ venvPython(), tool.getFullPathName(), "get", preset }))
    {
        browser.presetJob.reset();
        reportError (2, "preset tool failed to start");
        return;
    }
    browser.presetDrain.start (browser.presetJob.get());
    // Index and name are both kept, because tracks may be added, removed or moved while the tool
    // runs.
    browser.pendingPreset = { track, session.song().tracks[(size_t)track].name, plugin, preset };
    // Makes any poll left over from an earlier load return without acting.
    const auto generation = ++browser.presetGeneration;
    setStatus ("loading '" + preset + "'...");
    later (120, [this, generation] { pollPreset (generation, 0); });
}

// Waits for the preset tool in steps of 120 ms and then writes its answer into the song. The count
// of tries starts at 0 and the poll with 251 gives up, so a tool that hangs is killed after 252
// waits, about 30 seconds.
void MainComponent::pollPreset (int generation, int tries)
{
    if (generation != browser.presetGeneration || browser.presetJob == nullptr)
        return;
    // A copy, so the messages and the track lookup below keep this request's values whatever
    // happens to the member.
    const auto pending = browser.pendingPreset;
    if (browser.presetJob->isRunning())
    {
        if (tries <= 250)
        {
            later (120, [this, generation, tries] { pollPreset (generation, tries + 1); });
            return;
        }
        browser.presetJob->kill();
        browser.presetDrain.stop (4000);
        // Taken and thrown away, so that a killed tool's partial text is not read as part of a
        // later answer.
        browser.presetDrain.takeOutput();
        browser.presetJob.reset();
        setStatus ("preset load timed out: " + pending.preset);
        return;
    }
    browser.presetDrain.stop (4000);
    const auto output = browser.presetDrain.takeOutput() + browser.presetJob->readAllOutput (1000);
    browser.presetJob.reset();
    const auto answer = parsePresetAnswer (output);
    // Text that does not parse to a JSON object counts as failure. The song has not been touched
    // yet, so there is no undo step to take back.
    if (! answer.isObject())
    {
        reportError (2, "preset load failed: " + pending.preset);
        return;
    }
    // Finds the track again in the song as it is now; the index from the request may no longer be
    // right.
    const int track = pendingPresetTrack (session.song(), pending);
    if (track < 0)
        return; // the track went away while its preset loaded
    // Only now is a change certain, so failed, late or orphaned loads leave no undo step.
    session.snapshotUndo();
    auto& t = session.song().tracks[(size_t)track];
    applyPresetAnswer (t, pending.plugin, answer);
    const auto name = t.name;
    afterSoundChange (true);
    logToChat ("[ui] " + name + " <- preset '" + pending.preset + "' (" + pending.plugin + ")");
    setStatus (name + " now plays '" + pending.preset + "' - hit space");
}

void MainComponent::addPresetTrack (const juce::String& plugin, const juce::String& preset)
{
    // A take awaiting its verdict blocks new tracks, here and in the two other methods that add
    // one.
    if (hasPendingTake())
    {
        setStatus (resolveTakeFirst);
        return;
    }
    session.snapshotUndo();
    // The track has to exist before the load starts, since applyPresetToTrack() rejects an index
    // outside the song. With three tracks present the new one gets index 3. Its sound follows when
    // pollPreset() receives the answer, which takes an undo snapshot of its own.
    session.song().tracks.push_back (makePresetTrack (plugin, preset));
    songs.save();
    const int index = (int)session.song().tracks.size() - 1;
    applyPresetToTrack (index, plugin, preset);
    hand.selectedTracks = { index };
    hand.primaryTrack = index;
}

//==============================================================================
// Sources and new tracks

void MainComponent::assignSource (int track, const juce::String& section, const juce::String& id)
{
    // Callers pass indexes from menus and drops, which can be out of date by the time they arrive.
    if (! juce::isPositiveAndBelow (track, (int)session.song().tracks.size()))
        return;
    // The order matters: snapshot, then change, then save and rebuild, so undo holds the old
    // source and the saved song the new one.
    session.snapshotUndo();
    assignTrackSource (session.song(), track, section, id);
    afterSoundChange (true);
    logToChat ("[ui] " + session.song().tracks[(size_t)track].name + " source -> " + id);
}

void MainComponent::addTrackFromRail (const juce::String& section, const juce::String& id, double beat)
{
    if (hasPendingTake())
    {
        setStatus (resolveTakeFirst);
        return;
    }
    session.snapshotUndo();
    // The track is built from the song as it stands before the addition, then appended, so its
    // index is the new size less one.
    session.song().tracks.push_back (makeRailTrack (session.song(), section, id, beat));
    afterSoundChange (false);
    const int index = (int)session.song().tracks.size() - 1;
    hand.selectedTracks = { index };
    hand.primaryTrack = index;
    logToChat ("[ui] new track: " + id + " (from the rail)");
}

void MainComponent::addTrackMenu()
{
    // The menu opens asynchronously and may outlive the window; the safe pointer turns null if the
    // window is deleted first.
    juce::Component::SafePointer<MainComponent> safe (this);
    auto menu = buildAddTrackMenu (placeableVoiceIds(), kitFolderNames (projectRoot()),
                                   [safe] (SongTrack t)
                                   {
                                       if (safe != nullptr)
                                           safe->addMenuTrack (std::move (t));
                                   });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addTrackButton));
}

void MainComponent::addMenuTrack (SongTrack track)
{
    // Checked when an entry is chosen, not when the menu opens, since a take can arrive in
    // between.
    if (hasPendingTake())
    {
        setStatus (resolveTakeFirst);
        return;
    }
    track.notes.clear(); // a new lane from + Track is empty: no note the user did not write
    addTrack (std::move (track));
}

juce::PopupMenu MainComponent::buildSoundMenu (int track)
{
    // A track that is not there gets an empty menu.
    if (! juce::isPositiveAndBelow (track, (int)session.song().tracks.size()))
        return {};
    juce::Component::SafePointer<MainComponent> safe (this);
    // Qualified with the namespace because this member has the same name and would otherwise be
    // found first. Both callbacks keep the track's index and use it only when an entry is picked.
    return vexadaw::buildSoundMenu (
        session.song().tracks[(size_t)track], placeableVoiceIds(), kitFolderNames (projectRoot()),
        knownPluginNames (engine.get(), false),
        [safe, track] (const juce::String& section, const juce::String& id)
        {
            if (safe != nullptr)
                safe->assignSource (track, section, id);
        },
        [safe, track]
        {
            if (safe == nullptr)
                return;
            // The track is selected before the sounds open, because the preset browser applies its
            // entries to the primary track.
            safe->selectTrackFromCanvas (track, false);
            if (! safe->view.soundsOn)
                safe->setSoundsShown (true);
        });
}

//==============================================================================
// Loop auditions, the crate and drag-out

bool MainComponent::playLoopSong (const Song& loop)
{
    // Loop playback borrows the live edit, so without one it gives up before changing any state.
    if (live->getEdit() == nullptr)
        return false;
    // Records that the live edit holds a loop and not the song; dismissLoopCards() reads this to
    // decide whether the song has to be built again.
    hand.loopAudition = true;
    live->rebuildEdit (loop);
    // Asked for again, since the rebuild may have put another edit in place of the one checked
    // above.
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return false;
    auto& transport = edit->getTransport();
    transport.ensureContextAllocated (deviceManager);
    // The transport loops in seconds, so the loop's length in beats is mapped to the edit's beats
    // and then through its tempo sequence.
    const double end = edit->getTempoSequence().beatsToTime (editBeatAt (loop, loop.totalBeats()));
    transport.setLoopRange ({ 0.0, end });
    transport.setLooping (true);
    transport.setPosition (0.0);
    transport.play();
    playButton.setButtonText ("Stop");
    return true;
}

void MainComponent::auditionCrate (const juce::File& loopFile)
{
    Song loop;
    // Parsed before the transport stops, so an unreadable file leaves the music playing.
    if (! parseSong (loopFile, loop))
        return;
    transportCtl.stop();
    if (playLoopSong (loop))
        setStatus ("auditioning crate: " + loopFile.getFileNameWithoutExtension() + " - stop brings the song back");
}

void MainComponent::auditionLoop (int index)
{
    Song loop;
    const auto file = projectRoot().getChildFile ("songs").getChildFile (browser.loopNames[index] + ".json");
    // The name was looked up before this range check. That works because a juce::StringArray
    // returns an empty string for an index outside it, and the check then rejects the index before
    // the file is read.
    if (! juce::isPositiveAndBelow (index, browser.loopNames.size()) || ! parseSong (file, loop))
    {
        logToChat ("[ui] bad loop file");
        return;
    }
    transportCtl.stop();
    // Set ahead of the refresh, which lights the card whose index matches. Indexes count from 0
    // and labels from 1, so index 0 is "Loop 1".
    hand.auditionedLoop = index;
    hand.loopAudition = true;
    refreshLoopCardToggles();
    if (playLoopSong (loop))
        setStatus ("auditioning loop " + juce::String (index + 1) + " (looping)");
}

void MainComponent::setLoopCards (const juce::StringArray& loopNames, const juce::String& prompt)
{
    browser.loopNames = loopNames;
    browser.loopPrompt = prompt;
    buildLoopCards();
    logToChat ("[ui] loop lab: " + juce::String (loopNames.size()) +
               " variations ready - click to audition, '-> Song' to place");
}

void MainComponent::buildLoopCards()
{
    // The array owns its buttons, so clearing it deletes the old cards. No loop counts as
    // auditioned until a new card is clicked.
    browser.loopCards.clear();
    hand.auditionedLoop = -1;
    juce::Component::SafePointer<MainComponent> safe (this);
    // Makes, stores and shows one card, and hands it back so that the caller can add a tooltip.
    auto add = [this] (const juce::String& text, std::function<void()> click)
    {
        auto* b = browser.loopCards.add (new juce::TextButton (text));
        b->onClick = std::move (click);
        addAndMakeVisible (b);
        return b;
    };
    // The loops come first, so that card i matches name i, as refreshLoopCardToggles() expects.
    // Four names give seven cards: 0 to 3 are the loops, 4 places, 5 keeps and 6 closes. No names
    // give no cards.
    for (int i = 0; i < browser.loopNames.size(); ++i)
        add ("Loop " + juce::String (i + 1) + "  >",
             [safe, i]
             {
                 if (safe != nullptr)
                     safe->auditionLoop (i);
             });
    if (! browser.loopNames.isEmpty())
    {
        add ("-> Song",
             [safe]
             {
                 if (safe == nullptr)
                     return;
                 const int active = safe->hand.auditionedLoop;
                 // The index is -1 until a loop card has been clicked, so this asks for an
                 // audition first.
                 if (! juce::isPositiveAndBelow (active, safe->browser.loopNames.size()))
                 {
                     safe->logToChat ("[ui] audition a loop first, then place it");
                     return;
                 }
                 const auto file =
                     projectRoot().getChildFile ("songs").getChildFile (safe->browser.loopNames[active] + ".json");
                 safe->session.snapshotUndo();
                 const bool placed = placeLoop (safe->session, file);
                 safe->dismissLoopCards();
                 if (placed)
                     safe->afterSoundChange (true);
             });
        add ("Keep",
             [safe]
             {
                 if (safe == nullptr)
                     return;
                 const int active = safe->hand.auditionedLoop;
                 if (! juce::isPositiveAndBelow (active, safe->browser.loopNames.size()))
                 {
                     safe->logToChat ("[ui] audition a loop first, then Keep it");
                     return;
                 }
                 // An empty file in return means nothing was kept, and the rail then stays as it
                 // is.
                 if (keepLoopInCrate (safe->session, safe->browser.loopNames[active], safe->browser.loopPrompt,
                                      active) != juce::File())
                     safe->populateRails();
             })
            ->setTooltip ("save the auditioned loop to the crate (with its prompt provenance)");
        add ("X",
             [safe]
             {
                 if (safe != nullptr)
                     safe->dismissLoopCards();
             });
    }
    resized();
    repaint();
}

void MainComponent::placeLoopCards (const std::vector<juce::Rectangle<int>>& places)
{
    // The layout gives each card its place: atop the producer's column, or
    // in a row above the lanes while the column is hidden.
    for (int i = 0; i < browser.loopCards.size(); ++i)
    {
        auto* card = browser.loopCards[i];
        // Cards beyond the places offered get an empty rectangle and are hidden: with seven cards
        // and five places, the last two disappear.
        const auto bounds = i < (int)places.size() ? places[(size_t)i] : juce::Rectangle<int>();
        card->setBounds (bounds);
        card->setVisible (! bounds.isEmpty());
        card->toFront (false);
    }
}

void MainComponent::refreshLoopCardToggles()
{
    // Both bounds are needed. The cards outnumber the names by the three action buttons, and after
    // a dismissal the names remain while the cards are gone.
    for (int i = 0; i < browser.loopNames.size() && i < browser.loopCards.size(); ++i)
        browser.loopCards[i]->setToggleState (i == hand.auditionedLoop, juce::dontSendNotification);
}

void MainComponent::dismissLoopCards()
{
    browser.loopCards.clear();
    hand.auditionedLoop = -1;
    // Read before it is cleared: the song is rebuilt only if a loop had taken its place in the
    // live edit.
    const bool wasAuditioning = hand.loopAudition;
    hand.loopAudition = false;
    if (auto* edit = live->getEdit())
        edit->getTransport().stop();
    playButton.setButtonText ("Play");
    if (wasAuditioning && live->getEdit() != nullptr)
        live->rebuildEdit (session.song());
    resized();
    repaint();
}

void MainComponent::showCrate (juce::Component* target)
{
    juce::PopupMenu menu;
    const auto files = crateFiles (projectRoot());
    // The entry is disabled, so it serves only as a hint.
    if (files.isEmpty())
        menu.addItem ("(crate is empty - right-click a loop card to keep it)", false, false, [] {});
    juce::Component::SafePointer<MainComponent> safe (this);
    // Each callback takes its own copy of the file, because this list is gone by the time an entry
    // of the asynchronous menu is chosen.
    for (const auto& file : files)
    {
        juce::PopupMenu sub;
        sub.addItem ("Audition (looped)",
                     [safe, file]
                     {
                         if (safe != nullptr)
                             safe->auditionCrate (file);
                     });
        sub.addItem ("Place into song",
                     [safe, file]
                     {
                         if (safe == nullptr)
                             return;
                         safe->session.snapshotUndo();
                         if (placeLoop (safe->session, file))
                             safe->afterSoundChange (false);
                     });
        sub.addItem ("To launcher slots (new scene)",
                     [safe, file]
                     {
                         if (safe != nullptr)
                             safe->launcher.loopToLauncherScene (file);
                     });
        sub.addSeparator();
        sub.addItem ("Delete from crate",
                     [safe, file]
                     {
                         // Deleting needs no window, so it comes before the check; only the log
                         // line and the rail do. The audio beside the loop goes too: riff.json
                         // takes riff.wav with it.
                         file.deleteFile();
                         file.withFileExtension ("wav").deleteFile();
                         if (safe != nullptr)
                         {
                             safe->logToChat ("[crate] deleted " + file.getFileName());
                             safe->populateRails();
                         }
                     });
        menu.addSubMenu (file.getFileNameWithoutExtension(), sub);
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target));
}

// Turns a drag's description into files for another program, or returns false if there are none.
// The first line tells the kind: "CRATE" is followed by a loop's name, "CTX" by "track" and then
// the value that picks the track.
bool MainComponent::dragOutFiles (const juce::String& description, juce::StringArray& files, bool& canMoveFiles)
{
    // The receiver gets a copy; a move would take the loop out of the crate.
    canMoveFiles = false;
    const auto lines = juce::StringArray::fromLines (description);
    if (lines.size() >= 2 && lines[0] == "CRATE")
    {
        const auto file = crateFile (lines[1]);
        if (lines[1].containsAnyOf ("/\\") || ! file.existsAsFile()) // a name, never a path
            return false;
        files.add (file.getFullPathName());
        return true;
    }
    if (lines.size() >= 3 && lines[0] == "CTX" && lines[1] == "track")
    {
        // A track has no file of its own, so its MIDI is written out for the drag; an empty file
        // in return means there is nothing to offer.
        const auto file = dragOutTrackMidi (session.song(), lines[2]);
        if (file == juce::File())
            return false;
        files.add (file.getFullPathName());
        return true;
    }
    return false;
}

} // namespace vexadaw
