#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace vexadaw::selftest
{

/** One JSON value written compactly (no blanks between tokens), object
    members in the order they were set. */
juce::String compactJson (const juce::var&);

/** An object with its members in this order. */
juce::var orderedObject (std::initializer_list<std::pair<const char*, juce::var>> members);

/** Appends one line (the text and a line break) to a file and flushes;
    false, writing nothing, when the file cannot be opened. */
bool appendJsonLine (const juce::File& file, const juce::String& line);

/** The canned agent events and receipts of the ghost stages. `take` is the
    take name "_prop_" + song. */
namespace ghostEvents
{
juce::String action();
juce::String activity();
juce::String progress (const juce::String& take);
juce::String analysis (double peak, double lufs);
juce::String proposal (const juce::String& take);
/** The agent's "accepted" for a KEEP, echoing the id of the request it answers. */
juce::String accepted (const juce::String& song, int requestId);
/** The three receipts of stage 1 for the song and its first track's name:
    an effects-chain change, a master change and one whose origin is "hand". */
juce::StringArray stageOneReceipts (const juce::String& song, const juce::String& firstTrack);
/** The blind A/B pick's "variants" event for a song. */
juce::String blindVariants (const juce::String& song);
} // namespace ghostEvents

/** The files of the ghost stages under a project root, for the song S:
    the prepared versions songs/S.s1.json .. s3, the ghost copy and the take
    songs/_prop_S.ghost.json and songs/_prop_S.json, and the song itself. */
struct GhostFiles
{
    juce::File root;
    juce::String song;

    juce::String takeName() const { return "_prop_" + song; }
    juce::File version (int k) const;
    juce::File ghost() const;
    juce::File take() const;
    juce::File songFile() const;
    /** All three prepared versions exist: this is a prepared test root. */
    bool preparedVersionsExist() const;
    /** The line printed instead of merging when they do not. */
    juce::String refusalLine (int stage) const;
};

/** Copies a file over another through a temporary file beside the target,
    moved into place only when the whole copy was written. False (the target
    untouched) when the source is missing or the copy fails. */
bool copyReplacing (const juce::File& source, const juce::File& target);

/** The ghost stage's state line, items in their fixed order. Built by the
    main component from what it shows; the text is `text()`. */
struct GhostDump
{
    int stage = 0, baseTracks = 0, lanes = 0, actionCards = 0, toolPills = 0, ghostLanes = 0;
    bool streaming = false, pending = false;
    int rulerBeats = 0;
    bool deck = false;
    int deckMode = 0, deckH = 0;
    bool audVis = false, acceptVis = false, acceptInDeck = false, cherryVis = false, rollVis = false;
    int rollTrack = -1, rollAdd = -1, rollDel = -1;
    bool earsHas = false, earsStale = false;
    double earsLufs = 0.0;
    int earsClip = 0;
    bool agentMode = false;
    int flowCards = 0, flowLive = 0, flowFrozen = 0, flowAdds = 0, flowDrops = 0;
    juce::StringArray flowNames;
    int railFx = 0, railFxLive = 0, railMaster = 0, railMasterLive = 0;
    bool railsVis = false;
    int hunkDrops = 0, bassNotes = -1, leadNotes = -1;
    bool rollRO = false, deckArmed = false;
    juce::String reqId;
    bool inFlight = false;
    juce::String reqType = "-";
    bool reqReason = false;
    int reqHeldBack = 0;

    struct Lane
    {
        juce::String track; ///< "?" when the lane has no track
        bool hasDiff = false;
        int added = 0, removed = 0, height = 0;
    };
    std::vector<Lane> laneItems;

    /** Reads request.json's "type", "reason" and "held_back" ("-", 0, 0
        when the file is missing or is not an object). */
    void readRequest (const juce::File& requestJson);

    juce::String text() const;
};

/** "[cards] stage=<n> n=<count>" and " card<i>=<key>:<folded>:<adds>:<notes>"
    per card in key order. */
struct CardSummary
{
    juce::String key;
    bool folded = false;
    int adds = 0, notes = 0;
};
juce::String cardsLine (int stage, const std::vector<CardSummary>&);

} // namespace vexadaw::selftest
