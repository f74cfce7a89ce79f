// Times the live page: a full paint of the clip-launch grid with 64 tracks by
// 16 scenes of filled slots (meant to stay under 8 ms; the picture of the
// cells at rest is cached, so a frame redraws only what plays), the paint
// after a change that redraws everything, and one 512-frame
// block of the jam player mixing a phrase, a ringing tail and a punch
// crossfade (meant to stay under 5 % of the block's 11.6 ms period at
// 44.1 kHz). Prints the median and the fastest of several runs.

#include "arrange/JamPlayer.h"
#include "arrange/LiveGrid.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

using namespace vexadaw;

namespace
{
Song gridSong()
{
    Song song;
    for (int t = 0; t < 64; ++t)
    {
        SongTrack track;
        track.name = "Track " + juce::String (t);
        for (int s = 0; s < 16; ++s)
        {
            SongSlot slot;
            slot.filled = (t + s) % 5 != 0;
            slot.name = track.name + " " + juce::String::charToString ((juce::juce_wchar) ('A' + s));
            slot.follow = s % 3 == 0 ? "next" : "";
            for (int n = 0; n < 64; ++n)
                slot.notes.push_back ({ n * 0.25, 0.2, 40 + (n * 7) % 24, 0.8, 1.0 });
            track.slots.push_back (slot);
        }
        song.tracks.push_back (track);
    }
    return song;
}

juce::File writeTone (const juce::String& name, double seconds)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    juce::AudioBuffer<float> audio (2, (int)(seconds * 44100));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.3f * std::sin (0.03f * (float)i));
    audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lnf;
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);

    auto song = gridSong();
    LiveGrid grid;
    grid.song = &song;
    grid.setSize (1600, 900);
    grid.hoverTrack = 3;
    grid.hoverScene = 2;
    juce::Image image (juce::Image::ARGB, 1600, 900, true);
    reportMedianTime ("live grid paint, 64 tracks x 16 scenes", 40,
                      [&]
                      {
                          juce::Graphics g (image);
                          grid.paintEntireComponent (g, true);
                      });

    int hover = 0;
    reportMedianTime ("live grid paint after a change (all redrawn)", 20,
                      [&]
                      {
                          grid.hoverScene = ++hover % 8; // a new hover cell redraws the base picture
                          juce::Graphics g (image);
                          grid.paintEntireComponent (g, true);
                      });

    JamPlayer player (nullptr);
    player.offline = true;
    const auto phrase = writeTone ("vexadaw-live-bench-phrase.wav", 2.0);
    const auto punch = writeTone ("vexadaw-live-bench-punch.wav", 1.0);
    juce::AudioBuffer<float> block (2, 512);
    reportMedianTime ("jam player block (512 frames; budget 0.58 ms)", 400,
                      [&]
                      {
                          static int calls = 0;
                          if (calls++ % 100 == 0)
                          {
                              player.stop();
                              player.enqueuePhrase (phrase, 1.5);
                              player.enqueuePhrase (phrase, 1.5);
                              player.queuePunch (1, 0.0, punch, 0.5);
                              for (int i = 0; i < 129; ++i) // into the first phrase's tail and the punch's fade
                                  player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
                          }
                          player.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
                      });
    phrase.deleteFile();
    punch.deleteFile();
    return 0;
}
