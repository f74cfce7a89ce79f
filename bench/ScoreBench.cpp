// Times the notation page: the model rebuilt and laid out and one frame
// painted for a 200-bar, 8-staff score at 1680 x 1020 (target: under 16 ms),
// and a 10-page PDF export (target: under 1 s). Prints the median and the
// fastest of several runs.

#include "editors/score/ScorePage.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

#include <cstdio>

using namespace vexadaw;

/** The page's owner in a benchmark: stopped before the song, nothing muted. */
struct BenchScoreHost : ScorePage::Host
{
    void scoreWillEdit() override {}
    void scoreEdited() override {}
    void auditionNote (int, int, float) override {}
    void stopAudition() override {}
    void scoreSelectionChanged (const std::map<int, std::set<juce::uint64>>&) override {}
    void composeFromScore (const juce::String&) override {}
    void exportScore (const juce::String&) override {}
    double transportBeat() const override { return -1.0; }
    bool transportPlaying() const override { return false; }
    void seekTo (double) override {}
    std::pair<double, double> loopRegion() const override { return { -1.0, -1.0 }; }
    juce::String songTitle() const override { return {}; }
    juce::Colour trackColour (int) const override { return juce::Colours::white; }
    bool isTrackMuted (int) const override { return false; }
    bool isTrackSoloed (int) const override { return false; }
    void setTrackMuted (int, bool) override {}
    void setTrackSoloed (int, bool) override {}
};

namespace
{
// Fills each staff with back-to-back notes over bars * 4 beats, so 200 bars give 800 beats a
// staff. The mean step is about 0.52 beats, which makes roughly 1,550 notes a staff and 12,400
// over eight.
Song bigScore (int bars, int staves)
{
    Song song;
    song.bpm = 120.0;
    song.key = "D";
    song.lengthBars = bars;
    for (int s = 0; s < staves; ++s)
    {
        SongTrack track;
        track.name = "Part " + juce::String (s + 1);
        track.source.kind = "faust";
        track.source.id = "flute";
        // A fixed seed per staff gives the same song on every run, so timings can be compared,
        // while the staves still differ from one another.
        juce::Random random (s + 1);
        // 0.5 stands twice and so is drawn two times in five; the third of a beat shifts the notes
        // after it off the plain quarter-beat grid.
        const double steps[] = { 0.25, 0.5, 0.5, 1.0, 1.0 / 3.0 };
        // The loop moves on by each note's own length. The last note starts before the end but may
        // run past it by less than a beat.
        for (double t = 0.0; t < bars * 4.0;)
        {
            const double len = steps[random.nextInt (5)];
            SongNote note;
            note.start = t;
            note.len = len;
            // Each staff spans 24 pitches, three higher than the staff before: 48 to 71 for the
            // first, 69 to 92 for the eighth.
            note.pitch = 48 + s * 3 + random.nextInt (24);
            note.vel = 0.4 + 0.5 * random.nextDouble();
            track.notes.push_back (note);
            t += len;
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
    // The default is a plain pointer that JUCE doesn't own, so it has to be cleared before
    // lookAndFeel goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    auto song = bigScore (200, 8);
    {
        BenchScoreHost host;
        ScorePage page (host);
        // The page is given the song's address, so the song is declared outside this block and
        // outlives it.
        page.song = &song;
        page.setSize (1680, 1020);
        juce::Image frame (juce::Image::RGB, 1680, 1020, true);
        reportMedianTime ("score: rebuild + layout + paint, 200 bars x 8", 15,
                          [&]
                          {
                              // Marked dirty inside the timed body, so that every run pays for the
                              // rebuild and not just the first.
                              page.markDirty();
                              juce::Graphics g (frame);
                              page.paintEntireComponent (g, true);
                          });
        reportMedianTime ("score: model only (buildScore)", 15, [&] { juce::ignoreUnused (score::buildScore (song)); });
        reportMedianTime ("score: rebuild + layout only", 15,
                          [&]
                          {
                              page.markDirty();
                              page.ensureLayout();
                          });
        // Nothing is marked dirty here: the timing before it ended with ensureLayout, so these
        // runs start from a finished layout.
        reportMedianTime ("score: repaint only", 15,
                          [&]
                          {
                              juce::Graphics g (frame);
                              page.paintEntireComponent (g, true);
                          });
    }

    auto printed = bigScore (60, 8);
    BenchScoreHost host;
    ScorePage page (host);
    page.song = &printed;
    page.setSize (1680, 1020);
    // This only picks an unused name; the file itself appears with the first export.
    const auto file = juce::File::createTempFile (".pdf");
    reportMedianTime ("score: PDF export", 5, [&] { page.exportPdf (file); });
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), std::min<int> (200, (int)bytes.getSize()));
    std::printf ("PDF: %d bytes\n", (int)bytes.getSize());
    file.deleteFile();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The result is 0 however long the runs took: the targets are for the reader to judge.
    return 0;
}
