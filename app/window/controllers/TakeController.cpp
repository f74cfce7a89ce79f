#include "TakeController.h"

#include "session/SongSession.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"

namespace vexadaw
{

namespace
{
/** "kept your tempo 130 over the take's 123" for each change of the take's
    that met one of the user's (TakeMerge::notApplied), joined by "; ". */
juce::String keptOverTakeText (const juce::StringArray& notApplied, const Song& mine)
{
    juce::StringArray parts;
    for (const auto& item : notApplied)
    {
        if (item.startsWith ("bpm "))
            parts.add ("your tempo " + juce::String (mine.bpm) + " over the take's " + item.substring (4));
        else if (item.startsWith ("removal of track") || item.contains ("changes to a track you removed"))
            parts.add ("your song over the take's " + item);
        else if (item.containsChar (' '))
            parts.add ("your " + item.upToLastOccurrenceOf (" ", false, false) + " over the take's " +
                       item.fromLastOccurrenceOf (" ", false, false));
        else
            parts.add ("your " + item + " over the take's");
    }
    return parts.joinIntoString ("; ");
}
} // namespace

TakeController::TakeController (Window& w, SongSession& s)
    : window (w)
    , session (s)
{
}

//==============================================================================
// Requests and their ids.

void TakeController::requestGoingOut (const juce::String& type)
{
    // The agent reads the song file when it takes the request; its tracks
    // carry their identities there, so that a take is matched with the song
    // track by track whatever is renamed or moved meanwhile.
    const bool newIds = giveTracksIds (session.song().tracks);
    if (session.unsavedCountdown >= 0 || newIds || ! window.songFileNamesTracks())
        window.saveSong();
    // A request while no take is under review may bring one, built on the
    // song as it is now: that is its base (a revision keeps the base of the
    // take it revises). It is kept on disk beside the take.
    if (type == "accept" || type == "reject" || window.takePending())
        return;
    takeBase = session.song();
    hasTakeBase = true;
    window.takeFile (".surgical").deleteFile();
    juce::String error;
    if (! saveSongFile (takeBase, window.takeFile (".base"), &error))
        window.logToChat ("[ui] could not keep the song this request is asked of (" + error +
                          ") - a take it brings is measured against the song when it arrives");
}

bool TakeController::rejectionExpected (int requestId)
{
    if (passRequestIds.erase (requestId) > 0)
        return true;
    logUnmatchedVerdict ("[ui] ignored a 'rejected' from the agent: no PASS was waiting for it", requestId);
    return false;
}

TakeController::Accepted TakeController::acceptedArrived (int requestId, bool keepInFlight)
{
    if (withdrawnKeeps.count (requestId) > 0)
    {
        withdrawnKeeps.erase (requestId);
        window.logToChat ("[ui] ignored a late 'accepted' for a KEEP you no longer wait for - " + session.songName() +
                          " stays as you have it");
        return Accepted::withdrawnKeep;
    }
    if (! keepInFlight || requestId == 0 || requestId != keepRequestId)
    {
        logUnmatchedVerdict ("[ui] ignored an 'accepted' from the agent: no KEEP of '" + session.songName() +
                                 "' was waiting for it",
                             requestId);
        return Accepted::nothing;
    }
    return Accepted::theKeep;
}

bool TakeController::doneArrived (int requestId, bool keepInFlight)
{
    if (keepInFlight && requestId != 0 && requestId == keepRequestId)
        keepDoneSeen = true;
    return withdrawnKeeps.erase (requestId) > 0 && withdrawnKeeps.empty() && ! keepInFlight;
}

void TakeController::withdrawKeep()
{
    if (keepRequestId == 0)
        return;
    // Taken back before the agent reads it; one it read already may still
    // merge, and its "accepted" is then refused.
    if (! window.withdrawRequest (keepRequestId))
        withdrawnKeeps.insert (keepRequestId);
    keepRequestId = 0;
}

void TakeController::logUnmatchedVerdict (const juce::String& line, int requestId)
{
    // Once per request: an agent that repeats itself is not news.
    const auto key = line + "|" + juce::String (requestId);
    if (key == unmatchedVerdictKey)
        return;
    unmatchedVerdictKey = key;
    window.logToChat (line +
                      (requestId > 0 ? " (request " + juce::String (requestId) + ")" : " (it names no request)"));
}

//==============================================================================
// The take and its base.

void TakeController::takeOpening (Song& take)
{
    // Tracks added since the request are tracks of their own.
    giveTracksIds (session.song().tracks);
    // A take was built on the song its request found, kept beside the take
    // file when the request went out (so it holds across a reopen or a song
    // switch); a staged earlier version, or a take no request of this
    // program asked for, is measured against the song as it is now.
    const bool preview = window.takeFile (".preview").existsAsFile();
    if (! hasTakeBase || preview)
    {
        Song stored;
        const auto baseFile = window.takeFile (".base");
        const bool haveStored = ! preview && baseFile.existsAsFile() && parseSong (baseFile, stored);
        takeBase = haveStored ? std::move (stored) : session.song();
        hasTakeBase = true;
    }

    carried = false;
    carriedOnto = Song();
    const auto& now = session.song();
    if (preview || songToText (takeBase) == songToText (now))
        return;
    // The user changed the song since the request: the take's own changes
    // are carried onto the song as it is now (tracks matched as the merge
    // matches them, so a track deleted, renamed or moved meanwhile is still
    // the same track), and where both changed the same thing the user's
    // change stands. The review, the trim and the KEEP's merge then measure
    // the carried take against this song.
    auto result = mergeTake (takeBase, now, take);
    take = std::move (result.song);
    carried = true;
    carriedOnto = now;
    if (! result.notApplied.isEmpty())
        window.logToChat ("[ui] kept " + keptOverTakeText (result.notApplied, now));
}

bool TakeController::writeCarriedTake (const Song& take, juce::String& error)
{
    // The agent merges the take as carried onto the song; its base is the
    // song it was carried onto.
    if (! saveSongFile (take, window.takeFile (".json"), &error) ||
        ! saveSongFile (carriedOnto, window.takeFile (".base"), &error))
        return false;
    takeBase = carriedOnto;
    carried = false;
    return true;
}

TakeMerge TakeController::mergeAccepted (const Song& mine, const Song& theirs) const
{
    return mergeTake (hasTakeBase ? takeBase : mine, mine, theirs);
}

void TakeController::reviewEnded()
{
    keepRequestId = 0;
    takeBase = Song();
    hasTakeBase = false;
}

} // namespace vexadaw
