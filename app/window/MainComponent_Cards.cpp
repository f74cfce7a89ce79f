// The agent's inspector rails, the context tray, the attachment tray and the
// candidate chips: built here, fed from the receipts, the candidates file,
// the selection and the pins, and stepped by the main timer.
#include "MainComponent.h"

#include "DesktopOpener.h"
#include "agent/cards/ActionRail.h"
#include "agent/cards/AttachTray.h"
#include "agent/cards/CandidateChips.h"
#include "agent/cards/ContextTray.h"
#include "agent/cards/ReceiptRouting.h"
#include "look/ShownInWindow.h"
#include "look/TrackColour.h"

#include <cmath>

namespace vexadaw
{

// Holds the card components together with a record of what they last showed, so that the timer can
// tell whether anything needs rebuilding.
struct MainComponent::CardDesk
{
    ActionRail trackRail{ 0 }, masterRail{ 1 };
    ContextTray tray;
    AttachTray attachTray;
    CandidatePoller candidates;

    // What the selection cards were last built from.
    std::set<int> shownSelection;
    bool shownMaster = false;
    // False until the first refresh, which therefore builds the cards even when the selection
    // equals the empty defaults above.
    bool selectionShown = false;
    juce::String attachSong; ///< the song whose folder the attachment tray lists
};

// Defined here, where CardDesk is a complete type, so that the delete runs its destructor.
void MainComponent::CardDeskDeleter::operator() (CardDesk* desk) const
{
    delete desk;
}

void MainComponent::setUpCards()
{
    // Comes first, because the callbacks below use cardDesk without checking it.
    cardDesk.reset (new CardDesk());
    auto& d = *cardDesk;
    addChildComponent (d.trackRail);
    addChildComponent (d.masterRail);
    addAndMakeVisible (d.tray);
    addChildComponent (d.attachTray);

    hooks.refreshContextTray = [this] { refreshContextTray(); };
    takeDesk.resyncRails = [this]
    {
        // While a take streams in or awaits its verdict, the cards describe the take's song and
        // not the saved one.
        const auto& song = (take.liveTakeStreaming || take.takePending) ? lanesState.takeSong : session.song();
        cardDesk->trackRail.resyncLive (song);
        cardDesk->masterRail.resyncLive (song);
    };
    takeDesk.settleRails = [this] (int verdict)
    {
        cardDesk->trackRail.settleLive (verdict);
        cardDesk->masterRail.settleLive (verdict);
    };
    agent.receipts.onReceipt = [this] (const juce::var& receipt) { routeReceipt (receipt); };

    d.tray.trackColourOf = [this] (int index)
    {
        // An index with no track behind it still gets a colour, straight from the palette.
        const auto& tracks = session.song().tracks;
        return index >= 0 && index < (int)tracks.size() ? trackColour (tracks[(size_t)index], index)
                                                        : trackPaletteColour (index);
    };
    // One list of pins: the producer's, which the next request carries.
    d.tray.onPin = [this] (const juce::String& kind, const juce::String& label) { pinContext (kind, label); };
    d.tray.onChipClicked = [this] (int index)
    {
        // The pins may have changed since the chips were drawn, so the index is checked; the
        // refresh follows either way and brings the tray up to date.
        if (index >= 0 && index < producer.contextPins.size())
            producer.contextPins.remove (index);
        refreshContextTray();
    };

    d.attachTray.onOpen = [this] (const juce::File& file) { openAttachment (file); };

    // The producer's controls reach the tray, the attachments and the rails.
    producerHooks.refreshContextTray = [this] { refreshContextTray(); };
    producerHooks.attachFiles = [this] (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        attachFiles (paths);
    };
    toolHooks.attachFiles = [this] (const juce::StringArray& paths) { attachFiles (paths); };
    // Reports where a rail's visible cards lie, so that something can be drawn towards them from
    // the patch field. A hidden rail gives an empty list and hidden cards are skipped.
    railAnchors = [this] (bool trackRail)
    {
        std::vector<RailAnchor> anchors;
        auto& rail = trackRail ? cardDesk->trackRail : cardDesk->masterRail;
        if (! rail.isShowing())
            return anchors;
        for (auto* card : rail.getCards())
            if (card->isShowing())
            {
                RailAnchor a;
                // Converted to the patch field's coordinates, since a card's own bounds are
                // relative to its parent.
                a.card = panels.patchField.getLocalArea (card, card->getLocalBounds()).toFloat();
                a.target = card->target;
                a.kind = card->kind;
                a.live = card->state == ActionCard::live;
                anchors.push_back (a);
            }
        return anchors;
    };
    d.attachTray.onRemove = [this] (juce::File file) // a copy: the refresh below drops the entry
    {
        // If the file cannot be deleted the tray keeps its entry, in step with the folder.
        if (! file.deleteFile())
        {
            setStatus ("could not remove " + file.getFileName());
            return;
        }
        cardDesk->attachTray.refresh (attachFolder());
        resized();
        setStatus ("! THE INBOX: removed " + file.getFileName());
    };
}

// This getter and the three after it dereference cardDesk unchecked, so they may be called only
// after setUpCards().
ActionRail& MainComponent::getTrackRail()
{
    return cardDesk->trackRail;
}

ActionRail& MainComponent::getMasterRail()
{
    return cardDesk->masterRail;
}

ContextTray& MainComponent::getContextTray()
{
    return cardDesk->tray;
}

AttachTray& MainComponent::getAttachTray()
{
    return cardDesk->attachTray;
}

juce::File MainComponent::attachFolder() const
{
    // Each song has its own folder: for a song named "demo" it is songs/.attach/demo under the
    // session's root.
    return session.root().getChildFile ("songs/.attach").getChildFile (session.songName());
}

void MainComponent::routeReceipt (const juce::var& receipt)
{
    const auto& song = (take.liveTakeStreaming || take.takePending) ? lanesState.takeSong : session.song();
    // One receipt can yield several cards, or none. Rail 0 is the track rail and any other number
    // goes to the master rail. The qualified name reaches the free function instead of this
    // member.
    for (const auto& card : vexadaw::routeReceipt (receipt, session.songName()))
        (card.rail == 0 ? cardDesk->trackRail : cardDesk->masterRail)
            .addCard (card.kind, card.tool, card.target, card.detail, song);
}

void MainComponent::addEarsCard (const juce::var& event)
{
    const auto which = event.getProperty ("which", "?").toString();
    const auto& song = (take.liveTakeStreaming || take.takePending) ? lanesState.takeSong : session.song();
    auto* card = cardDesk->masterRail.addCard (ActionCard::ears, "analyze", {}, which, song);
    // The rail may decline the card, and then there is nothing to fill in.
    if (card == nullptr)
        return;
    // A value the agent left out or wrote as something other than a number reads as 0.
    const auto number = [&event] (const char* key)
    {
        const auto v = event.getProperty (key, 0.0);
        // Text is parsed, so "-9.5" gives -9.5 and "loud" gives 0. Infinities and NaN become 0 as
        // well.
        const double d = v.isString() ? v.toString().getDoubleValue() : (double)v;
        return std::isfinite (d) ? d : 0.0;
    };
    card->which = which;
    card->peakDb = number ("peak");
    // Limited before the cast, because converting a double beyond int's range is undefined: -3
    // becomes 0 and 5e12 becomes 1000000000.
    card->clipped = (int)juce::jlimit (0.0, 1.0e9, number ("clipped"));
    card->lufs = number ("lufs");
    // The values were set after the card was added, so it has to be drawn again.
    card->repaint();
}

void MainComponent::pollCandidates()
{
    // Always under the root's agent/ipc, wherever VEXADAW_IPC points.
    const auto file = session.root().getChildFile ("agent/ipc/candidates.json");
    auto row = cardDesk->candidates.poll (file, session.songName());
    if (row == nullptr)
        return;
    // Set before the row is moved into the chat, after which this pointer is empty. A pick fills
    // the prompt box and sends it as if the user had typed it.
    row->onPick = [this] (const juce::String& track)
    {
        prompt.box.setText (CandidateChips::pickPrompt (track), juce::sendNotification);
        if (promptHooks.send)
            promptHooks.send();
    };
    panels.chat.addComponentMessage (std::move (row), 48);
}

void MainComponent::attachFiles (const juce::StringArray& paths)
{
    const auto outcome = vexadaw::attachFiles (attachFolder(), session.songName(), paths);
    setStatus (outcome.status);
    // Nothing was attached, so the status text is the only result.
    if (outcome.names.isEmpty())
        return;
    cardDesk->attachTray.refresh (attachFolder());
    // Marks the tray as current for this song, which spares tickCards() another refresh.
    cardDesk->attachSong = session.songName();
    resized();
}

void MainComponent::refreshContextTray()
{
    // The hooks and the timer may call this before setUpCards() has made the desk.
    if (cardDesk == nullptr)
        return;
    auto& d = *cardDesk;
    const auto& song = session.song();

    ContextTrayInput in;
    in.song = &song;
    // While a take is being heard, the loop range is read against the take's song, not the saved
    // one.
    in.loopSong = (take.auditioningTake || take.listeningLive) ? &lanesState.takeSong : &song;
    const auto& roll = panels.pianoRoll;
    in.rollVisible = hand.rollShown && roll.song != nullptr;
    in.rollTrack = roll.trackIndex;
    in.rollSelectedNotes = (int)roll.selection.size();
    for (const auto& [track, notes] : edits.block.notes)
        in.laneNotes[track] = (int)notes.size();
    in.selectedTracks = hand.selectedTracks;
    in.primaryTrack = hand.primaryTrack;
    in.loopStartBeat = transportCtl.getState().loopStart;
    in.loopEndBeat = transportCtl.getState().loopEnd;
    const auto& rail = panels.browserRail;
    // No selection, or a row that has gone since, leaves the library fields empty.
    if (rail.getSelected() >= 0 && rail.getSelected() < (int)rail.getRows().size())
    {
        const auto& item = rail.getRows()[(size_t)rail.getSelected()];
        in.librarySection = item.section;
        in.libraryId = item.id;
    }
    in.masterInContext = hand.masterInContext;
    if (hand.rackVisible && hand.rackSelectedSlot >= 0)
    {
        const auto* chain = panels.rack.targetChain();
        if (chain != nullptr && hand.rackSelectedSlot < (int)chain->size())
        {
            const auto& slot = (*chain)[(size_t)hand.rackSelectedSlot];
            // A slot without an id is named by its kind: an empty id with kind "reverb" on a
            // target labelled "Bass" gives "fx|reverb @ Bass". When the chain has no such slot,
            // the bare "fx|" below stands in.
            in.rackItem = "fx|" + (slot.id.isNotEmpty() ? slot.id : slot.kind) + " @ " + panels.rack.targetLabel();
        }
        else
            in.rackItem = "fx|";
    }
    if (cardHooks.selectedSlot)
        std::tie (in.slotTrack, in.slotScene) = cardHooks.selectedSlot();

    // The tray's items are handed over at each call; the rails' selection cards below are rebuilt
    // only when the selection differs from the one last shown.
    d.tray.setItems (contextTrayItems (in, producer.contextPins));

    // The rails' selection cards follow the selection.
    if (! d.selectionShown || d.shownSelection != hand.selectedTracks || d.shownMaster != hand.masterSelected)
    {
        d.selectionShown = true;
        d.shownSelection = hand.selectedTracks;
        d.shownMaster = hand.masterSelected;
        d.trackRail.setSelection (song, hand.selectedTracks);
        d.masterRail.showMasterCards (song, hand.masterSelected);
    }
}

void MainComponent::tickCards()
{
    if (cardDesk == nullptr)
        return;
    auto& d = *cardDesk;
    // The two jobs run at different rates, every fourth and every third tick, and so coincide only
    // on every twelfth.
    if (ticks.tickCount % 4 == 0)
    {
        agent.pollReceipts();
        pollCandidates();
    }
    if (ticks.tickCount % 3 == 0)
    {
        refreshContextTray();
        if (d.attachSong != session.songName())
        {
            // Another song: its attachments. The window is laid out again
            // only when the tray's chips changed.
            d.attachSong = session.songName();
            // Taken before the refresh, to compare with the widths after it.
            const auto before = d.attachTray.chipWidths();
            d.attachTray.refresh (attachFolder());
            if (d.attachTray.chipWidths() != before)
                resized();
        }
    }
    // A rail that cannot be seen is not ticked.
    if (isShownInWindow (d.trackRail))
        d.trackRail.tick();
    if (isShownInWindow (d.masterRail))
        d.masterRail.tick();
}

std::vector<int> MainComponent::attachChipWidths() const
{
    // Before the desk exists there are no chips, so the list is empty.
    return cardDesk != nullptr ? cardDesk->attachTray.chipWidths() : std::vector<int>();
}

void MainComponent::placeCards()
{
    if (cardDesk == nullptr)
        return;
    auto& d = *cardDesk;
    const auto& l = layout;
    // With the agent switched off, both rails and both trays are hidden whatever the layout holds.
    const bool agentOn = agentButton.getToggleState();
    for (auto* rail : { &d.trackRail, &d.masterRail })
    {
        const auto bounds = rail == &d.trackRail ? l.leftRail : l.rightRail;
        rail->setBounds (bounds);
        rail->setVisible (agentOn && l.railsVisible && ! bounds.isEmpty());
        // The layout's alpha is held between 0 and 1, so 1.2 counts as fully opaque.
        rail->setAlpha (juce::jlimit (0.0f, 1.0f, l.railAlpha));
    }
    d.tray.setBounds (l.contextTray);
    d.tray.setVisible (agentOn && ! l.contextTray.isEmpty());
    // Inset by 6 pixels left and right, so an area 200 wide gives a tray of 188.
    d.attachTray.setBounds (l.attachmentTray.reduced (6, 0));
    d.attachTray.setVisible (agentOn && ! l.attachmentTray.isEmpty());
}

} // namespace vexadaw
