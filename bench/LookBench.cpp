// Times the window's shared painting at a full window size (1600 x 1000): the
// backdrop painted directly, the backdrop from its cache (the per-frame cost
// of every large panel, meant to stay under 1 ms), and a row of widgets
// painted through the look and feel. Prints the median and the fastest of
// several runs.

#include "look/Backdrop.h"
#include "look/IconButton.h"
#include "look/Painters.h"
#include "look/Palette.h"
#include "look/VexaLookAndFeel.h"

#include "MedianTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int runs = 31;

void report (const char* what, const std::function<void()>& work)
{
    reportMedianTime (what, runs, work);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // An opaque window paints into an RGB frame, as the X11 peer does.
    juce::Image frame (juce::Image::RGB, 1600, 1000, true);
    const auto area = frame.getBounds();

    report ("renderBackdrop 1600x1000",
            [&]
            {
                juce::Graphics g (frame);
                renderBackdrop (g, area);
            });

    {
        juce::Graphics g (frame);
        drawCachedBackdrop (g, area); // fill the cache once
    }
    report ("drawCachedBackdrop 1600x1000 (cached)",
            [&]
            {
                juce::Graphics g (frame);
                drawCachedBackdrop (g, area);
            });

    IconButton play (IconButton::play, "Stop");
    play.setSize (42, 36);
    juce::TextButton primary ("SEND");
    primary.setComponentID ("primary");
    primary.setSize (120, 32);
    juce::Label tempo ("BPM", "128.0");
    tempo.setComponentID ("sevenseg");
    tempo.setSize (150, 44);
    report ("40 widgets and 16 meters",
            [&]
            {
                juce::Graphics g (frame);
                for (int i = 0; i < 40; ++i)
                {
                    juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin ({ (i % 10) * 150, (i / 10) * 50 });
                    (i % 3 == 0   ? (juce::Component&)play
                     : i % 3 == 1 ? (juce::Component&)primary
                                  : tempo)
                        .paintEntireComponent (g, true);
                }
                for (int i = 0; i < 16; ++i)
                    drawMeterBar (g, { 20.0f + (float)i * 16.0f, 300.0f, 10.0f, 200.0f }, 0.1f + 0.05f * (float)i,
                                  Palette::meterGreen, Palette::gold, true);
            });

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
