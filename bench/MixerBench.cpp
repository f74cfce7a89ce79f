// Times the mixer desk: a full paint of 40 track strips (with sends, inserts
// and live meters), two return buses and the master at 1680 x 420 (meant to
// stay under 8 ms). Prints the median and the fastest of several runs.

#include "mixer/MixerPanel.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

using namespace vexadaw;

/** The mixer's owner in a benchmark: no faces or racks to open. */
struct BenchMixerHost : MixerPanel::Host
{
    void openFace (int) override {}
    void openInsert (int, int) override {}
};

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    Song song;
    for (const auto* id : { "verb", "delay" })
    {
        SongBus bus;
        bus.id = id;
        bus.fx.push_back ({ "fx_reverb", "faustfx", {}, false, {} });
        song.buses.push_back (bus);
    }
    for (int t = 0; t < 40; ++t)
    {
        SongTrack track;
        track.name = "Track " + juce::String (t + 1);
        track.gainDb = -12.0 + (t % 7) * 2.0;
        track.pan = ((t % 5) - 2) * 0.4;
        track.sends.push_back ({ "verb", -18.0 + t % 10 });
        for (int k = 0; k < t % 5; ++k)
            track.fx.push_back ({ k % 2 == 0 ? "fx_eq" : "fx_comp", "faustfx", {}, k == 3, {} });
        song.tracks.push_back (track);
    }
    song.master.push_back ({ "master_limiter", "faustfx", {}, false, {} });

    MixerPanel::LaneList lanes;
    for (int i = 0; i < 42; ++i)
    {
        lanes.push_back (std::make_unique<TrackLane>());
        lanes.back()->meterLevel = -30.0f + (float)(i % 9) * 3.0f;
    }

    BenchMixerHost host;
    MixerPanel mixer (host);
    mixer.song = &song;
    mixer.lanes = &lanes;
    mixer.masterLevel = [] { return -4.0f; };
    mixer.setSize (1680, 420);
    juce::Image image (juce::Image::ARGB, 1680, 420, true);
    {
        juce::Graphics g (image); // the first paint fills the backdrop cache
        mixer.paint (g);
    }
    reportMedianTime ("mixer: 40 strips at 1680 x 420", 60,
                      [&]
                      {
                          juce::Graphics g (image);
                          mixer.paint (g);
                      });
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
