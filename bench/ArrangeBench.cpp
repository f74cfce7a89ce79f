// Times the arrangement: 64 lanes of a 200-bar song painted from their cached
// bodies (a frame of the lanes while nothing in them changed; meant to stay
// under 16 ms), the first paint that renders every body, and one idle tick of
// all 64 lanes (meant to stay under 10 us a lane). Prints the median and the
// fastest of several runs, or for the frame the 95th percentile.

#include "arrange/LanePanel.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

#include <chrono>
#include <cstdio>

using namespace vexadaw;

/** The lanes' owner in a benchmark: nothing to scroll or zoom. */
struct BenchLaneHost : LanePanel::Host
{
    bool scrollLanes (double) override { return false; }
    void zoomLanes (bool) override {}
};

namespace
{
Song bigSong()
{
    Song song;
    song.lengthBars = 200;
    for (int t = 0; t < 64; ++t)
    {
        SongTrack track;
        track.name = (t % 4 == 0 ? "Kick " : "Synth ") + juce::String (t);
        for (int beat = 0; beat < 800; ++beat)
            for (int k = 0; k < 2; ++k)
            {
                SongNote n;
                n.start = beat + 0.5 * k;
                n.pitch = 48 + (beat * 7 + t + k * 5) % 24;
                n.len = 0.45;
                track.notes.push_back (n);
            }
        SongAuto cutoff;
        cutoff.target = "source.cutoff";
        for (int p = 0; p < 50; ++p)
            cutoff.points.push_back ({ p * 16.0, (p % 5) / 4.0, 0.0 });
        track.automation.push_back (cutoff);
        song.tracks.push_back (track);
    }
    return song;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    const auto song = bigSong();
    BenchLaneHost host;
    LanePanel panel (host);
    panel.actions.currentSong = [&] { return &song; };
    panel.rebuild ({});
    constexpr int laneHeight = 56;
    panel.setSize (1600, 64 * (laneHeight + 4));
    for (int i = 0; i < panel.getNumLanes(); ++i)
        panel.getLane (i)->setBounds (0, i * (laneHeight + 4), 1600, laneHeight);

    juce::Image frame (juce::Image::RGB, 1600, panel.getHeight(), true);
    const auto paintAll = [&]
    {
        juce::Graphics g (frame);
        for (const auto& lane : panel.getLanes())
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (lane->getPosition());
            lane->paintEntireComponent (g, false);
        }
    };

    reportMedianTime ("64 lanes x 200 bars, bodies rendered", 5,
                      [&]
                      {
                          // Stale and forgotten: a lane keeps a picture whose content did not change.
                          for (const auto& lane : panel.getLanes())
                          {
                              lane->bodyStale = true;
                              lane->bodyKey = 0;
                          }
                          paintAll();
                      });
    reportFrameTimes ("64 lanes x 200 bars from cached bodies", 41, nullptr, paintAll);

    for (const auto& lane : panel.getLanes())
        lane->tick(); // the first tick starts the clocks
    using Clock = std::chrono::steady_clock;
    reportMedianTime ("idle tick of 64 lanes", 101, [&] { panel.tickLanes (-1.0); });
    const auto start = Clock::now();
    constexpr int ticks = 2000;
    for (int i = 0; i < ticks; ++i)
        panel.tickLanes (-1.0);
    const auto us = std::chrono::duration<double, std::micro> (Clock::now() - start).count() / (ticks * 64.0);
    std::printf ("%-48s mean %8.3f us\n", "idle tick, one lane", us);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
