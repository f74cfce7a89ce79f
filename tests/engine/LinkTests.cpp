/*
 * Drives an AbletonLink against a scripted session, so a test can set what a peer did, call poll()
 * and read which callbacks came back. poll() turns session changes into listener events and
 * carries the edit's tempo to the session, while the request calls write to the session directly.
 * Heard stores callbacks as text, and takeEvents() empties that list, so a check sees what
 * happened since the one before. The last test runs the real library behind the same LinkSession
 * interface.
 */
#include "TransportTestSupport.h"
#include "engine/playback/AbletonLink.h"

using namespace vexadaw::engine;
using namespace vexadaw::engine::test;

namespace
{
/** A session with one scripted peer: the test sets what the peer did. */
struct FakePeerSession : LinkSession
{
    void setEnabled (bool b) override { enabled = b; }
    bool isEnabled() const override { return enabled; }
    void setStartStopSyncEnabled (bool b) override { sync = b; }
    bool isStartStopSyncEnabled() const override { return sync; }
    int getNumPeers() const override { return enabled ? peers : 0; }
    double getTempo() const override { return tempo; }
    void setTempo (double bpm) override
    {
        tempo = bpm;
        // Counts writes as well as storing the value, since writing the same tempo again would not
        // show in `tempo`.
        ++tempoSets;
    }
    // Whole bars drop out: with a quantum of 4, beat 9 and beat 1 both give phase 1.
    double getPhase (double quantum) const override { return std::fmod (beat, quantum); }
    bool isPlaying() const override { return playing; }
    void setPlaying (bool p) override { playing = p; }

    bool enabled = false, sync = false, playing = false;
    int peers = 0, tempoSets = 0;
    double tempo = 120.0, beat = 0.0;
};

struct Heard : AbletonLink::Listener
{
    void linkRequestedStartStopChange (bool p) override { events.add (p ? "start" : "stop"); }
    void linkRequestedTempoChange (double bpm) override { events.add ("tempo " + juce::String (bpm)); }
    void linkConnectionChanged() override { events.add ("peers"); }
    void linkRequestedPositionChange (double beats) override { events.add ("move " + juce::String (beats, 3)); }

    juce::StringArray takeEvents()
    {
        auto e = events;
        events.clear();
        return e;
    }

    juce::StringArray events;
};

struct LinkFixture : ::testing::Test
{
    void SetUp() override
    {
        edit->ensureNumberOfAudioTracks (1);
        transport.prepareToPlay (44100.0, 512);
        link.addListener (&heard);
        // The same listener is added twice, yet the tests expect one event per change, so a
        // duplicate registration must not double the callbacks.
        link.addListener (&heard);
        link.setEnabled (true);
        link.enableStartStopSync (true);
    }

    // Runs before the fixture's members are destroyed; `heard` is destroyed before `link`, which
    // must not keep it as a listener.
    void TearDown() override { link.removeListener (&heard); }

    std::unique_ptr<Engine> engine = makeEngine();
    std::unique_ptr<Edit> edit = Edit::createEmptyEdit (*engine, Edit::EditRole::forEditing);
    TransportControl& transport = edit->getTransport();
    // `link` takes ownership through the unique_ptr, and this raw pointer stays valid while `link`
    // lives. It must be declared before `link`, because members are initialised in declaration
    // order.
    FakePeerSession* peer = new FakePeerSession();
    AbletonLink link{ transport, std::unique_ptr<LinkSession> (peer) };
    Heard heard;
};
} // namespace

TEST_F (LinkFixture, TempoChangesTravelOnceEachWayWithoutBouncingBack)
{
    EXPECT_EQ (peer->tempo, 120.0) << "joining alone shares the edit's tempo";
    link.poll();
    EXPECT_TRUE (heard.takeEvents().isEmpty());

    peer->tempo = 125.0; // a peer changed it
    link.poll();
    link.poll();
    EXPECT_EQ (heard.takeEvents(), juce::StringArray ("tempo 125"));

    // The program applies it: nothing goes back to the session.
    const int sets = peer->tempoSets;
    edit->getTempoSequence().getTempo (0)->setBpm (125.0);
    link.poll();
    EXPECT_EQ (peer->tempoSets, sets);
    EXPECT_TRUE (heard.takeEvents().isEmpty());

    // The user changes the edit's tempo: the session follows, no callback.
    edit->getTempoSequence().getTempo (0)->setBpm (100.0);
    link.poll();
    EXPECT_EQ (peer->tempo, 100.0);
    EXPECT_TRUE (heard.takeEvents().isEmpty());

    // A tempo the program refuses is reported once, not on every poll.
    peer->tempo = 250.0;
    link.poll();
    link.poll();
    EXPECT_EQ (heard.takeEvents(), juce::StringArray ("tempo 250"));

    link.requestTempoChange (5000.0);
    // The request reaches the session without a poll, held to 999 BPM. The poll that follows must
    // not report this write as a peer's change.
    EXPECT_EQ (peer->tempo, 999.0);
    link.poll();
    EXPECT_TRUE (heard.takeEvents().isEmpty());
}

TEST_F (LinkFixture, StartAndStopFollowTheSessionOnlyWithSyncOn)
{
    peer->playing = true;
    link.poll();
    link.poll();
    EXPECT_EQ (heard.takeEvents(), juce::StringArray ("start"));

    link.requestStartStopChange (false); // the program stopped
    EXPECT_FALSE (peer->playing);
    link.poll();
    EXPECT_TRUE (heard.takeEvents().isEmpty());

    link.enableStartStopSync (false);
    // With sync off neither direction crosses: the peer's start gives no event and the local stop
    // leaves the peer playing.
    peer->playing = true;
    link.poll();
    link.requestStartStopChange (false);
    EXPECT_TRUE (peer->playing) << "without sync the program's stops stay local";
    EXPECT_TRUE (heard.takeEvents().isEmpty());

    link.setEnabled (false);
    peer->tempo = 90.0;
    link.poll();
    EXPECT_TRUE (heard.takeEvents().isEmpty()) << "a disabled link reports nothing";
}

TEST_F (LinkFixture, PhaseDriftMovesThePlayheadTheShortestWayRoundTheBar)
{
    transport.setPosition (0.5); // beat 1 of a 4/4 bar
    transport.play();
    drive (transport, 512, 512); // the audio side runs: playing
    // Read after the audio side has run, so the cases below are offsets from the playhead's actual
    // beat. Heard records move requests without applying them, so the value stays valid through
    // the loop.
    const double local = transport.getCurrentBeat();

    struct Case
    {
        int peers;
        double peerBeat;
        const char* heard;
    };

    // Drift is taken within the 4-beat bar. Without peers nothing moves; 8 beats ahead is two
    // whole bars, so no drift; 0.04 is too small to act on. 3.5 ahead is more than half a bar, so
    // it becomes 3.5 - 4 = -0.5, and 2.75 ahead becomes -1.25.
    for (auto c : { Case{ 0, 3.0, "" }, Case{ 1, 8.0 + local, "" }, Case{ 1, local + 0.04, "" },
                    Case{ 1, local + 1.0, "move 1.000" }, Case{ 1, local + 3.5, "move -0.500" },
                    Case{ 1, local - 1.25 + 4.0, "move -1.250" } })
    {
        peer->peers = c.peers;
        peer->beat = c.peerBeat;
        link.poll();
        auto events = heard.takeEvents();
        events.removeString ("peers");
        EXPECT_EQ (events.joinIntoString (","), juce::String (c.heard)) << c.peerBeat;
    }

    // The connection callback came when the peer joined.
    peer->peers = 2;
    link.poll();
    EXPECT_TRUE (heard.takeEvents().contains ("peers"));
    transport.stop();
}

TEST (AbletonLinkSession, TheDebianLinkLibraryKeepsTempoPlayingAndPhase)
{
    auto session = LinkSession::createAbletonLinkSession();
    EXPECT_FALSE (session->isEnabled());
    session->setEnabled (true);
    session->setStartStopSyncEnabled (true);
    EXPECT_TRUE (session->isEnabled());
    EXPECT_TRUE (session->isStartStopSyncEnabled());

    session->setTempo (133.0);
    EXPECT_NEAR (session->getTempo(), 133.0, 1.0e-9);
    session->setPlaying (true);
    EXPECT_TRUE (session->isPlaying());

    const auto phase = session->getPhase (4.0);
    // The phase depends on the moment it is read, so the check is on its range: at least 0 and
    // below the quantum.
    EXPECT_GE (phase, 0.0);
    EXPECT_LT (phase, 4.0);
    EXPECT_GE (session->getNumPeers(), 0);
    session->setEnabled (false);
    EXPECT_FALSE (session->isEnabled());
}
