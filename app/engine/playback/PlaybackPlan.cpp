#include "PlaybackPlan.h"

namespace vexadaw::engine
{

void PlaybackPlan::initialisePlugins (bool forceReset)
{
    const PluginInitialisationInfo info{ sampleRate, blockSize, isRendering };

    for (auto& t : tracks)
    {
        for (auto* p : t.plugins)
            p->baseClassInitialise (info, forceReset);

        for (auto* m : t.followers)
            m->initialise (sampleRate, forceReset);
    }

    for (auto* p : masterPlugins)
        p->baseClassInitialise (info, forceReset);

    // Many plug-ins know their latency only once prepared.
    measureLatencies();
}

void PlaybackPlan::deinitialisePlugins()
{
    for (auto& t : tracks)
        for (auto* p : t.plugins)
            p->baseClassDeinitialise();

    for (auto* p : masterPlugins)
        p->baseClassDeinitialise();
}

double PlaybackPlan::getPluginSeconds() const noexcept
{
    // The clock's rate follows from how far it and the ticks moved since
    // the plan was compiled.
    const auto clocks = readPluginClock() - clockAtCompile;
    const auto ticks = juce::Time::getHighResolutionTicks() - ticksAtCompile;

    if (clocks <= 0 || ticks <= 0)
        return 0.0;

    return juce::Time::highResolutionTicksToSeconds (ticks) * (double)pluginClocks.load() / (double)clocks;
}

} // namespace vexadaw::engine
