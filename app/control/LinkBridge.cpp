/*
 * Turns Link session requests into hook calls, each guarded by whether a song is open and the
 * needed hook is set. Start and stop act only on a real change of state.
 */
#include "LinkBridge.h"

namespace vexadaw
{

LinkBridge::LinkBridge (Hooks h)
    : hooks (std::move (h))
{
}

void LinkBridge::linkRequestedStartStopChange (bool playing)
{
    if (! hasEdit())
        return;
    // Must cover the hook calls, because the transport reads isDriving() while it changes.
    driving = true;
    const bool nowPlaying = hooks.isPlaying && hooks.isPlaying();
    if (playing && ! nowPlaying && hooks.playFromStart)
        hooks.playFromStart();
    else if (! playing && nowPlaying && hooks.stop)
        hooks.stop();
    driving = false;
}

void LinkBridge::linkRequestedTempoChange (double bpm)
{
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (! (bpm >= minBpm && bpm <= maxBpm) || ! hasEdit())
        return;
    if (hooks.applyTempo)
        hooks.applyTempo (bpm);
    if (hooks.status)
        hooks.status ("LINK tempo -> " + juce::String (bpm, 1));
}

void LinkBridge::linkConnectionChanged()
{
    if (hasEdit() && hooks.status)
        hooks.status ("LINK: " + juce::String (hooks.numPeers ? hooks.numPeers() : 0) + " peer(s) in the session");
}

void LinkBridge::linkRequestedPositionChange (double adjustment)
{
    if (! hooks.post)
        return;
    hooks.post (
        [this, adjustment]
        {
            // Checked when the work runs, since the song may have closed after posting.
            if (! hasEdit() || ! hooks.transportBeat || ! hooks.seekToBeat)
                return;
            hooks.seekToBeat (std::max (hooks.transportBeat() + adjustment, 0.0));
        });
}

} // namespace vexadaw
