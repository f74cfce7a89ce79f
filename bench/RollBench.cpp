// Times the piano roll's paint of a dense track: 2,000 notes at 1400 x 600 in
// the fitted view and zoomed in, and one playhead step's two strips. The
// frame is meant to stay under 16 ms. Prints the median and the fastest of
// several runs.

#include "editors/roll/PianoRollEditor.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

using namespace vexadaw;

/** The roll's owner in a benchmark: the roll is only painted. */
struct BenchRollHost : PianoRollEditor::Host
{
    void rollWillEdit() override {}
    void rollEdited() override {}
    void rollNoteOn (int, int) override {}
    void rollNoteOff() override {}
    void takeNoteClicked (unsigned) override {}
    void rollClipboardChanged() override {}
};

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    Song song;
    song.lengthBars = 32.0;
    song.key = "Am";
    SongTrack track;
    for (int i = 0; i < 2000; ++i)
        track.notes.push_back (
            { (i * 0.0637), 0.25 + (i % 5) * 0.125, 48 + (i * 7) % 30, 0.4 + (i % 7) * 0.08, i % 9 == 0 ? 0.5 : 1.0 });
    song.tracks.push_back (track);

    BenchRollHost host;
    PianoRollEditor roll (host);
    roll.setSize (1400, 600);
    roll.openTrack (&song, 0, false);
    for (int i = 0; i < 200; ++i)
        roll.selection.insert (i * 10);
    roll.playhead = 20.0;

    juce::Image frame (juce::Image::RGB, 1400, 600, true);
    const auto paint = [&]
    {
        juce::Graphics g (frame);
        roll.paint (g);
    };
    reportMedianTime ("roll 2000 notes 1400x600, fitted", 31, paint);
    auto notes = std::move (song.tracks[0].notes);
    song.tracks[0].notes = { notes.front() };
    reportMedianTime ("roll 1 note 1400x600 (the grid alone)", 31, paint);
    song.tracks[0].notes = std::move (notes);
    roll.zoom = 120.0;
    reportMedianTime ("roll 2000 notes 1400x600, 120 px per beat", 31, paint);

    const auto strips = roll.playheadStrips (20.0, 20.05);
    reportMedianTime ("roll playhead step (two strips)", 31,
                      [&]
                      {
                          for (const auto& strip : strips)
                          {
                              juce::Graphics g (frame);
                              g.reduceClipRegion (strip);
                              roll.paint (g);
                          }
                      });
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
