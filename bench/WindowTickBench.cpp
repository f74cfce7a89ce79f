// The main timer's cost on an idle 16-track song: builds the main component
// without a window on the demo song doubled to 16 tracks (in a temporary
// project root and home), calls the tick directly and reports the mean and
// the maximum. Target: a mean under 0.5 ms. Not a test: run it by hand
// (under xvfb-run -a where there is no display).
#include "SixteenTrackRoot.h"
#include "window/MainComponent.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;

    const auto base = makeSixteenTrackRoot ("tick-bench", "bench16");

    double mean = 0.0, worst = 0.0;
    {
        vexadaw::MainComponent component;
        component.getTickClock().stop();
        for (int i = 0; i < 300; ++i) // warm-up
            component.tick();

        const int ticks = 3000;
        double sum = 0.0;
        for (int i = 0; i < ticks; ++i)
        {
            const double start = juce::Time::getMillisecondCounterHiRes();
            component.tick();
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
