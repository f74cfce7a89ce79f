/*
 * Listens before the first update, then swaps in a new plan on each edit signal.
 */
#include "PlanUpdater.h"

namespace vexadaw::engine
{

PlanUpdater::PlanUpdater (Edit& e, EditPlayer& p, const PlanOptions& o)
    : edit (e)
    , player (p)
    , options (o)
{
    edit.addListener (this);
    update();
}

PlanUpdater::~PlanUpdater()
{
    edit.removeListener (this);
}

void PlanUpdater::update()
{
    auto plan = PlaybackPlan::compile (edit, options);
    // Comes before setPlan because it also measures latencies.
    plan->initialisePlugins (false);
    player.setPlan (plan);
    player.collectGarbage();
    ++numUpdates;
}

} // namespace vexadaw::engine
