#pragma once

#include "session/TakeMerge.h"
#include "song/Song.h"

#include <juce_core/juce_core.h>

#include <set>

namespace vexadaw
{
class SongSession;

/** A take as a transaction, without a component: the requests that may bring
    or settle a take and their ids, the song a take was built on (its base),
    the take carried onto the song as the user has it, the verdicts in flight
    and the KEEPs given up on, and the three-way merge of an accepted take.

    The contract:
    - Base. A request that goes out while no take is under review (not a
      KEEP or a PASS) makes the song as it is then the base of the take it
      may bring, kept on disk beside the take (takeFile (".base")), so that
      it holds across a reopen, a song switch or a sidecar restart. When a
      take opens without a base in memory, the one on disk is used, else the
      song as it is now. A staged earlier version (a ".preview" file) is
      always measured against the song as it is now. The base goes with the
      review (reviewEnded()).
    - Carry. When the user changed the song since the base, an opening take
      is carried onto the song as it is now (mergeTake: the take's changes
      over the user's, the user's change standing where both touched the
      same thing, and the chat says so); the review, the trim and the KEEP
      measure that carried take against that song.
    - Ids. Only the "accepted" of the KEEP in flight merges, only a PASS's
      own "rejected" answers it; anything else is logged once per request
      and ignored. A KEEP given up on is withdrawn: taken back from disk if
      the agent did not read it yet, else remembered, and its late
      "accepted" is refused (the window puts its own song back).
    - Merge. An accepted take merges three-way: the base, the user's song
      now and the agent's merged song (mergeAccepted()).

    It reaches the rest of the window only through Window, which it
    declares; the window's deck, buttons and status line stay the window's.
    Message thread only. The window and the session must outlive it. */
class TakeController final
{
public:
    /** What the take side needs of the rest of the window. */
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual void logToChat (const juce::String&) = 0;
        /** Writes the song file now (pending edits, the tracks' identities). */
        virtual void saveSong() = 0;
        /** The song file names each track as the song does (false after a
            file without identities was opened, until the next save). */
        virtual bool songFileNamesTracks() const = 0;
        /** A take is under review. */
        virtual bool takePending() const = 0;
        /** A file of this song's take: songs/_prop_<song><extension>. */
        virtual juce::File takeFile (const juce::String& extension) const = 0;
        /** Takes a written request back before the agent reads it; false
            when the agent took it already. */
        virtual bool withdrawRequest (int requestId) = 0;
    };

    TakeController (Window&, SongSession&);

    //==============================================================================
    // Requests and their ids.

    /** A request of `type` ("prompt", "accept", "reject", ...) is about to be
        written: the song file is brought up to date (identities, pending
        edits), and a request that may bring a take records its base. */
    void requestGoingOut (const juce::String& type);

    /** A PASS went out as request `requestId`: its "rejected" is expected. */
    void passSent (int requestId) { passRequestIds.insert (requestId); }
    /** A KEEP went out as request `requestId`: only its "accepted" merges. */
    void keepSent (int requestId) noexcept { keepRequestId = requestId; }
    /** The KEEP in flight (0: none). */
    int getKeepRequestId() const noexcept { return keepRequestId; }

    /** A "rejected" arrived: true when it answers a PASS that waits for it;
        otherwise it is logged once and false. */
    bool rejectionExpected (int requestId);
    /** What an "accepted" for `requestId` answers. */
    enum class Accepted
    {
        theKeep,       ///< the KEEP in flight: merge it
        withdrawnKeep, ///< a KEEP given up on: refuse it (logged)
        nothing        ///< no KEEP waits for it: ignore it (logged once)
    };
    Accepted acceptedArrived (int requestId, bool keepInFlight);
    /** A "done" arrived while `keepInFlight`. True when it was the last
        answer a withdrawn KEEP owed (the window may save again). */
    bool doneArrived (int requestId, bool keepInFlight);
    /** Starts a batch of agent events; keepFinishedUnmerged() then tells
        whether the batch held the KEEP's "done" (its "accepted" ends the
        KEEP before the batch ends). */
    void beginEventBatch() noexcept { keepDoneSeen = false; }
    bool keepFinishedUnmerged() const noexcept { return keepDoneSeen; }

    /** Gives the KEEP in flight up: withdrawn from disk, or remembered so
        its late "accepted" is refused. */
    void withdrawKeep();
    /** A KEEP was given up on after the agent read it: its answer is owed. */
    bool hasWithdrawnKeeps() const noexcept { return ! withdrawnKeeps.empty(); }
    /** The agent started again: no agent that read a withdrawn KEEP is left. */
    void agentRestarted() { withdrawnKeeps.clear(); }
    /** Logs an agent event that answers nothing, once per line and request. */
    void logUnmatchedVerdict (const juce::String& line, int requestId);

    //==============================================================================
    // The take and its base.

    /** A take opens (or opens again): chooses its base and carries `take`
        onto the song as the user has it when they differ. */
    void takeOpening (Song& take);
    /** The take was carried onto the song: the song it was carried onto. */
    bool isCarried() const noexcept { return carried; }
    /** Writes the carried take and the song it was carried onto as the take
        file and its base (what the agent merges on KEEP); false with
        `error` when either cannot be written. */
    bool writeCarriedTake (const Song& take, juce::String& error);
    /** The song the take was built on; null when none is known. */
    const Song* getBase() const noexcept { return hasTakeBase ? &takeBase : nullptr; }
    /** The three-way merge of an accepted take: its base (`mine` when none
        is known), the user's song now and the agent's merged song. */
    TakeMerge mergeAccepted (const Song& mine, const Song& theirs) const;
    /** The review ended (KEEP merged, PASS, abandoned or cleared): the KEEP
        in flight and the base go. */
    void reviewEnded();

private:
    Window& window;
    SongSession& session;

    int keepRequestId = 0;
    bool keepDoneSeen = false;
    std::set<int> withdrawnKeeps;
    std::set<int> passRequestIds;
    juce::String unmatchedVerdictKey;
    Song takeBase;
    bool hasTakeBase = false;
    bool carried = false;
    Song carriedOnto;
};

} // namespace vexadaw
