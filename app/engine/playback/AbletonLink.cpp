/*
 * Keeps the edit's transport and a Link session in step by polling. A small adapter maps
 * LinkSession onto the Ableton Link library, and AbletonLink compares the session and the edit
 * with the values remembered from the last look. Edit tempo changes are written to the session,
 * while session changes only go to the listeners. Whatever writes to the session must also update
 * the remembered values, or the next poll would report the program's own change as a peer's.
 */
#include "AbletonLink.h"
#include "TransportControl.h"

#include <ableton/Link.hpp>

namespace vexadaw::engine
{

namespace
{
class AbletonLinkSession : public LinkSession
{
public:
    AbletonLinkSession()
        : link (120.0)
    {
    }

    ~AbletonLinkSession() override { link.enable (false); }

    void setEnabled (bool shouldBeEnabled) override { link.enable (shouldBeEnabled); }
    bool isEnabled() const override { return link.isEnabled(); }
    void setStartStopSyncEnabled (bool shouldSync) override { link.enableStartStopSync (shouldSync); }
    bool isStartStopSyncEnabled() const override { return link.isStartStopSyncEnabled(); }
    int getNumPeers() const override { return (int)link.numPeers(); }

    double getTempo() const override { return link.captureAppSessionState().tempo(); }

    // The captured state is a copy, so nothing reaches the session until the commit. The change is
    // stamped with the current time of Link's own clock.
    void setTempo (double bpm) override
    {
        auto state = link.captureAppSessionState();
        state.setTempo (bpm, link.clock().micros());
        link.commitAppSessionState (state);
    }

    // The phase runs from 0 up to the quantum: session beat 6.5 with a quantum of 4 gives 2.5.
    double getPhase (double quantum) const override
    {
        return link.captureAppSessionState().phaseAtTime (link.clock().micros(), quantum);
    }

    bool isPlaying() const override { return link.captureAppSessionState().isPlaying(); }

    void setPlaying (bool playing) override
    {
        auto state = link.captureAppSessionState();
        state.setIsPlaying (playing, link.clock().micros());
        link.commitAppSessionState (state);
    }

private:
    ableton::Link link;
};
} // namespace

std::unique_ptr<LinkSession> LinkSession::createAbletonLinkSession()
{
    return std::make_unique<AbletonLinkSession>();
}

//==============================================================================
AbletonLink::AbletonLink (TransportControl& t, std::unique_ptr<LinkSession> s)
    : transport (t)
    , session (std::move (s))
{
    // The session is required: the lines below use it at once. They record the starting state, so
    // the first poll does not report it as a change.
    jassert (session != nullptr);
    lastSessionTempo = session->getTempo();
    lastSessionPlaying = session->isPlaying();
    lastEditTempo = editTempoAtPlayhead();
}

AbletonLink::~AbletonLink()
{
    stopTimer();
    session->setEnabled (false);
}

// The tempo is taken at the playhead, so crossing a tempo point from 120 to 140 bpm counts as a
// tempo change just as editing the point does.
double AbletonLink::editTempoAtPlayhead() const
{
    return transport.getEdit().getTempoSequence().getBpmAt (transport.getCurrentBeat());
}

void AbletonLink::setEnabled (bool shouldBeEnabled)
{
    session->setEnabled (shouldBeEnabled);

    if (shouldBeEnabled)
    {
        // Joining shares the edit's tempo unless peers already set one.
        if (session->getNumPeers() == 0)
            session->setTempo (editTempoAtPlayhead());

        // What the session shows now becomes the baseline, and only later differences reach the
        // listeners.
        lastSessionTempo = session->getTempo();
        lastSessionPlaying = session->isPlaying();
        lastEditTempo = editTempoAtPlayhead();
        lastPeers = session->getNumPeers();
        startTimerHz (30);
    }
    else
    {
        stopTimer();
    }
}

// Taking the playing state afresh keeps a start or stop that happened while sync was off from
// being reported once it is on.
void AbletonLink::enableStartStopSync (bool shouldSync)
{
    session->setStartStopSyncEnabled (shouldSync);
    lastSessionPlaying = session->isPlaying();
}

// Remembering the requested state stops poll() from sending the program's own start or stop back
// to it.
void AbletonLink::requestStartStopChange (bool isPlaying)
{
    if (! session->isEnabled() || ! session->isStartStopSyncEnabled())
        return;

    session->setPlaying (isPlaying);
    lastSessionPlaying = isPlaying;
}

void AbletonLink::requestTempoChange (double bpm)
{
    if (! session->isEnabled() || ! std::isfinite (bpm))
        return;

    bpm = juce::jlimit (20.0, 999.0, bpm);
    session->setTempo (bpm);
    // Stores the tempo read back, not bpm, since the session may hold a slightly different value
    // that would look like a peer's change.
    lastSessionTempo = session->getTempo();
}

void AbletonLink::poll()
{
    if (! session->isEnabled())
        return;

    const int peers = session->getNumPeers();

    if (peers != lastPeers)
    {
        lastPeers = peers;
        listeners.call ([] (Listener& l) { l.linkConnectionChanged(); });
    }

    // The edit's own tempo changes go to the session; the session's changes
    // go to the listeners. Comparing each side with what it last showed keeps
    // a change from bouncing back.
    const auto editTempo = editTempoAtPlayhead();

    // The edit is handled first, so when both sides changed since the last poll the edit's tempo
    // wins.
    if (std::abs (editTempo - lastEditTempo) > 1.0e-6)
    {
        lastEditTempo = editTempo;

        // If a listener has applied a session tempo of 130 to the edit, both sides already agree
        // here and nothing is sent back.
        if (std::abs (editTempo - session->getTempo()) > 1.0e-6)
        {
            session->setTempo (editTempo);
            lastSessionTempo = session->getTempo();
        }
    }

    const auto sessionTempo = session->getTempo();

    if (std::abs (sessionTempo - lastSessionTempo) > 1.0e-6)
    {
        lastSessionTempo = sessionTempo;
        listeners.call ([sessionTempo] (Listener& l) { l.linkRequestedTempoChange (sessionTempo); });
    }

    if (session->isStartStopSyncEnabled())
    {
        const bool playing = session->isPlaying();

        if (playing != lastSessionPlaying)
        {
            lastSessionPlaying = playing;
            listeners.call ([playing] (Listener& l) { l.linkRequestedStartStopChange (playing); });
        }
    }

    if (peers > 0 && transport.isPlaying() && ! transport.isCountingIn())
    {
        const auto beat = transport.getCurrentBeat();
        const auto map = transport.getEdit().getTempoSequence().getTempoMap();
        const auto& sig = map->getTimeSigAt (beat);
        // The minimum of 1 keeps fmod from dividing by zero.
        const double quantum = juce::jmax (1, sig.numerator);
        const auto local = std::fmod (beat - sig.beat, quantum);
        // With a quantum of 4, phase 0.1 and local 3.9 differ by -3.8; adding 4 gives 0.2, a short
        // move later instead of almost a bar back.
        auto difference = session->getPhase (quantum) - local;

        if (difference > quantum / 2.0)
            difference -= quantum;
        else if (difference < -quantum / 2.0)
            difference += quantum;

        // Nothing records that a request was sent, so listeners hear it again at each poll until
        // the gap is within tolerance.
        if (std::abs (difference) > phaseTolerance)
            listeners.call ([difference] (Listener& l) { l.linkRequestedPositionChange (difference); });
    }
}

} // namespace vexadaw::engine
