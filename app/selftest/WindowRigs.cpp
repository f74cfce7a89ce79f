// The snapshot harness's rigs and ghost stages: the scripted scenes call
// these to drive live features the way a user would and to read back what
// the window shows, through WindowUnderTest. Nothing in the product calls
// them.
#include "selftest/WindowRigs.h"
#include "selftest/WindowProbes.h"

#include "agent/cards/ActionCard.h"
#include "agent/cards/ActionRail.h"
#include "agent/chat/ChatPanel.h"
#include "agent/link/AgentLink.h"
#include "agent/prompt/GrowPromptBox.h"
#include "agent/prompt/VoiceLedger.h"
#include "agent/prompt/VoiceMicButton.h"
#include "agent/take/ProposalDeck.h"
#include "arrange/JamPlayer.h"
#include "arrange/JamStrip.h"
#include "arrange/LanePanel.h"
#include "arrange/LiveGrid.h"
#include "arrange/PadGrid.h"
#include "core/OutsideFiles.h"
#include "editors/roll/MidiCard.h"
#include "editors/roll/PianoRollEditor.h"
#include "engine/devices/MidiOutputDevices.h"
#include "engine/playback/AbletonLink.h"
#include "live/LiveEdit.h"
#include "selftest/GhostStage.h"
#include "session/LoopsAndTakes.h"
#include "session/SongSession.h"
#include "window/TakeDesk.h"

#include <cstdio>
#include <cstdlib>

namespace vexadaw::selftest
{
namespace
{
// Flushes after each line, because stdout is block-buffered when it goes to a pipe or file; a
// reader would otherwise see lines late, or lose them if the process died.
void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

juce::String flag (bool v)
{
    return juce::String ((int)v);
}

// Keeps "not set" apart from "set but empty": only an unset variable gives nullopt. A plain test
// of the result is therefore true for an empty value or for "0", and a caller that needs text must
// check for emptiness itself, as rigVoiceFeed does.
std::optional<juce::String> environmentValue (const char* name)
{
    if (const char* value = std::getenv (name))
        return juce::String (juce::CharPointer_UTF8 (value));
    return std::nullopt;
}
} // namespace

//==============================================================================
// Shared steps

bool rigTransportPlaying (WindowUnderTest& w)
{
    // A window without an edit counts as not playing. Callers that go on to press play check for
    // the edit themselves, since false alone does not tell them which case they have.
    auto* edit = w.liveEdit().getEdit();
    return edit != nullptr && edit->getTransport().isPlaying();
}

//==============================================================================
// Jam

juce::String rigJamView (WindowUnderTest& w)
{
    // Counts each lane's own visible flag. In JUCE that flag ignores hidden parents, so lanes can
    // still count here while the view that holds them is off.
    int visibleLanes = 0;
    for (const auto& lane : w.lanes().getLanes())
        visibleLanes += lane->isVisible() ? 1 : 0;
    const auto s = w.jamControls();
    return s.strip.statsText() + " liveVis=" + flag (w.liveGrid().isVisible()) +
           " padVis=" + flag (s.pads.isVisible()) + " stripVis=" + flag (s.strip.isVisible()) +
           " lanesVisible=" + juce::String (visibleLanes) + " liveBtn=" + flag (w.liveButton().getToggleState()) +
           " vibeIdx=" + juce::String (s.vibe.getSelectedItemIndex());
}

juce::String rigJamState (WindowUnderTest& w)
{
    const auto c = w.jamControls();
    const auto s = w.jamRun();
    // A missing kept take is spelled "-" so the field is never blank and the line still splits
    // cleanly at spaces. The strip's own statistics are appended last, while rigJamView puts them
    // first.
    return "btn=" + c.jamButton.getButtonText() + " running=" + flag (s.running) + " ending=" + flag (s.ending) +
           " phrases=" + juce::String (s.phrases) +
           " kept=" + (s.keptTake.isNotEmpty() ? s.keptTake : juce::String ("-")) + " " + c.strip.statsText();
}

void rigJamStrip (WindowUnderTest& w)
{
    // Fills the strip by hand, with no jam running. The reset goes first, ahead of the marks,
    // phrases and punch that make up the picture.
    auto& strip = w.jamControls().strip;
    strip.reset();
    strip.markKept (1);
    strip.setPhrase (0, 0.0, 2.0, false);
    strip.setPhrase (1, 8.0, 1.0, false);
    strip.setPhrase (2, 12.0, 1.0, true);
    strip.addPunch (4.0);
    strip.repaint();
    strip.setPlayPosition (1.5);
    w.layOut();
    // The vibe is moved through the window's control actions and not by setting the combo box; the
    // vibeIdx in rigJamView reads back where the two steps left it.
    w.applyControlAction ("jam.vibe.next", 1.0);
    w.applyControlAction ("jam.vibe.next", 1.0);
}

JamPlayer* rigOfflineJamPlayer (WindowUnderTest& w)
{
    // makeJamPlayer can return null, and that null is handed on, so the caller has to test the
    // result before using it.
    auto* player = w.makeJamPlayer();
    if (player != nullptr)
        player->offline = true;
    return player;
}

void rigPunchPlay (WindowUnderTest& w)
{
    // Both checks run on local players fed with constant-level files, so the samples pulled can be
    // compared with known levels. Blocks are pulled by hand: 174 blocks of 512 are 89088 samples,
    // about 2.02 s at 44100 Hz, just past the 2 s of material.
    auto folder = w.ipcFolder().getChildFile ("punchplay");
    folder.createDirectory();
    const auto phrase = folder.getChildFile ("phrase.wav"), punch = folder.getChildFile ("punch.wav");
    // Phrase and punch have opposite signs, so the change from one to the other is plain in the
    // samples. Half-way through a 2 s phrase is 1 s, or sample 44100, which falls inside the block
    // with index 86 and not on a block edge.
    writeLevelWav (phrase, 0.5f, 2.0);
    writeLevelWav (punch, -0.5f, 1.0);

    // One phrase, punched in half-way through (a fraction of the phrase).
    JamPlayer first (&w.deviceManager());
    first.offline = true;
    first.enqueuePhrase (phrase, 0.0);
    const bool armed = first.queuePunch (0, 0.5, punch, 0.0);
    first.prepareToPlay (512, 44100.0);
    const auto s = pullChannelZero (first, 174, 512);
    // Asked only after the whole phrase has been pulled, so this punch comes too late for it;
    // lateDrop is true when the player turns it down. Moving the call above the pull would test
    // something else.
    const bool lateDrop = ! first.queuePunch (0, 0.0, punch, 0.0);
    const auto measure = measurePunch (s);

    // A phrase that rings on under the next one, at half gain.
    const auto tail = folder.getChildFile ("tail_phrase.wav"), next = folder.getChildFile ("next_phrase.wav");
    // The two levels separate the cases: 0.25 ringing under the next phrase's 0.5 sums to 0.75, or
    // 0.375 at half gain, whereas the next phrase alone gives 0.25.
    writeTwoLevelWav (tail, 0.5f, 1.0, 0.25f, 0.5);
    writeLevelWav (next, 0.5f, 1.0);
    JamPlayer second (&w.deviceManager());
    second.offline = true;
    second.enqueuePhrase (tail, 1.0);
    second.enqueuePhrase (next, 1.0);
    second.gain.exchange (0.5f);
    second.prepareToPlay (512, 44100.0);
    const auto t = pullChannelZero (second, 174, 512);

    printLine (punchLine (armed, measure, lateDrop, measureTail (t)));
}

//==============================================================================
// Transport, recording, Link and clock

void rigPlaybench (WindowUnderTest& w, bool play)
{
    // Without an edit nothing happens at all, not even the change of view below.
    if (w.liveEdit().getEdit() == nullptr)
        return;
    // The view is chosen before the transport is touched, so playback starts with that view
    // already up. An unset variable or any other word leaves the view as it is. The choice is
    // applied on a stopping call too.
    if (const auto state = environmentValue ("VEXADAW_PLAYBENCH_STATE"))
    {
        if (*state == "agent")
            w.setAgentModeAtOnce (true);
        else if (*state == "roll")
            w.editTrackInRoll (1, true);
    }
    // togglePlay only flips, so it is pressed just when the present state differs from the wanted
    // one; asking twice for play leaves the transport running.
    if (rigTransportPlaying (w) != play)
        w.togglePlay();
}

int rigStartRecording (WindowUnderTest& w)
{
    // Looks for the first audio track, the loop ending as soon as one is found. The index is
    // returned, or -1 when the song has none, and then neither the selection nor the record button
    // is touched.
    const auto& tracks = w.session().song().tracks;
    int audioLane = -1;
    for (int i = 0; i < (int)tracks.size() && audioLane < 0; ++i)
        if (tracks[(size_t)i].source.kind == "audio")
            audioLane = i;
    // Stays 0 when no audio device is open. The line is printed before the recording is tried, so
    // the log explains a run that could not start.
    int waveIns = 0;
    if (auto* device = w.deviceManager().getCurrentAudioDevice())
        waveIns = device->getActiveInputChannels().countNumberOfSetBits();
    printLine ("[recaudio] waveIns=" + juce::String (waveIns) + " audioLane=" + juce::String (audioLane));
    if (audioLane >= 0)
    {
        // The track is selected first because the button notifies synchronously: its handlers run
        // inside the next call and must already find the selection in place.
        w.selectTrack (audioLane, false);
        w.recButton().setToggleState (true, juce::sendNotificationSync);
    }
    return audioLane;
}

void rigRecAudio (WindowUnderTest& w)
{
    // Read before the button is released, since the release runs its handlers at once and the
    // armed track may not outlast them. The harvest is read afterwards for the same reason:
    // earlier, it would still describe the take before this one.
    const int armed = w.armedTrack();
    w.recButton().setToggleState (false, juce::sendNotificationSync);
    const auto& h = w.lastAudioHarvest();
    // Totals the clips of all audio tracks in the song, not just the new ones, so added=1 can
    // stand beside jsonClips=3 when two clips were there before.
    int clips = 0;
    for (const auto& t : w.session().song().tracks)
        if (t.source.kind == "audio")
            clips += (int)t.audioClips.size();
    printLine ("[recaudio] armed=" + juce::String (armed) + " added=" + juce::String (h.takes) + " file=" +
               (h.lastFile.isNotEmpty() ? h.lastFile : juce::String ("-")) + " bytes=" + juce::String (h.lastBytes) +
               " lenBeats=" + juce::String (h.lastLengthBeats, 2) + " jsonClips=" + juce::String (clips));
}

// Plays one step of a Link script per call, with the position kept in rigs.linkStep between calls.
void rigLink (WindowUnderTest& w, RigState& rigs, const juce::String& value)
{
    auto* edit = w.liveEdit().getEdit();
    if (edit == nullptr)
        return;
    // The link belongs to the current edit's transport, so it is fetched anew on each call and not
    // kept. A call without an edit returns above and does not use up a step.
    auto& link = edit->getTransport().getAbletonLink();
    if (rigs.linkStep == 0)
        w.joinLink (link);
    // Printed before this step's action, so a tempo requested at step 4 or a press at step 6 can
    // first show in the following call's line. Joining at step 0 is the exception, being done
    // above.
    printLine (linkLine (rigs.linkStep, link.getNumPeers(), w.session().song().bpm, rigTransportPlaying (w)));
    // When no tempo comes out of the value, the run only joins and reports; it neither requests a
    // tempo nor presses play.
    const auto drive = linkDriveTempo (value);
    if (rigs.linkStep == 4 && drive)
        link.requestTempoChange (*drive);
    // Two presses of the same toggle: if step 6 starts a stopped transport, step 9 stops it again.
    if ((rigs.linkStep == 6 || rigs.linkStep == 9) && drive)
        w.togglePlay();
    ++rigs.linkStep;
}

void rigClockRescan (WindowUnderTest& w)
{
    // rigClock walks the device list without asking for a rescan, so a port that has just appeared
    // needs this call first.
    if (auto* outputs = w.midiOutputs())
        outputs->rescan();
}

void rigClock (WindowUnderTest& w, const juce::String& name)
{
    // Arms each output whose name contains the given text, ignoring case, so one short name can
    // match several devices and print several lines.
    bool any = false;
    if (auto* outputs = w.midiOutputs())
        for (const auto& device : outputs->getDevices())
        {
            if (! device.info.name.containsIgnoreCase (name))
                continue;
            // A matching device whose state could not be set is passed over and leaves the flag
            // false. The "NO midi out" line therefore covers a refused device as well as a name
            // that matched nothing.
            if (! outputs->setDeviceState (device.info.identifier, true, true))
                continue;
            any = true;
            printLine ("[clock] armed \"" + device.info.name + "\" bpm " + juce::String (w.session().song().bpm));
        }
    if (! any)
        printLine ("[clock] NO midi out matching \"" + name + "\"");
}

bool rigStartTransport (WindowUnderTest& w)
{
    // False means only that there was no edit. True means play was pressed or was already on; the
    // transport is not asked again afterwards.
    if (w.liveEdit().getEdit() == nullptr)
        return false;
    if (! rigTransportPlaying (w))
        w.togglePlay();
    return true;
}

//==============================================================================
// Conversation replay and the blind pick

juce::String rigChronicleLine (WindowUnderTest& w, const juce::String& when)
{
    // Messages of other kinds are left out, so the three counts can add up to less than the length
    // of the transcript.
    int user = 0, agentLines = 0, status = 0;
    for (const auto& m : w.chat().getMessages())
    {
        user += m.kind == chat::User ? 1 : 0;
        agentLines += m.kind == chat::Agent ? 1 : 0;
        status += m.kind == chat::Status ? 1 : 0;
    }
    return "[chronicle] stage=" + when + " song=" + w.session().songName() + " user=" + juce::String (user) +
           " agent=" + juce::String (agentLines) + " status=" + juce::String (status);
}

// Prints the transcript counts before and after the switch of song, so the two lines can be
// compared.
void rigChronicle (WindowUnderTest& w, const juce::String& songName)
{
    printLine (rigChronicleLine (w, "boot"));
    // Only a plain name of a song under songs/: the value names no other path.
    const bool plainName =
        songName.isNotEmpty() && ! songName.containsAnyOf ("/\\") && songName != "." && songName != "..";
    const auto file = w.session().root().getChildFile ("songs/" + songName + ".json");
    // An unsuitable name or a missing file leaves the current song loaded. The "switch" line is
    // printed all the same, and its song field then repeats the one from "boot".
    if (plainName && file.existsAsFile())
        w.loadSong (file);
    printLine (rigChronicleLine (w, "switch"));
    // Done last, so both lines are taken in whichever view the window started with.
    if (! w.isAgentMode())
        w.setAgentModeAtOnce (true);
}

juce::String blindPickSummary (WindowUnderTest& w)
{
    const auto& messages = w.chat().getMessages();
    // Searching from the back finds the newest round, the one that matters when several are in the
    // chat. The pointer reaches into the message list and holds only while that list is unchanged.
    const chat::Message* round = nullptr;
    for (auto it = messages.rbegin(); it != messages.rend() && round == nullptr; ++it)
        if (it->kind == chat::BlindRound)
            round = &*it;
    juce::StringArray labels;
    if (round != nullptr)
        for (int i = 0; i + 3 < round->chips.size(); i += 4)
            labels.add (round->chips[i]);
    int play = 0, pick = 0;
    for (const auto& hit : w.chat().getContent().hitBoxes)
    {
        // Ids are told apart by range, each kind running up to the start of the next, so this
        // relies on playVariant, pickVariant and lengthPill staying in ascending order. The counts
        // cover the whole transcript, not only the newest round.
        play += hit.id >= ChatHitId::playVariant && hit.id < ChatHitId::pickVariant ? 1 : 0;
        pick += hit.id >= ChatHitId::pickVariant && hit.id < ChatHitId::lengthPill ? 1 : 0;
    }
    // The round's text holds the pick and is empty until there is one, which prints as "-".
    const auto picked = round != nullptr && round->text.isNotEmpty() ? round->text : juce::String ("-");
    return "labels=" + (labels.isEmpty() ? juce::String ("-") : labels.joinIntoString (",")) + " picked=" + picked +
           " hitsPlay=" + juce::String (play) + " hitsPick=" + juce::String (pick);
}

// Runs in order over separate calls: step 1 brings the round into the chat, step 2 reports it and
// clicks a pick, and any other step reports the result with the request that followed.
void rigBlindVariants (WindowUnderTest& w, int step)
{
    if (step == 1)
    {
        if (! w.isAgentMode())
            w.setAgentModeAtOnce (true);
        w.ipcFolder().createDirectory();
        // The folder is created before the event is appended to the file, and the poll follows in
        // the same call, so the event is read without waiting for a timer.
        appendJsonLine (w.eventsFile(), ghostEvents::blindVariants (w.session().songName()));
        w.pollAgentEvents();
        return;
    }
    auto& content = w.chat().getContent();
    if (step == 2)
    {
        // The transcript records its click areas as it paints; a view whose
        // chat is not on screen has painted none, so paint it once here.
        if (content.getWidth() > 0 && content.getHeight() > 0)
            content.createComponentSnapshot (content.getLocalBounds(), false, 1.0f);
        // Reported before the click below, so picked= shows the state the click starts from.
        printLine ("[blind] stage=1 " + blindPickSummary (w));
        for (const auto& hit : content.hitBoxes)
            if (hit.id >= ChatHitId::pickVariant && hit.id < ChatHitId::lengthPill)
            {
                // Aims at the middle of the first pick area. The event is built by hand and given
                // straight to mouseUp, with no mouse-down and no real pointer movement, so only
                // the release handler is exercised.
                const juce::Point<float> centre (hit.x + hit.w * 0.5f, hit.y + hit.h * 0.5f);
                const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                           juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                           0.0f, 0.0f, &content, &content, juce::Time::getCurrentTime(), centre,
                                           juce::Time::getCurrentTime(), 1, false);
                content.mouseUp (up);
                // One click is enough, and the loop must not go on: handling it may change
                // hitBoxes, which would leave the iteration on stale elements.
                break;
            }
        return;
    }
    juce::String request;
    readRegularTextFile (w.ipcFolder().getChildFile ("request.json"), maxToolFileBytes, request);
    // Plain text searches, not JSON parsing: the label must be spelled with exactly one space
    // after the colon, so a compact "label":"A" would print req_label=0.
    printLine ("[blind] stage=2 " + blindPickSummary (w) + " req_pick=" + flag (request.contains ("pick_variant")) +
               " req_label=" + flag (request.contains ("\"label\": \"A\"")));
}

//==============================================================================
// Voice prompting

int rigVoiceFeed (WindowUnderTest& w, RigState& rigs)
{
    // Without a feed the answer is 1 and nothing is touched; otherwise the answer is whatever the
    // feed's step returns.
    const auto feedPath = environmentValue ("VEXADAW_VOICE_FEED");
    if (! feedPath || feedPath->isEmpty())
        return 1;
    // A relative path is taken from the working directory, while an absolute one is used as it
    // stands.
    const auto feed = juce::File::getCurrentWorkingDirectory().getChildFile (*feedPath);
    auto& mic = w.voiceButton();
    // The feed gets a snapshot of what the window shows at this moment. Its own progress lives in
    // rigs.voice, so the same RigState has to be passed on every call.
    VoiceFeed::Observed seen;
    seen.listening = mic.isActive() && mic.getSpeechState() == 1;
    seen.finals = w.voiceLedger().finals;
    seen.folds = w.voiceLedger().folds;
    seen.promptLength = w.promptBox().getText().length();
    return rigs.voice.step (feed, mic.getTakeFile(), seen);
}

juce::String rigVoiceDump (WindowUnderTest& w, const RigState& rigs)
{
    const auto& l = w.voiceLedger();
    const auto ipc = w.ipcFolder();
    // Either file name counts as a request, so one that now exists only under the .working name is
    // still reported.
    const bool request =
        ipc.getChildFile ("request.json").exists() || ipc.getChildFile ("request.json.working").exists();
    // The prompt is printed as typed, without escaping, so quotes or line breaks in it end up in
    // the line.
    return "mode=" + flag (w.voiceButton().isActive()) + " busy=" + flag (w.agent().isBusy()) +
           " partials=" + juce::String (l.partials) + " folds=" + juce::String (l.folds) +
           " finals=" + juce::String (l.finals) + " rebases=" + juce::String (l.rebases) +
           " realtime=" + flag (rigs.voice.realtime) + " prompt=\"" + w.promptBox().getText() + "\"" +
           " request=" + flag (request);
}

//==============================================================================
// The ghost stages

void ghostE2eStage (WindowUnderTest& w, int n)
{
    namespace ev = ghostEvents;
    // Plays one stage per call in a fixed order: write files and events, poll them, press buttons,
    // then print the state. Stages 6 and 8 to 11 write nothing themselves and build on what
    // earlier stages left; a number without a branch still polls and prints.
    const auto song = w.session().songName();
    const GhostFiles files{ w.session().root(), song };
    const auto takeName = files.takeName();
    const auto events = w.eventsFile();
    auto event = [&events] (const juce::String& line) { appendJsonLine (events, line); };
    w.ipcFolder().createDirectory(); // the agent's folder, made early when no agent ran yet

    // 1. The files the agent would have written.
    if (n >= 1 && n <= 3)
    {
        // The ghost file is replaced by version 1, 2 and then 3, and the progress event is
        // appended only after the copy, so the file is in place when the event is read.
        copyReplacing (files.version (n), files.ghost());
        if (n == 1)
        {
            event (ev::action());
            event (ev::activity());
        }
        event (ev::progress (takeName));
        if (n == 1)
        {
            // Receipts go to a file of their own, which pollReceipts reads further down. A song
            // without tracks gives them an empty track name.
            const auto& tracks = w.session().song().tracks;
            for (const auto& receipt : ev::stageOneReceipts (song, tracks.empty() ? juce::String() : tracks[0].name))
                appendJsonLine (w.receiptsFile(), receipt);
        }
        // Stage 4 sends different readings, so the loudness in the state line shows which of the
        // two analyses the deck holds.
        if (n == 2)
            event (ev::analysis (-2.1, -12.4));
    }
    else if (n == 4)
    {
        copyReplacing (files.version (3), files.take());
        event (ev::analysis (-1.5, -11.9));
        event (ev::proposal (takeName));
        // These roll calls come before the proposal just written has been polled, unlike those of
        // stage 6, which follow the poll.
        w.editTrackInRoll (1, false);
        w.toggleHunkInRoll (0);
    }
    else if (n == 5)
    {
        // A stray run on a real song must not merge anything over it: the
        // keep works only on a root prepared with the three versions.
        if (! files.preparedVersionsExist())
            printLine (files.refusalLine (n));
        else
        {
            // Has to come before the take is copied over the song file, because settling saves the
            // open song and would otherwise write over the merged one.
            settleWindow (w);
            // Two verdicts go out back to back, before any event has answered the first. The
            // accepted event below carries the last request id, so it answers the later one.
            w.sendVerdict (true, {});
            w.sendVerdict (true, {});
            // The take is copied before it is deleted, and the accepted event is written last, so
            // whoever reads it finds the files already in their final state.
            copyReplacing (files.take(), files.songFile());
            files.take().deleteFile();
            files.ghost().deleteFile();
            event (ev::accepted (song, w.agent().requests.getLastId()));
        }
    }
    else if (n == 7)
    {
        // A new proposal after the keep, this time without an analysis event of its own.
        copyReplacing (files.version (3), files.take());
        event (ev::proposal (takeName));
    }

    // 2. The agent-mode variant switches the view around the stream.
    bool skipActions = false;
    // Only the presence of the variable counts, so an empty value switches this on as well. Agent
    // mode is entered at stage 2 and left at stage 4.
    if (environmentValue ("VEXADAW_SNAP_AGENTMODE"))
    {
        if (n == 2 && ! w.isAgentMode())
        {
            w.setAgentModeAtOnce (true);
            skipActions = true;
        }
        else if (n == 4 && w.isAgentMode())
        {
            w.setAgentModeAtOnce (false);
            skipActions = true;
        }
    }

    // 3. The pollers read it all back.
    w.pollAgentEvents();
    // Both polls are called directly, so the presses and the state line below work on what was
    // just written.
    w.agent().pollReceipts();

    // 4. What the user presses.
    if (! skipActions)
    {
        if (n == 6)
        {
            w.showTakeTrackInRoll (2);
            w.toggleHunkInRoll (0);
        }
        else if (n == 8)
        {
            // The pass comes first to open the note, which is then filled in; stage 9 presses pass
            // again on top of it.
            w.passClicked();
            w.deck().getNoteEditor().setText ("too bright, lost the groove", true);
        }
        else if (n == 9)
            w.passClicked();
        else if (n == 10)
        {
            // With the note already open, another pass would be the second press that stage 9
            // makes, so it is opened only when closed before the chip is clicked.
            if (! w.deck().isNoteOpen())
                w.passClicked();
            w.deck().feedbackChipClicked (1);
        }
        else if (n == 11)
            w.passTakeFromChat();
    }

    // 5. The state line.
    printLine ("[ghost-e2e] " + ghostE2eDump (w, n));

    // 6. The chat's MIDI cards.
    if (environmentValue ("VEXADAW_SNAP_CARDS"))
    {
        std::vector<CardSummary> cards;
        for (const auto& [key, card] : w.takeDesk().flowCards)
        {
            // Stays 0 when the card's roll has no song or its track index is outside the song,
            // which keeps the lookup below within range.
            int notes = 0;
            if (card->roll.song != nullptr &&
                juce::isPositiveAndBelow (card->trackIndex, (int)card->roll.song->tracks.size()))
                notes = (int)card->roll.song->tracks[(size_t)card->trackIndex].notes.size();
            cards.push_back ({ key, card->roll.fold, card->addedCount, notes });
        }
        printLine (cardsLine (n, cards));
    }
}

juce::String ghostE2eDump (WindowUnderTest& w, int n)
{
    const auto& song = w.session().song();
    const auto& d = w.takeDesk();
    // Gathers readings only and changes nothing in the window, so it can be called at any stage;
    // the wording of the line is left to GhostDump.
    GhostDump g;
    g.stage = n;
    g.baseTracks = (int)song.tracks.size();
    g.lanes = (int)w.lanes().getLanes().size();
    for (const auto& m : w.chat().getMessages())
    {
        g.actionCards += m.kind == chat::Action ? 1 : 0;
        g.toolPills += m.kind == chat::ToolWord ? 1 : 0;
    }
    // The take's tracks are counted only while it streams or is pending; at other times the answer
    // is 0, whatever takeSong still holds.
    g.ghostLanes = w.isTakeStreaming() || w.isTakePending() ? (int)w.takeSong().tracks.size() : 0;
    g.streaming = w.isTakeStreaming();
    g.pending = w.isTakePending();
    // The cast drops the fraction, so a view of 16.75 beats is reported as 16.
    g.rulerBeats = (int)w.viewLengthBeats();
    auto& deck = w.deck();
    g.deck = deck.isVisible();
    g.deckMode = deck.getMode();
    g.deckH = deck.getHeight();
    g.audVis = w.listenButton().isVisible();
    g.acceptVis = d.keepButton.isVisible();
    // The button's bounds are relative to its parent, so they can be compared with the deck's only
    // once the parent is known to be the deck. A button partly outside the deck counts as not in
    // it.
    g.acceptInDeck =
        d.keepButton.getParentComponent() == &deck && deck.getLocalBounds().contains (d.keepButton.getBounds());
    g.cherryVis = d.itemsBar.isVisible();
    auto& roll = w.pianoRoll();
    g.rollVis = roll.isVisible();
    g.rollTrack = roll.trackIndex;
    // Without a diff the two counts keep the values GhostDump starts with.
    if (const auto* diff = roll.takeDiff)
    {
        g.rollAdd = (int)diff->added.size();
        g.rollDel = (int)diff->removed.size();
    }
    g.earsHas = deck.hasAnalysis();
    g.earsStale = deck.isAnalysisStale();
    g.earsLufs = deck.getAnalysisLufs();
    g.earsClip = deck.getAnalysisClipped();
    g.agentMode = w.isAgentMode();
    for (auto* card : d.flowCardList)
    {
        // A card is either frozen or live, so those two counts add up to flowCards.
        ++g.flowCards;
        (card->isFrozen() ? g.flowFrozen : g.flowLive) += 1;
        g.flowAdds += card->addedCount;
        g.flowDrops += card->removedCount;
        g.flowNames.add (card->trackName);
    }
    // Shared by both rails: counts all cards and, among them, the live ones.
    auto countRail = [] (ActionRail& rail, int& all, int& liveCards)
    {
        for (auto* card : rail.getCards())
        {
            ++all;
            liveCards += card->isLive() ? 1 : 0;
        }
    };
    countRail (w.trackRail(), g.railFx, g.railFxLive);
    countRail (w.masterRail(), g.railMaster, g.railMasterLive);
    g.railsVis = w.trackRail().isVisible() && w.masterRail().isVisible();
    for (const auto& [track, keys] : d.heldHunks)
        g.hunkDrops += (int)keys.size();
    // -1 says the track does not exist, while 0 says it is there but empty. Tracks are taken by
    // position: a song with two tracks gives a bass count and -1 for the lead.
    g.bassNotes = song.tracks.size() >= 2 ? (int)song.tracks[1].notes.size() : -1;
    g.leadNotes = song.tracks.size() >= 3 ? (int)song.tracks[2].notes.size() : -1;
    g.rollRO = roll.readOnly;
    g.deckArmed = deck.isNoteOpen();
    g.reqId = juce::String (w.agent().requests.getLastId());
    g.inFlight = w.agent().isBusy();
    g.readRequest (w.ipcFolder().getChildFile ("request.json"));
    for (const auto& lane : w.lanes().getLanes())
    {
        GhostDump::Lane item;
        item.track = lane->track != nullptr ? lane->track->name : juce::String();
        // hasDiff separates a lane without a diff from one whose diff is empty, as both would
        // otherwise read as nothing added or removed.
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

} // namespace vexadaw::selftest
