// The take controller without a window: a real session on a song file in a
// temporary project, and a window that only records what it was asked. A
// take is a transaction: its base is the song its request found (on disk,
// so it holds across a reopen), the merge is three-way against it, only
// the verdict's own answer settles it, and a KEEP given up on never lands.

#include "builder/BuilderTestSupport.h"
#include "session/SongSession.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "window/controllers/TakeController.h"

#include <gtest/gtest.h>

using namespace vexadaw;

namespace
{
/** The rest of the window, as far as the take side reaches it. */
struct RecordingTakeWindow final : TakeController::Window
{
    explicit RecordingTakeWindow (SongSession& s)
        : session (s)
    {
    }
    void logToChat (const juce::String& line) override { chat.add (line); }
    void saveSong() override { session.saveSong(); }
    bool songFileNamesTracks() const override { return true; }
    bool takePending() const override { return pending; }
    juce::File takeFile (const juce::String& extension) const override
    {
        return session.songFile().getSiblingFile ("_prop_" + session.songName() + extension);
    }
    bool withdrawRequest (int requestId) override
    {
        withdrawn.add (juce::String (requestId));
        return ! agentReadIt;
    }

    SongSession& session;
    bool pending = false, agentReadIt = false;
    juce::StringArray chat, withdrawn;
};

Song twoTracks()
{
    Song song;
    song.bpm = 120.0;
    auto keys = buildertest::faustTrack ("keys", "pad_warm");
    keys.notes = { { 0.0, 1.0, 60, 0.8 } };
    auto bass = buildertest::faustTrack ("bass", "bass_warm");
    bass.notes = { { 0.0, 1.0, 36, 0.8 } };
    song.tracks = { keys, bass };
    return song;
}

class Takes : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    buildertest::TempRoot root;
    juce::File file = root.file ("songs/s.json", songToText (twoTracks()));
    std::unique_ptr<SongSession> session = open();
    std::unique_ptr<RecordingTakeWindow> window = std::make_unique<RecordingTakeWindow> (*session);
    std::unique_ptr<TakeController> takes = std::make_unique<TakeController> (*window, *session);

    std::unique_ptr<SongSession> open()
    {
        auto s = std::make_unique<SongSession> (root.root);
        EXPECT_TRUE (s->loadSong (file));
        return s;
    }

    /** The window closes and opens the song again. */
    void reopen()
    {
        takes.reset();
        window.reset();
        session = open();
        window = std::make_unique<RecordingTakeWindow> (*session);
        takes = std::make_unique<TakeController> (*window, *session);
    }

    /** The agent's take of the song as the request found it: keys gains a
        note and the tempo goes to 123. */
    Song agentsTake() const
    {
        Song take;
        EXPECT_TRUE (parseSong (window->takeFile (".base"), take));
        take.bpm = 123.0;
        take.tracks[0].notes.push_back ({ 2.0, 1.0, 64, 0.8 });
        return take;
    }
};
} // namespace

TEST_F (Takes, TheBaseIsTheSongTheRequestFoundEvenAfterAReopen)
{
    takes->requestGoingOut ("prompt");
    ASSERT_TRUE (window->takeFile (".base").existsAsFile()) << "the base is kept beside the take";
    const auto take = agentsTake();

    // A verdict or a request during a review is no new base.
    session->song().bpm = 99.0;
    takes->requestGoingOut ("accept");
    window->pending = true;
    takes->requestGoingOut ("prompt");
    window->pending = false;
    ASSERT_NE (takes->getBase(), nullptr);
    EXPECT_EQ (takes->getBase()->bpm, 120.0);

    // The user sets the tempo to 130 and mutes bass, the window closes and
    // opens the song again: the take is carried onto the song as the user
    // has it, measured against the base on disk.
    session->song().bpm = 130.0;
    session->song().tracks[1].muted = true;
    session->saveSong();
    reopen();
    EXPECT_EQ (takes->getBase(), nullptr);
    auto opened = take;
    takes->takeOpening (opened);
    ASSERT_NE (takes->getBase(), nullptr);
    EXPECT_EQ (takes->getBase()->bpm, 120.0);
    EXPECT_TRUE (takes->isCarried());
    EXPECT_EQ (opened.bpm, 130.0) << "the user's tempo stands";
    EXPECT_TRUE (opened.tracks[1].muted) << "and so does the mute";
    EXPECT_EQ (opened.tracks[0].notes.size(), 2u) << "the take's note is in";
    EXPECT_TRUE (window->chat.joinIntoString ("\n").contains ("kept your tempo 130 over the take's 123"))
        << window->chat.joinIntoString ("\n");

    // The review ends: so does the base; a staged earlier version is
    // measured against the song as it is.
    takes->reviewEnded();
    EXPECT_EQ (takes->getBase(), nullptr);
    window->takeFile (".preview").replaceWithText ("{}");
    auto staged = take;
    takes->takeOpening (staged);
    EXPECT_FALSE (takes->isCarried());
    EXPECT_EQ (takes->getBase()->bpm, 130.0);
}

TEST_F (Takes, TheMergeIsThreeWayAgainstTheBase)
{
    takes->requestGoingOut ("prompt");
    const auto theirs = agentsTake();
    auto mine = session->song();
    mine.bpm = 130.0;
    mine.tracks[1].gainDb = -6.0;

    const auto merged = takes->mergeAccepted (mine, theirs);
    EXPECT_EQ (merged.song.bpm, 130.0) << "the user's tempo wins where both changed it";
    EXPECT_EQ (merged.song.tracks[1].gainDb, -6.0) << "a change only the user made stays";
    EXPECT_EQ (merged.song.tracks[0].notes.size(), 2u) << "a change only the take made goes in";
    EXPECT_EQ (merged.notApplied.joinIntoString ("|"), "bpm 123");

    // Without the base the user's song would be taken for it: the take's
    // tempo would win over the user's.
    takes->reviewEnded();
    EXPECT_EQ (takes->mergeAccepted (mine, theirs).song.bpm, 123.0);
}

TEST_F (Takes, OnlyAVerdictsOwnAnswerSettlesIt)
{
    takes->keepSent (7);
    EXPECT_EQ (takes->acceptedArrived (6, true), TakeController::Accepted::nothing) << "another request's";
    EXPECT_EQ (takes->acceptedArrived (6, true), TakeController::Accepted::nothing);
    EXPECT_EQ (takes->acceptedArrived (0, true), TakeController::Accepted::nothing) << "an old agent's, without id";
    EXPECT_EQ (takes->acceptedArrived (7, false), TakeController::Accepted::nothing) << "no KEEP in flight";
    EXPECT_EQ (takes->acceptedArrived (7, true), TakeController::Accepted::theKeep);
    EXPECT_EQ (window->chat.size(), 3) << "each unmatched answer logged once:\n" << window->chat.joinIntoString ("\n");
    EXPECT_TRUE (window->chat[0].contains ("(request 6)"));

    // The KEEP's own "done" in a batch tells the window it did not merge.
    takes->beginEventBatch();
    EXPECT_FALSE (takes->doneArrived (3, true));
    EXPECT_FALSE (takes->keepFinishedUnmerged());
    takes->doneArrived (7, true);
    EXPECT_TRUE (takes->keepFinishedUnmerged());

    takes->passSent (3);
    EXPECT_FALSE (takes->rejectionExpected (4));
    EXPECT_TRUE (takes->rejectionExpected (3));
    EXPECT_FALSE (takes->rejectionExpected (3)) << "answered once";
}

TEST_F (Takes, AKeepGivenUpOnIsTakenBackOrNeverLands)
{
    // The agent has not read it: it is taken back from disk.
    takes->keepSent (5);
    takes->withdrawKeep();
    EXPECT_EQ (window->withdrawn.joinIntoString (","), "5");
    EXPECT_EQ (takes->getKeepRequestId(), 0);
    EXPECT_FALSE (takes->hasWithdrawnKeeps());

    // The agent read it already: its late "accepted" is refused, and once
    // it answered the window may save again.
    window->agentReadIt = true;
    takes->keepSent (6);
    takes->withdrawKeep();
    EXPECT_TRUE (takes->hasWithdrawnKeeps());
    EXPECT_EQ (takes->acceptedArrived (6, false), TakeController::Accepted::withdrawnKeep);
    EXPECT_TRUE (window->chat.joinIntoString ("\n").contains ("ignored a late 'accepted'"));
    EXPECT_FALSE (takes->hasWithdrawnKeeps());

    // One that only ever says "done" owes nothing more after it.
    takes->keepSent (8);
    takes->withdrawKeep();
    EXPECT_TRUE (takes->doneArrived (8, false));
    EXPECT_FALSE (takes->hasWithdrawnKeeps());

    // A restarted agent read none of them.
    takes->keepSent (9);
    takes->withdrawKeep();
    takes->agentRestarted();
    EXPECT_FALSE (takes->hasWithdrawnKeeps());
    EXPECT_EQ (takes->acceptedArrived (9, false), TakeController::Accepted::nothing);
}
