// Times the agent-first stage: one engine-room tick (feed, level and content
// hash) on 64 tracks of 50,000 notes (meant to stay under 1 ms), a steady
// engine-room paint from its cached image (under 2 ms), and a paint of the
// history panel with 300 versions after the first one rendered its strips
// (a 324 px panel, the stage's tallest; under 8 ms). Prints the median and the fastest of several runs.

#include "arrange/FactoryPort.h"
#include "arrange/HistoryPanel.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

using namespace vexadaw;

namespace
{
Song hugeSong()
{
    Song song;
    song.lengthBars = 400;
    song.sections = { { "intro", 0 }, { "verse", 16 }, { "drop", 64 } };
    for (int t = 0; t < 64; ++t)
    {
        SongTrack track;
        track.name = "Track " + juce::String (t);
        track.notes.reserve (50000);
        for (int n = 0; n < 50000; ++n)
            track.notes.push_back ({ n * 0.032, 0.03, 36 + (n * 7 + t) % 48, 0.8, 1.0 });
        song.tracks.push_back (std::move (track));
    }
    return song;
}

std::vector<HistoryRev> manyVersions()
{
    std::vector<HistoryRev> revs;
    for (int i = 0; i < 300; ++i)
    {
        HistoryRev r;
        r.sha = juce::String::toHexString (0x1000000 + i * 7919);
        r.subject = "accept proposal on bench: take " + juce::String (i);
        r.kind = i % 5;
        r.age = juce::String (i) + " hours ago";
        r.epoch = 1773662400 - i * 3600;
        r.hasStats = true;
        r.mass = 100 + i;
        r.added = i % 40;
        r.removed = i % 13;
        r.beats = 64.0f;
        r.touched = { "bass", "keys" };
        for (int s = 0; s < 4; ++s)
        {
            HistoryRev::Strip strip;
            strip.name = s % 2 == 0 ? "bass" : "keys";
            strip.activity = { "0123456789abcdef0f8a" };
            for (int n = 0; n < 40; ++n)
                strip.added.push_back ({ (float)n * 1.5f, 40 + (n * 5) % 30, 0.5f });
            r.strips.push_back (strip);
        }
        revs.push_back (r);
    }
    return revs;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    const auto song = hugeSong();
    FactoryPort port;
    port.setSize (1400, 190);
    FactoryPort::Feed feed;
    feed.song = &song;
    feed.playheadBeat = 12.0;
    feed.playing = true;
    float level = -20.0f;
    reportMedianTime ("engine room: feed and hash, 64 x 50,000 notes", 31,
                      [&]
                      {
                          feed.levelDb = (level = level > -3.0f ? -30.0f : level + 0.5f);
                          port.feed (feed);
                      });

    juce::Image frame (juce::Image::ARGB, 1400, 190, true);
    {
        juce::Graphics g (frame);
        port.paint (g);
    }
    reportMedianTime ("engine room: cached paint", 31,
                      [&]
                      {
                          port.animate();
                          juce::Graphics g (frame);
                          port.paint (g);
                      });

    HistoryPanel panel;
    panel.setSize (1200, 324);
    panel.setHistory (manyVersions(), "bench", false, {}, { "bass", "keys" });
    juce::Image page (juce::Image::ARGB, 1200, 324, true);
    {
        juce::Graphics g (page);
        panel.paint (g);
    }
    reportMedianTime ("history: paint of 300 versions", 15,
                      [&]
                      {
                          juce::Graphics g (page);
                          panel.paint (g);
                      });
    return 0;
}
