/*
 * Hands each non-empty block and its edit start time to the measurer, and notifies deletion
 * listeners while the meter is still a complete object.
 */
#include "LevelMeterPlugin.h"

namespace vexadaw::engine
{

LevelMeterPlugin::LevelMeterPlugin (const PluginCreationInfo& info)
    : Plugin (info)
{
}

LevelMeterPlugin::~LevelMeterPlugin()
{
    notifyListenersOfDeletion();
}

void LevelMeterPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (rc.destBuffer != nullptr && rc.bufferNumSamples > 0)
        measurer->processBuffer (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples, rc.editTime.getStart());
}

} // namespace vexadaw::engine
