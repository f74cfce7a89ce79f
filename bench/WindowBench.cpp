// Times the main window's layout and its own painting at 1600 x 1000: the
// layout with 64 lanes in three groups (meant to stay well under 1 ms, since
// it runs on every fade step of the stage), and a full frame: the window's
// layers (backdrop from the cache, header, frames, meter, chips, dock card)
// plus the top bars' widgets and the overlays (meant to stay under 16 ms).
// Prints the median and the fastest of several runs.

#include "look/IconButton.h"
#include "look/VexaLookAndFeel.h"
#include "window/layout/WindowLayout.h"
#include "window/painting/ViewSwitch.h"
#include "window/painting/WindowPainting.h"

#include "MedianTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int runs = 51;

void report (const char* what, const std::function<void()>& work)
{
    reportMedianTime (what, runs, work);
}

void place (juce::Graphics& g, juce::Component& c, juce::Rectangle<int> bounds)
{
    if (bounds.isEmpty())
        return;
    c.setBounds (bounds);
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (bounds.getPosition());
    g.reduceClipRegion (c.getLocalBounds());
    c.paintEntireComponent (g, true);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    VexaLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    WindowLayoutState state;
    state.width = 1600;
    state.height = 1000;
    state.agentOn = true;
    state.veilAlpha = 0.4f;
    state.loopCardTextWidths = { 80, 120, 60 };
    state.lanes.groupFolded = { false, true, false };
    for (int i = 0; i < 64; ++i)
        state.lanes.lanes.push_back ({ "track " + juce::String (i), i < 48 ? i / 16 : -1, i == 20 });
    state.lanes.laneHeights["track 3"] = 140;
    state.lanes.scrollPosition = 300;

    WindowLayout layout;
    report ("layoutWindow, 64 lanes in 3 groups", [&] { layout = layoutWindow (state); });

    WindowPaintState paint;
    paint.width = state.width;
    paint.height = state.height;
    paint.swingArea = layout.swingArea;
    paint.swingSlider = layout.swingSlider;
    paint.tempoLabel = layout.tempoLabel;
    paint.outputMeterArea = layout.outputMeterArea;
    paint.loadChipArea = layout.loadChipArea;
    paint.statusLabel = layout.statusLabel;
    paint.agentDockArea = layout.agentDockArea;
    paint.agentOn = true;
    paint.masterLevelDb = paint.leftLevelDb = paint.rightLevelDb = -9.0f;
    paint.job.busy = true;
    paint.job.label = "stems: /songs/media/take.wav";

    IconButton play (IconButton::play, "Stop"), rec (IconButton::record, "Rec"), loop (IconButton::loop, "Loop");
    juce::Label tempo ("BPM", "128 BPM");
    tempo.setComponentID ("sevenseg");
    juce::Slider swing (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    ViewSwitch views;
    juce::TextButton buttons[12];
    const juce::Rectangle<int> buttonAreas[] = { layout.files,     layout.sounds,      layout.newSong,
                                                 layout.addTrack,  layout.connect,     layout.exportButton,
                                                 layout.keyButton, layout.account,     layout.tap,
                                                 layout.clock,     layout.agentButton, layout.historyButton };

    WindowOverlayState overlays;
    overlays.dividerPairs = { { layout.sounds, layout.undo }, { layout.account, layout.gridSnap } };
    overlays.focusTarget = layout.promptEditor;

    // An opaque window paints into an RGB frame, as the X11 peer does.
    juce::Image frame (juce::Image::RGB, 1600, 1000, true);
    report ("full frame 1600x1000 (window layers, bars, overlays)",
            [&]
            {
                juce::Graphics g (frame);
                paint.nowMs = juce::Time::getMillisecondCounter();
                paintWindow (g, paint);
                place (g, play, layout.play);
                place (g, rec, layout.record);
                place (g, loop, layout.loop);
                place (g, tempo, layout.tempoLabel);
                place (g, swing, layout.swingSlider);
                place (g, views, layout.viewSwitch);
                for (int i = 0; i < 12; ++i)
                    place (g, buttons[i], buttonAreas[i]);
                paintWindowOverlays (g, overlays);
            });

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
