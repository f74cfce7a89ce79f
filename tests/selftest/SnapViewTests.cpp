// The named views of the snapshot harness on a real main component (under
// the test's own Xvfb): what each view stages, what the next view takes
// away again, and that none of it reaches the song file or the autosave.
#include "WindowTestSupport.h"
#include "agent/tools/ConnectorBay.h"
#include "window/MainComponent.h"

#include <gtest/gtest.h>

using namespace vexadaw;
using vexadaw::test::FixtureRoot;
using vexadaw::test::ScopedEnv;

namespace
{
/** A fixture root with a song of three tracks: notes on the first two, an
    effect only where `fxTrack` says (-1: none) and one launcher slot on
    the first. */
struct ViewFixture : FixtureRoot
{
    // The tests declare the fixture before the main component, so both variables and the song file
    // are in place when the component is built, and outlive it.
    ScopedEnv snapshot{ "VEXADAW_SNAPSHOT", "1" };
    ScopedEnv songVariable{ "VEXADAW_SONG", "views" };

    // An fxTrack outside 0 to 2 matches no track, which is why -1 means none. Without tracks the
    // loop ends at once and the song gets an empty track list.
    explicit ViewFixture (int fxTrack = -1, bool withTracks = true)
    {
        juce::String tracks;
        for (int t = 0; withTracks && t < 3; ++t)
        {
            if (t > 0)
                tracks << ",";
            tracks << "{\"name\": \"t" << t << "\", \"source\": {\"kind\": \"faust\", \"id\": \"rhodes\"}";
            if (t == fxTrack)
                tracks << ", \"fx\": [{\"id\": \"fx_comp\"}]";
            if (t == 0)
                tracks << ", \"slots\": [{\"name\": \"A\", \"lengthBeats\": 4, \"notes\": [{\"start\": 0, \"len\": 1, "
                          "\"pitch\": 60, \"vel\": 0.8}]}]";
            // The third track gets neither notes nor slots, so the views also meet a bare track.
            if (t < 2)
                tracks
                    << ", \"notes\": [{\"start\": 0, \"len\": 1, \"pitch\": 60, \"vel\": 0.8}, {\"start\": 2, \"len\": "
                       "1, \"pitch\": 62, \"vel\": 0.8}]";
            tracks << "}";
        }
        song ("views").replaceWithText ("{\"bpm\": 120, \"lengthBars\": 4, \"tracks\": [" + tracks + "]}");
    }
};

bool agentModeOn (MainComponent& mc)
{
    return mc.view.agentMode;
}
} // namespace

TEST (SnapViews, TheAgentViewStagesATakeThatTheArrangeViewTakesAway)
{
    ViewFixture f;
    const auto before = f.song ("views").loadFileAsString();
    MainComponent mc;
    mc.setSize (1680, 1020);
    ASSERT_EQ (mc.getSession().song().tracks.size(), 3u);

    mc.snapScene ("agent");
    EXPECT_TRUE (agentModeOn (mc));
    EXPECT_TRUE (mc.snap.stagedTake);
    EXPECT_TRUE (mc.take.liveTakeStreaming);
    // The song's first track has two notes, the take four: the staged notes live in the take's own
    // copy of the song.
    EXPECT_EQ (mc.lanesState.takeSong.tracks[0].notes.size(), 4u);
    // A staged take is streaming but must not count as pending.
    EXPECT_FALSE (mc.hasPendingTake());

    EXPECT_TRUE (mc.getStageVeil().isVisible());
    EXPECT_EQ (mc.getStageVeil().alpha, 1.0f);
    EXPECT_FALSE (mc.getLanePanel().isVisible()) << "the stage covers the lanes";
    EXPECT_TRUE (mc.getGhostGlass().getPanes().empty()) << "no glass over lanes the stage hides";
    // A child's index is its place in the paint order: a higher index is painted later and so lies
    // in front.
    EXPECT_GT (mc.getIndexOfChildComponent (&mc.getPromptBox()), mc.getIndexOfChildComponent (&mc.getStageVeil()))
        << "the prompt box above the veil";
    // The prompt row's own buttons stay usable above the veil too.
    const juce::StringArray promptRow{ "Send", "MAKE", "HUM", "FINISH", "..." };
    int promptRowSeen = 0;
    // Goes through the direct children only, as the indices compared here are those of the main
    // component's own child list.
    for (int i = 0; i < mc.getNumChildComponents(); ++i)
        if (auto* b = dynamic_cast<juce::Button*> (mc.getChildComponent (i));
            b != nullptr && promptRow.contains (b->getButtonText()))
        {
            ++promptRowSeen;
            EXPECT_GT (i, mc.getIndexOfChildComponent (&mc.getStageVeil())) << b->getButtonText() << " above the veil";
        }
    // Guards the loop above, whose checks would not run at all if no button matched.
    EXPECT_GE (promptRowSeen, promptRow.size());

    mc.snapScene ("morph");
    EXPECT_FALSE (agentModeOn (mc));
    EXPECT_TRUE (mc.getStageVeil().isVisible()) << "the veil part-way through its fade";
    // JUCE does not paint what lies behind an opaque component, so a veil at 0.35 must drop that
    // flag for the lanes to show through.
    EXPECT_FALSE (mc.getStageVeil().isOpaque());
    EXPECT_EQ (mc.getStageVeil().alpha, 0.35f);

    mc.snapScene ("arrange");
    EXPECT_FALSE (agentModeOn (mc));
    EXPECT_FALSE (mc.getStageVeil().isVisible());
    EXPECT_FALSE (mc.snap.stagedTake);
    EXPECT_FALSE (mc.take.liveTakeStreaming);

    // Every view in turn, then back: the song on disk and the autosave are untouched.
    for (const char* v : { "live", "mix", "score", "roll", "rolltop", "rollbot", "rack", "rackmaster", "tune", "sounds",
                           "morph", "agent", "arrange" })
        mc.snapScene (v);
    // A countdown of -1 means that no save is pending.
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
    // Two is the song's own number of notes; four would mean that the take had leaked into the
    // session's song.
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);
    // Gives the main timer 60 turns, so that work waiting on it can run before the file is
    // compared.
    for (int i = 0; i < 60; ++i)
        mc.tick();
    EXPECT_EQ (f.song ("views").loadFileAsString(), before);
}

TEST (SnapViews, TheAgentViewKeepsAgentModeButStagesNothingOnAnEmptySong)
{
    // A song without tracks has no notes from which a take could be made up, but switching to
    // agent mode does not depend on that.
    ViewFixture f (-1, false);
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.snapScene ("agent");
    EXPECT_TRUE (agentModeOn (mc));
    EXPECT_FALSE (mc.snap.stagedTake);
    EXPECT_FALSE (mc.take.liveTakeStreaming);
}

TEST (SnapViews, TheArrangeViewKeepsAgentModeWhenAsked)
{
    ViewFixture f;
    // Set before the component is built and in force for both scenes. It holds back the change of
    // mode, not the removal of the take.
    ScopedEnv keep ("VEXADAW_SNAP_AGENTMODE", "1");
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.snapScene ("agent");
    mc.snapScene ("arrange");
    EXPECT_TRUE (agentModeOn (mc));
    EXPECT_FALSE (mc.snap.stagedTake) << "the made-up take still goes";
}

TEST (SnapViews, TheRackOpensOnTheFirstTrackWithEffects)
{
    for (int fxTrack : { -1, 2 })
    {
        // Fixture and component are new for both rounds, because the song with its effect has to
        // be on disk before the component loads it.
        ViewFixture f (fxTrack);
        MainComponent mc;
        mc.setSize (1680, 1020);
        mc.snapScene ("rack");
        EXPECT_TRUE (mc.view.rackOpen);
        EXPECT_EQ (mc.hand.rackTarget.kind, 0);
        // With no effects jmax (0, -1) gives track 0; with the effect on track 2 the rack must
        // pass over tracks 0 and 1.
        EXPECT_EQ (mc.hand.rackTarget.index, juce::jmax (0, fxTrack)) << fxTrack;

        mc.snapScene ("rackmaster");
        EXPECT_EQ (mc.hand.rackTarget.kind, 2);
        EXPECT_FALSE ((bool)mc.getRack().masterReport["pass"]) << "the sample verdict, not CHECKING";
        EXPECT_FALSE (mc.getRack().checkRunning);

        mc.snapScene ("arrange");
        EXPECT_FALSE (mc.view.rackOpen);
    }
}

TEST (SnapViews, TheLiveViewStagesOnlyNextForASingleSlot)
{
    ViewFixture f;
    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.snapScene ("live");
    // Read after snapScene, because the view writes its follow action into the session's own song.
    // The countdown below shows that this does not count as an edit.
    const auto& slots = mc.getSession().song().tracks[0].slots;
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots[0].follow, "next");
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
    EXPECT_TRUE (mc.snapPendingReason ("live").isEmpty()) << "the live grid is photographed from its panel";
    EXPECT_TRUE (mc.snapPendingReason ("mix").isEmpty());
}

TEST (SnapViews, EveryViewOfTheSuiteNamesEachOfItsControls)
{
    // The effect on track 1 gives the rack view something to show.
    ViewFixture f (1);
    MainComponent mc;
    mc.setSize (1680, 1020);
    for (const char* v : { "arrange", "agent", "morph", "live", "mix", "score", "roll", "rolltop", "rollbot", "rack",
                           "rackmaster", "tune", "sounds", "bay" })
    {
        // The census covers the controls on show, so it has to be taken anew after each change of
        // view.
        mc.snapScene (v);
        const auto report = mc.a11yCensusDump();
        EXPECT_FALSE (report.contains ("[a11y-unnamed]")) << v << "\n" << report;
        // An empty report would pass the check above; this one demands the summary itself with a
        // count of zero.
        EXPECT_TRUE (report.contains (" unnamed=0 ")) << v << "\n" << report;
    }
}

namespace
{
/** git with an argument list in the fixture root; true when it succeeded. */
bool git (const juce::File& root, const juce::StringArray& args)
{
    // The name and email are given for this one command, so a commit works on a machine without a
    // git configuration.
    juce::StringArray command{
        "git", "-C", root.getFullPathName(), "-c", "user.name=snap", "-c", "user.email=snap@localhost"
    };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command))
        return false;
    // Empties the pipe before the wait, so that git cannot stall on unread output.
    process.readAllProcessOutput();
    // A timeout after 30 seconds counts as failure, like a non-zero exit code.
    return process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
}
} // namespace

TEST (SnapViews, TheHistoryViewWaitsForTheStatisticsAndTheNextSidePanelClosesIt)
{
    ViewFixture f;
    // Two versions of the song, and a statistics tool that answers after a moment.
    ASSERT_TRUE (git (f.root, { "init", "-q" }));
    ASSERT_TRUE (git (f.root, { "add", "songs/views.json" }));
    ASSERT_TRUE (git (f.root, { "commit", "-q", "-m", "first views" }));
    // The tempo must really change: git refuses a commit without changes. The file is tracked by
    // now, so -a in the next commit picks it up.
    f.song ("views").replaceWithText (f.song ("views").loadFileAsString().replace ("\"bpm\": 120", "\"bpm\": 121"));
    ASSERT_TRUE (git (f.root, { "commit", "-q", "-a", "-m", "accept proposal on views: faster" }));
    ASSERT_TRUE (f.root.getChildFile ("tools").createDirectory());
    // The one-second sleep keeps the tool running when the view opens, so a view that did not wait
    // would still report statsRunning. It prints a single record.
    f.root.getChildFile ("tools/song_history.py")
        .replaceWithText ("import time, sys\ntime.sleep(1)\n"
                          "print('{\"sha\": \"abc1234\", \"subject\": \"from the tool\", \"mass\": 4}')\n");

    MainComponent mc;
    mc.setSize (1680, 1020);
    mc.snapScene ("history");
    EXPECT_TRUE (mc.view.historyOpen);
    EXPECT_TRUE (mc.getHistoryPanel().isVisible());
    EXPECT_FALSE (mc.getTimeMachine().statsRunning()) << "the view returns once the tool has ended";
    // The log holds two commits and the tool printed one record, so a size of 1 can only come from
    // the tool.
    ASSERT_EQ (mc.getHistoryPanel().getRevs().size(), 1u) << "the tool's records replace the log's";
    EXPECT_TRUE (mc.getHistoryPanel().getRevs()[0].hasStats);
    EXPECT_TRUE (mc.snapPendingReason ("history").isEmpty());

    mc.snapScene ("arrange");
    EXPECT_TRUE (mc.view.historyOpen) << "only the other side panels' views close it";
    mc.snapScene ("rack");
    EXPECT_FALSE (mc.view.historyOpen);
    EXPECT_FALSE (mc.getHistoryPanel().isVisible());
}

TEST (SnapViews, TheBayViewShowsTheConnectorBayInFrontForTheSong)
{
    ViewFixture f;
    MainComponent mc;
    mc.setSize (1680, 1020);
    // Opened first so that the bay view has a side panel to close.
    mc.snapScene ("rack");
    mc.snapScene ("bay");
    EXPECT_FALSE (mc.view.rackOpen);
    auto& bay = mc.getConnectorBay();
    EXPECT_TRUE (bay.isVisible());
    EXPECT_EQ (bay.getSongName(), mc.getSession().songName());
    EXPECT_EQ (bay.getBounds(), mc.getLocalBounds());
    juce::Component* top = nullptr;
    // Walks from the highest index down, from front to back, and stops at the first visible child,
    // which is the one painted last.
    for (int i = mc.getNumChildComponents(); --i >= 0 && top == nullptr;)
        if (mc.getChildComponent (i)->isVisible())
            top = mc.getChildComponent (i);
    EXPECT_EQ (top, &bay) << "nothing paints over the bay";
    EXPECT_TRUE (mc.snapPendingReason ("bay").isEmpty());
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Has to live around the whole run: the main components need JUCE's message manager from
    // construction to destruction.
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
