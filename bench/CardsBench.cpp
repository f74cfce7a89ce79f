// Times the agent's inspector rail and context tray: a paint of a rail of 48
// cards of every kind (the whole content, and the part the rail shows), and
// the context tray's refresh as the main timer runs it every third tick (its
// list built from a 64-track selection in memory, no repaint when the list
// is unchanged). Prints the median and the fastest of several runs.

#include "agent/cards/ActionRail.h"
#include "agent/cards/ContextTray.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

using namespace vexadaw;

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        Song song;
        for (int t = 0; t < 64; ++t)
        {
            SongTrack track;
            track.name = "track " + juce::String (t);
            track.source.id = t % 2 == 0 ? "sub_bass" : "rhodes";
            if (t % 2 == 1)
                track.source.params = { { "cutoff", 1200.0f }, { "amp gain", -3.0f }, { "drive", 1.0f } };
            for (int i = 0; i < 2000; ++i)
                track.notes.push_back ({ i * 0.25, 0.25, 36 + i % 24, 0.8, 1.0 });
            SongFx fx;
            fx.id = "fx_reverb";
            fx.params = { { "mix", 0.3f }, { "size", 2.0f }, { "damp", 0.5f } };
            track.fx = { fx, fx, fx, fx };
            track.sends = { { "verb", -12.0 }, { "delay", -18.0 } };
            track.automation = { { "gainDb", { { 0.0, -6.0, 0.0 }, { 16.0, 0.0, 0.0 } } } };
            song.tracks.push_back (track);
        }
        song.master = song.tracks[0].fx;
        song.buses = { { "verb", 0.0, song.tracks[0].fx } };

        ActionRail rail (0);
        rail.setSize (280, 1000);
        const int kinds[] = { ActionCard::fx,     ActionCard::sound,  ActionCard::mix,     ActionCard::sends,
                              ActionCard::motion, ActionCard::master, ActionCard::busCard, ActionCard::ears };
        for (int i = 0; i < 48; ++i)
            rail.addCard (kinds[i % 8], "agent_edit", song.tracks[(size_t)i].name, "a summary of the change", song);

        auto& content = rail.getContent();
        juce::Image frame (juce::Image::ARGB, content.getWidth(), content.getHeight(), true);
        reportMedianTime ("cards: paint a rail of 48 cards", 31,
                          [&]
                          {
                              juce::Graphics g (frame);
                              content.paintEntireComponent (g, true);
                          });

        juce::Image visible (juce::Image::ARGB, rail.getWidth(), rail.getHeight(), true);
        reportMedianTime ("cards: paint the rail as shown (280x1000)", 31,
                          [&]
                          {
                              juce::Graphics g (visible);
                              rail.paintEntireComponent (g, true);
                          });

        ContextTray tray;
        tray.setSize (520, 24);
        ContextTrayInput in;
        in.song = &song;
        for (int t = 0; t < 64; t += 3)
            in.selectedTracks.insert (t);
        in.primaryTrack = 9;
        in.loopStartBeat = 16.0;
        in.loopEndBeat = 48.0;
        const juce::StringArray pins{ "track|track 4", "groove|swing16" };
        reportMedianTime ("cards: context tray refresh (unchanged list)", 201,
                          [&] { tray.setItems (contextTrayItems (in, pins)); });
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
