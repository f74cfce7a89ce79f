// The named views of the snapshot harness on a real main component (under
// the test's own Xvfb): what each view stages, what the next view takes
// away again, and that none of it reaches the song file or the autosave.
#include "WindowTestSupport.h"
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
    ScopedEnv snapshot{ "VEXADAW_SNAPSHOT", "1" };
    ScopedEnv songVariable{ "VEXADAW_SONG", "views" };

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
    EXPECT_EQ (mc.lanesState.takeSong.tracks[0].notes.size(), 4u);
    EXPECT_FALSE (mc.hasPendingTake());

    mc.snapScene ("arrange");
    EXPECT_FALSE (agentModeOn (mc));
    EXPECT_FALSE (mc.snap.stagedTake);
    EXPECT_FALSE (mc.take.liveTakeStreaming);

    // Every view in turn, then back: the song on disk and the autosave are untouched.
    for (const char* v : { "live", "mix", "score", "roll", "rolltop", "rollbot", "rack", "rackmaster", "tune", "sounds",
                           "morph", "agent", "arrange" })
        mc.snapScene (v);
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
    EXPECT_EQ (mc.getSession().song().tracks[0].notes.size(), 2u);
    for (int i = 0; i < 60; ++i)
        mc.timerCallback();
    EXPECT_EQ (f.song ("views").loadFileAsString(), before);
}

TEST (SnapViews, TheAgentViewKeepsAgentModeButStagesNothingOnAnEmptySong)
{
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
        ViewFixture f (fxTrack);
        MainComponent mc;
        mc.setSize (1680, 1020);
        mc.snapScene ("rack");
        EXPECT_TRUE (mc.view.rackOpen);
        EXPECT_EQ (mc.hand.rackTarget.kind, 0);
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
    const auto& slots = mc.getSession().song().tracks[0].slots;
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots[0].follow, "next");
    EXPECT_EQ (mc.getSession().unsavedCountdown, -1);
    EXPECT_TRUE (mc.snapPendingReason ("live").isEmpty()) << "the live grid is photographed from its panel";
    EXPECT_TRUE (mc.snapPendingReason ("mix").isEmpty());
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
