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
#include "song/SongReader.h"
#include "song/SongTime.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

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
            mc.timerCallback();
    }

    static juce::String event (const juce::String& kind, const juce::String& members = {})
    {
        return "{\"kind\": \"" + kind + "\", \"song\": \"s\", \"t\": 1" + (members.isEmpty() ? "" : ", " + members) +
               "}";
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
        mc.timerCallback();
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
    fx.emit (mc, { Fixture::event ("accepted"), Fixture::event ("done") });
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
        mc.timerCallback();
    EXPECT_FALSE (chatHas (mc, "[sync] ")) << "the merge is the agent's, not another window's";

    fx.emit (mc, { Fixture::event ("accepted"), Fixture::event ("done") });
    EXPECT_FALSE (mc.hasPendingTake());
    EXPECT_EQ (mc.getSession().song().tracks.size(), 3u);
    EXPECT_TRUE (chatLine (mc, "[ui] MERGED: ").startsWith ("[ui] MERGED: +4/-0 notes"))
        << chatLine (mc, "[ui] MERGED: ");
    EXPECT_EQ (mc.getStatus(), "take merged into s");

    // Once merged, the sync follows the file again.
    for (int i = 0; i < 46; ++i)
        mc.timerCallback();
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
              fx.emit (mc, { Fixture::event ("done") });
          } },
        { "an error event",
          [] (Fixture& fx, MainComponent& mc) { fx.emit (mc, { Fixture::event ("error", "\"text\": \"boom\"") }); } },
        { "the sidecar relaunched", [] (Fixture&, MainComponent& mc) { mc.getAgentLink().sidecar.onLaunched(); } },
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
    mc.getAgentLink().setBusy (true);
    mc.sendVerdict (true, {});
    fx.emit (mc, { Fixture::event ("done") });
    EXPECT_TRUE (mc.getProposalDeck().isVerdictInFlight());
    fx.emit (mc, { Fixture::event ("done") });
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
    EXPECT_TRUE (chatHas (mc, "[ui] a take landed for 's/../../x'"));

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
    if (mc.getDeviceManager().getCurrentAudioDevice() == nullptr || live->getEdit() == nullptr)
        GTEST_SKIP() << "no audio device";
    fx.take().replaceWithText (reviewTake());
    const int songTracks = live->getEdit()->getAudioTracks().size();
    fx.emit (mc, { Fixture::event ("proposal", "\"proposal\": \"_prop_s\"") });
    EXPECT_EQ (live->getEdit()->getAudioTracks().size(), songTracks) << "the song plays while the take waits";

    mc.toggleListen();
    ASSERT_TRUE (mc.take.auditioningTake);
    EXPECT_EQ (live->getEdit()->getAudioTracks().size(), songTracks + 1) << "the edit now holds the take";
    mc.togglePlay();
    auto& transport = live->getEdit()->getTransport();
    EXPECT_TRUE (waitFor ([&] { return transport.getPosition() > 0.1; }));

    mc.passClicked();
    mc.passClicked();
    EXPECT_FALSE (mc.take.auditioningTake);
    EXPECT_EQ (live->getEdit()->getAudioTracks().size(), songTracks) << "the song is back in the edit";
    // The song's edit took over the device: it plays on from where the take was.
    auto& songTransport = live->getEdit()->getTransport();
    EXPECT_TRUE (waitFor ([&] { return songTransport.isPlaying() && songTransport.getPosition() > 0.1; }));
    mc.stopTransport();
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
                mc.timerCallback();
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

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
