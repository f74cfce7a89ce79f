#include "PlaybackPlan.h"

namespace vexadaw::engine
{

void PlaybackPlan::initialisePlugins (bool forceReset)
{
    const PluginInitialisationInfo info{ sampleRate, blockSize };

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

} // namespace vexadaw::engine
