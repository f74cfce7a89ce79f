// The Link bridge: what it takes from the session, that its own starts and
// stops are not sent back, the position move, and two real Link sessions
// sharing a tempo.
#include "control/LinkBridge.h"
#include "../support/PollUntil.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vexadaw;

namespace
{
/** A transport that tells Link about its starts and stops unless the
    bridge is driving, as the program's transport does. */
struct Rig
{
    bool hasEdit = true, playing = false;
    // No test feeds in 120.0, so a songBpm still at that value means the bridge applied nothing.
    double songBpm = 120.0, beat = 0.0;
    juce::StringArray toLink, status;
    std::vector<std::function<void()>> posted;
    // Declared last so that it is destroyed first, while the fields its hooks reach through the
    // captured this still exist. For the same reason a Rig must stay where it was built.
    std::unique_ptr<LinkBridge> bridge;

    Rig()
    {
        LinkBridge::Hooks h;
        h.hasEdit = [this] { return hasEdit; };
        h.isPlaying = [this] { return playing; };
        h.playFromStart = [this] { setPlaying (true); };
        h.stop = [this] { setPlaying (false); };
        h.applyTempo = [this] (double bpm) { songBpm = bpm; };
        h.numPeers = [] { return 2; };
        h.status = [this] (const juce::String& s) { status.add (s); };
        // Only stores the work. A test plays the message thread by calling the stored functions
        // itself.
        h.post = [this] (std::function<void()> w) { posted.push_back (std::move (w)); };
        h.transportBeat = [this] { return beat; };
        h.seekToBeat = [this] (double b) { beat = b; };
        bridge = std::make_unique<LinkBridge> (h);
    }

    void setPlaying (bool p)
    {
        // A repeated state returns before the log, so toLink holds real changes only.
        if (playing == p)
            return;
        playing = p;
        // Asked in the middle of the bridge's own playFromStart or stop call, so the bridge has to
        // report that it is driving for as long as that hook runs.
        if (! bridge->isDriving())
            toLink.add (p ? "start" : "stop");
    }
};
} // namespace

TEST (LinkBridge, TakesTemposInsideTheRangeUnrounded)
{
    struct Case
    {
        // Both ends of the range, 40 and 220, are accepted. A tempo outside it is dropped rather
        // than clamped: 220.1 leaves 120, not 220.
        double bpm, expected;
    } cases[] = { { 220.0, 220.0 }, { 220.1, 120.0 }, { 40.0, 40.0 }, { 39.99, 120.0 }, { 97.35, 97.35 } };
    for (auto c : cases)
    {
        Rig rig;
        rig.bridge->linkRequestedTempoChange (c.bpm);
        EXPECT_DOUBLE_EQ (rig.songBpm, c.expected) << c.bpm;
    }
    Rig rig;
    rig.bridge->linkRequestedTempoChange (220.0);
    EXPECT_EQ (rig.status, juce::StringArray ({ "LINK tempo -> 220.0" }));

    // 100 is inside the range, so only the missing edit can be the reason it is refused.
    Rig noEdit;
    noEdit.hasEdit = false;
    noEdit.bridge->linkRequestedTempoChange (100.0);
    EXPECT_DOUBLE_EQ (noEdit.songBpm, 120.0);
}

TEST (LinkBridge, StartsAndStopsFromLinkAreNotEchoed)
{
    Rig rig;
    rig.bridge->linkRequestedStartStopChange (true);
    EXPECT_TRUE (rig.playing);
    rig.bridge->linkRequestedStartStopChange (true); // already playing: nothing
    rig.bridge->linkRequestedStartStopChange (false);
    EXPECT_FALSE (rig.playing);
    rig.bridge->linkRequestedStartStopChange (false);
    EXPECT_TRUE (rig.toLink.isEmpty());

    rig.setPlaying (true); // the user's own start still reaches Link
    EXPECT_EQ (rig.toLink, juce::StringArray ({ "start" }));
}

TEST (LinkBridge, PositionMovesArePostedAndStopAtBeatZero)
{
    Rig rig;
    rig.beat = 3.0;
    // 3 - 8 would be beat -5; the move is held at 0.
    rig.bridge->linkRequestedPositionChange (-8.0);
    EXPECT_DOUBLE_EQ (rig.beat, 3.0) << "nothing happens before the message thread runs it";
    ASSERT_EQ (rig.posted.size(), 1u);
    rig.posted[0]();
    EXPECT_DOUBLE_EQ (rig.beat, 0.0);

    rig.beat = 3.0;
    // The amount is relative: 3.0 + 0.5 gives 3.5. The posted list is never cleared, so this
    // second move sits at index 1.
    rig.bridge->linkRequestedPositionChange (0.5);
    rig.posted[1]();
    EXPECT_DOUBLE_EQ (rig.beat, 3.5);

    rig.bridge->linkConnectionChanged();
    EXPECT_EQ (rig.status.joinIntoString ("|"), "LINK: 2 peer(s) in the session");
}

TEST (LinkBridge, TwoRealSessionsShareTheirTempo)
{
    auto a = engine::LinkSession::createAbletonLinkSession();
    auto b = engine::LinkSession::createAbletonLinkSession();
    a->setEnabled (true);
    b->setEnabled (true);

    if (! vexadaw::test::pollUntil ([&] { return a->getNumPeers() > 0; }))
        GTEST_SKIP() << "the two Link sessions did not find each other within 30 s (no multicast on this host)";

    a->setTempo (133.0);
    // The tempo travels between the sessions in the background, so it is polled for. The check
    // after it prints the value reached if the poll gives up.
    EXPECT_TRUE (vexadaw::test::pollUntil ([&] { return std::abs (b->getTempo() - 133.0) <= 0.01; }));
    EXPECT_NEAR (b->getTempo(), 133.0, 0.01);
    a->setEnabled (false);
    b->setEnabled (false);
}
