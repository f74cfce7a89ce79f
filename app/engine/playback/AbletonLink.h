#pragma once

#include "../model/Edit.h"

#include <memory>

namespace vexadaw::engine
{

class TransportControl;

/** A connection to a shared musical timeline (an Ableton Link session): a
    tempo, a beat grid and a playing state that peers on the network share.

    Beats and phases are the session's, measured at "now" on the session's
    clock; quantum is the number of beats of one phase cycle (a bar).
    Message thread (the implementation may run its own network threads). */
class LinkSession
{
public:
    virtual ~LinkSession() = default;

    virtual void setEnabled (bool) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setStartStopSyncEnabled (bool) = 0;
    virtual bool isStartStopSyncEnabled() const = 0;
    virtual int getNumPeers() const = 0;

    virtual double getTempo() const = 0;
    virtual void setTempo (double bpm) = 0;
    virtual double getPhase (double quantum) const = 0;
    virtual bool isPlaying() const = 0;
    virtual void setPlaying (bool) = 0;

    /** The Debian ableton-link implementation, disabled, at 120 bpm. */
    static std::unique_ptr<LinkSession> createAbletonLinkSession();
};

/** The edit's Link object: follows a LinkSession for the transport and
    tells its listeners what the session asks for; the listeners (the
    program) apply it, so that nothing changes the edit behind their back.

    - Tempo: when the session's tempo changes (a peer changed it) the
      listeners hear linkRequestedTempoChange once per change. When the
      edit's tempo at the playhead changes, the session gets it.
    - Start and stop (with start/stop sync on): when the session starts or
      stops, linkRequestedStartStopChange; requestStartStopChange() passes
      the program's own starts and stops to the session.
    - Phase: while the transport plays and peers are connected, the
      transport's beat within the bar (engine beats, the time signature's
      numerator as the quantum) is compared with the session's phase; when
      they differ by more than phaseTolerance beats, linkRequestedPositionChange
      gets the difference (positive: move the playhead later), the shortest
      way round the bar.
    - Peers: linkConnectionChanged whenever the number of peers changes.

    The session is polled 30 times a second on the message thread
    (poll() does the same at once). Message thread only. */
class AbletonLink : private juce::Timer
{
public:
    AbletonLink (TransportControl&, std::unique_ptr<LinkSession>);
    ~AbletonLink() override;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void linkRequestedStartStopChange (bool isPlaying) = 0;
        virtual void linkRequestedTempoChange (double bpm) = 0;
        virtual void linkConnectionChanged() = 0;
        /** Beats to move the playhead by; may come from another thread in
            other implementations, so a listener should post its work. */
        virtual void linkRequestedPositionChange (double adjustmentInBeats) = 0;
    };

    /** Adding a listener twice has no effect. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    void setEnabled (bool);
    bool isEnabled() const { return session->isEnabled(); }
    void enableStartStopSync (bool);
    bool isStartStopSyncEnabled() const { return session->isStartStopSyncEnabled(); }
    int getNumPeers() const { return session->getNumPeers(); }
    double getSessionTempo() const { return session->getTempo(); }

    /** Tells the session the transport started or stopped (with start/stop sync on). */
    void requestStartStopChange (bool isPlaying);
    /** Proposes a tempo to the session (bpm limited to 20..999). */
    void requestTempoChange (double bpm);

    /** Polls the session now. */
    void poll();

    double phaseTolerance = 0.05;

    LinkSession& getSession() noexcept { return *session; }

private:
    void timerCallback() override { poll(); }
    double editTempoAtPlayhead() const;

    TransportControl& transport;
    std::unique_ptr<LinkSession> session;
    juce::ListenerList<Listener> listeners;
    int lastPeers = 0;
    double lastSessionTempo = 0.0, lastEditTempo = 0.0;
    bool lastSessionPlaying = false;

    JUCE_DECLARE_NON_COPYABLE (AbletonLink)
};

} // namespace vexadaw::engine
