// Times the hand edits of the arrangement on 64 lanes of 2,000 notes each: a
// marquee over every lane (meant to stay under 5 ms), and the release of a
// block drag of 2,000 notes spread over the 64 tracks: the song edit alone,
// and the edit with the lanes in view rendered again (meant to stay under
// 50 ms). Prints the median and the fastest of several runs.

#include "arrange/BlockEdits.h"
#include "arrange/LanePanel.h"
#include "look/VexaLookAndFeel.h"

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
Song bigSong()
{
    Song song;
    song.lengthBars = 200;
    for (int t = 0; t < 64; ++t)
    {
        SongTrack track;
        track.name = "Synth " + juce::String (t);
        for (int i = 0; i < 2000; ++i)
        {
            SongNote n;
            n.start = i * 0.4;
            n.pitch = 48 + (i * 7 + t) % 24;
            n.len = 0.3;
            track.notes.push_back (n);
        }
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

    auto song = bigSong();
    std::vector<LassoLane> lassoLanes;
    for (int i = 0; i < 64; ++i)
        lassoLanes.push_back ({ { 0, i * 60, 1600, 56 }, 0.0, 1386.0 / 800.0 });
    reportMedianTime ("marquee over 64 lanes x 2,000 notes", 31,
                      [&] {
                          lassoBlock (song, lassoLanes, { 214, 0, 1386, 64 * 60 });
                      });

    BenchLaneHost host;
    LanePanel panel (host);
    panel.actions.currentSong = [&] { return &song; };
    panel.rebuild ({});
    panel.setSize (1600, 64 * 60);
    for (int i = 0; i < panel.getNumLanes(); ++i)
        panel.getLane (i)->setBounds (0, i * 60, 1600, 56);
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
    paintAll();

    // 2,000 lit notes: about 31 on each track; each release moves them one
    // beat right and repaints the lanes they touched.
    BlockSelection block;
    for (int t = 0; t < 64; ++t)
        for (int i = 0; i < 2000 / 64 + (t < 2000 % 64 ? 1 : 0); ++i)
            block.notes[t].insert ((juce::uint64) (i * 50));
    reportMedianTime ("block drag release, the song edit alone", 11,
                      [&] { moveBlock (song, block, 1.0, 0, false, [] {}); });
    // The window paints the lanes in view: 16 of them at this height.
    const auto paintVisible = [&]
    {
        juce::Graphics g (frame);
        for (int i = 0; i < 16; ++i)
        {
            auto& lane = *panel.getLane (i);
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (lane.getPosition());
            lane.paintEntireComponent (g, false);
        }
    };
    reportMedianTime ("block drag release, edit and 16 lanes in view", 11,
                      [&]
                      {
                          const auto edit = moveBlock (song, block, 1.0, 0, false, [] {});
                          for (const auto t : edit.tracks)
                              panel.getLane (t)->bodyStale = true;
                          paintVisible();
                      });
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
