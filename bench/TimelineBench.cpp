// Times the song-wide timeline work on a song of 64 tracks and 50,000 notes
// (200 bars): the navigator's model built from it (meant to stay under 5 ms),
// four bars inserted before a section on every track (under 50 ms), and one
// wheel-zoom step of 32 lanes of that song: the frame it paints, the kept
// bodies stretched to the new zoom (under 16 ms), one tick settling bodies
// after it, and all 32 bodies rendered again at the new zoom. Prints the
// median and the fastest (model and edits) or the 95th percentile (frames)
// of several runs.

#include "arrange/LanePanel.h"
#include "arrange/Navigator.h"
#include "look/VexaLookAndFeel.h"
#include "song/TimeOps.h"

#include "MedianTiming.h"

using namespace vexadaw;

/** The lanes' owner in a benchmark: nothing to scroll or zoom. */
struct BenchLaneHost : LanePanel::Host
{
    bool scrollLanes (double) override { return false; }
    void zoomLanes (bool) override {}
};

namespace
{
Song bigSong (int tracks, int notesPerTrack)
{
    Song song;
    song.lengthBars = 200;
    song.sections = { { "intro", 0.0 }, { "verse", 16.0 }, { "chorus", 48.0 }, { "outro", 180.0 } };
    for (int t = 0; t < tracks; ++t)
    {
        SongTrack track;
        track.name = "Synth " + juce::String (t);
        const double step = 800.0 / notesPerTrack;
        for (int i = 0; i < notesPerTrack; ++i)
        {
            SongNote n;
            n.start = i * step;
            n.pitch = 48 + (i * 7 + t) % 24;
            n.len = step * 0.9;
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

    const auto song = bigSong (64, 50000 / 64);
    const std::vector<std::pair<juce::String, double>> sections{ { "intro", 0.0 }, { "verse", 16.0 } };
    reportMedianTime ("navigator model, 64 tracks, 50,000 notes", 31,
                      [&] { juce::ignoreUnused (buildNavigatorModel (song, song.totalBeats(), 8.0, 24.0, sections)); });

    Song edited;
    reportMedianTime ("insert 4 bars on 64 tracks, 50,000 notes", 11,
                      [&]
                      {
                          edited = song; // not timed apart: a copy costs far less than the edit
                          insertTime (edited, 64.0, 16.0, -1.0, {});
                      });
    reportMedianTime ("duplicate a 32-bar section, same song", 11,
                      [&]
                      {
                          edited = song;
                          insertTime (edited, 192.0, 128.0, 64.0, "chorus");
                      });

    BenchLaneHost host;
    LanePanel panel (host);
    const auto lanesSong = bigSong (32, 50000 / 32);
    panel.actions.currentSong = [&] { return &lanesSong; };
    panel.rebuild ({});
    constexpr int laneHeight = 56;
    panel.setSize (1400, 32 * (laneHeight + 4));
    for (int i = 0; i < panel.getNumLanes(); ++i)
        panel.getLane (i)->setBounds (0, i * (laneHeight + 4), 1400, laneHeight);
    juce::Image frame (juce::Image::RGB, 1400, panel.getHeight(), true);
    // A view change repaints the lane bodies only.
    const auto paintBodies = [&]
    {
        juce::Graphics g (frame);
        for (const auto& lane : panel.getLanes())
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (lane->getPosition());
            g.reduceClipRegion (lane->bodyBounds());
            lane->paintEntireComponent (g, false);
        }
    };
    paintBodies();
    // Wheel steps in from 10 to 60 pixels a beat and out again, each about
    // the same anchor beat.
    ArrangeView view{ 0.0, 10.0 };
    double direction = 1.0;
    const auto step = [&]
    {
        if ((direction > 0.0 && view.zoom > 60.0) || (direction < 0.0 && view.zoom < 10.0))
            direction = -direction;
        view = arrangeWheelStep (view, 6.0, 0.0, 100.0, direction, true);
        panel.setView (view.scroll, view.zoom);
    };
    const auto settleAll = [&]
    {
        while (panel.settleBodies (1.0e9) > 0)
        {
        }
    };
    // The frame a wheel step paints: the kept bodies stretched to the new view.
    reportFrameTimes ("one zoom step, 32 lanes: the frame", 41, settleAll,
                      [&]
                      {
                          step();
                          paintBodies();
                      });
    // Then the ticks after it render the bodies sharp again, a budget a tick.
    reportFrameTimes (
        "one zoom step, 32 lanes: a settling tick", 41,
        [&]
        {
            settleAll();
            step();
            paintBodies();
        },
        [&]
        {
            panel.settleBodies (LanePanel::settleBudgetMs);
            paintBodies();
        });
    reportFrameTimes (
        "one zoom step, 32 lanes: all settled", 21,
        [&]
        {
            settleAll();
            step();
            paintBodies();
        },
        [&]
        {
            settleAll();
            paintBodies();
        });
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
