// Play on a stale edit: the demo song doubled to 16 tracks, a note changed by
// an editor (the edit not yet told), then Play. The edit catches up by a delta
// before the transport starts; the target is one 512-frame block at 44.1 kHz
// (11.6 ms) from the press to the transport playing. Reports the median and
// the worst of 40 presses. Not a test: run it by hand (under xvfb-run -a
// where there is no display; without an audio device the transport still
// starts, it only does not move).
#include "SixteenTrackRoot.h"
#include "window/MainComponent.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;

    const auto base = makeSixteenTrackRoot ("stale-play-bench", "stale16");

    std::vector<double> times;
    juce::String deltaClass;
    {
        vexadaw::MainComponent component;
        component.getTickClock().stop();
        auto* live = component.getLiveEdit();
        auto& tracks = component.getSession().song().tracks;
        for (int i = 0; i < 45; ++i)
        {
            // An editor moved a note: the song changed, the edit did not.
            auto& track = tracks[(size_t)(i % (int)tracks.size())];
            if (track.notes.empty())
                track.notes.push_back ({});
            track.notes.front().pitch = 48 + i % 24;
            component.hand.editStale = true;

            const double start = juce::Time::getMillisecondCounterHiRes();
            component.getTransport().togglePlay();
            const double ms = juce::Time::getMillisecondCounterHiRes() - start;
            if (! live->getEdit()->getTransport().isPlaying())
            {
                std::printf ("the transport did not start\n");
                return 1;
            }
            deltaClass = live->getLastDeltaClass();
            component.getTransport().stop();
            if (i >= 5) // warm-up
                times.push_back (ms);
        }
    }
    base.deleteRecursively();

    std::sort (times.begin(), times.end());
    const double median = times[times.size() / 2], worst = times.back();
    std::printf ("play on a stale edit (%s): median=%.3fms max=%.3fms (target: one block, 11.6 ms) %s\n",
                 deltaClass.toRawUTF8(), median, worst, median < 11.6 ? "OK" : "SLOW");
    return median < 11.6 ? 0 : 1;
}
