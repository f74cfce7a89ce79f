#pragma once

#include "engine/playback/AbletonLink.h"

#include <functional>

namespace vexadaw
{

/** Applies what the Ableton Link session asks for to the song and the
    transport, through hooks the main component sets:

    - start/stop: starts from 0 when stopped, stops when playing, nothing
      otherwise; while it does, isDriving() is true, so that the transport
      does not send that change back to Link;
    - tempo: 40..220 BPM (both included) becomes the song's tempo unrounded,
      anything else is ignored;
    - peers: "LINK: <n> peer(s) in the session";
    - position: posted (it may come from another thread); the transport
      moves by the adjustment in beats, never before beat 0.
    Everything is ignored while hasEdit() is false. The start/stop, tempo and
    connection callbacks arrive on the message thread. */
class LinkBridge : public engine::AbletonLink::Listener
{
public:
    struct Hooks
    {
        std::function<bool()> hasEdit;
        std::function<bool()> isPlaying;
        std::function<void()> playFromStart; ///< position 0, play, the Play button reads "Stop"
        std::function<void()> stop;
        std::function<void (double bpm)> applyTempo;
        std::function<int()> numPeers;
        std::function<void (const juce::String&)> status;
        /** Runs work on the message thread (dropped when the component is gone). */
        std::function<void (std::function<void()>)> post;
        std::function<double()> transportBeat;
        std::function<void (double beat)> seekToBeat;
    };

    explicit LinkBridge (Hooks);

    bool isDriving() const noexcept { return driving; }

    static constexpr double minBpm = 40.0, maxBpm = 220.0;

    void linkRequestedStartStopChange (bool isPlaying) override;
    void linkRequestedTempoChange (double bpm) override;
    void linkConnectionChanged() override;
    void linkRequestedPositionChange (double adjustmentInBeats) override;

private:
    bool hasEdit() const { return hooks.hasEdit && hooks.hasEdit(); }

    Hooks hooks;
    bool driving = false;
};

} // namespace vexadaw
