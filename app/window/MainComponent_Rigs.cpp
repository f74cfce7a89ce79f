// The snapshot harness's rigs and ghost stages on the main component: the
// scripted scenes (SnapshotRigs.cpp) call these to drive live features the
// way a user would and to read back what the window shows. Nothing else
// calls them.
#include "MainComponent.h"

#include "StartupOptions.h"
#include "core/OutsideFiles.h"
#include "core/ProjectRoot.h"
#include "selftest/GhostStage.h"
#include "selftest/Rigs.h"
#include "agent/cards/ActionCard.h"
#include "agent/cards/ActionRail.h"
#include "editors/roll/MidiCard.h"

#include <cstdio>

namespace vexadaw
{
namespace
{
// Flushes after each line, so a process reading the output through a pipe sees it at once rather
// than when the buffer fills.
void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

juce::String flag (bool v)
{
    return juce::String ((int)v);
}
} // namespace

//==============================================================================
// Shared steps

void MainComponent::bindRigHooks()
{
    snap.ghostStage = [this] (int n) { ghostE2eStage (n); };
}

// Goes through setAgentMode, then sets the end state of the fade directly. Turning off also
// releases the agent button without a notification, so the button's listeners are not told.
void MainComponent::rigAgentMode (bool on)
{
    setAgentMode (on);
    // A scene shoots at once: the veil skips its fade, and leaving closes the
    // dock too.
    view.veilAlpha = on ? 1.0f : 0.0f;
    if (! on)
    {
        agentButton.setToggleState (false, juce::dontSendNotification);
        panels.stageVeil.setVisible (false);
    }
    resized();
    repaint();
}

bool MainComponent::rigTransportPlaying() const
{
    auto* edit = live->getEdit();
    return edit != nullptr && edit->getTransport().isPlaying();
}

//==============================================================================
// Jam

juce::String MainComponent::rigJamView() const
{
    // Counts lanes that are visible, not lanes that exist; the rest of the line is key=value pairs
    // with flags as 1 or 0.
    int visibleLanes = 0;
    for (const auto& lane : panels.lanes.getLanes())
        visibleLanes += lane->isVisible() ? 1 : 0;
    const auto& s = liveState;
    return s.strip.statsText() + " liveVis=" + flag (panels.liveGrid.isVisible()) +
           " padVis=" + flag (s.pads.isVisible()) + " stripVis=" + flag (s.strip.isVisible()) +
           " lanesVisible=" + juce::String (visibleLanes) + " liveBtn=" + flag (liveButton.getToggleState()) +
           " vibeIdx=" + juce::String (s.jamVibe.getSelectedItemIndex());
}

juce::String MainComponent::rigJamState() const
{
    const auto& s = liveState;
    return "btn=" + s.jamButton.getButtonText() + " running=" + flag (s.running) + " ending=" + flag (s.ending) +
           " phrases=" + juce::String ((int)s.phrases.size()) +
           " kept=" + (s.keptTake.isNotEmpty() ? s.keptTake : juce::String ("-")) + " " + s.strip.statsText();
}

// Fills the strip with fixed phrases and a punch without needing a player, then steps the vibe
// twice through applyControlAction. The vibeIdx field of rigJamView reads the selection back.
void MainComponent::rigJamStrip()
{
    auto& strip = liveState.strip;
    strip.reset();
    strip.markKept (1);
    strip.setPhrase (0, 0.0, 2.0, false);
    strip.setPhrase (1, 8.0, 1.0, false);
    strip.setPhrase (2, 12.0, 1.0, true);
    strip.addPunch (4.0);
    strip.repaint();
    strip.setPlayPosition (1.5);
    resized();
    applyControlAction ("jam.vibe.next", 1.0);
    applyControlAction ("jam.vibe.next", 1.0);
}

// Returns the window's own player, making one if there is an engine to go with it, or null if
// there is neither. liveState keeps ownership. An existing player is switched to offline as well.
JamPlayer* MainComponent::rigOfflineJamPlayer()
{
    if (liveState.player == nullptr && engine != nullptr)
        liveState.player = std::make_unique<JamPlayer> (&deviceManager);
    if (liveState.player != nullptr)
        liveState.player->offline = true;
    return liveState.player.get();
}

void MainComponent::rigPunchPlay()
{
    namespace st = selftest;
    auto folder = paths.ipc.getChildFile ("punchplay");
    folder.createDirectory();
    const auto phrase = folder.getChildFile ("phrase.wav"), punch = folder.getChildFile ("punch.wav");
    // The two levels have opposite signs, so a sample's sign tells phrase from punch in the
    // rendered output.
    st::writeLevelWav (phrase, 0.5f, 2.0);
    st::writeLevelWav (punch, -0.5f, 1.0);

    // One phrase, punched in half-way through (a fraction of the phrase).
    JamPlayer first (&deviceManager);
    first.offline = true;
    first.enqueuePhrase (phrase, 0.0);
    const bool armed = first.queuePunch (0, 0.5, punch, 0.0);
    first.prepareToPlay (512, 44100.0);
    // 174 blocks of 512 samples make 89088 samples, about 2.02 seconds at 44100 Hz, just past the
    // two-second phrase.
    const auto s = st::pullChannelZero (first, 174, 512);
    // lateDrop is true when the player refuses a punch into a phrase it has already rendered.
    const bool lateDrop = ! first.queuePunch (0, 0.0, punch, 0.0);
    const auto measure = st::measurePunch (s);

    // A phrase that rings on under the next one, at half gain.
    const auto tail = folder.getChildFile ("tail_phrase.wav"), next = folder.getChildFile ("next_phrase.wav");
    st::writeTwoLevelWav (tail, 0.5f, 1.0, 0.25f, 0.5);
    st::writeLevelWav (next, 0.5f, 1.0);
    // A fresh player, so nothing of the first test is left in its queue. The gain is set before
    // the first block is pulled.
    JamPlayer second (&deviceManager);
    second.offline = true;
    second.enqueuePhrase (tail, 1.0);
    second.enqueuePhrase (next, 1.0);
    second.gain.exchange (0.5f);
    second.prepareToPlay (512, 44100.0);
    const auto t = st::pullChannelZero (second, 174, 512);

    printLine (st::punchLine (armed, measure, lateDrop, st::measureTail (t)));
}

//==============================================================================
// Transport, recording, Link and clock

void MainComponent::rigPlaybench (bool play)
{
    if (live->getEdit() == nullptr)
        return;
    // The scene is chosen by the environment: "agent" opens agent mode, "roll" opens track 1 in
    // the roll, and other values leave the view as it is.
    if (const auto state = environmentValue ("VEXADAW_PLAYBENCH_STATE"))
    {
        if (*state == "agent")
            rigAgentMode (true);
        else if (*state == "roll")
            editTrackInRoll (1, true);
    }
    // togglePlay flips the state, so it is called just when the state differs; asking twice for
    // play keeps playing.
    if (rigTransportPlaying() != play)
        togglePlay();
}

// Selects the first audio track and presses record on it. Returns its index, or -1 when the song
// has none, in which case record is not pressed.
int MainComponent::rigStartRecording()
{
    const auto& tracks = session.song().tracks;
    int audioLane = -1;
    for (int i = 0; i < (int)tracks.size() && audioLane < 0; ++i)
        if (tracks[(size_t)i].source.kind == "audio")
            audioLane = i;
    int waveIns = 0;
    // Active input channels are set bits, so a stereo input counts as 2; without a device the
    // count stays 0.
    if (auto* device = deviceManager.getCurrentAudioDevice())
        waveIns = device->getActiveInputChannels().countNumberOfSetBits();
    printLine ("[recaudio] waveIns=" + juce::String (waveIns) + " audioLane=" + juce::String (audioLane));
    if (audioLane >= 0)
    {
        selectTrack (audioLane, false);
        recButton.setToggleState (true, juce::sendNotificationSync);
    }
    return audioLane;
}

void MainComponent::rigRecAudio()
{
    // Read before the button is released, since stopping may disarm the track. lastHarvest is read
    // after it, when the synchronous handler has run.
    const int armed = hand.armedTrack;
    recButton.setToggleState (false, juce::sendNotificationSync);
    const auto& h = hand.lastHarvest;
    int clips = 0;
    for (const auto& t : session.song().tracks)
        if (t.source.kind == "audio")
            clips += (int)t.audioClips.size();
    printLine ("[recaudio] armed=" + juce::String (armed) + " added=" + juce::String (h.takes) + " file=" +
               (h.lastFile.isNotEmpty() ? h.lastFile : juce::String ("-")) + " bytes=" + juce::String (h.lastBytes) +
               " lenBeats=" + juce::String (h.lastLengthBeats, 2) + " jsonClips=" + juce::String (clips));
}

// Plays one step of a Link scene per call, with rigs.linkStep as the counter. Step 0 attaches and
// enables Link, step 4 asks for the tempo in value, and steps 6 and 9 toggle play; the last three
// need value to yield a tempo. A call without an edit does not advance the counter.
void MainComponent::rigLink (const juce::String& value)
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return;
    auto& link = edit->getTransport().getAbletonLink();
    if (rigs.linkStep == 0)
    {
        hand.linkEnabled = true;
        // The listener goes on before Link is enabled, so it is there for the first change.
        if (controls.linkBridge != nullptr)
            link.addListener (controls.linkBridge.get());
        link.setEnabled (true);
        link.enableStartStopSync (true);
        controls.attachedLink = &link;
    }
    // The line is printed before the tempo request or toggle of the same step, so their effect
    // shows from the next call on.
    printLine (selftest::linkLine (rigs.linkStep, link.getNumPeers(), session.song().bpm, rigTransportPlaying()));
    const auto drive = selftest::linkDriveTempo (value);
    if (rigs.linkStep == 4 && drive)
        link.requestTempoChange (*drive);
    if ((rigs.linkStep == 6 || rigs.linkStep == 9) && drive)
        togglePlay();
    ++rigs.linkStep;
}

void MainComponent::rigClockRescan()
{
    if (controls.midiOutputs != nullptr)
        controls.midiOutputs->rescan();
}

// Arms each MIDI output whose name contains the given text, ignoring case. A device that cannot be
// enabled counts as no match; if none is armed, the last line says so.
void MainComponent::rigClock (const juce::String& name)
{
    bool any = false;
    if (controls.midiOutputs != nullptr)
        for (const auto& device : controls.midiOutputs->getDevices())
        {
            if (! device.info.name.containsIgnoreCase (name))
                continue;
            if (! controls.midiOutputs->setDeviceState (device.info.identifier, true, true))
                continue;
            any = true;
            printLine ("[clock] armed \"" + device.info.name + "\" bpm " + juce::String (session.song().bpm));
        }
    if (! any)
        printLine ("[clock] NO midi out matching \"" + name + "\"");
}

// False means there is no edit. True means playback was already on or has been asked for.
bool MainComponent::rigStartTransport()
{
    auto* edit = live->getEdit();
    if (edit == nullptr)
        return false;
    if (! rigTransportPlaying())
        togglePlay();
    return true;
}

//==============================================================================
// Conversation replay and the blind pick

juce::String MainComponent::rigChronicleLine (const juce::String& when) const
{
    int user = 0, agentLines = 0, status = 0;
    for (const auto& m : panels.chat.getMessages())
    {
        user += m.kind == chat::User ? 1 : 0;
        agentLines += m.kind == chat::Agent ? 1 : 0;
        status += m.kind == chat::Status ? 1 : 0;
    }
    return "[chronicle] stage=" + when + " song=" + session.songName() + " user=" + juce::String (user) +
           " agent=" + juce::String (agentLines) + " status=" + juce::String (status);
}

// Prints the chat counts before and after a song switch. The second line comes out even when
// nothing was loaded, and then it still names the old song.
void MainComponent::rigChronicle (const juce::String& songName)
{
    printLine (rigChronicleLine ("boot"));
    // Only a plain name of a song under songs/: the value names no other path.
    const bool plainName =
        songName.isNotEmpty() && ! songName.containsAnyOf ("/\\") && songName != "." && songName != "..";
    const auto file = session.root().getChildFile ("songs/" + songName + ".json");
    if (plainName && file.existsAsFile())
        loadSong (file);
    printLine (rigChronicleLine ("switch"));
    if (! view.agentMode)
        rigAgentMode (true);
}

juce::String MainComponent::blindPickSummary() const
{
    const auto& messages = panels.chat.getMessages();
    // Searches from the end, so the latest round counts when the chat holds several.
    const chat::Message* round = nullptr;
    for (auto it = messages.rbegin(); it != messages.rend() && round == nullptr; ++it)
        if (it->kind == chat::BlindRound)
            round = &*it;
    juce::StringArray labels;
    // Chips come in groups of four with the label first. Nine chips give the labels at 0 and 4;
    // the ninth has no full group and is ignored.
    if (round != nullptr)
        for (int i = 0; i + 3 < round->chips.size(); i += 4)
            labels.add (round->chips[i]);
    int play = 0, pick = 0;
    for (const auto& hit : const_cast<ChatPanel&> (panels.chat).getContent().hitBoxes)
    {
        // Hit ids are ranges: play ids run from playVariant up to pickVariant, pick ids from there
        // up to lengthPill. The order of these constants must stay as it is.
        play += hit.id >= ChatHitId::playVariant && hit.id < ChatHitId::pickVariant ? 1 : 0;
        pick += hit.id >= ChatHitId::pickVariant && hit.id < ChatHitId::lengthPill ? 1 : 0;
    }
    const auto picked = round != nullptr && round->text.isNotEmpty() ? round->text : juce::String ("-");
    return "labels=" + (labels.isEmpty() ? juce::String ("-") : labels.joinIntoString (",")) + " picked=" + picked +
           " hitsPlay=" + juce::String (play) + " hitsPick=" + juce::String (pick);
}

// Step 1 feeds in a blind round through the event file, step 2 paints and clicks the first pick,
// and other steps report the request that came of it.
void MainComponent::rigBlindVariants (int step)
{
    if (step == 1)
    {
        if (! view.agentMode)
            rigAgentMode (true);
        paths.ipc.createDirectory();
        selftest::appendJsonLine (paths.events, selftest::ghostEvents::blindVariants (session.songName()));
        pollAgentEvents();
        return;
    }
    auto& content = panels.chat.getContent();
    if (step == 2)
    {
        // The transcript records its click areas as it paints; a view whose
        // chat is not on screen has painted none, so paint it once here.
        if (content.getWidth() > 0 && content.getHeight() > 0)
            content.createComponentSnapshot (content.getLocalBounds(), false, 1.0f);
        printLine ("[blind] stage=1 " + blindPickSummary());
        for (const auto& hit : content.hitBoxes)
            if (hit.id >= ChatHitId::pickVariant && hit.id < ChatHitId::lengthPill)
            {
                const juce::Point<float> centre (hit.x + hit.w * 0.5f, hit.y + hit.h * 0.5f);
                // Down and up share one position and the click count is 1, so the event reads as a
                // plain click in the middle of the hit box.
                const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                           juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                           0.0f, 0.0f, &content, &content, juce::Time::getCurrentTime(), centre,
                                           juce::Time::getCurrentTime(), 1, false);
                content.mouseUp (up);
                // The click may change hitBoxes, which this loop is walking, so it must not go on
                // afterwards.
                break;
            }
        return;
    }
    juce::String request;
    readRegularTextFile (paths.ipc.getChildFile ("request.json"), maxToolFileBytes, request);
    // These are plain text searches: the label matches just with one space after the colon, so the
    // result depends on how the request is formatted.
    printLine ("[blind] stage=2 " + blindPickSummary() + " req_pick=" + flag (request.contains ("pick_variant")) +
               " req_label=" + flag (request.contains ("\"label\": \"A\"")));
}

//==============================================================================
// Voice prompting

int MainComponent::rigVoiceFeed (int)
{
    // Without a feed set there is nothing to play, and 1 is returned at once.
    const auto feedPath = environmentValue ("VEXADAW_VOICE_FEED");
    if (! feedPath || feedPath->isEmpty())
        return 1;
    // A relative path is taken from the working directory; getChildFile returns an absolute one
    // unchanged.
    const auto feed = juce::File::getCurrentWorkingDirectory().getChildFile (*feedPath);
    auto& mic = prompt.mic;
    selftest::VoiceFeed::Observed seen;
    seen.listening = mic.isActive() && mic.getSpeechState() == 1;
    seen.finals = prompt.ledger.finals;
    seen.folds = prompt.ledger.folds;
    seen.promptLength = prompt.box.getText().length();
    return rigs.voice.step (feed, mic.getTakeFile(), seen);
}

juce::String MainComponent::rigVoiceDump() const
{
    const auto& l = prompt.ledger;
    // A request counts under either name, with or without the .working ending.
    const bool request =
        paths.ipc.getChildFile ("request.json").exists() || paths.ipc.getChildFile ("request.json.working").exists();
    return "mode=" + flag (prompt.mic.isActive()) + " busy=" + flag (agent.isBusy()) +
           " partials=" + juce::String (l.partials) + " folds=" + juce::String (l.folds) +
           " finals=" + juce::String (l.finals) + " rebases=" + juce::String (l.rebases) +
           " realtime=" + flag (rigs.voice.realtime) + " prompt=\"" + prompt.box.getText() + "\"" +
           " request=" + flag (request);
}

//==============================================================================
// The ghost stages

void MainComponent::ghostE2eStage (int n)
{
    namespace ev = selftest::ghostEvents;
    const auto song = session.songName();
    const selftest::GhostFiles files{ session.root(), song };
    const auto takeName = files.takeName();
    auto event = [this] (const juce::String& line) { selftest::appendJsonLine (paths.events, line); };
    paths.ipc.createDirectory(); // the agent's folder, made early when no agent ran yet

    // 1. The files the agent would have written.
    if (n >= 1 && n <= 3)
    {
        // Stages 1 to 3 put version n in place of the ghost file, so the ghost has changed before
        // the progress event that announces it.
        selftest::copyReplacing (files.version (n), files.ghost());
        if (n == 1)
        {
            event (ev::action());
            event (ev::activity());
        }
        event (ev::progress (takeName));
        if (n == 1)
        {
            const auto& tracks = session.song().tracks;
            for (const auto& receipt : ev::stageOneReceipts (song, tracks.empty() ? juce::String() : tracks[0].name))
                selftest::appendJsonLine (paths.receipts, receipt);
        }
        if (n == 2)
            event (ev::analysis (-2.1, -12.4));
    }
    else if (n == 4)
    {
        selftest::copyReplacing (files.version (3), files.take());
        event (ev::analysis (-1.5, -11.9));
        event (ev::proposal (takeName));
        editTrackInRoll (1, false);
        toggleHunkInRoll (0);
    }
    else if (n == 5)
    {
        // A stray run on a real song must not merge anything over it: the
        // keep works only on a root prepared with the three versions.
        if (! files.preparedVersionsExist())
            printLine (files.refusalLine (n));
        else
        {
            // Audition, transport and roll are settled before the files change. saveSong in
            // particular must precede the copy of the take over the song file, or it would write
            // the old song back over the take.
            panels.pianoRoll.stopAudition();
            saveSong();
            stopTransport();
            live->rebuildEdit (session.song());
            hand.rollShown = false;
            showRoll (false);
            rebuildLanes();
            sendVerdict (true, {});
            sendVerdict (true, {});
            selftest::copyReplacing (files.take(), files.songFile());
            files.take().deleteFile();
            files.ghost().deleteFile();
            event (ev::accepted (song, agent.requests.getLastId()));
        }
    }
    else if (n == 7)
    {
        selftest::copyReplacing (files.version (3), files.take());
        event (ev::proposal (takeName));
    }

    // 2. The agent-mode variant switches the view around the stream.
    bool skipActions = false;
    if (environmentValue ("VEXADAW_SNAP_AGENTMODE"))
    {
        if (n == 2 && ! view.agentMode)
        {
            rigAgentMode (true);
            skipActions = true;
        }
        else if (n == 4 && view.agentMode)
        {
            rigAgentMode (false);
            skipActions = true;
        }
    }

    // 3. The pollers read it all back.
    pollAgentEvents();
    // Both polls are called directly, so the state line below already reflects the events just
    // written.
    agent.pollReceipts();

    // 4. What the user presses.
    if (! skipActions)
    {
        if (n == 6)
        {
            showTakeTrackInRoll (2);
            toggleHunkInRoll (0);
        }
        else if (n == 8)
        {
            // The press opens the deck's note, which the text then goes into; passing true sends
            // the change notification as typing would.
            passClicked();
            panels.deck.getNoteEditor().setText ("too bright, lost the groove", true);
        }
        else if (n == 9)
            passClicked();
        else if (n == 10)
        {
            // A press while the note is open would be a second press, so the note's state is
            // checked first.
            if (! panels.deck.isNoteOpen())
                passClicked();
            panels.deck.feedbackChipClicked (1);
        }
        else if (n == 11)
            chatHost.passTake();
    }

    // 5. The state line.
    printLine ("[ghost-e2e] " + ghostE2eDump (n));

    // 6. The chat's MIDI cards.
    if (environmentValue ("VEXADAW_SNAP_CARDS"))
    {
        std::vector<selftest::CardSummary> cards;
        for (const auto& [key, card] : takeDesk.flowCards)
        {
            int notes = 0;
            // A card without a song, or with a track number outside it, is listed with 0 notes.
            if (card->roll.song != nullptr &&
                juce::isPositiveAndBelow (card->trackIndex, (int)card->roll.song->tracks.size()))
                notes = (int)card->roll.song->tracks[(size_t)card->trackIndex].notes.size();
            cards.push_back ({ key, card->roll.fold, card->addedCount, notes });
        }
        printLine (selftest::cardsLine (n, cards));
    }
}

// Reads the window's state into one GhostDump and lets it make the line; it changes nothing
// itself.
juce::String MainComponent::ghostE2eDump (int n)
{
    const auto& song = session.song();
    const auto& d = takeDesk;
    selftest::GhostDump g;
    g.stage = n;
    g.baseTracks = (int)song.tracks.size();
    g.lanes = (int)panels.lanes.getLanes().size();
    for (const auto& m : panels.chat.getMessages())
    {
        g.actionCards += m.kind == chat::Action ? 1 : 0;
        g.toolPills += m.kind == chat::ToolWord ? 1 : 0;
    }
    // The || binds tighter than the ?:, so both flags form the condition. Lanes of the take count
    // while it streams or is pending, else the number is 0.
    g.ghostLanes = take.liveTakeStreaming || take.takePending ? (int)lanesState.takeSong.tracks.size() : 0;
    g.streaming = take.liveTakeStreaming;
    g.pending = take.takePending;
    g.rulerBeats = (int)viewLengthBeats();
    auto& deck = panels.deck;
    g.deck = deck.isVisible();
    g.deckMode = deck.getMode();
    g.deckH = deck.getHeight();
    g.audVis = listenButton.isVisible();
    g.acceptVis = d.keepButton.isVisible();
    // A child's bounds are in its parent's coordinates, so the second test has meaning just when
    // the deck is the parent; the first test secures that.
    g.acceptInDeck =
        d.keepButton.getParentComponent() == &deck && deck.getLocalBounds().contains (d.keepButton.getBounds());
    g.cherryVis = d.itemsBar.isVisible();
    g.rollVis = panels.pianoRoll.isVisible();
    g.rollTrack = panels.pianoRoll.trackIndex;
    // Without a diff both counts keep the dump's defaults.
    if (const auto* diff = panels.pianoRoll.takeDiff)
    {
        g.rollAdd = (int)diff->added.size();
        g.rollDel = (int)diff->removed.size();
    }
    g.earsHas = deck.hasAnalysis();
    g.earsStale = deck.isAnalysisStale();
    g.earsLufs = deck.getAnalysisLufs();
    g.earsClip = deck.getAnalysisClipped();
    g.agentMode = view.agentMode;
    for (auto* card : d.flowCardList)
    {
        ++g.flowCards;
        (card->isFrozen() ? g.flowFrozen : g.flowLive) += 1;
        g.flowAdds += card->addedCount;
        g.flowDrops += card->removedCount;
        g.flowNames.add (card->trackName);
    }
    // Adds to the counters it is given, so it can serve both rails with separate totals.
    auto countRail = [] (ActionRail& rail, int& all, int& liveCards)
    {
        for (auto* card : rail.getCards())
        {
            ++all;
            liveCards += card->isLive() ? 1 : 0;
        }
    };
    countRail (getTrackRail(), g.railFx, g.railFxLive);
    countRail (getMasterRail(), g.railMaster, g.railMasterLive);
    g.railsVis = getTrackRail().isVisible() && getMasterRail().isVisible();
    for (const auto& [track, keys] : d.heldHunks)
        g.hunkDrops += (int)keys.size();
    // -1 tells a missing track from one without notes, which gives 0. The same goes for the third
    // track below.
    g.bassNotes = song.tracks.size() >= 2 ? (int)song.tracks[1].notes.size() : -1;
    g.leadNotes = song.tracks.size() >= 3 ? (int)song.tracks[2].notes.size() : -1;
    g.rollRO = panels.pianoRoll.readOnly;
    g.deckArmed = deck.isNoteOpen();
    g.reqId = juce::String (agent.requests.getLastId());
    g.inFlight = agent.isBusy();
    g.readRequest (paths.ipc.getChildFile ("request.json"));
    for (const auto& lane : panels.lanes.getLanes())
    {
        selftest::GhostDump::Lane item;
        item.track = lane->track != nullptr ? lane->track->name : juce::String();
        // A lane without a diff keeps hasDiff at its default, which sets it apart from a lane
        // whose diff is empty.
        if (lane->diff != nullptr)
        {
            item.hasDiff = true;
            item.added = (int)lane->diff->added.size();
            item.removed = (int)lane->diff->removed.size();
        }
        item.height = lane->getHeight();
        g.laneItems.push_back (item);
    }
    return g.text();
}

} // namespace vexadaw
