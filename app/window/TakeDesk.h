#pragma once

#include "agent/take/ProposalDeck.h"
#include "editors/roll/MidiCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>
#include <vector>

namespace vexadaw
{

/** What the main component keeps of the take under review beyond the flags
    of MainComponent::TakeState, the take song and diff of the lanes' state
    and the transaction TakeController keeps (requests, base, verdicts): the
    deck's own buttons, badge and items bar, the items and what the user
    holds back, the piano roll's view of a take track, and the chat's live
    MIDI cards. Message thread only. */
struct TakeDesk
{
    SurgicalBadge badge;
    juce::TextButton keepButton{ "KEEP" }, passButton{ "PASS" }, explainButton{ "Explain" };
    PropItemsBar itemsBar;

    std::vector<ReviewItem> items;
    std::set<int> heldItems;   ///< indexes into items
    HeldHunks heldHunks;       ///< by take diff row
    juce::String previewLabel; ///< set while the take is an earlier version, not a proposal
    juce::var surgical;        ///< the "surgical" receipt of the last proposal

    bool writingVerdict = false;
    /** A take file that did not read (the agent was still writing it): its
        name and modification time; read again when either changes or the
        run ends. */
    juce::String unreadTake;
    juce::Time unreadTakeTime;

    int rollDiffIndex = -1;     ///< take diff entry of the roll's track; -1 none
    Song rollSong;              ///< one take track shown read-only in the roll
    bool rollShowsTake = false; ///< the roll shows rollSong

    Song flowSong;                               ///< the chat flow's copy of the take
    std::map<juce::String, MidiCard*> flowCards; ///< live cards by track name (at most 6)
    std::vector<MidiCard*> flowCardList;         ///< every card still in the chat
    juce::String ignoredStreamKey;               ///< the other song's take last announced
    int streamLaneRebuilds = 0;                  ///< lane rebuilds a stream asked for

    static constexpr int maxLiveCards = 6;
    static constexpr int maxFlowNotes = 4000;

    /** Calls into panels that land later; each is a no-op until set. */
    std::function<void (bool kept)> beginVerdictTransition; ///< the ghost glass's exit fade
    std::function<void (const juce::File& audio, double bpm, const juce::String& label)> hearTake;
    std::function<void()> hearCurrentSong, refreshGroupFolds, resyncRails, loadHistory, clearHistorySelection;
    std::function<void (int verdict)> settleRails; ///< the rails' live cards: 0 stream ended, 1 kept, 2 passed
};

} // namespace vexadaw
