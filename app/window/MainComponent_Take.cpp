// The take under review as the main component drives it: opening a proposal,
// the deck and its buttons, holding items and notes back, KEEP and PASS, the
// streamed ghost take, the merge of an accepted take, the chat's MIDI cards,
// and the agent link's events that reach them.
#include "MainComponent.h"

#include "core/ProjectRoot.h"

#include "agent/link/AgentFiles.h"
#include "core/OutsideFiles.h"
#include "look/TrackColour.h"
#include "session/TakeMerge.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "song/SongTime.h"

namespace vexadaw
{

namespace
{
// Decides whether a card is drawn as drums: refreshChatFlow asks it about the source id and the
// track name. The words match as case-blind substrings, so "Snare Top" counts through "snare" and
// "TR808 kit" through "808". Empty text gives false.
bool isDrumName (const juce::String& text)
{
    static const juce::StringArray words{ "kick", "snare", "hat", "clap", "perc", "808", "drum", "shaker", "rim" };
    const auto lower = text.toLowerCase();
    for (const auto& w : words)
        if (lower.contains (w))
            return true;
    return false;
}

// Label of the KEEP button while items are held back: with 5 review items and 2 held it reads
// "KEEP 3/5". Single notes held back in the roll or on a card do not enter the count.
juce::String keepText (const TakeDesk& d)
{
    const int total = (int)d.items.size();
    return d.heldItems.empty() ? juce::String ("KEEP")
                               : "KEEP " + juce::String (total - (int)d.heldItems.size()) + "/" + juce::String (total);
}
} // namespace

/** The window as the take controller sees it: each call forwards to the
    part of MainComponent that owns it. */
class TakeWindow final : public TakeController::Window
{
public:
    explicit TakeWindow (MainComponent& window)
        : mc (window)
    {
    }

    void logToChat (const juce::String& line) override { mc.logToChat (line); }
    void saveSong() override { mc.songs.save(); }
    bool songFileNamesTracks() const override { return mc.songs.getState().trackIdsSaved; }
    bool takePending() const override { return mc.take.takePending; }
    juce::File takeFile (const juce::String& extension) const override { return mc.takeFile (extension); }
    bool withdrawRequest (int requestId) override { return mc.agent.requests.withdraw (requestId); }

private:
    MainComponent& mc;
};

// The caller owns the returned object, which keeps a plain reference to the window, so the window
// has to outlive it.
std::unique_ptr<TakeController::Window> MainComponent::makeTakeWindow (MainComponent& window)
{
    return std::make_unique<TakeWindow> (window);
}

//==============================================================================
void MainComponent::setUpTake()
{
    auto& d = takeDesk;
    panels.deck.attach (d.badge, listenButton, d.explainButton, d.keepButton, d.passButton, d.itemsBar);
    d.keepButton.setComponentID ("confirm");
    d.passButton.setComponentID ("danger");
    d.keepButton.onClick = [this] { sendVerdict (true, {}); };
    d.passButton.onClick = [this] { passClicked(); };
    d.explainButton.onClick = [this] { explainTake(); };
    d.itemsBar.onItemClicked = [this] (int index) { toggleHeldItem (index); };
    d.hearCurrentSong = [this] { hearCurrentSong(); };
    d.hearTake = [this] (const juce::File& audio, double bpm, const juce::String& label)
    { panels.hearStrip.listen (audio, bpm, label, projectRoot().getFullPathName()); };
    d.refreshGroupFolds = [this] { refreshGroupFolds(); };
    // A note entered in the deck is a PASS with that text as its reason. passClicked may have
    // renamed the button to "PASS anyway", so the label is put back first.
    panels.deck.onNote = [this] (const juce::String& text)
    {
        takeDesk.passButton.setButtonText ("PASS");
        sendVerdict (false, text);
    };
    panels.deck.onHidden = [this] { resized(); };
    hooks.syncProposalDeck = [this] { syncProposalDeck(); };

    panels.lanes.actions.editTrackInRoll = [this] (int track, bool forced) { editTrackInRoll (track, forced); };
    panels.lanes.actions.showTakeTrackInRoll = [this] (int track) { showTakeTrackInRoll (track); };

    // The agent: its status and chat lines, and the events that move a take.
    agent.songName = [this] { return session.songName(); };
    agent.verdictWaiting = [this] { return panels.deck.isVerdictInFlight(); };
    agent.requests.beforeWrite = [this] (const juce::String& type) { takes.requestGoingOut (type); };
    // Before the new sidecar starts: a KEEP it could read is taken back
    // first, whatever the new one's start-up speed.
    agent.sidecar.beforeLaunch = [this]
    {
        // writingVerdict is set while sendVerdict hands its request over. A launch that happens
        // inside that send belongs to the verdict being written; without the check, the KEEP would
        // be taken back while it is going out.
        if (! takeDesk.writingVerdict)
            abandonKeep ("the agent restarted");
        // No agent that read a withdrawn KEEP is left to merge it.
        takes.agentRestarted();
        // abandonKeep leaves the saves held while a withdrawn KEEP may still be answered. Once the
        // controller has been told of the restart that wait is over, unless a KEEP is still in
        // flight.
        if (! panels.deck.isVerdictInFlight())
            releaseHeldSaves();
    };
}

//==============================================================================
// The agent's events that move a take.

void MainComponent::AgentEventHost::takeEvent (const juce::String& kind, const juce::var& event)
{
    mc.handleTakeEvent (kind, event);
}

bool MainComponent::AgentEventHost::rejectionExpected (const juce::var& event)
{
    return mc.takes.rejectionExpected (agentEventRequestId (event));
}

void MainComponent::AgentEventHost::agentError (const juce::var& event)
{
    // An id of 0 counts as "no request". Only an error that answers the KEEP's own request takes
    // the KEEP back; errors of other runs leave the verdict in flight.
    const int id = agentEventRequestId (event);
    if (id != 0 && id == mc.takes.getKeepRequestId())
        mc.abandonKeep ("the agent reported an error");
}

// The deck's readout and the EARS card.
void MainComponent::AgentEventHost::analysisArrived (const juce::var& event)
{
    // The readout is filled only while the deck shows, with 0 for a value the event lacks. The
    // card in the chat is added either way.
    if (mc.panels.deck.isShowing())
        mc.panels.deck.setAnalysis ((double)event.getProperty ("peak", 0.0), (double)event.getProperty ("lufs", 0.0),
                                    (int)event.getProperty ("clipped", 0));
    mc.addEarsCard (event);
}

bool MainComponent::hasPendingTake() const
{
    return take.takePending;
}

// The take and its side files share one stem and differ in extension: for a song named "demo",
// ".json" gives songs/_prop_demo.json and ".base" gives songs/_prop_demo.base. The name follows
// the session's current song, so the same call points elsewhere after a song switch.
juce::File MainComponent::takeFile (const juce::String& extension) const
{
    return session.root().getChildFile ("songs/_prop_" + session.songName() + extension);
}

void MainComponent::pollAgentEvents()
{
    // Opened before the poll, so that the check after it looks at this poll's events together
    // instead of one at a time.
    takes.beginEventBatch();
    agent.pollEvents();
    // A "done" of the KEEP's own run without an "accepted" in the same batch:
    // the agent did not merge the take.
    if (takes.keepFinishedUnmerged() && panels.deck.isVerdictInFlight())
        abandonKeep ("the agent finished without merging it");
}

void MainComponent::tickTake()
{
    // Files and events are looked at on every fourth tick (0, 4, 8 and so on), while the deck and
    // the cards animate on each one.
    if (ticks.tickCount % 4 == 0)
    {
        pollAgentEvents();
        rereadUnreadTake (false);
    }
    panels.deck.animateTick();
    for (auto* card : takeDesk.flowCardList)
        card->tick();
}

//==============================================================================
// Opening a take

void MainComponent::openProposal (const juce::String& name)
{
    // Turns a take file into the take under review. The order matters: the song is parsed, handed
    // to the controller, stored, and diffed against the session's song; the deck, roll, items bar
    // and lanes are then filled from that diff. The name is checked first because it becomes part
    // of a path.
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isTakeNameForSong (name, session.songName(), false))
        return;
    // Parsed into a local, so a file that does not read leaves the take on display and its diff
    // untouched.
    Song parsed;
    juce::String error;
    auto& d = takeDesk;
    const auto file = session.root().getChildFile ("songs/" + name + ".json");
    if (! parseSong (file, parsed, &error))
    {
        // Said once per name: later attempts on the same unread file find the name already stored
        // and stay quiet.
        if (d.unreadTake != name)
            logToChat ("[ui] the take file songs/" + file.getFileName() + " does not read: " + error +
                       " - it is read again when it changes or its run ends");
        d.unreadTake = name;
        // rereadUnreadTake compares this time with the file's, and so leaves the file alone until
        // it changes or the run ends.
        d.unreadTakeTime = file.getLastModificationTime();
        return;
    }
    d.unreadTake.clear();
    // A take found again (after a reopen or a song switch) has the agent's
    // receipt it came with, kept beside it; a staged version has none.
    if (d.surgical.isVoid() && ! takeFile (".preview").existsAsFile())
    {
        juce::var receipt;
        if (takeFile (".surgical").existsAsFile() &&
            readJsonFile (takeFile (".surgical"), maxToolFileBytes, receipt).wasOk() && receipt.isObject())
            d.surgical = receipt;
    }
    // Measured against its base, carried onto the song as it is now.
    takes.takeOpening (parsed);
    // takeOpening gets the parsed song by name before this move; afterwards the stored copy is the
    // one to use.
    lanesState.takeSong = std::move (parsed);
    take.takePending = true;
    if (d.hearTake)
        d.hearTake (takeFile (".wav"), lanesState.takeSong.bpm, "TAKE - " + session.songName());
    lanesState.takeDiff = diffTake (session.song(), lanesState.takeSong);

    // The freeze state is set before the receipt is given to the badge. The result tells whether
    // there is a badge at all, and so whether its text goes into the chat line and the status.
    d.badge.frozen = panels.deck.animationsFrozen();
    const bool badged = d.badge.setReceipt (d.surgical);
    const auto lines = takeSummaryLines (lanesState.takeDiff, badged ? d.badge.getText() : juce::String());
    updateProposalDeck();
    // The roll holds a raw pointer into takeDiff.tracks, which has just been replaced, so it has
    // to be pointed at the new rows.
    pointRollAtTake();
    logToChat (takeChatLine (lines));

    // heldItems stores indexes into this list. The two are renewed together, since an old index
    // would mean a different item in the new list.
    d.items = reviewItems (session.song(), lanesState.takeSong, lanesState.takeDiff);
    d.heldItems.clear();
    refreshItemsBar();
    // With a single item there is nothing to pick from: holding it back would amount to a PASS, so
    // the bar appears from two items on.
    d.itemsBar.setVisible (d.items.size() > 1);

    d.keepButton.setButtonText ("KEEP");
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &d.keepButton, &d.passButton, &listenButton, &d.explainButton })
        c->setVisible (true);
    d.explainButton.setEnabled (true);
    d.explainButton.setButtonText ("Explain");

    // Someone who was listening to the stream goes on listening, now to the finished take: the
    // live flag becomes the audition flag, and the streaming state ends.
    take.auditioningTake = take.listeningLive;
    take.listeningLive = false;
    listenButton.setButtonText (take.auditioningTake ? "Audition: TAKE" : "Audition: off");
    take.liveTakeStreaming = false;

    rebuildLanes();
    scoreGhosts();
    syncProposalDeck();
    resized();
    setStatus ("take pending on " + session.songName() + (badged ? " - " + d.badge.getText() : juce::String()));
    repaint();
}

// Works from takeSong and takeDiff as they stand, so both have to be renewed before the call. It
// serves an opened take and each streamed update alike; the lists are moved out because the
// summary is a local.
void MainComponent::updateProposalDeck()
{
    auto summary = summariseTake (session.song(), lanesState.takeSong, lanesState.takeDiff);
    panels.deck.setTake (summary.added, summary.removed, summary.changed, std::move (summary.items),
                         std::move (summary.sections));
}

// Brings the deck, the ghost panes, the chat cards and the rails in line with the take flags.
// Callers set those flags and the diff first, since the target mode is worked out from the flags
// alone.
void MainComponent::syncProposalDeck()
{
    // The first match wins: 3 while the take or the stream is being listened to, 1 while a take
    // streams and none is pending, 2 for a pending take, 0 for none. A pending take under audition
    // is therefore 3, not 2.
    const int target = (take.auditioningTake || take.listeningLive)     ? 3
                       : (take.liveTakeStreaming && ! take.takePending) ? 1
                       : take.takePending                               ? 2
                                                                        : 0;
    if (hooks.updateGhostPanes)
        hooks.updateGhostPanes();
    // A reported mode change lays out the whole window, as the deck's share of it may differ.
    // Otherwise just the deck is laid out again, and not even that in mode 0.
    if (panels.deck.setTargetMode (target))
        resized();
    else if (panels.deck.getMode() != 0)
        panels.deck.resized();
    refreshChatFlow();
    if (takeDesk.resyncRails)
        takeDesk.resyncRails();
}

// The texts go in the order of the items, so the index the bar reports on a click is an index into
// items and heldItems too.
void MainComponent::refreshItemsBar()
{
    juce::StringArray texts;
    for (const auto& item : takeDesk.items)
        texts.add (item.text());
    takeDesk.itemsBar.setItems (texts, takeDesk.heldItems);
}

// Holds an item back or gives it back. This changes only the set in memory; the take file is
// trimmed when KEEP is pressed. Once a KEEP is in flight the trimmed file has been handed over, so
// clicks are ignored.
void MainComponent::toggleHeldItem (int index)
{
    auto& d = takeDesk;
    if (index < 0 || index >= (int)d.items.size() || panels.deck.isVerdictInFlight())
        return;
    // erase returns how many entries it removed: 0 means the item was not held, so it is held now;
    // 1 means the click has just given it back.
    if (! d.heldItems.erase (index))
        d.heldItems.insert (index);
    refreshItemsBar();
    d.keepButton.setButtonText (keepText (d));
}

void MainComponent::explainTake()
{
    if (! take.takePending)
        return;
    if (agent.isBusy())
    {
        // Returns with the button still enabled, so the question can be asked again once the agent
        // is idle.
        setStatus ("agent is mid-run - explain when it goes idle");
        return;
    }
    // One explanation per opened take: the button stays disabled until openProposal enables it
    // again and restores its label.
    takeDesk.explainButton.setEnabled (false);
    takeDesk.explainButton.setButtonText ("Explained");
    PromptInput input;
    input.text = "Do NOT change the take. Explain the pending take: what changed vs the base, why, and what to "
                 "listen for - 6 lines max.";
    input.takePending = true;
    agent.sendPrompt (input);
}

//==============================================================================
// The piano roll and the take

int MainComponent::takeDiffIndexOfRollTrack() const
{
    // Finds the diff row of the track open in the roll, or -1. The match goes by track name,
    // because the roll may hold either the session's song or a one-track copy from the take, and
    // its own index says nothing about the diff in the second case. A nameless track has no row.
    const auto& roll = panels.pianoRoll;
    if (roll.song == nullptr || roll.trackIndex < 0 || roll.trackIndex >= (int)roll.song->tracks.size())
        return -1;
    const auto name = roll.song->tracks[(size_t)roll.trackIndex].name;
    if (name.isEmpty())
        return -1;
    const auto& song = session.song();
    const auto& takeSong = lanesState.takeSong;
    const auto& diff = lanesState.takeDiff;
    // A take track shown read-only is found on the row of its place in the take.
    if (takeDesk.rollShowsTake)
    {
        // Here the roll's song has just one track, so its index is useless; the name gives the
        // place in the take, and the diff gives the row of that place.
        for (size_t i = 0; i < takeSong.tracks.size(); ++i)
            if (takeSong.tracks[i].name == name)
                return diff.rowOfTakeTrack ((int)i);
        return -1;
    }
    // Rows come in two stretches: first one per song track, in song order, then the tracks only
    // the take has. With 3 song tracks, row 3 is the take's first new track and gets its name
    // through takeTrackOf. A song row is compared by the song's name, so a track that the take
    // renames is still found.
    for (int i = 0; i < (int)diff.tracks.size(); ++i)
    {
        const int t = diff.takeTrackOf (i);
        const auto candidate = i < (int)song.tracks.size()                 ? song.tracks[(size_t)i].name
                               : t >= 0 && t < (int)takeSong.tracks.size() ? takeSong.tracks[(size_t)t].name
                                                                           : juce::String();
        if (candidate == name)
            return i;
    }
    return -1;
}

// Has to run after takeDiff is replaced and after the roll opens another track: the roll keeps a
// raw pointer to one row of the diff, and that pointer goes stale with the vector. With no take
// shown, the index becomes -1 and the pointer null.
void MainComponent::pointRollAtTake()
{
    auto& roll = panels.pianoRoll;
    const bool takeShown = take.takePending || take.liveTakeStreaming;
    takeDesk.rollDiffIndex = takeShown ? takeDiffIndexOfRollTrack() : -1;
    roll.takeDiff = takeDesk.rollDiffIndex >= 0 ? &lanesState.takeDiff.tracks[(size_t)takeDesk.rollDiffIndex] : nullptr;
    roll.rebuildRows();
    roll.repaint();
    markRollTakeNotes();
}

// Takes a diff row, not a take track index; takeTrackOf translates it, and a row without a take
// track is ignored. The roll then shows a read-only copy of that one track.
void MainComponent::showTakeTrackInRoll (int row)
{
    const auto& takeSong = lanesState.takeSong;
    const int index = lanesState.takeDiff.takeTrackOf (row);
    if (index < 0 || index >= (int)takeSong.tracks.size())
        return;
    auto& d = takeDesk;
    // The roll keeps a pointer to this song, so it lives in the desk and not on the stack.
    // takeProgressed later writes newer versions of the track into the same object.
    d.rollSong = Song();
    d.rollSong.bpm = takeSong.bpm;
    d.rollSong.lengthBars = takeSong.lengthBars;
    d.rollSong.key = takeSong.key;
    d.rollSong.tracks.push_back (takeSong.tracks[(size_t)index]);
    // Set before pointRollAtTake, which uses it to decide whether the name is looked up in the
    // take or in the song.
    d.rollShowsTake = true;
    panels.pianoRoll.openTrack (&d.rollSong, 0, true);
    pointRollAtTake();
    backButton.setButtonText ("< " + takeSong.tracks[(size_t)index].name + " (take)");
    hand.rollShown = true;
    showRoll (true);
}

void MainComponent::editTrackInRoll (int index, bool force)
{
    // A pending take is measured against the song, so opening a song track for editing is refused
    // until the verdict, unless the caller forces it. A take that is still streaming does not
    // block it.
    if (take.takePending && ! force)
    {
        logToChat ("[ui] resolve the take before editing");
        return;
    }
    auto& song = session.song();
    if (index < 0 || index >= (int)song.tracks.size())
        return;
    // Opening the roll changes nothing: each edit in it takes its own undo
    // snapshot through the roll's host.
    takeDesk.rollShowsTake = false;
    panels.pianoRoll.openTrack (&song, index, false);
    pointRollAtTake();
    backButton.setButtonText ("< " + song.tracks[(size_t)index].name);
    hand.rollShown = true;
    showRoll (true);
}

// Holds one added note back from the take, or restores it. The pointer has to be an element of
// takeDiff.tracks, since the row number comes from its distance to the first element; pointers
// outside that range and indexes past the added notes are ignored.
void MainComponent::toggleHunk (const TrackDiff* diff, size_t addedIndex)
{
    auto& diffs = lanesState.takeDiff.tracks;
    if (diff == nullptr || diffs.empty() || diff < diffs.data() || diff >= diffs.data() + diffs.size() ||
        addedIndex >= diff->added.size())
        return;
    const int position = (int)(diff - diffs.data());
    // The note is remembered by its key and not by its index, so that takeProposed can find it
    // again in a revised take, where the indexes may have moved.
    const auto key = noteKey (diff->added[addedIndex]);
    auto& held = takeDesk.heldHunks;
    auto& keys = held[position];
    const bool restored = keys.erase (key) > 0;
    if (! restored)
        keys.insert (key);
    // held[position] above creates an entry even for a row without held notes. An emptied row is
    // removed, because sendVerdict takes a non-empty map to mean that notes are held back. The
    // reference keys is dead after this.
    if (keys.empty())
        held.erase (position);
    markRollTakeNotes();

    size_t total = 0;
    for (const auto& entry : held)
        total += entry.second.size();
    setStatus (restored ? juce::String ("hunk restored to the take")
                        : "hunk dropped from the take (" + juce::String ((int)total) +
                              " held back) - right-click again to keep it");
}

// Without a diff row the roll shows no take notes to toggle, and during a KEEP the held notes have
// already been sent.
void MainComponent::toggleHunkInRoll (unsigned addedIndex)
{
    if (panels.deck.isVerdictInFlight() || takeDesk.rollDiffIndex < 0)
        return;
    toggleHunk (panels.pianoRoll.takeDiff, addedIndex);
}

namespace
{
// Translates held note keys into the indexes the roll draws by. With added notes keyed a, b, c and
// only c held, the result is { 2 }; notes that share a held key are all marked. A null row, or one
// with nothing held, gives an empty set.
std::set<unsigned> heldMarks (const TrackDiff* diff, int position, const HeldHunks& held)
{
    std::set<unsigned> marks;
    const auto found = held.find (position);
    if (diff == nullptr || found == held.end())
        return marks;
    for (size_t j = 0; j < diff->added.size(); ++j)
        if (found->second.count (noteKey (diff->added[j])) > 0)
            marks.insert ((unsigned)j);
    return marks;
}
} // namespace

// Shows the held notes in the roll and then on the chat cards. Toggles from both places end here,
// so the two views agree. The roll repaints only when its set has changed.
void MainComponent::markRollTakeNotes()
{
    auto& roll = panels.pianoRoll;
    auto marks = heldMarks (roll.takeDiff, takeDesk.rollDiffIndex, takeDesk.heldHunks);
    if (marks != roll.heldBack)
    {
        roll.heldBack = std::move (marks);
        roll.repaint();
    }
    markCardTakeNotes();
}

//==============================================================================
// Verdicts

void MainComponent::passClicked()
{
    // PASS takes two clicks: the first opens the note editor and renames the button to "PASS
    // anyway", the second sends whatever was typed, possibly nothing. The last branch relies on
    // sendVerdict's own guard, which drops the call when no take is pending or a KEEP is in
    // flight.
    auto& deck = panels.deck;
    if (deck.isNoteOpen())
    {
        const auto note = deck.getNoteEditor().getText().trim();
        takeDesk.passButton.setButtonText ("PASS");
        sendVerdict (false, note);
    }
    else if (take.takePending && ! deck.isVerdictInFlight())
    {
        deck.openNoteEditor();
        takeDesk.passButton.setButtonText ("PASS anyway");
        deck.resized();
    }
    else
        sendVerdict (false, {});
}

// The two verdicts end differently. A PASS closes the review here at once. A KEEP only prepares
// the take file and sends the request; the review stays open, with its buttons disabled, until
// takeAccepted merges the result or abandonKeep gives it back.
void MainComponent::sendVerdict (bool accept, const juce::String& reason)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& d = takeDesk;
    auto& deck = panels.deck;
    if (! take.takePending || deck.isVerdictInFlight())
        return;
    // With a preview label set, a version from the history is on stage and not a take of the
    // agent. Passing it just returns to the working song, and no request goes out.
    if (! accept && d.previewLabel.isNotEmpty())
    {
        backToNow();
        return;
    }
    takeFile (".preview").deleteFile();

    if (! accept)
    {
        // Freezes the cards as passed and empties the card map. clearPendingTake calls the same
        // method with 0 later, and by then finds no cards whose verdict it could replace.
        refreshPendingCards (2);
        // Before the request: a queued reject says so in its place.
        setStatus ("take passed - " + session.songName() + " stays as it was");
        // Tells the launch hook in setUpTake that a restart during this call is part of sending
        // the verdict.
        d.writingVerdict = true;
        agent.sendReject (reason);
        d.writingVerdict = false;
        // The id is read straight after the send, while the last request is still this one.
        takes.passSent (agent.requests.getLastId());
        takeFile (".base").deleteFile();
        takeFile (".surgical").deleteFile();
        // The history lists every verdict, a PASS too.
        const auto prompt = agent.getLastPrompt().trim();
        recordKeep (prompt.isNotEmpty() ? "PASS: " + prompt : juce::String ("PASS"));
        // Runs before clearPendingTake, while the deck still has the take it is leaving.
        if (d.beginVerdictTransition)
            d.beginVerdictTransition (false);
        clearPendingTake();
        // The engine may still play parts of the take. A delta back to the song is tried first;
        // when it is refused, the whole edit is rebuilt.
        if (! live->applyLiveDelta (session.song(), true))
            live->rebuildEdit (session.song());
        rebuildLanes();
        return;
    }

    // The take is trimmed against the song file, and the agent merges into
    // that file: the user's last edits go into it first.
    if (session.unsavedCountdown >= 0)
        songs.save();

    // The take file is trimmed before anything is sent: when it cannot be,
    // an accept would merge what the user held back, so nothing goes out.
    bool cherry = false;
    // The agent merges into the song file: the session's writer is done first.
    session.waitForSaves();
    // A carried take exists in its present form only in memory. It has to reach the file before
    // the trim below, which works on that file, and before the agent merges from it. A failed
    // write leaves the review open with nothing sent.
    if (takes.isCarried())
    {
        juce::String error;
        if (! takes.writeCarriedTake (lanesState.takeSong, error))
        {
            logToChat ("[ui] KEEP not sent: the take could not be written (" + error +
                       ") - the take is still here to review");
            setStatus ("KEEP not sent - the take file could not be written");
            return;
        }
    }
    if (! d.heldItems.empty() || ! d.heldHunks.empty())
    {
        // heldHunks is keyed by diff row, while the file knows only take tracks, so the keys are
        // translated on the way in.
        const auto trim = trimTakeFile (session.songFile(), takeFile (".json"), d.items, d.heldItems,
                                        hunksByTakeTrack (lanesState.takeDiff, d.heldHunks));
        if (! trim.ok)
        {
            logToChat ("[ui] KEEP not sent: " + trim.error +
                       " - what you held back could not be taken out; the take is still here to review");
            setStatus ("KEEP not sent - the take file could not be trimmed");
            return;
        }
        if (! d.heldItems.empty())
        {
            // True only when an item was really reverted. Held notes alone do not set it; they
            // reach the agent through the list passed to sendAccept.
            cherry = trim.revertedItems > 0;
            logToChat ("[ui] cherry-pick: " + juce::String (trim.revertedItems) + " item(s) reverted, " +
                       juce::String (trim.keptItems) + " kept");
        }
        if (! d.heldHunks.empty())
            logToChat ("[ui] hunk cherry-pick: " + juce::String (trim.removedNotes) +
                       " note(s) held back from the take");
    }

    // From here a second verdict, item and note toggles and a new proposal are all refused, as
    // each of them checks this state.
    deck.setVerdictInFlight (true);
    for (juce::Button* b : std::initializer_list<juce::Button*>{ &d.keepButton, &d.passButton, &listenButton })
        b->setEnabled (false);
    d.keepButton.setButtonText ("Keeping...");
    refreshPendingCards (1);
    setStatus ("keeping the take - the agent merges it into " + session.songName());

    d.writingVerdict = true;
    agent.sendAccept (cherry, heldBackList (lanesState.takeSong, hunksByTakeTrack (lanesState.takeDiff, d.heldHunks)));
    d.writingVerdict = false;
    // The controller needs this id to tell the KEEP's own "accepted", "done" and error from those
    // of other runs.
    takes.keepSent (agent.requests.getLastId());
    // From now on the agent may write the merged song at any moment: a save
    // of the song would write over it. Edits made meanwhile stay in memory
    // and are merged with the agent's version when "accepted" comes.
    session.holdSaves (true);
}

// Lets the song be saved again after a KEEP that did not end in a merge. Edits made during the
// hold have left the countdown at zero or above, and those are written right away; without such
// edits no save happens.
void MainComponent::releaseHeldSaves()
{
    if (! session.areSavesHeld())
        return;
    session.holdSaves (false);
    if (session.unsavedCountdown >= 0)
        songs.save();
}

// Gives the review back to the user when a KEEP fails. It does nothing unless one is in flight, so
// several causes may report the same failure. Items and notes held back are untouched, which is
// why the button goes back to a label such as "KEEP 3/5".
void MainComponent::abandonKeep (const juce::String& why)
{
    auto& d = takeDesk;
    if (! panels.deck.isVerdictInFlight())
        return;
    panels.deck.setVerdictInFlight (false);
    takes.withdrawKeep();
    // An agent that read the KEEP may still write its merge: saves wait
    // until its answer comes, and then put the window's song back.
    if (! takes.hasWithdrawnKeeps())
        releaseHeldSaves();
    for (juce::Button* b : std::initializer_list<juce::Button*>{ &d.keepButton, &d.passButton, &listenButton })
        b->setEnabled (true);
    d.keepButton.setButtonText (keepText (d));
    setStatus ("KEEP did not land - " + why + "; the take is still here: KEEP again or PASS");
}

// Leaves a version staged from the history. Its take file goes along with the side files, so it is
// not found again as a pending take. The session's song was not changed by the preview, so
// rebuilding the engine's edit and the lanes from it is enough.
void MainComponent::backToNow()
{
    if (takeDesk.previewLabel.isEmpty())
        return;
    takeFile (".json").deleteFile();
    takeFile (".preview").deleteFile();
    takeFile (".base").deleteFile();
    takeFile (".surgical").deleteFile();
    transportCtl.stop();
    clearPendingTake();
    live->rebuildEdit (session.song());
    rebuildLanes();
    setStatus ("back to NOW - the working state of " + session.songName());
}

// The common end of a review, reached from a PASS, a merged KEEP and backToNow. It resets state
// and views but neither deletes take files nor merges anything; callers do that, and must first
// read whatever they need from the diff, the held sets or the take's base.
void MainComponent::clearPendingTake()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& d = takeDesk;
    // Cards still in the map are frozen with 0, no verdict. After a PASS or KEEP the map is
    // already empty, so their 2 or 1 stands.
    refreshPendingCards (0);
    d.itemsBar.setVisible (false);
    d.items.clear();
    d.heldItems.clear();
    refreshItemsBar();
    take.takePending = false;
    take.auditioningTake = false;
    d.badge.clear();
    d.surgical = juce::var();
    lanesState.takeDiff = SongDiff();
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &d.keepButton, &d.passButton, &listenButton, &d.explainButton })
        c->setVisible (false);
    for (auto& lane : panels.lanes.getLanes())
    {
        lane->refreshBindings();
        lane->repaint();
    }
    take.liveTakeStreaming = false;
    take.listeningLive = false;
    if (d.refreshGroupFolds)
        d.refreshGroupFolds();
    if (panels.lanes.getNumLanes() > 0)
        rebuildLanes();

    const bool rollOnTake = d.rollShowsTake;
    d.rollDiffIndex = -1;
    // The pointer led into the diff emptied above, so it is cleared before the roll rebuilds its
    // rows.
    panels.pianoRoll.takeDiff = nullptr;
    d.heldHunks.clear();
    panels.pianoRoll.rebuildRows();
    if (! panels.pianoRoll.heldBack.empty())
    {
        panels.pianoRoll.heldBack.clear();
        panels.pianoRoll.repaint();
    }
    // The roll showed a read-only copy of a take track, so nothing of the song
    // was edited there; and when the take was accepted the agent has just
    // written the merged song, which a save of the model would overwrite.
    if (rollOnTake)
        closeTakeTrackInRoll (false);
    d.previewLabel.clear();
    if (d.clearHistorySelection)
        d.clearHistorySelection();

    d.passButton.setButtonText ("PASS");
    panels.deck.setVerdictInFlight (false);
    takes.reviewEnded();
    // Whoever ends a KEEP this way writes the song themselves, or lets the
    // autosave do it.
    session.holdSaves (false);
    // sendVerdict disabled these for the KEEP. They are hidden by now, but openProposal only makes
    // them visible, so they have to be enabled here for the next take.
    for (juce::Button* b : std::initializer_list<juce::Button*>{ &d.keepButton, &d.passButton, &listenButton })
        b->setEnabled (true);
    d.keepButton.setButtonText ("KEEP");

    scoreGhosts();
    syncProposalDeck();
    if (d.hearCurrentSong)
        d.hearCurrentSong();
    repaint();
}

// Detaches the roll from the desk's copy of the take track. Audition stops first, while that track
// is still open, and a null song is opened before the view goes back. Pass false when a save would
// overwrite a song file the agent has just written.
void MainComponent::closeTakeTrackInRoll (bool saveSongFirst)
{
    panels.pianoRoll.stopAudition();
    takeDesk.rollShowsTake = false;
    panels.pianoRoll.openTrack (nullptr, -1, true);
    backFromRoll (saveSongFirst);
}

//==============================================================================
// The agent's take events

void MainComponent::handleTakeEvent (const juce::String& kind, const juce::var& event)
{
    if (kind == "proposal")
        takeProposed (event);
    else if (kind == "proposal_progress")
        takeProgressed (event);
    else if (kind == "accepted")
        takeAccepted (event);
    else if (kind == "done")
    {
        // The run ended while its take was still streaming and no proposal had opened it, so the
        // ghost is taken down.
        if (take.liveTakeStreaming && ! take.takePending)
            endTakeStream();
        const int id = agentEventRequestId (event);
        // The end of a run is the last chance for a file that did not read, so it is tried
        // whatever its modification time.
        rereadUnreadTake (true);
        if (takes.doneArrived (id, panels.deck.isVerdictInFlight()))
            releaseHeldSaves();
    }
}

// Second chance for a take file that did not parse, for example because it was still being
// written. tickTake calls it with false on every fourth tick, a "done" event with true. After a
// song switch the stored name no longer fits and is dropped.
void MainComponent::rereadUnreadTake (bool runEnded)
{
    auto& d = takeDesk;
    if (d.unreadTake.isEmpty())
        return;
    if (! isTakeNameForSong (d.unreadTake, session.songName(), false))
    {
        d.unreadTake.clear();
        return;
    }
    const auto file = session.root().getChildFile ("songs/" + d.unreadTake + ".json");
    // An unchanged file would fail the same way. openProposal stores the new time on each failure,
    // so during a run one change leads to one attempt.
    if (! runEnded && file.getLastModificationTime() == d.unreadTakeTime)
        return;
    openProposal (d.unreadTake);
}

// Opens the agent's finished take, or a revision of the one under review. An event without a name
// counts as meant for the current song; another song's take gets only a chat line. While a KEEP is
// in flight a new take is refused, since it would replace the one being merged.
void MainComponent::takeProposed (const juce::var& event)
{
    const auto song = session.songName();
    auto name = event.getProperty ("proposal", {}).toString();
    if (name.isNotEmpty() && name != "_prop_" + song)
    {
        const auto other = songOfTakeName (name, false);
        logToChat (other.isNotEmpty()
                       ? "[ui] a take landed for '" + other + "' - open that song to review it"
                       : "[ui] ignored a take named '" + quotedEventName (name) + "': no song's take is named so");
        return;
    }
    auto& d = takeDesk;
    if (panels.deck.isVerdictInFlight())
    {
        logToChat ("[ui] ignored a new take for '" + song + "': your KEEP of the one under review is on its way");
        return;
    }

    // The take under review again (the agent revised it): what the user held
    // back stays held wherever it is still part of the take.
    const bool again = take.takePending && d.previewLabel.isEmpty();
    // Held items are noted by text and held notes by track name and key. Indexes and diff rows do
    // not carry over: an item at index 2 may stand at 0 in the revision.
    juce::StringArray heldItems;
    std::map<juce::String, std::set<juce::String>> heldNotes; // by take track name
    if (again)
    {
        for (int i : d.heldItems)
            if (i >= 0 && i < (int)d.items.size())
                heldItems.add (d.items[(size_t)i].text());
        for (const auto& [position, keys] : hunksByTakeTrack (lanesState.takeDiff, d.heldHunks))
            if (position >= 0 && position < (int)lanesState.takeSong.tracks.size())
                heldNotes[lanesState.takeSong.tracks[(size_t)position].name].insert (keys.begin(), keys.end());
    }

    // An event without a receipt leaves this void, and openProposal would then load the file kept
    // beside the take. The else branch below deletes that file, so an older take's receipt does
    // not end up on this one.
    d.surgical = event.getProperty ("surgical", {});
    // Kept beside the take, so that the deck shows it as it is now after a
    // reopen; without it the badge is simply not shown then.
    if (d.surgical.isObject())
        replaceFileAtomically (takeFile (".surgical"), juce::JSON::toString (d.surgical));
    else
        takeFile (".surgical").deleteFile();
    openProposal ("_prop_" + song);

    if (! again || ! take.takePending || (heldItems.isEmpty() && heldNotes.empty()))
        return;
    // An item is held again only when its text is unchanged. One that the agent reworded or
    // altered comes back as part of the take, and items with equal text are held together.
    for (size_t i = 0; i < d.items.size(); ++i)
        if (heldItems.contains (d.items[i].text()))
            d.heldItems.insert ((int)i);
    const auto& diff = lanesState.takeDiff;
    const auto& takeTracks = lanesState.takeSong.tracks;
    // The way back runs from the new row to its take track and from there to the name. Only notes
    // that are still among the row's additions are held again.
    for (int row = 0; row < (int)diff.tracks.size(); ++row)
    {
        const int t = diff.takeTrackOf (row);
        if (t < 0 || t >= (int)takeTracks.size())
            continue;
        const auto found = heldNotes.find (takeTracks[(size_t)t].name);
        if (found == heldNotes.end())
            continue;
        for (const auto& n : diff.tracks[(size_t)row].added)
            if (found->second.count (noteKey (n)) > 0)
                d.heldHunks[row].insert (noteKey (n));
    }
    refreshItemsBar();
    d.keepButton.setButtonText (keepText (d));
    markRollTakeNotes();
}

// Shows a take while the agent is still writing it. Each event reads the whole file again and
// replaces takeSong and the diff; the lanes, deck, roll and cards then follow. The stream does not
// make the take pending: that is left to takeProposed.
void MainComponent::takeProgressed (const juce::var& event)
{
    auto& d = takeDesk;
    const auto song = session.songName();
    auto name = event.getProperty ("ghost", {}).toString();
    if (name.isEmpty())
        name = event.getProperty ("proposal", {}).toString();
    // The name becomes a path under songs/: only this song's two take names.
    if (! isTakeNameForSong (name, song, true))
    {
        // Progress events repeat for as long as the stream runs, so the message comes once per
        // name.
        if (name != d.ignoredStreamKey)
        {
            d.ignoredStreamKey = name;
            const auto other = songOfTakeName (name, true);
            logToChat (other.isNotEmpty() && other != song
                           ? "[ui] the agent is streaming a take for '" + other + "' - open that song to watch it"
                           : "[ui] ignored a streamed take named '" + quotedEventName (name) +
                                 "': no song's take is named so");
        }
        return;
    }
    // A file that does not parse at this moment is skipped quietly: the ghost shown so far stays,
    // and the next progress event reads again.
    Song parsed;
    if (! parseSong (session.root().getChildFile ("songs/" + name + ".json"), parsed))
        return;

    lanesState.takeSong = std::move (parsed);
    take.liveTakeStreaming = true;
    lanesState.takeDiff = diffTake (session.song(), lanesState.takeSong);
    if (take.listeningLive)
        take.liveTakeUpdated = true;

    const auto& current = session.song();
    const auto& takeSong = lanesState.takeSong;
    // The take's tracks the song lacks are its ghost lanes.
    const auto& diff = lanesState.takeDiff;
    // Diff rows past the song's own tracks: with 4 song tracks and 6 rows there are 2 ghost lanes.
    // The comparison keeps the unsigned subtraction from wrapping around.
    const size_t ghosts = diff.tracks.size() > current.tracks.size() ? diff.tracks.size() - current.tracks.size() : 0;
    const auto& shown = panels.lanes.ghostLaneTracks;
    // Lanes are rebuilt only when the ghost lanes differ in number, name or source, or while the
    // take is auditioned. Other updates just refresh the existing lanes, which matters because a
    // stream may bring many of them.
    bool rebuild = shown.size() != ghosts || take.auditioningTake;
    for (size_t j = 0; ! rebuild && j < ghosts; ++j)
    {
        // Ghost lane j belongs to diff row song size + j; the row then gives the track's place in
        // the take.
        const int at = diff.takeTrackOf ((int)(current.tracks.size() + j));
        rebuild = at < 0 || shown[j].name != takeSong.tracks[(size_t)at].name ||
                  shown[j].source.id != takeSong.tracks[(size_t)at].source.id;
    }
    if (rebuild)
    {
        ++d.streamLaneRebuilds;
        rebuildLanes();
    }
    else
    {
        for (auto& lane : panels.lanes.getLanes())
        {
            lane->refreshBindings();
            lane->repaint();
        }
        fillRuler (panels.ruler, session.song(), viewLengthBeats(), [this] { return &shownSong(); });
        if (d.refreshGroupFolds)
            d.refreshGroupFolds();
    }

    // With a pending take the button carries the audition label from openProposal, so only a
    // stream without one turns it into the live switch.
    if (! take.takePending)
    {
        listenButton.setVisible (true);
        listenButton.setButtonText (take.listeningLive ? "Listen: LIVE" : "Listen live");
    }
    updateProposalDeck();
    panels.deck.markAnalysisStale();

    // The roll shows a copy, so a streamed change does not reach it by itself. The track is found
    // again by name and written into the same song object, which keeps the roll's pointer valid.
    // When the take no longer has the track, the roll closes.
    if (d.rollShowsTake && ! d.rollSong.tracks.empty())
    {
        const auto rollName = d.rollSong.tracks.front().name;
        const SongTrack* same = nullptr;
        for (const auto& t : takeSong.tracks)
            if (t.name == rollName)
            {
                same = &t;
                break;
            }
        if (same != nullptr)
        {
            d.rollSong.tracks.front() = *same;
            d.rollSong.bpm = takeSong.bpm;
            d.rollSong.lengthBars = takeSong.lengthBars;
            panels.pianoRoll.songReplaced();
        }
        else
            closeTakeTrackInRoll();
    }
    // The diff was replaced above, so the roll's row pointer is renewed before the deck and the
    // cards are synced.
    pointRollAtTake();
    scoreGhosts();
    syncProposalDeck();
}

// Finishes a KEEP: reads what the agent wrote, merges it with the user's present song, ends the
// review, then adopts and saves the result. Another song's acceptance is only reported.
void MainComponent::takeAccepted (const juce::var& event)
{
    const auto song = event.getProperty ("song", {}).toString();
    if (song.isNotEmpty() && song != session.songName())
    {
        logToChat ("[ui] '" + song + "' accepted its take");
        return;
    }
    // The controller tells apart the KEEP in flight, one that was withdrawn earlier but merged all
    // the same, and anything else, which is ignored below.
    const auto answers = takes.acceptedArrived (agentEventRequestId (event), panels.deck.isVerdictInFlight());
    if (answers == TakeController::Accepted::withdrawnKeep)
    {
        // The agent wrote its merge into the song file: the window's song
        // goes back into it.
        Song merged;
        session.readSongFile (merged);
        // The hold ends only when no other withdrawn KEEP may still write to the file and no new
        // KEEP is in flight.
        if (! takes.hasWithdrawnKeeps() && ! panels.deck.isVerdictInFlight())
            session.holdSaves (false);
        songs.save();
        return;
    }
    if (answers != TakeController::Accepted::theKeep)
        return;

    // The agent has written the song with the take merged in. The user may
    // have changed the song since the take was made (during the review, or
    // while the KEEP was on its way, when saves were held): both go in,
    // and where they met, the user's change stands.
    Song theirs;
    juce::String error;
    const bool read = session.readSongFile (theirs, &error);
    // The ids are given before the copy is taken, so the copy and the session's song name their
    // tracks alike.
    giveTracksIds (session.song().tracks);
    const auto mine = session.song();
    // Merged against the take's base before the review (and the base) ends.
    auto result = read ? takes.mergeAccepted (mine, theirs) : TakeMerge();
    // Built before clearPendingTake, while the review it describes still exists.
    const auto caption = keepCaption();
    if (takeDesk.beginVerdictTransition)
        takeDesk.beginVerdictTransition (read);
    clearPendingTake();
    if (! read)
    {
        // The file holds nothing usable: the user's song goes back into it.
        songs.save();
        logToChat ("[ui] the take did not merge: the song file the agent wrote does not read (" + error +
                   ") - your song stays as it was");
        setStatus ("KEEP did not land - the agent's merged song does not read");
        return;
    }

    takeFile (".base").deleteFile();
    takeFile (".surgical").deleteFile();
    // One undo step: undo brings back the song as it was before the merge.
    session.snapshotUndo();
    // The snapshot above comes before this assignment, or undo would lead back to the merged song.
    // The save follows it, so that the file also gets the user's edits, which the agent's version
    // may lack.
    session.song() = live->adoptReloadedSong (std::move (result.song));
    songs.save();
    rebuildLanes();
    refreshTempoLabel();
    hearCurrentSong();
    refreshChords ({});
    refreshEnergy ({});

    // What merged is measured against the user's song: the take's changes
    // that went in, never the user's own edits nor what was held back.
    const auto merged = diffTake (mine, session.song());
    // Collects the notes that came in, as keys under their track's name, and starts their
    // animation at the present time. Tracks without added notes get no entry.
    auto& settle = lanesState.settle;
    settle = SettleWave();
    settle.startMs = juce::Time::getMillisecondCounter();
    for (size_t j = 0; j < merged.tracks.size(); ++j)
    {
        if (merged.tracks[j].added.empty())
            continue;
        // A row without a track in the merged song has no name to use, so its number stands in:
        // row 2 is stored under "2".
        const int at = merged.takeTrackOf ((int)j);
        const auto name = at >= 0 ? session.song().tracks[(size_t)at].name : juce::String ((int)j);
        auto& keys = settle.notes[name];
        for (const auto& n : merged.tracks[j].added)
            keys.insert (noteKey (n));
    }
    logToChat (mergedChatLine (merged, session.song()));
    if (! result.notApplied.isEmpty())
    {
        constexpr int shown = 12;
        // With 15 entries the first 12 are listed, followed by "and 3 more". With 5, more is
        // negative and the removal starts past the end, so the list stays whole and nothing is
        // appended.
        auto items = result.notApplied;
        const int more = items.size() - shown;
        items.removeRange (shown, items.size());
        logToChat ("[ui] NOT APPLIED from the take (you changed the same since it was made): " +
                   items.joinIntoString ("  |  ") + (more > 0 ? "  |  and " + juce::String (more) + " more" : ""));
    }
    setStatus ("take merged into " + session.songName());
    recordKeep (caption);
    if (view.historyOpen && takeDesk.loadHistory)
        takeDesk.loadHistory();
}

// Takes the ghost down when a run ends without proposing its take. The diff is emptied first and
// the views are refreshed from it after; the session's song itself is left as it is.
void MainComponent::endTakeStream()
{
    refreshPendingCards (0);
    take.liveTakeStreaming = false;
    lanesState.takeDiff = SongDiff();
    for (auto& lane : panels.lanes.getLanes())
    {
        lane->refreshBindings();
        lane->repaint();
    }
    if (takeDesk.refreshGroupFolds)
        takeDesk.refreshGroupFolds();
    // The engine was playing the streamed take. Playback stops and the song is put back, by delta
    // where that works and by a full rebuild otherwise.
    if (take.listeningLive)
    {
        take.listeningLive = false;
        transportCtl.stop();
        if (! live->applyLiveDelta (session.song(), true))
            live->rebuildEdit (session.song());
    }
    listenButton.setVisible (false);
    if (! panels.lanes.ghostLaneTracks.empty())
        rebuildLanes();
    pointRollAtTake();
    scoreGhosts();
    syncProposalDeck();
}

//==============================================================================
// The chat's MIDI cards

void MainComponent::refreshChatFlow()
{
    // Keeps one card per changed take track up to date while a take streams or is pending. The
    // cards draw from flowSong, a lighter copy of the take whose track indexes equal the take's,
    // so a flow index can be handed to rowOfTakeTrack. Without a take, existing cards are left as
    // they are.
    auto& d = takeDesk;
    if (! take.liveTakeStreaming && ! take.takePending)
        return;
    const auto& takeSong = lanesState.takeSong;
    const auto& diff = lanesState.takeDiff;
    auto& flow = d.flowSong;
    flow.bpm = takeSong.bpm;
    flow.lengthBars = takeSong.lengthBars;
    flow.key = takeSong.key;
    flow.tracks.resize (takeSong.tracks.size());
    for (size_t i = 0; i < takeSong.tracks.size(); ++i)
    {
        // Another track has moved into this slot. It is reset so that the former track's source
        // and notes do not show under the new name.
        if (flow.tracks[i].name != takeSong.tracks[i].name)
            flow.tracks[i] = SongTrack();
        flow.tracks[i].name = takeSong.tracks[i].name;
        flow.tracks[i].color = takeSong.tracks[i].color;
    }
    const int flowMode = (take.auditioningTake || take.listeningLive) ? 3 : take.takePending ? 2 : 1;

    auto bind = [&] (MidiCard& card, size_t i, const TrackDiff* trackDiff)
    {
        MidiCard::Binding b;
        b.song = &flow;
        b.diff = trackDiff;
        b.trackIndex = (int)i;
        const auto& t = flow.tracks[i];
        b.trackName = t.name;
        b.sourceName = t.source.id;
        b.colour = trackColour (t, (int)i);
        b.drums = isDrumName (t.source.id) || isDrumName (t.name);
        b.phase = flowMode;
        // A null diff binds the card without change labels or automation, as for a track that has
        // gone back to what the song has.
        if (trackDiff != nullptr)
        {
            b.changeLabels = trackDiff->changes;
            b.autoChanges = trackDiff->automation;
        }
        card.bindTrack (b);
    };

    // Cards whose track left the take retire first, so that a renamed track's
    // new card is not kept out by the old one.
    auto flowIndexOf = [&flow] (const juce::String& name)
    {
        for (size_t b = 0; b < flow.tracks.size(); ++b)
            if (flow.tracks[b].name == name)
                return (int)b;
        return -1;
    };
    for (auto it = d.flowCards.begin(); it != d.flowCards.end();)
    {
        if (flowIndexOf (it->first) >= 0)
        {
            ++it;
            continue;
        }
        // The card leaves only the map of live cards. The component belongs to the chat and stays
        // there, frozen without a verdict.
        it->second->freeze (0);
        it = d.flowCards.erase (it);
    }

    // Card i shows take track i, with the row of the diff that pairs it.
    for (size_t i = 0; i < flow.tracks.size(); ++i)
    {
        const int row = diff.rowOfTakeTrack ((int)i);
        if (row < 0)
            continue;
        const auto& trackDiff = diff.tracks[(size_t)row];
        if (trackDiff.added.empty() && trackDiff.removed.empty() && trackDiff.changes.isEmpty())
            continue;
        const auto name = flow.tracks[i].name;
        auto found = d.flowCards.find (name);
        MidiCard* card = found != d.flowCards.end() ? found->second : nullptr;
        if (card == nullptr)
        {
            // At the limit no new card is made, but the loop goes on, because later tracks may
            // have cards that need updating.
            if ((int)d.flowCards.size() >= TakeDesk::maxLiveCards)
                continue;
            auto made = std::make_unique<MidiCard>();
            made->onTakeNoteToggle = [this] (const juce::String& trackName, unsigned index)
            { toggleHunkFromCard (trackName, index); };
            made->onOpen = [this] (int index) { openCardTrack (index); };
            card = made.get();
            // Ownership passes to the chat here, which is why the raw pointer is taken first. The
            // map finds a card by track name; flowCardList is what tickTake goes through.
            panels.chat.addComponentMessage (std::move (made), 46);
            d.flowCards[name] = card;
            d.flowCardList.push_back (card);
        }

        const auto& source = takeSong.tracks[i];
        auto& target = flow.tracks[i];
        target.source = source.source;
        target.gainDb = source.gainDb;
        target.pan = source.pan;
        target.notes.clear();
        const size_t count = source.notes.size();
        // Rounds up, so that the copy stays within the limit. If the limit were 100, 250 notes
        // would give (250 + 99) / 100 = 3: every third note is copied, 84 in all.
        const size_t step = count > (size_t)TakeDesk::maxFlowNotes
                                ? (count + (size_t)TakeDesk::maxFlowNotes - 1) / (size_t)TakeDesk::maxFlowNotes
                                : 1;
        for (size_t n = 0; n < count; n += step)
            target.notes.push_back (source.notes[n]);

        // Bound before it is measured, since the height depends on whether the card is empty and
        // has automation.
        bind (*card, i, &trackDiff);
        setFlowCardHeight (*card);
    }

    for (auto& [name, card] : d.flowCards)
    {
        const int at = flowIndexOf (name);
        const int row = diff.rowOfTakeTrack (at);
        const bool changed =
            row >= 0 && ! (diff.tracks[(size_t)row].added.empty() && diff.tracks[(size_t)row].removed.empty() &&
                           diff.tracks[(size_t)row].changes.isEmpty());
        // A track that had changes earlier in the stream and has none now keeps its card, bound
        // without a diff; the loop above skipped it.
        if (at >= 0 && ! changed)
            bind (*card, (size_t)at, nullptr);
    }
    markCardTakeNotes();
}

// Picks the height from the chat's width and the card's content. A chat 500 wide leaves 454, which
// gives 150, and 176 with the automation strip; an empty card stays at 46. The chat is laid out
// again only when the height really changes, since this runs on each refresh.
void MainComponent::setFlowCardHeight (MidiCard& card)
{
    int height = 46;
    if (! card.empty)
    {
        const int w = juce::jmax (panels.chat.getWidth() - 46, 60);
        height = w <= 379 ? 118 : w < 560 ? 150 : 178;
        if (! card.autoChanges.empty())
            height += 26;
    }
    for (auto& m : panels.chat.getMessagesForEdit())
        if (m.component.get() == &card)
        {
            if (m.requestedHeight != height)
            {
                m.requestedHeight = height;
                panels.chat.relayoutAll();
            }
            return;
        }
}

// Marks the held notes on each live card. A card is known by name, the name gives the flow index,
// and that index gives the diff row whose held keys become marks. A track without a row ends up
// with no marks.
void MainComponent::markCardTakeNotes()
{
    auto& d = takeDesk;
    const auto& diff = lanesState.takeDiff;
    for (auto& [name, card] : d.flowCards)
    {
        std::set<unsigned> marks;
        for (size_t i = 0; i < d.flowSong.tracks.size(); ++i)
            if (d.flowSong.tracks[i].name == name)
            {
                if (const int row = diff.rowOfTakeTrack ((int)i); row >= 0)
                    marks = heldMarks (&diff.tracks[(size_t)row], row, d.heldHunks);
                break;
            }
        if (marks != card->roll.heldBack)
        {
            card->roll.heldBack = std::move (marks);
            card->roll.repaint();
        }
    }
}

// The index counts within the added notes of the track's diff row, not within the thinned notes of
// flowSong. Frozen cards belong to a finished review and do not react.
void MainComponent::toggleHunkFromCard (const juce::String& trackName, unsigned index)
{
    auto found = takeDesk.flowCards.find (trackName);
    if (found == takeDesk.flowCards.end() || found->second->isFrozen() || panels.deck.isVerdictInFlight())
        return;
    const auto& diff = lanesState.takeDiff;
    for (size_t i = 0; i < takeDesk.flowSong.tracks.size(); ++i)
        if (takeDesk.flowSong.tracks[i].name == trackName)
        {
            if (const int row = diff.rowOfTakeTrack ((int)i); row >= 0)
                toggleHunk (&diff.tracks[(size_t)row], index);
            return;
        }
}

void MainComponent::openCardTrack (int index)
{
    if (index < 0)
        return;
    if (agentButton.getToggleState())
    {
        // No notification is sent, so the button's own handler does not run; the ghost panes,
        // layout and repaint are therefore updated by hand.
        agentButton.setToggleState (false, juce::dontSendNotification);
        if (hooks.updateGhostPanes)
            hooks.updateGhostPanes();
        resized();
        repaint();
    }
    // A card shows a take track: the song's track it is, or the take's own.
    const int row = lanesState.takeDiff.rowOfTakeTrack (index);
    if (row < 0)
        return;
    // A row within the song's tracks opens the song's own track, which editTrackInRoll refuses
    // while a take is pending. A later row exists only in the take and is shown read-only.
    if (row < (int)session.song().tracks.size())
        editTrackInRoll (row, false);
    else
        showTakeTrackInRoll (row);
}

// Closes the live cards with a verdict: 1 for KEEP, 2 for PASS, 0 for none. Emptying the map means
// that the next refreshChatFlow makes new cards instead of changing the frozen ones, which stay in
// the chat as a record.
void MainComponent::refreshPendingCards (int verdict)
{
    for (auto& entry : takeDesk.flowCards)
        entry.second->freeze (verdict);
    takeDesk.flowCards.clear();
    if (takeDesk.resyncRails)
        takeDesk.resyncRails();
    if (takeDesk.settleRails)
        takeDesk.settleRails (verdict);
}

} // namespace vexadaw
