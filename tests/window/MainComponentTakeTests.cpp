// A take in the main component, driven the way the agent drives it: event
// lines appended to events.jsonl and read by main-timer ticks called
// directly, take files in a fixture root, request.json read back as the
// agent would. Streaming, review, KEEP with held items and notes, the merge,
// PASS and its note, the verdict queue, the faults KEEP must survive, the
// chat's MIDI cards, the transport on a JACK dummy server, and screenshots.
// Runs under Xvfb and a JACK dummy server of its own.
#include "WindowTestSupport.h"
#include "agent/link/AgentFiles.h"
#include "core/JsonText.h"
#include "live/LiveEdit.h"
#include "song/SongReader.h"
#include "song/SongWriter.h"
#include "song/SongTime.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <set>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;
using vexadaw::test::waitFor;

namespace
{
juce::String notesJson (const std::vector<std::pair<double, int>>& notes)
{
    juce::StringArray n;
    for (auto [start, pitch] : notes)
        n.add ("{\"start\": " + juce::String (start) + ", \"len\": 1, \"pitch\": " + juce::String (pitch) +
               ", \"vel\": 0.8}");
    return "[" + n.joinIntoString (", ") + "]";
}

juce::String track (const juce::String& name, const juce::String& notes, const juce::String& id = "pad_warm")
{
    return "{\"name\": \"" + name + "\", \"source\": {\"kind\": \"faust\", \"id\": \"" + id +
           "\"}, \"notes\": " + notes + "}";
}

juce::String songJson (const juce::StringArray& tracks, int bars = 4)
{
    return "{\"bpm\": 120, \"lengthBars\": " + juce::String (bars) + ", \"tracks\": [" + tracks.joinIntoString (", ") +
           "]}";
}

/** The song "s": keys and bass; VEXADAW_NO_SIDECAR so the test plays the
    agent's part. */
struct Fixture : FixtureRoot
{
    ScopedEnv songVariable{ "VEXADAW_SONG", "s" };
    ScopedEnv noSidecar{ "VEXADAW_NO_SIDECAR", "1" };
    juce::String baseText =
        songJson ({ track ("keys", notesJson ({ { 0, 60 } })), track ("bass", notesJson ({ { 0, 36 } })) });
    juce::File file = [this]
    {
        auto f = song ("s");
        f.replaceWithText (baseText);
        return f;
    }();

    juce::File ipc() const { return root.getChildFile ("agent/ipc"); }
    juce::File request() const { return ipc().getChildFile ("request.json"); }
    juce::File take (const juce::String& suffix = {}) const { return song ("_prop_s" + suffix); }

    /** Appends event lines and runs four main-timer ticks (one event poll). */
    void emit (MainComponent& mc, const juce::StringArray& events) const
    {
        ipc().createDirectory();
        juce::String text;
        for (const auto& e : events)
            text << e << "\n";
        ipc().getChildFile ("events.jsonl").appendText (text);
        for (int i = 0; i < 4; ++i)
            mc.tick();
    }

    static juce::String event (const juce::String& kind, const juce::String& members = {})
    {
        return "{\"kind\": \"" + kind + "\", \"song\": \"s\", \"t\": 1" + (members.isEmpty() ? "" : ", " + members) +
               "}";
    }

    /** The agent's answer to the last request the window sent: its id
        echoed. */
    static juce::String reply (MainComponent& mc, const juce::String& kind, const juce::String& members = {})
    {
        return event (kind, "\"id\": " + juce::String (mc.getAgentLink().requests.getLastId()) +
                                (members.isEmpty() ? "" : ", " + members));
    }

    juce::var readRequest() const
    {
        juce::var v;
        EXPECT_TRUE (parseJsonText (request().loadFileAsString(), v).wasOk()) << request().loadFileAsString();
        return v;
    }
};

bool chatHas (MainComponent& mc, const juce::String& start)
{
    for (const auto& line : mc.getChatLog())
        if (line.startsWith (start))
            return true;
    return false;
}

juce::String chatLine (MainComponent& mc, const juce::String& start)
{
    for (const auto& line : mc.getChatLog())
        if (line.startsWith (start))
            return line;
    return {};
}

void writeGallery (MainComponent& mc, const juce::String& name)
{
    // Let the deck's slide-in and the badge's fade finish first.
    for (int i = 0; i < 12; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (35);
        mc.tick();
    }
    auto image = mc.createComponentSnapshot (mc.getLocalBounds(), true, 1.0f);
    const juce::File folder (VEXADAW_GALLERY);
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

/** The take the review tests open: keys gains a note at beat 9, bass
    changes, and a new "pads" track comes in. */
juce::String reviewTake()
{
    return songJson ({ track ("keys", notesJson ({ { 0, 60 }, { 9, 60 }, { 2, 64 } })),
                       track ("bass", notesJson ({ { 0, 36 }, { 4, 38 } })),
                       track ("pads", notesJson ({ { 0, 48 } })) });
}
} // namespace

TEST (MainComponentTake, StreamReviewKeepWithHeldPartsAndMerge)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    auto& deck = mc.getProposalDeck();
    auto& desk = mc.getTakeDesk();

    // The ghost streams in three steps, each adding notes to keys.
    std::vector<std::vector<std::pair<double, int>>> steps{ { { 0, 60 }, { 1, 62 } },
                                                            { { 0, 60 }, { 1, 62 }, { 2, 64 } },
                                                            { { 0, 60 }, { 1, 62 }, { 2, 64 }, { 3, 65 } } };
    for (const auto& notes : steps)
    {
        fx.take (".ghost").replaceWithText (
            songJson ({ track ("keys", notesJson (notes)), track ("bass", notesJson ({ { 0, 36 } })) }));
        fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s.ghost\"") });
        EXPECT_TRUE (mc.take.liveTakeStreaming);
        EXPECT_EQ (deck.getMode(), 1);
    }
    EXPECT_EQ (desk.streamLaneRebuilds, 0) << "notes alone never rebuild the lanes";
    EXPECT_EQ (mc.getListenButton().getButtonText(), "Listen live");
    EXPECT_TRUE (mc.getListenButton().isVisible());
    EXPECT_EQ (deck.getAdded(), 3);
    ASSERT_EQ (desk.flowCardList.size(), 1u);
    EXPECT_EQ (desk.flowCardList[0]->arrivals.size(), 3u) << "each update's new notes arrive once";

    // A new track in the stream rebuilds the lanes once per change of the ghost set.
    const auto withPads =
        songJson ({ track ("keys", notesJson ({ { 0, 60 } })), track ("bass", notesJson ({ { 0, 36 } })),
                    track ("pads", notesJson ({ { 0, 48 } })) });
    fx.take (".ghost").replaceWithText (withPads);
    fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s.ghost\"") });
    fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s.ghost\"") });
    EXPECT_EQ (desk.streamLaneRebuilds, 1);
    writeGallery (mc, "take_window_streaming");

    // The proposal: mode 2, its "[take] " line with the badge first.
    fx.take().replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\", \"surgical\": {\"note_changes\": 3, "
                                               "\"touched_tracks\": [\"keys\", \"bass\"], \"receipts\": [\"x\"]}") });
    ASSERT_TRUE (mc.hasPendingTake());
    EXPECT_FALSE (mc.take.liveTakeStreaming);
    EXPECT_EQ (deck.getMode(), 2);
    EXPECT_TRUE (chatLine (mc, "[take] ").startsWith ("[take] SURGICAL: 3 notes")) << chatLine (mc, "[take] ");
    EXPECT_TRUE (mc.getStatus().startsWith ("take pending on s - SURGICAL: 3 notes")) << mc.getStatus();
    ASSERT_EQ (desk.items.size(), 3u);
    EXPECT_EQ (desk.items[1].text(), "changed|bass");
    EXPECT_TRUE (desk.itemsBar.isVisible());

    // Audition: mode 3, and back.
    mc.toggleListen();
    EXPECT_EQ (deck.getMode(), 3);
    mc.toggleListen();
    EXPECT_EQ (deck.getMode(), 2);

    // Hold back the bass and keys' note at beat 9.
    mc.toggleHeldItem (1);
    EXPECT_EQ (desk.keepButton.getButtonText(), "KEEP 2/3");
    const auto& keysDiff = mc.lanesState.takeDiff.tracks[0];
    size_t beatNine = 0;
    while (beatNine < keysDiff.added.size() && keysDiff.added[beatNine].start != 9.0)
        ++beatNine;
    ASSERT_LT (beatNine, keysDiff.added.size());
    mc.toggleHunk (&keysDiff, beatNine);
    EXPECT_TRUE (mc.getStatus().startsWith ("hunk dropped from the take (1 held back)"));
    writeGallery (mc, "take_window_pending_held");

    mc.sendVerdict (true, {});
    mc.sendVerdict (true, {});
    const auto request = fx.readRequest();
    EXPECT_EQ (request["type"].toString(), "accept");
    EXPECT_TRUE ((bool)request["cherry"]);
    ASSERT_TRUE (request["held_back"].isArray());
    EXPECT_EQ (request["held_back"][0].toString(), "keys: C4 @ b3.25");
    EXPECT_EQ (mc.getAgentLink().requests.getLastId(), 1) << "KEEP twice sends one request";
    EXPECT_EQ (desk.keepButton.getButtonText(), "Keeping...");
    EXPECT_TRUE (deck.isVerdictInFlight());
    EXPECT_TRUE (chatHas (mc, "[ui] cherry-pick: 1 item(s) reverted, 2 kept"));
    EXPECT_TRUE (chatHas (mc, "[ui] hunk cherry-pick: 1 note(s) held back from the take"));
    for (auto* card : desk.flowCardList)
        EXPECT_TRUE (card->isFrozen());

    // The take file is what the agent merges: bass as it was, the held note gone.
    Song trimmed;
    ASSERT_TRUE (parseSong (fx.take(), trimmed));
    ASSERT_EQ (trimmed.tracks.size(), 3u);
    EXPECT_EQ (trimmed.tracks[1].notes.size(), 1u);
    EXPECT_EQ (trimmed.tracks[0].notes.size(), 2u);
    writeGallery (mc, "take_window_keeping");

    // The agent merges and says so.
    fx.request().deleteFile();
    fx.file.replaceWithText (fx.take().loadFileAsString());
    fx.take().deleteFile();
    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
    EXPECT_FALSE (mc.hasPendingTake());
    EXPECT_FALSE (deck.isVerdictInFlight());
    EXPECT_EQ (mc.getSession().song().tracks.size(), 3u) << "the merged song was reloaded";
    EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").startsWith ("[ui] MERGED: +2/-0 notes"))
        << "the held-back note and the reverted bass did not merge: " << chatLine (mc, "[ui] MERGED: ");
    EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").isNotEmpty()) << chatLine (mc, "[ui] MERGED: ");
    EXPECT_TRUE (deck.isHiding() || deck.getMode() == 0) << "the deck slides out";
    EXPECT_FALSE (mc.lanesState.settle.notes.empty());
    writeGallery (mc, "take_window_settled_cards");
}

// The agent writes the merged song before it says "accepted"; a file sync
// in between must neither adopt the merge as another window's change nor
// leave the merge line with nothing to name.
TEST (MainComponentTake, TheMergeIsMeasuredAgainstTheSongTheKeepWasSentFor)
{
    Fixture fx;
    MainComponent mc;
    fx.take().replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    ASSERT_TRUE (mc.hasPendingTake());
    mc.sendVerdict (true, {});
    EXPECT_EQ (mc.getStatus(), "keeping the take - the agent merges it into s");

    // The agent takes the request and writes the merged song ...
    fx.request().deleteFile();
    fx.file.replaceWithText (fx.take().loadFileAsString());
    fx.file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    fx.take().deleteFile();
    // ... and the window's file sync looks before the event arrives.
    for (int i = 0; i < 46; ++i)
        mc.tick();
    EXPECT_FALSE (chatHas (mc, "[sync] ")) << "the merge is the agent's, not another window's";

    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
    EXPECT_FALSE (mc.hasPendingTake());
    EXPECT_EQ (mc.getSession().song().tracks.size(), 3u);
    EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").startsWith ("[ui] MERGED: +4/-0 notes"))
        << chatLine (mc, "[ui] MERGED: ");
    EXPECT_EQ (mc.getStatus(), "take merged into s");

    // Once merged, the sync follows the file again.
    for (int i = 0; i < 46; ++i)
        mc.tick();
    EXPECT_FALSE (chatHas (mc, "[sync] "));
}

TEST (MainComponentTake, PassOpensTheNoteThenSends)
{
    struct Case
    {
        const char* what;
        std::function<void (MainComponent&)> send;
        juce::String reason; ///< empty: no "reason" member
    };
    const Case cases[] = {
        { "second click sends the trimmed note",
          [] (MainComponent& mc)
          {
              mc.getProposalDeck().getNoteEditor().setText ("  too loud  ");
              mc.passClicked();
          },
          "too loud" },
        { "a chip sends its label", [] (MainComponent& mc) { mc.getProposalDeck().feedbackChipClicked (0); },
          "too bright" },
        { "Enter sends the editor's text",
          [] (MainComponent& mc)
          {
              mc.getProposalDeck().getNoteEditor().setText ("darker");
              mc.getProposalDeck().getNoteEditor().onReturnKey();
          },
          "darker" },
        { "an empty note sends no reason", [] (MainComponent& mc) { mc.passClicked(); }, {} },
    };
    for (const auto& c : cases)
    {
        Fixture fx;
        MainComponent mc;
        fx.take().replaceWithText (reviewTake());
        fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
        ASSERT_TRUE (mc.hasPendingTake()) << c.what;

        mc.passClicked();
        EXPECT_TRUE (mc.getProposalDeck().isNoteOpen()) << c.what;
        EXPECT_EQ (mc.getTakeDesk().passButton.getButtonText(), "PASS anyway");
        EXPECT_FALSE (fx.request().exists()) << c.what << ": the first click sends nothing";
        if (juce::String (c.what) == "second click sends the trimmed note")
            writeGallery (mc, "take_window_note_open");

        c.send (mc);
        ASSERT_TRUE (fx.request().existsAsFile()) << c.what;
        const auto request = fx.readRequest();
        EXPECT_EQ (request["type"].toString(), "reject") << c.what;
        EXPECT_EQ (request.hasProperty ("reason"), c.reason.isNotEmpty()) << c.what;
        EXPECT_EQ (request["reason"].toString(), c.reason) << c.what;
        EXPECT_FALSE (mc.hasPendingTake()) << c.what;
        EXPECT_EQ (mc.getStatus(), "take passed - s stays as it was") << c.what;
        EXPECT_EQ (mc.getTakeDesk().passButton.getButtonText(), "PASS") << c.what;
        EXPECT_TRUE (fx.take().existsAsFile()) << c.what << ": the agent removes a passed take, not the window";
    }
}

TEST (MainComponentTake, PassOnAPreviewWritesNothingAndGoesBackToNow)
{
    Fixture fx;
    MainComponent mc;
    fx.take().replaceWithText (reviewTake());
    fx.root.getChildFile ("songs/_prop_s.preview").replaceWithText ("rev");
    mc.openProposal ("_prop_s");
    ASSERT_TRUE (mc.hasPendingTake());
    mc.getTakeDesk().previewLabel = "v3";
    mc.passClicked();
    mc.passClicked();
    EXPECT_FALSE (fx.request().exists());
    EXPECT_FALSE (mc.hasPendingTake());
    EXPECT_FALSE (fx.take().exists());
    EXPECT_FALSE (fx.root.getChildFile ("songs/_prop_s.preview").exists());
    EXPECT_EQ (mc.getStatus(), "back to NOW - the working state of s");
}

TEST (MainComponentTake, KeepWhileTheAgentHoldsARequestIsWrittenOnceItIsTaken)
{
    Fixture fx;
    MainComponent mc;
    fx.take().replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    fx.request().replaceWithText ("{\"id\": 99}");
    mc.sendVerdict (true, {});
    EXPECT_EQ (mc.getStatus(), "agent is mid-run - your accept is queued (the take is safe)");
    EXPECT_EQ (fx.request().loadFileAsString(), "{\"id\": 99}");

    // Once the agent has taken its request, a later retry writes the verdict.
    fx.request().deleteFile();
    ASSERT_TRUE (waitFor ([&] { return fx.request().existsAsFile(); }, 30000));
    EXPECT_EQ (fx.readRequest()["type"].toString(), "accept");
    EXPECT_EQ (mc.getStatus(), "verdict sent to the agent");
}

// KEEP must never leave "Keeping..." behind nor send what the user held back.
TEST (MainComponentTake, KeepSurvivesAnAgentThatDoesNotMerge)
{
    struct Case
    {
        const char* what;
        std::function<void (Fixture&, MainComponent&)> after;
    };
    const Case cases[] = {
        { "done without accepted",
          [] (Fixture& fx, MainComponent& mc)
          {
              fx.request().deleteFile();
              fx.emit (mc, { Fixture::reply (mc, "done") });
          } },
        { "an error event", [] (Fixture& fx, MainComponent& mc)
          { fx.emit (mc, { Fixture::reply (mc, "error", "\"text\": \"boom\"") }); } },
        { "the sidecar relaunched", [] (Fixture&, MainComponent& mc) { mc.getAgentLink().sidecar.beforeLaunch(); } },
    };
    for (const auto& c : cases)
    {
        Fixture fx;
        MainComponent mc;
        fx.take().replaceWithText (reviewTake());
        fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
        mc.sendVerdict (true, {});
        ASSERT_EQ (mc.getTakeDesk().keepButton.getButtonText(), "Keeping...") << c.what;
        c.after (fx, mc);
        EXPECT_FALSE (mc.getProposalDeck().isVerdictInFlight()) << c.what;
        EXPECT_EQ (mc.getTakeDesk().keepButton.getButtonText(), "KEEP") << c.what;
        EXPECT_TRUE (mc.getTakeDesk().keepButton.isEnabled()) << c.what;
        EXPECT_TRUE (mc.hasPendingTake()) << c.what << ": the take stays reviewable";
        EXPECT_TRUE (mc.getStatus().startsWith ("KEEP did not land")) << c.what << ": " << mc.getStatus();
    }

    // The "done" of the run the agent was busy with when KEEP went out is not
    // the KEEP's own.
    Fixture fx;
    MainComponent mc;
    fx.take().replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    PromptInput revise;
    revise.text = "brighter";
    revise.takePending = true;
    mc.getAgentLink().sendPrompt (revise);
    const int run = mc.getAgentLink().requests.getLastId();
    mc.sendVerdict (true, {});
    fx.emit (mc, { Fixture::event ("done", "\"id\": " + juce::String (run)) });
    EXPECT_TRUE (mc.getProposalDeck().isVerdictInFlight());
    EXPECT_FALSE (mc.getAgentLink().isBusy()) << "the run's own done ends the run";
    fx.emit (mc, { Fixture::reply (mc, "done") });
    EXPECT_FALSE (mc.getProposalDeck().isVerdictInFlight());
}

TEST (MainComponentTake, KeepSendsNothingWhenTheHeldPartsCannotBeTakenOut)
{
    Fixture fx;
    MainComponent mc;
    fx.take().replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    mc.toggleHeldItem (1);
    fx.file.replaceWithText ("{ not json");
    mc.sendVerdict (true, {});
    EXPECT_FALSE (fx.request().exists()) << "an accept would merge the held-back bass";
    EXPECT_TRUE (chatHas (mc, "[ui] KEEP not sent: "));
    EXPECT_TRUE (mc.hasPendingTake());
    EXPECT_FALSE (mc.getProposalDeck().isVerdictInFlight());
    EXPECT_EQ (fx.take().loadFileAsString(), reviewTake());
}

TEST (MainComponentTake, EventTakeNamesOtherThanThisSongsAreNeverRead)
{
    Fixture fx;
    MainComponent mc;
    // A valid song where a crafted name would lead.
    fx.root.getChildFile ("x.json").replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s.ghost/../../x\""),
                   Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s/../../x\"") });
    EXPECT_FALSE (mc.take.liveTakeStreaming);
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s/../../x\"") });
    EXPECT_FALSE (mc.hasPendingTake());
    EXPECT_FALSE (chatHas (mc, "[ui] a take landed for")) << "no song is named so";
    EXPECT_TRUE (chatHas (mc, "[ui] ignored a take named '_prop_s/../../x': no song's take is named so"));
    EXPECT_TRUE (chatHas (mc, "[ui] ignored a streamed take named '_prop_s/../../x': no song's take is named so"));
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"evil\\n\""),
                   Fixture::event ("proposal_progress", "\"ghost\": \"_prop_../other.ghost\"") });
    EXPECT_TRUE (chatHas (mc, "[ui] ignored a take named 'evil?': no song's take is named so"))
        << mc.getChatLog().joinIntoString ("\n");
    EXPECT_TRUE (chatHas (mc, "[ui] ignored a streamed take named '_prop_../other.ghost'"));
    EXPECT_FALSE (chatHas (mc, "[ui] the agent is streaming a take for '../other'"));

    // Another song's stream is announced once.
    for (int i = 0; i < 3; ++i)
        fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_other.ghost\"") });
    int notices = 0;
    for (const auto& line : mc.getChatLog())
        notices += line == "[ui] the agent is streaming a take for 'other' - open that song to watch it" ? 1 : 0;
    EXPECT_EQ (notices, 1);
}

TEST (MainComponentTake, ChatCardsFollowTheStream)
{
    Fixture fx;
    // Eight tracks; the take changes all of them, one with 9000 notes.
    juce::StringArray base, changed;
    juce::StringArray big;
    for (int n = 0; n < 9000; ++n)
        big.add ("{\"start\": " + juce::String (n * 0.25) + ", \"pitch\": 60}");
    for (int i = 0; i < 8; ++i)
    {
        base.add (track ("t" + juce::String (i), "[]"));
        changed.add (
            track ("t" + juce::String (i), i == 0 ? "[" + big.joinIntoString (",") + "]" : notesJson ({ { 0, 60 } })));
    }
    fx.file.replaceWithText (songJson (base, 600));
    MainComponent mc;
    fx.take (".ghost").replaceWithText (songJson (changed, 600));
    fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s.ghost\"") });
    auto& desk = mc.getTakeDesk();
    EXPECT_EQ (desk.flowCards.size(), 6u) << "six live cards at most";
    EXPECT_EQ (desk.flowSong.tracks[0].notes.size(), 3000u) << "9000 notes thinned to every third";

    // t1 renamed: its card retires and a card comes up for the new name.
    changed.set (1, track ("renamed", notesJson ({ { 0, 60 } })));
    fx.take (".ghost").replaceWithText (songJson (changed, 600));
    fx.emit (mc, { Fixture::event ("proposal_progress", "\"ghost\": \"_prop_s.ghost\"") });
    EXPECT_EQ (desk.flowCards.count ("t1"), 0u);
    EXPECT_EQ (desk.flowCards.count ("renamed"), 1u);
    int retired = 0;
    for (auto* card : desk.flowCardList)
        retired += card->state == 1 ? 1 : 0;
    EXPECT_EQ (retired, 1);

    // The stream ends without a take: every card retires, Listen goes.
    fx.emit (mc, { Fixture::event ("done") });
    EXPECT_FALSE (mc.take.liveTakeStreaming);
    EXPECT_TRUE (desk.flowCards.empty());
    EXPECT_FALSE (mc.getListenButton().isVisible());
    for (auto* card : desk.flowCardList)
        EXPECT_TRUE (card->isFrozen());
}

TEST (MainComponentTake, TheTransportPlaysTheTakeThenTheSongAfterPass)
{
    Fixture fx;
    MainComponent mc;
    auto* live = mc.getLiveEdit();
    ASSERT_NE (live->getEdit(), nullptr);
    VEXA_NEED_AUDIO_DEVICE (mc.getDeviceManager().getCurrentAudioDevice() != nullptr, "no audio device");
    fx.take().replaceWithText (reviewTake());
    const int songTracks = live->getEdit()->getAudioTracks().size();
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    EXPECT_EQ (live->getEdit()->getAudioTracks().size(), songTracks) << "the song plays while the take waits";

    mc.toggleListen();
    ASSERT_TRUE (mc.take.auditioningTake);
    EXPECT_EQ (live->getEdit()->getAudioTracks().size(), songTracks + 1) << "the edit now holds the take";
    mc.getTransport().togglePlay();
    auto& transport = live->getEdit()->getTransport();
    EXPECT_TRUE (waitFor ([&] { return transport.getPosition() > 0.1; }));

    mc.passClicked();
    mc.passClicked();
    EXPECT_FALSE (mc.take.auditioningTake);
    EXPECT_EQ (live->getEdit()->getAudioTracks().size(), songTracks) << "the song is back in the edit";
    // The song's edit took over the device: it plays on from where the take was.
    auto& songTransport = live->getEdit()->getTransport();
    EXPECT_TRUE (waitFor ([&] { return songTransport.isPlaying() && songTransport.getPosition() > 0.1; }));
    mc.getTransport().stop();
}

// The whole loop against the project's stand-in sidecar in its mock mode:
// a prompt, its proposal, KEEP, the merge.
TEST (MainComponentTake, TheStandInSidecarRunsTheWholeLoop)
{
    Fixture fx;
    ScopedEnv sidecarOn{ "VEXADAW_NO_SIDECAR", nullptr };
    fx.root.getChildFile ("agent/sidecar.py")
        .replaceWithText (juce::File (VEXADAW_SOURCE_ROOT).getChildFile ("agent/sidecar.py").loadFileAsString());
    MainComponent mc;
    auto& agent = mc.getAgentLink();
    agent.setMock (true);
    PromptInput prompt;
    prompt.text = "add a note";
    agent.sendPrompt (prompt);
    // The sidecar is a Python program: on a busy machine it can take many
    // seconds to start and to answer.
    auto tickUntil = [&] (const std::function<bool()>& condition)
    {
        return waitFor (
            [&]
            {
                mc.tick();
                return condition();
            },
            90000);
    };
    ASSERT_TRUE (tickUntil ([&] { return mc.hasPendingTake(); })) << mc.getChatLog().joinIntoString ("\n");
    EXPECT_TRUE (chatLine (mc, "[take] ").startsWith ("[take] SURGICAL: 1 note")) << chatLine (mc, "[take] ");
    ASSERT_TRUE (tickUntil ([&] { return ! agent.isBusy(); }));
    mc.sendVerdict (true, {});
    ASSERT_TRUE (tickUntil ([&] { return ! mc.hasPendingTake(); })) << mc.getChatLog().joinIntoString ("\n");
    EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").startsWith ("[ui] MERGED: +1/-0 notes"))
        << chatLine (mc, "[ui] MERGED: ");
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);
    agent.shutdown();
}

//==============================================================================
// The user's own edits and a KEEP: the agent merges the take into the song
// file it finds, the user may have changed the song meanwhile.

namespace
{
/** The stand-in agent's side of a KEEP: it takes the request and writes the
    take the window trimmed as the song. */
void agentWritesMerge (const Fixture& fx)
{
    fx.request().deleteFile();
    fx.file.replaceWithText (fx.take().loadFileAsString());
    fx.take().deleteFile();
}

Song songOnDisk (const Fixture& fx)
{
    Song song;
    EXPECT_TRUE (parseSong (fx.file, song)) << fx.file.loadFileAsString();
    return song;
}

TrackLane& lane (MainComponent& mc, int index)
{
    return *mc.getLanePanel().getLanes().at ((size_t)index);
}

struct HandEdit
{
    const char* what;
    std::function<void (MainComponent&)> make;
    std::function<bool (const Song&)> isIn;
};

const HandEdit tempoTo123{ "tempo 120 -> 123",
                           [] (MainComponent& mc) { mc.getTempoField().setText ("123", juce::sendNotificationSync); },
                           [] (const Song& s) { return s.bpm == 123.0; } };
const HandEdit bassFaderTo18{ "bass fader 0 -> -18 dB",
                              [] (MainComponent& mc)
                              { lane (mc, 1).volumeSlider.setValue (-18.0, juce::sendNotificationSync); },
                              [] (const Song& s) { return s.tracks.size() > 1 && s.tracks[1].gainDb == -18.0; } };

/** The review take's own changes: keys +2 notes, bass +1, pads added. */
bool hasTheTake (const Song& s)
{
    return s.tracks.size() == 3 && s.tracks[0].notes.size() == 3 && s.tracks[1].notes.size() == 2 &&
           s.tracks[2].name == "pads";
}

void openReviewTake (Fixture& fx, MainComponent& mc)
{
    fx.take().replaceWithText (reviewTake());
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    ASSERT_TRUE (mc.hasPendingTake());
}

void tick (MainComponent& mc, int ticks)
{
    for (int i = 0; i < ticks; ++i)
        mc.tick();
}
} // namespace

TEST (MainComponentTake, HandEditsMadeWhileATakeWaitsSurviveItsKeep)
{
    for (const auto* edit : { &tempoTo123, &bassFaderTo18 })
        for (const bool saved : { false, true })
        {
            const auto what = juce::String (edit->what) + (saved ? ", saved" : ", still unsaved");
            SCOPED_TRACE (what);
            Fixture fx;
            MainComponent mc;
            mc.setSize (1400, 900);
            ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
            openReviewTake (fx, mc);

            edit->make (mc);
            ASSERT_TRUE (edit->isIn (mc.getSession().song()));
            if (saved)
            {
                tick (mc, 35);
                ASSERT_TRUE (edit->isIn (songOnDisk (fx))) << "the autosave ran";
            }
            mc.getTakeDesk().keepButton.onClick();
            ASSERT_EQ (fx.readRequest()["type"].toString(), "accept");
            agentWritesMerge (fx);
            fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
            ASSERT_FALSE (mc.hasPendingTake());

            for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
            {
                EXPECT_TRUE (edit->isIn (song)) << "the user's edit stands";
                EXPECT_TRUE (hasTheTake (song)) << "and the take's changes are in";
            }
            const auto merged = chatLine (mc, "[ui] MERGED: ");
            EXPECT_TRUE (merged.startsWith ("[ui] MERGED: +4/-0 notes")) << merged;
            EXPECT_FALSE (merged.contains ("bpm") || merged.contains ("gain"))
                << "the user's own edit is not the take's: " << merged;
            EXPECT_FALSE (chatHas (mc, "[ui] NOT APPLIED")) << "the take left tempo and faders alone";
        }
}

TEST (MainComponentTake, WhereTheUserAndTheTakeChangedTheSameThingTheUsersChangeStands)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    // The take also sets the bass to -6 dB.
    auto takeText = reviewTake().replace ("{\"name\": \"bass\", ", "{\"name\": \"bass\", \"gainDb\": -6, ");
    fx.take().replaceWithText (takeText);
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    ASSERT_TRUE (mc.hasPendingTake());
    bassFaderTo18.make (mc);
    mc.getTakeDesk().keepButton.onClick();
    agentWritesMerge (fx);
    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });

    EXPECT_TRUE (bassFaderTo18.isIn (songOnDisk (fx)));
    EXPECT_TRUE (hasTheTake (songOnDisk (fx)));
    EXPECT_EQ (chatLine (mc, "[ui] NOT APPLIED"),
               "[ui] NOT APPLIED from the take (you changed the same since it was made): bass: gainDb -6");
}

// The agent writes the merged song, then takes a while before "accepted":
// an autosave that was due, or an edit made meanwhile, must not write over
// the merge, and the edit still goes in.
TEST (MainComponentTake, NoSaveWritesOverTheMergeWhileAKeepIsOnItsWay)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    openReviewTake (fx, mc);

    bassFaderTo18.make (mc); // a fraction of a second before KEEP
    ASSERT_GT (mc.getSession().unsavedCountdown, 0);
    mc.getTakeDesk().keepButton.onClick();
    EXPECT_TRUE (bassFaderTo18.isIn (songOnDisk (fx))) << "saved before the request left";

    agentWritesMerge (fx);
    lane (mc, 0).muteButton.setToggleState (true, juce::sendNotificationSync); // an edit during the flight
    ASSERT_TRUE (mc.getSession().song().tracks[0].muted);
    tick (mc, 60); // two seconds of the agent's silence
    EXPECT_TRUE (hasTheTake (songOnDisk (fx))) << "the merge is still in the file";
    EXPECT_FALSE (songOnDisk (fx).tracks[0].muted);

    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
    const auto disk = songOnDisk (fx);
    EXPECT_TRUE (hasTheTake (disk));
    EXPECT_TRUE (bassFaderTo18.isIn (disk));
    EXPECT_TRUE (disk.tracks[0].muted) << "the edit made during the flight";
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
    EXPECT_EQ (mc.getStatus(), "take merged into s");

    // Saves reach the file again.
    lane (mc, 0).muteButton.setToggleState (false, juce::sendNotificationSync);
    tick (mc, 35);
    EXPECT_FALSE (songOnDisk (fx).tracks[0].muted);
}

TEST (MainComponentTake, AMergedSongThatDoesNotReadLeavesTheUsersSongInTheFile)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    openReviewTake (fx, mc);
    mc.getTakeDesk().keepButton.onClick();
    bassFaderTo18.make (mc); // while the KEEP is on its way
    fx.request().deleteFile();
    fx.file.replaceWithText ("{\"bpm\": 120, \"tracks\": [");
    fx.take().deleteFile();
    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });

    EXPECT_FALSE (mc.hasPendingTake());
    EXPECT_FALSE (chatHas (mc, "[ui] MERGED: "));
    EXPECT_TRUE (chatHas (mc, "[ui] the take did not merge: the song file the agent wrote does not read"));
    EXPECT_TRUE (mc.getStatus().startsWith ("KEEP did not land")) << mc.getStatus();
    const auto disk = songOnDisk (fx);
    EXPECT_EQ (disk.tracks.size(), 2u);
    EXPECT_TRUE (bassFaderTo18.isIn (disk));
}

TEST (MainComponentTake, APromptSentWithinTheAutosaveDelayLeavesAfterTheSave)
{
    Fixture fx;
    fx.file.replaceWithText (fx.baseText.replace ("{\"name\": \"keys\", ", "{\"name\": \"keys\", \"muted\": true, "));
    MainComponent mc;
    mc.setSize (1400, 900);
    ASSERT_TRUE (mc.getSession().song().tracks[0].muted);

    lane (mc, 0).muteButton.setToggleState (false, juce::sendNotificationSync); // unmuted just now
    ASSERT_FALSE (mc.getSession().song().tracks[0].muted);
    ASSERT_GT (mc.getSession().unsavedCountdown, 0);
    mc.getPromptBox().setText ("add a hook", juce::dontSendNotification);
    mc.getPromptBox().onReturnKey();

    ASSERT_TRUE (fx.request().existsAsFile());
    EXPECT_EQ (fx.readRequest()["type"].toString(), "prompt");
    EXPECT_FALSE (songOnDisk (fx).tracks[0].muted) << "the agent reads the song the user sees";
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
}

TEST (MainComponentTake, KeepIsOneUndoStep)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    openReviewTake (fx, mc);
    bassFaderTo18.make (mc);
    mc.getTakeDesk().keepButton.onClick();
    agentWritesMerge (fx);
    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
    ASSERT_TRUE (hasTheTake (mc.getSession().song()));

    mc.runCommand ("edit.undo");
    for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
    {
        EXPECT_EQ (song.tracks.size(), 2u) << "the song before the merge";
        EXPECT_EQ (song.tracks[0].notes.size(), 1u);
        EXPECT_TRUE (bassFaderTo18.isIn (song)) << "with the user's edit";
    }
    EXPECT_FALSE (chatHas (mc, "[ui] nothing to undo"));

    mc.runCommand ("edit.redo");
    for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
    {
        EXPECT_TRUE (hasTheTake (song)) << "the merge again";
        EXPECT_TRUE (bassFaderTo18.isIn (song));
    }
}

// Events are checked against the state they claim to change.
TEST (MainComponentTake, StrayVerdictEventsChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (Fixture&, MainComponent&)> run;
        std::function<void (Fixture&, MainComponent&)> check;
    };
    auto countLines = [] (MainComponent& mc, const juce::String& start)
    {
        int n = 0;
        for (const auto& line : mc.getChatLog())
            n += line.startsWith (start) ? 1 : 0;
        return n;
    };
    const Case cases[] = {
        { "accepted while the take waits for a verdict",
          [] (Fixture& fx, MainComponent& mc)
          {
              openReviewTake (fx, mc);
              fx.file.replaceWithText (reviewTake()); // whatever the file holds, nothing reloads it
              fx.emit (mc, { Fixture::event ("accepted") });
          },
          [] (Fixture&, MainComponent& mc)
          {
              EXPECT_TRUE (mc.hasPendingTake());
              EXPECT_EQ (mc.getProposalDeck().getMode(), 2);
              EXPECT_EQ (mc.getSession().song().tracks.size(), 2u);
              EXPECT_FALSE (chatHas (mc, "[ui] MERGED: "));
              EXPECT_NE (mc.getStatus(), "take merged into s");
              EXPECT_TRUE (chatHas (mc, "[ui] ignored an 'accepted' from the agent: no KEEP of 's'"));
          } },
        { "accepted with no take at all",
          [] (Fixture& fx, MainComponent& mc) { fx.emit (mc, { Fixture::event ("accepted") }); },
          [] (Fixture&, MainComponent& mc)
          {
              EXPECT_FALSE (chatHas (mc, "[ui] MERGED: "));
              EXPECT_TRUE (chatHas (mc, "[ui] ignored an 'accepted'"));
          } },
        { "accepted twice",
          [] (Fixture& fx, MainComponent& mc)
          {
              openReviewTake (fx, mc);
              mc.sendVerdict (true, {});
              agentWritesMerge (fx);
              fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
              fx.emit (mc, { Fixture::reply (mc, "accepted") });
          },
          [countLines] (Fixture&, MainComponent& mc)
          {
              EXPECT_EQ (countLines (mc, "[ui] MERGED: "), 1);
              EXPECT_EQ (countLines (mc, "[ui] ignored an 'accepted'"), 1);
              EXPECT_EQ (mc.getSession().undoStack().size(), 1) << "one merge, one undo step";
          } },
        { "rejected with no PASS sent",
          [] (Fixture& fx, MainComponent& mc)
          {
              openReviewTake (fx, mc);
              fx.emit (mc, { Fixture::event ("rejected") });
          },
          [] (Fixture&, MainComponent& mc)
          {
              EXPECT_TRUE (mc.hasPendingTake());
              EXPECT_FALSE (chatHas (mc, "[ui] take passed - tell the producer"));
              EXPECT_TRUE (chatHas (mc, "[ui] ignored a 'rejected' from the agent: no PASS was waiting for it"));
          } },
        { "rejected answering a PASS gets its hint once",
          [] (Fixture& fx, MainComponent& mc)
          {
              openReviewTake (fx, mc);
              mc.passClicked();
              mc.passClicked();
              fx.emit (mc, { Fixture::reply (mc, "rejected") });
              fx.emit (mc, { Fixture::reply (mc, "rejected") });
          },
          [countLines] (Fixture&, MainComponent& mc)
          {
              EXPECT_EQ (countLines (mc, "[ui] take passed - tell the producer"), 1);
              EXPECT_EQ (countLines (mc, "[ui] ignored a 'rejected'"), 1);
          } },
        { "a new take while the KEEP is on its way",
          [] (Fixture& fx, MainComponent& mc)
          {
              openReviewTake (fx, mc);
              mc.sendVerdict (true, {});
              fx.take().replaceWithText (songJson ({ track ("keys", notesJson ({ { 5, 70 } })) }));
              fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
          },
          [] (Fixture&, MainComponent& mc)
          {
              EXPECT_TRUE (mc.getProposalDeck().isVerdictInFlight());
              EXPECT_EQ (mc.getTakeDesk().keepButton.getButtonText(), "Keeping...");
              EXPECT_EQ (mc.lanesState.takeSong.tracks.size(), 3u) << "the take under review stays";
              EXPECT_TRUE (chatHas (mc, "[ui] ignored a new take for 's'"));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture fx;
        MainComponent mc;
        mc.setSize (1400, 900);
        c.run (fx, mc);
        c.check (fx, mc);
    }
}

TEST (MainComponentTake, ARepeatedProposalKeepsWhatTheUserHoldsBack)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    openReviewTake (fx, mc);
    auto& desk = mc.getTakeDesk();
    mc.toggleHeldItem (1); // the bass
    const auto& keysDiff = mc.lanesState.takeDiff.tracks[0];
    size_t beatNine = 0;
    while (beatNine < keysDiff.added.size() && keysDiff.added[beatNine].start != 9.0)
        ++beatNine;
    ASSERT_LT (beatNine, keysDiff.added.size());
    mc.toggleHunk (&keysDiff, beatNine);

    // The agent sends the take again, revised: keys gain one more note.
    fx.take().replaceWithText (
        songJson ({ track ("keys", notesJson ({ { 0, 60 }, { 9, 60 }, { 2, 64 }, { 3, 66 } })),
                    track ("bass", notesJson ({ { 0, 36 }, { 4, 38 } })), track ("pads", notesJson ({ { 0, 48 } })) }));
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    ASSERT_TRUE (mc.hasPendingTake());
    EXPECT_EQ (mc.lanesState.takeSong.tracks[0].notes.size(), 4u) << "the revision is shown";
    EXPECT_EQ (desk.keepButton.getButtonText(), "KEEP 2/3");
    ASSERT_EQ (desk.heldHunks.size(), 1u);

    mc.sendVerdict (true, {});
    const auto request = fx.readRequest();
    EXPECT_TRUE ((bool)request["cherry"]);
    ASSERT_TRUE (request["held_back"].isArray());
    EXPECT_EQ (request["held_back"][0].toString(), "keys: C4 @ b3.25");
    Song trimmed;
    ASSERT_TRUE (parseSong (fx.take(), trimmed));
    EXPECT_EQ (trimmed.tracks[1].notes.size(), 1u) << "the bass is held back";
    EXPECT_EQ (trimmed.tracks[0].notes.size(), 3u) << "keys without the held note, with the revision's";
}

//==============================================================================
// A take is matched to its request: events carry the id of the request they
// answer, and a verdict the window gives up on is taken back.

TEST (MainComponentTake, OnlyTheKeepsOwnEventsEndIt)
{
    struct Case
    {
        const char* what;
        std::function<juce::StringArray (MainComponent&, int keep)> events;
    };
    const Case cases[] = {
        { "a stray done", [] (MainComponent&, int keep)
          { return juce::StringArray{ Fixture::event ("done", "\"id\": " + juce::String (keep + 7)) }; } },
        { "a done that names no request (an older agent)",
          [] (MainComponent&, int) { return juce::StringArray{ Fixture::event ("done") }; } },
        { "a late duplicate accepted of an earlier KEEP", [] (MainComponent&, int keep)
          { return juce::StringArray{ Fixture::event ("accepted", "\"id\": " + juce::String (keep + 11)) }; } },
        { "an error of another request",
          [] (MainComponent&, int keep) {
              return juce::StringArray{ Fixture::event ("error",
                                                        "\"id\": " + juce::String (keep + 3) + ", \"text\": \"x\"") };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture fx;
        MainComponent mc;
        mc.setSize (1400, 900);
        openReviewTake (fx, mc);
        mc.getTakeDesk().keepButton.onClick();
        const int keep = mc.getAgentLink().requests.getLastId();
        ASSERT_EQ (fx.readRequest()["id"].toString(), juce::String (keep));
        agentWritesMerge (fx);

        fx.emit (mc, c.events (mc, keep));
        EXPECT_TRUE (mc.getProposalDeck().isVerdictInFlight()) << "the KEEP waits for its own answer";
        EXPECT_EQ (mc.getTakeDesk().keepButton.getButtonText(), "Keeping...");
        EXPECT_FALSE (chatHas (mc, "[ui] MERGED: "));
        EXPECT_FALSE (mc.getStatus().startsWith ("KEEP did not land")) << mc.getStatus();
        tick (mc, 90); // three seconds: the sync check must not adopt the merge either
        EXPECT_FALSE (chatHas (mc, "[sync]"));

        fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
        EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").startsWith ("[ui] MERGED: +4/-0 notes"))
            << chatLine (mc, "[ui] MERGED: ");
        EXPECT_TRUE (hasTheTake (mc.getSession().song()));
        EXPECT_EQ (mc.getSession().undoStack().size(), 1) << "the merge is one undo step";
    }
}

TEST (MainComponentTake, AKeepGivenUpOnIsTakenBackAndNeverMergedLater)
{
    // Quit while the agent has not read the KEEP: request.json goes with the window.
    {
        Fixture fx;
        {
            MainComponent mc;
            openReviewTake (fx, mc);
            mc.getTakeDesk().keepButton.onClick();
            ASSERT_EQ (fx.readRequest()["type"].toString(), "accept");
        }
        EXPECT_FALSE (fx.request().existsAsFile()) << "the KEEP was withdrawn at quit";
        EXPECT_TRUE (fx.take().existsAsFile()) << "the take is still there to review";
    }
    // A window that finds an earlier run's accept takes it back and offers the take again.
    {
        Fixture fx;
        fx.take().replaceWithText (reviewTake());
        fx.ipc().createDirectory();
        fx.request().replaceWithText (R"({"id": 3, "type": "accept", "conv": "main",  "song": "s"})");
        MainComponent mc;
        EXPECT_FALSE (fx.request().existsAsFile());
        EXPECT_TRUE (chatHas (mc, "[ui] withdrew a KEEP left from an earlier run"))
            << mc.getChatLog().joinIntoString ("\n");
        EXPECT_TRUE (mc.hasPendingTake());
        EXPECT_EQ (mc.getSession().song().tracks.size(), 2u);
    }
    // The agent restarted before it read the KEEP.
    {
        Fixture fx;
        MainComponent mc;
        openReviewTake (fx, mc);
        mc.getTakeDesk().keepButton.onClick();
        mc.getAgentLink().sidecar.beforeLaunch();
        EXPECT_FALSE (fx.request().existsAsFile()) << "the new agent must not merge it";
        EXPECT_TRUE (mc.getStatus().startsWith ("KEEP did not land")) << mc.getStatus();
    }
    // The agent read the KEEP, the window gave up on it (an error), then the
    // agent merges after all: the window's song stays, in memory and on disk.
    {
        Fixture fx;
        MainComponent mc;
        mc.setSize (1400, 900);
        openReviewTake (fx, mc);
        mc.getTakeDesk().keepButton.onClick();
        const int keep = mc.getAgentLink().requests.getLastId();
        fx.request().deleteFile(); // read by the agent
        fx.emit (mc, { Fixture::reply (mc, "error", "\"text\": \"stalled\"") });
        ASSERT_TRUE (mc.getStatus().startsWith ("KEEP did not land")) << mc.getStatus();
        tempoTo123.make (mc); // an edit after giving up
        agentWritesMerge (fx);
        tick (mc, 90);
        EXPECT_FALSE (chatHas (mc, "[sync]")) << mc.getChatLog().joinIntoString ("\n");
        fx.emit (mc, { Fixture::event ("accepted", "\"id\": " + juce::String (keep)),
                       Fixture::event ("done", "\"id\": " + juce::String (keep)) });
        EXPECT_TRUE (chatHas (mc, "[ui] ignored a late 'accepted' for a KEEP you no longer wait for"));
        EXPECT_FALSE (chatHas (mc, "[ui] MERGED: "));
        for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
        {
            EXPECT_EQ (song.tracks.size(), 2u) << "the take did not go in";
            EXPECT_TRUE (tempoTo123.isIn (song)) << "the edit made since stands";
        }
        tick (mc, 90);
        EXPECT_FALSE (chatHas (mc, "[sync]"));
    }
}

TEST (MainComponentTake, ASongAnotherWriterChangedIsAdoptedAsOneUndoStep)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    fx.file.replaceWithText (fx.baseText.replace ("\"bpm\": 120", "\"bpm\": 150"));
    fx.file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (2));
    ASSERT_TRUE (waitFor (
        [&]
        {
            mc.tick();
            return mc.getSession().song().bpm == 150.0;
        },
        10000));
    EXPECT_TRUE (chatHas (mc, "[sync] adopted changes from another window"));
    mc.runCommand ("edit.undo");
    EXPECT_EQ (mc.getSession().song().bpm, 120.0) << "undo brings back the song before the foreign write";
}

//==============================================================================
// The base of a take: the song its request was asked of, kept beside the
// take, so a KEEP after a reopen or a song switch never reverts what the user
// did since the request.

namespace
{
/** Return in the prompt box with the given text. */
void promptFor (MainComponent& mc, const juce::String& text)
{
    mc.getPromptBox().setText (text, juce::dontSendNotification);
    mc.getPromptBox().onReturnKey();
}

/** The agent's answer to the prompt: it takes the request and writes a take
    that adds a keys note to the song file it found (`fields`: more of the
    proposal event's fields). */
void agentProposes (Fixture& fx, MainComponent& mc, const juce::String& fields = {})
{
    ASSERT_EQ (fx.readRequest()["type"].toString(), "prompt");
    fx.request().deleteFile();
    auto song = songOnDisk (fx);
    song.tracks[0].notes.push_back ({ 6.0, 1.0, 67, 0.8f });
    ASSERT_TRUE (saveSongFile (song, fx.take()));
    fx.emit (mc,
             { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\"" + fields), Fixture::reply (mc, "done") });
    ASSERT_TRUE (mc.hasPendingTake());
}

/** KEEP and the agent's merge of the take it wrote. */
void keepAndMerge (Fixture& fx, MainComponent& mc)
{
    mc.getTakeDesk().keepButton.onClick();
    ASSERT_EQ (fx.readRequest()["type"].toString(), "accept");
    agentWritesMerge (fx);
    fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
    ASSERT_FALSE (mc.hasPendingTake());
}
} // namespace

TEST (MainComponentTake, AKeepAfterAReopenOrASongSwitchKeepsWhatTheUserDidSinceTheRequest)
{
    for (const bool reopen : { true, false })
    {
        SCOPED_TRACE (reopen ? "close and reopen" : "switch to another song and back");
        Fixture fx;
        fx.writeSong ("other");
        auto mc = std::make_unique<MainComponent>();
        mc->setSize (1400, 900);
        promptFor (*mc, "add a note");
        agentProposes (fx, *mc,
                       ", \"surgical\": {\"clean\": true, \"note_changes\": 1, \"touched_tracks\": [\"keys\"], "
                       "\"receipts\": [\"added a note\"], \"out_of_scope\": []}");
        const auto badge = mc->getTakeDesk().badge.getText();
        ASSERT_TRUE (badge.startsWith ("SURGICAL: 1 note")) << badge;
        mc->getTempoField().setText ("130", juce::sendNotificationSync);
        ASSERT_EQ (mc->getSession().song().bpm, 130.0);
        if (reopen)
        {
            tick (*mc, 35); // the autosave
            mc.reset();
            mc = std::make_unique<MainComponent>();
            mc->setSize (1400, 900);
        }
        else
        {
            ASSERT_TRUE (mc->getSongs().load (fx.song ("other")));
            ASSERT_TRUE (mc->getSongs().load (fx.file));
        }
        ASSERT_EQ (mc->getSession().song().bpm, 130.0);
        ASSERT_TRUE (mc->hasPendingTake()) << "the take is offered again";
        EXPECT_EQ (mc->getTakeDesk().badge.getText(), badge) << "with its badge";
        EXPECT_TRUE (mc->getTakeDesk().badge.isVisible());
        EXPECT_FALSE (chatLine (*mc, "[take] ").contains ("bpm")) << chatLine (*mc, "[take] ");
        keepAndMerge (fx, *mc);
        for (const auto& song : { mc->getSession().song(), songOnDisk (fx) })
        {
            EXPECT_EQ (song.bpm, 130.0) << "the tempo set after the request stands";
            EXPECT_EQ (song.tracks[0].notes.size(), 2u) << "and the take's note is in";
        }
        EXPECT_FALSE (chatLine (*mc, "[ui] MERGED: ").contains ("bpm")) << chatLine (*mc, "[ui] MERGED: ");
        EXPECT_FALSE (fx.root.getChildFile ("songs/_prop_s.base").existsAsFile()) << "the base goes with the take";
        EXPECT_FALSE (fx.root.getChildFile ("songs/_prop_s.surgical").existsAsFile()) << "and so does its receipt";
    }
}

TEST (MainComponentTake, ARequestThatBroughtNoTakeLeavesNoBaseBehind)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    promptFor (mc, "something the agent cannot do");
    fx.request().deleteFile();
    fx.emit (mc, { Fixture::reply (mc, "error", "\"text\": \"no\""), Fixture::reply (mc, "done") });
    ASSERT_FALSE (mc.getAgentLink().isBusy());

    lane (mc, 0).muteButton.setToggleState (true, juce::sendNotificationSync);
    promptFor (mc, "add a note");
    agentProposes (fx, mc);
    lane (mc, 0).muteButton.setToggleState (false, juce::sendNotificationSync); // during the review
    keepAndMerge (fx, mc);
    for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
    {
        EXPECT_FALSE (song.tracks[0].muted) << "the unmute made during the review stands";
        EXPECT_EQ (song.tracks[0].notes.size(), 2u);
    }
}

// The real stand-in sidecar stops (SIGSTOP) before it reads a KEEP, and the
// window loses it: it sees the hang and restarts it, or it is killed and the
// window restarts it, or the window quits and a new one starts. The KEEP is
// taken back: the next sidecar never carries it out, a tempo set after the
// restart stays, the take is still there to review, and a new prompt's take
// goes onto the song as the user has it. The KEEP is taken back before the
// next sidecar is started: each start waits here until a sidecar that is
// already running has read the request file, so a window that took it back
// only after the start would lose the race every time.
TEST (MainComponentTake, AKeepTheSidecarNeverReadIsNotCarriedOutByTheNextOne)
{
    enum class Loss
    {
        hung,
        killed,
        quit
    };
    for (const auto loss : { Loss::hung, Loss::killed, Loss::quit })
    {
        SCOPED_TRACE (loss == Loss::hung ? "hung" : loss == Loss::killed ? "killed" : "quit and started again");
        Fixture fx;
        ScopedEnv sidecarOn{ "VEXADAW_NO_SIDECAR", nullptr };
        ScopedEnv mock{ "VEXADAW_MOCK", "1" };
        fx.root.getChildFile ("agent/sidecar.py")
            .replaceWithText (juce::File (VEXADAW_SOURCE_ROOT).getChildFile ("agent/sidecar.py").loadFileAsString());
        auto mc = std::make_unique<MainComponent>();
        mc->setSize (1400, 900);
        // The sidecar is a Python program: on a busy machine it can take
        // many seconds to start and to answer.
        auto tickUntil = [&] (const std::function<bool()>& condition)
        {
            return waitFor (
                [&]
                {
                    mc->tick();
                    return condition();
                },
                90000);
        };
        auto log = [&] { return mc->getChatLog().joinIntoString ("\n"); };
        auto raceEveryStart = [&fx] (SidecarControl& sidecar)
        {
            sidecar.beforeLaunch = [&fx, &sidecar, withdraw = sidecar.beforeLaunch]
            {
                if (sidecar.isRunning())
                    waitFor ([&] { return ! fx.request().existsAsFile(); }, 20000);
                withdraw();
            };
        };
        raceEveryStart (mc->getAgentLink().sidecar);

        promptFor (*mc, "add a note");
        ASSERT_TRUE (tickUntil ([&] { return mc->hasPendingTake() && ! mc->getAgentLink().isBusy(); })) << log();
        const int pid = mc->getAgentLink().sidecar.getProcess().getPid();
        ASSERT_GT (pid, 0);
        ASSERT_EQ (::kill (pid, SIGSTOP), 0);
        mc->getTakeDesk().keepButton.onClick();
        ASSERT_EQ (fx.readRequest()["type"].toString(), "accept");

        if (loss == Loss::quit)
        {
            mc.reset(); // its shutdown ends the stopped sidecar
            mc = std::make_unique<MainComponent>();
            mc->setSize (1400, 900);
            raceEveryStart (mc->getAgentLink().sidecar);
        }
        else
        {
            if (loss == Loss::killed)
                ASSERT_EQ (::kill (pid, SIGKILL), 0);
            auto& sidecar = mc->getAgentLink().sidecar;
            ASSERT_TRUE (tickUntil ([&] { return sidecar.getProcess().getPid() != pid && sidecar.isRunning(); }))
                << log();
            EXPECT_TRUE (mc->getStatus().startsWith ("KEEP did not land")) << mc->getStatus();
        }
        EXPECT_FALSE (fx.request().existsAsFile()) << "the KEEP was taken back";
        ASSERT_TRUE (mc->hasPendingTake()) << "the take is still there to review";
        EXPECT_EQ (songOnDisk (fx).tracks[0].notes.size(), 1u);

        mc->getTempoField().setText ("150", juce::sendNotificationSync);
        promptFor (*mc, "add another note");
        ASSERT_TRUE (tickUntil ([&] { return ! mc->getAgentLink().isBusy(); })) << log();
        ASSERT_TRUE (mc->hasPendingTake());
        for (const auto& song : { mc->getSession().song(), songOnDisk (fx) })
        {
            EXPECT_EQ (song.bpm, 150.0) << "the tempo set after the restart stands";
            EXPECT_EQ (song.tracks[0].notes.size(), 1u) << "the first take was never merged";
        }
        EXPECT_FALSE (chatHas (*mc, "[ui] MERGED: ")) << log();
        EXPECT_FALSE (chatHas (*mc, "[sync]")) << log();
        EXPECT_FALSE (chatHas (*mc, "[ui] ignored an 'accepted'")) << "no sidecar answered the KEEP\n" << log();

        mc->getTakeDesk().keepButton.onClick();
        ASSERT_TRUE (tickUntil ([&] { return ! mc->hasPendingTake() && ! mc->getAgentLink().isBusy(); })) << log();
        for (const auto& song : { mc->getSession().song(), songOnDisk (fx) })
        {
            EXPECT_EQ (song.bpm, 150.0);
            EXPECT_EQ (song.tracks[0].notes.size(), 2u) << "the new take is in";
        }
        EXPECT_TRUE (chatLine (*mc, "[ui] MERGED: ").startsWith ("[ui] MERGED: +1/-0 notes")) << log();
        mc->getAgentLink().shutdown();
    }
}

// The pitches of the notes a track of the engine plays, in order.
juce::String engineNotes (MainComponent& mc, const juce::String& trackName)
{
    juce::StringArray notes;
    for (auto* t : mc.getLiveEdit()->getEdit()->getAudioTracks())
        if (t->getName() == trackName)
            for (auto* clip : t->getClips())
                if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
                    for (const auto& n : midi->getSequence().getNotes())
                        notes.add (juce::String (n.pitch));
    notes.sort (false);
    return notes.joinIntoString (" ");
}

// An agent may write a note the song already holds, at the same beat, of the
// same length and velocity: the song then plays it twice. That is an edit of
// the take's like any other: the review counts it, KEEP puts it in the song
// and the engine plays both; held back, the song keeps its own note, once.
TEST (MainComponentTake, ANoteTheTakeDoublesIsCountedKeptOrHeldBackLikeAnyOther)
{
    for (const bool heldBack : { false, true })
    {
        SCOPED_TRACE (heldBack ? "held back" : "kept");
        Fixture fx;
        MainComponent mc;
        mc.setSize (1400, 900);
        ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
        promptFor (mc, "double the keys");
        ASSERT_EQ (fx.readRequest()["type"].toString(), "prompt");
        fx.request().deleteFile();
        auto take = songOnDisk (fx);
        take.tracks[0].notes.push_back (take.tracks[0].notes[0]);
        ASSERT_TRUE (saveSongFile (take, fx.take()));
        fx.emit (mc, { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\""), Fixture::reply (mc, "done") });
        ASSERT_TRUE (mc.hasPendingTake());

        EXPECT_EQ (chatLine (mc, "[take] "), "[take] +1/-0 notes");
        EXPECT_EQ (mc.getProposalDeck().getAdded(), 1);
        const auto& keysDiff = mc.lanesState.takeDiff.tracks[0];
        ASSERT_EQ (keysDiff.added.size(), 1u) << "the doubled note is the take's one new note";
        if (heldBack)
            mc.toggleHunk (&keysDiff, 0);
        keepAndMerge (fx, mc);

        const size_t notes = heldBack ? 1u : 2u;
        for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
            EXPECT_EQ (song.tracks[0].notes.size(), notes);
        EXPECT_EQ (engineNotes (mc, "keys"), heldBack ? "60" : "60 60") << "what the engine plays";
        const auto merged = chatLine (mc, "[ui] MERGED: ");
        EXPECT_EQ (merged, heldBack ? "[ui] MERGED: (no visible changes?)" : "[ui] MERGED: +1/-0 notes") << merged;
    }
}

// A track deleted or renamed while the agent composes, then KEEP with a
// part held back: the review names the take's own changes, and every track
// of the user's is there once, with what the take did to it.
TEST (MainComponentTake, ATrackDeletedOrRenamedWhileTheAgentComposesIsStillTheSameTrack)
{
    const auto four =
        songJson ({ track ("keys", notesJson ({ { 0, 60 } })),
                    track ("snare", notesJson ({ { 1, 38 }, { 3, 38 }, { 5, 38 }, { 7, 38 } }), "snare_tight"),
                    track ("hats", notesJson ({ { 0, 42 }, { 0.5, 42 } }), "hat"),
                    track ("bass", notesJson ({ { 0, 36 } }), "bass_warm") });
    for (const bool rename : { false, true })
    {
        SCOPED_TRACE (rename ? "snare renamed" : "snare deleted");
        Fixture fx;
        fx.file.replaceWithText (four);
        MainComponent mc;
        mc.setSize (1400, 900);
        promptFor (mc, "two more keys notes and an open hat");
        ASSERT_EQ (fx.readRequest()["type"].toString(), "prompt");
        fx.request().deleteFile();

        // The take: keys +2 notes, hats +1, built on the song the request found.
        auto take = songOnDisk (fx);
        take.tracks[0].notes.push_back ({ 2.0, 1.0, 64, 0.8 });
        take.tracks[0].notes.push_back ({ 3.0, 1.0, 67, 0.8 });
        take.tracks[2].notes.push_back ({ 1.5, 0.5, 46, 0.8 });
        ASSERT_TRUE (saveSongFile (take, fx.take()));

        if (rename)
            ASSERT_TRUE (mc.renameTrack (1, "SN"));
        else
            mc.deleteTrack (1);
        fx.emit (mc, { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\""), Fixture::reply (mc, "done") });
        ASSERT_TRUE (mc.hasPendingTake());

        EXPECT_EQ (mc.getProposalDeck().getAdded(), 3) << "the take adds three notes";
        EXPECT_EQ (mc.getProposalDeck().getRemoved(), 0);
        auto& desk = mc.getTakeDesk();
        juce::StringArray items;
        for (const auto& item : desk.items)
            items.add (item.text());
        EXPECT_EQ (items.joinIntoString (" "), "changed|keys changed|hats");

        // Hold back the hats and KEEP.
        const int hats = items.indexOf ("changed|hats");
        ASSERT_GE (hats, 0);
        mc.toggleHeldItem (hats);
        keepAndMerge (fx, mc);

        for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
        {
            juce::StringArray names;
            for (const auto& t : song.tracks)
                names.add (t.name);
            EXPECT_EQ (names.joinIntoString (" "), rename ? "keys SN hats bass" : "keys hats bass");
            EXPECT_EQ (song.tracks[0].notes.size(), 3u) << "keys with the take's two notes";
            if (rename)
                EXPECT_EQ (song.tracks[1].notes.size(), 4u) << "the renamed snare keeps its notes";
            EXPECT_EQ (song.tracks[rename ? 2 : 1].notes.size(), 2u) << "the hats as they were: held back";
        }
    }
}

// The tracks go to the agent with their identities: a track renamed and
// moved while the agent composes still gets the take's notes, with or
// without a cherry-pick, and a track deleted and another added under its
// name stay two tracks (the take's notes for the deleted one go nowhere).
TEST (MainComponentTake, TheTakeFindsEachTrackByItsIdentityWhateverTheUserDidToIt)
{
    const auto four =
        songJson ({ track ("keys", notesJson ({ { 0, 60 } })),
                    track ("snare", notesJson ({ { 1, 38 }, { 3, 38 }, { 5, 38 }, { 7, 38 } }), "snare_tight"),
                    track ("hats", notesJson ({ { 0, 42 }, { 0.5, 42 } }), "hat"),
                    track ("bass", notesJson ({ { 0, 36 } }), "bass_warm") });
    enum class Edit
    {
        renameAndMove,
        renameMoveAndHoldKeys,
        deleteAndAddAgain
    };
    for (const auto edit : { Edit::renameAndMove, Edit::renameMoveAndHoldKeys, Edit::deleteAndAddAgain })
    {
        SCOPED_TRACE (edit == Edit::deleteAndAddAgain ? "hats deleted and added again"
                      : edit == Edit::renameAndMove   ? "hats renamed and moved"
                                                      : "hats renamed and moved, keys held back");
        Fixture fx;
        fx.file.replaceWithText (four);
        MainComponent mc;
        mc.setSize (1400, 900);
        promptFor (mc, "two more keys notes and an open hat");
        ASSERT_EQ (fx.readRequest()["type"].toString(), "prompt");
        fx.request().deleteFile();

        // The agent's take, from the song file it found: keys +2, hats +1.
        auto take = songOnDisk (fx);
        for (const auto& t : take.tracks)
            ASSERT_TRUE (t.trackId.isNotEmpty()) << t.name << ": the file the agent reads names each track";
        take.tracks[0].notes.push_back ({ 2.0, 1.0, 64, 0.8 });
        take.tracks[0].notes.push_back ({ 3.0, 1.0, 67, 0.8 });
        take.tracks[2].notes.push_back ({ 1.5, 0.5, 46, 0.8 });
        ASSERT_TRUE (saveSongFile (take, fx.take()));

        if (edit == Edit::deleteAndAddAgain)
        {
            mc.deleteTrack (2);
            SongTrack fresh;
            fresh.name = "hats";
            fresh.source.id = "hat";
            mc.addTrack (fresh);
        }
        else
        {
            ASSERT_TRUE (mc.renameTrack (2, "shaker"));
            mc.moveTrack (2, 0, true);
        }
        tick (mc, 31);
        fx.emit (mc, { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\""), Fixture::reply (mc, "done") });
        ASSERT_TRUE (mc.hasPendingTake());

        auto& desk = mc.getTakeDesk();
        juce::StringArray items;
        for (const auto& item : desk.items)
            items.add (item.text());
        EXPECT_EQ (items.joinIntoString (" "),
                   edit == Edit::deleteAndAddAgain ? "changed|keys" : "changed|shaker changed|keys");
        EXPECT_EQ (mc.getProposalDeck().getAdded(), edit == Edit::deleteAndAddAgain ? 2 : 3);
        if (edit == Edit::renameMoveAndHoldKeys)
            mc.toggleHeldItem (items.indexOf ("changed|keys"));
        keepAndMerge (fx, mc);

        for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
        {
            juce::StringArray names;
            for (const auto& t : song.tracks)
                names.add (t.name + ":" + juce::String ((int)t.notes.size()));
            const bool held = edit == Edit::renameMoveAndHoldKeys;
            EXPECT_EQ (names.joinIntoString (" "),
                       edit == Edit::deleteAndAddAgain
                           ? "keys:3 snare:4 bass:1 hats:0"
                           : "shaker:3 keys:" + juce::String (held ? 1 : 3) + " snare:4 bass:1");
        }
    }
}

// The agent itself deletes or moves a track in the middle of the song: the
// review counts and names what the take really changes, holding back one
// item keeps exactly that track, and the merge line tells what went in.
TEST (MainComponentTake, ATakeThatDeletesOrMovesATrackIsReviewedAndTrimmedTrackByTrack)
{
    const auto four =
        songJson ({ track ("keys", notesJson ({ { 0, 60 } })),
                    track ("snare", notesJson ({ { 1, 38 }, { 3, 38 }, { 5, 38 }, { 7, 38 } }), "snare_tight"),
                    track ("hats", notesJson ({ { 0, 42 }, { 0.5, 42 } }), "hat"),
                    track ("bass", notesJson ({ { 0, 36 } }), "bass_warm") });
    struct Case
    {
        const char* what;
        bool deleteSnare; // else the take moves bass to the top
        const char* items;
        int added, removed;
        const char* held;
        const char* song;
        const char* merged;
    };
    const Case cases[] = {
        { "snare deleted, hats held back", true, "changed|keys removed|snare changed|hats", 3, 4, "changed|hats",
          "keys:3 hats:2 bass:1", "[ui] MERGED: +2/-4 notes" },
        { "snare deleted, the deletion held back", true, "changed|keys removed|snare changed|hats", 3, 4,
          "removed|snare", "keys:3 hats:3 bass:1 snare:4", "[ui] MERGED: +3/-0 notes" },
        { "bass moved to the top, keys held back", false, "changed|keys changed|hats", 3, 0, "changed|keys",
          "bass:1 keys:1 snare:4 hats:3", "[ui] MERGED: +1/-0 notes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture fx;
        fx.file.replaceWithText (four);
        MainComponent mc;
        mc.setSize (1400, 900);
        promptFor (mc, "two more keys notes and an open hat");
        ASSERT_EQ (fx.readRequest()["type"].toString(), "prompt");
        fx.request().deleteFile();

        // The agent's take, from the song file it found: keys +2, hats +1,
        // and a track deleted or moved in the middle of the song.
        auto take = songOnDisk (fx);
        take.tracks[0].notes.push_back ({ 2.0, 1.0, 64, 0.8 });
        take.tracks[0].notes.push_back ({ 3.0, 1.0, 67, 0.8 });
        take.tracks[2].notes.push_back ({ 1.5, 0.5, 46, 0.8 });
        if (c.deleteSnare)
            take.tracks.erase (take.tracks.begin() + 1);
        else
            std::rotate (take.tracks.begin(), take.tracks.begin() + 3, take.tracks.end());
        ASSERT_TRUE (saveSongFile (take, fx.take()));
        fx.emit (mc, { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\""), Fixture::reply (mc, "done") });
        ASSERT_TRUE (mc.hasPendingTake());

        EXPECT_EQ (mc.getProposalDeck().getAdded(), c.added);
        EXPECT_EQ (mc.getProposalDeck().getRemoved(), c.removed);
        juce::StringArray items;
        for (const auto& item : mc.getTakeDesk().items)
            items.add (item.text());
        EXPECT_EQ (items.joinIntoString (" "), c.items);
        const int held = items.indexOf (c.held);
        ASSERT_GE (held, 0);
        mc.toggleHeldItem (held);
        keepAndMerge (fx, mc);

        for (const auto& song : { mc.getSession().song(), songOnDisk (fx) })
        {
            juce::StringArray names;
            for (const auto& t : song.tracks)
                names.add (t.name + ":" + juce::String ((int)t.notes.size()));
            EXPECT_EQ (names.joinIntoString (" "), c.song);
        }
        EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").startsWith (c.merged)) << chatLine (mc, "[ui] MERGED: ");
    }
}

// What the engine plays, track by track: each soloed engine track's name
// and the pitches of its notes.
juce::String soloedEngineTracks (MainComponent& mc)
{
    juce::StringArray shown;
    for (auto* t : mc.getLiveEdit()->getEdit()->getAudioTracks())
    {
        if (! t->isSolo())
            continue;
        juce::StringArray pitches;
        for (auto* clip : t->getClips())
            if (auto* midi = dynamic_cast<engine::MidiClip*> (clip))
                for (const auto& n : midi->getSequence().getNotes())
                    pitches.add (juce::String (n.pitch));
        pitches.sort (false);
        shown.add (t->getName() + ":" + pitches.joinIntoString (","));
    }
    return shown.joinIntoString (" ");
}

// The take renames bass to "sub", moves it to the top and changes both
// tracks: a solo given to sub after the KEEP stays on that track when undo
// and redo step over the KEEP, on the engine track that plays its notes.
TEST (MainComponentTake, ASoloStaysOnATrackTheTakeRenamedAndMovedThroughUndoAndRedo)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    ASSERT_NE (mc.getLiveEdit()->getEdit(), nullptr);
    promptFor (mc, "make the bass a sub and put it first");
    ASSERT_EQ (fx.readRequest()["type"].toString(), "prompt");
    fx.request().deleteFile();
    auto take = songOnDisk (fx);
    ASSERT_EQ (take.tracks.size(), 2u);
    take.tracks[0].notes.push_back ({ 2.0, 1.0, 64, 0.8 });
    take.tracks[1].name = "sub";
    take.tracks[1].notes.push_back ({ 2.0, 1.0, 31, 0.8 });
    std::swap (take.tracks[0], take.tracks[1]);
    ASSERT_TRUE (saveSongFile (take, fx.take()));
    fx.emit (mc, { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\""), Fixture::reply (mc, "done") });
    ASSERT_TRUE (mc.hasPendingTake());
    keepAndMerge (fx, mc);
    ASSERT_EQ (mc.getSession().song().tracks[0].name, "sub");

    mc.toggleCanvasSolo (0);
    EXPECT_EQ (soloedEngineTracks (mc), "sub:31,36");
    mc.getSongs().undo();
    ASSERT_EQ (mc.getSession().song().tracks[1].name, "bass");
    EXPECT_EQ (soloedEngineTracks (mc), "bass:36") << "the solo stays with the bass the take renamed";
    mc.getSongs().redo();
    EXPECT_EQ (soloedEngineTracks (mc), "sub:31,36");
}

// A saved song names each track; a duplicate is a track of its own, a
// rename keeps the name's track.
TEST (MainComponentTake, ADuplicateIsANewTrackAndARenameKeepsTheTrack)
{
    Fixture fx;
    MainComponent mc;
    mc.runCommand ("file.save");
    const auto saved = songOnDisk (fx);
    ASSERT_TRUE (saved.tracks[0].trackId.isNotEmpty());
    mc.duplicateTrack (0);
    ASSERT_TRUE (mc.renameTrack (0, "piano"));
    mc.runCommand ("file.save");
    const auto now = songOnDisk (fx);
    ASSERT_EQ (now.tracks.size(), 3u);
    EXPECT_EQ (now.tracks[0].trackId, saved.tracks[0].trackId) << "renamed";
    EXPECT_TRUE (now.tracks[1].trackId.isNotEmpty());
    EXPECT_NE (now.tracks[1].trackId, saved.tracks[0].trackId) << "the duplicate";
    EXPECT_EQ (now.tracks[2].trackId, saved.tracks[1].trackId);
}

// The history promises every verdict: after 60 takes, KEEP and PASS in turn,
// and undo back to the start, the panel still lists each of them.
TEST (MainComponentTake, EveryKeepAndPassOfSixtyTakesStaysInTheHistory)
{
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    for (int n = 0; n < 60; ++n)
    {
        auto proposed = mc.getSession().song();
        SongNote note;
        note.start = 0.25 * n;
        note.pitch = 70 + n % 10;
        proposed.tracks[0].notes.push_back (note);
        fx.take().replaceWithText (songToText (proposed));
        fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
        ASSERT_TRUE (mc.hasPendingTake()) << n;
        if (n % 2 == 0)
        {
            mc.getTakeDesk().keepButton.onClick();
            agentWritesMerge (fx);
            fx.emit (mc, { Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
        }
        else
        {
            mc.sendVerdict (false, {});
            fx.request().deleteFile();
            fx.take().deleteFile();
            fx.emit (mc, { Fixture::reply (mc, "rejected"), Fixture::reply (mc, "done") });
        }
        ASSERT_FALSE (mc.hasPendingTake()) << n;
        // A hand edit and its autosave between the takes.
        mc.getSession().song().bpm = 100 + n;
        mc.getSongs().markEdited();
        tick (mc, 31);
    }
    while (mc.getSession().canUndo())
        mc.runCommand ("edit.undo");
    tick (mc, 31);
    EXPECT_EQ (songOnDisk (fx).tracks[0].notes.size(), 1u) << "back at the start";

    mc.runCommand ("view.history");
    ASSERT_TRUE (mc.isHistoryShown());
    auto& panel = mc.getHistoryPanel();
    juce::StringArray verdicts;
    int rows = 0;
    for (const auto& rev : panel.getRevs())
        if (rev.kind != 2)
            verdicts.insert (0, panel.describeRev (rev) + (rev.kind == 3 ? " (let go)" : ""));
    for (const auto& row : panel.getRows())
        rows += row.kind == 2 ? 1 : 0;
    ASSERT_EQ (verdicts.size(), 60) << verdicts.joinIntoString (", ");
    for (int n = 0; n < 60; ++n)
        EXPECT_EQ (verdicts[n], n % 2 == 0 ? "KEEP" : "PASS (let go)") << n;
    EXPECT_EQ (rows, (int)panel.getRevs().size()) << "every version has its row";
}

// A run that ends while another song is open still gives Send back.
TEST (MainComponentTake, ARunThatEndsOnAnotherSongGivesSendBack)
{
    Fixture fx;
    fx.writeSong ("other");
    MainComponent mc;
    promptFor (mc, "add a note");
    ASSERT_TRUE (mc.getAgentLink().isBusy());
    const int run = mc.getAgentLink().requests.getLastId();
    ASSERT_TRUE (mc.getSongs().load (fx.song ("other")));
    fx.emit (mc, { Fixture::event ("done", "\"id\": " + juce::String (run)) });
    EXPECT_FALSE (mc.getAgentLink().isBusy());
    EXPECT_NE (mc.findProducerButton ("Send"), nullptr);
}

// Prompts sent while the agent runs (each asks it to stop) go out one by one
// once it has stopped, never run together with what is typed next.
TEST (MainComponentTake, PromptsSentWhileTheAgentRunsGoOutOneByOne)
{
    Fixture fx;
    MainComponent mc;
    promptFor (mc, "first prompt");
    ASSERT_EQ (fx.readRequest()["text"].toString(), "first prompt");
    fx.request().deleteFile();
    ASSERT_TRUE (mc.getAgentLink().isBusy());

    auto& box = mc.getPromptBox();
    promptFor (mc, "second prompt");
    EXPECT_TRUE (fx.ipc().getChildFile ("cancel").existsAsFile()) << "Send on a running agent stops it";
    EXPECT_TRUE (box.getText().isEmpty());
    box.moveCaretToEnd();
    box.insertTextAtCaret ("third prompt");
    box.onReturnKey();
    EXPECT_FALSE (fx.request().exists()) << "nothing goes out while the run is on";

    fx.emit (mc, { Fixture::reply (mc, "done") });
    ASSERT_TRUE (fx.request().exists());
    EXPECT_EQ (fx.readRequest()["text"].toString(), "second prompt");
    fx.request().deleteFile();
    box.insertTextAtCaret ("typed meanwhile");
    fx.emit (mc, { Fixture::reply (mc, "done") });
    ASSERT_TRUE (fx.request().exists());
    EXPECT_EQ (fx.readRequest()["text"].toString(), "third prompt");
    EXPECT_EQ (box.getText(), "typed meanwhile") << "the box stays the user's";
}

// A take file the agent has not finished writing is read again when it
// changes or when its run ends; the chat names the file and the reason.
TEST (MainComponentTake, AHalfWrittenTakeIsReadAgainWhenItChangesOrItsRunEnds)
{
    for (const bool byDone : { false, true })
    {
        SCOPED_TRACE (byDone ? "its run ends" : "the file changes");
        Fixture fx;
        MainComponent mc;
        mc.setSize (1400, 900);
        promptFor (mc, "add a note");
        fx.request().deleteFile();
        const auto whole = reviewTake();
        fx.take().replaceWithText (whole.substring (0, whole.length() / 2));
        fx.emit (mc, { Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\"") });
        EXPECT_FALSE (mc.hasPendingTake());
        const auto line = chatLine (mc, "[ui] the take file songs/_prop_s.json does not read: ");
        EXPECT_TRUE (line.isNotEmpty()) << mc.getChatLog().joinIntoString ("\n");
        EXPECT_TRUE (line.endsWith ("- it is read again when it changes or its run ends")) << line;

        const auto halfWritten = fx.take().getLastModificationTime();
        fx.take().replaceWithText (whole);
        // Finished within the same clock tick: only the run's end says so.
        fx.take().setLastModificationTime (byDone ? halfWritten
                                                  : juce::Time::getCurrentTime() + juce::RelativeTime::seconds (2));
        if (byDone)
            fx.emit (mc, { Fixture::reply (mc, "done") });
        else
            tick (mc, 4);
        EXPECT_TRUE (mc.hasPendingTake());
        EXPECT_EQ (mc.lanesState.takeSong.tracks.size(), 3u);
    }
}

// A soak of the whole loop with an agent that misbehaves the ways agents
// do: it takes requests late, repeats events, sends events for requests
// nobody made, dies (one request in twenty: the watchdog's offline and
// restart), while the user edits the tempo and faders between every step and
// undoes and redoes now and then. A model of the same steps says what the
// song must be: every hand edit, every KEEP's note, nothing of any PASS.
// VEXADAW_TAKE_SOAK sets the number of prompts (12 by default; the issue's
// soak ran 200 by hand).
TEST (MainComponentTake, ASoakWithAFlakyAgentKeepsEveryHandEditAndEveryKeep)
{
    const int prompts =
        juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VEXADAW_TAKE_SOAK", "12").getIntValue());
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    const auto startedCpu = std::clock();
    Fixture fx;
    MainComponent mc;
    mc.setSize (1400, 900);
    juce::Random random (9217);
    auto& agent = mc.getAgentLink();

    struct Figures
    {
        int keeps = 0, passes = 0, kills = 0, duplicates = 0, strays = 0, undoRedos = 0, handEdits = 0,
            abandonedKeeps = 0, mismatches = 0;
    } figures;

    // The model: the tempo, each track's fader, each track's notes.
    Song model = mc.getSession().song();
    auto sameAsModel = [&] (const Song& song, const juce::String& where)
    {
        bool same = song.tracks.size() == model.tracks.size() && std::abs (song.bpm - model.bpm) < 0.001;
        for (size_t t = 0; same && t < song.tracks.size(); ++t)
        {
            std::set<juce::String> have, want;
            for (const auto& n : song.tracks[t].notes)
                have.insert (noteKey (n));
            for (const auto& n : model.tracks[t].notes)
                want.insert (noteKey (n));
            same = have == want && std::abs (song.tracks[t].gainDb - model.tracks[t].gainDb) < 0.001;
        }
        if (! same)
        {
            ++figures.mismatches;
            ADD_FAILURE() << where << ": the song is not what the steps made it\n"
                          << songToText (song) << "\nwanted\n"
                          << songToText (model) << "\n"
                          << mc.getChatLog().joinIntoString ("\n");
        }
        return same;
    };
    auto handEdit = [&]
    {
        ++figures.handEdits;
        if (random.nextBool())
        {
            const int bpm = 90 + random.nextInt (60);
            mc.getTempoField().setText (juce::String (bpm), juce::sendNotificationSync);
            model.bpm = bpm;
        }
        else
        {
            const int t = random.nextInt ((int)model.tracks.size());
            const double gain = -(double)random.nextInt (24);
            lane (mc, t).volumeSlider.setValue (gain, juce::sendNotificationSync);
            model.tracks[(size_t)t].gainDb = gain;
        }
    };
    auto delay = [&]
    {
        const int ticks = random.nextInt (40);
        for (int i = 0; i < ticks; ++i)
        {
            mc.tick();
            if (random.nextInt (25) == 0)
                handEdit();
        }
    };
    // Events for nothing the window asked, now and then.
    auto strays = [&]
    {
        if (random.nextInt (4) != 0)
            return;
        ++figures.strays;
        const int id = agent.requests.getLastId();
        const juce::String lines[] = {
            Fixture::event ("done", "\"id\": " + juce::String (id + 500)), Fixture::event ("accepted"),
            Fixture::event ("rejected", "\"id\": " + juce::String (id + 77)),
            "{\"kind\": \"accepted\", \"song\": \"other\", \"t\": 1, \"id\": " + juce::String (id) + "}"
        };
        fx.emit (mc, { lines[random.nextInt (4)] });
    };
    auto answer = [&] (const juce::StringArray& events)
    {
        juce::StringArray sent;
        for (const auto& e : events)
        {
            sent.add (e);
            if (random.nextInt (5) == 0)
            {
                sent.add (e);
                ++figures.duplicates;
            }
        }
        fx.emit (mc, sent);
    };
    // The agent dies holding the request it took: the watchdog sees the
    // sidecar gone and starts another.
    auto killAgent = [&]
    {
        ++figures.kills;
        agent.sidecar.onOfflineChanged (true);
        agent.sidecar.beforeLaunch();
        agent.sidecar.onOfflineChanged (false);
        mc.tick();
    };
    // The agent takes the request it finds (the stand-in removes the file).
    auto takeRequest = [&] (const juce::String& type) -> bool
    {
        if (! fx.request().existsAsFile())
        {
            ADD_FAILURE() << "no " << type << " request went out\n" << mc.getChatLog().joinIntoString ("\n");
            return false;
        }
        EXPECT_EQ (fx.readRequest()["type"].toString(), type);
        fx.request().deleteFile();
        return true;
    };

    for (int n = 0; n < prompts; ++n)
    {
        SCOPED_TRACE ("prompt " + juce::String (n));
        handEdit();
        promptFor (mc, "soak " + juce::String (n));
        strays();
        delay();
        if (! takeRequest ("prompt"))
            break;
        delay();
        if (random.nextInt (20) == 0)
        {
            killAgent();
            ASSERT_FALSE (agent.isBusy());
            sameAsModel (mc.getSession().song(), "after a run the agent died in");
            continue;
        }
        // The take: the song file as the agent finds it, with one new note.
        auto take = songOnDisk (fx);
        const int track = random.nextInt ((int)take.tracks.size());
        const SongNote note{ 0.0625 * n, 0.25, 40 + n % 40, 0.8, 1.0 };
        take.tracks[(size_t)track].notes.push_back (note);
        ASSERT_TRUE (saveSongFile (take, fx.take()));
        answer ({ Fixture::reply (mc, "proposal", "\"proposal\": \"_prop_s\""), Fixture::reply (mc, "done") });
        ASSERT_TRUE (mc.hasPendingTake()) << mc.getChatLog().joinIntoString ("\n");
        ASSERT_FALSE (agent.isBusy());
        strays();
        delay();

        bool keep = random.nextBool();
        if (keep)
        {
            mc.getTakeDesk().keepButton.onClick();
            delay();
            if (! takeRequest ("accept"))
                break;
            if (random.nextInt (20) == 0)
            {
                // Dies before it merges: the KEEP did not land, the take waits.
                killAgent();
                ++figures.abandonedKeeps;
                ASSERT_TRUE (mc.hasPendingTake());
                ASSERT_FALSE (mc.getProposalDeck().isVerdictInFlight());
                keep = false;
            }
            else
            {
                agentWritesMerge (fx);
                delay();
                answer ({ Fixture::reply (mc, "accepted"), Fixture::reply (mc, "done") });
                ASSERT_FALSE (mc.hasPendingTake()) << mc.getChatLog().joinIntoString ("\n");
                model.tracks[(size_t)track].notes.push_back (note);
                ++figures.keeps;
            }
        }
        if (! keep)
        {
            mc.sendVerdict (false, {});
            delay();
            if (! takeRequest ("reject"))
                break;
            fx.take().deleteFile();
            answer ({ Fixture::reply (mc, "rejected"), Fixture::reply (mc, "done") });
            ASSERT_FALSE (mc.hasPendingTake());
            ++figures.passes;
        }
        strays();
        sameAsModel (mc.getSession().song(), "after the verdict");

        if (random.nextInt (8) == 0)
        {
            ++figures.undoRedos;
            const auto before = songToText (mc.getSession().song());
            mc.runCommand ("edit.undo");
            mc.runCommand ("edit.redo");
            EXPECT_EQ (songToText (mc.getSession().song()), before) << "undo and redo come back to the same song";
        }
        if (figures.mismatches > 0)
            break;
    }
    tick (mc, 40);
    sameAsModel (mc.getSession().song(), "at the end");
    sameAsModel (songOnDisk (fx), "the file at the end");

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    const auto cpu = (double)(std::clock() - startedCpu) / CLOCKS_PER_SEC;
    std::printf ("[soak] prompts=%d keeps=%d passes=%d kills=%d abandonedKeeps=%d duplicates=%d strays=%d "
                 "undoRedos=%d handEdits=%d mismatches=%d wall=%.1fs cpu=%.1fs\n",
                 prompts, figures.keeps, figures.passes, figures.kills, figures.abandonedKeeps, figures.duplicates,
                 figures.strays, figures.undoRedos, figures.handEdits, figures.mismatches, seconds, cpu);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
