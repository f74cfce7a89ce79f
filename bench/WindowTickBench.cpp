// The main timer's cost on an idle 16-track song: builds the main component
// without a window on the demo song doubled to 16 tracks (in a temporary
// project root and home), calls the tick directly and reports the mean and
// the maximum. Target: a mean under 0.5 ms. Not a test: run it by hand
// (under xvfb-run -a where there is no display).
#include "window/MainComponent.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;

    auto base = juce::File::createTempFile ("tick-bench");
    auto root = base.getChildFile ("root");
    root.getChildFile ("agent").createDirectory();
    root.getChildFile ("agent/sidecar.py").replaceWithText ("");
    root.getChildFile ("songs").createDirectory();
    base.getChildFile ("home").createDirectory();
    setenv ("VEXADAW_ROOT", root.getFullPathName().toRawUTF8(), 1);
    setenv ("HOME", base.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("VEXADAW_SONG", "bench16", 1);

    // The demo song with every track twice: 16 tracks.
    juce::var song = juce::JSON::parse (juce::File (VEXADAW_DEMO_SONG));
    if (auto* tracks = song["tracks"].getArray())
    {
        const int n = tracks->size();
        for (int i = 0; i < n; ++i)
        {
            auto copy = juce::JSON::parse (juce::JSON::toString ((*tracks)[i]));
            copy.getDynamicObject()->setProperty ("name", copy["name"].toString() + "_2");
            tracks->add (copy);
        }
        std::printf ("song: %d tracks\n", tracks->size());
    }
    root.getChildFile ("songs/bench16.json").replaceWithText (juce::JSON::toString (song));

    double mean = 0.0, worst = 0.0;
    {
        vexadaw::MainComponent component;
        component.stopTimer();
        for (int i = 0; i < 300; ++i) // warm-up
            component.timerCallback();

        const int ticks = 3000;
        double sum = 0.0;
        for (int i = 0; i < ticks; ++i)
        {
            const double start = juce::Time::getMillisecondCounterHiRes();
            component.timerCallback();
            const double ms = juce::Time::getMillisecondCounterHiRes() - start;
            sum += ms;
            worst = juce::jmax (worst, ms);
        }
        mean = sum / ticks;
    }
    base.deleteRecursively();

    std::printf ("idle tick: mean=%.4fms max=%.3fms (target: mean under 0.5 ms) %s\n", mean, worst,
                 mean < 0.5 ? "OK" : "SLOW");
    return mean < 0.5 ? 0 : 1;
}
